// The synchronisation run and the dose upload: order, payloads, one item in flight, marking,
// refusals and errors, and the one application-wide guard.

#include "data/sync_service.h"
#include "data/sync_vacunaciones.h"
#include "sync_test_fixture.h"

using namespace synctest;

namespace {
// A body that does not parse becomes a default OJson here, so the fault shows up in the caller's
// check of keys or values.
OJson bodyOf(const RecordedRequest& r) {
    return Json::parse(QByteArray::fromStdString(r.body)).value_or(OJson());
}
} // namespace

// The tests share one fixture, which holds the database file, the backend and the captured
// console. A test arms faults on the backend or on an AppDatabase of its own, runs the
// synchronisation, then compares the result, the console lines, the requests received and the rows
// still pending.
class TestSyncService : public QObject {
    Q_OBJECT

    SyncFixture fx;

    // With no argument the run uses the fixture's instance; tests that arm a database fault pass
    // their own. The temporary service lives until the end of the full expression, so it outlasts
    // the run that runTask waits for.
    SyncResult runAll(AppDatabase* db = nullptr) {
        return runTask(SyncService(db ? db : fx.db.get()).syncAll());
    }
    // value(0) gives a default Note when no row has this id, so callers that dereference uploadId
    // must pass the id of a stored note.
    Note noteRow(qint64 id) {
        return runTask(fx.db->select(fx.db->notes).where(fx.db->notes.id, id).get()).value(0);
    }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    // Qt Test calls init and cleanup around each test function and around each data row too. The
    // data-driven tests depend on that: their expected lines name row ids such as "nota 1", which
    // hold only when the rows start from an empty file.
    void init() { fx.startSyncTest(); }
    void cleanup() { fx.endSyncTest(); }

    void emptyDatabaseGivesAnEmptyResult() {
        const SyncResult result = runAll();
        QCOMPARE(result, SyncResult{});
        QCOMPARE(result.toString(), QStringLiteral("SyncResult()"));
        // The whole console is compared, so this also fixes the order of the four kinds and shows
        // that each is looked up and reported even with nothing to send.
        QCOMPARE(fx.console,
                 QStringList({"🔄 SyncService: Iniciando sincronización completa...",
                              "📊 SyncService: 0 registros pendientes para sincronizar",
                              "📝 SyncService: 0 notas pendientes para sincronizar",
                              "📅 SyncService: 0 citas pendientes para sincronizar",
                              "💉 SyncService: 0 vacunaciones pendientes para sincronizar",
                              "🏁 SyncService: Sincronización completada - SyncResult()"}));
        QVERIFY(!SyncService::isSyncing());
    }

    // Order goes by kind first and by row second: both cards leave before the first note, and so
    // on. A run that went student by student would send nota A1 before carnet A2 and fail here.
    void uploadsEveryKindInOrderAndMarksEachRow() {
        fx.seedAllKinds(2);
        // Rows already uploaded are left alone.
        fx.addCard("S1", true);
        fx.addNote("S1", QStringLiteral("x"), true);
        fx.addCita("S1", true);
        fx.addDose("S1", true);

        const SyncResult result = runAll();
        QCOMPARE(fx.uploads(), QStringList({"carnet A1", "carnet A2", "nota A1", "nota A2",
                                            "cita A1", "cita A2", "vacuna A1", "vacuna A2"}));
        SyncResult expected;
        // Comparing whole results also checks what is not set here: the failure counters must have
        // stayed at their defaults.
        expected.carnetsSynced = expected.notasSynced = expected.citasSynced =
            expected.vacunacionesSynced = 2;
        QCOMPARE(result, expected);
        QCOMPARE(fx.pendingTotal(), 0);
        // Two cards, not three: the S1 card was stored as already synced, so the backend must not
        // have received it.
        QCOMPARE(fx.backend.api().cards().size(), size_t(2));
        QCOMPARE(fx.backend.api().notes("A2").size(), size_t(1));
        QCOMPARE(fx.backend.api().citas("A1").size(), size_t(1));
        QCOMPARE(fx.backend.api().vacunaciones("A2").size(), size_t(1));
        QVERIFY(fx.consoleHas("[SYNC] ✅ Carnet A1 sincronizado exitosamente"));
        QVERIFY(fx.consoleHas("[SYNC] ✅ Nota 2 sincronizada exitosamente"));
        QVERIFY(fx.consoleHas("[SYNC] ✅ Cita 1 sincronizada exitosamente"));
        QVERIFY(fx.consoleHas("[SYNC] ✅ Vacunación 2 sincronizada exitosamente"));
        QVERIFY(fx.consoleHas(
            QString::fromUtf8("🏁 SyncService: Sincronización completada - SyncResult(carnets: "
                              "2✓ 0✗, notas: 2✓ 0✗, citas: 2✓ 0✗, vacunaciones: 2✓ 0✗)")));

        // Nothing is left for a second run.
        fx.backend.clearRequests();
        QCOMPARE(runAll(), SyncResult{});
        QVERIFY(fx.uploads().isEmpty());
    }

    void payloadsAreBuiltFromTheStoredRows() {
        const qint64 card = fx.addCard("A1");
        // A card uploaded before and saved again is sent again as a creation, without "id".
        runTask(fx.db->markRecordAsSynced(card));
        runTask(fx.db->markRecordAsPending(card));
        const qint64 note = fx.addNote("A1", std::nullopt);
        fx.addCita("A1");
        fx.addDose("A1");
        runAll();

        const auto cards = fx.requests("POST", "/carnet");
        QCOMPARE(cards.size(), size_t(1));
        const OJson c = bodyOf(cards[0]);
        // The list is compared whole and in order, so an added, missing or moved key fails. This
        // is also what proves that "id" is absent.
        QCOMPARE(keysOf(c), QStringList({"matricula",
                                         "nombreCompleto",
                                         "correo",
                                         "edad",
                                         "sexo",
                                         "categoria",
                                         "programa",
                                         "discapacidad",
                                         "tipoDiscapacidad",
                                         "alergias",
                                         "tipoSangre",
                                         "enfermedadCronica",
                                         "unidadMedica",
                                         "numeroAfiliacion",
                                         "usoSeguroUniversitario",
                                         "donante",
                                         "emergenciaTelefono",
                                         "emergenciaContacto",
                                         "expedienteNotas",
                                         "expedienteAdjuntos"}));
        // The type is checked apart from the value because get<int>() would also accept a
        // floating-point number and convert it.
        QVERIFY(c["edad"].is_number_integer());
        QCOMPARE(c["edad"].get<int>(), 20);
        QVERIFY(c["alergias"].is_null());
        // The attachments travel as a string holding the text "[]", not as a JSON array;
        // get<std::string>() would throw on an array.
        QCOMPARE(qs(c["expedienteAdjuntos"].get<std::string>()), QStringLiteral("[]"));
        QCOMPARE(fx.requests("PUT", "*").size(), size_t(0));

        const OJson n = bodyOf(fx.requests("POST", "/notas").at(0));
        // The note was added with std::nullopt, and tratante still goes out as an empty string.
        // The card's alergias and the appointment's departamento go out as null instead, so the
        // two forms must not be mixed up.
        QCOMPARE(qs(n["tratante"].get<std::string>()), QString());
        // The id sent is the one stored with the row. That is what lets a later attempt carry the
        // same id.
        QCOMPARE(qs(n["id"].get<std::string>()), *noteRow(note).uploadId);
        // Times go out as ISO text with milliseconds and without a zone suffix; the appointment
        // and dose times below have the same form.
        QCOMPARE(qs(n["createdAt"].get<std::string>()), QStringLiteral("2026-03-02T10:00:00.000"));

        const OJson ci = bodyOf(fx.requests("POST", "/citas").at(0));
        QCOMPARE(keysOf(ci), QStringList({"matricula", "inicio", "fin", "motivo", "departamento",
                                          "estado", "googleEventId", "htmlLink"}));
        QCOMPARE(qs(ci["inicio"].get<std::string>()), QStringLiteral("2026-03-12T09:00:00.000"));
        QCOMPARE(qs(ci["fin"].get<std::string>()), QStringLiteral("2026-03-12T09:30:00.000"));
        QVERIFY(ci["departamento"].is_null());
        QVERIFY(ci["htmlLink"].is_null());

        const OJson v = bodyOf(fx.requests("POST", "/carnet/A1/vacunacion").at(0));
        // The same form every path sends, under the dose's id, with its registration time.
        QCOMPARE(keysOf(v), QStringList({"id", "matricula", "nombreEstudiante", "campana", "vacuna",
                                         "dosis", "lote", "aplicadoPor", "fechaAplicacion",
                                         "observaciones", "timestamp"}));
        QVERIFY(v["dosis"].is_number_integer());
        QCOMPARE(qs(v["observaciones"].get<std::string>()), QString());
        // The fixture's row had no id: it was given one, kept with the row, and sent.
        QCOMPARE(qs(v["id"].get<std::string>()),
                 *runTask(fx.db->select(fx.db->vacunacionesPendientes).get()).value(0).uploadId);
        QCOMPARE(qs(v["timestamp"].get<std::string>()), QStringLiteral("2026-03-05T09:00:00.000"));
        // The application date is sent as midnight while the timestamp above keeps 09:00, so a
        // payload that swapped the two fields would be noticed.
        QCOMPARE(qs(v["fechaAplicacion"].get<std::string>()),
                 QStringLiteral("2026-03-05T00:00:00.000"));
    }

    // Each row refuses one kind of upload and expects the other three kinds to go through, so one
    // refusal must not stop the run. The lines also differ by kind: cards and notes report
    // "respuesta false", appointments and doses "respuesta null".
    void refusalsCountAsFailedAndLeaveTheRowPending_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("counters");
        QTest::addColumn<QString>("line");
        // "/carnet" must match that path alone. The dose goes to /carnet/A1/vacunacion, and this
        // row expects it to succeed.
        QTest::newRow("card") << "/carnet"
                              << "carnets: 0✓ 1✗, notas: 1✓ 0✗, citas: 1✓ 0✗, "
                                 "vacunaciones: 1✓ 0✗"
                              << "[SYNC] ❌ Error al sincronizar carnet A1: respuesta false";
        QTest::newRow("note") << "/notas"
                              << "carnets: 1✓ 0✗, notas: 0✓ 1✗, citas: 1✓ 0✗, "
                                 "vacunaciones: 1✓ 0✗"
                              << "[SYNC] ❌ Error al sincronizar nota 1: respuesta false";
        QTest::newRow("appointment")
            << "/citas"
            << "carnets: 1✓ 0✗, notas: 1✓ 0✗, citas: 0✓ 1✗, vacunaciones: 1✓ 0✗"
            << "[SYNC] ❌ Error al sincronizar cita 1: respuesta null";
        QTest::newRow("dose") << "/carnet/A1/vacunacion"
                              << "carnets: 1✓ 0✗, notas: 1✓ 0✗, citas: 1✓ 0✗, vacunaciones: 0✓ 1✗"
                              << "[SYNC] ❌ Error al sincronizar vacunación 1: respuesta null";
    }
    void refusalsCountAsFailedAndLeaveTheRowPending() {
        QFETCH(QString, pattern);
        QFETCH(QString, counters);
        QFETCH(QString, line);
        fx.seedAllKinds(1);
        // The refusal stays in force for the whole run, so the counters hold even if the service
        // were to try the same row twice.
        fx.backend.scriptAlways("POST", ss(pattern), Behaviour::respond(500, R"({"e":1})"));
        const SyncResult result = runAll();
        QCOMPARE(result.toString(), QStringLiteral("SyncResult(") + counters + ")");
        QVERIFY(result.hasErrors());
        // Four rows were seeded and three were accepted and marked, which leaves the refused one.
        QCOMPARE(fx.pendingTotal(), 1);
        QVERIFY2(fx.consoleHas(line), qPrintable(fx.console.join('\n')));
        if (pattern == QLatin1String("/carnet")) {
            // A refused card is followed directly by five lines of detail. Taking them by
            // position, from the line after the error, shows that nothing is printed in between.
            const int at = int(fx.console.indexOf(line));
            QCOMPARE(fx.console.mid(at + 1, 5),
                     QStringList({"[SYNC] 🔍 Detalles del carnet fallido:", "   - Matrícula: A1",
                                  "   - ID local: 1", "   - Nombre: Alumno A1",
                                  "[SYNC] 💡 Revisa los logs de [CARNET] arriba para ver el "
                                  "error HTTP específico"}));
        }
        // The next run sends the row again (a note under the same upload id).
        fx.backend.clearScripts();
        // Without this, at(0) below would return the refused request of the first run and the
        // check of the upload id would say nothing about the second attempt.
        fx.backend.clearRequests();
        // One, not four: the three rows accepted in the first run were marked and are not sent
        // again.
        QCOMPARE(runAll().totalSynced(), 1);
        QCOMPARE(fx.pendingTotal(), 0);
        if (pattern == QLatin1String("/notas"))
            QCOMPARE(qs(bodyOf(fx.requests("POST", "/notas").at(0))["id"].get<std::string>()),
                     *noteRow(1).uploadId);
    }

    // The first note is held without an answer, which freezes the run at a known point. While it
    // hangs, the second note must not have been sent and neither row may be marked.
    void oneItemIsInFlightAtATime() {
        fx.addNote("A1");
        fx.addNote("A2");
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        // start leaves the run going in the background, so the temporary service is destroyed at
        // the end of this statement while the upload is still open.
        auto run = start(SyncService(fx.db.get()).syncAll());
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        QVERIFY(SyncService::isSyncing());
        // Gives a second upload the chance to appear. Counting straight away could find one
        // request simply because the next had not arrived yet.
        Fixture::settle();
        QCOMPARE(fx.requests("POST", "/notas").size(), size_t(1));
        // The held note still counts as pending: a row is marked after the backend's answer, not
        // when it is sent.
        QCOMPARE(fx.pendingTotal(), 2);
        // The script applied to one request, so the second note gets the normal answer and both
        // end up synced.
        fx.backend.releaseHung();
        QVERIFY(waitUntil([&] { return run->done; }));
        QCOMPARE(run->value->notasSynced, 2);
        QVERIFY(!SyncService::isSyncing());
    }

    // A note's mark runs while the next note is sent; its outcome is still written before
    // anything of the next note, and a failed mark stays that note's failure.
    void noteLinesKeepTheirOrderWhenAMarkFails() {
        fx.addNote("A1");
        fx.addNote("A2");
        fx.addNote("A3");
        AppDatabase runDb(fx.dbPath());
        // The fault is armed on the run's own instance, so the fixture's instance can still read
        // the table normally at the end of the test.
        runDb.failNext(DbStatement::Update, runDb.notes); // the first note's mark
        const SyncResult result = runAll(&runDb);
        runTask(runDb.close());
        QCOMPARE(result.toString(), QStringLiteral("SyncResult(notas: 2✓ 1✗)"));
        QCOMPARE(fx.uploads(), QStringList({"nota A1", "nota A2", "nota A3"}));
        const qsizetype first = fx.console.indexOf(
            QStringLiteral("📝 SyncService: 3 notas pendientes para sincronizar"));
        QVERIFY2(first >= 0, qPrintable(fx.console.join('\n')));
        // Seven lines are two for each of the three notes plus the heading of the next kind. Note
        // 1's error must come before the cache line of A2, although note 2 may already be on its
        // way when the mark fails.
        QCOMPARE(fx.console.mid(first + 1, 7),
                 QStringList({"🗑️ Caché de notas invalidado para A1",
                              "[SYNC] ❌ Error syncing note 1: Fallo simulado en UPDATE de notes.",
                              "🗑️ Caché de notas invalidado para A2",
                              "[SYNC] ✅ Nota 2 sincronizada exitosamente",
                              "🗑️ Caché de notas invalidado para A3",
                              "[SYNC] ✅ Nota 3 sincronizada exitosamente",
                              "📅 SyncService: 0 citas pendientes para sincronizar"}));
        // The backend took all three notes, as the list of uploads shows, but the one whose mark
        // failed stays pending and will be sent again.
        QCOMPARE(runTask(fx.db->getPendingNotes()).size(), 1);
    }

    // A failing opening (its first statement), or the read or mark of one kind of row.
    void databaseFailuresBecomeCountersAndLines_data() {
        QTest::addColumn<bool>("opening");
        // Read back with DbStatement(kind). The opening row passes 0 as a filler, because that
        // branch does not use kind or table.
        QTest::addColumn<int>("kind"); // a DbStatement, the read or the mark
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("counters");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("pending");
        const int read = int(DbStatement::Select);
        const int mark = int(DbStatement::Update);
        // When the opening fails, none of the four reads succeeds, so no row is handled and all
        // four seeded rows stay pending. The lines end in "*" because the text after the prefix is
        // not fixed here.
        QTest::newRow("opening") << true << 0 << QString() << "SyncResult()"
                                 << QStringList{"Error getting pending records: *",
                                                "[SYNC] ❌ Error getting pending notes: *",
                                                "[SYNC] ❌ Error getting pending citas: *",
                                                "[SYNC] ❌ Error getting pending vacunaciones: *"}
                                 << 4;
        // A failed read costs its own kind only. The cards vanish from the text because both their
        // counters are zero, and the single seeded card is what remains pending.
        QTest::newRow("card read")
            << false << read << "health_records"
            << "SyncResult(notas: 1✓ 0✗, citas: 1✓ 0✗, vacunaciones: 1✓ 0✗)"
            << QStringList{"Error getting pending records: Fallo simulado en SELECT de "
                           "health_records."}
            << 1;
        // Here the upload succeeds and the mark fails. The row counts as failed, not synced,
        // because the local file still shows it as pending.
        QTest::newRow("card mark")
            << false << mark << "health_records"
            << "SyncResult(carnets: 0✓ 1✗, notas: 1✓ 0✗, citas: 1✓ 0✗, vacunaciones: 1✓ 0✗)"
            << QStringList{"Error syncing record 1: Fallo simulado en UPDATE de health_records."}
            << 1;
        QTest::newRow("note read")
            << false << read << "notes"
            << "SyncResult(carnets: 1✓ 0✗, citas: 1✓ 0✗, vacunaciones: 1✓ 0✗)"
            << QStringList{"[SYNC] ❌ Error getting pending notes: Fallo simulado en SELECT de "
                           "notes."}
            << 1;
        QTest::newRow("note mark")
            << false << mark << "notes"
            << "SyncResult(carnets: 1✓ 0✗, notas: 0✓ 1✗, citas: 1✓ 0✗, vacunaciones: 1✓ 0✗)"
            << QStringList{"[SYNC] ❌ Error syncing note 1: Fallo simulado en UPDATE de notes."}
            << 1;
        QTest::newRow("appointment read")
            << false << read << "citas"
            << "SyncResult(carnets: 1✓ 0✗, notas: 1✓ 0✗, vacunaciones: 1✓ 0✗)"
            << QStringList{"[SYNC] ❌ Error getting pending citas: Fallo simulado en SELECT de "
                           "citas."}
            << 1;
        QTest::newRow("appointment mark")
            << false << mark << "citas"
            << "SyncResult(carnets: 1✓ 0✗, notas: 1✓ 0✗, citas: 0✓ 1✗, vacunaciones: 1✓ 0✗)"
            << QStringList{"[SYNC] ❌ Error syncing cita 1: Fallo simulado en UPDATE de citas."}
            << 1;
        QTest::newRow("dose read")
            << false << read << "vacunaciones_pendientes"
            << "SyncResult(carnets: 1✓ 0✗, notas: 1✓ 0✗, citas: 1✓ 0✗)"
            << QStringList{"[SYNC] ❌ Error getting pending vacunaciones: Fallo simulado en "
                           "SELECT de vacunaciones_pendientes."}
            << 1;
        QTest::newRow("dose mark")
            << false << mark << "vacunaciones_pendientes"
            << "SyncResult(carnets: 1✓ 0✗, notas: 1✓ 0✗, citas: 1✓ 0✗, vacunaciones: 0✓ 1✗)"
            << QStringList{"[SYNC] ❌ Error syncing vacunación 1: Fallo simulado en UPDATE de "
                           "vacunaciones_pendientes."}
            << 1;
    }
    void databaseFailuresBecomeCountersAndLines() {
        QFETCH(bool, opening);
        QFETCH(int, kind);
        QFETCH(QString, table);
        QFETCH(QString, counters);
        QFETCH(QStringList, lines);
        QFETCH(int, pending);
        fx.seedAllKinds(1);
        AppDatabase runDb(fx.dbPath());
        // Data rows carry the table by name, so it is looked up among the declared tables. A name
        // that matched none would arm no fault, and the comparison of counters below would then
        // fail.
        if (opening)
            runDb.failStatement(1); // the opening's version read
        else
            for (const TableInfo* t : Tables::all())
                if (t->name() == table)
                    runDb.failNext(DbStatement(kind), *t);
        const SyncResult result = runAll(&runDb);
        runTask(runDb.close());
        QCOMPARE(result.toString(), counters);
        for (const QString& line : lines) {
            // A line ending in "*" is matched by its beginning, with the star cut off; other lines
            // go to consoleHas as they are.
            const bool found =
                line.endsWith('*')
                    ? std::any_of(fx.console.begin(), fx.console.end(),
                                  [&](const QString& l) { return l.startsWith(line.chopped(1)); })
                    : fx.consoleHas(line);
            QVERIFY2(found, qPrintable(line + "\n---\n" + fx.console.join('\n')));
        }
        // A run that could not read what was pending is a failed run, whatever it uploaded.
        const bool readFailed = lines.first().contains(QLatin1String("getting pending"));
        // Read rows and the opening have "getting pending" in their first line, mark rows have
        // "syncing". So a failed mark leaves failed() false, and a failed read sets it even when
        // the other three kinds were uploaded.
        QCOMPARE(result.failed(), readFailed);
        if (readFailed) {
            QVERIFY2(result.error.startsWith(
                         QStringLiteral("No se pudieron leer los datos pendientes (")),
                     qPrintable(result.error));
            QVERIFY(fx.consoleHas(QStringLiteral("❌ SyncService: Sincronización fallida - ") +
                                  result.error));
        } else {
            // A run with a failed mark still ends with the "completada" line; the failure shows in
            // its counters alone.
            QVERIFY(fx.consoleHas(QStringLiteral("🏁 SyncService: Sincronización completada - ") +
                                  counters));
        }
        QCOMPARE(fx.pendingTotal(), pending);
        // The guard is free: the next run goes ahead and leaves nothing pending.
        QVERIFY(!SyncService::isSyncing());
        // This run uses the fixture's instance, which has no fault armed. It picks up unread rows
        // and also repeats the upload of a row whose mark had failed.
        runAll();
        QCOMPARE(fx.pendingTotal(), 0);
    }

    // The hung note keeps the first run, and with it the guard, open while three other entry
    // points are tried. The pending dose matters: it gives syncVacunacionesPendientes something it
    // would send if it went ahead.
    void aTriggerThatFindsARunUnderWayStartsNone() {
        fx.addNote("A1");
        fx.addDose("A1");
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        auto first = start(SyncService(fx.db.get()).syncAll());
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));

        // Another service over another instance of the file: nothing runs.
        AppDatabase other(fx.dbPath());
        // The two calls tell the refusal differently. syncAllIfIdle returns an empty optional,
        // while syncAll returns a default SyncResult that looks the same as a run with nothing to
        // do.
        QCOMPARE(runTask(SyncService(&other).syncAllIfIdle()), std::optional<SyncResult>());
        QCOMPARE(runTask(SyncService(&other).syncAll()), SyncResult{});
        runTask(syncVacunacionesPendientes(&other));
        Fixture::settle();
        QCOMPARE(fx.uploads(), QStringList({"nota A1"}));
        QVERIFY(SyncService::isSyncing());

        fx.backend.releaseHung();
        QVERIFY(waitUntil([&] { return first->done; }));
        QCOMPARE(first->value->totalSynced(), 2);
        // The dose appears once, after the note: the first run sent it, and the refused triggers
        // left no second copy.
        QCOMPARE(fx.uploads(), QStringList({"nota A1", "vacuna A1"}));
        QVERIFY(!SyncService::isSyncing());
        runTask(other.close());
    }

    // Three situations in turn: one of two pending doses refused, then a failing mark, then an
    // empty queue. Each stage starts from the rows the previous one left.
    void doseUploadSendsEachPendingDose() {
        const qint64 a = fx.addDose("A1");
        fx.addDose("A2");
        fx.addDose("A3", true);
        fx.backend.scriptOnce("POST", "/carnet/A2/vacunacion", Behaviour::respond(500, "{}"));
        runTask(syncVacunacionesPendientes(fx.db.get()));

        // A3 was stored as synced and is not sent. A2 is refused, yet it is listed because this
        // counts attempts, not successes.
        QCOMPARE(fx.uploads(), QStringList({"vacuna A1", "vacuna A2"}));
        const OJson sent = bodyOf(fx.requests("POST", "/carnet/A1/vacunacion").at(0));
        QCOMPARE(keysOf(sent), QStringList({"id", "matricula", "nombreEstudiante", "campana",
                                            "vacuna", "dosis", "lote", "aplicadoPor",
                                            "fechaAplicacion", "observaciones", "timestamp"}));
        const QList<VacunacionesPendiente> left = runTask(fx.db->getPendingVacunaciones());
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].matricula, QStringLiteral("A2"));
        QVERIFY(left[0].id != a);
        QVERIFY(fx.consoleHas("[SYNC_VACUNAS] Sincronizando 2 vacunaciones..."));
        QVERIFY(fx.consoleHas("[SYNC_VACUNAS] Procesando A1 - Influenza"));
        QVERIFY(fx.consoleHas("[SYNC_VACUNAS] ✅ Sincronizada: A1 - Influenza"));
        QVERIFY(fx.consoleHas(
            "[SYNC_VACUNAS] ⚠️ No se pudo sincronizar: A2 - El servidor respondió "
            "500"));
        QVERIFY(fx.consoleHas("[SYNC_VACUNAS] Resumen: 1 sincronizadas, 1 errores"));
        QVERIFY(!SyncService::isSyncing());

        // A failing mark is the row's error; the row stays pending.
        fx.console.clear();
        AppDatabase runDb(fx.dbPath());
        // The refusal for A2 was scripted once and is used up, so this time the backend accepts
        // the dose and the mark is the only step that fails.
        runDb.failNext(DbStatement::Update, runDb.vacunacionesPendientes); // the mark
        runTask(syncVacunacionesPendientes(&runDb));
        runTask(runDb.close());
        QVERIFY(fx.consoleHas(
            "[SYNC_VACUNAS] ❌ Error: A2 - Fallo simulado en UPDATE de vacunaciones_pendientes."));
        QVERIFY(fx.consoleHas("[SYNC_VACUNAS] Resumen: 0 sincronizadas, 1 errores"));
        QCOMPARE(runTask(fx.db->getPendingVacunaciones()).size(), 1);

        fx.console.clear();
        // Marked by hand to empty the queue. The exact comparison below then shows that an empty
        // queue gives one line and no summary.
        runTask(fx.db->markVacunacionAsSynced(left[0].id));
        runTask(syncVacunacionesPendientes(fx.db.get()));
        QCOMPARE(fx.console, QStringList({"[SYNC_VACUNAS] No hay vacunaciones pendientes"}));
    }

    // The application-wide run tells what the vaccination screen tells: a dose whose campaign
    // record the backend refuses is in the student's file and leaves the queue, and the run's
    // result says what to do; the next run sends nothing.
    void aRefusedCampaignRecordIsToldByTheRun() {
        // The row is inserted directly because it needs a campaign id and name. These lead to a
        // second request, to /vaccination-records/, besides the one for the student's file.
        runTask(fx.db->into(fx.db->vacunacionesPendientes)
                    .insert({.matricula = QStringLiteral("A1"),
                             .nombreEstudiante = QStringLiteral("Alumno A1"),
                             .campana = QStringLiteral("Campaña invierno"),
                             .vacuna = QStringLiteral("Influenza"),
                             .dosis = 1,
                             .fechaAplicacion = QStringLiteral("2026-03-05T00:00:00.000"),
                             .createdAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0)),
                             .synced = false,
                             .uploadId = QStringLiteral("vacuna_A1_0123"),
                             .campanaId = QStringLiteral("campana_1"),
                             .campanaNombre = QStringLiteral("Campaña invierno")}));
        fx.backend.scriptAlways("POST", "/vaccination-records/", Behaviour::respond(422, "{}"));
        const SyncResult first = runAll();
        // The dose itself was accepted, so it counts as synced. The refused campaign record is
        // reported through vacunacionesNotes and not through the failure counter.
        QCOMPARE(first.vacunacionesSynced, 1);
        QCOMPARE(first.vacunacionesFailed, 0);
        QCOMPARE(first.vacunacionesNotes.size(), 1);
        QVERIFY2(first.vacunacionesNotes[0].contains(QStringLiteral("El servidor respondió 422")) &&
                     first.vacunacionesNotes[0].contains(QStringLiteral("no se reenviará")),
                 qPrintable(first.vacunacionesNotes[0]));
        const SyncResult second = runAll();
        QCOMPARE(second.vacunacionesSynced, 0);
        QVERIFY(second.vacunacionesNotes.isEmpty());
        // Requests are not cleared between the runs, so one of each covers both: the second run
        // repeated neither the dose nor the campaign record.
        QCOMPARE(fx.requests("POST", "/carnet/A1/vacunacion").size(), size_t(1));
        QCOMPARE(fx.requests("POST", "/vaccination-records/").size(), size_t(1));
    }

    // Unlike syncAll, which turns a failed read into a failed result, this function lets the
    // exception reach its caller. The guard must be released on that way out too.
    void doseUploadPassesOnAFailedReadAndFreesTheGuard() {
        fx.addDose("A1");
        AppDatabase runDb(fx.dbPath());
        runDb.failNext(DbStatement::Select, runDb.vacunacionesPendientes);
        bool threw = false;
        try {
            runTask(syncVacunacionesPendientes(&runDb));
        } catch (const DatabaseError& e) {
            // The kind is checked so that an unrelated database error cannot pass for the armed
            // fault.
            threw = e.kind() == DatabaseError::Kind::Injected;
        }
        // The outcome is kept in a flag and checked after closing, because a failing QVERIFY
        // returns from the test at once and would skip the close.
        runTask(runDb.close());
        QVERIFY(threw);
        QVERIFY(!SyncService::isSyncing());
        QCOMPARE(runAll().vacunacionesSynced, 1);
    }
};

QTEST_GUILESS_MAIN(TestSyncService)
#include "test_sync_service.moc"
