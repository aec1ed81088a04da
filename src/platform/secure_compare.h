#pragma once

#include <QByteArray>
#include <QString>

// Equality for secrets (password hashes, tokens, signatures): every byte is looked at whatever
// the first difference, so the time taken does not tell how much of a guess was right. Only
// the lengths may leak, which is harmless for fixed-length hashes. Texts compare as UTF-8.
namespace SecureCompare {
bool equals(const QByteArray& a, const QByteArray& b);
bool equals(const QString& a, const QString& b);
} // namespace SecureCompare
