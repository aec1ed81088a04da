#pragma once

#include "ui/icons.h"
#include "ui/velmor_widgets.h"

#include <QAbstractButton>
#include <QFrame>
#include <QString>
#include <functional>
#include <map>
#include <vector>

class FlowLayout;
class QPushButton;
class QVBoxLayout;

// The header of a note tile: leading icon, the title (semi-bold), under it the clinician and
// the date, and a chevron. Painted in one widget, because a student's list may hold thousands
// of notes; the title is the accessible name, "clinician  date" the accessible description.
// Nothing is cut: where the width runs short the title wraps and the date takes a line of its
// own under the clinician, and the header grows (height for width).
class NoteTileHeader : public QAbstractButton {
    Q_OBJECT
public:
    NoteTileHeader(Mdi::Glyph icon, const QString& title, const QString& tratante,
                   const QString& date, QWidget* parent = nullptr);

    // Shows another note's texts (a tile taken again for another row of its list).
    void setTexts(Mdi::Glyph icon, const QString& title, const QString& tratante,
                  const QString& date);

    QString title() const { return m_title; }
    QString tratante() const { return m_tratante; }
    QString date() const { return m_date; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // What is written where, at a width of `width`.
    struct TextRun {
        QRect rect;
        QString text;
        int role; // 0 title, 1 clinician, 2 date
        int flags; // how it is drawn (QPainter::drawText): wrapped, anywhere when it must be
    };
    QList<TextRun> textRuns(int width) const;
    // The font a run of `role` is drawn in (aligned to the top left of its rect, wrapped as its
    // flags say).
    QFont runFont(int role) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // textRuns() of the last width asked (measuring wrapped text is the costly part of a
    // tile, and the layout, the list and each paint ask for the same width).
    const QList<TextRun>& runsAt(int width) const;

    Mdi::Glyph m_icon;
    QString m_title;
    QString m_tratante;
    QString m_date;
    mutable int m_runsWidth = -1;
    mutable QList<TextRun> m_runs;
    mutable int m_hfwWidth = -1;
    mutable int m_hfwHeight = 0;
};

// One note of the workspace's note lists, collapsed when created. What it shows when opened
// (the body and its buttons) is built the first time it opens.
class NoteTile : public QFrame {
    Q_OBJECT
public:
    NoteTile(Mdi::Glyph icon, const QString& title, const QString& tratante, const QString& date,
             QWidget* parent = nullptr);

    // A tile of `parent`'s list: one the list (a NoteList) took out of view earlier, given
    // these texts and closed, with no body yet; a new tile when it has none to spare. What a
    // list factory makes its tiles with, so scrolling a long list builds no widgets once it
    // has a screen's worth.
    static NoteTile* make(Mdi::Glyph icon, const QString& title, const QString& tratante,
                          const QString& date, QWidget* parent);

    NoteTileHeader* header() const { return m_header; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    // Called once, on the first opening, to fill the body.
    void setBody(std::function<void(NoteTile*)> build);
    // For the body builder: the note's text (selectable), then a button in the action row.
    void addBodyText(const QString& text);
    QPushButton* addAction(const QString& text, ButtonKind kind, Mdi::Glyph icon);
    // The tile's last widget in the window's focus chain: Tab goes from the header to what the
    // body holds, in order, then to whatever follows the tile.
    QWidget* lastFocusable() const { return m_lastFocus; }

private:
    friend class NoteList;
    void chainFocus(QWidget* w);
    // Back to a closed tile without a body, ready for other texts.
    void clearBody();

    NoteTileHeader* m_header;
    QWidget* m_lastFocus = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    FlowLayout* m_actions = nullptr;
    std::function<void(NoteTile*)> m_build;
    bool m_expanded = false;
};

// A note list: the "Ver todas (N)" / "Ver últimas 5" button at the right, then the tiles with
// 1-px dividers, one under the other. A short list is built whole. A long one (a student may
// have 10,000 notes) has a tile only for the notes on or near the screen: as the page
// scrolls, the tiles of notes that went far out (but one the user opened or that holds the
// keyboard focus, which stays as it is) are hidden and kept, and the notes coming in are given
// those tiles again (NoteTile::make), so a scroll step builds no widgets, only sets texts. The
// list is as tall as all its notes from the start, so the scroll bar shows the whole list.
class NoteList : public QWidget {
    Q_OBJECT
public:
    // The tile of note `index`, or null when the data moved on (no further tile is made).
    using TileFactory = std::function<QWidget*(qsizetype index, QWidget* parent)>;

    // A list of at most this many notes is built whole.
    static constexpr int builtWhole = 50;

    explicit NoteList(QWidget* parent = nullptr);

    // The "Ver todas (N)" / "Ver últimas 5" button; asked again, the same button changes.
    QPushButton* setToggle(bool showingAll, qsizetype total);
    // The notes to show, `count` of them, made by `factory`; given again, the list (shown or
    // not) shows the new notes, its tiles kept as spares for them (closed, without a body).
    void setTiles(qsizetype count, TileFactory factory);
    // The notes the list shows, the tiles showing notes now, and the tiles kept out of view
    // for the notes to come.
    qsizetype tilesWanted() const { return m_count; }
    qsizetype tilesBuilt() const { return qsizetype(m_live.size()); }
    qsizetype tilesSpare() const { return qsizetype(m_spare.size()); }
    // A spare tile, taken out of the spares (null when there is none).
    NoteTile* takeSpare();
    // The tile of note `index` when it exists.
    QWidget* tileAt(qsizetype index) const;
    // The top of note `index`'s row, in the list's coordinates.
    int rowTop(qsizetype index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Makes the tiles the visible part of the list needs (and, with `margins`, those a screen
    // above and below it) and drops those far from it.
    void sync(bool margins = true);
    void syncSoon();
    QWidget* build(qsizetype index);
    bool keep(QWidget* tile) const;
    // The part of the list shown in the window, in the list's coordinates (empty when none).
    QRect shownRect() const;
    qsizetype rowAt(int y) const;
    int tileHeight(QWidget* tile, int width) const;
    // Measures the tiles that exist and places every row from the first whose height changed.
    void relayout();
    void placeRowsFrom(qsizetype from);
    void orderFocus(qsizetype index, QWidget* tile);
    void watchScrolling();

    QPushButton* m_toggle = nullptr;
    TileFactory m_factory;
    qsizetype m_count = 0;
    bool m_stale = false; // the factory said the data moved on
    int m_rowHeight = 0;  // a row whose tile does not exist (the height of a closed tile)
    std::vector<int> m_heights;
    std::vector<int> m_tops;
    std::map<qsizetype, QWidget*> m_live;
    std::vector<NoteTile*> m_spare; // hidden children, out of the focus chain's use
    int m_height = 0;
    int m_placedWidth = -1;
    bool m_syncQueued = false;
    QMetaObject::Connection m_scrolling;
};
