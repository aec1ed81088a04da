/*
 * Gives the four row classes their equality, hash, text and JSON forms by handing the row to the
 * shared dbfields templates. Equality and hash need just the row; the text and JSON forms also
 * take a table descriptor, which has to be the one for that class. With the bodies here, db_rows.h
 * needs neither db_fields.h nor db_tables.h.
 */
#include "data/db_rows.h"

#include "data/db_fields.h"
#include "data/db_tables.h"

bool HealthRecord::operator==(const HealthRecord& other) const {
    // A row compared with itself is equal at once, without a walk over its fields.
    return this == &other || dbfields::rowEqual(*this, other);
}
size_t HealthRecord::hashCode() const {
    // Has to agree with operator==: equal rows must hash alike, or a QHash misses them.
    return dbfields::rowHash(*this);
}
QString HealthRecord::toString() const {
    return dbfields::rowText(*this, Tables::healthRecords(), u"HealthRecord");
}
OJson HealthRecord::toJson() const {
    return dbfields::rowJson(*this, Tables::healthRecords());
}

bool Note::operator==(const Note& other) const {
    return this == &other || dbfields::rowEqual(*this, other);
}
size_t Note::hashCode() const {
    return dbfields::rowHash(*this);
}
QString Note::toString() const {
    return dbfields::rowText(*this, Tables::notes(), u"Note");
}
OJson Note::toJson() const {
    return dbfields::rowJson(*this, Tables::notes());
}

bool Cita::operator==(const Cita& other) const {
    return this == &other || dbfields::rowEqual(*this, other);
}
size_t Cita::hashCode() const {
    return dbfields::rowHash(*this);
}
QString Cita::toString() const {
    return dbfields::rowText(*this, Tables::citas(), u"Cita");
}
OJson Cita::toJson() const {
    return dbfields::rowJson(*this, Tables::citas());
}

bool VacunacionesPendiente::operator==(const VacunacionesPendiente& other) const {
    return this == &other || dbfields::rowEqual(*this, other);
}
size_t VacunacionesPendiente::hashCode() const {
    return dbfields::rowHash(*this);
}
QString VacunacionesPendiente::toString() const {
    return dbfields::rowText(*this, Tables::vacunacionesPendientes(), u"VacunacionesPendiente");
}
OJson VacunacionesPendiente::toJson() const {
    return dbfields::rowJson(*this, Tables::vacunacionesPendientes());
}
