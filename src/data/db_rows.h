#pragma once

#include "platform/json.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <optional>
#include <tuple>

// Complete copies of stored rows, one class per local table, built only by the table's row
// mapping when a query returns them (writes go through the partial rows of db_companions.h).
// Fields are in column order; an empty optional is a NULL column. Date-times are local time
// with zero milliseconds, as stored (whole seconds).
//
// Each class lists its fields once, in tie(); equality, hashing, the text form ("Note(id: 1,
// ...)") and the JSON form (field names as keys, date-times as milliseconds since the epoch,
// NULL as null) are derived from that list and the table's column descriptors.

struct HealthRecord {
    qint64 id = 0;
    std::optional<QDateTime> timestamp;
    QString matricula;
    QString nombreCompleto;
    QString correo;
    std::optional<qint64> edad;
    std::optional<QString> sexo;
    std::optional<QString> categoria;
    std::optional<QString> programa;
    std::optional<QString> discapacidad;
    std::optional<QString> tipoDiscapacidad;
    std::optional<QString> alergias;
    std::optional<QString> tipoSangre;
    std::optional<QString> enfermedadCronica;
    std::optional<QString> unidadMedica;
    std::optional<QString> numeroAfiliacion;
    std::optional<QString> usoSeguroUniversitario;
    std::optional<QString> donante;
    std::optional<QString> emergenciaTelefono;
    std::optional<QString> emergenciaContacto;
    std::optional<QString> expedienteNotas;
    std::optional<QString> expedienteAdjuntos;
    bool synced = false;
    // What the card was based on: the cloud card's members (and its "id") as this computer last
    // read or sent them, a JSON object (CardMerge::baseOf); none for a card never in the cloud
    // and for one stored before cards kept it (its base unknown). A member left out is unknown.
    std::optional<QString> cloudBase;
    // The cloud card (JSON) a merge found changed on both sides: the card waits for the
    // clinician to pick, field by field, and nothing is sent until then. None otherwise.
    std::optional<QString> cloudConflict;

    template <typename Self> static auto tie(Self& r) {
        return std::tie(r.id, r.timestamp, r.matricula, r.nombreCompleto, r.correo, r.edad, r.sexo,
                        r.categoria, r.programa, r.discapacidad, r.tipoDiscapacidad, r.alergias,
                        r.tipoSangre, r.enfermedadCronica, r.unidadMedica, r.numeroAfiliacion,
                        r.usoSeguroUniversitario, r.donante, r.emergenciaTelefono,
                        r.emergenciaContacto, r.expedienteNotas, r.expedienteAdjuntos, r.synced,
                        r.cloudBase, r.cloudConflict);
    }

    bool operator==(const HealthRecord& other) const;
    size_t hashCode() const;
    QString toString() const;
    OJson toJson() const;
};

struct Note {
    qint64 id = 0;
    QString matricula;
    QString departamento;
    std::optional<QString> tratante;
    QString cuerpo;
    std::optional<QDateTime> createdAt;
    bool synced = false;
    // The id the note is uploaded under, made once when the row is written (RecordIds) and
    // sent unchanged on every attempt; none only in a row written by other software.
    std::optional<QString> uploadId;
    // The id a version of the program from before upload ids may already have sent this note
    // under ("nota_local_" + its row id), set on the notes still pending when the file was
    // upgraded; none for notes written since. Never sent as an id: before the note goes up,
    // the backend is asked whether it holds it under that id (ApiService::sendNote).
    std::optional<QString> legacyUploadId;

    template <typename Self> static auto tie(Self& r) {
        return std::tie(r.id, r.matricula, r.departamento, r.tratante, r.cuerpo, r.createdAt,
                        r.synced, r.uploadId, r.legacyUploadId);
    }

    bool operator==(const Note& other) const;
    size_t hashCode() const;
    QString toString() const;
    OJson toJson() const;
};

struct Cita {
    qint64 id = 0;
    QString matricula;
    QDateTime inicio;
    QDateTime fin;
    QString motivo;
    std::optional<QString> departamento;
    QString estado;
    std::optional<QString> googleEventId;
    std::optional<QString> htmlLink;
    std::optional<QDateTime> createdAt;
    bool synced = false;

    template <typename Self> static auto tie(Self& r) {
        return std::tie(r.id, r.matricula, r.inicio, r.fin, r.motivo, r.departamento, r.estado,
                        r.googleEventId, r.htmlLink, r.createdAt, r.synced);
    }

    bool operator==(const Cita& other) const;
    size_t hashCode() const;
    QString toString() const;
    OJson toJson() const;
};

// What became of a dose's campaign record. A dose is uploaded (`synced`) once the student's
// file has it and its record is no longer ToSend.
enum class DoseRecordState : qint64 {
    ToSend = 0,           // not yet taken by the backend (or never tried)
    Stored = 1,           // the campaign holds it, or the backend keeps no campaign records
    Refused = 2,          // the backend refused it as it is: not sent again
    CampaignOnlyHere = 3, // its campaign was made on this computer only: nothing to send it to
};

struct VacunacionesPendiente {
    qint64 id = 0;
    QString matricula;
    std::optional<QString> nombreEstudiante;
    QString campana;
    QString vacuna;
    qint64 dosis = 0;
    std::optional<QString> lote;
    std::optional<QString> aplicadoPor;
    QString fechaAplicacion; // ISO-8601 text as the vaccination screen wrote it
    std::optional<QString> observaciones;
    QDateTime createdAt;
    bool synced = false;
    // The dose's id, made once at its registration (RecordIds) and sent unchanged with both of
    // its records on every attempt.
    std::optional<QString> uploadId;
    // The campaign the dose was registered in, for its campaign record: its id, and its name
    // as the record carries it ("" for a campaign without one; `campana` then says "Campana").
    // None in rows kept before doses carried them: such a dose goes to the student's file only.
    std::optional<QString> campanaId;
    std::optional<QString> campanaNombre;
    // The student's file has taken the dose: it is never posted there again.
    bool fileAccepted = false;
    // What became of the dose's campaign record, a DoseRecordState; with Refused, the
    // backend's answer in words (`recordRefusal`), kept with the dose.
    qint64 recordState = 0;
    std::optional<QString> recordRefusal;

    template <typename Self> static auto tie(Self& r) {
        return std::tie(r.id, r.matricula, r.nombreEstudiante, r.campana, r.vacuna, r.dosis, r.lote,
                        r.aplicadoPor, r.fechaAplicacion, r.observaciones, r.createdAt, r.synced,
                        r.uploadId, r.campanaId, r.campanaNombre, r.fileAccepted, r.recordState,
                        r.recordRefusal);
    }

    bool operator==(const VacunacionesPendiente& other) const;
    size_t hashCode() const;
    QString toString() const;
    OJson toJson() const;
};

// Every member is a number, a Qt value or an optional of one, none pointing into the row: a
// list of rows grows by moving its buffer, not row by row (a listing of every note grows
// through a score of larger buffers).
Q_DECLARE_TYPEINFO(HealthRecord, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(Note, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(Cita, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(VacunacionesPendiente, Q_RELOCATABLE_TYPE);

inline size_t qHash(const HealthRecord& r, size_t seed = 0) {
    return r.hashCode() ^ seed;
}
inline size_t qHash(const Note& r, size_t seed = 0) {
    return r.hashCode() ^ seed;
}
inline size_t qHash(const Cita& r, size_t seed = 0) {
    return r.hashCode() ^ seed;
}
inline size_t qHash(const VacunacionesPendiente& r, size_t seed = 0) {
    return r.hashCode() ^ seed;
}
