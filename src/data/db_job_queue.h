#pragma once

#include "data/db_job_promise.h"
#include "data/db_worker.h"

#include <QFuture>
#include <QString>
#include <QThread>
#include <memory>
#include <type_traits>

// The caller's side of one AppDatabase: a dedicated QThread that owns the worker and its
// connection, started at the first job. Every job is posted to it and runs there in the order
// posted; its result comes back through a QFuture whose promise is always finished.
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
    template <typename R, typename F> QFuture<R> post(F work) {
        auto promise = std::make_shared<JobPromise<R>>();
        QFuture<R> future = promise->future();
        if (m_closed) {
            promise->fail(closedError());
            return future;
        }
        start();
        DbWorker* worker = m_worker.get();
        QMetaObject::invokeMethod(
            worker,
            [promise, worker, work = std::move(work)]() mutable {
                try {
                    worker->ensureOpen();
                    if constexpr (std::is_void_v<R>) {
                        work(*worker);
                        promise->succeed();
                    } else {
                        promise->succeed(work(*worker));
                    }
                } catch (...) {
                    promise->fail(std::current_exception());
                }
            },
            Qt::QueuedConnection);
        return future;
    }

    // Refuses every later job, then closes the connection after the jobs already posted.
    QFuture<void> close();
    bool isClosed() const { return m_closed; }
    static std::exception_ptr closedError();

    // The resolved file path (empty before the first job when it comes from the documents
    // folder).
    QString filePath() const { return m_filePath; }
    DbFaultHook& faultHook() { return m_hook; }
    QThread* thread() const { return m_thread.get(); }

private:
    void start();
    QFuture<void> postShutdown();

    QString m_filePath;
    bool m_started = false;
    bool m_closed = false;
    bool m_shutdownPosted = false;
    DbFaultHook m_hook;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<DbWorker> m_worker;
};
