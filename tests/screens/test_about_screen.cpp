#include "platform/clock.h"
#include "platform/console.h"
#include "screens/about_screen.h"
#include "screens/screen_test_support.h"
#include "services/version_service.h"
#include "support/run_task.h"
#include "ui/main_window.h"
#include "ui/navigator.h"
#include "ui/snack_host.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::runTask;

namespace {
// The changelog goes in unquoted and must already be JSON text: "[]" ends the object with
// "changelog": []}. The version fixed here, 2.1.0, is the running version that the history tests
// compare their entries with.
QByteArray descriptor(const QByteArray& changelog) {
    return R"({"version": "2.1.0", "buildNumber": 7, "releaseDate": "2026-01-15",
               "channel": "beta", "minimumVersion": "2.0.0", "changelog": )" +
           changelog + "}";
}

// Nothing is escaped, so version and date must not contain quotes, and changes must be a JSON
// array such as ["Nuevo diseño"].
QByteArray entry(const char* version, const char* date, const char* changes) {
    return QByteArray(R"({"version": ")") + version + R"(", "date": ")" + date +
           R"(", "changes": )" + changes + "}";
}

// Hidden labels are included, as findChildren() doesn't look at visibility; empty ones are left
// out so that exact comparisons list only real text.
QStringList labelTexts(QWidget* w) {
    QStringList texts;
    for (auto* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            texts << l->text();
    return texts;
}

// Returns null when the page has no such button, which is how a test checks its absence.
QPushButton* copyButton(QWidget* w) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->accessibleName() == QStringLiteral("Copiar información"))
            return b;
    return nullptr;
}

// Each name is "v" plus the entry's version, so the list shows both which entries got a card and
// in what order.
QStringList changelogCards(QWidget* w) {
    QStringList names;
    for (auto* f : w->findChildren<QFrame*>(QStringLiteral("changelogCard")))
        names << f->accessibleName();
    return names;
}

// An empty page at the bottom of the stack, so the tests need neither the real dashboard nor a
// database.
class DashboardStandIn : public Page {};
} // namespace

class TestAboutScreen : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    FakeClock* clock = nullptr;
    MainWindow* window = nullptr;

    // A failed QVERIFY leaves only this helper, not the calling test, which then goes on with
    // whatever the service held before.
    void loadDescriptor(const QByteArray& content) {
        const QString path = dir.filePath(QStringLiteral("version.json"));
        QFile f(path);
        // The same file is rewritten by each test; truncating keeps the tail of a longer
        // descriptor from following a short one such as "{}".
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        // Closing flushes the buffered bytes to disk before the service reads the file.
        f.close();
        VersionService::instance().setAssetPath(path);
        runTask(VersionService::instance().loadVersion());
    }

    AboutScreen* openAbout() {
        auto* about = new AboutScreen(nullptr);
        window->navigator()->open(about);
        // Lets pending events, such as layout and show events, run before the test inspects the
        // page.
        QCoreApplication::processEvents();
        return about;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // Discards console output for the whole class.
        Console::setSink([](const QString&) {});
    }
    void cleanupTestCase() {
        Console::setSink(nullptr);
        // The service is shared by the process, so its path must not keep pointing into the
        // temporary directory, which is deleted with this object.
        VersionService::instance().setAssetPath(VersionService::defaultAssetPath());
    }
    void init() {
        clock = new FakeClock;
        // Installed before the window is built, so anything the window times runs on the fake
        // clock from the start.
        Clock::setInstance(clock);
        window = new MainWindow(nullptr);
        window->setHomePageFactory([](AppDatabase*) { return new DashboardStandIn; });
        window->setRootPage(new DashboardStandIn);
        window->resize(900, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanup() {
        // The window goes while its clock is still installed; the clock is deleted last, once
        // nothing global points to it.
        delete window;
        Clock::setInstance(nullptr);
        delete clock;
    }

    void withoutVersionInformationOnlyTheMessageShows() {
        loadDescriptor("{}");
        QVERIFY(!VersionService::instance().isLoaded());
        AboutScreen* about = openAbout();
        const QStringList texts = labelTexts(about);
        // An exact comparison: one more label anywhere on the page, such as a card title, would
        // fail it.
        QCOMPARE(texts, (QStringList{QStringLiteral("Acerca de"),
                                     QStringLiteral("Información de versión no disponible")}));
        QVERIFY(!copyButton(about));
        QVERIFY(changelogCards(about).isEmpty());
        QStringList tools;
        for (auto* b : about->findChildren<QToolButton*>())
            if (b->isVisible())
                tools << b->accessibleName();
        QCOMPARE(tools, (QStringList{QStringLiteral("Atrás"), QStringLiteral("Ir al inicio")}));
    }

    void showsTheVersionAndTheFixedCards() {
        // The change text holds markup on purpose: it must appear with its tags, as the list below
        // expects.
        loadDescriptor(
            descriptor("[" + entry("2.1.0", "2026-01-15", R"(["<b>Nuevo</b> diseño"])") + "]"));
        AboutScreen* about = openAbout();
        const QStringList texts = labelTexts(about);
        for (const char* expected :
             {"Acerca de", "ZINTRA Ruzudev Velmor", "Versión 2.1.0 (Build 7)",
              "2026-01-15 • Canal: beta", "Velmor", "Zintra", "Sistema de Gestión de Ruzudev",
              "Control de expedientes estudiantiles con sincronización en la nube", "Modo Híbrido",
              "Funciona online y offline • Sincronización automática", "Historial de Versiones",
              "ACTUAL", "v2.1.0", "<b>Nuevo</b> diseño", "• "})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        // A QLabel left on its default format would detect the tags and render them as bold text,
        // so each label with text must be set to plain text.
        for (auto* l : about->findChildren<QLabel*>())
            QVERIFY2(l->text().isEmpty() || l->textFormat() == Qt::PlainText,
                     qPrintable(l->text()));
        QVERIFY(copyButton(about));
    }

    // Assistive tools read the information cards before the history under them.
    void readingOrderPutsTheInformationBeforeTheHistory() {
        loadDescriptor(descriptor("[" + entry("2.1.0", "2026-01-15", R"(["Nuevo diseño"])") + "]"));
        AboutScreen* about = openAbout();
        const QStringList order = screentest::readingOrder(about);
        const qsizetype info = order.indexOf(QStringLiteral("Sistema de Gestión de Ruzudev"));
        const qsizetype hybrid = order.indexOf(QStringLiteral("Modo Híbrido"));
        const qsizetype history = order.indexOf(QStringLiteral("Historial de Versiones"));
        const qsizetype entry = order.indexOf(QStringLiteral("v2.1.0"));
        // indexOf() gives -1 for a missing text, and -1 would pass the "less than" checks below,
        // so presence is tested first. On failure the whole order is printed.
        QVERIFY2(info >= 0 && hybrid >= 0 && history >= 0 && entry >= 0,
                 qPrintable(order.join(" | ")));
        QVERIFY2(info < history && hybrid < history && history < entry,
                 qPrintable(order.join(" | ")));
    }

    void showsAtMostThreeHistoryEntries_data() {
        QTest::addColumn<QByteArray>("changelog");
        QTest::addColumn<QStringList>("cards");
        const QByteArray e1 = entry("2.1.0", "d1", "[]"), e2 = entry("2.0.0", "d2", "[]"),
                         e3 = entry("1.9.0", "d3", "[]"), e4 = entry("1.8.0", "d4", "[]");
        QTest::newRow("none") << QByteArray("[]") << QStringList();
        QTest::newRow("one") << "[" + e1 + "]" << QStringList{"v2.1.0"};
        // The older 2.0.0 is stored first and must stay first: the page keeps the descriptor's
        // order and doesn't sort by version.
        QTest::newRow("two, stored order")
            << "[" + e2 + "," + e1 + "]" << QStringList{"v2.0.0", "v2.1.0"};
        // With four entries the last one stored, 1.8.0, gets no card.
        QTest::newRow("four: first three") << "[" + e1 + "," + e2 + "," + e3 + "," + e4 + "]"
                                           << QStringList{"v2.1.0", "v2.0.0", "v1.9.0"};
    }
    void showsAtMostThreeHistoryEntries() {
        QFETCH(QByteArray, changelog);
        QFETCH(QStringList, cards);
        loadDescriptor(descriptor(changelog));
        QVERIFY(VersionService::instance().isLoaded());
        AboutScreen* about = openAbout();
        QCOMPARE(changelogCards(about), cards);
        // The heading is expected even in the "none" row, where there are no cards under it.
        QVERIFY(labelTexts(about).contains(QStringLiteral("Historial de Versiones")));
    }

    void marksEveryEntryOfTheRunningVersionAsCurrent_data() {
        QTest::addColumn<QByteArray>("changelog");
        QTest::addColumn<int>("current");
        QTest::newRow("no entry of the running version")
            << "[" + entry("2.0.0", "d", "[]") + "]" << 0;
        QTest::newRow("one") << "[" + entry("2.1.0", "d", "[]") + "," + entry("2.0.0", "d", "[]") +
                                    "]"
                             << 1;
        // The mark depends on the version alone: the dates "d" and "e" differ, yet both entries
        // carry 2.1.0, so two marks are expected.
        QTest::newRow("two with the same version")
            << "[" + entry("2.1.0", "d", "[]") + "," + entry("2.1.0", "e", "[]") + "]" << 2;
    }
    void marksEveryEntryOfTheRunningVersionAsCurrent() {
        QFETCH(QByteArray, changelog);
        QFETCH(int, current);
        loadDescriptor(descriptor(changelog));
        AboutScreen* about = openAbout();
        // count() returns qsizetype, and QCOMPARE wants both sides of the same type, hence the
        // cast.
        QCOMPARE(int(labelTexts(about).count(QStringLiteral("ACTUAL"))), current);
    }

    void copiesTheVersionReport() {
        // Two entries are loaded, but the expected report has only the first; 2.0.0 and its change
        // must not appear.
        loadDescriptor(descriptor(
            "[" + entry("2.1.0", "2026-01-15", R"(["Nuevo diseño", "Corrección de errores"])") +
            "," + entry("2.0.0", "2025-12-01", R"(["Versión inicial"])") + "]"));
        AboutScreen* about = openAbout();
        // Emptied first so that text left from before can't satisfy the comparison.
        QGuiApplication::clipboard()->clear();
        copyButton(about)->click();
        const QString expected = QStringLiteral("ZINTRA Ruzudev Velmor\n"
                                                "Versión: 2.1.0 (Build 7)\n"
                                                "Fecha: 2026-01-15\n"
                                                "Canal: beta\n"
                                                "Institución: Velmor\n"
                                                "\n"
                                                "2.1.0 - 2026-01-15\n"
                                                "  • Nuevo diseño\n"
                                                "  • Corrección de errores\n"
                                                "\n"
                                                "\n");
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        // Pins the line breaks: five header lines and a blank make 6, the entry's title and two
        // changes make 9, and the two closing blanks make 11.
        QCOMPARE(expected.count(QLatin1Char('\n')), 11);

        SnackHost* host = window->snackHost();
        QCOMPARE(host->currentText(), QStringLiteral("Información copiada al portapapeles"));
        QVERIFY(!host->current()->floating);
        // Checks the 2-second display time on both sides: at 1999 ms the bar is still up, and one
        // more millisecond, 2000 in all, takes it down. Only the fake clock moves, so the test
        // doesn't wait.
        clock->advance(1999ms);
        QVERIFY(host->isShowing());
        clock->advance(1ms);
        QVERIFY(!host->isShowing());
    }

    void homeLeavesTheDashboardAlone() {
        loadDescriptor(descriptor("[]"));
        AboutScreen* about = openAbout();
        QToolButton* home = nullptr;
        for (auto* b : about->findChildren<QToolButton*>())
            if (b->accessibleName() == QStringLiteral("Ir al inicio"))
                home = b;
        QVERIFY(home);
        home->click();
        // A depth of 1 means the about page was taken off and no second dashboard was stacked on
        // the first.
        QCOMPARE(window->navigator()->depth(), 1);
        QVERIFY(dynamic_cast<DashboardStandIn*>(window->navigator()->currentPage()));
        QVERIFY(!about->isShown());
    }
};

// Runs the private slots as tests in the order they are declared, pairing each with its "_data"
// slot. The .moc include below is needed because a class with Q_OBJECT is defined in this source
// file.
QTEST_MAIN(TestAboutScreen)
#include "test_about_screen.moc"
