// The child of the kill test: saves notes as the notes workspace does (insert, then claim,
// read, upload and mark) until it is killed. Before saving it runs one synchronisation over what a
// killed predecessor left pending.
//
//   zintra_sync_kill_child <database file> <backend base URL> <token> <notes to save> [sync]
//
// Writes "inserted <id>" once the insert of a note has returned, and "synced <id>" once its
// mark has; "done" at the end. With "sync" it only runs one synchronisation over what the file
// holds: "syncing" at its start, a "sync <line>" for each console line of the run, "done".
// With "resolve" it resolves every health card in conflict as a clinician keeping this
// computer's values would in the card form (the form's write, then its upload): "resolving",
// "resolved <id>" once a card's upload has ended, "done".
// With "visit" it registers ten-dose visits as the vaccination screen does, the matrículas
// "V" + <notes to save> + 0, 1, ...: "storing V<n>" before each visit, "stored V<n>" once its
// registration has returned, until it is killed (50 visits at most), then "done".
// With "hold" it opens the file twice, as the application-wide database and a background
// upload do ("open" once both are open), waits for a line on its input, then saves <notes to
// save> notes through the first ("stored <id>" once each insert has returned) and "done",
// and waits to be killed.

#include "data/card_merge.h"
#include "data/card_save.h"
#include "data/db.h"
#include "data/row_upload.h"
#include "data/sync_service.h"
#include "data/upload_session.h"
#include "platform/app_settings.h"
#include "platform/console.h"
#include "platform/memory_secure_store.h"
#include "platform/preferences.h"
#include "services/vaccine_registration.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <stdexcept>

namespace {
void say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QCoro::Task<> saveNotes(QString path, int count) {
    AppDatabase db(path);
    try {
        co_await SyncService(&db).syncAll();
        say(QStringLiteral("leftovers uploaded"));
        for (int i = 0; i < count; ++i) {
            const QString matricula = QStringLiteral("K%1").arg(i);
            const QDateTime createdAt = QDateTime::currentDateTime();
            const qint64 id = co_await db.insertNote(NotesCompanion::insert(
                matricula, QStringLiteral("Consultorio médico"),
                QStringLiteral("Nota ") + matricula, QStringLiteral("Dra. Ruiz"), createdAt));
            say(QStringLiteral("inserted %1").arg(id));
            UploadSession session;
            const RowUploadOutcome upload = co_await RowUpload::note(&db, session, id);
            if (upload.kind == RowUploadOutcome::Kind::Sent)
                say(QStringLiteral("synced %1").arg(id));
        }
        say(QStringLiteral("done"));
    } catch (const std::exception& e) {
        say(QStringLiteral("error ") + QString::fromUtf8(e.what()));
    }
    co_await db.close();
    QCoreApplication::quit();
}

QCoro::Task<> synchronise(QString path) {
    AppDatabase db(path);
    try {
        say(QStringLiteral("syncing"));
        Console::setSink([](const QString& line) {
            if (line.startsWith(QLatin1String("[SYNC]")))
                say(QStringLiteral("sync ") + line);
        });
        const SyncResult result = co_await SyncService(&db).syncAll();
        Console::setSink(nullptr);
        say(result.failed() ? QStringLiteral("error ") + result.error : QStringLiteral("done"));
    } catch (const std::exception& e) {
        say(QStringLiteral("error ") + QString::fromUtf8(e.what()));
    }
    co_await db.close();
    QCoreApplication::quit();
}
QCoro::Task<> resolveConflicts(QString path) {
    AppDatabase db(path);
    try {
        say(QStringLiteral("resolving"));
        for (const HealthRecord& row : co_await db.getPendingRecords()) {
            const std::optional<OJson> cloud = CardMerge::storedObject(row.cloudConflict);
            if (!cloud)
                continue;
            const CarnetData card = SyncService::cardPayload(row);
            HealthRecordsCompanion picked = CardMerge::fieldsFrom(card, CardMerge::members());
            picked.timestamp = row.timestamp;
            // Every field kept as this computer holds it, against the cloud's card.
            CardSave::Edit edit;
            edit.card = HealthRecordsCompanion::insert(row.matricula, row.nombreCompleto,
                                                       row.correo, picked);
            edit.resolved = *cloud;
            CardSave::Saved saved = co_await CardSave::write(&db, std::move(edit));
            if (saved.claim) {
                UploadSession session;
                co_await RowUpload::card(&db, session, saved.id, std::move(saved.claim));
            }
            say(QStringLiteral("resolved %1").arg(saved.id));
        }
        say(QStringLiteral("done"));
    } catch (const std::exception& e) {
        say(QStringLiteral("error ") + QString::fromUtf8(e.what()));
    }
    co_await db.close();
    QCoreApplication::quit();
}
QCoro::Task<> registerVisits(QString path, int first) {
    std::shared_ptr<AppDatabase> db =
        VaccineRegistration::share(std::make_unique<AppDatabase>(path));
    QStringList vacunas;
    for (int i = 0; i < 10; ++i)
        vacunas << QStringLiteral("Vacuna %1").arg(i);
    for (int i = 0; i < 50; ++i) {
        VaccineVisit visit;
        visit.campaign = CampaignSelection{QStringLiteral("campana_kill"), QStringLiteral("Invierno")};
        visit.matricula = QStringLiteral("V%1").arg(first + i);
        visit.fechaAplicacion = QStringLiteral("2026-03-05T00:00:00.000");
        visit.vacunas = vacunas;
        say(QStringLiteral("storing ") + visit.matricula);
        const QString matricula = visit.matricula;
        const VisitOutcome outcome =
            co_await VaccineRegistration::registerVisit(db, std::move(visit), {});
        if (!outcome.notStored.isEmpty()) {
            say(QStringLiteral("error ") + outcome.error);
            break;
        }
        say(QStringLiteral("stored ") + matricula);
    }
    say(QStringLiteral("done"));
    db.reset();
    QCoreApplication::quit();
}

QCoro::Task<> holdOpen(QString path, int count) {
    // Never closed: both connections stay open until the test kills the process.
    auto* appWide = new AppDatabase(path);
    auto* background = new AppDatabase(path);
    try {
        co_await appWide->getPendingNotes();
        co_await background->getPendingNotes();
        say(QStringLiteral("open"));
        char line[64];
        if (!std::fgets(line, sizeof line, stdin))
            throw std::runtime_error("no input");
        for (int i = 0; i < count; ++i) {
            const QString matricula = QStringLiteral("H%1").arg(i);
            const qint64 id = co_await appWide->insertNote(
                NotesCompanion::insert(matricula, QStringLiteral("Consultorio médico"),
                                       QStringLiteral("Nota ") + matricula,
                                       QStringLiteral("Dra. Ruiz"), QDateTime::currentDateTime()));
            say(QStringLiteral("stored %1").arg(id));
        }
        say(QStringLiteral("done"));
    } catch (const std::exception& e) {
        say(QStringLiteral("error ") + QString::fromUtf8(e.what()));
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 && !(args.size() == 6 && (args[5] == QLatin1String("sync") ||
                                                   args[5] == QLatin1String("resolve") ||
                                                   args[5] == QLatin1String("hold") ||
                                                   args[5] == QLatin1String("visit")))) {
        std::fputs("usage: zintra_sync_kill_child <db> <baseUrl> <token> <count> "
                   "[sync|resolve|hold|visit]\n",
                   stderr);
        return 2;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("zintra.*=false"));
    AppSettings settings;
    settings.baseUrl = args[2];
    AppSettings::setCurrent(settings);
    MemoryPreferences prefs;
    Preferences::setInstance(&prefs);
    MemorySecureStore store;
    SecureStore::setInstance(&store);
    store.write(QStringLiteral("auth_token"), args[3]);

    if (args.size() == 6 && args[5] == QLatin1String("resolve"))
        resolveConflicts(args[1]);
    else if (args.size() == 6 && args[5] == QLatin1String("visit"))
        registerVisits(args[1], args[4].toInt());
    else if (args.size() == 6 && args[5] == QLatin1String("hold"))
        holdOpen(args[1], args[4].toInt());
    else if (args.size() == 6)
        synchronise(args[1]);
    else
        saveNotes(args[1], args[4].toInt());
    return app.exec();
}
