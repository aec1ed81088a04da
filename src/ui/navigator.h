#pragma once

#include "ui/completion.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class Page;
class QStackedLayout;

// The stack of pages of the main window; only the top page is visible.
//
// Every page that leaves the stack completes the task of whoever pushed it: pop(result) with
// that result, every other removal (replace, clearAndPush, the navigator's own destruction)
// with no result. A removed page is marked as no longer shown and deleted later, so a coroutine
// that still refers to it can see that through a QPointer (see Page).
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // Pushes `page` over the current one (the navigator takes ownership). The task completes
    // when the page is removed: with the result it was popped with, otherwise with none.
    QCoro::Task<std::optional<bool>> push(Page* page);
    // Pushes `page` when nobody needs its result.
    void open(Page* page);
    // `page` takes the place of the current page, which is removed with no result.
    void replace(Page* page);
    // `page` becomes the only page; every other page is removed with no result.
    void clearAndPush(Page* page);
    // Removes the top page, completing its pusher with `result`. The last page stays: returns
    // false and does nothing when there is nothing beneath it.
    bool pop(std::optional<bool> result = std::nullopt);
    // Removes `page` wherever it stands (the last page stays, as with pop).
    bool remove(Page* page, std::optional<bool> result);

    bool canPop() const { return m_entries.size() > 1; }
    int depth() const { return int(m_entries.size()); }
    Page* currentPage() const;
    QList<Page*> pages() const; // bottom first
    int indexOf(const Page* page) const;

signals:
    void currentPageChanged(Page* page);

private:
    struct Entry {
        QPointer<Page> page;
        Completion<std::optional<bool>> done;
    };

    Completion<std::optional<bool>> insert(Page* page);
    void detach(int index, std::optional<bool> result);
    void showTop();

    QStackedLayout* m_layout;
    QList<Entry> m_entries;
};
