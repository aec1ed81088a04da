#include "data/upload_session.h"

#include "data/auth_service.h"
#include "platform/console.h"
#include "utils/error_text.h"

#include <atomic>
#include <exception>

namespace {
std::atomic<quint64> g_uploadSessionSignOuts{0};

QCoro::Task<std::optional<QString>> uploadSessionStoredToken() {
    std::optional<QString> token = co_await AuthService::getToken();
    if (token && token->isEmpty())
        token.reset();
    co_return token;
}
} // namespace

UploadSession::UploadSession() : m_signOutsAtStart(g_uploadSessionSignOuts.load()) {}

QCoro::Task<std::optional<QString>> UploadSession::token() {
    if (!m_read) {
        m_token = co_await uploadSessionStoredToken();
        m_read = true;
    }
    // A copy: co_return hands a member over as an rvalue, which would empty the session's.
    std::optional<QString> token = m_token;
    co_return token;
}

QCoro::Task<std::optional<QString>> UploadSession::afterUnauthorized(QString sent) {
    try {
        std::optional<QString> stored = co_await uploadSessionStoredToken();
        m_read = true;
        m_token = stored;
        if (stored && *stored != sent)
            co_return stored;
        if (m_renewalTried)
            co_return std::nullopt;
        m_renewalTried = true;
        if (!co_await AuthService::renewTokenIfExpired())
            co_return std::nullopt;
        m_token = co_await uploadSessionStoredToken();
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

void UploadSession::noteSignOut() {
    ++g_uploadSessionSignOuts;
}
