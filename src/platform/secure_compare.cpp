#include "platform/secure_compare.h"

namespace SecureCompare {

bool equals(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    // volatile keeps the compiler from turning the loop back into an early-exit comparison.
    volatile unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool equals(const QString& a, const QString& b) {
    return equals(a.toUtf8(), b.toUtf8());
}

} // namespace SecureCompare
