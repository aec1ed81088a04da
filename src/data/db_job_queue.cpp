/*
 * Starts the database worker on its own thread at the first job and shuts it down behind the jobs
 * already queued. post() calls start() before queuing work, while close() and the destructor share
 * postShutdown(), with m_shutdownPosted keeping it to a single closing job. These flags have no
 * lock, so they rely on the queue being used from one thread.
 */
#include "data/db_job_queue.h"

#include "platform/folders.h"

#include <QDir>

namespace {
const char* const kFileName = "zintra_carnets.sqlite";
}

QObject* dbdetail::resumeContext() {
    // Made on first use in each thread and deleted when the thread ends.
    thread_local std::unique_ptr<QObject> context = std::make_unique<QObject>();
    return context.get();
}

DbJobQueue::DbJobQueue(QString filePath) : m_filePath(std::move(filePath)) {}

DbJobQueue::~DbJobQueue() {
    // Without a first job there is no thread to wait for and no worker to close.
    if (!m_started)
        return;
    if (!m_shutdownPosted)
        postShutdown();
    m_thread->wait();
    // The thread has ended: the worker may be deleted from here.
    m_worker.reset();
}

std::exception_ptr DbJobQueue::closedError() {
    return std::make_exception_ptr(DatabaseError(
        DatabaseError::Kind::Closed, QStringLiteral("La base de datos local está cerrada.")));
}

void DbJobQueue::start() {
    if (m_started)
        return;
    m_started = true;
    if (m_filePath.isEmpty()) {
        const QString documents = Folders::documents();
        // An unresolvable folder leaves the path empty; the opening then fails with its error.
        if (!documents.isEmpty())
            m_filePath = QDir(documents).filePath(QString::fromLatin1(kFileName));
    }
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("zintra-db"));
    // The worker gets a pointer to m_hook, which is declared before m_worker and so outlives it.
    m_worker = std::make_unique<DbWorker>(m_filePath, &m_hook);
    // Queued calls run in the receiver's thread, so this move is what takes the jobs off the
    // caller's thread.
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

DbJob<void> DbJobQueue::postShutdown() {
    m_shutdownPosted = true;
    auto state = std::make_shared<DbJobState<void>>(dbdetail::resumeContext());
    // Made before `state` is moved into the guard, so the caller and the queued call share one
    // result.
    DbJob<void> job(state);
    auto guard = std::make_shared<DbJobGuard<void>>(std::move(state));
    DbWorker* worker = m_worker.get();
    // If this call is discarded unrun, destroying the guard fails the job with Closed. After
    // succeed() the guard's attempt does nothing.
    QMetaObject::invokeMethod(
        worker,
        [guard = std::move(guard), worker]() {
            worker->shutdown();
            guard->state().succeed();
        },
        Qt::QueuedConnection);
    return job;
}

DbJob<void> DbJobQueue::close() {
    // Read before the flag is set, to tell a repeated close from the first.
    const bool wasClosed = m_closed;
    m_closed = true;
    if (wasClosed || !m_started || m_shutdownPosted) {
        // A null context is enough: a finished job does not suspend its awaiter, so nothing is
        // posted. A repeated close finishes at once, even if the first is still running.
        auto state = std::make_shared<DbJobState<void>>(nullptr);
        state->succeed();
        return DbJob<void>(std::move(state));
    }
    return postShutdown();
}
