#include "platform/secure_store.h"

#include <memory>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

SecureStore* g_store = nullptr;

struct DeleteJobLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};

template <typename JobType> using JobPtr = std::unique_ptr<JobType, DeleteJobLater>;

template <typename JobType> JobPtr<JobType> makeJob(const QString& service, const QString& key) {
    JobPtr<JobType> job(new JobType(service));
    job->setAutoDelete(false); // deleted later by us, never inside its own finished()
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and resumes once it has finished (also when it finishes inside start()).
QCoro::Task<> run(QKeychain::Job* job) {
    auto finished = std::make_shared<bool>(false);
    const auto connection =
        QObject::connect(job, &QKeychain::Job::finished, job, [finished] { *finished = true; });
    job->start();
    if (!*finished)
        co_await qCoro(job, &QKeychain::Job::finished);
    QObject::disconnect(connection);
}

[[noreturn]] void fail(const char* operation, const QString& key, const QKeychain::Job& job) {
    throw SecureStoreError(QStringLiteral("Error del almacén seguro al %1 \"%2\": %3")
                               .arg(QString::fromLatin1(operation), key, job.errorString())
                               .toStdString());
}

} // namespace

SecureStore& SecureStore::instance() {
    if (g_store)
        return *g_store;
    static KeychainSecureStore keychainStore;
    return keychainStore;
}

void SecureStore::setInstance(SecureStore* store) {
    g_store = store;
}

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData();
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        fail("leer", key, *job);
    }
}

QCoro::Task<> KeychainSecureStore::write(QString key, std::optional<QString> value) {
    if (!value) {
        co_await remove(std::move(key));
        co_return;
    }
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(*value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        fail("escribir", key, *job);
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    // Deleting what is not there leaves the store as asked: not a failure.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("borrar", key, *job);
}
