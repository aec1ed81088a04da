#include "platform/preferences.h"

#include "platform/app_settings.h"
#include "platform/clock.h"
#include "platform/console.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

Preferences* g_preferences = nullptr;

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
    static SettingsPreferences settingsPreferences;
    return settingsPreferences;
}

void Preferences::setInstance(Preferences* prefs) {
    g_preferences = prefs;
}

// ---- SettingsPreferences ----

SettingsPreferences::SettingsPreferences(QString filePath)
    : m_path(filePath.isEmpty() ? defaultFilePath() : std::move(filePath)) {}

SettingsPreferences::~SettingsPreferences() = default;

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

QString SettingsPreferences::setAsideIfUnreadable(const QString& filePath) {
    if (!QFileInfo::exists(filePath))
        return QString();
    {
        QFile probe(filePath);
        QSettings settings(filePath, QSettings::IniFormat);
        settings.allKeys();
        if (probe.open(QIODevice::ReadOnly) && settings.status() == QSettings::NoError)
            return QString();
    }
    const QString base = filePath + QStringLiteral(".unreadable-") +
                         Clock::instance().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    const QString name = QFileInfo(filePath).fileName();
    if (!QFile::rename(filePath, aside)) {
        Console::line(QStringLiteral("❌ Las preferencias (%1) no se pueden leer ni apartar")
                          .arg(name));
        return QString();
    }
    Console::line(QStringLiteral("⚠️ Las preferencias (%1) no se podían leer: se apartaron como "
                                 "%2 y se empieza sin preferencias")
                      .arg(name, QFileInfo(aside).fileName()));
    return aside;
}

QSettings& SettingsPreferences::settings() const {
    if (!m_settings)
        m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    return *m_settings;
}

void SettingsPreferences::check(const char* operation) const {
    if (!m_settings || m_settings->status() == QSettings::NoError)
        return;
    const bool format = m_settings->status() == QSettings::FormatError;
    // The next operation opens the file afresh, so a repaired file works again.
    m_settings.reset();
    throw PreferencesError(
        QStringLiteral("No se pudo %1 las preferencias (%2): %3")
            .arg(QString::fromLatin1(operation), m_path,
                 format ? QStringLiteral("formato no válido") : QStringLiteral("acceso denegado"))
            .toStdString());
}

std::optional<QVariant> SettingsPreferences::value(const QString& key) const {
    QSettings& s = settings();
    const QString stored = encodeKey(key);
    const bool present = s.contains(stored);
    const QVariant v = present ? s.value(stored) : QVariant();
    check("leer");
    if (!present || !v.isValid())
        return std::nullopt;
    return v;
}

void SettingsPreferences::setValue(const QString& key, const QVariant& value) {
    if (key.isEmpty())
        throw PreferencesError("Clave de preferencia vacía");
    QSettings& s = settings();
    s.setValue(encodeKey(key), value);
    s.sync();
    check("escribir");
}

void SettingsPreferences::remove(const QString& key) {
    if (key.isEmpty())
        return;
    QSettings& s = settings();
    s.remove(encodeKey(key));
    s.sync();
    check("escribir");
}

QStringList SettingsPreferences::keys() const {
    QSettings& s = settings();
    const QStringList stored = s.allKeys();
    check("leer");
    QStringList out;
    out.reserve(stored.size());
    for (const QString& k : stored)
        out += decodeKey(k);
    return out;
}

// ---- MemoryPreferences ----

void MemoryPreferences::check() const {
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
    m_values.insert(key, value);
}

void MemoryPreferences::remove(const QString& key) {
    check();
    m_values.remove(key);
}

QStringList MemoryPreferences::keys() const {
    check();
    return m_values.keys();
}
