#pragma once

#include <QString>

// Turns outside text (a matrícula, a name typed in a search, a file name) into exactly one
// path component that cannot leave the folder it is joined to:
// - "/", "\", the other characters Windows forbids (: * ? " < > |), control and format
//   characters and unpaired surrogates become "_";
// - trailing dots and blanks (which Windows drops) become "_", so "." and ".." give "_" and
//   "__"; the empty text gives "_";
// - a Windows device name (CON, NUL, COM1, LPT1, ... with or without extension) gets a "_"
//   in front;
// - the result is cut to 80 UTF-16 units.
// Ordinary text ("2021001", "Tavio Runel", "informe.pdf") comes out unchanged.
namespace SafePath {
QString component(const QString& text);
// base + "/" + component(text)
QString join(const QString& base, const QString& text);
} // namespace SafePath
