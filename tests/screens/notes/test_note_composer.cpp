// The note composer inside the clinical-notes workspace, on a real SQLite file, real files in a
// temporary application-support folder and the stand-in backend: the fields per department,
// the live indices, the checks, the save (local first, then the upload) with its guards and
// outcomes, attachments, the upload of pending notes and the supervisor-guarded edit.
#include "data/api_test_fixture.h"
#include "data/sync_guard.h"
#include "data/sync_service.h"
#include "screens/cita_form_screen.h"
#include "screens/form_screen.h"
#include "screens/notes/note_composer.h"
#include "screens/notes/note_tile.h"
#include "screens/nueva_nota_screen.h"
#include "screens/odontology/odontogram_screen.h"
#include "screens/psychology/test_selection_screen.h"
#include "screens/screen_test_support.h"
#include "screens/shell_fixture.h"
#include "support/blank_page.h"
#include "ui/file_chooser.h"
#include "ui/widgets/section_card.h"
#include "ui/wrapping_text.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QUrl>

using namespace shelltest;
using Behaviour = ScriptedBehaviour;
using screentest::dialogOpen;
using screentest::dialogTitled;

namespace {
// A body that does not parse becomes a default OJson instead of stopping the test, so the caller's
// next comparison fails on a missing key and names what it expected.
OJson bodyOf(const RecordedRequest& r) {
    return Json::parse(QByteArray::fromStdString(r.body)).value_or(OJson());
}
// A missing key and a key holding something other than a string both give a null QString, which
// QCOMPARE takes as equal to an empty one. A test that must tell a missing field from an empty one
// has to ask contains() first, as the pending-notes test does for "tratante".
QString text(const OJson& o, const char* key) {
    return o.contains(key) && o[key].is_string() ? qs(o[key].get<std::string>()) : QString();
}
} // namespace

class TestNoteComposer : public QObject {
    Q_OBJECT
    Fixture fx;
    // Created in init() and handed to the navigator when it is opened. cleanup() just forgets the
    // pointer and deletes nothing, so no test may use it once the page has been left; the leaving
    // test holds a QPointer for that reason.
    NuevaNotaScreen* ws = nullptr;
    NoteComposer* composer = nullptr;
    // Built on fx.window, and therefore released in cleanup() before endTest() takes the fixture
    // down.
    std::unique_ptr<screentest::SnackRecorder> snacks;

    // Returns the first child of type W with this accessible name, hidden or not, and nullptr when
    // there is none. The type matters: asking for a QLineEdit passes over a label or a multi-line
    // field of the same name, which is how type() and typed() tell the two kinds of field apart.
    template <typename W = QWidget> W* field(const QString& name) const {
        for (W* w : composer->findChildren<W*>())
            if (w->accessibleName() == name)
                return w;
        return nullptr;
    }
    QAbstractButton* composerButton(const QString& name) const {
        return screentest::button(composer, name);
    }
    // isVisibleTo(composer) asks whether the field would show if the composer did, so the answer
    // does not depend on the window's own state. A field that does not exist counts as not shown,
    // just like one that is hidden.
    bool shown(const QString& name) const {
        QWidget* w = field(name);
        return w && w->isVisibleTo(composer);
    }
    // Picks the item as a user would. setCurrentIndex() emits currentIndexChanged but not
    // activated, which Qt keeps for a choice made by hand, so it is emitted here and handlers on
    // either signal run. A failing QVERIFY leaves this helper, not the calling test, which runs on
    // with the failure already recorded.
    void choose(const QString& comboName, const QString& item) {
        auto* box = field<QComboBox>(comboName);
        QVERIFY(box);
        const int i = box->findText(item);
        QVERIFY(i >= 0);
        box->setCurrentIndex(i);
        emit box->activated(i);
    }
    // Replaces the whole content instead of adding to it, so a test can fill the same field twice.
    // The single-line field is tried first and the multi-line one second; a name that matches
    // neither fails with that name in the message.
    void type(const QString& name, const QString& value) {
        if (auto* line = field<QLineEdit>(name)) {
            line->setText(value);
            return;
        }
        auto* edit = field<QPlainTextEdit>(name);
        QVERIFY2(edit, qPrintable(name));
        edit->setPlainText(value);
    }
    QString typed(const QString& name) const {
        if (auto* line = field<QLineEdit>(name))
            return line->text();
        auto* edit = field<QPlainTextEdit>(name);
        return edit ? edit->toPlainText() : QStringLiteral("<none>");
    }
    // Fills all that a medical note must have and nothing optional. The matrícula is just put in
    // the search field and no search is run, so the note is filed under the typed text. After a
    // save emptied the fields, calling it again sets up an equal second note.
    void fillMedicalNote(const QString& matricula = QStringLiteral("2021001")) {
        ws->matriculaField()->setText(matricula);
        choose(QStringLiteral("Departamento / área *"), QStringLiteral("Consultorio médico"));
        type(QStringLiteral("Tratante *"), QStringLiteral("Dra. Ruiz"));
        type(QStringLiteral("Diagnóstico *"), QStringLiteral("Faringitis"));
        choose(QStringLiteral("Consulta *"), QStringLiteral("Primera vez"));
        type(QStringLiteral("Cuerpo de la nota *"), QStringLiteral("Reposo."));
    }
    // Reads the table anew on each call, so it shows what the composer has written up to now. A
    // list taken earlier is a snapshot and does not change, which is what the before and after
    // comparison of the edit test rests on.
    QList<Note> notes() { return runTask(fx.db->select(fx.db->notes).get()); }
    // Counts requests the backend has received, whatever came of them: one that is still held open
    // or was answered 500 counts as well. clearRequests() sets the count back to zero.
    size_t posts() const { return fx.backend.requests("POST", "/notas").size(); }
    // Clicks and returns at once; the upload may still be running, so callers follow with
    // waitSaved() or wait for a held request. The enabled check is needed because click() on a
    // disabled button does nothing. During a save the button is called "Guardando..." and this
    // lookup finds nothing.
    void save() {
        QAbstractButton* b = composerButton(QStringLiteral("Guardar nota"));
        QVERIFY(b && b->isEnabled());
        b->click();
    }
    // Waits for two things in order: the save itself, then the search the workspace runs again
    // after it. Without the second wait the list could still be loading when a test reads it or
    // ends. When nothing is running, as after a refused save, it returns true straight away.
    bool waitSaved() {
        return waitUntil([&] { return !composer->isSaving(); }, 20s) &&
               waitUntil([&] { return !ws->isLoading(); }, 20s);
    }
    bool hasBar(const QString& text) const {
        return snacks->textsShown().contains(text);
    }
    // Gives the first bar with exactly this text, or nullptr. The pointer leads into the
    // recorder's own collection, so read it before doing something that may show another bar.
    const SnackHost::Request* barNamed(const QString& text) const {
        for (const SnackHost::Request& r : snacks->bars)
            if (r.text == text)
                return &r;
        return nullptr;
    }
    // Writes the row straight into the table, past the composer's checks and its upload, and
    // returns its local id. Notes are pending unless synced is passed as true. A tratante of
    // nullopt is stored as null, which the pending upload then sends as a field without text.
    qint64 addNote(const QString& matricula, std::optional<QString> tratante,
                   bool synced = false) {
        NotesCompanion note = NotesCompanion::insert(
            matricula, QStringLiteral("Consultorio médico"), QStringLiteral("Nota de ") + matricula,
            tratante ? Value<QString>(*tratante) : Value<QString>(std::nullopt), kStart);
        note.synced = synced;
        return runTask(fx.db->into(fx.db->notes).insert(note));
    }
    // The temporary application-support folder; copied attachments land in "adjuntos" below it.
    QString support() const { return fx.dir->filePath(QStringLiteral("support")); }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() {
        // The order counts: the user and the settings are in place before the dashboard and the
        // workspace are built, and the recorder needs the window. The closing settle() lets queued
        // events run, so a test starts with the page at rest.
        fx.startTest();
        fx.signInAs(QStringLiteral("medico"));
        // Takes the current settings and changes one field, leaving the fixture's other values as
        // they are. The settings are shared by the whole process, so setting the key here for each
        // test also undoes what the supervisor tests changed.
        AppSettings settings = AppSettings::current();
        settings.supervisorKey = QStringLiteral("Sup3rClave42x");
        AppSettings::setCurrent(settings);
        fx.openDashboard();
        ws = new NuevaNotaScreen(fx.db.get());
        fx.nav()->open(ws);
        // The workspace hands out its composer under a more general type. Checking the cast here
        // stops a test before it would follow a null pointer.
        composer = qobject_cast<NoteComposer*>(ws->composer());
        QVERIFY(composer);
        snacks = std::make_unique<screentest::SnackRecorder>(fx.window);
        Fixture::settle();
    }
    void cleanup() {
        // The hook goes first: several tests install lambdas that capture their own local
        // variables by reference, and those are gone once the test function returns. Qt Test calls
        // cleanup() after a failed test too, so a test that stops halfway leaves no hook for the
        // next one.
        FileChooser::setHook({});
        snacks.reset();
        ws = nullptr;
        composer = nullptr;
        fx.endTest();
    }

    // --- Fields

    void fieldsFollowTheDepartment_data() {
        // One column per group of fields that depends on the department. The free-text area, the
        // measures, the tests and the dental chart belong to one department each, while the
        // diagnosis is missing from two of them: "Atención estudiantil" and "Otra".
        QTest::addColumn<QString>("departamento");
        QTest::addColumn<bool>("otra");
        QTest::addColumn<bool>("diagnostico");
        QTest::addColumn<bool>("nutricion");
        QTest::addColumn<bool>("tests");
        QTest::addColumn<bool>("dental");
        // With no department chosen the diagnosis is on show, and the list of missing fields asks
        // for it in that state as well.
        QTest::newRow("none chosen") << "" << false << true << false << false << false;
        QTest::newRow("psico") << "Departamento psicopedagógico" << false << true << false << true
                               << false;
        QTest::newRow("médico") << "Consultorio médico" << false << true << false << false << false;
        QTest::newRow("nutrición")
            << "Consultorio de Nutrición" << false << true << true << false << false;
        QTest::newRow("odontología")
            << "Consultorio de Odontología" << false << true << false << false << true;
        QTest::newRow("atención estudiantil")
            << "Atención estudiantil" << false << false << false << false << false;
        QTest::newRow("otra") << "Otra" << true << false << false << false << false;
    }
    void fieldsFollowTheDepartment() {
        QFETCH(QString, departamento);
        QFETCH(bool, otra);
        QFETCH(bool, diagnostico);
        QFETCH(bool, nutricion);
        QFETCH(bool, tests);
        QFETCH(bool, dental);
        // An empty name leaves the combo box untouched, which is the state of a composer just
        // opened.
        if (!departamento.isEmpty())
            choose(QStringLiteral("Departamento / área *"), departamento);
        // Six items match the six departments in the table, so "nothing chosen" is the absence of
        // a choice and not an entry of the list.
        QCOMPARE(field<QComboBox>(QStringLiteral("Departamento / área *"))->count(), 6);
        QCOMPARE(shown(QStringLiteral("Especifica otra área *")), otra);
        QCOMPARE(shown(QStringLiteral("Diagnóstico *")), diagnostico);
        QCOMPARE(shown(QStringLiteral("Peso (kg)")), nutricion);
        QCOMPARE(shown(QStringLiteral("Aplicar Tests Psicológicos")), tests);
        QCOMPARE(shown(QStringLiteral("Crear odontograma")), dental);
        // These controls belong to the note as a whole, so they have to be on show in every row,
        // with or without a department.
        for (const char* always : {"Tratante *", "Consulta *", "Cuerpo de la nota *",
                                   "Adjuntar archivo(s) (opcional)", "Agendar cita",
                                   "Mostrar citas", "Guardar nota",
                                   "Sincronizar notas pendientes"})
            QVERIFY2(shown(QString::fromUtf8(always)), always);
    }

    // The body mass index is weight over height squared: 70 / (1.75 × 1.75) = 70 / 3.0625 =
    // 22.857, shown as 22.86. The waist to hip ratio is 80 / 100 = 0.80. The height is typed with
    // a decimal comma, which must count as 1.75.
    void liveIndicesFollowTheTyping() {
        choose(QStringLiteral("Departamento / área *"), QStringLiteral("Consultorio de Nutrición"));
        // With no measures typed each index reads N/A, so the line is there from the start and
        // later changes only its values.
        QCOMPARE(composer->liveLine(),
                 QStringLiteral("IMC: N/A    ·    Índice Cintura/Cadera: N/A"));
        type(QStringLiteral("Peso (kg)"), QStringLiteral("70"));
        type(QStringLiteral("Talla (m)"), QStringLiteral("1,75"));
        type(QStringLiteral("Cintura abdominal (cm)"), QStringLiteral("80"));
        type(QStringLiteral("Cadera (cm)"), QStringLiteral("100"));
        const QString line = QStringLiteral("IMC: 22.86    ·    Índice Cintura/Cadera: 0.80");
        // Reads the text a label really displays, while liveLine() gives the composer's own value.
        // Both are checked so that a line computed but not put on screen is noticed.
        QVERIFY(screentest::textContaining(composer, QStringLiteral("IMC: ")) == line);
        // A height of zero would be a division by zero. Just the index that needs the height falls
        // back to N/A; the ratio keeps its 0.80.
        type(QStringLiteral("Talla (m)"), QStringLiteral("0"));
        QCOMPARE(screentest::textContaining(composer, QStringLiteral("IMC: ")),
                 QStringLiteral("IMC: N/A    ·    Índice Cintura/Cadera: 0.80"));
        type(QStringLiteral("Talla (m)"), QStringLiteral("1,75"));
        // Another department and back: the measures are still there.
        choose(QStringLiteral("Departamento / área *"), QStringLiteral("Consultorio médico"));
        // Hiding a field must not empty it: a clinician who picks the wrong department and returns
        // finds the same measures, and the indices come out the same without retyping.
        QVERIFY(!shown(QStringLiteral("Peso (kg)")));
        choose(QStringLiteral("Departamento / área *"), QStringLiteral("Consultorio de Nutrición"));
        QCOMPARE(typed(QStringLiteral("Peso (kg)")), QStringLiteral("70"));
        QCOMPARE(composer->liveLine(), line);
    }

    void missingFieldsAreListed_data() {
        // The list names what is missing in the order of the form, and asks only for what the
        // chosen department shows: "Atención estudiantil" has no diagnosis, so none is demanded.
        // With nothing chosen the department itself joins the list.
        QTest::addColumn<QString>("departamento");
        QTest::addColumn<QString>("text");
        QTest::newRow("atención estudiantil")
            << "Atención estudiantil"
            << "Faltan: Matrícula, Tratante, Consulta (Primera/Subsecuente), Cuerpo de la nota";
        QTest::newRow("nothing chosen")
            << "" << "Faltan: Matrícula, Departamento / área, Tratante, Diagnóstico, Consulta "
                     "(Primera/Subsecuente), Cuerpo de la nota";
    }
    void missingFieldsAreListed() {
        // Nothing is typed, so every required field that applies is missing at once. The search
        // field is empty too, which is why "Matrícula" leads both lists.
        QFETCH(QString, departamento);
        QFETCH(QString, text);
        if (!departamento.isEmpty())
            choose(QStringLiteral("Departamento / área *"), departamento);
        save();
        QDialog* dialog = dialogTitled(QStringLiteral("Completa los campos obligatorios"));
        QVERIFY(dialog);
        QVERIFY(screentest::texts(dialog).contains(text));
        // A refused save must leave no trace: no row, no request and no save under way.
        QVERIFY(!composer->isSaving());
        screentest::button(dialog, QStringLiteral("OK"))->click();
        QVERIFY(waitUntil([] { return !dialogOpen("Completa los campos obligatorios"); }));
        QCOMPARE(notes().size(), 0);
        QCOMPARE(posts(), size_t(0));
        // The time of the last save stays unset, so the refusal does not start the two-second wait
        // and the clinician can save as soon as the fields are filled.
        QVERIFY(!composer->lastSaveAt());
    }

    // --- Save

    void noteIsStoredUploadedAndTheComposerCleared() {
        // Follows one save from the click to the end: row stored, upload answered, row marked as
        // synced, fields emptied, list searched again.
        fillMedicalNote();
        save();
        // The state is set within the click itself, before any waiting, which leaves no gap in
        // which a second click could start another save.
        QVERIFY(composer->isSaving());
        QVERIFY(waitSaved());
        const QList<Note> stored = notes();
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored[0].synced);
        // The stored text is put together from the fields: one line each for diagnosis and
        // consultation, a blank line, then what was typed, closed by a line break.
        QCOMPARE(stored[0].cuerpo,
                 QStringLiteral("Diagnóstico: Faringitis\nConsulta: Primera vez\n\nReposo.\n"));
        QCOMPARE(posts(), size_t(1));
        QVERIFY(hasBar(QStringLiteral("💾 Guardando nota...")));
        const SnackHost::Request* done =
            barNamed(QStringLiteral("✅ Nota guardada localmente y sincronizada con la nube"));
        QVERIFY(done);
        // fromRgba() reads the number as alpha, red, green, blue, so the leading FF means fully
        // opaque.
        QCOMPARE(done->background, QColor::fromRgba(0xFF388E3C));
        QCOMPARE(done->duration, 3000ms);
        // Emptied, but the department stays and the search field keeps the student.
        QCOMPARE(typed(QStringLiteral("Tratante *")), QString());
        QCOMPARE(typed(QStringLiteral("Diagnóstico *")), QString());
        QCOMPARE(typed(QStringLiteral("Cuerpo de la nota *")), QString());
        QVERIFY(!composer->consulta());
        QCOMPARE(composer->departamento(), std::optional<QString>(QStringLiteral("Consultorio médico")));
        QCOMPARE(ws->searchText(), QStringLiteral("2021001"));
        // The search ran again and lists the new note.
        QVERIFY(waitUntil([&] { return !ws->localNotes().isEmpty(); }));
        QCOMPARE(ws->localNotes().first().id, stored[0].id);
    }

    void otherAreaIsStoredByItsName() {
        // For "Otra" the typed area takes the place of the department, in the row and in the
        // upload, and the word "Otra" itself is not stored. The text has no diagnosis line,
        // because this choice does not show that field.
        ws->matriculaField()->setText(QStringLiteral("2021001"));
        choose(QStringLiteral("Departamento / área *"), QStringLiteral("Otra"));
        type(QStringLiteral("Especifica otra área *"), QStringLiteral("Orientación vocacional"));
        type(QStringLiteral("Tratante *"), QStringLiteral("Lic. Gómez"));
        choose(QStringLiteral("Consulta *"), QStringLiteral("Subsecuente"));
        type(QStringLiteral("Cuerpo de la nota *"), QStringLiteral("Plan de carrera."));
        save();
        QVERIFY(waitSaved());
        QCOMPARE(notes().size(), 1);
        QCOMPARE(notes()[0].departamento, QStringLiteral("Orientación vocacional"));
        QCOMPARE(notes()[0].cuerpo, QStringLiteral("Consulta: Subsecuente\n\nPlan de carrera.\n"));
        QCOMPARE(text(bodyOf(fx.backend.requests("POST", "/notas")[0]), "departamento"),
                 QStringLiteral("Orientación vocacional"));
        // The typed area is emptied like the other fields, while the combo box stays on "Otra",
        // just as any other department stays after a save.
        QCOMPARE(typed(QStringLiteral("Especifica otra área *")), QString());
        QCOMPARE(composer->departamento(), std::optional<QString>(QStringLiteral("Otra")));
    }

    void secondSaveWithinTwoSecondsIsRefused_data() {
        // The pause is measured as time passed and not as the difference of two clock readings.
        // With the clock set back an hour, 2.1 s later, the readings differ by about -3598 s and
        // yet the save goes through; set forward an hour, 1.5 s later, they differ by about 3601 s
        // and it is still refused.
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<int>("wallShiftS"); // the system clock set back or forward meanwhile
        QTest::addColumn<int>("rows");
        QTest::newRow("1.5 s later") << 1500 << 0 << 1;
        QTest::newRow("2.1 s later") << 2100 << 0 << 2;
        QTest::newRow("clock set back an hour, 2.1 s later") << 2100 << -3600 << 2;
        QTest::newRow("clock set forward an hour, 1.5 s later") << 1500 << 3600 << 1;
    }
    void secondSaveWithinTwoSecondsIsRefused() {
        QFETCH(int, afterMs);
        QFETCH(int, wallShiftS);
        QFETCH(int, rows);
        fillMedicalNote();
        save();
        QVERIFY(waitSaved());
        // The first save emptied the fields, so they are filled again. Otherwise the second
        // attempt would end at the missing-fields dialog and never reach the two-second check.
        fillMedicalNote();
        // setNow() moves the clock to another reading, as a user changing the system time would,
        // and advance() then lets time pass.
        fx.clock.setNow(fx.clock.now().addSecs(wallShiftS));
        fx.clock.advance(std::chrono::milliseconds(afterMs));
        Fixture::settle();
        QVERIFY(waitSaved());
        // The outcome bar of the first save would hold the next one back.
        fx.window->snackHost()->dismissAll();
        save();
        QVERIFY(waitSaved());
        Fixture::settle();
        // The row count tells the two outcomes apart: one row means the second save was refused,
        // two that it was stored. Each stored note is uploaded once, so the number of requests has
        // to match.
        QCOMPARE(notes().size(), rows);
        QCOMPARE(posts(), size_t(rows));
        QCOMPARE(hasBar(QStringLiteral("⚠️ Espera un momento antes de guardar otra nota")),
                 rows == 1);
        if (rows == 1) // refused: what was typed stays
            QCOMPARE(typed(QStringLiteral("Tratante *")), QStringLiteral("Dra. Ruiz"));
    }

    void saveWhileSavingIsRefused() {
        // The backend takes the request and holds back its answer, which keeps the composer in the
        // middle of a save for as long as the test needs. Waiting for hungCount() to reach 1 makes
        // sure the upload is really on its way before the buttons are looked at.
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        fillMedicalNote();
        save();
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        QAbstractButton* b = composerButton(QStringLiteral("Guardando..."));
        QVERIFY(b);
        QVERIFY(!b->isEnabled());
        // The upload of pending notes is closed off as well during a save: the note just stored
        // counts as pending until its own upload is answered.
        QVERIFY(!composerButton(QStringLiteral("Sincronizar notas pendientes"))->isEnabled());
        fx.backend.releaseHung();
        QVERIFY(waitSaved());
        QCOMPARE(notes().size(), 1);
    }

    // What is typed while a note uploads is the start of the next note: afterwards only the
    // fields still holding what the stored note holds are emptied.
    void typingDuringASaveIsKept() {
        // Four fields cover both sides of the rule. The note text and the tratante are changed
        // while the upload hangs and must survive; the diagnosis and the consultation still hold
        // what was stored and are emptied.
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        fillMedicalNote();
        save();
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        type(QStringLiteral("Cuerpo de la nota *"), QStringLiteral("Segunda consulta."));
        type(QStringLiteral("Tratante *"), QStringLiteral("Dr. Soto"));
        fx.backend.releaseHung();
        QVERIFY(waitSaved());
        QCOMPARE(notes().size(), 1);
        // The row holds what the fields held at the click. Typing during the upload does not reach
        // the note being sent.
        QVERIFY(notes()[0].cuerpo.endsWith(QStringLiteral("\n\nReposo.\n")));
        QCOMPARE(notes()[0].tratante, std::optional<QString>(QStringLiteral("Dra. Ruiz")));
        QCOMPARE(typed(QStringLiteral("Cuerpo de la nota *")), QStringLiteral("Segunda consulta."));
        QCOMPARE(typed(QStringLiteral("Tratante *")), QStringLiteral("Dr. Soto"));
        QCOMPARE(typed(QStringLiteral("Diagnóstico *")), QString());
        QVERIFY(!composer->consulta());
        // The text that was kept counts as a note begun, so leaving the page now would ask first.
        QVERIFY(composer->hasWork());
    }

    void failedUploadKeepsTheNoteForTheNextRun_data() {
        // Why it did not go, and when it will: nothing sends it before the next
        // synchronisation, even while the network is up.
        QTest::addColumn<QString>("failure");
        // The bar's second line: the reason in brackets, followed by when the note will go. The
        // lambda below keeps the fixed part in one place, so the rows differ in the reason alone.
        QTest::addColumn<QString>("detail");
        const auto pending = [](const char* why) {
            return QStringLiteral("⚠️ No se subió (") + QString::fromUtf8(why) +
                   QStringLiteral("): queda pendiente y se envía con la próxima sincronización o "
                                  "con «Sincronizar notas pendientes»");
        };
        // Three ways for an upload to fail: the connection drops, the server answers with an
        // error, or no answer comes. Each has its own wording, but the note must end up the same
        // in all three: stored, pending and sent later.
        QTest::newRow("backend down") << "down" << pending("No se pudo conectar con el servidor");
        QTest::newRow("server error") << "500" << pending("El servidor respondió 500");
        QTest::newRow("time-out") << "timeout" << pending("El servidor no respondió a tiempo");
    }
    void failedUploadKeepsTheNoteForTheNextRun() {
        QFETCH(QString, failure);
        QFETCH(QString, detail);
        // The dropped connection is scripted for every request until clearScripts(), the other two
        // for a single request.
        if (failure == QLatin1String("down"))
            fx.backend.scriptAlways("POST", "/notas", Behaviour::dropped());
        else if (failure == QLatin1String("500"))
            fx.backend.scriptOnce("POST", "/notas", Behaviour::respond(500, "{}"));
        else
            fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        fillMedicalNote();
        save();
        if (failure == QLatin1String("timeout")) {
            QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
            QCOMPARE(notes().size(), 1); // stored before the upload was answered
            // Moves the fixture's clock past the upload's time limit, so the time-out happens
            // without waiting for it in real time.
            fx.clock.advance(31s);
        }
        QVERIFY(waitSaved());
        QCOMPARE(notes().size(), 1);
        QVERIFY(!notes()[0].synced);
        const SnackHost::Request* local = barNamed(QStringLiteral("💾 Nota guardada localmente"));
        QVERIFY(local);
        QCOMPARE(local->detail, detail);
        QCOMPARE(local->background, QColor::fromRgba(0xFFF57C00));
        // The fields are emptied although the upload failed. The note is in the local table by
        // then, and leaving the text in place would invite saving it a second time.
        QCOMPARE(typed(QStringLiteral("Cuerpo de la nota *")), QString());

        // The next synchronisation, from the composer's own button, uploads it.
        fx.backend.clearScripts();
        fx.backend.releaseHung();
        fx.backend.clearRequests();
        composerButton(QStringLiteral("Sincronizar notas pendientes"))->click();
        QVERIFY(waitUntil([&] { return notes()[0].synced; }, 20s));
        QCOMPARE(posts(), size_t(1));
        // The later upload carries the id stored with the row, not a new one. That matters most
        // after a time-out, when the backend may already have the note from the first attempt and
        // must be able to tell that it is the same one.
        QCOMPARE(text(bodyOf(fx.backend.requests("POST", "/notas")[0]), "id"),
                 *notes()[0].uploadId);
    }

    void databaseFailureIsShownAndTheFieldsKept_data() {
        // The engine's English message is translated for the bar, for example "database or disk is
        // full" becomes a sentence about free space. The first row leaves the choice of message to
        // the hook.
        QTest::addColumn<QString>("engineText"); // empty: the hook's own text
        QTest::addColumn<QString>("shown");      // the start of the bar's detail
        QTest::newRow("simulated") << QString() << "Fallo simulado";
        QTest::newRow("disk full, in Spanish")
            << "database or disk is full" << "No hay espacio libre en el disco.";
        QTest::newRow("read-only file, in Spanish")
            << "attempt to write a readonly database"
            << "No hay permiso para escribir en esa ubicación.";
    }
    void databaseFailureIsShownAndTheFieldsKept() {
        QFETCH(QString, engineText);
        QFETCH(QString, shown);
        runTask(fx.db->select(fx.db->notes).get());
        fillMedicalNote();
        // Makes a single insert into the notes table fail, with the given message. Other
        // statements work as usual, so the failure falls exactly on the composer's first step,
        // before an upload is tried.
        fx.db->failNext(DbStatement::Insert, fx.db->notes, 1, engineText);
        save();
        QVERIFY(waitSaved());
        fx.db->clearFaults();
        QCOMPARE(notes().size(), 0);
        // The upload comes after the local row, so a note that could not be stored is not sent
        // either.
        QCOMPARE(posts(), size_t(0));
        const SnackHost::Request* error = barNamed(QStringLiteral("❌ Error al guardar nota"));
        QVERIFY(error);
        QVERIFY(!error->detail.isEmpty());
        QCOMPARE(error->background, QColor::fromRgba(0xFFD32F2F));
        QCOMPARE(error->actionText, QStringLiteral("Detalles"));
        QVERIFY(!hasBar(QStringLiteral("💾 Nota guardada localmente")));
        // Unlike after a failed upload, the fields stay full here: nothing was stored, and what is
        // on screen is the sole copy of the note.
        QCOMPARE(typed(QStringLiteral("Tratante *")), QStringLiteral("Dra. Ruiz"));
        QCOMPARE(typed(QStringLiteral("Cuerpo de la nota *")), QStringLiteral("Reposo."));
        QCOMPARE(composer->consulta(), std::optional<QString>(QStringLiteral("Primera vez")));
        // A failed save does not count as the last save. The retry at the end of this test depends
        // on that; otherwise it would meet the two-second wait.
        QVERIFY(!composer->lastSaveAt());
        QVERIFY(fx.consoleHas(QStringLiteral("❌ [ERROR CRÍTICO] Error al guardar nota: ")));
        // Calls what the bar's "Detalles" button would call.
        error->onAction();
        QDialog* details = dialogTitled(QStringLiteral("Error detallado"));
        QVERIFY(details);
        auto* body = details->findChild<QPlainTextEdit*>();
        QVERIFY(body);
        QVERIFY2(error->detail.startsWith(shown), qPrintable(error->detail));
        // The system's own words stay, as a detail and in the details dialog.
        if (!engineText.isEmpty()) {
            // The original message follows the translated one in brackets, so support staff can
            // still search for the engine's own wording.
            QVERIFY(error->detail.contains(QStringLiteral("(Detalle: ") + engineText + ")"));
            QVERIFY(body->toPlainText().startsWith(engineText));
        } else {
            // With the hook's own message just the first 20 characters are compared, enough to
            // show that the bar and the dialog speak of the same error without fixing the rest of
            // the text.
            QVERIFY(body->toPlainText().startsWith(error->detail.left(20)));
        }
        QVERIFY(body->toPlainText().contains(QStringLiteral("\n\nStack trace:\n")));
        // The trace has to name a function of the composer, so that it points to where the save
        // failed.
        QVERIFY2(body->toPlainText().contains(QStringLiteral("NoteComposer::")),
                 qPrintable(body->toPlainText()));
        screentest::button(details, QStringLiteral("Cerrar"))->click();
        // Nothing was lost: the same note saves once the database works again.
        save();
        QVERIFY(waitSaved());
        QCOMPARE(notes().size(), 1);
    }

    // --- Attachments

    void attachmentsAreCopiedUnderTheStudent() {
        // Three difficulties in one note: a file name with characters some systems do not accept,
        // a picked file that does not exist, and a matrícula that reads like a path. The save has
        // to go through with all of them.
        QDir picked(fx.dir->filePath(QStringLiteral("picked")));
        QVERIFY(picked.mkpath(QStringLiteral(".")));
        const QString odd = picked.filePath(QStringLiteral("informe: final?*|.pdf"));
        QFile f(odd);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The content is long and uniform, so a copy that stops early shows up in the comparison
        // of all bytes further down.
        f.write(QByteArray(100000, 'z'));
        f.close();
        // Just a path: the file is not created, so copying it will fail during the save.
        const QString missing = picked.filePath(QStringLiteral("borrado.png"));
        FileChooser::setHook([&](FileChooser::Kind, const FileChooser::Options&) {
            return FileChooser::Result::chosen({odd, missing, odd});
        });
        composerButton(QStringLiteral("Adjuntar archivo(s) (opcional)"))->click();
        QVERIFY(waitUntil([&] { return composer->adjuntos().size() == 3; }));
        QVERIFY(screentest::texts(composer).contains(QStringLiteral("3 adjunto(s) seleccionado(s)")));
        // One of the two equal picks goes.
        screentest::buttons(composer, QStringLiteral("Quitar informe: final?*|.pdf"))
            .first()
            ->click();
        QCOMPARE(composer->adjuntos().size(), 2);
        Fixture::settle();
        QVERIFY(screentest::texts(composer).contains(QStringLiteral("2 adjunto(s) seleccionado(s)")));

        // A card whose matrícula would climb out of the attachments folder.
        runTask(fx.db->into(fx.db->healthRecords)
                    .insert(HealthRecordsCompanion::insert(QStringLiteral("../../x"),
                                                           QStringLiteral("Equis Ruta"),
                                                           QStringLiteral("x@x"))));
        fillMedicalNote(QStringLiteral("Equis Ruta"));
        // The student is looked up by name, since the matrícula to be tested is on the card. The
        // search has to finish before the save, so that the note goes to the card's matrícula and
        // not to the typed name.
        runTask(ws->buscarNotasMatricula());
        QCOMPARE(ws->studentMatricula(), QStringLiteral("../../x"));
        save();
        QVERIFY(waitSaved());
        QCOMPARE(notes().size(), 1);
        const QString folder = QDir(support()).filePath(QStringLiteral("adjuntos/.._.._x"));
        // Hidden files are listed too, so a partial copy left under a hidden name would raise the
        // count above one.
        const QStringList copies = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(copies.size(), 1);
        // The copy is called sixteen digits, an underscore and the cleaned name. The colon and
        // each of the three signs after "final" become one underscore, so "informe: final?*|.pdf"
        // turns into "informe_ final___.pdf".
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{16}_informe_ final___.pdf$"))
                    .match(copies[0])
                    .hasMatch());
        QFile copy(QDir(folder).filePath(copies[0]));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray(100000, 'z'));
        // The note text ends with the full path of the copy, not of the file picked. The file that
        // could not be copied is not listed.
        QVERIFY(notes()[0].cuerpo.endsWith(QStringLiteral("Reposo.\n\nAdjuntos:\n- ") +
                                           QDir(folder).filePath(copies[0]) +
                                           QStringLiteral("\n")));
        // Nothing left "adjuntos".
        QCOMPARE(QDir(support()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("adjuntos")});
        // The selection is emptied after the save, including the file that failed, so it does not
        // turn up in the next note.
        QVERIFY(composer->adjuntos().isEmpty());
    }

    // A file that could not be copied is a line of the save's outcome bar: no bar of its own
    // takes the outcome's place before it is read, whether the note reached the cloud or not.
    void attachmentFailureJoinsTheOutcomeBar_data() {
        // Both rows lose the same attachment and differ in the upload. firstLine is what the bar
        // says about the upload, empty when there is nothing to report.
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("the note reached the cloud")
            << true << QStringLiteral("✅ Nota guardada localmente y sincronizada con la nube")
            << QString();
        QTest::newRow("the note stays pending")
            << false << QStringLiteral("💾 Nota guardada localmente")
            << QStringLiteral("⚠️ No se subió (El servidor respondió 500): queda pendiente y se "
                              "envía con la próxima sincronización o con «Sincronizar notas "
                              "pendientes»");
    }
    void attachmentFailureJoinsTheOutcomeBar() {
        QFETCH(bool, uploaded);
        QFETCH(QString, outcome);
        QFETCH(QString, firstLine);
        QDir picked(fx.dir->filePath(QStringLiteral("picked")));
        QVERIFY(picked.mkpath(QStringLiteral(".")));
        const QString kept = picked.filePath(QStringLiteral("informe.pdf"));
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("pdf");
        file.close();
        const QString missing = picked.filePath(QStringLiteral("borrado.png"));
        FileChooser::setHook([&](FileChooser::Kind, const FileChooser::Options&) {
            return FileChooser::Result::chosen({kept, missing});
        });
        composerButton(QStringLiteral("Adjuntar archivo(s) (opcional)"))->click();
        QVERIFY(waitUntil([&] { return composer->adjuntos().size() == 2; }));
        if (!uploaded)
            fx.backend.scriptOnce("POST", "/notas", Behaviour::respond(500, "{}"));
        fillMedicalNote();
        save();
        QVERIFY(waitSaved());
        QCOMPARE(notes().size(), 1);
        QCOMPARE(notes()[0].synced, uploaded);
        const QString line = QStringLiteral(
            "⚠️ No se pudieron adjuntar: borrado.png (la nota se guardó sin esos "
            "archivos)");
        const SnackHost::Request* bar = barNamed(outcome);
        QVERIFY(bar);
        // The upload's line comes before the attachment's: a refused upload gives two lines, a
        // successful one just the line about the file. Comparing the whole list also catches an
        // extra or an empty line.
        QStringList expected;
        if (!firstLine.isEmpty())
            expected << firstLine;
        expected << line;
        QCOMPARE(bar->detail.split(QLatin1Char('\n')), expected);
        // The outcome is the bar on screen, and no other bar came after it.
        QCOMPARE(fx.window->snackHost()->currentText(), outcome);
        QCOMPARE(snacks->textsShown().last(), outcome);
    }

    void cancelledPickChangesNothing() {
        // A file chooser ends in one of three ways. Cancelling is the user's own decision and
        // stays silent; a failure has to be told, with its reason.
        FileChooser::setHook([](FileChooser::Kind, const FileChooser::Options&) {
            return FileChooser::Result::cancelled();
        });
        composerButton(QStringLiteral("Adjuntar archivo(s) (opcional)"))->click();
        // Queued work gets its turn before the check, since a list looked at too early would be
        // empty in any case.
        Fixture::settle();
        QVERIFY(composer->adjuntos().isEmpty());
        FileChooser::setHook([](FileChooser::Kind, const FileChooser::Options&) {
            return FileChooser::Result::failed(QStringLiteral("sin permiso"));
        });
        composerButton(QStringLiteral("Adjuntar archivo(s) (opcional)"))->click();
        QVERIFY(waitUntil([&] {
            return hasBar(QStringLiteral("No se pudieron seleccionar archivos: sin permiso"));
        }));
    }

    // --- Pending notes

    void pendingNotesAreUploadedWithTheirLocalIds() {
        // Three pending notes and one already uploaded: three requests must go out and the fourth
        // note must not be sent again. The second has no tratante, to see how a null travels.
        const qint64 a = addNote(QStringLiteral("A1"), QStringLiteral("Dra. Ruiz"));
        const qint64 b = addNote(QStringLiteral("A2"), std::nullopt);
        const qint64 c = addNote(QStringLiteral("A3"), QStringLiteral("Dr. Paz"));
        addNote(QStringLiteral("A4"), QStringLiteral("Dr. Paz"), true);
        composerButton(QStringLiteral("Sincronizar notas pendientes"))->click();
        QVERIFY(waitUntil([&] { return hasBar(QStringLiteral("✅ 3 notas sincronizadas correctamente")); }, 20s));
        const auto sent = fx.backend.requests("POST", "/notas");
        QCOMPARE(sent.size(), size_t(3));
        QStringList ids;
        for (const auto& r : sent)
            ids << text(bodyOf(r), "id");
        // Under the ids the rows were stored with.
        QHash<qint64, QString> uploadIds;
        for (const Note& note : notes())
            uploadIds.insert(note.id, note.uploadId.value_or(QString()));
        QCOMPARE(ids, (QStringList{uploadIds.value(a), uploadIds.value(b), uploadIds.value(c)}));
        const OJson second = bodyOf(sent[1]);
        // The field must be present even though it has no value, which text() alone could not
        // show: it gives the same result for a missing key.
        QVERIFY(second.contains("tratante"));
        QCOMPARE(text(second, "tratante"), QString());
        // Sent as stored, as every path sends it: its creation time only when it has one.
        QCOMPARE(second.contains("createdAt"), notes()[1].createdAt.has_value());
        QVERIFY(runTask(fx.db->getPendingNotes()).isEmpty());
        QVERIFY(hasBar(QStringLiteral("🔄 Verificando notas pendientes...")));
        QVERIFY(hasBar(QStringLiteral("🔄 Sincronizando 3 notas...")));
        // The workspace is still busy for a while after the summary bar. Waiting for it keeps that
        // work from running into the end of the test.
        QVERIFY(waitUntil([&] { return !ws->isLoading(); }));
    }

    void pendingUploadSummaries_data() {
        // pending is how many notes wait and refused how many of them the backend turns down. The
        // summary depends on both: all sent, some, or none.
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("refused");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("action");
        QTest::newRow("none") << 0 << 0 << "✅ No hay notas pendientes de sincronizar" << ""
                              << "";
        QTest::newRow("one") << 1 << 0 << "✅ 1 nota sincronizada correctamente" << "" << "";
        // With 5 pending and 2 refused, 3 go through, and two errors are few enough to be listed
        // in the bar itself. With four errors the next row expects an empty detail and a button
        // that opens the whole list.
        QTest::newRow("two of five refused")
            << 5 << 2 << "⚠️ Sincronización parcial: 3 OK, 2 errores"
            << "• Nota 1: Respuesta negativa\n• Nota 2: Respuesta negativa" << "";
        QTest::newRow("four of six refused")
            << 6 << 4 << "⚠️ Sincronización parcial: 2 OK, 4 errores" << "" << "Ver todos";
        // When no note gets through, the cause is more likely the connection or the sign-in than a
        // single note, so the bar gives that advice and keeps the list behind "Detalles".
        QTest::newRow("all refused")
            << 2 << 2 << "❌ Error: No se pudo sincronizar ninguna nota"
            << "Verifica tu conexión a internet y el token de autenticación" << "Detalles";
    }
    void pendingUploadSummaries() {
        QFETCH(int, pending);
        QFETCH(int, refused);
        QFETCH(QString, summary);
        QFETCH(QString, detail);
        QFETCH(QString, action);
        for (int i = 1; i <= pending; ++i)
            addNote(QStringLiteral("B%1").arg(i), QStringLiteral("Dra. Ruiz"));
        // Turns down the first requests and lets the rest through: with 6 pending and 4 refused, 2
        // are stored.
        if (refused > 0)
            fx.backend.script("POST", "/notas", Behaviour::respond(500, "{}"), refused);
        composerButton(QStringLiteral("Sincronizar notas pendientes"))->click();
        QVERIFY(waitUntil([&] { return hasBar(summary); }, 20s));
        const SnackHost::Request* bar = barNamed(summary);
        QCOMPARE(bar->detail, detail);
        QCOMPARE(bar->actionText, action);
        // A refused note stays pending, so the number left over equals the number refused and the
        // next run can try them again.
        QCOMPARE(runTask(fx.db->getPendingNotes()).size(), refused);
        if (!action.isEmpty()) {
            bar->onAction();
            // The title carries the number of errors when the bar had to leave the list out; here
            // that is the row with four. The dialog lists each refused note in either case.
            const QString title = action == QLatin1String("Ver todos")
                                      ? QStringLiteral("Errores de sincronización (4)")
                                      : QStringLiteral("Errores de sincronización");
            QDialog* dialog = dialogTitled(title);
            QVERIFY(dialog);
            QCOMPARE(Fixture::lines(dialog).size(), refused);
            QCOMPARE(Fixture::lines(dialog).first(), QStringLiteral("• Nota 1: Respuesta negativa"));
            screentest::button(dialog, QStringLiteral("Cerrar"))->click();
        }
        QVERIFY(waitUntil([&] { return !ws->isLoading(); }));
    }

    void pendingUploadWaitsForARunningSynchronisation() {
        addNote(QStringLiteral("C1"), QStringLiteral("Dra. Ruiz"));
        // Holds the guard as a synchronisation under way elsewhere would. The composer cannot get
        // it, says so and gives up: it sends nothing, does not queue the upload and does not leave
        // the workspace marked as busy.
        std::optional<SyncGuard> other = SyncGuard::tryAcquire();
        QVERIFY(other);
        composerButton(QStringLiteral("Sincronizar notas pendientes"))->click();
        QVERIFY(waitUntil([&] { return hasBar(QStringLiteral("Ya hay una sincronización en curso")); }));
        QCOMPARE(posts(), size_t(0));
        QVERIFY(!ws->isLoading());
        other.reset();
    }

    void pendingUploadIsDisabledDuringASearch() {
        // The busy state belongs to the workspace while the button sits in the composer, so this
        // checks that the one follows the other in both directions. The settle() calls give the
        // change time to arrive.
        ws->setLoading(true);
        Fixture::settle();
        QVERIFY(!composerButton(QStringLiteral("Sincronizar notas pendientes"))->isEnabled());
        ws->setLoading(false);
        Fixture::settle();
        QVERIFY(composerButton(QStringLiteral("Sincronizar notas pendientes"))->isEnabled());
    }

    // --- Supervisor-guarded edit

    void supervisorKeyIsChecked_data() {
        // configured is the key in the settings and typed what the user enters. how says which way
        // the prompt is closed, and opens whether the edit form may appear.
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how"); // "validar", "enter", "escape", "cancelar"
        QTest::addColumn<bool>("opens");
        // Blanks around the key are ignored, as they easily come along when it is pasted. Upper
        // and lower case do count, as a later row shows.
        QTest::newRow("right key with blanks") << "Sup3rClave42x" << "  Sup3rClave42x " << "validar" << true;
        QTest::newRow("wrong key") << "Sup3rClave42x" << "Sup3rClave42y" << "validar" << false;
        QTest::newRow("other case") << "Sup3rClave42x" << "SUP3RCLAVE42X" << "validar" << false;
        QTest::newRow("empty") << "Sup3rClave42x" << "" << "validar" << false;
        // The right key followed by Enter does not open the form: of the four ways to close the
        // prompt, pressing "Validar" is the one that grants access.
        QTest::newRow("right key and Enter") << "Sup3rClave42x" << "Sup3rClave42x" << "enter" << false;
        QTest::newRow("Escape") << "Sup3rClave42x" << "Sup3rClave42x" << "escape" << false;
        QTest::newRow("cancelled") << "Sup3rClave42x"
                                   << "Sup3rClave42x"
                                   << "cancelar" << false;
    }
    void supervisorKeyIsChecked() {
        QFETCH(QString, configured);
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(bool, opens);
        AppSettings settings = AppSettings::current();
        settings.supervisorKey = configured;
        AppSettings::setCurrent(settings);
        const qint64 id = addNote(QStringLiteral("2021001"), QStringLiteral("Dra. Ruiz"));
        composer->editLocalNote(notes().first());
        QDialog* prompt = dialogTitled(QStringLiteral("Autorización de supervisor"));
        QVERIFY(prompt);
        QLineEdit* key = prompt->findChild<QLineEdit*>();
        QVERIFY(key);
        // The key is typed in front of others, so the field must mask it.
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        key->setText(typed);
        if (how == QLatin1String("validar"))
            screentest::button(prompt, QStringLiteral("Validar"))->click();
        else if (how == QLatin1String("enter"))
            QTest::keyClick(key, Qt::Key_Return);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(key, Qt::Key_Escape);
        else
            screentest::button(prompt, QStringLiteral("Cancelar"))->click();
        // A wrong key and a cancelled prompt give the same message, and in both cases the form
        // stays shut.
        if (!opens) {
            QVERIFY(waitUntil([&] { return hasBar(QStringLiteral("Clave incorrecta o cancelado.")); }));
            QVERIFY(!dialogOpen(QStringLiteral("Editar nota (LOCAL)")));
            return;
        }
        QDialog* sheet = dialogTitled(QStringLiteral("Editar nota (LOCAL)"));
        QVERIFY(sheet);
        screentest::button(sheet, QStringLiteral("Cancelar"))->click();
        Fixture::settle();
        QCOMPARE(notes().first().id, id);
        // The key must not end up in the console output, where it could be read later.
        QVERIFY(!fx.consoleHas(configured));
    }

    // Without a configured key no key could be right: the prompt asks for none and says where
    // the key is set, instead of reporting a wrong key.
    void withoutAKeyThePromptSaysWhereToSetIt() {
        AppSettings settings = AppSettings::current();
        // A key of nothing but blanks counts as no key at all. Since blanks around the typed key
        // are ignored, it could otherwise be matched by an empty entry.
        settings.supervisorKey = QStringLiteral("  ");
        AppSettings::setCurrent(settings);
        addNote(QStringLiteral("2021001"), QStringLiteral("Dra. Ruiz"));
        composer->editLocalNote(notes().first());
        QDialog* prompt = dialogTitled(QStringLiteral("Autorización de supervisor"));
        QVERIFY(prompt);
        QVERIFY(!prompt->findChild<QLineEdit*>());
        QVERIFY(!screentest::textContaining(prompt, QStringLiteral("supervisorKey")).isEmpty());
        // The file's whole path, to read and to copy as it stands.
        auto* path = prompt->findChild<WrappingText*>();
        QVERIFY(path);
        const QString file = QDir::toNativeSeparators(AppSettings::defaultFilePath());
        QCOMPARE(path->toPlainText(), file);
        QCOMPARE(path->accessibleName(), file);
        // Copies by way of the selection, as a user would. A path that wraps over several lines on
        // screen must reach the clipboard as one line, without added breaks, or it could not be
        // pasted into a file manager.
        path->selectAll();
        path->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), file);
        screentest::button(prompt, QStringLiteral("Entendido"))->click();
        QVERIFY(
            waitUntil([] { return !dialogOpen(QStringLiteral("Autorización de supervisor")); }));
        Fixture::settle();
        // Closing this notice is no failed attempt: no message about a wrong key follows, and the
        // form does not open either.
        QVERIFY(!hasBar(QStringLiteral("Clave incorrecta o cancelado.")));
        QVERIFY(!dialogOpen(QStringLiteral("Editar nota (LOCAL)")));
    }

    void editWritesOnlyTheThreeColumns() {
        // The note starts out as already uploaded, so the test can see whether a local edit
        // changes that mark.
        const qint64 id = addNote(QStringLiteral("2021001"), QStringLiteral("Dra. Ruiz"), true);
        const Note before = notes().first();
        composer->editLocalNote(before);
        QDialog* prompt = dialogTitled(QStringLiteral("Autorización de supervisor"));
        QVERIFY(prompt);
        prompt->findChild<QLineEdit*>()->setText(QStringLiteral("Sup3rClave42x"));
        screentest::button(prompt, QStringLiteral("Validar"))->click();
        QDialog* sheet = dialogTitled(QStringLiteral("Editar nota (LOCAL)"));
        QVERIFY(sheet);
        // The two single-line fields are told apart by their order in the form: the department
        // first, the tratante second. A new line field in the form would upset this, which the
        // count of two guards against.
        QList<QLineEdit*> lines = sheet->findChildren<QLineEdit*>();
        QCOMPARE(lines.size(), 2);
        // The fields are treated differently: blanks around the department are cut, a tratante of
        // blanks becomes an empty text and not null, and the note's text is kept exactly, with its
        // breaks and indentation.
        lines[0]->setText(QStringLiteral("  Consultorio de Nutrición "));
        lines[1]->setText(QStringLiteral("   "));
        sheet->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("\n  Texto nuevo \n"));
        screentest::button(sheet, QStringLiteral("Guardar cambios"))->click();
        QVERIFY(waitUntil([&] { return hasBar(QStringLiteral("Nota local actualizada.")); }));
        const Note after = notes().first();
        QCOMPARE(after.id, id);
        QCOMPARE(after.departamento, QStringLiteral("Consultorio de Nutrición"));
        QCOMPARE(after.tratante, std::optional<QString>(QString()));
        QCOMPARE(after.cuerpo, QStringLiteral("\n  Texto nuevo \n"));
        // What the form does not offer stays as it was: the student, the creation time and the
        // upload mark. No request goes out, in keeping with the "LOCAL" in the form's title.
        QCOMPARE(after.matricula, before.matricula);
        QCOMPARE(after.createdAt, before.createdAt);
        QVERIFY(after.synced);
        QCOMPARE(posts(), size_t(0));
    }

    // --- The student on screen

    // A note begun is not dropped on one tap: the back arrow, "Ir al inicio" and closing the
    // window ask first ("Seguir editando" keeps every field and attachment), and while the
    // question is open a second request keeps the page. An empty composer, or a department
    // chosen with nothing typed, leaves at once; attachments alone count as work.
    void leavingWithANoteBegunAsks_data() { Fixture::leaveWays(); }
    void leavingWithANoteBegunAsks() {
        QFETCH(QString, how);
        // Leaving may delete the page. A QPointer turns null when that happens, so leftBy() can be
        // given it without the risk of a dangling pointer.
        const QPointer<Page> page = ws;
        choose(QStringLiteral("Departamento / área *"), QStringLiteral("Consultorio médico"));
        // Choosing a department is no work worth asking about, so the page would close at once
        // here.
        QVERIFY(!ws->discardQuestion());
        const QString picked = fx.dir->filePath(QStringLiteral("receta.pdf"));
        QFile file(picked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("receta");
        file.close();
        FileChooser::setHook([&](FileChooser::Kind, const FileChooser::Options&) {
            return FileChooser::Result::chosen({picked});
        });
        composerButton(QStringLiteral("Adjuntar archivo(s) (opcional)"))->click();
        QVERIFY(waitUntil([&] { return composer->adjuntos().size() == 1; }));
        // One attachment and no text is enough for the question to be asked.
        QVERIFY(ws->discardQuestion());
        type(QStringLiteral("Cuerpo de la nota *"), QStringLiteral("Dolor de cabeza."));

        const QString title = QStringLiteral("¿Descartar la nota?");
        fx.requestLeave(how);
        QVERIFY(fx.waitDialog(title));
        // Tries each way of leaving while the question is still open. None may get past it: the
        // page stays on top and the window stays open.
        fx.requestLeaveEveryWay();
        Fixture::settle();
        QCOMPARE(fx.top(), static_cast<Page*>(ws));
        QVERIFY(fx.window->isVisible());
        screentest::button(fx.waitDialog(title), QStringLiteral("Seguir editando"))->click();
        QVERIFY(waitUntil([&] { return !fx.openDialog(); }));
        Fixture::settle();
        QCOMPARE(fx.top(), static_cast<Page*>(ws));
        QCOMPARE(typed(QStringLiteral("Cuerpo de la nota *")), QStringLiteral("Dolor de cabeza."));
        QCOMPARE(composer->adjuntos().size(), 1);

        // The same way out a second time, now answered with "Descartar". Having kept the note once
        // must not block leaving later.
        fx.requestLeave(how);
        QDialog* question = fx.waitDialog(title);
        QVERIFY(question);
        screentest::button(question, QStringLiteral("Descartar"))->click();
        QVERIFY(waitUntil([&] { return fx.leftBy(how, page); }));
    }

    // Every record written from the workspace lands on the student the search found: the note
    // and its upload, the tests and the dental chart with the student's name, an appointment,
    // "Editar carnet" and the note's PDF. A name, or part of one, is matched as a person reads
    // it, locally and in the cloud; one student of a search that asked both is used. Several,
    // or any of a search whose cloud part failed, are listed for the clinician to pick, and
    // nothing is filed until they do; the pick answers that search only.
    void recordsLandOnTheStudentFound_data() {
        QTest::addColumn<QStringList>("local"); // "matrícula|name" per local card
        QTest::addColumn<QStringList>("cloud"); // the same, per cloud card
        QTest::addColumn<bool>("cloudDown");    // the backend's name search is unreachable
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("pick");      // the matrícula picked from the list, if asked
        QTest::addColumn<QString>("matricula"); // empty: nothing may be filed
        QTest::addColumn<QString>("nombre");
        // Takes plain literals and converts them from UTF-8, so the names keep their accents and
        // the rows below stay short.
        const auto row = [](const char* what, QStringList local, QStringList cloud, bool down,
                            const char* search, const char* pick, const char* matricula,
                            const char* nombre) {
            QTest::newRow(what) << local << cloud << down << QString::fromUtf8(search)
                                << QString::fromUtf8(pick) << QString::fromUtf8(matricula)
                                << QString::fromUtf8(nombre);
        };
        row("one local match", {"3030303|Lía Mar"}, {}, false, "Lía Mar", "", "3030303", "Lía Mar");
        // The card's matrícula was stored with a trailing blank. The student must come out without
        // it, or the note would be filed under a different matrícula.
        row("one local match kept with a blank", {"3030303 |Lía Mar"}, {}, false, "lía mar", "",
            "3030303", "Lía Mar");
        row("one cloud match", {}, {"2021001|Tavio Runel"}, false, "Tavio Runel", "", "2021001",
            "Tavio Runel");
        row("local and cloud card of one student", {"2021001|Tavio Runel"}, {"2021001|Tavio Runel"},
            false, "Tavio Runel", "", "2021001", "Tavio Runel");
        // One local match would normally be enough, but with the cloud out of reach others of the
        // same name cannot be ruled out, so even a single candidate has to be confirmed.
        row("cloud unreachable, one local namesake: asked", {"2021099|Tavio Runel"},
            {"2021001|Tavio Runel", "2021099|Tavio Runel"}, true, "Tavio Runel", "2021099",
            "2021099", "Tavio Runel");
        // Three cards but two students: the local card and one of the cloud cards share a
        // matrícula and are merged, which leaves two to choose from.
        row("two cloud namesakes and one local: asked", {"2021099|Tavio Runel"},
            {"2021001|Tavio Runel", "2021099|Tavio Runel"}, false, "Tavio Runel", "2021099",
            "2021099", "Tavio Runel");
        row("a local and a cloud card of different students: asked", {"2021077|Tavio Runel"},
            {"2021001|Tavio Runel"}, false, "Tavio Runel", "2021001", "2021001", "Tavio Runel");
        row("two local cards: asked", {"3030301|Lía Mar", "3030302|Lía Mar"}, {}, false, "Lía Mar",
            "3030302", "3030302", "Lía Mar");
        row("part of a name, one student", {"3030303|Lía Mar"}, {"2021001|Tavio Runel"}, false,
            "Tavio", "", "2021001", "Tavio Runel");
        row("part of a name, two students: asked", {},
            {"2021001|Tavio Runel", "2021005|Tavio Sotil"}, false, "tavio", "2021005", "2021005",
            "Tavio Sotil");
        // A card that matches the whole name does not win over one that merely contains it; both
        // are offered.
        row("part beside a whole match: asked", {"2021077|Tavio Runel Quiroga"},
            {"2021001|Tavio Runel"}, false, "Tavio Runel", "2021077", "2021077",
            "Tavio Runel Quiroga");
        row("no card of that name", {}, {"2021001|Tavio Runel"}, false, "Nadie Conocido", "", "",
            "");
        row("cloud unreachable, no local card", {}, {"2021001|Tavio Runel"}, true, "Tavio Runel",
            "", "", "");
        // Case, accents and a doubled blank make no difference to the match, while the name shown
        // afterwards is the one on the card.
        row("accents and case, local", {"3030303|Ánxel Bórea Sotil"}, {}, false,
            "ANXEL  borea sotil", "", "3030303", "Ánxel Bórea Sotil");
        row("accents and case, cloud", {}, {"2021003|Ánxel Bórea Sotil"}, false,
            "anxel BÓREA Sotil", "", "2021003", "Ánxel Bórea Sotil");
        row("matrícula, cloud card", {}, {"2021001|Tavio Runel"}, false, "2021001", "", "2021001",
            "Tavio Runel");
        // A matrícula needs no card: the note can be filed under it, and "Paciente" stands in
        // where a name is called for.
        row("matrícula without any card", {}, {}, false, "2029999", "", "2029999", "Paciente");
    }
    void recordsLandOnTheStudentFound() {
        QFETCH(QStringList, local);
        QFETCH(QStringList, cloud);
        QFETCH(bool, cloudDown);
        QFETCH(QString, search);
        QFETCH(QString, pick);
        QFETCH(QString, matricula);
        QFETCH(QString, nombre);
        for (const QString& c : cloud) {
            const QStringList parts = c.split(QLatin1Char('|'));
            // Starts from a complete sample card and replaces what identifies the student, so the
            // cards differ in matrícula, name and id. The id is built from the matrícula, which
            // keeps the cards apart on the backend.
            OJson card = apitest::sampleCard();
            card["matricula"] = parts[0].toStdString();
            card["nombreCompleto"] = parts[1].toStdString();
            card["id"] = "carnet:" + parts[0].toStdString();
            fx.backend.api().seedCard(card);
        }
        for (const QString& c : local) {
            const QStringList parts = c.split(QLatin1Char('|'));
            runTask(fx.db->into(fx.db->healthRecords)
                        .insert(HealthRecordsCompanion::insert(parts[0], parts[1],
                                                               QStringLiteral("l@x"))));
        }
        // Cuts off the name search alone. Uploads still work, so a note saved after the pick is
        // expected to be synced in this case as well.
        if (cloudDown)
            fx.backend.scriptAlways("GET", "/carnet/search", Behaviour::dropped());
        ws->matriculaField()->setText(search);
        runTask(ws->buscarNotasMatricula());
        Fixture::settle();
        // Fills the same fields as fillMedicalNote() but leaves the search field alone: changing
        // its text would discard the student the search found.
        auto fillNote = [&] {
            choose(QStringLiteral("Departamento / área *"), QStringLiteral("Consultorio médico"));
            type(QStringLiteral("Tratante *"), QStringLiteral("Dra. Ruiz"));
            type(QStringLiteral("Diagnóstico *"), QStringLiteral("Caries"));
            choose(QStringLiteral("Consulta *"), QStringLiteral("Primera vez"));
            type(QStringLiteral("Cuerpo de la nota *"), QStringLiteral("Revisión."));
        };
        // Before a student is known nothing is filed, and the launches open nothing.
        if (matricula.isEmpty() || !pick.isEmpty()) {
            QVERIFY(!ws->student());
            QVERIFY(!ws->studentHint().isEmpty());
            // The composer repeats the workspace's hint behind a prefix, with the first letter in
            // lower case: "Ningún carnet…" becomes "Falta el estudiante: ningún carnet…".
            const QString hint = ws->studentHint();
            QVERIFY2(
                screentest::readingOrder(composer).contains(
                    QStringLiteral("Falta el estudiante: ") + hint.left(1).toLower() + hint.mid(1)),
                qPrintable(screentest::readingOrder(composer).join(" | ")));
            // Everything else is filled in, so the missing student is the one reason left for the
            // save to be refused.
            fillNote();
            save();
            QDialog* dialog = dialogTitled(QStringLiteral("Falta el estudiante"));
            QVERIFY(dialog);
            QVERIFY2(screentest::texts(dialog).contains(ws->studentHint()),
                     qPrintable(screentest::texts(dialog).join(" | ")));
            screentest::button(dialog, QStringLiteral("OK"))->click();
            QVERIFY(waitUntil([&] { return !dialogOpen(QStringLiteral("Falta el estudiante")); }));
            QVERIFY(notes().isEmpty());
            QCOMPARE(posts(), size_t(0));
            // The task ends by itself without opening the appointment form, so it can be waited
            // for here. Further down, with a student known, it stays open as long as the form
            // does.
            runTask(ws->agendarCita());
            QCOMPARE(fx.top(), static_cast<Page*>(ws));
            choose(QStringLiteral("Departamento / área *"),
                   QStringLiteral("Departamento psicopedagógico"));
            composerButton(QStringLiteral("Aplicar Tests Psicológicos"))->click();
            Fixture::settle();
            QCOMPARE(fx.top(), static_cast<Page*>(ws));
            QVERIFY(hasBar(ws->studentHint()));
        }
        if (matricula.isEmpty()) {
            QVERIFY(ws->candidates().isEmpty());
            // The two hints must differ. When the cloud could not be asked, the search may be
            // worth repeating; when it was asked and found nothing, another name or a matrícula is
            // needed.
            QCOMPARE(ws->studentHint(),
                     cloudDown ? QStringLiteral("No se pudo buscar «") + search +
                                     QStringLiteral("» en la nube. Reintenta o busca por "
                                                    "matrícula.")
                               : QStringLiteral("Ningún carnet coincide con «") + search +
                                     QStringLiteral("». Busca por matrícula o con otro nombre."));
            return;
        }
        const QString warning = QStringLiteral(
            "No se pudo buscar en la nube: puede haber otros estudiantes con este nombre");
        if (!pick.isEmpty()) {
            // The list names each student with their matrícula (and, when the cloud could not
            // be asked, says others may carry the name); picking one loads them.
            QCOMPARE(ws->candidates().size(), cloudDown ? 1 : 2);
            QCOMPARE(screentest::visibleTexts(ws).contains(warning), cloudDown);
            // The choices are buttons whose name starts with the student's name and matrícula and
            // may go on after that, hence startsWith(). Hidden buttons are passed over.
            QAbstractButton* choice = nullptr;
            for (QAbstractButton* b : ws->findChildren<QAbstractButton*>())
                if (b->isVisibleTo(ws) &&
                    b->accessibleName().startsWith(nombre + QStringLiteral(" · Matrícula ") + pick))
                    choice = b;
            QVERIFY(choice);
            choice->click();
            QVERIFY(waitUntil([&] { return ws->student().has_value(); }));
            QVERIFY(waitUntil([&] { return !ws->isLoading(); }));
            Fixture::settle();
        }
        QVERIFY(ws->student());
        QCOMPARE(ws->student()->matricula, matricula);
        // A student without a card has no name, and the comparison puts "Paciente" in its place,
        // as the pages opened later do.
        QCOMPARE(ws->student()->nombre.value_or(QStringLiteral("Paciente")), nombre);
        // The composer names the student before anything is saved.
        const QString line = nombre == QLatin1String("Paciente")
                                 ? QStringLiteral("Estudiante: matrícula ") + matricula
                                 : QStringLiteral("Estudiante: ") + nombre +
                                       QStringLiteral(" · Matrícula ") + matricula;
        QVERIFY2(screentest::readingOrder(composer).contains(line),
                 qPrintable(screentest::readingOrder(composer).join(" | ")));

        // An appointment is booked for the student.
        auto booking = ws->agendarCita();
        QVERIFY(waitUntil([&] { return qobject_cast<CitaFormScreen*>(fx.top()) != nullptr; }));
        QCOMPARE(qobject_cast<CitaFormScreen*>(fx.top())->matricula(), matricula);
        fx.nav()->pop();
        QVERIFY(waitUntil([&] { return fx.top() == ws; }));
        runTask(std::move(booking));

        // The tests and the dental chart open for the student, by name.
        choose(QStringLiteral("Departamento / área *"),
               QStringLiteral("Departamento psicopedagógico"));
        composerButton(QStringLiteral("Aplicar Tests Psicológicos"))->click();
        QVERIFY(waitUntil([&] { return fx.top() != ws; }));
        auto* tests = qobject_cast<TestSelectionScreen*>(fx.top());
        QVERIFY(tests);
        QCOMPARE(tests->matricula(), matricula);
        QCOMPARE(tests->nombreCompleto(), nombre);
        QVERIFY(
            screentest::readingOrder(tests).contains(QStringLiteral("Matrícula: ") + matricula));
        fx.nav()->pop();
        QVERIFY(waitUntil([&] { return fx.top() == ws; }));
        choose(QStringLiteral("Departamento / área *"),
               QStringLiteral("Consultorio de Odontología"));
        composerButton(QStringLiteral("Crear odontograma"))->click();
        QVERIFY(waitUntil([&] { return fx.top() != ws; }));
        auto* chart = qobject_cast<OdontogramScreen*>(fx.top());
        QVERIFY(chart);
        QCOMPARE(chart->matricula(), matricula);
        fx.nav()->pop();
        QVERIFY(waitUntil([&] { return fx.top() == ws; }));

        // "Editar carnet" opens the student's card.
        screentest::button(ws, QStringLiteral("Editar carnet"))->click();
        QVERIFY(waitUntil([&] { return fx.top() != ws; }));
        auto* card = qobject_cast<FormScreen*>(fx.top());
        QVERIFY(card);
        QCOMPARE(card->text(QStringLiteral("matricula")), matricula);
        // The card's form fills itself in after opening. Waiting for that keeps the page from
        // being closed in the middle of loading.
        QVERIFY(waitUntil([&] { return !card->isPrefilling(); }));
        fx.nav()->pop();
        QVERIFY(waitUntil([&] { return fx.top() == ws; }));

        // The note and its upload.
        fillNote();
        save();
        QVERIFY(waitSaved());
        QCOMPARE(notes().size(), 1);
        QCOMPARE(notes()[0].matricula, matricula);
        QVERIFY(notes()[0].synced);
        QCOMPARE(text(bodyOf(fx.backend.requests("POST", "/notas").at(0)), "matricula"), matricula);
        // The search field keeps what was searched, even when that was a name, although the note
        // went to the matrícula.
        QCOMPARE(ws->searchText(), search);
        // The rest needs a student with a card, so the row without one ends here.
        if (nombre == QLatin1String("Paciente"))
            return;

        // The workspace lists the new note, and its PDF is named after the student.
        QVERIFY(waitUntil([&] { return ws->localNotes().size() == 1; }));
        QString suggested;
        // Notes the suggested file name and then cancels, so the name can be checked without a PDF
        // being written.
        FileChooser::setHook([&](FileChooser::Kind, const FileChooser::Options& o) {
            suggested = o.suggestedName;
            return FileChooser::Result::cancelled();
        });
        // Looked up again on each turn of the wait, since the list may still be filling. The
        // card's title sets the local copies apart from other lists on the page.
        NoteTileHeader* tile = nullptr;
        QVERIFY(waitUntil([&] {
            for (SectionCard* card : ws->findChildren<SectionCard*>())
                if (card->title() == QStringLiteral("Respaldo LOCAL") && card->isVisibleTo(ws))
                    for (NoteTileHeader* header : card->findChildren<NoteTileHeader*>())
                        tile = header;
            return tile != nullptr;
        }));
        // Opens the note's entry, which brings its export button into view; the loop after it
        // takes the visible one.
        tile->click();
        QAbstractButton* exportButton = nullptr;
        for (QAbstractButton* b : screentest::buttons(ws, QStringLiteral("Exportar / Imprimir")))
            if (b->isVisibleTo(ws))
                exportButton = b;
        QVERIFY(exportButton);
        exportButton->click();
        QDialog* sheet = dialogTitled(QStringLiteral("Exportar / Imprimir"));
        QVERIFY(sheet);
        screentest::button(sheet, QStringLiteral("Exportar PDF"))->click();
        QVERIFY(waitUntil([&] { return !suggested.isEmpty(); }));
        QCOMPARE(suggested,
                 QStringLiteral("nota_") + matricula + QStringLiteral("_Consultorio médico.pdf"));
        if (pick.isEmpty())
            return;

        // The pick answered one search: another search, then the same name, asks again.
        ws->matriculaField()->setText(QStringLiteral("2021003"));
        runTask(ws->buscarNotasMatricula());
        QCOMPARE(ws->studentMatricula(), QStringLiteral("2021003"));
        ws->matriculaField()->setText(search);
        runTask(ws->buscarNotasMatricula());
        QVERIFY(!ws->student());
        QVERIFY(!ws->candidates().isEmpty());
        QVERIFY(notes().size() == 1);
    }

    // A note begun belongs to the student on the page when its first character was typed (or,
    // begun with no one on the page, to the first student a search decides): another student
    // on the page asks whether to discard it, and it is saved for the other one only when the
    // clinician says so.
    void aDraftStaysWithItsStudent_data() {
        // Each walk is one path through the questions: discard at the first, keep and return to
        // the first student, keep and back out at the second question, keep and save for the other
        // student, or begin with no student at all.
        QTest::addColumn<QString>("walk");
        QTest::addColumn<QString>("savedFor"); // the matrícula of the note stored; "" for none
        QTest::newRow("discarded when asked") << "discard" << "";
        QTest::newRow("kept, saved once its student is back") << "keep, back" << "2021001";
        QTest::newRow("kept, not saved for the other student unless asked")
            << "keep, keep editing" << "";
        QTest::newRow("kept, saved for the other student when asked") << "keep, for Maira"
                                                                       << "2021002";
        QTest::newRow("begun with no one on the page") << "no one first" << "2021002";
    }
    void aDraftStaysWithItsStudent() {
        QFETCH(QString, walk);
        QFETCH(QString, savedFor);
        fx.backend.api().addDemoRecords();
        const auto searchFor = [&](const QString& text) {
            ws->matriculaField()->setText(text);
            runTask(ws->buscarNotasMatricula());
            Fixture::settle();
        };
        const QString question = QStringLiteral("¿Descartar la nota?");
        const QString draft = QStringLiteral("Refiere insomnio.");
        // Except in the last row, the first student is searched before anything is typed, which
        // ties the draft to them.
        if (walk != QLatin1String("no one first"))
            searchFor(QStringLiteral("2021001"));
        // Passes the search text as it stands, so filling the form does not alter it and the
        // student found stays on the page.
        fillMedicalNote(ws->searchText());
        type(QStringLiteral("Cuerpo de la nota *"), draft);
        searchFor(QStringLiteral("2021002"));
        if (walk == QLatin1String("no one first")) {
            QVERIFY(!dialogOpen(question));
            // A draft without an owner goes to the first student a search finds. Nobody loses a
            // note this way, so there is nothing to ask.
            QCOMPARE(composer->draftStudent()->matricula, QStringLiteral("2021002"));
        } else {
            QDialog* asked = fx.waitDialog(question);
            QVERIFY(asked);
            QVERIFY(screentest::texts(asked).contains(
                QStringLiteral("Hay una nota sin guardar para Tavio Runel · Matrícula 2021001: "
                               "¿descartarla?")));
            const bool discard = walk == QLatin1String("discard");
            screentest::button(asked, discard ? QStringLiteral("Descartar")
                                              : QStringLiteral("Conservar"))
                ->click();
            QVERIFY(waitUntil([&] { return !dialogOpen(question); }));
            if (discard) {
                QVERIFY(waitUntil([&] { return !composer->hasWork(); }));
                QCOMPARE(typed(QStringLiteral("Cuerpo de la nota *")), QString());
                QVERIFY(notes().isEmpty());
                return;
            }
            QCOMPARE(typed(QStringLiteral("Cuerpo de la nota *")), draft);
            // While the draft and the page belong to different students, the composer says so and
            // names both.
            QVERIFY(screentest::readingOrder(composer).contains(
                QStringLiteral("Nota de Tavio Runel · Matrícula 2021001, no de Maira Quendel "
                               "Ortiz · Matrícula 2021002: búscalo de nuevo para guardarla.")));
            const QString whose = QStringLiteral("¿Para quién es la nota?");
            // Keeping the draft did not settle whose it is, so saving has to ask once more before
            // anything is stored.
            save();
            QDialog* which = fx.waitDialog(whose);
            QVERIFY(which);
            const bool forMaira = walk == QLatin1String("keep, for Maira");
            screentest::button(which, forMaira ? QStringLiteral("Guardar para Maira Quendel Ortiz")
                                               : QStringLiteral("Seguir editando"))
                ->click();
            QVERIFY(waitUntil([&] { return !dialogOpen(whose); }));
            if (!forMaira) {
                QVERIFY(!composer->isSaving());
                QVERIFY(notes().isEmpty());
                if (walk == QLatin1String("keep, keep editing"))
                    return;
                // Its student again: no question, and the note is theirs.
                searchFor(QStringLiteral("2021001"));
                QVERIFY(!dialogOpen(question));
                save();
            }
        }
        if (walk == QLatin1String("no one first"))
            save();
        // Waits for the row first. waitSaved() also returns true when no save has started yet, so
        // on its own it could let the checks run too early.
        QVERIFY(waitUntil([&] { return notes().size() == 1; }));
        QVERIFY(waitSaved());
        QCOMPARE(notes().size(), 1);
        QCOMPARE(notes()[0].matricula, savedFor);
        QVERIFY(notes()[0].cuerpo.contains(draft));
        QCOMPARE(text(bodyOf(fx.backend.requests("POST", "/notas").at(0)), "matricula"), savedFor);
    }

    // Text typed after a search names no one yet: until it is searched, the search text is
    // the matrícula, never the student of the earlier search.
    void textTypedSinceTheSearchIsNotTheFoundStudent() {
        OJson cloud = apitest::sampleCard();
        cloud["nombreCompleto"] = "Tavio Runel";
        fx.backend.api().seedCard(cloud);
        ws->matriculaField()->setText(QStringLiteral("Tavio Runel"));
        runTask(ws->buscarNotasMatricula());
        QCOMPARE(ws->studentMatricula(), QStringLiteral("2021001"));
        // One changed text is enough to drop the student found: the matrícula now follows what is
        // typed, and fromCard is false because no card has been looked up for it.
        ws->matriculaField()->setText(QStringLiteral("2021002"));
        QCOMPARE(ws->studentMatricula(), QStringLiteral("2021002"));
        QVERIFY(!ws->student()->fromCard);
    }

    // --- One upload per saved note

    // The composer's upload and a synchronisation run never both send one note, and an edit
    // made while the note is uploading is not marked as uploaded: it goes with the next run.
    // Either way the backend ends with exactly one copy of the note, holding its last text.
    void savedNoteReachesTheBackendOnce_data() {
        // "run" lets a full synchronisation start while the composer's upload is open; "edit"
        // changes the stored text in that time. Both could end in a second copy, or in an old text
        // marked as sent.
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("a run starts during the upload") << "run";
        QTest::newRow("the note is edited during the upload") << "edit";
    }
    void savedNoteReachesTheBackendOnce() {
        QFETCH(QString, meanwhile);
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        fillMedicalNote();
        save();
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        QCOMPARE(notes().size(), 1);
        const qint64 id = notes()[0].id;
        QString last = notes()[0].cuerpo;
        if (meanwhile == QLatin1String("run")) {
            // The run finds the note but leaves it to the upload under way: it counts neither as
            // sent nor as failed, and the number of requests stays at one.
            const SyncResult during = runTask(SyncService(fx.db.get()).syncAll());
            QCOMPARE(during.notasSynced + during.notasFailed, 0);
            QCOMPARE(posts(), size_t(1));
        } else {
            // Sets the text alone, so the other columns, the upload id among them, keep their
            // values.
            NotesCompanion edit;
            edit.cuerpo = last = QStringLiteral("Diagnóstico: Faringitis\nConsulta: Primera "
                                                "vez\n\nReposo y líquidos.\n");
            runTask(fx.db->update(fx.db->notes).where(fx.db->notes.id, id).write(edit));
        }
        fx.backend.releaseHung();
        QVERIFY(waitSaved());
        // In the "run" case the first upload delivered the current text and the note is marked. In
        // the "edit" case the text sent is no longer the text stored, so the note stays pending.
        QCOMPARE(notes()[0].synced, meanwhile == QLatin1String("run"));
        // Sends the edited note; in the "run" case nothing is left to send. The single copy on the
        // backend shows that the second upload replaced the first, as both went out under the same
        // id.
        runTask(SyncService(fx.db.get()).syncAll());
        QVERIFY(notes()[0].synced);
        const auto stored = fx.backend.api().notes("2021001");
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(qs(stored[0]["id"].get<std::string>()), *notes()[0].uploadId);
        QCOMPARE(notes()[0].id, id);
        QCOMPARE(qs(stored[0]["cuerpo"].get<std::string>()), last);
    }

    // "Sincronizar notas pendientes" marks what it sent: a supervisor's edit made while the
    // upload was open stays pending, is not counted as sent, and goes with the next upload.
    void pendingUploadLeavesAnEditMadeMeanwhilePending() {
        // One pending note is enough: as its text changes during the upload, none of the notes
        // sent can be marked, and the summary is the one for no success at all, although the
        // backend did answer.
        const qint64 id = addNote(QStringLiteral("2021001"), QStringLiteral("Dra. Ruiz"));
        fx.backend.scriptOnce("POST", "/notas", Behaviour::hung());
        composerButton(QStringLiteral("Sincronizar notas pendientes"))->click();
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        NotesCompanion edit;
        edit.cuerpo = QStringLiteral("Texto corregido por la supervisora.");
        runTask(fx.db->update(fx.db->notes).where(fx.db->notes.id, id).write(edit));
        fx.backend.releaseHung();
        QVERIFY(waitUntil(
            [&] { return hasBar(QStringLiteral("❌ Error: No se pudo sincronizar ninguna nota")); },
            20s));
        QVERIFY(!hasBar(QStringLiteral("✅ 1 nota sincronizada correctamente")));
        QVERIFY(waitUntil([&] { return !ws->isLoading(); }));
        QVERIFY(!notes()[0].synced);
        // Clears the bar so that the next summary is not held back behind it.
        fx.window->snackHost()->dismissAll();
        composerButton(QStringLiteral("Sincronizar notas pendientes"))->click();
        QVERIFY(waitUntil([&] { return notes()[0].synced; }, 20s));
        const auto stored = fx.backend.api().notes("2021001");
        // The first upload had already left the old text on the backend. One copy with the
        // corrected text means the second upload overwrote it.
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(qs(stored[0]["cuerpo"].get<std::string>()),
                 QStringLiteral("Texto corregido por la supervisora."));
    }

    // --- Launches

    void launchesNeedAStudent_data() {
        // Both launches follow the same rule and differ in their wording and in the page they
        // open.
        QTest::addColumn<QString>("departamento");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("page");
        QTest::newRow("tests") << "Departamento psicopedagógico" << "Aplicar Tests Psicológicos"
                               << "Ingresa una matrícula para aplicar el test"
                               << "Tests Psicológicos";
        QTest::newRow("dental chart") << "Consultorio de Odontología" << "Crear odontograma"
                                      << "Ingresa una matrícula para crear el odontograma"
                                      << "Odontograma Profesional";
    }
    void launchesNeedAStudent() {
        QFETCH(QString, departamento);
        QFETCH(QString, button);
        QFETCH(QString, hint);
        QFETCH(QString, page);
        choose(QStringLiteral("Departamento / área *"), departamento);
        // The search field is still empty, so the launch shows a hint and the workspace stays on
        // top.
        composerButton(button)->click();
        QVERIFY(waitUntil([&] { return hasBar(hint); }));
        QCOMPARE(barNamed(hint)->background, QColor::fromRgba(0xFFFF9800));
        QCOMPARE(fx.top(), static_cast<Page*>(ws));
        // A typed matrícula is enough, no search is needed. The same button that just refused now
        // opens the page.
        ws->matriculaField()->setText(QStringLiteral("2021001"));
        composerButton(button)->click();
        QVERIFY(waitUntil([&] { return fx.top() != ws; }));
        // The type of the page on top decides which expectation applies: a dental chart is allowed
        // in that row alone, and any other page in the row for the tests.
        if (auto* chart = qobject_cast<OdontogramScreen*>(fx.top())) {
            QCOMPARE(page, QStringLiteral("Odontograma Profesional"));
            QCOMPARE(chart->matricula(), QStringLiteral("2021001"));
        } else {
            QCOMPARE(page, QStringLiteral("Tests Psicológicos"));
        }
    }
};

// Supplies main() and runs each test slot once per row of its _data slot, with init() and
// cleanup() around every row. The moc include after it is needed because a class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_MAIN(TestNoteComposer)
#include "test_note_composer.moc"
