#pragma once

#include <QString>
#include <QStringList>

// The tables exactly as every version of the program defined them (and as SQLite keeps the
// definitions in sqlite_master), for fixture files written with raw SQL at those versions.
// Defined here (inline) so that a test's own constants built from them come after them.
namespace schemahistory {

// health_records before "synced" (versions 1 and 2), and the column added at 3.
inline const QString kRecordsOld = QStringLiteral(
    R"(CREATE TABLE "health_records" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
    R"("timestamp" INTEGER NULL, "matricula" TEXT NOT NULL, "nombre_completo" TEXT NOT NULL, )"
    R"("correo" TEXT NOT NULL, "edad" INTEGER NULL, "sexo" TEXT NULL, "categoria" TEXT NULL, )"
    R"("programa" TEXT NULL, "discapacidad" TEXT NULL, "tipo_discapacidad" TEXT NULL, )"
    R"("alergias" TEXT NULL, "tipo_sangre" TEXT NULL, "enfermedad_cronica" TEXT NULL, )"
    R"("unidad_medica" TEXT NULL, "numero_afiliacion" TEXT NULL, )"
    R"("uso_seguro_universitario" TEXT NULL, "donante" TEXT NULL, )"
    R"("emergencia_telefono" TEXT NULL, "emergencia_contacto" TEXT NULL, )"
    R"("expediente_notas" TEXT NULL, "expediente_adjuntos" TEXT NULL))");
inline const QString kSynced =
    QStringLiteral(R"("synced" INTEGER NOT NULL DEFAULT 0 CHECK ("synced" IN (0, 1)))");
// health_records from version 3 on.
inline const QString kRecords = kRecordsOld.chopped(1) + QStringLiteral(", ") + kSynced + ')';
// notes before "synced" (version 2), from 3 to 5, and at 6 (with "upload_id").
inline const QString kNotesOld = QStringLiteral(
    R"(CREATE TABLE "notes" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
    R"("matricula" TEXT NOT NULL, "departamento" TEXT NOT NULL, "tratante" TEXT NULL, )"
    R"("cuerpo" TEXT NOT NULL, "created_at" INTEGER NULL))");
inline const QString kNotes5 = kNotesOld.chopped(1) + QStringLiteral(", ") + kSynced + ')';
inline const QString kNotes6 = kNotes5.chopped(1) + QStringLiteral(R"(, "upload_id" TEXT NULL))");
// citas from version 4 on.
inline const QString kCitas = QStringLiteral(
    R"(CREATE TABLE "citas" ("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
    R"("matricula" TEXT NOT NULL, "inicio" INTEGER NOT NULL, "fin" INTEGER NOT NULL, )"
    R"("motivo" TEXT NOT NULL, "departamento" TEXT NULL, )"
    R"("estado" TEXT NOT NULL DEFAULT 'programada', "google_event_id" TEXT NULL, )"
    R"("html_link" TEXT NULL, "created_at" INTEGER NULL, )"
    R"("synced" INTEGER NOT NULL DEFAULT 0 CHECK ("synced" IN (0, 1))))");
// vacunaciones_pendientes at 5, and at 6 (with its upload id and campaign).
inline const QString kVacunaciones5 = QStringLiteral(
    R"(CREATE TABLE "vacunaciones_pendientes" ("id" INTEGER NOT NULL PRIMARY KEY )"
    R"(AUTOINCREMENT, "matricula" TEXT NOT NULL, "nombre_estudiante" TEXT NULL, )"
    R"("campana" TEXT NOT NULL, "vacuna" TEXT NOT NULL, "dosis" INTEGER NOT NULL, )"
    R"("lote" TEXT NULL, "aplicado_por" TEXT NULL, "fecha_aplicacion" TEXT NOT NULL, )"
    R"("observaciones" TEXT NULL, "created_at" INTEGER NOT NULL, )"
    R"("synced" INTEGER NOT NULL DEFAULT 0 CHECK ("synced" IN (0, 1))))");
inline const QString kVacunaciones6 =
    kVacunaciones5.chopped(1) +
    QStringLiteral(
        R"(, "upload_id" TEXT NULL, "campana_id" TEXT NULL, "campana_nombre" TEXT NULL))");

// notes from version 7 on (with the id older versions sent a note under).
inline const QString kNotes7 =
    kNotes6.chopped(1) + QStringLiteral(R"(, "legacy_upload_id" TEXT NULL))");
// health_records from version 8 on (with what each card is based on).
inline const QString kRecords8 =
    kRecords.chopped(1) +
    QStringLiteral(R"(, "cloud_base" TEXT NULL, "cloud_conflict" TEXT NULL))");

// vacunaciones_pendientes from version 9 on (with how far each dose's upload went).
inline const QString kVacunaciones9 =
    kVacunaciones6.chopped(1) +
    QStringLiteral(R"(, "file_accepted" INTEGER NOT NULL DEFAULT 0 CHECK ("file_accepted" IN )"
                   R"((0, 1)), "record_state" INTEGER NOT NULL DEFAULT 0, )"
                   R"("record_refusal" TEXT NULL))");

// The newest version whose tables are recorded here. A version that changes the tables adds
// its definitions here, beside its step.
inline constexpr int kNewestVersion = 9;

// The definitions of the tables a file of `version` (1 to kNewestVersion) holds, in the order
// that version created them; empty for a version not recorded here.
QStringList tablesAt(int version);
// The statements writing an empty file of `version`: its tables, then its user version.
QStringList fileAt(int version);

} // namespace schemahistory
