#include "platform/secure_store.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <coroutine>
#include <qt6keychain/keychain.h>

namespace {

SecureStore* g_store = nullptr;
quint64 g_storeChanges = 0;

// QtKeychain's jobs run on a thread of their own. The first job of a process loads libsecret
// and its libraries, sets up a D-Bus session and computes a key exchange with the keyring
// service: on the UI thread that held up the first paint and then the first page, which waits
// for the answer. QtKeychain keeps one queue of jobs for the process (not safe across
// threads), so every job, of every store, is made, run and deleted on this thread, one after
// the other in the order asked. Used from the UI thread only.
QThread* g_keyringThread = nullptr;
QObject* g_keyringContext = nullptr;

void stopKeyringThread() {
    if (!g_keyringThread)
        return;
    g_keyringThread->quit();
    g_keyringThread->wait();
    delete g_keyringContext;
    delete g_keyringThread;
    g_keyringContext = nullptr;
    g_keyringThread = nullptr;
}

QObject* keyringContext() {
    if (!g_keyringContext) {
        g_keyringThread = new QThread;
        g_keyringThread->setObjectName(QStringLiteral("keyring"));
        g_keyringContext = new QObject;
        g_keyringContext->moveToThread(g_keyringThread);
        g_keyringThread->start();
        // Stopped with the application, before the objects it used go.
        if (QCoreApplication::instance())
            qAddPostRoutine(stopKeyringThread);
    }
    return g_keyringContext;
}

enum class KeyringJobKind { Read, Write, Remove };

// What a finished job said.
struct KeyringJobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// One job run on the keyring thread; the awaiting coroutine resumes on its own thread (through
// its event loop) with the job's outcome.
class KeyringJob {
public:
    KeyringJob(KeyringJobKind kind, QString service, QString key, QString text = QString())
        : m_kind(kind), m_service(std::move(service)), m_key(std::move(key)),
          m_text(std::move(text)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting) {
        // Lives on the awaiting thread: the resumption is queued to it.
        auto* home = new QObject;
        QMetaObject::invokeMethod(
            keyringContext(), [this, awaiting, home] { start(awaiting, home); },
            Qt::QueuedConnection);
    }

    KeyringJobOutcome await_resume() { return std::move(m_outcome); }

private:
    // On the keyring thread.
    void start(std::coroutine_handle<> awaiting, QObject* home) {
        QKeychain::Job* job = nullptr;
        switch (m_kind) {
        case KeyringJobKind::Read:
            job = new QKeychain::ReadPasswordJob(m_service);
            break;
        case KeyringJobKind::Write: {
            auto* write = new QKeychain::WritePasswordJob(m_service);
            write->setTextData(m_text);
            job = write;
            break;
        }
        case KeyringJobKind::Remove:
            job = new QKeychain::DeletePasswordJob(m_service);
            break;
        }
        job->setAutoDelete(false); // deleted later by us, never inside its own finished()
        job->setInsecureFallback(false);
        job->setKey(m_key);
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [this, awaiting, home](QKeychain::Job* done) {
                             m_outcome.error = done->error();
                             m_outcome.errorString = done->errorString();
                             if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                                 m_outcome.text = read->textData();
                             done->deleteLater();
                             QMetaObject::invokeMethod(
                                 home,
                                 [awaiting, home] {
                                     delete home;
                                     awaiting.resume();
                                 },
                                 Qt::QueuedConnection);
                         });
        job->start();
    }

    KeyringJobKind m_kind;
    QString m_service;
    QString m_key;
    QString m_text;
    KeyringJobOutcome m_outcome;
};

[[noreturn]] void fail(const char* operation, const QString& key,
                       const KeyringJobOutcome& outcome) {
    throw SecureStoreError(QStringLiteral("Error del almacén seguro al %1 \"%2\": %3")
                               .arg(QString::fromLatin1(operation), key, outcome.errorString)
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
    noteChange();
}

quint64 SecureStore::changes() {
    return g_storeChanges;
}

void SecureStore::noteChange() {
    ++g_storeChanges;
}

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    const KeyringJobOutcome outcome = co_await KeyringJob(KeyringJobKind::Read, m_service, key);
    switch (outcome.error) {
    case QKeychain::NoError:
        co_return outcome.text;
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        fail("leer", key, outcome);
    }
}

QCoro::Task<> KeychainSecureStore::write(QString key, std::optional<QString> value) {
    noteChange();
    if (!value) {
        co_await remove(std::move(key));
        co_return;
    }
    const KeyringJobOutcome outcome =
        co_await KeyringJob(KeyringJobKind::Write, m_service, key, *value);
    if (outcome.error != QKeychain::NoError)
        fail("escribir", key, outcome);
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    noteChange();
    const KeyringJobOutcome outcome = co_await KeyringJob(KeyringJobKind::Remove, m_service, key);
    // Deleting what is not there leaves the store as asked: not a failure.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        fail("borrar", key, outcome);
}
