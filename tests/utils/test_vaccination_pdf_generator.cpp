// The campaign report: its counts, and the written file read back with pdftotext.

#include "platform/clock.h"
#include "platform/folders.h"
#include "support/file_tools.h"
#include "support/run_task.h"
#include "utils/vaccination_pdf_generator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::runTask;

namespace {
// Builds a complete record, from which tests erase or overwrite single fields. A null dosis leaves
// the key out altogether, which is not the same as storing a null under it.
OJson record(const char* matricula, const OJson& dosis) {
    OJson r = OJson::object();
    r["matricula"] = matricula;
    r["nombreEstudiante"] = "Tavio Runel";
    r["vacuna"] = "COVID-19";
    if (!dosis.is_null())
        r["dosis"] = dosis;
    r["aplicadoPor"] = "Enfermera Demo";
    r["fechaAplicacion"] = "2026-03-10T00:00:00.000";
    return r;
}

// With -layout the cells of a table row stay on one text line, which the row checks rely on, and
// "-" sends the text to standard output. The result is empty if pdftotext cannot be started.
QString pdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

// Each test runs with the clock stopped at 09:30:05 on 10 March 2026 and a temporary folder of its
// own, so file names and printed dates are known beforehand.
class TestVaccinationPdfGenerator : public QObject {
    Q_OBJECT

    FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 30, 5))};
    std::unique_ptr<QTemporaryDir> dir;

private slots:
    void init() {
        Clock::setInstance(&clock);
        dir = std::make_unique<QTemporaryDir>();
        // "Descargas" is only named here, not created, so a report can be found in it only if the
        // folder is made along the way.
        Folders::setOverride(Folders::Kind::Downloads, dir->filePath(QStringLiteral("Descargas")));
    }
    void cleanup() {
        // The override and the clock are withdrawn first, then the folder is deleted with the
        // reports in it.
        Folders::setOverride(Folders::Kind::Downloads, QString());
        Clock::setInstance(nullptr);
        dir.reset();
    }

    void mostApplied_data() {
        QTest::addColumn<QList<int>>("doses"); // 0: no "dosis"
        QTest::addColumn<int>("expected");     // 0: no item
        // Both doses occur twice here and in the next row, and the one whose first record comes
        // later wins: 2 here, 1 there. The size of the dose number therefore does not settle a
        // tie.
        QTest::newRow("1,2,2,1: the later of a tie") << QList<int>{1, 2, 2, 1} << 2;
        QTest::newRow("2,1,1,2") << QList<int>{2, 1, 1, 2} << 1;
        QTest::newRow("1,1,2") << QList<int>{1, 1, 2} << 1;
        // The two records without a dose count as dose 1, which beats the single dose 2 by two to
        // one.
        QTest::newRow("no dose counts as 1") << QList<int>{0, 2, 0} << 1;
        QTest::newRow("none") << QList<int>{} << 0;
    }
    void mostApplied() {
        QFETCH(QList<int>, doses);
        QFETCH(int, expected);
        QList<OJson> records;
        // A 0 becomes a JSON null, for which record() writes no "dosis" key.
        for (int d : doses)
            records.append(record("1", d ? OJson(d) : OJson(nullptr)));
        const auto summary = VaccinationPdfGenerator::summarize(records);
        // An empty optional turns into 0, the mark the rows use for no result.
        QCOMPARE(summary.mostAppliedDose.value_or(0), qint64(expected));
        QCOMPARE(summary.total, int(doses.size()));
    }

    void students() {
        // record() needs some matrícula, so "x" is put in only to be erased. All five records
        // carry the same student name, so a count by name would give 1 instead of 3.
        OJson anonymous = record("x", 1);
        anonymous.erase("matricula");
        const auto summary = VaccinationPdfGenerator::summarize(
            {record("1", 1), record("1", 2), record("2", 1), anonymous, anonymous});
        QCOMPARE(summary.total, 5);
        QCOMPARE(summary.students, 3); // records without matrícula count as one
    }

    void writesTheReport() {
        // With its name, applier and dose gone, this record is the source of the "N/A" looked for
        // below.
        OJson noName = record("2021002", 2);
        noName.erase("nombreEstudiante");
        noName.erase("aplicadoPor");
        noName.erase("dosis");
        // Dose 2 occurs twice and the record without a dose counts once as 1, hence "Dosis 2"
        // among the expected texts.
        const QString path = runTask(VaccinationPdfGenerator::generateCampaignReport(
            QStringLiteral("Campaña Influenza Otoño 2026"), QStringLiteral("Para todos"),
            {record("2021001", 2), record("2021001", 2), noName},
            QDateTime(QDate(2026, 9, 1), QTime(0, 0)),
            QStringLiteral("Influenza (Gripe), COVID-19")));
        // The name is built from the stopped clock down to the second: 20260310_093005.
        QCOMPARE(path, dir->filePath(QStringLiteral("Descargas/reporte_vacunacion_20260310_093005.pdf")));
        QVERIFY(QFile::exists(path));
        const QString text = pdfText(path);
        for (const char* part :
             {"PRELDA", "REPORTE DE VACUNACIÓN", "10/03/2026 09:30",
              "Campaña: Campaña Influenza Otoño 2026", "Vacuna: Influenza (Gripe), COVID-19",
              "Descripción: Para todos", "Fecha de inicio: 01/09/2026", "Total de Aplicaciones",
              "Estudiantes Únicos", "Dosis más aplicada", "Dosis 2", "Matrícula", "Aplicado por",
              "Enfermera Demo", "N/A", "10/03/2026", "PRELDA - Prelda",
              "Este documento fue generado automáticamente."})
            QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(QString::fromUtf8(part) + QStringLiteral(" not in:\n") + text));
    }

    // Two vaccines given at one visit are two rows that say which vaccine each is.
    void eachRowNamesItsVaccine() {
        OJson influenza = record("2021001", 1);
        influenza["vacuna"] = "Influenza (Gripe)";
        OJson unnamed = record("2021003", 1);
        unnamed.erase("vacuna");
        // The campaign text names both vaccines, so it cannot tell the rows apart: each row has to
        // show the vaccine of its own record.
        const QString path = runTask(VaccinationPdfGenerator::generateCampaignReport(
            QStringLiteral("C"), QString(), {influenza, record("2021001", 1), unnamed},
            std::nullopt, QStringLiteral("Influenza (Gripe), COVID-19")));
        const QStringList lines = pdfText(path).split(QLatin1Char('\n'));
        // value(0) gives an empty string when no line matches, so a missing header fails the check
        // below with a message instead of reading past the list.
        const QString header = lines.filter(QStringLiteral("Aplicado por")).value(0);
        const QRegularExpression order(
            QStringLiteral("Matrícula.*Estudiante.*Vacuna.*Dosis.*Fecha.*Aplicado por"));
        QVERIFY2(order.match(header).hasMatch(), qPrintable(header));
        const QStringList visit = lines.filter(QStringLiteral("2021001"));
        // This must come before visit[0] and visit[1] are read. The checks that follow also expect
        // the rows in the order the records were passed.
        QCOMPARE(visit.size(), 2);
        QVERIFY2(visit[0].contains(QStringLiteral("Influenza (Gripe)")), qPrintable(visit[0]));
        QVERIFY2(visit[1].contains(QStringLiteral("COVID-19")), qPrintable(visit[1]));
        QVERIFY(visit[0] != visit[1]);
        // Only the vaccine is missing from this record, so "N/A" in its row can come from nowhere
        // else.
        QVERIFY(lines.filter(QStringLiteral("2021003")).value(0).contains(QStringLiteral("N/A")));
    }

    void applicationDates_data() {
        QTest::addColumn<QString>("fecha");
        QTest::addColumn<QString>("shown");
        // A time without a zone keeps its date as written, however late in the day.
        QTest::newRow("local, no zone") << "2026-03-10T23:30:00.000" << "10/03/2026";
        QTest::newRow("without fraction") << "2026-03-10T08:00:00" << "10/03/2026";
        // 23:30 at five hours behind UTC is 04:30 UTC on the next day, so the 11th is shown.
        QTest::newRow("offset: the UTC date") << "2026-03-10T23:30:00.000-05:00" << "11/03/2026";
        QTest::newRow("Z") << "2026-03-10T23:30:00.000Z" << "10/03/2026";
    }
    void applicationDates() {
        QFETCH(QString, fecha);
        QFETCH(QString, shown);
        OJson r = record("2021001", 1);
        r["fechaAplicacion"] = fecha.toStdString();
        const QString path = runTask(VaccinationPdfGenerator::generateCampaignReport(
            QStringLiteral("C"), QString(), {r}, std::nullopt, QStringLiteral("V")));
        const QString text = pdfText(path);
        // The header shows today's date too; the table row holds the matrícula.
        const QString row = text.split(QLatin1Char('\n')).filter(QStringLiteral("2021001")).value(0);
        QVERIFY2(row.contains(shown), qPrintable(row));
    }

    // Unbroken names longer than their column (80 letters, nowhere to break) stay inside the
    // page: the campaign's, the students', who applied the vaccine.
    void longUnbrokenNamesStayInsideThePage() {
        OJson r = record("2021001", 1);
        // One letter repeated without a blank cannot be wrapped between words, so the text has to
        // be broken or cut inside the word to fit its column.
        r["nombreEstudiante"] = std::string(80, 'N');
        r["aplicadoPor"] = std::string(80, 'W');
        r["matricula"] = std::string(80, '8');
        const QString path = runTask(VaccinationPdfGenerator::generateCampaignReport(
            QString(80, QLatin1Char('C')), QString(80, QLatin1Char('D')), {r, record("2", 2)},
            std::nullopt, QString(80, QLatin1Char('V'))));
        const QStringList outside = testsupport::wordsOutsideMargins(path, 32);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    // A long list flows over further pages: the header row once, the footer once after the
    // last row.
    void longListContinuesOnLaterPages() {
        QList<OJson> records;
        // The matrículas run from 2021000 to 2021089, and the doses go round from 1 to 4.
        for (int i = 0; i < 90; ++i)
            records.append(record(QByteArray::number(2021000 + i).constData(), 1 + i % 4));
        const QString path = runTask(VaccinationPdfGenerator::generateCampaignReport(
            QStringLiteral("Campaña larga"), QString(), records, std::nullopt,
            QStringLiteral("COVID-19")));
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {path});
        info.waitForFinished(30000);
        const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
        const QRegularExpression pagesRe(QStringLiteral("Pages:\\s+(\\d+)"));
        // If pdfinfo gives no page count, the capture is empty and toInt() makes it 0, which fails
        // the next check.
        const int pages = pagesRe.match(infoText).captured(1).toInt();
        QVERIFY2(pages >= 2, qPrintable(infoText));
        const QString text = pdfText(path);
        QCOMPARE(text.count(QStringLiteral("Aplicado por")), 1);
        QCOMPARE(text.count(QStringLiteral("PRELDA - Prelda")), 1);
        // Exactly 90 means that no row was lost or printed twice where a page ends.
        QCOMPARE(text.count(QStringLiteral("Enfermera Demo")), 90);
        // The footer follows the last row, on the last page.
        const QStringList pageTexts = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        // pdftotext ends each page with a form feed. Without SkipEmptyParts the last piece would
        // be the empty text after the final one, not the last page.
        QVERIFY(pageTexts.last().contains(QStringLiteral("2021089")));
        QVERIFY(pageTexts.last().contains(QStringLiteral("Este documento fue generado")));
        QVERIFY(!pageTexts.first().contains(QStringLiteral("Este documento fue generado")));
        // The variable holds the path to copy the report to, since cleanup() deletes the original.
        // QFile::copy does not overwrite, so an existing file there stays as it is.
        if (qEnvironmentVariableIsSet("ZINTRA_KEEP_REPORT"))
            QFile::copy(path, qEnvironmentVariable("ZINTRA_KEEP_REPORT"));
    }

    // However long the description above it, the table's header row keeps its first row.
    void tableHeaderStaysWithItsFirstRow() {
        int broken = 0;
        // Each added line moves the start of the table further down the page, so the header is
        // tried at a series of heights.
        for (int count = 28; count <= 38; ++count) {
            QStringList lines;
            for (int i = 1; i <= count; ++i)
                lines << QStringLiteral("Indicación %1 de la campaña.").arg(i);
            // With the clock stopped, every pass gets the same file name, so the report is read
            // before the next one is made.
            const QString path = runTask(VaccinationPdfGenerator::generateCampaignReport(
                QStringLiteral("Campaña %1").arg(count), lines.join(QLatin1Char('\n')),
                {record("2021001", 1), record("2021002", 2)}, std::nullopt,
                QStringLiteral("COVID-19")));
            const QStringList pages = pdfText(path).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
            // The last page is left out because no row can follow it. A report of one page gives
            // no pass at all.
            for (qsizetype page = 0; page + 1 < pages.size(); ++page) {
                QStringList text = pages[page].split(QLatin1Char('\n'));
                // Blank lines at the end are dropped so that last() is the last line with text on
                // the page.
                while (!text.isEmpty() && text.last().trimmed().isEmpty())
                    text.removeLast();
                // A header as the last text of a page means that its first row went to the next
                // one.
                if (!text.isEmpty() && text.last().contains(QStringLiteral("Aplicado por"))) {
                    qWarning("%d lines: page %lld ends with the header row", count,
                             qlonglong(page + 1));
                    // Cases are counted instead of failing at once, so the warnings list every
                    // description length that splits the table.
                    ++broken;
                }
            }
        }
        QCOMPARE(broken, 0);
    }

    void emptyReportLeavesOutItsLines() {
        // No description, no start date and no records: those labels must vanish instead of
        // standing with nothing after them, while the totals stay.
        const QString path = runTask(VaccinationPdfGenerator::generateCampaignReport(
            QStringLiteral("C"), QString(), {}, std::nullopt, QStringLiteral("Vacuna")));
        const QString text = pdfText(path);
        QVERIFY(text.contains(QStringLiteral("Vacuna: Vacuna")));
        QVERIFY(!text.contains(QStringLiteral("Descripción:")));
        QVERIFY(!text.contains(QStringLiteral("Fecha de inicio:")));
        QVERIFY(!text.contains(QStringLiteral("Dosis más aplicada")));
        QVERIFY(text.contains(QStringLiteral("Total de Aplicaciones")));
    }

    void failures() {
        // A record that cannot be read: no file.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 runTask(VaccinationPdfGenerator::generateCampaignReport(
                                     QStringLiteral("C"), QString(), {record("1", "2")},
                                     std::nullopt, QStringLiteral("V"))));
        // This holds both for an empty folder and for one that was never created.
        QVERIFY(QDir(dir->filePath(QStringLiteral("Descargas"))).isEmpty());
        // No downloads folder can be had.
        QFile blocker(dir->filePath(QStringLiteral("archivo")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // "archivo" is a plain file, so no folder can be created beneath it, whatever the user's
        // rights.
        Folders::setOverride(Folders::Kind::Downloads, dir->filePath(QStringLiteral("archivo/sub")));
        try {
            runTask(VaccinationPdfGenerator::generateCampaignReport(
                QStringLiteral("C"), QString(), {}, std::nullopt, QStringLiteral("V")));
            // Reached only if no exception came. QFAIL records the failure and leaves the test.
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("No se pudo acceder al directorio de descargas"));
        }
    }
};

// Unlike QTEST_GUILESS_MAIN, this creates a GUI application object when Qt's GUI module is linked,
// which Qt's font handling needs.
QTEST_MAIN(TestVaccinationPdfGenerator)
#include "test_vaccination_pdf_generator.moc"
