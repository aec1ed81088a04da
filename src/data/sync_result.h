#pragma once

#include <QString>
#include <QStringList>

// The outcome of one synchronisation run: what was uploaded and what failed, per kind.
struct SyncResult {
    int carnetsSynced = 0;
    int carnetsFailed = 0;
    int notasSynced = 0;
    int notasFailed = 0;
    int citasSynced = 0;
    int citasFailed = 0;
    int vacunacionesSynced = 0;
    int vacunacionesFailed = 0;
    // Why the last failed upload of each kind failed (ApiService::failureText); empty while
    // none of that kind failed.
    QString carnetsReason;
    QString notasReason;
    QString citasReason;
    QString vacunacionesReason;
    // The cards that changed on both sides and wait for the clinician's pick (each also counted
    // in carnetsFailed), and what the merged cards kept from the other computer, one
    // CardMerge::conflictText / keptText each.
    QStringList carnetsConflicts;
    QStringList carnetsKept;
    // What the doses that went have to tell the nurse (a campaign record the backend refused,
    // a campaign made on one computer only), one DoseUploadNotes::text each.
    QStringList vacunacionesNotes;
    // The cards and doses left pending because the session is an offline sign-in's that could
    // not be renewed (each also counted as failed): they go up after a sign-in with internet.
    int carnetsWaiting = 0;
    int vacunacionesWaiting = 0;
    // Why the run failed as a whole (the pending rows of a kind could not be read, so it is not
    // known what is left to upload); empty for a run that could read everything.
    QString error;

    // Every item the run handled.
    int totalPending() const;
    int totalSynced() const;
    int totalFailed() const;
    bool hasErrors() const;
    // The run could not read what was pending: no screen may report it as done.
    bool failed() const { return !error.isEmpty(); }
    // Cards or doses wait for a sign-in with internet.
    bool waitsForSignIn() const { return carnetsWaiting > 0 || vacunacionesWaiting > 0; }
    // "Inicia sesión con internet para subir 2 carnets y 1 vacuna"; empty when nothing waits.
    QString waitingText() const;
    // "SyncResult(carnets: 2✓ 0✗, notas: 0✓ 1✗)"; "SyncResult()" for a run that handled nothing.
    QString toString() const;

    bool operator==(const SyncResult&) const = default;
};
