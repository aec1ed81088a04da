/*
 * Sorts the answers to 22 statements into three separate sums and derives levels, texts,
 * recommendations and flags from them. The id lists tie the parts together: questions() numbers
 * the statements mbi1 to mbi22, and calculateResult() looks each answer up in the lists to find
 * the sum it joins. The limits for a high or low sum are written out both in calculateResult() and
 * in generateRecommendations(), so a change in one place has to be repeated in the other. Apart
 * from the id lists, which are built on first use, nothing is kept between calls.
 */
#include "models/mbi_test.h"

namespace {
// The position fixes the id: entry 0 becomes mbi1 and entry 21 becomes mbi22. Moving a statement
// therefore also moves it to another dimension unless the id lists are changed with it.
const char* const kMbiItems[22] = {
    "Me siento emocionalmente agotado por mi trabajo",
    "Me siento cansado al final de la jornada de trabajo",
    "Me siento fatigado cuando me levanto por la mañana y tengo que ir a trabajar",
    "Comprendo fácilmente cómo se sienten las personas",
    "Creo que trato a algunas personas como si fuesen objetos impersonales",
    "Trabajar todo el día con mucha gente es un esfuerzo",
    "Trato muy eficazmente los problemas de las personas",
    "Me siento \"quemado\" por mi trabajo",
    "Creo que estoy influyendo positivamente con mi trabajo en las vidas de los demás",
    "Me he vuelto más insensible con la gente desde que ejerzo esta profesión",
    "Me preocupa el hecho de que este trabajo me endurezca emocionalmente",
    "Me siento muy activo",
    "Me siento frustrado en mi trabajo",
    "Creo que estoy trabajando demasiado",
    "No me preocupa realmente lo que les ocurre a algunas personas a las que doy servicio",
    "Trabajar directamente con personas me produce estrés",
    "Puedo crear fácilmente una atmósfera relajada con las personas a las que doy servicio",
    "Me siento estimulado después de trabajar en contacto con personas",
    "He conseguido muchas cosas útiles en mi profesión",
    "Me siento acabado",
    "En mi trabajo trato los problemas emocionales con mucha calma",
    "Creo que las personas a las que doy servicio me culpan de algunos de sus problemas",
};

// Builds ids in the same "mbi%1" form that questions() uses. Both places must keep that form,
// since answers are matched by the whole string: mbi1 does not match mbi10.
QStringList mbiIds(std::initializer_list<int> numbers) {
    QStringList list;
    for (int n : numbers)
        list << QStringLiteral("mbi%1").arg(n);
    return list;
}

// Index 0 "Bajo", 1 "Medio", 2 "Alto".
const char* const kLevels[3] = {"Bajo", "Medio", "Alto"};
// Indexed by the same 0 to 2 level as kLevels, so the order of the entries must not change.
const char* const kExhaustionTexts[3] = {
    "Nivel bajo de cansancio emocional. Energía adecuada para el trabajo.",
    "Nivel moderado de agotamiento. Se recomienda atención a signos de desgaste.",
    ("Nivel alto de agotamiento emocional. Sensación de estar exhausto y sin recursos. REQUIERE "
     "INTERVENCIÓN.")};
const char* const kDepersonalizationTexts[3] = {
    "Actitud positiva hacia las personas. No hay distanciamiento emocional problemático.",
    "Despersonalización moderada. Inicio de actitudes cínicas o distantes.",
    ("Despersonalización alta. Actitudes negativas, cínicas o insensibles hacia las personas. "
     "REQUIERE ATENCIÓN.")};
// The index still runs from low to high sum, but here the low end is the unfavourable one, so the
// warning text stands at 0 and not at 2 as in the other two tables.
const char* const kAccomplishmentTexts[3] = {
    ("Baja realización personal. Sentimientos de incompetencia e ineficacia. REQUIERE "
     "INTERVENCIÓN."),
    "Realización personal moderada. Cuestionamiento ocasional de la eficacia.",
    "Alto sentido de logro y competencia profesional. Satisfacción con el trabajo."};
} // namespace

// The three lists share out mbi1 to mbi22 without overlap: nine ids here, five for
// depersonalisation and eight for accomplishment. An id in two lists would count only for the
// first one tested in calculateResult(), and an id in none would be left out of every sum.
const QStringList& MaslachBurnoutInventory::exhaustionIds() {
    static const QStringList list = mbiIds({1, 2, 3, 6, 8, 13, 14, 16, 20});
    return list;
}
const QStringList& MaslachBurnoutInventory::depersonalizationIds() {
    static const QStringList list = mbiIds({5, 10, 11, 15, 22});
    return list;
}
const QStringList& MaslachBurnoutInventory::accomplishmentIds() {
    static const QStringList list = mbiIds({4, 7, 9, 12, 17, 18, 19, 21});
    return list;
}

QString MaslachBurnoutInventory::name() const {
    return QStringLiteral("Inventario de Burnout de Maslach (MBI)");
}

QString MaslachBurnoutInventory::description() const {
    return QStringLiteral(
        "Evaluación del síndrome de burnout o 'desgaste profesional'. Mide tres dimensiones: "
        "Agotamiento Emocional, Despersonalización y Realización Personal.");
}

QList<TestQuestion> MaslachBurnoutInventory::questions() const {
    // Seven anchors from least to most frequent, shared by all the statements. The highest index
    // is 6, which is where the 48 in calculateResult() comes from: eight accomplishment items
    // times 6.
    const QStringList anchors{
        QStringLiteral("Nunca"),
        QStringLiteral("Pocas veces al año"),
        QStringLiteral("Una vez al mes o menos"),
        QStringLiteral("Unas pocas veces al mes"),
        QStringLiteral("Una vez a la semana"),
        QStringLiteral("Pocas veces a la semana"),
        QStringLiteral("Todos los días"),
    };
    QList<TestQuestion> list;
    for (int n = 0; n < 22; ++n)
        list << gradedQuestion(QStringLiteral("mbi%1").arg(n + 1), QString::fromUtf8(kMbiItems[n]),
                               anchors);
    return list;
}

// Each dimension adds its own block, so several can appear together, always in the order
// exhaustion, depersonalisation, accomplishment. Only exhaustion has advice for the middle level
// (19 to 26). With ee 10, dp 8 and pa 36 no block applies, although two of the levels are "Medio".
QStringList MaslachBurnoutInventory::generateRecommendations(int ee, int dp, int pa) {
    QStringList items;
    if (ee >= 27)
        items << QStringLiteral("AGOTAMIENTO ALTO - Necesario tomar medidas inmediatas")
              << QStringLiteral("Evaluar carga laboral y redistribuir tareas")
              << QStringLiteral("Establecer límites claros entre trabajo y vida personal")
              << QStringLiteral("Técnicas de manejo del estrés (mindfulness, relajación)")
              << QStringLiteral("Considerar período de descanso o vacaciones");
    else if (ee >= 19)
        items << QStringLiteral("Monitorear signos de agotamiento")
              << QStringLiteral("Implementar pausas regulares durante jornada")
              << QStringLiteral("Actividad física regular");
    if (dp >= 10)
        items << QStringLiteral("DESPERSONALIZACIÓN ALTA - Supervisión y apoyo necesarios")
              << QStringLiteral("Terapia grupal o individual")
              << QStringLiteral("Rehumanizar la relación con beneficiarios del servicio")
              << QStringLiteral("Grupos de apoyo con colegas");
    if (pa <= 33)
        items << QStringLiteral("BAJA REALIZACIÓN - Trabajar autoestima profesional")
              << QStringLiteral("Reconocimiento de logros y fortalezas")
              << QStringLiteral("Capacitación y desarrollo profesional")
              << QStringLiteral("Mentoría o supervisión clínica")
              << QStringLiteral("Replantear metas profesionales realistas");
    // Has to come after the three blocks, because it tests whether any of them added something.
    // The result is never empty: either follow-up steps are appended or the general self-care
    // advice is given alone.
    if (!items.isEmpty())
        items << QStringLiteral("Evaluación ocupacional completa")
              << QStringLiteral("Considerar intervención organizacional")
              << QStringLiteral("Reevaluación en 2-3 meses");
    else
        items << QStringLiteral("Mantener balance vida-trabajo")
              << QStringLiteral("Continuar con autocuidado")
              << QStringLiteral("Actividades recreativas fuera del trabajo")
              << QStringLiteral("Mantener red de apoyo social");
    return items;
}

TestResult MaslachBurnoutInventory::calculateResult(const QString& matricula,
                                                    const QString& nombrePaciente,
                                                    const QString& psicologo,
                                                    const QList<TestResponse>& responses) const {
    int ee = 0;
    int dp = 0;
    int pa = 0;
    // An answer with an id outside the lists is ignored, and a repeated id is added again each
    // time. Unanswered items count as 0, which lowers ee and dp but, for accomplishment, moves the
    // result towards the unfavourable end.
    for (const auto& response : responses) {
        if (exhaustionIds().contains(response.questionId))
            ee += response.score;
        else if (depersonalizationIds().contains(response.questionId))
            dp += response.score;
        else if (accomplishmentIds().contains(response.questionId))
            pa += response.score;
    }
    // Both limits belong to the lower level: ee 18 is "Bajo", 19 and 26 are "Medio", 27 is "Alto".
    // For accomplishment 33 is "Bajo", 34 and 39 are "Medio", 40 is "Alto".
    const int levelEE = ee <= 18 ? 0 : ee <= 26 ? 1 : 2;
    const int levelDP = dp <= 5 ? 0 : dp <= 9 ? 1 : 2;
    const int levelPA = pa >= 40 ? 2 : pa >= 34 ? 1 : 0;
    const QString nameEE = QString::fromUtf8(kLevels[levelEE]);
    const QString nameDP = QString::fromUtf8(kLevels[levelDP]);
    const QString namePA = QString::fromUtf8(kLevels[levelPA]);
    // One unfavourable dimension is enough here. The three tests match levelEE 2, levelDP 2 and
    // levelPA 0.
    const bool burnout = ee >= 27 || dp >= 10 || pa <= 33;

    TestResult result = newResult(matricula, nombrePaciente, psicologo, responses);
    // Accomplishment is turned round so that a higher total is worse throughout. With ee 30, dp 12
    // and pa 36 the total is 30 + 12 + 12 = 54.
    result.puntuacionTotal = ee + dp + (48 - pa);
    result.interpretacion =
        QStringLiteral("MBI - Resultados por dimensión:\n\nAGOTAMIENTO EMOCIONAL (") +
        QString::number(ee) + QStringLiteral("): ") + nameEE + QStringLiteral("\n") +
        QString::fromUtf8(kExhaustionTexts[levelEE]) + QStringLiteral("\n\nDESPERSONALIZACIÓN (") +
        QString::number(dp) + QStringLiteral("): ") + nameDP + QStringLiteral("\n") +
        QString::fromUtf8(kDepersonalizationTexts[levelDP]) +
        QStringLiteral("\n\nREALIZACIÓN PERSONAL (") + QString::number(pa) + QStringLiteral("): ") +
        namePA + QStringLiteral("\n") + QString::fromUtf8(kAccomplishmentTexts[levelPA]) +
        QStringLiteral("\n\n") +
        (burnout ? QStringLiteral("⚠️ Se detectan indicadores de SÍNDROME DE BURNOUT.")
                 : QStringLiteral("No se detecta síndrome de burnout en este momento."));
    result.recomendaciones = joinRecommendations(generateRecommendations(ee, dp, pa));
    // Stricter than burnout: exhaustion and depersonalisation must both be high, and
    // accomplishment plays no part. ee 30 with dp 4 sets hasBurnout but not the alert.
    result.alertaCritica = ee >= 27 && dp >= 10;

    // The raw sums are stored, so accomplishment appears here as pa and not in the reversed form
    // used in the total. The object must be filled before it is moved into extra.
    OJson subscales = OJson::object();
    subscales["Agotamiento Emocional"] = ee;
    subscales["Despersonalización"] = dp;
    subscales["Realización Personal"] = pa;
    OJson extra = OJson::object();
    extra["severity"] = Json::std(QStringLiteral("Agotamiento: ") + nameEE +
                                  QStringLiteral(" | Despersonalización: ") + nameDP +
                                  QStringLiteral(" | Realización: ") + namePA);
    extra["subscaleScores"] = std::move(subscales);
    extra["hasBurnout"] = burnout;
    result.datosAdicionales = std::move(extra);
    return result;
}
