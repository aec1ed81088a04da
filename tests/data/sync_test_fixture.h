#pragma once

// Shared set-up of the synchronisation tests: the backend client fixture (stand-in backend,
// fake clock, in-memory stores, fake connection monitor, console capture) plus a temporary
// documents folder holding the database file, so that a fresh AppDatabase() opens the same
// file as the test's own instance.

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

inline QDateTime at(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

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

inline QCoro::Task<bool> voidAsBool(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

template <typename T> std::shared_ptr<Running<T>> start(QCoro::Task<T> task) {
    auto out = std::make_shared<Running<T>>();
    driveTask<T>(std::move(task), out);
    return out;
}

inline std::shared_ptr<Running<bool>> startVoid(QCoro::Task<> task) {
    return start<bool>(voidAsBool(std::move(task)));
}

class SyncFixture : public Fixture {
public:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<AppDatabase> db; // the application-wide instance

    QString dbPath() const { return dir->filePath(AppDatabase::fileName()); }

    void startSyncTest() {
        startTest();
        dir = std::make_unique<QTemporaryDir>();
        Folders::setOverride(Folders::Kind::Documents, dir->path());
        db = std::make_unique<AppDatabase>(dbPath());
    }

    void endSyncTest() {
        if (db)
            runTask(db->close());
        db.reset();
        endTest();
        Folders::setOverride(Folders::Kind::Documents, QString());
        dir.reset();
    }

    // --- Seeding through the test's own instance.
    qint64 addCard(const QString& matricula, bool synced = false) {
        HealthRecordsCompanion card = HealthRecordsCompanion::insert(
            matricula, QStringLiteral("Alumno ") + matricula, matricula + QStringLiteral("@x.mx"),
            {.timestamp = at(1, 8), .edad = 20, .sexo = QStringLiteral("Femenino")});
        card.synced = synced;
        return runTask(db->into(db->healthRecords).insert(card));
    }
    qint64 addNote(const QString& matricula,
                   std::optional<QString> tratante = QStringLiteral("Dra. Ruiz"),
                   bool synced = false) {
        NotesCompanion note = NotesCompanion::insert(
            matricula, QStringLiteral("Consultorio médico"), QStringLiteral("Nota de ") + matricula,
            tratante ? Value<QString>(*tratante) : Value<QString>(), at(2, 10));
        note.synced = synced;
        return runTask(db->into(db->notes).insert(note));
    }
    qint64 addCita(const QString& matricula, bool synced = false) {
        return runTask(
            db->into(db->citas).insert({.matricula = matricula,
                                        .inicio = at(12, 9),
                                        .fin = at(12, 9, 30),
                                        .motivo = QStringLiteral("Revisión ") + matricula,
                                        .estado = QStringLiteral("programada"),
                                        .createdAt = at(3, 11),
                                        .synced = synced}));
    }
    qint64 addDose(const QString& matricula, bool synced = false) {
        return runTask(db->into(db->vacunacionesPendientes)
                           .insert({.matricula = matricula,
                                    .nombreEstudiante = QStringLiteral("Alumno ") + matricula,
                                    .campana = QStringLiteral("Campaña invierno"),
                                    .vacuna = QStringLiteral("Influenza"),
                                    .dosis = 1,
                                    .fechaAplicacion = QStringLiteral("2026-03-05T00:00:00.000"),
                                    .createdAt = at(5, 9),
                                    .synced = synced}));
    }
    // `count` pending rows of each kind, matrículas "A1".."An".
    void seedAllKinds(int count) {
        for (int i = 1; i <= count; ++i) {
            const QString m = QStringLiteral("A%1").arg(i);
            addCard(m);
            addNote(m);
            addCita(m);
            addDose(m);
        }
    }

    int pendingTotal() {
        return runTask(db->getPendingRecords()).size() + runTask(db->getPendingNotes()).size() +
               runTask(db->getPendingCitas()).size() + runTask(db->getPendingVacunaciones()).size();
    }

    // Upload requests in arrival order, as "kind matricula" ("nota A1", "cita A2", ...).
    QStringList uploads() const {
        QStringList out;
        for (const RecordedRequest& r : backend.requests()) {
            if (r.method != "POST" && r.method != "PUT")
                continue;
            const std::optional<OJson> body = Json::parse(QByteArray::fromStdString(r.body));
            const QString m = body && body->is_object() && body->contains("matricula")
                                  ? Json::qt(body->at("matricula").get<std::string>())
                                  : QString();
            const std::string path = r.path();
            if (path == "/carnet")
                out << QStringLiteral("carnet ") + m;
            else if (path == "/notas")
                out << QStringLiteral("nota ") + m;
            else if (path == "/citas")
                out << QStringLiteral("cita ") + m;
            else if (path.ends_with("/vacunacion"))
                out << QStringLiteral("vacuna ") + m;
        }
        return out;
    }

    // Connections whose name this database layer gives ("zintra_db_<n>").
    static int openDbConnections() {
        int n = 0;
        for (const QString& name : QSqlDatabase::connectionNames())
            if (name.startsWith(QLatin1String("zintra_db_")))
                ++n;
        return n;
    }

    bool consoleHas(const QString& line) const { return console.contains(line); }
    int consoleCount(const QString& line) const { return int(console.count(line)); }
};

} // namespace synctest
