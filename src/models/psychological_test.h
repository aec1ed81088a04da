#pragma once

#include "platform/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The vocabulary of the psychological instruments. Everything here is immutable, touches no
// database, file or network, and runs synchronously on the caller's thread.

// Index order matters: it is the order in which the selection screen and the factory list
// the instruments. `narcisismo` is the type of the DASS-21 instrument (there is no separate
// DASS-21 value).
enum class TestType { hamilton = 0, bai = 1, narcisismo = 2, plutchik = 3, mbi = 4 };

// "TestType." followed by the value's name, e.g. "TestType.hamilton".
QString testTypeText(TestType type);

// Score of each answer keyed by the option's key, in declaration order (never sorted).
using ScoreMap = std::vector<std::pair<QString, int>>;

struct TestQuestion {
    QString id;
    QString text;
    QStringList options;
    ScoreMap scores;

    std::optional<int> scoreFor(const QString& key) const;
    // The score recorded when the option at `position` is chosen: the entry under its label,
    // else the entry under the position in decimal, else the position itself.
    int scoreOfOption(int position) const;

    bool operator==(const TestQuestion&) const = default;
};

struct TestResponse {
    QString questionId;
    OJson response; // what was answered; the application stores the option's label
    int score = 0;
    QDateTime timestamp; // local

    // The response as shown to people: a text as it is, anything else as JSON.
    QString responseText() const;
    OJson toJson() const;
};

struct TestResult {
    QString id;
    TestType testType = TestType::hamilton;
    QString matricula;
    QString nombrePaciente;
    QString psicologo;
    QDateTime fechaAplicacion; // local
    QList<TestResponse> responses;
    int puntuacionTotal = 0;
    QString interpretacion;
    QString recomendaciones;
    bool alertaCritica = false;
    std::optional<OJson> datosAdicionales; // an object whose key order is kept

    OJson toJson() const;
};

// Local date-time text as payloads carry it: ISO-8601 without offset, milliseconds.
QString localIsoText(const QDateTime& time);

// Recommendation items joined so that every item after the first starts a line with "• ".
QString joinRecommendations(const QStringList& items);

// The common contract of the five instruments: stateless bundles of operations.
class PsychologicalTest {
public:
    virtual ~PsychologicalTest() = default;

    virtual TestType testType() const = 0;
    virtual QString name() const = 0;
    // Builds a new list on every call; callers that need a stable list keep theirs.
    virtual QList<TestQuestion> questions() const = 0;
    // Scores whatever it is given: it checks neither completeness nor duplicates.
    virtual TestResult calculateResult(const QString& matricula, const QString& nombrePaciente,
                                       const QString& psicologo,
                                       const QList<TestResponse>& responses) const = 0;
    OJson toJson() const;

    // A new instrument for `type`.
    static std::shared_ptr<const PsychologicalTest> create(TestType type);

protected:
    virtual QString description() const = 0;
    // A result with the common fields filled: a new v4 UUID, the current local time and the
    // arguments copied unchanged.
    TestResult newResult(const QString& matricula, const QString& nombrePaciente,
                         const QString& psicologo, const QList<TestResponse>& responses) const;
    static int totalScore(const QList<TestResponse>& responses);
    // An item of a graded instrument: label n is n + " - " + anchor n, keyed and scored n.
    static TestQuestion gradedQuestion(const QString& id, const QString& text,
                                       const QStringList& anchors);
};
