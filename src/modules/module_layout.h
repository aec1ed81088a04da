#pragma once

// Every module states, beside its entry point, the layout of its entry table: a text the build
// derives from the module's entry header (src/CMakeLists.txt), so any change to the entry point
// or to a type passed through it gives the module another layout, with no number for anyone to
// remember to raise. The program reads the layout a module states from its file before opening
// it (platform/lazy_module): a module left from another build, or one that states none, is
// refused before any of its code runs.

#include <QtGlobal>

// What stands before the layout in the module's file.
#define ZINTRA_MODULE_LAYOUT_MARKER "zintra-module-layout="

// In the module's own source file, once: ZINTRA_MODULE_LAYOUT(ZINTRA_THIS_MODULE_LAYOUT), the
// layout the build gives the module.
#define ZINTRA_MODULE_LAYOUT(layout)                                                               \
    extern "C" Q_DECL_EXPORT const char zintra_module_layout[] =                                   \
        ZINTRA_MODULE_LAYOUT_MARKER layout;
