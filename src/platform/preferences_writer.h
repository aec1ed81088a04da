#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Reads and writes the preferences INI file as a whole. Writing goes through a file beside the
// target that replaces it by a rename, so the file on disk is always one complete version,
// the old or the new, even when the process dies half-way.
//
// The writer runs one write at a time on a thread of its own, so a large file never holds up
// the thread that changed a preference. It keeps its own copy of the values, read from the
// file by startRead() or at its first write (again after a failed one), and each write carries
// only the changes made since the one before: the owner's thread never copies the whole set.
// Each write carries a sequence number; the outcome is handed back to the owner's thread as
// written().
class PreferencesWriter : public QObject {
    Q_OBJECT
public:
    using Values = QMap<QString, QVariant>; // stored key -> value
    struct Change {
        QString storedKey;
        std::optional<QVariant> value; // none: removed
    };
    using Changes = QList<Change>;

    explicit PreferencesWriter(QString path);
    ~PreferencesWriter() override; // waits for the write under way

    // Reads the file on the writer's thread, before any write: its values are then both the
    // writer's own and, through takeRead(), the owner's, so the file is read once. A file
    // that exists but cannot be read (damaged, or not readable) is, with `setAsideAt`,
    // renamed to its name plus ".unreadable-" and that time (yyyyMMdd-HHmmss; "-2", "-3"...
    // when taken), with one console line that names the files and shows nothing of their
    // content, and reads as empty.
    void startRead(std::optional<QDateTime> setAsideAt);
    struct Read {
        Values values;
        QString error; // empty: read (or set aside)
    };
    // Blocks until the read startRead() asked for has ended and gives it (once; none when no
    // read was asked for or it was taken already).
    std::optional<Read> takeRead();
    // The read startRead() asked for has ended (readEnded() follows on the owner's thread).
    bool readDone() const;

    // Applies `changes` and writes the whole file. Only one write at a time: the caller waits
    // for written() before it starts the next one.
    void start(Changes changes, quint64 seq);
    bool busy() const;
    // Blocks until the write under way has ended and gives its outcome (none when idle or
    // already reported). The written() signal of that write is then not emitted.
    std::optional<std::pair<quint64, QString>> wait();
    // The outcome of a write that has ended and was not yet reported, without blocking: none
    // while a write is under way, or when there is nothing to report. As with wait(), the
    // written() signal of that write is then not emitted (at quitting the event loop that
    // would carry it has stopped).
    std::optional<std::pair<quint64, QString>> takeEnded();
    // The same as start() and wait(), on the calling thread (at exit). Call after wait().
    QString writeHere(const Changes& changes);

    // Synchronous file access. Both give an empty text on success, else the failure's text.
    // `viaCopy`: parsed from a copy under a name of its own (see read()); a process's first
    // read of the file needs none.
    static QString write(const QString& path, const Values& values);
    static QString read(const QString& path, Values* out, bool viaCopy = true);
    // Renames the file at `path` aside as startRead() does; the new name, or empty when it
    // could not be moved (a console line says so too).
    static QString setAside(const QString& path, const QDateTime& at);

signals:
    // The write numbered `seq` ended; error: empty on success.
    void written(quint64 seq, const QString& error);
    // The read startRead() asked for ended.
    void readEnded();
    // Emitted by the owner once it has taken the outcome of a write into account; error: the
    // message it reports, empty on success.
    void committed(quint64 seq, const QString& error);

private:
    void run();
    QString apply(const Changes& changes); // with the lock's owner being the only user

    const QString m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::optional<std::pair<Changes, quint64>> m_job;
    bool m_readAsked = false;    // startRead() asked for a read not yet begun
    bool m_readInFlight = false; // asked for and not yet ended
    std::optional<QDateTime> m_setAsideAt;
    std::optional<Read> m_read; // read, not yet taken
    std::optional<std::pair<quint64, QString>> m_outcome; // written, not yet reported
    bool m_running = false;
    bool m_stop = false;
    Values m_values;          // what the file holds, as far as this writer knows
    bool m_needsRead = true;  // m_values must be read from the file first
    std::thread m_thread;
};
