/*
 * Finds the page a widget stands on and takes a page off its navigator, asking first when work
 * would be lost. Navigator sets the shown flag and pointer read here, so navigator() turns null at
 * removal although the object lives on until its deferred deletion. leave() awaits
 * confirmDiscard() before finish(), and both coroutines hold a QPointer across the wait because
 * the page may be destroyed meanwhile.
 */
#include "ui/page.h"

#include "ui/completion.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/navigator.h"

Page::Page(QWidget* parent) : QWidget(parent) {
    // Lets the application style sheet paint the page background.
    setAttribute(Qt::WA_StyledBackground, true);
}

Page::~Page() = default;

Page* Page::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* page = qobject_cast<const Page*>(w))
            return const_cast<Page*>(page);
    return nullptr;
}

Navigator* Page::navigator() const {
    return m_shown ? m_navigator.data() : nullptr;
}

MainWindow* Page::mainWindow() const {
    return MainWindow::of(this);
}

bool Page::canGoBack() const {
    auto* nav = navigator();
    // Index 0 is the bottom page and -1 a page not on the stack, so neither can go back.
    return nav && nav->indexOf(this) > 0;
}

bool Page::finish(std::optional<bool> result) {
    auto* nav = navigator();
    return nav && nav->remove(this, result);
}

QCoro::Task<bool> Page::confirmDiscard() {
    const std::optional<DiscardQuestion> question = discardQuestion();
    if (!question)
        co_return true;
    if (m_asking)
        co_return false;
    QPointer<Page> self(this);
    m_asking = true;
    bool discard = false;
    try {
        discard = co_await askDiscard(*question);
    } catch (...) {
        // A question that could not be shown keeps the page, and the next request asks again.
        discard = false;
    }
    // m_asking is a member, so it may only be reset while the page still exists.
    if (!self)
        co_return false;
    m_asking = false;
    co_return discard;
}

QCoro::Task<bool> Page::askDiscard(DiscardQuestion question) {
    co_return co_await confirmDialog(this, question.title, question.text,
                                     QStringLiteral("Seguir editando"),
                                     QStringLiteral("Descartar"));
}

QCoro::Task<> Page::leave(std::optional<bool> result) {
    QPointer<Page> self(this);
    try {
        if (co_await confirmDiscard() && self)
            finish(result);
    } catch (...) {
        // Asking has no failure of its own: the page stays.
    }
}

QCoro::Task<bool> untilOnTop(QPointer<Page> page) {
    for (;;) {
        Navigator* nav = stillShown(page) ? page->navigator() : nullptr;
        if (!nav)
            co_return false;
        if (nav->currentPage() == page.data())
            co_return true;
        // The value is not read: the loop checks the stack afresh. Waiting on A in the stack A, B,
        // C, popping C signals B on top, so another round waits.
        Completion<bool> changed;
        const QMetaObject::Connection top = QObject::connect(
            nav, &Navigator::currentPageChanged, [changed] { changed.complete(true); });
        const QMetaObject::Connection gone =
            QObject::connect(page.data(), &Page::removed, [changed] { changed.complete(false); });
        // The navigator's destructor clears the shown flag without emitting removed(), so the
        // page's own destruction has to end the wait.
        const QMetaObject::Connection destroyed = QObject::connect(
            page.data(), &QObject::destroyed, [changed] { changed.complete(false); });
        co_await changed;
        QObject::disconnect(top);
        QObject::disconnect(gone);
        QObject::disconnect(destroyed);
    }
}
