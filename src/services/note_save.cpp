#include "services/note_save.h"

#include "data/api_service.h"
#include "data/db.h"
#include "data/sync_guard.h"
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
        // What is sent and then marked is the row as stored: an edit made to it while the
        // upload is under way must not be marked as uploaded.
        const QList<Note> stored =
            co_await db->select(db->notes).where(db->notes.id, outcome.id).limit(1).get();
        // A synchronisation run that read the new row as pending may be sending it already.
        const std::optional<UploadClaim> claim =
            stored.isEmpty() ? std::nullopt
                             : UploadClaim::tryClaim(UploadClaim::kNotas, outcome.id);
        if (!claim) {
            Console::line(QStringLiteral("⚠️ [SINCRONIZACIÓN] Nota ") + id +
                          QStringLiteral(" guardada local, la sincronización en curso la envía"));
            co_return outcome;
        }
        const Note& sent = stored.first();
        // With the local id the backend keeps one note however often it is sent: a later run
        // sending it again (its marking failed, or it was edited meanwhile) updates it.
        const bool accepted = co_await ApiService::pushSingleNote(
            sent.matricula, sent.departamento, sent.cuerpo, sent.tratante.value_or(QString()),
            QStringLiteral("nota_local_") + id);
        if (accepted && co_await db->markNoteAsSynced(sent)) {
            outcome.uploaded = true;
            Console::line(QStringLiteral("✅ [SINCRONIZACIÓN] Nota ") + id +
                          QStringLiteral(" subida y marcada como sincronizada"));
        } else if (accepted) {
            Console::line(QStringLiteral("⚠️ [SINCRONIZACIÓN] Nota ") + id +
                          QStringLiteral(" cambió durante el envío: queda pendiente"));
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
