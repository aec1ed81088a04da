/*
 * Checks the dental chart report at three levels: the text and numbers behind it, the drawing of
 * single teeth, and the finished PDF file. The drawing tests paint into images and compare pixels
 * with the screen's own painter. The document tests build an `Odontogram`, write it with
 * `PdfDocument::write` into a temporary folder and read the file back through the `testsupport`
 * helpers. A fake clock is installed around each test, because the file name and the printed date
 * depend on the current time.
 */
#include "platform/clock.h"
#include "screens/odontology/odontogram_pdf.h"
#include "screens/odontology/tooth_cell.h"
#include "support/file_tools.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Lets `DentitionType` travel through a `QVariant`, which `QTest::addColumn` and `QFETCH` need for
// the data-driven tests below.
Q_DECLARE_METATYPE(DentitionType)

namespace {
using testsupport::pdfInfo;
using testsupport::pdfText;

// Runs of blanks squeezed, as pdftotext -layout spaces words out.
QString squeezed(QString text) {
    // Only blanks and tabs are squeezed, so line breaks survive. "18   17  16" becomes "18 17 16",
    // which lets a row of teeth be compared as one plain text.
    return text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

// Two marked surfaces on one tooth and one absent tooth: the smallest chart that shows both forms
// of a findings line.
Odontogram scenarioChart() {
    Odontogram chart(QStringLiteral("2021001"), QStringLiteral("Ana López"),
                     QStringLiteral("Dra. Núñez"), DentitionType::permanent);
    chart.tooth(11)->surface(ToothSurface::oclusal).condition = ToothCondition::caries;
    chart.tooth(11)->surface(ToothSurface::mesial).condition = ToothCondition::caries;
    chart.tooth(46)->isPresent = false;
    return chart;
}
} // namespace

// Qt Test runs `init` and `cleanup` around each test function and around each row of its data. A
// function ending in `_data` supplies the rows for the test of the same name.
class TestOdontogramPdf : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // The seconds matter: the file name ends in 090507, while the printed page shows 09:05.
        m_clock.setNow(QDateTime(QDate(2026, 3, 10), QTime(9, 5, 7)));
        Clock::setInstance(&m_clock);
    }
    // The clock is registered by pointer, so it is taken out again before the fake one is
    // destroyed with this object.
    void cleanup() { Clock::setInstance(nullptr); }

    // An absent tooth gets a line with nothing after the colon, and a healthy tooth gets none. The
    // trailing blank in the line for 46 is part of the expected text.
    void findingsLines() {
        Odontogram chart = scenarioChart();
        QCOMPARE(OdontogramPdf::findingsLines(chart),
                 QStringList({"• Diente 11 (Incisivo Central): Oclusal: Caries, Mesial: Caries",
                              "• Diente 46 (Primer Molar): "}));
        // Surfaces in surface order, whatever order they were marked in.
        chart.tooth(24)->surface(ToothSurface::mesial).condition = ToothCondition::caries;
        // Mesial was marked first, yet oclusal has to come first in the line. Tooth 24 falls
        // between 11 and 46, so its line is at index 1.
        chart.tooth(24)->surface(ToothSurface::oclusal).condition = ToothCondition::restoration;
        QCOMPARE(OdontogramPdf::findingsLines(chart).at(1),
                 QStringLiteral("• Diente 24 (Primer Premolar): Oclusal: Restauración, "
                                "Mesial: Caries"));
        const Odontogram healthy(QStringLiteral("1"), QStringLiteral("p"), QStringLiteral("d"),
                                 DentitionType::deciduous);
        QVERIFY(OdontogramPdf::findingsLines(healthy).isEmpty());
    }

    void paletteAndSizes() {
        QCOMPARE(OdontogramPdf::paletteColor(ToothCondition::restoration),
                 QColor::fromRgbF(0.2f, 0.4f, 0.8f));
        QCOMPARE(OdontogramPdf::paletteColor(ToothCondition::toExtract),
                 QColor::fromRgbF(0.85f, 0.0f, 0.0f));
        QCOMPARE(OdontogramPdf::paletteColor(ToothCondition::caries), QColor(Qt::black));
        QCOMPARE(OdontogramPdf::cellSize(DentitionType::permanent), QSizeF(32, 44));
        QCOMPARE(OdontogramPdf::cellSize(DentitionType::deciduous), QSizeF(36, 48));
        // The name is built from the matrícula and the clock: 2021001, then 20260310 for the day
        // and 090507 for the time set in `init`.
        QCOMPARE(OdontogramPdf::fileName(scenarioChart()),
                 QStringLiteral("Odontograma_2021001_20260310_090507.pdf"));
        const PageSetup setup = OdontogramPdf::pageSetup();
        QCOMPARE(setup.orientation, QPageLayout::Landscape);
        // The order is left, top, right, bottom, so the smaller value of 16 is for the top and
        // bottom edges.
        QCOMPARE(setup.margins, QMarginsF(20, 16, 20, 16));
    }

    // One tooth of each quadrant of both dentitions, each surface in its own condition: at the
    // same place of the cell the screen, the press and the paper name the same surface.
    void screenAndPaperAgree_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<DentitionType>("dentition");
        // The first digit of an FDI number is the quadrant: 1 to 4 for permanent teeth and 5 to 8
        // for deciduous ones. Each quadrant needs its own row, because the inner and outer sides
        // and the midline side lie in different places from one to the next.
        for (int n : {16, 21, 36, 46})
            QTest::newRow(QByteArray::number(n)) << n << DentitionType::permanent;
        for (int n : {55, 62, 74, 83})
            QTest::newRow(QByteArray::number(n)) << n << DentitionType::deciduous;
    }
    // The same tooth is painted twice, once by the screen's painter and once by the report. At
    // five places the surface reported for a press is looked up, and its condition decides the
    // colour expected in both images.
    void screenAndPaperAgree() {
        QFETCH(int, number);
        QFETCH(DentitionType, dentition);
        // Five different conditions, so that two surfaces exchanged in either drawing show up as a
        // wrong colour.
        const std::pair<ToothSurface, ToothCondition> marks[] = {
            {ToothSurface::oclusal, ToothCondition::caries},
            {ToothSurface::vestibular, ToothCondition::restoration},
            {ToothSurface::lingual, ToothCondition::endodontics},
            {ToothSurface::mesial, ToothCondition::implant},
            {ToothSurface::distal, ToothCondition::bridge},
        };
        Tooth tooth(number, ToothNames::getName(number, dentition));
        for (const auto& [surface, condition] : marks)
            tooth.surface(surface).condition = condition;

        QImage screen(kToothDrawingWidth, kToothDrawingHeight, QImage::Format_ARGB32);
        screen.fill(Qt::transparent);
        {
            // The painter lives in its own block, so that it has finished with the image before
            // pixels are read from it.
            QPainter p(&screen);
            ToothPainter painter;
            painter.tooth = &tooth;
            painter.paint(p, QSizeF(screen.size()));
        }
        const QSizeF cell = OdontogramPdf::cellSize(dentition);
        QImage paper(cell.toSize(), QImage::Format_ARGB32);
        paper.fill(Qt::transparent);
        {
            QPainter p(&paper);
            OdontogramPdf::drawTooth(p, QRectF(QPointF(0, 0), cell), tooth);
        }
        // Accepts a difference of up to 8 levels in each colour channel, which leaves room for
        // rounding and smoothing in the drawing.
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
                   std::abs(a.blue() - b.blue()) <= 8;
        };
        // Centre, top, bottom, left and right of the full-size screen drawing.
        const QPointF points[] = {{30, 40}, {30, 20}, {30, 60}, {12, 40}, {48, 40}};
        for (const QPointF& at : points) {
            // The press is always given in full-size coordinates. Only the pixel on paper is
            // scaled.
            const ToothSurface pressed = detectSurfaceFromPosition(at, number);
            const ToothCondition expected = tooth.surface(pressed).condition;
            const QColor onScreen(screen.pixel(at.toPoint()));
            // Scales the full-size point down to the paper cell. In a permanent cell of 32 by 44,
            // the point (30, 40) of the 60 by 80 drawing becomes (16, 22), and (12, 40) becomes
            // (6, 22) because the fraction is cut.
            const QPoint onPaper(int(at.x() * cell.width() / kToothDrawingWidth),
                                 int(at.y() * cell.height() / kToothDrawingHeight));
            const QString where = surfaceLabel(pressed) + QStringLiteral(" at ") +
                                  QString::number(at.x()) + QLatin1Char(',') +
                                  QString::number(at.y());
            QVERIFY2(near(onScreen, QColor::fromRgba(ToothConditionColors::getColor(expected))),
                     qPrintable(where + QStringLiteral(" on screen")));
            QVERIFY2(near(QColor(paper.pixel(onPaper)), OdontogramPdf::paletteColor(expected)),
                     qPrintable(where + QStringLiteral(" on paper")));
        }
    }

    void absentToothOnPaperIsTheCross() {
        Tooth tooth(11, QStringLiteral("Incisivo Central"));
        tooth.isPresent = false;
        QImage absent(32, 44, QImage::Format_ARGB32);
        absent.fill(Qt::transparent);
        QPainter q(&absent);
        OdontogramPdf::drawTooth(q, QRectF(0, 0, 32, 44), tooth);
        // Painting has to end before the image is read below.
        q.end();
        QCOMPARE(qAlpha(absent.pixel(7, 22)), 0); // no surfaces on an absent tooth
        // In a cell of 32 by 44 the point (16, 22) is the centre, where the two strokes of the
        // cross meet. The ranges ask for a clear red without fixing the exact shade.
        QVERIFY(qRed(absent.pixel(16, 22)) > 200 && qGreen(absent.pixel(16, 22)) < 120);
    }

    void document_data() {
        QTest::addColumn<DentitionType>("dentition");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("firstRow");
        QTest::addColumn<QString>("secondRow");
        // The rows are given as seen on the page, from the patient's right to left. The upper arch
        // therefore runs 18 to 11 and then 21 to 28, with the lower teeth in the matching places.
        QTest::newRow("permanent") << DentitionType::permanent
                                   << "DENTICIÓN PERMANENTE (32 dientes - FDI 11-48)"
                                   << "18 17 16 15 14 13 12 11 21 22 23 24 25 26 27 28"
                                   << "48 47 46 45 44 43 42 41 31 32 33 34 35 36 37 38";
        QTest::newRow("deciduous") << DentitionType::deciduous
                                   << "DENTICIÓN DECIDUA (20 dientes - FDI 51-85)"
                                   << "55 54 53 52 51 61 62 63 64 65"
                                   << "85 84 83 82 81 71 72 73 74 75";
    }
    // Writes a whole report for each dentition and checks the file in steps: it was written, it is
    // accepted as a PDF, it has the right page size, and its text holds the expected pieces.
    void document() {
        QFETCH(DentitionType, dentition);
        QFETCH(QString, label);
        QFETCH(QString, firstRow);
        QFETCH(QString, secondRow);
        Odontogram chart(QStringLiteral("2021001"), QStringLiteral("Ana López"),
                         QStringLiteral("Dra. Núñez"), dentition);
        // One tooth from each arch, with numbers that exist in the dentition being tested: 11 and
        // 46, or 51 and 84.
        const int upper = dentition == DentitionType::permanent ? 11 : 51;
        const int lower = dentition == DentitionType::permanent ? 46 : 84;
        chart.tooth(upper)->surface(ToothSurface::oclusal).condition = ToothCondition::caries;
        chart.tooth(upper)->surface(ToothSurface::mesial).condition = ToothCondition::caries;
        chart.tooth(lower)->isPresent = false;
        chart.diagnostico = QStringLiteral("Caries múltiples");
        chart.observacionesGenerales = QStringLiteral("Paciente colaborador");

        QTemporaryDir dir;
        const QString path = dir.filePath(OdontogramPdf::fileName(chart));
        const PdfOutcome outcome = PdfDocument::write(path, OdontogramPdf::pageSetup(),
                                                      OdontogramPdf::paintFunction(chart));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QVERIFY(testsupport::qpdfAccepts(path));
        // A4 on its side (Qt rounds the page to whole points).
        QCOMPARE(pdfInfo(path, QStringLiteral("Page size")), QStringLiteral("842 x 595 pts (A4)"));
        // The extracted text pads the teeth apart to imitate the layout, so it is squeezed before
        // the rows are looked for.
        const QString text = squeezed(pdfText(path));
        // Each piece is only looked for somewhere in the text, so this list says nothing about
        // order. The positions that matter are compared after the loop.
        const QStringList expected{
            "VELMOR", "Zintra", "Departamento de Odontología", "ODONTOGRAMA",
            "10/03/2026 09:05", "Paciente: Ana López", "Matrícula: 2021001",
            "Dentista: Dra. Núñez", "ODONTOGRAMA VISUAL", label, "ARCADA SUPERIOR",
            firstRow, secondRow, "ARCADA INFERIOR", "LEYENDA DE CONDICIONES:",
            "Sano", "Restauración", "Puente", "Implante", "Cálculo", "Por Extraer",
            "Hallazgos Clínicos Detallados:",
            QStringLiteral("Diente %1 (%2): Oclusal: Caries, Mesial: Caries")
                .arg(upper)
                .arg(ToothNames::getName(upper, dentition)),
            QStringLiteral("Diente %1 (%2):").arg(lower).arg(ToothNames::getName(lower, dentition)),
            "Diagnóstico:", "Caries múltiples", "Observaciones:", "Paciente colaborador"};
        // On a failure the message holds the missing piece and the whole extracted text, which is
        // usually enough to see what changed.
        for (const QString& piece : expected)
            QVERIFY2(text.contains(piece), qPrintable(piece + "\n---\n" + text));
        QVERIFY(text.indexOf(firstRow) < text.indexOf(secondRow));
        // An empty plan leaves its block out.
        QVERIFY(!text.contains(QStringLiteral("Plan de Tratamiento:")));
        QVERIFY(text.indexOf(QStringLiteral("ARCADA SUPERIOR")) <
                text.indexOf(QStringLiteral("ARCADA INFERIOR")));
    }

    // Names too long for one line wrap inside the patient block; nothing is cut.
    void longNamesWrapWhole() {
        const QString patient =
            QStringLiteral("María Fernanda Gutiérrez Hernández de la Santísima Trinidad "
                           "Villaseñor Montemayor Ocampo");
        const QString dentist =
            QStringLiteral("Dra. Guadalupe Esperanza Quintanilla de los Monteros y Arriaga");
        const Odontogram chart(QStringLiteral("2021001"), patient, dentist,
                               DentitionType::permanent);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.pdf"));
        const PdfOutcome outcome = PdfDocument::write(path, OdontogramPdf::pageSetup(),
                                                      OdontogramPdf::paintFunction(chart));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        const QString text = pdfText(path);
        // U+2026 is the ellipsis character. Its absence shows that no name was shortened to fit.
        QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text));
        // Words are checked one by one, because a wrapped name may break between any two of them
        // and the full name is then not found as one text.
        for (const QString& word : (patient + QLatin1Char(' ') + dentist).split(QLatin1Char(' ')))
            QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral("\n---\n") + text));
        QVERIFY(text.contains(QStringLiteral("Paciente: María")));
        QVERIFY(text.contains(QStringLiteral("Matrícula: 2021001")));
        QVERIFY(text.contains(QStringLiteral("Dentista: Dra.")));
    }

    // Unbroken names (80 letters, nowhere to break) wrap inside the page too.
    void longUnbrokenNamesStayInsideThePage() {
        // All three fields of the patient block are filled, so each of them has to break inside a
        // word.
        const Odontogram chart(QString(80, QLatin1Char('8')), QString(80, QLatin1Char('N')),
                               QString(80, QLatin1Char('W')), DentitionType::permanent);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.pdf"));
        QVERIFY(PdfDocument::write(path, OdontogramPdf::pageSetup(),
                                   OdontogramPdf::paintFunction(chart))
                    .ok());
        // The limit of 16 is the smaller of the two page margins in `pageSetup`. The helper
        // returns the words that lie beyond it, so an empty list is the good result.
        const QStringList outside = testsupport::wordsOutsideMargins(path, 16);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    // The findings heading is printed even when there is nothing under it, unlike the diagnosis
    // and observations blocks, which disappear when their text is empty. The whole report then
    // fits on one page.
    void healthyChartHasNoFindingsNorTexts() {
        const Odontogram chart(QStringLiteral("2021001"), QStringLiteral("Ana"),
                               QStringLiteral("Dr. Sin Nombre"), DentitionType::permanent);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.pdf"));
        QVERIFY(PdfDocument::write(path, OdontogramPdf::pageSetup(),
                                   OdontogramPdf::paintFunction(chart))
                    .ok());
        const QString text = pdfText(path);
        QVERIFY(text.contains(QStringLiteral("Hallazgos Clínicos Detallados:")));
        QVERIFY(!text.contains(QStringLiteral("• Diente")));
        QVERIFY(!text.contains(QStringLiteral("Diagnóstico:")));
        QVERIFY(!text.contains(QStringLiteral("Observaciones:")));
        QCOMPARE(pdfInfo(path, QStringLiteral("Pages")), QStringLiteral("1"));
    }

    void folderTakesTheMatriculaAsOneComponent() {
        QString error;
        QVERIFY(OdontogramPdf::folderFor(QStringLiteral("2021001"), &error)
                    ->endsWith(QStringLiteral("/odontogramas/2021001")));
        // Names for the current or parent folder, or with either kind of separator, could lead
        // outside the folder meant for one patient. They have to be refused with no folder
        // returned.
        for (const QString& bad : {QStringLiteral(".."), QStringLiteral("."),
                                   QStringLiteral("a/b"), QStringLiteral("a\\b")}) {
            // Cleared on each turn, so that the message checked below belongs to this name and not
            // to the one before.
            error.clear();
            QVERIFY(!OdontogramPdf::folderFor(bad, &error));
            QVERIFY(error.contains(bad));
        }
    }

private:
    // A member, so that it outlives the test function during which it is installed.
    FakeClock m_clock;
};

// Supplies `main` with an application object, which painting text needs. The class with `Q_OBJECT`
// is declared in a source file, so its meta-object code has to be included at the end of that
// file.
QTEST_MAIN(TestOdontogramPdf)
#include "test_odontogram_pdf.moc"
