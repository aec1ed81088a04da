#pragma once

#include <QString>

class QUrl;

// Rules about network addresses shared by the settings, the backend client and the self-update.
namespace NetRules {
// True for "localhost" (any case) and for a literal loopback address (127.0.0.0/8, ::1, also
// in brackets as a URL host gives it). A name that merely resolves to this machine is not
// trusted: only what the text itself says counts.
bool isLoopbackHost(const QString& host);
// True for an https address, or an http one whose host is a loopback host as above: the only
// addresses tokens, replies that decide what runs, and downloads may come from.
bool isSecureOrLoopback(const QUrl& url);
} // namespace NetRules
