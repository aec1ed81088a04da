// A database file the program cannot use: written by a newer version, damaged behind an intact
// header (in rollback-journal mode, and already in WAL mode), a folder in its place, a file it
// may not write. Every screen that reads it says it could not read it, in Spanish and with
// the reason, never "nothing pending" or a count of 0; the workspace still shows the cloud's
// card and notes; and the file is left as it was.
#include "data/db.h"
#include "screen_test_support.h"
#include "screens/database_cleaner_screen.h"
#include "screens/nueva_nota_screen.h"
#include "screens/pending_sync_screen.h"
#include "shell_fixture.h"
#include "support/file_tools.h"
#include "support/sqlite_fixture.h"
#include "ui/widgets/error_state.h"
#include "ui/widgets/section_card.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <unistd.h>

using namespace shelltest;
using screentest::visibleTexts;
using SJson = StandinApi::Json;

namespace {
const QString kCouldNotRead = QStringLiteral("No se pudo leer la base de datos local");

// A file of this version holding `notes` pending notes; `wal` leaves it in WAL mode.
void writeDatabase(const QString& path, int notes, bool wal) {
    {
        AppDatabase db(path);
        for (int i = 0; i < notes; ++i)
            testsupport::runTask(db.insertNote(NotesCompanion::insert(
                QStringLiteral("2021001"), QStringLiteral("Consultorio médico"),
                QStringLiteral("Nota pendiente %1 ").arg(i) + QString(200, QLatin1Char('x')),
                QStringLiteral("Dra. Ruiz"), QDateTime(QDate(2026, 3, 9), QTime(10, 0)))));
        testsupport::runTask(db.close());
    }
    if (!wal)
        sqlitefixture::exec(path, {QStringLiteral("PRAGMA journal_mode=DELETE;")});
}

// Every page after the first overwritten: the header and the schema page stay intact.
void breakPagesAfterTheFirst(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    QVERIFY(size > 3 * 4096);
    file.seek(4096);
    file.write(QByteArray(int(size - 4096), char(0x5A)));
}

SectionCard* cardTitled(const QWidget* page, const QString& title) {
    for (SectionCard* card : page->findChildren<SectionCard*>())
        if (card->title() == title && card->isVisibleTo(page))
            return card;
    return nullptr;
}

// The file's bytes, or for a folder its entries, and what lies beside it.
QByteArray stateOf(const QString& path) {
    const QFileInfo info(path);
    QByteArray state = info.isDir() ? QDir(path)
                                          .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                                          .join(QLatin1Char('|'))
                                          .toUtf8()
                                    : testsupport::fileBytes(path);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        state +=
            QFileInfo::exists(path + QLatin1String(suffix)) ? QByteArray(suffix) : QByteArray();
    return state;
}
} // namespace

class TestUnreadableDatabase : public QObject {
    Q_OBJECT
    Fixture f;

private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() { f.startTest(); }
    void cleanup() { f.endTest(); }

    void eachScreenSaysItCouldNotRead_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason"); // what the screens say is wrong with it
        QTest::addColumn<bool>("untouched"); // not even a -wal or -shm made beside it
        QTest::newRow("newer") << "newer"
                               << "Actualiza el programa" << true;
        QTest::newRow("damaged, rollback journal") << "damaged"
                                                   << "está dañado" << true;
        // Opened as a WAL file is (its -wal and -shm made), then refused at the first read.
        QTest::newRow("damaged, in WAL mode") << "damagedWal"
                                              << "está dañado" << false;
        QTest::newRow("folder in its place") << "folder"
                                             << "hay una carpeta" << true;
        QTest::newRow("read-only") << "readOnly"
                                   << "solo lectura" << true;
    }
    void eachScreenSaysItCouldNotRead() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QFETCH(bool, untouched);
        if (file == QLatin1String("readOnly") && ::geteuid() == 0)
            QSKIP("root may write any file: a read-only file needs an ordinary user");
        const QString path = f.dir->filePath(QStringLiteral("bad/zintra_carnets.sqlite"));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (file == QLatin1String("newer")) {
            writeDatabase(path, 50, false);
            sqlitefixture::exec(
                path,
                {QStringLiteral("PRAGMA user_version = %1;").arg(AppDatabase::schemaVersion + 1)});
        } else if (file.startsWith(QLatin1String("damaged"))) {
            writeDatabase(path, 50, file == QLatin1String("damagedWal"));
            breakPagesAfterTheFirst(path);
        } else if (file == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            writeDatabase(path, 50, false);
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        }
        const QByteArray before = stateOf(path);
        const QByteArray bytes = QFileInfo(path).isFile() ? testsupport::fileBytes(path) : "";
        f.backend.api().seedCard(SJson{{"matricula", "2021001"},
                                       {"nombreCompleto", "Lía Nube"},
                                       {"correo", "a@b.mx"},
                                       {"edad", 21}});
        f.signInAs(QStringLiteral("medico"));

        {
            AppDatabase bad(path);

            auto* pending = new PendingSyncScreen(&bad);
            f.nav()->open(pending);
            QVERIFY(waitUntil([&] { return !pending->isLoading(); }));
            Fixture::settle(); // what a layout was given is shown from the event loop
            QVERIFY(pending->loadError());
            QStringList shown = visibleTexts(pending);
            QVERIFY2(shown.contains(kCouldNotRead), qPrintable(shown.join(" / ")));
            QVERIFY2(shown.join(' ').contains(reason), qPrintable(shown.join(" / ")));
            QVERIFY(!shown.contains(QStringLiteral("✅ No hay datos pendientes")));
            QVERIFY(!shown.contains(QStringLiteral("Todos tus datos están sincronizados")));

            auto* cleaner = new DatabaseCleanerScreen(&bad);
            f.nav()->open(cleaner);
            QVERIFY(waitUntil([&] { return !cleaner->isLoading(); }));
            Fixture::settle();
            QVERIFY(cleaner->statsError());
            QVERIFY(cleaner->stats().isEmpty());
            shown = visibleTexts(cleaner);
            QVERIFY2(shown.contains(kCouldNotRead), qPrintable(shown.join(" / ")));
            QVERIFY(shown.join(' ').contains(reason));
            QVERIFY(!shown.contains(QStringLiteral("Pendientes de Sync")));

            auto* workspace = new NuevaNotaScreen(&bad, QString());
            f.nav()->open(workspace);
            Fixture::settle();
            workspace->matriculaField()->setText(QStringLiteral("2021001"));
            testsupport::runTask(workspace->buscarNotasMatricula());
            Fixture::settle();
            QVERIFY(workspace->localReadError());
            SectionCard* local = cardTitled(workspace, QStringLiteral("Respaldo LOCAL"));
            QVERIFY(local);
            shown = visibleTexts(local);
            QVERIFY2(shown.contains(kCouldNotRead), qPrintable(shown.join(" / ")));
            QVERIFY(shown.join(' ').contains(reason));
            QVERIFY(!shown.contains(QStringLiteral("No hay carnet local para esta matrícula.")));
            // The backend did answer: its card and notes are shown.
            SectionCard* cloud = cardTitled(workspace, QStringLiteral("Expediente y notas (NUBE)"));
            QVERIFY(cloud);
            shown = visibleTexts(cloud);
            QVERIFY2(shown.contains(QStringLiteral("Nombre: Lía Nube")),
                     qPrintable(shown.join(" / ")));
            QCOMPARE(workspace->student()->matricula, QStringLiteral("2021001"));

            f.nav()->pop();
            f.nav()->pop();
            f.nav()->pop();
            Fixture::settle();
            testsupport::runTask(bad.close());
        }
        if (untouched)
            QCOMPARE(stateOf(path), before);
        else
            QCOMPARE(testsupport::fileBytes(path), bytes);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

QTEST_MAIN(TestUnreadableDatabase)
#include "test_unreadable_database.moc"
