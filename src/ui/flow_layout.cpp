/*
 * Two layouts that fit their items to the width they are given, one by wrapping lines, the other
 * by switching between a row and a stack. In both, heightForWidth() runs arrange() to measure
 * without moving anything and setGeometry() runs it to place the items, so the height promised and
 * the height used come from the same steps. Hidden items take no room and no spacing. Each layout
 * owns its items until takeAt() hands one over.
 */
#include "ui/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing) {
    // Replaces the margins the style would give, so a layout nested in another adds no padding of
    // its own.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt() returns null once the list is empty, which ends the loop. Deleting a widget's item
    // leaves the widget itself to its parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    // The widest and the tallest minimum, not a sum: one item per line is the narrowest form. The
    // height of several lines comes from heightForWidth().
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        // isVisible() would be false for every child until the window is shown, and the first
        // measuring would find no items.
        if (item->widget() && !item->widget()->isVisibleTo(parentWidget()))
            continue;
        const QSize hint = item->sizeHint();
        // An item wider than the line gets the line; one whose text wraps grows to fit it.
        const int width = qMin(hint.width(), area.width());
        const int height = item->hasHeightForWidth()
                               ? qMax(hint.height(), item->heightForWidth(width))
                               : hint.height();
        int next = x + width + m_hSpacing;
        // right() + 1 is the edge just past the area, and the gap after the item does not count.
        // In an area 100 wide with spacing 8, two items of 46 end at 46 + 8 + 46 = 100 and share
        // the line; a second one of 47 would wrap. Testing lineHeight keeps a too wide first item
        // from leaving an empty line above it.
        if (next - m_hSpacing > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + m_vSpacing;
            next = x + width + m_hSpacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), QSize(width, height)));
        x = next;
        lineHeight = qMax(lineHeight, height);
    }
    return y + lineHeight - rect.y() + m.bottom();
}

RowOrColumn::RowOrColumn(QWidget* parent, int spacing) : QLayout(parent), m_spacing(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

RowOrColumn::~RowOrColumn() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void RowOrColumn::addWidget(QWidget* widget, int stretch) {
    addChildWidget(widget);
    m_items.append({new QWidgetItem(widget), stretch});
    invalidate();
}

void RowOrColumn::addItem(QLayoutItem* item) {
    m_items.append({item, 0});
}

QLayoutItem* RowOrColumn::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index].item : nullptr;
}

QLayoutItem* RowOrColumn::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index).item;
}

QList<RowOrColumn::Entry> RowOrColumn::shown() const {
    QList<Entry> entries;
    for (const Entry& e : m_items)
        if (!e.item->isEmpty())
            entries.append(e);
    return entries;
}

bool RowOrColumn::isRow(int width) const {
    const QMargins m = contentsMargins();
    int need = m.left() + m.right();
    const QList<Entry> entries = shown();
    for (const Entry& e : entries)
        need += e.item->sizeHint().width();
    // One gap fewer than items, held at 0 when none is shown. Without margins, hints of 200 and
    // 150 with spacing 12 need 362: a row at 362, a column at 361.
    need += m_spacing * std::max<qsizetype>(0, entries.size() - 1);
    return need <= width;
}

int RowOrColumn::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize RowOrColumn::minimumSize() const {
    QSize size;
    for (const Entry& e : shown())
        size = size.expandedTo(e.item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize RowOrColumn::sizeHint() const {
    // The hint describes a row, while minimumSize() asks only for the widest item, so a parent can
    // squeeze the layout into a column.
    int width = 0;
    int height = 0;
    const QList<Entry> entries = shown();
    for (const Entry& e : entries) {
        width += e.item->sizeHint().width();
        height = std::max(height, e.item->sizeHint().height());
    }
    width += m_spacing * std::max<qsizetype>(0, entries.size() - 1);
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void RowOrColumn::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int RowOrColumn::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const QList<Entry> entries = shown();
    // An item whose height follows its width is as tall as it needs at the width it gets: its
    // size hint is a guess at some other width (a wrapped label's, at a quarter of 80
    // characters, is two lines for a text that fits in one), and taking it when taller spread
    // the difference between the lines of a card.
    auto heightAt = [](QLayoutItem* item, int width) {
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    };
    int y = area.y();
    if (entries.isEmpty())
        return m.top() + m.bottom();
    if (isRow(rect.width())) {
        // The width beyond hints and gaps; isRow() has just established that it is not negative.
        int extra = area.width() - m_spacing * int(entries.size() - 1);
        int stretches = 0;
        for (const Entry& e : entries) {
            extra -= e.item->sizeHint().width();
            stretches += e.stretch;
        }
        int x = area.x();
        int height = 0;
        int given = 0;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            // The last item takes what rounding left over.
            int share = stretches ? extra * e.stretch / stretches : extra / int(entries.size());
            // With stretches 1 and 2 and 100 px to share, division gives 33 and 66; the last item
            // gets 100 - 33 = 67, so the row ends at the area's edge.
            if (i == entries.size() - 1)
                share = extra - given;
            given += share;
            const int width = e.item->sizeHint().width() + share;
            const int h = heightAt(e.item, width);
            if (apply)
                e.item->setGeometry(QRect(x, y, width, h));
            x += width + m_spacing;
            height = std::max(height, h);
        }
        return height + m.top() + m.bottom();
    }
    for (const Entry& e : entries) {
        const int h = heightAt(e.item, area.width());
        if (apply)
            e.item->setGeometry(QRect(area.x(), y, area.width(), h));
        y += h + m_spacing;
    }
    // The loop adds a gap after the last item too, taken off here: two items 40 high with spacing
    // 12 give 104 - 12 = 92.
    return y - m_spacing - area.y() + m.top() + m.bottom();
}
