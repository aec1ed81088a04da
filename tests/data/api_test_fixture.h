#pragma once

// Shared set-up of the backend client tests: the stand-in backend on 127.0.0.1, a fake clock
// that drives every time-out, in-memory preferences and secure store, a fake connection
// monitor (online), and capture of the console and of the synchronisation trace. The bodies
// are in api_test_fixture.cpp, compiled once in the test support library.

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

QString qs(const std::string& s);
std::string ss(const QString& s);

// The 20 members of a health card in upload order.
OJson sampleCard();

// An appointment as the appointment form sends it.
OJson sampleCita();

QStringList keysOf(const OJson& object);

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

    void startCase();
    void endCase();
    void startTest();
    void endTest();

    void setToken(const std::optional<QString>& token);
    std::optional<QString> storedToken();

    // Stores what a renewal needs: the user record and the password of the last sign-in.
    void allowRenewal();

    // The trace's messages, without their time of day.
    QStringList trace() const;

    std::vector<RecordedRequest> requests(const std::string& method = "*",
                                          const std::string& pattern = "*") const;

    // "METHOD target" of every request received, in arrival order.
    QStringList requestLines() const;

    QString base() const;

    static bool waitDone(const std::shared_ptr<Outcome>& out,
                         std::chrono::milliseconds limit = 30s);

    static void settle();
};

QString summary(const std::optional<OJson>& value);
QString summary(bool value);
QString summary(const QList<OJson>& list);

// Runs one started operation with its result summarised.
QCoro::Task<QString> summarised(QCoro::Task<std::optional<OJson>> task);
QCoro::Task<QString> cardSummary(QCoro::Task<std::optional<CarnetData>> task);
QCoro::Task<QString> summarised(QCoro::Task<bool> task);
QCoro::Task<QString> summarised(QCoro::Task<QList<OJson>> task);

QCoro::Task<> driveInto(QCoro::Task<QString> task, std::shared_ptr<Outcome> out);

} // namespace apitest
