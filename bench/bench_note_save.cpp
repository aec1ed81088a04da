// Saving clinical notes as the notes workspace does, beside plain baselines in the same run and
// on the same disk, paired round by round (the side that goes first alternating); each ratio
// is the median of the per-round ratios, printed with the machine's load:
//  1. a note with one 200 MB attachment: the attachment copy against the standard library's
//     plain file copy (std::filesystem::copy_file) of the same file into the same folder (goal:
//     at least 0.8x its throughput; the two sides take turns at two whole copies each a round,
//     A B B A), and the longest gap between the ticks of a 5 ms timer while the whole save runs
//     (goal: under 50 ms of the UI thread's own time: the window never freezes);
//  2. 1,000 notes saved back to back with the backend down (each save stores the note, then
//     tries the upload, which is refused) against a plain loop doing the same work: one
//     prepared INSERT of the same row, straight through Qt's SQLite driver on a connection of
//     its own to a file of the same schema and journal (each row its own commit, as a save's
//     is), then the same POST of the note, refused, with the token read from the same secure
//     store once for the loop (saves made one right after the other read it once; goal: at
//     most 1.5x its time). The two sides take turns by slices of 50 notes.
// The secure store is the platform keyring, as the application's (--memory-store: in memory).
//
// Run by hand: scripts/test-session build/bench-state build/bench/bench_note_save [--rounds N]
//   [--mb N] [--memory-store] [--verbose] [--log]
//   --verbose  the figures of every round too
#include "paired_figure.h"
#include "data/db.h"
#include "data/db_value.h"
#include "data/record_ids.h"
#include "platform/app_settings.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/memory_secure_store.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/note_attachments.h"
#include "services/note_save.h"
#include "support/bench_session.h"
#include "support/run_task.h"
#include "support/tick_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

using testsupport::runTask;
using testsupport::TickWatch;

namespace {

NoteBody::Fields fields(int i) {
    NoteBody::Fields f;
    f.matricula = QStringLiteral("B%1").arg(i % 50);
    f.departamento = QStringLiteral("Consultorio médico");
    f.tratante = QStringLiteral("Dra. Ruiz");
    f.diagnostico = QStringLiteral("Control");
    f.consulta = QStringLiteral("Subsecuente");
    f.texto = QStringLiteral("Nota clínica de prueba %1: paciente estable, sin cambios.").arg(i);
    return f;
}

// Notes [first, last) saved as the composer saves them.
QCoro::Task<qint64> composerSaves(AppDatabase* db, int first, int last) {
    QElapsedTimer t;
    t.start();
    for (int i = first; i < last; ++i) {
        const NoteSave::Outcome outcome = co_await NoteSave::store(db, fields(i), {});
        if (outcome.uploaded)
            throw std::runtime_error("the backend was meant to be down");
    }
    co_return t.nsecsElapsed();
}

// The same rows as the saves store, written straight through SQLite (`connection`, a file
// of the same schema), each followed by the upload the save tries: the same POST, refused,
// with the token read once for the run (at its first slice, inside the time measured).
struct PlainSaves {
    explicit PlainSaves(const QString& connection) : insert(QSqlDatabase::database(connection)) {
        if (!insert.prepare(QStringLiteral(
                "INSERT INTO notes (matricula, departamento, tratante, cuerpo, created_at, synced,"
                " upload_id) VALUES (?, ?, ?, ?, ?, 0, ?)")))
            throw std::runtime_error(insert.lastError().text().toStdString());
    }
    QSqlQuery insert;
    bool tokenRead = false;
    std::optional<QString> token;
};

QCoro::Task<qint64> plainInserts(PlainSaves* plain, int first, int last) {
    const QUrl url(AppSettings::current().baseUrl + QStringLiteral("/notas"));
    QSqlQuery& insert = plain->insert;
    QElapsedTimer t;
    t.start();
    // The token once, as a plain program keeps it.
    if (!plain->tokenRead) {
        plain->token = co_await SecureStore::instance().read(QStringLiteral("auth_token"));
        plain->tokenRead = true;
    }
    const std::optional<QString>& token = plain->token;
    for (int i = first; i < last; ++i) {
        const NoteBody::Fields f = fields(i);
        const QString cuerpo = NoteBody::compose(NoteBody::partsFor(f, {}));
        insert.bindValue(0, f.matricula);
        insert.bindValue(1, *f.departamento);
        insert.bindValue(2, f.tratante);
        insert.bindValue(3, cuerpo);
        insert.bindValue(4, dbDateTimeText(QDateTime::currentDateTime()));
        insert.bindValue(5, RecordIds::newNoteId());
        if (!insert.exec())
            throw std::runtime_error(insert.lastError().text().toStdString());
        OJson nota = OJson::object();
        nota["matricula"] = Json::std(f.matricula);
        nota["departamento"] = Json::std(*f.departamento);
        nota["cuerpo"] = Json::std(cuerpo);
        nota["tratante"] = Json::std(f.tratante);
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        if (token)
            request.headers.append(
                qMakePair(QByteArray("Authorization"), "Bearer " + token->toUtf8()));
        request.body = Json::dump(nota);
        request.timeout = std::chrono::seconds(30);
        if ((co_await HttpClient::instance().send(request)).ok())
            throw std::runtime_error("the backend was meant to be down");
    }
    co_return t.nsecsElapsed();
}

QString freshCopyTarget(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("plain_%1.bin").arg(QRandomGenerator::global()->generate()));
}

void writeBigFile(const QString& path, qint64 bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the sample attachment");
    QByteArray chunk(1 << 20, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char(QRandomGenerator::global()->bounded(256));
    for (qint64 left = bytes; left > 0; left -= chunk.size())
        if (f.write(chunk.constData(), std::min<qint64>(left, chunk.size())) < 0)
            throw std::runtime_error("cannot write the sample attachment");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testsupport::BenchSession session(app.arguments(), testsupport::BenchSession::Keyring::Read);
    const int rounds = session.rounds();
    const bool verbose = session.flag("--verbose");
    const qint64 bytes = qint64(session.option("--mb", 200)) * 1024 * 1024;
    try {
        QTemporaryDir dir(testsupport::BenchSession::tempTemplate("note-save"));
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        Folders::setOverride(Folders::Kind::ApplicationSupport, dir.filePath("support"));
        // The backend is down: an address where nothing listens.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 closedPort = probe.serverPort();
        probe.close();
        AppSettings settings;
        settings.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
        AppSettings::setCurrent(settings);
        MemoryPreferences prefs;
        Preferences::setInstance(&prefs);
        runTask(SecureStore::instance().write(QStringLiteral("auth_token"),
                                              QStringLiteral("bench-token")));

        // 1. One note with a large attachment.
        const QString big = dir.filePath(QStringLiteral("estudio.bin"));
        writeBigFile(big, bytes);
        const QList<NoteAttachments::PickedFile> picked{
            {QStringLiteral("estudio.bin"), big, bytes}};
        AppDatabase db(dir.filePath(QStringLiteral("save.sqlite")));
        runTask(db.getPendingNotes());
        TickWatch ticks;
        bench::PairedFigure copy("attachment copy", "MB/s", bench::PairedFigure::Better::Higher,
                                 0.8);
        bench::GapFigure gap("longest event-loop gap during the save", 50);
        gap.strictly();
        const QString plainFolder = dir.filePath(QStringLiteral("plain"));
        QDir().mkpath(plainFolder);
        // A copy takes a tenth of a second or so, about as long as a slow moment of the shared
        // disk: with one copy a side a round, such a moment fell on one side only and decided
        // the round. The sides take turns at several whole copies instead, in the order A B B A
        // (a slowing or quickening disk then weighs on both alike; the side that goes first
        // alternating by round), each round's figure a side's bytes over its time.
        constexpr int kCopyTurns = 2; // copies a side a round
        for (int round = 0; round < rounds; ++round) {
            qint64 oursNs = 0;
            qint64 plainNs = 0;
            for (int turn = 0; turn < 2 * kCopyTurns; ++turn) {
                if (bench::turnOfFirstSide(round, turn)) {
                    QElapsedTimer t;
                    t.start();
                    const auto copied =
                        runTask(NoteAttachments::copyAll(picked, QStringLiteral("B1")),
                                std::chrono::minutes(10));
                    oursNs += t.nsecsElapsed();
                    if (copied.copies.size() != 1)
                        throw std::runtime_error("the attachment was not copied");
                    // The copy waits unconfirmed (no note lists it): removed there, not left
                    // on the disk for the turns after it.
                    NoteAttachments::discard(copied);
                } else {
                    const std::filesystem::path target =
                        freshCopyTarget(plainFolder).toStdString();
                    QElapsedTimer t;
                    t.start();
                    std::filesystem::copy_file(big.toStdString(), target);
                    plainNs += t.nsecsElapsed();
                    std::filesystem::remove(target);
                }
            }
            const double copiedMb = kCopyTurns * (bytes / 1048576.0);
            copy.add(copiedMb / (oursNs / 1e9), copiedMb / (plainNs / 1e9));
            // The whole save, watched for event-loop gaps (after the copies' turns, in neither
            // side's time).
            ticks.start();
            const auto outcome = runTask(NoteSave::store(&db, fields(round), picked),
                                         std::chrono::minutes(10));
            const testsupport::TickGaps gaps = ticks.stop();
            if (outcome.failedAttachments.size() != 0)
                throw std::runtime_error("the save lost its attachment");
            QDir(NoteAttachments::folderFor(QStringLiteral("B%1").arg(round % 50)))
                .removeRecursively();
            gap.add(gaps, 0);
        }
        std::printf("attachment of %lld MB:\n", static_cast<long long>(bytes >> 20));
        const bool copyMet = copy.print("std::filesystem::copy_file", verbose);
        const bool gapMet = gap.print("no baseline");
        runTask(db.close());

        // 2. 1,000 notes saved back to back while the backend is down, in slices of 50 the two
        // sides take turns at (the first alternating by round): a commit's sync time varies
        // several-fold from one moment to the next on a shared disk, and both sides then meet
        // the same moments. Each round is a burst of its own: the token is written again
        // before it, which ends the saves' burst, so each side reads the keyring once a round.
        constexpr int kNotes = 1000;
        constexpr int kSlice = 50;
        bench::PairedFigure offline("1,000 notes saved offline", "s",
                                    bench::PairedFigure::Better::Lower, 1.5);
        for (int round = 0; round < rounds; ++round) {
            const bool oursFirst = round % 2 == 0;
            runTask(SecureStore::instance().write(QStringLiteral("auth_token"),
                                                  QStringLiteral("bench-token")));
            // Each side on a file of its own, made (schema, journal) by the layer.
            const QString oursPath = dir.filePath(QStringLiteral("notes_%1_ours.sqlite").arg(round));
            const QString plainPath =
                dir.filePath(QStringLiteral("notes_%1_plain.sqlite").arg(round));
            {
                AppDatabase schema(plainPath);
                runTask(schema.getPendingNotes());
                runTask(schema.close());
            }
            AppDatabase notes(oursPath);
            runTask(notes.getPendingNotes()); // opened before the measurement
            const QString name = QStringLiteral("plain_%1").arg(round);
            qint64 oursNs = 0;
            qint64 plainNs = 0;
            {
                QSqlDatabase plainDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                plainDb.setDatabaseName(plainPath);
                if (!plainDb.open())
                    throw std::runtime_error("the plain side cannot open its file");
                {
                    PlainSaves plain(name);
                    for (int first = 0; first < kNotes; first += kSlice) {
                        const int last = std::min(kNotes, first + kSlice);
                        for (int side = 0; side < 2; ++side) {
                            if ((side == 0) == oursFirst)
                                oursNs += runTask(composerSaves(&notes, first, last),
                                                  std::chrono::minutes(30));
                            else
                                plainNs += runTask(plainInserts(&plain, first, last),
                                                   std::chrono::minutes(30));
                        }
                    }
                }
                plainDb.close();
            }
            QSqlDatabase::removeDatabase(name);
            runTask(notes.close());
            offline.add(oursNs / 1e9, plainNs / 1e9);
        }
        const bool saveMet = offline.print("SQLite insert + refused upload loop", verbose);
        return copyMet && gapMet && saveMet ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_note_save: %s\n", e.what());
        return 2;
    }
}
