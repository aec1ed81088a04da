#pragma once

#include "platform/json.h"

#include <QRgb>
#include <QString>
#include <array>
#include <vector>

// The vocabulary of the dental chart: conditions, surfaces, the state of one surface and one
// tooth, the screen colour of each condition and the Spanish tooth names by FDI number.
// Plain values in memory; nothing here is stored or sent anywhere.

enum class DentitionType; // models/odontogram_model.h

// The declared order is the order of the tools grid, the legend, the statistics and the
// report's lists.
enum class ToothCondition {
    healthy,
    caries,
    restoration,
    extraction,
    endodontics,
    crown,
    bridge,
    implant,
    fracture,
    abscess,
    calculus,
    gingivitis,
    mobility,
    toExtract,
};
inline constexpr int kToothConditionCount = 14;
// Every condition in declared order.
const std::array<ToothCondition, kToothConditionCount>& allToothConditions();
// The value's name as JSON and the statistics carry it ("toExtract").
QString conditionName(ToothCondition condition);
// "Sano", "Caries", ... "Por Extraer".
QString conditionLabel(ToothCondition condition);
// "X", "═", "I", "M", "⊗" for five conditions; empty for the others.
QString conditionSymbol(ToothCondition condition);
// "ToothCondition." + name.
QString toothConditionText(ToothCondition condition);

// The declared order is the order of a tooth's surfaces everywhere.
enum class ToothSurface { oclusal, vestibular, lingual, mesial, distal };
inline constexpr int kToothSurfaceCount = 5;
const std::array<ToothSurface, kToothSurfaceCount>& allToothSurfaces();
QString surfaceName(ToothSurface surface);  // "mesial"
QString surfaceLabel(ToothSurface surface); // "Mesial"
QString toothSurfaceText(ToothSurface surface); // "ToothSurface.mesial"

// The five places of a tooth's drawing on a chart read as the dentist facing the patient
// reads it: the patient's right on the reader's left, the upper arch above the lower one.
enum class ToothSide { centre, top, bottom, left, right };

// The surface a tooth of `fdiNumber` shows at `side`. The occlusal surface is in the centre;
// the vestibular one faces outwards, to the lips and cheeks (top for the upper arch, bottom
// for the lower); the mesial one faces the midline (right for quadrants 1, 4, 5 and 8, left
// for 2, 3, 6 and 7) and the distal one the other way.
ToothSurface surfaceAtSide(int fdiNumber, ToothSide side);

struct ToothSurfaceState {
    ToothSurface surface = ToothSurface::oclusal;
    ToothCondition condition = ToothCondition::healthy;
    QString notes;

    OJson toJson() const;
};

// One tooth position. Its five surface states are kept in surface order, one per surface, so
// surface(s) is the entry at s's place; iterating `surfaces` follows that order.
struct Tooth {
    Tooth(int fdiNumber, QString name);

    int fdiNumber = 0;
    QString name;
    std::array<ToothSurfaceState, kToothSurfaceCount> surfaces;
    ToothCondition generalCondition = ToothCondition::healthy;
    QString observations;
    bool isPresent = true;

    ToothSurfaceState& surface(ToothSurface s) { return surfaces[size_t(s)]; }
    const ToothSurfaceState& surface(ToothSurface s) const { return surfaces[size_t(s)]; }
    // Some surface carries a condition other than healthy.
    bool hasFindings() const;

    OJson toJson() const;
};

namespace ToothConditionColors {
// The condition's colour on screen (ARGB); white for a value outside the table.
QRgb getColor(ToothCondition condition);
} // namespace ToothConditionColors

namespace ToothNames {
// The Spanish name by the number's second digit, from the deciduous table with `deciduous`
// and from the permanent table otherwise; "Diente " + the number when the table consulted
// does not hold it (19 with either dentition, 11 asked as deciduous).
QString getName(int fdiNumber, DentitionType dentitionType);
} // namespace ToothNames
