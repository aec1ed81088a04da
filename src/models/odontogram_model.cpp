/*
 * Builds a dental chart from the FDI numbering and answers queries on it. The constructor takes
 * the numbers from dentitionNumbers(), creates one tooth for each and records its place in
 * m_index, which tooth() then uses for lookup. Statistics, the list of problem teeth and the JSON
 * all walk m_teeth, so they see changes made through the pointers tooth() hands out. chartRows()
 * stands apart from this and serves only the drawn layout.
 */
#include "models/odontogram_model.h"

#include "models/psychological_test.h"
#include "platform/clock.h"

#include <QUuid>

QString dentitionName(DentitionType type) {
    return type == DentitionType::deciduous ? QStringLiteral("deciduous")
                                            : QStringLiteral("permanent");
}

QString dentitionTypeText(DentitionType type) {
    return QStringLiteral("DentitionType.") + dentitionName(type);
}

std::vector<int> dentitionNumbers(DentitionType type) {
    const bool deciduous = type == DentitionType::deciduous;
    const int first = deciduous ? 5 : 1; // quadrant digit of the upper right quadrant
    const int count = deciduous ? 5 : 8;
    std::vector<int> numbers;
    numbers.reserve(size_t(4 * count));
    for (int q = 0; q < 4; ++q) {
        // The tens digit is the quadrant and the units digit the position from the midline: q 2
        // gives base 30 for permanent teeth and 70 for deciduous ones.
        const int base = (first + q) * 10;
        // The first and third quadrants run from the back tooth to the midline.
        const bool inwards = q == 0 || q == 2;
        for (int i = 0; i < count; ++i)
            numbers.push_back(base + (inwards ? count - i : i + 1));
    }
    return numbers;
}

ChartRows chartRows(DentitionType type) {
    const bool deciduous = type == DentitionType::deciduous;
    const int first = deciduous ? 5 : 1;
    const int count = deciduous ? 5 : 8;
    // Quadrants on the reader's left run from the back tooth to the midline, those on the
    // right from the midline outwards.
    auto half = [count](int quadrant, bool towardsMidline) {
        std::vector<int> numbers;
        numbers.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            numbers.push_back(quadrant * 10 + (towardsMidline ? count - i : i + 1));
        return numbers;
    };
    // The lower quadrants are swapped against their numbers: 4 (or 8) is on the reader's left, 3
    // (or 7) on the right. The order must follow the fields of ChartRows.
    return {half(first, true), half(first + 1, false), half(first + 3, true),
            half(first + 2, false)};
}

Odontogram::Odontogram(QString matricula_, QString nombrePaciente_, QString dentista_,
                       DentitionType dentitionType_)
    : id(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      matricula(std::move(matricula_)),
      nombrePaciente(std::move(nombrePaciente_)),
      dentista(std::move(dentista_)),
      fecha(Clock::instance().now()),
      dentitionType(dentitionType_) {
    _initializeTeeth(dentitionType);
}

// Meant to run once, on an empty chart; a second run would append every tooth again.
void Odontogram::_initializeTeeth(DentitionType type) {
    const std::vector<int> numbers = dentitionNumbers(type);
    m_teeth.reserve(numbers.size());
    for (int number : numbers) {
        // The size before the insertion is the index the new tooth is about to get, so this line
        // must precede emplace_back.
        m_index.insert(number, qsizetype(m_teeth.size()));
        m_teeth.emplace_back(number, ToothNames::getName(number, type));
    }
}

// The pointer leads into m_teeth and is valid only while this chart lives and the vector is not
// reallocated.
Tooth* Odontogram::tooth(int fdiNumber) {
    const auto it = m_index.constFind(fdiNumber);
    return it == m_index.constEnd() ? nullptr : &m_teeth[size_t(*it)];
}

const Tooth* Odontogram::tooth(int fdiNumber) const {
    return const_cast<Odontogram*>(this)->tooth(fdiNumber);
}

std::vector<Tooth> Odontogram::getProblematicTeeth() const {
    std::vector<Tooth> list;
    for (const Tooth& t : m_teeth)
        if (!t.isPresent || t.hasFindings())
            list.push_back(t);
    return list;
}

ToothStatistics Odontogram::getStatistics() const {
    std::array<int, kToothConditionCount> counts{};
    for (const Tooth& t : m_teeth) {
        // The continue keeps an absent tooth from being counted again through its surfaces.
        if (!t.isPresent) {
            ++counts[size_t(ToothCondition::extraction)];
            continue;
        }
        for (const ToothSurfaceState& state : t.surfaces)
            if (state.condition != ToothCondition::healthy)
                ++counts[size_t(state.condition)];
    }
    ToothStatistics stats;
    stats.reserve(kToothConditionCount);
    for (ToothCondition c : allToothConditions())
        stats.emplace_back(conditionName(c), counts[size_t(c)]);
    return stats;
}

OJson Odontogram::toJson() const {
    OJson teethJson = OJson::object();
    // JSON keys are strings, so tooth 18 is stored under "18".
    for (const Tooth& t : m_teeth)
        teethJson[std::to_string(t.fdiNumber)] = t.toJson();
    OJson json = OJson::object();
    json["id"] = Json::std(id);
    json["matricula"] = Json::std(matricula);
    json["nombrePaciente"] = Json::std(nombrePaciente);
    json["dentista"] = Json::std(dentista);
    json["fecha"] = Json::std(localIsoText(fecha));
    json["dentitionType"] = Json::std(dentitionName(dentitionType));
    json["teeth"] = std::move(teethJson);
    json["observacionesGenerales"] = Json::std(observacionesGenerales);
    json["diagnostico"] = Json::std(diagnostico);
    json["planTratamiento"] = Json::std(planTratamiento);
    return json;
}
