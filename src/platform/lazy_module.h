#pragma once

#include <QString>
#include <QtGlobal>

// A shared module of the application's own, opened the first time a screen needs it, so that
// the libraries only that screen uses (Qt Charts, ...) are not loaded and bound at every
// start. A module links Qt and nothing of the application (no second copy of its libraries or
// their singletons): what it needs comes through its entry point's arguments.
//
// The application opens modules from its own folder only, never from a path found anywhere
// else, and only a module whose entry table layout (modules/module_layout.h) is the one the
// program was built with: the layout is read from the module's file before it is loaded, so a
// module of another layout, or of none, is refused before any of its code runs. A module
// refused once is refused again without being read; once loaded a module stays loaded
// (widgets it made may live until the end of the run).
namespace LazyModule {
// The entry point `symbol` of module `name` (libNAME.so on Linux) whose entry table has the
// layout `layout`; nullptr, with one console line, when the module is missing, states another
// layout or none, or lacks the entry point. failureText() then says why, for the user.
QFunctionPointer resolve(const char* name, const char* symbol, const char* layout);
// Why the last resolve() that failed did, in Spanish ("no se encontró ...").
QString failureText();

// For tests and benchmarks only, which run from other folders of the build than the one the
// modules are written to: the folder to open modules from instead of the executable's. It also
// forgets which modules were opened, so a test can point it at a folder of broken ones. The
// application never calls it.
void setFolderForTests(const QString& folder);
} // namespace LazyModule
