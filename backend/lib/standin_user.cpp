/*
 * Turns a user into its JSON object and builds the fixed list of demo users, whose campus, active
 * flag and dates come from the member defaults in the struct.
 */
#include "standin_user.h"

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the answer.
nlohmann::ordered_json StandinUser::toJson() const {
    nlohmann::ordered_json user;
    user["id"] = id;
    user["username"] = username;
    user["email"] = email;
    user["nombre_completo"] = nombreCompleto;
    user["rol"] = rol;
    user["campus"] = campus;
    user["departamento"] = departamento;
    user["activo"] = activo;
    user["fecha_creacion"] = fechaCreacion;
    // The key is present either way; a user without a last access gets null, not an empty string.
    if (ultimoAcceso.empty())
        user["ultimo_acceso"] = nullptr;
    else
        user["ultimo_acceso"] = ultimoAcceso;
    return user;
}

std::vector<StandinUser> StandinUser::demoUsers() {
    struct Row {
        const char* rol;
        const char* nombre;
        const char* departamento;
    };
    static const Row rows[] = {
        {"admin", "Administración Demo", "Administración"},
        {"medico", "Médico Demo", "Consultorio médico"},
        {"nutricion", "Nutrióloga Demo", "Consultorio de Nutrición"},
        {"psicologia", "Psicóloga Demo", "Departamento psicopedagógico"},
        {"odontologia", "Odontólogo Demo", "Consultorio de Odontología"},
        {"enfermeria", "Enfermera Demo", "Consultorio médico"},
        {"recepcion", "Recepción Demo", "Atención estudiantil"},
        {"servicios_estudiantiles", "Servicios Estudiantiles Demo", "Atención estudiantil"},
        {"lectura", "Consulta Demo", "Otra"},
    };
    std::vector<StandinUser> users;
    int number = 1;
    // Ids follow the row order, so "medico" is user_2; a row inserted earlier in the table would
    // shift the ids after it.
    for (const Row& row : rows) {
        StandinUser user;
        user.id = "user_" + std::to_string(number++);
        user.username = row.rol;
        user.password = std::string(row.rol) + "123";
        user.email = std::string(row.rol) + "@zintra-brenca.example";
        user.nombreCompleto = row.nombre;
        user.rol = row.rol;
        user.departamento = row.departamento;
        users.push_back(user);
    }
    return users;
}
