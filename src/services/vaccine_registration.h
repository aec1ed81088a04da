#pragma once

#include "data/sync_vacunaciones.h"
#include "data/vaccination_campaign_api.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class AppDatabase;

// The vaccines applied to one student in one visit, as the registration form holds them
// (texts trimmed; optional ones empty when not typed).
struct VaccineVisit {
    CampaignSelection campaign;
    QString matricula;
    QString nombreEstudiante;
    QString lote;
    QString aplicadoPor;
    QString observaciones;
    int dosis = 1;
    QString fechaAplicacion; // local date-time text, one value for the whole visit
    QStringList vacunas;     // in the order they were ticked
    // The campaign was made on this computer only (the backend could not take it): the doses
    // go to the student's file, and no campaign record is sent for them.
    bool campaignOnlyHere = false;
};

struct VisitOutcome {
    int uploaded = 0;      // accepted by the student's file on the backend
    int local = 0;         // kept as pending rows for a later upload
    QStringList notStored; // neither: the pending row could not be written
    QString error;         // the first failure to write a pending row
    QString reason;        // why the first dose kept local could not go up
    DoseUploadNotes notes; // what the doses that went have to tell
};

struct PendingUploadOutcome {
    enum class Kind {
        NothingPending, // no pending row: nothing was sent
        Busy,           // another synchronisation run holds the guard: nothing was sent
        Done,           // the run ended: `uploaded` of `pendingBefore` rows left the queue
        Failed,         // reading or uploading failed as a whole: `error`
    };
    Kind kind = Kind::NothingPending;
    int pendingBefore = 0;
    int uploaded = 0;
    int stillPending = 0;
    QString error;
    QString reason; // why the last dose that stayed pending could not go up
    DoseUploadNotes notes; // what the doses that went have to tell
};

// Registration of applied vaccines and upload of the doses left pending, over a database the
// caller shares with these tasks: each task holds its own reference, so the database stays open
// until the last task using it has ended even when the screen that started it has gone.
namespace VaccineRegistration {

// Called after each vaccine of a visit was handled, with the screen's copy of its record.
using RecordSink = std::function<void(const RegistroVacunacionData&)>;

// Every dose of the visit is stored as a pending row (with its id and campaign) in one
// transaction (AppDatabase::insertVacunacionesForUpload): the visit is stored whole or not at
// all. A visit that cannot be stored lists every vaccine in notStored, with the reason, and
// sends nothing. Then one vaccine after the other, in order: the dose is uploaded like every
// pending dose (RowUpload::dose: the student's record, then the campaign's) and marked when
// both went; one that could not go stays pending for a later upload. The backend is waited
// for only so long (requestWait per request, visitWait for the whole visit): once a request
// has gone unanswered that long, the doses left are kept pending without being sent, as when
// offline. Once the user has signed out, the doses left are kept but none goes up (like every
// run of uploads, see UploadSession). Then the sink and a 100 ms pause. Never throws.
constexpr std::chrono::seconds requestWait{5};
constexpr std::chrono::seconds visitWait{10};
QCoro::Task<VisitOutcome> registerVisit(std::shared_ptr<AppDatabase> db, VaccineVisit visit,
                                        RecordSink onRecorded);

// The pending doses read now, uploaded by syncVacunacionesPendientes under the shared guard of
// synchronisation runs, then counted again. Never throws.
QCoro::Task<PendingUploadOutcome> uploadPending(std::shared_ptr<AppDatabase> db);

// What `notes` tell the nurse, in one text; empty when there is nothing to tell.
QString notesText(const DoseUploadNotes& notes);

// Number of pending doses; database errors reach the caller.
QCoro::Task<int> pendingCount(std::shared_ptr<AppDatabase> db);

// A database whose last reference closes it and then deletes it, without blocking.
std::shared_ptr<AppDatabase> share(std::unique_ptr<AppDatabase> db);

} // namespace VaccineRegistration
