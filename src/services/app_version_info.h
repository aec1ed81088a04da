#pragma once

#include "platform/json.h"
#include "services/changelog_entry.h"

#include <QList>
#include <QString>

// The decoded version descriptor ("version.json" packaged with the application).
struct AppVersionInfo {
    QString version;
    qint64 buildNumber = 0;
    QString releaseDate;             // shown as written
    QString channel;                 // shown as written
    QList<ChangelogEntry> changelog; // newest first, as written

    // version, " (Build ", the build number, ")".
    QString fullVersion() const;

    // Reads "version", "buildNumber", "releaseDate", "channel", "minimumVersion" (must be text;
    // not kept) and "changelog" (array of entry objects), in this order, with strict JSON
    // types: a key missing, null or of another type throws std::invalid_argument naming it.
    // Other keys are ignored.
    static AppVersionInfo fromJson(const OJson& json);

    // Helpers of the strict reading, shared with ChangelogEntry.
    enum class Field { Text, Integer, Array, Object };
    static const OJson& require(const OJson& json, const char* key, Field type);
    static QString requireText(const OJson& json, const char* key);
};
