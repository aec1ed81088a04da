#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QFileDevice;
class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QTextLayout;
class QTextLine;
class QWidget;
namespace PdfTextLayer {
struct Sign;
}

// One way to make every document of the application: a paint function draws it with QPainter,
// in points (1/72 inch), on pages of a given size, orientation and margins; the same function
// writes the PDF file and paints the print preview.
//
// The paint function receives a PdfCanvas whose painter is set up so that (0, 0) is the
// top-left corner inside the margins and one unit is one point, whatever the device's
// resolution; canvas.area() is the printable rectangle. It asks for more pages with
// canvas.newPage() (or through PdfFlow, below). It may throw: the document is then not
// written and the exception's text becomes the error.
//
// Threads: write()/bytes() run on the caller's thread; writeAsync()/bytesAsync() run the
// paint function on a worker thread (QtConcurrent), so it must not touch widgets and must own
// what it reads (capture by value). Fonts and QPainter are safe there for PDF output.
// printWithPreview() paints on the main thread, where Qt's preview asks for it.
//
// Files are written through QSaveFile: on any failure there is no file and no partial file
// (an existing file of that name stays as it was), and the outcome holds a Spanish error that
// says what happened and what to do ("No hay espacio en el disco para guardar el archivo
// n.pdf. Libere espacio …"), with the system's own text only as a detail.
// Qt embeds the font it paints with ("Helvetica", DejaVu Sans on Debian, drawn from its copy
// without hinting programs: PdfTextFace); texts stay extractable (pdftotext), accents
// included. What that face lacks is drawn from the fallback fonts of PdfDocument::font (signs
// such as ✅ 🚨 from the monochrome Symbola, since a colour emoji font draws nothing in a PDF;
// other scripts from GNU Unifont). In the lines drawn through PdfCanvas::drawLine / drawLayout
// (PdfFlow's paragraphs among them) the signs are written by PdfTextLayer as glyphs of a small
// font of the file's own, made from the sign font's outlines: Qt embeds a font it draws with
// at the cost of a look-up of every character up to U+FFFF in it and of its hinting program
// for each glyph: a seventh of the instructions of writing a report, for the one sign it
// shows. Every character drawn keeps its place in the text layer, those beyond U+FFFF
// included (PdfTextLayer; write() and bytes() only: a file printed through the preview dialog
// shows them but cannot be searched for the ones beyond U+FFFF).

struct PageSetup {
    QPageSize::PageSizeId size = QPageSize::A4;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins{32, 32, 32, 32}; // points: left, top, right, bottom

    static PageSetup a4(qreal margin, QPageLayout::Orientation o = QPageLayout::Portrait) {
        return {QPageSize::A4, o, QMarginsF(margin, margin, margin, margin)};
    }
    static PageSetup letter(qreal margin, QPageLayout::Orientation o = QPageLayout::Portrait) {
        return {QPageSize::Letter, o, QMarginsF(margin, margin, margin, margin)};
    }
    QPageLayout layout() const;
};

class PdfCanvas {
public:
    // `signs`, when given, receives each sign drawLine() left to the text layer, in the order
    // drawn (a document written by PdfDocument; the print preview gives none).
    PdfCanvas(QPainter& painter, QPagedPaintDevice& device,
              QList<PdfTextLayer::Sign>* signs = nullptr);
    PdfCanvas(const PdfCanvas&) = delete;
    PdfCanvas& operator=(const PdfCanvas&) = delete;

    QPainter& painter() { return m_painter; }
    // The printable area in points, at (0, 0).
    QRectF area() const { return m_area; }
    // Starts the next page; the painter keeps its pen, font and the point scale.
    void newPage();
    // Fonts go through these, not painter().setFont(): Qt sizes a font by the device's
    // resolution, and on a printer of any resolution they keep `font`'s size in points.
    void setFont(const QFont& font);
    QFont deviceFont(const QFont& font) const;
    QFontMetricsF fontMetrics(const QFont& font) const;
    int pageCount() const { return m_pages; }
    // Draws `line` of `layout` at `position` with the painter's pen, as QTextLine::draw does.
    // In a document being written, the glyphs of the sign font are left out: each is drawn as
    // an invisible stand-in in the text face, and recorded with its outline (taken once per
    // process from the font), which the text layer then draws there in the stand-in's colour
    // as a glyph of a small font of its own, with the sign's characters.
    void drawLine(const QTextLayout& layout, const QTextLine& line, const QPointF& position);
    // Every line of `layout` through drawLine(), as QTextLayout::draw does.
    void drawLayout(const QTextLayout& layout, const QPointF& position);

private:
    QPainter& m_painter;
    QPagedPaintDevice& m_device;
    QList<PdfTextLayer::Sign>* m_signs = nullptr;
    QRectF m_area;
    qreal m_fontScale = 1;
    int m_pages = 1;
};

using PdfPaint = std::function<void(PdfCanvas&)>;

struct PdfOutcome {
    QString error;     // empty: done
    int pageCount = 0; // pages painted
    QByteArray bytes;  // bytes() / bytesAsync() only
    bool ok() const { return error.isEmpty(); }
};

namespace PdfDocument {
// The writer's default face, "Helvetica", at `points`, in bold when asked, with the fallback
// fonts that draw what it lacks: the font of every document's text that names no other.
QFont font(qreal points, bool bold = false);

// `title` goes into the document's properties (pdfinfo "Title").
PdfOutcome write(const QString& path, const PageSetup& setup, const PdfPaint& paint,
                 const QString& title = QString());
PdfOutcome bytes(const PageSetup& setup, const PdfPaint& paint, const QString& title = QString());
QCoro::Task<PdfOutcome> writeAsync(QString path, PageSetup setup, PdfPaint paint,
                                   QString title = QString());
QCoro::Task<PdfOutcome> bytesAsync(PageSetup setup, PdfPaint paint, QString title = QString());
// writeAsync() into `folder` + "/" + `fileName`, creating the folder and its parents first.
// When the folder cannot be made the error says "no se pudo crear la carpeta " + `shownFolder`
// (the part of the path the user knows, e.g. "odontogramas/2021001").
QCoro::Task<PdfOutcome> writeInFolderAsync(QString folder, QString shownFolder, QString fileName,
                                           PageSetup setup, PdfPaint paint,
                                           QString title = QString());

// Paints the document on `printer`, which already has its page layout (the preview and the
// print hook use it). Returns the pages painted; an exception of `paint` propagates.
int paintOn(QPrinter& printer, const PdfPaint& paint);

// Opens the print preview (window-modal, open() not exec()) for the document, with `jobName`
// as the print job's name, and completes when it closes: true when the user printed. The
// preview paints with `paint` every time it needs the pages.
QCoro::Task<bool> printWithPreview(QWidget* parent, PageSetup setup, PdfPaint paint,
                                   QString jobName);

// Tests: replaces the preview dialog. The hook receives the printer, set up with the page
// layout and job name; it may point it at a PDF file (QPrinter::PdfFormat) and answers
// whether to print. When it answers true the document is painted on the printer at once.
// An empty hook restores the dialog.
using PrintHook = std::function<bool(QPrinter& printer)>;
void setPrintHook(PrintHook hook);

// Tests: gives the file write() saves `path` to instead of a QSaveFile on it (a QFile on
// /dev/full: a disk that is full), opened or not (write() opens it for writing, unbuffered).
// A QSaveFile is committed, any other file flushed. An empty hook restores the QSaveFile.
using SaveHook = std::function<std::unique_ptr<QFileDevice>(const QString& path)>;
void setSaveHook(SaveHook hook);
} // namespace PdfDocument

// Lays blocks down the page one after another and starts a new page when the next block does
// not fit in what is left. y() is the next free line, in the canvas's points.
//
//   PdfFlow flow(canvas);
//   flow.onNewPage = [](PdfFlow& f) { f.paragraph("Nota clínica (cont.)", small); };
//   flow.paragraph("Motivo de consulta", bold);
//   flow.paragraph(longText, body, 6);            // wraps, and continues on the next page
//   flow.block(40, [](QPainter& p, QRectF r) { p.drawRect(r); });   // kept whole
class PdfFlow {
public:
    explicit PdfFlow(PdfCanvas& canvas);

    PdfCanvas& canvas() { return m_canvas; }
    QPainter& painter() { return m_canvas.painter(); }
    qreal y() const { return m_y; }
    qreal width() const { return m_canvas.area().width(); }
    qreal remaining() const { return m_canvas.area().bottom() - m_y; }

    // Starts a new page unless `height` points still fit (or the page is still empty, so a
    // block taller than a page is drawn once rather than looping on empty pages).
    void ensureSpace(qreal height);
    void newPage();
    void space(qreal points);

    // Wrapped plain text over the full width (or `indent` points in), line by line: the lines
    // that do not fit go on the next page. Returns the height used. "\n" starts a new line.
    qreal paragraph(const QString& text, const QFont& font, qreal spaceAfter = 0,
                    const QColor& color = Qt::black, Qt::Alignment align = Qt::AlignLeft,
                    qreal indent = 0);
    // A block of fixed `height` kept on one page: `paint` receives the rectangle to fill
    // (full width, at y()).
    void block(qreal height, const std::function<void(QPainter&, const QRectF&)>& paint);

    // Called after each page break, with y() at the top of the new page (e.g. to repeat a
    // table's header).
    std::function<void(PdfFlow&)> onNewPage;

private:
    PdfCanvas& m_canvas;
    qreal m_y = 0;
    bool m_inBreak = false;
};
