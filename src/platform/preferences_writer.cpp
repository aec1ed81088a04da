#include "platform/preferences_writer.h"

#include "platform/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <filesystem>

namespace {
const QString kDenied = QStringLiteral("acceso denegado");
const QString kFormat = QStringLiteral("formato no válido");

std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}
} // namespace

PreferencesWriter::PreferencesWriter(QString path)
    : m_path(std::move(path)), m_thread([this] { run(); }) {}

PreferencesWriter::~PreferencesWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void PreferencesWriter::startRead(std::optional<QDateTime> setAsideAt) {
    {
        std::lock_guard lock(m_mutex);
        m_readAsked = true;
        m_readInFlight = true;
        m_setAsideAt = std::move(setAsideAt);
    }
    m_wake.notify_all();
}

std::optional<PreferencesWriter::Read> PreferencesWriter::takeRead() {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return !m_readInFlight; });
    return std::exchange(m_read, std::nullopt);
}

bool PreferencesWriter::readDone() const {
    std::lock_guard lock(m_mutex);
    return !m_readInFlight;
}

void PreferencesWriter::start(Changes changes, quint64 seq) {
    {
        std::lock_guard lock(m_mutex);
        m_job.emplace(std::move(changes), seq);
    }
    m_wake.notify_all();
}

QString PreferencesWriter::apply(const Changes& changes) {
    if (m_needsRead) {
        const QString error = read(m_path, &m_values);
        if (!error.isEmpty())
            return error;
        m_needsRead = false;
    }
    for (const Change& c : changes) {
        if (c.value)
            m_values.insert(c.storedKey, *c.value);
        else
            m_values.remove(c.storedKey);
    }
    const QString error = write(m_path, m_values);
    if (!error.isEmpty())
        m_needsRead = true; // the file holds what it held before: start again from it
    return error;
}

QString PreferencesWriter::writeHere(const Changes& changes) {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return !m_job && !m_running; });
    return apply(changes);
}

bool PreferencesWriter::busy() const {
    std::lock_guard lock(m_mutex);
    return m_job.has_value() || m_running || m_outcome.has_value();
}

std::optional<std::pair<quint64, QString>> PreferencesWriter::wait() {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return !m_job && !m_running; });
    return std::exchange(m_outcome, std::nullopt);
}

std::optional<std::pair<quint64, QString>> PreferencesWriter::takeEnded() {
    std::lock_guard lock(m_mutex);
    if (m_job || m_running)
        return std::nullopt;
    return std::exchange(m_outcome, std::nullopt);
}

void PreferencesWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_job.has_value() || m_readAsked; });
        if (m_readAsked && !m_stop) {
            // Before any write: the owner's first look at a value waits for this read.
            const std::optional<QDateTime> asideAt = m_setAsideAt;
            m_readAsked = false;
            m_running = true;
            lock.unlock();
            // The process's first read of the file: no copy to parse from.
            QString error = read(m_path, &m_values, false);
            if (!error.isEmpty() && asideAt && !setAside(m_path, *asideAt).isEmpty()) {
                m_values.clear();
                error.clear();
            }
            m_needsRead = !error.isEmpty();
            Read done{m_values, error};
            // Made the owner's own here: shared with the writer's, the set would be copied whole
            // by the owner's first change, on its thread, however large the file has grown.
            done.values.detach();
            lock.lock();
            m_running = false;
            m_readInFlight = false;
            m_read = std::move(done);
            m_done.notify_all();
            QMetaObject::invokeMethod(this, [this] { emit readEnded(); }, Qt::QueuedConnection);
            continue;
        }
        if (m_readAsked) { // stopping before the read began
            m_readAsked = false;
            m_readInFlight = false;
            m_done.notify_all();
        }
        if (!m_job)
            return; // stopping with nothing left to write
        auto [changes, seq] = std::move(*m_job);
        m_job.reset();
        m_running = true;
        lock.unlock();
        const QString error = apply(changes);
        changes = Changes(); // released here, not on the owner's thread
        lock.lock();
        m_running = false;
        m_outcome.emplace(seq, error);
        m_done.notify_all();
        // Reported on the owner's thread; dropped if the owner is gone or wait() took it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                std::optional<std::pair<quint64, QString>> outcome;
                {
                    std::lock_guard guard(m_mutex);
                    outcome = std::exchange(m_outcome, std::nullopt);
                }
                if (outcome)
                    emit written(outcome->first, outcome->second);
            },
            Qt::QueuedConnection);
    }
}

QString PreferencesWriter::write(const QString& path, const Values& values) {
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        return kDenied;
    // Built complete under another name, then put in place in one rename.
    const QString staging = path + QStringLiteral(".saving");
    {
        QSettings out(staging, QSettings::IniFormat);
        out.clear();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            out.setValue(it.key(), it.value());
        out.sync();
        if (out.status() != QSettings::NoError) {
            QFile::remove(staging);
            return out.status() == QSettings::FormatError ? kFormat : kDenied;
        }
    }
    if (values.isEmpty() && !QFileInfo::exists(staging)) {
        // QSettings writes no file for no keys: an empty file stands for them.
        QFile empty(staging);
        if (!empty.open(QIODevice::WriteOnly))
            return kDenied;
    }
    std::error_code failed;
    std::filesystem::rename(fsPath(staging), fsPath(path), failed);
    if (failed) {
        QFile::remove(staging);
        return kDenied;
    }
    return QString();
}

QString PreferencesWriter::setAside(const QString& path, const QDateTime& at) {
    const QString base =
        path + QStringLiteral(".unreadable-") + at.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    const QString name = QFileInfo(path).fileName();
    if (!QFile::rename(path, aside)) {
        Console::line(QStringLiteral("❌ Las preferencias (%1) no se pueden leer ni apartar")
                          .arg(name));
        return QString();
    }
    Console::line(QStringLiteral("⚠️ Las preferencias (%1) no se podían leer: se apartaron como "
                                 "%2 y se empieza sin preferencias")
                      .arg(name, QFileInfo(aside).fileName()));
    return aside;
}

QString PreferencesWriter::read(const QString& path, Values* out, bool viaCopy) {
    out->clear();
    if (!QFileInfo::exists(path))
        return QString();
    // Parsed from a copy under a name of its own: QSettings keeps files it has read in a
    // process-wide cache that it refreshes by size and modification time, which can miss a
    // replacement of the same size written within the same millisecond.
    QTemporaryFile copy(path + QStringLiteral(".reading-XXXXXX"));
    QString source = path;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return kDenied;
        if (viaCopy) {
            const QByteArray bytes = file.readAll();
            if (file.error() != QFile::NoError)
                return kDenied;
            if (copy.open() && copy.write(bytes) == bytes.size() && copy.flush())
                source = copy.fileName();
            copy.close();
        }
    }
    QSettings in(source, QSettings::IniFormat);
    const QStringList keys = in.allKeys();
    if (in.status() != QSettings::NoError)
        return in.status() == QSettings::FormatError ? kFormat : kDenied;
    for (const QString& key : keys)
        out->insert(key, in.value(key));
    return QString();
}
