// Window sizes: the first size on small and large screens, every page down to a phone-sized
// 360 px window (also over a dashboard with a long user name and the offline badge, which used
// to hold the whole stack at its width), the dashboard's narrow card width, and cards of one row
// sharing one height.
#include "data/offline_manager.h"
#include "screens/about_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/shell/dashboard_card.h"
#include "screens/shell/dashboard_card_layout.h"
#include "screens/database_cleaner_screen.h"
#include "screens/shell/loading_page.h"
#include "ui/icon_title_dialog.h"
#include "services/update_check_response.h"
#include "ui/update_dialog.h"
#include "screens/nueva_nota_screen.h"
#include "ui/app_theme.h"
#include "ui/widgets/brand_sidebar.h"
#include "screens/pending_sync_screen.h"
#include "screens/sync_diagnostic_screen.h"
#include "services/version_service.h"
#include "shell_fixture.h"
#include "ui/connection_badge.h"
#include "ui/elided_label.h"
#include "ui/responsive.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>

using namespace shelltest;

namespace {
constexpr int kNarrow = 360;

// Lays out what is pending: a layout's new minimum reaches the window through posted events.
void settleLayouts() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

HealthRecord someRecord() {
    HealthRecord r;
    r.id = 1;
    r.matricula = QStringLiteral("2021001");
    r.nombreCompleto = QStringLiteral("Ana Pérez");
    return r;
}
} // namespace

class TestNarrowWindow : public QObject {
    Q_OBJECT
    Fixture f;

    // A dashboard as wide as it gets: a long user name and the offline badge showing.
    DashboardScreen* wideDashboard() {
        StandinUser user = demoUser(QStringLiteral("medico"));
        user.nombreCompleto = "María Guadalupe Fernández de la Concepción Hernández Villaseñor";
        f.signIn(user);
        runTask(OfflineManager::enableOfflineMode());
        DashboardScreen* d = f.openDashboard();
        [&] { QVERIFY(waitUntil([&] { return !d->isLoading(); })); }();
        auto* badge = d->findChild<ConnectionBadge*>();
        [&] { QVERIFY(waitUntil([&] { return badge && badge->isOfflineMode(); })); }();
        settleLayouts();
        return d;
    }

    void resizeTo(int width) {
        f.window->resize(width, 700);
        settleLayouts();
    }

private slots:
    void initTestCase() {
        // The application's look: its paddings count in how narrow a page can be.
        AppTheme::applyLight(*qApp);
        f.startCase();
    }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        VersionService::instance().setAssetPath(VersionService::defaultAssetPath());
        runTask(VersionService::instance().loadVersion());
    }
    void cleanup() { f.endTest(); }

    void firstWindowFitsTheScreen() {
        MainWindow window(f.db.get());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize expected = QSize(1280, 800).boundedTo(available.size());
        QCOMPARE(window.size(), expected);
        QCOMPARE(window.geometry().center(), QRect(available.topLeft(), expected).center() +
                                                 (available.center() -
                                                  QRect(available.topLeft(), expected).center()));
        QVERIFY(available.contains(window.geometry()));
    }

    void everyPageFitsANarrowWindow_data() {
        QTest::addColumn<QString>("page");
        for (const char* page : {"loading", "login", "dashboard", "about", "cleaner", "pending",
                                 "diagnostic", "workspace"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }
    void everyPageFitsANarrowWindow() {
        QFETCH(QString, page);
        DashboardScreen* dashboard = wideDashboard();
        Page* top = dashboard;
        AppDatabase* db = f.db.get();
        if (page == QLatin1String("loading"))
            top = new LoadingPage;
        else if (page == QLatin1String("login"))
            top = new LoginScreen(db);
        else if (page == QLatin1String("about"))
            top = new AboutScreen(db);
        else if (page == QLatin1String("cleaner"))
            top = new DatabaseCleanerScreen(db);
        else if (page == QLatin1String("pending"))
            top = new PendingSyncScreen(db);
        else if (page == QLatin1String("diagnostic"))
            top = new SyncDiagnosticScreen(db, someRecord());
        else if (page == QLatin1String("workspace"))
            top = new NuevaNotaScreen(db, QString());
        if (top != dashboard)
            f.nav()->open(top);
        QCOMPARE(f.top(), top);
        settleLayouts();

        resizeTo(kNarrow);
        QCOMPARE(f.window->width(), kNarrow);
        QCOMPARE(top->width(), kNarrow);
        QVERIFY(isMobile(top));
        // Nothing is cut off at the right edge: every widget showing lies within the page (the
        // workspace's note composer used to need about 340 px for its department list and two
        // wide buttons).
        settleLayouts();
        const bool measureWidths = true;
        auto* sidebar = top->findChild<BrandSidebar*>();
        if (sidebar)
            QVERIFY(!sidebar->isVisible()); // the brand column gives its 104 px to the cards
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (!measureWidths)
                break;
            if (!w->isVisible() || w->isWindow())
                continue;
            // Within the page, and within the viewport of the scroll area holding it (not
            // under its scroll bar).
            QWidget* frame = top;
            for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
                if (auto* area = qobject_cast<QAbstractScrollArea*>(p);
                    area && area->viewport()->isAncestorOf(w)) {
                    frame = area->viewport();
                    break;
                }
            const int limit = frame == top ? kNarrow : frame->width();
            const int right = w->mapTo(frame, QPoint(w->width(), 0)).x();
            QVERIFY2(right <= limit, qPrintable(QStringLiteral("%1 %2 ends at %3")
                                                      .arg(QString::fromLatin1(
                                                          w->metaObject()->className()))
                                                      .arg(w->accessibleName())
                                                      .arg(right)));
        }

        // No text is cut short (a row that does not grow with its wrapped lines would leave
        // them less height than they need) and no two texts overlap.
        QList<QPair<QRect, QString>> texts;
        for (QLabel* l : top->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->text().isEmpty())
                continue;
            texts.append({QRect(l->mapTo(top, QPoint(0, 0)), l->size()), l->text()});
            if (l->wordWrap())
                QVERIFY2(l->height() >= l->heightForWidth(l->width()),
                         qPrintable(QStringLiteral("%1: %2 px of %3").arg(l->text())
                                        .arg(l->height())
                                        .arg(l->heightForWidth(l->width()))));
        }
        for (qsizetype i = 0; i < texts.size(); ++i)
            for (qsizetype j = i + 1; j < texts.size(); ++j)
                QVERIFY2(!texts[i].first.intersects(texts[j].first),
                         qPrintable(texts[i].second + QStringLiteral(" / ") + texts[j].second));

        // The window widens again when asked.
        resizeTo(1000);
        QCOMPARE(f.window->width(), 1000);
        if (sidebar)
            QVERIFY(sidebar->isVisible());
    }

    void theWorkspaceOpensInANarrowWindowWithoutWideningIt() {
        DashboardScreen* dashboard = wideDashboard();
        resizeTo(kNarrow);
        QCOMPARE(f.window->width(), kNarrow);
        auto* workspace = new NuevaNotaScreen(f.db.get(), QString());
        f.nav()->open(workspace);
        settleLayouts();
        QCOMPARE(f.top(), workspace);
        QCOMPARE(f.window->width(), kNarrow);
        QCOMPARE(workspace->width(), kNarrow);
        QVERIFY(!workspace->findChild<BrandSidebar*>()->isVisible());
        Q_UNUSED(dashboard);
    }

    void dialogsKeepTheirButtonsInANarrowWindow_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"logout", "update", "download"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void dialogsKeepTheirButtonsInANarrowWindow() {
        QFETCH(QString, kind);
        const auto make = [&]() -> QDialog* {
            if (kind == QLatin1String("update")) {
                VersionInfo latest;
                latest.version = QStringLiteral("1.1.0");
                latest.buildNumber = 2;
                latest.releaseDate = QStringLiteral("2026-12-01");
                latest.changelog = {QStringLiteral("Mejoras de estabilidad y de velocidad en la "
                                                   "sincronización de notas")};
                return new UpdateDialog(f.window, QStringLiteral("1.0.0"), latest, true);
            }
            if (kind == QLatin1String("download"))
                return new DownloadProgressDialog(f.window);
            auto* dialog = new IconTitleDialog(f.window, QStringLiteral("Cerrar Sesión"));
            dialog->addText(QStringLiteral("¿Estás seguro que deseas salir?"));
            dialog->addButton(QStringLiteral("Cancelar"), QDialog::Rejected);
            dialog->addButton(QStringLiteral("Salir"), QDialog::Accepted);
            return dialog;
        };
        wideDashboard();
        resizeTo(kNarrow);
        QDialog* dialog = make();
        dialog->open();
        settleLayouts();
        QVERIFY(dialog->isVisible());
        QVERIFY2(dialog->width() <= kNarrow - 32, qPrintable(QString::number(dialog->width())));
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->isVisible())
                QVERIFY2(
                    dialog->rect().contains(QRect(b->mapTo(dialog, QPoint(0, 0)), b->size())),
                    qPrintable(b->accessibleName()));
        dialog->reject();
        delete dialog;
        // At a width that leaves room, the dialog keeps its own.
        resizeTo(1000);
        QDialog* wide = make();
        QVERIFY(wide->minimumWidth() >= 360);
        delete wide;
    }

    void narrowDashboardCardsAreTheAreaLessFortyEight() {
        DashboardScreen* d = wideDashboard();
        resizeTo(kNarrow);
        QCOMPARE(f.window->width(), kNarrow);
        QVERIFY(!d->cards().isEmpty());
        QWidget* area = d->cards().first()->parentWidget();
        QVERIFY(area->width() <= kNarrow - 48);
        for (DashboardCard* card : d->cards()) {
            QCOMPARE(card->width(), area->width() - 48);
            QVERIFY(card->geometry().right() < area->width());
        }
        // The title and the user's name give way, each keeping its whole text for readers.
        bool nameElided = false;
        for (auto* label : d->findChildren<ElidedLabel*>())
            if (label->text().startsWith(QStringLiteral("María Guadalupe")))
                nameElided = label->isVisible() && label->isElided();
        QVERIFY(nameElided);
        // Every action of the app bar stays on screen.
        for (QToolButton* b : d->findChildren<QToolButton*>())
            if (b->isVisible())
                QVERIFY2(b->mapTo(f.window, QPoint(b->width(), 0)).x() <= kNarrow,
                         qPrintable(b->toolTip()));
    }

    void cardsOfOneRowShareTheTallestHeight() {
        QWidget area;
        auto* layout = new DashboardCardLayout(&area);
        QList<DashboardCard*> cards;
        const QStringList titles = {QStringLiteral("Corto"),
                                    QStringLiteral("Un título bastante más largo que se parte en "
                                                   "varias líneas dentro de la tarjeta"),
                                    QStringLiteral("Otro")};
        for (const QString& t : titles) {
            auto* card = new DashboardCard(Mdi::needle, t, QStringLiteral("Subtítulo"), Qt::blue,
                                           {}, std::nullopt, &area);
            layout->addWidget(card);
            cards << card;
        }
        layout->setGeometry(QRect(0, 0, 3 * 280 + 2 * 16, 2000));
        QVERIFY(cards[1]->heightForWidth(280) > cards[0]->heightForWidth(280));
        for (DashboardCard* card : cards) {
            QCOMPARE(card->y(), 0);
            QCOMPARE(card->height(), cards[1]->heightForWidth(280));
        }
    }
};

QTEST_MAIN(TestNarrowWindow)
#include "test_narrow_window.moc"
