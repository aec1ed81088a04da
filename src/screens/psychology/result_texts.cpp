/*
 * Turns a finished test result into the texts and chart data shown or filed elsewhere. The
 * functions work from their arguments alone and keep no changing state, so they can be called in
 * any order. noteBody resolves each response's question through questionText, while hamiltonBars
 * pairs a fixed table of bands with the band that holds the total.
 */
#include "screens/psychology/result_texts.h"

#include "models/hamilton_test.h"
#include "ui/brand.h"

namespace TestResultTexts {

QString departamento() {
    return QStringLiteral("Departamento psicopedagógico");
}

QString questionText(const QList<TestQuestion>& questions, const QString& questionId) {
    for (const auto& q : questions)
        if (q.id == questionId)
            return q.text;
    return questionId;
}

// Entries are numbered from 1 in the order of the result's responses, not by the instrument's own
// order. The alert line appears only for a critical result.
QString noteBody(const TestResult& result, const PsychologicalTest& test) {
    const QString rule(47, QChar(0x2550));
    const QList<TestQuestion> questions = test.questions();
    QStringList entries;
    for (int n = 0; n < result.responses.size(); ++n) {
        const TestResponse& r = result.responses.at(n);
        entries << QString::number(n + 1) + QStringLiteral(". ") +
                       questionText(questions, r.questionId) + QStringLiteral("\n   Respuesta: ") +
                       r.responseText() + QStringLiteral(" (") + QString::number(r.score) +
                       QStringLiteral(" pts)\n");
    }
    return rule + QStringLiteral("\n") + test.name().toUpper() + QStringLiteral("\n") + rule +
           QStringLiteral("\n\n📊 RESULTADOS:\n• Puntuación Total: ") +
           QString::number(result.puntuacionTotal) +
           QStringLiteral(" puntos\n• Fecha de Aplicación: ") +
           result.fechaAplicacion.toString(QStringLiteral("dd/MM/yyyy HH:mm")) +
           QStringLiteral("\n• Psicólogo: ") + result.psicologo +
           QStringLiteral("\n\n🔍 INTERPRETACIÓN CLÍNICA:\n") + result.interpretacion +
           QStringLiteral("\n\n💡 RECOMENDACIONES:\n") + result.recomendaciones +
           QStringLiteral("\n\n") +
           (result.alertaCritica
                ? QStringLiteral("🚨 ALERTA CRÍTICA: Este caso requiere atención inmediata\n")
                : QString()) +
           QStringLiteral("\n") + rule + QStringLiteral("\nDETALLE DE RESPUESTAS:\n\n") +
           entries.join(QLatin1Char('\n')) + QStringLiteral("\n") + rule +
           QStringLiteral("\n      ");
}

// Only blanks in the test's name are replaced; the matrícula goes in unchanged. The stamp runs to
// the second, so two results of one test and student get different names unless they share that
// second.
QString reportFileName(const TestResult& result, const PsychologicalTest& test) {
    QString name = test.name();
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return QStringLiteral("Test_") + name + QStringLiteral("_") + result.matricula +
           QStringLiteral("_") +
           result.fechaAplicacion.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral(".pdf");
}

// An id shorter than eight characters is used whole.
QString verificationCode(const TestResult& result) {
    return result.id.left(8).toUpper();
}

QList<HamiltonBar> hamiltonBars(int total) {
    struct Band {
        int top;
        QRgb color;
        const char* title;
    };
    // The colours carry full alpha in their top byte. The last band has no upper bound, so it ends
    // at the top of the chart.
    static const Band bands[5] = {
        {7, 0xFF66BB6A, "Normal\n0-7"},
        {13, 0xFFFDD835, "Leve\n8-13"},
        {18, 0xFFFB8C00, "Moderada\n14-18"},
        {22, 0xFFEF5350, "Severa\n19-22"},
        {kHamiltonChartTop, Material::red700, "Muy Severa\n23+"},
    };
    // bandOf has to number the bands in this table's order: a result of 2 keeps the third bar in
    // full colour and fades the other four.
    const int lit = HamiltonDepressionTest::bandOf(total);
    QList<HamiltonBar> bars;
    for (int x = 0; x < 5; ++x) {
        QColor color = QColor::fromRgba(bands[x].color);
        if (x != lit)
            color.setAlphaF(0.3f);
        bars << HamiltonBar{x, bands[x].top, color, x == lit, QString::fromUtf8(bands[x].title)};
    }
    return bars;
}

} // namespace TestResultTexts
