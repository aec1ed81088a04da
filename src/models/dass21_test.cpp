/*
 * Presents 21 items and scores them as three separate subscales. The three id lists drive both
 * directions: questions() walks them to build the sheet, and calculateResult() uses them to decide
 * which sum an answer joins. Each sum is doubled before anything reads it, so the band tables, the
 * recommendation cuts and the alert limits are all on the doubled scale. Those limits are written
 * in three places and have to be changed together.
 */
#include "models/dass21_test.h"

#include <array>

namespace {
// Published item wordings, by item number (index 0 is item 1).
const char* const kItems[21] = {
    "Me costó mucho relajarme",
    "Me di cuenta de que tenía la boca seca",
    "No podía sentir ningún sentimiento positivo",
    "Se me hizo difícil respirar",
    "Se me hizo difícil tomar la iniciativa para hacer cosas",
    "Reaccioné exageradamente en ciertas situaciones",
    "Sentí que mis manos temblaban",
    "Sentí que tenía muchos nervios",
    ("Estaba preocupado por situaciones en las cuales podía tener pánico o en las que podría "
     "hacer el ridículo"),
    "Sentí que no tenía nada por qué vivir",
    "Noté que me agitaba",
    "Se me hizo difícil relajarme",
    "Me sentí triste y deprimido",
    "No toleré nada que no me permitiera continuar con lo que estaba haciendo",
    "Sentí que estaba al punto de pánico",
    "No me pude entusiasmar por nada",
    "Sentí que valía muy poco como persona",
    "Sentí que estaba muy irritable",
    "Sentí los latidos de mi corazón a pesar de no haber hecho ningún esfuerzo físico",
    "Tuve miedo sin razón",
    "Sentí que la vida no tenía ningún sentido",
};

// One subscale's band limits (upper score of bands 1 to 4), labels and texts.
struct Subscale {
    // Inclusive and ascending, since bandOf() stops at the first limit the score does not exceed.
    // The fifth band has no limit of its own.
    std::array<int, 4> tops;
    // One more entry than tops, because four limits separate five bands. Indexed by the result of
    // bandOf(), as are the texts.
    std::array<const char*, 5> labels;
    std::array<const char*, 5> texts;
};

const Subscale kDepression{
    {9, 13, 20, 27},
    {"Normal", "Leve", "Moderada", "Severa", "Extremadamente Severa"},
    {"No presenta síntomas significativos de depresión.",
     "Síntomas leves de depresión. Monitoreo recomendado.",
     "Síntomas moderados de depresión. Se recomienda intervención psicológica.",
     "Depresión severa. Requiere atención profesional inmediata.",
     "Depresión extremadamente severa. ATENCIÓN URGENTE REQUERIDA."}};
const Subscale kAnxiety{{7, 9, 14, 19},
                        {"Normal", "Leve", "Moderada", "Severa", "Extremadamente Severa"},
                        {"No presenta síntomas significativos de ansiedad.",
                         "Síntomas leves de ansiedad. Monitoreo recomendado.",
                         "Ansiedad moderada. Se recomienda intervención psicológica.",
                         "Ansiedad severa. Requiere atención profesional inmediata.",
                         "Ansiedad extremadamente severa. ATENCIÓN URGENTE REQUERIDA."}};
// The labels are held per subscale because they agree in gender: "Moderado" and "Severo" here,
// "Moderada" and "Severa" in the other two tables.
const Subscale kStress{{14, 18, 25, 33},
                       {"Normal", "Leve", "Moderado", "Severo", "Extremadamente Severo"},
                       {"No presenta síntomas significativos de estrés.",
                        "Síntomas leves de estrés. Monitoreo recomendado.",
                        "Estrés moderado. Se recomiendan técnicas de manejo de estrés.",
                        "Estrés severo. Requiere atención profesional.",
                        "Estrés extremadamente severo. ATENCIÓN URGENTE REQUERIDA."}};

// Returns 0 to 4. For kDepression, 14 is above 9 and 13 but not above 20, which gives band 2,
// "Moderada"; 28 passes all four limits and gives 4.
int bandOf(const Subscale& subscale, int score) {
    for (int band = 0; band < 4; ++band)
        if (score <= subscale.tops[band])
            return band;
    return 4;
}

// Builds ids such as "dass3". The four-letter prefix matters: questions() cuts off exactly four
// characters to get the number back.
QStringList ids(std::initializer_list<int> numbers) {
    QStringList list;
    for (int n : numbers)
        list << QStringLiteral("dass%1").arg(n);
    return list;
}
} // namespace

// The three lists together hold each number from 1 to 21 exactly once. An item left out would be
// neither asked nor scored, and one in two lists would be asked twice but counted only in the
// first subscale tested.
const QStringList& DASS21Test::depressionIds() {
    static const QStringList list = ids({3, 5, 10, 13, 16, 17, 21});
    return list;
}
const QStringList& DASS21Test::anxietyIds() {
    static const QStringList list = ids({2, 4, 7, 9, 15, 19, 20});
    return list;
}
const QStringList& DASS21Test::stressIds() {
    static const QStringList list = ids({1, 6, 8, 11, 12, 14, 18});
    return list;
}

QString DASS21Test::name() const {
    return QStringLiteral("DASS-21 (Depression, Anxiety and Stress Scale)");
}

QString DASS21Test::description() const {
    return QStringLiteral(
        "Escala de autoevaluación que mide tres dimensiones: Depresión, Ansiedad y Estrés. "
        "Consta de 21 ítems divididos en 3 subescalas de 7 preguntas cada una.");
}

QList<TestQuestion> DASS21Test::questions() const {
    const QStringList anchors{
        QStringLiteral("No me aplicó"),
        QStringLiteral("Me aplicó un poco, o durante parte del tiempo"),
        QStringLiteral("Me aplicó bastante, o durante una buena parte del tiempo"),
        QStringLiteral("Me aplicó mucho, o la mayor parte del tiempo"),
    };
    QList<TestQuestion> list;
    // The lists are static, so the pointers taken here stay valid throughout the loop. The sheet
    // therefore starts with dass3, dass5 and dass10 rather than with dass1.
    for (const QStringList* group : {&depressionIds(), &anxietyIds(), &stressIds()})
        for (const QString& id : *group) {
            // Recovers the item number from the id, "dass10" giving 10, and the wording is then
            // read at index 9. The number must stay within 1 to 21, as it does for the ids in the
            // three lists.
            const int number = id.mid(4).toInt();
            list << gradedQuestion(id, QString::fromUtf8(kItems[number - 1]), anchors);
        }
    return list;
}

// Expects doubled scores. The cuts are the lower ends of the moderate and severe bands: 14 and 21
// follow the limits 13 and 20 of kDepression, 10 and 15 those of kAnxiety, 19 and 26 those of
// kStress. Each subscale adds at most one pair of lines, the severe pair replacing the moderate
// one.
QStringList DASS21Test::generateRecommendations(int d, int a, int s) {
    QStringList items;
    if (d >= 21)
        items << QStringLiteral("DEPRESIÓN SEVERA - Evaluación psiquiátrica urgente")
              << QStringLiteral("Considerar tratamiento farmacológico para depresión");
    else if (d >= 14)
        items << QStringLiteral("Terapia cognitivo-conductual para depresión")
              << QStringLiteral("Evaluación de ideación suicida");
    if (a >= 15)
        items << QStringLiteral("ANSIEDAD SEVERA - Técnicas de control de ansiedad inmediatas")
              << QStringLiteral("Considerar tratamiento ansiolítico");
    else if (a >= 10)
        items << QStringLiteral("Técnicas de relajación y mindfulness")
              << QStringLiteral("Terapia de exposición si hay evitación");
    if (s >= 26)
        items << QStringLiteral("ESTRÉS SEVERO - Intervención en manejo de estrés")
              << QStringLiteral("Identificar y modificar estresores principales");
    else if (s >= 19)
        items << QStringLiteral("Técnicas de manejo del estrés")
              << QStringLiteral("Mejorar habilidades de afrontamiento");
    // Follow-up lines are added once, however many subscales contributed. A mild band contributes
    // nothing, so scores of 12, 8 and 16 are all "Leve" yet still get the healthy-habits list.
    if (!items.isEmpty())
        items << QStringLiteral("Seguimiento psicológico regular")
              << QStringLiteral("Establecer red de apoyo")
              << QStringLiteral("Actividad física regular")
              << QStringLiteral("Técnicas de autocuidado");
    else
        items << QStringLiteral("Mantener hábitos saludables de vida")
              << QStringLiteral("Ejercicio regular (mínimo 30 min, 3 veces/semana)")
              << QStringLiteral("Higiene del sueño adecuada")
              << QStringLiteral("Mantener red de apoyo social");
    return items;
}

TestResult DASS21Test::calculateResult(const QString& matricula, const QString& nombrePaciente,
                                       const QString& psicologo,
                                       const QList<TestResponse>& responses) const {
    int d = 0;
    int a = 0;
    int s = 0;
    // An answer with an id outside the three lists is ignored, an unanswered item counts as zero,
    // and a repeated id is added each time it occurs.
    for (const auto& response : responses) {
        if (depressionIds().contains(response.questionId))
            d += response.score;
        else if (anxietyIds().contains(response.questionId))
            a += response.score;
        else if (stressIds().contains(response.questionId))
            s += response.score;
    }
    // Doubling must come before bandOf(): a raw depression sum of 7 becomes 14 and reads
    // "Moderada", while 7 itself would read "Normal". Doubled scores are even, so odd limits such
    // as 9 are in practice reached at 8.
    d *= 2;
    a *= 2;
    s *= 2;
    const int bd = bandOf(kDepression, d);
    const int ba = bandOf(kAnxiety, a);
    const int bs = bandOf(kStress, s);
    const QString labelD = QString::fromUtf8(kDepression.labels[bd]);
    const QString labelA = QString::fromUtf8(kAnxiety.labels[ba]);
    const QString labelS = QString::fromUtf8(kStress.labels[bs]);

    TestResult result = newResult(matricula, nombrePaciente, psicologo, responses);
    result.puntuacionTotal = d + a + s;
    // A depression score of 14 gives the heading "DEPRESIÓN (14): Moderada" with the band's text
    // on the line below; a blank line separates the subscales.
    result.interpretacion = QStringLiteral("DASS-21 - Resultados por subescala:\n\nDEPRESIÓN (") +
                            QString::number(d) + QStringLiteral("): ") + labelD +
                            QStringLiteral("\n") + QString::fromUtf8(kDepression.texts[bd]) +
                            QStringLiteral("\n\nANSIEDAD (") + QString::number(a) +
                            QStringLiteral("): ") + labelA + QStringLiteral("\n") +
                            QString::fromUtf8(kAnxiety.texts[ba]) + QStringLiteral("\n\nESTRÉS (") +
                            QString::number(s) + QStringLiteral("): ") + labelS +
                            QStringLiteral("\n") + QString::fromUtf8(kStress.texts[bs]);
    result.recomendaciones = joinRecommendations(generateRecommendations(d, a, s));
    // One subscale in its top band is enough. The limits sit one above the last entry of each
    // table: 27, 19 and 33.
    result.alertaCritica = d >= 28 || a >= 20 || s >= 34;

    OJson subscales = OJson::object();
    subscales["Depresión"] = d;
    subscales["Ansiedad"] = a;
    subscales["Estrés"] = s;
    OJson extra = OJson::object();
    extra["severity"] =
        Json::std(QStringLiteral("Depresión: ") + labelD + QStringLiteral(" | Ansiedad: ") +
                  labelA + QStringLiteral(" | Estrés: ") + labelS);
    extra["subscaleScores"] = std::move(subscales);
    // The highest possible total: 21 items at 3 points, doubled, or 42 for each of the three
    // subscales.
    extra["maxScore"] = 126;
    result.datosAdicionales = std::move(extra);
    return result;
}
