/*
 * Decodes an update check reply in a single pass: the reply's reader checks the outer object and
 * hands a "latest_version" object, when there is one, to the version reader. Both fill a local
 * struct and return it at the end, so an exception midway leaves the caller no half-read result.
 */
#include "services/update_check_response.h"

#include "services/app_version_info.h"

#include <stdexcept>

namespace {
using Field = AppVersionInfo::Field;

// A key that may be absent or null; otherwise it must be of `type`.
const OJson* optionalField(const OJson& json, const char* key, Field type) {
    const auto it = json.find(key);
    // Null counts as absent, but a present value of another type still goes to require:
    // "file_size": "12" is not read as "no size".
    if (it == json.end() || it->is_null())
        return nullptr;
    return &AppVersionInfo::require(json, key, type);
}

bool requireBool(const OJson& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end())
        throw std::invalid_argument(std::string("falta la clave \"") + key + "\"");
    // Strict: 1 or "true" is refused, not converted.
    if (!it->is_boolean())
        throw std::invalid_argument(std::string("la clave \"") + key + "\" debe ser booleana");
    return it->get<bool>();
}
} // namespace

VersionInfo VersionInfo::fromJson(const OJson& json) {
    if (!json.is_object())
        throw std::invalid_argument("se esperaba un objeto en \"latest_version\"");
    VersionInfo info;
    info.version = AppVersionInfo::requireText(json, "version");
    info.buildNumber = AppVersionInfo::require(json, "build_number", Field::Integer).get<qint64>();
    info.releaseDate = AppVersionInfo::requireText(json, "release_date");
    info.downloadUrl = AppVersionInfo::requireText(json, "download_url");
    if (const OJson* size = optionalField(json, "file_size", Field::Integer))
        info.fileSize = size->get<qint64>();
    if (const OJson* checksum = optionalField(json, "checksum", Field::Text))
        info.checksum = Json::qt(checksum->get<std::string>());
    info.isMandatory = requireBool(json, "is_mandatory");
    const OJson& changes = AppVersionInfo::require(json, "changelog", Field::Array);
    for (const OJson& change : changes) {
        // An empty array is accepted and gives an empty list.
        if (!change.is_string())
            throw std::invalid_argument("cada elemento de \"changelog\" debe ser texto");
        info.changelog.append(Json::qt(change.get<std::string>()));
    }
    return info;
}

UpdateCheckResponse UpdateCheckResponse::fromJson(const OJson& json) {
    if (!json.is_object())
        throw std::invalid_argument("la respuesta de actualizaciones no es un objeto JSON");
    UpdateCheckResponse response;
    response.updateAvailable = requireBool(json, "update_available");
    // Called for its check alone; the text is dropped.
    AppVersionInfo::requireText(json, "current_version");
    // Read whatever "update_available" says, so true may come with no version and a caller has to
    // test both.
    if (const OJson* latest = optionalField(json, "latest_version", Field::Object))
        response.latestVersion = VersionInfo::fromJson(*latest);
    AppVersionInfo::requireText(json, "message");
    return response;
}
