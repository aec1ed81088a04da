#pragma once

#include "data/db_job_promise.h"
#include "data/db_worker.h"

#include <QString>
#include <QThread>
#include <memory>
#include <type_traits>

// The caller's side of one AppDatabase: a dedicated QThread that owns the worker and its
// connection, started at the first job. Every job is posted to it and runs there in the order
// posted; its result comes back as a DbJob to co_await, which is always finished (with the
// value, the error, or a Closed error when the job was dropped).
//
// Not a QThreadPool (an idle pool thread expires and is replaced, and a connection may only
// be used by the thread that opened it) nor QtConcurrent (QFuture::result() may run a queued
// job on the waiting thread). Use one queue from one thread (the one that made it).
class DbJobQueue {
public:
    // An empty path: "zintra_carnets.sqlite" in the documents folder, resolved at the first job.
    explicit DbJobQueue(QString filePath);
    // Posts the closing job if needed and waits for the worker to finish the jobs before it.
    ~DbJobQueue();
    DbJobQueue(const DbJobQueue&) = delete;
    DbJobQueue& operator=(const DbJobQueue&) = delete;

    // Runs `work(DbWorker&)` on the worker after the file is open. R is its result type.
    template <typename R, typename F> DbJob<R> post(F work) {
        auto state = std::make_shared<DbJobState<R>>(dbdetail::resumeContext());
        DbJob<R> job(state);
        if (m_closed) {
            state->fail(closedError());
            return job;
        }
        start();
        DbWorker* worker = m_worker.get();
        auto guard = std::make_shared<DbJobGuard<R>>(std::move(state));
        QMetaObject::invokeMethod(
            worker,
            [guard = std::move(guard), worker, work = std::move(work)]() mutable {
                DbJobState<R>& done = guard->state();
                try {
                    worker->ensureOpen();
                    if constexpr (std::is_void_v<R>) {
                        work(*worker);
                        done.succeed();
                    } else {
                        done.succeed(work(*worker));
                    }
                } catch (...) {
                    done.fail(std::current_exception());
                }
            },
            Qt::QueuedConnection);
        return job;
    }

    // Refuses every later job, then closes the connection after the jobs already posted.
    DbJob<void> close();
    bool isClosed() const { return m_closed; }
    static std::exception_ptr closedError();

    // The resolved file path (empty before the first job when it comes from the documents
    // folder).
    QString filePath() const { return m_filePath; }
    DbFaultHook& faultHook() { return m_hook; }
    QThread* thread() const { return m_thread.get(); }

private:
    void start();
    DbJob<void> postShutdown();

    QString m_filePath;
    bool m_started = false;
    bool m_closed = false;
    bool m_shutdownPosted = false;
    DbFaultHook m_hook;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<DbWorker> m_worker;
};
