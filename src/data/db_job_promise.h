#pragma once

#include "data/db_error.h"

#include <QMetaObject>
#include <QObject>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// The result of one database job and the coroutine waiting for it, shared by the worker
// thread (which fills it) and the caller's thread (which awaits it).
//
// A job costs what the statement costs plus one post to the worker and one back: the awaiting
// coroutine is resumed by a call posted to an object of its own thread. (A QFuture awaited
// through a QFutureWatcher made a watcher object per job and several events on the way back,
// which a sync run marking rows one by one paid for every row.)

namespace dbdetail {
// An object of the calling thread that lives as long as the thread: resumptions are posted to
// it, so they arrive even when the AppDatabase that ran the job is gone.
QObject* resumeContext();
} // namespace dbdetail

template <typename R> class DbJobState {
public:
    explicit DbJobState(QObject* context) : m_context(context) {}
    DbJobState(const DbJobState&) = delete;
    DbJobState& operator=(const DbJobState&) = delete;

    template <typename V> void succeed(V&& value) {
        std::unique_lock lock(m_mutex);
        m_value.emplace(std::forward<V>(value));
        finish(lock);
    }
    void succeed() requires std::is_void_v<R> {
        std::unique_lock lock(m_mutex);
        m_value.emplace();
        finish(lock);
    }
    void fail(std::exception_ptr error) {
        std::unique_lock lock(m_mutex);
        if (m_done)
            return;
        m_error = std::move(error);
        finish(lock);
    }
    // For a job dropped without running (its worker gone).
    void failIfPending() {
        fail(std::make_exception_ptr(DatabaseError(
            DatabaseError::Kind::Closed,
            QStringLiteral("La operación no se ejecutó: la base de datos local se cerró."))));
    }

    bool done() {
        std::lock_guard lock(m_mutex);
        return m_done;
    }
    // False when the job has finished meanwhile: the caller goes on without suspending.
    bool wait(std::coroutine_handle<> waiter) {
        std::lock_guard lock(m_mutex);
        if (m_done)
            return false;
        m_waiter = waiter;
        return true;
    }
    R take() {
        std::lock_guard lock(m_mutex);
        if (m_error)
            std::rethrow_exception(m_error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*m_value);
    }

private:
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

    void finish(std::unique_lock<std::mutex>& lock) {
        m_done = true;
        const std::coroutine_handle<> waiter = std::exchange(m_waiter, {});
        lock.unlock();
        if (waiter)
            QMetaObject::invokeMethod(
                m_context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    std::mutex m_mutex;
    QObject* m_context;
    bool m_done = false;
    std::optional<Value> m_value;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};

// What the caller awaits: co_await gives the job's value or throws its error. Awaited at most
// once.
template <typename R> class DbJob {
public:
    explicit DbJob(std::shared_ptr<DbJobState<R>> state) : m_state(std::move(state)) {}

    // A job already finished with `value` (nothing to run).
    template <typename V> static DbJob ready(V&& value) {
        auto state = std::make_shared<DbJobState<R>>(nullptr);
        state->succeed(std::forward<V>(value));
        return DbJob(std::move(state));
    }

    bool await_ready() const { return m_state->done(); }
    bool await_suspend(std::coroutine_handle<> waiter) { return m_state->wait(waiter); }
    R await_resume() { return m_state->take(); }

private:
    std::shared_ptr<DbJobState<R>> m_state;
};

// Held by the job posted to the worker: should the job be dropped without running, the
// waiting coroutine gets a Closed error instead of waiting for ever.
template <typename R> class DbJobGuard {
public:
    explicit DbJobGuard(std::shared_ptr<DbJobState<R>> state) : m_state(std::move(state)) {}
    ~DbJobGuard() {
        if (m_state)
            m_state->failIfPending();
    }
    DbJobGuard(const DbJobGuard&) = delete;
    DbJobGuard& operator=(const DbJobGuard&) = delete;
    DbJobState<R>& state() { return *m_state; }

private:
    std::shared_ptr<DbJobState<R>> m_state;
};
