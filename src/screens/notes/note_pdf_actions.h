#pragma once

#include "screens/notes/note_pdf.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

class Page;

// What "Exportar / Imprimir" of a note in the notes workspace does: the sheet
// "Exportar / Imprimir" with "Imprimir" (the print preview, painted by the document's own
// paint code) and "Exportar PDF" (the save dialog proposing the note's file name, made safe;
// the file is written atomically on a worker thread behind a progress dialog). A save that
// fails is reported and leaves no file; closing the sheet does nothing. Nothing is shown once
// `page` has closed. Never throws.
namespace NotePdfActions {
QCoro::Task<> showPdfActions(QPointer<Page> page, NotePdfContent content);
QCoro::Task<> printPdf(QPointer<Page> page, NotePdfContent content);
QCoro::Task<> sharePdf(QPointer<Page> page, NotePdfContent content);
} // namespace NotePdfActions
