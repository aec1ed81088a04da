// The local database layer against the same statements through the raw sqlite3 C API, in the
// same run and on the same disk, every figure paired round by round (the side that goes first
// alternating) and reported as the median of the per-round ratios with the machine's load:
//  - a note save (check + insert + mark as synced), 100 a round;
//  - a full scan for one matrícula among 100,000 notes, 10 a round;
//  - the read of all 100,000 notes into row objects, against a plain loop: one prepared
//    statement stepped on this thread, every column read into a struct appended to a
//    std::vector, the date converted to local time as the layer converts it; memory freed
//    between rounds stays with the process on both sides (see that section); the two sides
//    take turns at four reads each a round (A B B A A B B A, the first alternating by round);
//  - the data cleaner's seven counts at 100,000 notes, 20 times a round;
//  - its deletion of 90,000 uploaded notes, on fresh twin files at rest, A B B A each round.
// Goals: save within 2x raw, scan within 1.3x, read of every note within 1.3x, counts within
// 1.5x, deletion within 2x. Both sides run with the time zone fixed as main() fixes it (as in
// every benchmark, bench/pinned_time_zone.cpp).
// Run by hand: build/bench/bench_db [--rounds N] (default and least 5) [--verbose]
//   --verbose  the figures of every round of the read of every note too
#include "data/db.h"
#include "paired_figure.h"
#include "support/bench_session.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

using testsupport::runTask;

namespace {
constexpr int kSavesPerRound = 100;
constexpr int kScansPerRound = 10;
constexpr int kNotes = 100000;
constexpr int kCountsPerRound = 20;
// Reads of every note each side makes a round, the two sides taking turns.
constexpr int kReadTurns = 4;

void check(int rc, sqlite3* db, int expected = SQLITE_OK) {
    if (rc != expected)
        throw std::runtime_error(sqlite3_errmsg(db));
}

struct Raw {
    explicit Raw(const QString& path) { check(sqlite3_open(path.toUtf8().constData(), &db), db); }
    ~Raw() {
        sqlite3_finalize(insert);
        sqlite3_finalize(mark);
        sqlite3_finalize(scan);
        sqlite3_close(db);
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db);
        return s;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* mark = nullptr;
    sqlite3_stmt* scan = nullptr;
};

NotesCompanion sample(int i) {
    return NotesCompanion::insert(QStringLiteral("M%1").arg(i),
                                  QStringLiteral("Consultorio médico"),
                                  QStringLiteral("Nota clínica de prueba %1").arg(i),
                                  QStringLiteral("Dra. Ruiz"), QDateTime::currentDateTime());
}

QCoro::Task<qint64> layerSaves(AppDatabase* db, int from) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kSavesPerRound; ++i) {
        const qint64 id = co_await db->insertNote(sample(from + i));
        co_await db->markNoteAsSynced(id);
    }
    co_return t.nsecsElapsed();
}

qint64 rawSaves(Raw& raw, int from) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kSavesPerRound; ++i) {
        const NotesCompanion row = sample(from + i);
        const QByteArray m = row.matricula.value()->toUtf8();
        const QByteArray d = row.departamento.value()->toUtf8();
        const QByteArray tr = row.tratante.value()->toUtf8();
        const QByteArray c = row.cuerpo.value()->toUtf8();
        sqlite3_bind_text(raw.insert, 1, m.constData(), m.size(), SQLITE_STATIC);
        sqlite3_bind_text(raw.insert, 2, d.constData(), d.size(), SQLITE_STATIC);
        sqlite3_bind_text(raw.insert, 3, tr.constData(), tr.size(), SQLITE_STATIC);
        sqlite3_bind_text(raw.insert, 4, c.constData(), c.size(), SQLITE_STATIC);
        sqlite3_bind_int64(raw.insert, 5, row.createdAt.value()->toSecsSinceEpoch());
        sqlite3_bind_int64(raw.insert, 6, 0);
        check(sqlite3_step(raw.insert), raw.db, SQLITE_DONE);
        sqlite3_reset(raw.insert);
        const sqlite3_int64 id = sqlite3_last_insert_rowid(raw.db);
        sqlite3_bind_int64(raw.mark, 1, 1);
        sqlite3_bind_int64(raw.mark, 2, id);
        check(sqlite3_step(raw.mark), raw.db, SQLITE_DONE);
        sqlite3_reset(raw.mark);
    }
    return t.nsecsElapsed();
}

QCoro::Task<qint64> layerScans(AppDatabase* db, QString wanted) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kScansPerRound; ++i) {
        const QList<Note> found =
            co_await db->select(db->notes).where(db->notes.matricula, wanted).get();
        if (found.size() != 1)
            throw std::runtime_error("scan found the wrong rows");
    }
    co_return t.nsecsElapsed();
}

qint64 rawScans(Raw& raw, const QString& wanted) {
    const QByteArray key = wanted.toUtf8();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kScansPerRound; ++i) {
        sqlite3_bind_text(raw.scan, 1, key.constData(), key.size(), SQLITE_STATIC);
        int found = 0;
        while (sqlite3_step(raw.scan) == SQLITE_ROW) {
            // Read the row as the layer does: every column into a value.
            Note n;
            n.id = sqlite3_column_int64(raw.scan, 0);
            n.matricula =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw.scan, 1)));
            n.departamento =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw.scan, 2)));
            n.tratante =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw.scan, 3)));
            n.cuerpo =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw.scan, 4)));
            n.createdAt = QDateTime::fromSecsSinceEpoch(sqlite3_column_int64(raw.scan, 5));
            n.synced = sqlite3_column_int64(raw.scan, 6) != 0;
            ++found;
        }
        sqlite3_reset(raw.scan);
        if (found != 1)
            throw std::runtime_error("raw scan found the wrong rows");
    }
    return t.nsecsElapsed();
}

// `count` notes, uploaded or (every tenth) pending, written raw in one transaction into a file
// the layer created.
void fillNotes(const QString& path, int count, bool everyTenthPending) {
    {
        AppDatabase creator(path);
        runTask(creator.getPendingNotes());
        runTask(creator.close());
    }
    Raw raw(path);
    check(sqlite3_exec(raw.db, "BEGIN;", nullptr, nullptr, nullptr), raw.db);
    sqlite3_stmt* fill = raw.prepare(
        R"(INSERT INTO "notes" ("matricula", "departamento", "tratante", "cuerpo", "created_at", )"
        R"("synced") VALUES (?, 'Consultorio médico', 'Dra. Ruiz', )"
        R"('Nota clínica de prueba con un cuerpo de tamaño normal para una consulta.', ?, ?);)");
    for (int i = 0; i < count; ++i) {
        const QByteArray m = QStringLiteral("M%1").arg(i).toUtf8();
        sqlite3_bind_text(fill, 1, m.constData(), m.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(fill, 2, 1700000000 + i);
        sqlite3_bind_int64(fill, 3, everyTenthPending && i % 10 == 0 ? 0 : 1);
        check(sqlite3_step(fill), raw.db, SQLITE_DONE);
        sqlite3_reset(fill);
    }
    sqlite3_finalize(fill);
    check(sqlite3_exec(raw.db, "COMMIT;", nullptr, nullptr, nullptr), raw.db);
}

QCoro::Task<qint64> layerCounts(AppDatabase* db) {
    QElapsedTimer t;
    t.start();
    for (int round = 0; round < kCountsPerRound; ++round) {
        // As the data cleaner asks for them: the seven counts in one trip to the worker.
        QList<CountSpec> specs{
            db->count(db->healthRecords).spec(),
            db->count(db->notes).spec(),
            db->count(db->vacunacionesPendientes).spec(),
            db->count(db->notes).where(db->notes.synced, false).spec(),
            db->count(db->citas).where(db->citas.synced, false).spec(),
            db->count(db->vacunacionesPendientes)
                .where(db->vacunacionesPendientes.synced, false)
                .spec(),
            db->count(db->healthRecords).where(db->healthRecords.synced, false).spec(),
        };
        const QList<qint64> n = co_await db->counts(std::move(specs));
        qint64 total = 0;
        for (qint64 v : n)
            total += v;
        if (total != kNotes + kNotes / 10)
            throw std::runtime_error("layer counts are wrong");
    }
    co_return t.nsecsElapsed();
}

qint64 rawCounts(Raw& raw, const std::vector<sqlite3_stmt*>& counts) {
    QElapsedTimer t;
    t.start();
    for (int round = 0; round < kCountsPerRound; ++round) {
        qint64 total = 0;
        for (sqlite3_stmt* s : counts) {
            check(sqlite3_step(s), raw.db, SQLITE_ROW);
            total += sqlite3_column_int64(s, 0);
            sqlite3_reset(s);
        }
        if (total != kNotes + kNotes / 10)
            throw std::runtime_error("raw counts are wrong");
    }
    return t.nsecsElapsed();
}

// Every note into row objects, as a screen listing them gets them.
QCoro::Task<qint64> layerReadAll(AppDatabase* db) {
    QElapsedTimer t;
    t.start();
    const QList<Note> rows = co_await db->select(db->notes).get();
    const qint64 elapsed = t.nsecsElapsed();
    if (rows.size() != kNotes)
        throw std::runtime_error("the layer read the wrong number of notes");
    co_return elapsed;
}

// The plain loop a developer would write for the same listing: the prepared statement stepped
// on this thread, each of the table's columns read into a plain struct appended to a vector;
// texts from UTF-8 with their length, NULL as absent, the seconds as a local date-time.
struct PlainNote {
    qint64 id = 0;
    QString matricula;
    QString departamento;
    std::optional<QString> tratante;
    QString cuerpo;
    std::optional<QDateTime> createdAt;
    bool synced = false;
    std::optional<QString> uploadId;
    std::optional<QString> legacyUploadId;
};

qint64 rawReadAll(Raw& raw, sqlite3_stmt* all) {
    const auto text = [all](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(all, column)),
                                 sqlite3_column_bytes(all, column));
    };
    QElapsedTimer t;
    t.start();
    std::vector<PlainNote> rows;
    while (sqlite3_step(all) == SQLITE_ROW) {
        PlainNote& n = rows.emplace_back();
        n.id = sqlite3_column_int64(all, 0);
        n.matricula = text(1);
        n.departamento = text(2);
        if (sqlite3_column_type(all, 3) != SQLITE_NULL)
            n.tratante = text(3);
        n.cuerpo = text(4);
        if (sqlite3_column_type(all, 5) != SQLITE_NULL)
            n.createdAt =
                QDateTime::fromSecsSinceEpoch(sqlite3_column_int64(all, 5), Qt::LocalTime);
        n.synced = sqlite3_column_int64(all, 6) != 0;
        if (sqlite3_column_type(all, 7) != SQLITE_NULL)
            n.uploadId = text(7);
        if (sqlite3_column_type(all, 8) != SQLITE_NULL)
            n.legacyUploadId = text(8);
    }
    check(sqlite3_reset(all), raw.db);
    const qint64 elapsed = t.nsecsElapsed();
    if (rows.size() != size_t(kNotes))
        throw std::runtime_error("the raw loop read the wrong number of notes");
    return elapsed;
}

// The journal mode and synchronous setting of a raw connection, to show that both sides
// work with the same durability.
QByteArray durability(Raw& raw) {
    QByteArray out;
    for (const char* pragma : {"PRAGMA journal_mode;", "PRAGMA synchronous;"}) {
        sqlite3_stmt* s = raw.prepare(pragma);
        if (sqlite3_step(s) == SQLITE_ROW)
            out += QByteArray(out.isEmpty() ? "" : ", ") +
                   reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    return out;
}

using bench::PairedFigure;
constexpr auto kLower = PairedFigure::Better::Lower;
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const testsupport::BenchSession session(app.arguments());
    const int rounds = session.rounds();
    const bool verbose = session.flag("--verbose");
    QTemporaryDir dir(testsupport::BenchSession::tempTemplate("db"));
    bool allMet = true;
    const auto firstSide = [](int round) { return round % 2 == 0; }; // true: the layer first

    // --- note save
    AppDatabase saves(dir.filePath(QStringLiteral("layer.sqlite")));
    runTask(saves.getPendingNotes()); // open and create before timing
    const QString rawPath = dir.filePath(QStringLiteral("raw.sqlite"));
    {
        AppDatabase creator(rawPath);
        runTask(creator.getPendingNotes());
    }
    Raw raw(rawPath);
    raw.insert = raw.prepare(
        R"(INSERT INTO "notes" ("matricula", "departamento", "tratante", "cuerpo", "created_at", )"
        R"("synced") VALUES (?, ?, ?, ?, ?, ?);)");
    raw.mark = raw.prepare(R"(UPDATE "notes" SET "synced" = ? WHERE "id" = ?;)");
    std::printf("durability of both sides (the layer's file, a raw connection): %s\n",
                durability(raw).constData());
    PairedFigure save("note save (check+insert+mark)", "us a note", kLower, 2.0);
    for (int r = 0; r < rounds; ++r) {
        double layerUs = 0, rawUs = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == firstSide(r))
                layerUs =
                    runTask(layerSaves(&saves, 2 * r * kSavesPerRound)) / 1e3 / kSavesPerRound;
            else
                rawUs = rawSaves(raw, (2 * r + 1) * kSavesPerRound) / 1e3 / kSavesPerRound;
        }
        save.add(layerUs, rawUs);
    }
    allMet = save.print("raw") && allMet;

    // --- scan of 100,000 notes for one matrícula (no index: a full scan)
    const QString scanPath = dir.filePath(QStringLiteral("scan.sqlite"));
    {
        AppDatabase creator(scanPath);
        runTask(creator.getPendingNotes());
    }
    Raw scanRaw(scanPath);
    check(sqlite3_exec(scanRaw.db, "BEGIN;", nullptr, nullptr, nullptr), scanRaw.db);
    sqlite3_stmt* fill = scanRaw.prepare(
        R"(INSERT INTO "notes" ("matricula", "departamento", "tratante", "cuerpo", "created_at", )"
        R"("synced") VALUES (?, 'Consultorio médico', 'Dra. Ruiz', )"
        R"('Nota clínica de prueba con un cuerpo de tamaño normal para una consulta.', ?, 1);)");
    for (int i = 0; i < kNotes; ++i) {
        const QByteArray m = QStringLiteral("M%1").arg(i).toUtf8();
        sqlite3_bind_text(fill, 1, m.constData(), m.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(fill, 2, 1700000000 + i);
        check(sqlite3_step(fill), scanRaw.db, SQLITE_DONE);
        sqlite3_reset(fill);
    }
    sqlite3_finalize(fill);
    check(sqlite3_exec(scanRaw.db, "COMMIT;", nullptr, nullptr, nullptr), scanRaw.db);
    scanRaw.scan = scanRaw.prepare(
        R"(SELECT "id", "matricula", "departamento", "tratante", "cuerpo", "created_at", )"
        R"("synced" FROM "notes" WHERE "matricula" = ?;)");
    AppDatabase scans(scanPath);
    const QString wanted = QStringLiteral("M%1").arg(kNotes / 2);
    runTask(scans.select(scans.notes).where(scans.notes.matricula, wanted).get()); // warm up
    PairedFigure scan("scan of 100,000 notes", "us a scan", kLower, 1.3);
    for (int r = 0; r < rounds; ++r) {
        double layerUs = 0, rawUs = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == firstSide(r))
                layerUs = runTask(layerScans(&scans, wanted)) / 1e3 / kScansPerRound;
            else
                rawUs = rawScans(scanRaw, wanted) / 1e3 / kScansPerRound;
        }
        scan.add(layerUs, rawUs);
    }
    allMet = scan.print("raw") && allMet;

    // --- every one of the 100,000 notes into row objects
    {
        // The 40 MB of rows a side makes and drops each round come back from the allocator, not
        // from the kernel, on both sides. Without this the plain loop, which frees its rows on
        // the thread that made them, had them trimmed from the main heap after every round and
        // paid a page fault for each page again the next one (about 50,000 faults over the
        // rounds, expensive on a virtual machine): 3-8x the layer's time for the same work,
        // while the layer's rows, made on its worker thread, stayed mapped.
        mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
        mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
        // Every column of the table, as the layer's row has them.
        sqlite3_stmt* all = scanRaw.prepare(
            R"(SELECT "id", "matricula", "departamento", "tratante", "cuerpo", "created_at", )"
            R"("synced", "upload_id", "legacy_upload_id" FROM "notes";)");
        runTask(layerReadAll(&scans)); // warm up both
        rawReadAll(scanRaw, all);
        // A read takes a tenth of a second or two, about as long as a slow moment of a shared
        // machine: with one read a side a round, such a moment fell on one side only and decided
        // the round. The sides take turns at several reads instead, in the order A B B A A B B A
        // (a slowing or quickening machine then weighs on both alike), each round's figure the
        // mean of a side's reads.
        PairedFigure read("read all 100,000 notes", "ms", kLower, 1.3);
        for (int r = 0; r < rounds; ++r) {
            double layerMs = 0, rawMs = 0;
            for (int turn = 0; turn < 2 * kReadTurns; ++turn) {
                if (bench::turnOfFirstSide(r, turn))
                    layerMs += runTask(layerReadAll(&scans)) / 1e6;
                else
                    rawMs += rawReadAll(scanRaw, all) / 1e6;
            }
            read.add(layerMs / kReadTurns, rawMs / kReadTurns);
        }
        sqlite3_finalize(all);
        allMet = read.print("plain loop", verbose) && allMet;
    }

    // --- the data cleaner's statistics at 100,000 notes (every tenth pending)
    const QString countPath = dir.filePath(QStringLiteral("count.sqlite"));
    fillNotes(countPath, kNotes, true);
    Raw countRaw(countPath);
    std::vector<sqlite3_stmt*> rawCountStatements;
    for (const char* sql :
         {R"(SELECT COUNT(*) FROM "health_records";)", R"(SELECT COUNT(*) FROM "notes";)",
          R"(SELECT COUNT(*) FROM "vacunaciones_pendientes";)",
          R"(SELECT COUNT(*) FROM "notes" WHERE "synced" = ?;)",
          R"(SELECT COUNT(*) FROM "citas" WHERE "synced" = ?;)",
          R"(SELECT COUNT(*) FROM "vacunaciones_pendientes" WHERE "synced" = ?;)",
          R"(SELECT COUNT(*) FROM "health_records" WHERE "synced" = ?;)"}) {
        sqlite3_stmt* s = countRaw.prepare(sql);
        if (sqlite3_bind_parameter_count(s) == 1)
            sqlite3_bind_int64(s, 1, 0);
        rawCountStatements.push_back(s);
    }
    AppDatabase counts(countPath);
    runTask(layerCounts(&counts)); // warm up both
    rawCounts(countRaw, rawCountStatements);
    PairedFigure count("cleaner counts (100,000 notes)", "us the seven", kLower, 1.5);
    for (int r = 0; r < rounds; ++r) {
        double layerUs = 0, rawUs = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == firstSide(r))
                layerUs = runTask(layerCounts(&counts)) / 1e3 / kCountsPerRound;
            else
                rawUs = rawCounts(countRaw, rawCountStatements) / 1e3 / kCountsPerRound;
        }
        count.add(layerUs, rawUs);
    }
    for (sqlite3_stmt* s : rawCountStatements)
        sqlite3_finalize(s);
    allMet = count.print("raw") && allMet;

    // --- emptying 90,000 uploaded notes of 100,000 (the pending tenth stays). A deletion
    // destroys its file, so each round fills four fresh twins and deletes in them A B B A (the
    // first side alternating), each side's figure the sum of its two: the deletion writes and
    // syncs most of the file again, and a slow stretch of the shared disk then falls on both
    // sides. The twins are put on disk before the timing (as the cleaner meets a file at rest),
    // so no side pays for the writing-out of the others' filling.
    PairedFigure empty("empty 90,000 uploaded notes", "ms", kLower, 2.0);
    for (int r = 0; r < rounds; ++r) {
        QStringList layerPaths, rawPaths;
        for (int i = 0; i < 2; ++i) {
            layerPaths << dir.filePath(QStringLiteral("del_layer%1_%2.sqlite").arg(r).arg(i));
            rawPaths << dir.filePath(QStringLiteral("del_raw%1_%2.sqlite").arg(r).arg(i));
            fillNotes(layerPaths.last(), kNotes, true);
            fillNotes(rawPaths.last(), kNotes, true);
        }
        ::sync();
        double layerMs = 0, rawMs = 0;
        for (int turn = 0; turn < 4; ++turn) {
            const bool layerTurn = bench::turnOfFirstSide(r, turn);
            const int twin = turn < 2 ? 0 : 1;
            if (layerTurn) {
                AppDatabase layer(layerPaths[twin]);
                runTask(layer.count(layer.notes).get()); // open before timing
                QElapsedTimer t;
                t.start();
                const qint64 deleted =
                    runTask(layer.deleteFrom(layer.notes).where(layer.notes.synced, true).go());
                layerMs += t.nsecsElapsed() / 1e6;
                runTask(layer.close());
                if (deleted != kNotes - kNotes / 10)
                    throw std::runtime_error("the deletions removed the wrong rows");
            } else {
                Raw rawDel(rawPaths[twin]);
                sqlite3_stmt* del = rawDel.prepare(R"(DELETE FROM "notes" WHERE "synced" = ?;)");
                QElapsedTimer t;
                t.start();
                sqlite3_bind_int64(del, 1, 1);
                check(sqlite3_step(del), rawDel.db, SQLITE_DONE);
                rawMs += t.nsecsElapsed() / 1e6;
                const int rawDeleted = sqlite3_changes(rawDel.db);
                sqlite3_finalize(del);
                if (rawDeleted != kNotes - kNotes / 10)
                    throw std::runtime_error("the deletions removed the wrong rows");
            }
        }
        empty.add(layerMs, rawMs);
        for (const QString& path : layerPaths + rawPaths)
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(path + QLatin1String(suffix));
    }
    allMet = empty.print("raw") && allMet;
    std::printf("%s\n", allMet ? "all goals met" : "GOALS MISSED");
    return allMet ? 0 : 1;
}
