#pragma once

class QThreadPool;

// The one thread that parses large replies and cache entries (a student's notes list), for
// QtConcurrent::run(ParseThread::pool(), ...).
//
// Not the global pool: the allocator gives each thread an arena of its own and hands the
// arena's freed pages back to the system, so a parse landing on whichever pool thread was
// woken first page-faults its few megabytes in again (on a virtual machine that took longer
// than the parse). One thread that never expires parses every list in the same warm arena.
// Parses queue behind each other; each takes a few milliseconds.
namespace ParseThread {
QThreadPool* pool();
}
