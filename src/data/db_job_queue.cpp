#include "data/db_job_queue.h"

#include "platform/folders.h"

#include <QDir>

namespace {
const char* const kFileName = "zintra_carnets.sqlite";
}

DbJobQueue::DbJobQueue(QString filePath) : m_filePath(std::move(filePath)) {}

DbJobQueue::~DbJobQueue() {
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
    m_worker = std::make_unique<DbWorker>(m_filePath, &m_hook);
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

QFuture<void> DbJobQueue::postShutdown() {
    m_shutdownPosted = true;
    auto promise = std::make_shared<JobPromise<void>>();
    QFuture<void> future = promise->future();
    DbWorker* worker = m_worker.get();
    QMetaObject::invokeMethod(
        worker,
        [promise, worker]() {
            worker->shutdown();
            promise->succeed();
        },
        Qt::QueuedConnection);
    return future;
}

QFuture<void> DbJobQueue::close() {
    const bool wasClosed = m_closed;
    m_closed = true;
    if (wasClosed || !m_started || m_shutdownPosted) {
        QPromise<void> done;
        done.start();
        done.finish();
        return done.future();
    }
    return postShutdown();
}
