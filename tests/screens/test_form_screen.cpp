// The health-card form on a real SQLite file and the stand-in backend: the save in new and edit
// mode (checks, duplicate in the cloud, local insert-or-update, upload body, what follows), the
// prefill paths, the two layouts and the switch between them, and the action bar.
#include "data/api_test_fixture.h"
#include "platform/json.h"
#include "data/cache_service.h"
#include "data/sync_guard.h"
#include "data/sync_service.h"
#include "models/carnet_options.h"
#include "screen_test_support.h"
#include "screens/shell/dashboard_card.h"
#include "screens/form_screen.h"
#include "screens/nueva_nota_screen.h"
#include "shell_fixture.h"
#include "ui/expansion_tile.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace std::chrono_literals;
using namespace shelltest;
using screentest::SnackRecorder;
using Behaviour = ScriptedBehaviour;

namespace {
using screentest::editorNamed;
using screentest::recordBars;
using screentest::shownChoice;
using screentest::visibleButtons;
// Short names for the two helpers that find a control by its label, type() for text and pick() for
// a choice. They are function pointers, so a call has to pass each argument: default arguments are
// not carried along.
constexpr auto type = screentest::typeInto;
constexpr auto pick = screentest::pickOption;

OJson bodyOf(const RecordedRequest& r) {
    return OJson::parse(r.body);
}
} // namespace

// Most tests open a form, fill it by its visible labels, press save and wait. They then compare
// what the save left behind: the messages in the bar, the requests the backend recorded, the rows
// in the local database and the values still in the form.
class TestFormScreen : public QObject {
    Q_OBJECT
private:
    Fixture f;

    // The window is resized before the form is created, so the form starts in the layout for that
    // width. With `existing` it is filled from the given card; with only a matrícula it looks for
    // the card itself. It is returned when the prefill is over, so tests can type without being
    // overwritten.
    FormScreen* openForm(int width, std::optional<QString> matricula = std::nullopt,
                         bool lock = false, std::optional<CarnetData> existing = std::nullopt) {
        f.window->resize(width, 800);
        auto* form = new FormScreen(f.db.get(), matricula, lock, existing);
        f.nav()->open(form);
        Fixture::settle();
        // The outer lambda gives QVERIFY a void function to return from, as openForm itself
        // returns a pointer. A prefill that never ends is recorded as a failure, and the form is
        // still returned.
        [&] { QVERIFY(waitUntil([&] { return !form->isPrefilling(); })); }();
        return form;
    }
    // The fill helpers reach fields by their label on screen, so the sections holding them must be
    // expanded first.
    void openAll(FormScreen* form) {
        for (auto* tile : form->findChildren<ExpansionTile*>())
            tile->setExpanded(true);
        Fixture::settle();
    }
    // Every required value of the wide layout, category "Otra…" with its free text.
    void fillWide(FormScreen* form, const QString& matricula) {
        openAll(form);
        type(form, QStringLiteral("Matrícula"), matricula);
        type(form, QStringLiteral("Nombre completo"), QStringLiteral("Lía Ñúñez"));
        type(form, QStringLiteral("Correo"), QStringLiteral("lia@alumnos.example"));
        type(form, QStringLiteral("Edad"), QStringLiteral("19"));
        pick(form, QStringLiteral("Sexo"), QStringLiteral("Femenino"));
        // The choice comes before its text: the "Otra categoría" editor belongs to the "Otra…"
        // option, and typing into it before the pick would find no field.
        pick(form, QStringLiteral("Categoría"), CarnetOptions::otra);
        type(form, QStringLiteral("Otra categoría"), QStringLiteral("Egresado"));
        pick(form, QStringLiteral("Programa"), QStringLiteral("Nutrición"));
        // With "No" the form does not ask for the kind of disability, so nothing has to be filled
        // for it here. "SI" would make that field required.
        pick(form, QStringLiteral("¿Discapacidad?"), QStringLiteral("No"));
        type(form, QStringLiteral("Alergias"), QStringLiteral("Ninguna"));
        pick(form, QStringLiteral("Tipo de sangre"), QStringLiteral("O +"));
        type(form, QStringLiteral("Enfermedad Crónico Degenerativa / Congénita"),
             QStringLiteral("Ninguna"));
        pick(form, QStringLiteral("Unidad médica"), QStringLiteral("ISSSTE"));
        type(form, QStringLiteral("Número de Afiliación (IMSS/ISSSTE/SEDENA/MARINA)"),
             QStringLiteral("A-1"));
        pick(form, QStringLiteral("¿Usa seguro universitario?"), QStringLiteral("Sí"));
        pick(form, QStringLiteral("¿Eres donante de órganos y tejidos?"), QStringLiteral("No"));
        type(form, QStringLiteral("Teléfono en caso de urgencia"), QStringLiteral("5551234567"));
        type(form, QStringLiteral("Nombre, parentesco y domicilio del contacto"),
             QStringLiteral("Mamá"));
    }
    // The eight choices of the wide layout (what a prefill from a local row leaves unset).
    void pickAllWide(FormScreen* form) {
        pick(form, QStringLiteral("Sexo"), QStringLiteral("Femenino"));
        // "Académico" is a listed option, so unlike in fillWide no free text has to follow.
        pick(form, QStringLiteral("Categoría"), QStringLiteral("Académico"));
        pick(form, QStringLiteral("Programa"), QStringLiteral("Nutrición"));
        pick(form, QStringLiteral("¿Discapacidad?"), QStringLiteral("No"));
        pick(form, QStringLiteral("Tipo de sangre"), QStringLiteral("O +"));
        pick(form, QStringLiteral("Unidad médica"), QStringLiteral("ISSSTE"));
        pick(form, QStringLiteral("¿Usa seguro universitario?"), QStringLiteral("Sí"));
        pick(form, QStringLiteral("¿Eres donante de órganos y tejidos?"), QStringLiteral("No"));
    }
    // Every required value of the standard layout.
    void fillStandard(FormScreen* form, const QString& matricula) {
        // The standard layout words some questions differently from the wide one, such as
        // "Programa académico" for "Programa" and "Discapacidad" for "¿Discapacidad?". Each fill
        // helper therefore works only with the layout it was written for.
        openAll(form);
        type(form, QStringLiteral("Matrícula"), matricula);
        type(form, QStringLiteral("Nombre completo"), QStringLiteral("Ra"));
        type(form, QStringLiteral("Correo"), QStringLiteral("r@x.example"));
        type(form, QStringLiteral("Edad"), QStringLiteral("20"));
        pick(form, QStringLiteral("Sexo"), QStringLiteral("Otro"));
        pick(form, QStringLiteral("Categoría"), QStringLiteral("Académico"));
        pick(form, QStringLiteral("Programa académico"), QStringLiteral("Economía"));
        pick(form, QStringLiteral("Discapacidad"), QStringLiteral("No"));
        pick(form, QStringLiteral("Tipo de sangre"), QStringLiteral("Desconozco"));
        pick(form, QStringLiteral("¿Es donante de órganos?"), QStringLiteral("Sí"));
        pick(form, QStringLiteral("Unidad médica de adscripción"), QStringLiteral("Ninguno"));
        pick(form, QStringLiteral("Uso del seguro"), QStringLiteral("No"));
        type(form, QStringLiteral("Teléfono de urgencia"), QStringLiteral("1"));
        type(form, QStringLiteral("Nombre, parentesco y domicilio del contacto"),
             QStringLiteral("P"));
    }
    // Only starts the save, which goes on in the event loop; callers wait with waitSaved or for a
    // dialog. A failed check here returns from this helper alone, and the test that called it
    // continues.
    void pressSave(FormScreen* form) {
        QAbstractButton* save = screentest::button(form, QStringLiteral("Guardar carnet"));
        QVERIFY(save && save->isEnabled());
        save->click();
    }
    // True as soon as the form is idle, which is also the case after a save that was refused. It
    // says nothing about success, so each test checks rows, requests or messages afterwards.
    bool waitSaved(FormScreen* form) {
        return waitUntil([&] { return !form->isSaving() && !form->isLoading(); }, 30s);
    }
    // Reads the database anew on each call. A list kept from an earlier call does not show later
    // changes.
    QList<HealthRecord> rows() { return runTask(f.db->getAllRecordsWithSyncStatus()); }

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        // Each test starts with an online session; the offline tests replace the token after this.
        f.signInAs(QStringLiteral("admin"));
    }
    void cleanup() { f.endTest(); }

    void newCardIsStoredUploadedAndTheFormCleared() {
        FormScreen* form = openForm(1280);
        QCOMPARE(form->currentLayout(), FormScreen::Layout::Wide);
        QVERIFY(!form->matriculaLocked());
        auto snacks = recordBars(f.window);
        // The list is shared with the lambda below, which stays connected to the bar host after
        // this function returns. A plain local list would be gone by then.
        auto details = std::make_shared<QStringList>();
        connect(f.window->snackHost(), &SnackHost::barShown, this, [this, details] {
            details->append(f.window->snackHost()->current()->detail);
        });
        fillWide(form, QStringLiteral("2026100"));
        pressSave(form);
        QVERIFY(waitSaved(form));
        // The outcome stays the message; the form being ready again is its second line.
        QVERIFY(waitUntil([&] {
            return details->contains(QStringLiteral("Listo para capturar otro carnet"));
        }));
        QCOMPARE(snacks->first(), QStringLiteral("Carnet guardado y sincronizado con la nube"));
        // First and last message are the same: the form being cleared must not replace the outcome
        // of the save with another message.
        QCOMPARE(snacks->last(), QStringLiteral("Carnet guardado y sincronizado con la nube"));

        const auto posts = f.backend.requests("POST", "/carnet");
        QCOMPARE(posts.size(), size_t(1));
        const OJson body = bodyOf(posts[0]);
        // The whole body in its order, twenty members. Values that do not apply, such as the kind
        // of disability after "No", are sent all the same, and a new card carries no "id".
        QCOMPARE(apitest::keysOf(body),
                 (QStringList{"matricula", "nombreCompleto", "correo", "edad", "sexo", "categoria",
                              "programa", "discapacidad", "tipoDiscapacidad", "alergias",
                              "tipoSangre", "enfermedadCronica", "unidadMedica",
                              "numeroAfiliacion", "usoSeguroUniversitario", "donante",
                              "emergenciaTelefono", "emergenciaContacto", "expedienteNotas",
                              "expedienteAdjuntos"}));
        // The age is typed as the text "19" but has to go up as a JSON integer.
        QVERIFY(body["edad"].is_number_integer());
        QCOMPARE(body["edad"].get<int>(), 19);
        // The attachments travel as the text "[]", a JSON string, and not as an empty JSON array.
        // The local row holds the same text.
        QCOMPARE(body["expedienteAdjuntos"], OJson("[]"));
        // The free text takes the place of the "Otra…" option, which is never sent itself.
        QCOMPARE(body["categoria"], OJson("Egresado"));
        QCOMPARE(qs(body["nombreCompleto"].get<std::string>()), QStringLiteral("Lía Ñúñez"));
        QVERIFY(f.backend.requests("GET", "/carnet/2026100").size() >= 1); // duplicate check

        const QList<HealthRecord> stored = rows();
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored[0].synced);
        QCOMPARE(stored[0].categoria, std::optional<QString>(QStringLiteral("Egresado")));
        QCOMPARE(stored[0].edad, std::optional<qint64>(19));
        QCOMPARE(stored[0].expedienteAdjuntos, std::optional<QString>(QStringLiteral("[]")));
        // After a successful save in new mode each text and each choice is empty again. Edit mode
        // keeps its values instead.
        for (const QString& key : FormScreen::textKeys())
            QCOMPARE(form->text(key), QString());
        for (const QString& name : FormScreen::choiceNames())
            QCOMPARE(form->choice(name), std::nullopt);
    }

    void editModePutsToTheCloudCardAndKeepsItsValues() {
        OJson card = apitest::sampleCard();
        card["matricula"] = "2026200";
        card["id"] = "carnet:2026200";
        // The cloud's spelling differs from the "Sí" the form uses for this value. The test
        // follows it through the form and back to the cloud.
        card["discapacidad"] = "SI";
        card["sexo"] = "Femenino";
        card["categoria"] = "Alumno (a)";
        card["programa"] = "Economía";
        card["tipoSangre"] = "O +";
        card["unidadMedica"] = "ISSSTE";
        card["tipoDiscapacidad"] = "Intelectual";
        card["enfermedadCronica"] = "Asma";
        card["numeroAfiliacion"] = "A-9";
        f.backend.api().seedCard(card);
        // The card is handed over directly, so the form fills from it, and its id decides that the
        // save is an update.
        FormScreen* form = openForm(1280, QStringLiteral("2026200"), true, card);
        QVERIFY(form->matriculaLocked());
        QCOMPARE(form->choice("discapacidad"), std::optional<QString>(QStringLiteral("Sí")));
        QCOMPARE(form->text("nombre"), QStringLiteral("Ana Pérez"));
        QCOMPARE(form->text("edad"), QStringLiteral("21"));
        QVERIFY(!editorNamed(form, QStringLiteral("Matrícula"))->isEnabled());
        // "Sí" is not an option of the wide layout's question: nothing shown, value kept.
        openAll(form);
        QCOMPARE(shownChoice(form, QStringLiteral("¿Discapacidad?")), QString());
        // Only the name is changed. The other values must reach the cloud again as they came,
        // including the one the wide layout cannot show.
        type(form, QStringLiteral("Nombre completo"), QStringLiteral("Ana Pérez Ruiz"));
        pressSave(form);
        QVERIFY(waitSaved(form));
        // Waits for the console line of a finished upload, so that the recorded requests are
        // complete before they are counted.
        QVERIFY(f.waitConsole(QStringLiteral("[SYNC] Carnet guardado y sincronizado: 2026200")));

        QCOMPARE(f.backend.requests("POST", "/carnet").size(), size_t(0));
        const auto puts = f.backend.requests("PUT", "/carnet/*");
        QCOMPARE(puts.size(), size_t(1));
        QCOMPARE(qs(puts[0].path()), QStringLiteral("/carnet/carnet:2026200"));
        const OJson body = bodyOf(puts[0]);
        // The twenty members of a new card plus "id", which comes last.
        QCOMPARE(apitest::keysOf(body).size(), 21);
        QCOMPARE(apitest::keysOf(body).last(), QStringLiteral("id"));
        // Untouched, the cloud's value stays as the cloud wrote it ("SI", shown as "Sí").
        QCOMPARE(body["discapacidad"], OJson("SI"));
        QCOMPARE(form->text("nombre"), QStringLiteral("Ana Pérez Ruiz"));
        // An edited card stays open and locked after its save, with the saved values still in it.
        QVERIFY(form->matriculaLocked());

        // "Limpiar" turns it into new mode: the same form then posts without an id.
        screentest::button(form, QStringLiteral("Limpiar"))->click();
        // Clearing asks first; the values and the lock stay until the question is answered with
        // yes.
        QDialog* dialog = screentest::dialogTitled(QStringLiteral("Limpiar formulario"));
        QVERIFY(dialog);
        Fixture::button(dialog, QStringLiteral("Sí, limpiar"))->click();
        QVERIFY(waitUntil([&] { return !form->matriculaLocked(); }));
        QVERIFY(editorNamed(form, QStringLiteral("Matrícula"))->isEnabled());
        QCOMPARE(form->text("nombre"), QString());
        // Another matrícula is needed now: 2026200 is already in the cloud, and in new mode the
        // duplicate check would stop it.
        fillWide(form, QStringLiteral("2026201"));
        // Forgets the requests of the first save, so that the POST counted below belongs to the
        // second.
        f.backend.clearRequests();
        pressSave(form);
        QVERIFY(waitSaved(form));
        const auto posts = f.backend.requests("POST", "/carnet");
        QCOMPARE(posts.size(), size_t(1));
        QVERIFY(!bodyOf(posts[0]).contains("id"));
    }

    // A card the form can save as it was filled (every choice one of the form's options).
    static OJson formCard(const QString& matricula) {
        // Starts from the shared sample and replaces the values that are not among the form's
        // options. Without this a required choice would stay unset and the save would be refused
        // before reaching the part under test.
        OJson card = apitest::sampleCard();
        card["matricula"] = apitest::ss(matricula);
        card["categoria"] = "Alumno (a)";
        card["programa"] = "Economía";
        card["tipoSangre"] = "O +";
        card["unidadMedica"] = "ISSSTE";
        card["enfermedadCronica"] = "Ninguna";
        card["numeroAfiliacion"] = "A-9";
        card["expedienteNotas"] = nullptr;
        return card;
    }
    // Reads the backend's own copy of the card, not a request body. A matrícula without a card
    // gives an empty text, which does not tell it apart from an empty member.
    QString cloudText(const QString& matricula, const char* member) {
        const std::optional<OJson> card = f.backend.api().cardOf(apitest::ss(matricula));
        return card ? Json::memberText(*card, member) : QString();
    }

    // Another computer changes the cloud card after the form was filled from it. The save
    // merges: a field changed only there is kept (and shown), one changed on both sides is a
    // conflict the clinician resolves in the form, field by field, before anything goes up.
    void theSaveMergesWithTheCloudCardAsItIsNow() {
        const QString m = QStringLiteral("2026600");
        f.backend.api().seedCard(formCard(m));
        // The form is filled from a card equal to the seeded one. That card is the common starting
        // point of the merge: whatever differs from it later was changed by one side or the other.
        FormScreen* form = openForm(1280, m, true, formCard(m));
        auto snacks = recordBars(f.window);
        f.backend.api().changeCard(apitest::ss(m), {{"alergias", "Penicilina"}});
        openAll(form);
        type(form, QStringLiteral("Correo"), QStringLiteral("nuevo@alumnos.example"));
        pressSave(form);
        QVERIFY(waitSaved(form));
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        // Allergies went from "Ninguna" to "Penicilina" in the cloud alone and the e-mail changed
        // in the form alone, so both changes survive. The second line of the message names the
        // field taken from the cloud.
        QCOMPARE(snacks->first(), QStringLiteral("Carnet guardado y sincronizado con la nube\n"
                                                 "Se conservaron cambios hechos en otro equipo: "
                                                 "alergias"));
        QCOMPARE(f.backend.requests("PUT", "/carnet/carnet:2026600").size(), size_t(1));
        QCOMPARE(cloudText(m, "alergias"), QStringLiteral("Penicilina"));
        QCOMPARE(cloudText(m, "correo"), QStringLiteral("nuevo@alumnos.example"));
        // The merged value must reach the form before the next step, because it is the starting
        // point of the second save: from "Penicilina" the cloud goes to "Látex" and the form to
        // "Polen".
        QVERIFY(waitUntil([&] { return form->text("alergias") == QLatin1String("Penicilina"); }));
        QVERIFY(rows()[0].synced);

        // Now both change the allergies: nothing goes up, both values are offered.
        f.backend.api().changeCard(apitest::ss(m), {{"alergias", "Látex"}});
        type(form, QStringLiteral("Alergias"), QStringLiteral("Polen"));
        snacks->clear();
        f.backend.clearRequests();
        pressSave(form);
        QVERIFY(waitSaved(form));
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QCOMPARE(snacks->first(), QStringLiteral("Carnet guardado en este equipo\nEl carnet de "
                                                 "2026600 cambió en otro equipo: elige qué valor "
                                                 "conservar"));
        QCOMPARE(f.backend.requests("PUT", "/carnet/*").size(), size_t(0));
        // The save still counts on this computer: the row is written and stays pending, and only
        // the upload is held back.
        QVERIFY(!rows()[0].synced);
        QVERIFY(waitUntil([&] { return form->conflictFields() == QStringList{"alergias"}; }));

        // The form opened again for the matrícula shows the same choice.
        FormScreen* again = openForm(1280, m, true);
        QCOMPARE(again->conflictFields(), QStringList{QStringLiteral("alergias")});
        Fixture::settle();
        QCOMPARE(visibleButtons(again, QStringLiteral("Alergias: En este equipo")).size(), 1);
        QAbstractButton* cloud = visibleButtons(again, QStringLiteral("Alergias: En la nube")).value(0);
        QVERIFY(cloud);
        // The button's text names only the field and the side; the value itself is given to
        // assistive tools as its description.
        QCOMPARE(cloud->accessibleDescription(), QStringLiteral("Látex"));
        // No pick yet: nothing is saved.
        snacks->clear();
        pressSave(again);
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QCOMPARE(snacks->first(), QStringLiteral("Elige qué valor conservar en cada campo que "
                                                 "cambió en otro equipo"));
        // Checked as assistive tools check it, without a click.
        cloud->setChecked(true);
        // A pick writes its value into the field at once and can be changed until the save. The
        // cloud's value is chosen first, then this computer's, and the last pick is the one
        // uploaded.
        QCOMPARE(again->text("alergias"), QStringLiteral("Látex"));
        visibleButtons(again, QStringLiteral("Alergias: En este equipo")).value(0)->click();
        QCOMPARE(again->text("alergias"), QStringLiteral("Polen"));
        pressSave(again);
        QVERIFY(waitSaved(again));
        QVERIFY(waitUntil([&] { return again->conflictFields().isEmpty(); }));
        // Requests were cleared before the conflict arose, so this single PUT covers the refused
        // saves too: none of them sent anything.
        QCOMPARE(f.backend.requests("PUT", "/carnet/carnet:2026600").size(), size_t(1));
        QCOMPARE(cloudText(m, "alergias"), QStringLiteral("Polen"));
        QCOMPARE(cloudText(m, "correo"), QStringLiteral("nuevo@alumnos.example"));
        QVERIFY(rows()[0].synced);
        // An accepted upload also removes the stored conflict. Otherwise the next form for this
        // matrícula would ask again.
        QCOMPARE(rows()[0].cloudConflict, std::nullopt);
    }

    // The cloud card cannot be read before the upload: the card is kept here, nothing is sent,
    // and the form says why.
    void aFailedReadBeforeTheUploadSendsNothing() {
        const QString m = QStringLiteral("2026610");
        f.backend.api().seedCard(formCard(m));
        FormScreen* form = openForm(1280, m, true, formCard(m));
        auto snacks = recordBars(f.window);
        // Scripted after the form is open and filled from the given card, so the failing read is
        // the one the save makes before its upload.
        f.backend.scriptAlways("GET", "/carnet/*", Behaviour::respond(503, "{}"));
        openAll(form);
        type(form, QStringLiteral("Alergias"), QStringLiteral("Polen"));
        pressSave(form);
        QVERIFY(waitSaved(form));
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        // Only the start is compared, because the reason for the failed read follows it.
        QVERIFY2(snacks->first().startsWith(QStringLiteral(
                     "Carnet guardado localmente\nNo se pudo leer el carnet de la nube")),
                 qPrintable(snacks->first()));
        // Sending without having read the cloud card could overwrite a change made elsewhere, so
        // no PUT may go out. The row stays pending for a later run.
        QCOMPARE(f.backend.requests("PUT", "/carnet/*").size(), size_t(0));
        QVERIFY(!rows()[0].synced);
        QCOMPARE(cloudText(m, "alergias"), QStringLiteral("Ninguna"));
    }

    void cloudDuplicateStopsTheSave() {
        OJson card = apitest::sampleCard();
        card["matricula"] = "2026300";
        f.backend.api().seedCard(card);
        FormScreen* form = openForm(1280);
        // The trailing blank must not hide the duplicate: the check finds the card "2026300", and
        // the dialog shows the matrícula without the blank.
        fillWide(form, QStringLiteral("2026300 "));
        pressSave(form);
        QDialog* dialog = screentest::dialogTitled(QStringLiteral("Matrícula existente en la nube"));
        QVERIFY(dialog);
        QVERIFY(screentest::textContaining(dialog, QStringLiteral("La matrícula \"2026300\" ya existe"))
                    .contains(QStringLiteral("\"Editar carnet\" para modificar datos.")));
        // The save waits for this answer. The dialog has to be closed before waitSaved, or the
        // wait would run into its limit.
        Fixture::button(dialog, QStringLiteral("Entendido"))->click();
        QVERIFY(waitSaved(form));
        QCOMPARE(f.backend.requests("POST", "/carnet").size(), size_t(0));
        QCOMPARE(rows().size(), 0);
        // A refused save leaves the form exactly as typed, blank included, so the matrícula can be
        // corrected.
        QCOMPARE(form->text("matricula"), QStringLiteral("2026300 "));
    }

    void offlineTokenSavesLocallyAndTheNextRunUploads() {
        // Replaces the online session with an offline token. The save then writes the row and
        // sends no request for it, although the backend could be reached.
        f.setToken(QStringLiteral("offline_1700000000000"));
        FormScreen* form = openForm(1280);
        auto snacks = recordBars(f.window);
        fillWide(form, QStringLiteral("2026400"));
        pressSave(form);
        QVERIFY(waitSaved(form));
        QVERIFY(waitUntil([&] { return snacks->size() >= 2; }));
        QCOMPARE(snacks->first(), QStringLiteral("Carnet guardado localmente\n"
                                                 "(Se sincronizará cuando haya internet)"));
        QCOMPARE(f.backend.requests("POST", "/carnet").size(), size_t(0));
        QList<HealthRecord> stored = rows();
        QCOMPARE(stored.size(), 1);
        QVERIFY(!stored[0].synced);
        // A card stored only locally counts as saved too: new mode clears the form for the next
        // one.
        QCOMPARE(form->text("matricula"), QString());

        // An online session again: the service, working on the same database, now finds the
        // pending row and uploads it.
        f.signInAs(QStringLiteral("admin"));
        SyncService service(f.db.get());
        const SyncResult result = runTask(service.syncAll());
        QCOMPARE(result.carnetsSynced, 1);
        QCOMPARE(f.backend.requests("POST", "/carnet").size(), size_t(1));
        QVERIFY(rows()[0].synced);
    }

    void secondSaveUpdatesTheNewestRow() {
        // Opened with a locked matrícula, the form keeps its values after a save. The same form
        // can therefore save the card twice.
        FormScreen* form = openForm(1280, QStringLiteral("2026500"), true);
        fillWide(form, QStringLiteral("2026500"));
        pressSave(form);
        QVERIFY(waitSaved(form));
        // The id is kept to show later that the second save changed this row and did not insert
        // another.
        const qint64 id = rows().value(0).id;
        type(form, QStringLiteral("Alergias"), QStringLiteral("Polen"));
        // The card is in the cloud now: the second save goes up to its id.
        f.backend.scriptAlways("PUT", "/carnet/*", Behaviour::respond(500, "{}"));
        pressSave(form);
        QVERIFY(waitSaved(form));
        const QList<HealthRecord> stored = rows();
        QCOMPARE(stored.size(), 1);
        // Same id and a single row, although the upload was answered with 500: the local update
        // does not depend on the cloud accepting the card.
        QCOMPARE(stored[0].id, id);
        QCOMPARE(stored[0].alergias, std::optional<QString>(QStringLiteral("Polen")));
        QVERIFY(!stored[0].synced); // pending again until accepted
    }

    // Online, a card a synchronisation run is sending right now is said to be on its way,
    // not to wait for internet; a failure after the local write says the card is kept.
    void theSaveSaysWhatBecameOfTheUpload_data() {
        // The flag selects how the second save is disturbed: a claim held by someone else, or a
        // database closed during the upload. The messages are prefixes, since the second one
        // continues with a detail that varies.
        QTest::addColumn<bool>("claimedByARun");
        QTest::addColumn<QString>("message");
        QTest::newRow("another run sends it")
            << true
            << "Carnet guardado en este equipo\n(Se está enviando a la nube en la "
               "sincronización en curso)";
        QTest::newRow("a failure after the local write")
            << false
            << "Carnet guardado en este equipo, pero no se pudo enviar a la nube: se enviará en "
               "la próxima sincronización. (Detalle: ";
    }
    void theSaveSaysWhatBecameOfTheUpload() {
        QFETCH(bool, claimedByARun);
        QFETCH(QString, message);
        FormScreen* form = openForm(1280, QStringLiteral("2026510"), true);
        fillWide(form, QStringLiteral("2026510"));
        pressSave(form);
        QVERIFY(waitSaved(form));
        // Upload claims are made per table and row id, so the first save is needed to have a row
        // to claim.
        const qint64 id = rows().value(0).id;
        // Plays the part of a synchronisation run sending this card. The claim is kept in a
        // variable because it has to be held until the form's save is over.
        const std::optional<UploadClaim> run =
            claimedByARun ? UploadClaim::tryClaim(UploadClaim::kCarnets, id) : std::nullopt;
        // Otherwise the upload is held until the database is gone: the row is written, the
        // mark after the accepted upload fails.
        if (!claimedByARun)
            f.backend.scriptOnce("PUT", "/carnet/*", Behaviour::hung());
        // Recording starts after the first save, so the first message in the list belongs to the
        // second.
        auto snacks = recordBars(f.window);
        type(form, QStringLiteral("Alergias"), QStringLiteral("Polen"));
        f.backend.clearRequests();
        pressSave(form);
        if (!claimedByARun) {
            // The request has arrived and is held without an answer. The new allergies are in the
            // row by now, which shows that the local write comes before the upload.
            QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
            QCOMPARE(rows()[0].alergias, std::optional<QString>(QStringLiteral("Polen")));
            // The database must close while the answer is still held back. Released first, the
            // upload could be marked in the row before the close, and the failure would not
            // happen.
            runTask(f.db->close());
            f.backend.releaseHung();
        }
        QVERIFY(waitSaved(form));
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QVERIFY2(snacks->first().startsWith(message), qPrintable(snacks->first()));
        QVERIFY(!snacks->first().contains(QStringLiteral("Error:")));
        if (!claimedByARun) {
            // The database is closed, so the row checks below cannot run for this case; it is
            // dropped here and the test ends.
            f.db.reset();
            return;
        }
        // The claim belongs to someone else, so the form writes the row but leaves the sending to
        // the holder.
        QCOMPARE(f.backend.requests("PUT", "/carnet/*").size(), size_t(0));
        QCOMPARE(rows().size(), 1);
        QCOMPARE(rows()[0].alergias, std::optional<QString>(QStringLiteral("Polen")));
    }

    // The workspace finds a student by the trimmed matrícula and name: a card keeps them
    // without blanks around them, in the row, in the upload and in the duplicate check.
    void keysAreStoredAndSentTrimmed() {
        FormScreen* form = openForm(1280);
        fillWide(form, QStringLiteral(" 3030303 "));
        // Types over the name fillWide has set, with one blank before it and two after.
        type(form, QStringLiteral("Nombre completo"), QStringLiteral(" Lía Ñúñez  "));
        pressSave(form);
        QVERIFY(waitSaved(form));
        // Row and body are compared separately: trimming only what is sent would leave a row that
        // later lookups by matrícula could miss.
        QVERIFY(waitUntil([&] { return rows().size() == 1; }));
        QCOMPARE(rows()[0].matricula, QStringLiteral("3030303"));
        QCOMPARE(rows()[0].nombreCompleto, QStringLiteral("Lía Ñúñez"));
        const OJson body = bodyOf(f.backend.requests("POST", "/carnet").at(0));
        QCOMPARE(body["matricula"], OJson("3030303"));
        QCOMPARE(body["nombreCompleto"], OJson("Lía Ñúñez"));
    }

    // A card stored with a stray blank before keys were trimmed is still the student's: the
    // form opened for the matrícula fills from it, and its save updates it (mending the key).
    void untrimmedRowIsFoundAndUpdated() {
        // The row is written straight to the database with its trailing blank, because the form's
        // own save would trim it.
        HealthRecordsCompanion old = HealthRecordsCompanion::insert(
            QStringLiteral("3030303 "), QStringLiteral("Viejo Nombre"), QStringLiteral("v@x"));
        old.timestamp = kStart.addDays(-1);
        const qint64 id = runTask(f.db->into(f.db->healthRecords).insert(old));
        FormScreen* form = openForm(1280, QStringLiteral("3030303"), true);
        QCOMPARE(form->text("nombre"), QStringLiteral("Viejo Nombre"));
        QCOMPARE(f.backend.requests("GET", "/carnet/*").size(), size_t(0)); // found locally
        fillWide(form, QStringLiteral("3030303"));
        pressSave(form);
        QVERIFY(waitSaved(form));
        QVERIFY(f.waitConsole(QStringLiteral("[SYNC] Carnet guardado y sincronizado: 3030303")));
        const QList<HealthRecord> stored = rows();
        QCOMPARE(stored.size(), 1);
        // The row keeps its id while its key becomes "3030303". An insert would have left two
        // cards for one student.
        QCOMPARE(stored[0].id, id);
        QCOMPARE(stored[0].matricula, QStringLiteral("3030303"));
        QCOMPARE(stored[0].nombreCompleto, QStringLiteral("Lía Ñúñez"));
        QVERIFY(stored[0].synced);
    }

    // A new card for a matrícula that already has one on this computer (not uploaded yet:
    // offline) is refused like a card already in the cloud; the first card keeps its data.
    void newCardOfAStoredMatriculaIsRefused_data() {
        QTest::addColumn<QString>("again");
        QTest::newRow("same matrícula") << "2027300";
        QTest::newRow("with blanks") << " 2027300 ";
    }
    void newCardOfAStoredMatriculaIsRefused() {
        QFETCH(QString, again);
        // Offline, the first card exists only in the local database, so the refusal must come from
        // the local check and not from the cloud's.
        f.setToken(QStringLiteral("offline_1700000000000"));
        FormScreen* form = openForm(1280);
        fillWide(form, QStringLiteral("2027300"));
        pressSave(form);
        QVERIFY(waitSaved(form));
        // The first save must be finished and the form cleared before refilling; clearing later
        // would wipe the second card's values.
        QVERIFY(waitUntil([&] { return rows().size() == 1 && form->text("matricula").isEmpty(); }));
        fillWide(form, again);
        type(form, QStringLiteral("Alergias"), QStringLiteral("Penicilina"));
        pressSave(form);
        // The title says "en este equipo" where the cloud duplicate says "en la nube", which shows
        // the check that refused the card.
        QDialog* dialog =
            screentest::dialogTitled(QStringLiteral("Matrícula existente en este equipo"));
        QVERIFY(dialog);
        QVERIFY(screentest::textContaining(dialog, QStringLiteral("La matrícula \"2027300\" ya "
                                                                  "tiene un carnet guardado en "
                                                                  "este equipo."))
                    .contains(QStringLiteral("\"Editar carnet\" para modificar datos.")));
        Fixture::button(dialog, QStringLiteral("Entendido"))->click();
        QVERIFY(waitSaved(form));
        const QList<HealthRecord> stored = rows();
        QCOMPARE(stored.size(), 1);
        // "Ninguna" comes from the first card. "Penicilina" would mean that the refused save had
        // overwritten it.
        QCOMPARE(stored[0].alergias, std::optional<QString>(QStringLiteral("Ninguna")));
        QVERIFY(!stored[0].synced);
        QCOMPARE(form->text("alergias"), QStringLiteral("Penicilina")); // nothing typed is lost
    }

    // A save that reaches the backend late marks the card uploaded only if the row still holds
    // what it sent: a second save made meanwhile stays pending (it does not send the card while
    // the first upload is under way, which could reach the backend after it) and goes with the
    // next run.
    void lateUploadLeavesALaterSavePending() {
        FormScreen* first = openForm(1280, QStringLiteral("2027400"), true);
        fillWide(first, QStringLiteral("2027400"));
        // The first upload is held at the backend. It already carries the allergies as "Ninguna",
        // while its row is written.
        f.backend.scriptOnce("POST", "/carnet", Behaviour::hung());
        pressSave(first);
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));
        // A second form for the same card fills from the row the first save has just written. Its
        // choices have to be picked again before it can save.
        FormScreen* second = openForm(1280, QStringLiteral("2027400"), true);
        QCOMPARE(second->text("alergias"), QStringLiteral("Ninguna"));
        openAll(second);
        pickAllWide(second);
        type(second, QStringLiteral("Alergias"), QStringLiteral("Penicilina"));
        pressSave(second);
        // The second save ends while the first upload is still held: it does not wait for it, and
        // it sends nothing itself.
        QVERIFY(waitSaved(second));
        QCOMPARE(rows()[0].alergias, std::optional<QString>(QStringLiteral("Penicilina")));
        f.backend.releaseHung();
        QVERIFY(f.waitConsole(QStringLiteral("[SYNC] Carnet guardado y sincronizado: 2027400")));
        QVERIFY(waitUntil([&] { return !first->isSaving(); }));
        QList<HealthRecord> stored = rows();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].alergias, std::optional<QString>(QStringLiteral("Penicilina")));
        // The accepted upload carried "Ninguna" but the row now says "Penicilina", so it must not
        // be marked as sent. Marked, the newer value would never go up.
        QVERIFY(!stored[0].synced);

        const SyncResult result = runTask(SyncService(f.db.get()).syncAll());
        QCOMPARE(result.carnetsSynced, 1);
        QVERIFY(rows()[0].synced);
        const auto cards = f.backend.api().cards();
        // The run updates the card the first upload created, so the cloud ends with one card and
        // the newer allergies.
        QCOMPARE(cards.size(), size_t(1));
        QCOMPARE(cards[0]["alergias"], OJson("Penicilina"));
    }

    // A synchronisation run lists the pending cards at its start. While it holds at the
    // first, the form saves a newer copy of the second and sends it. When the run reaches the
    // second card it claims it and reads it again: it is uploaded already, so the older copy
    // the run listed never goes up, and the run does not count it.
    void runAfterTheFormSendsNoOlderCopy() {
        // Two failures, one for each of the next two saves: both cards are stored here and remain
        // pending, which gives the run two cards to list.
        f.backend.script("POST", "/carnet", Behaviour::json(500, {{"detail", "x"}}), 2);
        FormScreen* hold = openForm(1280);
        fillWide(hold, QStringLiteral("2027600"));
        pressSave(hold);
        QVERIFY(waitSaved(hold));
        FormScreen* older = openForm(1280);
        fillWide(older, QStringLiteral("2027601"));
        type(older, QStringLiteral("Alergias"), QStringLiteral("VIEJA"));
        pressSave(older);
        QVERIFY(waitSaved(older));
        QCOMPARE(runTask(f.db->getPendingRecords()).size(), 2);

        // Stops the run at its first upload, after its list was made and before it reaches the
        // second card.
        f.backend.scriptOnce("POST", "/carnet", Behaviour::hung());
        // The result is shared between the test and the running coroutine, so it stays alive for
        // whichever of them ends last.
        auto result = std::make_shared<std::optional<SyncResult>>();
        // Database and result are passed as parameters because a coroutine copies its parameters
        // into its frame. Captures would live in the lambda object, which is gone after this
        // statement while the coroutine is still suspended.
        auto run = [](AppDatabase* db,
                      std::shared_ptr<std::optional<SyncResult>> out) -> QCoro::Task<> {
            out->emplace(co_await SyncService(db).syncAll());
        }(f.db.get(), result);
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }));

        FormScreen* newer = openForm(1280, QStringLiteral("2027601"), true);
        openAll(newer);
        pickAllWide(newer);
        type(newer, QStringLiteral("Alergias"), QStringLiteral("NUEVA"));
        pressSave(newer);
        QVERIFY(waitSaved(newer));
        f.backend.releaseHung();
        QVERIFY(waitUntil([&] { return result->has_value(); }, 30s));

        // Just the card the run was held at. The second was sent by the form, so it counts neither
        // as synced by the run nor as failed.
        QCOMPARE((*result)->carnetsSynced, 1);
        QCOMPARE((*result)->carnetsFailed, 0);
        QCOMPARE(f.backend.api().card("carnet:2027601")->at("alergias"), OJson("NUEVA"));
        for (const HealthRecord& row : rows()) {
            QVERIFY(row.synced);
            if (row.matricula == QLatin1String("2027601"))
                QCOMPARE(row.alergias, std::optional<QString>(QStringLiteral("NUEVA")));
        }
        QStringList sent;
        for (const RecordedRequest& r : f.backend.requests("POST", "/carnet"))
            if (bodyOf(r)["matricula"] == OJson("2027601"))
                sent << qs(bodyOf(r)["alergias"].get<std::string>());
        // "VIEJA" is the first save's attempt answered with 500, and "NUEVA" is the form's upload.
        // A third entry would be the outdated copy sent by the run.
        QCOMPARE(sent, (QStringList{"VIEJA", "NUEVA"}));
    }

    // "Otra…" for the medical unit asks for its text in the standard layout too: the text is
    // stored, and without it the save stops at the field.
    void standardLayoutKeepsAnOtherUnit_data() {
        QTest::addColumn<QString>("unidad");
        QTest::newRow("typed") << "Clínica del Valle";
        QTest::newRow("left empty") << "";
    }
    void standardLayoutKeepsAnOtherUnit() {
        QFETCH(QString, unidad);
        FormScreen* form = openForm(900);
        QCOMPARE(form->currentLayout(), FormScreen::Layout::Standard);
        fillStandard(form, QStringLiteral("2027500"));
        // The text field does not exist until "Otra…" is picked, so there is no editor to find
        // before that.
        QVERIFY(!editorNamed(form, QStringLiteral("Especificar unidad")));
        pick(form, QStringLiteral("Unidad médica de adscripción"), CarnetOptions::otra);
        QVERIFY(editorNamed(form, QStringLiteral("Especificar unidad")));
        type(form, QStringLiteral("Especificar unidad"), unidad);
        pressSave(form);
        QVERIFY(waitSaved(form));
        // The empty case ends here: the message stands at the field, and nothing was written.
        if (unidad.isEmpty()) {
            QVERIFY(screentest::visibleTexts(form).contains(QStringLiteral("Requerido")));
            QCOMPARE(rows().size(), 0);
            return;
        }
        QVERIFY(waitUntil([&] { return rows().size() == 1; }));
        // The typed unit replaces the "Otra…" option in the row, and in the upload below.
        QCOMPARE(rows()[0].unidadMedica, std::optional<QString>(unidad));
        const OJson body = bodyOf(f.backend.requests("POST", "/carnet").at(0));
        QCOMPARE(qs(body["unidadMedica"].get<std::string>()), unidad);
    }

    void checksBeforeAnythingIsWritten() {
        FormScreen* form = openForm(1280);
        auto snacks = recordBars(f.window);
        // The form is empty and its sections are as they open by default, so the save itself has
        // to bring the messages into view.
        pressSave(form);
        QVERIFY(waitSaved(form));
        // The messages show, their closed sections open.
        QVERIFY(screentest::texts(form).contains(QStringLiteral("Requerido")));
        QVERIFY(form->sectionOpen("emergencia"));
        QCOMPARE(rows().size(), 0);
        // Missing fields are reported at the fields. A message in the bar as well would announce
        // the same problem twice.
        QVERIFY(snacks->isEmpty());

        // Every text filled but "SI" without its kind: the completeness check refuses.
        fillWide(form, QStringLiteral("2026600"));
        // The wide layout's option is written "SI", not "Sí". Picking it brings up the question
        // for the kind of disability.
        pick(form, QStringLiteral("¿Discapacidad?"), QStringLiteral("SI"));
        QVERIFY(editorNamed(form, QStringLiteral("Tipo de discapacidad")));
        pressSave(form);
        QVERIFY(waitSaved(form));
        // The kind is required while shown: its own message first.
        QCOMPARE(rows().size(), 0);
        pick(form, QStringLiteral("Tipo de discapacidad"), QStringLiteral("Intelectual"));
        QCOMPARE(form->text("tipo_discapacidad"), QStringLiteral("Intelectual"));
        // Back to "No" hides the question but keeps the answer in the form, so a mistaken pick
        // does not lose it.
        pick(form, QStringLiteral("¿Discapacidad?"), QStringLiteral("No"));
        QVERIFY(!editorNamed(form, QStringLiteral("Tipo de discapacidad")));
        QCOMPARE(form->text("tipo_discapacidad"), QStringLiteral("Intelectual"));
    }

    void standardLayoutNeedsEveryChoice() {
        FormScreen* form = openForm(900);
        QCOMPARE(form->currentLayout(), FormScreen::Layout::Standard);
        auto snacks = recordBars(f.window);
        openAll(form);
        type(form, QStringLiteral("Matrícula"), QStringLiteral("2026700"));
        type(form, QStringLiteral("Nombre completo"), QStringLiteral("Ra"));
        type(form, QStringLiteral("Correo"), QStringLiteral("r@x.example"));
        // An age that is not a number must not block the save: the same text is still there when
        // the card is stored below.
        type(form, QStringLiteral("Edad"), QStringLiteral("veinte"));
        pick(form, QStringLiteral("Sexo"), QStringLiteral("Otro"));
        pick(form, QStringLiteral("Categoría"), QStringLiteral("Académico"));
        pick(form, QStringLiteral("Programa académico"), CarnetOptions::otra);
        QVERIFY(editorNamed(form, QStringLiteral("Especificar programa")));
        type(form, QStringLiteral("Especificar programa"), QStringLiteral("Derecho"));
        // The visible texts are now filled, but five choices are still open. The field checks
        // pass, and the completeness check answers with a message in the bar.
        type(form, QStringLiteral("Teléfono de urgencia"), QStringLiteral("1"));
        type(form, QStringLiteral("Nombre, parentesco y domicilio del contacto"), QStringLiteral("P"));
        pressSave(form);
        QVERIFY(waitSaved(form));
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QCOMPARE(snacks->first(), QStringLiteral("Completa todos los campos obligatorios"));
        QCOMPARE(rows().size(), 0);

        // The five missing choices. In this layout "Sí" is accepted without naming a kind of
        // disability.
        pick(form, QStringLiteral("Discapacidad"), QStringLiteral("Sí"));
        pick(form, QStringLiteral("Tipo de sangre"), QStringLiteral("Desconozco"));
        pick(form, QStringLiteral("¿Es donante de órganos?"), QStringLiteral("Sí"));
        pick(form, QStringLiteral("Unidad médica de adscripción"), QStringLiteral("Ninguno"));
        pick(form, QStringLiteral("Uso del seguro"), QStringLiteral("No"));
        pressSave(form);
        QVERIFY(waitSaved(form));
        QVERIFY(waitUntil([&] { return rows().size() == 1; }));
        const HealthRecord r = rows()[0];
        QCOMPARE(r.edad, std::nullopt); // an age in words stores no age
        QCOMPARE(r.discapacidad, std::optional<QString>(QStringLiteral("Sí")));
        QCOMPARE(r.programa, std::optional<QString>(QStringLiteral("Derecho")));
        const OJson body = bodyOf(f.backend.requests("POST", "/carnet").at(0));
        // The upload says the same as the row: an age that cannot be read goes up as null, not as
        // the typed word.
        QVERIFY(body["edad"].is_null());
    }

    void textsAreStoredAndSentAsTyped() {
        FormScreen* form = openForm(1280);
        fillWide(form, QStringLiteral("2026800"));
        // Quotes of both kinds, markup and characters outside Unicode's basic plane: they would
        // come out changed if the text were escaped, read as HTML or cut inside a surrogate pair
        // on its way to the row or the body.
        const QString odd = QStringLiteral("\"comillas\" 'simples' <b>negrita</b> 🩺 ✅");
        const QString longText(10000, QLatin1Char('x'));
        type(form, QStringLiteral("Nombre completo"), odd);
        type(form, QStringLiteral("Enfermedad Crónico Degenerativa / Congénita"), longText);
        pressSave(form);
        QVERIFY(waitSaved(form));
        QVERIFY(waitUntil([&] { return rows().size() == 1; }));
        QCOMPARE(rows()[0].nombreCompleto, odd);
        QCOMPARE(rows()[0].enfermedadCronica, std::optional<QString>(longText));
        const OJson body = bodyOf(f.backend.requests("POST", "/carnet").at(0));
        QCOMPARE(qs(body["nombreCompleto"].get<std::string>()), odd);
        // Neither the row nor the body may shorten the text: all 10000 characters arrive.
        QCOMPARE(qs(body["enfermedadCronica"].get<std::string>()).size(), 10000);
    }

    void failingLocalWriteIsShownAndNothingUploaded() {
        FormScreen* form = openForm(1280);
        auto snacks = recordBars(f.window);
        fillWide(form, QStringLiteral("2026900"));
        // The form is already filled when the database closes, so the save fails at its local
        // write and not while opening.
        runTask(f.db->close());
        pressSave(form);
        QVERIFY(waitSaved(form));
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QVERIFY2(snacks->first().startsWith(QStringLiteral("No se pudo guardar el carnet en este equipo")),
                 qPrintable(snacks->first()));
        // The local write comes first, and without it nothing is sent. Otherwise the cloud would
        // hold a card this computer knows nothing about.
        QCOMPARE(f.backend.requests("POST", "/carnet").size(), size_t(0));
        QCOMPARE(form->text("matricula"), QStringLiteral("2026900")); // nothing lost
        f.db.reset();
    }

    void prefillFromTheNewestLocalRow() {
        // Two rows for one matrícula, two days and one day before the start time. The form must
        // take the one with the later timestamp.
        HealthRecordsCompanion old = HealthRecordsCompanion::insert(
            QStringLiteral("2027000"), QStringLiteral("Viejo"), QStringLiteral("v@x"));
        old.timestamp = kStart.addDays(-2);
        runTask(f.db->into(f.db->healthRecords).insert(old));
        HealthRecordsCompanion newest = HealthRecordsCompanion::insert(
            QStringLiteral("2027000"), QStringLiteral("Nuevo"), QStringLiteral("n@x"));
        newest.timestamp = kStart.addDays(-1);
        newest.edad = 22;
        // The next values are spelled unlike the form's options. On filling, "AB-" becomes "AB -",
        // "si" becomes "SI", the donor's "SI" becomes "Sí", and "Odontología" becomes the list's
        // "Odontologia".
        newest.tipoSangre = QStringLiteral("AB-");
        newest.discapacidad = QStringLiteral("si");
        newest.donante = QStringLiteral("SI");
        newest.programa = QStringLiteral("Odontología");
        newest.categoria = QStringLiteral("Egresado");
        runTask(f.db->into(f.db->healthRecords).insert(newest));
        FormScreen* form = openForm(1280, QStringLiteral(" 2027000 "), true);
        QCOMPARE(form->text("matricula"), QStringLiteral("2027000"));
        QCOMPARE(form->text("nombre"), QStringLiteral("Nuevo"));
        QCOMPARE(form->text("edad"), QStringLiteral("22"));
        QCOMPARE(form->choice("tipoSangre"), std::optional<QString>(QStringLiteral("AB -")));
        QCOMPARE(form->choice("discapacidad"), std::optional<QString>(QStringLiteral("SI")));
        QCOMPARE(form->choice("donante"), std::optional<QString>(QStringLiteral("Sí")));
        QCOMPARE(form->choice("programa"), std::optional<QString>(QStringLiteral("Odontologia")));
        // "Egresado" matches no option, so the choice stays unset and has to be picked before a
        // save.
        QCOMPARE(form->choice("categoria"), std::nullopt);
        QCOMPARE(f.backend.requests("GET", "/carnet/*").size(), size_t(0)); // cloud not asked
    }

    void prefillFromTheCloudConvertsOddValuesAndKeepsItsId() {
        OJson card = apitest::sampleCard();
        card["matricula"] = "2027100";
        card["id"] = "carnet:2027100";
        card["numeroAfiliacion"] = 12345; // a number where a text is expected
        card["sexo"] = "FEMENINO";
        card["donante"] = "No";
        card["enfermedadCronica"] = "Asma";
        f.backend.api().seedCard(card);
        // No local row exists for this matrícula, so the form asks the cloud for the card.
        FormScreen* form = openForm(1280, QStringLiteral("2027100"), true);
        QCOMPARE(form->text("nombre"), QStringLiteral("Ana Pérez"));
        QCOMPARE(form->text("numero_afiliacion"), QStringLiteral("12345"));
        QCOMPARE(form->text("emergencia_contacto"), QStringLiteral("Mamá"));
        // "FEMENINO" is not turned into the option "Femenino": a value that differs in capitals
        // leaves this choice open.
        QCOMPARE(form->choice("sexo"), std::nullopt);
        QCOMPARE(form->choice("donante"), std::optional<QString>(QStringLiteral("No")));
        openAll(form);
        // Sets the choices the save needs. The donor question is left alone because the cloud's
        // "No" already fits its option.
        pick(form, QStringLiteral("Sexo"), QStringLiteral("Femenino"));
        pick(form, QStringLiteral("Categoría"), QStringLiteral("Alumno (a)"));
        pick(form, QStringLiteral("Programa"), QStringLiteral("Economía"));
        pick(form, QStringLiteral("¿Discapacidad?"), QStringLiteral("No"));
        pick(form, QStringLiteral("Tipo de sangre"), QStringLiteral("O +"));
        pick(form, QStringLiteral("Unidad médica"), QStringLiteral("ISSSTE"));
        pick(form, QStringLiteral("¿Usa seguro universitario?"), QStringLiteral("No"));
        // Removes the read made by the prefill, so that the counts below concern the save alone.
        f.backend.clearRequests();
        pressSave(form);
        QVERIFY(waitSaved(form));
        QVERIFY(f.waitConsole(QStringLiteral("[SYNC] Carnet guardado y sincronizado: 2027100")));
        // Filled from that cloud card: the save updates it rather than creating a second one.
        QCOMPARE(f.backend.requests("PUT", "/carnet/*").size(), size_t(1));
        QCOMPARE(f.backend.requests("POST", "/carnet").size(), size_t(0));
    }

    // The rows stand on both sides of the two limits: up to 599 the layout is mobile, from 600 to
    // 1199 standard, and from 1200 wide.
    void layoutSwitchKeepsValuesAndFocus_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("expected");
        QTest::newRow("1200 -> 1199") << 1200 << 1199 << int(FormScreen::Layout::Standard);
        QTest::newRow("1199 -> 1200") << 1199 << 1200 << int(FormScreen::Layout::Wide);
        QTest::newRow("1200 -> 599") << 1200 << 599 << int(FormScreen::Layout::Mobile);
        QTest::newRow("599 -> 600") << 599 << 600 << int(FormScreen::Layout::Standard);
    }
    void layoutSwitchKeepsValuesAndFocus() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, expected);
        FormScreen* form = openForm(from);
        openAll(form);
        type(form, QStringLiteral("Matrícula"), QStringLiteral("2027200"));
        pick(form, QStringLiteral("Sexo"), QStringLiteral("Masculino"));
        pick(form, QStringLiteral("Categoría"), CarnetOptions::otra);
        // The same text has another label in the wide layout, so the label is chosen by the layout
        // in use, here and again after the switch.
        const QString other = form->currentLayout() == FormScreen::Layout::Wide
                                  ? QStringLiteral("Otra categoría")
                                  : QStringLiteral("Especificar categoría");
        type(form, other, QStringLiteral("Visitante"));
        type(form, QStringLiteral("Nombre completo"), QStringLiteral("Ciro"));
        QWidget* focused = editorNamed(form, QStringLiteral("Nombre completo"));
        focused->setFocus();
        // Position 2, inside "Ciro", is neither the start nor the end. A cursor merely reset by
        // the switch would be noticed.
        qobject_cast<QLineEdit*>(focused)->setCursorPosition(2);

        f.window->resize(to, 800);
        QVERIFY(waitUntil([&] { return int(form->currentLayout()) == expected; }));
        Fixture::settle();
        QCOMPARE(form->text("matricula"), QStringLiteral("2027200"));
        QCOMPARE(form->text("categoria_otra"), QStringLiteral("Visitante"));
        QCOMPARE(form->text("nombre"), QStringLiteral("Ciro"));
        // The editor is looked up again: the pointer taken before the resize may belong to the old
        // layout. The new one must hold the text, the focus and the cursor position.
        auto* name = qobject_cast<QLineEdit*>(editorNamed(form, QStringLiteral("Nombre completo")));
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("Ciro"));
        QCOMPARE(QApplication::focusWidget(), name);
        QCOMPARE(name->cursorPosition(), 2);
        QCOMPARE(shownChoice(form, QStringLiteral("Sexo")), QStringLiteral("Masculino"));
        const QString otherNow = expected == int(FormScreen::Layout::Wide)
                                     ? QStringLiteral("Otra categoría")
                                     : QStringLiteral("Especificar categoría");
        QVERIFY(editorNamed(form, otherNow));
        // The section opened before the switch is still open after it, so its fields stay within
        // reach.
        QVERIFY(form->sectionOpen("academicos"));
    }

    void mobileStacksPairs() {
        FormScreen* form = openForm(599);
        QWidget* mat = editorNamed(form, QStringLiteral("Matrícula"));
        QWidget* name = editorNamed(form, QStringLiteral("Nombre completo"));
        QVERIFY(mat && name);
        // Both positions are converted to the form's coordinates, as the two editors have
        // different parents and their own y values could not be compared.
        QVERIFY(name->mapTo(form, QPoint()).y() > mat->mapTo(form, QPoint()).y());
        f.window->resize(900, 800);
        QVERIFY(waitUntil([&] { return form->currentLayout() == FormScreen::Layout::Standard; }));
        Fixture::settle();
        // Looked up again after the layout change. At 900 the two fields share a row, so their y
        // is equal.
        mat = editorNamed(form, QStringLiteral("Matrícula"));
        name = editorNamed(form, QStringLiteral("Nombre completo"));
        QCOMPARE(name->mapTo(form, QPoint()).y(), mat->mapTo(form, QPoint()).y());
        QVERIFY(screentest::buttons(form, QStringLiteral("Siguiente sección")).isEmpty());
    }

    // A phone-sized window: the page is the window's width, the action bar's three buttons stay
    // inside it, and no field is squeezed below its own height (its text would be cut).
    void narrowWindowKeepsEverythingInside() {
        // Opened in a window that is already narrow: nothing may push the window wider first.
        FormScreen* form = openForm(360);
        // Checked before the sections open as well: content with too large a minimum width would
        // make the window wider than asked for.
        QCOMPARE(f.window->width(), 360);
        openAll(form);
        Fixture::settle();
        QCOMPARE(f.window->width(), 360);
        QCOMPARE(form->width(), 360);
        for (const QString& label : {QStringLiteral("Guardar carnet"),
                                     QStringLiteral("Agregar nota"), QStringLiteral("Sync")}) {
            const QList<QAbstractButton*> found = visibleButtons(form, label);
            QCOMPARE(found.size(), 1);
            QAbstractButton* b = found.first();
            // QRect::right() is the left edge plus the width minus one, the last pixel inside. For
            // a form 360 wide it may be 359 at most, hence the "<" below.
            const QRect r(b->mapTo(form, QPoint()), b->size());
            QVERIFY2(r.left() >= 0 && r.right() < 360, qPrintable(label));
            for (QLabel* text : b->findChildren<QLabel*>())
                if (text->isVisible() && !text->text().isEmpty())
                    QVERIFY2(text->width() >= text->minimumSizeHint().width(), qPrintable(label));
        }
        // Section titles may wrap; their header grows with them.
        for (auto* tile : form->findChildren<ExpansionTile*>())
            for (QLabel* title : tile->header()->findChildren<QLabel*>())
                if (!title->text().isEmpty() && title->isVisibleTo(form))
                    QVERIFY2(title->height() >= title->heightForWidth(title->width()),
                             qPrintable(title->text()));
        // The least width asked of each visible line edit comes to 288 pixels: 360 - 16 - 20 - 32
        // - 4.
        for (QLineEdit* line : form->findChildren<QLineEdit*>())
            if (line->isVisibleTo(form)) {
                // The column uses the width: 8 px margins, the scroll bar at most 20 px.
                QVERIFY2(line->width() >= 360 - 2 * 8 - 20 - 2 * 16 - 2 * 2,
                         qPrintable(line->accessibleName()));
                QVERIFY2(line->height() >= line->sizeHint().height(),
                         qPrintable(line->accessibleName()));
                QVERIFY2(line->mapTo(form, QPoint(line->width(), 0)).x() <= 360,
                         qPrintable(line->accessibleName()));
            }
    }

    void nextSectionOpensAndScrolls() {
        FormScreen* form = openForm(1280);
        // One button, since just one section is open at the start; the buttons in closed sections
        // are not visible.
        QCOMPARE(visibleButtons(form, QStringLiteral("Siguiente sección")).size(), 1);
        QVERIFY(!form->sectionOpen("academicos"));
        screentest::button(form, QStringLiteral("Siguiente sección"))->click();
        QVERIFY(form->sectionOpen("academicos"));
        // Moving on opens the next section without closing the one before it.
        QVERIFY(form->sectionOpen("identidad"));
        f.clock.advance(300ms);
        QTest::qWait(700);
        openAll(form);
        // The last section has no next button.
        QCOMPARE(visibleButtons(form, QStringLiteral("Siguiente sección")).size(), 4);
    }

    void syncButtonReports() {
        FormScreen* form = openForm(1280);
        auto snacks = recordBars(f.window);
        screentest::button(form, QStringLiteral("Sync"))->click();
        QVERIFY(waitUntil([&] { return snacks->size() >= 2; }, 20s));
        // Each press gives two messages, the start and the outcome. With nothing pending the
        // outcome says so and reports no count.
        QCOMPARE(snacks->at(0), QStringLiteral("Sincronizando registros pendientes..."));
        QCOMPARE(snacks->at(1), QStringLiteral("No hay registros pendientes"));

        for (const char* m : {"2027301", "2027302"})
            runTask(f.db->into(f.db->healthRecords)
                        .insert(HealthRecordsCompanion::insert(QString::fromLatin1(m),
                                                               QStringLiteral("N"),
                                                               QStringLiteral("c"))));
        screentest::button(form, QStringLiteral("Sync"))->click();
        // The list still holds the two messages of the first press, so the second press's outcome
        // is at index 3. The rows inserted directly count as pending.
        QVERIFY(waitUntil([&] { return snacks->size() >= 4; }, 20s));
        QCOMPARE(snacks->at(3), QStringLiteral("2 registros sincronizados"));
    }

    void duringASaveTheButtonsAreDisabled() {
        FormScreen* form = openForm(1280);
        fillWide(form, QStringLiteral("2027400"));
        // Holding the upload keeps the form in the middle of its save for as long as the checks
        // need.
        f.backend.scriptOnce("POST", "/carnet", Behaviour::hung());
        pressSave(form);
        QVERIFY(waitUntil([&] { return f.backend.hungCount() == 1; }, 20s));
        QVERIFY(form->isSaving());
        // While saving, the button carries another text and has to be looked up by it; "Guardar
        // carnet" returns when the save is over.
        QAbstractButton* save = screentest::button(form, QStringLiteral("Guardando..."));
        QVERIFY(save);
        QVERIFY(!save->isEnabled());
        // The other two actions wait as well, so neither a note nor a synchronisation can be
        // started from the form while its save is running.
        QVERIFY(!screentest::button(form, QStringLiteral("Agregar nota"))->isEnabled());
        QVERIFY(!screentest::button(form, QStringLiteral("Sync"))->isEnabled());
        f.backend.releaseHung();
        QVERIFY(waitSaved(form));
        QVERIFY(screentest::button(form, QStringLiteral("Guardar carnet"))->isEnabled());
    }

    void syncStartsNoRunWhileAnotherHoldsTheGuard() {
        FormScreen* form = openForm(1280);
        auto snacks = recordBars(f.window);
        // Takes the guard as a running synchronisation would. It has to stay in scope until the
        // checks are done, or the button could start a run of its own.
        std::optional<SyncGuard> held = SyncGuard::tryAcquire();
        QVERIFY(held);
        screentest::button(form, QStringLiteral("Sync"))->click();
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QCOMPARE(snacks->first(), QStringLiteral("Ya hay una sincronización en curso"));
        // The message alone would not prove it: the console must also lack the line that a run
        // writes when it starts.
        QVERIFY(!f.consoleHas(QStringLiteral("Iniciando sincronización completa")));
    }

    void agregarNotaOpensTheWorkspaceForTheStudent() {
        FormScreen* form = openForm(1280);
        screentest::button(form, QStringLiteral("Agregar nota"))->click();
        QVERIFY(waitUntil([&] { return qobject_cast<NuevaNotaScreen*>(f.top()) != nullptr; }));
        // Without a matrícula in the form the workspace still opens, with its field empty.
        auto* empty = qobject_cast<NuevaNotaScreen*>(f.top());
        QCOMPARE(empty->matriculaField()->text(), QString());
        QVERIFY(empty->finish());
        QVERIFY(waitUntil([&] { return f.top() == form; }));

        // The blanks are removed for the workspace, while the form keeps its text as typed, as the
        // last check of this test shows.
        type(form, QStringLiteral("Matrícula"), QStringLiteral(" 2021001 "));
        screentest::button(form, QStringLiteral("Agregar nota"))->click();
        QVERIFY(waitUntil([&] { return qobject_cast<NuevaNotaScreen*>(f.top()) != nullptr; }));
        auto* workspace = qobject_cast<NuevaNotaScreen*>(f.top());
        QCOMPARE(workspace->matriculaField()->text(), QStringLiteral("2021001"));
        QVERIFY(workspace->finish());
        QVERIFY(waitUntil([&] { return f.top() == form; }));
        QCOMPARE(form->text("matricula"), QStringLiteral(" 2021001 "));
    }

    void workspaceEditarCarnetOpensTheFormInEditMode() {
        OJson card = apitest::sampleCard();
        card["matricula"] = "2027500";
        card["id"] = "carnet:2027500";
        card["nombreCompleto"] = "Ema Soto";
        card["discapacidad"] = "SI";
        f.backend.api().seedCard(card);
        auto* workspace = new NuevaNotaScreen(f.db.get());
        f.nav()->open(workspace);
        Fixture::settle();
        // The card is found by the id a QR code carries. The workspace takes the matrícula for its
        // own field from the card it receives.
        workspace->qrField()->setText(QStringLiteral("carnet:2027500"));
        screentest::button(workspace, QStringLiteral("Buscar carnet"))->click();
        QVERIFY(waitUntil([&] { return workspace->cloudRecord().has_value(); }, 20s));
        QCOMPARE(workspace->matriculaField()->text(), QStringLiteral("2027500"));
        screentest::button(workspace, QStringLiteral("Editar carnet"))->click();
        QVERIFY(waitUntil([&] { return qobject_cast<FormScreen*>(f.top()) != nullptr; }));
        auto* form = qobject_cast<FormScreen*>(f.top());
        // Coming from a found card the form is in edit mode, so its matrícula cannot be changed
        // into another student's.
        QVERIFY(form->matriculaLocked());
        QVERIFY(waitUntil([&] { return !form->isPrefilling(); }));
        QCOMPARE(form->text("nombre"), QStringLiteral("Ema Soto"));
        // Filled from a cloud card, "SI" becomes "Sí". The prefill from a local row gives "SI"
        // instead, so the two paths must not be expected to agree.
        QCOMPARE(form->choice("discapacidad"), std::optional<QString>(QStringLiteral("Sí")));
    }

    // Changes to a card are not dropped on one tap: the back arrow, "Ir al inicio" and closing
    // the window ask first, and while the question is open a second request keeps the page.
    // A form just filled from the card, or just saved, has nothing to lose.
    void leavingWithChangesAsks_data() { Fixture::leaveWays(); }
    void leavingWithChangesAsks() {
        QFETCH(QString, how);
        // The dashboard lies under the form, so leaving the form has a page to return to.
        f.openDashboard();
        runTask(f.db->into(f.db->healthRecords)
                    .insert(HealthRecordsCompanion::insert(QStringLiteral("2027600"),
                                                           QStringLiteral("Ema Soto"),
                                                           QStringLiteral("ema@x.mx"))));
        // Leaving deletes or keeps the page depending on the way taken. The QPointer becomes null
        // on deletion, where a plain pointer would dangle.
        const QPointer<FormScreen> form = openForm(1280, QStringLiteral("2027600"), true);
        QCOMPARE(form->text(QStringLiteral("nombre")), QStringLiteral("Ema Soto"));
        // Filling the form from its row is not a change by the user, so there is nothing to ask
        // yet.
        QVERIFY(!form->discardQuestion());
        type(form, QStringLiteral("Nombre completo"), QStringLiteral("Ema Soto Ruiz"));
        QVERIFY(form->discardQuestion());

        const QString title = QStringLiteral("¿Descartar los cambios del carnet?");
        f.requestLeave(how);
        QVERIFY(f.waitDialog(title));
        // Each way of leaving is tried again while the question is open. None of them may close
        // the page or the window behind it.
        f.requestLeaveEveryWay();
        Fixture::settle();
        QCOMPARE(f.top(), form.data());
        QVERIFY(f.window->isVisible());
        screentest::button(f.waitDialog(title), QStringLiteral("Seguir editando"))->click();
        QVERIFY(waitUntil([&] { return !f.openDialog(); }));
        Fixture::settle();
        QCOMPARE(f.top(), form.data());
        QVERIFY(f.window->isVisible());
        // Staying keeps what was typed, not just the page.
        QCOMPARE(form->text(QStringLiteral("nombre")), QStringLiteral("Ema Soto Ruiz"));

        // The same way once more: having chosen to stay must not switch the question off for later
        // attempts.
        f.requestLeave(how);
        QDialog* question = f.waitDialog(title);
        QVERIFY(question);
        screentest::button(question, QStringLiteral("Descartar"))->click();
        QVERIFY(waitUntil([&] { return f.leftBy(how, form.data()); }));
    }

    void aSavedFormLeavesAtOnce() {
        f.openDashboard();
        const QPointer<FormScreen> form = openForm(1280);
        fillWide(form, QStringLiteral("2027601"));
        QVERIFY(form->discardQuestion());
        pressSave(form);
        QVERIFY(waitSaved(form));
        // The save took the changes with it and the form is cleared, so the question is gone
        // although much was typed.
        QVERIFY(!form->discardQuestion());
        screentest::button(form, QStringLiteral("Atrás"))->click();
        QVERIFY(waitUntil([&] { return !stillShown(form); }));
        // The back button leaves directly; an open dialog here would mean the form still believed
        // it had unsaved changes.
        QVERIFY(!f.openDialog());
    }

    void dashboardCardOpensTheFormInNewMode() {
        DashboardScreen* dashboard = openDashboard();
        DashboardCard* card = dashboard->card(QStringLiteral("Crear Carnet"));
        QVERIFY(card);
        // Goes through the card the user taps, which shows that the dashboard opens the form
        // without a matrícula and unlocked.
        card->tap();
        QVERIFY(waitUntil([&] { return qobject_cast<FormScreen*>(f.top()) != nullptr; }));
        auto* form = qobject_cast<FormScreen*>(f.top());
        QVERIFY(!form->matriculaLocked());
        QCOMPARE(form->text("matricula"), QString());
    }

private:
    // A member function may be used above its declaration, because bodies inside a class are
    // compiled after the whole class is known. As it is not under "private slots", QTest does not
    // run it as a test.
    DashboardScreen* openDashboard() { return f.openDashboard(); }
};

QTEST_MAIN(TestFormScreen)
#include "test_form_screen.moc"
