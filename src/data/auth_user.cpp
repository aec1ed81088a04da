/*
 * Converts the signed-in user between the backend's JSON object and AuthUser. Reading goes through
 * small typed helpers that treat an absent key and a null alike and report a value of the wrong
 * kind through one shared exception. Writing puts out all ten keys, with null for an empty
 * optional.
 */
#include "data/auth_user.h"

namespace {
[[noreturn]] void badKind(const char* key, const char* expected) {
    // Names the key only: the value may be personal data.
    throw AuthUserFormatError(std::string("FormatException: \"") + key + "\" no es " + expected);
}

QString userText(const OJson& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return {};
    if (!it->is_string())
        badKind(key, "texto");
    return Json::qt(it->get<std::string>());
}

// Unlike userText, keeps an absent or null value distinct from an empty text.
std::optional<QString> optionalText(const OJson& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        badKind(key, "texto");
    return Json::qt(it->get<std::string>());
}

// Nothing is coerced: 1 or "true" throws, and the fallback serves only absent or null.
bool flag(const OJson& json, const char* key, bool fallback) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return fallback;
    if (!it->is_boolean())
        badKind(key, "booleano");
    return it->get<bool>();
}

OJson orNull(const std::optional<QString>& value) {
    return value ? OJson(Json::std(*value)) : OJson(nullptr);
}
} // namespace

// Stops at the first bad member, so no half-filled user is returned.
AuthUser AuthUser::fromJson(const OJson& json) {
    if (!json.is_object())
        throw AuthUserFormatError("FormatException: el usuario no es un objeto JSON");
    AuthUser user;
    user.id = userText(json, "id");
    user.username = userText(json, "username");
    user.email = userText(json, "email");
    user.nombreCompleto = userText(json, "nombre_completo");
    user.rol = userText(json, "rol");
    user.campus = userText(json, "campus");
    user.departamento = userText(json, "departamento");
    user.activo = flag(json, "activo", true);
    user.fechaCreacion = optionalText(json, "fecha_creacion");
    user.ultimoAcceso = optionalText(json, "ultimo_acceso");
    return user;
}

OJson AuthUser::toJson() const {
    OJson json = OJson::object();
    // The order of these assignments gives the key order the header promises, so new keys should
    // not be slipped in between.
    json["id"] = Json::std(id);
    json["username"] = Json::std(username);
    json["email"] = Json::std(email);
    json["nombre_completo"] = Json::std(nombreCompleto);
    json["rol"] = Json::std(rol);
    json["campus"] = Json::std(campus);
    json["departamento"] = Json::std(departamento);
    json["activo"] = activo;
    json["fecha_creacion"] = orNull(fechaCreacion);
    json["ultimo_acceso"] = orNull(ultimoAcceso);
    return json;
}
