#include "platform/clock.h"
#include "screens/odontology/odontogram_pdf.h"
#include "support/file_tools.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(DentitionType)

namespace {
using testsupport::pdfInfo;
using testsupport::pdfText;

// Runs of blanks squeezed, as pdftotext -layout spaces words out.
QString squeezed(QString text) {
    return text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

Odontogram scenarioChart() {
    Odontogram chart(QStringLiteral("2021001"), QStringLiteral("Ana López"),
                     QStringLiteral("Dra. Núñez"), DentitionType::permanent);
    chart.tooth(11)->surface(ToothSurface::oclusal).condition = ToothCondition::caries;
    chart.tooth(11)->surface(ToothSurface::mesial).condition = ToothCondition::caries;
    chart.tooth(46)->isPresent = false;
    return chart;
}
} // namespace

class TestOdontogramPdf : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_clock.setNow(QDateTime(QDate(2026, 3, 10), QTime(9, 5, 7)));
        Clock::setInstance(&m_clock);
    }
    void cleanup() { Clock::setInstance(nullptr); }

    void findingsLines() {
        Odontogram chart = scenarioChart();
        QCOMPARE(OdontogramPdf::findingsLines(chart),
                 QStringList({"• Diente 11 (Incisivo Central): Oclusal: Caries, Mesial: Caries",
                              "• Diente 46 (Primer Molar): "}));
        // Surfaces in surface order, whatever order they were marked in.
        chart.tooth(24)->surface(ToothSurface::mesial).condition = ToothCondition::caries;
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
        QCOMPARE(OdontogramPdf::fileName(scenarioChart()),
                 QStringLiteral("Odontograma_2021001_20260310_090507.pdf"));
        const PageSetup setup = OdontogramPdf::pageSetup();
        QCOMPARE(setup.orientation, QPageLayout::Landscape);
        QCOMPARE(setup.margins, QMarginsF(20, 16, 20, 16));
    }

    // The shapes are laid out with y pointing up: on paper the vestibular surface is below the
    // occlusal oval and the lingual one above it; mesial stays on the left.
    void toothShapesAreFlippedOnPaper() {
        Tooth tooth(11, QStringLiteral("Incisivo Central"));
        tooth.surface(ToothSurface::vestibular).condition = ToothCondition::caries;
        tooth.surface(ToothSurface::mesial).condition = ToothCondition::restoration;
        QImage image(32, 44, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        OdontogramPdf::drawTooth(p, QRectF(0, 0, 32, 44), tooth);
        p.end();
        // cy = 22, th = 30: vestibular spans 7..18.4 upwards, page rows 25.6..37.
        QCOMPARE(QColor(image.pixel(16, 32)), QColor(Qt::black));
        QCOMPARE(QColor(image.pixel(16, 12)), QColor(Qt::white)); // lingual, healthy
        QCOMPARE(QColor(image.pixel(16, 22)), QColor(Qt::white)); // occlusal
        QCOMPARE(QColor(image.pixel(7, 22)),
                 OdontogramPdf::paletteColor(ToothCondition::restoration));

        tooth.isPresent = false;
        QImage absent(32, 44, QImage::Format_ARGB32);
        absent.fill(Qt::transparent);
        QPainter q(&absent);
        OdontogramPdf::drawTooth(q, QRectF(0, 0, 32, 44), tooth);
        q.end();
        QCOMPARE(qAlpha(absent.pixel(7, 22)), 0); // no surfaces on an absent tooth
        QVERIFY(qRed(absent.pixel(16, 22)) > 200 && qGreen(absent.pixel(16, 22)) < 120);
    }

    void document_data() {
        QTest::addColumn<DentitionType>("dentition");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("firstRow");
        QTest::newRow("permanent") << DentitionType::permanent
                                   << "DENTICIÓN PERMANENTE (32 dientes - FDI 11-48)"
                                   << "18 17 16 15 14 13 12 11 21 22 23 24 25 26 27 28";
        QTest::newRow("deciduous") << DentitionType::deciduous
                                   << "DENTICIÓN DECIDUA (20 dientes - FDI 51-85)"
                                   << "55 54 53 52 51 61 62 63 64 65";
    }
    void document() {
        QFETCH(DentitionType, dentition);
        QFETCH(QString, label);
        QFETCH(QString, firstRow);
        Odontogram chart(QStringLiteral("2021001"), QStringLiteral("Ana López"),
                         QStringLiteral("Dra. Núñez"), dentition);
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
        const QString text = squeezed(pdfText(path));
        const QStringList expected{
            "VELMOR", "Zintra", "Departamento de Odontología", "ODONTOGRAMA",
            "10/03/2026 09:05", "Paciente: Ana López", "Matrícula: 2021001",
            "Dentista: Dra. Núñez", "ODONTOGRAMA VISUAL", label, "ARCADA SUPERIOR",
            firstRow, "ARCADA INFERIOR", "LEYENDA DE CONDICIONES:",
            "Sano", "Restauración", "Puente", "Implante", "Cálculo", "Por Extraer",
            "Hallazgos Clínicos Detallados:",
            QStringLiteral("Diente %1 (%2): Oclusal: Caries, Mesial: Caries")
                .arg(upper)
                .arg(ToothNames::getName(upper, dentition)),
            QStringLiteral("Diente %1 (%2):").arg(lower).arg(ToothNames::getName(lower, dentition)),
            "Diagnóstico:", "Caries múltiples", "Observaciones:", "Paciente colaborador"};
        for (const QString& piece : expected)
            QVERIFY2(text.contains(piece), qPrintable(piece + "\n---\n" + text));
        // The numbers read the right way round: only the shapes are flipped.
        QVERIFY(!text.contains(QStringLiteral("81 71")));
        // An empty plan leaves its block out.
        QVERIFY(!text.contains(QStringLiteral("Plan de Tratamiento:")));
        QVERIFY(text.indexOf(QStringLiteral("ARCADA SUPERIOR")) <
                text.indexOf(QStringLiteral("ARCADA INFERIOR")));
    }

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
        for (const QString& bad : {QStringLiteral(".."), QStringLiteral("."),
                                   QStringLiteral("a/b"), QStringLiteral("a\\b")}) {
            error.clear();
            QVERIFY(!OdontogramPdf::folderFor(bad, &error));
            QVERIFY(error.contains(bad));
        }
    }

private:
    FakeClock m_clock;
};

QTEST_MAIN(TestOdontogramPdf)
#include "test_odontogram_pdf.moc"
