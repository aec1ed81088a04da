#pragma once

#include "paired_figure.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// One stretch of the event loop between two ticks: how long it lasted, how much of it the UI
// thread ran (its CPU time) and how long it waited for a processor (the run queue, from the
// kernel's schedstat). What is left, `ownMs() - cpuMs`, the thread was blocked (a lock, the
// disk). On a busy machine a long gap is often a wait for a processor alone: `ownMs()` is the
// part the program answers for.
struct TickGap {
    double wallMs = 0;
    double cpuMs = 0;
    double waitMs = 0; // -1: the kernel does not say
    double ownMs() const { return waitMs < 0 ? wallMs : std::max(0.0, wallMs - waitMs); }
};

struct TickGaps {
    TickGap longest; // the longest stretch as waited (wall time)
    TickGap busiest; // the stretch with the most of the UI thread's own time
};

// For benchmarks: the stretches between the ticks of a 5 ms timer while it runs, the one from
// the last tick to stop() included (an event loop that never came back counts). start() and
// the ticks run on the thread whose loop is watched.
class TickWatch {
public:
    TickWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    ~TickWatch() {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    TickWatch(const TickWatch&) = delete;
    TickWatch& operator=(const TickWatch&) = delete;

    void start() {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
        // The calling thread's own figures (opened on it: "thread-self" is the opener).
        m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        m_gaps = TickGaps{};
        m_clock.start();
        m_last = sample();
        m_timer.start();
    }
    TickGaps stop() {
        m_timer.stop();
        tick();
        return m_gaps;
    }

private:
    struct Sample {
        qint64 wallNs = 0;
        qint64 cpuNs = 0;
        qint64 waitNs = -1;
    };

    Sample sample() const {
        Sample s;
        s.wallNs = m_clock.nsecsElapsed();
        char text[128];
        const ssize_t n =
            m_schedstat >= 0 ? ::pread(m_schedstat, text, sizeof text - 1, 0) : ssize_t(-1);
        long long run = 0;
        long long wait = 0;
        if (n > 0) {
            text[n] = '\0';
            if (std::sscanf(text, "%lld %lld", &run, &wait) == 2) {
                s.cpuNs = run;
                s.waitNs = wait;
                return s;
            }
        }
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        s.cpuNs = qint64(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
        return s;
    }

    void tick() {
        const Sample now = sample();
        TickGap gap;
        gap.wallMs = (now.wallNs - m_last.wallNs) / 1e6;
        gap.cpuMs = (now.cpuNs - m_last.cpuNs) / 1e6;
        gap.waitMs = now.waitNs >= 0 && m_last.waitNs >= 0 ? (now.waitNs - m_last.waitNs) / 1e6
                                                           : -1;
        if (gap.wallMs > m_gaps.longest.wallMs)
            m_gaps.longest = gap;
        if (gap.ownMs() > m_gaps.busiest.ownMs())
            m_gaps.busiest = gap;
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_schedstat = -1;
    Sample m_last;
    TickGaps m_gaps;
};

} // namespace testsupport

namespace bench {

// The longest event-loop gap of some work, round by round. The goal bounds the UI thread's own
// time in its busiest stretch (running or blocked; the wait for a processor, which only the
// machine's load makes, left out); the longest stretch as waited is printed beside it, with
// what of it the thread ran and how long it waited for a processor. The baseline's figure (a
// plain loop's whole time, say) is shown for scale.
class GapFigure {
public:
    GapFigure(const char* what, double goalMs)
        : m_work(what, "ms", PairedFigure::Better::Lower, goalMs, PairedFigure::GoalOn::Ours) {}

    GapFigure& strictly() {
        m_work.strictly();
        return *this;
    }
    GapFigure& because(const char* why) {
        m_work.because(why);
        return *this;
    }

    void add(const testsupport::TickGaps& ours, double baselineMs) {
        m_work.add(ours.busiest.ownMs(), baselineMs);
        m_longest.push_back(ours.longest);
    }

    bool met() const { return m_work.met(); }

    // Prints the figure and the longest gaps as waited; gives met().
    bool print(const char* baselineName = "baseline", bool eachRound = false) const {
        const bool ok = m_work.print(baselineName, eachRound);
        std::vector<double> wall, cpu, wait;
        double worst = 0;
        for (const testsupport::TickGap& g : m_longest) {
            wall.push_back(g.wallMs);
            cpu.push_back(g.cpuMs);
            wait.push_back(g.waitMs);
            worst = std::max(worst, g.wallMs);
        }
        std::printf("    (the figure is the UI thread's own time in its busiest stretch between "
                    "two 5 ms ticks: running or blocked, not waiting for a processor) the "
                    "longest gap as waited: %.1f ms (median; worst %.1f), of it %.1f ms running "
                    "on the UI thread and %.1f ms waiting for a processor\n",
                    median(wall), worst, median(cpu), median(wait));
        std::fflush(stdout);
        return ok;
    }

private:
    PairedFigure m_work;
    std::vector<testsupport::TickGap> m_longest;
};

} // namespace bench
