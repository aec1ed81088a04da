/*
 * Checks five questionnaires through their common PsychologicalTest interface: items, option
 * scores, results and JSON. Most slots take an instrument from create by its type, ask it for
 * questions or pass a list of answers to calculateResult, and compare what comes back. A fake
 * clock is installed around each run, so the application time of a result is known and can be
 * moved forward. Ids are random, so they are checked by shape and dropped before two results are
 * compared.
 */
#include "instrument_answers.h"
#include "models/beck_test.h"
#include "models/dass21_test.h"
#include "models/hamilton_test.h"
#include "models/mbi_test.h"
#include "models/plutchik_test.h"
#include "platform/clock.h"

#include <QRegularExpression>
#include <QtTest>

namespace {
// Keeps the object's own key order, which the tests treat as part of the format.
QStringList keysOf(const OJson& object) {
    QStringList keys;
    for (const auto& item : object.items())
        keys << Json::qt(item.key());
    return keys;
}

// Keeps the order in which the instrument presents its items, so a reordered questionnaire fails
// as well.
QStringList idsOf(const QList<TestQuestion>& items) {
    QStringList ids;
    for (const auto& q : items)
        ids << q.id;
    return ids;
}

// Builds ids from an explicit list, for items that are not in numeric order or are just a
// selection.
QStringList numbered(const char* prefix, std::initializer_list<int> numbers) {
    QStringList ids;
    for (int n : numbers)
        ids << QString::fromLatin1(prefix) + QString::number(n);
    return ids;
}

// Counts from 1 up to and including count: range("rs", 15) gives rs1 to rs15.
QStringList range(const char* prefix, int count) {
    QStringList ids;
    for (int n = 1; n <= count; ++n)
        ids << QString::fromLatin1(prefix) + QString::number(n);
    return ids;
}
} // namespace

// Needed before a TestType can be stored in a QTest column and fetched again.
Q_DECLARE_METATYPE(TestType)

class TestPsychologicalTest : public QObject {
    Q_OBJECT
private slots:
    // Every run starts again at 09:00 exactly, so a clock advanced by one test does not affect the
    // next.
    void init() {
        m_clock.setNow(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
        Clock::setInstance(&m_clock);
    }
    void cleanup() { Clock::setInstance(nullptr); }

    void instruments_data() {
        QTest::addColumn<TestType>("type");
        QTest::addColumn<QString>("typeText");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("descriptionStart");
        QTest::newRow("hamilton") << TestType::hamilton << "TestType.hamilton"
                                  << "Escala de Depresión de Hamilton (HAM-D)" << range("ham", 17)
                                  << "Escala heteroaplicada";
        QTest::newRow("bai") << TestType::bai << "TestType.bai"
                             << "Inventario de Ansiedad de Beck (BAI)" << range("bai", 21)
                             << "Cuestionario de autoevaluación que mide la intensidad";
        // DASS-21 is filed under the type narcisismo, and that text also goes into the JSON. The
        // ids are grouped by subscale, seven each for depression, anxiety and stress, and so do
        // not run from 1 to 21.
        QTest::newRow("dass21") << TestType::narcisismo << "TestType.narcisismo"
                                << "DASS-21 (Depression, Anxiety and Stress Scale)"
                                << numbered("dass", {3,  5,  10, 13, 16, 17, 21, 2,  4,  7, 9,
                                                     15, 19, 20, 1,  6,  8,  11, 12, 14, 18})
                                << "Escala de autoevaluación que mide tres dimensiones";
        QTest::newRow("plutchik") << TestType::plutchik << "TestType.plutchik"
                                  << "Escala de Riesgo Suicida de Plutchik" << range("rs", 15)
                                  << "Instrumento de screening";
        QTest::newRow("mbi") << TestType::mbi << "TestType.mbi"
                             << "Inventario de Burnout de Maslach (MBI)" << range("mbi", 22)
                             << "Evaluación del síndrome de burnout o 'desgaste profesional'.";
    }
    // Goes from type to instrument and back: the object that create returns must report the same
    // type, or stored results would be labelled as another questionnaire.
    void instruments() {
        QFETCH(TestType, type);
        QFETCH(QString, typeText);
        QFETCH(QString, name);
        QFETCH(QStringList, ids);
        QFETCH(QString, descriptionStart);
        const auto test = PsychologicalTest::create(type);
        QVERIFY(test);
        QCOMPARE(test->testType(), type);
        QCOMPARE(testTypeText(type), typeText);
        QCOMPARE(test->name(), name);
        const auto items = test->questions();
        QCOMPARE(idsOf(items), ids);
        // Built anew on every call, with the same contents.
        QCOMPARE(test->questions(), items);
        for (const auto& q : items) {
            QVERIFY(!q.text.isEmpty());
            // Options and scores are parallel lists. A difference in length would leave an option
            // without a score, or a score without an option.
            QCOMPARE(int(q.scores.size()), q.options.size());
        }
        const OJson json = test->toJson();
        QCOMPARE(keysOf(json), (QStringList{"testType", "name", "description", "version"}));
        QCOMPARE(Json::qt(json["testType"]), typeText);
        QCOMPARE(Json::qt(json["name"]), name);
        // Only the start of the description is pinned, so the rest of the text can change without
        // touching this test.
        QVERIFY(Json::qt(json["description"]).startsWith(descriptionStart));
        QCOMPARE(Json::qt(json["version"]), QStringLiteral("1.0"));
    }

    // Covers the three instruments whose items all share one answer scale: 0 to 3 for BAI and
    // DASS-21, 0 to 6 for MBI. Hamilton has a check of its own because its items differ in length.
    void gradedOptionsAreKeyedByPosition_data() {
        QTest::addColumn<TestType>("type");
        QTest::addColumn<QStringList>("firstItemOptions");
        QTest::newRow("bai") << TestType::bai
                             << QStringList{"0 - En absoluto",
                                            "1 - Levemente (no me molestó mucho)",
                                            "2 - Moderadamente (fue muy desagradable, pero podía "
                                            "soportarlo)",
                                            "3 - Gravemente (casi no podía soportarlo)"};
        QTest::newRow("dass21")
            << TestType::narcisismo
            << QStringList{"0 - No me aplicó", "1 - Me aplicó un poco, o durante parte del tiempo",
                           "2 - Me aplicó bastante, o durante una buena parte del tiempo",
                           "3 - Me aplicó mucho, o la mayor parte del tiempo"};
        QTest::newRow("mbi") << TestType::mbi
                             << QStringList{"0 - Nunca",
                                            "1 - Pocas veces al año",
                                            "2 - Una vez al mes o menos",
                                            "3 - Unas pocas veces al mes",
                                            "4 - Una vez a la semana",
                                            "5 - Pocas veces a la semana",
                                            "6 - Todos los días"};
    }
    void gradedOptionsAreKeyedByPosition() {
        QFETCH(TestType, type);
        QFETCH(QStringList, firstItemOptions);
        for (const auto& q : PsychologicalTest::create(type)->questions()) {
            // Every item is compared with the same list, so the expected options of the first item
            // stand for the whole questionnaire.
            QCOMPARE(q.options, firstItemOptions);
            for (int n = 0; n < q.options.size(); ++n) {
                // The score key is the position written as text, so option 2 is stored as ("2",
                // 2). The outer parentheses keep the commas in the template and the pair from
                // splitting the macro's arguments.
                QCOMPARE(q.scores[n], (std::pair<QString, int>(QString::number(n), n)));
                QCOMPARE(q.scoreOfOption(n), n);
            }
        }
    }

    // Eight items are graded 0 to 4 and the other nine 0 to 2, so the highest possible sum is 8 x
    // 4 + 9 x 2 = 50.
    void hamiltonOptionCounts() {
        const QStringList five = numbered("ham", {1, 2, 3, 7, 8, 10, 11, 15});
        for (const auto& q : HamiltonDepressionTest().questions()) {
            const int count = five.contains(q.id) ? 5 : 3;
            QCOMPARE(q.options.size(), count);
            for (int n = 0; n < count; ++n) {
                // The number at the start of the option text has to match its position, because
                // that position is also the score.
                QVERIFY(q.options[n].startsWith(QString::number(n) + QStringLiteral(" - ")));
                QCOMPARE(q.scoreOfOption(n), n);
            }
        }
    }

    // Scores the same 21 answers twice, 1.5 seconds apart, to show that calculateResult keeps no
    // state between calls.
    void resultsOfTheSameAnswersDifferOnlyInIdAndTime() {
        DASS21Test test;
        const auto list = modeltest::answers(test, QStringLiteral("3").repeated(21));
        const auto first = test.calculateResult("2021001", "Tavio Runel", "Dra. X", list);
        m_clock.advance(std::chrono::milliseconds(1500));
        const auto second = test.calculateResult("2021001", "Tavio Runel", "Dra. X", list);
        QVERIFY(first.id != second.id);
        QCOMPARE(second.fechaAplicacion, first.fechaAplicacion.addMSecs(1500));
        auto a = first.toJson();
        auto b = second.toJson();
        // Iterates over pointers so that the erasures reach a and b themselves. The id and the
        // time are the two fields expected to differ, and leaving either in would make the
        // comparison below fail.
        for (auto* j : {&a, &b}) {
            j->erase("id");
            j->erase("fechaAplicacion");
        }
        QCOMPARE(Json::dump(a), Json::dump(b));
        // Requires lower case and no braces. The third group starts with the version digit 4, and
        // the fourth with 8, 9, a or b, the standard variant.
        static const QRegularExpression v4(QStringLiteral(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QVERIFY2(v4.match(first.id).hasMatch(), qPrintable(first.id));
        // The clock has already been advanced, so the first result lies 1500 milliseconds before
        // the current time.
        QCOMPARE(first.fechaAplicacion, m_clock.now().addMSecs(-1500));
        QCOMPARE(first.responses.size(), 21);
        QCOMPARE(first.matricula, QStringLiteral("2021001"));
        QCOMPARE(first.nombrePaciente, QStringLiteral("Tavio Runel"));
        QCOMPARE(first.psicologo, QStringLiteral("Dra. X"));
    }

    // Pins field names, their order and the date format of a stored result. The answer's time
    // differs from the clock's, so mixing the two up would be noticed.
    void resultJsonKeepsFieldOrder() {
        HamiltonDepressionTest test;
        const QDateTime at(QDate(2026, 3, 10), QTime(9, 5, 7, 42));
        const QList<TestResponse> list{
            {QStringLiteral("ham1"), "2 - Estas sensaciones las relata espontáneamente", 2, at}};
        const auto r = test.calculateResult("2021001", "Tavio Runel", "", list);
        const OJson json = r.toJson();
        QCOMPARE(keysOf(json),
                 (QStringList{"id", "testType", "matricula", "nombrePaciente", "psicologo",
                              "fechaAplicacion", "responses", "puntuacionTotal", "interpretacion",
                              "recomendaciones", "alertaCritica", "datosAdicionales"}));
        QCOMPARE(Json::qt(json["testType"]), QStringLiteral("TestType.hamilton"));
        QCOMPARE(Json::qt(json["fechaAplicacion"]), QStringLiteral("2026-03-10T09:00:00.000"));
        // The key stays in the object with a null value when an instrument has no extra data, so
        // readers can rely on its presence.
        QVERIFY(json["datosAdicionales"].is_null());
        // A single answer worth 2 gives a total of 2. The sixteen unanswered items add nothing.
        QCOMPARE(json["puntuacionTotal"].get<int>(), 2);
        QCOMPARE(json["alertaCritica"].get<bool>(), false);
        // The 42 milliseconds are padded to three digits, giving .042. Written as .42 they would
        // read as 420.
        QCOMPARE(Json::dump(json["responses"]),
                 QStringLiteral("[{\"questionId\":\"ham1\",\"response\":\"2 - Estas sensaciones "
                                "las relata espontáneamente\",\"score\":2,\"timestamp\":"
                                "\"2026-03-10T09:05:07.042\"}]"));

        QVERIFY(BeckAnxietyInventory()
                    .calculateResult("", "", "", {})
                    .toJson()["datosAdicionales"]
                    .is_null());
        // Extra data is complete even without answers: three zero subscales and a severity for
        // each. The maximum of 126 is 21 items x 3 points x 2, as DASS-21 scores are doubled.
        const auto dass = DASS21Test().calculateResult("", "", "", {}).toJson();
        QCOMPARE(Json::qt(dass["testType"]), QStringLiteral("TestType.narcisismo"));
        QCOMPARE(Json::dump(dass["datosAdicionales"]),
                 QStringLiteral("{\"severity\":\"Depresión: Normal | Ansiedad: Normal | Estrés: "
                                "Normal\",\"subscaleScores\":{\"Depresión\":0,\"Ansiedad\":0,"
                                "\"Estrés\":0},\"maxScore\":126}"));
        // Plutchik writes an empty list of critical answers, not null, when there are none.
        const auto rs = PlutchikSuicideRiskScale().calculateResult("", "", "", {}).toJson();
        QCOMPARE(Json::dump(rs["datosAdicionales"]),
                 QStringLiteral("{\"severity\":\"Sin Riesgo Aparente\",\"criticalAnswers\":[]}"));
    }

    // The line break and bullet go between entries, so the first one gets no bullet, a lone entry
    // stays unchanged and an empty list gives empty text.
    void joiningRecommendations() {
        QCOMPARE(joinRecommendations({QStringLiteral("Solo uno")}), QStringLiteral("Solo uno"));
        QCOMPARE(joinRecommendations({QStringLiteral("a"), QStringLiteral("b")}),
                 QStringLiteral("a\n• b"));
        QCOMPARE(joinRecommendations({}), QString());
    }

    void emptyAnswersScoreAsAllZero_data() {
        QTest::addColumn<TestType>("type");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("alert");
        QTest::newRow("hamilton") << TestType::hamilton << 0 << false;
        QTest::newRow("bai") << TestType::bai << 0 << false;
        QTest::newRow("dass21") << TestType::narcisismo << 0 << false;
        QTest::newRow("plutchik") << TestType::plutchik << 0 << false;
        // The lowest accomplishment: read in reverse, so burnout.
        QTest::newRow("mbi") << TestType::mbi << 48 << false;
    }
    // An empty list is a valid input for every instrument. The result also keeps the list empty
    // and does not fill in zero answers.
    void emptyAnswersScoreAsAllZero() {
        QFETCH(TestType, type);
        QFETCH(int, total);
        QFETCH(bool, alert);
        const auto r = PsychologicalTest::create(type)->calculateResult("1", "P", "Q", {});
        QCOMPARE(r.puntuacionTotal, total);
        QCOMPARE(r.alertaCritica, alert);
        QVERIFY(r.responses.isEmpty());
        QCOMPARE(r.testType, type);
    }

    // An answer may hold text or a number. Text is returned unchanged, and the number 3 becomes
    // its decimal text.
    void responseTextOfOtherValues() {
        TestResponse text{QStringLiteral("x"), "Sí", 1, {}};
        QCOMPARE(text.responseText(), QStringLiteral("Sí"));
        TestResponse number{QStringLiteral("x"), 3, 3, {}};
        QCOMPARE(number.responseText(), QStringLiteral("3"));
    }

private:
    // Shared by all slots and reset by init. It must live as long as Clock points at it.
    FakeClock m_clock;
};

QTEST_GUILESS_MAIN(TestPsychologicalTest)
#include "test_psychological_test.moc"
