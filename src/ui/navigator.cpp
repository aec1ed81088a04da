#include "ui/navigator.h"

#include "ui/page.h"

#include <QStackedLayout>

namespace {
QCoro::Task<std::optional<bool>> awaitResult(Completion<std::optional<bool>> done) {
    co_return co_await done;
}

// A stacked layout that asks for the sizes of the page on top only. The plain one takes the
// largest minimum of every page on the stack, so a wide page beneath (the dashboard's app bar)
// would keep the window from getting narrower while another page shows.
class TopPageLayout final : public QStackedLayout {
public:
    using QStackedLayout::QStackedLayout;

    QSize minimumSize() const override { return measure(&QLayoutItem::minimumSize); }
    QSize sizeHint() const override { return measure(&QLayoutItem::sizeHint); }

private:
    QSize measure(QSize (QLayoutItem::*size)() const) const {
        QWidget* top = currentWidget();
        if (!top)
            return QSize(0, 0);
        for (int i = 0; i < count(); ++i)
            if (QLayoutItem* item = itemAt(i); item && item->widget() == top)
                return (item->*size)();
        return QSize(0, 0);
    }
};
} // namespace

Navigator::Navigator(QWidget* parent) : QWidget(parent), m_layout(new TopPageLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
}

Navigator::~Navigator() {
    // Pushers waiting on these pages resume later from the event loop and find them gone.
    while (!m_entries.isEmpty()) {
        Entry e = m_entries.takeLast();
        if (e.page)
            e.page->m_shown = false;
        e.done.complete(std::nullopt);
    }
}

QCoro::Task<std::optional<bool>> Navigator::push(Page* page) {
    return awaitResult(insert(page));
}

void Navigator::open(Page* page) {
    insert(page);
}

void Navigator::replace(Page* page) {
    const int previous = int(m_entries.size()) - 1;
    insert(page);
    if (previous >= 0 && m_entries.size() > 1)
        detach(previous, std::nullopt);
}

void Navigator::clearAndPush(Page* page) {
    insert(page);
    while (m_entries.size() > 1)
        detach(int(m_entries.size()) - 2, std::nullopt);
}

bool Navigator::pop(std::optional<bool> result) {
    if (m_entries.size() < 2)
        return false;
    detach(int(m_entries.size()) - 1, result);
    return true;
}

bool Navigator::remove(Page* page, std::optional<bool> result) {
    const int index = indexOf(page);
    if (index < 0 || m_entries.size() < 2)
        return false;
    detach(index, result);
    return true;
}

Page* Navigator::currentPage() const {
    return m_entries.isEmpty() ? nullptr : m_entries.last().page.data();
}

QList<Page*> Navigator::pages() const {
    QList<Page*> list;
    for (const auto& e : m_entries)
        list.append(e.page.data());
    return list;
}

int Navigator::indexOf(const Page* page) const {
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].page == page)
            return i;
    return -1;
}

Completion<std::optional<bool>> Navigator::insert(Page* page) {
    Completion<std::optional<bool>> done;
    if (!page || page->m_shown) {
        // Nothing new can be shown: the pusher gets no result rather than waiting for ever.
        done.complete(std::nullopt);
        return done;
    }
    m_layout->addWidget(page);
    page->m_navigator = this;
    page->m_shown = true;
    m_entries.append(Entry{page, done});
    showTop();
    return done;
}

void Navigator::detach(int index, std::optional<bool> result) {
    Entry e = m_entries.takeAt(index);
    const bool wasTop = index == m_entries.size();
    if (Page* page = e.page) {
        page->m_shown = false;
        m_layout->removeWidget(page);
        page->hide();
        emit page->removed();
        page->deleteLater();
    }
    if (wasTop)
        showTop();
    e.done.complete(result);
}

void Navigator::showTop() {
    Page* top = currentPage();
    if (!top)
        return;
    m_layout->setCurrentWidget(top);
    if (!top->m_firstFocusGiven && top->m_firstFocus) {
        top->m_firstFocusGiven = true;
        top->m_firstFocus->setFocus(Qt::OtherFocusReason);
    }
    // The window's minimum follows the page now on top.
    m_layout->invalidate();
    updateGeometry();
    emit currentPageChanged(top);
}
