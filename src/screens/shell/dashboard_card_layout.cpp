/*
 * Places equal-width cards in centred rows. arrange() does the work for both measuring and
 * placing, so the height reported by heightForWidth() matches what setGeometry() produces for the
 * same width.
 */
#include "screens/shell/dashboard_card_layout.h"

#include <QWidget>

// arrange() works on the full rectangle and never subtracts margins, so they are kept at zero.
DashboardCardLayout::DashboardCardLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items but not their widgets, which belong to the parent widget.
DashboardCardLayout::~DashboardCardLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

// For example, 601 gives 280, 600 gives 552 and 40 gives 0.
int DashboardCardLayout::cardWidthFor(int available) {
    return available > 600 ? 280 : qMax(0, available - 48);
}

void DashboardCardLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
    invalidate();
}

QLayoutItem* DashboardCardLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

int DashboardCardLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize DashboardCardLayout::minimumSize() const {
    return QSize(0, 0);
}

QSize DashboardCardLayout::sizeHint() const {
    const int width = 3 * 280 + 2 * kSpacing;
    return QSize(width, heightForWidth(width));
}

void DashboardCardLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int DashboardCardLayout::itemHeight(QLayoutItem* item, int width) {
    if (item->hasHeightForWidth())
        return item->heightForWidth(width);
    return item->sizeHint().height();
}

// With `apply` false nothing moves and only the height is returned.
int DashboardCardLayout::arrange(const QRect& rect, bool apply) const {
    QList<QLayoutItem*> visible;
    for (QLayoutItem* item : m_items)
        if (!item->widget() || !item->widget()->isHidden())
            visible.append(item);
    if (visible.isEmpty())
        return 0;

    const int available = rect.width();
    const int cardWidth = cardWidthFor(available);
    // One gap is added because the last card has none after it: 900 wide gives 916 / 296 = 3
    // cards. The minimum of 1 keeps the loop advancing.
    const int perRow = qMax(1, (available + kSpacing) / (cardWidth + kSpacing));
    int y = rect.y();
    for (int first = 0; first < visible.size(); first += perRow) {
        const int n = qMin(perRow, int(visible.size()) - first);
        const int rowWidth = n * cardWidth + (n - 1) * kSpacing;
        // Each row is centred by its own count: at 900, three cards start at 14 and two at 162.
        int x = rect.x() + qMax(0, (available - rowWidth) / 2);
        int rowHeight = 0;
        for (int i = first; i < first + n; ++i)
            rowHeight = qMax(rowHeight, itemHeight(visible[i], cardWidth));
        for (int i = first; i < first + n; ++i) {
            if (apply)
                visible[i]->setGeometry(QRect(x, y, cardWidth, rowHeight));
            x += cardWidth + kSpacing;
        }
        y += rowHeight + kSpacing;
    }
    // Drops the gap added after the last row.
    return y - kSpacing - rect.y();
}
