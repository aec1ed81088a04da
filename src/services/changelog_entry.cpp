#include "services/changelog_entry.h"

#include "services/app_version_info.h"

#include <stdexcept>

namespace {
// The text a value reads as when shown to a person: strings without quotes at every depth,
// lists as "[a, b]", objects as "{key: value}", numbers, booleans and null as JSON writes them.
QString plainText(const OJson& value) {
    if (value.is_string())
        return Json::qt(value.get<std::string>());
    if (value.is_array()) {
        QStringList parts;
        for (const auto& element : value)
            parts << plainText(element);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (value.is_object()) {
        QStringList parts;
        for (const auto& [key, element] : value.items())
            parts << Json::qt(key) + QStringLiteral(": ") + plainText(element);
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    return Json::qt(value.dump());
}
} // namespace

ChangelogEntry ChangelogEntry::fromJson(const OJson& json) {
    using Field = AppVersionInfo::Field;
    ChangelogEntry entry;
    entry.version = AppVersionInfo::requireText(json, "version");
    entry.date = AppVersionInfo::requireText(json, "date");
    const OJson& changes = AppVersionInfo::require(json, "changes", Field::Array);
    for (const auto& change : changes)
        entry.changes << plainText(change);
    return entry;
}
