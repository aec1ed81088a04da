#pragma once

#include "models/psychological_test.h"

#include <QColor>
#include <QList>
#include <QString>

// What the results page, its filed note and its report derive from one result, kept apart from
// the widgets so it can be checked directly.
namespace TestResultTexts {

// The department under which a result is filed as a note.
QString departamento();

// The body of the note that files `result` (the instrument gives its name and item texts).
QString noteBody(const TestResult& result, const PsychologicalTest& test);

// The text of the question a response answers; the response's id when the instrument has no
// such item.
QString questionText(const QList<TestQuestion>& questions, const QString& questionId);

// "Test_" + name with blanks as "_" + "_" + matrícula + "_" + yyyyMMdd_HHmmss + ".pdf".
QString reportFileName(const TestResult& result, const PsychologicalTest& test);

// The first eight characters of the result's id in upper case.
QString verificationCode(const TestResult& result);

// One group of the Hamilton band chart.
struct HamiltonBar {
    int x;        // 0 to 4
    int bandTop;  // 7, 13, 18, 22, 25
    QColor color; // full in the band holding the total, 30 % in the others
    bool holdsScore;
    QString title; // two lines under the group
};
QList<HamiltonBar> hamiltonBars(int total);
// The chart's vertical range runs from 0 to this.
inline constexpr int kHamiltonChartTop = 25;

} // namespace TestResultTexts
