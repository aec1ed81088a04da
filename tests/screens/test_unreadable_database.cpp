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
#include "support/unusable_database.h"
#include "ui/widgets/error_state.h"
#include "ui/widgets/section_card.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>

using namespace shelltest;
using screentest::visibleTexts;
using SJson = StandinApi::Json;
using testsupport::UnusableDatabase;

namespace {
const QString kCouldNotRead = QStringLiteral("No se pudo leer la base de datos local");

SectionCard* cardTitled(const QWidget* page, const QString& title) {
    for (SectionCard* card : page->findChildren<SectionCard*>())
        if (card->title() == title && card->isVisibleTo(page))
            return card;
    return nullptr;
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
        QTest::addColumn<UnusableDatabase>("file");
        QTest::addColumn<QString>("reason"); // what the screens say is wrong with it
        QTest::addColumn<bool>("untouched"); // not even a -wal or -shm made beside it
        QTest::newRow("newer") << UnusableDatabase::Newer << "Actualiza el programa" << true;
        QTest::newRow("damaged, rollback journal")
            << UnusableDatabase::Damaged << "está dañado" << true;
        QTest::newRow("damaged, in WAL mode")
            << UnusableDatabase::DamagedWal << "está dañado" << true;
        QTest::newRow("folder in its place")
            << UnusableDatabase::Folder << "hay una carpeta" << true;
        QTest::newRow("read-only") << UnusableDatabase::ReadOnly << "solo lectura" << true;
    }
    void eachScreenSaysItCouldNotRead() {
        QFETCH(UnusableDatabase, file);
        QFETCH(QString, reason);
        QFETCH(bool, untouched);
        const QString path = f.dir->filePath(QStringLiteral("bad/zintra_carnets.sqlite"));
        const auto undo = qScopeGuard([&] { testsupport::undoUnusableDatabase(file, path); });
        if (!testsupport::makeUnusableDatabase(file, path))
            QSKIP("this system cannot make such a file for this user");
        const QByteArray before = testsupport::stateOf(path);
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
            QCOMPARE(testsupport::stateOf(path), before);
        else
            QCOMPARE(testsupport::fileBytes(path), bytes);
    }
};

QTEST_MAIN(TestUnreadableDatabase)
#include "test_unreadable_database.moc"
