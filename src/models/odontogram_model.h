#pragma once

#include "models/tooth_model.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <utility>
#include <vector>

enum class DentitionType { permanent, deciduous };
QString dentitionName(DentitionType type); // "permanent", "deciduous"
QString dentitionTypeText(DentitionType type); // "DentitionType.permanent"
// The FDI numbers of a dentition in chart order: the upper right quadrant from the back tooth
// to the midline, upper left outwards, lower left from the back tooth inwards, lower right
// outwards (18..11, 21..28, 38..31, 41..48; deciduous 55..51, 61..65, 75..71, 81..85).
std::vector<int> dentitionNumbers(DentitionType type);

// The chart as it is drawn, each row in two halves either side of the midline, every lower
// tooth under its upper neighbour: upper 18..11 | 21..28, lower 48..41 | 31..38 (deciduous
// 55..51 | 61..65 over 85..81 | 71..75). The screen and the report lay their rows out from
// this; the chart's own tooth order (above) is another matter.
struct ChartRows {
    std::vector<int> upperLeft, upperRight, lowerLeft, lowerRight;
};
ChartRows chartRows(DentitionType type);

// Condition name -> count, all fourteen conditions in declared order.
using ToothStatistics = std::vector<std::pair<QString, int>>;

// The dental chart of one patient while its screen is open; a plain value, nothing is stored.
// The teeth are created once in chart order and then changed in place, never added, removed
// or reordered; tooth(n) finds one by its FDI number.
class Odontogram {
public:
    // A new random id, the creation time from Clock::instance(), one healthy present tooth per
    // position of `dentitionType`, empty texts.
    Odontogram(QString matricula, QString nombrePaciente, QString dentista,
               DentitionType dentitionType);

    QString id;
    QString matricula;
    QString nombrePaciente;
    QString dentista;
    QDateTime fecha; // local
    DentitionType dentitionType;
    QString observacionesGenerales;
    QString diagnostico;
    QString planTratamiento;

    // In chart order.
    const std::vector<Tooth>& teeth() const { return m_teeth; }
    // Null when the chart has no tooth of that number.
    Tooth* tooth(int fdiNumber);
    const Tooth* tooth(int fdiNumber) const;

    // Teeth absent or with a surface not healthy, in chart order (an absent tooth whatever its
    // surfaces hold).
    std::vector<Tooth> getProblematicTeeth() const;
    // Per condition, the surfaces of present teeth that carry it, plus one "extraction" per
    // absent tooth (whose surfaces are not looked at). "healthy" stays 0.
    ToothStatistics getStatistics() const;

    OJson toJson() const;

private:
    void _initializeTeeth(DentitionType type);

    std::vector<Tooth> m_teeth;
    QHash<int, qsizetype> m_index; // FDI number -> place in m_teeth
};
