// A module the application must refuse, built under the name of a real one: it states the
// layout ZINTRA_BROKEN_LAYOUT, or none when that is not defined, and has no entry point at
// all. Loaded, it says so in the environment (ZINTRA_BROKEN_MODULE_RAN), for the tests that
// check that a module is refused before any of its code runs.
#include "modules/module_layout.h"

#include <cstdlib>

#ifdef ZINTRA_BROKEN_LAYOUT
ZINTRA_MODULE_LAYOUT(ZINTRA_BROKEN_LAYOUT)
#endif

namespace {
[[maybe_unused]] const bool brokenModuleRan = [] {
    return ::setenv("ZINTRA_BROKEN_MODULE_RAN", "1", 1) == 0;
}();
} // namespace
