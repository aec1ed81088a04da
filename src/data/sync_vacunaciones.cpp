#include "data/sync_vacunaciones.h"

#include "data/api_service.h"
#include "data/db.h"
#include "data/sync_guard.h"
#include "platform/console.h"
#include "utils/error_text.h"

#include <exception>
#include <optional>

QCoro::Task<> syncVacunacionesPendientes(AppDatabase* db) {
    // Checked and taken before the first suspension; released on every way out, a failed read
    // of the pending rows (which reaches the caller) included.
    std::optional<SyncGuard> guard = SyncGuard::tryAcquire();
    if (!guard)
        co_return;

    const QList<VacunacionesPendiente> pending = co_await db->getPendingVacunaciones();
    if (pending.isEmpty()) {
        Console::line(QStringLiteral("[SYNC_VACUNAS] No hay vacunaciones pendientes"));
        co_return;
    }
    Console::line(
        QStringLiteral("[SYNC_VACUNAS] Sincronizando %1 vacunaciones...").arg(pending.size()));
    int synced = 0;
    int errors = 0;
    for (const VacunacionesPendiente& row : pending) {
        try {
            Console::line(QStringLiteral("[SYNC_VACUNAS] Procesando ") + row.matricula +
                          QStringLiteral(" - ") + row.vacuna);
            const bool stored = co_await ApiService::guardarAplicacionVacuna(
                row.matricula, row.campana, row.vacuna, row.fechaAplicacion,
                static_cast<int>(row.dosis), row.nombreEstudiante, row.lote, row.aplicadoPor,
                row.observaciones);
            if (stored) {
                // Only the row as it was sent: one changed meanwhile stays pending.
                if (!co_await db->markVacunacionAsSynced(row))
                    Console::line(QStringLiteral("[SYNC_VACUNAS] ⚠️ ") + row.matricula +
                                  QStringLiteral(" cambió durante el envío: queda pendiente"));
                ++synced;
                Console::line(QStringLiteral("[SYNC_VACUNAS] ✅ Sincronizada: ") + row.matricula +
                              QStringLiteral(" - ") + row.vacuna);
            } else {
                ++errors;
                Console::line(QStringLiteral("[SYNC_VACUNAS] ⚠️ No se pudo sincronizar: ") +
                              row.matricula);
            }
        } catch (...) {
            ++errors;
            Console::line(QStringLiteral("[SYNC_VACUNAS] ❌ Error: ") + row.matricula +
                          QStringLiteral(" - ") + errorText(std::current_exception()));
        }
    }
    Console::line(QStringLiteral("[SYNC_VACUNAS] Resumen: %1 sincronizadas, %2 errores")
                      .arg(synced)
                      .arg(errors));
}
