#pragma once

// What every benchmark prints for a figure measured beside its baseline: both figures, the
// ratio, the goal and "met" or "missed", with the machine's load beside them. The machine is
// shared, so a figure taken while other work runs is only comparable with a baseline taken at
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

// One figure: ours and the baseline per round, in the same unit.
//  - HigherIsBetter (a rate): ratio = ours / baseline, met when ratio >= goal;
//  - LowerIsBetter (a time): ratio = ours / baseline, met when ratio <= goal;
//  - a goal of 0: a figure shown for information, with no goal.
class PairedFigure {
public:
    enum class Better { Higher, Lower };

    PairedFigure(const char* what, const char* unit, Better better, double goal)
        : m_what(what), m_unit(unit), m_better(better), m_goal(goal) {}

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
    bool met() const {
        if (m_goal <= 0)
            return true;
        if (m_ratios.empty())
            return false;
        return m_better == Better::Higher ? ratio() >= m_goal : ratio() <= m_goal;
    }

    // Prints the figure on one line (the rounds first with `eachRound`) and gives met().
    bool print(const char* baselineName = "baseline", bool eachRound = false) const {
        if (eachRound)
            for (int i = 0; i < rounds(); ++i)
                std::printf("    round %d: ours %.2f %s, %s %.2f %s, ratio %.2f, load %.2f\n",
                            i + 1, m_ours[size_t(i)], m_unit, baselineName,
                            m_baseline[size_t(i)], m_unit, m_ratios[size_t(i)],
                            m_loads[size_t(i)]);
        const auto [lo, hi] = std::minmax_element(m_loads.begin(), m_loads.end());
        char goal[48] = "no goal";
        if (m_goal > 0)
            std::snprintf(goal, sizeof goal, "goal %s %.2f",
                          m_better == Better::Higher ? ">=" : "<=", m_goal);
        std::printf("%s: ours %.2f %s, %s %.2f %s (medians), ratio %.2f (median of %d paired "
                    "runs; %s), load %.2f-%.2f on %d cores: %s\n",
                    m_what, ours(), m_unit, baselineName, baseline(), m_unit, ratio(), rounds(),
                    goal, m_loads.empty() ? 0.0 : *lo, m_loads.empty() ? 0.0 : *hi, cores(),
                    m_goal <= 0 ? "shown" : met() ? "met" : "missed");
        std::fflush(stdout);
        return met();
    }

private:
    const char* m_what;
    const char* m_unit;
    Better m_better;
    double m_goal;
    std::vector<double> m_ours;
    std::vector<double> m_baseline;
    std::vector<double> m_ratios;
    std::vector<double> m_loads;
};

} // namespace bench
