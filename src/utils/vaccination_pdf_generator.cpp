/*
 * Turns the vaccination records of a campaign into an A4 PDF in the downloads folder and gives
 * back its path. Before anything is drawn, the records are read twice: rowsOf() makes the finished
 * texts of the table and summarize() the figures of the summary box, sharing the readers for
 * matrícula and dose. The page itself is a closure handed to PdfDocument::writeAsync(); in it
 * PdfFlow gives out the space piece by piece, so the order of the calls is the order on the page.
 * A record of the wrong shape stops the whole report with an exception instead of being left out.
 */
#include "utils/vaccination_pdf_generator.h"

#include "platform/clock.h"
#include "platform/folders.h"
#include "ui/pdf_document.h"

#include <QDir>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTextOption>
#include <stdexcept>

namespace {

// One table line with its cells already as text. rowsOf() fills it by position, so a change in the
// order of the fields must be made there too.
struct Row {
    QString matricula;
    QString estudiante;
    QString vacuna;
    QString dosis;
    QString fecha;
    QString aplicadoPor;
};

using PdfDocument::font;

// fromRgb() ignores the alpha byte and gives an opaque colour, so the plain 0xRRGGBB values used
// below are not read as transparent.
QColor rgb(QRgb value) {
    return QColor::fromRgb(value);
}

std::optional<QString> pdfRecordText(const OJson& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string("El campo \"") + key + "\" de un registro no es texto");
    return Json::qt(it->get<std::string>());
}

// A record without a dose counts as dose 1, in the table and in the summary alike. Only JSON
// integers pass: 2 is accepted, while 2.0 and "2" throw.
qint64 doseOf(const OJson& record) {
    const auto it = record.find("dosis");
    if (it == record.end() || it->is_null())
        return 1;
    if (!it->is_number_integer())
        throw std::runtime_error("La dosis de un registro no es un número entero");
    return it->get<qint64>();
}

// Only a missing or null date reads "N/A"; a text that cannot be parsed throws, so a wrong date
// never reaches the table unnoticed.
QString dateOf(const OJson& record) {
    const auto it = record.find("fechaAplicacion");
    if (it == record.end() || it->is_null())
        return QStringLiteral("N/A");
    if (!it->is_string())
        throw std::runtime_error("La fecha de aplicación de un registro no es texto");
    const QString text = Json::qt(it->get<std::string>());
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        throw std::runtime_error("La fecha de aplicación de un registro no es ISO-8601: " +
                                 text.toStdString());
    // A time written with "Z" or an offset is shown in UTC; one without a zone as written.
    if (parsed.timeSpec() != Qt::LocalTime)
        parsed = parsed.toUTC();
    // The day can differ from the written one: "2026-03-01T00:30:00+02:00" is 22:30 UTC of the day
    // before and prints "28/02/2026", while the same text without the offset prints "01/03/2026".
    return parsed.toString(QStringLiteral("dd/MM/yyyy"));
}

QList<Row> rowsOf(const QList<RegistroVacunacionData>& records) {
    QList<Row> rows;
    for (const OJson& r : records) {
        if (!r.is_object())
            throw std::runtime_error("Un registro no es un objeto");
        // A name not typed at the registration is sent as "": "N/A" as for none.
        QString estudiante = pdfRecordText(r, "nombreEstudiante").value_or(QString());
        if (estudiante.isEmpty())
            estudiante = QStringLiteral("N/A");
        // The values follow the field order of Row. A missing matrícula leaves its cell blank,
        // where a missing vaccine or staff name reads "N/A"; an empty text in those two stays
        // blank, as only the student's name is checked for it.
        rows.append({pdfRecordText(r, "matricula").value_or(QString()), estudiante,
                     pdfRecordText(r, "vacuna").value_or(QStringLiteral("N/A")),
                     QString::number(doseOf(r)), dateOf(r),
                     pdfRecordText(r, "aplicadoPor").value_or(QStringLiteral("N/A"))});
    }
    return rows;
}

} // namespace

// Counts in one pass over the records, then chooses the dose from the counts. It checks the shape
// of each record itself, as it can be called without rowsOf().
VaccinationPdfGenerator::Summary
VaccinationPdfGenerator::summarize(const QList<RegistroVacunacionData>& records) {
    Summary summary;
    summary.total = int(records.size());
    QSet<QString> students;
    bool noMatricula = false;
    QList<qint64> order;      // dose numbers in the order of their first appearance
    // A QHash has no fixed iteration order, so the choice below walks `order` instead; otherwise a
    // tie could fall differently from one run to the next.
    QHash<qint64, int> counts;
    for (const OJson& r : records) {
        if (!r.is_object())
            throw std::runtime_error("Un registro no es un objeto");
        if (const std::optional<QString> m = pdfRecordText(r, "matricula"))
            students.insert(*m);
        else
            noMatricula = true;
        const qint64 dose = doseOf(r);
        if (!counts.contains(dose))
            order.append(dose);
        ++counts[dose];
    }
    // Records without a matrícula cannot be told apart and count together as one student: A, A, B
    // and two without one give 2 + 1 = 3. An empty matrícula is a value of its own in the set.
    summary.students = int(students.size()) + (noMatricula ? 1 : 0);
    // The running choice stays only while its count is strictly greater: a tie goes to the dose
    // that appeared later.
    for (const qint64 dose : order)
        if (!summary.mostAppliedDose || counts.value(dose) >= counts.value(*summary.mostAppliedDose))
            summary.mostAppliedDose = dose;
    // Doses 1, 2, 2, 1 give `order` 1, 2 with two uses each: 1 is taken first, then 2 replaces it
    // because 2 >= 2. With no records the dose stays unset.
    return summary;
}

// The parameters are taken by value because a coroutine outlives the call expression: references
// to the caller's temporaries could dangle once it suspends at the co_await.
QCoro::Task<QString> VaccinationPdfGenerator::generateCampaignReport(
    QString campaignName, std::optional<QString> description,
    QList<RegistroVacunacionData> records, std::optional<QDateTime> startDate,
    QString vaccineName, std::optional<QString> partialNotice) {
    const QString folder = Folders::downloads();
    // mkpath() also succeeds when the folder is already there, so this fails only for an unknown
    // folder or one that cannot be made.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw std::runtime_error("No se pudo acceder al directorio de descargas");
    // Both passes run before the write starts, so a bad record throws while no file has been
    // touched.
    const QList<Row> rows = rowsOf(records);
    const Summary summary = summarize(records);
    // One reading of the clock serves the file name and the printed time, so the two cannot
    // disagree. The name goes down to the second: two reports made within the same second get the
    // same path.
    const QDateTime now = Clock::instance().now();
    const QString path = folder + QStringLiteral("/reporte_vacunacion_") +
                         now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".pdf");
    const QString generated = now.toString(QStringLiteral("dd/MM/yyyy HH:mm"));

    // Captures by value: the closure is moved into the writer and carries its own copies of the
    // rows, the summary and the texts, independent of this coroutine's variables.
    PdfPaint paint = [=](PdfCanvas& canvas) {
        PdfFlow flow(canvas);
        const qreal width = flow.width();
        // Header: the service on the left, the title box on the right.
        flow.block(56, [&](QPainter& p, const QRectF& r) {
            canvas.setFont(font(24, true));
            p.setPen(rgb(0x0D47A1));
            p.drawText(QRectF(r.left(), r.top(), r.width() / 2, 28), Qt::AlignLeft, "PRELDA");
            canvas.setFont(font(12));
            p.setPen(rgb(0x616161));
            p.drawText(QRectF(r.left(), r.top() + 28, r.width() / 2, 15), Qt::AlignLeft, "Prelda");
            canvas.setFont(font(10));
            p.setPen(rgb(0x757575));
            p.drawText(QRectF(r.left(), r.top() + 43, r.width() / 2, 13), Qt::AlignLeft,
                       "ZINTRA Brenca");
            // The box fits its two lines, 8 points of spacing all round.
            const QString title = QStringLiteral("REPORTE DE VACUNACIÓN");
            // Measured through the canvas, with the same fonts the texts are drawn in below, so
            // that the box fits what is really printed.
            const QFontMetricsF titleMetrics = canvas.fontMetrics(font(14, true));
            const QFontMetricsF dateMetrics = canvas.fontMetrics(font(10));
            const qreal inner = qMax(titleMetrics.horizontalAdvance(title),
                                     dateMetrics.horizontalAdvance(generated));
            // Title, a gap of 4, date, and 8 of padding above and below: line heights of 20 and 14
            // would give 20 + 4 + 14 + 16 = 54. The box is set against the right edge and centred
            // in the block's height.
            const qreal height = titleMetrics.height() + 4 + dateMetrics.height() + 16;
            const QRectF box(r.right() - inner - 16, r.center().y() - height / 2, inner + 16,
                             height);
            QPainterPath rounded;
            rounded.addRoundedRect(box, 8, 8);
            p.fillPath(rounded, rgb(0xE1BEE7));
            const QRectF content = box.adjusted(8, 8, -8, -8);
            canvas.setFont(font(14, true));
            p.setPen(rgb(0x4A148C));
            p.drawText(QRectF(content.left(), content.top(), content.width(),
                              titleMetrics.height()),
                       Qt::AlignRight | Qt::AlignTop, title);
            canvas.setFont(font(10));
            p.setPen(rgb(0x7B1FA2));
            p.drawText(QRectF(content.left(), content.top() + titleMetrics.height() + 4,
                              content.width(), dateMetrics.height()),
                       Qt::AlignRight | Qt::AlignTop, generated);
        });
        flow.space(20);
        flow.block(16, [&](QPainter& p, const QRectF& r) {
            p.fillRect(QRectF(r.left(), r.center().y() - 1, r.width(), 2), rgb(0xBA68C8));
        });
        flow.space(16);
        flow.paragraph(QStringLiteral("Campaña: ") + campaignName, font(18, true));
        flow.space(8);
        flow.paragraph(QStringLiteral("Vacuna: ") + vaccineName, font(14), 0, rgb(0x424242));
        // An empty description is treated like none, so no label stands without a text after it.
        if (description && !description->isEmpty()) {
            flow.space(4);
            flow.paragraph(QStringLiteral("Descripción: ") + *description, font(12), 0,
                           rgb(0x616161));
        }
        // Printed as the caller gave it, with no change of time zone; without a start date both
        // the line and its gap are left out.
        if (startDate) {
            flow.space(4);
            flow.paragraph(QStringLiteral("Fecha de inicio: ") +
                               startDate->toString(QStringLiteral("dd/MM/yyyy")),
                           font(12), 0, rgb(0x616161));
        }
        flow.space(20);
        // Counts of a partial list: the notice stands right above them.
        if (partialNotice) {
            flow.paragraph(*partialNotice, font(12, true), 0, rgb(0xE65100));
            flow.space(8);
        }

        // Summary box.
        QList<std::pair<QString, QString>> items{
            {QString::number(summary.total), QStringLiteral("Total de Aplicaciones")},
            {QString::number(summary.students), QStringLiteral("Estudiantes Únicos")}};
        // Unset only when there are no records; the box then shows two figures, and the slots
        // below widen to share its whole width.
        if (summary.mostAppliedDose)
            items.append({QStringLiteral("Dosis ") + QString::number(*summary.mostAppliedDose),
                          QStringLiteral("Dosis más aplicada")});
        flow.block(78, [&](QPainter& p, const QRectF& r) {
            QPainterPath rounded;
            // Drawn half a point inside the block: the outline is 1 wide and centred on its path,
            // so its outer half would otherwise fall outside.
            rounded.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            p.fillPath(rounded, rgb(0xF5F5F5));
            p.setPen(QPen(rgb(0xE0E0E0), 1));
            p.drawPath(rounded);
            const qreal slot = r.width() / items.size();
            for (int i = 0; i < items.size(); ++i) {
                // With 16 of padding above and below, 46 of the 78 are left; the figure (26), the
                // gap (4) and the label (14) take 44 of them.
                const QRectF cell(r.left() + i * slot, r.top() + 16, slot, r.height() - 32);
                canvas.setFont(font(20, true));
                p.setPen(rgb(0x4A148C));
                p.drawText(QRectF(cell.left(), cell.top(), cell.width(), 26), Qt::AlignCenter,
                           items[i].first);
                canvas.setFont(font(10));
                p.setPen(rgb(0x616161));
                p.drawText(QRectF(cell.left(), cell.top() + 30, cell.width(), 14),
                           Qt::AlignCenter, items[i].second);
            }
        });
        flow.space(20);

        // Table: header row once, then one row per record; a page break falls between rows.
        // Each row names its vaccine: two vaccines of one visit are two different rows.
        constexpr int kColumns = 6;
        // A name of the staff ("Enfermera Demo") and a date keep one line each.
        const qreal ratios[kColumns] = {1.7, 2.5, 2.4, 1.1, 1.8, 2.5};
        // The left edge of each column, with the right edge of the table as the extra last entry,
        // all relative to the row's left side. The ratios add up to 12, so a width of 480 would
        // give the edges 0, 68, 168, 264, 308, 380 and 480.
        qreal edges[kColumns + 1] = {0};
        qreal ratioSum = 0;
        for (const qreal r : ratios)
            ratioSum += r;
        for (int c = 0; c < kColumns; ++c)
            edges[c + 1] = edges[c] + width * ratios[c] / ratioSum;
        // Between words where it can, and inside a word longer than its cell (an unbroken
        // name stays in its column); measured and drawn with the same option.
        QTextOption cellOption(Qt::AlignHCenter | Qt::AlignTop);
        cellOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The height of a row is that of its tallest cell plus 8 above and below: cells of 11 and
        // 22 give 38. The font must be set before measuring, and font, cell width and text option
        // must stay the same as in drawRow(), or a text could wrap onto more lines than its row
        // has room for.
        const auto rowHeight = [&](const QStringList& cells, bool header) {
            canvas.setFont(font(header ? 10 : 9, header));
            qreal height = 0;
            for (int c = 0; c < kColumns; ++c) {
                // The height of 10000 only leaves room to wrap freely; the 16 taken off the width
                // are the side paddings of the cell.
                const QRectF bound = canvas.painter().boundingRect(
                    QRectF(0, 0, edges[c + 1] - edges[c] - 16, 10000), cells[c], cellOption);
                height = qMax(height, bound.height());
            }
            return height + 16;
        };
        const auto drawRow = [&](const QStringList& cells, bool header) {
            const QFont f = font(header ? 10 : 9, header);
            // The height is worked out before the block is asked for, so each row is reserved
            // whole and its drawing gets a rectangle of that height.
            flow.block(rowHeight(cells, header), [&](QPainter& p, const QRectF& r) {
                if (header)
                    p.fillRect(r, rgb(0x7B1FA2));
                canvas.setFont(f);
                p.setPen(header ? Qt::white : Qt::black);
                for (int c = 0; c < kColumns; ++c)
                    p.drawText(QRectF(r.left() + edges[c] + 8, r.top() + 8,
                                      edges[c + 1] - edges[c] - 16, r.height() - 16),
                               cells[c], cellOption);
                p.setPen(QPen(rgb(0xBDBDBD), 0.5));
                // Without a brush drawRect() draws only the outline; a fill would cover the texts
                // just drawn.
                p.setBrush(Qt::NoBrush);
                p.drawRect(r);
                // Only the five inner dividers: the outline already gives the outer edges.
                for (int c = 1; c < kColumns; ++c)
                    p.drawLine(QPointF(r.left() + edges[c], r.top()),
                               QPointF(r.left() + edges[c], r.bottom()));
            });
        };
        // The titles are matched to the columns by position alone: this list, cellsOf() and the
        // ratios must keep the same order and the same length as kColumns.
        const QStringList header{QStringLiteral("Matrícula"), QStringLiteral("Estudiante"),
                                 QStringLiteral("Vacuna"),    QStringLiteral("Dosis"),
                                 QStringLiteral("Fecha"),     QStringLiteral("Aplicado por")};
        const auto cellsOf = [](const Row& row) {
            return QStringList{row.matricula, row.estudiante, row.vacuna,
                               row.dosis,     row.fecha,      row.aplicadoPor};
        };
        // The header row never stands alone at the foot of a page: it goes with the first row.
        flow.ensureSpace(rowHeight(header, true) +
                         (rows.isEmpty() ? 0 : rowHeight(cellsOf(rows.first()), false)));
        // With no records the header row is still drawn and is the whole table.
        drawRow(header, true);
        for (const Row& row : rows)
            drawRow(cellsOf(row), false);
        flow.space(30);

        // Footer, once after the table.
        flow.block(16, [&](QPainter& p, const QRectF& r) {
            p.fillRect(QRectF(r.left(), r.center().y() - 0.5, r.width(), 1), rgb(0xBDBDBD));
        });
        flow.space(8);
        // Both texts share one rectangle and differ only in alignment, so they stand on one line
        // at opposite margins.
        flow.block(10, [&](QPainter& p, const QRectF& r) {
            canvas.setFont(font(8));
            p.setPen(rgb(0x757575));
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("PRELDA - Prelda"));
            p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("ZINTRA Brenca"));
        });
        flow.space(4);
        flow.paragraph(QStringLiteral("Este documento fue generado automáticamente. Para "
                                      "verificación, contactar al Tolvane."),
                       font(7), 0, rgb(0x9E9E9E));
    };
    // The coroutine waits here until the writing has ended. `paint` has been moved from and must
    // not be used afterwards.
    const PdfOutcome outcome = co_await PdfDocument::writeAsync(
        path, PageSetup::a4(32), std::move(paint), QStringLiteral("Reporte de vacunación"));
    // The writer reports a failure as a value; it is turned into an exception here, so a caller
    // handles it like the errors above and receives a path only for a report that was written.
    if (!outcome.ok())
        throw std::runtime_error(outcome.error.toStdString());
    co_return path;
}
