/*
 * Builds partial rows for new records and turns partial rows into column maps and text. The insert
 * functions fill the fields a new record must have and mark it as not yet synced. Conversion is
 * left to the dbfields helpers, which pair each class's tie() list with its table's columns by
 * position. Equality and hashing both work on the resulting map, so equal rows hash alike.
 */
#include "data/db_companions.h"

#include "data/db_fields.h"
#include "data/db_tables.h"
#include "data/record_ids.h"

HealthRecordsCompanion HealthRecordsCompanion::insert(QString matricula, QString nombreCompleto,
                                                      QString correo,
                                                      HealthRecordsCompanion optional) {
    // The caller's optional values come first and the assignments below override them, so this
    // order decides who wins. Fields not assigned below keep what `optional` gave.
    HealthRecordsCompanion row = std::move(optional);
    // Drops an id that `optional` may carry, so the insert does not name the column and SQLite
    // picks the key.
    row.id = Value<qint64>::absent();
    row.matricula = std::move(matricula);
    row.nombreCompleto = std::move(nombreCompleto);
    row.correo = std::move(correo);
    // Replaces an attachment list given in `optional`: a new card starts with an empty JSON array.
    row.expedienteAdjuntos = QStringLiteral("[]");
    row.synced = false;
    return row;
}

HealthRecordsCompanion HealthRecordsCompanion::insert(QString matricula, QString nombreCompleto,
                                                      QString correo) {
    // The empty partial row leaves every field that the full overload does not set absent.
    return insert(std::move(matricula), std::move(nombreCompleto), std::move(correo),
                  HealthRecordsCompanion());
}

NotesCompanion NotesCompanion::insert(QString matricula, QString departamento, QString cuerpo,
                                      Value<QString> tratante, Value<QDateTime> createdAt) {
    NotesCompanion row;
    row.matricula = std::move(matricula);
    row.departamento = std::move(departamento);
    // Passed on as a Value, so absent stays out of the insert while a present NULL is written as
    // NULL.
    row.tratante = std::move(tratante);
    row.cuerpo = std::move(cuerpo);
    row.createdAt = std::move(createdAt);
    row.synced = false;
    // Set before the row is written, so the stored note has its upload id from the start.
    row.uploadId = RecordIds::newNoteId();
    return row;
}

ColumnMap HealthRecordsCompanion::toColumns() const {
    // Names are taken by position: a tie() list out of step with the table's columns would put
    // values under the wrong names.
    return dbfields::companionColumns(*this, Tables::healthRecords());
}
QString HealthRecordsCompanion::toString() const {
    // Unlike toColumns(), the text also lists the absent fields.
    return dbfields::companionText(*this, Tables::healthRecords(), u"HealthRecordsCompanion");
}
bool HealthRecordsCompanion::operator==(const HealthRecordsCompanion& other) const {
    // Comparing a row with itself skips building two maps. An absent field and a present NULL
    // differ, since only the latter has an entry in the map.
    return this == &other || toColumns() == other.toColumns();
}
size_t qHash(const HealthRecordsCompanion& row, size_t seed) {
    return qHash(row.toColumns(), seed);
}

ColumnMap NotesCompanion::toColumns() const {
    return dbfields::companionColumns(*this, Tables::notes());
}
QString NotesCompanion::toString() const {
    return dbfields::companionText(*this, Tables::notes(), u"NotesCompanion");
}
bool NotesCompanion::operator==(const NotesCompanion& other) const {
    return this == &other || toColumns() == other.toColumns();
}
size_t qHash(const NotesCompanion& row, size_t seed) {
    return qHash(row.toColumns(), seed);
}

ColumnMap CitasCompanion::toColumns() const {
    return dbfields::companionColumns(*this, Tables::citas());
}
QString CitasCompanion::toString() const {
    return dbfields::companionText(*this, Tables::citas(), u"CitasCompanion");
}
bool CitasCompanion::operator==(const CitasCompanion& other) const {
    return this == &other || toColumns() == other.toColumns();
}
size_t qHash(const CitasCompanion& row, size_t seed) {
    return qHash(row.toColumns(), seed);
}

ColumnMap VacunacionesPendientesCompanion::toColumns() const {
    return dbfields::companionColumns(*this, Tables::vacunacionesPendientes());
}
QString VacunacionesPendientesCompanion::toString() const {
    return dbfields::companionText(*this, Tables::vacunacionesPendientes(),
                                   u"VacunacionesPendientesCompanion");
}
bool VacunacionesPendientesCompanion::operator==(
    const VacunacionesPendientesCompanion& other) const {
    return this == &other || toColumns() == other.toColumns();
}
size_t qHash(const VacunacionesPendientesCompanion& row, size_t seed) {
    return qHash(row.toColumns(), seed);
}
