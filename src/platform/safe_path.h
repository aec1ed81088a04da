#pragma once

#include <QString>

// Turns outside text (a matrícula, a name typed in a search, a file name) into exactly one
// path component that cannot leave the folder it is joined to: separators, control
// characters and characters Windows forbids are replaced, "", "." and ".." never result.
namespace SafePath {
QString component(const QString& text);
// base + "/" + component(text)
QString join(const QString& base, const QString& text);
} // namespace SafePath
