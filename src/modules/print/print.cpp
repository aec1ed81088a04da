#include "modules/print/print.h"

#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {

QPrinter* makePrinter(const QPageLayout& layout, const QString& jobName) {
    // At 72 dpi the printer's units are points, like the PDF writer's: the paint code and its
    // fonts need no conversion (vector output loses nothing by it).
    auto* printer = new QPrinter(QPrinter::ScreenResolution);
    printer->setResolution(72);
    printer->setPageLayout(layout);
    printer->setDocName(jobName);
    return printer;
}

void deletePrinter(QPrinter* printer) {
    delete printer;
}

QDialog* makePreview(QPrinter* printer, QWidget* parent, const QString& title,
                     std::function<void(QPrinter*)> paint) {
    auto* dialog = new QPrintPreviewDialog(printer, parent);
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, std::move(paint));
    return dialog;
}

const PrintModule kModule{makePrinter, deletePrinter, makePreview};

} // namespace

ZINTRA_MODULE_LAYOUT(ZINTRA_THIS_MODULE_LAYOUT)

extern "C" Q_DECL_EXPORT const PrintModule* zintra_print_module() {
    return &kModule;
}
