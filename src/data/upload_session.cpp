#include "data/upload_session.h"

#include "data/auth_service.h"
#include "data/offline_manager.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/secure_store.h"
#include "utils/error_text.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <exception>

namespace {
std::atomic<quint64> g_uploadSessionSignOuts{0};

// The stored token, none for an empty one or once a sign-out has come since `signOutsAtStart`.
// Touches no session: a read started ahead may end after its session has gone.
QCoro::Task<std::optional<QString>> uploadSessionStoredToken(quint64 signOutsAtStart) {
    if (g_uploadSessionSignOuts.load() != signOutsAtStart)
        co_return std::nullopt;
    std::optional<QString> token = co_await AuthService::getToken();
    if (token && token->isEmpty())
        token.reset();
    if (g_uploadSessionSignOuts.load() != signOutsAtStart)
        token.reset();
    co_return token;
}

// The session the last upload of a burst used, and what it is known to be valid for.
struct UploadBurst {
    std::shared_ptr<UploadSession> session;
    quint64 storeChanges = 0;
    const Clock* clock = nullptr;
    qint64 lastUseMs = 0;
    QPointer<QTimer> letGo; // frees the token from memory once the burst is over
};

UploadBurst& uploadBurst() {
    static UploadBurst burst;
    return burst;
}
} // namespace

UploadSession::UploadSession() : m_signOutsAtStart(g_uploadSessionSignOuts.load()) {}

// The stored token, none for an empty one or once the session has ended.
QCoro::Task<std::optional<QString>> UploadSession::storedToken() {
    return uploadSessionStoredToken(m_signOutsAtStart);
}

void UploadSession::startReading() {
    if (!m_read && !m_reading)
        m_reading.emplace(storedToken());
}

QCoro::Task<std::optional<QString>> UploadSession::token() {
    if (!m_read) {
        if (m_reading) {
            QCoro::Task<std::optional<QString>> reading = std::move(*m_reading);
            m_reading.reset();
            m_token = co_await std::move(reading);
        } else {
            m_token = co_await storedToken();
        }
        m_read = true;
        if (m_token && AuthService::isOfflineToken(*m_token)) {
            // Signed in offline, and the network is back: the session is renewed with the
            // stored credentials before anything goes up under it.
            if (!m_renewalTried && co_await OfflineManager::hasInternetConnection()) {
                m_renewalTried = true;
                if (co_await AuthService::renewTokenIfExpired())
                    m_token = co_await storedToken();
            }
            m_offlineOnly = m_token && AuthService::isOfflineToken(*m_token);
        }
    }
    if (signedOut())
        m_token.reset();
    // A copy: co_return hands a member over as an rvalue, which would empty the session's.
    std::optional<QString> token = m_token;
    co_return token;
}

QCoro::Task<std::optional<QString>> UploadSession::afterUnauthorized(QString sent) {
    try {
        std::optional<QString> stored = co_await storedToken();
        m_read = true;
        m_token = stored;
        if (stored && *stored != sent)
            co_return stored;
        if (m_renewalTried || signedOut())
            co_return std::nullopt;
        m_renewalTried = true;
        if (!co_await AuthService::renewTokenIfExpired())
            co_return std::nullopt;
        m_token = co_await storedToken();
        std::optional<QString> renewed = m_token;
        co_return renewed;
    } catch (...) {
        Console::line(QStringLiteral("❌ No se pudo leer el token tras la respuesta 401: ") +
                      errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

std::shared_ptr<UploadSession> UploadSession::ofBurst() {
    UploadBurst& burst = uploadBurst();
    const Clock& clock = Clock::instance();
    const qint64 now = clock.monotonicMs();
    const bool ongoing = burst.session && !burst.session->signedOut() &&
                         burst.storeChanges == SecureStore::changes() && burst.clock == &clock &&
                         now - burst.lastUseMs <= kBurstMs;
    if (!ongoing) {
        burst.session = std::make_shared<UploadSession>();
        burst.session->startReading();
        burst.storeChanges = SecureStore::changes();
        burst.clock = &clock;
    }
    burst.lastUseMs = now;
    // Only memory is at stake here (whether the burst goes on is told by the clock above): a
    // plain timer of the application.
    if (!burst.letGo && QCoreApplication::instance()) {
        burst.letGo = new QTimer(QCoreApplication::instance());
        burst.letGo->setSingleShot(true);
        QObject::connect(burst.letGo, &QTimer::timeout, [] { uploadBurst().session.reset(); });
    }
    if (burst.letGo)
        burst.letGo->start(int(kBurstMs));
    return burst.session;
}

bool UploadSession::signedOut() const {
    return g_uploadSessionSignOuts.load() != m_signOutsAtStart;
}

QString UploadSession::signedOutText() {
    return QStringLiteral("Se cerró la sesión: queda pendiente y se enviará al iniciar sesión");
}

void UploadSession::noteSignOut() {
    ++g_uploadSessionSignOuts;
}

quint64 UploadSession::signOuts() {
    return g_uploadSessionSignOuts.load();
}
