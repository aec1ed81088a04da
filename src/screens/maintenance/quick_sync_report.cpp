/*
 * Turns the counters and messages of a finished sync into coloured text lines plus a warning flag.
 * Totals come first, then one block per kind of record, where counts are followed by conflicts,
 * notes and the failure reason. With nothing pending, a single line replaces all of this. The
 * result is only read, so the report can be built again from it.
 */
#include "screens/maintenance/quick_sync_report.h"

#include "data/sync_result.h"
#include "ui/brand.h"

namespace {

// For example, "Notas: " with 3 synced and 1 failed gives "Notas: 3✓ 1✗".
QString kindLine(const char* label, int synced, int failed) {
    return QString::fromUtf8(label) + QString::number(synced) + QStringLiteral("✓ ") +
           QString::number(failed) + QStringLiteral("✗");
}
} // namespace

QuickSyncReport QuickSyncReport::from(const SyncResult& r) {
    QuickSyncReport report;
    const int failed = r.carnetsFailed + r.notasFailed + r.citasFailed + r.vacunacionesFailed;
    const int synced = r.carnetsSynced + r.notasSynced + r.citasSynced + r.vacunacionesSynced;
    // A refused campaign record asks the nurse to act, though its dose went.
    report.warning = failed > 0 || !r.vacunacionesNotes.isEmpty();
    // The warning flag is set before this early return, so it still reaches the caller.
    if (r.totalPending() == 0) {
        report.lines.append({QStringLiteral("✅ No había datos pendientes para sincronizar"), {}});
        return report;
    }
    report.lines.append(
        {QStringLiteral("📊 Total items procesados: ") + QString::number(r.totalPending()), {}});
    report.lines.append({QStringLiteral("✅ Sincronizados: ") + QString::number(synced),
                         QColor::fromRgba(Material::green500)});
    if (failed >= 1)
        report.lines.append({QStringLiteral("❌ Con errores: ") + QString::number(failed),
                             QColor::fromRgba(Material::red500)});
    report.lines.append({QString(), {}, true});
    // Order matters: the loop recognises the first and last rows by their position to add
    // conflicts and notes. The reasons are references into r, which outlives this table.
    const struct {
        const char* label;
        int synced;
        int failed;
        const QString& reason;
    } kinds[] = {
        {"Expedientes: ", r.carnetsSynced, r.carnetsFailed, r.carnetsReason},
        {"Notas: ", r.notasSynced, r.notasFailed, r.notasReason},
        {"Citas: ", r.citasSynced, r.citasFailed, r.citasReason},
        {"Vacunaciones: ", r.vacunacionesSynced, r.vacunacionesFailed, r.vacunacionesReason},
    };
    // Iterate by reference: the address comparisons below would never match on a copy.
    for (const auto& kind : kinds) {
        if (kind.synced > 0 || kind.failed > 0)
            report.lines.append({kindLine(kind.label, kind.synced, kind.failed), {}});
        // Cards changed on another computer too, each named: none of them was sent.
        if (&kind == &kinds[0]) {
            // Conflicts print even when both counts are zero. If the last one equals
            // carnetsReason, the red reason line is skipped: conflicts A and B with reason B show
            // B once, in orange.
            for (const QString& conflict : r.carnetsConflicts)
                report.lines.append({QStringLiteral("   ⚠️ ") + conflict,
                                     QColor::fromRgba(Material::orange900)});
            for (const QString& kept : r.carnetsKept)
                report.lines.append({QStringLiteral("   ") + kept, {}});
            if (!r.carnetsConflicts.isEmpty() && r.carnetsReason == r.carnetsConflicts.last())
                continue;
        }
        // What the nurse must do about doses that went (a refused campaign record).
        if (&kind == &kinds[3])
            for (const QString& note : r.vacunacionesNotes)
                report.lines.append({QStringLiteral("   ⚠️ ") + note,
                                     QColor::fromRgba(Material::orange900)});
        // What to do about a failure: its reason under the counts.
        if (kind.failed > 0 && !kind.reason.isEmpty())
            report.lines.append({QStringLiteral("   ") + kind.reason,
                                 QColor::fromRgba(Material::red500)});
    }
    return report;
}
