#pragma once

#include <QString>

// Rules about network addresses shared by the settings, the backend client and the self-update.
namespace NetRules {
// True for "localhost" (any case) and for a literal loopback address (127.0.0.0/8, ::1, also
// in brackets as a URL host gives it). A name that merely resolves to this machine is not
// trusted: only what the text itself says counts.
bool isLoopbackHost(const QString& host);
} // namespace NetRules
