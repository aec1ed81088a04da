#pragma once

#include <QByteArray>
#include <QFile>
#include <malloc.h>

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

// The bytes the process holds through malloc now (small blocks and mapped ones), in kB. Unlike
// the resident size it goes down when memory is freed and up when freed memory is used again,
// so the peak of it over some work is what that work held at once.
inline qint64 heapInUseKb() {
    const struct mallinfo2 info = mallinfo2();
    return qint64((info.uordblks + info.hblkhd) / 1024);
}
