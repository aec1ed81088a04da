#pragma once

#include <QMainWindow>
#include <functional>

class AppDatabase;
class Navigator;
class Page;
class SnackHost;

// The application's single window. It holds the application-wide database for the whole run,
// the navigator with the pages, and the snack-bar host above them (so a bar outlives the page
// that asked for it).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using PageFactory = std::function<Page*(AppDatabase*)>;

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

    // The main window `widget` lives in (through its parents), or null.
    static MainWindow* of(const QWidget* widget);

private:
    AppDatabase* m_db;
    Navigator* m_navigator;
    SnackHost* m_snackHost;
    PageFactory m_homeFactory;
};
