#pragma once

#include <QtGlobal>

// A shared module of the application's own, opened the first time a screen needs it, so that
// the libraries only that screen uses (Qt Charts, ...) are not loaded and bound at every
// start. A module links Qt and nothing of the application (no second copy of its libraries or
// their singletons): what it needs comes through its entry point's arguments.
//
// The module is looked for beside the executable, then in the folder the build writes it to.
// Once loaded it stays loaded (widgets it made may live until the end of the run).
namespace LazyModule {
// The entry point `symbol` of module `name` (libNAME.so on Linux); nullptr, with one console
// line, when the module or the entry point cannot be found.
QFunctionPointer resolve(const char* name, const char* symbol);
} // namespace LazyModule
