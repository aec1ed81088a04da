// A 500 MB installer from the stand-in backend on 127.0.0.1, as the update run fetches it:
// UpdateDownloader::downloadUpdate() (streamed through a QSaveFile, which syncs the file before
// renaming it) and verifyChecksum() (SHA-256 of the whole file), with its console lines. The
// baseline does the same work with the same durability: `curl -o` of the same address,
// `sync` of the file, then `sha256sum`. Runs are paired (ours, then the baseline) and the
// median of each is compared.
//   Goals: throughput at least 0.8x the baseline; peak memory growth under 32 MB.
#include "proc_status.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "services/update_downloader.h"
#include "standin_backend.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kSize = 500LL * 1024 * 1024;
constexpr int kRuns = 3;

// Resets the peak resident size the kernel keeps (VmHWM) to the current one.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s falló\n", qPrintable(program));
        return false;
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    // The console lines are formatted and counted as the application does; printing them all
    // would measure the terminal.
    qputenv("QT_LOGGING_RULES", "zintra.*=false");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    Folders::setOverride(Folders::Kind::Temporary, dir.path());
    qint64 lines = 0;
    Console::setSink([&lines](const QString&) { ++lines; });

    StandinBackend backend;
    backend.setRecording(false);
    backend.start();
    StandinUpdates::Installer installer;
    installer.generatedSize = kSize;
    backend.api().updates().addInstaller("ZintraSetup-bench.exe", installer);
    const QString checksum =
        QStringLiteral("sha256:") + QString::fromStdString(StandinUpdates::sha256Hex(installer));
    const QString url =
        QString::fromStdString(backend.baseUrl()) + QStringLiteral("/updates/files/ZintraSetup-bench.exe");
    const QString baselineFile = dir.filePath(QStringLiteral("baseline.exe"));

    std::vector<double> ours, theirs, growth;
    for (int i = 0; i < kRuns; ++i) {
        UpdateDownloader downloader;
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        const QString path = testsupport::runTask(downloader.downloadUpdate(url, {}),
                                                  std::chrono::minutes(10));
        const bool ok = testsupport::runTask(downloader.verifyChecksum(path, checksum));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        growth.push_back(double(statusKb("VmHWM:") - before) / 1024.0);
        if (!ok || QFileInfo(path).size() != kSize) {
            std::fprintf(stderr, "la descarga no coincide\n");
            return 1;
        }
        ours.push_back(double(kSize) / (1024.0 * 1024.0) / seconds);
        QFile::remove(path);

        timer.restart();
        if (!run(QStringLiteral("curl"), {"-sS", "-f", "-o", baselineFile, url}) ||
            !run(QStringLiteral("sync"), {baselineFile}) ||
            !run(QStringLiteral("sha256sum"), {baselineFile}))
            return 1;
        theirs.push_back(double(kSize) / (1024.0 * 1024.0) / (double(timer.nsecsElapsed()) / 1e9));
        QFile::remove(baselineFile);
        std::printf("ronda %d: nuestra %.0f MB/s, curl+sync+sha256sum %.0f MB/s, memoria +%.1f MB\n",
                    i + 1, ours.back(), theirs.back(), growth.back());
    }
    const double ratio = median(ours) / median(theirs);
    const double peak = *std::max_element(growth.begin(), growth.end());
    std::printf("Descarga de 500 MB con verificación SHA-256 (%lld líneas de consola por ronda)\n",
                lines / kRuns);
    std::printf("  nuestra: %.0f MB/s   línea base: %.0f MB/s   razón: %.2fx   meta: >= 0.8x   %s\n",
                median(ours), median(theirs), ratio, ratio >= 0.8 ? "met" : "missed");
    std::printf("  crecimiento máximo de memoria: %.1f MB   meta: < 32 MB   %s\n", peak,
                peak < 32 ? "met" : "missed");
    return 0;
}
