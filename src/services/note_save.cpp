#include "services/note_save.h"

#include "data/api_service.h"
#include "data/db.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "utils/error_text.h"

namespace NoteSave {

QCoro::Task<Outcome> store(AppDatabase* db, NoteBody::Fields fields,
                           QList<NoteAttachments::PickedFile> files) {
    Outcome outcome;
    const QString matricula = fields.matricula.trimmed();
    const QString tratante = fields.tratante.trimmed();
    outcome.departamento = NoteBody::department(fields);

    const NoteAttachments::CopyResult copied =
        co_await NoteAttachments::copyAll(std::move(files), matricula);
    outcome.failedAttachments = copied.failed;
    const QString cuerpo = NoteBody::compose(NoteBody::partsFor(fields, copied.copies));

    outcome.id = co_await db->insertNote(NotesCompanion::insert(
        matricula, outcome.departamento, cuerpo, tratante, Clock::instance().now()));
    Console::line(QStringLiteral("✅ [GUARDADO LOCAL] Nota insertada rowId=%1 para matrícula=%2 "
                                 "depto=%3")
                      .arg(QString::number(outcome.id), matricula, outcome.departamento));

    const QString id = QString::number(outcome.id);
    try {
        const bool accepted =
            co_await ApiService::pushSingleNote(matricula, outcome.departamento, cuerpo, tratante);
        if (accepted) {
            co_await db->markNoteAsSynced(outcome.id);
            outcome.uploaded = true;
            Console::line(QStringLiteral("✅ [SINCRONIZACIÓN] Nota ") + id +
                          QStringLiteral(" subida y marcada como sincronizada"));
        } else {
            Console::line(QStringLiteral("⚠️ [SINCRONIZACIÓN] Nota ") + id +
                          QStringLiteral(" guardada local, respuesta false de la nube"));
        }
    } catch (...) {
        outcome.uploadError = errorText(std::current_exception());
        Console::line(QStringLiteral("❌ [SINCRONIZACIÓN] Error al sincronizar nota ") + id +
                      QStringLiteral(": ") + *outcome.uploadError);
    }
    co_return outcome;
}

} // namespace NoteSave
