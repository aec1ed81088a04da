// The application's own modules: a module that is missing, states another entry table layout
// (left from another build) or none, or lacks its entry point is refused, a module refused for
// its layout before any of its code runs, and the piece it would draw or do says so in Spanish
// where it would show: the band chart of a Hamilton result, the print preview, the check and
// the unpacking of a downloaded update.

#include "models/psychological_test.h"
#include "modules/band_chart/band_chart.h"
#include "modules/print/print.h"
#include "modules/sha256/sha256.h"
#include "modules/unzip/unzip.h"
#include "platform/desktop.h"
#include "platform/lazy_module.h"
#include "screens/psychology/test_results_screen.h"
#include "screens/shell_fixture.h"
#include "services/update_downloader.h"
#include "ui/pdf_document.h"

#include <QCryptographicHash>
#include <QGraphicsView>

using namespace shelltest;

namespace {

// The folder of one kind of broken module ("stale", "no_entry"), or an empty folder.
QString brokenFolder(const QString& kind) {
    return QStringLiteral(ZINTRA_BROKEN_MODULES "/") + kind;
}

const QString kMissing = QStringLiteral("no se encontró su módulo junto al programa");
const QString kStale = QStringLiteral("su módulo es de otra versión del programa");
const QString kNoEntry = QStringLiteral("su módulo está incompleto");

// Writes a downloaded update's content to `path`; its SHA-256 as the update check names it, or
// empty when the file could not be written.
QString writeDownload(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// What handing a downloaded update over raised; empty when it raised nothing.
QString installerError(UpdateDownloader& downloader, const QString& path) {
    try {
        runTask(downloader.executeInstaller(path));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TestLazyModule : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { f.startCase(); }
    void cleanupTestCase() { f.endCase(); }
    void init() {
        f.startTest();
        empty = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        LazyModule::setFolderForTests(QStringLiteral(ZINTRA_MODULE_DIR));
        f.endTest();
    }

    void brokenModulesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("console");
        struct Module {
            const char* name;
            const char* symbol;
            const char* layout;
        };
        for (const Module& m : {Module{kBandChartModule, kMakeBandChart, kBandChartLayout},
                                Module{kPrintModule, kGetPrintModule, kPrintLayout},
                                Module{kUnzipModule, kMakeZipReader, kUnzipLayout},
                                Module{kSha256Module, kSha256OfFile, kSha256Layout}}) {
            const QString name = QString::fromLatin1(m.name);
            const QString layout = QString::fromLatin1(m.layout);
            const QString otherVersion =
                QStringLiteral("❌ El módulo %1 es de otra versión del programa (tabla %2, se "
                               "esperaba %3)");
            QTest::addRow("%s missing", m.name)
                << QString() << name << m.symbol << layout << kMissing
                << QStringLiteral("❌ No se pudo cargar el módulo ") + name;
            QTest::addRow("%s stale", m.name)
                << QStringLiteral("stale") << name << m.symbol << layout << kStale
                << otherVersion.arg(name, QStringLiteral(ZINTRA_STALE_MODULE_LAYOUT), layout);
            QTest::addRow("%s without a layout", m.name)
                << QStringLiteral("no_layout") << name << m.symbol << layout << kStale
                << otherVersion.arg(name, QStringLiteral("sin versión"), layout);
            QTest::addRow("%s without entry point", m.name)
                << QStringLiteral("no_entry") << name << m.symbol << layout << kNoEntry
                << QStringLiteral("❌ El módulo %1 no tiene %2").arg(name, m.symbol);
        }
    }
    void brokenModulesAreRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, module);
        QFETCH(QString, symbol);
        QFETCH(QString, layout);
        QFETCH(QString, failure);
        QFETCH(QString, console);
        const QByteArray name = module.toLatin1();
        const QByteArray entry = symbol.toLatin1();
        const QByteArray expected = layout.toLatin1();
        qunsetenv("ZINTRA_BROKEN_MODULE_RAN");
        LazyModule::setFolderForTests(kind.isEmpty() ? empty->path() : brokenFolder(kind));
        QVERIFY(!LazyModule::resolve(name.constData(), entry.constData(), expected.constData()));
        QCOMPARE(LazyModule::failureText(), failure);
        QVERIFY2(f.consoleHas(console), qPrintable(f.console.join(QLatin1Char('\n'))));
        // A module of another layout, or of none, is refused before any of its code runs.
        if (kind != QStringLiteral("no_entry"))
            QVERIFY(!qEnvironmentVariableIsSet("ZINTRA_BROKEN_MODULE_RAN"));

        // The real module, in the build's folder, opens with the same layout.
        LazyModule::setFolderForTests(QStringLiteral(ZINTRA_MODULE_DIR));
        QVERIFY(LazyModule::resolve(name.constData(), entry.constData(), expected.constData()));
        // and not with another.
        LazyModule::setFolderForTests(QStringLiteral(ZINTRA_MODULE_DIR));
        QVERIFY(!LazyModule::resolve(name.constData(), entry.constData(), "0"));
        QCOMPARE(LazyModule::failureText(), kStale);
    }

    // A refused module is read once: the same name is refused again, without its file being
    // read, even once the right module stands in its place, until the folder is set anew.
    void aRefusedModuleIsNotReadAgain() {
        const QString file = QStringLiteral("/libzintra_sha256.so");
        const QString inPlace = empty->path() + file;
        QVERIFY(QFile::copy(brokenFolder(QStringLiteral("stale")) + file, inPlace));
        LazyModule::setFolderForTests(empty->path());
        QVERIFY(!LazyModule::resolve(kSha256Module, kSha256OfFile, kSha256Layout));
        QVERIFY(QFile::remove(inPlace));
        QVERIFY(QFile::copy(QStringLiteral(ZINTRA_MODULE_DIR) + file, inPlace));
        f.console.clear();
        QVERIFY(!LazyModule::resolve(kSha256Module, kSha256OfFile, kSha256Layout));
        QCOMPARE(LazyModule::failureText(), kStale);
        QVERIFY2(f.consoleHas(QStringLiteral("❌ El módulo zintra_sha256 es de otra versión")),
                 qPrintable(f.console.join(QLatin1Char('\n'))));
        LazyModule::setFolderForTests(empty->path());
        QVERIFY(LazyModule::resolve(kSha256Module, kSha256OfFile, kSha256Layout));
    }

    // Without its module the Hamilton result says, in the chart's place, why there is no chart.
    void theBandChartSaysWhyItIsMissing() {
        LazyModule::setFolderForTests(empty->path());
        f.openDashboard();
        const auto test = PsychologicalTest::create(TestType::hamilton);
        const TestResult result =
            test->calculateResult(QStringLiteral("2021001"), QStringLiteral("Tavio Runel"),
                                  QStringLiteral("Dra. Lía Ortega"), {});
        auto* screen = new TestResultsScreen(result, test);
        f.nav()->open(screen);
        auto* missing = screen->findChild<QLabel*>(QStringLiteral("bandChartMissing"));
        QVERIFY(missing);
        QVERIFY(waitUntil([&] { return missing->isVisible(); }));
        QCOMPARE(missing->text(),
                 QStringLiteral("No se pudo mostrar la gráfica de bandas: ") + kMissing + ".");
        QCOMPARE(missing->textFormat(), Qt::PlainText);
        QCOMPARE(missing->accessibleName(), missing->text());
        QVERIFY(screen->findChildren<QGraphicsView*>().isEmpty());
    }

    // A print module from another build never opens a preview; the error says why.
    void printingSaysWhyThereIsNoPreview() {
        LazyModule::setFolderForTests(brokenFolder(QStringLiteral("stale")));
        bool hookCalled = false;
        PdfDocument::setPrintHook([&](QPrinter&) { return hookCalled = true; });
        QString error;
        try {
            runTask(PdfDocument::printWithPreview(f.window, PageSetup::a4(20),
                                                  [](PdfCanvas&) {}, QStringLiteral("prueba")));
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        PdfDocument::setPrintHook({});
        QCOMPARE(error, QStringLiteral("No se pudo abrir la vista previa de impresión: ") + kStale +
                            ".");
        QVERIFY(!hookCalled);
    }

    // A verified update archive is not unpacked without a usable unzip module; the error the
    // update dialog shows says why, and nothing is started.
    void unpackingAnUpdateSaysWhyItCannot() {
        // The real hasher beside an unzip module without its entry point.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString lib = QStringLiteral("libzintra_%1.so");
        QVERIFY(QFile::copy(QStringLiteral(ZINTRA_MODULE_DIR "/") + lib.arg("sha256"),
                            folder.filePath(lib.arg("sha256"))));
        QVERIFY(QFile::copy(brokenFolder(QStringLiteral("no_entry")) + "/" + lib.arg("unzip"),
                            folder.filePath(lib.arg("unzip"))));
        LazyModule::setFolderForTests(folder.path());
        RecordingDesktop desktop;
        Desktop::setInstance(&desktop);
        const QString path = f.dir->filePath(QStringLiteral("tmp/Setup.zip"));
        const QString checksum = writeDownload(path, QByteArray("PK\x05\x06", 4));
        QVERIFY(!checksum.isEmpty());
        UpdateDownloader downloader;
        QVERIFY(runTask(downloader.verifyChecksum(path, checksum)));
        const QString error = installerError(downloader, path);
        Desktop::setInstance(nullptr);
        // The update's errors carry their type, "Exception: ", before their text (which is all
        // the error dialog shows).
        QCOMPARE(error,
                 QStringLiteral("Exception: No se pudo descomprimir la actualización: ") + kNoEntry);
        QVERIFY(desktop.started.isEmpty());
    }

    // Without its hashing module a downloaded update is never taken as verified, and the hand-over
    // says why.
    void anUpdateIsNotCheckedWithoutItsHasher() {
        LazyModule::setFolderForTests(empty->path());
        RecordingDesktop desktop;
        Desktop::setInstance(&desktop);
        const QString path = f.dir->filePath(QStringLiteral("tmp/Setup.exe"));
        const QString checksum = writeDownload(path, QByteArray("MZ", 2));
        QVERIFY(!checksum.isEmpty());
        UpdateDownloader downloader;
        QVERIFY(!runTask(downloader.verifyChecksum(path, checksum)));
        QVERIFY2(f.consoleHas(QStringLiteral("❌ Error al verificar checksum: ") + kMissing),
                 qPrintable(f.console.join(QLatin1Char('\n'))));
        const QString error = installerError(downloader, path);
        Desktop::setInstance(nullptr);
        QVERIFY2(error.startsWith(QStringLiteral("Exception: ")), qPrintable(error));
        QVERIFY(desktop.started.isEmpty());
    }

private:
    Fixture f;
    std::unique_ptr<QTemporaryDir> empty;
};

QTEST_MAIN(TestLazyModule)
#include "test_lazy_module.moc"
