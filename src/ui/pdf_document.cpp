#include "ui/pdf_document.h"

#include "modules/print/print.h"
#include "platform/lazy_module.h"
#include "ui/dialogs.h"
#include "ui/pdf_text_face.h"
#include "ui/pdf_text_layer.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QGlyphRun>
#include <QHash>
#include <QMutex>
#include <QPainterPath>
#include <QRawFont>
#include <QtEndian>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QDialog>
// The printer is made and printed by the print module; painting on it needs only its type.
#include <QPrinter>
#include <QSaveFile>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <exception>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace {
// The fonts that draw what the text face lacks, in this order (all installed by
// scripts/install-deps): the monochrome signs of Symbola, then GNU Unifont, which has a glyph
// for nearly every character (its second family for those beyond U+FFFF), so that no
// character a user types is drawn as an empty box. They are named here rather than left to
// the system's fallback, which would put the colour emoji font first.
const char* const kFallbackFamilies[] = {"Symbola", "Unifont", "Unifont Upper"};
// The first of them, whose glyphs PdfCanvas::drawLine leaves to the text layer to draw.
const char* const kSignFamily = kFallbackFamilies[0];

// The outlines of the sign font's glyphs, kept for the process (PDFs are painted on worker
// threads): at 1000 pixels to the em, with the origin on the baseline (the documents' fonts
// are not hinted, so an outline is the same at every size).
struct PdfSignOutlines {
    QMutex mutex;
    QHash<QPair<QString, quint32>, QPainterPath> paths; // (family and style, glyph)
};

constexpr qreal kSignOutlinePixels = 1000;

QPainterPath pdfSignOutline(const QRawFont& font, quint32 glyph) {
    static PdfSignOutlines outlines;
    const QPair<QString, quint32> key(font.familyName() + QLatin1Char('/') + font.styleName(),
                                      glyph);
    const QMutexLocker lock(&outlines.mutex);
    auto it = outlines.paths.constFind(key);
    if (it == outlines.paths.cend()) {
        QRawFont unit(font);
        unit.setPixelSize(kSignOutlinePixels);
        it = outlines.paths.insert(key, unit.pathForGlyph(glyph));
    }
    return *it;
}

// Whether Qt emboldens `font` itself (a bold text drawn from a font with no bold face): it
// then paints each glyph twice, the second half a line's thickness to the right.
bool pdfSynthesizedBold(const QRawFont& font) {
    if (font.weight() < QFont::DemiBold)
        return false;
    const QByteArray os2 = font.fontTable("OS/2");
    return os2.size() >= 6 && qFromBigEndian<quint16>(os2.constData() + 4) < QFont::DemiBold;
}
} // namespace

QPageLayout PageSetup::layout() const {
    return QPageLayout(QPageSize(size), orientation, margins, QPageLayout::Point);
}

PdfCanvas::PdfCanvas(QPainter& painter, QPagedPaintDevice& device,
                     QList<PdfTextLayer::Sign>* signs)
    : m_painter(painter), m_device(device), m_signs(signs) {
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

void PdfCanvas::drawLine(const QTextLayout& layout, const QTextLine& line,
                         const QPointF& position) {
    // Stand-ins only where the text layer will turn them into signs, and only for what that
    // can show as drawn: a plain colour at full opacity. Elsewhere (the print preview) Qt
    // draws the line itself, embedding the sign font.
    const QBrush ink = m_painter.pen().brush();
    if (!m_signs || ink.style() != Qt::SolidPattern || m_painter.opacity() < 1) {
        line.draw(&m_painter, position);
        return;
    }
    // The characters the text face lacks in one of its weights: only those may come from the
    // sign font. A line with none is drawn as Qt draws it. The two faces are made once and
    // kept (never destroyed: not after the application's fonts are gone); one painting at a
    // time asks them.
    static QMutex facesMutex;
    static const QRawFont* const regular = new QRawFont(QRawFont::fromFont(PdfDocument::font(12)));
    static const QRawFont* const bold =
        new QRawFont(QRawFont::fromFont(PdfDocument::font(12, true)));
    const QString text = layout.text();
    const qsizetype end = qMin<qsizetype>(text.size(), line.textStart() + line.textLength());
    QList<QPair<int, int>> lacking; // (start, length) of each character
    {
        const QMutexLocker lock(&facesMutex);
        for (qsizetype i = line.textStart(); i < end; ++i) {
            const QChar unit = text.at(i);
            // Below U+2000 the text face draws what the sign font would (a character it
            // lacked there would only be left to Qt, which embeds the sign font for it).
            if (unit.unicode() < 0x2000)
                continue;
            const bool pair =
                unit.isHighSurrogate() && i + 1 < end && text.at(i + 1).isLowSurrogate();
            const char32_t c =
                pair ? QChar::surrogateToUcs4(unit, text.at(i + 1)) : char32_t(unit.unicode());
            if (!regular->supportsCharacter(c) || !bold->supportsCharacter(c))
                lacking.append({int(i), pair ? 2 : 1});
            if (pair)
                ++i;
        }
    }
    const QString signFamily = QString::fromLatin1(kSignFamily);
    QList<QPair<int, QGlyphRun>> signs; // each sign's character and its glyphs
    for (const auto& [at, length] : lacking)
        for (const QGlyphRun& run : line.glyphRuns(at, length))
            if (run.rawFont().familyName() == signFamily && !run.glyphIndexes().isEmpty())
                signs.append({at, run});
    if (signs.isEmpty()) {
        line.draw(&m_painter, position);
        return;
    }
    QRawFont face; // the stand-ins' font: one the line draws already
    for (const QGlyphRun& run : line.glyphRuns())
        if (run.rawFont().familyName() != signFamily) {
            m_painter.drawGlyphRun(position, run);
            if (!face.isValid())
                face = run.rawFont();
        }
    QColor standInColor = ink.color();
    standInColor.setAlpha(0);
    for (const auto& [at, run] : signs) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> places = run.positions();
        if (glyphs.isEmpty() || places.size() < glyphs.size())
            continue;
        // The sign in thousandths of its em, y up, from the first glyph's origin, as the text
        // layer writes a glyph; a bold that Qt would embolden is filled twice, as Qt does.
        const qreal em = font.pixelSize();
        const qreal toUnits = 1000 / em;
        const bool twice = pdfSynthesizedBold(font);
        PdfTextLayer::Sign sign;
        sign.text = text.mid(at, text.at(at).isHighSurrogate() ? 2 : 1);
        const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
        for (qsizetype g = 0; g < glyphs.size(); ++g) {
            const QPainterPath outline = pdfSignOutline(font, glyphs.at(g));
            const QPointF origin = (places.at(g) - places.at(0)) * toUnits;
            QTransform toGlyph;
            toGlyph.translate(origin.x(), -origin.y());
            toGlyph.scale(1000 / kSignOutlinePixels, -1000 / kSignOutlinePixels);
            sign.outline.addPath(toGlyph.map(outline));
            if (twice)
                sign.outline.addPath(
                    toGlyph.map(outline).translated(0.5 * font.lineThickness() * toUnits, 0));
        }
        const qreal lastAdvance = advances.isEmpty() ? 0 : advances.last().x();
        sign.advance = (places.last().x() - places.first().x() + lastAdvance) * toUnits;
        sign.bold = twice;

        // The stand-in: a space of the text face where the sign begins, in the sign's colour
        // but no ink.
        if (!face.isValid()) {
            QFont textFace(regular->familyName());
            textFace.setWeight(font.weight() >= QFont::DemiBold ? QFont::Bold : QFont::Normal);
            face = QRawFont::fromFont(textFace);
        }
        QRawFont standInFont(face);
        standInFont.setPixelSize(em);
        sign.ascent = standInFont.ascent() * toUnits;
        sign.descent = standInFont.descent() * toUnits;
        m_signs->append(sign);
        QGlyphRun standIn;
        standIn.setRawFont(standInFont);
        standIn.setGlyphIndexes(standInFont.glyphIndexesForString(QStringLiteral(" ")));
        standIn.setPositions({places.at(0)});
        m_painter.save();
        m_painter.setPen(standInColor);
        m_painter.drawGlyphRun(position, standIn);
        m_painter.restore();
    }
}

void PdfCanvas::drawLayout(const QTextLayout& layout, const QPointF& position) {
    for (int i = 0; i < layout.lineCount(); ++i)
        drawLine(layout, layout.lineAt(i), position);
}

void PdfCanvas::newPage() {
    m_device.newPage();
    ++m_pages;
}

namespace PdfDocument {

namespace {
// "Helvetica" as fontconfig resolves it (DejaVu Sans on Debian), in its copy without hinting
// (PdfTextFace). Naming the resolved family keeps it first when a fallback family is listed
// after it.
QString textFamily() {
    static const QString family =
        PdfTextFace::family(QFontInfo(QFont(QStringLiteral("Helvetica"))).family());
    return family;
}
} // namespace

QFont font(qreal points, bool bold) {
    QFont f;
    // Signs the text face lacks (🚨, ✅) come from a monochrome font: the colour emoji font
    // that the screen uses is embedded in a PDF but draws nothing there.
    QStringList families{textFamily()};
    for (const char* family : kFallbackFamilies)
        families.append(QString::fromLatin1(family));
    f.setFamilies(families);
    f.setPointSizeF(points);
    f.setBold(bold);
    // Without shaping no "fi"/"fl" ligature glyph is written, so the text copied or searched
    // from the file reads as typed.
    f.setStyleStrategy(QFont::PreferNoShaping);
    // Outlines go into the file as designed: hinting them for a page of points only ran the
    // fonts' hinting programs (most of the time of writing a report).
    f.setHintingPreference(QFont::PreferNoHinting);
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

// Paints the whole document on `device`; the painter ends before the device is finished.
PdfOutcome render(QIODevice& out, const PageSetup& setup, const PdfPaint& paint,
                  const QString& title, QList<PdfTextLayer::Sign>* signs) {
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
        PdfCanvas canvas(painter, writer, signs);
        paint(canvas);
        outcome.pageCount = canvas.pageCount();
    } catch (...) {
        outcome.error = QStringLiteral("No se pudo generar el PDF: ") + errorOf(std::current_exception());
    }
    painter.end();
    return outcome;
}

SaveHook& saveHook() {
    static SaveHook hook;
    return hook;
}

// Writes all of `data`. A short write (a file size limit reached, say) is followed by another,
// so that the call that fails sets the cause: `*error` gets its errno.
bool pdfWriteAll(QFileDevice& file, const QByteArray& data, int* error) {
    qsizetype done = 0;
    while (done < data.size()) {
        errno = 0;
        const qint64 written = file.write(data.constData() + done, data.size() - done);
        if (written <= 0) {
            *error = errno;
            return false;
        }
        done += written;
    }
    return true;
}

// What a clinician reads when the file could not be written: the cause in Spanish with what
// to do about it, and the system's own words (English, and "Unknown error" when Qt lost them)
// only as a detail. `failed` says what failed ("No se pudo guardar el archivo n.pdf").
QString saveFailureText(const QString& failed, const QString& name, int error,
                        const QString& systemText) {
    const QString detail =
        systemText.isEmpty() || systemText == QLatin1String("Unknown error")
            ? QString()
            : QStringLiteral(" (Detalle: %1)").arg(systemText);
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("No hay espacio en el disco para guardar el archivo %1. Libere "
                              "espacio (borre o mueva archivos que no necesite) y vuelva a "
                              "intentarlo.%2")
            .arg(name, detail);
    case EACCES:
    case EPERM:
    case EROFS:
        return failed + QStringLiteral(": no hay permiso para escribir en esa carpeta o el "
                                       "disco es de solo lectura.") + detail;
    case EFBIG:
        return failed + QStringLiteral(": el archivo supera el tamaño que el disco o el "
                                       "sistema permiten.") + detail;
    case EIO:
        return failed + QStringLiteral(": el disco no respondió al escribir. Revise que siga "
                                       "conectado y vuelva a intentarlo.") + detail;
    case ENOENT:
    case ENOTDIR:
        return failed + QStringLiteral(": la carpeta ya no existe.") + detail;
    default:
        return failed + QStringLiteral(": no se pudo escribir en el disco.") + detail;
    }
}

// The document's bytes, with the characters Qt leaves out of the text layer put back.
PdfOutcome renderBytes(const PageSetup& setup, const PdfPaint& paint, const QString& title) {
    QByteArray data;
    PdfOutcome outcome;
    QList<PdfTextLayer::Sign> signs;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        outcome = render(buffer, setup, paint, title, &signs);
    }
    bool placed = true;
    if (outcome.ok())
        outcome.bytes = PdfTextLayer::complete(data, signs, &placed);
    if (!placed) {
        // The signs' stand-ins could not be found in the file: painted again with the sign
        // font embedded, rather than a document with its signs missing.
        data.clear();
        {
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            outcome = render(buffer, setup, paint, title, nullptr);
        }
        if (outcome.ok())
            outcome.bytes = PdfTextLayer::complete(data);
    }
    return outcome;
}

} // namespace

PdfOutcome write(const QString& path, const PageSetup& setup, const PdfPaint& paint,
                 const QString& title) {
    const QString name = QFileInfo(path).fileName();
    const SaveHook& hook = saveHook();
    const std::unique_ptr<QFileDevice> file =
        hook ? hook(path) : std::make_unique<QSaveFile>(path);
    // Unbuffered, so that the write that fails is the one that says why.
    errno = 0;
    if (!file->isOpen() && !file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        PdfOutcome failed;
        failed.error = saveFailureText(QStringLiteral("No se pudo crear el archivo %1").arg(name),
                                       name, errno, file->errorString());
        return failed;
    }
    auto* saveFile = qobject_cast<QSaveFile*>(file.get());
    PdfOutcome outcome = renderBytes(setup, paint, title);
    if (!outcome.ok()) {
        if (saveFile)
            saveFile->cancelWriting();
        return outcome;
    }
    const QByteArray data = std::move(outcome.bytes);
    outcome.bytes.clear();
    int error = 0;
    bool saved = pdfWriteAll(*file, data, &error);
    if (saved) {
        errno = 0;
        saved = saveFile ? saveFile->commit() : file->flush();
        error = errno;
    }
    if (!saved) {
        // Read before cancelWriting(), which puts its own words in their place.
        outcome.error =
            saveFailureText(QStringLiteral("No se pudo guardar el archivo %1").arg(name), name,
                            error, file->errorString());
        outcome.pageCount = 0;
        if (saveFile)
            saveFile->cancelWriting(); // no partial file: the temporary one goes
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

void setSaveHook(SaveHook hook) {
    saveHook() = std::move(hook);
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
            m_canvas.drawLine(layout, line,
                              QPointF(m_canvas.area().left() + indent, m_y - line.y()));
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
