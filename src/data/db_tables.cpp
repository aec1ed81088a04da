/*
 * Builds the descriptors of the four local tables, each created once and shared by reference. A
 * constructor names the table, makes a Column for each field with its position, SQL name, field
 * name, kind and nullability, and then hands the columns' addresses to setTypedColumns(), which
 * checks their number and stores them. From there the list serves the CREATE TABLE text, the
 * select list, the integrity check and the mapping of result values to row objects, so its order
 * has to agree with the row classes. The accessors in Tables build a descriptor on first use.
 */
#include "data/db_tables.h"

namespace {
using K = ColumnKind;

// The three helpers differ only in the kind they set. `name` is the SQL column and `field` the
// name on the row side, which differ where the SQL name has several words: "nombre_completo"
// against "nombreCompleto". fromLatin1 takes one byte as one character, so a name written here
// with UTF-8 accents would come out garbled.
Column text(const char* table, int index, const char* name, const char* field, bool nullable) {
    return Column(QString::fromLatin1(table), index,
                  {QString::fromLatin1(name), QString::fromLatin1(field), K::Text, nullable});
}
// Takes no fifth element, as text() and dateTime() do not; a column that needs one, such as
// recordState, is built in place instead.
Column integer(const char* table, int index, const char* name, const char* field, bool nullable) {
    return Column(QString::fromLatin1(table), index,
                  {QString::fromLatin1(name), QString::fromLatin1(field), K::Integer, nullable});
}
// A QDateTime bound for such a column goes out as whole seconds since the epoch
// (SqlValue::binding()), so its milliseconds do not survive a write.
Column dateTime(const char* table, int index, const char* name, const char* field, bool nullable) {
    return Column(QString::fromLatin1(table), index,
                  {QString::fromLatin1(name), QString::fromLatin1(field), K::DateTime, nullable});
}

// Plain literals: a descriptor may be built during another file's static initialisation.
constexpr const char* kHealthRecords = "health_records";
constexpr const char* kNotes = "notes";
constexpr const char* kCitas = "citas";
constexpr const char* kVacunaciones = "vacunaciones_pendientes";
} // namespace

// Only matricula, nombreCompleto and correo are declared not nullable among the columns made by
// the helpers here; map() throws when such a column comes back NULL. The numbers run from 1
// because the key takes the first place, and each equals the column's position in the list below:
// cloudConflict is 24, the last of 25.
HealthRecordsTable::HealthRecordsTable()
    : TypedTable(QString::fromLatin1(kHealthRecords)),
      id(Column::key(QString::fromLatin1(kHealthRecords))),
      timestamp(dateTime(kHealthRecords, 1, "timestamp", "timestamp", true)),
      matricula(text(kHealthRecords, 2, "matricula", "matricula", false)),
      nombreCompleto(text(kHealthRecords, 3, "nombre_completo", "nombreCompleto", false)),
      correo(text(kHealthRecords, 4, "correo", "correo", false)),
      edad(integer(kHealthRecords, 5, "edad", "edad", true)),
      sexo(text(kHealthRecords, 6, "sexo", "sexo", true)),
      categoria(text(kHealthRecords, 7, "categoria", "categoria", true)),
      programa(text(kHealthRecords, 8, "programa", "programa", true)),
      discapacidad(text(kHealthRecords, 9, "discapacidad", "discapacidad", true)),
      tipoDiscapacidad(text(kHealthRecords, 10, "tipo_discapacidad", "tipoDiscapacidad", true)),
      alergias(text(kHealthRecords, 11, "alergias", "alergias", true)),
      tipoSangre(text(kHealthRecords, 12, "tipo_sangre", "tipoSangre", true)),
      enfermedadCronica(text(kHealthRecords, 13, "enfermedad_cronica", "enfermedadCronica", true)),
      unidadMedica(text(kHealthRecords, 14, "unidad_medica", "unidadMedica", true)),
      numeroAfiliacion(text(kHealthRecords, 15, "numero_afiliacion", "numeroAfiliacion", true)),
      usoSeguroUniversitario(
          text(kHealthRecords, 16, "uso_seguro_universitario", "usoSeguroUniversitario", true)),
      donante(text(kHealthRecords, 17, "donante", "donante", true)),
      emergenciaTelefono(
          text(kHealthRecords, 18, "emergencia_telefono", "emergenciaTelefono", true)),
      emergenciaContacto(
          text(kHealthRecords, 19, "emergencia_contacto", "emergenciaContacto", true)),
      expedienteNotas(text(kHealthRecords, 20, "expediente_notas", "expedienteNotas", true)),
      expedienteAdjuntos(
          text(kHealthRecords, 21, "expediente_adjuntos", "expedienteAdjuntos", true)),
      synced(Column::syncedFlag(QString::fromLatin1(kHealthRecords), 22)),
      cloudBase(text(kHealthRecords, 23, "cloud_base", "cloudBase", true)),
      cloudConflict(text(kHealthRecords, 24, "cloud_conflict", "cloudConflict", true)) {
    // The pointers lead into this very object, which works because TableInfo cannot be copied and
    // the members are already built when the body runs. setTypedColumns() stops the program if the
    // count differs from the fields of the row or the companion class, but it does not compare the
    // order: two swapped entries would pass and put values into the wrong fields.
    setTypedColumns({&id,
                     &timestamp,
                     &matricula,
                     &nombreCompleto,
                     &correo,
                     &edad,
                     &sexo,
                     &categoria,
                     &programa,
                     &discapacidad,
                     &tipoDiscapacidad,
                     &alergias,
                     &tipoSangre,
                     &enfermedadCronica,
                     &unidadMedica,
                     &numeroAfiliacion,
                     &usoSeguroUniversitario,
                     &donante,
                     &emergenciaTelefono,
                     &emergenciaContacto,
                     &expedienteNotas,
                     &expedienteAdjuntos,
                     &synced,
                     &cloudBase,
                     &cloudConflict});
}

// A note needs its matricula, departamento and cuerpo, while tratante, createdAt and both upload
// ids may be NULL.
NotesTable::NotesTable()
    : TypedTable(QString::fromLatin1(kNotes)), id(Column::key(QString::fromLatin1(kNotes))),
      matricula(text(kNotes, 1, "matricula", "matricula", false)),
      departamento(text(kNotes, 2, "departamento", "departamento", false)),
      tratante(text(kNotes, 3, "tratante", "tratante", true)),
      cuerpo(text(kNotes, 4, "cuerpo", "cuerpo", false)),
      createdAt(dateTime(kNotes, 5, "created_at", "createdAt", true)),
      synced(Column::syncedFlag(QString::fromLatin1(kNotes), 6)),
      uploadId(text(kNotes, 7, "upload_id", "uploadId", true)),
      legacyUploadId(text(kNotes, 8, "legacy_upload_id", "legacyUploadId", true)) {
    // Nine entries, the key and the columns numbered 1 to 8. A new column has to be added here, in
    // the class and in both row classes together, or the count check ends the program.
    setTypedColumns({&id, &matricula, &departamento, &tratante, &cuerpo, &createdAt, &synced,
                     &uploadId, &legacyUploadId});
}

// Both ends of the appointment, inicio and fin, must be present, while googleEventId and htmlLink
// may stay NULL. estado is built without text() because it carries a fifth element, the value
// "programada".
CitasTable::CitasTable()
    : TypedTable(QString::fromLatin1(kCitas)), id(Column::key(QString::fromLatin1(kCitas))),
      matricula(text(kCitas, 1, "matricula", "matricula", false)),
      inicio(dateTime(kCitas, 2, "inicio", "inicio", false)),
      fin(dateTime(kCitas, 3, "fin", "fin", false)),
      motivo(text(kCitas, 4, "motivo", "motivo", false)),
      departamento(text(kCitas, 5, "departamento", "departamento", true)),
      estado(QString::fromLatin1(kCitas), 6,
             {QStringLiteral("estado"), QStringLiteral("estado"), K::Text, false,
              SqlValue(QStringLiteral("programada"))}),
      googleEventId(text(kCitas, 7, "google_event_id", "googleEventId", true)),
      htmlLink(text(kCitas, 8, "html_link", "htmlLink", true)),
      createdAt(dateTime(kCitas, 9, "created_at", "createdAt", true)),
      synced(Column::syncedFlag(QString::fromLatin1(kCitas), 10)) {
    setTypedColumns({&id, &matricula, &inicio, &fin, &motivo, &departamento, &estado,
                     &googleEventId, &htmlLink, &createdAt, &synced});
}

// fechaAplicacion is a text column, so its value is stored as the text it was given, while
// createdAt is a date-time and, unlike in the other tables, not nullable. fileAccepted and
// recordState carry starting elements false and 0, typed to match their kinds: the qint64 cast
// keeps the 0 an integer in SqlValue.
VacunacionesPendientesTable::VacunacionesPendientesTable()
    : TypedTable(QString::fromLatin1(kVacunaciones)),
      id(Column::key(QString::fromLatin1(kVacunaciones))),
      matricula(text(kVacunaciones, 1, "matricula", "matricula", false)),
      nombreEstudiante(text(kVacunaciones, 2, "nombre_estudiante", "nombreEstudiante", true)),
      campana(text(kVacunaciones, 3, "campana", "campana", false)),
      vacuna(text(kVacunaciones, 4, "vacuna", "vacuna", false)),
      dosis(integer(kVacunaciones, 5, "dosis", "dosis", false)),
      lote(text(kVacunaciones, 6, "lote", "lote", true)),
      aplicadoPor(text(kVacunaciones, 7, "aplicado_por", "aplicadoPor", true)),
      fechaAplicacion(text(kVacunaciones, 8, "fecha_aplicacion", "fechaAplicacion", false)),
      observaciones(text(kVacunaciones, 9, "observaciones", "observaciones", true)),
      createdAt(dateTime(kVacunaciones, 10, "created_at", "createdAt", false)),
      synced(Column::syncedFlag(QString::fromLatin1(kVacunaciones), 11)),
      uploadId(text(kVacunaciones, 12, "upload_id", "uploadId", true)),
      campanaId(text(kVacunaciones, 13, "campana_id", "campanaId", true)),
      campanaNombre(text(kVacunaciones, 14, "campana_nombre", "campanaNombre", true)),
      fileAccepted(QString::fromLatin1(kVacunaciones), 15,
                   {QStringLiteral("file_accepted"), QStringLiteral("fileAccepted"), K::Boolean,
                    false, SqlValue(false)}),
      recordState(QString::fromLatin1(kVacunaciones), 16,
                  {QStringLiteral("record_state"), QStringLiteral("recordState"), K::Integer,
                   false, SqlValue(qint64(0))}),
      recordRefusal(text(kVacunaciones, 17, "record_refusal", "recordRefusal", true)) {
    setTypedColumns({&id, &matricula, &nombreEstudiante, &campana, &vacuna, &dosis, &lote,
                     &aplicadoPor, &fechaAplicacion, &observaciones, &createdAt, &synced, &uploadId,
                     &campanaId, &campanaNombre, &fileAccepted, &recordState, &recordRefusal});
}

namespace Tables {
// The static inside the function is built at the first call, and the language makes concurrent
// first calls wait for that one construction. This also lets another file's static initialisation
// call it, whatever the order in which files are initialised.
const HealthRecordsTable& healthRecords() {
    static const HealthRecordsTable table;
    return table;
}
const NotesTable& notes() {
    static const NotesTable table;
    return table;
}
const CitasTable& citas() {
    static const CitasTable table;
    return table;
}
const VacunacionesPendientesTable& vacunacionesPendientes() {
    static const VacunacionesPendientesTable table;
    return table;
}
// DbWorker::migrate() runs createSql() over this list only for a file at user version 0; an older
// file goes through DbMigrations::upgrade() instead. A table missing here would therefore not be
// created in a new file. The pointers refer to the shared statics, so the caller must not delete
// them.
QList<const TableInfo*> all() {
    return {&healthRecords(), &notes(), &citas(), &vacunacionesPendientes()};
}
} // namespace Tables
