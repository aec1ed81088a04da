/*
 * Declares one questionnaire behind the PsychologicalTest interface; it adds no data members, so a
 * result depends only on the arguments passed in.
 */
#pragma once

#include "models/psychological_test.h"

// Beck anxiety inventory: 21 symptoms on a four-step scale, total 0 to 63.
class BeckAnxietyInventory final : public PsychologicalTest {
public:
    TestType testType() const override { return TestType::bai; }
    QString name() const override;
    QList<TestQuestion> questions() const override;
    TestResult calculateResult(const QString& matricula, const QString& nombrePaciente,
                               const QString& psicologo,
                               const QList<TestResponse>& responses) const override;

protected:
    QString description() const override;

private:
    // Takes the total, not the label, so it repeats the band limits of calculateResult().
    static QStringList generateRecommendations(int total);
};
