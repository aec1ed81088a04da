// The installer download against the stand-in backend (length or none, 404, cut short,
// cancel, time-outs, redirects, file naming, overwrite), the digest check, and the hand-over:
// ZIP unpacking with every hostile entry refused before anything is written, and the start
// through the desktop seam.
#include "data/api_test_fixture.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "services/update_downloader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

using namespace apitest;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {

// One archive member for writeZip(). The name reaches QuaZip as given, so a test can store
// "../evil.exe" or "C:/win.exe"; a name ending in a slash with empty content, such as "bin/",
// makes a folder entry. With symlink set, content is the link's target rather than file data.
struct Entry {
    QString name;
    QByteArray content;
    bool symlink = false;
};

// Writes the members in list order. It returns void because the QtTest macros leave a function
// with a bare return; a failed check therefore ends only this helper and marks the test as failed,
// while the calling test carries on.
void writeZip(const QString& path, const QList<Entry>& entries) {
    QuaZip zip(path);
    QVERIFY(zip.open(QuaZip::mdCreate));
    for (const Entry& e : entries) {
        QuaZipNewInfo info(e.name);
        // The upper 16 bits of the external attributes hold the Unix mode. Octal 0120777 is the
        // symlink type 0120000 plus permissions 0777, or 0xA1FF, so the stored value becomes
        // 0xA1FF0000.
        if (e.symlink)
            info.externalAttr = quint32(0120777) << 16; // a link, as Info-ZIP stores it
        // An archive takes one open member at a time when writing, so each file is opened and
        // closed within its own turn of the loop.
        QuaZipFile file(&zip);
        QVERIFY(file.open(QIODevice::WriteOnly, info));
        file.write(e.content);
        file.close();
    }
    // Closing writes the central directory, so the error code is read only afterwards; read
    // earlier it would miss a failure in that last step.
    zip.close();
    QCOMPARE(zip.getZipError(), 0);
}

// Gives the SHA-256 digest as 64 lower-case hex digits, the plain form that verifyChecksum()
// accepts.
QString hexOf(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The marker text keeps a file that cannot be opened distinct from one that exists but is empty,
// and makes a failed comparison show the reason.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The outcome of a download as one line: the file path, or "error: <text>".
QCoro::Task<QString> download(UpdateDownloader* d, QString url,
                              std::shared_ptr<QList<QPair<qint64, qint64>>> reports,
                              std::optional<qint64> published = std::nullopt) {
    // Turning both outcomes into one string lets a test wait for a single value and compare it
    // with startsWith() or in full. Only std::exception is caught here; the text is decoded as
    // UTF-8 because the messages hold accented letters.
    try {
        // Named first: g++ 12 destroys the captures of a lambda temporary inside a co_await
        // expression twice.
        UpdateDownloader::Progress record = [reports](qint64 r, qint64 t) {
            // Stores each pair as bytes received and bytes expected. The lambda holds its own
            // shared pointer, so the list outlives the callback whatever happens to the test's
            // member.
            reports->append({r, t});
        };
        co_return co_await d->downloadUpdate(url, record, published);
    } catch (const std::exception& e) {
        co_return QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
}

// The same wrapping for the hand-over. The text "handed over" is returned only when
// executeInstaller() finishes without throwing, which includes the pause and the exit that follow
// a successful start.
QCoro::Task<QString> execute(UpdateDownloader* d, QString path) {
    try {
        co_await d->executeInstaller(path);
        co_return QStringLiteral("handed over");
    } catch (const std::exception& e) {
        co_return QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
}

} // namespace

// Drives a real UpdateDownloader against a backend, clock and desktop that the test controls. The
// fixture lasts for the whole run, while the temporary folder, downloader, report list and desktop
// recorder are renewed by init() before each test. Outcomes are read from the result string, the
// lines in fx.console, the recorded starts and exits, and what is left in the temporary folder.
class TestUpdateDownloader : public QObject {
    Q_OBJECT
    Fixture fx;
    // Stands in for the temporary folder through the override set in init(), so anything a
    // download or an extraction leaves behind shows up in tempEntries().
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<UpdateDownloader> downloader;
    RecordingDesktop desktop;
    // Shared with the callback made in download(), which may still hold the list while a transfer
    // is running.
    std::shared_ptr<QList<QPair<qint64, qint64>>> reports;

    // Takes the plain, decoded file name, while url() takes the encoded one: an installer
    // registered with a space is asked for with "%20".
    void serve(const std::string& name, StandinUpdates::Installer installer) {
        fx.backend.api().updates().addInstaller(name, std::move(installer));
    }
    QString url(const QString& encodedName) const {
        return fx.base() + QStringLiteral("/updates/files/") + encodedName;
    }
    // Runs a download to its end without a published size. Tests that must act while the transfer
    // is running use driveInto() with an Outcome instead.
    QString get(const QString& address) {
        return runTask(download(downloader.get(), address, reports));
    }
    // Hidden entries are listed too, so an empty result also rules out leftover dot files and
    // empty folders.
    QStringList tempEntries() const {
        return QDir(temp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // A downloaded file lies in a folder of its own, made for that download in the temporary
    // folder and open to its owner only; the name is the one the address gave.
    bool inRunFolder(const QString& path, const QString& name) const {
        const QFileInfo file(path);
        const QFileInfo folder(file.absolutePath());
        const auto ownerOnly =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        // Qt can report the rights of the current user next to those of the owner. A folder with
        // mode 0700 may read as 0x7700, and removing the user bits 0x0700 leaves 0x7000, which
        // equals ownerOnly; any group or other bit survives the mask and fails the comparison.
        const auto seen = folder.permissions() &
                          ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        // Since folder is itself a path to the run folder, its absolutePath() is the parent. The
        // comparison thus requires the run folder to lie directly in the temporary folder, not
        // deeper.
        return file.fileName() == name && file.isFile() &&
               folder.absolutePath() == QFileInfo(temp->path()).absoluteFilePath() &&
               folder.fileName().startsWith(QStringLiteral("zintra_descarga_")) &&
               seen == ownerOnly;
    }
    // A file in the temporary folder that verifyChecksum() has accepted.
    QString verifiedFile(const QString& name, const QByteArray& content) {
        const QString path = temp->filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        f.close();
        // The same downloader instance must do this check and the later hand-over, because
        // executeInstaller() refuses a file that it has not seen verified. A mismatch only warns
        // here, as the helper has a path to return; the test then fails at the hand-over.
        if (!runTask(downloader->verifyChecksum(path, hexOf(content))))
            qWarning("verification failed");
        return path;
    }
    // The digest is taken from the finished archive, so it matches even when the content is
    // hostile. A refusal in the hand-over therefore comes from what the archive holds and not from
    // its checksum.
    QString verifiedZip(const QString& name, const QList<Entry>& entries) {
        const QString path = temp->filePath(name);
        writeZip(path, entries);
        const QByteArray content = readAll(path);
        runTask(downloader->verifyChecksum(path, hexOf(content)));
        return path;
    }
    // Runs the hand-over, letting the 1 s pause before the exit pass on the fake clock.
    QString handOver(const QString& path) {
        auto out = std::make_shared<Outcome>();
        driveInto(execute(downloader.get(), path), out);
        // Two events end this wait: a failure, which completes the task at once, or a recorded
        // start, after which the task sits in its pause until the fake clock moves.
        waitUntil([&] { return out->done || !desktop.started.isEmpty(); });
        if (!out->done) {
            // Pending events get their turn while the clock stands still. An exit recorded by now
            // would mean that the pause was skipped, and the distinct text makes the test fail
            // with that reason.
            Fixture::settle();
            if (!desktop.exitCodes.isEmpty())
                return QStringLiteral("exited before the pause");
            // This moves the fixture's clock for good: a test that compares a time stamp taken
            // before the start has to subtract these 1000 ms.
            fx.clock.advance(1s);
        }
        Fixture::waitDone(out);
        return out->result;
    }

private slots:
    void initTestCase() { fx.startCase(); }
    void cleanupTestCase() { fx.endCase(); }
    void init() {
        fx.startTest();
        temp = std::make_unique<QTemporaryDir>();
        // Every path the downloader picks follows from this override, so the test never touches
        // the real temporary folder and all leftovers disappear with temp.
        Folders::setOverride(Folders::Kind::Temporary, temp->path());
        downloader = std::make_unique<UpdateDownloader>();
        reports = std::make_shared<QList<QPair<qint64, qint64>>>();
        // Assigning a new recorder clears the starts and exit codes of the previous test and also
        // puts back startSucceeds, which the failed-start tests set to false.
        desktop = RecordingDesktop();
        Desktop::setInstance(&desktop);
    }
    void cleanup() {
        // The downloader goes first, while the desktop and the folder override it works with are
        // still in place. The override is then dropped before the folder it names is deleted.
        downloader.reset();
        Desktop::setInstance(nullptr);
        Folders::setOverride(Folders::Kind::Temporary, {});
        temp.reset();
        fx.endTest();
    }

    void downloadsWithProgressIntoAFolderOfItsOwn() {
        StandinUpdates::Installer installer;
        installer.generatedSize = 300 * 1024;
        serve("Setup.exe", installer);
        // Another account's link at the server's name in the shared folder is never written
        // through, nor is a file left there earlier.
        const QString victim = temp->filePath("ajeno.txt");
        QFile other(victim);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("de otra cuenta");
        other.close();
        // Writing to this name would follow the link into ajeno.txt. The two checks after the
        // download tell the cases apart: changed content would mean the link was followed, and a
        // missing link would mean it was replaced.
        QVERIFY(QFile::link(victim, temp->filePath("Setup.exe")));

        const QString path = get(url("Setup.exe"));
        QVERIFY2(inRunFolder(path, "Setup.exe"), qPrintable(path));
        QCOMPARE(readAll(victim), QByteArray("de otra cuenta"));
        QVERIFY(QFileInfo(temp->filePath("Setup.exe")).isSymLink());
        std::string expected;
        StandinUpdates::generate(0, 300 * 1024, expected);
        QCOMPARE(readAll(path), QByteArray::fromStdString(expected));
        QVERIFY(!reports->isEmpty());
        QCOMPARE(reports->last(), (QPair<qint64, qint64>(300 * 1024, 300 * 1024)));
        // The total must stay the same in every report, not just in the last one, because a caller
        // works out its percentage from each pair.
        for (const auto& [received, total] : *reports)
            QCOMPARE(total, 300 * 1024);
        // The destination line already names the final path before any progress line, so the run
        // folder is chosen before the transfer begins.
        QCOMPARE(fx.console.mid(0, 3),
                 (QStringList{"📥 Iniciando descarga...", "   URL: " + url("Setup.exe"),
                              "   Destino: " + path}));
        // 300 * 1024 is 307200 bytes; the closing size line shows the same number divided by 1024,
        // as 300.0 KB.
        QVERIFY(fx.console.contains("   Progreso: 100% (307200/307200 bytes)"));
        QVERIFY(fx.console.contains("✅ Descarga completada: " + path));
        QCOMPARE(fx.console.last(), QStringLiteral("   Tamaño del archivo: 300.0 KB"));
        // Just the link, its target and the run folder may remain. Both lists are sorted because
        // the order of a folder listing is not the order in which they are written here.
        QStringList expectedEntries{"Setup.exe", "ajeno.txt",
                                    QFileInfo(path).absoluteDir().dirName()};
        QStringList entries = tempEntries();
        expectedEntries.sort();
        entries.sort();
        QCOMPARE(entries, expectedEntries);
        const auto sent = fx.requests("GET", "/updates/files/Setup.exe");
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(*sent[0].header("Accept"), std::string("application/octet-stream"));
        // An absent header tests as false: the request for the installer carries no login
        // credentials.
        QVERIFY(!sent[0].header("Authorization"));
        // A second download gets a folder of its own.
        const QString again = get(url("Setup.exe"));
        QVERIFY(inRunFolder(again, "Setup.exe"));
        QVERIFY(QFileInfo(again).absolutePath() != QFileInfo(path).absolutePath());
    }

    void withoutLengthProgressIsNeverReported() {
        StandinUpdates::Installer installer;
        installer.generatedSize = 200 * 1024;
        // Without an announced length there is no total to compare with, so neither the callback
        // nor the console gets progress. The size check shows that the transfer itself was still
        // complete.
        installer.sendLength = false;
        serve("Setup.exe", installer);
        const QString path = get(url("Setup.exe"));
        QCOMPARE(QFileInfo(path).size(), 200 * 1024);
        QVERIFY(reports->isEmpty());
        for (const QString& line : fx.console)
            QVERIFY(!line.startsWith("   Progreso"));
    }

    void fileNameIsTheLastEncodedSegment() {
        StandinUpdates::Installer installer;
        installer.content = "x";
        serve("Zintra Setup.exe", installer);
        // The query and the fragment are cut off, and the last path segment is taken without
        // decoding: "%20" stays as three characters in the file name on disk.
        QVERIFY(inRunFolder(get(url("Zintra%20Setup.exe") + "?canal=estable#parte"),
                            "Zintra%20Setup.exe"));
    }

    void failuresLeaveNoFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("line");
        QTest::newRow("404") << "Missing.exe" << "error: Exception: Error al descargar: 404"
                             << "❌ Error del servidor: 404";
        // Cut by the server: no advice to check the connection, which was there.
        QTest::newRow("cut short") << "Cut.exe"
                                   << "error: Exception: La descarga se cortó antes de terminar "
                                      "y lo recibido se eliminó. Vuelve a intentarlo. (Detalle: "
                                   << "❌ Error de conexión: ";
        // With an empty name the address ends in "/updates/files/", so its last segment is empty
        // and there is nothing to call the file. The refusal is raised as an exception and logged
        // as an unexpected error.
        QTest::newRow("unsafe name") << "" << "error: Exception: La dirección de descarga no "
                                              "nombra un archivo válido: "
                                     << "❌ Error inesperado: Exception: La dirección de "
                                        "descarga no nombra un archivo válido: ";
    }
    void failuresLeaveNoFile() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(QString, line);
        StandinUpdates::Installer cut;
        // The server breaks off after 100 KB of 512 KB. This installer is registered for every
        // row, but only the "cut short" row asks for it.
        cut.generatedSize = 512 * 1024;
        cut.cutAfter = 100 * 1024;
        serve("Cut.exe", cut);
        const QString result = get(url(name));
        QVERIFY2(result.startsWith(expected), qPrintable(result));
        QVERIFY2(fx.console.last().startsWith(line), qPrintable(fx.console.last()));
        // The folder made for the download has to go as well as the partial file, since an empty
        // folder would still be listed.
        QCOMPARE(tempEntries(), QStringList());
    }

    void cancelRemovesThePartialFile() {
        StandinUpdates::Installer slow;
        slow.generatedSize = 64 * 1024 * 20;
        // The pause between chunks keeps the transfer running long enough for the cancellation to
        // arrive in the middle of it, after the first progress report.
        slow.chunkInterval = 100ms;
        serve("Slow.exe", slow);
        auto out = std::make_shared<Outcome>();
        driveInto(download(downloader.get(), url("Slow.exe"), reports), out);
        QVERIFY(waitUntil([&] { return !reports->isEmpty(); }));
        // The call itself returns nothing to check: the cancellation surfaces as the exception of
        // the download that is still being awaited, collected in out.
        downloader->cancelDownload();
        QVERIFY(Fixture::waitDone(out));
        QCOMPARE(out->result, QStringLiteral("error: Exception: Descarga cancelada"));
        QCOMPARE(fx.console.last(), QStringLiteral("⚠️ Descarga cancelada por el usuario"));
        QCOMPARE(tempEntries(), QStringList());
    }

    void disposeCancelsARunningDownload() {
        fx.backend.scriptOnce("GET", "/updates/files/Hung.exe", Behaviour::hung());
        auto out = std::make_shared<Outcome>();
        driveInto(download(downloader.get(), url("Hung.exe"), reports), out);
        // Waiting until the backend holds the request makes sure that dispose() meets a running
        // transfer and not one that has yet to start. The result is the same text as for an
        // explicit cancellation.
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        downloader->dispose();
        QVERIFY(Fixture::waitDone(out));
        QCOMPARE(out->result, QStringLiteral("error: Exception: Descarga cancelada"));
    }

    void receiveTimeOutAfterFifteenMinutes() {
        fx.backend.scriptOnce("GET", "/updates/files/Hung.exe", Behaviour::hung());
        auto out = std::make_shared<Outcome>();
        driveInto(download(downloader.get(), url("Hung.exe"), reports), out);
        QVERIFY(waitUntil([&] { return fx.backend.hungCount() == 1; }));
        // The backend has the request; once the client has seen it sent, its connect limit stops
        // and only the receive limit runs: a jump of the clock before that would time out the
        // connection instead.
        QVERIFY(waitUntil([&] { return fx.clock.activeTimers() == 1; }));
        // 900 s are the fifteen minutes of the limit. One millisecond short of it the download
        // must still be waiting, and the next millisecond ends it, which pins the limit exactly.
        fx.clock.advance(900s - 1ms);
        Fixture::settle();
        QVERIFY(!out->done);
        fx.clock.advance(1ms);
        QVERIFY(Fixture::waitDone(out));
        QCOMPARE(out->result,
                 QStringLiteral("error: Exception: Tiempo de espera agotado. Verifica tu conexión."));
        QCOMPARE(fx.console.last(), QStringLiteral("⚠️ Tiempo de espera agotado"));
        QCOMPARE(tempEntries(), QStringList());
    }

    // The enums travel as plain int because QFETCH needs types known to the meta-type system;
    // failureSorting() casts them back.
    void failureSorting_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        const int timedOut = int(HttpFailure::TimedOut);
        QTest::newRow("cancelled") << int(HttpFailure::Cancelled) << 0 << 0
                                   << "Exception: Descarga cancelada"
                                   << "⚠️ Descarga cancelada por el usuario";
        // Connect and inactivity time-outs share one message, while a send time-out is sorted with
        // the connection errors and shows the error text of the response.
        QTest::newRow("connect time-out") << timedOut << int(HttpTimeout::Connect) << 0
                                          << "Exception: Tiempo de espera agotado. Verifica tu "
                                             "conexión."
                                          << "⚠️ Tiempo de espera agotado";
        QTest::newRow("receive time-out") << timedOut << int(HttpTimeout::Inactivity) << 0
                                          << "Exception: Tiempo de espera agotado. Verifica tu "
                                             "conexión."
                                          << "⚠️ Tiempo de espera agotado";
        QTest::newRow("send time-out") << timedOut << int(HttpTimeout::Send) << 0
                                       << "Exception: Error de conexión: descripción"
                                       << "❌ Error de conexión: descripción";
        QTest::newRow("refused") << int(HttpFailure::Refused) << 0 << 0
                                 << "Exception: Error de conexión: descripción"
                                 << "❌ Error de conexión: descripción";
        QTest::newRow("status 500") << int(HttpFailure::None) << 0 << 500
                                    << "Exception: Error al descargar: 500"
                                    << "❌ Error del servidor: 500";
        // With no transport failure the status alone decides, and it need not be 4xx or 5xx: 304
        // brings no installer either and is reported in the same way as 500.
        QTest::newRow("status 304") << int(HttpFailure::None) << 0 << 304
                                    << "Exception: Error al descargar: 304"
                                    << "❌ Error del servidor: 304";
    }
    void failureSorting() {
        QFETCH(int, failure);
        QFETCH(int, timeout);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, line);
        HttpResponse response;
        response.failure = HttpFailure(failure);
        response.timedOut = HttpTimeout(timeout);
        response.status = status;
        // An error text accompanies a transport failure only; for the status rows it stays empty,
        // and the message is built from the number.
        if (response.failure != HttpFailure::None)
            response.errorText = QStringLiteral("descripción");
        QCOMPARE(UpdateDownloader::downloadFailure(response).toString(), message);
        QCOMPARE(fx.console.last(), line);
    }

    // What a disk that would not take the download says: its cause, where, and what to do;
    // never a connection error.
    void writeFailures_data() {
        // Both rows differ only in the system text, so that text alone separates a full disk from
        // a missing permission. The user gets the cause, the folder and the original text as
        // detail.
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("message");
        QTest::newRow("full disk") << "No se pudo escribir el archivo: No space left on device"
                                   << "Exception: No hay espacio libre en el disco para "
                                      "descargar la actualización. Libera espacio en /datos/tmp "
                                      "y vuelve a intentarlo. (Detalle: No se pudo escribir el "
                                      "archivo: No space left on device)";
        QTest::newRow("no permission") << "No se pudo escribir el archivo: Permission denied"
                                       << "Exception: No se pudo guardar la actualización en "
                                          "/datos/tmp. No hay permiso para escribir en esa "
                                          "ubicación. Revisa esa carpeta y vuelve a intentarlo. "
                                          "(Detalle: No se pudo escribir el archivo: Permission "
                                          "denied)";
    }
    void writeFailures() {
        QFETCH(QString, system);
        QFETCH(QString, message);
        HttpResponse response;
        response.failure = HttpFailure::Other;
        // This flag marks the failure as one of writing the file rather than of the network, and
        // it leads to the save error on the console instead of a connection error.
        response.sinkFailed = true;
        response.errorText = system;
        const QString shown =
            UpdateDownloader::downloadFailure(response, QStringLiteral("/datos/tmp")).toString();
        QCOMPARE(shown, message);
        QVERIFY(!shown.contains(QStringLiteral("conexión")));
        QCOMPARE(fx.console.last(), QStringLiteral("❌ Error al guardar la descarga: ") + system);
    }

    // A real disk too small for the installer (a 128 KB tmpfs, which needs root to mount).
    void aFullDiskSaysSoAndLeavesNothing() {
        QTemporaryDir mountPoint;
        QProcess mount;
        mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=128k", "tmpfs",
                                              mountPoint.path()});
        // A missing mount program, a crash or a refused mount all skip the test, so it also runs
        // harmlessly for an ordinary user.
        if (!mount.waitForFinished() || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0)
            QSKIP("a small disk cannot be mounted here (needs root)");
        // The destructor unmounts even when a failed check returns early. As unmount is declared
        // after mountPoint it is destroyed first, so the small disk is released before its folder
        // is deleted.
        struct Unmount {
            QString path;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
        } unmount{mountPoint.path()};
        Folders::setOverride(Folders::Kind::Temporary, mountPoint.path());
        StandinUpdates::Installer big;
        // 1 MB against a 128 KB disk, so the transfer is certain to run out of space midway.
        big.generatedSize = 1024 * 1024;
        serve("Grande.exe", big);
        const QString result = get(url("Grande.exe"));
        QVERIFY2(result.startsWith(
                     "error: Exception: No hay espacio libre en el disco para descargar la "
                     "actualización. Libera espacio en " +
                     QDir::toNativeSeparators(mountPoint.path()) +
                     " y vuelve a intentarlo. (Detalle: "),
                 qPrintable(result));
        QVERIFY(!result.contains(QStringLiteral("conexión")));
        // tempEntries() would look in the usual folder, so the small disk is listed directly here.
        QCOMPARE(QDir(mountPoint.path())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        // An early return skips this line, but cleanup() drops the override and the next init()
        // sets a new one.
        Folders::setOverride(Folders::Kind::Temporary, temp->path());
    }

    void onlyHttpsOrLoopbackAndCheckedRedirects() {
        StandinUpdates::Installer installer;
        installer.content = "instalador";
        serve("Setup.exe", installer);
        QCOMPARE(get("http://updates.example/Setup.exe"),
                 QStringLiteral("error: Exception: La dirección de descarga de la actualización "
                                "no es segura (no usa HTTPS), así que no se descargó. Avisa al "
                                "administrador del sistema."));
        // Redirects on the same loopback host are followed, up to 5.
        const QString followed = get(fx.base() + "/updates/redirect/5/files/Setup.exe");
        QVERIFY2(inRunFolder(followed, "Setup.exe"), qPrintable(followed));
        QCOMPARE(readAll(followed), QByteArray("instalador"));
        // Five hops are the most that is allowed, and the count is taken before the six-hop
        // address below adds requests of its own.
        QCOMPARE(fx.requests("GET", "/updates/redirect/*").size(), std::size_t(5));
        // The one successful download is removed here so that the final check for an empty folder
        // speaks for the refused ones alone.
        QVERIFY(QDir(QFileInfo(followed).absolutePath()).removeRecursively());
        const QString refused = QStringLiteral(
            "error: Exception: El servidor de actualizaciones envió la descarga a una dirección "
            "que no se permite, así que no se descargó. Avisa al administrador del sistema. "
            "(Detalle: ");
        const QString tooMany = get(fx.base() + "/updates/redirect/6/files/Setup.exe");
        QVERIFY2(tooMany.startsWith(refused + "Demasiadas redirecciones"), qPrintable(tooMany));
        // Never to plain http on another host.
        QCOMPARE(get(fx.base() + "/updates/redirect/1/http://updates.example/Setup.exe"),
                 refused + "Redirección rechazada hacia http://updates.example)");
        QCOMPARE(tempEntries(), QStringList());
    }

    // A stream longer than the size the offer published is stopped there: announced (the
    // length is refused before a byte is written) or not (stopped once it passes), nothing
    // of it is kept.
    void downloadStopsAtThePublishedSize_data() {
        QTest::addColumn<bool>("sendLength");
        QTest::newRow("length announced") << true;
        QTest::newRow("no length") << false;
    }
    // The offer publishes 1 MB, the server sends 3 MB. Both rows must end with the same message,
    // which shows the published limit of 1048576 bytes as 1.0 MB.
    void downloadStopsAtThePublishedSize() {
        QFETCH(bool, sendLength);
        StandinUpdates::Installer big;
        big.generatedSize = 3 * 1024 * 1024;
        big.sendLength = sendLength;
        serve("Setup.exe", big);
        const QString result =
            runTask(download(downloader.get(), url("Setup.exe"), reports, 1024 * 1024));
        QCOMPARE(result, QStringLiteral("error: Exception: La descarga pasó del tamaño publicado para "
                                        "esta actualización (1.0 MB) y se detuvo: lo recibido no "
                                        "es el instalador publicado y se eliminó. Avisa al "
                                        "administrador del sistema."));
        QCOMPARE(tempEntries(), QStringList());
        // Without a published size the bound is the downloader's own.
        HttpResponse unpublished;
        // The response is built by hand, so the built-in limit is checked without sending that
        // much data. 1024.0 MB stands for 1073741824 bytes, since megabytes are the largest unit
        // used.
        unpublished.failure = HttpFailure::TooLarge;
        QCOMPARE(UpdateDownloader::downloadFailure(unpublished).toString(),
                 QStringLiteral("Exception: La descarga pasó de 1024.0 MB sin que la "
                                "actualización publique su tamaño, y se detuvo; lo recibido se "
                                "eliminó. Avisa al administrador del sistema."));
        // Exactly the published size is taken.
        const QString exact = runTask(
            download(downloader.get(), url("Setup.exe"), reports, qint64(big.generatedSize)));
        // The limit is inclusive: 3145728 bytes with a published size of 3145728 pass, and only
        // going beyond it stops the download.
        QCOMPARE(QFileInfo(exact).size(), qint64(big.generatedSize));
    }

    void checksumForms_data() {
        QTest::addColumn<QString>("checksum");
        QTest::addColumn<bool>("matches");
        const QString hex = hexOf("instalador");
        QTest::newRow("bare lower-case hex") << hex << true;
        QTest::newRow("upper-case hex") << hex.toUpper() << true;
        QTest::newRow("sha256: prefix") << "sha256:" + hex << true;
        QTest::newRow("SHA256: prefix") << "SHA256:" + hex.toUpper() << true;
        QTest::newRow("other digest") << "sha256:" + hexOf("otro") << false;
        // An empty checksum counts as a mismatch, not as permission to skip the check.
        QTest::newRow("empty") << "" << false;
        // The digits are the right SHA-256 value, so the prefix alone causes the refusal. The rows
        // below do the same for a trailing blank, a missing digit and another encoding of the same
        // digest: input is neither trimmed nor converted.
        QTest::newRow("md5 prefix") << "md5:" + hex << false;
        QTest::newRow("trailing blank") << hex + " " << false;
        QTest::newRow("too short") << hex.left(63) << false;
        QTest::newRow("base64") << QString::fromLatin1(
                                       QCryptographicHash::hash("instalador",
                                                                QCryptographicHash::Sha256)
                                           .toBase64())
                                << false;
    }
    void checksumForms() {
        QFETCH(QString, checksum);
        QFETCH(bool, matches);
        const QString path = temp->filePath("Setup.exe");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("instalador");
        f.close();
        QCOMPARE(runTask(downloader->verifyChecksum(path, checksum)), matches);
        QVERIFY(fx.console.contains("🔐 Verificando checksum..."));
        // The console repeats the checksum exactly as it was given, with prefix and letter case,
        // even when its form is not accepted.
        QVERIFY(fx.console.contains("   Esperado: " + checksum));
    }

    void missingFileNeverMatches() {
        // The expected value is the digest of empty input, so a missing file that was read as
        // empty would wrongly match. The console holds one line only, which shows that the check
        // ends before any hashing is announced.
        QVERIFY(!runTask(downloader->verifyChecksum(temp->filePath("nada.exe"), hexOf(""))));
        QCOMPARE(fx.console, QStringList{"❌ Archivo no encontrado para verificación"});
    }

    void startsAVerifiedFileThenEndsTheApplication() {
        const QString path = verifiedFile("Setup.exe", "#!/bin/sh\nexit 0\n");
        QCOMPARE(handOver(path), QStringLiteral("handed over"));
        QCOMPARE(desktop.started.size(), 1);
        QCOMPARE(desktop.started[0].program, path);
        QCOMPARE(desktop.started[0].arguments, QStringList());
        QCOMPARE(desktop.exitCodes, QList<int>{0});
        // verifiedFile() writes an ordinary file without the execute right, so it is the hand-over
        // that has to add it before the start.
        QVERIFY(QFileInfo(path).isExecutable());
        QVERIFY(fx.console.contains("🚀 Ejecutando instalador..."));
        QVERIFY(fx.console.contains("   Ruta: " + path));
        QCOMPARE(fx.console.mid(fx.console.size() - 2),
                 (QStringList{"✅ Instalador ejecutado", "👋 Cerrando aplicación..."}));
    }

    void unverifiedOrChangedFilesAreNeverStarted() {
        const QString unverified = temp->filePath("Otro.exe");
        QFile f(unverified);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        QCOMPARE(handOver(unverified),
                 QStringLiteral("error: Exception: El archivo descargado está corrupto"));
        const QString path = verifiedFile("Setup.exe", "original");
        QFile g(path);
        QVERIFY(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // "original" and "cambiado" are both 8 bytes long, so comparing sizes would not notice the
        // change; the content has to be checked again at the hand-over, after an earlier
        // verification succeeded.
        g.write("cambiado");
        g.close();
        QCOMPARE(handOver(path),
                 QStringLiteral("error: Exception: El archivo descargado está corrupto"));
        QCOMPARE(fx.console.last(), QStringLiteral("❌ Error al ejecutar instalador: Exception: "
                                                   "El archivo descargado está corrupto"));
        QCOMPARE(handOver(temp->filePath("nada.exe")),
                 "error: Exception: Instalador no encontrado: " + temp->filePath("nada.exe"));
        // Checked once after all three refusals: none of them may have started a program or ended
        // the application.
        QVERIFY(desktop.started.isEmpty());
        QVERIFY(desktop.exitCodes.isEmpty());
    }

    void zipStartsTheLargestExe() {
        // LEEME.txt is the largest entry but no executable, so the choice is between 10 and 900
        // bytes. The upper-case endings of the archive and of Setup.EXE show that both are
        // recognised whatever their letter case.
        const QString path = verifiedZip("Update.ZIP", {{"LEEME.txt", QByteArray(5000, 'r')},
                                                        {"small.exe", QByteArray(10, 's')},
                                                        {"bin/", {}},
                                                        {"bin/Setup.EXE", QByteArray(900, 'b')}});
        QCOMPARE(handOver(path), QStringLiteral("handed over"));
        QCOMPARE(desktop.started.size(), 1);
        const QStringList folders = QDir(temp->path()).entryList({"zintra_update_*"}, QDir::Dirs);
        // The folder name carries the time of extraction in milliseconds. handOver() moved the
        // clock on by 1000 ms afterwards, so that amount is taken off again.
        QCOMPARE(folders, QStringList{"zintra_update_" + QString::number(fx.clock.nowMs() - 1000)});
        const QString folder = temp->filePath(folders[0]);
        QCOMPARE(desktop.started[0].program, folder + "/bin/Setup.EXE");
        QCOMPARE(readAll(folder + "/LEEME.txt"), QByteArray(5000, 'r'));
        QCOMPARE(desktop.exitCodes, QList<int>{0});
        QVERIFY(fx.console.contains("📦 Extrayendo archivo ZIP..."));
        QVERIFY(fx.console.contains("   Extraído: bin/Setup.EXE"));
        QVERIFY(fx.console.contains("   Ejecutable principal: Setup.EXE"));
        QVERIFY(fx.console.contains("   Tamaño: 900 B"));
    }

    void hostileZipsWriteNothing_data() {
        QTest::addColumn<QString>("badName");
        QTest::addColumn<bool>("symlink");
        QTest::addColumn<QString>("expected");
        // An empty name adds no second entry, leaving an archive with just the text file: every
        // entry is allowed, yet there is nothing to start.
        QTest::newRow("no exe") << "" << false
                                << "error: Exception: No se encontró ningún ejecutable en el ZIP";
        QTest::newRow("parent segments") << "../evil.exe" << false
                                         << "error: Exception: El archivo ZIP contiene una "
                                            "entrada no permitida: ../evil.exe";
        QTest::newRow("nested parent") << "bin/../../evil.exe" << false
                                       << "error: Exception: El archivo ZIP contiene una entrada "
                                          "no permitida: bin/../../evil.exe";
        // The doubled characters are C++ escapes, so the entry holds single backslashes. They have
        // to count as separators on every platform, or this name would pass as one odd file name.
        QTest::newRow("backslashes") << "bin\\..\\..\\evil.exe" << false
                                     << "error: Exception: El archivo ZIP contiene una entrada "
                                        "no permitida: bin\\..\\..\\evil.exe";
        QTest::newRow("absolute") << "/abs.exe" << false
                                  << "error: Exception: El archivo ZIP contiene una entrada no "
                                     "permitida: /abs.exe";
        QTest::newRow("drive letter") << "C:/win.exe" << false
                                      << "error: Exception: El archivo ZIP contiene una entrada "
                                         "no permitida: C:/win.exe";
        // The name itself would be acceptable; the entry is refused for its type, and the message
        // says so after the name.
        QTest::newRow("symlink") << "link.exe" << true
                                 << "error: Exception: El archivo ZIP contiene una entrada no "
                                    "permitida: link.exe (enlace simbólico)";
    }
    void hostileZipsWriteNothing() {
        QFETCH(QString, badName);
        QFETCH(bool, symlink);
        QFETCH(QString, expected);
        // The harmless entry comes first on purpose: code that checked and wrote entry by entry
        // would already have extracted it before reaching the bad one.
        QList<Entry> entries{{"LEEME.txt", "primero"}};
        if (!badName.isEmpty())
            entries.append({badName, symlink ? QByteArray("/usr/bin/true") : QByteArray("MZ"),
                            symlink});
        const QString path = verifiedZip("update.zip", entries);
        QCOMPARE(handOver(path), expected);
        QVERIFY(desktop.started.isEmpty());
        QVERIFY(desktop.exitCodes.isEmpty());
        // One step up from the extraction folder is the temporary folder, which the tempEntries()
        // check below covers; this looks one level higher still.
        QVERIFY(!QFileInfo::exists(QFileInfo(temp->path()).dir().filePath("evil.exe")));
        QVERIFY(!QFileInfo::exists("/abs.exe"));
        // Every entry is checked before the first is written.
        if (!badName.isEmpty())
            QVERIFY(!fx.console.contains(QStringLiteral("   Extraído: LEEME.txt")));
        // The refused archive and its extraction folder are gone: nothing of it can be started.
        QCOMPARE(tempEntries(), QStringList());
        QVERIFY(fx.console.contains(QStringLiteral("🗑️ Descarga eliminada: ") + path));
    }

    // An archive that expands far beyond its own size, or lists more entries than an installer
    // has, is stopped and deleted.
    void unboundedZipsAreRefused_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        // Zeros compress at nearly the highest rate deflate can reach, about 1032 to 1, so
        // 16777216 bytes shrink to little more than 16 KB.
        QTest::newRow("expands 1000 times") << 1 << QByteArray(16 * 1024 * 1024, '\0')
                                            << "error: Exception: El archivo ZIP se expande a "
                                               "más de ";
        QTest::newRow("too many entries") << UpdateDownloader::maxZipEntries + 1 << QByteArray("x")
                                          << "error: Exception: El archivo ZIP tiene más de "
                                             "10000 entradas: no es un instalador";
    }
    void unboundedZipsAreRefused() {
        QFETCH(int, entries);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QList<Entry> list;
        // Each entry is named as an executable, so the refusal cannot come from a lack of
        // something to start.
        for (int i = 0; i < entries; ++i)
            list.append({QStringLiteral("parte%1.exe").arg(i), content});
        const QString path = verifiedZip("update.zip", list);
        // Guards the premise of the first row: the archive must really be over 1000 times smaller
        // than its content, here under 16778 bytes. The row with many entries is about their
        // number, so it is left out.
        if (entries == 1)
            QVERIFY(QFileInfo(path).size() * 1000 < qint64(content.size()));
        const QString result = handOver(path);
        QVERIFY2(result.startsWith(expected), qPrintable(result));
        QVERIFY(desktop.started.isEmpty());
        QCOMPARE(tempEntries(), QStringList());
    }

    // An archive the published checksum vouches for but that cannot be read as one (damaged,
    // cut short, not a ZIP at all) is refused with the reader's reason and deleted with its
    // extraction folder.
    void damagedZipsLeaveNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a ZIP") << "garbage";
        QTest::newRow("cut in half") << "cut";
        QTest::newRow("empty file") << "empty";
    }
    void damagedZipsLeaveNothing() {
        QFETCH(QString, kind);
        QByteArray content;
        // The kind "empty" matches neither branch and leaves content without a byte.
        if (kind == QLatin1String("cut")) {
            const QString whole = temp->filePath(QStringLiteral("whole.zip"));
            writeZip(whole, {{"Setup.exe", QByteArray(64 * 1024, 'M')}, {"LEEME.txt", "hola"}});
            content = readAll(whole);
            // The central directory of a ZIP stands at its end, so the first half holds entry data
            // but no list of entries.
            content.truncate(content.size() / 2);
            // The complete archive was made in the watched folder and would otherwise appear in
            // the final check.
            QVERIFY(QFile::remove(whole));
        } else if (kind == QLatin1String("garbage")) {
            // The text begins with the signature of a ZIP entry, so looking at the first bytes is
            // not enough to tell that this is no archive.
            content = QByteArray("PK\x03\x04 esto no es un archivo ZIP");
        }
        // The digest is computed from the damaged bytes themselves, so verification succeeds and
        // the failure has to come from reading the archive.
        const QString path = verifiedFile("update.zip", content);
        const QString result = handOver(path);
        QVERIFY2(result.startsWith(QStringLiteral("error: Exception: ")), qPrintable(result));
        QVERIFY(desktop.started.isEmpty());
        QCOMPARE(tempEntries(), QStringList());
    }

    // A hand-over that fails after unpacking leaves no extraction folder; the verified archive
    // itself, refused for nothing it holds, stays.
    void failedStartFromAZipRemovesItsFolder() {
        desktop.startSucceeds = false;
        const QString path = verifiedZip("update.zip", {{"Setup.exe", "MZ"}});
        QVERIFY(handOver(path).startsWith("error: Exception: No se pudo iniciar el instalador: "));
        // Unlike a refused archive, which is deleted, this one is kept: the start failed, not its
        // content.
        QCOMPARE(tempEntries(), QStringList{"update.zip"});
    }

    void failedStartDoesNotExit() {
        desktop.startSucceeds = false;
        const QString path = verifiedFile("Setup.exe", "x");
        // For a plain executable the message names the very file handed over, and no exit code may
        // be recorded, so the application stays open to show the error.
        QCOMPARE(handOver(path), "error: Exception: No se pudo iniciar el instalador: " + path);
        QVERIFY(desktop.exitCodes.isEmpty());
    }

    void fileSizes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        // The unit is chosen before rounding: 1048575 is below one megabyte, and 1048575 / 1024 is
        // 1023.999, which one decimal turns into 1024.0 KB.
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("500 MB") << qint64(524288000) << "500.0 MB";
        // There is no gigabyte step, so 6442450944 / 1048576 is shown as 6144.0 MB.
        QTest::newRow("6 GB") << qint64(6442450944LL) << "6144.0 MB";
    }
    void fileSizes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(UpdateDownloader::formatFileSize(bytes), text);
    }
};

// Runs the tests with a QCoreApplication, which supplies the event loop for sockets and coroutines
// without needing a display. The moc file is included below because the class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(TestUpdateDownloader)
#include "test_update_downloader.moc"
