#include "ui/pdf_document.h"

#include "modules/print/print.h"
#include "platform/lazy_module.h"
#include "ui/dialogs.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QRawFont>
#include <QRegularExpression>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QDialog>
// The printer is made and printed by the print module; painting on it needs only its type.
#include <QPrinter>
#include <QSaveFile>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <vector>
#include <qcoro/qcorofuture.h>

namespace {
// The monochrome font for the signs the text face lacks (installed by scripts/install-deps).
constexpr char kSignFamily[] = "Symbola";
} // namespace

QPageLayout PageSetup::layout() const {
    return QPageLayout(QPageSize(size), orientation, margins, QPageLayout::Point);
}

PdfCanvas::PdfCanvas(QPainter& painter, QPagedPaintDevice& device)
    : m_painter(painter), m_device(device) {
    const QPageLayout layout = device.pageLayout();
    const QRectF paint = layout.paintRect(QPageLayout::Point);
    m_area = QRectF(QPointF(0, 0), paint.size());
    // The painter's origin is already the top-left of the paint rectangle; only the scale
    // from device pixels to points is needed (1 on a 72-dpi PDF writer).
    const qreal sx = device.logicalDpiX() / 72.0;
    const qreal sy = device.logicalDpiY() / 72.0;
    m_painter.scale(sx, sy);
    m_fontScale = 72.0 / device.logicalDpiY();
}

QFont PdfCanvas::deviceFont(const QFont& font) const {
    if (qFuzzyCompare(m_fontScale, 1.0))
        return font;
    QFont scaled(font);
    if (font.pointSizeF() > 0)
        scaled.setPointSizeF(font.pointSizeF() * m_fontScale);
    return scaled;
}

void PdfCanvas::setFont(const QFont& font) { m_painter.setFont(deviceFont(font)); }

QFontMetricsF PdfCanvas::fontMetrics(const QFont& font) const {
    return QFontMetricsF(deviceFont(font), m_painter.device());
}

void PdfCanvas::newPage() {
    m_device.newPage();
    ++m_pages;
}

namespace PdfDocument {

namespace {
// "Helvetica" as fontconfig resolves it (DejaVu Sans on Debian). Naming the resolved family
// keeps it first when a fallback family is listed after it.
QString textFamily() {
    static const QString family = QFontInfo(QFont(QStringLiteral("Helvetica"))).family();
    return family;
}
} // namespace

QFont font(qreal points, bool bold) {
    QFont f;
    // Signs the text face lacks (🚨, ✅) come from a monochrome font: the colour emoji font
    // that the screen uses is embedded in a PDF but draws nothing there.
    f.setFamilies({textFamily(), QString::fromLatin1(kSignFamily)});
    f.setPointSizeF(points);
    f.setBold(bold);
    // Without shaping no "fi"/"fl" ligature glyph is written, so the text copied or searched
    // from the file reads as typed.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

namespace {

PrintHook& printHook() {
    static PrintHook hook;
    return hook;
}

QString errorOf(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}

// The signs beyond the first 65536 code points that the system's texts use. Qt writes no
// text-layer entry for such a character, so a copied or searched 🚨 would be lost; drawing
// these first, off the page, gives them known glyph numbers in the sign font, which
// completeTextLayer() then maps.
const char32_t kWideSigns[] = {
    U'🚨', U'📊', U'🔍', U'💡', U'📋', U'📝', U'📅', U'💉', U'🔄', U'💾', U'🌐', U'🔐',
    U'📦', U'🚀', U'🗑', U'📴', U'🏁', U'🚫', U'🚪', U'🔥', U'🔑', U'🔎', U'📥', U'👤',
    U'👋', U'🐛', U'🎯', U'🌍',
};

// Those of kWideSigns that the sign font has, in that order: a sign it lacks would be drawn
// from another font and leave no glyph number behind.
const std::vector<char32_t>& primedSigns() {
    static const std::vector<char32_t> signs = [] {
        std::vector<char32_t> list;
        const QRawFont sign = QRawFont::fromFont(
            [] {
                QFont f(QString::fromLatin1(kSignFamily));
                f.setPointSizeF(12);
                return f;
            }());
        if (sign.isValid() && sign.familyName() == QString::fromLatin1(kSignFamily))
            for (char32_t c : kWideSigns)
                if (sign.supportsCharacter(uint(c)))
                    list.push_back(c);
        return list;
    }();
    return signs;
}

QString wideSigns() {
    QString text;
    for (char32_t c : primedSigns())
        text += QString::fromUcs4(&c, 1);
    return text;
}

// Paints the whole document on `device`; the painter ends before the device is finished.
PdfOutcome render(QIODevice& out, const PageSetup& setup, const PdfPaint& paint,
                  const QString& title, bool primeSigns = false) {
    PdfOutcome outcome;
    QPdfWriter writer(&out);
    writer.setResolution(72);
    writer.setPageLayout(setup.layout());
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("ZINTRA BRENCA"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        outcome.error = QStringLiteral("No se pudo preparar el documento PDF.");
        return outcome;
    }
    try {
        PdfCanvas canvas(painter, writer);
        if (primeSigns) {
            painter.save();
            canvas.setFont(font(12));
            // Far outside the page: readers neither show nor extract it.
            painter.drawText(QPointF(-10000, -10000), wideSigns());
            painter.restore();
        }
        paint(canvas);
        outcome.pageCount = canvas.pageCount();
    } catch (...) {
        outcome.error = QStringLiteral("No se pudo generar el PDF: ") + errorOf(std::current_exception());
    }
    painter.end();
    return outcome;
}

// The object `number` of `pdf`: from "N 0 obj" to its "endobj"; empty when missing.
QByteArray objectText(const QByteArray& pdf, int number) {
    const QByteArray head = "\n" + QByteArray::number(number) + " 0 obj";
    const qsizetype start = pdf.indexOf(head);
    if (start < 0)
        return {};
    const qsizetype end = pdf.indexOf("endobj", start);
    return end < 0 ? QByteArray() : pdf.mid(start + 1, end - start - 1);
}

// The UTF-16 of `c` in CMap hex.
QByteArray utf16Hex(char32_t c) {
    const QString s = QString::fromUcs4(&c, 1);
    QByteArray hex;
    for (QChar unit : s)
        hex += QByteArray::number(unit.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex;
}

// Adds the text-layer entries of the primed wide signs (glyphs 1, 2, ... of the sign font, in
// kWideSigns order) to the sign font's ToUnicode map, as an incremental update that leaves the
// bytes Qt wrote untouched. A document whose sign font is not found is returned as it is.
QByteArray completeTextLayer(const QByteArray& pdf) {
    static const QRegularExpression type0(
        QStringLiteral("/Subtype /Type0\\s*/BaseFont /\\S*%1[^>]*?/ToUnicode (\\d+) 0 R")
            .arg(QString::fromLatin1(kSignFamily)));
    const QString text = QString::fromLatin1(pdf);
    const QRegularExpressionMatch font = type0.match(text);
    if (!font.hasMatch())
        return pdf;
    const int number = font.captured(1).toInt();
    const QByteArray object = objectText(pdf, number);
    const qsizetype body = object.indexOf("stream\n");
    const qsizetype bodyEnd = object.lastIndexOf("endstream");
    const qsizetype mapEnd = object.lastIndexOf("endcmap");
    static const QRegularExpression trailerRe(
        QStringLiteral("trailer\\s*<<(.*?)>>\\s*startxref\\s*(\\d+)\\s*%%EOF\\s*$"),
        QRegularExpression::DotMatchesEverythingOption);
    // The writer puts one trailer, at the end; streams before it may hold any bytes.
    const QRegularExpressionMatch trailer =
        trailerRe.match(text, qMax<qsizetype>(0, text.lastIndexOf(QLatin1String("trailer"))));
    if (body < 0 || bodyEnd < body || mapEnd < body || !trailer.hasMatch())
        return pdf;
    QByteArray cmap = object.mid(body + 7, bodyEnd - body - 7);
    QByteArray entries;
    int cid = 1;
    for (char32_t c : primedSigns())
        entries += "<" + QByteArray::number(cid++, 16).rightJustified(4, '0') + "> <" +
                   utf16Hex(c) + ">\n";
    const qsizetype at = cmap.lastIndexOf("endcmap");
    // A CMap section holds at most 100 entries; the list is shorter.
    cmap.insert(at, QByteArray::number(cid - 1) + " beginbfchar\n" + entries + "endbfchar\n");

    const QString dict = trailer.captured(1);
    static const QRegularExpression sizeRe(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression rootRe(QStringLiteral("/Root\\s+(\\d+ \\d+ R)"));
    static const QRegularExpression infoRe(QStringLiteral("/Info\\s+(\\d+ \\d+ R)"));
    const QRegularExpressionMatch size = sizeRe.match(dict);
    const QRegularExpressionMatch root = rootRe.match(dict);
    if (!size.hasMatch() || !root.hasMatch())
        return pdf;
    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    const qsizetype offset = out.size();
    out += QByteArray::number(number) + " 0 obj\n<< /Length " + QByteArray::number(cmap.size()) +
           " >>\nstream\n" + cmap + "endstream\nendobj\n";
    const qsizetype xref = out.size();
    out += "xref\n" + QByteArray::number(number) + " 1\n" +
           QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + size.captured(1).toLatin1() + " /Root " +
           root.captured(1).toLatin1();
    const QRegularExpressionMatch info = infoRe.match(dict);
    if (info.hasMatch())
        out += " /Info " + info.captured(1).toLatin1();
    out += " /Prev " + trailer.captured(2).toLatin1() + " >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The document's bytes. When the sign font was needed the document is painted again with the
// wide signs primed, so that they keep their characters in the text layer.
PdfOutcome renderBytes(const PageSetup& setup, const PdfPaint& paint, const QString& title) {
    QByteArray data;
    PdfOutcome outcome;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        outcome = render(buffer, setup, paint, title);
    }
    if (!outcome.ok())
        return outcome;
    if (!primedSigns().empty() && (data.contains(QByteArray("/BaseFont /") + kSignFamily) ||
                                   data.contains(QByteArray("+") + kSignFamily))) {
        QByteArray primed;
        PdfOutcome again;
        {
            QBuffer buffer(&primed);
            buffer.open(QIODevice::WriteOnly);
            again = render(buffer, setup, paint, title, true);
        }
        if (again.ok()) {
            outcome = again;
            data = completeTextLayer(primed);
        }
    }
    outcome.bytes = std::move(data);
    return outcome;
}

} // namespace

PdfOutcome write(const QString& path, const PageSetup& setup, const PdfPaint& paint,
                 const QString& title) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {QStringLiteral("No se pudo crear el archivo %1: %2")
                    .arg(QFileInfo(path).fileName(), file.errorString())};
    }
    PdfOutcome outcome = renderBytes(setup, paint, title);
    if (!outcome.ok()) {
        file.cancelWriting();
        return outcome;
    }
    const QByteArray data = std::move(outcome.bytes);
    outcome.bytes.clear();
    if (file.write(data) != data.size() || !file.commit()) {
        outcome.error = QStringLiteral("No se pudo guardar el archivo %1: %2")
                            .arg(QFileInfo(path).fileName(), file.errorString());
        outcome.pageCount = 0;
    }
    return outcome;
}

PdfOutcome bytes(const PageSetup& setup, const PdfPaint& paint, const QString& title) {
    return renderBytes(setup, paint, title);
}

QCoro::Task<PdfOutcome> writeAsync(QString path, PageSetup setup, PdfPaint paint, QString title) {
    auto work = [path, setup, paint, title] { return write(path, setup, paint, title); };
    co_return co_await QtConcurrent::run(work);
}

QCoro::Task<PdfOutcome> writeInFolderAsync(QString folder, QString shownFolder, QString fileName,
                                           PageSetup setup, PdfPaint paint, QString title) {
    if (!QDir().mkpath(folder)) {
        PdfOutcome failed;
        failed.error = QStringLiteral("no se pudo crear la carpeta ") + shownFolder;
        co_return failed;
    }
    co_return co_await writeAsync(folder + QLatin1Char('/') + fileName, setup, paint, title);
}

QCoro::Task<PdfOutcome> bytesAsync(PageSetup setup, PdfPaint paint, QString title) {
    auto work = [setup, paint, title] { return bytes(setup, paint, title); };
    co_return co_await QtConcurrent::run(work);
}

int paintOn(QPrinter& printer, const PdfPaint& paint) {
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("No se pudo preparar la impresión.");
    int pages = 0;
    try {
        PdfCanvas canvas(painter, printer);
        paint(canvas);
        pages = canvas.pageCount();
    } catch (...) {
        painter.end();
        throw;
    }
    painter.end();
    return pages;
}

QCoro::Task<bool> printWithPreview(QWidget* parent, PageSetup setup, PdfPaint paint,
                                   QString jobName) {
    // Qt Print Support comes with the module, the first time something is printed.
    const auto module = reinterpret_cast<GetPrintModule>(
        LazyModule::resolve(kPrintModule, kGetPrintModule, kPrintLayout));
    if (!module)
        throw std::runtime_error(
            ("No se pudo abrir la vista previa de impresión: " + LazyModule::failureText() + ".")
                .toStdString());
    const PrintModule* print = module();
    const std::shared_ptr<QPrinter> printer(print->makePrinter(setup.layout(), jobName),
                                            print->deletePrinter);
    if (const PrintHook& hook = printHook()) {
        if (!hook(*printer))
            co_return false;
        paintOn(*printer, paint);
        co_return true;
    }
    QPointer<QDialog> dialog =
        print->makePreview(printer.get(), parent, jobName, [paint](QPrinter* p) {
            try {
                paintOn(*p, paint);
            } catch (...) {
                // The preview then shows what was painted so far; the error already reached
                // the caller of write() for the same document.
            }
        });
    const int result = co_await awaitDialog(dialog);
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

void setPrintHook(PrintHook hook) {
    printHook() = std::move(hook);
}

} // namespace PdfDocument

PdfFlow::PdfFlow(PdfCanvas& canvas) : m_canvas(canvas), m_y(canvas.area().top()) {}

void PdfFlow::ensureSpace(qreal height) {
    if (m_y > m_canvas.area().top() && height > remaining())
        newPage();
}

void PdfFlow::newPage() {
    m_canvas.newPage();
    m_y = m_canvas.area().top();
    // A header that itself overflows must not start yet another break from inside the hook.
    if (onNewPage && !m_inBreak) {
        m_inBreak = true;
        onNewPage(*this);
        m_inBreak = false;
    }
}

void PdfFlow::space(qreal points) {
    m_y += points;
}

qreal PdfFlow::paragraph(const QString& text, const QFont& font, qreal spaceAfter,
                         const QColor& color, Qt::Alignment align, qreal indent) {
    QPainter& p = painter();
    p.save();
    const QFont drawn = m_canvas.deviceFont(font);
    p.setFont(drawn);
    p.setPen(color);
    const qreal lineWidth = qMax<qreal>(1, width() - indent);
    qreal used = 0;
    // QTextLayout measures in the painter's device, so the lines are laid out for it.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& source : lines) {
        QTextLayout layout(source, drawn, p.device());
        QTextOption option(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal lineY = 0;
        QList<QTextLine> laid;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, lineY));
            lineY += line.height();
            laid.append(line);
        }
        layout.endLayout();
        if (laid.isEmpty()) { // an empty line still takes its height
            const qreal h = m_canvas.fontMetrics(font).height();
            ensureSpace(h);
            m_y += h;
            used += h;
            continue;
        }
        for (const QTextLine& line : laid) {
            const qreal before = m_y;
            ensureSpace(line.height());
            if (m_y < before) { // a page break: the painter's font and pen were kept
                p.setFont(drawn);
                p.setPen(color);
            }
            line.draw(&p, QPointF(m_canvas.area().left() + indent, m_y - line.y()));
            m_y += line.height();
            used += line.height();
        }
    }
    p.restore();
    m_y += spaceAfter;
    return used + spaceAfter;
}

void PdfFlow::block(qreal height, const std::function<void(QPainter&, const QRectF&)>& paint) {
    ensureSpace(height);
    const QRectF rect(m_canvas.area().left(), m_y, width(), height);
    QPainter& p = painter();
    p.save();
    paint(p, rect);
    p.restore();
    m_y += height;
}
