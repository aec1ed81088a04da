#pragma once

// Shared set-up of the backend client tests: the stand-in backend on 127.0.0.1, a fake clock
// that drives every time-out, in-memory preferences and secure store, a fake connection
// monitor (online), and capture of the console and of the synchronisation trace.

#include "data/api_payloads.h"
#include "data/auth_service.h"
#include "platform/app_settings.h"
#include "platform/clock.h"
#include "platform/connection_monitor.h"
#include "platform/console.h"
#include "platform/json.h"
#include "platform/memory_secure_store.h"
#include "platform/preferences.h"
#include "standin_backend.h"
#include "standin_user.h"
#include "support/run_task.h"
#include "utils/sync_logger.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>
#include <memory>

namespace apitest {

using namespace std::chrono_literals;
using Behaviour = ScriptedBehaviour;

inline const QDateTime kStart(QDate(2026, 3, 10), QTime(9, 0));

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string ss(const QString& s) {
    return s.toStdString();
}

// The 20 members of a health card in upload order.
inline OJson sampleCard() {
    OJson card = OJson::object();
    card["matricula"] = "2021001";
    card["nombreCompleto"] = "Ana Pérez";
    card["correo"] = "ana@alumnos.example";
    card["edad"] = 21;
    card["sexo"] = "Femenino";
    card["categoria"] = "Alumno";
    card["programa"] = "Licenciatura";
    card["discapacidad"] = "No";
    card["tipoDiscapacidad"] = nullptr;
    card["alergias"] = "Ninguna";
    card["tipoSangre"] = "O+";
    card["enfermedadCronica"] = nullptr;
    card["unidadMedica"] = "Clínica Universitaria";
    card["numeroAfiliacion"] = nullptr;
    card["usoSeguroUniversitario"] = "Sí";
    card["donante"] = "No";
    card["emergenciaTelefono"] = "5550000000";
    card["emergenciaContacto"] = "Mamá";
    card["expedienteNotas"] = "";
    card["expedienteAdjuntos"] = "[]";
    return card;
}

// An appointment as the appointment form sends it.
inline OJson sampleCita() {
    OJson cita = OJson::object();
    cita["matricula"] = "2021001";
    cita["inicio"] = "2026-03-11T15:00:00.000Z";
    cita["fin"] = "2026-03-11T15:30:00.000Z";
    cita["motivo"] = "Control";
    cita["departamento"] = "Consultorio médico";
    cita["estado"] = "programada";
    return cita;
}

inline QStringList keysOf(const OJson& object) {
    QStringList keys;
    if (object.is_object())
        for (const auto& item : object.items())
            keys.append(qs(item.key()));
    return keys;
}

// A finished or running operation whose outcome a test reads later.
struct Outcome {
    bool done = false;
    QString result;
};

class Fixture {
public:
    StandinBackend backend;
    FakeClock clock{kStart};
    std::unique_ptr<MemoryPreferences> prefs;
    std::unique_ptr<MemorySecureStore> store;
    std::unique_ptr<FakeConnectionMonitor> monitor;
    QStringList console;
    QString realToken;

    void startCase() {
        backend.start();
        backend.api().addDemoUsers();
        AppSettings settings;
        settings.baseUrl = qs(backend.baseUrl());
        AppSettings::setCurrent(settings);
        Clock::setInstance(&clock);
    }

    void endCase() {
        backend.stop();
        Clock::setInstance(nullptr);
    }

    void startTest() {
        clock.setNow(kStart);
        prefs = std::make_unique<MemoryPreferences>();
        store = std::make_unique<MemorySecureStore>();
        monitor = std::make_unique<FakeConnectionMonitor>(QStringList{QStringLiteral("wifi")});
        Preferences::setInstance(prefs.get());
        SecureStore::setInstance(store.get());
        ConnectionMonitor::setInstance(monitor.get());
        console.clear();
        Console::setSink([this](const QString& line) { console.append(line); });
        SyncLogger::clear();
        backend.clearScripts();
        backend.clearRequests();
        backend.api().clearData();
        realToken = qs(backend.api().issueToken("medico"));
        setToken(realToken);
    }

    void endTest() {
        backend.clearScripts();
        backend.releaseHung();
        // Let requests abandoned by an operation (the unused one of a parallel pair) finish
        // while the seams they use still exist.
        testsupport::waitUntil([this] { return backend.hungCount() == 0; });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Console::setSink(nullptr);
        ConnectionMonitor::setInstance(nullptr);
        SecureStore::setInstance(nullptr);
        Preferences::setInstance(nullptr);
        monitor.reset();
        store.reset();
        prefs.reset();
    }

    void setToken(const std::optional<QString>& token) {
        testsupport::runTask(store->write(QString::fromLatin1(AuthService::kTokenKey), token));
    }
    std::optional<QString> storedToken() {
        return testsupport::runTask(store->read(QString::fromLatin1(AuthService::kTokenKey)));
    }

    // Stores what a renewal needs: the user record and the password of the last sign-in.
    void allowRenewal() {
        for (const StandinUser& user : StandinUser::demoUsers()) {
            if (user.username != "medico")
                continue;
            testsupport::runTask(
                store->write(QString::fromLatin1(AuthService::kUserKey), qs(user.toJson().dump())));
            testsupport::runTask(store->write(QString::fromLatin1(AuthService::kCachedPasswordKey),
                                              qs(user.password)));
        }
    }

    // The trace's messages, without their time of day.
    QStringList trace() const {
        static const QRegularExpression stamp(
            QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] "));
        const QString all = SyncLogger::getAllLogs();
        if (all.isEmpty())
            return {};
        QStringList lines = all.split(QLatin1Char('\n'));
        for (QString& line : lines)
            line.remove(stamp);
        return lines;
    }

    std::vector<RecordedRequest> requests(const std::string& method = "*",
                                          const std::string& pattern = "*") const {
        return backend.requests(method, pattern);
    }

    // "METHOD target" of every request received, in arrival order.
    QStringList requestLines() const {
        QStringList lines;
        for (const RecordedRequest& r : backend.requests())
            lines.append(qs(r.method + " " + r.target));
        return lines;
    }

    QString base() const { return qs(backend.baseUrl()); }

    static bool waitDone(const std::shared_ptr<Outcome>& out,
                         std::chrono::milliseconds limit = 30s) {
        return testsupport::waitUntil([&] { return out->done; }, limit);
    }

    static void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

inline QString summary(const std::optional<OJson>& value) {
    return value ? Json::dump(*value) : QStringLiteral("none");
}
inline QString summary(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
inline QString summary(const QList<OJson>& list) {
    return list.isEmpty() ? QStringLiteral("list:0") : QStringLiteral("list:some");
}

// Runs one started operation with its result summarised.
inline QCoro::Task<QString> summarised(QCoro::Task<std::optional<OJson>> task) {
    co_return summary(co_await std::move(task));
}
inline QCoro::Task<QString> cardSummary(QCoro::Task<std::optional<CarnetData>> task) {
    co_return (co_await std::move(task)) ? QStringLiteral("card") : QStringLiteral("none");
}
inline QCoro::Task<QString> summarised(QCoro::Task<bool> task) {
    co_return summary(co_await std::move(task));
}
inline QCoro::Task<QString> summarised(QCoro::Task<QList<OJson>> task) {
    co_return summary(co_await std::move(task));
}

inline QCoro::Task<> driveInto(QCoro::Task<QString> task, std::shared_ptr<Outcome> out) {
    try {
        out->result = co_await std::move(task);
    } catch (...) {
        out->result = QStringLiteral("THREW");
    }
    out->done = true;
}

} // namespace apitest
