#include "services/note_save.h"

#include "data/api_service.h"
#include "data/db.h"
#include "data/row_upload.h"
#include "data/upload_session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "utils/error_text.h"

#include <exception>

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

    // The upload's token is read from the keyring while the row is inserted (once for saves
    // made one right after the other).
    const std::shared_ptr<UploadSession> session = UploadSession::ofBurst();
    std::exception_ptr insertError;
    // The row's upload claim taken and the row read back in the insert's own turn of the
    // worker: the upload sends it without another trip there.
    std::optional<AppDatabase::StoredForUploadOf<Note>> stored;
    try {
        stored.emplace(co_await db->insertNoteForUpload(NotesCompanion::insert(
            matricula, outcome.departamento, cuerpo, tratante, Clock::instance().now())));
        outcome.id = stored->id;
    } catch (...) {
        insertError = std::current_exception();
    }
    if (insertError) {
        // No note lists the copies: they go, and a new save copies the files again.
        NoteAttachments::discard(copied);
        std::rethrow_exception(insertError);
    }
    NoteAttachments::confirm(copied);
    Console::line(QStringLiteral("✅ [GUARDADO LOCAL] Nota insertada rowId=%1 para matrícula=%2 "
                                 "depto=%3")
                      .arg(QString::number(outcome.id), matricula, outcome.departamento));

    const QString id = QString::number(outcome.id);
    try {
        // Claimed, read back and sent as stored, under the id the row was written with, and
        // marked only if it still holds what was sent: the backend keeps one note however
        // often it arrives, so a later run sending it again (its mark failed, or it was
        // edited meanwhile) updates it.
        std::optional<RowUpload::HeldNote> held;
        if (stored->claim && stored->row)
            held.emplace(RowUpload::HeldNote{std::move(*stored->claim), std::move(*stored->row)});
        const RowUploadOutcome upload =
            co_await RowUpload::note(db, *session, outcome.id, std::move(held));
        switch (upload.kind) {
        case RowUploadOutcome::Kind::Sent:
            outcome.uploaded = true;
            Console::line(QStringLiteral("✅ [SINCRONIZACIÓN] Nota ") + id +
                          QStringLiteral(" subida y marcada como sincronizada"));
            break;
        case RowUploadOutcome::Kind::Changed:
            outcome.pendingReason = upload.why;
            Console::line(QStringLiteral("⚠️ [SINCRONIZACIÓN] Nota ") + id +
                          QStringLiteral(" cambió durante el envío: queda pendiente"));
            break;
        case RowUploadOutcome::Kind::Claimed:
        case RowUploadOutcome::Kind::Done:
            // A synchronisation run that read the new row as pending is sending it.
            Console::line(QStringLiteral("⚠️ [SINCRONIZACIÓN] Nota ") + id +
                          QStringLiteral(" guardada local, la sincronización en curso la envía"));
            break;
        case RowUploadOutcome::Kind::Gone:
        case RowUploadOutcome::Kind::Conflict: // cards only
        case RowUploadOutcome::Kind::Refused:
            outcome.pendingReason = upload.why;
            Console::line(QStringLiteral("⚠️ [SINCRONIZACIÓN] Nota ") + id +
                          QStringLiteral(" guardada local, respuesta false de la nube"));
            break;
        }
    } catch (...) {
        outcome.uploadError = errorText(std::current_exception());
        Console::line(QStringLiteral("❌ [SINCRONIZACIÓN] Error al sincronizar nota ") + id +
                      QStringLiteral(": ") + *outcome.uploadError);
    }
    co_return outcome;
}

} // namespace NoteSave
