#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AppDatabase;
struct RowUploadOutcome;
struct VacunacionesPendiente;

// What an upload of doses has to tell beyond its count: doses in the student's file whose
// campaign record the backend refused (kept with each dose, not sent again), and doses of
// campaigns made on this computer only, which went to the file alone.
struct DoseUploadNotes {
    int recordsRefused = 0;
    QString refusal; // the last refusal, in words
    int onlyHere = 0;
    QStringList onlyHereCampaigns; // their names, each once
    // Counts a dose's upload that ended as Sent, `campaign` being its campaign's name.
    void add(const RowUploadOutcome& sent, const QString& campaign);
    bool isEmpty() const { return recordsRefused == 0 && onlyHere == 0; }
    // What the nurse is told, in one text; empty when there is nothing to tell.
    QString text() const;
    // The name of a dose's campaign, as the notes give it.
    static QString campaignOf(const VacunacionesPendiente& dose);
};

// Uploads the pending vaccine doses of `db` one at a time (RowUpload::dose: the student's
// record, then the campaign's, under the dose's id), marking each accepted row synced, with the
// token read once for the whole upload. Does nothing while another synchronisation run is under
// way. A failure to read the pending rows reaches the caller; failures of single rows are
// counted in the closing console line, and the last one's reason is written to `why` when
// given (it must outlive the call), and what the doses that went have to tell to `notes`.
QCoro::Task<> syncVacunacionesPendientes(AppDatabase* db, QString* why = nullptr,
                                         DoseUploadNotes* notes = nullptr);
