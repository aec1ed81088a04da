#pragma once

#include "models/psychological_test.h"

// Plutchik suicide-risk scale: 15 yes/no questions with per-item weights for "Sí"; the last
// four are the critical items. Every total from 3 upward raises the critical alert.
class PlutchikSuicideRiskScale final : public PsychologicalTest {
public:
    TestType testType() const override { return TestType::plutchik; }
    QString name() const override;
    QList<TestQuestion> questions() const override;
    TestResult calculateResult(const QString& matricula, const QString& nombrePaciente,
                               const QString& psicologo,
                               const QList<TestResponse>& responses) const override;

    static const QStringList& criticalIds();

protected:
    QString description() const override;

private:
    static QStringList generateRecommendations(int total, const QList<TestResponse>& responses);
    QStringList getCriticalAnswers(const QList<TestResponse>& responses) const;
};
