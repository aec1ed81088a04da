#pragma once

// Every module exports, beside its entry point, the layout of its entry table: a number that
// goes up whenever the entry point's signature or a type passed through it changes. The program
// opens a module only when the number is the one it was built with (platform/lazy_module), so a
// module left from another build is refused, not called with the wrong layout.

#include <QtGlobal>

inline constexpr const char* kModuleLayoutSymbol = "zintra_module_layout";
using ModuleLayout = int (*)();

// In the module's own source file, once: ZINTRA_MODULE_LAYOUT(kItsLayout)
#define ZINTRA_MODULE_LAYOUT(layout)                                                               \
    extern "C" Q_DECL_EXPORT int zintra_module_layout() {                                          \
        return layout;                                                                             \
    }
