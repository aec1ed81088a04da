#pragma once

#include "platform/json.h"

#include <QString>
#include <QStringList>
#include <optional>

// One version the update service offers ("latest_version" of a check reply).
struct VersionInfo {
    QString version;
    qint64 buildNumber = 0;
    QString releaseDate;              // shown as received
    QString downloadUrl;              // absolute address of the installer
    std::optional<qint64> fileSize;   // bytes; none when the reply gives no size
    std::optional<QString> checksum;  // published digest of the installer; none when absent
    bool isMandatory = false;
    QStringList changelog;            // in reply order

    // Reads "version", "build_number", "release_date", "download_url", "file_size" (integer
    // or null, may be absent), "checksum" (text or null, may be absent), "is_mandatory" and
    // "changelog" (array of texts), in this order, with strict JSON types: the first key
    // missing or of another type throws std::invalid_argument naming it.
    static VersionInfo fromJson(const OJson& json);
};

// The decoded reply of POST /updates/check.
struct UpdateCheckResponse {
    bool updateAvailable = false;
    std::optional<VersionInfo> latestVersion; // absent and null both give none

    // Reads "update_available" (boolean), "current_version" (text, not kept),
    // "latest_version" (object or null, may be absent) and "message" (text, not kept), in this
    // order; the first that fails throws std::invalid_argument. Other keys are ignored.
    static UpdateCheckResponse fromJson(const OJson& json);
};
