/*
 * Computes a file's SHA-256 with OpenSSL, feeding it piece by piece so that memory use stays fixed
 * whatever the file's size. The hex text is written to the caller's array only after every step
 * has succeeded; on failure it is left untouched.
 */
#include "modules/sha256/sha256.h"

#include <QFile>
#include <memory>
#include <openssl/evp.h>

extern "C" Q_DECL_EXPORT bool zintra_sha256_of_file(const QString& path, QByteArray* hexDigest) {
    constexpr qint64 kPiece = 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The deleter frees the context on every return path.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return false;
    QByteArray buffer(kPiece, Qt::Uninitialized);
    for (;;) {
        // Negative means a read error, zero the end; the last piece may be short, so n is what
        // gets hashed.
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.constData(), std::size_t(n)) != 1)
            return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return false;
    *hexDigest = QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
    return true;
}

ZINTRA_MODULE_LAYOUT(ZINTRA_THIS_MODULE_LAYOUT)
