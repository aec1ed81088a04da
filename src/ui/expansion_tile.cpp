/*
 * Builds a header button over a content widget and keeps the two in step. A click or key press
 * toggles the button, whose signal runs setExpanded(); callers may also call setExpanded()
 * directly, and it then checks the button itself. The expanded flag, the button's checked state,
 * the content's visibility and the chevron change together there. Resizing the tile measures the
 * header again, as its text may wrap.
 */
#include "ui/expansion_tile.h"

#include "ui/brand.h"
#include "ui/icons.h"
#include "ui/velmor_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ExpansionTile::ExpansionTile(const QString& title, const QString& subtitle, QWidget* parent)
    : QFrame(parent), m_title(title) {
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QPushButton(this);
    m_header->setFlat(true);
    m_header->setCheckable(true);
    m_header->setAccessibleName(title);
    m_header->setAccessibleDescription(subtitle);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none;"
                                           " padding: 0; text-align: left; }"
                                           "QPushButton:hover { background: rgba(0,0,0,10); }"));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    m_leading = new QLabel(m_header);
    m_leading->setStyleSheet(QStringLiteral("background: transparent;"));
    // A hidden widget takes no room in the row, so the title starts at the margin until
    // setLeadingIcon() shows this one.
    m_leading->hide();
    row->addWidget(m_leading);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_titleLabel = plainLabel(title, m_header);
    styleText(m_titleLabel, 16, 500, QColor(0, 0, 0, 222));
    QLabel* subtitleLabel = plainLabel(subtitle, m_header);
    styleText(subtitleLabel, 14, 400, Brand::color(Brand::bodyText));
    subtitleLabel->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_titleLabel);
    texts->addWidget(subtitleLabel);
    row->addLayout(texts, 1);
    m_chevron = new QLabel(m_header);
    m_chevron->setFixedSize(24, 24);
    m_chevron->setStyleSheet(QStringLiteral("background: transparent;"));
    row->addWidget(m_chevron);
    m_header->setMinimumHeight(row->sizeHint().height());
    m_headerRow = row;
    column->addWidget(m_header);

    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 8);
    m_contentLayout->setSpacing(0);
    column->addWidget(m_content);

    connect(m_header, &QPushButton::toggled, this, &ExpansionTile::setExpanded);
    // The collapsed state is set by hand: m_expanded is already false, so setExpanded(false) would
    // return without doing anything.
    m_content->setVisible(false);
    m_chevron->setPixmap(Icons::pixmap(Mdi::chevronDown, Brand::color(Brand::bodyText), 24));
}

void ExpansionTile::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    // Stored before setChecked(), whose toggled signal calls this method again: the inner call
    // finds the flag equal and returns, so expandedChanged goes out once.
    m_expanded = expanded;
    m_header->setChecked(expanded);
    m_content->setVisible(expanded);
    m_chevron->setPixmap(Icons::pixmap(expanded ? Mdi::chevronUp : Mdi::chevronDown,
                                       Brand::color(Brand::bodyText), 24));
    // Comes last, so a slot already finds the header, content and chevron in the new state.
    emit expandedChanged(expanded);
}

void ExpansionTile::setLeadingIcon(Mdi::Glyph glyph, const QColor& color, int size) {
    m_leading->setPixmap(Icons::pixmap(glyph, color, size));
    m_leading->setFixedSize(size, size);
    m_leading->show();
}

void ExpansionTile::setTitleStyle(const QColor& color, int weight) {
    styleText(m_titleLabel, 16, weight, color);
}

// The header is a button, whose size hint knows nothing of its wrapped title: it is given the
// height its row needs at the tile's width, so a title on two lines is not cut.
void ExpansionTile::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The column has no margins, so the tile's width is also the header's.
    const int needed = m_headerRow->hasHeightForWidth()
                           ? m_headerRow->totalHeightForWidth(width())
                           : m_headerRow->totalSizeHint().height();
    // A new minimum height makes the column lay out again and may resize the tile; an equal one is
    // skipped, so this settles.
    if (needed > 0 && m_header->minimumHeight() != needed)
        m_header->setMinimumHeight(needed);
}
