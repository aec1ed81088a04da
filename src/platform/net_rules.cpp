/*
 * Judges a host or URL by its text alone, with no name look-up.
 */
#include "platform/net_rules.h"

#include <QHostAddress>
#include <QUrl>

namespace NetRules {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QString literal = host;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    // A name such as "example.org" does not parse as an address and leaves this null, so it is
    // refused.
    const QHostAddress address(literal);
    return !address.isNull() && address.isLoopback();
}

bool isSecureOrLoopback(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // Plain http passes only for a loopback host.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ||
           (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

} // namespace NetRules
