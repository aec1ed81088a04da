/*
 * Turns a dental chart into a paginated report. paintFunction() copies the chart and returns a
 * painter that sends the header, patient block, tooth chart, legend, findings and the dentist's
 * texts through one PdfFlow, so the order of its statements is the order on the page. Heights are
 * measured first and passed to flow.block(), then the painting steps down by the same amounts, so
 * a spacing changed in one place has to change in the other. The helpers keep no state between
 * calls and get the canvas or painter passed in.
 */
#include "screens/odontology/odontogram_pdf.h"

#include "platform/folders.h"
#include "platform/safe_path.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <array>

namespace OdontogramPdf {

namespace {
const QColor kBlue(0x0D, 0x47, 0xA1);
const QColor kDarkGrey(0x61, 0x61, 0x61);
const QColor kPdfGrey(0x75, 0x75, 0x75);
const QColor kBorderGrey(0xBD, 0xBD, 0xBD);
const QColor kPaleFill(0xFA, 0xFA, 0xFA);
const QColor kLegendFill(0xE3, 0xF2, 0xFD);
const QColor kDentitionBlue(0x21, 0x96, 0xF3);
const QColor kCrossRed(0xF4, 0x43, 0x36);

// Channels run from 0 to 1, as QColor::fromRgbF expects, unlike the 0 to 255 of the colours above.
struct Rgb {
    qreal r, g, b;
};
// Indexed by the condition's value.
constexpr std::array<Rgb, kToothConditionCount> kPalette{{
    {1.0, 1.0, 1.0},   // healthy
    {0.0, 0.0, 0.0},   // caries
    {0.2, 0.4, 0.8},   // restoration
    {0.9, 0.1, 0.1},   // extraction
    {1.0, 0.5, 0.0},   // endodontics
    {1.0, 0.85, 0.0},  // crown
    {0.6, 0.2, 0.8},   // bridge
    {0.0, 0.8, 0.8},   // implant
    {1.0, 0.4, 0.7},   // fracture
    {0.9, 0.3, 0.0},   // abscess
    {0.5, 0.35, 0.2},  // calculus
    {0.9, 0.5, 0.5},   // gingivitis
    {0.6, 0.6, 0.6},   // mobility
    {0.85, 0.0, 0.0},  // toExtract
}};

constexpr qreal kGapBetweenQuadrants = 30;
constexpr qreal kCellSide = 1.5; // space left and right of each cell

using PdfDocument::font;

qreal lineHeight(PdfCanvas& canvas, const QFont& f) {
    return canvas.fontMetrics(f).height();
}

qreal advance(PdfCanvas& canvas, const QFont& f, const QString& text) {
    return canvas.fontMetrics(f).horizontalAdvance(text);
}

// One line of text at `rect`, cut with an ellipsis when it does not fit.
void drawLine(PdfCanvas& canvas, const QRectF& rect, const QString& text, const QFont& f,
              const QColor& color, Qt::Alignment align = Qt::AlignLeft) {
    QPainter& p = canvas.painter();
    canvas.setFont(f);
    p.setPen(color);
    // The half point of slack keeps a rect measured to the text's own width from gaining an
    // ellipsis through rounding.
    const QString shown =
        canvas.fontMetrics(f).elidedText(text, Qt::ElideRight, rect.width() + 0.5);
    p.drawText(rect, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

// `text` broken into lines no wider than `width`, between words where it can.
QStringList wrapped(PdfCanvas& canvas, const QString& text, const QFont& f, qreal width) {
    // The layout gets the canvas's device and device font, so the breaks are worked out for the
    // page the text is painted on.
    QTextLayout layout(text, canvas.deviceFont(f), canvas.painter().device());
    QTextOption option;
    // A word wider than the column is broken inside the word; breaking between words alone would
    // let it run past the column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // createLine() hands out an invalid line once the text is used up. The width must be set
    // before the next line is created, because it decides how much text the current one takes.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Trimming drops the space at which a line was broken, which would otherwise count towards
        // the next measurement.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // Callers can count on at least one entry, even for an empty text.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// An invalid fill colour leaves the inside unpainted and a border width of 0 leaves out the
// outline. The painter's pen, brush and hints are restored for the caller.
void roundedBox(QPainter& p, const QRectF& r, qreal radius, const QColor& fill,
                const QColor& border, qreal borderWidth) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The border is drawn on the outline; keep it inside the box.
    const qreal in = borderWidth / 2;
    // Half of the pen falls on either side of the path, so a border of 1.5 moves the path in by
    // 0.75 and its outer edge meets the box.
    path.addRoundedRect(r.adjusted(in, in, -in, -in), radius, radius);
    if (fill.isValid())
        p.fillPath(path, fill);
    if (borderWidth > 0) {
        p.setPen(QPen(border, borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.restore();
}

// Items of the given widths laid out in `width` with space between them only (first at the
// left edge, last at the right); the x of each.
std::vector<qreal> spreadBetween(const std::vector<qreal>& widths, qreal width) {
    qreal total = 0;
    for (qreal w : widths)
        total += w;
    // Widths of 100, 100 and 100 in 400 leave 100 over, a gap of 50 and positions 0, 150 and 300.
    // Items too wide for the space get a gap of 0 and run on past it, and a single item stays at
    // the left.
    const qreal gap = widths.size() > 1 ? std::max<qreal>(0, width - total) / qreal(widths.size() - 1) : 0;
    std::vector<qreal> xs;
    qreal x = 0;
    for (qreal w : widths) {
        xs.push_back(x);
        x += w + gap;
    }
    return xs;
}

// Items with equal space around each (half a gap at either end).
std::vector<qreal> spreadAround(const std::vector<qreal>& widths, qreal width) {
    qreal total = 0;
    for (qreal w : widths)
        total += w;
    // Two widths of 100 in 300 give a gap of 50, so the items start at 25 and 175 and 25 is left
    // at the right edge.
    const qreal gap = std::max<qreal>(0, width - total) / qreal(widths.size());
    std::vector<qreal> xs;
    qreal x = gap / 2;
    for (qreal w : widths) {
        xs.push_back(x);
        x += w + gap;
    }
    return xs;
}

// One row of cells centred in `width` at `top`; each cell is its number over its drawing.
void drawRow(PdfCanvas& canvas, const Odontogram& chart, const std::vector<int>& left,
             const std::vector<int>& right, qreal x0, qreal width, qreal top) {
    const QSizeF cell = cellSize(chart.dentitionType);
    const QFont numberFont = font(9, true);
    const qreal numberH = lineHeight(canvas, numberFont);
    // A permanent cell takes 32 + 3 = 35 points, so a row of 16 teeth is 560 + 30 = 590 wide; a
    // deciduous row of 10 is 390 + 30 = 420.
    const qreal cellW = cell.width() + 2 * kCellSide;
    const qreal rowW = qreal(left.size() + right.size()) * cellW + kGapBetweenQuadrants;
    qreal x = x0 + (width - rowW) / 2;
    // The lambda moves x on by one cell after drawing, so the cells appear in the order of the
    // calls and the quadrant gap has to be added between the two loops.
    auto drawCell = [&](int number) {
        // A number the chart does not hold still gets its caption and an empty frame, which keeps
        // the rest of the row in place.
        const Tooth* tooth = chart.tooth(number);
        const QRectF box(x + kCellSide, top + numberH + 2, cell.width(), cell.height());
        drawLine(canvas, QRectF(x, top, cellW, numberH), QString::number(number), numberFont,
                 Qt::black, Qt::AlignHCenter);
        QPainter& p = canvas.painter();
        p.save();
        p.setPen(QPen(kBorderGrey, 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
        p.restore();
        if (tooth)
            drawTooth(p, box, *tooth);
        x += cellW;
    };
    for (int n : left)
        drawCell(n);
    x += kGapBetweenQuadrants;
    for (int n : right)
        drawCell(n);
}

// Mirrors the vertical layout in drawRow(): the number's line, 2 points, then the cell. The frame
// height is reserved from this value, so the two have to use the same font and gap.
qreal rowHeight(PdfCanvas& canvas, DentitionType type) {
    return lineHeight(canvas, font(9, true)) + 2 + cellSize(type).height();
}

void legendItem(PdfCanvas& canvas, qreal x, qreal top, qreal rowH, ToothCondition condition) {
    QPainter& p = canvas.painter();
    // The 14 point square is centred in the row, which needs rowH to be at least 14; the legend
    // block sees to that.
    const QRectF square(x, top + (rowH - 14) / 2, 14, 14);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(paletteColor(condition));
    p.drawRoundedRect(square, 2, 2);
    p.restore();
    const QFont f = font(8);
    const QString label = conditionLabel(condition);
    drawLine(canvas, QRectF(x + 14 + 4, top, advance(canvas, f, label) + 1, rowH), label, f,
             Qt::black);
}

// Must add up the same parts that legendItem() draws: square, gap, label and one spare point. If
// it came out smaller, neighbouring items could overlap.
qreal legendItemWidth(PdfCanvas& canvas, ToothCondition condition) {
    return 14 + 4 + advance(canvas, font(8), conditionLabel(condition)) + 1;
}

// A bold title, 5 points, the text and `after` points: the dentist's own blocks.
void textSection(PdfFlow& flow, const QString& title, const QString& text, qreal after) {
    // A text left empty drops its title and the space after it as well.
    if (text.isEmpty())
        return;
    // The title stays on the page of the text's first line.
    const qreal line = lineHeight(flow.canvas(), font(12));
    flow.ensureSpace(lineHeight(flow.canvas(), font(12, true)) + 5 + line);
    flow.paragraph(title, font(12, true), 5);
    flow.paragraph(text, font(12), after);
}
} // namespace

// The screen passes this setup both when writing the file and when presenting the written report,
// so the two share one page format.
PageSetup pageSetup() {
    return {QPageSize::A4, QPageLayout::Landscape, QMarginsF(20, 16, 20, 16)};
}

// A value outside the table gives white, the same as healthy; a negative one becomes a huge index
// through the cast and ends there too. A condition counted in kToothConditionCount but without a
// row in the table would come out black, since missing array entries are zero.
QColor paletteColor(ToothCondition condition) {
    const auto i = size_t(condition);
    if (i >= kPalette.size())
        return Qt::white;
    return QColor::fromRgbF(float(kPalette[i].r), float(kPalette[i].g), float(kPalette[i].b));
}

QSizeF cellSize(DentitionType type) {
    return type == DentitionType::deciduous ? QSizeF(36, 48) : QSizeF(32, 44);
}

// The name depends on the matrícula and the chart's own time, not on the time of writing, so the
// same chart gives the same name again. The date pattern has no colon or slash, which file names
// may not allow.
QString fileName(const Odontogram& chart) {
    return QStringLiteral("Odontograma_") + chart.matricula + QStringLiteral("_") +
           chart.fecha.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".pdf");
}

QStringList findingsLines(const Odontogram& chart) {
    QStringList lines;
    for (const Tooth& tooth : chart.getProblematicTeeth()) {
        QStringList surfaces;
        // Healthy surfaces are left out, and the others keep the order in which the tooth stores
        // them.
        for (const ToothSurfaceState& s : tooth.surfaces)
            if (s.condition != ToothCondition::healthy)
                surfaces << surfaceLabel(s.surface) + QStringLiteral(": ") +
                                conditionLabel(s.condition);
        lines << QStringLiteral("• Diente ") + QString::number(tooth.fdiNumber) +
                     QStringLiteral(" (") + tooth.name + QStringLiteral("): ") +
                     surfaces.join(QStringLiteral(", "));
    }
    return lines;
}

void drawTooth(QPainter& p, const QRectF& cell, const Tooth& tooth) {
    const qreal W = cell.width();
    const qreal H = cell.height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are relative to the cell's corner, so the shapes below need W and H
    // and not the cell's place on the page.
    p.translate(cell.topLeft());
    // A missing tooth is a cross 3 points inside the cell and its surface conditions are not
    // painted. The early return needs its own restore() to balance the save() above.
    if (!tooth.isPresent) {
        p.setPen(QPen(kCrossRed, 2.5));
        p.drawLine(QPointF(3, 3), QPointF(W - 3, H - 3));
        p.drawLine(QPointF(W - 3, 3), QPointF(3, H - 3));
        p.restore();
        return;
    }
    const qreal cx = W / 2;
    const qreal cy = H / 2;
    // Shapes are fractions of this tooth box. A 32 x 44 cell gives tw = 0.8 * 28 = 22.4 and th =
    // 0.75 * 40 = 30, so the top shape runs from y = 22 - 15 = 7 down to 22 - 3.6 = 18.4.
    const qreal tw = 0.8 * (W - 4);
    const qreal th = 0.75 * (H - 4);
    auto quad = [](QPointF a, QPointF b, QPointF c, QPointF d) {
        QPainterPath path(a);
        path.lineTo(b);
        path.lineTo(c);
        path.lineTo(d);
        path.closeSubpath();
        return path;
    };
    // The shapes stand where the screen has them, and each side carries the surface the
    // screen shows there for this tooth, so paper and screen read alike.
    const std::array<std::pair<ToothSide, QPainterPath>, kToothSurfaceCount> sides{{
        {ToothSide::centre,
         [&] {
             QPainterPath oval;
             oval.addEllipse(QPointF(cx, cy), 0.22 * tw, 0.22 * th);
             return oval;
         }()},
        {ToothSide::top,
         quad({cx - 0.28 * tw, cy - 0.12 * th}, {cx + 0.28 * tw, cy - 0.12 * th},
              {cx + 0.35 * tw, cy - 0.5 * th}, {cx - 0.35 * tw, cy - 0.5 * th})},
        {ToothSide::bottom,
         quad({cx - 0.28 * tw, cy + 0.12 * th}, {cx + 0.28 * tw, cy + 0.12 * th},
              {cx + 0.35 * tw, cy + 0.5 * th}, {cx - 0.35 * tw, cy + 0.5 * th})},
        {ToothSide::left,
         quad({cx - 0.28 * tw, cy - 0.12 * th}, {cx - 0.28 * tw, cy + 0.12 * th},
              {cx - 0.48 * tw, cy + 0.2 * th}, {cx - 0.48 * tw, cy - 0.2 * th})},
        {ToothSide::right,
         quad({cx + 0.28 * tw, cy - 0.12 * th}, {cx + 0.28 * tw, cy + 0.12 * th},
              {cx + 0.48 * tw, cy + 0.2 * th}, {cx + 0.48 * tw, cy - 0.2 * th})},
    }};
    // Filled in surface order, then outlined.
    std::array<QPainterPath, kToothSurfaceCount> shapes;
    // Re-sorts the shapes from side to surface. This relies on surfaceAtSide() giving five
    // different surfaces for the five sides of a tooth; a repeated one would overwrite a shape and
    // leave another slot empty.
    for (const auto& [side, path] : sides)
        shapes[size_t(surfaceAtSide(tooth.fdiNumber, side))] = path;
    // The fill order shows: the oval reaches 0.22 th from the centre while the top and bottom
    // shapes begin at 0.12 th, so whichever surface is filled later covers the overlap.
    for (ToothSurface surface : allToothSurfaces())
        p.fillPath(shapes[size_t(surface)], paletteColor(tooth.surface(surface).condition));
    const QPen outline(Qt::black, 1.2);
    // Outlining in a second pass keeps a neighbour's fill from hiding part of a line already
    // drawn.
    for (const QPainterPath& path : shapes)
        p.strokePath(path, outline);
    p.restore();
}

PdfPaint paintFunction(const Odontogram& source) {
    return [chart = source](PdfCanvas& canvas) {
        // The painters given to flow.block() below capture locals by reference, so they have to
        // run before the scope around them ends.
        PdfFlow flow(canvas);
        const bool deciduous = chart.dentitionType == DentitionType::deciduous;

        // Header: the service on the left, the title and date on the right, then the rule.
        {
            const QFont brand = font(14, true);
            const QFont line = font(11);
            const QFont title = font(18, true);
            const QFont date = font(10);
            const qreal leftH = lineHeight(canvas, brand) + 2 * lineHeight(canvas, line);
            const qreal rightH = lineHeight(canvas, title) + lineHeight(canvas, date);
            const qreal contentH = std::max(leftH, rightH);
            // 12 points of space and the 2 point rule come on top of the taller column; the
            // shorter column is centred against it.
            flow.block(contentH + 12 + 2, [&](QPainter& p, const QRectF& r) {
                qreal y = r.top() + (contentH - leftH) / 2;
                const qreal half = r.width() / 2;
                drawLine(canvas, QRectF(r.left(), y, half, lineHeight(canvas, brand)),
                         QStringLiteral("VELMOR"), brand, kBlue);
                y += lineHeight(canvas, brand);
                drawLine(canvas, QRectF(r.left(), y, half, lineHeight(canvas, line)),
                         QStringLiteral("Zintra"), line, kDarkGrey);
                y += lineHeight(canvas, line);
                drawLine(canvas, QRectF(r.left(), y, half, lineHeight(canvas, line)),
                         QStringLiteral("Departamento de Odontología"), line, kDarkGrey);
                y = r.top() + (contentH - rightH) / 2;
                drawLine(canvas, QRectF(r.left() + half, y, half, lineHeight(canvas, title)),
                         QStringLiteral("ODONTOGRAMA"), title, kBlue, Qt::AlignRight);
                y += lineHeight(canvas, title);
                drawLine(canvas, QRectF(r.left() + half, y, half, lineHeight(canvas, date)),
                         chart.fecha.toString(QStringLiteral("dd/MM/yyyy HH:mm")), date, kPdfGrey,
                         Qt::AlignRight);
                p.fillRect(QRectF(r.left(), r.bottom() - 2, r.width(), 2), kBlue);
            });
        }

        // Patient block: the three items on one line, spread to both ends, while they fit;
        // otherwise each wraps in its own column. A name is never cut: this report is the
        // chart's only lasting record.
        flow.space(10);
        {
            const QFont bold = font(10, true);
            const QFont plain = font(10);
            const std::array<std::pair<QString, QFont>, 3> items{{
                {QStringLiteral("Paciente: ") + chart.nombrePaciente, bold},
                {QStringLiteral("Matrícula: ") + chart.matricula, plain},
                {QStringLiteral("Dentista: ") + chart.dentista, plain},
            }};
            // 12 points of padding on either side of the box; the painting below adds the left 12
            // back to the x positions.
            const qreal inner = flow.width() - 24;
            constexpr qreal kMinGap = 12;
            std::vector<qreal> widths;
            for (const auto& [text, f] : items)
                widths.push_back(advance(canvas, f, text) + 1);
            // With 700 available, widths of 500, 100 and 200 need 824 and do not fit. The
            // enrolment keeps 100, the dentist is held to 175 and the patient gets 700 - 275 - 24
            // = 401. spreadBetween() then finds 24 left over and puts the minimum gap of 12
            // between the columns.
            if (widths[0] + widths[1] + widths[2] + 2 * kMinGap > inner) {
                // The enrolment and the dentist keep up to a quarter each, the patient the rest.
                widths[1] = std::min(widths[1], inner / 4);
                widths[2] = std::min(widths[2], inner / 4);
                widths[0] = inner - widths[1] - widths[2] - 2 * kMinGap;
            }
            std::vector<QStringList> lines;
            int most = 1;
            for (size_t i = 0; i < items.size(); ++i) {
                lines.push_back(wrapped(canvas, items[i].first, items[i].second, widths[i]));
                most = std::max(most, int(lines.back().size()));
            }
            const qreal textH = lineHeight(canvas, bold);
            // The item with the most lines sets the height, plus 8 points above and below. The
            // bold line height serves for the plain items too, so lines in the three columns stay
            // level.
            flow.block(most * textH + 16, [&](QPainter& p, const QRectF& r) {
                roundedBox(p, r, 5, kPaleFill, kBorderGrey, 1);
                const std::vector<qreal> xs = spreadBetween(widths, inner);
                for (size_t i = 0; i < items.size(); ++i) {
                    qreal y = r.top() + 8;
                    for (const QString& line : lines[i]) {
                        drawLine(canvas, QRectF(r.left() + 12 + xs[i], y, widths[i] + 1, textH),
                                 line, items[i].second, Qt::black);
                        y += textH;
                    }
                }
            });
        }

        flow.space(12);
        flow.paragraph(QStringLiteral("ODONTOGRAMA VISUAL"), font(14, true), 15, kBlue);
        flow.paragraph(deciduous ? QStringLiteral("DENTICIÓN DECIDUA (20 dientes - FDI 51-85)")
                                 : QStringLiteral("DENTICIÓN PERMANENTE (32 dientes - FDI 11-48)"),
                       font(10, true), 10, kDentitionBlue, Qt::AlignHCenter);
        flow.paragraph(QStringLiteral("ARCADA SUPERIOR"), font(10), 10, kPdfGrey, Qt::AlignHCenter);

        // The chart frame with both arches and the midline bar between them.
        {
            const ChartRows rows = chartRows(chart.dentitionType);
            const qreal rowH = rowHeight(canvas, chart.dentitionType);
            const qreal barW = deciduous ? 420 : 640;
            // The sum follows the painter's steps down the frame: padding, upper row, space, the 3
            // point bar, space, lower row, padding.
            const qreal frameH = 14 + rowH + 14 + 3 + 14 + rowH + 14;
            flow.block(frameH, [&](QPainter& p, const QRectF& r) {
                roundedBox(p, r, 8, kPaleFill, kBlue, 1.5);
                const qreal x0 = r.left() + 12;
                const qreal inner = r.width() - 24;
                qreal y = r.top() + 14;
                drawRow(canvas, chart, rows.upperLeft, rows.upperRight, x0, inner, y);
                y += rowH + 14;
                QPainterPath bar;
                bar.addRoundedRect(QRectF(x0 + (inner - barW) / 2, y, barW, 3), 2, 2);
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.fillPath(bar, kBlue);
                p.restore();
                y += 3 + 14;
                drawRow(canvas, chart, rows.lowerLeft, rows.lowerRight, x0, inner, y);
            });
        }

        flow.space(10);
        flow.paragraph(QStringLiteral("ARCADA INFERIOR"), font(10), 10, kPdfGrey, Qt::AlignHCenter);

        // Legend: the palette in two rows of seven.
        {
            const QFont titleFont = font(10, true);
            const qreal titleH = lineHeight(canvas, titleFont);
            // An item row is at least as tall as its 14 point colour square, even when the label
            // font is lower.
            const qreal itemH = std::max<qreal>(14, lineHeight(canvas, font(8)));
            const qreal h = 8 + titleH + 6 + itemH + 4 + itemH + 8;
            flow.block(h, [&](QPainter& p, const QRectF& r) {
                roundedBox(p, r, 6, kLegendFill, kBlue, 1);
                const qreal x0 = r.left() + 8;
                const qreal inner = r.width() - 16;
                qreal y = r.top() + 8;
                drawLine(canvas, QRectF(x0, y, inner, titleH),
                         QStringLiteral("LEYENDA DE CONDICIONES:"), titleFont, kBlue);
                y += titleH + 6;
                const auto& all = allToothConditions();
                // The indices run from 0 to 6 and from 7 to 13, so the two rows show exactly 14
                // conditions. A longer list would need another row here and in the height above.
                for (int half = 0; half < 2; ++half) {
                    std::vector<qreal> widths;
                    for (int i = 0; i < 7; ++i)
                        widths.push_back(legendItemWidth(canvas, all[size_t(half * 7 + i)]));
                    const std::vector<qreal> xs = spreadAround(widths, inner);
                    for (int i = 0; i < 7; ++i)
                        legendItem(canvas, x0 + xs[size_t(i)], y, itemH,
                                   all[size_t(half * 7 + i)]);
                    y += itemH + 4;
                }
            });
        }

        flow.space(10);
        flow.paragraph(QStringLiteral("Hallazgos Clínicos Detallados:"), font(11, true), 6, kBlue);
        for (const QString& line : findingsLines(chart))
            flow.paragraph(line, font(10), 4);
        flow.space(20);

        textSection(flow, QStringLiteral("Diagnóstico:"), chart.diagnostico, 15);
        textSection(flow, QStringLiteral("Plan de Tratamiento:"), chart.planTratamiento, 15);
        textSection(flow, QStringLiteral("Observaciones:"), chart.observacionesGenerales, 0);
    };
}

// Writing the report and reportPath() on the screen both get the folder from here, so the path
// shown to the user is the one written to.
std::optional<QString> folderFor(const QString& matricula, QString* error) {
    return SafePath::matriculaFolder(
        Folders::applicationSupport() + QStringLiteral("/odontogramas"), matricula, error);
}

} // namespace OdontogramPdf
