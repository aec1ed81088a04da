/*
 * Writes real PDF files through PdfDocument and reads them back with command line tools: qpdf for
 * structure, pdfinfo and pdftotext for properties and text, pdftoppm for pixels. Each test passes
 * a paint callback that draws on a PdfCanvas, directly or through a PdfFlow that breaks pages, and
 * then inspects the returned PdfOutcome and the file. Failure tests make painting or saving fail
 * and check the message and what is left on disk. Static save and print hooks stand in for the
 * disk and the print dialog; they are shared by all tests, so cleanup() resets them.
 */
#include "support/file_tools.h"
#include "support/run_task.h"
#include "ui/pdf_document.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <atomic>
#include <stdexcept>
#include <sys/resource.h>

namespace {
using testsupport::pdfInfo;
using testsupport::pdfText;
using testsupport::qpdfAccepts;
// Runs a tool with its arguments; callers read `exitCode` and the output text in `out`.
const auto run = testsupport::runTool;

// A document of `pages` pages, each with an accented line.
PdfPaint pagesOf(int pages) {
    // The count is captured by value, so the callback stays valid after this function returns,
    // even when it runs later on a worker thread.
    return [pages](PdfCanvas& canvas) {
        QFont font(QStringLiteral("Helvetica"));
        font.setPointSizeF(12);
        canvas.setFont(font);
        for (int i = 1; i <= pages; ++i) {
            // The canvas starts on its first page, so three pages take two newPage() calls.
            if (i > 1)
                canvas.newPage();
            // The point is the text's baseline, so y = 20 leaves room for the 12 point letters
            // above it.
            canvas.painter().drawText(QPointF(0, 20),
                                      QStringLiteral("Página %1: acción, ñandú, vacunación").arg(i));
        }
    };
}

// A file that cannot be opened reads as empty, so a comparison means something only when the
// expected contents are not empty.
QByteArray contentsOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestPdfDocument : public QObject {
    Q_OBJECT
private:
    // Shared by all tests and rows, and removed with the test object. Rows that use the same file
    // name overwrite each other's output.
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    // Runs after each row, also when a check failed and returned early, so a hook that captured a
    // test's local variables does not stay installed.
    void cleanup() {
        PdfDocument::setPrintHook({});
        PdfDocument::setSaveHook({});
    }

    // Each sign the system's texts hold is drawn on paper and kept in the text layer, in the
    // writer's font at either weight, through the flow, through the canvas's lines (which
    // leave the sign font's glyphs to the text layer to draw) and through a plain drawText.
    void signsAreDrawnAndKept_data() {
        QTest::addColumn<QString>("sign");
        QTest::addColumn<bool>("bold");
        for (const char* sign : {"⚠️", "🚨", "📊", "🔍", "💡", "✅", "✓"}) {
            QTest::newRow(sign) << QString::fromUtf8(sign) << false;
            QTest::newRow(QByteArray(sign) + " bold") << QString::fromUtf8(sign) << true;
        }
    }
    void signsAreDrawnAndKept() {
        QFETCH(QString, sign);
        QFETCH(bool, bold);
        const QString file = path(QStringLiteral("signs.pdf"));
        const QString line = sign + QStringLiteral(" ALERTA");
        // The callback captures by reference, which works because write() has finished painting
        // when it returns.
        const PdfOutcome outcome =
            PdfDocument::write(file, PageSetup::a4(32), [&](PdfCanvas& canvas) {
                // The first of three drawings of the sign, here inside a whole line of text.
                PdfFlow flow(canvas);
                flow.paragraph(line, PdfDocument::font(24, bold));
                // Alone, far from other ink, for the pixel counts below.
                canvas.setFont(PdfDocument::font(48, bold));
                // The second drawing, by the painter itself, with its baseline at y = 300.
                canvas.painter().drawText(QPointF(200, 300), sign);
                // The layout uses the canvas's device font and the painter's device, so it is
                // measured in the same terms in which it is drawn.
                QTextLayout layout(sign, canvas.deviceFont(PdfDocument::font(48, bold)),
                                   canvas.painter().device());
                layout.beginLayout();
                QTextLine alone = layout.createLine();
                alone.setPosition(QPointF(0, 0));
                layout.endLayout();
                // The layout is placed by its top, so the ascent is taken off to put the baseline
                // at 500: an ascent of 44 would give a top of 456.
                canvas.drawLayout(layout, QPointF(200, 500 - alone.ascent()));
            });
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QVERIFY(qpdfAccepts(file));
        const QString text = pdfText(file);
        QVERIFY2(text.contains(line), qPrintable(text));
        // One from the flow, one from drawText and one from the layout. More would mean a sign
        // entered twice in the text layer, fewer that one was lost.
        QVERIFY2(text.count(sign) == 3, qPrintable(text));

        // Rendered at 72 dpi the sign drawn alone leaves ink around (200, 300) points.
        const QString png = path(QStringLiteral("signs"));
        // At 72 dpi one pixel is one point, so the drawing coordinates can be used as pixel
        // positions once the 32 point margin is added.
        QCOMPARE(run(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                      QStringLiteral("-singlefile"), file, png})
                     .exitCode,
                 0);
        const QImage page(png + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        // The two lone signs (baselines at 300 and 500 points) leave the same ink.
        const auto inkAt = [&page](int baseline) {
            // Counts dark pixels in a box 60 wide, from 48 above the baseline to 9 below it. For
            // baseline 300 that is columns 232 to 291 and rows 284 to 341 of the image.
            int ink = 0;
            for (int y = baseline - 48; y < baseline + 10; ++y)
                for (int x = 32 + 200; x < 32 + 200 + 60; ++x)
                    if (qGray(page.pixel(x, 32 + y)) < 128)
                        ++ink;
            return ink;
        };
        const int drawn = inkAt(300);
        const int laidOut = inkAt(500);
        // Shows that something was really drawn, so that two blank boxes cannot pass as equal
        // below.
        QVERIFY2(drawn > 40, qPrintable(QString::number(drawn)));
        // Allows 5 percent plus 4 pixels for antialiasing differences: with 400 dark pixels, up to
        // 24. A sign drawn by only one of the two routes falls far outside this.
        QVERIFY2(qAbs(laidOut - drawn) <= drawn / 20 + 4,
                 qPrintable(QStringLiteral("%1 against %2").arg(laidOut).arg(drawn)));
    }

    // The text layer holds every character the pages draw and nothing else: the signs of the
    // system's texts, characters a user types beyond U+FFFF, scripts the text face lacks,
    // in either weight and on any page, whichever font draws them.
    void theTextLayerIsWhatThePagesShow_data() {
        QTest::addColumn<QStringList>("pages"); // the lines of each page
        QTest::addColumn<bool>("bold");
        // The lines are later joined with newlines into one paragraph, so several signs share a
        // line and a page.
        const QStringList signs{
            QStringLiteral("🚨 Alerta 📊 Datos 🔍 Buscar 💡 Idea"),
            QStringLiteral("✅ Listo ⚠️ Aviso 📋 Lista 📝 Nota 💉 Dosis 🔐 Clave")};
        const QStringList typed{QStringLiteral("Nombre: 𝔄𝔅 𝟘𝟙 😀 🥰 Ñandú"),
                                QStringLiteral("Señas: 🚨 (sin guion) 𝔄")};
        for (bool bold : {false, true}) {
            const char* weight = bold ? " bold" : "";
            QTest::newRow(qPrintable(QStringLiteral("several signs") + weight))
                << QStringList{signs.join(QLatin1Char('\n'))} << bold;
            QTest::newRow(qPrintable(QStringLiteral("typed beyond U+FFFF") + weight))
                << QStringList{typed.join(QLatin1Char('\n'))} << bold;
            // The first page has no signs, so this row shows that their text lands on the page
            // that draws them and not on the first one.
            QTest::newRow(qPrintable(QStringLiteral("signs on a second page") + weight))
                << QStringList{QStringLiteral("Primera página sin signos"),
                               signs.join(QLatin1Char('\n')) + QStringLiteral("\n𝟘𝟙 😀")}
                << bold;
            QTest::newRow(qPrintable(QStringLiteral("scripts the face lacks") + weight))
                << QStringList{QStringLiteral("Estudiante: 文 日本語 한국어 Ελλάδα 🫠")} << bold;
        }
        // QString's fill constructor repeats a single UTF-16 unit and the face needs two, so 3000
        // placeholders are made and each is replaced.
        QTest::newRow("3000 faces") << QStringList{QString(3000, QLatin1Char('x'))
                                                       .replace(QLatin1Char('x'),
                                                                QStringLiteral("😀"))}
                                    << false;
        // More different signs than the file's own sign font holds: the document is drawn
        // with the sign font itself (animals: each has a drawing of its own in that font).
        QString many;
        // Runs from U+1F400 to U+1F52B, 300 consecutive code points, each appended as a full
        // character and not as half a surrogate pair.
        for (char32_t c = 0x1F400; c < 0x1F400 + 300; ++c)
            many += QString::fromUcs4(&c, 1);
        QTest::newRow("300 different signs") << QStringList{many} << false;
    }
    void theTextLayerIsWhatThePagesShow() {
        QFETCH(QStringList, pages);
        QFETCH(bool, bold);
        const QString file = path(QStringLiteral("capa.pdf"));
        const auto paint = [&](PdfCanvas& canvas) {
            PdfFlow flow(canvas);
            for (qsizetype i = 0; i < pages.size(); ++i) {
                // A new page is forced only between entries; a long entry may still run over
                // several pages by itself.
                if (i > 0)
                    flow.newPage();
                flow.paragraph(pages.at(i), PdfDocument::font(14, bold));
            }
        };
        const PdfOutcome outcome = PdfDocument::write(file, PageSetup::a4(32), paint,
                                                      QStringLiteral("Informe con signos"));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // At least one page for each entry, with more allowed because the longest rows overflow.
        QVERIFY(outcome.pageCount >= pages.size());
        QVERIFY(qpdfAccepts(file));
        // The text layer's update keeps the document's title.
        QCOMPARE(pdfInfo(file, "Title"), QStringLiteral("Informe con signos"));

        // Every character has a font that draws it (no empty box).
        QList<QRawFont> fonts;
        // The font names a list of families to fall back on. Each is loaded separately, so a
        // character counts as covered if one of them has it.
        for (const QString& family : PdfDocument::font(14, bold).families())
            fonts.append(QRawFont::fromFont(QFont(family)));
        // Goes through code points, not UTF-16 units: a face such as 😀 is looked up once, whole.
        for (const QString& page : pages)
            for (char32_t c : page.toUcs4()) {
                // Spaces and newlines leave no ink, and U+FE0F only selects how the sign before it
                // looks, so none of them needs a glyph.
                if (c == U'\n' || c == U' ' || c == 0xFE0F)
                    continue;
                QVERIFY2(std::any_of(fonts.cbegin(), fonts.cend(),
                                     [c](const QRawFont& f) { return f.supportsCharacter(c); }),
                         qPrintable(QString::fromUcs4(&c, 1)));
            }

        // The text is the lines drawn, in order, and nothing else, page by page where each
        // fits on one (read as it is in the file: no normalisation that would turn 𝔄 into A;
        // where a line wraps is the layout's).
        const auto ink = [](QString text) {
            // Whitespace is removed on both sides, since wrapping and the extraction tool both add
            // line breaks that are not in the source text.
            return text.remove(QRegularExpression(QStringLiteral("\\s")));
        };
        // Page 0 reads the whole document; another number limits the tool to that page. The
        // options are put in front because the file and the output come last.
        const auto textOf = [&file](int page) {
            QStringList args{QStringLiteral("-nopgbrk"), file, QStringLiteral("-")};
            if (page > 0)
                args = QStringList{"-f", QString::number(page), "-l", QString::number(page)} + args;
            return run(QStringLiteral("pdftotext"), args).out;
        };
        QCOMPARE(ink(textOf(0)), ink(pages.join(QString())));
        // Entry i is on page i + 1 only when nothing overflowed; with extra pages only the whole
        // text can be compared.
        if (outcome.pageCount == pages.size())
            for (int i = 0; i < pages.size(); ++i)
                QCOMPARE(ink(textOf(i + 1)), ink(pages.at(i)));

        // Every word lies on its page.
        const QString boxes = run(QStringLiteral("pdftotext"), {"-bbox", file, "-"}).out;
        // Captures the four edges of each word. Minus signs are accepted so that a word placed off
        // the page is matched and then rejected, instead of being skipped.
        static const QRegularExpression wordRe(
            QStringLiteral("<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" "
                           "xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">"));
        int seen = 0;
        // The count goes up in the loop header, once for each word matched.
        for (auto it = wordRe.globalMatch(boxes); it.hasNext(); ++seen) {
            const QRegularExpressionMatch m = it.next();
            const QRectF box(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                             QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
            // The page is A4 in points, slightly rounded up, so a word that touches the edge still
            // counts as inside.
            QVERIFY2(QRectF(0, 0, 595.3, 841.9).contains(box), qPrintable(m.captured(0)));
        }
        // Without this the loop would also pass when the pattern matched nothing.
        QVERIFY(seen >= pages.size());
    }

    void writesPagesOfTheGivenSize_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("pageSize");
        QTest::newRow("A4 portrait") << int(QPageSize::A4) << int(QPageLayout::Portrait) << 3
                                     << QStringLiteral("595 x 842 pts (A4)");
        // Landscape swaps the sides, 842 by 595, but the paper is still reported as A4.
        QTest::newRow("A4 landscape") << int(QPageSize::A4) << int(QPageLayout::Landscape) << 1
                                      << QStringLiteral("842 x 595 pts (A4)");
        QTest::newRow("Letter portrait") << int(QPageSize::Letter) << int(QPageLayout::Portrait)
                                         << 2 << QStringLiteral("612 x 792 pts (letter)");
    }
    void writesPagesOfTheGivenSize() {
        QFETCH(int, size);
        QFETCH(int, orientation);
        QFETCH(int, pages);
        QFETCH(QString, pageSize);
        // Each row gets its own file, and the tag puts spaces in the name, as in "doc A4
        // portrait.pdf", so paths with spaces are covered too.
        const QString file = path(QStringLiteral("doc %1.pdf").arg(QTest::currentDataTag()));
        PageSetup setup{QPageSize::PageSizeId(size), QPageLayout::Orientation(orientation),
                        QMarginsF(36, 36, 36, 36)};
        const PdfOutcome out = PdfDocument::write(file, setup, pagesOf(pages),
                                                  QStringLiteral("Informe de prueba"));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(out.pageCount, pages);
        QVERIFY(qpdfAccepts(file));
        QCOMPARE(pdfInfo(file, "Pages"), QString::number(pages));
        QCOMPARE(pdfInfo(file, "Page size"), pageSize);
        QCOMPARE(pdfInfo(file, "Title"), QStringLiteral("Informe de prueba"));
        // Checks each page separately, so a line drawn on the wrong page is noticed.
        for (int i = 1; i <= pages; ++i)
            QVERIFY(pdfText(file, i).contains(
                QStringLiteral("Página %1: acción, ñandú, vacunación").arg(i)));
    }

    // Painting starts inside the margins and one unit is one point.
    void drawsInPointsInsideTheMargins() {
        const QString file = path(QStringLiteral("margins.pdf"));
        QRectF area;
        const PdfOutcome out =
            PdfDocument::write(file, PageSetup::letter(36), [&](PdfCanvas& canvas) {
                area = canvas.area();
                canvas.painter().fillRect(QRectF(0, 0, 72, 72), Qt::black);
            });
        QVERIFY(out.ok());
        // Letter is 612 by 792 points, and 36 off each side leaves 540 by 720. The origin is (0,
        // 0) because the area starts at the margin, not at the paper's corner.
        QCOMPARE(area, QRectF(0, 0, 612 - 72, 792 - 72));
        // pdftotext -bbox is text only; the square's place shows in the page's content as
        // drawn by Qt, so check the text placement instead on a second document.
        const QString text = path(QStringLiteral("bbox.pdf"));
        QVERIFY(PdfDocument::write(text, PageSetup::a4(32), [](PdfCanvas& canvas) {
                    QFont font(QStringLiteral("Helvetica"));
                    font.setPointSizeF(20);
                    canvas.setFont(font);
                    canvas.painter().drawText(QPointF(100, 100), QStringLiteral("Marca"));
                    canvas.newPage();
                    // Drawn at the same point without setting the font or the origin again: both
                    // must carry over to the new page.
                    canvas.painter().drawText(QPointF(100, 100), QStringLiteral("Segunda"));
                }).ok());
        const QString html =
            run(QStringLiteral("pdftotext"), {"-bbox", text, QStringLiteral("-")}).out;
        for (const QString& word : {QStringLiteral("Marca"), QStringLiteral("Segunda")}) {
            // Takes the left edge and the bottom of the box around one word; the word itself is
            // filled in after the tag's closing bracket.
            const QRegularExpression re(
                QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"[\\d.]+\" xMax=\"[\\d.]+\" "
                               "yMax=\"([\\d.]+)\">%1<").arg(word));
            const auto m = re.match(html);
            QVERIFY2(m.hasMatch(), qPrintable(html));
            // x = 32 + 100; the baseline at 32 + 100, the box's bottom a little under it.
            QVERIFY2(qAbs(m.captured(1).toDouble() - 132) < 2, qPrintable(m.captured(1)));
            // Looser than the check on x because the box reaches below the baseline by the descent
            // of a 20 point font.
            QVERIFY2(qAbs(m.captured(2).toDouble() - 132) < 8, qPrintable(m.captured(2)));
        }
    }

    void aFailureLeavesNoFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("error");
        // The folder does not exist, so the file cannot be created; the message names only the
        // file, not the path.
        QTest::newRow("missing folder") << QStringLiteral("no/existe/x.pdf") << false
                                        << QStringLiteral("No se pudo crear el archivo x.pdf");
        QTest::newRow("paint fails") << QStringLiteral("falla.pdf") << true
                                     << QStringLiteral("No se pudo generar el PDF: sin datos");
    }
    void aFailureLeavesNoFile() {
        QFETCH(QString, name);
        QFETCH(bool, throws);
        QFETCH(QString, error);
        const QString file = path(name);
        const PdfOutcome out = PdfDocument::write(file, PageSetup::a4(32), [&](PdfCanvas& c) {
            // Two full pages are painted before the exception, so the failure comes with work
            // already done and not at the very start.
            pagesOf(2)(c);
            if (throws)
                throw std::runtime_error("sin datos");
        });
        QVERIFY(!out.ok());
        QVERIFY2(out.error.startsWith(error), qPrintable(out.error));
        QVERIFY(!QFile::exists(file));
        // Hidden files are listed too, so a temporary file left behind under a longer name would
        // also be found.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".pdf").filter("falla"),
                 QStringList());
    }

    // A disk that fills up or refuses the file while the document is written: the message
    // says in Spanish what happened and what to do, the system's words only as a detail, and
    // no file (nor a partial one) is left.
    void aWriteFailureSaysWhatToDo_data() {
        // The detail comes from strerror() at run time, because the system's wording depends on
        // its language.
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("detail");
        // /dev/full answers every write as a full disk does.
        QTest::newRow("full disk")
            << true
            << QStringLiteral("No hay espacio en el disco para guardar el archivo n.pdf. Libere "
                              "espacio")
            << QString::fromLocal8Bit(strerror(ENOSPC));
        // A file size limit stops the real temporary file of QSaveFile part way.
        QTest::newRow("size limit")
            << false
            << QStringLiteral("No se pudo guardar el archivo n.pdf: el archivo supera el tamaño")
            << QString::fromLocal8Bit(strerror(EFBIG));
    }
    void aWriteFailureSaysWhatToDo() {
        QFETCH(bool, fullDisk);
        QFETCH(QString, start);
        QFETCH(QString, detail);
        const QString file = path(QStringLiteral("n.pdf"));
        rlimit before{};
        // The current limit is saved first, since it applies to the whole process and has to be
        // put back.
        QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
        const auto oldSignal = signal(SIGXFSZ, SIG_IGN); // the limit's signal would end the test
        if (fullDisk) {
            // Replaces the file the document is saved to with a device that fails each write with
            // ENOSPC.
            PdfDocument::setSaveHook([](const QString&) {
                return std::make_unique<QFile>(QStringLiteral("/dev/full"));
            });
        } else {
            // Only the soft limit is lowered. A process may raise that again up to the hard limit,
            // but an unprivileged one could not undo a lower hard limit.
            rlimit small = before;
            // Small enough for the three page document to go over it while being written; with the
            // signal ignored, that write fails with EFBIG.
            small.rlim_cur = 4096;
            QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        }
        const PdfOutcome out = PdfDocument::write(file, PageSetup::a4(32), pagesOf(3));
        // Restored before the first check: a failing QVERIFY returns at once and would leave the
        // limit and the ignored signal in force for later tests.
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, oldSignal);
        PdfDocument::setSaveHook({});
        QVERIFY(!out.ok());
        QVERIFY2(out.error.startsWith(start), qPrintable(out.error));
        QVERIFY2(out.error.endsWith(QStringLiteral("(Detalle: %1)").arg(detail)),
                 qPrintable(out.error));
        QVERIFY2(!out.error.contains(QStringLiteral("Unknown")), qPrintable(out.error));
        // Pages painted before the failure are not reported, since no document came out.
        QCOMPARE(out.pageCount, 0);
        // The pattern also matches names that continue after "n.pdf", as a temporary file beside
        // the target would have.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("n.pdf*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void aFailedRewriteKeepsTheOldFile() {
        const QString file = path(QStringLiteral("previo.pdf"));
        QVERIFY(PdfDocument::write(file, PageSetup::a4(32), pagesOf(1)).ok());
        const QByteArray before = contentsOf(file);
        // The replacement paints four pages before it fails, yet the one page file must stay the
        // same byte for byte.
        const PdfOutcome out = PdfDocument::write(file, PageSetup::a4(32), [](PdfCanvas& c) {
            pagesOf(4)(c);
            throw std::runtime_error("cancelado");
        });
        QVERIFY(!out.ok());
        QCOMPARE(contentsOf(file), before);
    }

    void bytesAreAWholeDocument() {
        const PdfOutcome out = PdfDocument::bytes(PageSetup::a4(32), pagesOf(2));
        QVERIFY(out.ok());
        // The signature proves only the beginning; the bytes are then saved so that the tools can
        // check the whole structure.
        QVERIFY(out.bytes.startsWith("%PDF-"));
        const QString file = path(QStringLiteral("bytes.pdf"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(out.bytes);
        // Closed first, because data still in the buffer would be missing when another process
        // reads the file.
        f.close();
        QVERIFY(qpdfAccepts(file));
        QCOMPARE(pdfInfo(file, "Pages"), QStringLiteral("2"));
    }

    // A long document is painted on a worker thread while the window's loop keeps turning.
    void writeAsyncPaintsOffTheMainThread() {
        const QString file = path(QStringLiteral("largo.pdf"));
        // Starts as true, so the check below fails if the callback never ran. Atomic because a
        // worker thread writes it and this thread reads it.
        std::atomic<bool> onMain{true};
        int ticks = 0;
        QTimer timer;
        // The timer fires on this thread, and only while its event loop turns, so a plain counter
        // is enough and measures whether the loop kept running.
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        PdfPaint paint = [&onMain](PdfCanvas& canvas) {
            onMain = QThread::currentThread() == qApp->thread();
            pagesOf(200)(canvas);
            // Keeps the work going for at least 300 ms, however fast the pages are painted.
            QThread::msleep(300);
        };
        const PdfOutcome out = testsupport::runTask(
            PdfDocument::writeAsync(file, PageSetup::a4(32), paint, QStringLiteral("Largo")));
        QVERIFY2(out.ok(), qPrintable(out.error));
        QVERIFY(!onMain);
        // A 10 ms timer could fire about 30 times during the pause. Asking for 10 leaves room for
        // a busy machine, while a blocked loop would give almost none.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QCOMPARE(pdfInfo(file, "Pages"), QStringLiteral("200"));
        QVERIFY(pdfText(file, 200).contains(QStringLiteral("Página 200: acción")));

        // An error on the worker comes back as an outcome, just as in the synchronous call, and
        // not as an exception from the task.
        const PdfOutcome failed = testsupport::runTask(PdfDocument::writeAsync(
            path(QStringLiteral("nada/x.pdf")), PageSetup::a4(32), pagesOf(1)));
        QVERIFY(!failed.ok());
        const PdfOutcome bytes =
            testsupport::runTask(PdfDocument::bytesAsync(PageSetup::a4(32), pagesOf(3)));
        QVERIFY(bytes.ok() && bytes.bytes.startsWith("%PDF-"));
    }

    // Text flows down the page and on to the next; blocks stay whole; the header repeats.
    void aFlowBreaksPagesWhereTheNextBlockDoesNotFit() {
        const QString file = path(QStringLiteral("flujo.pdf"));
        QList<qreal> blockTops;
        qreal areaHeight = 0;
        const PdfOutcome out = PdfDocument::write(file, PageSetup::a4(32), [&](PdfCanvas& canvas) {
            areaHeight = canvas.area().height();
            QFont body(QStringLiteral("Helvetica"));
            body.setPointSizeF(11);
            QFont bold = body;
            bold.setBold(true);
            PdfFlow flow(canvas);
            // Draws the heading on pages the flow starts later. The font is captured by value, so
            // the callback holds its own copy.
            flow.onNewPage = [bold](PdfFlow& f) { f.paragraph(QStringLiteral("Encabezado"), bold, 4); };
            // The first page is already open when the callback is set, so its heading is drawn by
            // hand.
            flow.paragraph(QStringLiteral("Encabezado"), bold, 4);
            QString text;
            for (int i = 1; i <= 120; ++i)
                text += QStringLiteral("Línea número %1 de la evolución clínica.\n").arg(i);
            // Drops the last newline, which would otherwise add an empty line after number 120.
            text.chop(1);
            flow.paragraph(text, body, 8);
            for (int i = 0; i < 12; ++i) {
                // Asks for 150 points of height and records the top of the rectangle it is given,
                // which is what shows whether the block was kept whole.
                flow.block(150, [&](QPainter& p, const QRectF& r) {
                    blockTops.append(r.top());
                    p.drawRect(r);
                });
            }
            // One paragraph wrapped over the width.
            flow.paragraph(QString(60, QLatin1Char('x')).replace(QLatin1Char('x'),
                                                                 QStringLiteral("palabra ")),
                           body);
        });
        QVERIFY2(out.ok(), qPrintable(out.error));
        // Twelve blocks need 1800 points and 120 lines at 11 points about 1320 more, while an A4
        // page with these margins offers about 778, so fewer than four pages would mean lost
        // content.
        QVERIFY(out.pageCount >= 4);
        QCOMPARE(pdfInfo(file, "Pages"), QString::number(out.pageCount));
        QVERIFY(qpdfAccepts(file));
        const QString all = pdfText(file);
        // Exactly one heading for each page: none missing after a break and none drawn twice.
        QCOMPARE(all.count(QStringLiteral("Encabezado")), out.pageCount);
        qsizetype at = 0;
        for (int i = 1; i <= 120; ++i) {
            const qsizetype next =
                all.indexOf(QStringLiteral("Línea número %1 de la evolución").arg(i), at);
            // A missing line gives -1, which is below `at` and fails here with its number.
            QVERIFY2(next >= at, qPrintable(QString::number(i)));
            at = next;
        }
        // A block cut by the page end would have its bottom below the area; the small allowance is
        // for rounding.
        for (qreal top : blockTops)
            QVERIFY(top + 150 <= areaHeight + 0.01);
        QCOMPARE(blockTops.size(), 12);
        // Wrapping must neither lose nor repeat a word, wherever the lines and pages break.
        QVERIFY(all.count(QStringLiteral("palabra")) == 60);
    }

    void thePrintHookTakesThePrinterPath() {
        const QString file = path(QStringLiteral("impreso.pdf"));
        QString jobName;
        // Takes the place of the dialog: it gets the printer already set up, sends its output to a
        // file the tools can read, and returns true as if the user had printed.
        PdfDocument::setPrintHook([&](QPrinter& printer) {
            jobName = printer.docName();
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            return true;
        });
        QWidget parent;
        const bool printed = testsupport::runTask(PdfDocument::printWithPreview(
            &parent, PageSetup::a4(32, QPageLayout::Landscape), pagesOf(2),
            QStringLiteral("odontograma_2021001.pdf")));
        QVERIFY(printed);
        QCOMPARE(jobName, QStringLiteral("odontograma_2021001.pdf"));
        QCOMPARE(pdfInfo(file, "Pages"), QStringLiteral("2"));
        QCOMPARE(pdfInfo(file, "Page size"), QStringLiteral("842 x 595 pts (A4)"));
        QVERIFY(pdfText(file, 2).contains(QStringLiteral("Página 2: acción, ñandú")));
        // With a hook installed, no preview may be left under the parent.
        QVERIFY(!parent.findChild<QPrintPreviewDialog*>());

        // A hook that returns false acts as a cancelled print, and the task must answer false.
        PdfDocument::setPrintHook([](QPrinter&) { return false; });
        QVERIFY(!testsupport::runTask(
            PdfDocument::printWithPreview(&parent, PageSetup::a4(32), pagesOf(1), "x")));
    }

    // Without a hook the real preview opens with open(): the caller's loop keeps turning and
    // closing the preview answers false.
    void thePreviewOpensWithoutANestedLoop() {
        QWidget parent;
        parent.show();
        bool done = false;
        // Starts as true so that the final false can only come from the awaited answer.
        bool printed = true;
        // The lambda object is a temporary that is gone before the coroutine resumes, so captures
        // would dangle. The pointers are passed as parameters, which the coroutine frame keeps.
        auto task = [](QWidget* parent, bool* done, bool* printed) -> QCoro::Task<> {
            *printed = co_await PdfDocument::printWithPreview(parent, PageSetup::a4(32),
                                                              pagesOf(2), "prueba");
            *done = true;
        }(&parent, &done, &printed);
        QPrintPreviewDialog* dialog = nullptr;
        // The dialog is looked for while the loop turns, since it need not exist yet when the call
        // returns.
        QVERIFY(testsupport::waitUntil([&] {
            dialog = parent.findChild<QPrintPreviewDialog*>();
            return dialog && dialog->isVisible();
        }));
        // The dialog is visible and the coroutine still waits, while this function goes on
        // running: the preview did not block its caller.
        QVERIFY(!done);
        dialog->reject();
        QVERIFY(testsupport::waitUntil([&] { return done; }));
        QVERIFY(!printed);
    }
};

// Supplies the application object that fonts, widgets and timers need; the moc output for the
// class above is included after it.
QTEST_MAIN(TestPdfDocument)
#include "test_pdf_document.moc"
