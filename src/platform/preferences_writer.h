#pragma once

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
// file at its first write (again after a failed one), and each write carries only the changes
// made since the one before: the owner's thread never copies the whole set. Each write
// carries a sequence number; the outcome is handed back to the owner's thread as written().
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
    static QString write(const QString& path, const Values& values);
    static QString read(const QString& path, Values* out);

signals:
    // The write numbered `seq` ended; error: empty on success.
    void written(quint64 seq, const QString& error);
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
    std::optional<std::pair<quint64, QString>> m_outcome; // written, not yet reported
    bool m_running = false;
    bool m_stop = false;
    Values m_values;          // what the file holds, as far as this writer knows
    bool m_needsRead = true;  // m_values must be read from the file first
    std::thread m_thread;
};
