#pragma once

#include <QtGlobal>
#include <chrono>
#include <optional>

// How long the requests of one piece of work (a visit's registration) may wait for the backend:
// each at most `perRequest`, all of them together at most `total` from the budget's making (on
// Clock::instance().monotonicMs()). Once a request has run out of time, or the total is spent,
// the budget gives no more time: the work keeps what is left for a later upload instead of
// making the user wait for a backend that does not answer. UI thread only.
class UploadWait {
public:
    UploadWait(std::chrono::milliseconds perRequest, std::chrono::milliseconds total);

    // The time-out for the next request; none when the budget is spent (send nothing).
    std::optional<std::chrono::milliseconds> next() const;
    // A request of the work ran out of time: no further request is sent.
    void ranOut() { m_ranOut = true; }
    bool spent() const { return !next(); }

private:
    std::chrono::milliseconds m_perRequest;
    qint64 m_untilMs;
    bool m_ranOut = false;
};
