/*
 * Finds the widgets of the notes workspace by their accessible names or titles and drives them
 * through Qt calls, so that a test can run the whole page in a few steps. `open` has to come
 * first, because the other members of `Workspace` work through the fixture and the `ws` and
 * `composer` pointers it sets. `makeRecords` then goes through the tests, the dental chart, the
 * appointment, the note and its PDF, and gathers in a `Landing` where each one went. A test can
 * compare that result with `Landing::on` and print it with `describe`.
 */
#include "screens/notes/workspace_fixture.h"

#include "screens/cita_form_screen.h"
#include "screens/notes/note_composer.h"
#include "screens/notes/note_tile.h"
#include "screens/nueva_nota_screen.h"
#include "screens/odontology/odontogram_screen.h"
#include "screens/psychology/test_selection_screen.h"
#include "screens/screen_test_support.h"
#include "ui/file_chooser.h"
#include "ui/widgets/section_card.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace notestest {

using namespace shelltest;

// For "2021001" and "Ana" this gives note, chart and cita "2021001", tests "2021001|Ana" and pdf
// "nota_2021001_Consultorio médico.pdf". The department in the file name is the one `fillNote`
// chooses, so the two must change together.
Landing Landing::on(const QString& matricula, const QString& nombre) {
    if (matricula.isEmpty())
        return {};
    return {matricula, matricula + QLatin1Char('|') + nombre, matricula, matricula,
            QStringLiteral("nota_") + matricula + QStringLiteral("_Consultorio médico.pdf")};
}

QString describe(const Landing& l) {
    return QStringLiteral("note=%1 tests=%2 chart=%3 cita=%4 pdf=%5")
        .arg(l.note, l.tests, l.chart, l.cita, l.pdf);
}

// The user is signed in before the dashboard opens, and the workspace goes on the navigator above
// it. `composer` is fetched once here and reused by the other helpers, so it has to stay the
// page's composer for as long as they run.
void Workspace::open() {
    f.signInAs(QStringLiteral("medico"));
    f.openDashboard();
    ws = new NuevaNotaScreen(f.db.get());
    f.nav()->open(ws);
    composer = qobject_cast<NoteComposer*>(ws->composer());
    Fixture::settle();
}

// Takes the first descendant with exactly this accessible name, including the trailing " *" of the
// required fields. Null means no such control, which the callers test through their casts.
QWidget* Workspace::control(const QString& name) const {
    for (QWidget* w : composer->findChildren<QWidget*>())
        if (w->accessibleName() == name)
            return w;
    return nullptr;
}

void Workspace::choose(const QString& comboName, const QString& item) {
    auto* box = qobject_cast<QComboBox*>(control(comboName));
    // A failed check returns from this helper only. The caller carries on with its next line, so
    // one missing control can be followed by further failures.
    QVERIFY2(box, qPrintable(comboName));
    const int i = box->findText(item);
    QVERIFY2(i >= 0, qPrintable(item));
    box->setCurrentIndex(i);
    // Setting the index from code does not emit `activated`, which Qt keeps for a choice made by
    // the user. It is emitted by hand so that slots connected to it run as well.
    emit box->activated(i);
}

// One helper serves both kinds of field: a single-line edit is tried first, then a multi-line one.
// A name that fits neither fails with that name as the message.
void Workspace::type(const QString& name, const QString& value) {
    if (auto* line = qobject_cast<QLineEdit*>(control(name))) {
        line->setText(value);
        return;
    }
    auto* edit = qobject_cast<QPlainTextEdit*>(control(name));
    QVERIFY2(edit, qPrintable(name));
    edit->setPlainText(value);
}

QString Workspace::typed(const QString& name) const {
    if (auto* line = qobject_cast<QLineEdit*>(control(name)))
        return line->text();
    auto* edit = qobject_cast<QPlainTextEdit*>(control(name));
    // The marker tells a missing field from one that is there but empty, which gives an empty
    // text.
    return edit ? edit->toPlainText() : QStringLiteral("<none>");
}

void Workspace::fillNote(const QString& cuerpo) {
    choose(QStringLiteral("Departamento / área *"), QStringLiteral("Consultorio médico"));
    type(QStringLiteral("Tratante *"), QStringLiteral("Dra. Ruiz"));
    type(QStringLiteral("Diagnóstico *"), QStringLiteral("Faringitis"));
    choose(QStringLiteral("Consulta *"), QStringLiteral("Primera vez"));
    type(QStringLiteral("Cuerpo de la nota *"), cuerpo);
}

void Workspace::enterSearch(const QString& text) {
    QLineEdit* field = ws->matriculaField();
    field->setFocus();
    // Selecting the old text makes the first typed key replace it. Without this a second search
    // would be added to the first.
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

void Workspace::search(const QString& text) {
    enterSearch(text);
    QVERIFY(waitUntil([&] { return !ws->isLoading(); }, 20s));
    settled();
}

// The label is matched by containment, so a matrícula that begins another one matches both. Among
// the visible matches the last one is clicked.
void Workspace::pick(const QString& matricula) {
    QAbstractButton* choice = nullptr;
    for (QAbstractButton* b : ws->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(ws) &&
            b->accessibleName().contains(QStringLiteral(" · Matrícula ") + matricula))
            choice = b;
    QVERIFY2(choice, qPrintable(matricula));
    choice->click();
    // Both conditions are needed: a page that is not loading may still have no student.
    QVERIFY(waitUntil([&] { return !ws->isLoading() && ws->student().has_value(); }, 20s));
    settled();
}

void Workspace::settled() const {
    Fixture::settle();
}

QStringList Workspace::cardTexts(const QString& title) const {
    for (SectionCard* card : ws->findChildren<SectionCard*>())
        if (card->title() == title && card->isVisibleTo(ws))
            return screentest::visibleTexts(card);
    return {};
}

// Returns the first visible text with one of the three known beginnings, or an empty text when
// none is shown. A change to that wording in the composer has to be repeated here.
QString Workspace::composerLine() const {
    const QStringList texts = screentest::visibleTexts(composer);
    for (const QString& t : texts)
        if (t.startsWith(QStringLiteral("Estudiante: ")) ||
            t.startsWith(QStringLiteral("Falta el estudiante")) ||
            t.startsWith(QStringLiteral("Nota de ")))
            return t;
    return {};
}

// Reads the stored rows from the database instead of the page, so the result does not depend on
// what is displayed.
QList<Note> Workspace::notes() const {
    return runTask(f.db->select(f.db->notes).get());
}

Landing Workspace::makeRecords(const QString& cuerpo) {
    Landing out;
    auto backToWorkspace = [&] {
        // Called only when the expected screen is on top. In the other case nothing is popped,
        // since a pop could then remove the workspace itself.
        f.nav()->pop();
        QVERIFY(waitUntil([&] { return f.top() == ws; }));
    };
    // The tests and the dental chart open for the student, by name.
    choose(QStringLiteral("Departamento / área *"),
           QStringLiteral("Departamento psicopedagógico"));
    screentest::button(composer, QStringLiteral("Aplicar Tests Psicológicos"))->click();
    Fixture::settle();
    if (auto* tests = qobject_cast<TestSelectionScreen*>(f.top())) {
        out.tests = tests->matricula() + QLatin1Char('|') + tests->nombreCompleto();
        backToWorkspace();
    }
    choose(QStringLiteral("Departamento / área *"),
           QStringLiteral("Consultorio de Odontología"));
    screentest::button(composer, QStringLiteral("Crear odontograma"))->click();
    Fixture::settle();
    if (auto* chart = qobject_cast<OdontogramScreen*>(f.top())) {
        out.chart = chart->matricula();
        backToWorkspace();
    }
    // An appointment.
    auto booking = ws->agendarCita();
    Fixture::settle();
    if (auto* form = qobject_cast<CitaFormScreen*>(f.top())) {
        out.cita = form->matricula();
        backToWorkspace();
    }
    // The task is run to its end only after the form has been read and popped.
    runTask(std::move(booking));

    // The note, and its upload.
    const qsizetype before = notes().size();
    const std::size_t postsBefore = f.backend.requests("POST", "/notas").size();
    fillNote(cuerpo);
    screentest::button(composer, QStringLiteral("Guardar nota"))->click();
    Fixture::settle();
    if (QDialog* missing = f.openDialog(QStringLiteral("Falta el estudiante"))) {
        screentest::button(missing, QStringLiteral("OK"))->click();
        // When the dialog closes as it should, `note` stays empty, which stands for a refused
        // record. A dialog that will not close leaves a marker, so the result differs from
        // `Landing::on` of an empty matrícula.
        if (!waitUntil([&] { return !f.openDialog(QStringLiteral("Falta el estudiante")); }))
            out.note = QStringLiteral("<the dialog stays>");
        return out;
    }
    if (QDialog* incomplete = f.openDialog(QStringLiteral("Completa los campos obligatorios"))) {
        out.note = QStringLiteral("<asked for: ") + screentest::texts(incomplete).join(' ') +
                   QLatin1Char('>');
        screentest::button(incomplete, QStringLiteral("OK"))->click();
        waitUntil(
            [&] { return !f.openDialog(QStringLiteral("Completa los campos obligatorios")); });
        return out;
    }
    if (!waitUntil([&] { return !composer->isSaving(); }, 20s)) {
        out.note = QStringLiteral("<still saving>");
        return out;
    }
    const QList<Note> after = notes();
    // No new row means nothing was stored, so `note` and `pdf` stay empty.
    if (after.size() == before)
        return out;
    const Note stored = after.last();
    out.note = stored.matricula;
    const auto posts = f.backend.requests("POST", "/notas");
    if (posts.size() > postsBefore) {
        const OJson body =
            Json::parse(QByteArray::fromStdString(posts.back().body)).value_or(OJson());
        const QString sent = Json::memberText(body, "matricula");
        // A difference between the upload and the stored note is appended to the text, so a
        // comparison with the plain matrícula fails and shows both values.
        if (sent != stored.matricula)
            out.note += QStringLiteral(" (sent as ") + sent + QLatin1Char(')');
    }

    // The note's PDF, from its tile in the local card.
    if (!waitUntil([&] {
            // The tile can be looked for only once the page lists the new note, recognised by its
            // id, and has stopped loading.
            for (const Note& n : ws->localNotes())
                if (n.id == stored.id)
                    return !ws->isLoading();
            return false;
        }))
        return out;
    Fixture::settle();
    NoteTileHeader* tile = nullptr;
    for (SectionCard* card : ws->findChildren<SectionCard*>())
        if (card->title() == QStringLiteral("Respaldo LOCAL") && card->isVisibleTo(ws))
            for (NoteTileHeader* header : card->findChildren<NoteTileHeader*>())
                if (!tile && header->isVisibleTo(ws))
                    tile = header;
    if (!tile)
        return out;
    QString suggested;
    // The hook answers with a cancel, so only the suggested name is taken. It writes to a local
    // variable by reference and therefore has to be removed before this method returns.
    FileChooser::setHook([&](FileChooser::Kind, const FileChooser::Options& o) {
        suggested = o.suggestedName;
        return FileChooser::Result::cancelled();
    });
    tile->click();
    Fixture::settle();
    QAbstractButton* exportButton = nullptr;
    for (QAbstractButton* b : screentest::buttons(ws, QStringLiteral("Exportar / Imprimir")))
        if (b->isVisibleTo(ws))
            exportButton = b;
    if (exportButton) {
        exportButton->click();
        if (QDialog* sheet = screentest::dialogTitled(QStringLiteral("Exportar / Imprimir"))) {
            screentest::button(sheet, QStringLiteral("Exportar PDF"))->click();
            // The outcome of the wait is not checked here: if no name arrives, `pdf` stays empty
            // and the caller's comparison shows it.
            waitUntil([&] { return !suggested.isEmpty(); });
        }
    }
    FileChooser::setHook({});
    tile->click();
    out.pdf = suggested;
    return out;
}

} // namespace notestest
