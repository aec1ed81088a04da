#include "data/db_migrations.h"

#include "data/db.h"
#include "data/record_ids.h"

#include <algorithm>
#include <iterator>

// Only text here: no table descriptor, no field list (see the header).
namespace {

QStringList toVersion2() {
    return {QStringLiteral(R"(CREATE TABLE IF NOT EXISTS "notes" ()"
                           R"("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
                           R"("matricula" TEXT NOT NULL, )"
                           R"("departamento" TEXT NOT NULL, )"
                           R"("tratante" TEXT NULL, )"
                           R"("cuerpo" TEXT NOT NULL, )"
                           R"("created_at" INTEGER NULL);)")};
}

// What has been uploaded: every row stored so far counts as not yet uploaded.
QStringList toVersion3() {
    return {QStringLiteral(R"(ALTER TABLE "health_records" ADD COLUMN "synced" INTEGER NOT NULL )"
                           R"(DEFAULT 0 CHECK ("synced" IN (0, 1));)"),
            QStringLiteral(R"(ALTER TABLE "notes" ADD COLUMN "synced" INTEGER NOT NULL )"
                           R"(DEFAULT 0 CHECK ("synced" IN (0, 1));)")};
}

QStringList toVersion4() {
    return {QStringLiteral(R"(CREATE TABLE IF NOT EXISTS "citas" ()"
                           R"("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
                           R"("matricula" TEXT NOT NULL, )"
                           R"("inicio" INTEGER NOT NULL, )"
                           R"("fin" INTEGER NOT NULL, )"
                           R"("motivo" TEXT NOT NULL, )"
                           R"("departamento" TEXT NULL, )"
                           R"("estado" TEXT NOT NULL DEFAULT 'programada', )"
                           R"("google_event_id" TEXT NULL, )"
                           R"("html_link" TEXT NULL, )"
                           R"("created_at" INTEGER NULL, )"
                           R"("synced" INTEGER NOT NULL DEFAULT 0 CHECK ("synced" IN (0, 1)));)")};
}

QStringList toVersion5() {
    return {QStringLiteral(R"(CREATE TABLE IF NOT EXISTS "vacunaciones_pendientes" ()"
                           R"("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, )"
                           R"("matricula" TEXT NOT NULL, )"
                           R"("nombre_estudiante" TEXT NULL, )"
                           R"("campana" TEXT NOT NULL, )"
                           R"("vacuna" TEXT NOT NULL, )"
                           R"("dosis" INTEGER NOT NULL, )"
                           R"("lote" TEXT NULL, )"
                           R"("aplicado_por" TEXT NULL, )"
                           R"("fecha_aplicacion" TEXT NOT NULL, )"
                           R"("observaciones" TEXT NULL, )"
                           R"("created_at" INTEGER NOT NULL, )"
                           R"("synced" INTEGER NOT NULL DEFAULT 0 CHECK ("synced" IN (0, 1)));)")};
}

// Notes and doses carry the id they are uploaded under; the rows already stored get theirs
// here, once.
QStringList toVersion6() {
    return {QStringLiteral(R"(ALTER TABLE "notes" ADD COLUMN "upload_id" TEXT NULL;)"),
            QStringLiteral(
                R"(ALTER TABLE "vacunaciones_pendientes" ADD COLUMN "upload_id" TEXT NULL;)"),
            QStringLiteral(
                R"(ALTER TABLE "vacunaciones_pendientes" ADD COLUMN "campana_id" TEXT NULL;)"),
            QStringLiteral(
                R"(ALTER TABLE "vacunaciones_pendientes" ADD COLUMN "campana_nombre" TEXT NULL;)"),
            QStringLiteral(R"(UPDATE "notes" SET "upload_id" = %1 WHERE "upload_id" IS NULL;)")
                .arg(RecordIds::noteIdSql()),
            QStringLiteral(R"(UPDATE "vacunaciones_pendientes" SET "upload_id" = %1 )"
                           R"(WHERE "upload_id" IS NULL;)")
                .arg(RecordIds::doseIdSql())};
}

// The versions before upload ids sent a note as "nota_local_" + its row id. A note still
// pending may have reached the backend so, its answer lost; the step to 6 gave it a new id,
// under which it would go up a second time. Each pending note keeps the old id, so the
// backend is asked whether it holds it before the note goes up. A file the previous version
// already brought to 6 tells no such note from one written since: every pending note of it
// is asked about (a note written at 6 is not found).
QStringList toVersion7() {
    return {QStringLiteral(R"(ALTER TABLE "notes" ADD COLUMN "legacy_upload_id" TEXT NULL;)"),
            QStringLiteral(R"(UPDATE "notes" SET "legacy_upload_id" = %1 WHERE "synced" = 0;)")
                .arg(RecordIds::legacyNoteIdSql())};
}

// Health cards keep what they were based on. An uploaded card was accepted with the values
// it holds, so those are its base: the card's fields as the merge knew them at this version,
// under their names on the wire. A pending card's base is unknown, and a merge then asks
// before any of its values replaces a different one in the cloud.
QStringList toVersion8() {
    return {
        QStringLiteral(R"(ALTER TABLE "health_records" ADD COLUMN "cloud_base" TEXT NULL;)"),
        QStringLiteral(R"(ALTER TABLE "health_records" ADD COLUMN "cloud_conflict" TEXT NULL;)"),
        QStringLiteral(R"(UPDATE "health_records" SET "cloud_base" = json_object()"
                       R"('nombreCompleto', "nombre_completo", )"
                       R"('correo', "correo", )"
                       R"('edad', "edad", )"
                       R"('sexo', "sexo", )"
                       R"('categoria', "categoria", )"
                       R"('programa', "programa", )"
                       R"('discapacidad', "discapacidad", )"
                       R"('tipoDiscapacidad', "tipo_discapacidad", )"
                       R"('alergias', "alergias", )"
                       R"('tipoSangre', "tipo_sangre", )"
                       R"('enfermedadCronica', "enfermedad_cronica", )"
                       R"('unidadMedica', "unidad_medica", )"
                       R"('numeroAfiliacion', "numero_afiliacion", )"
                       R"('usoSeguroUniversitario', "uso_seguro_universitario", )"
                       R"('donante', "donante", )"
                       R"('emergenciaTelefono', "emergencia_telefono", )"
                       R"('emergenciaContacto', "emergencia_contacto", )"
                       R"('expedienteNotas', "expediente_notas", )"
                       R"('expedienteAdjuntos', "expediente_adjuntos") )"
                       R"(WHERE "synced" != 0;)")};
}

// Doses keep how far their upload went: the student's file, and the campaign record (0 to
// send, 1 stored, 2 refused, 3 a campaign only on this computer). An uploaded dose went to
// both; a pending one may have reached either, and goes to both again under its id, which
// the backend keeps once.
QStringList toVersion9() {
    return {QStringLiteral(R"(ALTER TABLE "vacunaciones_pendientes" ADD COLUMN "file_accepted" )"
                           R"(INTEGER NOT NULL DEFAULT 0 CHECK ("file_accepted" IN (0, 1));)"),
            QStringLiteral(R"(ALTER TABLE "vacunaciones_pendientes" ADD COLUMN "record_state" )"
                           R"(INTEGER NOT NULL DEFAULT 0;)"),
            QStringLiteral(R"(ALTER TABLE "vacunaciones_pendientes" ADD COLUMN "record_refusal" )"
                           R"(TEXT NULL;)"),
            QStringLiteral(R"(UPDATE "vacunaciones_pendientes" SET "file_accepted" = 1, )"
                           R"("record_state" = 1 WHERE "synced" != 0;)")};
}

// The step to version n is kSteps[n - 2].
using StepStatements = QStringList (*)();
constexpr StepStatements kSteps[] = {toVersion2, toVersion3, toVersion4, toVersion5,
                                     toVersion6, toVersion7, toVersion8, toVersion9};
static_assert(std::size(kSteps) == AppDatabase::schemaVersion - 1,
              "every schema version after the first has its step");

} // namespace

namespace DbMigrations {

QStringList step(int version) {
    if (version < 2 || version > AppDatabase::schemaVersion)
        return {};
    return kSteps[version - 2]();
}

QStringList upgrade(qint64 from) {
    QStringList statements;
    for (qint64 version = std::max<qint64>(from, 1) + 1; version <= AppDatabase::schemaVersion;
         ++version)
        statements.append(step(int(version)));
    return statements;
}

} // namespace DbMigrations
