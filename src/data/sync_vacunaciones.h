#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class AppDatabase;

// Uploads the pending vaccine doses of `db` one at a time (RowUpload::dose: the student's
// record, then the campaign's, under the dose's id), marking each accepted row synced, with the
// token read once for the whole upload. Does nothing while another synchronisation run is under
// way. A failure to read the pending rows reaches the caller; failures of single rows are
// counted in the closing console line, and the last one's reason is written to `why` when
// given (it must outlive the call).
QCoro::Task<> syncVacunacionesPendientes(AppDatabase* db, QString* why = nullptr);
