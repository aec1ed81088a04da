#pragma once

#include <qcoro/qcorotask.h>

class AppDatabase;

// Uploads the pending vaccine doses of `db` through ApiService::guardarAplicacionVacuna, one at
// a time, marking each accepted row synced. Does nothing while another synchronisation run is
// under way. A failure to read the pending rows reaches the caller; failures of single rows are
// counted in the closing console line.
QCoro::Task<> syncVacunacionesPendientes(AppDatabase* db);
