/*
 * Supplies the content and the scoring of a 21-symptom anxiety questionnaire. questions() builds
 * the sheet with ids bai1 to bai21, and calculateResult() takes the answers back, reduces them to
 * one total and turns that into label, text, recommendations and alert flag. The cut-offs 7, 15
 * and 25 are written both there and in generateRecommendations(), so the two must change together,
 * or a result would pair one band's label with another band's advice.
 */
#include "models/beck_test.h"

QString BeckAnxietyInventory::name() const {
    return QStringLiteral("Inventario de Ansiedad de Beck (BAI)");
}

QString BeckAnxietyInventory::description() const {
    return QStringLiteral(
        "Cuestionario de autoevaluación que mide la intensidad de síntomas de ansiedad. Consta "
        "de 21 preguntas sobre síntomas comunes de ansiedad.");
}

QList<TestQuestion> BeckAnxietyInventory::questions() const {
    // The position fixes the id: entry 0 becomes bai1 and entry 20 becomes bai21. Inserting or
    // reordering a symptom would make an existing id stand for another question, and a change of
    // count also means changing the loop limit below.
    static const char* const kSymptoms[21] = {
        "Hormigueo o entumecimiento",
        "Sensación de calor",
        "Temblor de piernas",
        "Incapacidad para relajarse",
        "Miedo a que suceda lo peor",
        "Mareo o aturdimiento",
        "Palpitaciones o taquicardia",
        "Sensación de inestabilidad e inseguridad física",
        "Terrores",
        "Nerviosismo",
        "Sensación de ahogo",
        "Temblores de manos",
        "Temblor generalizado o estremecimiento",
        "Miedo a perder el control",
        "Dificultad para respirar",
        "Miedo a morirse",
        "Sobresaltos",
        "Molestias digestivas o abdominales",
        "Palidez",
        "Rubor facial",
        "Sudoración (no debida al calor)",
    };
    // Ordered from mildest to gravest and shared by all the symptoms. Four steps worth 0 to 3 over
    // 21 symptoms give the maximum of 63 that calculateResult() tests against.
    const QStringList anchors{
        QStringLiteral("En absoluto"),
        QStringLiteral("Levemente (no me molestó mucho)"),
        QStringLiteral("Moderadamente (fue muy desagradable, pero podía soportarlo)"),
        QStringLiteral("Gravemente (casi no podía soportarlo)"),
    };
    QList<TestQuestion> list;
    for (int n = 0; n < 21; ++n)
        list << gradedQuestion(QStringLiteral("bai%1").arg(n + 1), QString::fromUtf8(kSymptoms[n]),
                               anchors);
    return list;
}

// The tests run from the highest cut down and the first match wins: 26 gives the urgent list, 25
// the second, 8 the third, and 7 falls through to the healthy-habits list. In the opposite order,
// > 7 would also catch the higher totals.
QStringList BeckAnxietyInventory::generateRecommendations(int total) {
    if (total > 25)
        return {QStringLiteral("ATENCIÓN PSICOLÓGICA URGENTE"),
                QStringLiteral("Evaluación psiquiátrica completa"),
                QStringLiteral("Considerar tratamiento farmacológico"),
                QStringLiteral("Psicoterapia intensiva (TCC, terapia de exposición)"),
                QStringLiteral("Seguimiento cercano y frecuente"),
                QStringLiteral("Evaluar necesidad de intervención en crisis"),
                QStringLiteral("Informar a familiares o red de apoyo")};
    if (total > 15)
        return {QStringLiteral("Evaluación psicológica más detallada"),
                QStringLiteral("Terapia cognitivo-conductual"),
                QStringLiteral("Técnicas de manejo de estrés y ansiedad"),
                QStringLiteral("Evaluación médica para descartar causas orgánicas"),
                QStringLiteral("Establecer red de apoyo social")};
    if (total > 7)
        return {QStringLiteral("Técnicas de relajación y respiración"),
                QStringLiteral("Ejercicio físico regular"), QStringLiteral("Higiene del sueño"),
                QStringLiteral("Considerar consulta con profesional si los síntomas persisten")};
    return {QStringLiteral("Mantener hábitos saludables de vida"),
            QStringLiteral("Continuar con actividades recreativas y sociales"),
            QStringLiteral("Mantener rutina de sueño adecuada")};
}

TestResult BeckAnxietyInventory::calculateResult(const QString& matricula,
                                                 const QString& nombrePaciente,
                                                 const QString& psicologo,
                                                 const QList<TestResponse>& responses) const {
    const int total = totalScore(responses);
    QString label;
    QString text;
    bool alert = false;
    // These tests run upward, so each branch inherits its lower bound from the ones before it: 16
    // fails the first two and lands in the 16 to 25 band.
    if (total <= 7) {
        label = QStringLiteral("Ansiedad Mínima");
        text = QStringLiteral("El nivel de ansiedad es mínimo o ausente. No se detectan "
                              "síntomas significativos de ansiedad.");
    } else if (total <= 15) {
        label = QStringLiteral("Ansiedad Leve");
        text = QStringLiteral("Se detectan síntomas leves de ansiedad. Los síntomas pueden ser "
                              "molestos pero generalmente no interfieren significativamente con "
                              "el funcionamiento diario.");
    } else if (total <= 25) {
        label = QStringLiteral("Ansiedad Moderada");
        text = QStringLiteral("Presencia de síntomas moderados de ansiedad. Los síntomas pueden "
                              "causar malestar considerable y comenzar a interferir con las "
                              "actividades cotidianas. Se recomienda atención profesional.");
    } else if (total > 63) {
        // Reached from 64 up. The test must stand before the final else, which would otherwise
        // call such a total severe and raise the alert.
        label = QStringLiteral("Error de cálculo");
        text = QStringLiteral("Puntuación fuera de rango");
    } else {
        label = QStringLiteral("Ansiedad Severa");
        text = QStringLiteral("Síntomas severos de ansiedad que probablemente interfieren de "
                              "manera significativa con el funcionamiento diario. Se requiere "
                              "intervención profesional inmediata.");
        // The only place that raises the alert: a total of 25 leaves it false, 26 sets it.
        alert = true;
    }
    TestResult result = newResult(matricula, nombrePaciente, psicologo, responses);
    result.puntuacionTotal = total;
    result.interpretacion = label + QStringLiteral("\n\n") + text;
    result.recomendaciones = joinRecommendations(generateRecommendations(total));
    result.alertaCritica = alert;
    return result;
}
