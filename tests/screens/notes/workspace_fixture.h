#pragma once

// The clinical-notes workspace on the navigator of the shell fixture, signed in as a
// physician, driven as a clinician drives it: searches typed and confirmed, drop-downs chosen,
// fields typed, and every record the workspace makes for its student made once, each the way a
// clinician makes it. The bodies are in workspace_fixture.cpp, compiled once in the test
// support library.

#include "screens/shell_fixture.h"

#include <QString>
#include <QStringList>

class NoteComposer;
class NuevaNotaScreen;

namespace notestest {

// Where each record made from the workspace went; an empty text where the workspace made none
// (it said why instead).
struct Landing {
    QString note;  // the matrícula of the note stored (the upload carries the same)
    QString tests; // "matrícula|name" the psychological tests opened for
    QString chart; // the matrícula the dental chart opened for
    QString cita;  // the matrícula the appointment form books for
    QString pdf;   // the file name the PDF of the note just stored suggests
    bool operator==(const Landing&) const = default;
    // Every record on `matricula` (named `nombre`), or none at all for an empty matrícula.
    static Landing on(const QString& matricula, const QString& nombre);
};
QString describe(const Landing& landing);

class Workspace {
public:
    explicit Workspace(shelltest::Fixture& f) : f(f) {}

    // A workspace opened from the dashboard, signed in as "medico".
    void open();
    NuevaNotaScreen* ws = nullptr;
    NoteComposer* composer = nullptr;

    // The composer's control named `name`.
    QWidget* control(const QString& name) const;
    void choose(const QString& comboName, const QString& item);
    void type(const QString& name, const QString& value);
    QString typed(const QString& name) const;
    // A complete note of "Consultorio médico" with `cuerpo` as its text.
    void fillNote(const QString& cuerpo = QStringLiteral("Revisión."));

    // Types `text` into "Matrícula o Nombre" and presses Enter (the search is not awaited).
    void enterSearch(const QString& text);
    // The same, awaited, with the page settled.
    void search(const QString& text);
    // Picks the student of `matricula` from the list the search shows.
    void pick(const QString& matricula);
    void settled() const;

    // The visible texts of the card titled `title`.
    QStringList cardTexts(const QString& title) const;
    // The composer's line naming the student.
    QString composerLine() const;

    // Makes each record for the student on the page as a clinician would (the tests, the
    // dental chart, an appointment, the note with `cuerpo` and its PDF) and says where each
    // went. A record refused leaves its dialog or bar answered.
    Landing makeRecords(const QString& cuerpo = QStringLiteral("Revisión."));

    QList<Note> notes() const;

private:
    shelltest::Fixture& f;
};

} // namespace notestest
