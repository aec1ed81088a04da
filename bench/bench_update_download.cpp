// A 500 MB installer from the stand-in backend on 127.0.0.1, as the update run fetches it:
// UpdateDownloader::downloadUpdate() (streamed through a QSaveFile, which syncs the file before
// renaming it) and verifyChecksum() (SHA-256 of the whole file), with its console lines. The
// baseline does the same work with the same durability: `curl -o` of the same address,
// `sync` of the file, then the SHA-256 of the file through the same library the application
// uses (OpenSSL's EVP interface, which picks the processor's SHA instructions), read in plain
// 1 MiB pieces on this thread. Runs are paired (the side that goes first alternating) and the
// ratio is the median of the per-round ratios, printed with the machine's load.
//   Goals: throughput at least 0.8x the baseline; peak memory growth under 32 MB (the worst
//   round: a peak is what a machine must have room for).
// Run by hand: build/bench/bench_update_download [--rounds N] (default and least 5)
#include "paired_figure.h"
#include "proc_status.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "services/update_downloader.h"
#include "standin_backend.h"
#include "support/bench_session.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace {

constexpr qint64 kSize = 500LL * 1024 * 1024;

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

// The file's SHA-256 in hexadecimal as a plain loop computes it; empty on a failure.
QByteArray plainSha256(const QString& path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(
        std::fopen(QFile::encodeName(path).constData(), "rb"), &std::fclose);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!file || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    std::vector<unsigned char> buffer(1 << 20);
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
        EVP_DigestUpdate(context.get(), buffer.data(), n);
    if (std::ferror(file.get()))
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

} // namespace

int main(int argc, char* argv[]) {
    // The console lines are formatted and counted as the application does; printing them all
    // would measure the terminal.
    qputenv("QT_LOGGING_RULES", "zintra.*=false");
    QCoreApplication app(argc, argv);
    const testsupport::BenchSession session(app.arguments());
    const int rounds = session.rounds();
    QTemporaryDir dir(testsupport::BenchSession::tempTemplate("update-download"));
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

    bench::PairedFigure throughput("download and check of 500 MB", "MB/s",
                                   bench::PairedFigure::Better::Higher, 0.8);
    std::vector<double> growth;
    for (int i = 0; i < rounds; ++i) {
        double oursMbps = 0;
        double theirsMbps = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (i % 2 == 0)) {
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
                oursMbps = double(kSize) / (1024.0 * 1024.0) / seconds;
                QFile::remove(path);
            } else {
                QElapsedTimer timer;
                timer.start();
                if (!run(QStringLiteral("curl"), {"-sS", "-f", "-o", baselineFile, url}) ||
                    !run(QStringLiteral("sync"), {baselineFile}))
                    return 1;
                const QByteArray digest = plainSha256(baselineFile);
                theirsMbps =
                    double(kSize) / (1024.0 * 1024.0) / (double(timer.nsecsElapsed()) / 1e9);
                if (QStringLiteral("sha256:") + QString::fromLatin1(digest) != checksum) {
                    std::fprintf(stderr, "la línea base no coincide\n");
                    return 1;
                }
                QFile::remove(baselineFile);
            }
        }
        throughput.add(oursMbps, theirsMbps);
        std::printf("ronda %d: nuestra %.0f MB/s, curl+sync+SHA-256 (EVP) %.0f MB/s, memoria "
                    "+%.1f MB, carga %.2f\n",
                    i + 1, oursMbps, theirsMbps, growth.back(), bench::loadAverage());
    }
    const double peak = *std::max_element(growth.begin(), growth.end());
    std::printf("Descarga de 500 MB con verificación SHA-256 (%lld líneas de consola por ronda)\n",
                lines / rounds);
    const bool fast = throughput.print("curl+sync+EVP");
    std::printf("  crecimiento máximo de memoria: %.1f MB   meta: < 32 MB   %s\n", peak,
                peak < 32 ? "met" : "missed");
    return fast && peak < 32 ? 0 : 1;
}
