#pragma once

#include "data/api_payloads.h"
#include "data/db_rows.h"
#include "data/sync_result.h"

#include <optional>
#include <qcoro/qcorotask.h>

class AppDatabase;

// Uploads everything the given database holds as not yet uploaded: health cards, notes,
// appointments, then vaccine doses, one item at a time, marking each accepted row synced.
//
// Runs never overlap anywhere in the application: every run holds the one guard below, and
// every trigger looks at isSyncing() before it starts one.
class SyncService {
public:
    explicit SyncService(AppDatabase* db);

    // One full run. Never throws: every failure becomes a counter and a console line. When
    // another run holds the guard it starts nothing and gives an empty result (triggers check
    // isSyncing() first; syncAllIfIdle() tells the two cases apart).
    QCoro::Task<SyncResult> syncAll();
    // As syncAll(), but none when another run held the guard and nothing was done.
    QCoro::Task<std::optional<SyncResult>> syncAllIfIdle();

    // A synchronisation run (syncAll or syncVacunacionesPendientes) is under way.
    static bool isSyncing();
    // What the last run left for a sign-in with internet to send ("Inicia sesión con internet
    // para subir 2 carnets y 1 vacuna"), empty when nothing; forgotten when a session ends or
    // begins (forgetWaiting). UI thread.
    static QString waitingForSignIn();
    static void forgetWaiting();

    // A stored card as the merge reads it before an upload: "matricula", then the members of
    // CardMerge::fields() in their order (the upload order), no "id".
    static CarnetData cardPayload(const HealthRecord& record);

private:
    AppDatabase* m_db;
};
