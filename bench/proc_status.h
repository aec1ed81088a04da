#pragma once

#include <QByteArray>
#include <QFile>

// A size field of /proc/self/status ("VmRSS:", "VmHWM:", ...) in kB; -1 when unreadable.
inline qint64 statusKb(const char* field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}
