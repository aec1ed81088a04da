#pragma once

#include "data/db_companions.h"
#include "data/db_fields.h"
#include "data/db_rows.h"
#include "data/db_table.h"

#include <QVariantMap>

// A table descriptor tied to its row and partial-row classes: the row mapping and the
// integrity check with its error text.
template <typename RowT, typename CompanionT> class TypedTable : public TableInfo {
public:
    using Row = RowT;
    using Companion = CompanionT;

    // The row object of one result row, read by column name ("<tablePrefix>.<column>" when a
    // prefix is given). Throws DatabaseError(Mapping) when a NOT NULL column holds NULL.
    Row map(const QVariantMap& row, const QString& tablePrefix = {}) const {
        const QString prefix = tablePrefix.isEmpty() ? QString() : tablePrefix + QLatin1Char('.');
        QVariantList values;
        values.reserve(columns().size());
        for (const Column* c : columns())
            values.append(row.value(prefix + c->name()));
        return mapValues(values);
    }
    // The same from one value per column, in column order.
    Row mapValues(const QVariantList& values) const {
        return dbfields::rowFromValues<Row>(values, *this);
    }

    // The check made before every insert (isInserting) and update. Throws
    // DatabaseError(InvalidData) with the report when `row` may not be written.
    void validateIntegrity(const Companion& row, bool isInserting) const {
        const QString failures = integrityFailures(row.toColumns(), isInserting);
        if (!failures.isEmpty())
            throw DatabaseError(DatabaseError::Kind::InvalidData,
                                QStringLiteral("Sorry, ") + row.toString() +
                                    QStringLiteral(" cannot be used for that because: \n") +
                                    failures);
    }

protected:
    using TableInfo::TableInfo;
    void setTypedColumns(QList<const Column*> list) {
        if (list.size() != qsizetype(dbfields::fieldCount<Row>()) ||
            list.size() != qsizetype(dbfields::fieldCount<Companion>()))
            qFatal("Table %s: the column list does not match its row classes", qPrintable(name()));
        setColumns(std::move(list));
    }
};

class HealthRecordsTable final : public TypedTable<HealthRecord, HealthRecordsCompanion> {
public:
    HealthRecordsTable();
    const Column id, timestamp, matricula, nombreCompleto, correo, edad, sexo, categoria, programa,
        discapacidad, tipoDiscapacidad, alergias, tipoSangre, enfermedadCronica, unidadMedica,
        numeroAfiliacion, usoSeguroUniversitario, donante, emergenciaTelefono, emergenciaContacto,
        expedienteNotas, expedienteAdjuntos, synced, cloudBase, cloudConflict;
};

class NotesTable final : public TypedTable<Note, NotesCompanion> {
public:
    NotesTable();
    const Column id, matricula, departamento, tratante, cuerpo, createdAt, synced, uploadId,
        legacyUploadId;
};

class CitasTable final : public TypedTable<Cita, CitasCompanion> {
public:
    CitasTable();
    const Column id, matricula, inicio, fin, motivo, departamento, estado, googleEventId, htmlLink,
        createdAt, synced;
};

class VacunacionesPendientesTable final
    : public TypedTable<VacunacionesPendiente, VacunacionesPendientesCompanion> {
public:
    VacunacionesPendientesTable();
    const Column id, matricula, nombreEstudiante, campana, vacuna, dosis, lote, aplicadoPor,
        fechaAplicacion, observaciones, createdAt, synced, uploadId, campanaId, campanaNombre,
        fileAccepted, recordState, recordRefusal;
};

// The descriptors are immutable and shared by every AppDatabase (and every thread).
namespace Tables {
const HealthRecordsTable& healthRecords();
const NotesTable& notes();
const CitasTable& citas();
const VacunacionesPendientesTable& vacunacionesPendientes();
// In the order of creation.
QList<const TableInfo*> all();
} // namespace Tables
