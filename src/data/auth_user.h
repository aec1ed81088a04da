#pragma once

#include "platform/json.h"

#include <QString>
#include <optional>
#include <stdexcept>

// The signed-in user as the backend describes it (the "user" object of the sign-in reply).
struct AuthUser {
    QString id;
    QString username;
    QString email;
    QString nombreCompleto;
    QString rol;    // role id
    QString campus; // campus id
    QString departamento;
    bool activo = true;
    std::optional<QString> fechaCreacion;
    std::optional<QString> ultimoAcceso;

    // Absent or null keys take the defaults above; a present value of another kind (or a
    // value that is not an object) throws AuthUserFormatError naming the key, never its value.
    static AuthUser fromJson(const OJson& json);
    // Keys in the order "id", "username", "email", "nombre_completo", "rol", "campus",
    // "departamento", "activo", "fecha_creacion", "ultimo_acceso" (null for none).
    OJson toJson() const;

    bool operator==(const AuthUser&) const = default;
};

struct AuthUserFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
