#pragma once

// Printing (Qt Print Support), in a module opened the first time something is printed: the
// printer and its preview dialog are made there. Qt objects in and out, nothing of the
// application.

#include "modules/module_layout.h"

#include <QString>
#include <functional>

class QDialog;
class QPageLayout;
class QPrinter;
class QWidget;

struct PrintModule {
    // A printer at 72 dpi (the paint code's points) with `layout` and `jobName` as its
    // document name; deleted with deletePrinter.
    QPrinter* (*makePrinter)(const QPageLayout& layout, const QString& jobName);
    void (*deletePrinter)(QPrinter* printer);
    // The print preview of `printer` (not yet open), titled `title`; it calls `paint` each
    // time it needs the pages.
    QDialog* (*makePreview)(QPrinter* printer, QWidget* parent, const QString& title,
                            std::function<void(QPrinter*)> paint);
};

// The module's entry point.
using GetPrintModule = const PrintModule* (*)();
inline constexpr const char* kPrintModule = "zintra_print";
inline constexpr const char* kGetPrintModule = "zintra_print_module";
// The layout of this entry table, derived by the build from this header: any change to it
// gives another layout (src/CMakeLists.txt).
extern const char kPrintLayout[];
