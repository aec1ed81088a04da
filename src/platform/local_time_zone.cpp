#include "platform/local_time_zone.h"

#include <QFileInfo>
#include <QtGlobal>
#include <ctime>

namespace LocalTimeZone {

bool pinSystemZone() {
#if defined(__GLIBC__)
    if (qEnvironmentVariableIsSet("TZ"))
        return false;
    // glibc's own default: the same file it reads with TZ unset.
    if (!QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return false;
    if (!qputenv("TZ", QByteArrayLiteral(":/etc/localtime")))
        return false;
    tzset();
    return true;
#else
    return false;
#endif
}

} // namespace LocalTimeZone
