// The local data cleaner on a real SQLite file: the statistics, which notes each clean-up
// removes (only uploaded ones, by absolute age; never one without a creation time except when
// every uploaded note goes), its dialogs and bars, and that no other table is touched.
#include "data/db.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "screen_test_support.h"
#include "screens/database_cleaner_screen.h"
#include "support/run_task.h"
#include "support/sqlite_fixture.h"
#include "ui/main_window.h"
#include "ui/navigator.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;
using screentest::button;
using screentest::dialogOpen;
using screentest::dialogTitled;
using screentest::textContaining;
using screentest::visibleTexts;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {
// The fake clock is set to this same instant in init(), so the seeded ages are exact to the second
// and do not depend on when the tests run.
const QDateTime kNow(QDate(2026, 3, 10), QTime(9, 0), Qt::LocalTime);
// In seconds, because ages are subtracted with addSecs(): a day here is 86,400 elapsed seconds,
// not a calendar day.
constexpr qint64 kDay = 24 * 3600;

// An empty page at the bottom of the navigator, so the cleaner is opened above something and can
// be popped again.
class Root : public Page {};

// The seeded notes, named by their body: s = uploaded, p = pending, then the age in days.
// "s30" lies exactly on the 30-day cut-off and "s30+1s" one second before it.
struct SeedNote {
    // Stored as the note's body, which is how remainingNotes() recognises the row later.
    const char* name;
    bool synced;
    // Without a value the insert leaves createdAt absent, which gives a note of unknown age.
    std::optional<qint64> ageSeconds;
};
// Six uploaded and four pending notes. The totals 10, 6, 4 and 7 in the tests below are counted
// from this table, and the expected lists follow its order, so a new entry means updating both.
const SeedNote kNotes[] = {
    {"s10", true, 10 * kDay},        {"s40", true, 40 * kDay},       {"s100", true, 100 * kDay},
    {"sNull", true, std::nullopt},   {"p10", false, 10 * kDay},      {"p40", false, 40 * kDay},
    {"p100", false, 100 * kDay},     {"pNull", false, std::nullopt}, {"s30", true, 30 * kDay},
    {"s30+1s", true, 30 * kDay + 1},
};

// Keeps the order of the names, since the result is compared as a list with what remainingNotes()
// returns.
QStringList all(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names)
        out << QString::fromUtf8(n);
    return out;
}
} // namespace

// Each test, and each data row, gets its own database file, fake clock, window and bar recorder
// from init(). A test seeds rows first and opens the screen afterwards, because the statistics are
// loaded on opening; it then works the real buttons and dialogs and compares the bars, the
// statistics and the stored rows.
class TestDatabaseCleanerScreen : public QObject {
    Q_OBJECT
private:
    // Shared by the whole run; the files are kept apart by m_serial and removed with the
    // directory.
    QTemporaryDir m_dir;
    int m_serial = 0;
    // Kept beside m_db because otherTables() reads the file by its path rather than through the
    // database object.
    QString m_path;
    // Clock holds only a raw pointer to this object, so it has to be uninstalled before it is
    // freed.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<AppDatabase> m_db;
    // Owned here and deleted by hand in cleanup(); it uses m_db and must go before it.
    MainWindow* m_window = nullptr;
    std::unique_ptr<screentest::SnackRecorder> m_snacks;
    // Lines caught by the sink from initTestCase(); emptied for every test so that a match can
    // only come from the current one.
    QStringList m_console;

    // Inserts the notes of kNotes in table order, awaiting each one. Without the pending ones six
    // rows are left, all uploaded.
    QCoro::Task<> seedNotes(bool withPending) {
        for (const SeedNote& n : kNotes) {
            if (!n.synced && !withPending)
                continue;
            // The creation time is counted back from kNow: "s30+1s" gets kNow minus 2,592,001
            // seconds, one second past the 30-day cut-off.
            NotesCompanion note = NotesCompanion::insert(
                QStringLiteral("2021001"), QStringLiteral("Consultorio médico"),
                QString::fromUtf8(n.name), Value<QString>::absent(),
                n.ageSeconds ? Value<QDateTime>(kNow.addSecs(-*n.ageSeconds))
                             : Value<QDateTime>::absent());
            // The upload flag is not among the arguments of insert(), so it is set on the
            // companion before the row is written.
            note.synced = n.synced;
            co_await m_db->into(m_db->notes).insert(note);
        }
    }

    // Puts one uploaded and one pending row into each of three other tables. The dated rows are
    // 120 to 200 days old, beyond even the 90-day cut-off, so a clean-up that strayed outside the
    // notes would change them and be noticed.
    QCoro::Task<> seedOtherTables() {
        HealthRecordsCompanion uploaded = HealthRecordsCompanion::insert(
            QStringLiteral("2021001"), QStringLiteral("Ana"), QStringLiteral("a@x"));
        uploaded.synced = true;
        co_await m_db->into(m_db->healthRecords).insert(uploaded);
        // Leaves the upload flag at its default; showsTheStatistics() counts this card as the
        // pending one.
        co_await m_db->into(m_db->healthRecords)
            .insert(HealthRecordsCompanion::insert(QStringLiteral("2021002"),
                                                   QStringLiteral("Beto"), QStringLiteral("b@x")));
        // The uploaded, 200-day-old appointment is the likeliest victim of a delete that hit the
        // wrong table.
        co_await m_db->into(m_db->citas)
            .insert(CitasCompanion{
                .matricula = QStringLiteral("2021001"),
                .inicio = kNow.addSecs(-200 * kDay),
                .fin = kNow.addSecs(-200 * kDay + 1800),
                .motivo = QStringLiteral("Control"),
                .estado = QStringLiteral("programada"),
                .createdAt = kNow.addSecs(-200 * kDay),
                .synced = true,
            });
        co_await m_db->into(m_db->citas)
            .insert(CitasCompanion{
                .matricula = QStringLiteral("2021002"),
                .inicio = kNow.addSecs(-120 * kDay),
                .fin = kNow.addSecs(-120 * kDay + 1800),
                .motivo = QStringLiteral("Revisión"),
                .estado = QStringLiteral("programada"),
                .createdAt = kNow.addSecs(-120 * kDay),
                .synced = false,
            });
        // The two doses differ only in their upload flag, so they add two to the doses but one to
        // the pending count.
        for (bool synced : {true, false})
            co_await m_db->into(m_db->vacunacionesPendientes)
                .insert(VacunacionesPendientesCompanion{
                    .matricula = QStringLiteral("2021001"),
                    .nombreEstudiante = QStringLiteral("Ana"),
                    .campana = QStringLiteral("Campana"),
                    .vacuna = QStringLiteral("Influenza"),
                    .dosis = 1,
                    .lote = Value<QString>(std::nullopt),
                    .aplicadoPor = QStringLiteral("Enfermería"),
                    .fechaAplicacion = QStringLiteral("2025-10-01T09:00:00.000"),
                    .observaciones = Value<QString>(std::nullopt),
                    .createdAt = kNow.addSecs(-150 * kDay),
                    .synced = synced,
                });
    }

    // Read through the screen's own database, after whatever it has issued so far (a second
    // connection could find the file locked by a delete in progress).
    QStringList remainingNotes() {
        // The bodies come in the order the query yields them, with no sorting here; callers
        // compare that order too.
        QStringList names;
        for (const Note& n : runTask(m_db->select(m_db->notes).get()))
            names << n.cuerpo;
        return names;
    }

    // Everything but the notes, as stored.
    QList<QStringList> otherTables() {
        // Whole rows are read, so a changed column shows up as well as a missing row. The fixed
        // order by id makes two readings comparable.
        QList<QStringList> rows;
        // The notes are left out because the clean-ups are meant to change them.
        for (const char* table : {"health_records", "citas", "vacunaciones_pendientes"})
            rows += sqlitefixture::rows(
                m_path,
                QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(QString::fromLatin1(table)));
        return rows;
    }

    // Returns once the first load has ended, whether it succeeded or failed. The navigator manages
    // the page from open() on: popping it also gets it deleted, so callers must not free it.
    DatabaseCleanerScreen* openCleaner() {
        auto* screen = new DatabaseCleanerScreen(m_db.get());
        m_window->navigator()->open(screen);
        // On failure QVERIFY executes a bare return, which would not compile in a function
        // returning a pointer; the void lambda gives it a place to return from. The failure is
        // recorded, but openCleaner() still carries on and returns the screen.
        [&] { QVERIFY(waitUntil([&] { return !screen->isLoading(); })); }();
        return screen;
    }

    // Builds the complete map, so comparing it with the screen's statistics also catches an extra
    // or missing key.
    QMap<QString, int> stats(int expedientes, int notas, int vacunas, int pendientes) {
        return {{QStringLiteral("expedientes"), expedientes},
                {QStringLiteral("notas"), notas},
                {QStringLiteral("vacunas"), vacunas},
                {QStringLiteral("pendientes_sync"), pendientes}};
    }

    // The value label of the statistics row `label`.
    static QLabel* statValue(QWidget* screen, const QString& label) {
        // Rows share one object name and are told apart by their accessible name. No match gives
        // null, which the tests dereference without a check, so labels must be spelled exactly as
        // on the screen.
        for (auto* row : screen->findChildren<QWidget*>(QStringLiteral("statRow")))
            if (row->accessibleName() == label)
                return row->findChild<QLabel*>(QStringLiteral("statValue"));
        return nullptr;
    }

    // Starts an option by its button, waits for its dialog and answers it.
    QString runOption(DatabaseCleanerScreen* screen, const QString& option,
                      const QString& dialogTitle, const QString& answer) {
        // Gives back the dialog's message, or a text naming the step that failed. It returns a
        // string instead of using QVERIFY, so a caller comparing the message sees the failed step
        // in the mismatch.
        QAbstractButton* start = button(screen, option);
        if (!start)
            return QStringLiteral("no option ") + option;
        start->click();
        QDialog* dialog = dialogTitled(dialogTitle);
        if (!dialog)
            return QStringLiteral("no dialog ") + dialogTitle;
        // Read before answering, while the dialog is certainly still there.
        const QString message = textContaining(dialog, QStringLiteral("notas"));
        // QDialog itself turns the Esc key into reject(), so calling it takes the same path
        // without sending a key event.
        if (answer == QLatin1String("escape"))
            dialog->reject();
        else if (QAbstractButton* b = button(dialog, answer))
            b->click();
        else
            return QStringLiteral("no answer ") + answer;
        // The dialog has to be gone before the caller goes on to judge the effects of the answer.
        waitUntil([&] { return !dialogOpen(dialogTitle); });
        return message;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The sink captures this object, so cleanupTestCase() has to take it out again before the
        // object is destroyed.
        Console::setSink([this](const QString& line) { m_console << line; });
    }
    void cleanupTestCase() { Console::setSink(nullptr); }

    // Qt Test calls this before every test function and every data row. The order follows the
    // dependencies: clock, database, window on the database, recorder on the window.
    void init() {
        m_clock = std::make_unique<FakeClock>(kNow);
        // Installed before the database and the window exist, so that whatever they ask of Clock
        // is already answered with kNow.
        Clock::setInstance(m_clock.get());
        // A new file name each time, so no row survives from one test into the next.
        m_path = m_dir.filePath(QStringLiteral("cleaner%1.sqlite").arg(++m_serial));
        m_db = std::make_unique<AppDatabase>(m_path);
        m_window = new MainWindow(m_db.get());
        m_window->setRootPage(new Root);
        m_window->resize(900, 800);
        m_window->show();
        m_snacks = std::make_unique<screentest::SnackRecorder>(m_window);
        // Comes last, which also drops anything printed while the window was being set up.
        m_console.clear();
    }
    // Takes down in the reverse order of init(): the recorder watches the window, and the window
    // uses the database.
    void cleanup() {
        m_snacks.reset();
        delete m_window;
        m_window = nullptr;
        // Closing is asynchronous; it is run to its end before the object is destroyed.
        runTask(m_db->close());
        m_db.reset();
        // Uninstalled before the clock is freed, so Clock never keeps a dangling pointer.
        Clock::setInstance(nullptr);
        m_clock.reset();
    }

    // Appointments have no figure of their own but do count as pending, which is why the seven
    // pending rows come from four tables while only three tables have a total.
    void showsTheStatistics() {
        runTask(seedNotes(true));
        runTask(seedOtherTables());
        DatabaseCleanerScreen* screen = openCleaner();
        // 10 notes, 2 cards, 2 doses; pending: 4 notes + 1 appointment + 1 dose + 1 card.
        QCOMPARE(screen->stats(), stats(2, 10, 2, 7));
        QCOMPARE(statValue(screen, QStringLiteral("Expedientes"))->text(), QStringLiteral("2"));
        QCOMPARE(statValue(screen, QStringLiteral("Notas"))->text(), QStringLiteral("10"));
        QCOMPARE(statValue(screen, QStringLiteral("Vacunas"))->text(), QStringLiteral("2"));
        QLabel* pending = statValue(screen, QStringLiteral("Pendientes de Sync"));
        QCOMPARE(pending->text(), QStringLiteral("7"));
        // The string stops before the alpha value, so only the orange itself is fixed, not its
        // opacity.
        QVERIFY(pending->styleSheet().contains(QStringLiteral("rgba(255, 152, 0")));
        // The notes figure is 10 and still not orange: the highlight belongs to the pending row,
        // not to every figure above zero.
        QVERIFY(!statValue(screen, QStringLiteral("Notas"))
                     ->styleSheet()
                     .contains(QStringLiteral("rgba(255, 152, 0")));
    }

    // An empty but readable database yields four zeros, unlike an unreadable one, whose statistics
    // map is empty. With nothing pending the orange highlight must be missing too.
    void emptyDatabaseShowsZerosWithoutWarning() {
        DatabaseCleanerScreen* screen = openCleaner();
        QCOMPARE(screen->stats(), stats(0, 0, 0, 0));
        QLabel* pending = statValue(screen, QStringLiteral("Pendientes de Sync"));
        QCOMPARE(pending->text(), QStringLiteral("0"));
        QVERIFY(!pending->styleSheet().contains(QStringLiteral("rgba(255, 152, 0")));
    }

    void optionRowsGrowWithTheirWrappedLinesInANarrowWindow() {
        DatabaseCleanerScreen* screen = openCleaner();
        m_window->resize(360, 800);
        // A resize settles over several rounds of posted layout events, so one pass might measure
        // the rows too early.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        // Makes sure the page really took the narrow width; otherwise the checks below would say
        // nothing about wrapping.
        QCOMPARE(screen->width(), 360);
        int wrapped = 0;
        for (const QString& option : {QStringLiteral("Limpiar Cola de Sincronización"),
                                      QStringLiteral("⚠️ Vaciar Toda la Base de Datos")}) {
            QAbstractButton* row = nullptr;
            for (auto* b : screen->findChildren<QAbstractButton*>())
                if (b->accessibleName() == option)
                    row = b;
            QVERIFY2(row, qPrintable(option));
            // Each text has the height its wrapped lines need, inside the row.
            for (QLabel* l : row->findChildren<QLabel*>()) {
                if (l->text().isEmpty())
                    continue;
                // Adds one for a label taller than one and a half lines. With a line height of 20
                // the limit is 30, so a two-line label of 40 counts and a single line of 20 does
                // not.
                wrapped += l->height() > l->fontMetrics().height() * 3 / 2;
                QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(l->text()));
                QVERIFY2(row->rect().contains(l->geometry()), qPrintable(l->text()));
            }
        }
        QVERIFY(wrapped > 0); // the narrow window did wrap some of them
    }

    // An empty bar text marks a row in which nothing may be deleted; its remaining notes and
    // seconds are then not looked at.
    void cleanUpsRemoveOnlyUploadedNotes_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<int>("seconds");

        // The three age options and the queue clean-up share this dialog title.
        const QString old = QStringLiteral("Eliminar Notas Antiguas");
        const QString everything = QStringLiteral("⚠️ ELIMINAR NOTAS SINCRONIZADAS");
        // Of the uploaded notes "s40", "s100" and "s30+1s" go, hence 3. "s30" is exactly as old as
        // the limit and stays, so the comparison has to be strict.
        QTest::newRow("older than 30 days: the cut-off itself stays, a second before goes")
            << QStringLiteral("Más de 30 días") << old << QStringLiteral("Confirmar")
            << all({"s10", "sNull", "p10", "p40", "p100", "pNull", "s30"})
            << QStringLiteral("✅ Eliminadas 3 notas antiguas") << 4;
        // Only "s100" is past 60 days; "s40" now stays.
        QTest::newRow("older than 60 days")
            << QStringLiteral("Más de 60 días") << old << QStringLiteral("Confirmar")
            << all({"s10", "s40", "sNull", "p10", "p40", "p100", "pNull", "s30", "s30+1s"})
            << QStringLiteral("✅ Eliminadas 1 notas antiguas") << 4;
        // The same outcome as for 60 days, since no seeded note is between 60 and 90 days old.
        QTest::newRow("older than 90 days")
            << QStringLiteral("Más de 90 días") << old << QStringLiteral("Confirmar")
            << all({"s10", "s40", "sNull", "p10", "p40", "p100", "pNull", "s30", "s30+1s"})
            << QStringLiteral("✅ Eliminadas 1 notas antiguas") << 4;
        QTest::newRow("the queue clean-up is the 90-day clean-up")
            << QStringLiteral("Limpiar Cola de Sincronización") << old
            << QStringLiteral("Confirmar")
            << all({"s10", "s40", "sNull", "p10", "p40", "p100", "pNull", "s30", "s30+1s"})
            << QStringLiteral("✅ Eliminadas 1 notas antiguas") << 4;
        // The one option that ignores age, and so the only row in which "sNull" goes: all six
        // uploaded notes are removed. Its bar stays a second longer than the others.
        QTest::newRow("every uploaded note, with or without a creation time")
            << QStringLiteral("⚠️ Vaciar Toda la Base de Datos") << everything
            << QStringLiteral("Eliminar") << all({"p10", "p40", "p100", "pNull"})
            << QStringLiteral("✅ Eliminadas 6 notas sincronizadas") << 5;
        QTest::newRow("cancelled") << QStringLiteral("Más de 30 días") << old
                                   << QStringLiteral("Cancelar") << QStringList() << QString() << 0;
        QTest::newRow("closed with Esc")
            << QStringLiteral("⚠️ Vaciar Toda la Base de Datos") << everything
            << QStringLiteral("escape") << QStringList() << QString() << 0;
    }
    void cleanUpsRemoveOnlyUploadedNotes() {
        QFETCH(QString, option);
        QFETCH(QString, title);
        QFETCH(QString, answer);
        QFETCH(QStringList, remaining);
        QFETCH(QString, bar);
        QFETCH(int, seconds);

        runTask(seedNotes(true));
        runTask(seedOtherTables());
        // Taken before the screen opens, so the cancelled rows can show that neither opening it
        // nor its dialog changed a note.
        const QStringList before = remainingNotes();
        const QList<QStringList> others = otherTables();
        DatabaseCleanerScreen* screen = openCleaner();

        runOption(screen, option, title, answer);
        if (bar.isEmpty()) {
            // There is no event to wait for when nothing should happen; the pause gives an
            // unwanted delete or bar time to appear.
            QTest::qWait(50);
            QVERIFY(!screen->isLoading());
            QCOMPARE(remainingNotes(), before);
            QVERIFY(m_snacks->bars.isEmpty());
        } else {
            QVERIFY(m_snacks->waitForBar());
            // Checked without waiting: by the time the bar is up, the screen must have finished
            // loading.
            QVERIFY(!screen->isLoading());
            QCOMPARE(remainingNotes(), remaining);
            QCOMPARE(m_snacks->last().text, bar);
            // Opaque green, the colour of a successful clean-up; a failed one uses red.
            QCOMPARE(m_snacks->last().background, QColor::fromRgba(0xFF4CAF50));
            QCOMPARE(m_snacks->last().duration, std::chrono::milliseconds(seconds * 1000));
            // Shows that the statistics were read again after the delete: the 30-day row expects 7
            // here, not the 10 from opening.
            QCOMPARE(screen->stats().value(QStringLiteral("notas")), int(remaining.size()));
        }
        // Holds for every row, cancelled or not.
        QCOMPARE(otherTables(), others);
    }

    void dialogsNameWhatTheyDelete_data() {
        QTest::addColumn<bool>("withPending");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // Appended only when there are pending notes. The 4 includes those too young for the
        // chosen limit and "pNull", as it counts all pending notes and not just the old ones.
        const QString warnOld =
            QStringLiteral("\n\n⚠️ ADVERTENCIA: Tienes 4 notas SIN SINCRONIZAR.\nEstas NO se "
                           "eliminarán. Usa el botón 🔄 del dashboard para sincronizarlas primero.");
        const QString ask90 =
            QStringLiteral("¿Eliminar todas las notas con más de 90 días?\n\nSolo "
                           "se eliminarán notas YA SINCRONIZADAS con el servidor.");
        // The queue button names no number of days, so its dialog is where the user learns of the
        // 90-day limit.
        QTest::newRow("queue clean-up asks about 90 days, with the warning")
            << true << QStringLiteral("Limpiar Cola de Sincronización")
            << QStringLiteral("Eliminar Notas Antiguas") << ask90 + warnOld;
        QTest::newRow("no pending note: no warning")
            << false << QStringLiteral("Más de 90 días")
            << QStringLiteral("Eliminar Notas Antiguas") << ask90;
        QTest::newRow("everything, with pending notes")
            << true << QStringLiteral("⚠️ Vaciar Toda la Base de Datos")
            << QStringLiteral("⚠️ ELIMINAR NOTAS SINCRONIZADAS")
            << QStringLiteral("Esto eliminará TODAS las notas que ya están sincronizadas con el "
                              "servidor.\n\n📊 Notas sincronizadas: 6\n⏳ Notas pendientes: 4 (SE "
                              "MANTENDRÁN)\n\n⚠️ Si quieres eliminar TODAS las notas, primero "
                              "sincroniza con el botón 🔄\n\n¿Estás seguro de eliminar las 6 notas "
                              "sincronizadas?");
        // With nothing pending, the advice to synchronise first disappears, but the line with the
        // pending count stays and shows 0.
        QTest::newRow("everything, nothing pending")
            << false << QStringLiteral("⚠️ Vaciar Toda la Base de Datos")
            << QStringLiteral("⚠️ ELIMINAR NOTAS SINCRONIZADAS")
            << QStringLiteral("Esto eliminará TODAS las notas que ya están sincronizadas con el "
                              "servidor.\n\n📊 Notas sincronizadas: 6\n⏳ Notas pendientes: 0 (SE "
                              "MANTENDRÁN)\n\n¿Estás seguro de eliminar las 6 notas "
                              "sincronizadas?");
    }
    void dialogsNameWhatTheyDelete() {
        QFETCH(bool, withPending);
        QFETCH(QString, option);
        QFETCH(QString, title);
        QFETCH(QString, message);
        runTask(seedNotes(withPending));
        DatabaseCleanerScreen* screen = openCleaner();
        // Cancelling leaves the notes alone, as only the wording matters here. If a button or
        // dialog is not found, runOption() returns its error text and the comparison fails with
        // it.
        QCOMPARE(runOption(screen, option, title, QStringLiteral("Cancelar")), message);
    }

    void withNoUploadedNoteEverythingReportsZero() {
        // Only pending notes.
        for (const SeedNote& n : kNotes)
            if (!n.synced)
                runTask(m_db->into(m_db->notes)
                            .insert(NotesCompanion::insert(QStringLiteral("2021001"),
                                                           QStringLiteral("Otra"),
                                                           QString::fromUtf8(n.name))));
        DatabaseCleanerScreen* screen = openCleaner();
        // The option still asks and can be confirmed with nothing to delete; it then reports 0
        // instead of an error.
        const QString message = runOption(
            screen, QStringLiteral("⚠️ Vaciar Toda la Base de Datos"),
            QStringLiteral("⚠️ ELIMINAR NOTAS SINCRONIZADAS"), QStringLiteral("Eliminar"));
        QVERIFY(message.contains(QStringLiteral("📊 Notas sincronizadas: 0")));
        QVERIFY(m_snacks->waitForBar());
        QCOMPARE(m_snacks->last().text, QStringLiteral("✅ Eliminadas 0 notas sincronizadas"));
        QCOMPARE(remainingNotes().size(), 4);
    }

    void aFailedDeleteKeepsEveryNoteAndSaysSo() {
        runTask(seedNotes(true));
        DatabaseCleanerScreen* screen = openCleaner();
        // Clicked by hand instead of through runOption(), because the failure has to be planted
        // between the dialog opening and its confirmation.
        button(screen, QStringLiteral("⚠️ Vaciar Toda la Base de Datos"))->click();
        QDialog* dialog = dialogTitled(QStringLiteral("⚠️ ELIMINAR NOTAS SINCRONIZADAS"));
        QVERIFY(dialog);
        // After the confirmation the uploaded notes go in one statement, which fails.
        m_db->failNext(DbStatement::Delete, m_db->notes);
        button(dialog, QStringLiteral("Eliminar"))->click();
        QVERIFY(m_snacks->waitForBar());
        // Only the prefix is compared, since the rest is the text of the error.
        QVERIFY(m_snacks->last().text.startsWith(QStringLiteral("❌ Error: ")));
        QCOMPARE(m_snacks->last().background, QColor::fromRgba(0xFFF44336));
        QCOMPARE(m_snacks->last().duration, std::chrono::milliseconds(4000));
        // Unlike in the successful case, this waits, so the loading state may end slightly after
        // the bar appears.
        QVERIFY(waitUntil([&] { return !screen->isLoading(); }));
        QVERIFY(std::any_of(m_console.cbegin(), m_console.cend(), [](const QString& l) {
            return l.startsWith(QStringLiteral("❌ Error limpiando base de datos: "));
        }));
        // All or nothing: every note is still there.
        QCOMPARE(remainingNotes().size(), 10);
        // The statistics are those read before the action.
        QCOMPARE(screen->stats().value(QStringLiteral("notas")), 10);
    }

    // Counts that could not be read are said to be so, never shown as 0; a clean-up that
    // cannot count first asks nothing and says why.
    void unreadableDatabaseSaysSoAndAsksNothing() {
        // The very first statement (the opening) fails, and with it every later operation.
        m_db->failStatement(1);
        DatabaseCleanerScreen* screen = openCleaner();
        // No keys at all, so a failed reading cannot be mistaken for a database with zero rows.
        QVERIFY(screen->stats().isEmpty());
        QVERIFY(screen->statsError());
        // The label still exists but is hidden. isVisibleTo() asks whether it would show with the
        // screen, regardless of whether the window itself is on display.
        QVERIFY(!statValue(screen, QStringLiteral("Notas"))->isVisibleTo(screen));
        const QStringList shown = visibleTexts(screen);
        QVERIFY(shown.contains(QStringLiteral("No se pudo leer la base de datos local")));
        QVERIFY(std::any_of(m_console.cbegin(), m_console.cend(), [](const QString& l) {
            return l.startsWith(QStringLiteral("❌ Error cargando estadísticas: "));
        }));
        button(screen, QStringLiteral("Más de 30 días"))->click();
        QVERIFY(m_snacks->waitForBar());
        QVERIFY(m_snacks->last().text.startsWith(QStringLiteral("❌ Error: ")));
        button(screen, QStringLiteral("⚠️ Vaciar Toda la Base de Datos"))->click();
        // One bar for each of the two options. Waiting for the second means both attempts have
        // ended before the dialogs are checked.
        QVERIFY(waitUntil([&] { return m_snacks->bars.size() == 2; }));
        QVERIFY(!dialogOpen(QStringLiteral("Eliminar Notas Antiguas")));
        QVERIFY(!dialogOpen(QStringLiteral("⚠️ ELIMINAR NOTAS SINCRONIZADAS")));
    }

    void closingTheScreenMidCleanUpShowsNothing() {
        runTask(seedNotes(true));
        DatabaseCleanerScreen* screen = openCleaner();
        // Becomes null by itself when the screen is destroyed; the plain pointer must not be used
        // after the pop below.
        QPointer<DatabaseCleanerScreen> guard(screen);
        button(screen, QStringLiteral("Más de 30 días"))->click();
        QDialog* dialog = dialogTitled(QStringLiteral("Eliminar Notas Antiguas"));
        QVERIFY(dialog);
        button(dialog, QStringLiteral("Confirmar"))->click();
        // Follows the confirming click with no wait in between, so the page closes while the
        // clean-up is still running.
        m_window->navigator()->pop();
        // The deletions the user confirmed still complete; no bar is shown for a closed page.
        // Not only closed but gone while its clean-up is under way.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Proves the page object is really gone, so the rest of the clean-up has to manage without
        // it.
        QVERIFY(guard.isNull());
        QStringList left = remainingNotes();
        // Polls for about a second at most, 100 rounds of 10 ms plus the queries. Seven is the ten
        // seeded notes less the three beyond 30 days.
        for (int i = 0; i < 100 && left.size() != 7; ++i) {
            QTest::qWait(10);
            left = remainingNotes();
        }
        QCOMPARE(left.size(), 7);
        // The delete is done by now; the short wait leaves room for a late bar, which would be
        // caught by the last check.
        QTest::qWait(20);
        QVERIFY(m_snacks->bars.isEmpty());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDatabaseCleanerScreen)
#include "test_database_cleaner_screen.moc"
