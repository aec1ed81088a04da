/*
 * Scores fifteen yes/no questions whose "Sí" answers differ in weight and turns the total into a
 * risk band, advice and an alert. questions() places the weights in the answer options, and the
 * later steps read the scores from the responses. Two paths then run side by side: the total
 * selects the band and its advice, while rs12 to rs15 are also examined one by one, so that a low
 * total does not hide them. The band limits 0, 2 and 5 stand in both calculateResult() and
 * generateRecommendations() and have to agree.
 */
#include "models/plutchik_test.h"

#include <algorithm>

namespace {
// Entry 0 is rs1 and entry 14 is rs15. The weights, the critical ids and the extra flags all refer
// to items by number, so reordering the texts would attach them to other questions.
const char* const kPlutchikItems[15] = {
    "¿Toma de forma habitual algún medicamento como aspirinas o pastillas para dormir?",
    "¿Tiene dificultades para conciliar el sueño?",
    "¿A veces nota que podría perder el control sobre sí mismo/a?",
    "¿Tiene poco interés en relacionarse con la gente?",
    "¿Ve su futuro con más pesimismo que optimismo?",
    "¿Se ha sentido alguna vez inútil o inservible?",
    "¿Ve su futuro sin ninguna esperanza?",
    ("¿Se ha sentido alguna vez tan fracasado/a que solo quería meterse en la cama y "
     "abandonarlo todo?"),
    "¿Está deprimido/a ahora?",
    "¿Está usted separado/a, divorciado/a o viudo/a?",
    "¿Sabe si alguien de su familia ha intentado suicidarse alguna vez?",
    "¿Alguna vez se ha sentido tan enfadado/a que habría sido capaz de matar a alguien?",
    "¿Ha pensado alguna vez en suicidarse?",
    "¿Le ha comentado a alguien, en alguna ocasión, que quería suicidarse?",
    "¿Ha intentado alguna vez quitarse la vida?",
};

// Weight of a "Sí" for a 1-based item number: 1 for items 1 to 11, 2 for 12 to 14, 3 for 15. All
// fifteen answered "Sí" give 11 + 6 + 3 = 20. Item 15 has to be tested first, since it would also
// pass the test for 12 and above.
int yesWeight(int number) {
    if (number == 15)
        return 3;
    if (number >= 12)
        return 2;
    return 1;
}

// True as soon as one listed item has a score above 0. Items missing from the responses count as
// not positive, so an empty list gives false.
bool anyPositive(const QList<TestResponse>& responses, const QStringList& ids) {
    return std::any_of(responses.begin(), responses.end(), [&](const TestResponse& r) {
        return ids.contains(r.questionId) && r.score > 0;
    });
}
} // namespace

// These are the items that weigh more than 1 in yesWeight(). The ids must match the "rs%1" form
// built in questions(), or getCriticalAnswers() would find nothing.
const QStringList& PlutchikSuicideRiskScale::criticalIds() {
    static const QStringList list{QStringLiteral("rs12"), QStringLiteral("rs13"),
                                  QStringLiteral("rs14"), QStringLiteral("rs15")};
    return list;
}

QString PlutchikSuicideRiskScale::name() const {
    return QStringLiteral("Escala de Riesgo Suicida de Plutchik");
}

QString PlutchikSuicideRiskScale::description() const {
    return QStringLiteral(
        "Instrumento de screening para la detección de riesgo de conducta suicida. Evalúa "
        "antecedentes, ideación y conductas relacionadas con el suicidio.");
}

QList<TestQuestion> PlutchikSuicideRiskScale::questions() const {
    // The same two strings serve as the options shown and as the keys of their scores, which keeps
    // the two in step.
    const QString no = QStringLiteral("No");
    const QString yes = QStringLiteral("Sí");
    QList<TestQuestion> list;
    for (int n = 1; n <= 15; ++n)
        list << TestQuestion{QStringLiteral("rs%1").arg(n),
                             QString::fromUtf8(kPlutchikItems[n - 1]),
                             {no, yes},
                             {{no, 0}, {yes, yesWeight(n)}}};
    return list;
}

// Works in two stages: the total selects one complete list, then single answers may append to it.
// The first stage assigns to items, so the flags have to come after it or they would be
// overwritten.
QStringList
PlutchikSuicideRiskScale::generateRecommendations(int total, const QList<TestResponse>& responses) {
    QStringList items;
    if (total == 0)
        items = {QStringLiteral("Continuar con seguimiento preventivo"),
                 QStringLiteral("Mantener red de apoyo social activa"),
                 QStringLiteral("Promover factores protectores (familia, actividades, metas)"),
                 QStringLiteral("Evaluación periódica del estado emocional")};
    else if (total <= 2)
        items = {QStringLiteral("Evaluación psicológica completa"),
                 QStringLiteral("Seguimiento cercano y periódico"),
                 QStringLiteral("Psicoeducación sobre factores de riesgo"),
                 QStringLiteral("Fortalecer red de apoyo familiar y social"),
                 QStringLiteral("Enseñar estrategias de afrontamiento"),
                 QStringLiteral("Reevaluación en 2-4 semanas")};
    else if (total <= 5)
        items = {QStringLiteral("⚠️ EVALUACIÓN PSIQUIÁTRICA URGENTE"),
                 QStringLiteral("⚠️ ESTABLECER PLAN DE SEGURIDAD INMEDIATO"),
                 QStringLiteral("Intervención en crisis"),
                 QStringLiteral("Contactar a red de apoyo inmediatamente"),
                 QStringLiteral("Eliminar acceso a medios letales"),
                 QStringLiteral("Establecer línea directa de emergencia (suicidio hotline)"),
                 QStringLiteral("Considerar hospitalización si riesgo es inminente"),
                 QStringLiteral("Seguimiento diario hasta estabilización"),
                 QStringLiteral("NO dejar solo/a al paciente")};
    else
        items = {QStringLiteral("🚨 INTERVENCIÓN DE EMERGENCIA INMEDIATA"),
                 QStringLiteral("🚨 ACTIVAR PROTOCOLO DE CRISIS SUICIDA"),
                 QStringLiteral("🚨 EVALUACIÓN PSIQUIÁTRICA URGENTE (HOY)"),
                 QStringLiteral("NO DEJAR SOLO/A AL PACIENTE EN NINGÚN MOMENTO"),
                 QStringLiteral("Contactar inmediatamente a familiares/red de apoyo"),
                 QStringLiteral("Considerar HOSPITALIZACIÓN INVOLUNTARIA si es necesario"),
                 QStringLiteral("Eliminar TODO acceso a medios letales"),
                 QStringLiteral("Establecer vigilancia continua 24/7"),
                 QStringLiteral("Contactar servicios de emergencia si hay riesgo inminente"),
                 QStringLiteral("Iniciar tratamiento farmacológico urgente"),
                 QStringLiteral("Establecer contrato de no-suicidio"),
                 QStringLiteral("Línea directa de crisis disponible 24/7")};
    // The flags follow what each item asks: rs15 is a past attempt, rs13 (thinking of it) and
    // rs14 (having told someone) are present ideation; rs12 is anger towards others and adds
    // nothing of its own, though it stays a critical answer.
    if (anyPositive(responses, {QStringLiteral("rs15")}))
        items << QStringLiteral(
            "⚠️ ANTECEDENTE DE INTENTO PREVIO - Evaluación de letalidad del método");
    // Either answer is enough, and both together still add the line only once. It does not depend
    // on the band: with total 2 from a lone "Sí" to rs13, the low-risk advice is followed by this
    // flag.
    if (anyPositive(responses, {QStringLiteral("rs13"), QStringLiteral("rs14")}))
        items << QStringLiteral(
            "🚨 IDEACIÓN SUICIDA ACTUAL - Plan específico debe ser evaluado AHORA");
    return items;
}

// Returns the question texts, not the ids or the answers given, in the order of the responses. A
// critical item that appears twice with a positive score is listed twice.
QStringList
PlutchikSuicideRiskScale::getCriticalAnswers(const QList<TestResponse>& responses) const {
    QStringList answers;
    for (const auto& response : responses) {
        // An answer of "No" scores 0 and is passed over here, so the list holds only critical
        // items that were affirmed.
        if (!criticalIds().contains(response.questionId) || response.score <= 0)
            continue;
        // Held in a local variable because questions() returns a new list on each call: begin()
        // and end() must come from the same list, and the iterator found is still read below.
        const QList<TestQuestion> items = questions();
        const auto it = std::find_if(items.begin(), items.end(), [&](const TestQuestion& q) {
            return q.id == response.questionId;
        });
        if (it != items.end())
            answers << it->text;
    }
    return answers;
}

// The total decides label, text, advice and alert, while the critical answers are collected
// separately and change none of these. They are stored in the extra data even when the band is
// low.
TestResult PlutchikSuicideRiskScale::calculateResult(const QString& matricula,
                                                     const QString& nombrePaciente,
                                                     const QString& psicologo,
                                                     const QList<TestResponse>& responses) const {
    const int total = totalScore(responses);
    QString label;
    QString text;
    // The bands are 0, 1 to 2, 3 to 5, and 6 or more. Each test relies on the earlier ones having
    // failed, so their order matters. Because of the weights, a single "Sí" to rs15 already gives
    // 3 and reaches "Riesgo Moderado", while three items of weight 1 are needed for the same band.
    if (total == 0) {
        label = QStringLiteral("Sin Riesgo Aparente");
        text = QStringLiteral("No se detectaron indicadores de riesgo suicida en este momento. "
                              "Sin embargo, es importante mantener el seguimiento y estar "
                              "atento a cambios.");
    } else if (total <= 2) {
        label = QStringLiteral("Riesgo Bajo");
        text = QStringLiteral("Se detectan algunos indicadores menores de riesgo. Se recomienda "
                              "seguimiento psicológico preventivo y evaluación periódica.");
    } else if (total <= 5) {
        label = QStringLiteral("Riesgo Moderado");
        text = QStringLiteral("Se detectan múltiples indicadores de riesgo suicida. Es necesaria "
                              "una evaluación psicológica completa de manera urgente. Se "
                              "requiere establecer un plan de seguridad y red de apoyo "
                              "inmediata.");
    } else {
        label = QStringLiteral("Riesgo Alto - ALERTA CRÍTICA");
        text = QStringLiteral("Se detectan indicadores graves de riesgo suicida inminente. "
                              "REQUIERE INTERVENCIÓN INMEDIATA. Es fundamental establecer "
                              "medidas de protección, evaluación psiquiátrica urgente y "
                              "activación de protocolo de crisis. NO DEJAR SOLO/A AL "
                              "PACIENTE.");
    }
    TestResult result = newResult(matricula, nombrePaciente, psicologo, responses);
    result.puntuacionTotal = total;
    result.interpretacion = label + QStringLiteral("\n\n") + text;
    result.recomendaciones = joinRecommendations(generateRecommendations(total, responses));
    // The limit is the lower end of "Riesgo Moderado", so the alert covers the two upper bands,
    // although only the label of the highest one mentions an alert. If the band limit of 2 moves,
    // this 3 has to move with it.
    result.alertaCritica = total >= 3;

    // Created as an array from the start, so that with no critical answers the field is an empty
    // array and not null.
    OJson critical = OJson::array();
    for (const QString& answer : getCriticalAnswers(responses))
        critical.push_back(Json::std(answer));
    OJson extra = OJson::object();
    extra["severity"] = Json::std(label);
    extra["criticalAnswers"] = std::move(critical);
    result.datosAdicionales = std::move(extra);
    return result;
}
