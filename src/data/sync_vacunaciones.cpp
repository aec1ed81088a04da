#include "data/sync_vacunaciones.h"

#include "data/db.h"
#include "data/row_upload.h"
#include "data/sync_guard.h"
#include "data/upload_session.h"
#include "platform/console.h"
#include "utils/error_text.h"

#include <exception>
#include <optional>

QCoro::Task<> syncVacunacionesPendientes(AppDatabase* db, QString* why) {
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
    // The token is read once for the whole upload.
    UploadSession session;
    int synced = 0;
    int errors = 0;
    for (const VacunacionesPendiente& row : pending) {
        if (session.signedOut()) {
            Console::line(QStringLiteral("[SYNC_VACUNAS] ⏹️ Sesión cerrada: envío detenido"));
            break;
        }
        try {
            Console::line(QStringLiteral("[SYNC_VACUNAS] Procesando ") + row.matricula +
                          QStringLiteral(" - ") + row.vacuna);
            const RowUploadOutcome upload = co_await RowUpload::dose(db, session, row.id);
            switch (upload.kind) {
            case RowUploadOutcome::Kind::Sent:
                ++synced;
                Console::line(QStringLiteral("[SYNC_VACUNAS] ✅ Sincronizada: ") + row.matricula +
                              QStringLiteral(" - ") + row.vacuna);
                break;
            case RowUploadOutcome::Kind::Changed:
            case RowUploadOutcome::Kind::Conflict: // cards only
            case RowUploadOutcome::Kind::Refused:
                ++errors;
                if (why)
                    *why = upload.why;
                Console::line(QStringLiteral("[SYNC_VACUNAS] ⚠️ No se pudo sincronizar: ") +
                              row.matricula + QStringLiteral(" - ") + upload.why);
                break;
            case RowUploadOutcome::Kind::Claimed:
            case RowUploadOutcome::Kind::Gone:
            case RowUploadOutcome::Kind::Done:
                break;
            }
        } catch (...) {
            ++errors;
            const QString error = errorText(std::current_exception());
            if (why)
                *why = error;
            Console::line(QStringLiteral("[SYNC_VACUNAS] ❌ Error: ") + row.matricula +
                          QStringLiteral(" - ") + error);
        }
    }
    Console::line(QStringLiteral("[SYNC_VACUNAS] Resumen: %1 sincronizadas, %2 errores")
                      .arg(synced)
                      .arg(errors));
}
