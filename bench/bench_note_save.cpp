// Saving clinical notes as the notes workspace does, beside plain baselines in the same run and
// on the same disk:
//  1. a note with one 200 MB attachment: the attachment copy against a plain QFile::copy of
//     the same file (goal: at least 0.8x its throughput), and the longest gap between the ticks
//     of a 5 ms timer while the whole save runs (goal: under 50 ms: the window never freezes);
//  2. 1,000 notes saved back to back with the backend down (each save stores the note, then
//     tries the upload, which is refused) against the plain insert loop of the database
//     benchmark (AppDatabase::insertNote) over the same rows (goal: at most 1.5x its time).
// Rounds alternate the two sides, so the page cache and other load favour neither; the best
// round of each side counts.
//
// Run by hand: build/bench/bench_note_save [--rounds N] [--mb N] [--keyring] [--log]
//   --keyring  the platform keyring instead of the in-memory store (needs a session keyring)
#include "data/db.h"
#include "platform/app_settings.h"
#include "platform/folders.h"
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
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>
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

QCoro::Task<qint64> composerSaves(AppDatabase* db, int count) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        const NoteSave::Outcome outcome = co_await NoteSave::store(db, fields(i), {});
        if (outcome.uploaded)
            throw std::runtime_error("the backend was meant to be down");
    }
    co_return t.nsecsElapsed();
}

// The same rows as the saves store, through the plain insert of the database layer.
QCoro::Task<qint64> plainInserts(AppDatabase* db, int count) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        const NoteBody::Fields f = fields(i);
        co_await db->insertNote(NotesCompanion::insert(
            f.matricula, *f.departamento, NoteBody::compose(NoteBody::partsFor(f, {})),
            f.tratante, QDateTime::currentDateTime()));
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
    testsupport::BenchSession session(app.arguments());
    const int rounds = session.option("--rounds", 3);
    const qint64 bytes = qint64(session.option("--mb", 200)) * 1024 * 1024;
    try {
        QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-note-save-XXXXXX")));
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
        double oursBest = 0;
        double plainBest = 0;
        qint64 gapWorst = 0;
        for (int round = 0; round < rounds; ++round) {
            for (int side = 0; side < 2; ++side) {
                const bool oursFirst = round % 2 == 0;
                if ((side == 0) == oursFirst) {
                    QElapsedTimer t;
                    t.start();
                    const auto copied =
                        runTask(NoteAttachments::copyAll(picked, QStringLiteral("B1")),
                                std::chrono::minutes(10));
                    const double mbps = bytes / 1048576.0 / (t.nsecsElapsed() / 1e9);
                    if (copied.copies.size() != 1)
                        throw std::runtime_error("the attachment was not copied");
                    QFile::remove(copied.copies[0]);
                    oursBest = std::max(oursBest, mbps);
                    // The whole save, watched for event-loop gaps.
                    ticks.start();
                    const auto outcome = runTask(NoteSave::store(&db, fields(round), picked),
                                                 std::chrono::minutes(10));
                    gapWorst = std::max(gapWorst, ticks.stop());
                    if (outcome.failedAttachments.size() != 0)
                        throw std::runtime_error("the save lost its attachment");
                    QDir(NoteAttachments::folderFor(QStringLiteral("B%1").arg(round % 50)))
                        .removeRecursively();
                } else {
                    const QString target = freshCopyTarget(dir.path());
                    QElapsedTimer t;
                    t.start();
                    if (!QFile::copy(big, target))
                        throw std::runtime_error("the plain copy failed");
                    plainBest = std::max(plainBest, bytes / 1048576.0 / (t.nsecsElapsed() / 1e9));
                    QFile::remove(target);
                }
            }
        }
        const double copyRatio = oursBest / plainBest;
        const bool copyMet = copyRatio >= 0.8;
        const bool gapMet = gapWorst < 50;
        std::printf("attachment of %lld MB: ours %.0f MB/s, plain QFile::copy %.0f MB/s, ratio "
                    "%.2f (goal >= 0.80) %s\n",
                    static_cast<long long>(bytes >> 20), oursBest, plainBest, copyRatio,
                    copyMet ? "met" : "missed");
        std::printf("longest event-loop gap during the save: %lld ms (goal < 50) %s\n",
                    static_cast<long long>(gapWorst), gapMet ? "met" : "missed");
        runTask(db.close());

        // 2. 1,000 notes saved back to back while the backend is down.
        constexpr int kNotes = 1000;
        double saveBest = 1e300;
        double insertBest = 1e300;
        for (int round = 0; round < rounds; ++round) {
            for (int side = 0; side < 2; ++side) {
                const bool oursFirst = round % 2 == 0;
                const QString path =
                    dir.filePath(QStringLiteral("notes_%1_%2.sqlite").arg(round).arg(side));
                AppDatabase notes(path);
                runTask(notes.getPendingNotes());
                if ((side == 0) == oursFirst)
                    saveBest = std::min(saveBest, runTask(composerSaves(&notes, kNotes),
                                                          std::chrono::minutes(30)) / 1e9);
                else
                    insertBest = std::min(insertBest, runTask(plainInserts(&notes, kNotes),
                                                              std::chrono::minutes(30)) / 1e9);
                runTask(notes.close());
            }
        }
        const double saveRatio = saveBest / insertBest;
        const bool saveMet = saveRatio <= 1.5;
        std::printf("%d notes saved offline: %.2f s (%.2f ms a note), plain insert loop %.2f s "
                    "(%.2f ms), ratio %.2f (goal <= 1.50) %s\n",
                    kNotes, saveBest, saveBest * 1000 / kNotes, insertBest,
                    insertBest * 1000 / kNotes, saveRatio, saveMet ? "met" : "missed");
        return copyMet && gapMet && saveMet ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_note_save: %s\n", e.what());
        return 2;
    }
}
