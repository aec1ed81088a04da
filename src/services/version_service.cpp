/*
 * Reads the JSON version descriptor into memory and turns its first changelog entry into text. The
 * load fills the shared instance that the formatter reads, so it has to succeed first, or the text
 * says that no changelog is available. A file that won't open, invalid JSON and a root that is no
 * object all become exceptions for one handler, which keeps the stored information and the loaded
 * flag in step.
 */
#include "services/version_service.h"

#include "platform/console.h"

#include <QFile>
#include <exception>
#include <stdexcept>

// The descriptor is compiled into the core library as a resource; in a static library the
// resource's initialiser has to be referenced or the linker drops it.
static void initAssets() {
    // The macro declares a function of the global namespace, so this can't move into a namespace,
    // not even an anonymous one.
    Q_INIT_RESOURCE(assets);
}

VersionService::VersionService() : m_assetPath(defaultAssetPath()) {
    initAssets();
}

VersionService& VersionService::instance() {
    static VersionService service;
    return service;
}

QCoro::Task<> VersionService::loadVersion() {
    try {
        QFile file(m_assetPath);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("no se pudo leer " + m_assetPath.toStdString() + ": " +
                                     file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        OJson json;
        try {
            json = OJson::parse(bytes.constBegin(), bytes.constEnd());
        } catch (const OJson::exception& e) {
            throw std::runtime_error(std::string("JSON no válido: ") + e.what());
        }
        if (!json.is_object())
            throw std::runtime_error("el descriptor de versión no es un objeto JSON");
        AppVersionInfo info = AppVersionInfo::fromJson(json);
        // Stored after decoding has succeeded, so a half-decoded descriptor is not kept.
        m_info = std::move(info);
        m_loaded = true;
        Console::line(QStringLiteral("✅ Versión cargada: ") + m_info->fullVersion());
    } catch (const std::exception& e) {
        m_loaded = false;
        m_info.reset();
        Console::line(QStringLiteral("❌ Error cargando versión: ") + QString::fromUtf8(e.what()));
    }
    // Nothing is awaited above, so the load runs without suspending; this statement is what makes
    // the function a coroutine.
    co_return;
}

QString VersionService::getChangelogFormatted() const {
    if (!m_info)
        return QStringLiteral("Changelog no disponible");
    if (m_info->changelog.isEmpty())
        return QString();
    // Nothing here sorts or compares versions: the descriptor has to list the newest entry first.
    const ChangelogEntry& entry = m_info->changelog.first();
    QString text = entry.version + QStringLiteral(" - ") + entry.date + QLatin1Char('\n');
    for (const QString& change : entry.changes)
        text += QStringLiteral("  • ") + change + QLatin1Char('\n');
    text += QLatin1Char('\n');
    return text;
}
