// Linked into every benchmark (bench/CMakeLists.txt): the local time zone is fixed as the
// application's main() fixes it, before main() runs and so before any thread starts. Without
// it, each side of a figure that converts dates would stat /etc/localtime at every conversion,
// which the application never does, and a benchmark that forgot it would measure that instead.
#include "platform/local_time_zone.h"

namespace {
[[maybe_unused]] const bool benchTimeZonePinned = LocalTimeZone::pinSystemZone();
} // namespace
