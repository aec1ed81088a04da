/*
 * Checks what a test result is turned into: the note for the student's record, the report's file
 * name and code, the Hamilton bands and the PDF itself. The clock is replaced before each test by
 * one set to a fixed moment, so dates in texts and names can be compared exactly. PDFs are written
 * to temporary folders and read back as text through command-line tools, which the machine must
 * have. Most results come from real instruments scored on chosen answers, so scoring, wording and
 * layout are tested together.
 */
#include "screens/psychology/result_texts.h"
#include "models/hamilton_test.h"
#include "models/plutchik_test.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "screens/psychology/report_pdf.h"
#include "support/file_tools.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Builds a scored Plutchik result from a string of digits, one per question, each the index of the
// chosen option: 0 is "No" and 1 is "Sí". The string must be at least as long as the list of
// questions, and each digit must be a valid option index, since neither is checked here. Answer
// times come from the current clock instance.
TestResult plutchikResult(const QString& answers) {
    PlutchikSuicideRiskScale test;
    const auto items = test.questions();
    QList<TestResponse> list;
    for (int i = 0; i < items.size(); ++i) {
        const int k = answers.at(i).digitValue();
        // The score is asked of the question and not taken from the digit, because a "Sí" is not
        // worth the same everywhere: the last question gives 3 points.
        list << TestResponse{items[i].id, Json::std(items[i].options[k]), items[i].scoreOfOption(k),
                             Clock::instance().now()};
    }
    return test.calculateResult(QStringLiteral("2021001"), QStringLiteral("Tavio Runel"),
                                QStringLiteral("Dra. Lía Ortega"), list);
}

using testsupport::pdfText;
using testsupport::wordsOutsideMargins;
} // namespace

class TestResultTextsTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // Day, month, hour, minute and second are all single digits and the day differs from the
        // month, so a missing leading zero or a swapped day and month would show: 05/03/2025,
        // 20250305_090703.
        m_clock.setNow(QDateTime(QDate(2025, 3, 5), QTime(9, 7, 3)));
        Clock::setInstance(&m_clock);
    }
    // The clock instance is global while m_clock belongs to this object, so the pointer is taken
    // back after each test.
    void cleanup() { Clock::setInstance(nullptr); }

    void noteBodyOfAnAlertResult() {
        // Only rs15 answered "Sí": total 3, the alert, the previous-attempt item added.
        PlutchikSuicideRiskScale test;
        TestResult r = plutchikResult(QStringLiteral("000000000000001"));
        // The cut comes after scoring, so the total and the alert still rest on all 15 answers.
        // The last two questions remain and are numbered 1 and 2 in the note, by their place in
        // the list.
        r.responses = r.responses.mid(13); // two entries keep the expected text short
        // The rule is 47 double-line box characters, the same above and below the title and around
        // the answers.
        const QString rule(47, QChar(0x2550));
        // The whole note is compared, character by character. Empty lines, the signs before each
        // heading and the spaces after the last rule all count, so a change in layout must be made
        // here too.
        const QString expected =
            rule + "\nESCALA DE RIESGO SUICIDA DE PLUTCHIK\n" + rule +
            "\n\n📊 RESULTADOS:\n• Puntuación Total: 3 puntos\n• Fecha de Aplicación: 05/03/2025 "
            "09:07\n• Psicólogo: Dra. Lía Ortega\n\n🔍 INTERPRETACIÓN CLÍNICA:\nRiesgo "
            "Moderado\n\nSe detectan múltiples indicadores de riesgo suicida. Es necesaria una "
            "evaluación psicológica completa de manera urgente. Se requiere establecer un plan de "
            "seguridad y red de apoyo inmediata.\n\n💡 RECOMENDACIONES:\n⚠️ EVALUACIÓN "
            "PSIQUIÁTRICA URGENTE\n• ⚠️ ESTABLECER PLAN DE SEGURIDAD INMEDIATO\n• "
            "Intervención "
            "en crisis\n• Contactar a red de apoyo inmediatamente\n• Eliminar acceso a medios "
            "letales\n• Establecer línea directa de emergencia (suicidio hotline)\n• Considerar "
            "hospitalización si riesgo es inminente\n• Seguimiento diario hasta "
            "estabilización\n• NO dejar solo/a al paciente\n• ⚠️ ANTECEDENTE DE INTENTO PREVIO - "
            "Evaluación de letalidad del método\n\n🚨 ALERTA CRÍTICA: Este caso requiere "
            "atención inmediata\n\n" +
            rule +
            "\nDETALLE DE RESPUESTAS:\n\n1. ¿Le ha comentado a alguien, en alguna ocasión, que "
            "quería suicidarse?\n   Respuesta: No (0 pts)\n\n2. ¿Ha intentado alguna vez "
            "quitarse la vida?\n   Respuesta: Sí (3 pts)\n\n" +
            rule + "\n      ";
        QCOMPARE(TestResultTexts::noteBody(r, test), expected);
    }

    void noteBodyWithoutAlertHasTwoEmptyLinesBeforeTheRule() {
        HamiltonDepressionTest test;
        // No answers are given, so the result raises no alert and the list of answers is empty.
        const TestResult r = test.calculateResult("1", "P", "Q", {});
        const QString body = TestResultTexts::noteBody(r, test);
        const QString rule(47, QChar(0x2550));
        // Three line breaks in a row make two empty lines. With the alert, its paragraph stands in
        // that gap. The details heading is followed by the same three breaks because there is no
        // answer to list.
        QVERIFY(body.contains(QStringLiteral("• Seguimiento en 6 meses o ante cambios "
                                             "significativos\n\n\n") +
                              rule + QStringLiteral("\nDETALLE DE RESPUESTAS:\n\n\n") + rule));
        QVERIFY(
            body.startsWith(rule + QStringLiteral("\nESCALA DE DEPRESIÓN DE HAMILTON (HAM-D)\n")));
        QVERIFY(!body.contains(QStringLiteral("ALERTA")));
    }

    void reportFileNameAndCode() {
        HamiltonDepressionTest test;
        // The name has an accent, brackets and a hyphen. They stay as they are in the file name;
        // only the spaces become underscores.
        TestResult r = test.calculateResult("2021001", "P", "Q", {});
        QCOMPARE(TestResultTexts::reportFileName(r, test),
                 QStringLiteral("Test_Escala_de_Depresión_de_Hamilton_(HAM-D)_2021001_20250305_"
                                "090703.pdf"));
        // A known id is set so that the code can be foretold: it is the first eight characters of
        // the id in capitals, 3f2a9c1e giving 3F2A9C1E.
        r.id = QStringLiteral("3f2a9c1e-7b4d-4e2a-9f1c-0a1b2c3d4e5f");
        QCOMPARE(TestResultTexts::verificationCode(r), QStringLiteral("3F2A9C1E"));
    }

    void hamiltonBands_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("lit");
        // The rows stand on both sides of each limit (7 and 8, 13 and 14, 18 and 19, 22 and 23),
        // where an off-by-one error would show. The lowest total and one far above the last limit
        // complete them.
        for (auto [total, lit] : std::initializer_list<std::pair<int, int>>{{0, 0},
                                                                            {7, 0},
                                                                            {8, 1},
                                                                            {13, 1},
                                                                            {14, 2},
                                                                            {18, 2},
                                                                            {19, 3},
                                                                            {22, 3},
                                                                            {23, 4},
                                                                            {50, 4}})
            QTest::addRow("%d", total) << total << lit;
    }
    void hamiltonBands() {
        QFETCH(int, total);
        QFETCH(int, lit);
        const auto bars = TestResultTexts::hamiltonBars(total);
        QCOMPARE(bars.size(), 5);
        // Tops of the bands by position. The last band is open-ended, as its title "23+" says, but
        // is drawn up to 25; a total of 50 still lights it.
        const int tops[5] = {7, 13, 18, 22, 25};
        for (const auto& b : bars) {
            QCOMPARE(b.bandTop, tops[b.x]);
            // Exactly the bar at the expected position holds the score. A total of 14, for
            // example, lights position 2, whose top is 18, and none of the others.
            QCOMPARE(b.holdsScore, b.x == lit);
            // The lit bar is opaque and the others are at 0.3. The comparison leaves a small
            // margin because QColor stores the alpha as an integer, so 0.3 does not come back
            // exactly.
            QVERIFY(qAbs(b.color.alphaF() - (b.x == lit ? 1.0 : 0.3)) < 0.01);
        }
        QCOMPARE(bars[0].title, QStringLiteral("Normal\n0-7"));
        QCOMPARE(bars[4].title, QStringLiteral("Muy Severa\n23+"));
    }

    void reportTexts_data() {
        QTest::addColumn<bool>("withSubscales");
        QTest::newRow("plutchik, alert, no subscales") << false;
        QTest::newRow("dass-21, subscales") << true;
    }
    // One report has an alert and no subscales, the other subscales and no alert, so each optional
    // part is checked both for being there and for being left out.
    void reportTexts() {
        QFETCH(bool, withSubscales);
        QTemporaryDir dir;
        TestResult r;
        QString name;
        if (withSubscales) {
            auto test = PsychologicalTest::create(TestType::narcisismo);
            QList<TestResponse> list;
            // Each DASS-21 question gets 1 point. A subscale has seven questions and its sum is
            // doubled, so each comes to 7 × 1 × 2 = 14.
            for (const auto& q : test->questions())
                list << TestResponse{q.id, Json::std(q.options[1]), 1, m_clock.now()};
            r = test->calculateResult("2021001", "Tavio Runel", "Dra. Lía Ortega", list);
            name = test->name();
        } else {
            // Every answer is "Sí", which brings out the alert and the recommendations for a
            // previous attempt and for current ideation.
            r = plutchikResult(QStringLiteral("111111111111111"));
            name = PlutchikSuicideRiskScale().name();
        }
        const QString path = dir.filePath(QStringLiteral("r.pdf"));
        const PdfOutcome outcome = PdfDocument::write(path, TestReportPdf::pageSetup(),
                                                      TestReportPdf::paintFunction(r, name));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // qpdf ends with 0 when it finds neither errors nor warnings. If the tool cannot be
        // started, execute returns a negative number, so a machine without it fails here.
        QCOMPARE(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}), 0);
        const QString text = pdfText(path);
        // On a failure the message holds both the missing part and the whole extracted text, as
        // the cause is often just a line broken elsewhere.
        for (const QString& part :
             {QStringLiteral("VELMOR"), QStringLiteral("Zintra - Brenca"),
              QStringLiteral("Departamento Psicopedagógico"),
              QStringLiteral("REPORTE DE EVALUACIÓN PSICOLÓGICA"),
              QStringLiteral("DATOS DEL PACIENTE"), QStringLiteral("Nombre: Tavio Runel"),
              QStringLiteral("Matrícula: 2021001"), QStringLiteral("Fecha: 05/03/2025"),
              QStringLiteral("Psicólogo: Dra. Lía Ortega"), QStringLiteral("INSTRUMENTO APLICADO"),
              name,
              QStringLiteral("Puntuación Total: ") + QString::number(r.puntuacionTotal) +
                  QStringLiteral(" puntos"),
              QStringLiteral("INTERPRETACIÓN CLÍNICA"), QStringLiteral("RECOMENDACIONES"),
              QStringLiteral("Psicólogo Clínico"), QStringLiteral("Código de verificación:"),
              TestResultTexts::verificationCode(r)})
            QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral("\n---\n") + text));
        QCOMPARE(text.contains(QStringLiteral("Severidad: ")), withSubscales);
        if (withSubscales) {
            // The same 14 points are moderate for depression and anxiety but normal for stress, so
            // this line also shows that each subscale is judged by its own limits.
            QVERIFY(text.contains(QStringLiteral("Severidad: Depresión: Moderada | Ansiedad: "
                                                 "Moderada | Estrés: Normal")));
            QVERIFY(text.contains(QStringLiteral("Puntuaciones por Subescala:")));
            const qsizetype d = text.indexOf(QStringLiteral("• Depresión: 14 puntos"));
            const qsizetype a = text.indexOf(QStringLiteral("• Ansiedad: 14 puntos"));
            const qsizetype s = text.indexOf(QStringLiteral("• Estrés: 14 puntos"));
            // A text not found has position -1. With the first at 0 or later and the positions
            // rising, all three must be present and in this order.
            QVERIFY(d >= 0 && d < a && a < s);
            QVERIFY(!text.contains(QStringLiteral("ALERTA CRÍTICA")));
        } else {
            QVERIFY(text.contains(QStringLiteral("ALERTA CRÍTICA")));
            QVERIFY(text.contains(QStringLiteral(
                "Este resultado requiere atención inmediata y seguimiento especializado")));
            // Every sign stays in the text: the alert's and the recommendations'.
            QString squeezed = text;
            // Long recommendations are wrapped in the report, so line breaks may fall inside a
            // phrase. Turning each run of white space into one space lets the phrases match
            // wherever they were broken.
            squeezed.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
            for (const QString& part :
                 {QStringLiteral("⚠️ ALERTA CRÍTICA"),
                  QStringLiteral("🚨 INTERVENCIÓN DE EMERGENCIA INMEDIATA"),
                  QStringLiteral("⚠️ ANTECEDENTE DE INTENTO PREVIO"),
                  QStringLiteral("🚨 IDEACIÓN SUICIDA ACTUAL - Plan específico debe ser evaluado "
                                 "AHORA")})
                QVERIFY2(squeezed.contains(part), qPrintable(part + "\n---\n" + squeezed));
        }
    }

    // An unbroken name longer than its column (80 letters, no space to break at) wraps inside
    // its box: in the patient's data ("Nombre:", "Psicólogo:") and under the signature.
    void longUnbrokenNamesStayInsideThePage() {
        TestResult r = plutchikResult(QStringLiteral("000000000000000"));
        // Each field is filled with a different character, so text found for one cannot have come
        // from another.
        r.nombrePaciente = QString(80, QLatin1Char('N'));
        r.psicologo = QString(80, QLatin1Char('W'));
        r.matricula = QString(80, QLatin1Char('8'));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("largo.pdf"));
        const PdfOutcome outcome =
            PdfDocument::write(path, TestReportPdf::pageSetup(),
                               TestReportPdf::paintFunction(r, PlutchikSuicideRiskScale().name()));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // The helper returns the words that lie outside the margin, so an empty list means that
        // all of the text stayed within it, and a failure names the words that did not.
        const QStringList outside = wordsOutsideMargins(path, 32);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
        // Every letter is still there, in its lines (read in the order drawn: the layout
        // would interleave the two columns).
        QString squeezed =
            testsupport::runTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path,
                                                               QStringLiteral("-")})
                .out;
        // A wrapped name comes out in several pieces. Removing all white space joins them again,
        // so the 80 letters can be looked for as one run right after their label.
        squeezed.remove(QRegularExpression(QStringLiteral("\\s+")));
        for (const QString& whole : {QStringLiteral("Nombre:") + r.nombrePaciente,
                                     QStringLiteral("Psicólogo:") + r.psicologo})
            QVERIFY2(squeezed.contains(whole), qPrintable(squeezed));
    }

    // However long the texts above them, no page ends with a section heading whose box went
    // on to the next page.
    void headingsStayWithTheirBoxes() {
        // The instrument with subscales is used because its report also has the severity and
        // subscale lines, which gives more content to spread over pages.
        auto test = PsychologicalTest::create(TestType::narcisismo);
        QList<TestResponse> list;
        for (const auto& q : test->questions())
            list << TestResponse{q.id, Json::std(q.options[2]), 2, m_clock.now()};
        const TestResult base =
            test->calculateResult("2021001", "Tavio Runel", "Dra. Lía Ortega", list);
        const QStringList headings{QStringLiteral("DATOS DEL PACIENTE"),
                                   QStringLiteral("INSTRUMENTO APLICADO"),
                                   QStringLiteral("INTERPRETACIÓN CLÍNICA"),
                                   QStringLiteral("RECOMENDACIONES")};
        QTemporaryDir dir;
        int broken = 0;
        // Writes 25 reports, with 0, 2, 4 and so on up to 48 added lines. Each pair pushes what
        // follows a little further down, so that the headings below come close to the foot of a
        // page in some of them.
        for (int extra = 0; extra <= 48; extra += 2) {
            // Each round starts from the untouched result. Otherwise the lines would add up from
            // one report to the next.
            TestResult r = base;
            for (int i = 0; i < extra; ++i)
                r.interpretacion += QStringLiteral("\nObservación adicional %1.").arg(i + 1);
            const QString path = dir.filePath(QStringLiteral("r%1.pdf").arg(extra));
            const PdfOutcome outcome = PdfDocument::write(
                path, TestReportPdf::pageSetup(), TestReportPdf::paintFunction(r, test->name()));
            QVERIFY2(outcome.ok(), qPrintable(outcome.error));
            // Pages are counted from 1, and the last is left out because no box can have moved on
            // to a page after it.
            for (int page = 1; page < outcome.pageCount; ++page) {
                QStringList lines = pdfText(path, page).split(QLatin1Char('\n'));
                // The extracted text of a page can end with blank lines or a form feed. These are
                // dropped so that the last line looked at is the last one with text.
                while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
                    lines.removeLast();
                // The whole trimmed line must equal a heading, so a sentence that merely contains
                // one of these words is not counted.
                if (!lines.isEmpty() && headings.contains(lines.last().trimmed())) {
                    qWarning("%d extra lines: page %d ends with %s", extra, page,
                             qPrintable(lines.last().trimmed()));
                    // Counted and not failed at once, so that a single run reports every page
                    // where a heading was left alone.
                    ++broken;
                }
            }
        }
        QCOMPARE(broken, 0);
    }

    void unsafeMatriculaGivesNoFolder_data() {
        QTest::addColumn<QString>("matricula");
        // Each row would make a poor folder name in its own way: a step to the parent, a separator
        // of either kind, no name at all, and below them a name that Windows reserves for a
        // device.
        QTest::newRow("parent") << "..";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("empty") << "";
        QTest::newRow("device") << "con";
    }
    void unsafeMatriculaGivesNoFolder() {
        QFETCH(QString, matricula);
        QString error;
        QVERIFY(!TestReportPdf::folderFor(matricula, &error));
        // The reason is handed back through the pointer, and it is the same wording that the
        // results page shows to the user.
        QVERIFY(error.contains(QStringLiteral("no puede usarse como nombre de carpeta")));
        QTemporaryDir dir;
        // Pointing the support folder at the temporary one makes the expected path known, and
        // keeps the test away from the user's own files.
        Folders::setOverride(Folders::Kind::ApplicationSupport, dir.path());
        // The counterpart to the refusals: an ordinary matrícula gives a folder of that name under
        // tests_psicologicos.
        QCOMPARE(*TestReportPdf::folderFor(QStringLiteral("2021001"), &error),
                 dir.path() + QStringLiteral("/tests_psicologicos/2021001"));
        // The override is global and would outlast the temporary folder, which is deleted when
        // this method ends, so it is replaced before that.
        Folders::setOverride(Folders::Kind::ApplicationSupport, QString());
    }

private:
    // A member, so that it outlives each test while the global clock points to it; init sets its
    // time again before every test.
    FakeClock m_clock;
};

// As the class with Q_OBJECT is declared in this .cpp, the generated .moc must be included after
// it.
QTEST_MAIN(TestResultTextsTest)
#include "test_result_texts.moc"
