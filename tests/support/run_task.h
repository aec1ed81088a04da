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

// The non-template halves, compiled once in the test support library (run_task.cpp): every
// test instantiates runTask and waitUntil for its own types and lambdas, and only the few lines
// that depend on them are compiled again each time.
namespace detail {
// Processes events until `done` is set; throws std::runtime_error once `limit` has passed.
void waitForDone(const bool& done, std::chrono::milliseconds limit);
// A borrowed predicate: the caller's callable, called through one plain function pointer.
struct PredicateRef {
    const void* object;
    bool (*call)(const void* object);
};
bool waitUntil(PredicateRef pred, std::chrono::milliseconds limit);
} // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    auto out = std::make_shared<detail::Outcome<T>>();
    auto driver = detail::drive<T>(std::move(task), out);
    detail::waitForDone(out->done, limit);
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

// Processes events until `pred` holds or `limit` passes; returns whether it holds.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return detail::waitUntil(
        {&pred, [](const void* p) { return bool((*static_cast<Pred*>(const_cast<void*>(p)))()); }},
        limit);
}

} // namespace testsupport
