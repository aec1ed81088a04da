/*
 * Keeps the synchronisation trace in one list shared by the whole process and writes it out on
 * request. Every access to the list takes the same mutex, so lines may be added from several
 * threads while another reads or clears them. saveToFile() takes its snapshot through
 * getAllLogs(), and lines logged after that are not in the file.
 */
#include "utils/sync_logger.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/folders.h"

#include <QMutex>
#include <QSaveFile>
#include <QStringList>

namespace {
QStringList& logs() {
    static QStringList lines;
    return lines;
}

// Not recursive: code that holds it must not call log(), clear() or getAllLogs(), which would wait
// for it forever.
QMutex& logMutex() {
    static QMutex m;
    return m;
}

const QString separator = QString(80, QLatin1Char('='));
} // namespace

void SyncLogger::log(const QString& message) {
    const QString line = QLatin1Char('[') +
                         Clock::instance().now().toString(QStringLiteral("HH:mm:ss.zzz")) +
                         QStringLiteral("] ") + message;
    {
        // The lock covers only the list. It is released before the console is written, so a slow
        // console does not hold up other threads.
        QMutexLocker lock(&logMutex());
        QStringList& lines = logs();
        lines.append(line);
        if (lines.size() > maxLines)
            lines.remove(0, lines.size() - maxLines);
    }
    Console::line(line);
}

void SyncLogger::clear() {
    QMutexLocker lock(&logMutex());
    logs().clear();
}

QString SyncLogger::getAllLogs() {
    QMutexLocker lock(&logMutex());
    return logs().join(QLatin1Char('\n'));
}

QCoro::Task<std::optional<QString>> SyncLogger::saveToFile() {
    try {
        const QString folder = Folders::documents();
        if (folder.isEmpty())
            throw std::runtime_error("no se encontró la carpeta de documentos");
        const QString path = folder + QStringLiteral("/sync_log_") +
                             Clock::instance().now().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                             QStringLiteral(".txt");

        // The header time is a second reading of the clock, as the file name's may be a
        // moment older.
        const QString generated =
            Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QStringList items = {
            separator,
            QStringLiteral("ZINTRA CARNETS - LOG DE SINCRONIZACIÓN"),
            QStringLiteral("Generado: ") + generated,
            separator,
            QString(),
            getAllLogs(),
            QString(),
            separator,
            QStringLiteral("FIN DEL LOG"),
            separator,
        };
        QString content;
        for (const QString& item : items)
            content += item + QLatin1Char('\n');

        // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed save
        // leaves an earlier file of that name untouched.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = content.toUtf8();
        // A short write skips commit(), and the unfinished file is discarded when `file` is
        // destroyed.
        if (file.write(bytes) != bytes.size() || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        co_return path;
    } catch (const std::exception& e) {
        Console::line(QStringLiteral("Error guardando log: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Console::line(QStringLiteral("Error guardando log: error desconocido"));
    }
    co_return std::nullopt;
}
