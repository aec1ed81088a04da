/*
 * Serves the dental chart's names, labels, symbols and colours from two constant tables, and
 * builds and serialises teeth on top of them. The enumeration values are the table indexes, so
 * table rows, enumerators and the count constants must change together. JSON output goes through
 * the same name lookups as the rest, so renaming a table entry changes the payloads too. FDI
 * numbers are split into quadrant (tens) and place (units) wherever a side or a name is derived.
 */
#include "models/tooth_model.h"

#include "models/odontogram_model.h"

namespace {
// The pointers refer to string literals, so entries can be handed out without copying. Names are
// plain ASCII, while labels and symbols hold accents and signs and must be decoded as UTF-8.
struct ConditionInfo {
    const char* name;
    const char* label; // UTF-8
    const char* symbol;
    QRgb color;
};

// Indexed by the enumeration's value.
constexpr std::array<ConditionInfo, kToothConditionCount> kConditions{{
    {"healthy", "Sano", "", 0xFFFFFFFF},
    {"caries", "Caries", "", 0xFF000000},
    {"restoration", "Restauración", "", 0xFF2196F3},
    {"extraction", "Extracción", "X", 0xFFFF0000},
    {"endodontics", "Endodoncia", "", 0xFFFF9800},
    {"crown", "Corona", "", 0xFFFFEB3B},
    {"bridge", "Puente", "\u2550", 0xFF9C27B0},
    {"implant", "Implante", "I", 0xFF00BCD4},
    {"fracture", "Fractura", "", 0xFFE91E63},
    {"abscess", "Absceso", "", 0xFFFF5722},
    {"calculus", "Cálculo", "", 0xFF795548},
    {"gingivitis", "Gingivitis", "", 0xFFF44336},
    {"mobility", "Movilidad", "M", 0xFF9E9E9E},
    {"toExtract", "Por Extraer", "\u2297", 0xFFFF0000},
}};

struct SurfaceInfo {
    const char* name;
    const char* label;
};
// In the enumeration's order, since surfaceInfo indexes by value. The labels are read as Latin-1,
// which works because they are plain ASCII; an accented one would need fromUtf8.
constexpr std::array<SurfaceInfo, kToothSurfaceCount> kSurfaces{{
    {"oclusal", "Oclusal"},
    {"vestibular", "Vestibular"},
    {"lingual", "Lingual"},
    {"mesial", "Mesial"},
    {"distal", "Distal"},
}};

const ConditionInfo* conditionInfo(ToothCondition condition) {
    // A negative value turns into a very large size_t, so the single comparison below rejects
    // values on both sides of the table.
    const auto i = size_t(condition);
    return i < kConditions.size() ? &kConditions[i] : nullptr;
}

const SurfaceInfo& surfaceInfo(ToothSurface surface) {
    // at() throws std::out_of_range for a value outside the table, unlike conditionInfo, which
    // gives null.
    return kSurfaces.at(size_t(surface));
}

// Names by the second digit of the number, 1 to 8 (permanent) or 1 to 5 (deciduous).
constexpr std::array<const char*, 8> kPermanentNames{
    "Incisivo Central", "Incisivo Lateral", "Canino",        "Primer Premolar",
    "Segundo Premolar", "Primer Molar",     "Segundo Molar", "Tercer Molar"};
constexpr std::array<const char*, 5> kDeciduousNames{
    "Incisivo Central Deciduo", "Incisivo Lateral Deciduo", "Canino Deciduo",
    "Primer Molar Deciduo", "Segundo Molar Deciduo"};
} // namespace

const std::array<ToothCondition, kToothConditionCount>& allToothConditions() {
    // Built once, on the first call, and shared by reference afterwards. The cast from a running
    // index relies on the enumerators being 0 to 13 without gaps.
    static const std::array<ToothCondition, kToothConditionCount> all = [] {
        std::array<ToothCondition, kToothConditionCount> list{};
        for (int i = 0; i < kToothConditionCount; ++i)
            list[size_t(i)] = ToothCondition(i);
        return list;
    }();
    return all;
}

// Tooth 11 is upper with its mesial side on the right, so left gives distal and top vestibular.
// Tooth 36 is lower with its mesial side on the left, so left gives mesial and top lingual. The
// number is not validated: a quadrant outside 1 to 8 is handled as lower with mesial on the left.
ToothSurface surfaceAtSide(int fdiNumber, ToothSide side) {
    const int quadrant = fdiNumber / 10;
    const bool upper = quadrant == 1 || quadrant == 2 || quadrant == 5 || quadrant == 6;
    const bool mesialOnRight = quadrant == 1 || quadrant == 4 || quadrant == 5 || quadrant == 8;
    switch (side) {
    case ToothSide::top:
        return upper ? ToothSurface::vestibular : ToothSurface::lingual;
    case ToothSide::bottom:
        return upper ? ToothSurface::lingual : ToothSurface::vestibular;
    case ToothSide::left:
        return mesialOnRight ? ToothSurface::distal : ToothSurface::mesial;
    case ToothSide::right:
        return mesialOnRight ? ToothSurface::mesial : ToothSurface::distal;
    // Leaves the switch for the final return, which also answers for a value outside the
    // enumeration.
    case ToothSide::centre:
        break;
    }
    return ToothSurface::oclusal;
}

QString conditionName(ToothCondition condition) {
    const ConditionInfo* info = conditionInfo(condition);
    return info ? QString::fromLatin1(info->name) : QString();
}

QString conditionLabel(ToothCondition condition) {
    const ConditionInfo* info = conditionInfo(condition);
    return info ? QString::fromUtf8(info->label) : QString();
}

QString conditionSymbol(ToothCondition condition) {
    const ConditionInfo* info = conditionInfo(condition);
    return info ? QString::fromUtf8(info->symbol) : QString();
}

QString toothConditionText(ToothCondition condition) {
    // A condition outside the table has an empty name, which leaves just the prefix.
    return QStringLiteral("ToothCondition.") + conditionName(condition);
}

const std::array<ToothSurface, kToothSurfaceCount>& allToothSurfaces() {
    static const std::array<ToothSurface, kToothSurfaceCount> all{
        ToothSurface::oclusal, ToothSurface::vestibular, ToothSurface::lingual,
        ToothSurface::mesial, ToothSurface::distal};
    return all;
}

QString surfaceName(ToothSurface surface) {
    return QString::fromLatin1(surfaceInfo(surface).name);
}

QString surfaceLabel(ToothSurface surface) {
    return QString::fromLatin1(surfaceInfo(surface).label);
}

QString toothSurfaceText(ToothSurface surface) {
    return QStringLiteral("ToothSurface.") + surfaceName(surface);
}

OJson ToothSurfaceState::toJson() const {
    OJson json = OJson::object();
    json["surface"] = Json::std(surfaceName(surface));
    json["condition"] = Json::std(conditionName(condition));
    json["notes"] = Json::std(notes);
    return json;
}

// A default state says oclusal, so each entry must be stamped with its own surface; otherwise
// toJson would write all five under one key. The name is taken as given, not checked against the
// number.
Tooth::Tooth(int number, QString toothName) : fdiNumber(number), name(std::move(toothName)) {
    for (ToothSurface s : allToothSurfaces())
        surfaces[size_t(s)].surface = s;
}

// Looks at the surfaces alone: a tooth marked absent, or with another general condition, has no
// findings while its five surfaces are healthy.
bool Tooth::hasFindings() const {
    for (const ToothSurfaceState& state : surfaces)
        if (state.condition != ToothCondition::healthy)
            return true;
    return false;
}

OJson Tooth::toJson() const {
    OJson byName = OJson::object();
    // Keyed by the surface stored in the state, not by its array index, so the two must agree for
    // all five to appear.
    for (const ToothSurfaceState& state : surfaces)
        byName[Json::std(surfaceName(state.surface))] = state.toJson();
    OJson json = OJson::object();
    json["fdiNumber"] = fdiNumber;
    json["name"] = Json::std(name);
    json["surfaces"] = std::move(byName);
    json["generalCondition"] = Json::std(conditionName(generalCondition));
    json["observations"] = Json::std(observations);
    json["isPresent"] = isPresent;
    return json;
}

namespace ToothConditionColors {
QRgb getColor(ToothCondition condition) {
    const ConditionInfo* info = conditionInfo(condition);
    // The fallback is the same white as the healthy entry.
    return info ? info->color : 0xFFFFFFFF;
}
} // namespace ToothConditionColors

namespace ToothNames {
QString getName(int fdiNumber, DentitionType dentitionType) {
    const int quadrant = fdiNumber / 10;
    const int place = fdiNumber % 10;
    const char* found = nullptr;
    // Any type other than deciduous uses the permanent table, so 55 asked with such a type becomes
    // "Diente 55".
    if (dentitionType == DentitionType::deciduous) {
        // These ranges also guard the unchecked index below. Number 55 has quadrant 5 and place 5,
        // so it reads index 4, "Segundo Molar Deciduo".
        if (quadrant >= 5 && quadrant <= 8 && place >= 1 && place <= 5)
            found = kDeciduousNames[size_t(place - 1)];
    } else if (quadrant >= 1 && quadrant <= 4 && place >= 1 && place <= 8) {
        found = kPermanentNames[size_t(place - 1)];
    }
    if (found)
        return QString::fromLatin1(found);
    return QStringLiteral("Diente ") + QString::number(fdiNumber);
}
} // namespace ToothNames
