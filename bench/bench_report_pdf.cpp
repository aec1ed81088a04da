// Writing each report PDF as its screen writes it (the paint code on a worker thread, the file
// through QSaveFile, the text layer completed), beside a bare page: a QPdfWriter writing one
// A4 page with the report's title in the writer's bold face and a line in its plain one
// (PdfDocument::font, drawn from the text face's copy without hinting: the two faces every
// report embeds) into a QSaveFile of its own, on the same disk. The figure is the
// time of each report over the bare page's, the median of the per-round ratios; rounds
// alternate which side goes first. One round before the counted ones loads the fonts and
// makes that copy, as the first report of a session does once.
//   - the five psychological test reports, every question answered with its first option, but
//     "Sí" to every Plutchik item, so that its result carries the critical alert ("⚠️ ALERTA
//     CRÍTICA", and recommendations marked "🚨", a sign the text face lacks);
//   - the dental chart of a permanent dentition with findings on six teeth.
// Goal for each: <= 2.5x the bare page.
//
// Run by hand: build/bench/bench_report_pdf [--rounds N]
#include "bare_pdf.h"
#include "models/instrument_answers.h"
#include "models/odontogram_model.h"
#include "paired_figure.h"
#include "screens/odontology/odontogram_pdf.h"
#include "screens/psychology/report_pdf.h"
#include "support/bench_session.h"
#include "support/run_task.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <stdexcept>

using testsupport::runTask;

namespace {

struct Report {
    std::string name;
    PageSetup setup;
    PdfPaint paint;
    QString title;
    double goal = 0;
};

// One A4 page with `title` in the writer's bold face and a line in its plain one, written to
// `path`.
qint64 barePage(const QString& path, const QString& title) {
    return bench::barePdf(path, PageSetup::a4(32).layout(), [&](QPdfWriter&, QPainter& p) {
        p.setFont(PdfDocument::font(18, true));
        p.drawText(QPointF(0, 40), title);
        p.setFont(PdfDocument::font(11));
        p.drawText(QPointF(0, 70), QStringLiteral("Estudiante: Tavio Runel Ibarra (2021001)"));
    });
}

qint64 ours(const QString& path, const Report& r) {
    QElapsedTimer t;
    t.start();
    const PdfOutcome out = runTask(PdfDocument::writeAsync(path, r.setup, r.paint, r.title));
    if (!out.ok())
        throw std::runtime_error(out.error.toStdString());
    return t.nsecsElapsed();
}

QList<Report> reports() {
    QList<Report> list;
    for (TestType type : {TestType::hamilton, TestType::bai, TestType::narcisismo,
                          TestType::plutchik, TestType::mbi}) {
        const auto test = PsychologicalTest::create(type);
        const int questions = int(test->questions().size());
        const QChar answer = QLatin1Char(type == TestType::plutchik ? '1' : '0');
        TestResult result = test->calculateResult(
            QStringLiteral("2021001"), QStringLiteral("Tavio Runel Ibarra"),
            QStringLiteral("Psic. Laura Méndez"),
            modeltest::answers(*test, QString(questions, answer)));
        if (type == TestType::plutchik && !result.alertaCritica)
            throw std::runtime_error("the Plutchik result carries no alert");
        result.fechaAplicacion = QDateTime(QDate(2026, 3, 10), QTime(9, 0));
        list.append({test->name().toStdString() + " report", TestReportPdf::pageSetup(),
                     TestReportPdf::paintFunction(result, test->name()), test->name(), 2.5});
    }
    Odontogram chart(QStringLiteral("2021001"), QStringLiteral("Tavio Runel Ibarra"),
                     QStringLiteral("Dra. Sofía Quiroga"), DentitionType::permanent);
    for (int fdi : {11, 16, 26, 36, 46, 48}) {
        Tooth* tooth = chart.tooth(fdi);
        tooth->surface(ToothSurface::oclusal).condition = ToothCondition::caries;
        tooth->surface(ToothSurface::mesial).condition = ToothCondition::restoration;
    }
    chart.diagnostico = QStringLiteral("Caries oclusales múltiples; restauraciones mesiales.");
    chart.planTratamiento = QStringLiteral("Obturaciones en 16, 26, 36 y 46; control en 6 meses.");
    list.append({"dental chart report", OdontogramPdf::pageSetup(),
                 OdontogramPdf::paintFunction(chart), OdontogramPdf::fileName(chart), 2.5});
    return list;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const testsupport::BenchSession session(app.arguments());
    const int rounds = std::max(bench::kMinRounds, session.option("--rounds", 7));
    try {
        QTemporaryDir dir(testsupport::BenchSession::tempTemplate("report-pdf"));
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        const QString oursPath = dir.filePath(QStringLiteral("report.pdf"));
        const QString barePath = dir.filePath(QStringLiteral("bare.pdf"));
        const QList<Report> list = reports();
        std::vector<bench::PairedFigure> figures;
        for (const Report& r : list)
            figures.emplace_back(r.name.c_str(), "ms", bench::PairedFigure::Better::Lower,
                                 r.goal);
        for (const Report& r : list) { // fonts and Qt's caches, as a session's first report
            ours(oursPath, r);
            barePage(barePath, r.title);
        }
        for (int round = 0; round < rounds; ++round)
            for (qsizetype i = 0; i < list.size(); ++i) {
                const Report& r = list.at(i);
                qint64 mine = 0;
                qint64 bare = 0;
                if (round % 2 == 0) {
                    mine = ours(oursPath, r);
                    bare = barePage(barePath, r.title);
                } else {
                    bare = barePage(barePath, r.title);
                    mine = ours(oursPath, r);
                }
                figures[size_t(i)].add(mine / 1e6, bare / 1e6);
            }
        std::printf("report PDFs against a bare one-page PDF with the report's title, written "
                    "the same way (%d rounds after one warm-up round):\n",
                    rounds);
        bool met = true;
        for (const bench::PairedFigure& f : figures)
            met = f.print("bare page", true) && met;
        return met ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_report_pdf: %s\n", e.what());
        return 2;
    }
}
