#pragma once

#include <QString>

// The call stack of the calling thread as readable text, one frame a line ("#0 function at
// file:line"), function names demangled, for the "Stack trace:" part of an error report.
// Taken where a failure is caught (in a coroutine that is the stack that resumed it). Frames
// of this function itself are left out; `skip` leaves out that many more of its callers.
// Never throws: without symbols a frame shows its address.
namespace StackTrace {
QString current(int skip = 0);
} // namespace StackTrace
