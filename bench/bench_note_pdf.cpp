// Exporting the PDF of one clinical note with a 3,000-line body, as "Exportar PDF" writes it
// (the note's paint code on a worker thread, the file written through QSaveFile), beside a bare
// QPdfWriter drawing the same text with the same fonts, page size and margins into a QSaveFile
// of its own, in the same run and on the same disk:
//  1. time: ours against the bare writer (goal: at most 1.5x its time);
//  2. the longest gap between the ticks of a 5 ms timer of the UI thread while ours is written
//     (goal: under 50 ms of the UI thread's own time: the window never freezes; the export also
//     shows a progress dialog).
// Rounds alternate the two sides, so the page cache and other load favour neither; each figure
// is the median of the paired rounds, printed with the machine's load.
//
// Run by hand: build/bench/bench_note_pdf [--rounds N] [--lines N]
#include "bare_pdf.h"
#include "paired_figure.h"
#include "screens/notes/note_pdf.h"
#include "support/bench_session.h"
#include "support/run_task.h"
#include "support/tick_watch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <stdexcept>

using testsupport::runTask;
using testsupport::TickWatch;

namespace {

QString body(int lines) {
    QStringList out{QStringLiteral("Diagnóstico: Trastorno de ansiedad generalizada"),
                    QStringLiteral("Consulta: Subsecuente"), QString()};
    for (int i = 1; i <= lines; ++i)
        out << QStringLiteral("%1. Evolución: el paciente refiere mejoría del sueño, menor "
                              "tensión muscular y buena adherencia al tratamiento indicado.")
                   .arg(i);
    out << QString() << QStringLiteral("Adjuntos:")
        << QStringLiteral("- /home/u/adjuntos/2021001/1718000000000000_informe.pdf") << QString();
    return out.join(QLatin1Char('\n'));
}

NotePdfContent content(int lines) {
    Note note;
    note.id = 1;
    note.matricula = QStringLiteral("2021001");
    note.departamento = QStringLiteral("Departamento psicopedagógico");
    note.tratante = QStringLiteral("Psic. Laura Méndez");
    note.cuerpo = body(lines);
    note.createdAt = QDateTime(QDate(2026, 3, 9), QTime(8, 5));
    return NotePdf::fromLocal(note, QStringLiteral("2021001"));
}

using PdfDocument::font;

// The same document drawn straight on a QPdfWriter: wrapped lines, a new page when the next
// line does not fit.
qint64 bareWriter(const QString& path, const NotePdfContent& c) {
    return bench::barePdf(path, NotePdf::pageSetup().layout(), [&](QPdfWriter& writer,
                                                                    QPainter& p) {
        const QRectF area(QPointF(0, 0), writer.pageLayout().paintRect(QPageLayout::Point).size());
        qreal y = 0;
        auto text = [&](const QString& s, const QFont& f, qreal indent = 0) {
            p.setFont(f);
            for (const QString& line : s.split(QLatin1Char('\n'))) {
                const QRectF box(indent, 0, area.width() - indent, area.height());
                const QRectF need = p.boundingRect(box, Qt::TextWordWrap,
                                                   line.isEmpty() ? QStringLiteral(" ") : line);
                if (y + need.height() > area.height()) {
                    writer.newPage();
                    y = 0;
                }
                p.drawText(QRectF(indent, y, box.width(), need.height()), Qt::TextWordWrap, line);
                y += need.height();
            }
        };
        text(QStringLiteral("ZINTRA Ruzudev – Nota clínica"), font(18, true));
        y += 4;
        text(c.departamento, font(12));
        p.fillRect(QRectF(0, y + 2.8, area.width(), 1), Qt::black);
        y += 2.8 + 1 + 14.2 + 8;
        const QList<QPair<QString, QString>> rows{
            {QStringLiteral("Matrícula"), c.matricula},
            {QStringLiteral("Tratante"), c.tratante.value_or(QStringLiteral("N/A"))},
            {QStringLiteral("Fecha"), c.fecha},
            {QStringLiteral("Diagnóstico"), c.dx.value_or(QString())},
            {QStringLiteral("Consulta"), c.tc.value_or(QString())}};
        for (const auto& [key, value] : rows) {
            p.setFont(font(12, true));
            p.drawText(QRectF(0, y, 116, 100), Qt::AlignTop, key);
            text(value, font(12), 120);
        }
        y += 12;
        text(QStringLiteral("Cuerpo"), font(12, true));
        y += 4;
        text(c.cuerpo, font(12));
        y += 12;
        text(QStringLiteral("Adjuntos"), font(12, true));
        y += 4;
        for (const QString& a : c.adjuntos)
            text(QStringLiteral("• ") + a, font(12));
        y += 24;
        p.setPen(QColor(224, 224, 224));
        p.drawLine(QPointF(0, y + 4), QPointF(area.width(), y + 4));
        y += 9;
        p.setPen(QColor(117, 117, 117));
        text(QStringLiteral("Generado por ZINTRA Ruzudev"), font(10));
    });
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const testsupport::BenchSession session(app.arguments());
    const int rounds = session.rounds();
    const int lines = session.option("--lines", 3000);
    try {
        QTemporaryDir dir(testsupport::BenchSession::tempTemplate("note-pdf"));
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        const NotePdfContent note = content(lines);
        const QString oursPath = dir.filePath(QStringLiteral("nota.pdf"));
        const QString barePath = dir.filePath(QStringLiteral("bare.pdf"));
        using bench::PairedFigure;
        const QByteArray what = "note PDF of " + QByteArray::number(lines) + " body lines";
        PairedFigure time(what.constData(), "ms", PairedFigure::Better::Lower, 1.5);
        // The bare writer draws on the UI thread, so its gap is its whole time: shown for scale.
        bench::GapFigure gap("longest event-loop gap while it is written", 50);
        gap.strictly();
        TickWatch ticks;
        int pages = 0;
        for (int round = 0; round < rounds; ++round) {
            double oursMs = 0;
            double bareMs = 0;
            testsupport::TickGaps oursGap;
            for (int side = 0; side < 2; ++side) {
                const bool oursFirst = round % 2 == 0;
                if ((side == 0) == oursFirst) {
                    QElapsedTimer t;
                    t.start();
                    ticks.start();
                    const PdfOutcome out = runTask(PdfDocument::writeAsync(
                        oursPath, NotePdf::pageSetup(), NotePdf::paintFunction(note),
                        NotePdf::title(note)));
                    oursGap = ticks.stop();
                    oursMs = t.nsecsElapsed() / 1e6;
                    if (!out.ok())
                        throw std::runtime_error(out.error.toStdString());
                    pages = out.pageCount;
                } else {
                    bareMs = bareWriter(barePath, note) / 1e6;
                }
            }
            time.add(oursMs, bareMs);
            gap.add(oursGap, bareMs);
        }
        std::printf("%d pages, %lld KB; ours: the note's paint code on a worker thread into a "
                    "QSaveFile; baseline: a bare QPdfWriter on this thread, same text, fonts and "
                    "pages\n",
                    pages, static_cast<long long>(QFileInfo(oursPath).size() / 1024));
        const bool timeMet = time.print("bare QPdfWriter");
        const bool gapMet = gap.print("bare QPdfWriter's whole time");
        return timeMet && gapMet ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_note_pdf: %s\n", e.what());
        return 2;
    }
}
