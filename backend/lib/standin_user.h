#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// A user the stand-in backend lets sign in, with the fields of the "user" object of the
// sign-in answer.
struct StandinUser {
    std::string id;
    std::string username;
    std::string password;
    std::string email;
    std::string nombreCompleto;
    std::string rol;
    std::string campus = "zintra-brenca";
    std::string departamento;
    bool activo = true;
    std::string fechaCreacion = "2024-01-15T09:00:00";
    std::string ultimoAcceso; // empty: never signed in

    // The "user" object of the sign-in answer (the password is not part of it).
    nlohmann::ordered_json toJson() const;

    // One demo user per role, all on campus "zintra-brenca"; the user name is the role id and
    // the password the role id followed by "123" (e.g. "medico" / "medico123").
    static std::vector<StandinUser> demoUsers();
};
