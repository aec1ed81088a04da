#include "utils/stack_trace.h"

#include <boost/stacktrace.hpp>
#include <sstream>

namespace StackTrace {

QString current(int skip) {
    try {
        // One frame for this function; the library leaves out its own.
        const boost::stacktrace::stacktrace trace(std::size_t(1 + std::max(skip, 0)),
                                                  std::size_t(128));
        std::ostringstream out;
        out << trace;
        return QString::fromStdString(out.str()).trimmed();
    } catch (...) {
        return QStringLiteral("(pila de llamadas no disponible)");
    }
}

} // namespace StackTrace
