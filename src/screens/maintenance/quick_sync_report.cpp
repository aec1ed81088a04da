#include "screens/maintenance/quick_sync_report.h"

#include "data/sync_result.h"
#include "ui/brand.h"

namespace {

QString kindLine(const char* label, int synced, int failed) {
    return QString::fromUtf8(label) + QString::number(synced) + QStringLiteral("✓ ") +
           QString::number(failed) + QStringLiteral("✗");
}
} // namespace

QuickSyncReport QuickSyncReport::from(const SyncResult& r) {
    QuickSyncReport report;
    const int failed = r.carnetsFailed + r.notasFailed + r.citasFailed + r.vacunacionesFailed;
    const int synced = r.carnetsSynced + r.notasSynced + r.citasSynced + r.vacunacionesSynced;
    report.warning = failed > 0;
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
    const struct {
        const char* label;
        int synced;
        int failed;
    } kinds[] = {
        {"Expedientes: ", r.carnetsSynced, r.carnetsFailed},
        {"Notas: ", r.notasSynced, r.notasFailed},
        {"Citas: ", r.citasSynced, r.citasFailed},
        {"Vacunaciones: ", r.vacunacionesSynced, r.vacunacionesFailed},
    };
    for (const auto& kind : kinds)
        if (kind.synced > 0 || kind.failed > 0)
            report.lines.append({kindLine(kind.label, kind.synced, kind.failed), {}});
    return report;
}
