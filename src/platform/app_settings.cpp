/*
 * Builds the settings by starting from the defaults and overwriting a field only when its key is
 * present and passes its check. One bad value therefore costs only its own field, while an absent
 * or malformed file leaves the defaults whole. The result is kept in one process-wide slot, filled
 * by setCurrent() or by the first call of current().
 */
#include "platform/app_settings.h"

#include "platform/console.h"
#include "platform/net_rules.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <optional>

namespace {

// Empty until the first load or setCurrent(), which is how current() knows whether it still has to
// read the file.
std::optional<AppSettings>& currentSettings() {
    static std::optional<AppSettings> settings;
    return settings;
}

// Tokens and passwords travel to this address, so it must be https; plain http is accepted
// only for a server on this machine (the stand-in backend used in development).
std::optional<QString> acceptedBaseUrl(QString text) {
    text = text.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    // A query or fragment would swallow a path appended to the address, and user information would
    // put credentials in it.
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty())
        return std::nullopt;
    if (NetRules::isSecureOrLoopback(url))
        return text;
    return std::nullopt;
}

// A bare value with a comma reads as a list; it is not taken apart and put back together
// with a guessed separator.
std::optional<QString> iniText(const QSettings& ini, const QString& key) {
    const QVariant v = ini.value(key);
    // The type is tested because toString() on a list of several items gives an empty text, which
    // would pass for a real value.
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

} // namespace

QString AppSettings::defaultBaseUrl() {
    return QStringLiteral("https://api.zintra-brenca.example");
}

QString AppSettings::defaultOfflineHashSuffix() {
    // Fixed for good: offline credential records written under one value never validate
    // under another.
    return QStringLiteral("zb.offline.v1");
}

QString AppSettings::organisationName() {
    return QStringLiteral("Velmor");
}

QString AppSettings::applicationName() {
    return QStringLiteral("ZINTRA BRENCA");
}

QString AppSettings::configFolder() {
    // Starts from the generic location and adds both names itself, so the path does not depend on
    // the names QCoreApplication carries at the time.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + organisationName() + QLatin1Char('/') + applicationName();
}

QString AppSettings::defaultFilePath() {
    return configFolder() + QStringLiteral("/settings.ini");
}

AppSettings AppSettings::load(const QString& filePath) {
    const QString path = filePath.isEmpty() ? defaultFilePath() : filePath;
    AppSettings settings{defaultBaseUrl(), QString(), defaultOfflineHashSuffix()};

    // Tested before QSettings is made, since QSettings treats a missing file as an empty one and
    // reports no error. A folder at this path also ends here.
    if (!QFileInfo(path).isFile()) {
        Console::line(
            QStringLiteral("⚠️ [CONFIG] No se encontró el archivo de configuración %1; "
                           "se usan los valores predeterminados")
                .arg(path));
        return settings;
    }
    QSettings ini(path, QSettings::IniFormat);
    const QStringList present = ini.allKeys(); // parses the file
    if (ini.status() != QSettings::NoError) {
        Console::line(
            QStringLiteral("⚠️ [CONFIG] El archivo de configuración %1 no se pudo leer "
                           "o está mal formado; se usan los valores predeterminados")
                .arg(path));
        return settings;
    }

    QStringList rejected;
    const QString baseUrlKey = QStringLiteral("baseUrl");
    // An absent key keeps its default silently; only a key that is present but unusable is
    // reported.
    if (present.contains(baseUrlKey)) {
        const std::optional<QString> text = iniText(ini, baseUrlKey);
        const std::optional<QString> url = text ? acceptedBaseUrl(*text) : std::nullopt;
        if (url)
            settings.baseUrl = *url;
        else
            rejected << baseUrlKey;
    }
    const QString supervisorKey = QStringLiteral("supervisorKey");
    if (present.contains(supervisorKey)) {
        // An empty text is accepted here and has the same effect as leaving the key out.
        const std::optional<QString> text = iniText(ini, supervisorKey);
        if (text)
            settings.supervisorKey = *text;
        else
            rejected << supervisorKey;
    }
    const QString suffixKey = QStringLiteral("offlineHashSuffix");
    if (present.contains(suffixKey)) {
        const std::optional<QString> text = iniText(ini, suffixKey);
        // The length is counted in UTF-16 units and nothing is trimmed, so a quoted space counts
        // too. The default, "zb.offline.v1", has 13.
        if (text && text->size() == 13)
            settings.offlineHashSuffix = *text;
        else
            rejected << suffixKey;
    }
    // Both texts go into one arg() call, so a "%2" inside the path is not taken for a placeholder.
    if (!rejected.isEmpty())
        Console::line(QStringLiteral("⚠️ [CONFIG] Valores no válidos en %1: %2; "
                                     "se usan los valores predeterminados para ellos")
                          .arg(path, rejected.join(QStringLiteral(", "))));
    return settings;
}

const AppSettings& AppSettings::current() {
    // Reads the default file only if nothing was set before. The returned reference points into
    // the shared slot, so a later setCurrent() changes what its holders see.
    std::optional<AppSettings>& settings = currentSettings();
    if (!settings)
        settings = load();
    return *settings;
}

void AppSettings::setCurrent(const AppSettings& settings) {
    currentSettings() = settings;
}
