#pragma once

#include "data/db_error.h"

#include <QFuture>
#include <QPromise>
#include <exception>
#include <type_traits>
#include <utility>

// The promise of one database job. It is finished on every path: with the job's value, with
// its exception, or, when the job is dropped without running, with a Closed error from its
// destructor (a QFuture whose promise dies unfinished crashes the coroutine awaiting it).
template <typename R> class JobPromise {
public:
    JobPromise() { m_promise.start(); }
    ~JobPromise() {
        if (!m_done)
            fail(std::make_exception_ptr(DatabaseError(
                DatabaseError::Kind::Closed,
                QStringLiteral("La operación no se ejecutó: la base de datos local se cerró."))));
    }
    JobPromise(const JobPromise&) = delete;
    JobPromise& operator=(const JobPromise&) = delete;

    QFuture<R> future() { return m_promise.future(); }

    template <typename V> void succeed(V&& value) {
        m_promise.addResult(std::forward<V>(value));
        finish();
    }
    void succeed() requires std::is_void_v<R> { finish(); }
    void fail(std::exception_ptr error) {
        m_promise.setException(std::move(error));
        finish();
    }

private:
    void finish() {
        m_promise.finish();
        m_done = true;
    }

    QPromise<R> m_promise;
    bool m_done = false;
};
