#include "ui/page.h"

#include "ui/completion.h"
#include "ui/main_window.h"
#include "ui/navigator.h"

Page::Page(QWidget* parent) : QWidget(parent) {
    // Lets the application style sheet paint the page background.
    setAttribute(Qt::WA_StyledBackground, true);
}

Page::~Page() = default;

Navigator* Page::navigator() const {
    return m_shown ? m_navigator.data() : nullptr;
}

MainWindow* Page::mainWindow() const {
    return MainWindow::of(this);
}

bool Page::canGoBack() const {
    auto* nav = navigator();
    return nav && nav->indexOf(this) > 0;
}

bool Page::finish(std::optional<bool> result) {
    auto* nav = navigator();
    return nav && nav->remove(this, result);
}

QCoro::Task<bool> untilOnTop(QPointer<Page> page) {
    for (;;) {
        Navigator* nav = stillShown(page) ? page->navigator() : nullptr;
        if (!nav)
            co_return false;
        if (nav->currentPage() == page.data())
            co_return true;
        Completion<bool> changed;
        const QMetaObject::Connection top = QObject::connect(
            nav, &Navigator::currentPageChanged, [changed] { changed.complete(true); });
        const QMetaObject::Connection gone =
            QObject::connect(page.data(), &Page::removed, [changed] { changed.complete(false); });
        const QMetaObject::Connection destroyed = QObject::connect(
            page.data(), &QObject::destroyed, [changed] { changed.complete(false); });
        co_await changed;
        QObject::disconnect(top);
        QObject::disconnect(gone);
        QObject::disconnect(destroyed);
    }
}
