#pragma once

#include "models/psychological_test.h"

// DASS-21: three subscales of seven items (depression, anxiety, stress), each sum doubled.
// Its type is `narcisismo`. Items carry their published numbers but are presented grouped by
// subscale.
class DASS21Test final : public PsychologicalTest {
public:
    TestType testType() const override { return TestType::narcisismo; }
    QString name() const override;
    QList<TestQuestion> questions() const override;
    TestResult calculateResult(const QString& matricula, const QString& nombrePaciente,
                               const QString& psicologo,
                               const QList<TestResponse>& responses) const override;

    static const QStringList& depressionIds();
    static const QStringList& anxietyIds();
    static const QStringList& stressIds();

protected:
    QString description() const override;

private:
    static QStringList generateRecommendations(int d, int a, int s);
};
