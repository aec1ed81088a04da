#pragma once

#include "models/psychological_test.h"

// Maslach burnout inventory: 22 statements rated by frequency, three dimensions (emotional
// exhaustion, depersonalisation, personal accomplishment), the last read in reverse.
class MaslachBurnoutInventory final : public PsychologicalTest {
public:
    TestType testType() const override { return TestType::mbi; }
    QString name() const override;
    QList<TestQuestion> questions() const override;
    TestResult calculateResult(const QString& matricula, const QString& nombrePaciente,
                               const QString& psicologo,
                               const QList<TestResponse>& responses) const override;

    static const QStringList& exhaustionIds();
    static const QStringList& depersonalizationIds();
    static const QStringList& accomplishmentIds();

protected:
    QString description() const override;

private:
    static QStringList generateRecommendations(int ee, int dp, int pa);
};
