#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

// A one-shot result that one coroutine can co_await. The first complete() wins; later ones are
// ignored. The waiting coroutine is resumed from the event loop, never inside complete(): the
// code that completes (a navigator removing pages, a dialog finishing) has to end its own work
// before the awaiting page runs again and perhaps pushes or pops pages itself.
//
// Copies share one state, so a copy may be captured by a signal handler while another is
// awaited.
template <typename T> class Completion {
public:
    Completion() : m_state(std::make_shared<State>()) {}

    void complete(T value) const {
        if (m_state->value)
            return;
        m_state->value = std::move(value);
        if (auto waiter = std::exchange(m_state->waiter, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    bool isDone() const { return m_state->value.has_value(); }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> h) const noexcept { state->waiter = h; }
            T await_resume() const { return *state->value; }
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> m_state;
};
