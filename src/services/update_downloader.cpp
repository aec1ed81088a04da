/*
 * Downloads an update file, checks its SHA-256 and starts it as the installer, unpacking it first
 * if it is a ZIP. The steps are separate calls made in this order: downloadUpdate returns a path,
 * verifyChecksum records a matching digest in m_verified under that path, and executeInstaller
 * refuses a path that has no record. The path text is the key, so the same spelling must be passed
 * along. Hashing and unpacking run on worker threads while the coroutines wait. A failed download
 * or hand-over is thrown as AppException with a text for the user, whereas verifyChecksum answers
 * false.
 */
#include "services/update_downloader.h"

#include "modules/sha256/sha256.h"
#include "modules/unzip/unzip.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/http_cancel_token.h"
#include "platform/lazy_module.h"
#include "platform/net_rules.h"
#include "platform/safe_path.h"
#include "utils/error_text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QtConcurrent>
#include <algorithm>
#include <memory>
#include <qcoro/qcorofuture.h>

using namespace std::chrono_literals;

namespace {

// Limits both the memory an entry takes and how far reading can run past the unpacking budget,
// which is tested after each chunk.
constexpr qint64 kReadChunk = 1024 * 1024;

QString lower(const QString& text) {
    return text.toLower();
}

// An error of the download that is none of the client's failures.
AppException unexpected(const QString& message) {
    AppException error(message);
    Console::line(QStringLiteral("❌ Error inesperado: ") + error.toString());
    return error;
}

// What unpacking a ZIP gives: the chosen installer and its size, or why it failed.
struct Unpacked {
    // Empty together with an empty `error` means the archive unpacked well but held no .exe;
    // handOver reports the two cases differently.
    QString installer;
    qint64 size = 0;
    QString error;
};

// Runs on a worker thread: checks every entry first, then writes them all below `folder`.
// `makeReader` is the unzip module's entry point (resolved on the UI thread).
Unpacked unpack(MakeZipReader makeReader, const QString& zipPath, const QString& folder) {
    // Failures come back in `error`, and files already written stay where they are:
    // executeInstaller removes the whole folder when the hand-over fails.
    Unpacked result;
    if (!makeReader) {
        result.error = QStringLiteral("No se pudo abrir el archivo ZIP (módulo no disponible)");
        return result;
    }
    std::unique_ptr<ZipReader> zip(makeReader(zipPath));
    if (!zip->open()) {
        result.error =
            QStringLiteral("No se pudo abrir el archivo ZIP (código %1)").arg(zip->error());
        return result;
    }
    QStringList entries;
    // First pass, names alone. Nothing is written until the full list has been accepted, so a
    // forbidden last entry leaves no earlier file on disk.
    for (bool more = zip->first(); more; more = zip->next()) {
        // Tested before the append: an archive of exactly maxZipEntries entries passes, and one
        // more is refused.
        if (entries.size() >= UpdateDownloader::maxZipEntries) {
            result.error = QStringLiteral("El archivo ZIP tiene más de %1 entradas: no es un "
                                          "instalador")
                               .arg(UpdateDownloader::maxZipEntries);
            return result;
        }
        QString name;
        bool symbolicLink = false;
        if (!zip->current(&name, &symbolicLink)) {
            result.error = QStringLiteral("No se pudo leer el índice del archivo ZIP");
            return result;
        }
        const QString reason = UpdateDownloader::refusedEntryReason(name, symbolicLink);
        if (!reason.isEmpty()) {
            result.error = reason;
            return result;
        }
        entries.append(name);
    }
    // The loop ends the same way at the last entry and on an error while advancing; the error code
    // tells them apart.
    if (zip->error() != 0) {
        result.error = QStringLiteral("El archivo ZIP está dañado (código %1)").arg(zip->error());
        return result;
    }
    const QString root = QDir::cleanPath(folder);
    // What the archive may write, by its own size: a few kilobytes that expand to gigabytes
    // are refused once they pass it, not after the disk is full.
    const qint64 budget =
        std::min(UpdateDownloader::maxExtractedBytes,
                 UpdateDownloader::extractionRatio * QFileInfo(zipPath).size() + 1024 * 1024);
    // Counts across the whole archive, not per entry, so many middling files reach the budget just
    // as one huge file does. The bytes counted are those really unpacked, not the sizes the
    // archive declares.
    qint64 written = 0;
    qsizetype index = 0;
    for (bool more = zip->first(); more; more = zip->next(), ++index) {
        // The second pass pairs entries with the checked names by position. The path is built from
        // the stored name, never from one read again, so more entries than were checked must stop
        // the work.
        if (index >= entries.size()) {
            result.error = QStringLiteral("El archivo ZIP cambió durante la extracción");
            return result;
        }
        const QString& name = entries[index];
        const QString target = QDir::cleanPath(root + QLatin1Char('/') + name);
        // The slash after the root matters: with root "/tmp/u", the path "/tmp/u2/x" would pass a
        // bare prefix test. An entry such as "./" cleans to the root itself and is refused here
        // too.
        if (!target.startsWith(root + QLatin1Char('/'))) {
            result.error = QStringLiteral("Entrada del ZIP fuera de la carpeta: ") + name;
            return result;
        }
        // In a ZIP a trailing slash marks a folder, which has no data to read.
        if (name.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(target)) {
                result.error = QStringLiteral("No se pudo crear la carpeta ") + target;
                return result;
            }
            continue;
        }
        // Archives need not list their folders, or may list them after the files inside; mkpath
        // also succeeds when the folder is already there.
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            result.error = QStringLiteral("No se pudo extraer ") + name;
            return result;
        }
        const std::unique_ptr<QIODevice> entry(zip->openCurrent());
        QFile out(target);
        // NewOnly: a name the ZIP lists twice, or anything already there, is never written
        // through.
        if (!entry || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            result.error = QStringLiteral("No se pudo extraer ") + name;
            return result;
        }
        QByteArray chunk;
        // An empty read ends the loop at the end of the data and also when reading fails; a
        // damaged entry is then reported through the result of closeEntry below.
        while (!(chunk = entry->read(kReadChunk)).isEmpty()) {
            written += chunk.size();
            if (written > budget) {
                result.error = QStringLiteral("El archivo ZIP se expande a más de %1: no es un "
                                              "instalador")
                                   .arg(UpdateDownloader::formatFileSize(budget));
                return result;
            }
            if (out.write(chunk) != chunk.size()) {
                result.error = QStringLiteral("No se pudo escribir ") + target;
                return result;
            }
        }
        // QFile buffers its writes and close() returns nothing, so the explicit flush is what
        // reveals that the last bytes did not fit.
        if (zip->closeEntry(entry.get()) != 0 || !out.flush()) {
            result.error = QStringLiteral("El archivo ZIP está dañado: ") + name;
            return result;
        }
        out.close();
        Console::line(QStringLiteral("   Extraído: ") + name);
    }
    zip.reset(); // closes the archive

    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo file(path);
        if (!lower(path).endsWith(QLatin1String(".exe")) || file.isSymLink())
            continue;
        // The largest .exe is taken as the installer: of a 200 KB helper and a 40 MB setup, the
        // setup wins. On equal sizes the first one found stays, and the isEmpty test lets even a
        // zero-byte file be chosen when nothing else was found.
        if (result.installer.isEmpty() || file.size() > result.size) {
            result.installer = path;
            result.size = file.size();
        }
    }
    return result;
}

#ifndef Q_OS_WIN
// A verified installer on a POSIX desktop is started as a program, which needs its owner's
// execute bit (a download never has it).
bool makeExecutable(const QString& path) {
    // Adds to the present permissions, so the read and write bits are kept.
    QFile file(path);
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}
#endif

} // namespace

UpdateDownloader::UpdateDownloader() = default;

UpdateDownloader::~UpdateDownloader() {
    dispose();
}

// Steps of 1024 with one decimal: 1536 gives "1.5 KB" and 1048576 gives "1.0 MB". MB is the
// largest unit, so 2 GiB reads "2048.0 MB".
QString UpdateDownloader::formatFileSize(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// Accepts 64 hexadecimal digits with or without "sha256:", in either case, and returns the digits
// alone in lower case, ready for a byte comparison. Any other length or form gives none, which
// verifyChecksum treats as a mismatch.
std::optional<QByteArray> UpdateDownloader::parseSha256(const QString& checksum) {
    static const QRegularExpression form(
        QStringLiteral("^(?:[sS][hH][aA]256:)?([0-9a-fA-F]{64})$"));
    const QRegularExpressionMatch match = form.match(checksum);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLower().toLatin1();
}

namespace {
// A free function that touches no member, so the worker thread shares no state with the
// downloader. None means the file could not be hashed.
std::optional<QByteArray> hashWithModule(Sha256OfFile hash, const QString& path) {
    QByteArray digest;
    if (!hash(path, &digest))
        return std::nullopt;
    return digest;
}
} // namespace

// The path is taken by value so that the coroutine owns it while it waits.
QCoro::Task<std::optional<QByteArray>> UpdateDownloader::sha256OfFile(Sha256OfFile hash,
                                                                      QString path) {
    co_return co_await QtConcurrent::run(hashWithModule, hash, path);
}

// Null when the module cannot be resolved. Both callers test for it before starting a job, then
// report LazyModule::failureText().
Sha256OfFile UpdateDownloader::hashFunction() {
    // OpenSSL comes with the module, the first time a file is checked; resolved here, on the
    // UI thread, and called by the hashing job.
    return reinterpret_cast<Sha256OfFile>(
        LazyModule::resolve(kSha256Module, kSha256OfFile, kSha256Layout));
}

// An empty result means the entry is accepted. Slash and backslash both count as separators on
// every platform, so "..\x" is refused on Linux as well.
QString UpdateDownloader::refusedEntryReason(const QString& name, bool isSymlink) {
    const QString refused = QStringLiteral("El archivo ZIP contiene una entrada no permitida: ");
    if (isSymlink)
        return refused + name + QStringLiteral(" (enlace simbólico)");
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    // The drive pattern also catches "C:x", which has no slash yet is not relative to the
    // extraction folder.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
        drive.match(name).hasMatch())
        return refused + name;
    const QStringList segments =
        name.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::KeepEmptyParts);
    // Whole segments are compared: "a..b/x" passes, while "a/../b" is refused even though it would
    // resolve to a place inside.
    for (const QString& segment : segments)
        if (segment == QLatin1String(".."))
            return refused + name;
    return {};
}

// Builds the exception for a failed write and tells a full disk from other causes. `stillNeeded`
// is the number of bytes yet to be written, or negative when the size was not announced.
AppException UpdateDownloader::writeFailure(const QString& folder, const QString& systemText,
                                            qint64 stillNeeded) {
    constexpr qint64 kFewBytes = 1024 * 1024;
    Console::line(QStringLiteral("❌ Error al guardar la descarga: ") + systemText);
    const QString place = QDir::toNativeSeparators(folder);
    const QString cause = knownCause(systemText);
    // The known text for "no space left" is looked up through the same function, so this
    // comparison holds even if its wording changes.
    bool full = cause == knownCause(QStringLiteral("no space left"));
    // Free space is consulted just when the system's text has no known cause; a recognised one,
    // such as denied access, is not overruled by a nearly full disk.
    if (!full && cause.isEmpty() && !folder.isEmpty()) {
        const QStorageInfo storage(folder);
        const qint64 free = storage.isValid() ? storage.bytesAvailable() : -1;
        // With 300 MB to go and 120 MB free the disk counts as full. With -1 the threshold is 1
        // MiB. A volume that cannot be queried gives free = -1 and never counts as full.
        full = free >= 0 && free < qMax(stillNeeded, kFewBytes);
    }
    if (full)
        return AppException(withDetail(
            QStringLiteral("No hay espacio libre en el disco para descargar la actualización. "
                           "Libera espacio en ") +
                place + QStringLiteral(" y vuelve a intentarlo."),
            systemText));
    return AppException(withDetail(QStringLiteral("No se pudo guardar la actualización en ") +
                                       place + QStringLiteral(". ") +
                                       (cause.isEmpty() ? QString() : cause + QLatin1Char(' ')) +
                                       QStringLiteral("Revisa esa carpeta y vuelve a intentarlo."),
                                   systemText));
}

// Deletes a download and then its private folder. The prefix must stay equal to the one in
// downloadUpdate's folder template, or emptied folders pile up in the temporary folder.
void UpdateDownloader::discard(const QString& filePath) {
    const QFileInfo file(filePath);
    QFile::remove(filePath);
    QDir folder = file.absoluteDir();
    // Hidden and system entries count as content too. A folder with another name, or one that
    // still holds something, is left alone.
    if (folder.dirName().startsWith(QStringLiteral("zintra_descarga_")) &&
        folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString name = folder.dirName();
        folder.cdUp();
        folder.rmdir(name);
    }
    Console::line(QStringLiteral("🗑️ Descarga eliminada: ") + filePath);
}

// Picks the user's message by testing causes in order, and the first match wins. A failed write
// goes first because its cause lies on this machine, not in the connection.
AppException UpdateDownloader::downloadFailure(const HttpResponse& response,
                                               const QString& folder, qint64 stillNeeded,
                                               qint64 bound, bool published) {
    if (response.sinkFailed)
        return writeFailure(folder, response.errorText, stillNeeded);
    if (response.failure == HttpFailure::Cancelled) {
        Console::line(QStringLiteral("⚠️ Descarga cancelada por el usuario"));
        return AppException(QStringLiteral("Descarga cancelada"));
    }
    // Just these two kinds of timeout get this advice; any other falls through to the general
    // connection error at the end.
    if (response.failure == HttpFailure::TimedOut &&
        (response.timedOut == HttpTimeout::Connect ||
         response.timedOut == HttpTimeout::Inactivity)) {
        Console::line(QStringLiteral("⚠️ Tiempo de espera agotado"));
        return AppException(QStringLiteral("Tiempo de espera agotado. Verifica tu conexión."));
    }
    // The caller comes here on a transport failure or a status outside 200 to 299, so ok() at this
    // point means a complete exchange with a bad status, for example 404.
    if (response.ok()) {
        Console::line(QStringLiteral("❌ Error del servidor: ") + QString::number(response.status));
        return AppException(QStringLiteral("Error al descargar: ") +
                            QString::number(response.status));
    }
    Console::line(QStringLiteral("❌ Error de conexión: ") + response.errorText);
    // What the client reports besides a failure to connect has a cause of its own, which the
    // user is told: advice to check the connection would send them the wrong way.
    if (response.failure == HttpFailure::TooLarge) {
        const qint64 limit = bound > 0 ? bound : maxUnpublishedBytes;
        return AppException(
            published
                ? QStringLiteral("La descarga pasó del tamaño publicado para esta actualización "
                                 "(%1) y se detuvo: lo recibido no es el instalador publicado y "
                                 "se eliminó. Avisa al administrador del sistema.")
                      .arg(formatFileSize(limit))
                : QStringLiteral("La descarga pasó de %1 sin que la actualización publique su "
                                 "tamaño, y se detuvo; lo recibido se eliminó. Avisa al "
                                 "administrador del sistema.")
                      .arg(formatFileSize(limit)));
    }
    // These refusals are recognised by how the error text begins, so the two prefixes must stay in
    // step with the HTTP client's messages.
    if (response.errorText.startsWith(QStringLiteral("Redirección rechazada")) ||
        response.errorText.startsWith(QStringLiteral("Demasiadas redirecciones")))
        return AppException(withDetail(
            QStringLiteral("El servidor de actualizaciones envió la descarga a una dirección "
                           "que no se permite, así que no se descargó. Avisa al administrador "
                           "del sistema."),
            response.errorText));
    if (response.cutShort)
        return AppException(withDetail(
            QStringLiteral("La descarga se cortó antes de terminar y lo recibido se eliminó. "
                           "Vuelve a intentarlo."),
            response.errorText));
    return AppException(QStringLiteral("Error de conexión: ") + response.errorText);
}

// Returns the path of the finished file, which stays on disk in its own folder until it is
// discarded. Name and address are checked before anything is created or requested.
QCoro::Task<QString> UpdateDownloader::downloadUpdate(QString url, Progress onProgress,
                                                     std::optional<qint64> publishedSize) {
    const QUrl address(url);
    // The path leaves out the query, so "/a/setup.exe?v=2" gives "setup.exe". Kept encoded, a
    // "%2F" in the name stays three characters and does not turn into a separator.
    const QString encodedPath = address.path(QUrl::FullyEncoded);
    const QString fileName = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);

    Console::line(QStringLiteral("📥 Iniciando descarga..."));
    Console::line(QStringLiteral("   URL: ") + url);

    // A new token per download, so an earlier cancellation does not stop this one. The local
    // shared pointer keeps it alive for the raw pointer in the request, even if a later call
    // replaces m_cancelToken.
    auto token = std::make_shared<HttpCancelToken>();
    m_cancelToken = token;
    if (Folders::temporary().isEmpty() || !QDir(Folders::temporary()).exists())
        throw unexpected(QStringLiteral("No hay carpeta temporal disponible"));
    // The name comes from the server: it must stay one file inside the temporary folder.
    if (!SafePath::isComponent(fileName))
        throw unexpected(QStringLiteral("La dirección de descarga no nombra un archivo válido: ") +
                         fileName);
    if (!NetRules::isSecureOrLoopback(address)) {
        Console::line(QStringLiteral("❌ Error de conexión: la dirección de descarga debe usar "
                                     "HTTPS"));
        throw AppException(QStringLiteral(
            "La dirección de descarga de la actualización no es segura (no usa HTTPS), así que "
            "no se descargó. Avisa al administrador del sistema."));
    }
    // The shared temporary folder is writable by every account: a name the server chooses
    // there could already be a link planted by another one. The file goes into a folder made
    // now for this download alone, which only its owner can enter.
    QTemporaryDir runFolder(
        QDir(Folders::temporary()).filePath(QStringLiteral("zintra_descarga_XXXXXX")));
    // Until setAutoRemove(false) below, leaving this function by an exception deletes the folder.
    // The QSaveFile is declared later and therefore destroyed first, before its folder is removed.
    if (!runFolder.isValid())
        throw unexpected(QStringLiteral("No se pudo crear la carpeta de descarga: ") +
                         runFolder.errorString());
    QFile::setPermissions(runFolder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString target = QDir(runFolder.path()).filePath(fileName);
    Console::line(QStringLiteral("   Destino: ") + target);
    // Written under a temporary name and renamed only when complete: a failed or cancelled
    // download leaves no partial file (and the folder goes with it).
    auto file = std::make_unique<QSaveFile>(target);
    if (!file->open(QIODevice::WriteOnly))
        throw unexpected(QStringLiteral("No se pudo crear el archivo ") + target + ": " +
                         file->errorString());

    HttpRequest request;
    request.method = "GET";
    request.url = address;
    request.headers = {{"Accept", "application/octet-stream"}};
    request.connectTimeout = connectTimeout;
    request.sendTimeout = sendTimeout;
    request.inactivityTimeout = receiveTimeout;
    request.maxRedirects = maxRedirects;
    request.cancel = token.get();
    // Never more than the offer said: a longer stream is not the file that was published, and
    // would fill the disk before its digest could refuse it.
    const bool published = publishedSize && *publishedSize > 0;
    // A missing, zero or negative published size falls back to maxUnpublishedBytes, so the
    // transfer has a limit either way.
    const qint64 bound = published ? *publishedSize : maxUnpublishedBytes;
    request.maxBodyBytes = bound;
    // What the disk still has to take, for a write failure that does not name its cause.
    auto expected = std::make_shared<qint64>(-1);
    // The callback is moved away with the request, hence the shared counter: it is read here after
    // the transfer ends. At 50 of 200 bytes it holds 150 and the console shows 25%.
    request.onDownloadProgress = [onProgress, expected](qint64 received, qint64 total) {
        // -1 stands for an unknown length: no progress is reported and the counter keeps its -1.
        if (total == -1)
            return;
        *expected = total - received;
        const qint64 percent = total > 0 ? qRound64(double(received) / double(total) * 100.0) : 0;
        Console::line(
            QStringLiteral("   Progreso: %1% (%2/%3 bytes)").arg(percent).arg(received).arg(total));
        if (onProgress)
            onProgress(received, total);
    };
    // The client writes through a raw pointer; the unique_ptr held by the waiting coroutine keeps
    // the file alive meanwhile.
    const HttpResponse response =
        co_await HttpClient::instance().download(std::move(request), file.get());
    if (!response.ok() || response.status < 200 || response.status > 299)
        throw downloadFailure(response, Folders::temporary(), *expected, bound, published);
    // The last bytes reach the disk here.
    if (!file->commit())
        throw writeFailure(Folders::temporary(), file->errorString());
    file.reset();
    runFolder.setAutoRemove(false); // the installer is started from it, after this call

    Console::line(QStringLiteral("✅ Descarga completada: ") + target);
    const QFileInfo saved(target);
    if (!saved.exists())
        throw unexpected(QStringLiteral("El archivo descargado no existe"));
    Console::line(QStringLiteral("   Tamaño del archivo: ") + formatFileSize(saved.size()));
    m_verified.remove(target); // a new file: an earlier verification says nothing of it
    co_return target;
}

// Hashes the file and remembers the digest on a match. A missing file, an unavailable module and
// an unreadable file all answer false, with the reason on the console.
QCoro::Task<bool> UpdateDownloader::verifyChecksum(QString filePath, QString expectedChecksum) {
    if (!QFileInfo(filePath).isFile()) {
        Console::line(QStringLiteral("❌ Archivo no encontrado para verificación"));
        co_return false;
    }
    Console::line(QStringLiteral("🔐 Verificando checksum..."));
    Console::line(QStringLiteral("   Esperado: ") + expectedChecksum);
    // A malformed checksum does not stop here: the file is still hashed, so the console shows the
    // digest obtained, and the answer is then false.
    const std::optional<QByteArray> expected = parseSha256(expectedChecksum);
    const Sha256OfFile hash = hashFunction();
    if (!hash) {
        Console::line(QStringLiteral("❌ Error al verificar checksum: ") +
                      LazyModule::failureText());
        co_return false;
    }
    const std::optional<QByteArray> actual = co_await sha256OfFile(hash, filePath);
    if (!actual) {
        Console::line(QStringLiteral("❌ Error al verificar checksum: no se pudo leer ") + filePath);
        co_return false;
    }
    Console::line(QStringLiteral("   Obtenido: sha256:") + QString::fromLatin1(*actual));
    // Compares hexadecimal text byte by byte, so letter case counts; parseSha256 has already
    // lowered the expected side.
    const bool matches = expected && *expected == *actual;
    if (matches)
        m_verified.insert(filePath, *actual);
    else
        m_verified.remove(filePath);
    co_return matches;
}

// Wraps handOver so that cleaning up after a failure lives in one place, whichever step threw.
QCoro::Task<> UpdateDownloader::executeInstaller(QString filePath) {
    // Cleared first: a failure before unpacking must not delete the folder of an earlier
    // successful run, whose installer may still be using it.
    m_extracted.clear();
    try {
        co_await handOver(filePath);
    } catch (...) {
        Console::line(QStringLiteral("❌ Error al ejecutar instalador: ") +
                      errorText(std::current_exception()));
        // What was unpacked for a hand-over that did not happen is never left to be started.
        if (!m_extracted.isEmpty()) {
            QDir(m_extracted).removeRecursively();
            Console::line(QStringLiteral("🗑️ Carpeta de extracción eliminada: ") + m_extracted);
            m_extracted.clear();
        }
        // Rethrows the original exception, so the caller sees handOver's own message.
        throw;
    }
}

QCoro::Task<> UpdateDownloader::handOver(QString filePath) {
    if (!QFileInfo(filePath).isFile())
        throw AppException(QStringLiteral("Instalador no encontrado: ") + filePath);
    // Hashed again right before use: the file may have changed since it was verified.
    const QByteArray verified = m_verified.value(filePath);
    // value() gives an empty array for an unknown path, so a file that was never verified, or
    // whose check failed, stops here.
    if (verified.isEmpty())
        throw AppException(QStringLiteral("El archivo descargado está corrupto"));
    const Sha256OfFile hash = hashFunction();
    if (!hash)
        throw AppException(QStringLiteral("No se pudo comprobar la actualización: ") +
                           LazyModule::failureText());
    const std::optional<QByteArray> now = co_await sha256OfFile(hash, filePath);
    // A file that can no longer be read is treated like a changed one: its record and the file
    // itself both go, and a new download is needed.
    if (!now || *now != verified) {
        // Changed since it was checked: whatever it holds now is not the published file.
        m_verified.remove(filePath);
        discard(filePath);
        throw AppException(QStringLiteral("El archivo descargado está corrupto"));
    }

    QString installer = filePath;
    if (lower(filePath).endsWith(QLatin1String(".zip"))) {
        Console::line(QStringLiteral("📦 Extrayendo archivo ZIP..."));
        // The name carries the current milliseconds. If it is already taken, mkdir fails and the
        // hand-over stops instead of reusing the folder.
        const QString name =
            QStringLiteral("zintra_update_") + QString::number(Clock::instance().nowMs());
        QDir temporary(Folders::temporary());
        // Created here and now, never an existing folder someone else may have prepared.
        if (!temporary.mkdir(name))
            throw AppException(QStringLiteral("No se pudo crear la carpeta de extracción: ") +
                               temporary.filePath(name));
        const QString folder = temporary.filePath(name);
        // Set as soon as the folder exists, so that any later failure lets executeInstaller remove
        // it.
        m_extracted = folder;
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        // QuaZip comes with the module, the first time an archive is unpacked.
        const auto makeReader = reinterpret_cast<MakeZipReader>(
            LazyModule::resolve(kUnzipModule, kMakeZipReader, kUnzipLayout));
        // The archive is not at fault here, so the download and its verification are kept for
        // another attempt, unlike in the refusals below.
        if (!makeReader)
            throw AppException(QStringLiteral("No se pudo descomprimir la actualización: ") +
                               LazyModule::failureText());
        // The job receives its own copies of both paths, and its result is returned by value once
        // the worker has finished.
        const Unpacked unpacked = co_await QtConcurrent::run(unpack, makeReader, filePath, folder);
        // An archive refused for what it holds is not kept to be tried again.
        const auto refuse = [this, &filePath](const QString& why) {
            m_verified.remove(filePath);
            discard(filePath);
            return AppException(why);
        };
        if (!unpacked.error.isEmpty())
            throw refuse(unpacked.error);
        // Unpacking succeeded but found no .exe. Trying again would end the same way, so the
        // download is discarded.
        if (unpacked.installer.isEmpty())
            throw refuse(QStringLiteral("No se encontró ningún ejecutable en el ZIP"));
        installer = unpacked.installer;
        Console::line(QStringLiteral("✅ Archivo extraído"));
        Console::line(QStringLiteral("   Ejecutable principal: ") +
                      QFileInfo(installer).fileName());
        Console::line(QStringLiteral("   Tamaño: ") + formatFileSize(unpacked.size));
    }

    Console::line(QStringLiteral("🚀 Ejecutando instalador..."));
    Console::line(QStringLiteral("   Ruta: ") + installer);
#ifndef Q_OS_WIN
    if (!makeExecutable(installer))
        throw AppException(QStringLiteral("No se pudo preparar el instalador: ") + installer);
#endif
    // Started detached, so it outlives this process, with its own folder as the working directory.
    // If the start fails, the exception has any unpacked folder removed, but the verified download
    // stays.
    if (!Desktop::instance().startDetached(installer, {}, QFileInfo(installer).absolutePath()))
        throw AppException(QStringLiteral("No se pudo iniciar el instalador: ") + installer);
    Console::line(QStringLiteral("✅ Instalador ejecutado"));
    Console::line(QStringLiteral("👋 Cerrando aplicación..."));
    co_await Clock::instance().sleep(1s);
    // Reached after a successful start; on a failed one the exception above keeps the application
    // running.
    Desktop::instance().exitApplication(0);
}

// The running downloadUpdate then ends with "Descarga cancelada". Before the first download there
// is no token and nothing happens.
void UpdateDownloader::cancelDownload() {
    if (m_cancelToken)
        m_cancelToken->cancel();
}

// Stops the transfer alone: finished downloads, unpacked folders and verification records are left
// as they are.
void UpdateDownloader::dispose() {
    cancelDownload();
}
