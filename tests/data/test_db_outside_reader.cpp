// Another program opens the live database while the application has it open (the sqlite3
// shell, a database browser, a backup script) and closes it again. On Linux closing any
// descriptor of a file drops every lock the process holds on it; a program that lost its lock
// lets that other connection's close take the file as its last user, fold the -wal into it
// and delete the -wal and -shm, and the program then writes into deleted files. Here a child
// holds the file open twice, as the application-wide database and a background upload do;
// it must still hold its lock after its second opening; another process reads the file and
// closes it; the child stores notes and is killed: every note it reported stored is in the
// file, which passes SQLite's integrity check, and it never wrote into a deleted -wal or -shm.

#include "support/sqlite_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
constexpr int kNotes = 20;

// The next line the child wrote; empty when it ended first or took too long.
QString nextLine(QProcess& child) {
    QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!child.canReadLine()) {
        if (child.state() == QProcess::NotRunning || deadline.hasExpired())
            return {};
        child.waitForReadyRead(50);
    }
    return QString::fromUtf8(child.readLine()).trimmed();
}

// The locks /proc/locks lists for process `pid` on the file at `path`.
QStringList locksOf(qint64 pid, const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // "1: POSIX  ADVISORY  READ 4242 08:01:131090 1073741826 1073742335"
    const QString file = QStringLiteral("%1:%2:%3")
                             .arg(major(info.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(minor(info.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(info.st_ino);
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return {};
    QStringList held;
    for (const QByteArray& raw : locks.readAll().split('\n')) {
        const QStringList fields =
            QString::fromLatin1(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() >= 6 && fields[4] == QString::number(pid) && fields[5] == file)
            held << QString::fromLatin1(raw);
    }
    return held;
}

// The files of the database (`path` and its -wal, -shm) that process `pid` holds open though
// they were deleted under it: what it writes there is lost.
QStringList deletedFilesHeldBy(qint64 pid, const QString& path) {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    QStringList deleted;
    for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
        char target[4096];
        const ssize_t size = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(),
                                        target, sizeof target - 1);
        if (size <= 0)
            continue;
        const QString file = QFile::decodeName(QByteArray(target, int(size)));
        if (file.startsWith(path) && file.endsWith(QLatin1String(" (deleted)")))
            deleted << file;
    }
    return deleted;
}

// What another program does: opens the file with SQLite, reads, closes.
void readFromOutside(const QString& path) {
    sqlite3* connection = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &connection,
                             SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    QCOMPARE(sqlite3_prepare_v2(connection, "SELECT count(*) FROM notes;", -1, &statement, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
    sqlite3_finalize(statement);
    QCOMPARE(sqlite3_close(connection), SQLITE_OK);
}
} // namespace

class TestDbOutsideReader : public QObject {
    Q_OBJECT

private slots:
    void anOutsideReaderLeavesTheLiveFileWhole() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zintra_carnets.sqlite"));
        QProcess child;
        child.setProgram(QStringLiteral(ZINTRA_KILL_CHILD));
        child.setArguments({path, QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t"),
                            QString::number(kNotes), QStringLiteral("hold")});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        QVERIFY(child.waitForStarted());
        QCOMPARE(nextLine(child), QStringLiteral("open"));

        // Both connections open, the second one opened last: the process still holds its lock.
        const QStringList held = locksOf(child.processId(), path);
        QVERIFY2(!held.isEmpty(), "the child holds no lock on the database after its second "
                                  "opening");

        readFromOutside(path);
        QVERIFY2(QFileInfo::exists(path + QStringLiteral("-wal")),
                 "the outside reader's close deleted the live -wal");

        child.write("go\n");
        QVERIFY(child.waitForBytesWritten());
        QList<qint64> stored;
        for (QString line = nextLine(child); line != QLatin1String("done");
             line = nextLine(child)) {
            QVERIFY2(line.startsWith(QLatin1String("stored ")), qPrintable(line));
            stored << line.mid(7).toLongLong();
        }
        QCOMPARE(stored.size(), kNotes);
        QCOMPARE(deletedFilesHeldBy(child.processId(), path), QStringList());
        child.kill();
        QVERIFY(child.waitForFinished());

        QCOMPARE(sqlitefixture::rows(path, QStringLiteral("PRAGMA integrity_check;")),
                 QList<QStringList>{{QStringLiteral("ok")}});
        QList<QStringList> expected;
        for (const qint64 id : std::as_const(stored))
            expected << QStringList{QString::number(id)};
        QCOMPARE(sqlitefixture::rows(path, QStringLiteral("SELECT id FROM notes ORDER BY id;")),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestDbOutsideReader)
#include "test_db_outside_reader.moc"
