#include "standin_api.h"

// More demo students for trying the clinical-notes workspace by hand: cards found by
// matrícula, by name and by the id printed on the card, cloud notes of two departments (the
// integral-care marker) and appointments.

namespace {
using Json = StandinApi::Json;

Json demoCard(const char* matricula, const char* nombre, const char* correo, int edad,
          const char* sexo, const char* programa, const char* alergias, const char* sangre) {
    Json c;
    c["matricula"] = matricula;
    c["nombreCompleto"] = nombre;
    c["correo"] = correo;
    c["edad"] = edad;
    c["sexo"] = sexo;
    c["categoria"] = "Alumno (a)";
    c["programa"] = programa;
    c["discapacidad"] = "No";
    c["tipoDiscapacidad"] = nullptr;
    c["alergias"] = alergias;
    c["tipoSangre"] = sangre;
    c["enfermedadCronica"] = "Ninguna";
    c["unidadMedica"] = "Clínica IMSS";
    c["numeroAfiliacion"] = "";
    c["usoSeguroUniversitario"] = "Sí";
    c["donante"] = "No";
    c["emergenciaTelefono"] = "5550000001";
    c["emergenciaContacto"] = "Familiar de contacto";
    c["expedienteNotas"] = "";
    c["expedienteAdjuntos"] = "[]";
    return c;
}

Json note(const char* matricula, const char* departamento, const char* tratante,
          const char* createdAt, const char* cuerpo) {
    return Json{{"matricula", matricula},
                {"departamento", departamento},
                {"cuerpo", cuerpo},
                {"tratante", tratante},
                {"createdAt", createdAt}};
}
} // namespace

void StandinApi::addWorkspaceDemoRecords() {
    // 2021001 (seeded before) gets a note of a second department.
    seedNote(note("2021001", "Departamento psicopedagógico", "Psicóloga Demo",
                  "2026-02-03T10:15:00.000", "Consulta: Primera vez\n\nEntrevista inicial."));
    // Past appointments of 2021001 in the other states the list marks.
    seedCita(Json{{"matricula", "2021001"},
                  {"inicio", "2026-01-12T16:00:00.000Z"},
                  {"fin", "2026-01-12T16:30:00.000Z"},
                  {"motivo", "Valoración psicopedagógica"},
                  {"departamento", "Departamento psicopedagógico"},
                  {"estado", "realizada"}});
    seedCita(Json{{"matricula", "2021001"},
                  {"inicio", "2026-02-20T17:00:00.000Z"},
                  {"fin", "2026-02-20T17:30:00.000Z"},
                  {"motivo", "Control de peso"},
                  {"departamento", "Consultorio de Nutrición"},
                  {"estado", "cancelada"}});

    // Found by the printed id "QR2021002" (stored as "carnet:QR2021002").
    Json maira = demoCard("2021002", "Maira Quendel Ortiz", "maira.quendel@alumnos.zintra-brenca.example",
                      19, "Femenino", "Nutrición", "Penicilina", "A +");
    maira["id"] = "carnet:QR2021002";
    seedCard(maira);
    seedNote(note("2021002", "Consultorio de Nutrición", "Nutrióloga Demo",
                  "2026-01-20T12:00:00.000",
                  "Consulta: Primera vez\nNUTRICIÓN:\nPeso: 58 kg\nTalla: 1.62 m\n\nPlan de "
                  "alimentación."));
    seedNote(note("2021002", "Consultorio médico", "Médico Demo", "2026-02-11T09:30:00.000",
                  "Diagnóstico: Faringitis\nConsulta: Primera vez\n\nReposo y líquidos."));
    seedCita(Json{{"matricula", "2021002"},
                  {"inicio", "2030-02-01T16:00:00.000Z"},
                  {"fin", "2030-02-01T16:30:00.000Z"},
                  {"motivo", "Seguimiento nutricional"},
                  {"departamento", "Consultorio de Nutrición"},
                  {"estado", "programada"}});

    // A namesake of 2021001: a search by that name lists both.
    seedCard(demoCard("2021099", "Tavio Runel", "tavio.runel2@alumnos.zintra-brenca.example", 20,
                      "Masculino", "Ciencias Ambientales", "Ninguna", "A -"));
    seedNote(note("2021099", "Consultorio médico", "Médico Demo", "2026-02-14T11:00:00.000",
                  "Diagnóstico: Esguince\nConsulta: Primera vez\n\nVendaje y reposo."));

    // A card without notes.
    seedCard(demoCard("2021003", "Ánxel Bórea Sotil", "anxel.borea@alumnos.zintra-brenca.example", 22,
                  "Masculino", "Economía", "Ninguna", "B -"));
}
