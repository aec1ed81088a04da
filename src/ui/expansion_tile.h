#pragma once

#include "ui/icons.h"

#include <QColor>
#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A collapsible tile: a header row (an optional leading icon, the title, the subtitle under it
// when there is one, a chevron at the end) that shows or hides the content below it. Collapsed
// when created. The header is a button whose
// accessible name is the title, so it can be reached and toggled by keyboard.
class ExpansionTile : public QFrame {
    Q_OBJECT
public:
    ExpansionTile(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    // Where the caller puts the rows shown while expanded.
    QVBoxLayout* contentLayout() const { return m_contentLayout; }
    QWidget* content() const { return m_content; }
    QPushButton* header() const { return m_header; }

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    // An icon before the title, `size` px.
    void setLeadingIcon(Mdi::Glyph glyph, const QColor& color, int size = 24);
    // The title's colour and weight (100..900) in place of the default dark 500.
    void setTitleStyle(const QColor& color, int weight);

signals:
    void expandedChanged(bool expanded);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_title;
    QPushButton* m_header;
    QHBoxLayout* m_headerRow = nullptr;
    QLabel* m_leading;
    QLabel* m_titleLabel;
    QLabel* m_chevron;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
    bool m_expanded = false;
};
