#pragma once

#include "modules/sha256/sha256.h"
#include "platform/http_client.h"
#include "utils/app_exception.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class HttpCancelToken;

// The file work of an update: downloads the installer into the temporary folder with
// progress, checks it against the published digest, and hands over to it (unpacking a ZIP
// first), ending the application. Errors of its own are AppException ("Exception: " +
// message). Main thread only; hashing and unpacking run on a worker thread.
//
// Safety: nothing is started that has not been verified by verifyChecksum() in this run and
// hashed again right before it is unpacked or started; downloads come only from https (http
// only from a loopback host) and follow at most 5 redirects, never from https to http; the
// body is streamed through a QSaveFile into a folder made for that download alone (owner
// only, so nothing planted in the shared temporary folder is written through), and a failed or
// cancelled download leaves no partial file (nor does one that failed its check: discard()); a ZIP is checked entry by entry before anything
// is written, into a folder created for it alone.
class UpdateDownloader {
public:
    static constexpr std::chrono::milliseconds connectTimeout{120'000};
    static constexpr std::chrono::milliseconds sendTimeout{120'000};
    static constexpr std::chrono::milliseconds receiveTimeout{900'000};
    static constexpr int maxRedirects = 5;
    // Longest download accepted when the offer publishes no size.
    static constexpr qint64 maxUnpublishedBytes = 1024LL * 1024 * 1024;
    // What an archive may unpack to: at most this many entries, and at most
    // min(maxExtractedBytes, extractionRatio x its own size + 1 MB) bytes, so a small archive
    // that expands to gigabytes (a "ZIP bomb") is stopped early. Installers compress far less.
    static constexpr int maxZipEntries = 10'000;
    static constexpr qint64 maxExtractedBytes = 2LL * 1024 * 1024 * 1024;
    static constexpr qint64 extractionRatio = 50;

    UpdateDownloader();
    ~UpdateDownloader();
    UpdateDownloader(const UpdateDownloader&) = delete;
    UpdateDownloader& operator=(const UpdateDownloader&) = delete;

    using Progress = std::function<void(qint64 received, qint64 total)>;
    // Yields the path of the downloaded file: the last segment of the address's encoded path,
    // in a folder "zintra_descarga_" + six random characters made for this download in the
    // temporary folder, open to its owner only (removed again when the download fails). The
    // download stops as soon as it would pass `publishedSize` (the size the offer gives), or
    // maxUnpublishedBytes when it gives none, and fails saying so.
    QCoro::Task<QString> downloadUpdate(QString url, Progress onProgress,
                                        std::optional<qint64> publishedSize = std::nullopt);
    // True exactly when the file exists and its SHA-256 equals `expectedChecksum`: 64 hex
    // digits in either case, optionally after "sha256:". Anything else never matches. Never
    // throws. A match is remembered for executeInstaller().
    QCoro::Task<bool> verifyChecksum(QString filePath, QString expectedChecksum);
    // Starts the installer (the file itself, or the largest ".exe" of a ZIP) detached through
    // Desktop::instance(), waits 1 s and ends the application with code 0. Throws when the
    // file is missing, was not verified or changed since, a ZIP holds an entry that would
    // leave its folder (or a link), too many entries or bytes, or no ".exe", or the start
    // fails. An archive refused so is deleted with its download folder, and the extraction
    // folder of any hand-over that failed goes too: nothing of it is left to be started.
    QCoro::Task<> executeInstaller(QString filePath);
    // Cancels the latest download, if one is running ("Descarga cancelada").
    void cancelDownload();
    // cancelDownload(); the downloader is not used afterwards.
    void dispose();

    // 1023 -> "1023 B", 1536 -> "1.5 KB", 1048576 -> "1.0 MB".
    static QString formatFileSize(qint64 bytes);
    // The lower-case hex digest `checksum` names, or none when it is not one.
    static std::optional<QByteArray> parseSha256(const QString& checksum);
    // Lower-case hex SHA-256 of a file's whole content, hashed by `hash` (hashFunction()) on a
    // worker thread; none when it cannot be read.
    static QCoro::Task<std::optional<QByteArray>> sha256OfFile(Sha256OfFile hash, QString path);
    // The hashing module's entry point, opened on first use (UI thread); null when the module
    // cannot be opened (LazyModule::failureText() says why).
    static Sha256OfFile hashFunction();
    // Why a ZIP entry name may not be written below a folder; empty when it may.
    static QString refusedEntryReason(const QString& name, bool isSymlink);
    // The update error for a download that did not complete (and its console line). An answer
    // the disk would not take (HttpResponse::sinkFailed) is writeFailure() below `folder`.
    // A download longer than its bound (HttpFailure::TooLarge) names the bound: the published
    // size when `published`, else maxUnpublishedBytes.
    static AppException downloadFailure(const HttpResponse& response,
                                        const QString& folder = QString(),
                                        qint64 stillNeeded = -1, qint64 bound = -1,
                                        bool published = false);
    // The update error for a download the disk below `folder` would not take, `systemText`
    // saying why: a full disk says so and where to free space (some systems word it as an
    // unknown error: less free space there than the `stillNeeded` bytes, or 1 MB when unknown,
    // counts as full); anything else names the folder. Never a connection error.
    static AppException writeFailure(const QString& folder, const QString& systemText,
                                     qint64 stillNeeded = -1);
    // Removes a downloaded file that must not be kept (it failed its check) and the folder
    // made for its download. Nothing else is touched.
    static void discard(const QString& filePath);

private:
    QCoro::Task<> handOver(QString filePath);

    std::shared_ptr<HttpCancelToken> m_cancelToken;
    QHash<QString, QByteArray> m_verified; // path -> digest verified in this run
    QString m_extracted; // the extraction folder of the hand-over under way
};
