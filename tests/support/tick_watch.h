#pragma once

#include "paired_figure.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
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

// The calling thread's clocks: the wall clock, the thread's CPU time and its wait for a
// processor (from the kernel's schedstat), so that a stretch of its work can be told apart from
// the machine's load. Made, and sampled, on the thread it measures ("thread-self" is the opener).
class ThreadClock {
public:
    struct Sample {
        qint64 wallNs = 0;
        qint64 cpuNs = 0;
        qint64 waitNs = -1; // -1: the kernel does not say
    };

    ThreadClock() : m_schedstat(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {
        m_clock.start();
    }
    ~ThreadClock() {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    ThreadClock(const ThreadClock&) = delete;
    ThreadClock& operator=(const ThreadClock&) = delete;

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

    // The stretch from one sample to a later one.
    static TickGap between(const Sample& from, const Sample& to) {
        TickGap gap;
        gap.wallMs = (to.wallNs - from.wallNs) / 1e6;
        gap.cpuMs = (to.cpuNs - from.cpuNs) / 1e6;
        gap.waitMs =
            to.waitNs >= 0 && from.waitNs >= 0 ? (to.waitNs - from.waitNs) / 1e6 : -1;
        return gap;
    }

private:
    QElapsedTimer m_clock;
    int m_schedstat = -1;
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
    TickWatch(const TickWatch&) = delete;
    TickWatch& operator=(const TickWatch&) = delete;

    void start() {
        m_clock.emplace(); // on the calling thread
        m_gaps = TickGaps{};
        m_last = m_clock->sample();
        m_timer.start();
    }
    TickGaps stop() {
        m_timer.stop();
        tick();
        return m_gaps;
    }

private:
    void tick() {
        const ThreadClock::Sample now = m_clock->sample();
        const TickGap gap = ThreadClock::between(m_last, now);
        if (gap.wallMs > m_gaps.longest.wallMs)
            m_gaps.longest = gap;
        if (gap.ownMs() > m_gaps.busiest.ownMs())
            m_gaps.busiest = gap;
        m_last = now;
    }

    QTimer m_timer;
    std::optional<ThreadClock> m_clock;
    ThreadClock::Sample m_last;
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
