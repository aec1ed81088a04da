#pragma once

#include "data/api_payloads.h"
#include "data/db_rows.h"
#include "ui/pdf_document.h"

#include <QString>
#include <QStringList>
#include <optional>

// The one-note PDF of the notes workspace: US Letter, 36-point margins, one flowing section
// (heading with the department and a rule, the key/value rows, "Cuerpo" with the whole body,
// "Adjuntos" when the body lists files, and "Generado por ZINTRA Ruzudev" once at the end). No
// running header, footer or page numbers. The same paint function serves the file and the
// printer.
struct NotePdfContent {
    QString matricula;                // the workspace's search text at the moment of export
    QString departamento;
    std::optional<QString> tratante;  // none prints "N/A"; an empty text stays empty
    QString fecha;
    QString cuerpo;
    std::optional<QString> dx;        // from the body's first line
    std::optional<QString> tc;        // from the body's second line
    QStringList adjuntos;             // from the body's "Adjuntos:" list
};

namespace NotePdf {
struct DxConsulta {
    std::optional<QString> dx;
    std::optional<QString> tc;
};
// The diagnosis of a first line "Diagnóstico: ..." and the consultation type of a second line
// "Consulta: ..." (case ignored), trimmed; only those two lines are looked at.
DxConsulta extractDxConsulta(const QString& body);
// The paths listed after the first "\nAdjuntos:": every later line that, trimmed, begins with
// "- ", without those two characters.
QStringList extractAdjuntos(const QString& body);

// `matricula` is the workspace's search text, not a value stored with the note.
NotePdfContent fromLocal(const Note& note, const QString& matricula);
NotePdfContent fromCloud(const NoteData& note, const QString& matricula);

PageSetup pageSetup();
PdfPaint paintFunction(NotePdfContent content);
// The document's title property.
QString title(const NotePdfContent& content);

// "nota_" + matrícula + "_" + departamento + ".pdf", unchanged (blanks and accents included).
QString fileName(const QString& matricula, const QString& departamento);
// fileName() made one safe path component: a "/" of a department or a name typed in the search
// becomes "_", and the ".pdf" ending stays.
QString safeFileName(const QString& matricula, const QString& departamento);
} // namespace NotePdf
