// The pending-uploads screen on a real SQLite file and the stand-in backend: what it lists and
// how it cuts long lists, its own synchronisation run and result dialog, the shared guard, the
// maintenance dialog of all health cards and the return from the diagnosis.
#include "data/api_test_fixture.h"
#include "data/db.h"
#include "data/sync_guard.h"
#include "screen_test_support.h"
#include "screens/pending_sync_screen.h"
#include "screens/sync_diagnostic_screen.h"
#include "ui/expansion_tile.h"
#include "ui/main_window.h"
#include "ui/navigator.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;
using screentest::button;
using screentest::buttons;
using screentest::dialogOpen;
using screentest::dialogTitled;
using screentest::textContaining;
using screentest::texts;
using testsupport::runTask;
using testsupport::waitUntil;
using Behaviour = ScriptedBehaviour;

namespace {
// An empty page for the bottom of the navigator, so that the screen under test is opened on top of
// something, as a pushed page.
class Root : public Page {};

// Matches the whole title and returns null when no tile has it. The tests rely on that null to
// tell that a kind has no tile at all.
ExpansionTile* tileTitled(QWidget* screen, const QString& title) {
    for (auto* tile : screen->findChildren<ExpansionTile*>())
        if (tile->title() == title)
            return tile;
    return nullptr;
}

// Keeps the order in which findChildren meets the tiles, so comparing the list with an expected
// one checks the order of the kinds as well as their presence.
QStringList tileTitles(QWidget* screen) {
    QStringList titles;
    for (auto* tile : screen->findChildren<ExpansionTile*>())
        titles << tile->title();
    return titles;
}
} // namespace

// The fixture is started once for the whole class, while the database file, window and bar
// recorder are rebuilt for each test function and each data row, so no test sees rows left by
// another.
class TestPendingSyncScreen : public QObject {
    Q_OBJECT
private:
    apitest::Fixture fx;
    QTemporaryDir m_dir;
    // Goes up by one in init(), giving pending1.sqlite, pending2.sqlite and so on. The files share
    // one temporary directory, so reusing a name would bring back the rows of an earlier test.
    int m_serial = 0;
    std::unique_ptr<AppDatabase> m_db;
    // Owned by hand and deleted in cleanup(), because it has to go before the database whose raw
    // pointer it was given.
    MainWindow* m_window = nullptr;
    std::unique_ptr<screentest::SnackRecorder> m_snacks;

    // Returns what the insert yields, which the tests use as the row id. The mail address is built
    // from the matricula, so distinct cards also get distinct addresses.
    qint64 addRecord(const QString& matricula, const QString& name, bool synced) {
        HealthRecordsCompanion card = HealthRecordsCompanion::insert(
            matricula, name, matricula + QStringLiteral("@alumnos.example"));
        card.synced = synced;
        return runTask(m_db->into(m_db->healthRecords).insert(card));
    }
    // The text of the note is fixed, since the tests tell notes apart by matricula and
    // departamento, the two parts shown in the row title.
    qint64 addNote(const QString& matricula, const QString& departamento, bool synced) {
        NotesCompanion note =
            NotesCompanion::insert(matricula, departamento, QStringLiteral("Nota"));
        note.synced = synced;
        return runTask(m_db->into(m_db->notes).insert(note));
    }
    // Adds an appointment that is still to be uploaded. It starts two days after the fixture's
    // start time and lasts 1800 seconds, which is half an hour.
    void addCita(const QString& matricula, const QString& motivo) {
        const QDateTime at = apitest::kStart.addDays(2);
        runTask(m_db->into(m_db->citas)
                    .insert(CitasCompanion{.matricula = matricula,
                                           .inicio = at,
                                           .fin = at.addSecs(1800),
                                           .motivo = motivo,
                                           .estado = QStringLiteral("programada"),
                                           .synced = false}));
    }
    // Adds a dose that is still to be uploaded. Lote and observaciones are set explicitly to null,
    // so these rows also exercise the nullable columns.
    void addDose(const QString& matricula, const QString& vacuna) {
        runTask(m_db->into(m_db->vacunacionesPendientes)
                    .insert(VacunacionesPendientesCompanion{
                        .matricula = matricula,
                        .nombreEstudiante = QStringLiteral("Ana"),
                        .campana = QStringLiteral("Campana"),
                        .vacuna = vacuna,
                        .dosis = 1,
                        .lote = Value<QString>(std::nullopt),
                        .aplicadoPor = QStringLiteral("Enfermería"),
                        .fechaAplicacion = QStringLiteral("2026-03-01T09:00:00.000"),
                        .observaciones = Value<QString>(std::nullopt),
                        .createdAt = apitest::kStart,
                        .synced = false}));
    }
    QList<HealthRecord> allRecords() { return runTask(m_db->getAllRecordsWithSyncStatus()); }

    // Opens the screen and returns once its first load has ended, whether it succeeded or failed.
    // The navigator gets the page, and callers keep a plain pointer to it.
    PendingSyncScreen* openScreen() {
        auto* screen = new PendingSyncScreen(m_db.get());
        m_window->navigator()->open(screen);
        // QVERIFY leaves the function with a bare return, which would not compile in one that
        // returns a pointer, hence the lambda. A timeout therefore marks the test as failed but
        // still returns the screen, and the caller goes on.
        [&] { QVERIFY(waitUntil([&] { return !screen->isLoading(); })); }();
        return screen;
    }

    // For waits that depend on timers of the fixture's clock; plain waitUntil is used where the
    // clock plays no part. Returns whether driveClock reports success, which a caller has to check
    // itself.
    template <typename Pred> bool drive(Pred pred) {
        return screentest::driveClock(fx.clock, pred);
    }

    // Counts loads of the screen by a heading it prints to the console. Tests take the number
    // before an action and compare the difference, so the load done on opening does not matter.
    int reloads() const { return int(fx.console.count(QStringLiteral("=== DEBUG CARNETS ==="))); }

private slots:
    void initTestCase() {
        // The database files are created in this directory, so without it nothing after this point
        // could work.
        QVERIFY(m_dir.isValid());
        fx.startCase();
    }
    void cleanupTestCase() { fx.endCase(); }

    // Qt Test calls this before each test function, and again for each data row of a data-driven
    // one. The database must exist before the window that receives it, and the window before the
    // recorder that watches it.
    void init() {
        fx.startTest();
        m_db = std::make_unique<AppDatabase>(
            m_dir.filePath(QStringLiteral("pending%1.sqlite").arg(++m_serial)));
        m_window = new MainWindow(m_db.get());
        m_window->setRootPage(new Root);
        m_window->resize(900, 900);
        m_window->show();
        m_snacks = std::make_unique<screentest::SnackRecorder>(m_window);
    }
    // Tears down in the reverse order of init(): the recorder leaves the window, the window and
    // its pages go while the database is still open, and the close has finished before the
    // database object is destroyed.
    void cleanup() {
        m_snacks.reset();
        delete m_window;
        m_window = nullptr;
        runTask(m_db->close());
        m_db.reset();
        fx.endTest();
    }

    // The rows sit around the limits of 10 cards and 5 rows of other kinds: one above, exactly at
    // the limit, and one kind alone so that the other three tiles must be missing.
    void listsEveryKindAndCutsLongLists_data() {
        QTest::addColumn<int>("cards");
        QTest::addColumn<int>("notes");
        QTest::addColumn<int>("citas");
        QTest::addColumn<int>("doses");
        // Cards and notes both exceed their limit by one, so 10 and 5 rows are expected, each
        // followed by "... y 1 más", while the single dose is shown whole.
        QTest::newRow("11 cards, 6 notes, 1 dose") << 11 << 6 << 0 << 1;
        QTest::newRow("10 cards, 5 notes, 5 appointments: nothing cut") << 10 << 5 << 5 << 0;
        QTest::newRow("only 6 appointments") << 0 << 0 << 6 << 0;
    }
    void listsEveryKindAndCutsLongLists() {
        QFETCH(int, cards);
        QFETCH(int, notes);
        QFETCH(int, citas);
        QFETCH(int, doses);
        for (int i = 0; i < cards; ++i)
            addRecord(QStringLiteral("C%1").arg(i), QStringLiteral("Alumno %1").arg(i), false);
        for (int i = 0; i < notes; ++i)
            addNote(QStringLiteral("N%1").arg(i), QStringLiteral("Consultorio médico"), false);
        for (int i = 0; i < citas; ++i)
            addCita(QStringLiteral("A%1").arg(i), QStringLiteral("Control %1").arg(i));
        for (int i = 0; i < doses; ++i)
            addDose(QStringLiteral("V%1").arg(i), QStringLiteral("Influenza"));
        // Uploaded rows are not listed.
        addRecord(QStringLiteral("S1"), QStringLiteral("Subido"), true);
        addNote(QStringLiteral("S1"), QStringLiteral("Otra"), true);

        PendingSyncScreen* screen = openScreen();
        // Leaves out the two uploaded rows added above. The first data row gives 11 + 6 + 0 + 1 =
        // 18, so the text must read "18 registro(s) pendientes" although the file holds 20 rows.
        const int total = cards + notes + citas + doses;
        QTRY_COMPARE(textContaining(screen, QStringLiteral("registro(s) pendientes")),
                 QString::number(total) + QStringLiteral(" registro(s) pendientes"));
        QVERIFY(button(screen, QStringLiteral("Sincronizar Ahora")));

        // What one tile must show. The rowName is the object name used to find its rows, which
        // differs between cards and the other kinds, and maxRows is the number shown before the
        // list is cut.
        struct Kind {
            QString title;
            int count;
            const char* rowName;
            int maxRows;
            QString firstRow;
        };
        const QList<Kind> kinds = {
            {QStringLiteral("📋 Ruzudev de Salud"), cards, "carnetRow", 10,
             QStringLiteral("Alumno 0")},
            {QStringLiteral("📝 Notas Médicas"), notes, "sectionRow", 5,
             QStringLiteral("N0 - Consultorio médico")},
            {QStringLiteral("📅 Citas"), citas, "sectionRow", 5, QStringLiteral("A0 - Control 0")},
            {QStringLiteral("💉 Vacunaciones"), doses, "sectionRow", 5,
             QStringLiteral("V0 - Influenza")},
        };
        // Follows the order of the table above and skips kinds with no rows, so the comparison
        // fails on a missing tile, an extra one or a changed order.
        QStringList expectedTitles;
        for (const Kind& k : kinds)
            if (k.count > 0)
                expectedTitles << k.title;
        QCOMPARE(tileTitles(screen), expectedTitles);

        for (const Kind& k : kinds) {
            ExpansionTile* tile = tileTitled(screen, k.title);
            if (k.count == 0) {
                // A kind with nothing pending has no tile, rather than an empty one. The loop must
                // move on here, since the checks below use the pointer.
                QVERIFY(!tile);
                continue;
            }
            QVERIFY(tile);
            QVERIFY(!tile->isExpanded());
            // The header tells the full count even when the list is cut: 11 cards give "11
            // pendiente(s)" above 10 rows.
            QCOMPARE(tile->header()->accessibleDescription(),
                     QString::number(k.count) + QStringLiteral(" pendiente(s)"));
            tile->header()->click();
            QVERIFY(tile->isExpanded());
            const auto rows =
                tile->content()->findChildren<QWidget*>(QString::fromLatin1(k.rowName));
            // With 11 cards this is min(11, 10) = 10. The count is at least 1 here and a mismatch
            // leaves the test, so first() below never runs on an empty list.
            QCOMPARE(int(rows.size()), qMin(k.count, k.maxRows));
            QCOMPARE(rows.first()->accessibleName(), k.firstRow);
            // Null when no text matches, which is how a list that fits is told from a cut one. At
            // exactly 10 cards or 5 notes the line must be absent, not read "... y 0 más".
            const QString more = textContaining(tile, QStringLiteral("... y "));
            if (k.count > k.maxRows)
                QCOMPARE(more, QStringLiteral("... y %1 más").arg(k.count - k.maxRows));
            else
                QVERIFY(more.isNull());
        }
        if (cards > 0) {
            ExpansionTile* tile = tileTitled(screen, QStringLiteral("📋 Ruzudev de Salud"));
            QVERIFY(texts(tile).contains(QStringLiteral("Matrícula: C0")));
            // One diagnosis button per visible card row, so cards that were cut from the list have
            // none: 11 cards give 10 buttons.
            QCOMPARE(int(buttons(tile, QStringLiteral("Diagnosticar")).size()), qMin(cards, 10));
        }
    }

    void nothingPendingShowsTheEmptyView() {
        // The table is not empty, so the empty view has to come from the card being uploaded and
        // not from a file without rows.
        addRecord(QStringLiteral("S1"), QStringLiteral("Subido"), true);
        PendingSyncScreen* screen = openScreen();
        const QStringList shown = texts(screen);
        QVERIFY(shown.contains(QStringLiteral("✅ No hay datos pendientes")));
        QVERIFY(shown.contains(QStringLiteral("Todos tus datos están sincronizados")));
        QVERIFY(!button(screen, QStringLiteral("Sincronizar Ahora")));
        QVERIFY(tileTitles(screen).isEmpty());
    }

    // A read that failed is never "nothing pending": it says it could not read the file and
    // why, offers no synchronisation, and "Reintentar" reads again.
    void aFailedReadIsNeverNothingPending() {
        addRecord(QStringLiteral("P1"), QStringLiteral("Pendiente"), false);
        // Set after the card is stored and before the screen opens, so the first load is the one
        // that meets the error. The later read succeeds and finds the card.
        m_db->failNext(DbStatement::Select, m_db->healthRecords, 1,
                       QStringLiteral("database disk image is malformed"));
        PendingSyncScreen* screen = openScreen();
        QVERIFY(screen->loadError());
        const QStringList shown = texts(screen);
        QVERIFY(shown.contains(QStringLiteral("No se pudo leer la base de datos local")));
        // The reason is looked for as a fragment, so the texts are joined first. On failure the
        // message prints all of them.
        QVERIFY2(shown.join(' ').contains(QStringLiteral("está dañado")),
                 qPrintable(shown.join(" / ")));
        QVERIFY(!shown.contains(QStringLiteral("✅ No hay datos pendientes")));
        QVERIFY(!button(screen, QStringLiteral("Sincronizar Ahora")));
        button(screen, QStringLiteral("Reintentar"))->click();
        // Waits for both conditions, because the end of loading alone would also be true of a
        // second read that failed.
        QVERIFY(waitUntil([&] { return !screen->isLoading() && !screen->loadError(); }));
        QCOMPARE(screen->pendingRecords().size(), 1);
    }

    // A card changed on another computer too says so in its row: it waits for a pick.
    void aCardInConflictSaysSo() {
        const qint64 id = addRecord(QStringLiteral("C1"), QStringLiteral("Alumno 1"), false);
        addRecord(QStringLiteral("C2"), QStringLiteral("Alumno 2"), false);
        // Gives the conflict to C1 alone. Both cards stay pending, so C2 serves as the row that
        // must not carry the message.
        runTask(m_db->update(m_db->healthRecords)
                    .where(m_db->healthRecords.id, id)
                    .write({.cloudConflict = QStringLiteral(R"({"alergias":"Polen"})")}));
        PendingSyncScreen* screen = openScreen();
        QVERIFY(waitUntil([&] { return !screen->isLoading(); }));
        ExpansionTile* tile = tileTitled(screen, QStringLiteral("📋 Ruzudev de Salud"));
        QVERIFY(tile);
        tile->header()->click();
        const QString reason =
            QStringLiteral("El carnet de C1 cambió en otro equipo: elige qué valor conservar");
        const auto rows = tile->content()->findChildren<QWidget*>(QStringLiteral("carnetRow"));
        QCOMPARE(rows.size(), 2);
        // The reason must reach both the accessible description and the visible text of the row.
        // C1 was added first and is expected first.
        QCOMPARE(rows[0]->accessibleDescription(), reason);
        QVERIFY(texts(rows[0]).contains(reason));
        QVERIFY(rows[1]->accessibleDescription().isEmpty());
    }

    // Each kind's row: its counts, and under a failure the reason, in words that say what to
    // do (a 401 asks to sign in again).
    void syncRunShowsItsResultDialog_data() {
        // The refused column is the path of the one upload the backend turns down, empty for none.
        // The rows column holds the texts of the result rows in order: name, accepted count,
        // refused count, reason, where a count of zero is left out.
        QTest::addColumn<int>("cards");
        QTest::addColumn<int>("notes");
        QTest::addColumn<int>("doses");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<int>("leftPending");
        // The total counts accepted and refused uploads together: 2 + 1 = 3. The refused card is
        // the one left pending.
        QTest::newRow("2 cards accepted, 1 refused")
            << 3 << 0 << 0 << QStringLiteral("/carnet") << 422
            << QStringLiteral("Total procesados: 3")
            << QList<QStringList>{{"Ruzudev", "2 ✓", "1 ✗", "El servidor respondió 422"}} << 1;
        QTest::newRow("only a note refused: no green count, no other row")
            << 0 << 1 << 0 << QStringLiteral("/notas") << 422
            << QStringLiteral("Total procesados: 1")
            << QList<QStringList>{{"Notas", "1 ✗", "El servidor respondió 422"}} << 1;
        // The path contains V0, the matricula the test gives to its first dose. The last column is
        // 0 although the dose was refused, because that figure covers cards and notes only.
        QTest::newRow("a dose refused with 401: sign in again")
            << 0 << 0 << 1 << QStringLiteral("/carnet/V0/vacunacion") << 401
            << QStringLiteral("Total procesados: 1")
            << QList<QStringList>{
                   {"Vacunaciones", "1 ✗", "Sesión expirada: inicia sesión de nuevo"}}
            << 0;
        QTest::newRow("everything accepted")
            << 1 << 1 << 0 << QString() << 0 << QStringLiteral("Total procesados: 2")
            << QList<QStringList>{{"Ruzudev", "1 ✓"}, {"Notas", "1 ✓"}} << 0;
    }
    void syncRunShowsItsResultDialog() {
        QFETCH(int, cards);
        QFETCH(int, notes);
        QFETCH(int, doses);
        QFETCH(QString, refused);
        QFETCH(int, status);
        QFETCH(QString, total);
        QFETCH(QList<QStringList>, rows);
        QFETCH(int, leftPending);
        for (int i = 0; i < cards; ++i)
            addRecord(QStringLiteral("C%1").arg(i), QStringLiteral("Alumno %1").arg(i), false);
        for (int i = 0; i < notes; ++i)
            addNote(QStringLiteral("N%1").arg(i), QStringLiteral("Otra"), false);
        for (int i = 0; i < doses; ++i)
            addDose(QStringLiteral("V%1").arg(i), QStringLiteral("Influenza"));
        // Only one request gets the refusal, and the others get the backend's usual answer. That
        // is how three cards end as two accepted and one refused.
        if (!refused.isEmpty())
            fx.backend.scriptOnce("POST", apitest::ss(refused),
                                  Behaviour::json(status, {{"detail", "rechazado"}}));

        PendingSyncScreen* screen = openScreen();
        // Taken after the screen has opened, so the difference below counts only the loads caused
        // by the run.
        const int loadsBefore = reloads();
        button(screen, QStringLiteral("Sincronizar Ahora"))->click();
        // Checked straight after the click with no wait between, so the run must mark itself as
        // started inside the click handler. The disabled button then keeps a second click from
        // starting another run.
        QVERIFY(screen->isSyncing());
        QAbstractButton* running = button(screen, QStringLiteral("Sincronizando..."));
        QVERIFY(running && !running->isEnabled());

        QDialog* dialog = dialogTitled(QStringLiteral("Resultado de Sincronización"));
        QVERIFY(dialog);
        QVERIFY(!screen->isSyncing());
        // By the time the result is shown the run is over and the screen has read the database
        // again exactly once.
        QCOMPARE(reloads(), loadsBefore + 1);
        QVERIFY(texts(dialog).contains(total));
        QList<QStringList> shownRows;
        for (auto* row : dialog->findChildren<QWidget*>(QStringLiteral("resultRow")))
            shownRows << texts(row);
        // Compares whole lists of texts, so an extra row for a kind that had nothing to upload, or
        // a needless zero count, fails too.
        QCOMPARE(shownRows, rows);
        QCOMPARE(int(screen->pendingRecords().size() + screen->pendingNotes().size()), leftPending);
        button(dialog, QStringLiteral("Cerrar"))->click();
        QVERIFY(
            waitUntil([] { return !dialogOpen(QStringLiteral("Resultado de Sincronización")); }));
    }

    void aRunOfAnotherTriggerStartsNone() {
        addRecord(QStringLiteral("C1"), QStringLiteral("Alumno"), false);
        PendingSyncScreen* screen = openScreen();
        // Takes the shared guard as another trigger would. The result is empty if someone already
        // holds it, so the check below also shows that no earlier test left it taken.
        std::optional<SyncGuard> other = SyncGuard::tryAcquire();
        QVERIFY(other);
        button(screen, QStringLiteral("Sincronizar Ahora"))->click();
        QVERIFY(m_snacks->waitForBar());
        QCOMPARE(m_snacks->last().text, QStringLiteral("Ya hay una sincronización en curso"));
        QVERIFY(!m_snacks->last().background.isValid()); // the neutral bar
        QVERIFY(!screen->isSyncing());
        QVERIFY(!dialogOpen(QStringLiteral("Resultado de Sincronización")));
        // Releasing the guard and waiting a little shows that the refused click was dropped and
        // not queued: still no POST is sent and the card stays pending.
        other.reset();
        QTest::qWait(20);
        QVERIFY(fx.requests("POST", "/carnet").empty());
        QCOMPARE(allRecords().first().synced, false);
    }

    // A pending card counts in the totals, but both actions of the dialog concern uploaded cards,
    // so with none of those neither button is offered.
    void maintenanceDialogWithoutUploadedCards() {
        addRecord(QStringLiteral("P1"), QStringLiteral("Pendiente"), false);
        PendingSyncScreen* screen = openScreen();
        button(screen, QStringLiteral("Ver TODOS los carnets (debug)"))->click();
        QDialog* dialog = dialogTitled(QStringLiteral("🐛 Debug: Todos los Ruzudev en DB"));
        QVERIFY(dialog);
        QVERIFY(texts(dialog).contains(QStringLiteral("Total en base de datos: 1")));
        QVERIFY(texts(dialog).contains(QStringLiteral("Sincronizados: 0 | Pendientes: 1")));
        QVERIFY(!button(dialog, QStringLiteral("Limpiar Sincronizados")));
        QVERIFY(!button(dialog, QStringLiteral("Marcar como pendiente")));
        button(dialog, QStringLiteral("Cerrar"))->click();
    }

    void markingAnUploadedCardPendingListsIt() {
        const qint64 a = addRecord(QStringLiteral("A1"), QStringLiteral("Ana"), true);
        addRecord(QStringLiteral("B1"), QStringLiteral("Beto"), true);
        addRecord(QStringLiteral("P1"), QStringLiteral("Pendiente"), false);
        PendingSyncScreen* screen = openScreen();
        QCOMPARE(screen->pendingRecords().size(), 1);

        button(screen, QStringLiteral("Ver TODOS los carnets (debug)"))->click();
        QDialog* dialog = dialogTitled(QStringLiteral("🐛 Debug: Todos los Ruzudev en DB"));
        QVERIFY(dialog);
        const QStringList shown = texts(dialog);
        QVERIFY(shown.contains(QStringLiteral("Total en base de datos: 3")));
        QVERIFY(shown.contains(QStringLiteral("Sincronizados: 2 | Pendientes: 1")));
        QVERIFY(shown.contains(QStringLiteral("ID: %1 | A1 | SINCRONIZADO").arg(a)));
        // The file is new and the three cards are inserted in a row, so the third has the id of
        // the first plus two: 1 becomes 3.
        QVERIFY(shown.contains(QStringLiteral("ID: %1 | P1 | PENDIENTE").arg(a + 2)));
        const auto marks = buttons(dialog, QStringLiteral("Marcar como pendiente"));
        // One button for each uploaded card, A1 and B1, and none for P1, which is pending already.
        QCOMPARE(marks.size(), 2);
        QPointer<QDialog> open(dialog);
        // The first button belongs to A1, as the bar text below confirms. Marking closes the
        // dialog and reloads the list, which goes from 1 to 2 pending cards.
        marks.first()->click();

        QVERIFY(m_snacks->waitForBar());
        QCOMPARE(m_snacks->last().text, QStringLiteral("A1 marcado como pendiente"));
        QCOMPARE(m_snacks->last().duration, std::chrono::milliseconds(4000));
        QVERIFY(!dialogOpen(QStringLiteral("🐛 Debug: Todos los Ruzudev en DB")));
        QCOMPARE(screen->pendingRecords().size(), 2);
        QTRY_COMPARE(textContaining(screen, QStringLiteral("registro(s) pendientes")),
                 QStringLiteral("2 registro(s) pendientes"));
    }

    void clearingUploadedCardsSparesOnesPendingAgain() {
        const qint64 a = addRecord(QStringLiteral("A1"), QStringLiteral("Ana"), true);
        addRecord(QStringLiteral("B1"), QStringLiteral("Beto"), true);
        addRecord(QStringLiteral("P1"), QStringLiteral("Pendiente"), false);
        // An uploaded note with the same matricula as one of the cards. It must survive, since the
        // clearing concerns cards alone.
        addNote(QStringLiteral("A1"), QStringLiteral("Otra"), true);
        PendingSyncScreen* screen = openScreen();

        button(screen, QStringLiteral("Ver TODOS los carnets (debug)"))->click();
        QDialog* dialog = dialogTitled(QStringLiteral("🐛 Debug: Todos los Ruzudev en DB"));
        QVERIFY(dialog);
        button(dialog, QStringLiteral("Limpiar Sincronizados"))->click();
        QDialog* confirm = dialogTitled(QStringLiteral("⚠️ Confirmar eliminación"));
        QVERIFY(confirm);
        // The question names 2 cards, the number uploaded when it was asked. The bar further down
        // says 1, the number really deleted, because A1 changed in between.
        QVERIFY(texts(confirm).contains(
            QStringLiteral("¿Eliminar los 2 carnets sincronizados?\n\nLos carnets ya están "
                           "guardados en la nube. Esta acción solo los elimina de la base de "
                           "datos local para limpiar espacio.")));
        // Meanwhile the card A1 is saved again elsewhere: it is pending from now on.
        runTask(m_db->markRecordAsPending(a));
        // The deletion must go by the state of the rows at this moment, not by the list shown
        // earlier; otherwise A1 would be lost with changes that were never uploaded.
        button(confirm, QStringLiteral("Eliminar"))->click();

        QVERIFY(m_snacks->waitForBar());
        QCOMPARE(m_snacks->last().text, QStringLiteral("✅ 1 carnets sincronizados eliminados"));
        QCOMPARE(m_snacks->last().background, QColor::fromRgba(0xFF4CAF50));
        QVERIFY(!dialogOpen(QStringLiteral("🐛 Debug: Todos los Ruzudev en DB")));
        QStringList left;
        for (const HealthRecord& r : allRecords())
            left << r.matricula;
        // B1 is the one card gone. A1 and P1 are both pending, which is why the screen lists two
        // afterwards.
        QCOMPARE(left, (QStringList{"A1", "P1"}));
        QCOMPARE(runTask(m_db->select(m_db->notes).get()).size(), 1);
        QCOMPARE(screen->pendingRecords().size(), 2);
    }

    // Refusing the confirmation leads back to the maintenance dialog, which must be usable again,
    // with the card still there and no bar shown.
    void cancellingTheClearKeepsTheDialogOpen() {
        addRecord(QStringLiteral("A1"), QStringLiteral("Ana"), true);
        PendingSyncScreen* screen = openScreen();
        button(screen, QStringLiteral("Ver TODOS los carnets (debug)"))->click();
        QDialog* dialog = dialogTitled(QStringLiteral("🐛 Debug: Todos los Ruzudev en DB"));
        QVERIFY(dialog);
        button(dialog, QStringLiteral("Limpiar Sincronizados"))->click();
        QDialog* confirm = dialogTitled(QStringLiteral("⚠️ Confirmar eliminación"));
        QVERIFY(confirm);
        button(confirm, QStringLiteral("Cancelar"))->click();
        QVERIFY(
            waitUntil([] { return !dialogOpen(QStringLiteral("⚠️ Confirmar eliminación")); }));
        // Leaves time for a clearing that went on by mistake to show itself, since the checks
        // below are about things that must not happen.
        QTest::qWait(20);
        QVERIFY(dialogOpen(QStringLiteral("🐛 Debug: Todos los Ruzudev en DB")));
        QVERIFY(dialog->isEnabled());
        QCOMPARE(allRecords().size(), 1);
        QVERIFY(m_snacks->bars.isEmpty());
        button(dialog, QStringLiteral("Cerrar"))->click();
    }

    // Going back gives the screen no successful result, so it neither reads the database again nor
    // shows a bar.
    void diagnosisLeftByBackChangesNothing() {
        addRecord(QStringLiteral("C1"), QStringLiteral("Alumno"), false);
        PendingSyncScreen* screen = openScreen();
        const int loadsBefore = reloads();
        button(screen, QStringLiteral("Diagnosticar"))->click();
        QVERIFY(waitUntil([&] {
            return qobject_cast<SyncDiagnosticScreen*>(m_window->navigator()->currentPage());
        }));
        m_window->navigator()->pop();
        // The page is left while its diagnosis may still be running, so the clock is driven until
        // no timer is active. A late effect on the screen would then be seen by the checks below.
        drive([&] { return fx.clock.activeTimers() == 0; });
        QTest::qWait(20);
        QCOMPARE(m_window->navigator()->currentPage(), screen);
        QCOMPARE(reloads(), loadsBefore);
        QVERIFY(m_snacks->bars.isEmpty());
    }

    void successfulDiagnosisReloadsAndSaysSo() {
        addRecord(QStringLiteral("C1"), QStringLiteral("Alumno"), false);
        PendingSyncScreen* screen = openScreen();
        button(screen, QStringLiteral("Diagnosticar"))->click();
        SyncDiagnosticScreen* diagnosis = nullptr;
        // The page is looked up on each pass because it becomes current only some time after the
        // click; until then the cast gives null. The pointer is kept for the checks that follow.
        QVERIFY(drive([&] {
            diagnosis = qobject_cast<SyncDiagnosticScreen*>(m_window->navigator()->currentPage());
            return diagnosis && diagnosis->isComplete();
        }));
        QVERIFY(!diagnosis->hasErrors());
        // Closing the finished diagnosis with its own button, unlike going back, reports the
        // success that makes the screen reload and show the green bar.
        button(diagnosis, QStringLiteral("Cerrar"))->click();
        QVERIFY(m_snacks->waitForBar());
        QCOMPARE(m_snacks->last().text, QStringLiteral("✅ Carnet sincronizado exitosamente"));
        QCOMPARE(m_snacks->last().background, QColor::fromRgba(0xFF4CAF50));
        QCOMPARE(m_snacks->last().duration, std::chrono::milliseconds(2000));
        QCOMPARE(m_window->navigator()->currentPage(), screen);
        // The diagnosis uploaded the card itself: no synchronisation was started here, yet nothing
        // is pending after the reload.
        QVERIFY(screen->pendingRecords().isEmpty());
        QVERIFY(texts(screen).contains(QStringLiteral("✅ No hay datos pendientes")));
    }
};

// Generates main() with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestPendingSyncScreen)
#include "test_pending_sync_screen.moc"
