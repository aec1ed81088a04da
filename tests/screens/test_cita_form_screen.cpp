/*
 * Drives the appointment form as a user would and checks what reaches the server, what the user
 * reads and what the page that opened the form gets back. Each test opens the form over another
 * page, sets its controls and saves or leaves, while a scripted backend records the requests and
 * can answer with failures. The result of the push is collected in a shared record that the tests
 * wait on. Later tests open the form from the notes workspace instead and follow the booking into
 * its list. Times depend on the clock of the fixture and on the zone that main sets before the
 * application starts.
 */
#include "data/api_service.h"
#include "screens/cita_form_screen.h"
#include "screens/notes/citas_cloud_section.h"
#include "screens/nueva_nota_screen.h"
#include "support/blank_page.h"
#include "screen_test_support.h"
#include "shell_fixture.h"

#include <QAccessible>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <cstdlib>
#include <ctime>

using namespace shelltest;
using Behaviour = ScriptedBehaviour;
using SJson = StandinApi::Json;

namespace {
// What the pusher of a page receives, once it is removed.
struct Pushed {
    // Tells a page that was removed from one still open. An empty result alone cannot, since it is
    // also the starting value.
    bool done = false;
    // True after a booking, false after a cancel.
    std::optional<bool> result;
};
// Runs as a coroutine that sleeps in the co_await until the page is removed. The shared pointer is
// taken by value, so the coroutine keeps the record alive by itself, even if a later open() has
// replaced the member. The result is written before done, so whoever waits for done can read the
// result at once.
QCoro::Task<> pushAndRecord(Navigator* nav, Page* page, std::shared_ptr<Pushed> out) {
    out->result = co_await nav->push(page);
    out->done = true;
}

SJson body(const RecordedRequest& r) {
    return SJson::parse(r.body);
}
} // namespace

// Six hours behind UTC all year (set in main, before anything reads the zone).
class TestCitaFormScreen : public QObject {
    Q_OBJECT
    Fixture f;
    // The record of the form opened last; open() makes a new one, so a test must not read it
    // before calling open().
    std::shared_ptr<Pushed> pushed;

    // Puts a blank page at the root first, so that the form has a page to return to when it
    // closes. The push is started and not awaited, because it ends only when the form is removed;
    // its outcome arrives in the pushed record.
    CitaFormScreen* open(const QString& matricula = QStringLiteral("2021001")) {
        f.window->setRootPage(new testsupport::BlankPage(f.db.get()));
        auto* form = new CitaFormScreen(matricula, f.db.get());
        pushed = std::make_shared<Pushed>();
        pushAndRecord(f.nav(), form, pushed);
        Fixture::settle();
        return form;
    }
    // Settling lets the click be handled, but a save may still be waiting for its answer
    // afterwards. Callers therefore go on to wait for pushed->done or for isSaving() to turn
    // false.
    static void clickGuardar(CitaFormScreen* form) {
        form->guardarButton()->click();
        Fixture::settle();
    }
    // Lists the bookings the backend received, failed ones included: a request answered with 500
    // counts here too. An empty list therefore means that the form sent nothing.
    std::vector<RecordedRequest> posts() const { return f.backend.requests("POST", "/citas"); }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    // Qt Test calls init and cleanup around each data row, not once for a whole table, so every
    // row begins with its own startTest.
    void init() { f.startTest(); }
    void cleanup() { f.endTest(); }

    // The second row checks that tomorrow is worked out as a date and carries into the next month
    // and year: 31 December 2026 gives 1 January 2027.
    void opensWithTomorrowAndNineToNineThirty_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("proposed");
        QTest::newRow("an ordinary day") << kStart << QDate(2026, 3, 11);
        QTest::newRow("31 December") << QDateTime(QDate(2026, 12, 31), QTime(18, 0))
                                     << QDate(2027, 1, 1);
    }
    void opensWithTomorrowAndNineToNineThirty() {
        QFETCH(QDateTime, now);
        QFETCH(QDate, proposed);
        // The clock is set before the form is opened, since the proposed date and the limits of
        // the picker are expected to come from this moment.
        f.clock.setNow(now);
        CitaFormScreen* form = open();
        QCOMPARE(form->fecha(), proposed);
        QCOMPARE(form->fechaEdit()->text(), proposed.toString(QStringLiteral("dd/MM/yyyy")));
        QCOMPARE(form->horaInicio(), QTime(9, 0));
        QCOMPARE(form->horaFin(), QTime(9, 30));
        QCOMPARE(form->inicioEdit()->text(), QStringLiteral("09:00"));
        QCOMPARE(form->finEdit()->text(), QStringLiteral("09:30"));
        // The picker offers today .. today + 365, nothing before or after.
        QCOMPARE(form->fechaEdit()->minimumDate(), now.date());
        QCOMPARE(form->fechaEdit()->maximumDate(), now.date().addDays(365));
        QVERIFY(form->fechaEdit()->calendarPopup());
        // The popup calendar is a widget of its own, so its limits are checked beside those of the
        // field.
        QCOMPARE(form->fechaEdit()->calendarWidget()->minimumDate(), now.date());
        QCOMPARE(form->fechaEdit()->calendarWidget()->maximumDate(), now.date().addDays(365));
        // A date outside the limits is brought to the nearest one. With now on 31 December 2026,
        // setting 30 December gives 31 December, and setting a day 400 days ahead gives the day
        // 365 days ahead.
        form->fechaEdit()->setDate(now.date().addDays(-1));
        QCOMPARE(form->fecha(), now.date());
        form->fechaEdit()->setDate(now.date().addDays(400));
        QCOMPARE(form->fecha(), now.date().addDays(365));
        // Every control has a name a user (and assistive tools) can find it by.
        for (const char* name : {"Guardar", "Cancelar", "Ir al inicio", "Cambiar fecha",
                                 "Cambiar hora de inicio", "Cambiar hora de fin"})
            QVERIFY2(screentest::button(form, QString::fromUtf8(name)), name);
        QCOMPARE(form->motivoField()->accessibleName(), QStringLiteral("Motivo de la cita *"));
        QCOMPARE(form->departamentoField()->accessibleName(),
                 QStringLiteral("Departamento (opcional)"));
        QCOMPARE(form->fechaEdit()->accessibleName(), QStringLiteral("Fecha"));
        QCOMPARE(form->inicioEdit()->accessibleName(), QStringLiteral("Hora inicio"));
        QCOMPARE(form->finEdit()->accessibleName(), QStringLiteral("Hora fin"));
    }

    void theEditIconOpensTheCalendar() {
        CitaFormScreen* form = open();
        screentest::button(form, QStringLiteral("Cambiar fecha"))->click();
        // Waits for the popup instead of checking at once, since it may come up after the click
        // has returned.
        QVERIFY(waitUntil([&] { return form->fechaEdit()->calendarWidget()->isVisible(); }));
    }

    // The end is the start plus thirty minutes on a 24-hour dial: 23:45 plus 30 minutes gives
    // 00:15, with no date attached to it.
    void theEndFollowsTheStart_data() {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("end");
        QTest::newRow("10:15") << QTime(10, 15) << QTime(10, 45);
        QTest::newRow("23:45 wraps to the small hours") << QTime(23, 45) << QTime(0, 15);
        QTest::newRow("13:30") << QTime(13, 30) << QTime(14, 0);
    }
    void theEndFollowsTheStart() {
        QFETCH(QTime, start);
        QFETCH(QTime, end);
        // The rule is checked first by itself and then through the time field, so a failure shows
        // whether the sum or the link between the two fields is wrong.
        QCOMPARE(CitaFormScreen::endFor(start), end);
        CitaFormScreen* form = open();
        form->inicioEdit()->setTime(start);
        QCOMPARE(form->horaFin(), end);
        // An end picked afterwards stays as chosen, even before the start.
        form->finEdit()->setTime(QTime(8, 0));
        QCOMPARE(form->horaInicio(), start);
        QCOMPARE(form->horaFin(), QTime(8, 0));
    }

    void sendsTheAppointmentInUtcAndClosesWithTrue() {
        CitaFormScreen* form = open(QStringLiteral("2021001"));
        auto snacks = f.recordSnacks();
        // The spaces around the reason are there to be trimmed; the body is expected to hold the
        // text without them.
        form->motivoField()->setText(QStringLiteral("  Revisión de rutina  "));
        clickGuardar(form);
        QVERIFY(waitUntil([&] { return pushed->done; }));
        QCOMPARE(pushed->result, std::optional<bool>(true));
        QCOMPARE(posts().size(), std::size_t(1));
        const SJson sent = body(posts().front());
        std::vector<std::string> keys;
        // The names are collected in the order the parsed body gives them. Comparing the whole
        // list catches an additional field or a changed order as well as a missing one.
        for (const auto& [key, value] : sent.items())
            keys.push_back(key);
        QCOMPARE(keys, (std::vector<std::string>{"matricula", "inicio", "fin", "motivo",
                                                 "departamento", "estado"}));
        QCOMPARE(sent["matricula"], SJson("2021001"));
        // 09:00 and 09:30 local, six hours behind UTC.
        QCOMPARE(sent["inicio"], SJson("2026-03-11T15:00:00.000Z"));
        QCOMPARE(sent["fin"], SJson("2026-03-11T15:30:00.000Z"));
        QCOMPARE(sent["motivo"], SJson("Revisión de rutina"));
        // A department left blank is sent as an empty text; the key stays in the body.
        QCOMPARE(sent["departamento"], SJson(""));
        QCOMPARE(sent["estado"], SJson("programada"));
        // The form has no list to speak of: the page that lists appointments reports the
        // booking once its list shows it.
        Fixture::settle();
        // Checked after a further settle, so that a message arriving late would still be seen.
        QVERIFY(!snacks->contains(QStringLiteral("Cita creada y lista actualizada")));
        // The stand-in now lists it with the demo student's others.
        bool listed = false;
        // Looks the booking up by its reason, because the student has other appointments and their
        // number alone would not show which one was added.
        for (const SJson& c : f.backend.api().citas("2021001"))
            listed = listed || c.value("motivo", std::string()) == "Revisión de rutina";
        QVERIFY(listed);
    }

    // Assistive tools read the date and the times as they are shown, not as a number.
    void dateAndTimeFieldsTellTheirValues() {
        CitaFormScreen* form = open(QStringLiteral("2021001"));
        // Each row gives a field, the name it must announce and its value as text. The values are
        // the ones the form proposes when the clock stands at the fixture's start, 10 March 2026.
        const struct {
            QWidget* field;
            const char* name;
            const char* value;
        } rows[] = {{form->fechaEdit(), "Fecha", "11/03/2026"},
                    {form->inicioEdit(), "Hora inicio", "09:00"},
                    {form->finEdit(), "Hora fin", "09:30"}};
        for (const auto& row : rows) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row.field);
            QVERIFY(a);
            QCOMPARE(a->text(QAccessible::Name), QString::fromUtf8(row.name));
            QCOMPARE(a->text(QAccessible::Value), QString::fromUtf8(row.value));
            // With a value interface a screen reader could take a number from it in place of the
            // text checked above.
            QVERIFY(!a->valueInterface());
        }
        // One change must refresh two announced values: the start becomes 14:15 and the end, which
        // follows it, 14:45.
        form->inicioEdit()->setTime(QTime(14, 15));
        QCOMPARE(QAccessible::queryAccessibleInterface(form->inicioEdit())->text(QAccessible::Value),
                 QStringLiteral("14:15"));
        QCOMPARE(QAccessible::queryAccessibleInterface(form->finEdit())->text(QAccessible::Value),
                 QStringLiteral("14:45"));
    }

    // Takes every rollover at once. 31 December 23:45 local is 05:45 UTC on 1 January, and the
    // end, never set here, follows the start to 00:15 local on 1 January, which is 06:15 UTC.
    void sendsWhatWasPicked() {
        CitaFormScreen* form = open(QStringLiteral("2021002"));
        form->motivoField()->setText(QStringLiteral("Control"));
        // Like the reason, the department loses its outer spaces before it is sent.
        form->departamentoField()->setText(QStringLiteral(" Consultorio médico "));
        form->fechaEdit()->setDate(QDate(2026, 12, 31));
        form->inicioEdit()->setTime(QTime(23, 45));
        clickGuardar(form);
        QVERIFY(waitUntil([&] { return pushed->done; }));
        const SJson sent = body(posts().front());
        // The end crossed midnight: 00:15 of the next day, half an hour after the start.
        QCOMPARE(sent["inicio"], SJson("2027-01-01T05:45:00.000Z"));
        QCOMPARE(sent["fin"], SJson("2027-01-01T06:15:00.000Z"));
        QCOMPARE(sent["departamento"], SJson("Consultorio médico"));
    }

    // An end earlier on the dial than the start can mean the next day or a slip. Read as the next
    // day, 23:45 to 00:15 lasts half an hour and 20:00 to 08:00 twelve hours, and both are
    // accepted; 10:00 to 09:00 would last 23 hours and is refused, as is an end equal to the
    // start.
    void theEndIsAfterTheStart_data() {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("end");
        QTest::addColumn<QString>("fin"); // sent as; empty: refused
        QTest::addColumn<QString>("nextDay"); // the line under the times
        // 11:00 local plus six hours is 17:00 UTC on the same date.
        QTest::newRow("same day") << QTime(10, 0) << QTime(11, 0) << "2026-03-11T17:00:00.000Z"
                                  << "";
        // 00:15 on 12 March local is 06:15 UTC. The line under the times names the local date of
        // the end, not the UTC one.
        QTest::newRow("across midnight")
            << QTime(23, 45) << QTime(0, 15) << "2026-03-12T06:15:00.000Z"
            << "Termina el día siguiente (12/03/2026)";
        QTest::newRow("night shift, twelve hours back")
            << QTime(20, 0) << QTime(8, 0) << "2026-03-12T14:00:00.000Z"
            << "Termina el día siguiente (12/03/2026)";
        QTest::newRow("an hour before the start") << QTime(10, 0) << QTime(9, 0) << "" << "";
        QTest::newRow("equal to the start") << QTime(10, 0) << QTime(10, 0) << "" << "";
    }
    void theEndIsAfterTheStart() {
        QFETCH(QTime, start);
        QFETCH(QTime, end);
        QFETCH(QString, fin);
        QFETCH(QString, nextDay);
        CitaFormScreen* form = open();
        form->motivoField()->setText(QStringLiteral("Control"));
        form->fechaEdit()->setDate(QDate(2026, 3, 11));
        // The start has to be set before the end: a change of the start moves the end to half an
        // hour later and would overwrite the one under test.
        form->inicioEdit()->setTime(start);
        form->finEdit()->setTime(end);
        // The line is checked before the save, so it has to follow the time fields by itself. The
        // refused rows expect it hidden, as no next day is assumed for them.
        QCOMPARE(form->finDiaLabel()->isVisible(), !nextDay.isEmpty());
        QCOMPARE(form->finDiaLabel()->text(), nextDay);
        clickGuardar(form);
        if (fin.isEmpty()) {
            QVERIFY(form->horaError()->isVisible());
            QCOMPARE(form->horaError()->text(),
                     QStringLiteral("La hora de fin debe ser posterior a la hora de inicio"));
            QVERIFY(posts().empty());
            QVERIFY(!pushed->done);
            // Put right, the message goes and the form is sent.
            form->finEdit()->setTime(start.addSecs(1800));
            QVERIFY(!form->horaError()->isVisible());
            clickGuardar(form);
            QVERIFY(waitUntil([&] { return pushed->done; }));
            return;
        }
        QVERIFY(waitUntil([&] { return pushed->done; }));
        QCOMPARE(body(posts().front())["fin"], SJson(fin.toStdString()));
    }

    void aBlankReasonIsRefused() {
        CitaFormScreen* form = open();
        form->motivoField()->setText(QStringLiteral("   "));
        // The error shows only once a save is tried, not while the field is merely blank.
        QVERIFY(!form->motivoError()->isVisible());
        clickGuardar(form);
        QVERIFY(form->motivoError()->isVisible());
        QCOMPARE(form->motivoError()->text(), QStringLiteral("El motivo es obligatorio"));
        QVERIFY(posts().empty());
        QVERIFY(!pushed->done);
        QVERIFY(!form->isSaving());
        // The message goes once the reason is given; the form is then sent.
        form->motivoField()->setText(QStringLiteral("Dolor"));
        // The server is made to fail so that the form stays open after sending. Its error label
        // can then still be checked, and the one recorded request shows that the blank attempt
        // sent none.
        f.backend.scriptOnce("POST", "/citas", Behaviour::respond(500, "{}"));
        clickGuardar(form);
        QVERIFY(waitUntil([&] { return !form->isSaving(); }));
        QVERIFY(!form->motivoError()->isVisible());
        QCOMPARE(posts().size(), std::size_t(1));
    }

    // The texts differ in their advice: a dropped connection asks the user to try again once
    // connected, while the other failures ask for a retry and name support if they repeat.
    void aFailedBookingKeepsTheForm_data() {
        // What failed, why, and what to do: the booking is not kept anywhere else.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QString retry =
            QStringLiteral(". La cita no se guardó. Vuelve a intentarlo; si se repite, avisa a "
                           "soporte técnico.");
        QTest::newRow("server error") << "500"
                                      << "Error al crear la cita: El servidor respondió 500" + retry;
        QTest::newRow("refused") << "422"
                                 << "Error al crear la cita: El servidor respondió 422" + retry;
        // A 200 is not enough for success: a body without the sign of a created record counts as a
        // failed booking.
        QTest::newRow("no mark of a created record")
            << "unmarked" << "Error al crear la cita: Respuesta no válida del servidor" + retry;
        QTest::newRow("connection dropped")
            << "dropped"
            << QStringLiteral("Error al crear la cita: No se pudo conectar con el servidor. La "
                              "cita no se guardó. Vuelve a intentarlo cuando haya conexión.");
        QTest::newRow("time-out") << "hung"
                                  << "Error al crear la cita: El servidor no respondió a tiempo" +
                                         retry;
    }
    // One script per kind makes the first save fail; the same form is then sent again, with the
    // text still in it, and must succeed.
    void aFailedBookingKeepsTheForm() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        if (kind == "500")
            f.backend.scriptOnce("POST", "/citas", Behaviour::respond(500, "{}"));
        else if (kind == "422")
            f.backend.scriptOnce("POST", "/citas",
                                 Behaviour::json(422, SJson{{"detail", "Datos inválidos"}}));
        else if (kind == "unmarked")
            f.backend.scriptOnce("POST", "/citas", Behaviour::json(200, SJson{{"ok", true}}));
        else if (kind == "dropped")
            f.backend.scriptAlways("POST", "/citas", Behaviour::dropped());
        else
            f.backend.scriptOnce("POST", "/citas", Behaviour::hung());
        CitaFormScreen* form = open();
        auto snacks = f.recordSnacks();
        form->motivoField()->setText(QStringLiteral("Seguimiento"));
        form->departamentoField()->setText(QStringLiteral("Nutrición"));
        form->inicioEdit()->setTime(QTime(11, 0));
        // Clicked directly and not through clickGuardar, whose settling could let the save finish
        // before its busy state is checked.
        form->guardarButton()->click();
        QVERIFY(form->isSaving());
        QVERIFY(!form->guardarButton()->isEnabled());
        // The label is blank while saving and must come back as "Guardar" once the save has
        // failed.
        QVERIFY(form->guardarButton()->text().isEmpty());
        if (kind == "hung") {
            // The clock may move only once the request is being held. It then jumps one second
            // past the inactivity limit, so the time-out comes without waiting for it in real
            // time.
            QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
            f.clock.advance(std::chrono::seconds(ApiService::uploadInactivitySeconds + 1));
        }
        QVERIFY(waitUntil([&] { return !form->isSaving(); }, 30s));
        QVERIFY2(snacks->contains(message), qPrintable(snacks->join(" | ")));
        QVERIFY(!snacks->contains(QStringLiteral("Cita creada y lista actualizada")));
        QVERIFY(!pushed->done);
        // The form must still be the page on top, with both texts and the times as they were
        // entered, so the user can retry without typing again.
        QCOMPARE(f.top(), static_cast<Page*>(form));
        QCOMPARE(form->motivoField()->text(), QStringLiteral("Seguimiento"));
        QCOMPARE(form->departamentoField()->text(), QStringLiteral("Nutrición"));
        QCOMPARE(form->horaInicio(), QTime(11, 0));
        QCOMPARE(form->horaFin(), QTime(11, 30));
        QVERIFY(form->guardarButton()->isEnabled());
        QCOMPARE(form->guardarButton()->text(), QStringLiteral("Guardar"));
        // Nothing was kept for a later upload.
        QCOMPARE(runTask(f.db->select(f.db->citas).get()).size(), 0);
        // The dropped connection was scripted to last, so without this the second save would fail
        // as well.
        f.backend.clearScripts();
        clickGuardar(form);
        QVERIFY(waitUntil([&] { return pushed->done; }));
        QCOMPARE(pushed->result, std::optional<bool>(true));
    }

    // A cancel gives an explicit false, not an empty result, so the opener can tell it from a
    // close without an answer.
    void cancelClosesWithFalse() {
        CitaFormScreen* form = open();
        screentest::button(form, QStringLiteral("Cancelar"))->click();
        QVERIFY(waitUntil([&] { return pushed->done; }));
        QCOMPARE(pushed->result, std::optional<bool>(false));
        QVERIFY(posts().empty());
    }

    void leavingDuringASaveReportsNothing() {
        f.backend.scriptOnce("POST", "/citas", Behaviour::hung());
        CitaFormScreen* form = open();
        auto snacks = f.recordSnacks();
        form->motivoField()->setText(QStringLiteral("Control"));
        clickGuardar(form);
        // Makes sure the request has reached the server before the form is left; otherwise the
        // test could cancel before anything was in flight.
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        screentest::button(form, QStringLiteral("Cancelar"))->click();
        QVERIFY(waitUntil([&] { return pushed->done; }));
        QCOMPARE(pushed->result, std::optional<bool>(false));
        // The request is let go only after the form has closed, so whatever follows from it finds
        // no form to report to. The settle below gives a late message time to appear before the
        // list is checked as empty.
        f.backend.releaseHung();
        QVERIFY(waitUntil([&] { return f.backend.api().citas("2021001").size() >= 1; }));
        Fixture::settle();
        QVERIFY(snacks->isEmpty());
    }

    // A reason or a department typed is not dropped on one tap: the back arrow, "Ir al inicio"
    // and closing the window ask first, "Seguir editando" keeps what was typed. A blank form
    // leaves at once.
    void leavingWithAReasonTypedAsks_data() { Fixture::leaveWays(); }
    // Runs once for each way of leaving and asks twice in each: the first answer keeps the form,
    // the second discards it. The second round also shows that declining once does not switch the
    // question off.
    void leavingWithAReasonTypedAsks() {
        QFETCH(QString, how);
        CitaFormScreen* form = open();
        // Leaving may delete the form. The guarded pointer turns null then, where a plain one
        // would dangle while leftBy looks at it.
        const QPointer<Page> page = form;
        // A blank form has no question to ask. The department alone is enough to bring one up,
        // before the reason is typed.
        QVERIFY(!form->discardQuestion());
        form->departamentoField()->setText(QStringLiteral("Nutrición"));
        QVERIFY(form->discardQuestion());
        form->motivoField()->setText(QStringLiteral("Control de peso"));
        const QString title = QStringLiteral("¿Descartar la cita?");
        f.requestLeave(how);
        QDialog* question = f.waitDialog(title);
        QVERIFY(question);
        screentest::button(question, QStringLiteral("Seguir editando"))->click();
        QVERIFY(waitUntil([&] { return !f.openDialog(); }));
        Fixture::settle();
        QCOMPARE(f.top(), static_cast<Page*>(form));
        QCOMPARE(form->motivoField()->text(), QStringLiteral("Control de peso"));
        f.requestLeave(how);
        question = f.waitDialog(title);
        QVERIFY(question);
        screentest::button(question, QStringLiteral("Descartar"))->click();
        QVERIFY(waitUntil([&] { return f.leftBy(how, page); }));
        // Discarding must not send the booking.
        QVERIFY(posts().empty());
    }

    // --- From the notes workspace

    // The form books for the student it was opened for: the workspace under it reading its
    // student again meanwhile (here the name no longer lists the pick) changes nothing of it.
    void aBookingStaysWithItsStudent() {
        f.backend.api().addDemoRecords();
        auto* ws = new NuevaNotaScreen(f.db.get());
        f.window->setRootPage(ws);
        Fixture::settle();
        ws->matriculaField()->setText(QStringLiteral("Tavio Runel"));
        runTask(ws->buscarNotasMatricula());
        // The name fits two students, so one has to be chosen by matrícula before a booking can be
        // made.
        QCOMPARE(ws->candidates().size(), 2);
        runTask(ws->chooseStudent(QStringLiteral("2021099")));
        QCOMPARE(ws->studentMatricula(), QStringLiteral("2021099"));
        // The task runs on while the form is open, so it is kept here and awaited only after the
        // form has closed; awaiting it now would wait for a form nobody fills in.
        auto booking = ws->agendarCita();
        QVERIFY(waitUntil([&] { return qobject_cast<CitaFormScreen*>(f.top()) != nullptr; }));
        auto* form = qobject_cast<CitaFormScreen*>(f.top());
        form->motivoField()->setText(QStringLiteral("Seguimiento"));
        // From here on the search by name fails, so the next reading can no longer offer the
        // student that was picked.
        f.backend.scriptAlways("GET", "/carnet/search", Behaviour::dropped());
        // Going inactive and then active again plays the user switching away and back, which makes
        // the workspace read its student again.
        ws->onApplicationStateChanged(Qt::ApplicationInactive);
        ws->onApplicationStateChanged(Qt::ApplicationActive);
        QVERIFY(waitUntil([&] { return !ws->isLoading(); }, 20s));
        // Shows that the reading did take the student away from the workspace. Without this the
        // checks on the form below could pass with nothing having changed under it.
        QVERIFY(!ws->student());
        QCOMPARE(f.top(), static_cast<Page*>(form));
        QVERIFY(screentest::visibleTexts(form).contains(
            QStringLiteral("Estudiante: Tavio Runel · Matrícula 2021099")));
        clickGuardar(form);
        QVERIFY(waitUntil([&] { return f.top() == ws; }));
        runTask(std::move(booking));
        QCOMPARE(posts().size(), std::size_t(1));
        // The number sent is the one the form was opened with, although the workspace no longer
        // has a student.
        QCOMPARE(body(posts()[0])["matricula"].get<std::string>(), std::string("2021099"));
    }

    void bookingFromTheWorkspace() {
        auto* ws = new NuevaNotaScreen(f.db.get());
        f.window->setRootPage(ws);
        Fixture::settle();
        auto snacks = f.recordSnacks();
        // With no student searched the task ends by itself after the message, so it can be awaited
        // at once, and no form is opened.
        runTask(ws->agendarCita());
        QVERIFY(snacks->contains(QStringLiteral("Busca un carnet primero para agendar una cita.")));
        QCOMPARE(f.top(), static_cast<Page*>(ws));
        f.window->snackHost()->dismissAll();

        // The student the search found is booked and listed, not the name typed.
        runTask(f.db->into(f.db->healthRecords)
                    .insert(HealthRecordsCompanion::insert(QStringLiteral("2021001"),
                                                           QStringLiteral("Tavio Runel"),
                                                           QStringLiteral("t@x.mx"))));
        // Typed in lower case, while the stored name has capitals: the search must still find the
        // record and give its matrícula.
        ws->matriculaField()->setText(QStringLiteral("tavio runel"));
        runTask(ws->buscarNotasMatricula());
        QVERIFY(ws->localRecord());
        QCOMPARE(ws->studentMatricula(), QStringLiteral("2021001"));
        // Counted before the booking, so that the title of the section can be checked for exactly
        // one more.
        const int before = int(f.backend.api().citas("2021001").size());
        // What the appointments section holds at the moment the message comes up.
        auto states = std::make_shared<QStringList>();
        bool listedWhenSaid = false;
        // Looks at the list inside the signal, at the moment the message appears. A check made
        // after the test has waited could not tell whether the list or the message came first.
        connect(f.window->snackHost(), &SnackHost::barShown, this, [&, states](const QString& t) {
            if (!t.startsWith(QStringLiteral("Cita creada")))
                return;
            states->append(t);
            for (const CitaData& c : ws->citasSection()->citas())
                listedWhenSaid = listedWhenSaid || CitaTexts::entry(c, "motivo") == QStringLiteral("Chequeo");
        });
        auto booking = ws->agendarCita();
        QVERIFY(waitUntil([&] { return qobject_cast<CitaFormScreen*>(f.top()) != nullptr; }));
        auto* form = qobject_cast<CitaFormScreen*>(f.top());
        QCOMPARE(form->matricula(), QStringLiteral("2021001"));
        form->motivoField()->setText(QStringLiteral("Chequeo"));
        clickGuardar(form);
        QVERIFY(waitUntil([&] { return f.top() == ws; }));
        runTask(std::move(booking));
        // The message comes once the list has been read again and shows the new appointment.
        QVERIFY(waitUntil([&] { return !states->isEmpty(); }));
        // The list is compared as a whole, so a second message beginning with "Cita creada" would
        // fail as well.
        QCOMPARE(*states, QStringList{QStringLiteral("Cita creada y lista actualizada")});
        QVERIFY(listedWhenSaid);
        QCOMPARE(ws->citasSection()->title(),
                 QStringLiteral("Citas del Cloud (") + QString::number(before + 1) +
                     QLatin1Char(')'));
        QVERIFY(!snacks->contains(QStringLiteral("Cita agendada exitosamente")));
        // Read with the search, and again after the booking.
        QCOMPARE(f.backend.requests("GET", "/citas/por-matricula/2021001").size(), std::size_t(2));
    }

    // Booked, but the list cannot be read again: the message says the booking stands and the
    // list was not updated, never that it was.
    void bookingWhoseListCannotBeReadSaysSo() {
        // The search runs before the failure is scripted, so the first reading of the list is not
        // affected. Only the reading after the booking meets the 500, while the booking itself, a
        // POST to another path, goes through.
        auto* ws = new NuevaNotaScreen(f.db.get());
        f.window->setRootPage(ws);
        Fixture::settle();
        ws->matriculaField()->setText(QStringLiteral("2021001"));
        runTask(ws->buscarNotasMatricula());
        auto snacks = f.recordSnacks();
        f.backend.scriptAlways("GET", "/citas/por-matricula/2021001",
                               ScriptedBehaviour::respond(500, "{}"));
        auto booking = ws->agendarCita();
        QVERIFY(waitUntil([&] { return qobject_cast<CitaFormScreen*>(f.top()) != nullptr; }));
        auto* form = qobject_cast<CitaFormScreen*>(f.top());
        form->motivoField()->setText(QStringLiteral("Control"));
        clickGuardar(form);
        QVERIFY(waitUntil([&] { return f.top() == ws; }));
        runTask(std::move(booking));
        // The booking and the reading of its list end separately, so the message is waited for
        // even after the booking task is done.
        QVERIFY(waitUntil([&] {
            return snacks->contains(
                QStringLiteral("Cita creada, pero la lista de citas no se pudo actualizar"));
        }));
        QVERIFY(!snacks->contains(QStringLiteral("Cita creada y lista actualizada")));
    }
};

// Written out in place of the usual Qt Test macro, because the zone has to be set before the
// application object exists.
int main(int argc, char** argv) {
    // A fixed zone for the UTC texts: six hours behind UTC, without summer time.
    qputenv("TZ", "CST6");
    // Makes the C library take up the new TZ value. In its notation the number is what is added to
    // local time to reach UTC, so 09:00 becomes 15:00 UTC.
    tzset();
    QApplication app(argc, argv);
    TestCitaFormScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_cita_form_screen.moc"
