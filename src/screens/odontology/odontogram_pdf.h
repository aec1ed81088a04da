#pragma once

#include "models/odontogram_model.h"
#include "ui/pdf_document.h"

#include <QColor>
#include <QString>
#include <optional>

// The dental chart report: A4 landscape, one flowing section; the chart is drawn surface by
// surface with the report's own palette, then the legend, the findings and the dentist's texts.
namespace OdontogramPdf {

PageSetup pageSetup();

// The report's colour of a condition (not the screen's).
QColor paletteColor(ToothCondition condition);

// Cell of one tooth drawing in points: 32 x 44 (permanent) or 36 x 48 (deciduous).
QSizeF cellSize(DentitionType type);

// "Odontograma_" + matrícula + "_" + the chart's creation time as yyyyMMdd_HHmmss + ".pdf".
QString fileName(const Odontogram& chart);

// One findings line per problematic tooth, in chart order:
// "• Diente 11 (Incisivo Central): Oclusal: Caries, Mesial: Caries".
QStringList findingsLines(const Odontogram& chart);

// Paints the report of a copy of `chart`, so it may run on a worker thread.
PdfPaint paintFunction(const Odontogram& chart);

// Draws one tooth into `cell` (page coordinates, y down), each surface on the side where the
// screen's chart has it for that tooth (surfaceAtSide).
void drawTooth(QPainter& painter, const QRectF& cell, const Tooth& tooth);

// application support / "odontogramas" / matrícula; none when the matrícula cannot be one
// folder name as it is (`error` then says why).
std::optional<QString> folderFor(const QString& matricula, QString* error);

} // namespace OdontogramPdf
