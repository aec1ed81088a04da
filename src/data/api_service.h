#pragma once

#include "data/api_payloads.h"
#include "data/db_rows.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

struct HttpResponse;
class UploadSession;
class UploadWait;

// How a read ended, for a screen that must tell "found", "found nothing" and "could not read"
// apart: a Fresh or Cached read answered (an empty result then means nothing was found); an
// Unreachable or Failed one did not, and its empty result says nothing about the student.
struct ReadOutcome {
    enum class Kind {
        Fresh,       // the backend's answer
        Cached,      // the cache's copy (see `backendFailure`)
        Unreachable, // no answer (no network, refused, timed out)
        Failed,      // an answer that is not what was asked for: `status` when it was an HTTP
                     // error, 0 for a reply that could not be read
    };
    Kind kind = Kind::Fresh;
    int status = 0;
    // A read that had to ask the backend (ReadSource::Backend) and got no usable answer, so
    // the cached copy stands in (`kind` Cached): how the backend failed (Unreachable, or
    // Failed with `status`).
    std::optional<Kind> backendFailure;
    // Failed because the server began to answer and the answer was cut short (no failure to
    // connect: the text on screen says which).
    bool cutShort = false;
    // Failed because the answer held the card of another matrícula than the one asked for.
    bool wrongStudent = false;

    // An answer that is not what was asked for (`status` 0: one that could not be read).
    static ReadOutcome failure(int status = 0) {
        ReadOutcome read;
        read.kind = Kind::Failed;
        read.status = status;
        return read;
    }

    bool failed() const { return kind == Kind::Unreachable || kind == Kind::Failed; }
    bool answered() const { return !failed(); }
    bool operator==(const ReadOutcome&) const = default;
};

// Where a cached read looks first.
enum class ReadSource {
    CacheFirst, // the 15-minute cache, else the backend
    Backend,    // the backend, whose answer replaces the cached copy; the cached copy only
                // when the backend gives no usable answer (ReadOutcome::backendFailure)
    BackendOnly, // the backend alone, never the cached copy (what an upload compares with)
};

// The program's client of the cloud backend for health cards, notes, appointments, vaccine
// doses and health-promotion messages. Static operations only; the one piece of state is the
// wake-up flag. No operation throws to its caller: every failure (network, time-out, bad
// JSON, unexpected shape) is a console line plus the empty result (none, an empty list or
// false). Console lines may hold addresses, statuses, bodies and card contents, never the
// access token or the supervisor key. The calls are defined by resource in data/api_*.cpp, of
// the pieces in data/api_call.h.
class ApiService {
public:
    // --- Reads ---
    // Every read that takes `outcome` writes there how it ended (it must outlive the call):
    // none or an empty list after a Fresh or Cached outcome means the backend has nothing.
    //
    // From the 15-minute cache, else "/carnet/" + m and "/carnet/carnet:" + m in parallel
    // (60 s each), examined in that order. A 404 or a 200 without a usable card is "nothing".
    // Only a card of the matrícula asked for (blanks around it aside) is taken: an answer
    // holding another student's card is a failed read (`wrongStudent`), never this student's.
    static QCoro::Task<std::optional<CarnetData>>
    getExpedienteByMatricula(QString matricula, ReadOutcome* outcome = nullptr,
                             ReadSource source = ReadSource::CacheFirst);
    // A scanned or typed card id: "/carnet/" + id, then "/carnet/carnet:" + id. No cache.
    // BackendOnly (the read before an upload) limits each request to 60 s, as the reads by
    // matrícula are: the upload holds the card's claim until it ends.
    static QCoro::Task<std::optional<CarnetData>>
    getExpedienteById(QString id, ReadOutcome* outcome = nullptr,
                      ReadSource source = ReadSource::Backend);
    // "/carnet/search?nombre=...", the first card found. No cache.
    static QCoro::Task<std::optional<CarnetData>> searchExpedienteByName(QString nombre);
    // The same search, every card of the answer (normalised, in the order received). No cache.
    static QCoro::Task<QList<CarnetData>> searchExpedientesByName(QString nombre,
                                                                  ReadOutcome* outcome = nullptr);
    // From the cache, else "/notas/" + m; the empty list on any failure.
    static QCoro::Task<QList<NoteData>>
    getNotasForMatricula(QString matricula, ReadOutcome* outcome = nullptr,
                         ReadSource source = ReadSource::CacheFirst);
    // "/citas/por-matricula/" + m; the empty list on any failure.
    static QCoro::Task<QList<CitaData>> getCitasByMatricula(QString matricula,
                                                            ReadOutcome* outcome = nullptr);
    // True once a probe of "/health" has answered 200 during this run.
    static QCoro::Task<bool> wakeUpBackend();
    // Forgets that the backend answered, so the next wakeUpBackend probes again (for tests:
    // the flag otherwise lasts the whole run).
    static void resetWakeUp() { backendAwake = false; }
    // Whether "/health" answers 200 within 10 s.
    static QCoro::Task<bool> testConnection();

    // --- Uploads ---
    // Why an upload failed: no answer ("No se pudo conectar con el servidor"), an expired
    // session (401: "Sesión expirada: inicia sesión de nuevo"), a session opened offline
    // (status 0 with `offlineSession`), another status ("El servidor respondió 500"), or a
    // reply that is not what was asked for (status 0).
    static QString failureText(int status, bool unreachable = false,
                               bool offlineSession = false);
    // Why a read failed, in the same words: no answer, an answer cut short, another student's
    // card, the status, or an answer that could not be read.
    static QString readFailureText(const ReadOutcome& read);
    // What the user can do after a send that failed with `failure` (a failureText()): try
    // again once there is a connection, or again now and tell support if it repeats; empty
    // when the failure says it itself (a session to open again).
    static QString retryAdvice(const QString& failure);
    // Why an upload under `session` would be refused before anything is sent (no token, or a
    // session opened offline), in failureText()'s words; none when it may go.
    static QCoro::Task<std::optional<QString>> uploadRefusal(UploadSession& session);
    // Each upload that takes `why` writes there, when it fails, why in words a user can act on
    // (failureText()); `why` must outlive the call.
    // The uploads that take an UploadSession send its token (read once per run, see
    // upload_session.h); without one, each call reads the store for itself. The session must
    // outlive the call.
    // POST "/carnet", or PUT "/carnet/" + id for a card with a non-null "id". Needs a real
    // (not offline) token; renews it once after 401. Traces each attempt in SyncLogger.
    // The answer is judged by its status: one longer than maxUploadReplyBytes (the backend
    // echoes the card) is not read, but a 200 or 201 still means the card was taken.
    // `status`, when given, receives the status of a refusal (0 when there was no answer).
    static QCoro::Task<bool> pushSingleCarnet(CarnetData card, QString* why = nullptr,
                                              UploadSession* session = nullptr,
                                              int* status = nullptr);
    // POST "/notas" (30 s); sent without "Authorization" when there is no real token.
    static QCoro::Task<bool> pushSingleNote(QString matricula, QString departamento, QString cuerpo,
                                            QString tratante,
                                            std::optional<QString> idOverride = {},
                                            std::optional<QDateTime> createdAt = {},
                                            QString* why = nullptr);
    // pushSingleNote in its two halves, for a caller with other work to do while the note
    // travels: sendNote() reads the token and sends, printing nothing and touching nothing
    // else; noteAccepted() then reads the reply exactly as pushSingleNote does (its console
    // lines, the student's cached notes dropped on acceptance).
    struct SentNote {
        QString matricula;
        std::shared_ptr<const HttpResponse> response; // null when sending failed: `error`
        std::exception_ptr error;
        // A note stored before upload ids (Note::legacyUploadId) is first looked for among
        // the student's notes on the backend, under that id with the same body and time:
        // Held, it is not sent again and counts as accepted; Unknown (the notes could not be
        // read), it is not sent and stays pending; NotHeld, it goes up under its own id.
        enum class EarlierCopy { NotAsked, NotHeld, Held, Unknown };
        EarlierCopy earlierCopy = EarlierCopy::NotAsked;
    };
    static QCoro::Task<SentNote> sendNote(QString matricula, QString departamento, QString cuerpo,
                                          QString tratante, std::optional<QString> idOverride = {},
                                          std::optional<QDateTime> createdAt = {},
                                          UploadSession* session = nullptr);
    // A stored note as every path sends it: its fields, its upload id and its creation time
    // (a note from before upload ids is looked for first, see SentNote::earlierCopy).
    // A 401 to a real token is sent once more with the token the session gives after it.
    static QCoro::Task<SentNote> sendNote(Note note, UploadSession* session);
    static QCoro::Task<bool> noteAccepted(SentNote sent, QString* why = nullptr);
    // POST "/citas"; the reply (or {"status": "created"} for a non-JSON 2xx), or none.
    static QCoro::Task<std::optional<OJson>> createCita(CitaData cita, QString* why = nullptr);
    // POST "/carnet/" + vacunacion["matricula"] + "/vacunacion" with the map unchanged.
    static QCoro::Task<std::optional<OJson>> createVacunacion(VacunacionData vacunacion,
                                                              QString* why = nullptr);
    // One stored dose to the student's file: the 11-member form, with the dose's upload id and
    // its registration time as "timestamp", the same on every attempt. A 401 is sent once more
    // with the token the session gives after it. True when stored. With `wait`, each request
    // waits only as long as it allows, and none is sent once it is spent.
    static QCoro::Task<bool> sendDose(VacunacionesPendiente dose, UploadSession* session,
                                      QString* why = nullptr, UploadWait* wait = nullptr);
    // Builds the 11-member dose with a new id and posts it like sendDose; true when stored.
    static QCoro::Task<bool> guardarAplicacionVacuna(
        QString matricula, QString campana, QString vacuna, QString fechaAplicacion, int dosis,
        std::optional<QString> nombreEstudiante = {}, std::optional<QString> lote = {},
        std::optional<QString> aplicadoPor = {}, std::optional<QString> observaciones = {});
    // POST "/promociones-salud/" with the signed-in user's bearer token (when a real one is
    // stored); the reply object on 200 or 201, else none.
    static QCoro::Task<std::optional<OJson>> createPromocionSalud(PromocionSaludData promocion,
                                                                  QString* why = nullptr);
    // POST "/promociones-salud/validate-supervisor" {"key": key}; the reply on 200, else none.
    // `unchecked`, when given, says why no verdict came back when the key could not be
    // checked at all (no answer, a 5xx, an answer that cannot be read); it stays empty when the
    // backend judged the key (a verdict, or a 4xx refusal).
    static QCoro::Task<std::optional<SupervisorKeyReply>>
    validateSupervisorKey(QString key, QString* unchecked = nullptr);

    // A stalled upload that the backend stops feeding for this long fails, so it cannot hold
    // the synchronisation guard or a busy form for ever.
    static constexpr int uploadInactivitySeconds = 120;
    // A trickle of bytes keeps the inactivity time-out from running out, so every upload also
    // has a total limit (those with a shorter one of their own keep it).
    static constexpr int uploadTotalMinutes = 5;
    // Longest answer accepted: a longer one counts as an answer that cannot be read.
    static constexpr qint64 maxReadReplyBytes = 10 * 1024 * 1024;
    static constexpr qint64 maxUploadReplyBytes = 1024 * 1024;

private:
    static CarnetData normalizeCarnetData(const CarnetData& card);
    static void logDataTypes(const CarnetData& card);
    // Examines one finished card lookup of getExpedienteByMatricula: the usable card, or none.
    static std::optional<CarnetData> cardFromLookup(const HttpResponse& response,
                                                    const QString& address,
                                                    const QString& matricula,
                                                    ReadOutcome* outcome);
    // The name search's answer: its JSON body on 200, none otherwise (`outcome` tells why).
    static QCoro::Task<std::optional<OJson>> nameSearchBody(QString nombre, ReadOutcome* outcome);

    static inline bool backendAwake = false;
};
