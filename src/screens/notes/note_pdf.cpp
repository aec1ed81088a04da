/*
 * Turns a clinical note, local or from the cloud, into a printable PDF page flow with its title
 * and file name. fromLocal() and fromCloud() copy the note's fields into one NotePdfContent, and
 * withBody() then reads the diagnosis, consultation type and attachment paths back out of the body
 * text. paintFunction() wraps that content in a callable that draws it from top to bottom through
 * a PdfFlow, which keeps the current height and moves to a new page when needed. The painting
 * therefore makes no distinction between the two sources.
 */
#include "screens/notes/note_pdf.h"

#include "platform/json.h"
#include "platform/safe_path.h"
#include "screens/notes/workspace_cards.h"

#include <QPainter>

namespace NotePdf {
namespace {
constexpr qreal kMargin = 36;
constexpr qreal kKeyColumn = 120;
// Points per millimetre, about 2.83: the 5 mm gap under the heading's rule is about 14.2 points.
constexpr qreal kMillimetre = 72.0 / 25.4;
constexpr qreal kBulletIndent = 12;
const QColor kFooterGrey(117, 117, 117);

using PdfDocument::font;

// The key in bold in its 120-point column, the value wrapping beside it; both start at the
// same line, on the same page.
void rowKV(PdfFlow& flow, const QString& key, const QString& value) {
    const QFont keyFont = font(12, true);
    const QFont valueFont = font(12);
    const QFontMetricsF metrics = flow.canvas().fontMetrics(valueFont);
    // Reserve the first line before reading y(): otherwise the value could move to the next page
    // and leave its key behind.
    flow.ensureSpace(metrics.height());
    const qreal top = flow.y();
    QPainter& p = flow.painter();
    p.save();
    flow.canvas().setFont(keyFont);
    p.setPen(Qt::black);
    // The 4 points less keep the key off the value; the large height lets a wrapped key be
    // measured in full by usedKey.
    const QRectF keyRect(flow.canvas().area().left(), top, kKeyColumn - 4, 1000);
    QRectF usedKey;
    p.drawText(keyRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, key, &usedKey);
    p.restore();
    // Heights compare only within one page. Once the value has run onto another, y() counts from
    // that page's top and the key needs no extra space. On the same page, a key 30 tall beside a
    // value 15 tall adds 15.
    const int pageBefore = flow.canvas().pageCount();
    flow.paragraph(value, valueFont, 0, Qt::black, Qt::AlignLeft, kKeyColumn);
    // A key taller than its value (it never is for these keys) still gets its height.
    if (flow.canvas().pageCount() == pageBefore && flow.y() < top + usedKey.height())
        flow.space(top + usedKey.height() - flow.y());
}

void heading(PdfFlow& flow, const QString& departamento) {
    flow.paragraph(QStringLiteral("ZINTRA Ruzudev – Nota clínica"), font(18, true), 4);
    flow.paragraph(departamento, font(12));
    flow.space(1 * kMillimetre);
    flow.block(1, [](QPainter& p, const QRectF& r) { p.fillRect(r, Qt::black); });
    flow.space(5 * kMillimetre);
}

// A section's bold title, kept on the page of the section's first line.
void sectionTitle(PdfFlow& flow, const QString& title) {
    // Title height, the gap of 4 under it and one body line. The 4 has to match the one passed to
    // paragraph() below.
    flow.ensureSpace(flow.canvas().fontMetrics(font(12, true)).height() + 4 +
                     flow.canvas().fontMetrics(font(12)).height());
    flow.paragraph(title, font(12, true), 4);
}

void bullet(PdfFlow& flow, const QString& text) {
    const QFont f = font(12);
    // As in rowKV(), the space is reserved first so that the dot and the text's first line share a
    // page.
    flow.ensureSpace(flow.canvas().fontMetrics(f).height());
    const qreal top = flow.y();
    QPainter& p = flow.painter();
    p.save();
    flow.canvas().setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRectF(flow.canvas().area().left(), top, kBulletIndent, 100),
               Qt::AlignLeft | Qt::AlignTop, QStringLiteral("•"));
    p.restore();
    flow.paragraph(text, f, 0, Qt::black, Qt::AlignLeft, kBulletIndent);
}

void paint(PdfCanvas& canvas, const NotePdfContent& c) {
    PdfFlow flow(canvas);
    heading(flow, c.departamento);
    flow.space(8);
    rowKV(flow, QStringLiteral("Matrícula"), c.matricula);
    // "N/A" stands for an absent value; an empty string prints as an empty value.
    rowKV(flow, QStringLiteral("Tratante"), c.tratante.value_or(QStringLiteral("N/A")));
    rowKV(flow, QStringLiteral("Fecha"), c.fecha);
    // The diagnosis and consultation rows are left out when absent or blank, so no key is printed
    // without a value.
    if (c.dx && !c.dx->trimmed().isEmpty())
        rowKV(flow, QStringLiteral("Diagnóstico"), c.dx->trimmed());
    if (c.tc && !c.tc->trimmed().isEmpty())
        rowKV(flow, QStringLiteral("Consulta"), c.tc->trimmed());
    flow.space(12);
    sectionTitle(flow, QStringLiteral("Cuerpo"));
    flow.paragraph(c.cuerpo, font(12));
    if (!c.adjuntos.isEmpty()) {
        flow.space(12);
        sectionTitle(flow, QStringLiteral("Adjuntos"));
        for (const QString& path : c.adjuntos)
            bullet(flow, path);
    }
    flow.space(24);
    // The divider and the closing line stay together on one page.
    const qreal footer = 9 + canvas.fontMetrics(font(10)).height();
    // The 9 counted in `footer` is the height of the divider's block below; change both together.
    flow.ensureSpace(footer);
    flow.block(9, [](QPainter& p, const QRectF& r) {
        p.setPen(QPen(QColor(224, 224, 224), 1));
        p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    });
    flow.paragraph(QStringLiteral("Generado por ZINTRA Ruzudev"), font(10), 0, kFooterGrey);
}
} // namespace

// Reads the diagnosis from the first line and the consultation type from the second, each
// independently of the other. Prefixes match in any letter case, but the value keeps its own:
// "DIAGNÓSTICO: Asma" gives "Asma". The 12 and 9 are the prefix lengths, colon included. An empty
// body still splits into one empty line, so first() has something to read.
DxConsulta extractDxConsulta(const QString& body) {
    const QStringList lines = body.split(QLatin1Char('\n'));
    DxConsulta out;
    if (lines.first().toLower().startsWith(QStringLiteral("diagnóstico:")))
        out.dx = lines.first().mid(12).trimmed();
    if (lines.size() >= 2 && lines.at(1).toLower().startsWith(QStringLiteral("consulta:")))
        out.tc = lines.at(1).mid(9).trimmed();
    return out;
}

// Collects the "- " lines after the first "\nAdjuntos:", up to the end of the body.
// "Texto\nAdjuntos:\n- a.pdf\n- b.png" gives "a.pdf" and "b.png"; other lines in between are
// skipped without ending the list. The heading must follow a newline and match in case, so a body
// that starts with it gives no paths.
QStringList extractAdjuntos(const QString& body) {
    const qsizetype at = body.indexOf(QStringLiteral("\nAdjuntos:"));
    if (at < 0)
        return {};
    QStringList paths;
    const QStringList lines = body.mid(at).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (t.startsWith(QStringLiteral("- ")))
            paths.append(t.mid(2));
    }
    return paths;
}

namespace {
// Needs `cuerpo` filled in first, and overwrites dx, tc and adjuntos. The body itself stays whole,
// so these lines are also printed under "Cuerpo".
NotePdfContent withBody(NotePdfContent c) {
    const DxConsulta read = extractDxConsulta(c.cuerpo);
    c.dx = read.dx;
    c.tc = read.tc;
    c.adjuntos = extractAdjuntos(c.cuerpo);
    return c;
}
} // namespace

NotePdfContent fromLocal(const Note& note, const QString& matricula) {
    NotePdfContent c;
    c.matricula = matricula;
    c.departamento = note.departamento;
    c.tratante = note.tratante;
    c.fecha = WorkspaceCards::fmtDate(note.createdAt);
    c.cuerpo = note.cuerpo;
    return withBody(std::move(c));
}

NotePdfContent fromCloud(const NoteData& note, const QString& matricula) {
    NotePdfContent c;
    c.matricula = matricula;
    // Checked in this order so that the key is read only from an object that has it. A missing or
    // null department becomes "-".
    const bool hasDepartamento =
        note.is_object() && note.contains("departamento") && !note["departamento"].is_null();
    c.departamento = hasDepartamento ? Json::memberText(note, "departamento") : QStringLiteral("-");
    c.tratante = Json::memberText(note, "tratante");
    // A cloud note's date is written as the backend gave it.
    c.fecha = Json::memberText(note, "createdAt");
    c.cuerpo = Json::memberText(note, "cuerpo");
    return withBody(std::move(c));
}

PageSetup pageSetup() {
    return PageSetup::letter(kMargin);
}

// The callable owns its copy of the content, so it can run after the caller's note is gone.
PdfPaint paintFunction(NotePdfContent content) {
    return [content = std::move(content)](PdfCanvas& canvas) { paint(canvas, content); };
}

QString title(const NotePdfContent& content) {
    return QStringLiteral("Nota clínica – ") + content.departamento;
}

// Both parts go in unchanged: "123" and "Nutrición" give "nota_123_Nutrición.pdf".
QString fileName(const QString& matricula, const QString& departamento) {
    return QStringLiteral("nota_") + matricula + QLatin1Char('_') + departamento +
           QStringLiteral(".pdf");
}

QString safeFileName(const QString& matricula, const QString& departamento) {
    return SafePath::componentKeepingExtension(fileName(matricula, departamento), 80);
}

} // namespace NotePdf
