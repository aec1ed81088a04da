#pragma once

#include "models/psychological_test.h"

#include <QDateTime>

namespace modeltest {

// Answers given as one character per question in presentation order: a digit is the chosen
// option's position, '-' leaves the question unanswered, blanks are ignored. Each answer is
// scored the way the application screen scores a tap.
inline QList<TestResponse> answers(const PsychologicalTest& test, QString digits) {
    digits.remove(QLatin1Char(' '));
    const QList<TestQuestion> items = test.questions();
    Q_ASSERT(digits.size() == items.size());
    QList<TestResponse> list;
    for (int i = 0; i < items.size(); ++i) {
        if (digits.at(i) == QLatin1Char('-'))
            continue;
        const int position = digits.at(i).digitValue();
        const TestQuestion& q = items.at(i);
        list << TestResponse{q.id, Json::std(q.options.at(position)), q.scoreOfOption(position),
                             QDateTime(QDate(2026, 3, 10), QTime(9, 0))};
    }
    return list;
}

inline QStringList recommendationLines(const TestResult& result) {
    return result.recomendaciones.split(QLatin1Char('\n'));
}

inline QList<int> subscaleScores(const TestResult& result) {
    QList<int> scores;
    if (result.datosAdicionales && result.datosAdicionales->contains("subscaleScores"))
        for (const auto& [key, value] : (*result.datosAdicionales)["subscaleScores"].items())
            scores << value.get<int>();
    return scores;
}

inline QString severity(const TestResult& result) {
    if (!result.datosAdicionales || !result.datosAdicionales->contains("severity"))
        return {};
    return Json::qt((*result.datosAdicionales)["severity"].get<std::string>());
}

} // namespace modeltest
