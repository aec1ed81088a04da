#pragma once

#include <atomic>
#include <optional>

// The one application-wide mark that a synchronisation run is under way, whatever service or
// database instance runs it. A run takes it with tryAcquire(), which checks and sets in one
// step (no suspension can fall in between), and holds the returned object for its whole
// length; the mark is cleared when that object goes, on every path out of the run (return,
// error, or the coroutine frame being destroyed).
class SyncGuard {
public:
    // None when another run holds the mark.
    static std::optional<SyncGuard> tryAcquire();
    static bool isHeld();

    SyncGuard(SyncGuard&& other) noexcept;
    SyncGuard& operator=(SyncGuard&&) = delete;
    SyncGuard(const SyncGuard&) = delete;
    SyncGuard& operator=(const SyncGuard&) = delete;
    ~SyncGuard();

private:
    SyncGuard() = default;
    bool m_owner = true;

    static std::atomic<bool> s_held;
};
