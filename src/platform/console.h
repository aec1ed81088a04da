#pragma once

#include <QLoggingCategory>
#include <QString>
#include <functional>

// The system's diagnostic console lines ("✅ [SYNC] ...", "❌ Error: ..."). Each line goes out
// unquoted as UTF-8 through the logging category of its bracketed area tag (lcSync for
// "[SYNC]", ...), or the general one when it has none, so QT_LOGGING_RULES can switch areas.
// Never pass a token, password, hash or supervisor key.
Q_DECLARE_LOGGING_CATEGORY(lcGeneral)

namespace Console {
void line(const QString& text);

// How much of a received body a line quotes: a reply of megabytes must not be echoed whole.
constexpr qsizetype maxQuotedBody = 500;
// The first maxQuotedBody characters of `body`, followed by "…" when it was longer.
QString quoted(const QString& body);

// Test hook: every line is also handed to the sink (nullptr removes it).
void setSink(std::function<void(const QString&)> sink);
} // namespace Console
