#pragma once

#include "services/update_check_response.h"

#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>

// The client side of the backend's update endpoints, under AppSettings::current().baseUrl:
//   POST /updates/check   is there a newer version than the installed one (10 s limit)
//   GET  /updates/health  is the update service up (5 s limit)
// Neither carries an "Authorization" header. No state: every call makes its own request.
// Only an https address, or http to a loopback host, is ever contacted.
class UpdateService {
public:
    static constexpr std::chrono::milliseconds checkTimeout{10'000};
    static constexpr std::chrono::milliseconds healthTimeout{5'000};

    // Yields the decoded reply. Throws AppException ("Exception: " + message) for a status
    // other than 200 ("Error al verificar actualizaciones: <status>" reaches the caller as
    // it is), "No hay conexión a internet" when the server cannot be reached, "Error de
    // conexión con el servidor" for any other failure of the HTTP client. The time-out
    // (std::runtime_error with the client's time-out text) and decoding errors
    // (std::invalid_argument) reach the caller unchanged.
    static QCoro::Task<UpdateCheckResponse> checkForUpdates(QString currentVersion,
                                                            qint64 currentBuild);
    // True exactly when the service answers 200 with {"status": "ok"}. Never throws.
    static QCoro::Task<bool> checkServiceHealth();
};
