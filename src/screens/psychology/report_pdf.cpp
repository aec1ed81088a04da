/*
 * Paints the report of one test result onto PDF pages and names the folder where a student's
 * reports go. paintFunction returns a closure that runs a PdfFlow from the top of the first page
 * to the signature row, adding header, patient box, instrument, optional subscales, two headed
 * text boxes and an optional alert in that order. Fixed boxes are measured first with textHeight
 * and then painted with drawText, and both go through layOutReportText so that the heights agree.
 * Long texts go through TextBox, which splits them by lines over as many pages as they need.
 */
#include "screens/psychology/report_pdf.h"

#include "platform/folders.h"
#include "platform/safe_path.h"
#include "screens/psychology/result_texts.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>

namespace TestReportPdf {

namespace {
const QColor kReportBlue(0x0D, 0x47, 0xA1);
const QColor kReportDarkGrey(0x61, 0x61, 0x61);
const QColor kMidGrey(0xBD, 0xBD, 0xBD);
const QColor kReportGrey(0x75, 0x75, 0x75);

using PdfDocument::font;

// `text` laid out in lines of `width`, between words where it can and inside a word longer
// than the line (an unbroken 80-letter name stays in its box): the one layout both the
// height and the drawing come from. Returns the height of its lines.
qreal layOutReportText(QTextLayout& layout, qreal width, Qt::Alignment align) {
    // The wrap mode must be set before beginLayout, since the lines are broken by the options in
    // force when they are created.
    QTextOption option(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less is raised to 1, so a very narrow column still gets a usable line
        // width.
        line.setLineWidth(qMax<qreal>(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// QTextLayout treats its string as one paragraph, in which a line feed does not start a new line
// but the Unicode line separator does. Without this swap "a\nb" would be measured and drawn on one
// line.
QString reportLayoutText(const QString& text) {
    return QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator);
}

// Height of `text` wrapped into `width`.
qreal textHeight(PdfCanvas& canvas, const QString& text, const QFont& f, qreal width) {
    // The font is converted with deviceFont and the layout is bound to the painter's device
    // exactly as in drawText. If only one of the two changed, measured heights would no longer
    // match what is drawn.
    QTextLayout layout(reportLayoutText(text), canvas.deviceFont(f), canvas.painter().device());
    return layOutReportText(layout, width, Qt::AlignLeft);
}

// Only the width and the top left corner of `r` are used; its height neither clips nor limits the
// text. Callers therefore reserve the height beforehand with textHeight, using the same text, font
// and width.
void drawText(PdfCanvas& canvas, const QRectF& r, const QString& text, const QFont& f,
              const QColor& color, Qt::Alignment align = Qt::AlignLeft) {
    QPainter& p = canvas.painter();
    QTextLayout layout(reportLayoutText(text), canvas.deviceFont(f), p.device());
    layOutReportText(layout, r.width(), align);
    p.save();
    p.setPen(color);
    canvas.drawLayout(layout, r.topLeft());
    p.restore();
}

// An invalid `fill` leaves the inside unpainted, and a `borderWidth` of 0 leaves out the outline,
// in which case `border` is not read. The painter's pen and render hints are restored on the way
// out.
void reportBox(QPainter& p, const QRectF& r, const QColor& fill, const QColor& border,
               qreal borderWidth) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(r, 5, 5);
    if (fill.isValid())
        p.fillPath(path, fill);
    if (borderWidth > 0) {
        p.setPen(QPen(border, borderWidth));
        p.drawPath(path);
    }
    p.restore();
}

// A heading in the section style: 14 points, bold, dark blue.
void reportHeading(PdfFlow& flow, const QString& text) {
    // headedBox and the instrument section measure their headings with this same font to reserve
    // room, so a change of size here has to be made there as well.
    flow.paragraph(text, font(14, true), 0, kReportBlue);
}

// Applied on all four sides, so it counts twice in the line width, in height() and in draw(). Text
// that is 70 high makes a box 90 high.
constexpr qreal kBoxPadding = 10;

// A filled box holding a justified 11-point text, laid out in lines so that a text longer than
// what is left of the page goes on in a box of the same look on the next one: nothing of it
// runs past the page's foot.
class TextBox {
public:
    // The text is broken into lines once, at the flow's width less both paddings. draw() reuses
    // these lines on every page, which relies on the width staying the same from page to page.
    TextBox(PdfFlow& flow, const QString& text)
        : m_flow(flow), m_layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator),
                                 flow.canvas().deviceFont(font(11)),
                                 flow.canvas().painter().device()) {
        QTextOption option(Qt::AlignJustify);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout.setTextOption(option);
        m_layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = m_layout.createLine(); line.isValid();
             line = m_layout.createLine()) {
            line.setLineWidth(flow.width() - 2 * kBoxPadding);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        m_layout.endLayout();
    }

    // Height of the whole box, and of the box holding only its first `lines` lines.
    qreal height(int lines = -1) const {
        const int n = lines < 0 ? m_layout.lineCount() : std::min(lines, m_layout.lineCount());
        qreal h = 0;
        for (int i = 0; i < n; ++i)
            h += m_layout.lineAt(i).height();
        return h + 2 * kBoxPadding;
    }

    // Paints the lines in runs, one box for each page. Each pass gathers the lines from `next` up
    // to `last` that fit, paints their box, advances the flow by its height and starts a new page
    // if lines are left.
    void draw(const QColor& fill) {
        QPainter& p = m_flow.painter();
        int next = 0;
        const int count = m_layout.lineCount();
        while (next < count) {
            // As many lines as fit on this page (at least one on an empty page).
            int last = next;
            qreal linesH = 0;
            while (last < count &&
                   ((last == next && m_flow.y() <= m_flow.canvas().area().top()) ||
                    m_flow.remaining() >=
                        linesH + m_layout.lineAt(last).height() + 2 * kBoxPadding)) {
                linesH += m_layout.lineAt(last).height();
                ++last;
            }
            // Not even one line fits under what is already on the page, so the run starts again at
            // the top of the next one.
            if (last == next) {
                m_flow.newPage();
                continue;
            }
            const qreal top = m_flow.y();
            const QRectF box(m_flow.canvas().area().left(), top, m_flow.width(),
                             linesH + 2 * kBoxPadding);
            reportBox(p, box, fill, QColor(), 0);
            p.save();
            p.setFont(m_flow.canvas().deviceFont(font(11)));
            p.setPen(Qt::black);
            const qreal shift = m_layout.lineAt(next).y();
            for (int i = next; i < last; ++i)
                m_flow.canvas().drawLine(
                    m_layout, m_layout.lineAt(i),
                    QPointF(box.left() + kBoxPadding, top + kBoxPadding - shift));
            p.restore();
            m_flow.space(box.height());
            next = last;
            if (next < count)
                m_flow.newPage();
        }
    }

private:
    // Held by reference, so the flow has to outlive the box.
    PdfFlow& m_flow;
    QTextLayout m_layout;
};

// A section heading, 10 points and its box; the heading never stands alone at the foot of a
// page. The whole box goes with it to the next page when it fits there, and a box longer than
// a page starts under its heading with at least a few lines.
void headedBox(PdfFlow& flow, const QString& title, const QString& text, const QColor& fill) {
    // The heading is measured before anything is painted, because the page break has to come
    // before the heading.
    const qreal headH = textHeight(flow.canvas(), title, font(14, true), flow.width());
    TextBox box(flow, text);
    const qreal page = flow.canvas().area().height();
    const qreal whole = headH + 10 + box.height();
    // On a page 700 high, a heading of 17 with a box of 300 asks for 327 and stays in one piece. A
    // box of 900 cannot, so only the heading, the gap and three lines are reserved, and draw()
    // splits the rest.
    flow.ensureSpace(whole <= page ? whole : headH + 10 + box.height(3));
    reportHeading(flow, title);
    flow.space(10);
    box.draw(fill);
}
} // namespace

PageSetup pageSetup() {
    return PageSetup::a4(32);
}

PdfPaint paintFunction(const TestResult& result, const QString& testName) {
    // Each run creates its own PdfFlow and only reads the captured copies, so the same function
    // can paint the report more than once.
    return [result, testName](PdfCanvas& canvas) {
        PdfFlow flow(canvas);
        const qreal w = flow.width();

        // Header, its rule 20 points under the text.
        flow.paragraph(QStringLiteral("VELMOR"), font(16, true), 0, kReportBlue);
        flow.paragraph(QStringLiteral("Zintra - Brenca"), font(12), 0, kReportDarkGrey);
        flow.paragraph(QStringLiteral("Departamento Psicopedagógico"), font(12), 0,
                       kReportDarkGrey);
        flow.space(20);
        flow.block(2, [](QPainter& p, const QRectF& r) { p.fillRect(r, kReportBlue); });

        flow.space(30);
        flow.paragraph(QStringLiteral("REPORTE DE EVALUACIÓN PSICOLÓGICA"), font(18, true), 0,
                       kReportBlue, Qt::AlignHCenter);
        flow.space(30);

        // Patient box.
        {
            const qreal pad = 15;
            // Two equal columns inside the padding: for w = 530 each is (530 - 30) / 2 = 250 wide.
            const qreal colW = (w - 2 * pad) / 2;
            const QFont body = font(12);
            const QString left1 = QStringLiteral("Nombre: ") + result.nombrePaciente;
            const QString left2 = QStringLiteral("Matrícula: ") + result.matricula;
            const QString right1 = QStringLiteral("Fecha: ") +
                                   result.fechaAplicacion.toString(QStringLiteral("dd/MM/yyyy"));
            const QString right2 = QStringLiteral("Psicólogo: ") + result.psicologo;
            const qreal headH = textHeight(canvas, QStringLiteral("DATOS"), font(14, true), w);
            const qreal l1 = textHeight(canvas, left1, body, colW);
            const qreal l2 = textHeight(canvas, left2, body, colW);
            const qreal r1 = textHeight(canvas, right1, body, colW);
            const qreal r2 = textHeight(canvas, right2, body, colW);
            // The columns stack independently, so the taller one sets the height. A name wrapped
            // to 28 over a matrícula of 14 makes 42 against 28 on the right; with a heading of 17
            // the box is 15 + 17 + 10 + 42 + 15 = 99.
            const qreal colsH = std::max(l1 + l2, r1 + r2);
            const qreal h = pad + headH + 10 + colsH + pad;
            // The painting code captures these heights by reference, so it has to run before this
            // scope ends.
            flow.block(h, [&](QPainter& p, const QRectF& r) {
                reportBox(p, r, QColor(), kMidGrey, 1);
                const QRectF in = r.adjusted(pad, pad, -pad, -pad);
                drawText(canvas, QRectF(in.left(), in.top(), in.width(), headH),
                         QStringLiteral("DATOS DEL PACIENTE"), font(14, true), kReportBlue);
                const qreal y = in.top() + headH + 10;
                drawText(canvas, QRectF(in.left(), y, colW, l1), left1, body, Qt::black);
                drawText(canvas, QRectF(in.left(), y + l1, colW, l2), left2, body, Qt::black);
                drawText(canvas, QRectF(in.left() + colW, y, colW, r1), right1, body, Qt::black);
                drawText(canvas, QRectF(in.left() + colW, y + r1, colW, r2), right2, body,
                         Qt::black);
            });
        }

        flow.space(20);
        // The heading stays with the instrument's name under it.
        flow.ensureSpace(textHeight(canvas, QStringLiteral("INSTRUMENTO"), font(14, true), w) +
                         10 + textHeight(canvas, testName, font(12), w));
        reportHeading(flow, QStringLiteral("INSTRUMENTO APLICADO"));
        flow.space(10);
        flow.paragraph(testName, font(12));
        flow.paragraph(QStringLiteral("Puntuación Total: ") +
                           QString::number(result.puntuacionTotal) + QStringLiteral(" puntos"),
                       font(12));

        // The tests run from left to right: the optional must hold a value before it is read, and
        // the key must exist before the const operator[] is used on it. A result without subscales
        // skips the whole section.
        if (result.datosAdicionales && result.datosAdicionales->contains("subscaleScores") &&
            !(*result.datosAdicionales)["subscaleScores"].is_null()) {
            const OJson& extra = *result.datosAdicionales;
            QString severity;
            // The type is checked first because get<std::string>() throws on a value that is not a
            // string. In that case, or when the key is missing, `severity` stays empty.
            if (extra.contains("severity") && extra["severity"].is_string())
                severity = Json::qt(extra["severity"].get<std::string>());
            flow.space(10);
            flow.paragraph(QStringLiteral("Severidad: ") + severity, font(12, true));
            flow.space(5);
            flow.paragraph(QStringLiteral("Puntuaciones por Subescala:"), font(12, true));
            // dump() writes the value as JSON text, so a score of 12 under the key "A" prints as "
            // • A: 12 puntos".
            for (const auto& item : extra["subscaleScores"].items())
                flow.paragraph(QStringLiteral("  • ") + Json::qt(item.key()) +
                                   QStringLiteral(": ") + Json::qt(item.value().dump()) +
                                   QStringLiteral(" puntos"),
                               font(12));
        }

        flow.space(20);
        headedBox(flow, QStringLiteral("INTERPRETACIÓN CLÍNICA"), result.interpretacion,
                  QColor(0xF5, 0xF5, 0xF5));

        flow.space(20);
        headedBox(flow, QStringLiteral("RECOMENDACIONES"), result.recomendaciones,
                  QColor(0xFF, 0xF3, 0xE0));

        if (result.alertaCritica) {
            flow.space(20);
            const qreal pad = 15;
            const QString title = QStringLiteral("⚠️ ALERTA CRÍTICA");
            const QString text = QStringLiteral(
                "Este resultado requiere atención inmediata y seguimiento especializado");
            // Measured at the box's inner width, which is also the width of `in` below, so the
            // lines break at the same places when drawn.
            const qreal th = textHeight(canvas, title, font(16, true), w - 2 * pad);
            const qreal xh = textHeight(canvas, text, font(12), w - 2 * pad);
            flow.block(pad + th + 5 + xh + pad, [&](QPainter& p, const QRectF& r) {
                reportBox(p, r, QColor(0xFF, 0xCD, 0xD2), QColor(0xE5, 0x73, 0x73), 2);
                const QRectF in = r.adjusted(pad, pad, -pad, -pad);
                drawText(canvas, QRectF(in.left(), in.top(), in.width(), th), title, font(16, true),
                         QColor(0xD3, 0x2F, 0x2F), Qt::AlignHCenter);
                drawText(canvas, QRectF(in.left(), in.top() + th + 5, in.width(), xh), text,
                         font(12), QColor(0xE5, 0x39, 0x35), Qt::AlignHCenter);
            });
        }

        // Closing row: signature on the left, verification code on the right.
        flow.space(40);
        {
            // The signature's column as wide as the name, but never into the code's column:
            // a longer name wraps under the line.
            const qreal rightW = 160;
            // For w = 530 the upper limit is 530 - 160 - 20 = 350. A name 90 wide gets the minimum
            // of 150, one of 240 gets 240, and one of 500 gets 350 and wraps.
            const qreal leftW = std::min<qreal>(
                std::max<qreal>(150,
                                canvas.fontMetrics(font(10)).horizontalAdvance(result.psicologo)),
                w - rightW - 20);
            const qreal nameH = textHeight(canvas, result.psicologo, font(10), leftW);
            const qreal roleH =
                textHeight(canvas, QStringLiteral("Psicólogo Clínico"), font(9), leftW);
            // The signature line of 1, a gap of 5, then the name and the role; the painting below
            // steps through the same amounts.
            const qreal leftH = 1 + 5 + nameH + roleH;
            const qreal labelH =
                textHeight(canvas, QStringLiteral("Código de verificación:"), font(8), 200);
            const qreal codeH = textHeight(canvas, QStringLiteral("X"), font(10, true), 200);
            const qreal rightH = labelH + codeH;
            const qreal h = std::max(leftH, rightH);
            const QString code = TestResultTexts::verificationCode(result);
            flow.block(h, [&](QPainter& p, const QRectF& r) {
                // The shorter column is centred against the taller: with heights of 40 and 24 the
                // second one starts 8 below the top.
                qreal y = r.top() + (h - leftH) / 2;
                const qreal cx = r.left() + leftW / 2;
                p.fillRect(QRectF(cx - 75, y, 150, 1), kReportGrey);
                y += 1 + 5;
                drawText(canvas, QRectF(r.left(), y, leftW, nameH), result.psicologo, font(10),
                         Qt::black, Qt::AlignHCenter);
                y += nameH;
                drawText(canvas, QRectF(r.left(), y, leftW, roleH),
                         QStringLiteral("Psicólogo Clínico"), font(9), kReportGrey,
                         Qt::AlignHCenter);
                qreal ry = r.top() + (h - rightH) / 2;
                const QRectF col(r.right() - rightW, ry, rightW, labelH);
                drawText(canvas, col, QStringLiteral("Código de verificación:"), font(8),
                         kReportGrey, Qt::AlignHCenter);
                ry += labelH;
                drawText(canvas, QRectF(r.right() - rightW, ry, rightW, codeH), code,
                         font(10, true), kReportBlue, Qt::AlignHCenter);
            });
        }
    };
}

// Checking the matrícula and filling `error` are left to matriculaFolder; this function only adds
// the base folder.
std::optional<QString> folderFor(const QString& matricula, QString* error) {
    return SafePath::matriculaFolder(
        Folders::applicationSupport() + QStringLiteral("/tests_psicologicos"), matricula, error);
}

} // namespace TestReportPdf
