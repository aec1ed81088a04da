/*
 * Holds what the instruments share: text and JSON forms, the scoring lookups and the factory. The
 * path starts at create, which picks the instrument for a type; its questions carry the score
 * tables that scoreOfOption reads when an option is chosen. The recorded scores are what
 * totalScore adds up, and newResult gives an instrument a result with the common fields already
 * filled. No state is kept between calls.
 */
#include "models/psychological_test.h"

#include "models/beck_test.h"
#include "models/dass21_test.h"
#include "models/hamilton_test.h"
#include "models/mbi_test.h"
#include "models/plutchik_test.h"
#include "platform/clock.h"

#include <QUuid>

QString testTypeText(TestType type) {
    switch (type) {
    case TestType::hamilton:
        return QStringLiteral("TestType.hamilton");
    case TestType::bai:
        return QStringLiteral("TestType.bai");
    case TestType::narcisismo:
        return QStringLiteral("TestType.narcisismo");
    case TestType::plutchik:
        return QStringLiteral("TestType.plutchik");
    case TestType::mbi:
        return QStringLiteral("TestType.mbi");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; the text
    // is then empty.
    return {};
}

std::optional<int> TestQuestion::scoreFor(const QString& key) const {
    // A linear scan, so if a key occurs twice the earlier entry wins.
    for (const auto& [k, v] : scores)
        if (k == key)
            return v;
    return std::nullopt;
}

// With options "0 - Nada" and "1 - Leve" keyed "0" and "1", position 1 finds no entry under its
// label, then finds "1" and gives 1. A position outside the options skips the label step, because
// at() must not be called with it.
int TestQuestion::scoreOfOption(int position) const {
    if (position >= 0 && position < options.size())
        if (const auto byLabel = scoreFor(options.at(position)))
            return *byLabel;
    if (const auto byPosition = scoreFor(QString::number(position)))
        return *byPosition;
    return position;
}

QString TestResponse::responseText() const {
    // dump() would put quotation marks and escapes around a string, so strings are taken out
    // directly.
    if (response.is_string())
        return Json::qt(response.get<std::string>());
    return Json::qt(response.dump());
}

QString localIsoText(const QDateTime& time) {
    // The conversion must come first: the text carries no offset, so a UTC time written as it is
    // would read as a local one.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

OJson TestResponse::toJson() const {
    OJson json = OJson::object();
    json["questionId"] = Json::std(questionId);
    json["response"] = response;
    json["score"] = score;
    json["timestamp"] = Json::std(localIsoText(timestamp));
    return json;
}

OJson TestResult::toJson() const {
    OJson list = OJson::array();
    for (const auto& response : responses)
        list.push_back(response.toJson());
    OJson json = OJson::object();
    json["id"] = Json::std(id);
    json["testType"] = Json::std(testTypeText(testType));
    json["matricula"] = Json::std(matricula);
    json["nombrePaciente"] = Json::std(nombrePaciente);
    json["psicologo"] = Json::std(psicologo);
    json["fechaAplicacion"] = Json::std(localIsoText(fechaAplicacion));
    json["responses"] = std::move(list);
    json["puntuacionTotal"] = puntuacionTotal;
    json["interpretacion"] = Json::std(interpretacion);
    json["recomendaciones"] = Json::std(recomendaciones);
    json["alertaCritica"] = alertaCritica;
    // The key is written even without extra data, as null, so readers find the same set of keys in
    // each result.
    json["datosAdicionales"] = datosAdicionales ? *datosAdicionales : OJson(nullptr);
    return json;
}

// The first item gets no bullet: "a" and "b" give "a", a line break, then "• b". An empty list
// gives an empty text.
QString joinRecommendations(const QStringList& items) {
    return items.join(QStringLiteral("\n• "));
}

OJson PsychologicalTest::toJson() const {
    OJson json = OJson::object();
    json["testType"] = Json::std(testTypeText(testType()));
    json["name"] = Json::std(name());
    json["description"] = Json::std(description());
    json["version"] = "1.0";
    return json;
}

std::shared_ptr<const PsychologicalTest> PsychologicalTest::create(TestType type) {
    switch (type) {
    case TestType::hamilton:
        return std::make_shared<HamiltonDepressionTest>();
    case TestType::bai:
        return std::make_shared<BeckAnxietyInventory>();
    case TestType::narcisismo:
        return std::make_shared<DASS21Test>();
    case TestType::plutchik:
        return std::make_shared<PlutchikSuicideRiskScale>();
    case TestType::mbi:
        return std::make_shared<MaslachBurnoutInventory>();
    }
    // No instrument matches a value outside the enumeration, so a caller that casts an integer
    // must check for null.
    return nullptr;
}

// The total, interpretation, recommendations, alert and extra data keep their defaults (0, empty,
// false, none) until the caller sets them. Each call makes a new id, even for the same responses.
TestResult PsychologicalTest::newResult(const QString& matricula, const QString& nombrePaciente,
                                        const QString& psicologo,
                                        const QList<TestResponse>& responses) const {
    TestResult result;
    result.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    result.testType = testType();
    result.matricula = matricula;
    result.nombrePaciente = nombrePaciente;
    result.psicologo = psicologo;
    result.fechaAplicacion = Clock::instance().now();
    result.responses = responses;
    return result;
}

// Adds the scores stored in the responses without consulting the questions; a repeated question
// counts twice and an empty list gives 0.
int PsychologicalTest::totalScore(const QList<TestResponse>& responses) {
    int total = 0;
    for (const auto& response : responses)
        total += response.score;
    return total;
}

TestQuestion PsychologicalTest::gradedQuestion(const QString& id, const QString& text,
                                               const QStringList& anchors) {
    TestQuestion question{id, text, {}, {}};
    for (int n = 0; n < anchors.size(); ++n) {
        // The + operators bind tighter than <<, so the whole label is built before it is appended
        // as one option.
        question.options << QString::number(n) + QStringLiteral(" - ") + anchors.at(n);
        question.scores.emplace_back(QString::number(n), n);
    }
    return question;
}
