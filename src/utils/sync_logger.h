#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The synchronisation trace: the one log a user can read, copy and save. Lines are kept in
// memory as "[HH:mm:ss.SSS] message" (local time) for the whole run and echoed to the console.
class SyncLogger {
public:
    // The oldest lines are dropped beyond this many, so a session that runs for days cannot
    // grow the trace without bound.
    static constexpr int maxLines = 20000;

    static void log(const QString& message);
    static void clear();
    // All lines joined by "\n" ("" when the trace is empty).
    static QString getAllLogs();
    // Writes the trace to "sync_log_<yyyyMMdd_HHmmss>.txt" in the documents folder, replacing
    // a file of that name. Gives the full path, or none (with a console line) on any failure.
    static QCoro::Task<std::optional<QString>> saveToFile();
};
