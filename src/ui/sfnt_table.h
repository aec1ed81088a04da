#pragma once

#include <QByteArray>
#include <QtEndian>

// One table of a TrueType/OpenType font (as QRawFont::fontTable gives it), read field by
// field: big-endian, and 0 for a field past the table's end, so that a short or damaged table
// reads as zeros rather than past its bytes.
struct SfntTable {
    QByteArray data;

    quint32 u16(qsizetype at) const {
        return at >= 0 && at + 2 <= data.size() ? qFromBigEndian<quint16>(data.constData() + at)
                                                : 0;
    }
    quint32 u32(qsizetype at) const {
        return at >= 0 && at + 4 <= data.size() ? qFromBigEndian<quint32>(data.constData() + at)
                                                : 0;
    }
};
