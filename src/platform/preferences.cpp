/*
 * Keeps key-value settings in memory, with typed reads on top, and saves them to an INI file in
 * the background. A change goes into the map in m_values, gets a number, waits in m_unwritten and
 * is later handed to the PreferencesWriter; finished() takes the outcome of that write, prunes the
 * queue and wakes the waiting commit() calls. Three counters keep the order: m_seq is the latest
 * change, m_sentSeq the latest handed over, m_writtenSeq the latest settled. A second store holds
 * its values in a map alone and can be told to fail.
 */
#include "platform/preferences.h"

#include "platform/app_settings.h"
#include "platform/clock.h"
#include "platform/console.h"

#include "platform/preferences_writer.h"

#include <QCoreApplication>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace {

Preferences* g_preferences = nullptr;
quint64 g_generation = 0;

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The value of `count` hex digits at `from`, or -1.
int hexAt(const QString& text, qsizetype from, int count) {
    if (from + count > text.size())
        return -1;
    // Each digit shifts the earlier ones by 16: "2F" gives 2 * 16 + 15 = 47. One character that is
    // not a hex digit rejects the whole run.
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = hexValue(text.at(from + i));
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

QString hexDigits(char16_t code, int width) {
    // Padding keeps the width fixed, which decodeKey() relies on: 0xC9 at width 4 becomes "00C9".
    return QString::number(code, 16).rightJustified(width, QLatin1Char('0')).toUpper();
}

QString typeError(const QString& key, const char* kind) {
    return QStringLiteral("La preferencia \"%1\" no es %2").arg(key, QString::fromLatin1(kind));
}

} // namespace

// ---- Preferences ----

std::optional<QString> Preferences::getString(const QString& key) const {
    const std::optional<QVariant> v = value(key);
    if (!v)
        return std::nullopt;
    // Scalars are turned into text, so 5 reads as "5" whether it was just set or came back from
    // the file; a list of texts throws.
    switch (v->typeId()) {
    case QMetaType::QString:
        return v->toString();
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v->toString();
    default:
        throw PreferencesError(typeError(key, "un texto").toStdString());
    }
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    const std::optional<QVariant> v = value(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() == QMetaType::Bool)
        return v->toBool();
    if (v->typeId() == QMetaType::QString) {
        // Only the two words count, with surrounding spaces ignored: " TRUE " is true, while "1"
        // throws, as does a stored integer.
        const QString text = v->toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    throw PreferencesError(typeError(key, "un booleano").toStdString());
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
    const std::optional<QVariant> v = value(key);
    if (!v)
        return std::nullopt;
    switch (v->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return v->toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        // The whole text must be an integer: " 42 " gives 42, "4.5" leaves ok false and throws. A
        // stored double throws too, even a whole one.
        const qint64 n = v->toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        break;
    }
    default:
        break;
    }
    throw PreferencesError(typeError(key, "un entero").toStdString());
}

Preferences& Preferences::instance() {
    if (g_preferences)
        return *g_preferences;
    // Built on the first call made with no other store set, so a test that sets its own store
    // beforehand never creates this one.
    static SettingsPreferences settingsPreferences;
    return settingsPreferences;
}

void Preferences::setInstance(Preferences* prefs) {
    g_preferences = prefs;
    // Raised even when the pointer is the same as before, since a new store may sit at the address
    // of an old one.
    ++g_generation;
}

quint64 Preferences::instanceGeneration() {
    return g_generation;
}

// ---- SettingsPreferences ----

SettingsPreferences::SettingsPreferences(QString filePath)
    : m_path(filePath.isEmpty() ? defaultFilePath() : std::move(filePath)),
      m_writer(std::make_unique<PreferencesWriter>(m_path)),
      m_later(std::make_unique<QTimer>()) {
    // A real timer, not the clock seam: it only spaces out disk writes, and tests that move a
    // fake clock must not be the ones to decide when the file is written.
    m_later->setSingleShot(true);
    // The writer is the context object of these connections: the lambdas use this store, and they
    // are cut off when the writer is destroyed with it.
    QObject::connect(m_later.get(), &QTimer::timeout, m_writer.get(), [this] { writeNow(); });
    QObject::connect(m_writer.get(), &PreferencesWriter::written, m_writer.get(),
                     [this](quint64 seq, const QString& error) { finished(seq, error, true); });
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_writer.get(),
                         [this] { startFlush(); });
}

SettingsPreferences::~SettingsPreferences() {
    // Set before flush(), so that finished() emits no committed() and no waiting commit() resumes
    // on a store that is being destroyed.
    m_closing = true;
    try {
        flush();
    } catch (...) {
        // Never thrown from a destructor; the console line of the failure stands.
    }
}

QString SettingsPreferences::defaultFilePath() {
    return AppSettings::configFolder() + QStringLiteral("/preferences.ini");
}

bool SettingsPreferences::storeFoldsCase() {
#ifdef Q_OS_WIN
    return true; // QSettings compares INI keys without regard to case on Windows
#else
    return false;
#endif
}

QString SettingsPreferences::encodeKey(const QString& key, bool foldsCase) {
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        // "%" is escaped as well, so a "%2F" already in a key is stored as "%252F" and cannot be
        // taken for an escaped "/". With case folding, "É" becomes "%u00C9"; the "u" is no hex
        // digit, so the two forms cannot be confused.
        const char16_t u = c.unicode();
        if (u == '%' || u == '/' || u == '\\' || (foldsCase && u >= 'A' && u <= 'Z'))
            out += QLatin1Char('%') + hexDigits(u, 2);
        else if (foldsCase && u > 0x7F && c.isUpper())
            out += QLatin1String("%u") + hexDigits(u, 4);
        else
            out += c;
    }
    return out;
}

QString SettingsPreferences::decodeKey(const QString& stored) {
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar c = stored.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 < stored.size() && stored.at(i + 1) == QLatin1Char('u')) {
            const int code = hexAt(stored, i + 2, 4);
            if (code >= 0) {
                out += QChar(char16_t(code));
                // The loop's own step adds one more, so all six characters of "%u00C9" are passed;
                // below, 2 plus 1 passes the three of "%2F".
                i += 5;
                continue;
            }
        }
        const int code = hexAt(stored, i + 1, 2);
        if (code >= 0) {
            out += QChar(char16_t(code));
            i += 2;
            continue;
        }
        out += c; // not one of ours: kept as it stands
    }
    return out;
}

void SettingsPreferences::readAhead() {
    // Values in memory or a read already handed over make this a no-op, so it can be called
    // repeatedly.
    if (m_values || m_readStarted)
        return;
    m_readStarted = true;
    m_writer->startRead(Clock::instance().now());
}

QCoro::Task<> SettingsPreferences::whenRead() {
    readAhead();
    // The report of the end comes through this thread's event loop, after readDone() says so.
    while (m_readStarted && !m_writer->readDone()) {
        PreferencesWriter* writer = m_writer.get();
        co_await qCoro(writer, &PreferencesWriter::readEnded);
    }
}

bool SettingsPreferences::isCacheKey(const QString& key) {
    return key.startsWith(QLatin1String("cache_"));
}

QString SettingsPreferences::failureText(const QString& reason) const {
    return QStringLiteral("No se pudo escribir las preferencias (%1): %2").arg(m_path, reason);
}

SettingsPreferences::Values& SettingsPreferences::values() const {
    if (!m_values) {
        Values read;
        QString error;
        // The read handed to the writer at start-up, when there was one (else read here).
        std::optional<PreferencesWriter::Read> started;
        if (m_readStarted) {
            // Cleared before the result is taken, so one read is used once; after a failure the
            // next call reads the file here instead.
            m_readStarted = false;
            started = m_writer->takeRead();
        }
        if (started) {
            read = std::move(started->values);
            error = started->error;
        } else {
            error = PreferencesWriter::read(m_path, &read);
        }
        if (!error.isEmpty())
            // Nothing is kept: the next operation reads the file afresh, so a repaired file
            // works again.
            throw PreferencesError(QStringLiteral("No se pudo leer las preferencias (%1): %2")
                                       .arg(m_path, error)
                                       .toStdString());
        // Changes not yet on disk stay in force over what the file holds.
        for (const Change& c : m_unwritten) {
            if (c.value)
                read.insert(c.storedKey, *c.value);
            else
                read.remove(c.storedKey);
        }
        m_values = std::move(read);
    }
    return *m_values;
}

void SettingsPreferences::change(const QString& key, std::optional<QVariant> value) {
    // While a failure stands the change is refused before anything is altered, so memory does not
    // drift from the file.
    if (!m_failure.isEmpty()) {
        // Tried again shortly: a repaired file then works again.
        if (!m_later->isActive())
            m_later->start(cacheWriteDelayMs);
        throw PreferencesError(m_failure.toStdString());
    }
    // Fetched before the change is numbered: if the file cannot be read this throws and nothing is
    // queued.
    Values& current = values();
    const QString stored = encodeKey(key);
    if (value)
        current.insert(stored, *value);
    else if (!current.contains(stored))
        return; // nothing to write
    else
        current.remove(stored);
    // The number ties the change to the write that carries it. The value was copied into the map
    // above, so it can be moved now.
    m_unwritten.append({++m_seq, stored, std::move(value)});
    if (!isCacheKey(key))
        writeSoon();
    else if (!m_later->isActive())
        m_later->start(cacheWriteDelayMs);
}

void SettingsPreferences::writeSoon() {
    // Changes made in the same turn of the event loop share one queued call, and so one write.
    if (m_soon)
        return;
    m_soon = true;
    QMetaObject::invokeMethod(
        m_writer.get(),
        [this] {
            m_soon = false;
            writeNow();
        },
        Qt::QueuedConnection);
}

void SettingsPreferences::writeNow() {
    // One write runs at a time. The flag makes finished() start the next one, which then carries
    // everything changed meanwhile.
    if (m_writer->busy()) {
        m_again = true;
        return;
    }
    // A standing failure gets past this test even with no change left to write: that empty write
    // is the retry whose success clears m_failure.
    if (m_writtenSeq >= m_seq && m_failure.isEmpty())
        return;
    // unsent() compares with m_sentSeq, so it has to run before that counter is raised, or the
    // list would be empty.
    m_writer->start(unsent(), m_seq);
    m_sentSeq = m_seq;
    m_again = false;
    m_later->stop();
}

PreferencesWriter::Changes SettingsPreferences::unsent() const {
    PreferencesWriter::Changes changes;
    for (const Change& c : m_unwritten)
        if (c.seq > m_sentSeq)
            changes.append({c.storedKey, c.value});
    return changes;
}

void SettingsPreferences::finished(quint64 seq, const QString& error, bool resume) {
    if (error.isEmpty()) {
        m_writtenSeq = std::max(m_writtenSeq, seq);
        m_failure.clear();
        // The queue is in ascending order, so removal stops at the first later change: with 4, 5
        // and 6 queued and seq 5, only 6 stays.
        while (!m_unwritten.isEmpty() && m_unwritten.first().seq <= seq)
            m_unwritten.removeFirst();
    } else {
        m_failure = failureText(error);
        Console::line(QStringLiteral("⚠️ ") + m_failure);
        // As if the changes of the failed write had never been made; later ones stay.
        while (!m_unwritten.isEmpty() && m_unwritten.first().seq <= seq)
            m_unwritten.removeFirst();
        // Raised on failure too, because the dropped changes are settled and must not be waited
        // for again.
        m_writtenSeq = std::max(m_writtenSeq, seq);
        // The map still holds the dropped changes; the next values() rebuilds it from the file and
        // puts the remaining queue on top.
        m_values.reset();
        m_again = !m_unwritten.isEmpty(); // no write again for nothing but the failure
    }
    // The flushing callers pass false, as they start the next write themselves.
    if (resume) {
        if (m_again)
            writeNow();
        else if (m_writtenSeq < m_seq && !m_later->isActive())
            m_later->start(cacheWriteDelayMs);
    }
    // Emitted last, so a commit() that resumes here finds the counters and the queue already up to
    // date.
    if (!m_closing)
        emit m_writer->committed(seq, error.isEmpty() ? QString() : m_failure);
}

QCoro::Task<> SettingsPreferences::commit() {
    // Fixed at the call, so changes made while waiting do not prolong it.
    const quint64 target = m_seq;
    while (m_writtenSeq < target) {
        writeNow();
        PreferencesWriter* writer = m_writer.get();
        const auto [seq, error] = co_await qCoro(writer, &PreferencesWriter::committed);
        // With target 7 and a write up to 5 under way, the report for 5 only leads to another
        // turn, even if it is an error. A failure that covers the target must throw here, since
        // m_writtenSeq has already passed it and the loop would end as if all were well.
        if (!error.isEmpty() && seq >= target)
            throw PreferencesError(error.toStdString());
    }
}

void SettingsPreferences::startFlush() {
    // The report of a write that has ended travels through the event loop, which no longer
    // runs at quitting: taken here, so the next write can start.
    if (const auto outcome = m_writer->takeEnded())
        finished(outcome->first, outcome->second, false);
    // A write still under way keeps going; what came after it is written by flush().
    writeNow();
}

void SettingsPreferences::flush() {
    // The write under way is settled first: its outcome decides which changes are still queued.
    if (const auto outcome = m_writer->wait())
        finished(outcome->first, outcome->second, false);
    if (m_writtenSeq >= m_seq)
        return;
    const quint64 seq = m_seq;
    const PreferencesWriter::Changes changes = unsent();
    m_sentSeq = seq;
    // Runs in the calling thread. A failure does not throw; it goes through finished() to the
    // console line and m_failure.
    finished(seq, m_writer->writeHere(changes), false);
    m_later->stop();
}

std::optional<QVariant> SettingsPreferences::value(const QString& key) const {
    const Values& current = values();
    const auto it = current.constFind(encodeKey(key));
    // An invalid QVariant counts as absent, though keys() still lists its key.
    if (it == current.cend() || !it->isValid())
        return std::nullopt;
    return *it;
}

void SettingsPreferences::setValue(const QString& key, const QVariant& value) {
    if (key.isEmpty())
        throw PreferencesError("Clave de preferencia vacía");
    change(key, value);
}

void SettingsPreferences::remove(const QString& key) {
    if (key.isEmpty())
        return;
    change(key, std::nullopt);
}

QStringList SettingsPreferences::keys() const {
    const Values& current = values();
    QStringList out;
    out.reserve(current.size());
    // The order is that of the stored forms, which can differ from the order of the decoded keys.
    for (auto it = current.cbegin(); it != current.cend(); ++it)
        out += decodeKey(it.key());
    return out;
}

// ---- MemoryPreferences ----

void MemoryPreferences::check() const {
    // Each operation calls this first, so a simulated failure leaves the map untouched.
    if (m_failing)
        throw PreferencesError("Fallo simulado del almacén de preferencias");
}

std::optional<QVariant> MemoryPreferences::value(const QString& key) const {
    check();
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return it.value();
}

void MemoryPreferences::setValue(const QString& key, const QVariant& value) {
    check();
    // Keys go in as given, with no encoding, since no INI groups are involved.
    m_values.insert(key, value);
}

void MemoryPreferences::remove(const QString& key) {
    check();
    m_values.remove(key);
}

QStringList MemoryPreferences::keys() const {
    check();
    // A QVariantMap is sorted, so the keys come in ascending order whatever the order of
    // insertion.
    return m_values.keys();
}
