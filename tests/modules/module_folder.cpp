// Linked into every test and benchmark: they run from their own folders of the build, not from
// the one the modules are written to beside the application.
#include "platform/lazy_module.h"

namespace {
[[maybe_unused]] const bool testModuleFolderSet = [] {
    LazyModule::setFolderForTests(QStringLiteral(ZINTRA_MODULE_DIR));
    return true;
}();
} // namespace
