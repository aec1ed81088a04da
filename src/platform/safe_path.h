#pragma once

#include <QString>
#include <optional>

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
// True only when `text` is already exactly one such component (component(text) == text)
// and not empty: "..", "a/b", "", "con", "x." are refused. For outside text that must name a
// folder as it is (a matrícula) rather than be quietly changed.
bool isComponent(const QString& text);
// component(text), at most `maxLength` UTF-16 units (clamped to 1..80) and `maxBytes` bytes
// once encoded in UTF-8 (file systems count a name's limit in bytes: 80 characters of three
// bytes each are 240), cutting the name before its extension so that the file type stays
// (blanks and dots left at the cut go): "informe muy largo.pdf" with 12 gives "informe.pdf".
// An ending longer than 10 units (dot included), a leading dot (".bashrc") or a text without
// a dot is cut from the end like any other.
QString componentKeepingExtension(const QString& text, qsizetype maxLength,
                                  qsizetype maxBytes = 255);
// base + "/" + component(text)
QString join(const QString& base, const QString& text);
// base + "/" + matricula for a student's own folder (reports), with the matrícula as it is:
// none when isComponent(matricula) is false, and `error` (if given) then says so in Spanish.
std::optional<QString> matriculaFolder(const QString& base, const QString& matricula,
                                       QString* error);
} // namespace SafePath
