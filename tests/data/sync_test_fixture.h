#pragma once

// Shared set-up of the synchronisation tests: the backend client fixture (stand-in backend,
// fake clock, in-memory stores, fake connection monitor, console capture) plus a temporary
// documents folder holding the database file, so that a fresh AppDatabase() opens the same
// file as the test's own instance. The bodies are in sync_test_fixture.cpp, compiled once in
// the test support library.

#include "api_test_fixture.h"
#include "data/db.h"
#include "data/sync_guard.h"
#include "data/sync_result.h"
#include "platform/folders.h"
#include "standin_backend.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace synctest {

using namespace apitest;
using testsupport::runTask;
using testsupport::waitUntil;

QDateTime at(int day, int hour, int minute = 0);

// A started task whose end a test waits for (the result is kept, an error noted).
template <typename T> struct Running {
    bool done = false;
    bool threw = false;
    QString error;
    std::optional<T> value;
};

template <typename T>
QCoro::Task<> driveTask(QCoro::Task<T> task, std::shared_ptr<Running<T>> out) {
    try {
        out->value.emplace(co_await std::move(task));
    } catch (const std::exception& e) {
        out->threw = true;
        out->error = QString::fromUtf8(e.what());
    } catch (...) {
        out->threw = true;
    }
    out->done = true;
}

QCoro::Task<bool> voidAsBool(QCoro::Task<> task);

template <typename T> std::shared_ptr<Running<T>> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Running<T>>();
    driveTask<T>(std::move(task), out);
    return out;
}

std::shared_ptr<Running<bool>> startVoid(QCoro::Task<> task);

class SyncFixture : public Fixture {
public:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<AppDatabase> db; // the application-wide instance

    QString dbPath() const;

    void startSyncTest();
    void endSyncTest();

    // --- Seeding through the test's own instance.
    qint64 addCard(const QString& matricula, bool synced = false);
    qint64 addNote(const QString& matricula,
                   std::optional<QString> tratante = QStringLiteral("Dra. Ruiz"),
                   bool synced = false);
    qint64 addCita(const QString& matricula, bool synced = false);
    qint64 addDose(const QString& matricula, bool synced = false);
    // `count` pending rows of each kind, matrículas "A1".."An".
    void seedAllKinds(int count);

    int pendingTotal();

    // Upload requests in arrival order, as "kind matricula" ("nota A1", "cita A2", ...); a card
    // goes up as a creation or to its cloud id.
    QStringList uploads() const;

    // Connections whose name this database layer gives ("zintra_db_<n>").
    static int openDbConnections();

    bool consoleHas(const QString& line) const;
    int consoleCount(const QString& line) const;
};

} // namespace synctest
