#pragma once

// The SHA-256 of a file through OpenSSL (which picks the processor's SHA instructions), in a
// module opened the first time an installer is checked: libcrypto is not loaded and bound at
// every start (it carried about a fifth of the start-up's dynamic relocations). Qt types in and
// out, nothing of the application; safe to call from any thread once resolved.

#include "modules/module_layout.h"

#include <QByteArray>
#include <QString>

// The module's entry point: the lower-case hexadecimal digest of the whole file at `path`
// into `hexDigest`; false (and `hexDigest` untouched) when it cannot be read.
using Sha256OfFile = bool (*)(const QString& path, QByteArray* hexDigest);
inline constexpr const char* kSha256Module = "zintra_sha256";
inline constexpr const char* kSha256OfFile = "zintra_sha256_of_file";
// The layout of this entry table, derived by the build from this header: any change to it
// gives another layout (src/CMakeLists.txt).
extern const char kSha256Layout[];
