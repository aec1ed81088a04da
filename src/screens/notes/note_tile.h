#pragma once

#include "ui/icons.h"
#include "ui/velmor_widgets.h"

#include <QAbstractButton>
#include <QFrame>
#include <QString>
#include <functional>

class FlowLayout;
class QPushButton;
class QVBoxLayout;

// The header of a note tile: leading icon, the title (semi-bold), under it the clinician and
// the date, and a chevron. Painted in one widget, because a student's list may hold thousands
// of notes; the title is the accessible name, "clinician  date" the accessible description.
class NoteTileHeader : public QAbstractButton {
    Q_OBJECT
public:
    NoteTileHeader(Mdi::Glyph icon, const QString& title, const QString& tratante,
                   const QString& date, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString tratante() const { return m_tratante; }
    QString date() const { return m_date; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Mdi::Glyph m_icon;
    QString m_title;
    QString m_tratante;
    QString m_date;
};

// One note of the workspace's note lists, collapsed when created. What it shows when opened
// (the body and its buttons) is built the first time it opens.
class NoteTile : public QFrame {
    Q_OBJECT
public:
    NoteTile(Mdi::Glyph icon, const QString& title, const QString& tratante, const QString& date,
             QWidget* parent = nullptr);

    NoteTileHeader* header() const { return m_header; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    // Called once, on the first opening, to fill the body.
    void setBody(std::function<void(NoteTile*)> build);
    // For the body builder: the note's text (selectable), then a button in the action row.
    void addBodyText(const QString& text);
    QPushButton* addAction(const QString& text, ButtonKind kind, Mdi::Glyph icon);

private:
    NoteTileHeader* m_header;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    FlowLayout* m_actions = nullptr;
    std::function<void(NoteTile*)> m_build;
    bool m_expanded = false;
};

// A note list: the "Ver todas (N)" / "Ver últimas 5" button at the right, then the tiles with
// 1-px dividers. It places the tiles itself, one under the other: appending tiles moves none
// of those already placed, so a list of thousands is built a slice per event-loop turn
// without laying the whole list out again each time, and the window stays live.
class NoteList : public QWidget {
    Q_OBJECT
public:
    // The tile of note `index`, or null to stop building (the data moved on).
    using TileFactory = std::function<QWidget*(qsizetype index, QWidget* parent)>;

    static constexpr int tilesPerTurn = 50;

    explicit NoteList(QWidget* parent = nullptr);

    QPushButton* setToggle(bool showingAll, qsizetype total);
    void setTiles(qsizetype count, TileFactory factory);
    qsizetype tilesBuilt() const { return m_tiles.size(); }
    qsizetype tilesWanted() const { return m_count; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Every tile asked for exists.
    void complete();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildSlice();
    int tileHeight(QWidget* tile, int width) const;
    // Places the tiles from `from` on, under the one before.
    void placeFrom(qsizetype from);

    QPushButton* m_toggle = nullptr;
    QList<QWidget*> m_tiles;
    QList<int> m_tops;
    int m_height = 0;
    int m_placedWidth = -1;
    TileFactory m_factory;
    qsizetype m_count = 0;
};
