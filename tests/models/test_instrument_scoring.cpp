/*
 * Checks the scoring of five questionnaires by turning strings of option positions into responses,
 * passing them to calculateResult and comparing the total, label, alert flag and recommendation
 * lines. Most rows sit on the two sides of a band limit, so moving a limit by one point fails a
 * named row. Qt Test runs each slot ending in _data before the slot it is named after, and QFETCH
 * finds the columns by name and type, so both slots must agree on them. The remaining slots pin
 * full texts, item weights and unusual input such as empty lists, repeated answers and foreign
 * ids. Each test creates its own instrument, so the order of the slots does not matter.
 */
#include "instrument_answers.h"
#include "models/beck_test.h"
#include "models/dass21_test.h"
#include "models/hamilton_test.h"
#include "models/mbi_test.h"
#include "models/plutchik_test.h"

#include <QtTest>

using modeltest::answers;
using modeltest::recommendationLines;
using modeltest::severity;
using modeltest::subscaleScores;

namespace {
// Identity arguments that calculateResult requires. No check here reads them back, so their values
// do not influence a verdict.
const QString kMatricula = QStringLiteral("2021001");
const QString kPaciente = QStringLiteral("Tavio Runel");
const QString kPsicologo = QStringLiteral("Dra. Psicología");

// MBI answers in item order reaching the given dimension sums: each dimension's items are
// filled with 6 in item order until the sum is used up.
QString mbiAnswers(int ee, int dp, int pa) {
    // Item numbers count from 1, and each of 1 to 22 appears in exactly one dimension. With 6 as
    // the highest answer, the nine, five and eight items allow sums up to 54, 30 and 48.
    const QList<QList<int>> dims{
        {1, 2, 3, 6, 8, 13, 14, 16, 20}, {5, 10, 11, 15, 22}, {4, 7, 9, 12, 17, 18, 19, 21}};
    // Starting from zeros means that items not needed for a sum are answered with 0 and not left
    // out.
    QString digits(22, QLatin1Char('0'));
    const int sums[3] = {ee, dp, pa};
    for (int d = 0; d < 3; ++d) {
        int left = sums[d];
        for (int item : dims[d]) {
            // Takes as much as one item can hold. A sum of 19 for the first dimension gives 6, 6,
            // 6 and 1 on items 1, 2, 3 and 6, and 0 on its other five.
            const int v = std::min(6, left);
            digits[item - 1] = QChar('0' + v);
            left -= v;
        }
        // A remainder means the requested sum is above what the dimension can hold, for example 31
        // for the second one. Without this stop a debug run would go on to test a smaller sum than
        // the row names.
        Q_ASSERT(left == 0);
    }
    return digits;
}
} // namespace

class TestInstrumentScoring : public QObject {
    Q_OBJECT
private slots:
    // Answer strings need 17 characters, one per item, because answers() asserts equal lengths.
    // The pairs 7/8, 13/14, 18/19 and 22/23 hold the last total of one band and the first of the
    // next.
    void hamilton_data() {
        QTest::addColumn<QString>("answers");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("band");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<int>("recCount");
        QTest::addColumn<QString>("firstRec");
        // These first lines include the bullet, since this instrument puts one before each
        // recommendation. In the other four the first line has none.
        const QString normal = QStringLiteral("• Mantener hábitos saludables de sueño y ejercicio");
        const QString leve =
            QStringLiteral("• Psicoterapia de apoyo o terapia cognitivo-conductual");
        const QString moderada =
            QStringLiteral("• Psicoterapia especializada (TCC, TIP, o similar)");
        const QString severa = QStringLiteral("• DERIVACIÓN URGENTE a psiquiatría");
        const QString muy =
            QStringLiteral("• DERIVACIÓN INMEDIATA a servicio de urgencias psiquiátricas");
        QTest::newRow("0") << "00000000000000000" << 0 << "NORMAL" << false << 3 << normal;
        QTest::newRow("7") << "43000000000000000" << 7 << "NORMAL" << false << 3 << normal;
        QTest::newRow("8") << "44000000000000000" << 8 << "DEPRESIÓN LEVE" << false << 4 << leve;
        QTest::newRow("13") << "44410000000000000" << 13 << "DEPRESIÓN LEVE" << false << 4 << leve;
        // 4 + 4 + 4 + 2 = 14. The fourth to sixth items never go above 2 in these rows, which is
        // also their value in the row with all highest options, so larger totals have to continue
        // from the seventh item.
        QTest::newRow("14") << "44420000000000000" << 14 << "DEPRESIÓN MODERADA" << false << 5
                            << moderada;
        QTest::newRow("18") << "44422200000000000" << 18 << "DEPRESIÓN MODERADA" << false << 5
                            << moderada;
        // The alert starts with this band: 18 stays quiet and 19 raises it.
        QTest::newRow("19") << "44422210000000000" << 19 << "DEPRESIÓN SEVERA" << true << 6
                            << severa;
        QTest::newRow("22") << "44422240000000000" << 22 << "DEPRESIÓN SEVERA" << true << 6
                            << severa;
        QTest::newRow("23") << "44422241000000000" << 23 << "DEPRESIÓN MUY SEVERA" << true << 6
                            << muy;
        // Eight items reach 4 and nine reach 2, so the top of the scale is 32 + 18 = 50.
        QTest::newRow("all highest")
            << "44422244244222422" << 50 << "DEPRESIÓN MUY SEVERA" << true << 6 << muy;
        // Dashes produce no responses at all, and an empty list has to score like a row of zeros
        // instead of being reported as an error.
        QTest::newRow("nothing answered")
            << "-----------------" << 0 << "NORMAL" << false << 3 << normal;
    }
    void hamilton() {
        QFETCH(QString, answers);
        QFETCH(int, total);
        QFETCH(QString, band);
        QFETCH(bool, alert);
        QFETCH(int, recCount);
        QFETCH(QString, firstRec);
        HamiltonDepressionTest test;
        // The helper needs its namespace here because the local variable made by QFETCH has the
        // same name and hides the using declaration.
        const auto r = test.calculateResult(kMatricula, kPaciente, kPsicologo,
                                            modeltest::answers(test, answers));
        QCOMPARE(r.puntuacionTotal, total);
        // Only the band title and the colon after it are compared, so the explanatory text that
        // follows can change without touching the rows.
        QVERIFY2(r.interpretacion.startsWith(band + QStringLiteral(": ")),
                 qPrintable(r.interpretacion));
        QCOMPARE(r.alertaCritica, alert);
        QCOMPARE(recommendationLines(r).size(), recCount);
        QCOMPARE(recommendationLines(r).first(), firstRec);
        for (const QString& line : recommendationLines(r))
            QVERIFY(line.startsWith(QStringLiteral("• ")));
        // This instrument has no subscales or severity entry to store, so the optional extra data
        // must stay unset, not merely empty.
        QVERIFY(!r.datosAdicionales);
        QCOMPARE(r.testType, TestType::hamilton);
        // Checks the band index separately from the texts, passing it the expected total. Indexes
        // run from 0 for normal to 4 for very severe. The last branch takes whatever did not
        // match, so a renamed band title has to be changed here as well as in the rows.
        QCOMPARE(HamiltonDepressionTest::bandOf(total), band == "NORMAL"               ? 0
                                                        : band == "DEPRESIÓN LEVE"     ? 1
                                                        : band == "DEPRESIÓN MODERADA" ? 2
                                                        : band == "DEPRESIÓN SEVERA"   ? 3
                                                                                       : 4);
    }

    // The scale has 21 items of 0 to 3 points. The pairs 7/8, 15/16 and 25/26 enclose its three
    // limits, and 0 and 63 are its ends.
    void beck_data() {
        QTest::addColumn<QString>("answers");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<int>("recCount");
        QTest::addColumn<QString>("firstRec");
        // Fills the answer string with zeros up to 21 characters, so a row only shows the digits
        // that matter: pad("331") is 3 + 3 + 1 = 7 followed by eighteen zeros.
        auto pad = [](const char* head) {
            QString s = QString::fromLatin1(head);
            return s + QString(21 - s.size(), QLatin1Char('0'));
        };
        QTest::newRow("0") << pad("") << 0 << "Ansiedad Mínima" << false << 3
                           << "Mantener hábitos saludables de vida";
        QTest::newRow("7") << pad("331") << 7 << "Ansiedad Mínima" << false << 3
                           << "Mantener hábitos saludables de vida";
        QTest::newRow("8") << pad("332") << 8 << "Ansiedad Leve" << false << 4
                           << "Técnicas de relajación y respiración";
        QTest::newRow("15") << pad("33333") << 15 << "Ansiedad Leve" << false << 4
                            << "Técnicas de relajación y respiración";
        QTest::newRow("16") << pad("333331") << 16 << "Ansiedad Moderada" << false << 5
                            << "Evaluación psicológica más detallada";
        QTest::newRow("25") << pad("333333331") << 25 << "Ansiedad Moderada" << false << 5
                            << "Evaluación psicológica más detallada";
        // Eight items at 3 plus one at 2 make 26, the first total that raises the alert. The row
        // before it differs by a single point and must not.
        QTest::newRow("26") << pad("333333332") << 26 << "Ansiedad Severa" << true << 7
                            << "ATENCIÓN PSICOLÓGICA URGENTE";
        QTest::newRow("63") << QStringLiteral("3").repeated(21) << 63 << "Ansiedad Severa" << true
                            << 7 << "ATENCIÓN PSICOLÓGICA URGENTE";
    }
    void beck() {
        QFETCH(QString, answers);
        QFETCH(int, total);
        QFETCH(QString, label);
        QFETCH(bool, alert);
        QFETCH(int, recCount);
        QFETCH(QString, firstRec);
        BeckAnxietyInventory test;
        const auto r = test.calculateResult(kMatricula, kPaciente, kPsicologo,
                                            modeltest::answers(test, answers));
        QCOMPARE(r.puntuacionTotal, total);
        // The blank line is part of the comparison, which proves that the label stands alone as
        // the heading of the text.
        QVERIFY(r.interpretacion.startsWith(label + QStringLiteral("\n\n")));
        QCOMPARE(r.alertaCritica, alert);
        QCOMPARE(recommendationLines(r).size(), recCount);
        QCOMPARE(recommendationLines(r).first(), firstRec);
        QVERIFY(!r.datosAdicionales);
    }

    void beckTotalsGiveExactTexts() {
        BeckAnxietyInventory test;
        // No responses at all must give the same kind of result as 21 zeros: the lowest band with
        // its complete text.
        const auto zero = test.calculateResult(kMatricula, kPaciente, kPsicologo, {});
        QCOMPARE(zero.interpretacion,
                 QStringLiteral("Ansiedad Mínima\n\nEl nivel de ansiedad es mínimo o ausente. "
                                "No se detectan síntomas significativos de ansiedad."));
        // Bullets act as separators between entries, so the first line starts without one. Code
        // that splits this text has to expect that difference.
        QCOMPARE(zero.recomendaciones,
                 QStringLiteral("Mantener hábitos saludables de vida\n• Continuar con "
                                "actividades recreativas y sociales\n• Mantener rutina de sueño "
                                "adecuada"));
        // Only a repeated answer can go past the scale's top.
        auto list = modeltest::answers(test, QStringLiteral("3").repeated(21));
        // Scores are added up per response, not per question, so the repeated first answer counts
        // twice: 63 + 3 = 66.
        list << list.first();
        const auto over = test.calculateResult(kMatricula, kPaciente, kPsicologo, list);
        QCOMPARE(over.puntuacionTotal, 66);
        QCOMPARE(over.interpretacion,
                 QStringLiteral("Error de cálculo\n\nPuntuación fuera de rango"));
        // Above the range the three outputs part ways: the text reports an error and the alert
        // stays off, while the seven recommendations are still those of the top band. Each is
        // pinned separately because they do not follow from one another.
        QVERIFY(!over.alertaCritica);
        QCOMPARE(recommendationLines(over).size(), 7);
        QCOMPARE(recommendationLines(over).first(), QStringLiteral("ATENCIÓN PSICOLÓGICA URGENTE"));
    }

    // Presentation order: seven depression, seven anxiety, seven stress items.
    void dass21_data() {
        // A subscale score is twice the sum of its seven digits, so it is always even and has a
        // maximum of 2 × 21 = 42. Neighbouring scores are therefore two apart, as in 8 and 10 for
        // depression.
        QTest::addColumn<QString>("answers");
        QTest::addColumn<QList<int>>("subscales");
        QTest::addColumn<QString>("severity");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<int>("recCount");
        QTest::addColumn<QString>("firstRec");
        const QString calm = QStringLiteral("Mantener hábitos saludables de vida");
        const QString z = QStringLiteral("0000000");
        // The return type is spelled out to keep the reference. The values streamed after the call
        // must land in the row that Qt Test has registered, and plain deduction would try to
        // return a copy.
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        // Builds the expected summary in the form the result stores. The stress words are
        // masculine ("Moderado", "Severo") and the other two feminine, so the row has to supply
        // the proper form for each place.
        auto sev = [](const char* d, const char* a, const char* s) {
            return QStringLiteral("Depresión: %1 | Ansiedad: %2 | Estrés: %3")
                .arg(QString::fromUtf8(d), QString::fromUtf8(a), QString::fromUtf8(s));
        };
        row("all 0") << z + z + z << QList<int>{0, 0, 0} << sev("Normal", "Normal", "Normal")
                     << false << 4 << calm;
        row("D 8") << "2200000" + z + z << QList<int>{8, 0, 0} << sev("Normal", "Normal", "Normal")
                   << false << 4 << calm;
        // (2 + 2 + 1) × 2 = 10 changes the label to mild, but the recommendations stay the same
        // four as for a normal result.
        row("D 10 mild adds nothing") << "2210000" + z + z << QList<int>{10, 0, 0}
                                      << sev("Leve", "Normal", "Normal") << false << 4 << calm;
        // From the moderate level on, a subscale puts two lines of its own in place at the front.
        // Together with four general lines that makes six, and the calm opening line disappears.
        row("D 14") << "3310000" + z + z << QList<int>{14, 0, 0}
                    << sev("Moderada", "Normal", "Normal") << false << 6
                    << "Terapia cognitivo-conductual para depresión";
        row("D 20") << "3331000" + z + z << QList<int>{20, 0, 0}
                    << sev("Moderada", "Normal", "Normal") << false << 6
                    << "Terapia cognitivo-conductual para depresión";
        // Severe and extremely severe share their recommendations; only the alert tells them
        // apart. It is off at 22 and on at 28.
        row("D 22") << "3332000" + z + z << QList<int>{22, 0, 0}
                    << sev("Severa", "Normal", "Normal") << false << 6
                    << "DEPRESIÓN SEVERA - Evaluación psiquiátrica urgente";
        row("D 28") << "3333200" + z + z << QList<int>{28, 0, 0}
                    << sev("Extremadamente Severa", "Normal", "Normal") << true << 6
                    << "DEPRESIÓN SEVERA - Evaluación psiquiátrica urgente";
        // Anxiety moves up at lower scores than depression: 8 is already mild here and 20
        // extremely severe, where depression is still normal at 8 and moderate at 20.
        row("A 6") << z + "3000000" + z << QList<int>{0, 6, 0} << sev("Normal", "Normal", "Normal")
                   << false << 4 << calm;
        row("A 8") << z + "3100000" + z << QList<int>{0, 8, 0} << sev("Normal", "Leve", "Normal")
                   << false << 4 << calm;
        row("A 10") << z + "3200000" + z << QList<int>{0, 10, 0}
                    << sev("Normal", "Moderada", "Normal") << false << 6
                    << "Técnicas de relajación y mindfulness";
        row("A 14") << z + "3310000" + z << QList<int>{0, 14, 0}
                    << sev("Normal", "Moderada", "Normal") << false << 6
                    << "Técnicas de relajación y mindfulness";
        row("A 16") << z + "3320000" + z << QList<int>{0, 16, 0}
                    << sev("Normal", "Severa", "Normal") << false << 6
                    << "ANSIEDAD SEVERA - Técnicas de control de ansiedad inmediatas";
        row("A 20") << z + "3331000" + z << QList<int>{0, 20, 0}
                    << sev("Normal", "Extremadamente Severa", "Normal") << true << 6
                    << "ANSIEDAD SEVERA - Técnicas de control de ansiedad inmediatas";
        // The same 14 that counts as moderate in the other two subscales is normal for stress, so
        // mixing up the order of the subscales would show in the labels.
        row("S 14") << z + z + "3310000" << QList<int>{0, 0, 14}
                    << sev("Normal", "Normal", "Normal") << false << 4 << calm;
        row("S 16") << z + z + "3320000" << QList<int>{0, 0, 16} << sev("Normal", "Normal", "Leve")
                    << false << 4 << calm;
        row("S 18") << z + z + "3330000" << QList<int>{0, 0, 18} << sev("Normal", "Normal", "Leve")
                    << false << 4 << calm;
        row("S 20") << z + z + "3331000" << QList<int>{0, 0, 20}
                    << sev("Normal", "Normal", "Moderado") << false << 6
                    << "Técnicas de manejo del estrés";
        row("S 26") << z + z + "3333100" << QList<int>{0, 0, 26}
                    << sev("Normal", "Normal", "Severo") << false << 6
                    << "ESTRÉS SEVERO - Intervención en manejo de estrés";
        // (5 × 3 + 2) × 2 = 34. One subscale at its extreme level is enough for the alert, even
        // with the other two at zero.
        row("S 34") << z + z + "3333320" << QList<int>{0, 0, 34}
                    << sev("Normal", "Normal", "Extremadamente Severo") << true << 6
                    << "ESTRÉS SEVERO - Intervención en manejo de estrés";
        // Three subscales with two lines each and the four general ones give 10. Depression comes
        // first, so its line opens the list.
        row("all 3") << QStringLiteral("3").repeated(21) << QList<int>{42, 42, 42}
                     << sev("Extremadamente Severa", "Extremadamente Severa",
                            "Extremadamente Severo")
                     << true << 10 << "DEPRESIÓN SEVERA - Evaluación psiquiátrica urgente";
    }
    void dass21() {
        QFETCH(QString, answers);
        QFETCH(QList<int>, subscales);
        QFETCH(QString, severity);
        QFETCH(bool, alert);
        QFETCH(int, recCount);
        QFETCH(QString, firstRec);
        DASS21Test test;
        const auto r = test.calculateResult(kMatricula, kPaciente, kPsicologo,
                                            modeltest::answers(test, answers));
        // The scores are compared as a list in the order they are stored: depression, anxiety,
        // stress. Reordering the stored entries fails here even when the numbers are right.
        QCOMPARE(subscaleScores(r), subscales);
        // The total adds the subscales after doubling, so it runs from 0 to 126, the maximum
        // checked below.
        QCOMPARE(r.puntuacionTotal, subscales[0] + subscales[1] + subscales[2]);
        QCOMPARE(modeltest::severity(r), severity);
        QCOMPARE(r.alertaCritica, alert);
        QCOMPARE(recommendationLines(r).size(), recCount);
        QCOMPARE(recommendationLines(r).first(), firstRec);
        // Reached only after the severity comparison has passed, which shows that the extra data
        // exists; the direct access would otherwise have nothing to read.
        QCOMPARE((*r.datosAdicionales)["maxScore"].get<int>(), 126);
        QCOMPARE(r.testType, TestType::narcisismo);
    }

    void dass21InterpretationAndStrayIds() {
        DASS21Test test;
        // Digit sums of 7, 5 and 9 double to 14, 10 and 18: moderate, moderate and mild. The mix
        // shows both kinds of section in one text.
        auto list = modeltest::answers(test, QStringLiteral("3310000") + QStringLiteral("3200000") +
                                                 QStringLiteral("3330000"));
        const auto r = test.calculateResult(kMatricula, kPaciente, kPsicologo, list);
        QCOMPARE(r.interpretacion,
                 QStringLiteral("DASS-21 - Resultados por subescala:\n\nDEPRESIÓN (14): "
                                "Moderada\nSíntomas moderados de depresión. Se recomienda "
                                "intervención psicológica.\n\nANSIEDAD (10): Moderada\nAnsiedad "
                                "moderada. Se recomienda intervención psicológica.\n\nESTRÉS "
                                "(18): Leve\nSíntomas leves de estrés. Monitoreo recomendado."));
        // Two lines for depression, two for anxiety, none for the mild stress, then the four
        // general ones. The bullets again only separate entries.
        QCOMPARE(r.recomendaciones,
                 QStringLiteral("Terapia cognitivo-conductual para depresión\n• Evaluación de "
                                "ideación suicida\n• Técnicas de relajación y mindfulness\n• "
                                "Terapia de exposición si hay evitación\n• Seguimiento "
                                "psicológico regular\n• Establecer red de apoyo\n• Actividad "
                                "física regular\n• Técnicas de autocuidado"));
        // The id belongs to no item of this instrument, so its 3 points must be dropped. If they
        // were counted, the total would no longer be 14 + 10 + 18 = 42.
        list << TestResponse{QStringLiteral("ham1"), "x", 3, {}};
        const auto stray = test.calculateResult(kMatricula, kPaciente, kPsicologo, list);
        QCOMPARE(stray.puntuacionTotal, r.puntuacionTotal);
        QCOMPARE(subscaleScores(stray), subscaleScores(r));
    }

    // Rows give the three dimension sums, and mbiAnswers turns them into digits. The limits lie at
    // 18/19 and 26/27 for exhaustion, 5/6 and 9/10 for depersonalization, and 33/34 and 39/40 for
    // accomplishment, where a low sum is the unfavourable one.
    void mbi_data() {
        QTest::addColumn<int>("ee");
        QTest::addColumn<int>("dp");
        QTest::addColumn<int>("pa");
        QTest::addColumn<QString>("severity");
        // Burnout and alert are separate conditions. In these rows one unfavourable dimension is
        // enough for burnout, while the alert needs high exhaustion together with high
        // depersonalization.
        QTest::addColumn<bool>("burnout");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<int>("recCount");
        QTest::addColumn<QString>("firstRec");
        auto sev = [](const char* e, const char* d, const char* p) {
            return QStringLiteral("Agotamiento: %1 | Despersonalización: %2 | Realización: %3")
                .arg(QString::fromUtf8(e), QString::fromUtf8(d), QString::fromUtf8(p));
        };
        const QString keep = QStringLiteral("Mantener balance vida-trabajo");
        const QString low = QStringLiteral("BAJA REALIZACIÓN - Trabajar autoestima profesional");
        const QString ee = QStringLiteral("AGOTAMIENTO ALTO - Necesario tomar medidas inmediatas");
        // Zero everywhere looks harmless but is not: no accomplishment at all is unfavourable, so
        // burnout is set although the other two dimensions are at their best.
        QTest::newRow("all never")
            << 0 << 0 << 0 << sev("Bajo", "Bajo", "Bajo") << true << false << 8 << low;
        QTest::newRow("all daily")
            << 54 << 30 << 48 << sev("Alto", "Alto", "Alto") << true << true << 12 << ee;
        QTest::newRow("EE 18") << 18 << 5 << 40 << sev("Bajo", "Bajo", "Alto") << false << false
                               << 4 << keep;
        // Medium exhaustion brings its own advice and raises the count from 4 to 6. Medium
        // depersonalization, in the "DP 6" and "DP 9" rows, leaves both the count and the first
        // line unchanged.
        QTest::newRow("EE 19") << 19 << 5 << 40 << sev("Medio", "Bajo", "Alto") << false << false
                               << 6 << "Monitorear signos de agotamiento";
        QTest::newRow("EE 26") << 26 << 5 << 40 << sev("Medio", "Bajo", "Alto") << false << false
                               << 6 << "Monitorear signos de agotamiento";
        // One point of depersonalization below its limit keeps the alert off, even with exhaustion
        // high. The "EE 27 DP 10" row adds that point and turns it on.
        QTest::newRow("EE 27 DP 9")
            << 27 << 9 << 40 << sev("Alto", "Medio", "Alto") << true << false << 8 << ee;
        QTest::newRow("DP 6") << 18 << 6 << 40 << sev("Bajo", "Medio", "Alto") << false << false
                              << 4 << keep;
        QTest::newRow("DP 9") << 18 << 9 << 40 << sev("Bajo", "Medio", "Alto") << false << false
                              << 4 << keep;
        QTest::newRow("DP 10") << 18 << 10 << 40 << sev("Bajo", "Alto", "Alto") << true << false
                               << 7 << "DESPERSONALIZACIÓN ALTA - Supervisión y apoyo necesarios";
        // Exhaustion advice precedes the depersonalization advice. The count is 12, three fewer
        // than the 8 and 7 lines the two dimensions give when each is high alone.
        QTest::newRow("EE 27 DP 10")
            << 27 << 10 << 40 << sev("Alto", "Alto", "Alto") << true << true << 12 << ee;
        // Accomplishment of 33 is still low and sets burnout by itself; at 34 it is medium and the
        // flag clears.
        QTest::newRow("PA 33") << 18 << 5 << 33 << sev("Bajo", "Bajo", "Bajo") << true << false << 8
                               << low;
        QTest::newRow("PA 34") << 18 << 5 << 34 << sev("Bajo", "Bajo", "Medio") << false << false
                               << 4 << keep;
        QTest::newRow("PA 39") << 18 << 5 << 39 << sev("Bajo", "Bajo", "Medio") << false << false
                               << 4 << keep;
    }
    void mbi() {
        QFETCH(int, ee);
        QFETCH(int, dp);
        QFETCH(int, pa);
        QFETCH(QString, severity);
        QFETCH(bool, burnout);
        QFETCH(bool, alert);
        QFETCH(int, recCount);
        QFETCH(QString, firstRec);
        MaslachBurnoutInventory test;
        const auto r = test.calculateResult(kMatricula, kPaciente, kPsicologo,
                                            modeltest::answers(test, mbiAnswers(ee, dp, pa)));
        // The extra parentheses keep the commas of the list from being read as separate macro
        // arguments.
        QCOMPARE(subscaleScores(r), (QList<int>{ee, dp, pa}));
        // Accomplishment is turned round before it is added, so that a higher total is worse
        // throughout. With 27, 10 and 40 the total is 27 + 10 + 48 − 40 = 45.
        QCOMPARE(r.puntuacionTotal, ee + dp + 48 - pa);
        QCOMPARE(modeltest::severity(r), severity);
        QCOMPARE((*r.datosAdicionales)["hasBurnout"].get<bool>(), burnout);
        // The closing sentence has to follow the stored flag, so text and data cannot contradict
        // each other.
        QVERIFY(r.interpretacion.endsWith(
            burnout ? QStringLiteral("\n\n⚠️ Se detectan indicadores de SÍNDROME DE BURNOUT.")
                    : QStringLiteral("\n\nNo se detecta síndrome de burnout en este momento.")));
        QCOMPARE(r.alertaCritica, alert);
        QCOMPARE(recommendationLines(r).size(), recCount);
        QCOMPARE(recommendationLines(r).first(), firstRec);
    }

    void mbiAllNeverReadsInFull() {
        MaslachBurnoutInventory test;
        const auto r = test.calculateResult(kMatricula, kPaciente, kPsicologo, {});
        // Missing answers count as 0, and the reversed accomplishment then contributes its full 48
        // points. An empty form therefore does not total zero on this scale.
        QCOMPARE(r.puntuacionTotal, 48);
        QCOMPARE(r.interpretacion,
                 QStringLiteral(
                     "MBI - Resultados por dimensión:\n\nAGOTAMIENTO EMOCIONAL (0): Bajo\nNivel "
                     "bajo de cansancio emocional. Energía adecuada para el trabajo.\n\n"
                     "DESPERSONALIZACIÓN (0): Bajo\nActitud positiva hacia las personas. No hay "
                     "distanciamiento emocional problemático.\n\nREALIZACIÓN PERSONAL (0): "
                     "Bajo\nBaja realización personal. Sentimientos de incompetencia e "
                     "ineficacia. REQUIERE INTERVENCIÓN.\n\n⚠️ Se detectan indicadores de "
                     "SÍNDROME DE BURNOUT."));
        QCOMPARE(recommendationLines(r).last(), QStringLiteral("• Reevaluación en 2-3 meses"));
        // Reads the keys in stored order. Sorted keys would put hasBurnout first, so this check
        // fails if the JSON type stops keeping insertion order, which subscaleScores() also relies
        // on for its list.
        const auto keys = r.datosAdicionales->items();
        QStringList order;
        for (const auto& item : keys)
            order << Json::qt(item.key());
        QCOMPARE(order, (QStringList{"severity", "subscaleScores", "hasBurnout"}));
    }

    // Items rs1 to rs15; '1' is "Sí". `added` are the lines after the band's own items.
    void plutchik_data() {
        // The first eleven items weigh 1, rs12 to rs14 weigh 2 and rs15 weighs 3, so a total
        // depends on which items are answered yes and not only on how many.
        QTest::addColumn<QString>("answers");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("alert");
        // Counts the lines of the band alone. The lines triggered by single items come in their
        // own column, so the full length is the sum of both.
        QTest::addColumn<int>("bandItems");
        QTest::addColumn<QString>("firstRec");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("critical");
        const QString none = QStringLiteral("Continuar con seguimiento preventivo");
        const QString low = QStringLiteral("Evaluación psicológica completa");
        const QString mod = QStringLiteral("⚠️ EVALUACIÓN PSIQUIÁTRICA URGENTE");
        const QString high = QStringLiteral("🚨 INTERVENCIÓN DE EMERGENCIA INMEDIATA");
        const QString prior = QStringLiteral(
            "• ⚠️ ANTECEDENTE DE INTENTO PREVIO - Evaluación de letalidad del método");
        const QString ideation =
            QStringLiteral("• 🚨 IDEACIÓN SUICIDA ACTUAL - Plan específico debe ser evaluado AHORA");
        // The question texts are read from the instrument, so rewording an item needs no change in
        // the rows. Indexes start at 0, which makes q[11] the text of rs12.
        const QStringList q = [] {
            QStringList texts;
            for (const auto& item : PlutchikSuicideRiskScale().questions())
                texts << item.text;
            return texts;
        }();
        QTest::newRow("all no") << "000000000000000" << 0 << "Sin Riesgo Aparente" << false << 4
                                << none << QStringList{} << QStringList{};
        QTest::newRow("1") << "100000000000000" << 1 << "Riesgo Bajo" << false << 6 << low
                           << QStringList{} << QStringList{};
        // Anger towards others is critical but says nothing of an attempt or of ideation.
        QTest::newRow("rs12 only") << "000000000001000" << 2 << "Riesgo Bajo" << false << 6 << low
                                   << QStringList{} << QStringList{q[11]};
        // rs13 and rs14 each bring the ideation line, though their 2 points alone stay in the low
        // band and raise no alert.
        QTest::newRow("rs13 only") << "000000000000100" << 2 << "Riesgo Bajo" << false << 6 << low
                                   << QStringList{ideation} << QStringList{q[12]};
        QTest::newRow("rs14 only") << "000000000000010" << 2 << "Riesgo Bajo" << false << 6 << low
                                   << QStringList{ideation} << QStringList{q[13]};
        // A single yes is enough for the moderate band and its alert, because this item alone is
        // worth 3.
        QTest::newRow("rs15 only") << "000000000000001" << 3 << "Riesgo Moderado" << true << 9
                                   << mod << QStringList{prior} << QStringList{q[14]};
        QTest::newRow("three ordinary") << "111000000000000" << 3 << "Riesgo Moderado" << true << 9
                                        << mod << QStringList{} << QStringList{};
        // Two ideation answers still add the line just once, while both texts are listed as
        // critical.
        QTest::newRow("rs13 and rs14") << "000000000000110" << 4 << "Riesgo Moderado" << true << 9
                                       << mod << QStringList{ideation}
                                       << QStringList{q[12], q[13]};
        QTest::newRow("rs12 and rs14") << "000000000001010" << 4 << "Riesgo Moderado" << true << 9
                                       << mod << QStringList{ideation}
                                       << QStringList{q[11], q[13]};
        // The two lists have different orders: the added lines put the earlier attempt before
        // ideation, whereas the critical texts follow the item order, rs14 before rs15.
        QTest::newRow("rs14 and rs15") << "000000000000011" << 5 << "Riesgo Moderado" << true << 9
                                       << mod << QStringList{prior, ideation}
                                       << QStringList{q[13], q[14]};
        QTest::newRow("5") << "111110000000000" << 5 << "Riesgo Moderado" << true << 9 << mod
                           << QStringList{} << QStringList{};
        // Five ordinary yes answers remain moderate and the sixth reaches the top band, whose own
        // part has 12 lines instead of 9.
        QTest::newRow("6") << "111111000000000" << 6 << "Riesgo Alto - ALERTA CRÍTICA" << true << 12
                           << high << QStringList{} << QStringList{};
        // 11 × 1 + 3 × 2 + 3 = 20, the highest total. Three ideation or anger items and the
        // attempt item give four critical texts but only two added lines.
        QTest::newRow("all yes") << "111111111111111" << 20 << "Riesgo Alto - ALERTA CRÍTICA"
                                 << true << 12 << high << QStringList{prior, ideation}
                                 << QStringList{q[11], q[12], q[13], q[14]};
    }
    void plutchik() {
        QFETCH(QString, answers);
        QFETCH(int, total);
        QFETCH(QString, label);
        QFETCH(bool, alert);
        QFETCH(int, bandItems);
        QFETCH(QString, firstRec);
        QFETCH(QStringList, added);
        QFETCH(QStringList, critical);
        PlutchikSuicideRiskScale test;
        const auto r = test.calculateResult(kMatricula, kPaciente, kPsicologo,
                                            modeltest::answers(test, answers));
        QCOMPARE(r.puntuacionTotal, total);
        QCOMPARE(modeltest::severity(r), label);
        QVERIFY(r.interpretacion.startsWith(label + QStringLiteral("\n\n")));
        QCOMPARE(r.alertaCritica, alert);
        const QStringList lines = recommendationLines(r);
        QCOMPARE(lines.size(), bandItems + added.size());
        QCOMPARE(lines.first(), firstRec);
        // Everything after the band's own lines must be exactly the added ones, in order. An empty
        // list is compared too, so an unexpected extra line fails.
        QCOMPARE(lines.mid(bandItems), added);
        QStringList got;
        // The result is const, so this lookup cannot create the key. criticalAnswers therefore has
        // to be stored even when no critical item was answered yes, and then holds an empty list.
        for (const auto& text : (*r.datosAdicionales)["criticalAnswers"])
            got << Json::qt(text.get<std::string>());
        QCOMPARE(got, critical);
        // This scale stores extra data but no subscales, and the helper answers a missing entry
        // with an empty list.
        QVERIFY(subscaleScores(r).isEmpty());
    }

    void plutchikWeightsByItem() {
        PlutchikSuicideRiskScale test;
        const auto items = test.questions();
        // Checked before the loop, because the indexing below relies on fifteen items being there.
        QCOMPARE(items.size(), 15);
        for (int i = 0; i < 15; ++i) {
            QCOMPARE(items[i].id, QStringLiteral("rs%1").arg(i + 1));
            QCOMPARE(items[i].options, (QStringList{"No", "Sí"}));
            QCOMPARE(items[i].scoreOfOption(0), 0);
            // The loop index is one below the item number: 14 is rs15 with 3 points, 11 to 13 are
            // rs12 to rs14 with 2, and the rest give 1. The larger limit has to be tested first,
            // or rs15 would fall into the group worth 2.
            QCOMPARE(items[i].scoreOfOption(1), i == 14 ? 3 : i >= 11 ? 2 : 1);
        }
    }
};

// The instruments are used without a window, so a core application is enough to run them.
QTEST_GUILESS_MAIN(TestInstrumentScoring)
#include "test_instrument_scoring.moc"
