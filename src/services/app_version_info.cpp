/*
 * Turns a JSON version descriptor into a typed value, testing each value it reads before
 * converting it, so bad input ends in an exception rather than a partly filled result. fromJson
 * asks require for one key after another; require tests the container, the key's presence and its
 * type, then hands back the element for the caller to convert. Changelog entries decode
 * themselves, and their errors gain the entry's position on the way out.
 */
#include "services/app_version_info.h"

#include <limits>
#include <stdexcept>

namespace {
const char* typeName(AppVersionInfo::Field type) {
    switch (type) {
    case AppVersionInfo::Field::Text:
        return "texto";
    case AppVersionInfo::Field::Integer:
        return "un número entero";
    case AppVersionInfo::Field::Array:
        return "una lista";
    case AppVersionInfo::Field::Object:
        return "un objeto";
    }
    return "";
}

// Non-negative integers are parsed as unsigned, so 9223372036854775808 passes is_number_integer
// and is refused only by the comparison with 9223372036854775807. Without that limit, the signed
// conversion of buildNumber in fromJson would give a negative number.
bool hasType(const OJson& value, AppVersionInfo::Field type) {
    switch (type) {
    case AppVersionInfo::Field::Text:
        return value.is_string();
    case AppVersionInfo::Field::Integer:
        // A whole number that fits a signed 64-bit integer; 1.0 is a decimal number.
        return value.is_number_integer() &&
               (!value.is_number_unsigned() ||
                value.get<std::uint64_t>() <=
                    std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    case AppVersionInfo::Field::Array:
        return value.is_array();
    case AppVersionInfo::Field::Object:
        return value.is_object();
    }
    return false;
}
} // namespace

// The result refers into json, so it is valid only while json lives unchanged.
const OJson& AppVersionInfo::require(const OJson& json, const char* key, Field type) {
    if (!json.is_object())
        throw std::invalid_argument(std::string("se esperaba un objeto para leer \"") + key + "\"");
    const auto it = json.find(key);
    if (it == json.end())
        throw std::invalid_argument(std::string("falta la clave \"") + key + "\"");
    if (!hasType(*it, type))
        throw std::invalid_argument(std::string("la clave \"") + key + "\" debe ser " +
                                    typeName(type));
    return *it;
}

QString AppVersionInfo::requireText(const OJson& json, const char* key) {
    return Json::qt(require(json, key, Field::Text).get<std::string>());
}

QString AppVersionInfo::fullVersion() const {
    return version + QStringLiteral(" (Build ") + QString::number(buildNumber) + QLatin1Char(')');
}

AppVersionInfo AppVersionInfo::fromJson(const OJson& json) {
    AppVersionInfo info;
    info.version = requireText(json, "version");
    info.buildNumber = require(json, "buildNumber", Field::Integer).get<std::int64_t>();
    info.releaseDate = requireText(json, "releaseDate");
    info.channel = requireText(json, "channel");
    requireText(json, "minimumVersion");
    const OJson& changelog = require(json, "changelog", Field::Array);
    int index = 0;
    for (const auto& element : changelog) {
        if (!element.is_object())
            throw std::invalid_argument("changelog[" + std::to_string(index) +
                                        "] debe ser un objeto");
        // Only std::invalid_argument gains the zero-based position, such as "changelog[1]: " for
        // the second entry; other exceptions pass through unchanged.
        try {
            info.changelog << ChangelogEntry::fromJson(element);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("changelog[" + std::to_string(index) + "]: " + e.what());
        }
        ++index;
    }
    return info;
}
