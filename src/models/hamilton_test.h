#pragma once

#include "models/psychological_test.h"

// Hamilton depression rating scale, 17 items (item 9 with three anchors, highest total 50).
// The only instrument whose recommendations are one ready-made text per band.
class HamiltonDepressionTest final : public PsychologicalTest {
public:
    TestType testType() const override { return TestType::hamilton; }
    QString name() const override;
    QList<TestQuestion> questions() const override;
    TestResult calculateResult(const QString& matricula, const QString& nombrePaciente,
                               const QString& psicologo,
                               const QList<TestResponse>& responses) const override;

    // Band limits shared with the results chart: the upper total of bands 0 to 3; band 4 is
    // the rest.
    static constexpr int bandTops[4] = {7, 13, 18, 22};
    // 0 (NORMAL) to 4 (MUY SEVERA).
    static int bandOf(int total);

protected:
    QString description() const override;
};
