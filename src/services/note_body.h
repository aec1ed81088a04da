#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The body of a clinical note written in the notes workspace, and the anthropometric values
// of its nutrition block. Plain text, every line ended by "\n":
//
//   Diagnóstico: <diagnosis>          only when the department needs one
//   Consulta: <Primera vez|Subsecuente>
//   NUTRICIÓN:                        the seven lines only for "Consultorio de Nutrición"
//   • Peso (kg): <as typed, or N/A>
//   • Talla (m): ...
//   • IMC: <two decimals, or N/A>
//   • Cintura (cm): ...
//   • Cadera (cm): ...
//   • Índice Cintura/Cadera: ...
//   (empty line)
//   <the note text>
//   (empty line)                      the last three only when attachments were copied
//   Adjuntos:
//   - <full path of each copy>
//
// The note PDF and the local-notes list read notes back by this layout.
namespace Anthropometry {
// A measure typed with "," or "." as decimal point, blanks around it ignored; none unless it
// reads as a finite number greater than 0.
std::optional<double> measure(const QString& text);
// Weight (kg) / height (m)²; none when either is none.
std::optional<double> bodyMassIndex(std::optional<double> pesoKg, std::optional<double> tallaM);
// Waist / hip; none when either is none.
std::optional<double> waistHipRatio(std::optional<double> cintura, std::optional<double> cadera);
// Exactly two decimals with a point, a value halfway between two hundredths going up (as the
// number reads in its shortest decimal form: 0.125 and 2.675 give 0.13 and 2.68); "N/A" for
// none.
QString twoDecimals(std::optional<double> value);
// "IMC: <imc>    ·    Índice Cintura/Cadera: <icc>", the composer's live line.
QString liveLine(std::optional<double> imc, std::optional<double> icc);
} // namespace Anthropometry

namespace NoteBody {
inline const QString kNutricion = QStringLiteral("Consultorio de Nutrición");

struct Parts {
    std::optional<QString> diagnostico; // set: the "Diagnóstico: " line is written
    QString consulta;
    QString departamento; // the note's department; the nutrition block only for kNutricion
    // The four measure fields as typed (trimmed here; blank gives "N/A").
    QString peso, talla, cintura, cadera;
    QString texto;      // the note text, trimmed by the caller
    QStringList copies; // full paths of the copied attachments, in picking order
};

QString compose(const Parts& parts);

inline const QString kOtra = QStringLiteral("Otra");
inline const QString kAtencionEstudiantil = QStringLiteral("Atención estudiantil");

// What the composer holds when "Guardar nota" is pressed, as typed.
struct Fields {
    QString matricula; // the workspace's search text
    std::optional<QString> departamento;
    QString otraArea;
    QString tratante;
    QString diagnostico;
    std::optional<QString> consulta;
    QString texto;
    QString peso, talla, cintura, cadera;
};

// The note's department: the free text (trimmed) for "Otra", else the choice, else "".
QString department(const Fields& fields);
// A diagnosis is asked for unless the choice is "Otra" or the department is
// "Atención estudiantil".
bool needsDiagnosis(const Fields& fields);
// The missing items for "Faltan: ...", in the order the dialog lists them.
QStringList missing(const Fields& fields);
// The body parts of a complete note with the copies made.
Parts partsFor(const Fields& fields, QStringList copies);
} // namespace NoteBody
