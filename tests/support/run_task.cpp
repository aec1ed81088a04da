#include "support/run_task.h"

namespace testsupport::detail {

void waitForDone(const bool& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    // Sleeps until an event comes, as the application's event loop does: the variant of
    // processEvents() with a time limit drops WaitForMoreEvents and would spin a core while a
    // worker thread does the job (and take that core from it on a busy machine). The timer
    // wakes the wait when the time is up.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(limit);
    while (!done) {
        if (deadline.hasExpired())
            throw std::runtime_error("runTask: the task did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

bool waitUntil(PredicateRef pred, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (!pred.call(pred.object)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

} // namespace testsupport::detail
