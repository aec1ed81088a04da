#pragma once

#include <QStringList>
#include <QVariant>
#include <optional>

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

    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;

    static Preferences& instance();
    // Not owned. nullptr restores the QSettings-backed store.
    static void setInstance(Preferences* prefs);
};

// QSettings (INI in the application's config folder). A key is stored so that "/", "\" and
// "%" inside it (a matrícula in a cache key) cannot walk into QSettings groups; keys() gives
// the keys back as they were set.
class SettingsPreferences final : public Preferences {
public:
    explicit SettingsPreferences(QString filePath = {});
    std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

private:
    QString m_path;
};

class MemoryPreferences final : public Preferences {
public:
    std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

private:
    QVariantMap m_values;
};

struct PreferencesError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
