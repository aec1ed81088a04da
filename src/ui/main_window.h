#pragma once

#include <QMainWindow>
#include <functional>
#include <qcoro/qcorotask.h>

class AppDatabase;
class Navigator;
class Page;
class SnackHost;

// The application's single window. It holds the application-wide database for the whole run,
// the navigator with the pages, and the snack-bar host above them (a change of page takes its
// bar down). It opens at 1280 x 800, or the screen's free area where that is smaller, centred;
// its minimum width is that of the page on top.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using PageFactory = std::function<Page*(AppDatabase*)>;
    // The first size, where the screen is large enough.
    static constexpr QSize kPreferredSize{1280, 800};

    // `db` is not owned: start-up creates it and keeps it for the whole run.
    explicit MainWindow(AppDatabase* db, QWidget* parent = nullptr);
    ~MainWindow() override;

    AppDatabase* database() const { return m_db; }
    Navigator* navigator() const { return m_navigator; }
    SnackHost* snackHost() const { return m_snackHost; }

    // Makes `page` the only page (the first page at start-up).
    void setRootPage(Page* page);

    // How the home action ("Ir al inicio") builds the page it returns to (the dashboard).
    void setHomePageFactory(PageFactory factory);
    // Makes a fresh home page over `db` the only page; nothing happens while no factory is set.
    void goHome(AppDatabase* db);
    // goHome() once every page that would lose work agreed to (confirmDiscardAll()): the home
    // action. Never throws.
    QCoro::Task<> leaveToHome(AppDatabase* db);
    // Asks each page on the stack that would lose work (Page::discardQuestion), the top one
    // first: true when every one agreed (also when none had anything to lose).
    QCoro::Task<bool> confirmDiscardAll();

    // The main window `widget` lives in (through its parents), or null.
    static MainWindow* of(const QWidget* widget);

protected:
    // Closing the window asks first, like the back arrow, when a page would lose work.
    void closeEvent(QCloseEvent* event) override;

private:
    void placeOnScreen();
    bool wouldDiscard() const;
    QCoro::Task<> askBeforeClosing();

    AppDatabase* m_db;
    Navigator* m_navigator;
    SnackHost* m_snackHost;
    PageFactory m_homeFactory;
    bool m_closeAgreed = false;
    bool m_askingToClose = false;
};
