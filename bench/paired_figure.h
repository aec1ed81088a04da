#pragma once

// What every benchmark prints for a figure measured beside its baseline: both figures, the
// ratio, the goal and "met" or "missed" (and why), with the machine's load beside them. The machine
// is shared, so a figure taken while other work runs is only comparable with a baseline taken at
// the same moment: the sides are paired round by round and the ratio is the median of the
// per-round ratios (not the ratio of the medians, which could pair a quiet round with a busy
// one).

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace bench {

// The one-minute load average of /proc/loadavg; -1 when unreadable.
inline double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double load = file.readAll().split(' ').value(0).toDouble(&ok);
    return ok ? load : -1;
}

inline int cores() {
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

template <typename T> T median(std::vector<T> values) {
    if (values.empty())
        return T{};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The fewest rounds a figure is taken from: a median of fewer says little on a shared machine.
constexpr int kMinRounds = 5;

// The order of a round's turns when the two sides take several each: A B B A (A B B A A B B A
// over eight), so a machine slowing or quickening over the round weighs on both alike, and the
// side that goes first alternates by round. True when `turn` of `round` falls to the side that
// goes first in the even rounds.
inline bool turnOfFirstSide(int round, int turn) {
    return ((turn + 1) / 2 % 2 == 0) == (round % 2 == 0);
}

// One figure: ours and the baseline per round, in the same unit.
//  - HigherIsBetter (a rate): ratio = ours / baseline, met when ratio >= goal;
//  - LowerIsBetter (a time): ratio = ours / baseline, met when ratio <= goal;
//  - with GoalOn::Ours the goal bounds our own median instead (a longest event-loop gap in ms,
//    a time to the first tiles), and the baseline is shown beside it for scale;
//  - a goal of 0: a figure shown for information, with no goal.
// A figure with a goal and fewer than kMinRounds rounds is "missed", and says why.
class PairedFigure {
public:
    enum class Better { Higher, Lower };
    enum class GoalOn { Ratio, Ours };

    PairedFigure(const char* what, const char* unit, Better better, double goal,
                 GoalOn on = GoalOn::Ratio)
        : m_what(what), m_unit(unit), m_better(better), m_goal(goal), m_on(on) {}

    // The goal must be beaten, not only reached ("faster than the first search": < 1).
    PairedFigure& strictly() {
        m_strict = true;
        return *this;
    }
    // A line printed under the figure: what bounds it, or why its goal cannot be met.
    PairedFigure& because(const char* why) {
        m_why = why;
        return *this;
    }

    // One round: both sides measured back to back, with the load at the time.
    void add(double ours, double baseline) {
        m_ours.push_back(ours);
        m_baseline.push_back(baseline);
        m_ratios.push_back(baseline > 0 ? ours / baseline : 0);
        m_loads.push_back(loadAverage());
    }

    int rounds() const { return int(m_ratios.size()); }
    double ratio() const { return median(m_ratios); }
    double ours() const { return median(m_ours); }
    double baseline() const { return median(m_baseline); }
    bool hasGoal() const { return m_goal > 0; }
    bool enoughRounds() const { return rounds() >= kMinRounds; }
    // The ratio of the two medians: it can disagree with the median of the per-round ratios
    // when the rounds are uneven (a slow first search beside a fast repeat in one round, the
    // other way round in the next).
    double ratioOfMedians() const { return baseline() > 0 ? ours() / baseline() : 0; }
    bool meets(double value) const {
        if (m_better == Better::Higher)
            return m_strict ? value > m_goal : value >= m_goal;
        return m_strict ? value < m_goal : value <= m_goal;
    }
    // A ratio goal is met only when both readings of the rounds meet it.
    bool met() const {
        if (!hasGoal())
            return true;
        if (!enoughRounds())
            return false;
        if (m_on == GoalOn::Ours)
            return meets(ours());
        return meets(ratio()) && meets(ratioOfMedians());
    }

    // Prints the figure on one line (the rounds first with `eachRound`) and gives met().
    bool print(const char* baselineName = "baseline", bool eachRound = false) const {
        if (eachRound)
            for (int i = 0; i < rounds(); ++i)
                std::printf("    round %d: ours %.2f %s, %s %.2f %s, ratio %.2f, load %.2f\n",
                            i + 1, m_ours[size_t(i)], m_unit, baselineName, m_baseline[size_t(i)],
                            m_unit, m_ratios[size_t(i)], m_loads[size_t(i)]);
        const auto [lo, hi] = std::minmax_element(m_loads.begin(), m_loads.end());
        const char* sign =
            m_better == Better::Higher ? (m_strict ? ">" : ">=") : (m_strict ? "<" : "<=");
        char goal[80] = "no goal";
        if (hasGoal() && m_on == GoalOn::Ours)
            std::snprintf(goal, sizeof goal, "goal: ours %s %.2f %s", sign, m_goal, m_unit);
        else if (hasGoal())
            std::snprintf(goal, sizeof goal, "goal: ratio %s %.2f", sign, m_goal);
        const char* verdict = !hasGoal()        ? "shown"
                              : met()           ? "met"
                              : !enoughRounds() ? "missed (fewer than 5 paired rounds)"
                              : m_on == GoalOn::Ratio && meets(ratio())
                                  ? "missed (the ratio of the medians does not meet it)"
                                  : "missed";
        std::printf("%s: ours %.2f %s, %s %.2f %s (medians), ratio %.2f (median of %d paired "
                    "rounds); %s; load %.2f-%.2f on %d cores: %s\n",
                    m_what, ours(), m_unit, baselineName, baseline(), m_unit, ratio(), rounds(),
                    goal, m_loads.empty() ? 0.0 : *lo, m_loads.empty() ? 0.0 : *hi, cores(),
                    verdict);
        if (m_why)
            std::printf("    %s\n", m_why);
        std::fflush(stdout);
        return met();
    }

private:
    const char* m_what;
    const char* m_unit;
    Better m_better;
    double m_goal;
    GoalOn m_on;
    bool m_strict = false;
    const char* m_why = nullptr;
    std::vector<double> m_ours;
    std::vector<double> m_baseline;
    std::vector<double> m_ratios;
    std::vector<double> m_loads;
};

} // namespace bench
