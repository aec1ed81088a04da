/*
 * Builds database files that go wrong in a chosen way, so tests can watch how the program meets
 * them. Apart from the folder case, each begins as a real database written through AppDatabase
 * with pending notes, and is then altered on disk: its version raised, its pages overwritten or
 * its write access removed. A test takes stateOf() before and after the program runs and compares
 * the two, and calls undoUnusableDatabase() at the end.
 */
#include "support/unusable_database.h"

#include "data/db.h"
#include "support/file_tools.h"
#include "support/run_task.h"
#include "support/sqlite_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {
namespace {

// A file of this version holding `notes` pending notes; `wal` leaves it in WAL mode.
void writeDatabase(const QString& path, int notes, bool wal) {
    {
        // The block closes and destroys this connection before the journal mode changes below,
        // because SQLite cannot take a file out of WAL mode while another connection has it open.
        AppDatabase db(path);
        for (int i = 0; i < notes; ++i)
            runTask(db.insertNote(NotesCompanion::insert(
                QStringLiteral("2021001"), QStringLiteral("Consultorio médico"),
                QStringLiteral("Nota pendiente %1 ").arg(i) + QString(200, QLatin1Char('x')),
                QStringLiteral("Dra. Ruiz"), QDateTime(QDate(2026, 3, 9), QTime(10, 0)))));
        runTask(db.close());
    }
    if (!wal)
        sqlitefixture::exec(path, {QStringLiteral("PRAGMA journal_mode=DELETE;")});
}

// Every page after the first overwritten: the header and the schema page stay intact.
bool breakPagesAfterTheFirst(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    // Requires more than 12288 bytes, so that a fair stretch of content lies behind the first 4096
    // that are kept.
    if (size <= 3 * 4096)
        return false;
    // A file of 20480 bytes gets 16384 bytes of filler from offset 4096 on, so its length does not
    // change.
    file.seek(4096);
    return file.write(QByteArray(int(size - 4096), char(0x5A))) == size - 4096;
}

} // namespace

bool makeUnusableDatabase(UnusableDatabase kind, const QString& path, int notes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    switch (kind) {
    case UnusableDatabase::Newer:
        writeDatabase(path, notes, false);
        // Computed from the current schema version, so the file stays one ahead when that version
        // is raised.
        sqlitefixture::exec(
            path,
            {QStringLiteral("PRAGMA user_version = %1;").arg(AppDatabase::schemaVersion + 1)});
        return true;
    case UnusableDatabase::Damaged:
    case UnusableDatabase::DamagedWal:
        // A smaller count is lifted to 50: with bodies of over 200 characters that is more than
        // 10000 characters of text, which helps the file pass the size check in
        // breakPagesAfterTheFirst().
        writeDatabase(path, std::max(notes, 50), kind == UnusableDatabase::DamagedWal);
        return breakPagesAfterTheFirst(path);
    case UnusableDatabase::Folder:
        return QDir().mkpath(path);
    case UnusableDatabase::ReadOnly:
        writeDatabase(path, notes, false);
        return makeReadOnly(path);
    }
    return false;
}

void undoUnusableDatabase(UnusableDatabase kind, const QString& path) {
    if (kind == UnusableDatabase::ReadOnly && QFileInfo(path).isFile())
        makeWritable(path);
}

QByteArray stateOf(const QString& path) {
    const QFileInfo info(path);
    QByteArray state = info.isDir() ? QDir(path)
                                          .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                                          .join(QLatin1Char('|'))
                                          .toUtf8()
                                    : fileBytes(path);
    // The fixed order of the suffixes makes two states with the same side files compare equal; an
    // absent one adds nothing.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        state +=
            QFileInfo::exists(path + QLatin1String(suffix)) ? QByteArray(suffix) : QByteArray();
    return state;
}

} // namespace testsupport
