/*
 * Hosts the page stack with the snack bar above it, and guards the ways out of it. Closing the
 * window and leaving for the home page both go through confirmDiscardAll(), which asks each page
 * that has something to discard. The questions are coroutines, so the window or a page can be
 * destroyed while one is open; QPointers are checked after each wait.
 */
#include "ui/main_window.h"

#include "ui/dialog_shade.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/snack_host.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

MainWindow::MainWindow(AppDatabase* db, QWidget* parent) : QMainWindow(parent), m_db(db) {
    setWindowTitle(QStringLiteral("ZINTRA BRENCA"));
    auto* area = new QWidget(this);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(area);
    layout->addWidget(m_navigator);
    // Created after the navigator so it stays above every page.
    m_snackHost = new SnackHost(area);
    // A bar speaks of the page that asked for it: the next page starts without it.
    connect(m_navigator, &Navigator::currentPageChanged, m_snackHost,
            &SnackHost::dismissCurrent);
    setCentralWidget(area);
    placeOnScreen();
    DialogShade::install();
}

void MainWindow::placeOnScreen() {
    // 1280 x 800, or less where the screen's free area is smaller (its app-bar actions would
    // otherwise fall off a small screen), centred in that area.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        resize(kPreferredSize);
        return;
    }
    const QRect available = screen->availableGeometry();
    // On a free area of 1366 x 728 the window becomes 1280 x 728, 43 px in from the left.
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                    kPreferredSize.boundedTo(available.size()), available));
}

MainWindow::~MainWindow() = default;

void MainWindow::setRootPage(Page* page) {
    m_navigator->clearAndPush(page);
}

void MainWindow::setHomePageFactory(PageFactory factory) {
    m_homeFactory = std::move(factory);
}

void MainWindow::goHome(AppDatabase* db) {
    // Without a factory, or when it returns null, the current pages stay.
    if (!m_homeFactory)
        return;
    if (Page* home = m_homeFactory(db))
        m_navigator->clearAndPush(home);
}

MainWindow* MainWindow::of(const QWidget* widget) {
    // parentWidget() also crosses from a dialog to its owner, so a widget inside a dialog finds
    // the window too.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* window = qobject_cast<const MainWindow*>(w))
            return const_cast<MainWindow*>(window);
    return nullptr;
}

QCoro::Task<bool> MainWindow::confirmDiscardAll() {
    // A copy, in the reverse order of pages(), since the stack may change during a wait. A page
    // deleted meanwhile reads as null and is skipped; the first refusal ends the asking.
    QList<QPointer<Page>> pages;
    for (Page* page : m_navigator->pages())
        pages.prepend(page);
    for (const QPointer<Page>& page : pages) {
        if (!page || !page->discardQuestion())
            continue;
        if (!co_await page->confirmDiscard())
            co_return false;
    }
    co_return true;
}

QCoro::Task<> MainWindow::leaveToHome(AppDatabase* db) {
    QPointer<MainWindow> self(this);
    try {
        // The wait comes first, so `self` is tested after the answer, when the window may be gone.
        if (co_await confirmDiscardAll() && self)
            goHome(db);
    } catch (...) {
        // Asking has no failure of its own: the pages stay.
    }
}

bool MainWindow::wouldDiscard() const {
    for (Page* page : m_navigator->pages())
        if (page->discardQuestion())
            return true;
    return false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closeAgreed || !wouldDiscard()) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The event needs its answer now, while the user's comes later: refuse this close, then ask. A
    // further close attempt meanwhile opens no second round of questions.
    event->ignore();
    if (!m_askingToClose)
        askBeforeClosing();
}

QCoro::Task<> MainWindow::askBeforeClosing() {
    QPointer<MainWindow> self(this);
    m_askingToClose = true;
    bool agreed = false;
    try {
        agreed = co_await confirmDiscardAll();
    } catch (...) {
    }
    // Must come before any member is touched. A failed question leaves `agreed` false, so the
    // window stays open.
    if (!self)
        co_return;
    m_askingToClose = false;
    if (agreed) {
        // close() leads back to closeEvent(), where this flag lets it through even if pages would
        // still ask.
        m_closeAgreed = true;
        close();
    }
}
