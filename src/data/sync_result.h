#pragma once

#include <QString>

// The outcome of one synchronisation run: what was uploaded and what failed, per kind.
struct SyncResult {
    int carnetsSynced = 0;
    int carnetsFailed = 0;
    int notasSynced = 0;
    int notasFailed = 0;
    int citasSynced = 0;
    int citasFailed = 0;
    int vacunacionesSynced = 0;
    int vacunacionesFailed = 0;

    // Every item the run handled.
    int totalPending() const;
    int totalSynced() const;
    int totalFailed() const;
    bool hasErrors() const;
    // "SyncResult(carnets: 2✓ 0✗, notas: 0✓ 1✗)"; "SyncResult()" for a run that handled nothing.
    QString toString() const;

    bool operator==(const SyncResult&) const = default;
};
