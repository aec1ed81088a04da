/*
 * Runs the print and export choices of a note as coroutines: showPdfActions waits for the sheet's
 * result code and hands the content to printPdf or sharePdf. The page may close during any of
 * these waits, so it is held in a QPointer and tested with stillShown before it is used again.
 * Both paths take their page setup and paint function from NotePdf, and failures end as an error
 * snack on the page.
 */
#include "screens/notes/note_pdf_actions.h"

#include "platform/folders.h"
#include "ui/dialogs.h"
#include "ui/feedback.h"
#include "ui/file_chooser.h"
#include "ui/icons.h"
#include "ui/page.h"
#include "ui/progress_dialog.h"
#include "ui/velmor_widgets.h"
#include "utils/error_text.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

namespace NotePdfActions {
namespace {
// Starts at 2 because QDialog's own results are Rejected (0) and Accepted (1): a sheet closed with
// Escape gives 0, which matches neither choice.
enum SheetChoice { kPrint = 2, kExport = 3 };

QDialog* buildSheet(QWidget* parent) {
    auto* sheet = new QDialog(parent);
    setDialogMinimumWidth(sheet, 360);
    QVBoxLayout* column = dialogFrame(sheet, QStringLiteral("Exportar / Imprimir"),
                                      QMargins(16, 16, 16, 24), 12, DialogHeading::Bold)
                              .column;
    QPushButton* print =
        pushButton(QStringLiteral("Imprimir"), ButtonKind::Filled, Mdi::printer, sheet);
    QPushButton* exportPdf =
        pushButton(QStringLiteral("Exportar PDF"), ButtonKind::Outlined, Mdi::filePdfBox, sheet);
    for (QPushButton* b : {print, exportPdf}) {
        // Push buttons in a QDialog are auto-default, so Enter could otherwise trigger one as the
        // dialog's default.
        b->setAutoDefault(false);
        b->setMinimumHeight(44);
    }
    column->addLayout(dialogButtonRow(sheet, {print, exportPdf}, 12));
    QObject::connect(print, &QPushButton::clicked, sheet, [sheet] { sheet->done(kPrint); });
    QObject::connect(exportPdf, &QPushButton::clicked, sheet, [sheet] { sheet->done(kExport); });
    return sheet;
}
} // namespace

QCoro::Task<> showPdfActions(QPointer<Page> page, NotePdfContent content) {
    if (!stillShown(page))
        co_return;
    // The sheet is a child of the page and is destroyed with it, so the pointer may be null after
    // the wait.
    QPointer<QDialog> sheet = buildSheet(page);
    const int choice = co_await awaitDialog(sheet);
    if (sheet)
        sheet->deleteLater();
    if (!stillShown(page))
        co_return;
    if (choice == kPrint)
        co_await printPdf(page, std::move(content));
    else if (choice == kExport)
        co_await sharePdf(page, std::move(content));
}

QCoro::Task<> printPdf(QPointer<Page> page, NotePdfContent content) {
    if (!stillShown(page))
        co_return;
    const QString jobName = NotePdf::fileName(content.matricula, content.departamento);
    try {
        // The document is given as built, on Letter, whatever the dialog offers.
        co_await PdfDocument::printWithPreview(page, NotePdf::pageSetup(),
                                               NotePdf::paintFunction(content), jobName);
    } catch (...) {
        // The message is built inside the handler because std::current_exception() is null once it
        // has ended.
        if (stillShown(page))
            showSnack(page,
                      QStringLiteral("No se pudo imprimir la nota: ") +
                          userErrorText(std::current_exception()),
                      SnackTone::Error);
    }
}

QCoro::Task<> sharePdf(QPointer<Page> page, NotePdfContent content) {
    if (!stillShown(page))
        co_return;
    FileChooser::Options options;
    options.title = QStringLiteral("Exportar PDF");
    // The Downloads folder may be missing; the documents folder then.
    for (const QString& folder : {Folders::downloads(), Folders::documents()})
        if (!folder.isEmpty() && QDir(folder).exists()) {
            // The first folder that exists wins; with neither, the option keeps its default.
            options.folder = folder;
            break;
        }
    // Department "A/B" and matrícula "12" propose "nota_12_A_B.pdf"; the print job name above
    // keeps the slash.
    options.suggestedName = NotePdf::safeFileName(content.matricula, content.departamento);
    options.nameFilters = {QStringLiteral("Documentos PDF (*.pdf)")};
    options.defaultSuffix = QStringLiteral("pdf");
    const FileChooser::Result chosen = co_await FileChooser::saveFile(page, options);
    if (!stillShown(page) || chosen.isCancelled())
        co_return;
    if (chosen.isError()) {
        showSnack(page, QStringLiteral("No se pudo guardar el PDF: ") + chosen.error,
                  SnackTone::Error);
        co_return;
    }
    const QString path = chosen.path();
    QPointer<ProgressDialog> progress =
        ProgressDialog::showOver(page, QStringLiteral("Generando PDF..."));
    // The content is copied, not moved, into the paint function: title() reads it in the same
    // call, and argument evaluation order is unspecified.
    const PdfOutcome outcome = co_await PdfDocument::writeAsync(
        path, NotePdf::pageSetup(), NotePdf::paintFunction(content), NotePdf::title(content));
    // Dismissed before the page test, so an early return cannot leave the progress dialog up.
    if (progress)
        progress->dismiss();
    // The write has already ended here, so returning skips only the message.
    if (!stillShown(page))
        co_return;
    if (outcome.ok())
        showSnack(page, QStringLiteral("PDF guardado: ") + QFileInfo(path).fileName(),
                  SnackTone::Success);
    else
        showSnack(page,
                  QStringLiteral("No se pudo guardar el PDF: ") + userErrorText(outcome.error),
                  SnackTone::Error);
}

} // namespace NotePdfActions
