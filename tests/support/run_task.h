#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

// Runs a task to completion on the current thread's event loop. An exception thrown by the
// task is rethrown here; a task still running after `limit` throws std::runtime_error.
// (QCoro::waitFor hangs when the task throws, hence this helper.)
namespace testsupport {

namespace detail {
template <typename T> struct Outcome {
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = true;
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
} // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    auto out = std::make_shared<detail::Outcome<T>>();
    auto driver = detail::drive<T>(std::move(task), out);
    QDeadlineTimer deadline(limit);
    // Sleeps until an event comes, as the application's event loop does: the variant of
    // processEvents() with a time limit drops WaitForMoreEvents and would spin a core while a
    // worker thread does the job (and take that core from it on a busy machine). The timer
    // wakes the wait when the time is up.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(limit);
    while (!out->done) {
        if (deadline.hasExpired())
            throw std::runtime_error("runTask: the task did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

// Processes events until `pred` holds or `limit` passes; returns whether it holds.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QDeadlineTimer deadline(limit);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

} // namespace testsupport
