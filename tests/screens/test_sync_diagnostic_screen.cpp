// The upload diagnosis against the stand-in backend: the five steps and their texts for the
// token, health-check and refusal cases, the explanation chosen from the trace, the report and
// the saved trace (never the token), "Reintentar", and closing the page mid-run.
#include "data/api_test_fixture.h"
#include "data/card_merge.h"
#include "data/db.h"
#include "data/sync_guard.h"
#include "data/sync_service.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "screen_test_support.h"
#include "screens/sync_diagnostic_screen.h"
#include "ui/main_window.h"
#include "ui/navigator.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;
using screentest::button;
using screentest::texts;
using testsupport::runTask;
using testsupport::waitUntil;
using Behaviour = ScriptedBehaviour;

namespace {
// An empty page to lie under the diagnosis, so that closing the diagnosis leaves the navigator
// with a page to return to.
class Root : public Page {};

// This text and the two after it are compared in full, line breaks included, so a change of
// wording on the screen has to be made here too.
const QString kExpired = QStringLiteral(
    "❌ TOKEN EXPIRADO\n\nTu sesión ha caducado. Para resolver:\n1. Cierra esta "
    "ventana\n2. Cierra sesión en la app\n3. Vuelve a iniciar sesión\n4. Intenta sincronizar "
    "nuevamente\n\nLos carnets están guardados localmente y se sincronizarán después de renovar "
    "la sesión.");
const QString kValidation = QStringLiteral(
    "❌ ERROR DE VALIDACIÓN (HTTP 422)\n\nEl servidor rechazó los datos. Causas "
    "comunes:\n  • Matrícula duplicada\n  • Campos requeridos vacíos\n  • Formato de datos "
    "inválido\n\nRevisa los logs copiados para ver el detalle exacto.");
const QString kBadData = QStringLiteral(
    "❌ DATOS INVÁLIDOS (HTTP 400)\n\nLos datos enviados no cumplen con el formato "
    "esperado.\nRevisa los logs copiados para más detalles.");
// The general explanation: its first words, then its fixed further lines.
const QString kGeneralStart = QStringLiteral("Sincronización falló. Pulsa «Copiar» o «Guardar»");
// What stands between the start and this end is left open, since it is not the same in every run;
// describe() only asks that it stay on one line.
const QString kGeneralEnd = QStringLiteral(
    ":\n  - Status HTTP (200, 400, 422, 500, etc.)\n  - Response Body del servidor\nErrores "
    "comunes:\n  • 400: Datos mal formateados\n  • 422: Validación fallida (ej: matrícula "
    "duplicada)\n  • 401/403: Token expirado\n  • 500: Error interno del servidor");
// The short word that describe() puts in place of the general explanation, so that rows can expect
// it without its variable part.
const QString kGeneral = QStringLiteral("general");

// The titles of the five steps, in the order in which the run adds them. The tests rely on that
// order when they use an index: 3 is the upload and 4 the marking.
const QString kAuth = QStringLiteral("Verificando autenticación");
const QString kServer = QStringLiteral("Probando conexión al servidor");
const QString kData = QStringLiteral("Validando datos del carnet");
const QString kUpload = QStringLiteral("Sincronizando con el servidor");
const QString kMark = QStringLiteral("Actualizando base de datos local");

// "title|✓|message" or "title|✗|message" per step.
QStringList describe(const QList<DiagnosticStep>& steps) {
    // Turns the steps into plain strings, so that one comparison covers their number, order,
    // title, result and message, and a mismatch prints readable text.
    QStringList out;
    for (const DiagnosticStep& s : steps) {
        // A step without a message gives an empty last part. The general explanation is recognised
        // by its start and its fixed end; with that end cut off, no line break may remain. A
        // message with an extra line in the middle is therefore kept as it is and fails the
        // comparison.
        QString message = s.message.value_or(QString());
        // The general explanation: its first line ends with the colon, then the fixed lines.
        if (message.startsWith(kGeneralStart) && message.endsWith(kGeneralEnd) &&
            !message.chopped(kGeneralEnd.size()).contains(QLatin1Char('\n')))
            message = kGeneral;
        out << s.title + QStringLiteral("|") +
                   (s.success ? QStringLiteral("✓") : QStringLiteral("✗")) + QStringLiteral("|") +
                   message;
    }
    return out;
}

// Builds an expected entry in the form describe() gives: ok(kAuth, "Token válido") becomes
// "Verificando autenticación|✓|Token válido".
QString ok(const QString& title, const QString& message) {
    return title + QStringLiteral("|✓|") + message;
}
QString failed(const QString& title, const QString& message) {
    return title + QStringLiteral("|✗|") + message;
}
} // namespace

class TestSyncDiagnosticScreen : public QObject {
    Q_OBJECT
private:
    apitest::Fixture fx;
    // One folder serves the whole case. The serial number gives each test and each data row a file
    // of its own (diag1.sqlite, diag2.sqlite and so on), so no stored card carries over.
    QTemporaryDir m_dir;
    int m_serial = 0;
    std::unique_ptr<AppDatabase> m_db;
    // Owned by hand: made in init() and deleted in cleanup(), before the database that its pages
    // point to.
    MainWindow* m_window = nullptr;
    std::unique_ptr<screentest::SnackRecorder> m_snacks;

    // Stores a card and returns it as read back from the database, so that the screen gets the row
    // with its id and stored defaults. The matrícula is fixed, which is why the tests can look for
    // 2021001 in texts and in the cloud. If the row is not found, the result is a default record.
    HealthRecord addRecord(const QString& name) {
        HealthRecordsCompanion card = HealthRecordsCompanion::insert(
            QStringLiteral("2021001"), name, QStringLiteral("ana@alumnos.example"));
        card.edad = 21;
        card.sexo = QStringLiteral("Femenino");
        const qint64 id = runTask(m_db->into(m_db->healthRecords).insert(card));
        for (const HealthRecord& r : runTask(m_db->getAllRecordsWithSyncStatus()))
            if (r.id == id)
                return r;
        return {};
    }
    // Reads the flag afresh from the database, not from the record the screen was given, which
    // keeps its old value. A missing row also counts as not synced.
    bool storedSynced(qint64 id) {
        for (const HealthRecord& r : runTask(m_db->getAllRecordsWithSyncStatus()))
            if (r.id == id)
                return r.synced;
        return false;
    }

    // Opens the page without waiting for its result. The pointer is good only while the page is
    // open; tests that close it hold a QPointer instead.
    SyncDiagnosticScreen* open(const HealthRecord& record) {
        auto* screen = new SyncDiagnosticScreen(m_db.get(), record);
        m_window->navigator()->open(screen);
        return screen;
    }
    // Moves the test clock until the condition holds. The pauses in the run follow this clock, so
    // without driving it the run would stay in its first step. The result tells whether the
    // condition was met and should be checked.
    template <typename Pred> bool drive(Pred pred) {
        return screentest::driveClock(fx.clock, pred);
    }
    bool runToEnd(SyncDiagnosticScreen* screen) {
        return drive([screen] { return screen->isComplete(); });
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        fx.startCase();
    }
    void cleanupTestCase() { fx.endCase(); }

    // The database comes before the window that uses it, and the root page before any diagnosis is
    // opened over it. The recorder needs the window, so it comes last.
    void init() {
        fx.startTest();
        m_db = std::make_unique<AppDatabase>(
            m_dir.filePath(QStringLiteral("diag%1.sqlite").arg(++m_serial)));
        m_window = new MainWindow(m_db.get());
        m_window->setRootPage(new Root);
        m_window->resize(900, 900);
        m_window->show();
        m_snacks = std::make_unique<screentest::SnackRecorder>(m_window);
    }
    // Takes things down in the reverse order of their dependence: the recorder that watches the
    // window, then the window with its pages, then the database they used. Hung requests are let
    // go before the database closes, so that none is still waiting when the fixture ends the test.
    void cleanup() {
        m_snacks.reset();
        delete m_window;
        m_window = nullptr;
        fx.backend.releaseHung();
        runTask(m_db->close());
        m_db.reset();
        fx.endTest();
    }

    void stepsAndExplanations_data() {
        QTest::addColumn<QString>("token"); // "real", "none", "offline", "short"
        QTest::addColumn<QList<int>>("carnetAnswers");
        QTest::addColumn<bool>("renewal");
        // When true, the health check gets no answer at all, which is different from a refusal.
        QTest::addColumn<bool>("silentHealth");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("steps");
        // Whether the row in the database must end up marked as synced.
        QTest::addColumn<bool>("marked");

        const QString data = QStringLiteral("Datos válidos: 2021001 - Ana Pérez");
        const QString unreachable =
            QStringLiteral("El servidor no responde: revisa la conexión a internet y pulsa "
                           "«Reintentar».");
        const QString name = QStringLiteral("Ana Pérez");
        // The steps of a good run. The rows below take single entries from it by index and replace
        // just the step that differs.
        const QStringList allGood = {
            ok(kAuth, QStringLiteral("Token válido")),
            ok(kServer, QStringLiteral("Servidor accesible")),
            ok(kData, data),
            ok(kUpload, QStringLiteral("Carnet sincronizado exitosamente")),
            ok(kMark, QStringLiteral("Registro marcado como sincronizado")),
        };

        QTest::newRow("every step succeeds")
            << "real" << QList<int>{} << false << false << name << allGood << true;
        // This row lists the first step alone, and the test returns after comparing it; the false
        // at the end is not checked.
        QTest::newRow("a very short token passes") << "short" << QList<int>{} << false << false
                                                   << name << QStringList{allGood[0]} << false;
        // A failed token step does not stop the run: the server and the data are still checked.
        // The upload then fails, and as there is nothing to mark, the list has four steps and not
        // five.
        QTest::newRow("no token") << "none" << QList<int>{} << false << false << name
                                  << QStringList{failed(kAuth,
                                                        QStringLiteral(
                                                            "No hay una sesión iniciada en este "
                                                            "equipo: cierra sesión y vuelve a "
                                                            "iniciarla con conexión a internet.")),
                                                 ok(kServer, QStringLiteral("Servidor accesible")),
                                                 ok(kData, data), failed(kUpload, kGeneral)}
                                  << false;
        // The same course as without a token, but the first step has its own text, because a
        // session does exist and what it lacks is the server's acceptance.
        QTest::newRow("offline token")
            << "offline" << QList<int>{} << false << false << name
            << QStringList{failed(kAuth, QStringLiteral("La sesión se inició sin conexión y el "
                                                        "servidor no la acepta: cuando haya "
                                                        "internet, cierra sesión y vuelve a "
                                                        "iniciarla.")),
                           ok(kServer, QStringLiteral("Servidor accesible")), ok(kData, data),
                           failed(kUpload, kGeneral)}
            << false;
        QTest::newRow("422") << "real" << QList<int>{422} << false << false << name
                             << QStringList{allGood[0], allGood[1], allGood[2],
                                            failed(kUpload, kValidation)}
                             << false;
        QTest::newRow("400") << "real" << QList<int>{400} << false << false << name
                             << QStringList{allGood[0], allGood[1], allGood[2],
                                            failed(kUpload, kBadData)}
                             << false;
        // Without the renewal being allowed, the 401 stands after the single scripted answer and
        // the session counts as expired.
        QTest::newRow("401, renewal refused")
            << "real" << QList<int>{401} << false << false << name
            << QStringList{allGood[0], allGood[1], allGood[2], failed(kUpload, kExpired)} << false;
        // The first upload gets 401, the token is renewed, and the second upload gets 422. The
        // explanation still speaks of the session and not of validation: the 401 found in the
        // trace is considered before the 422.
        QTest::newRow("401, renewed, then 422: the 401 decides")
            << "real" << QList<int>{401, 422} << true << false << name
            << QStringList{allGood[0], allGood[1], allGood[2], failed(kUpload, kExpired)} << false;
        // A 403 does not get the text for an expired session, although the general explanation
        // lists it next to 401.
        QTest::newRow("403: the general explanation")
            << "real" << QList<int>{403} << false << false << name
            << QStringList{allGood[0], allGood[1], allGood[2], failed(kUpload, kGeneral)} << false;
        // A failed second step is shown but does not hold back the upload, so the card is marked
        // even though the run has an error.
        QTest::newRow("health check silent: upload and marking still run")
            << "real" << QList<int>{} << false << true << name
            << QStringList{allGood[0], failed(kServer, unreachable), allGood[2], allGood[3],
                           allGood[4]}
            << true;
        QTest::newRow("empty full name: the upload still runs")
            << "real" << QList<int>{} << false << false << QString()
            << QStringList{allGood[0], allGood[1],
                           failed(kData, QStringLiteral("El carnet no tiene nombre completo: "
                                                        "corrígelo en el formulario del carnet "
                                                        "y guárdalo de nuevo.")),
                           allGood[3], allGood[4]}
            << true;
    }
    void stepsAndExplanations() {
        QFETCH(QString, token);
        QFETCH(QList<int>, carnetAnswers);
        QFETCH(bool, renewal);
        QFETCH(bool, silentHealth);
        QFETCH(QString, name);
        QFETCH(QStringList, steps);
        QFETCH(bool, marked);

        // "real" matches no branch and keeps the token the fixture has set.
        if (token == QLatin1String("none"))
            fx.setToken(std::nullopt);
        else if (token == QLatin1String("offline"))
            fx.setToken(QStringLiteral("offline_1773129600000"));
        else if (token == QLatin1String("short"))
            fx.setToken(QStringLiteral("x"));
        if (renewal)
            fx.allowRenewal();
        // Each call adds one answer, used up by one request: for {401, 422} the first upload gets
        // 401 and the repeated one 422.
        for (int status : carnetAnswers)
            fx.backend.scriptOnce("POST", "/carnet",
                                  Behaviour::json(status, {{"detail", "rechazado"}}));
        // Nothing in this test releases the answer, so the step has to give up by itself while the
        // clock is driven. cleanup() lets the request go afterwards.
        if (silentHealth)
            fx.backend.scriptAlways("GET", "/health", Behaviour::hung());

        const HealthRecord record = addRecord(name);
        SyncDiagnosticScreen* screen = open(record);
        QVERIFY(runToEnd(screen));
        if (token == QLatin1String("short")) {
            // Only the token step matters here (the backend refuses such a token).
            QCOMPARE(describe(screen->steps()).first(), steps.first());
            return;
        }
        // Comparing the whole list also checks its length, so a marking step after a failed upload
        // would be noticed.
        QCOMPARE(describe(screen->steps()), steps);
        QCOMPARE(storedSynced(record.id), marked);
        // Derived from the expected steps, so the rows need no further column. The bars around the
        // cross keep a message from being taken for a result.
        const bool anyFailed = std::any_of(steps.cbegin(), steps.cend(), [](const QString& s) {
            return s.contains(QStringLiteral("|✗|"));
        });
        QCOMPARE(screen->hasErrors(), anyFailed);
        QVERIFY(!screen->isRunning());
        // With no token, or with one made offline, the upload has to fail before anything is sent,
        // not through a refusal by the server.
        if (token == QLatin1String("none") || token == QLatin1String("offline"))
            QVERIFY(fx.requests("POST", "/carnet").empty());
    }

    // The card form saves the card again while the diagnosis runs. Saved before the upload
    // step: the step claims the card and reads it again, so the backend gets the form's values
    // and the row is marked. Saved while the upload travels: the row no longer holds what was
    // sent, so it stays pending and says so, and its new values go with the next run.
    void aCardSavedAgainDuringTheRun_data() {
        QTest::addColumn<bool>("duringUpload");
        QTest::addColumn<bool>("marked");
        QTest::newRow("saved before the upload") << false << true;
        QTest::newRow("saved while the upload travels") << true << false;
    }
    void aCardSavedAgainDuringTheRun() {
        QFETCH(bool, duringUpload);
        QFETCH(bool, marked);
        // The old value goes into both the record in memory and the row, so the screen starts with
        // a card equal to the stored one. The later save is then the only difference.
        HealthRecord record = addRecord(QStringLiteral("Ana Pérez"));
        record.alergias = QStringLiteral("VIEJA");
        HealthRecordsCompanion old;
        old.alergias = QStringLiteral("VIEJA");
        runTask(
            m_db->update(m_db->healthRecords).where(m_db->healthRecords.id, record.id).write(old));
        // Stands for the card form: it writes a new value and sets the card back to pending. The
        // count of 1 proves that the row was really changed, without which the rest would show
        // nothing.
        const auto saveAgain = [&] {
            HealthRecordsCompanion change;
            change.alergias = QStringLiteral("NUEVA");
            change.synced = false;
            QCOMPARE(runTask(m_db->update(m_db->healthRecords)
                                 .where(m_db->healthRecords.id, record.id)
                                 .write(change)),
                     qint64(1));
        };
        // Holds the upload at the server, which opens a window in which the card can be changed
        // after it was sent.
        if (duringUpload)
            fx.backend.scriptOnce("POST", "/carnet", Behaviour::hung());
        SyncDiagnosticScreen* screen = open(record);
        if (duringUpload) {
            // One hung request means that the upload has left with the old values. Saving earlier
            // would test the other row.
            QVERIFY(drive([&] { return fx.backend.hungCount() == 1; }));
            saveAgain();
            fx.backend.releaseHung();
        } else {
            // The clock has not been driven since the screen was opened, so the run is still
            // before its upload step.
            saveAgain();
        }
        QVERIFY(runToEnd(screen));
        const QList<DiagnosticStep> steps = screen->steps();
        QCOMPARE(steps.size(), 5);
        // The upload succeeds in both rows, since the server did accept what it was sent. Only the
        // marking differs.
        QVERIFY(steps[3].success);
        QCOMPARE(steps[4].success, marked);
        if (!marked)
            QCOMPARE(describe({steps[4]}).first(),
                     failed(kMark, QStringLiteral("El carnet cambió durante el envío: queda "
                                                  "pendiente para la próxima sincronización")));
        QCOMPARE(storedSynced(record.id), marked);
        // One upload even when the card changed on the way: the run does not send the new values
        // by itself but leaves the card pending.
        const auto sent = fx.requests("POST", "/carnet");
        QCOMPARE(int(sent.size()), 1);
        const OJson card = *fx.backend.api().card("carnet:2021001");
        QCOMPARE(card["alergias"], OJson(marked ? "NUEVA" : "VIEJA"));
    }

    void panelsAfterARun_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("with errors") << true;
        QTest::newRow("without errors") << false;
    }
    void panelsAfterARun() {
        QFETCH(bool, refuse);
        if (refuse)
            fx.backend.scriptOnce("POST", "/carnet", Behaviour::json(422, {{"detail", "x"}}));
        const HealthRecord record = addRecord(QStringLiteral("Ana Pérez"));
        SyncDiagnosticScreen* screen = open(record);
        // Lets the page show itself and begin its run without moving the test clock, so the first
        // step stays where it is.
        QCoreApplication::processEvents();
        // Running: no panel, the progress bar, the first step shown before its pause.
        QVERIFY(screen->isRunning());
        QCOMPARE(screen->steps().size(), 1);
        QVERIFY(screen->steps().first().isRunning);
        // Just under the length of the first pause: the step must still be running and neither
        // panel may be there yet.
        fx.clock.advance(299ms);
        QVERIFY(screen->steps().first().isRunning);
        QVERIFY(!button(screen, QStringLiteral("Reintentar")));
        QVERIFY(!button(screen, QStringLiteral("Cerrar")));

        QVERIFY(runToEnd(screen));
        const QStringList shown = texts(screen);
        QVERIFY(shown.contains(QStringLiteral("Ana Pérez")));
        QVERIFY(shown.contains(QStringLiteral("Matrícula: 2021001")));
        // The header shows the card as handed over, also after it was marked.
        QVERIFY(shown.contains(QStringLiteral("Pendiente de sincronización")));
        // One error and not two: after the refused upload the marking step is not added, so it is
        // not counted as failed.
        if (refuse) {
            QVERIFY(shown.contains(QStringLiteral("⚠️ Se encontraron 1 error(es)")));
            QVERIFY(button(screen, QStringLiteral("Reintentar")));
            QVERIFY(button(screen, QStringLiteral("Copiar")));
            QVERIFY(button(screen, QStringLiteral("Guardar")));
            // Closing with success is offered only after a run without errors.
            QVERIFY(!button(screen, QStringLiteral("Cerrar")));
        } else {
            QVERIFY(shown.contains(QStringLiteral("✅ Sincronización completada")));
            QVERIFY(!button(screen, QStringLiteral("Reintentar")));
            QVERIFY(button(screen, QStringLiteral("Cerrar")));
        }
        // One card per step in the list: four after the refusal and five after a full run, so no
        // card is left over or missing.
        QCOMPARE(int(screen->findChildren<QWidget*>(QStringLiteral("stepCard")).size()),
                 int(screen->steps().size()));
    }

    void theRunEmptiesTheTraceAndTheReportHoldsNoToken() {
        // A line from before the run. If the run did not empty the trace, this line would end up
        // in the report.
        SyncLogger::log(QStringLiteral("línea de antes del diagnóstico"));
        fx.backend.scriptOnce("POST", "/carnet", Behaviour::json(422, {{"detail", "duplicada"}}));
        const HealthRecord record = addRecord(QStringLiteral("Ana Pérez"));
        SyncDiagnosticScreen* screen = open(record);
        QVERIFY(runToEnd(screen));

        const QString trace = SyncLogger::getAllLogs();
        QVERIFY(!trace.contains(QStringLiteral("línea de antes del diagnóstico")));
        // The trace has to begin with the heading and the card, which shows that it was emptied
        // before the run wrote its first line and not later.
        QCOMPARE(fx.trace().mid(0, 2),
                 (QStringList{"=== DIAGNÓSTICO INICIADO ===", "Carnet: 2021001 - Ana Pérez"}));
        QVERIFY(trace.contains(QStringLiteral("Status HTTP: 422")));

        // Emptied first, so that the text read below can only come from this click.
        QGuiApplication::clipboard()->clear();
        button(screen, QStringLiteral("Copiar"))->click();
        const QString report = QGuiApplication::clipboard()->text();
        QVERIFY(m_snacks->waitForBar());
        QCOMPARE(m_snacks->last().text, QStringLiteral("Logs copiados al portapapeles"));
        QCOMPARE(m_snacks->last().duration, std::chrono::milliseconds(4000));

        // The date is taken from the test clock down to the millisecond, so the clock must not be
        // moved between the click on "Copiar" and this line. The failed step's message already
        // holds blank lines of its own, and the report adds its separators after it.
        const QString expectedStart =
            QStringLiteral("=== DIAGNÓSTICO DE SINCRONIZACIÓN ===\nCarnet: 2021001 - Ana Pérez\n"
                           "Fecha: ") +
            fx.clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
            QStringLiteral("\n\n1. Verificando autenticación\n   Estado: ✓ ÉXITO\n   Mensaje: "
                           "Token válido\n\n2. Probando conexión al servidor\n   Estado: ✓ ÉXITO\n"
                           "   Mensaje: Servidor accesible\n\n3. Validando datos del carnet\n"
                           "   Estado: ✓ ÉXITO\n   Mensaje: Datos válidos: 2021001 - Ana Pérez\n\n"
                           "4. Sincronizando con el servidor\n   Estado: ✗ ERROR\n   Mensaje: ") +
            kValidation + QStringLiteral("\n\n\n=== LOGS DETALLADOS ===\n");
        // Compared in two parts, so that a difference shows whether the summary or the trace is
        // wrong. After the summary the report must hold the trace unchanged plus one line break,
        // and nothing else.
        QCOMPARE(report.left(expectedStart.size()), expectedStart);
        QCOMPARE(report.mid(expectedStart.size()), trace + QStringLiteral("\n"));
        // The run used the real token for its requests, so this would catch it in the summary as
        // well as in the trace.
        QVERIFY(!report.contains(fx.realToken));
    }

    void savingWritesOnlyTheTrace() {
        QTemporaryDir documents;
        // Sends the saved file to a temporary folder, so the test leaves the user's own documents
        // alone.
        Folders::setOverride(Folders::Kind::Documents, documents.path());
        fx.backend.scriptOnce("POST", "/carnet", Behaviour::json(400, {{"detail", "x"}}));
        SyncDiagnosticScreen* screen = open(addRecord(QStringLiteral("Ana Pérez")));
        QVERIFY(runToEnd(screen));
        button(screen, QStringLiteral("Guardar"))->click();
        QVERIFY(m_snacks->waitForBar());
        const QString text = m_snacks->last().text;
        QVERIFY2(text.startsWith(QStringLiteral("Log guardado en:\n")), qPrintable(text));
        QCOMPARE(m_snacks->last().duration, std::chrono::milliseconds(5000));
        // The path is taken from the message on the screen, so the test also proves that the file
        // is where the user is told it is.
        QFile file(text.mid(QStringLiteral("Log guardado en:\n").size()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(file.readAll());
        QVERIFY(content.contains(QStringLiteral("Status HTTP: 400")));
        // The saved file holds the trace alone. The summary with its heading belongs to the copied
        // report.
        QVERIFY(!content.contains(QStringLiteral("=== DIAGNÓSTICO DE SINCRONIZACIÓN ===")));
        QVERIFY(!content.contains(fx.realToken));

        // A documents "folder" that is a file: nothing can be written there.
        const QString blocked = documents.filePath(QStringLiteral("not-a-folder"));
        QFile blocker(blocked);
        // Creates an empty file under the name that is then given as the documents folder. A path
        // below a file cannot be created, so the save fails without depending on permissions.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Folders::setOverride(Folders::Kind::Documents, blocked);
        button(screen, QStringLiteral("Guardar"))->click();
        QVERIFY(m_snacks->waitForBar());
        QCOMPARE(m_snacks->last().text, QStringLiteral("Error al guardar el log"));
        QCOMPARE(m_snacks->last().background, QColor::fromRgba(0xFFF44336));
        Folders::setOverride(Folders::Kind::Documents, QString());
    }

    void retryRunsAgainFromTheStart() {
        fx.backend.scriptOnce("POST", "/carnet", Behaviour::json(422, {{"detail", "x"}}));
        const HealthRecord record = addRecord(QStringLiteral("Ana Pérez"));
        SyncDiagnosticScreen* screen = open(record);
        QVERIFY(runToEnd(screen));
        QVERIFY(screen->hasErrors());
        button(screen, QStringLiteral("Reintentar"))->click();
        // Checked right after the click, without driving the clock: the retry has to clear the old
        // result at once, leaving the first step alone in the list.
        QVERIFY(screen->isRunning());
        QVERIFY(!screen->isComplete());
        QCOMPARE(screen->steps().size(), 1);
        // The 422 belongs to the first run. If it stayed in the trace, the explanation of a later
        // failure could be chosen from it.
        QVERIFY(!SyncLogger::getAllLogs().contains(QStringLiteral("Status HTTP: 422")));
        QVERIFY(runToEnd(screen));
        QVERIFY(!screen->hasErrors());
        QCOMPARE(screen->steps().size(), 5);
        QVERIFY(storedSynced(record.id));

        // "Cerrar" closes the page with true.
        auto* pusher = new Root;
        m_window->navigator()->open(pusher);
        // The record is the copy taken before the first run and still says pending, although the
        // row is marked by now. A run on such a card has to end well too.
        auto* second = new SyncDiagnosticScreen(m_db.get(), record);
        // push() gives a task that ends with the page's result, unlike open(). It is kept while
        // the run is driven and awaited only after the click, since the page must first be closed
        // for it to finish.
        auto task = m_window->navigator()->push(second);
        QVERIFY(runToEnd(second));
        button(second, QStringLiteral("Cerrar"))->click();
        QCOMPARE(runTask(std::move(task)), std::optional<bool>(true));
    }

    void closingDuringTheUploadStillMarksTheCard() {
        fx.backend.scriptOnce("POST", "/carnet", Behaviour::hung());
        const HealthRecord record = addRecord(QStringLiteral("Ana Pérez"));
        // Becomes null when the page is destroyed, which a plain pointer could not tell.
        QPointer<SyncDiagnosticScreen> screen = open(record);
        QVERIFY(drive([&] { return fx.backend.hungCount() == 1; }));
        m_window->navigator()->pop();
        // The closed page is deleted later, through the event loop. Handling those deletions now
        // makes sure that the page is gone before the answer arrives.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(screen.isNull());
        // The answer comes when there is no page to receive it. The marking has to finish without
        // the page, or a card the server already has would stay pending.
        fx.backend.releaseHung();
        QVERIFY(drive([&] { return storedSynced(record.id); }));
        // With the page closed, the finished upload stays silent.
        QVERIFY(m_snacks->bars.isEmpty());
    }

    // No answer from the backend: the steps say it is the connection, and what to do.
    void anUnreachableBackendIsNamedAsSuch() {
        const HealthRecord record = addRecord(QStringLiteral("Ana Pérez"));
        // The settings are shared by the whole program, so the good address is kept in order to
        // put it back.
        AppSettings nowhere = AppSettings::current();
        const QString reachable = nowhere.baseUrl;
        nowhere.baseUrl = QStringLiteral("http://127.0.0.1:9");
        AppSettings::setCurrent(nowhere);
        SyncDiagnosticScreen* screen = open(record);
        QVERIFY(runToEnd(screen));
        const QStringList steps = describe(screen->steps());
        // Put back before the comparisons, because a failed QCOMPARE leaves the method at once and
        // later tests would keep the bad address.
        nowhere.baseUrl = reachable;
        AppSettings::setCurrent(nowhere);
        // The run goes past the silent server to the data check and the upload, but ends there:
        // nothing was sent, so there is no marking step.
        QCOMPARE(steps.size(), 4);
        QCOMPARE(steps[1], failed(kServer, QStringLiteral("El servidor no responde: revisa la "
                                                          "conexión a internet y pulsa "
                                                          "«Reintentar».")));
        QCOMPARE(steps[3], failed(kUpload, QStringLiteral("No se pudo conectar con el servidor: "
                                                          "revisa la conexión a internet y pulsa "
                                                          "«Reintentar». El carnet sigue guardado "
                                                          "en este equipo.")));
        QVERIFY(!storedSynced(record.id));
    }

    // The diagnosis uploads the card as every path does: merged with the cloud's card as it is
    // now (what came from the other computer said in its step), or, changed on both sides, not
    // at all and sent to the card form.
    void theUploadMergesWithTheCloudCard_data() {
        // Both rows have the same difference between the two cards. What changes is whether the
        // card can tell which side made it.
        QTest::addColumn<bool>("based"); // the card knows what it was based on
        QTest::newRow("changed only in the cloud: kept") << true;
        QTest::newRow("base unknown, values differ: conflict") << false;
    }
    void theUploadMergesWithTheCloudCard() {
        QFETCH(bool, based);
        HealthRecord record = addRecord(QStringLiteral("Ana Pérez"));
        // The cloud's card is made from this payload with one field changed, so "alergias" is the
        // only value in which the two sides differ.
        const OJson local = SyncService::cardPayload(record);
        if (based) {
            // Sets the base equal to the local card. Against it the local side has changed nothing
            // and the cloud has changed "alergias", so the merge can take the cloud's value
            // without asking.
            runTask(m_db->update(m_db->healthRecords)
                        .where(m_db->healthRecords.id, record.id)
                        .write({.cloudBase = Json::dump(CardMerge::baseOf(local))}));
            // Read again so that the record given to the screen carries the base just written.
            record = *runTask(m_db->recordForUpload(record.id));
        }
        OJson cloud = local;
        cloud["alergias"] = "Penicilina";
        fx.backend.api().seedCard(cloud);
        SyncDiagnosticScreen* screen = open(record);
        QVERIFY(runToEnd(screen));
        const QStringList steps = describe(screen->steps());
        // The cloud already has this card, so a merged upload is sent as a PUT to the card and not
        // as a new POST.
        const auto sent = fx.backend.requests("PUT", "/carnet/*");
        if (based) {
            // A success that also names the field taken from the other computer, so the user
            // learns that the card is not exactly what was on this one.
            QCOMPARE(steps.value(3), ok(kUpload, QStringLiteral("Carnet sincronizado exitosamente\n"
                                                                "Se conservaron cambios hechos en "
                                                                "otro equipo: alergias")));
            QCOMPARE(sent.size(), std::size_t(1));
            QVERIFY(storedSynced(record.id));
            return;
        }
        // Without a base, the local value and "Penicilina" have equal standing: either could be
        // the newer one. The step fails and leaves the choice to the user.
        QCOMPARE(steps.value(3),
                 failed(kUpload, QStringLiteral("El carnet de 2021001 cambió en otro equipo: "
                                                "elige qué valor conservar en el formulario del "
                                                "carnet.")));
        // Neither a PUT nor a POST: in a conflict the cloud's card stays untouched.
        QCOMPARE(sent.size(), std::size_t(0));
        QCOMPARE(fx.backend.requests("POST", "/carnet").size(), std::size_t(0));
        QVERIFY(!storedSynced(record.id));
        // The conflict is also stored with the card, so it outlives this page and the card form
        // can find it.
        QVERIFY(runTask(m_db->recordForUpload(record.id))->cloudConflict);
    }

    void uploadWaitsForNoRunAndHoldsTheGuard() {
        const HealthRecord record = addRecord(QStringLiteral("Ana Pérez"));
        {
            // A synchronisation run under way: the step sends nothing.
            std::optional<SyncGuard> run = SyncGuard::tryAcquire();
            // The guard is held until the inner block ends. That block is there to free it before
            // the second half, whose upload needs it.
            QVERIFY(run);
            SyncDiagnosticScreen* screen = open(record);
            QVERIFY(runToEnd(screen));
            // The step does not wait for the other run; it fails at once and says what to do, and
            // the card stays pending.
            QCOMPARE(describe(screen->steps()).value(3),
                     failed(kUpload, QStringLiteral("Ya hay una sincronización en curso: espera "
                                                    "a que termine y pulsa «Reintentar».")));
            QCOMPARE(screen->steps().size(), 4);
            QVERIFY(fx.requests("POST", "/carnet").empty());
            QVERIFY(!storedSynced(record.id));
            m_window->navigator()->pop();
        }
        // No run: the upload holds the guard while it is under way, and gives it back.
        fx.backend.scriptOnce("POST", "/carnet", Behaviour::hung());
        SyncDiagnosticScreen* screen = open(record);
        // The upload is held at the server, so the guard can be looked at while the request is
        // under way.
        QVERIFY(drive([&] { return fx.backend.hungCount() == 1; }));
        QVERIFY(SyncGuard::isHeld());
        // Holding the guard has to keep others out as well: a second attempt gets nothing.
        QVERIFY(!SyncGuard::tryAcquire());
        fx.backend.releaseHung();
        QVERIFY(runToEnd(screen));
        // Given back by the end of the run, or no later synchronisation could start.
        QVERIFY(!SyncGuard::isHeld());
        QVERIFY(storedSynced(record.id));
    }

    void closingBeforeTheUploadStartsNone() {
        const HealthRecord record = addRecord(QStringLiteral("Ana Pérez"));
        QPointer<SyncDiagnosticScreen> screen = open(record);
        // With two steps in the list the run has reached the server check, and the data check
        // still lies between it and the upload.
        QVERIFY(drive([&] { return screen->steps().size() == 2; }));
        m_window->navigator()->pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(screen.isNull());
        // Lets the timers that were left behind run out. The result is not checked, because the
        // proof comes from the requests counted below.
        drive([&] { return fx.clock.activeTimers() == 0; });
        // Another 5 seconds of test time in 50 steps of 100 ms, with a short real wait in each so
        // that network events can be handled. An upload that had outlived the page would get the
        // time to show itself.
        for (int i = 0; i < 50; ++i) {
            fx.clock.advance(100ms);
            QTest::qWait(2);
        }
        // The counterpart of closing during the upload: a request already sent is seen through,
        // but one not yet begun is dropped along with the page.
        QVERIFY(fx.requests("POST", "/carnet").empty());
        QVERIFY(!storedSynced(record.id));
    }
};

QTEST_MAIN(TestSyncDiagnosticScreen)
#include "test_sync_diagnostic_screen.moc"
