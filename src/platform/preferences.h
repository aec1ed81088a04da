#pragma once

#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;

// The key-value preferences store. Values are text, booleans, integers, doubles or lists of
// text. Operations are synchronous; a failure of the store reaches the caller as
// PreferencesError.
class Preferences {
public:
    virtual ~Preferences() = default;

    virtual std::optional<QVariant> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;

    // Typed reads: none when the key is absent; PreferencesError when the stored value is not
    // of that kind. Text "true"/"false" reads as a boolean and text digits as an integer (the
    // INI file gives every scalar back as text after a restart).
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;

    static Preferences& instance();
    // Not owned. nullptr restores the QSettings-backed store.
    static void setInstance(Preferences* prefs);
};

// QSettings (INI file "preferences.ini" in the application's config folder, or the given
// file). A key is stored so that "/", "\" and "%" inside it (a matrícula in a cache key)
// cannot walk into QSettings groups: those three are written as %2F, %5C and %25 (and, where
// the INI store ignores letter case, as on Windows, capital letters as %41..%5A, so two
// matrículas that differ only in case stay apart). Other keys are stored unchanged; keys()
// gives every key back as it was set.
// A list of one text reads back from the file as that text, an empty list as absent.
class SettingsPreferences final : public Preferences {
public:
    explicit SettingsPreferences(QString filePath = {});
    ~SettingsPreferences() override;

    std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

    QString filePath() const { return m_path; }
    static QString defaultFilePath();

    // Start-up: a preferences file that exists but cannot be read (damaged, or not readable)
    // would make every operation fail until mended by hand. It is renamed to the same name
    // plus ".unreadable-" and the local time (yyyyMMdd-HHmmss), with one console line that
    // names the files but shows nothing of their content, so the application starts with
    // empty preferences. Returns the new name, or empty when the file was readable, absent or
    // could not be moved. Call before anything reads preferences.
    static QString setAsideIfUnreadable(const QString& filePath = defaultFilePath());

    // The stored form of a key, and back (exposed for tests).
    static QString encodeKey(const QString& key, bool foldsCase = storeFoldsCase());
    static QString decodeKey(const QString& stored);
    static bool storeFoldsCase();

private:
    QSettings& settings() const;
    void check(const char* operation) const;

    QString m_path;
    mutable std::unique_ptr<QSettings> m_settings;
};

// In-memory store for tests. setFailing(true) makes every operation throw PreferencesError.
class MemoryPreferences final : public Preferences {
public:
    std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

    void setFailing(bool failing) { m_failing = failing; }

private:
    void check() const;
    QVariantMap m_values;
    bool m_failing = false;
};

struct PreferencesError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
