#pragma once

#include "data/vaccination_campaign_api.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The campaign report: an A4 portrait PDF in the downloads folder, "reporte_vacunacion_" plus
// the local time as yyyyMMdd_HHmmss, with the header, a summary of three counts, one table row
// per record (matrícula, student, vaccine, dose, date, applied by) and the closing footer.
// Static operations only.
class VaccinationPdfGenerator {
public:
    // The file's full path. Throws std::runtime_error with a Spanish message when there is no
    // downloads folder, when a record cannot be read or when the file cannot be written (no
    // file is left behind then). `partialNotice`: why the records are not all the campaign has
    // ("Sin conexión: solo las aplicaciones registradas en este equipo"), written right above
    // the counts, so that the report never reads as complete.
    static QCoro::Task<QString> generateCampaignReport(
        QString campaignName, std::optional<QString> description,
        QList<RegistroVacunacionData> records, std::optional<QDateTime> startDate,
        QString vaccineName, std::optional<QString> partialNotice = std::nullopt);

    struct Summary {
        int total = 0;
        int students = 0;
        std::optional<qint64> mostAppliedDose; // none without records
    };
    // Throws std::runtime_error for a record the report cannot read.
    static Summary summarize(const QList<RegistroVacunacionData>& records);
};
