/*
 * Supplies the content and scoring of a 17-item depression scale filled in by a professional.
 * questions() lists the items with their own graded options, and calculateResult() takes one total
 * over the answers, asks bandOf() for a band number and copies that band's two prepared texts into
 * the result. The band number is the only link between the limits in bandTops and the texts in
 * kBands, so both must keep the same order. The alert flag does not pass through the bands: it has
 * a limit of its own on the total.
 */
#include "models/hamilton_test.h"

namespace {
// Pairs the two texts shown for one severity band, so that a single index selects both and the
// advice cannot come from a different band than the interpretation.
struct Band {
    // The severity label is part of this text, as the capitals before the colon, and is not kept
    // separately. A change of wording here changes the label the reader sees.
    const char* interpretacion;
    // Already laid out for display, with one bullet per line and no newline after the last. It is
    // therefore copied as it is, without joinRecommendations(), which the other two questionnaires
    // use for their lists.
    const char* recomendaciones;
};

// Ordered from no symptoms to the gravest, because the index is the number bandOf() returns: 0 is
// "NORMAL" and 4 is "DEPRESIÓN MUY SEVERA". Moving a row would silently attach the wrong texts to
// a score. A sixth band would need a row here, a further limit in bandTops, and a new loop bound
// and final return in bandOf().
const Band kBands[5] = {
    {"NORMAL: Sin síntomas depresivos significativos. La puntuación está dentro del rango "
     "normal. No se evidencian signos clínicos de depresión.",
     "• Mantener hábitos saludables de sueño y ejercicio\n"
     "• Continuar con actividades sociales y recreativas\n"
     "• Seguimiento en 6 meses o ante cambios significativos"},
    {"DEPRESIÓN LEVE: Síntomas depresivos leves presentes. Se recomienda monitoreo y "
     "evaluación de factores estresantes. Considerar intervenciones psicoterapéuticas de "
     "apoyo.",
     "• Psicoterapia de apoyo o terapia cognitivo-conductual\n"
     "• Técnicas de manejo del estrés y relajación\n"
     "• Evaluación de factores estresantes actuales\n"
     "• Seguimiento en 4-6 semanas"},
    {"DEPRESIÓN MODERADA: Síntomas depresivos moderados que requieren atención clínica. Se "
     "recomienda intervención psicoterapéutica y seguimiento regular. Evaluar necesidad de "
     "derivación a psiquiatría.",
     "• Psicoterapia especializada (TCC, TIP, o similar)\n"
     "• Evaluación psiquiátrica para considerar farmacoterapia\n"
     "• Monitoreo semanal de síntomas\n"
     "• Evaluación de red de apoyo social\n"
     "• Seguimiento en 2-3 semanas"},
    {"DEPRESIÓN SEVERA: Síntomas depresivos severos que requieren intervención inmediata. Se "
     "recomienda tratamiento psicoterapéutico intensivo y evaluación psiquiátrica urgente. "
     "Monitoreo estrecho del riesgo suicida.",
     "• DERIVACIÓN URGENTE a psiquiatría\n"
     "• Psicoterapia intensiva (2+ sesiones por semana)\n"
     "• Evaluación diaria de riesgo suicida\n"
     "• Activación de red de apoyo familiar\n"
     "• Considerar tratamiento farmacológico\n"
     "• Seguimiento semanal obligatorio"},
    {"DEPRESIÓN MUY SEVERA: Síntomas depresivos muy severos que requieren atención urgente. "
     "DERIVACIÓN INMEDIATA a psiquiatría. Consideración de hospitalización. Protocolo de "
     "riesgo suicida activado.",
     "• DERIVACIÓN INMEDIATA a servicio de urgencias psiquiátricas\n"
     "• Evaluación de riesgo suicida cada 24-48 horas\n"
     "• Considerar hospitalización psiquiátrica\n"
     "• Tratamiento farmacológico urgente\n"
     "• Supervisión familiar constante\n"
     "• Protocolo de crisis activado"},
};
} // namespace

QString HamiltonDepressionTest::name() const {
    return QStringLiteral("Escala de Depresión de Hamilton (HAM-D)");
}

QString HamiltonDepressionTest::description() const {
    return QStringLiteral(
        "Escala heteroaplicada de 17 ítems que evalúa la intensidad de los síntomas depresivos "
        "y su evolución. Debe aplicarla un profesional tras una entrevista clínica.");
}

// Turns a total into an index from 0 to 4 for kBands. The limits are inclusive upper ends: a total
// equal to bandTops[0] is still band 0, and one point more moves on to band 1. They have to
// ascend, because the search stops at the first limit that is not exceeded; a smaller limit placed
// after a larger one could never be chosen.
int HamiltonDepressionTest::bandOf(int total) {
    // Four limits are enough for five bands, so index 4 of bandTops is never read here.
    for (int band = 0; band < 4; ++band)
        if (total <= bandTops[band])
            return band;
    // The last band is open at the top: whatever exceeds the fourth limit ends here, with no
    // separate range check such as the one the Beck inventory makes. The returned index thus stays
    // inside kBands whatever the total is.
    return 4;
}

// Builds the list anew on each call. The options run from absent to gravest and their number
// differs: ham1, ham2, ham3, ham7, ham8, ham10, ham11 and ham15 have five, the other nine have
// three. Position carries the meaning, as the third options of ham5 and ham13 show by saying that
// they are classed as 2. Counted that way from 0, the highest total is 8 times 4 plus 9 times 2,
// which is 50.
QList<TestQuestion> HamiltonDepressionTest::questions() const {
    // Each item brings its own options, so there is no shared anchor list and no loop as in the
    // other two questionnaires. The ids are typed by hand and have to stay unique; a new item also
    // needs the count in description() adjusted. Adding or removing an option changes the highest
    // reachable total, and with it how the fixed band limits and the alert limit relate to the
    // scale.
    return {
        gradedQuestion(
            QStringLiteral("ham1"),
            QStringLiteral("Humor deprimido (tristeza, desesperanza, desamparo, sentimiento de "
                           "inutilidad)"),
            {QStringLiteral("Ausente"),
             QStringLiteral("Estas sensaciones las expresa solamente si le preguntan cómo se "
                            "siente"),
             QStringLiteral("Estas sensaciones las relata espontáneamente"),
             QStringLiteral("Sensaciones no comunicadas verbalmente (expresión facial, postura, "
                            "voz, tendencia al llanto)"),
             QStringLiteral("Manifiesta estas sensaciones en su comunicación verbal y no verbal "
                            "en forma espontánea")}),
        gradedQuestion(
            QStringLiteral("ham2"), QStringLiteral("Sentimientos de culpa"),
            {QStringLiteral("Ausente"),
             QStringLiteral("Se culpa a sí mismo, cree haber decepcionado a la gente"),
             QStringLiteral("Tiene ideas de culpabilidad o medita sobre errores pasados o malas "
                            "acciones"),
             QStringLiteral("Siente que la enfermedad actual es un castigo"),
             QStringLiteral("Oye voces acusatorias o de denuncia y/o experimenta alucinaciones "
                            "visuales de amenaza")}),
        gradedQuestion(
            QStringLiteral("ham3"), QStringLiteral("Suicidio"),
            {QStringLiteral("Ausente"),
             QStringLiteral("Le parece que la vida no vale la pena ser vivida"),
             QStringLiteral("Desearía estar muerto o tiene pensamientos sobre la posibilidad de "
                            "morirse"),
             QStringLiteral("Ideas de suicidio o amenazas"),
             QStringLiteral("Intentos de suicidio (cualquier intento serio)")}),
        gradedQuestion(
            QStringLiteral("ham4"), QStringLiteral("Insomnio precoz"),
            {QStringLiteral("No tiene dificultad"),
             QStringLiteral("Dificultad ocasional para dormir, por ejemplo, más de media hora "
                            "para conciliar el sueño"),
             QStringLiteral("Dificultad para dormir cada noche")}),
        gradedQuestion(
            QStringLiteral("ham5"), QStringLiteral("Insomnio intermedio"),
            {QStringLiteral("No hay dificultad"),
             QStringLiteral("Está desvelado e inquieto o se despierta varias veces durante la "
                            "noche"),
             QStringLiteral("Está despierto durante la noche; cualquier ocasión de levantarse "
                            "de la cama se clasifica en 2 (excepto por motivos de evacuar)")}),
        gradedQuestion(
            QStringLiteral("ham6"), QStringLiteral("Insomnio tardío"),
            {QStringLiteral("No hay dificultad"),
             QStringLiteral("Se despierta a primeras horas de la madrugada, pero se vuelve a "
                            "dormir"),
             QStringLiteral("No puede volver a dormirse si se levanta de la cama")}),
        gradedQuestion(
            QStringLiteral("ham7"), QStringLiteral("Trabajo y actividades"),
            {QStringLiteral("No hay dificultad"),
             QStringLiteral("Ideas y sentimientos de incapacidad, fatiga o debilidad (trabajos, "
                            "pasatiempos)"),
             QStringLiteral("Pérdida de interés en su actividad (disminución de la atención, "
                            "indecisión y vacilación)"),
             QStringLiteral("Disminución del tiempo dedicado a actividades o de la "
                            "productividad"),
             QStringLiteral("Dejó de trabajar por la presente enfermedad. Solo se compromete en "
                            "las pequeñas tareas, o no puede realizarlas sin ayuda")}),
        gradedQuestion(
            QStringLiteral("ham8"),
            QStringLiteral("Inhibición psicomotora (lentitud de pensamiento y de palabra, "
                           "facultad de concentración disminuida, disminución de la actividad "
                           "motora)"),
            {QStringLiteral("Palabra y pensamiento normales"),
             QStringLiteral("Ligero retraso en el habla"),
             QStringLiteral("Evidente retraso en el habla"),
             QStringLiteral("Dificultad para expresarse"),
             QStringLiteral("Incapacidad para expresarse")}),
        gradedQuestion(QStringLiteral("ham9"), QStringLiteral("Agitación psicomotora"),
                       {QStringLiteral("Ninguna"),
                        QStringLiteral("Juega con sus manos, cabellos, etc."),
                        QStringLiteral("Se retuerce las manos, se muerde las uñas, se tira de los "
                                       "cabellos, se muerde los labios")}),
        gradedQuestion(QStringLiteral("ham10"), QStringLiteral("Ansiedad psíquica"),
                       {QStringLiteral("No hay dificultad"),
                        QStringLiteral("Tensión subjetiva e irritabilidad"),
                        QStringLiteral("Preocupación por pequeñas cosas"),
                        QStringLiteral("Actitud aprensiva aparente en la expresión o en el habla"),
                        QStringLiteral("Terrores expresados sin preguntarle")}),
        gradedQuestion(
            QStringLiteral("ham11"),
            QStringLiteral("Ansiedad somática (signos fisiológicos concomitantes de la "
                           "ansiedad: gastrointestinales, como boca seca, flatulencia, "
                           "diarrea, eructos o retortijones; cardiovasculares, como "
                           "palpitaciones o cefaleas; respiratorios, como hiperventilación o "
                           "suspiros; frecuencia urinaria; sudoración)"),
            {QStringLiteral("Ausente"), QStringLiteral("Ligera"), QStringLiteral("Moderada"),
             QStringLiteral("Grave"), QStringLiteral("Incapacitante")}),
        gradedQuestion(
            QStringLiteral("ham12"), QStringLiteral("Síntomas somáticos gastrointestinales"),
            {QStringLiteral("Ninguno"),
             QStringLiteral("Pérdida del apetito, pero come sin necesidad de que lo estimulen. "
                            "Sensación de pesadez en el abdomen"),
             QStringLiteral("Dificultad para comer si no se le insiste. Solicita o necesita "
                            "laxantes o medicación intestinal para sus síntomas "
                            "gastrointestinales")}),
        gradedQuestion(
            QStringLiteral("ham13"), QStringLiteral("Síntomas somáticos generales"),
            {QStringLiteral("Ninguno"),
             QStringLiteral("Pesadez en las extremidades, espalda o cabeza. Dorsalgias, "
                            "cefaleas, algias musculares. Pérdida de energía y fatigabilidad"),
             QStringLiteral("Cualquier síntoma bien definido se clasifica en 2")}),
        gradedQuestion(
            QStringLiteral("ham14"),
            QStringLiteral("Síntomas genitales (tales como disminución de la libido y "
                           "trastornos menstruales)"),
            {QStringLiteral("Ausente"), QStringLiteral("Débil"), QStringLiteral("Grave")}),
        gradedQuestion(QStringLiteral("ham15"), QStringLiteral("Hipocondría"),
                       {QStringLiteral("Ausente"),
                        QStringLiteral("Preocupado de sí mismo (corporalmente)"),
                        QStringLiteral("Preocupado por su salud"),
                        QStringLiteral("Se lamenta constantemente, solicita ayuda"),
                        QStringLiteral("Ideas delirantes hipocondríacas")}),
        gradedQuestion(
            QStringLiteral("ham16"), QStringLiteral("Pérdida de peso"),
            {QStringLiteral("No hay pérdida de peso"),
             QStringLiteral("Probable pérdida de peso asociada con la enfermedad actual"),
             QStringLiteral("Pérdida de peso definida (según el enfermo)")}),
        gradedQuestion(
            QStringLiteral("ham17"), QStringLiteral("Introspección (insight)"),
            {QStringLiteral("Se da cuenta de que está deprimido y enfermo"),
             QStringLiteral("Se da cuenta de su enfermedad, pero atribuye la causa a la mala "
                            "alimentación, el clima, el exceso de trabajo, un virus, la "
                            "necesidad de descanso, etc."),
             QStringLiteral("Niega que esté enfermo")}),
    };
}

// Carries the total through three independent uses: it is stored as the score, it selects the band
// texts, and it is compared with the alert limit. Nothing here checks that all 17 items were
// answered, so a caller that needs a complete sheet has to ensure that before calling.
TestResult HamiltonDepressionTest::calculateResult(const QString& matricula,
                                                   const QString& nombrePaciente,
                                                   const QString& psicologo,
                                                   const QList<TestResponse>& responses) const {
    const int total = totalScore(responses);
    // A reference is enough, since kBands exists for the whole run of the program and bandOf()
    // returns only indexes that the table has.
    const Band& band = kBands[bandOf(total)];
    // The result starts from the patient data and the answers; the assignments below add what
    // depends on the score.
    TestResult result = newResult(matricula, nombrePaciente, psicologo, responses);
    result.puntuacionTotal = total;
    // The table holds UTF-8 bytes, and fromUtf8 is what keeps the accents and the bullet
    // characters intact; a Latin-1 conversion would split each of them into several wrong
    // characters.
    result.interpretacion = QString::fromUtf8(band.interpretacion);
    result.recomendaciones = QString::fromUtf8(band.recomendaciones);
    // 18 leaves the alert off and 19 raises it. The limit is a literal of its own, so moving a
    // value in bandTops does not move it; both need checking when the severity limits change.
    result.alertaCritica = total >= 19;
    return result;
}
