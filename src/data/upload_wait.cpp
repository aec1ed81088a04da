/*
 * Fixes a deadline when the object is made, then offers each request the smaller of its own limit
 * and the time left: 10 s each with 3 s left gives 3 s.
 */
#include "data/upload_wait.h"

#include "platform/clock.h"

#include <algorithm>

UploadWait::UploadWait(std::chrono::milliseconds perRequest, std::chrono::milliseconds total)
    : m_perRequest(perRequest), m_untilMs(Clock::instance().monotonicMs() + total.count()) {}

std::optional<std::chrono::milliseconds> UploadWait::next() const {
    if (m_ranOut)
        return std::nullopt;
    const qint64 left = m_untilMs - Clock::instance().monotonicMs();
    if (left <= 0)
        return std::nullopt;
    return std::min(m_perRequest, std::chrono::milliseconds(left));
}
