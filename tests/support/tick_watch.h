#pragma once

#include "paired_figure.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// One stretch of the event loop between two ticks: how long it lasted, how much of it the UI
// thread ran (its CPU time) and how long it waited for a processor (the run queue, from the
// kernel's schedstat). What is left, `ownMs() - cpuMs`, the thread was blocked (a lock, the
// disk). On a busy machine a long gap is often a wait for a processor alone: `ownMs()` is the
// part the program answers for.
//
// The raster paint engine splits a large fill into bands that Qt's pool threads fill while the
// UI thread sleeps on a semaphore: when those threads wait for a processor, the UI thread shows
// as blocked although no work of the program is being done. `poolWaitMs` is the longest
// run-queue wait of one pool thread in the stretch (the UI thread waits for every band, so at
// least that much of its sleep was a wait for a processor); at most as much of the blocked time
// is counted as waiting. A pool thread busy running (the bands' own work, or anything else the
// program queued there) still counts as work.
//
// On a virtual machine the host takes the virtual processor away from time to time (steal
// time, milliseconds at once on a busy host): the kernel counts that neither as the thread's
// running nor as its wait, nor, where it keeps interrupt time apart, the interrupts served
// meanwhile. In a stretch the thread never went to sleep in (no voluntary switch), every moment
// was running, waiting in the run queue or one of those: what the wall clock shows beyond the
// first two is `stolenMs`, and counts as waiting for a processor. In a stretch it slept in,
// that time cannot be told from its sleep and counts as blocked (its own).
struct TickGap {
    double wallMs = 0;
    double cpuMs = 0;
    double waitMs = 0;     // -1: the kernel does not say
    double poolWaitMs = 0; // the longest run-queue wait of one pool thread in the stretch
    double stolenMs = 0;   // the virtual processor taken from a thread that never slept
    double blockedMs() const {
        return std::max(0.0, wallMs - std::max(0.0, waitMs) - stolenMs - cpuMs);
    }
    // The wait for a processor on the UI thread's behalf: its own (the host's turns of its
    // virtual processor included), and its pool's while it slept.
    double machineWaitMs() const {
        return waitMs < 0 ? 0 : waitMs + stolenMs + std::min(blockedMs(), poolWaitMs);
    }
    double ownMs() const { return waitMs < 0 ? wallMs : std::max(0.0, wallMs - machineWaitMs()); }
};

struct TickGaps {
    TickGap longest; // the longest stretch as waited (wall time)
    TickGap busiest; // the stretch with the most of the UI thread's own time
};

// A thread's running time and run-queue wait in ns from its schedstat file (kept open).
inline bool readThreadSchedstat(int fd, long long* run, long long* wait) {
    char text[128];
    const ssize_t n = fd >= 0 ? ::pread(fd, text, sizeof text - 1, 0) : ssize_t(-1);
    if (n <= 0)
        return false;
    text[n] = '\0';
    return std::sscanf(text, "%lld %lld", run, wait) == 2;
}

// The calling thread's clocks, for a stretch of its work shorter than a tick (one call, say):
// the wall clock, its running time, its wait for a processor and how often it went to sleep,
// so that the stretch can be told apart from the machine's load (TickGap::ownMs). Made, and
// sampled, on the thread it measures ("thread-self" is the opener).
class ThreadClock {
public:
    struct Sample {
        qint64 wallNs = 0;
        qint64 cpuNs = 0;
        qint64 waitNs = -1; // -1: the kernel does not say
        long sleeps = -1;   // voluntary context switches so far; -1: unknown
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

    // The running time comes from the thread's CPU clock, which brings it up to date (the
    // schedstat file gives it as of the thread's last scheduler tick, up to a tick behind);
    // the run-queue wait from schedstat (up to date while the thread runs, as it does here).
    Sample sample() const {
        Sample s;
        s.wallNs = m_clock.nsecsElapsed();
        long long run = 0;
        long long wait = 0;
        if (readThreadSchedstat(m_schedstat, &run, &wait))
            s.waitNs = wait;
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        s.cpuNs = qint64(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
        rusage usage{};
        if (getrusage(RUSAGE_THREAD, &usage) == 0)
            s.sleeps = usage.ru_nvcsw;
        return s;
    }

    // The stretch from one sample to a later one.
    static TickGap between(const Sample& from, const Sample& to) {
        TickGap gap;
        gap.wallMs = (to.wallNs - from.wallNs) / 1e6;
        gap.cpuMs = (to.cpuNs - from.cpuNs) / 1e6;
        gap.waitMs =
            to.waitNs >= 0 && from.waitNs >= 0 ? (to.waitNs - from.waitNs) / 1e6 : -1;
        if (gap.waitMs >= 0 && from.sleeps >= 0 && to.sleeps == from.sleeps)
            gap.stolenMs = std::max(0.0, gap.wallMs - gap.cpuMs - gap.waitMs);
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
    ~TickWatch() { closePool(); }
    TickWatch(const TickWatch&) = delete;
    TickWatch& operator=(const TickWatch&) = delete;

    void start() {
        // The calling thread's own figures (opened on it: "thread-self" is the opener).
        m_clock.emplace();
        closePool();
        m_ticksToRescan = 0;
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
    // A pool thread's schedstat, kept open, and its run-queue wait at the last tick.
    struct PoolThread {
        int fd = -1;
        qint64 lastWaitNs = 0;
    };

    void closePool() {
        for (auto& [tid, thread] : m_pool)
            ::close(thread.fd);
        m_pool.clear();
    }

    // Finds the process's pool threads (Qt names them "Thread (pooled)"); a thread first seen
    // now starts from its current wait, so what it waited before is never counted.
    void rescanPool() {
        DIR* tasks = ::opendir("/proc/self/task");
        if (!tasks)
            return;
        std::map<long, PoolThread> found;
        while (dirent* entry = ::readdir(tasks)) {
            const long tid = std::strtol(entry->d_name, nullptr, 10);
            if (tid <= 0)
                continue;
            if (auto known = m_pool.find(tid); known != m_pool.end()) {
                found.insert(*known);
                m_pool.erase(known);
                continue;
            }
            char path[64];
            std::snprintf(path, sizeof path, "/proc/self/task/%ld/comm", tid);
            const int comm = ::open(path, O_RDONLY | O_CLOEXEC);
            if (comm < 0)
                continue;
            char name[32] = {};
            const ssize_t n = ::read(comm, name, sizeof name - 1);
            ::close(comm);
            if (n <= 0 || std::strncmp(name, "Thread (pooled)", 15) != 0)
                continue;
            std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", tid);
            PoolThread thread;
            thread.fd = ::open(path, O_RDONLY | O_CLOEXEC);
            long long run = 0;
            long long wait = 0;
            if (!readThreadSchedstat(thread.fd, &run, &wait)) {
                if (thread.fd >= 0)
                    ::close(thread.fd);
                continue;
            }
            thread.lastWaitNs = wait;
            found.emplace(tid, thread);
        }
        ::closedir(tasks);
        closePool(); // the threads that ended
        m_pool = std::move(found);
    }

    // The longest run-queue wait of one pool thread since the last tick.
    double poolWaitSinceLastMs() {
        qint64 longest = 0;
        for (auto& [tid, thread] : m_pool) {
            long long run = 0;
            long long wait = 0;
            if (readThreadSchedstat(thread.fd, &run, &wait)) {
                longest = std::max<qint64>(longest, wait - thread.lastWaitNs);
                thread.lastWaitNs = wait;
            }
        }
        return longest / 1e6;
    }

    void tick() {
        const ThreadClock::Sample now = m_clock->sample();
        TickGap gap = ThreadClock::between(m_last, now);
        gap.poolWaitMs = poolWaitSinceLastMs();
        // New pool threads are looked for every 20 ticks, and after any stretch the UI thread
        // spent blocked (a thread made during it is found then, from that moment on).
        if (--m_ticksToRescan <= 0 || gap.blockedMs() > 1) {
            rescanPool();
            m_ticksToRescan = 20;
        }
        if (gap.wallMs > m_gaps.longest.wallMs)
            m_gaps.longest = gap;
        if (gap.ownMs() > m_gaps.busiest.ownMs())
            m_gaps.busiest = gap;
        m_last = now;
    }

    QTimer m_timer;
    std::optional<ThreadClock> m_clock; // made by start(), on the watched thread
    std::map<long, PoolThread> m_pool;
    int m_ticksToRescan = 0;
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
        std::vector<double> wall, cpu, wait, pool;
        double worst = 0;
        for (const testsupport::TickGap& g : m_longest) {
            wall.push_back(g.wallMs);
            cpu.push_back(g.cpuMs);
            wait.push_back(g.waitMs < 0 ? g.waitMs : g.waitMs + g.stolenMs);
            pool.push_back(std::min(g.blockedMs(), g.poolWaitMs));
            worst = std::max(worst, g.wallMs);
        }
        std::printf("    (the figure is the UI thread's own time in its busiest stretch between "
                    "two 5 ms ticks: running or blocked, not waiting for a processor, its own or "
                    "its paint pool's while it slept on them) the longest gap as waited: %.1f ms "
                    "(median; worst %.1f), of it %.1f ms running on the UI thread, %.1f ms "
                    "waiting for a processor and %.1f ms asleep on pool threads waiting for one\n",
                    median(wall), worst, median(cpu), median(wait), median(pool));
        std::fflush(stdout);
        return ok;
    }

private:
    PairedFigure m_work;
    std::vector<testsupport::TickGap> m_longest;
};

} // namespace bench
