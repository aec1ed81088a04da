#include "data/upload_session.h"

#include "data/auth_service.h"
#include "data/offline_manager.h"
#include "platform/console.h"
#include "utils/error_text.h"

#include <atomic>
#include <exception>

namespace {
std::atomic<quint64> g_uploadSessionSignOuts{0};
} // namespace

UploadSession::UploadSession() : m_signOutsAtStart(g_uploadSessionSignOuts.load()) {}

// The stored token, none for an empty one or once the session has ended.
QCoro::Task<std::optional<QString>> UploadSession::storedToken() {
    if (signedOut())
        co_return std::nullopt;
    std::optional<QString> token = co_await AuthService::getToken();
    if (token && token->isEmpty())
        token.reset();
    if (signedOut())
        token.reset();
    co_return token;
}

QCoro::Task<std::optional<QString>> UploadSession::token() {
    if (!m_read) {
        m_token = co_await storedToken();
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
