#pragma once

#include "services/app_version_info.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The application's version information, read from the packaged descriptor. One instance for
// the whole process; it starts with nothing loaded. A missing or malformed descriptor never
// stops the application: it only leaves it without version information.
class VersionService {
public:
    static VersionService& instance();

    // Reads and decodes the descriptor; on success stores it and writes "✅ Versión cargada: "
    // and the full version; on any failure writes "❌ Error cargando versión: " and the error
    // and forgets what was loaded before. Never throws. A later call reads the file again.
    QCoro::Task<> loadVersion();

    const std::optional<AppVersionInfo>& versionInfo() const { return m_info; }
    bool isLoaded() const { return m_loaded; }

    // The newest changelog entry as text: "<version> - <date>\n", one "  • <change>\n" per
    // change, then "\n". Empty when the changelog is empty; "Changelog no disponible" without
    // version information.
    QString getChangelogFormatted() const;

    // The resource the descriptor is read from (":/version.json"); tests point it elsewhere.
    void setAssetPath(const QString& path) { m_assetPath = path; }
    static QString defaultAssetPath() { return QStringLiteral(":/version.json"); }

private:
    VersionService();

    QString m_assetPath;
    std::optional<AppVersionInfo> m_info;
    bool m_loaded = false;
};
