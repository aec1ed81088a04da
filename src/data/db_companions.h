#pragma once

#include "data/db_value.h"

#include <QDateTime>
#include <QString>
#include <tuple>

// Partial rows: one Value per column of the table, in column order, each absent unless given
// (aggregates: `NotesCompanion{.synced = true}`). Inserts name only the present columns and
// updates change only those; a present NULL writes NULL. They are the only thing ever
// written. Equality and hashing look at the column map (present values) alone. (Every member
// has a default initializer so designated initializers leave the rest absent without warnings.)

struct HealthRecordsCompanion {
    Value<qint64> id{};
    Value<QDateTime> timestamp{};
    Value<QString> matricula{};
    Value<QString> nombreCompleto{};
    Value<QString> correo{};
    Value<qint64> edad{};
    Value<QString> sexo{};
    Value<QString> categoria{};
    Value<QString> programa{};
    Value<QString> discapacidad{};
    Value<QString> tipoDiscapacidad{};
    Value<QString> alergias{};
    Value<QString> tipoSangre{};
    Value<QString> enfermedadCronica{};
    Value<QString> unidadMedica{};
    Value<QString> numeroAfiliacion{};
    Value<QString> usoSeguroUniversitario{};
    Value<QString> donante{};
    Value<QString> emergenciaTelefono{};
    Value<QString> emergenciaContacto{};
    Value<QString> expedienteNotas{};
    Value<QString> expedienteAdjuntos{};
    Value<bool> synced{};
    Value<QString> cloudBase{};
    Value<QString> cloudConflict{};

    // The new card of the health-card form: the three texts present, the optional values of
    // `optional` from `timestamp` to `expedienteNotas` as given, `id` absent,
    // `expedienteAdjuntos` "[]" and `synced` false.
    static HealthRecordsCompanion insert(QString matricula, QString nombreCompleto, QString correo,
                                         HealthRecordsCompanion optional);
    static HealthRecordsCompanion insert(QString matricula, QString nombreCompleto, QString correo);

    template <typename Self> static auto tie(Self& r) {
        return std::tie(r.id, r.timestamp, r.matricula, r.nombreCompleto, r.correo, r.edad, r.sexo,
                        r.categoria, r.programa, r.discapacidad, r.tipoDiscapacidad, r.alergias,
                        r.tipoSangre, r.enfermedadCronica, r.unidadMedica, r.numeroAfiliacion,
                        r.usoSeguroUniversitario, r.donante, r.emergenciaTelefono,
                        r.emergenciaContacto, r.expedienteNotas, r.expedienteAdjuntos, r.synced,
                        r.cloudBase, r.cloudConflict);
    }

    ColumnMap toColumns() const;
    QString toString() const;
    bool operator==(const HealthRecordsCompanion& other) const;
};

struct NotesCompanion {
    Value<qint64> id{};
    Value<QString> matricula{};
    Value<QString> departamento{};
    Value<QString> tratante{};
    Value<QString> cuerpo{};
    Value<QDateTime> createdAt{};
    Value<bool> synced{};
    Value<QString> uploadId{};
    Value<QString> legacyUploadId{};

    // A new note: the three texts present, `tratante` and `createdAt` as given, `id` absent,
    // `synced` false and a new `uploadId` (RecordIds::newNoteId).
    static NotesCompanion insert(QString matricula, QString departamento, QString cuerpo,
                                 Value<QString> tratante = {}, Value<QDateTime> createdAt = {});

    template <typename Self> static auto tie(Self& r) {
        return std::tie(r.id, r.matricula, r.departamento, r.tratante, r.cuerpo, r.createdAt,
                        r.synced, r.uploadId, r.legacyUploadId);
    }

    ColumnMap toColumns() const;
    QString toString() const;
    bool operator==(const NotesCompanion& other) const;
};

struct CitasCompanion {
    Value<qint64> id{};
    Value<QString> matricula{};
    Value<QDateTime> inicio{};
    Value<QDateTime> fin{};
    Value<QString> motivo{};
    Value<QString> departamento{};
    Value<QString> estado{};
    Value<QString> googleEventId{};
    Value<QString> htmlLink{};
    Value<QDateTime> createdAt{};
    Value<bool> synced{};

    template <typename Self> static auto tie(Self& r) {
        return std::tie(r.id, r.matricula, r.inicio, r.fin, r.motivo, r.departamento, r.estado,
                        r.googleEventId, r.htmlLink, r.createdAt, r.synced);
    }

    ColumnMap toColumns() const;
    QString toString() const;
    bool operator==(const CitasCompanion& other) const;
};

struct VacunacionesPendientesCompanion {
    Value<qint64> id{};
    Value<QString> matricula{};
    Value<QString> nombreEstudiante{};
    Value<QString> campana{};
    Value<QString> vacuna{};
    Value<qint64> dosis{};
    Value<QString> lote{};
    Value<QString> aplicadoPor{};
    Value<QString> fechaAplicacion{};
    Value<QString> observaciones{};
    Value<QDateTime> createdAt{};
    Value<bool> synced{};
    Value<QString> uploadId{};
    Value<QString> campanaId{};
    Value<QString> campanaNombre{};
    Value<bool> fileAccepted{};
    Value<qint64> recordState{};
    Value<QString> recordRefusal{};

    template <typename Self> static auto tie(Self& r) {
        return std::tie(r.id, r.matricula, r.nombreEstudiante, r.campana, r.vacuna, r.dosis, r.lote,
                        r.aplicadoPor, r.fechaAplicacion, r.observaciones, r.createdAt, r.synced,
                        r.uploadId, r.campanaId, r.campanaNombre, r.fileAccepted, r.recordState,
                        r.recordRefusal);
    }

    ColumnMap toColumns() const;
    QString toString() const;
    bool operator==(const VacunacionesPendientesCompanion& other) const;
};

size_t qHash(const HealthRecordsCompanion& row, size_t seed = 0);
size_t qHash(const NotesCompanion& row, size_t seed = 0);
size_t qHash(const CitasCompanion& row, size_t seed = 0);
size_t qHash(const VacunacionesPendientesCompanion& row, size_t seed = 0);
