/*
 * Derives totals and Spanish texts from the per-kind counters on each call and stores nothing.
 */
#include "data/sync_result.h"

#include <QStringList>

// Waiting items are already among the failed ones: 3 sent and 2 failed, both waiting, give 5, not
// 7.
int SyncResult::totalPending() const { return totalSynced() + totalFailed(); }

int SyncResult::totalSynced() const {
    return carnetsSynced + notasSynced + citasSynced + vacunacionesSynced;
}

int SyncResult::totalFailed() const {
    return carnetsFailed + notasFailed + citasFailed + vacunacionesFailed;
}

// Looks at item counts only: a run with just `error` set returns false here and true from
// failed().
bool SyncResult::hasErrors() const { return totalFailed() > 0; }

QString SyncResult::waitingText() const {
    QStringList parts;
    if (carnetsWaiting > 0)
        parts << (carnetsWaiting == 1 ? QStringLiteral("1 carnet")
                                      : QStringLiteral("%1 carnets").arg(carnetsWaiting));
    if (vacunacionesWaiting > 0)
        parts << (vacunacionesWaiting == 1 ? QStringLiteral("1 vacuna")
                                           : QStringLiteral("%1 vacunas").arg(vacunacionesWaiting));
    if (parts.isEmpty())
        return QString();
    // With one kind waiting, join() adds no " y ": one card alone ends in "subir 1 carnet".
    return QStringLiteral("Inicia sesión con internet para subir ") +
           parts.join(QStringLiteral(" y "));
}

QString SyncResult::toString() const {
    QStringList groups;
    auto add = [&groups](const char* word, int ok, int failed) {
        // The word is read as Latin-1, so an accented UTF-8 literal would come out garbled.
        if (ok > 0 || failed > 0)
            groups << QStringLiteral("%1: %2✓ %3✗").arg(QLatin1String(word)).arg(ok).arg(failed);
    };
    add("carnets", carnetsSynced, carnetsFailed);
    add("notas", notasSynced, notasFailed);
    add("citas", citasSynced, citasFailed);
    add("vacunaciones", vacunacionesSynced, vacunacionesFailed);
    return QStringLiteral("SyncResult(") + groups.join(QStringLiteral(", ")) + QLatin1Char(')');
}
