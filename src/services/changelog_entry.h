#pragma once

#include "platform/json.h"

#include <QString>
#include <QStringList>

// One entry of the version history in the packaged version descriptor.
struct ChangelogEntry {
    QString version;
    QString date; // shown as written
    QStringList changes;

    // Reads "version" (text), "date" (text) and "changes" (array), in this order. A string
    // change is kept as it is, any other JSON value in its plain text form ("3", "true",
    // "[a, b]"). Throws std::invalid_argument naming the first key that is missing or of
    // another type.
    static ChangelogEntry fromJson(const OJson& json);
};
