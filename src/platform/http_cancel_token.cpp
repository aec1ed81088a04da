/*
 * Sets the flag before emitting, so slots already see isCancelled() true.
 */
#include "platform/http_cancel_token.h"

void HttpCancelToken::cancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    emit cancelled();
}
