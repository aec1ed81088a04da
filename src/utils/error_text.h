#pragma once

#include <QString>
#include <exception>

// The text form of a caught error, for console lines and messages: the exception's own text,
// "error desconocido" for anything that is not a std::exception.
inline QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}

// The form of an error's text shown to the user. The operating system and SQLite word their
// errors in English ("No space left on device", "unable to open database file"); for the
// common causes the user reads a Spanish sentence instead, with the system's own text after it
// only as a detail:
//   "No hay espacio libre en el disco. (Detalle: No space left on device)".
// Recognised: a damaged database file, no permission or a read-only disk, a full disk, a
// missing file or folder, a file in use by another program. Any other text is returned as
// withoutErrorTypes() gives it, as is a text that already carries its "(Detalle: …)".
QString userErrorText(const QString& systemText);
// `text` without the names of error types that the console keeps and a screen never shows:
// "Exception: ", "FormatException: " and the like are dropped, and the HTTP client's
// "TimeoutException after 0:00:30.000000: Future not completed" reads "el servidor no
// respondió a tiempo".
QString withoutErrorTypes(const QString& text);
// What to do, then the system's own words as a detail: `sentence` + " (Detalle: " + `detail`
// + ")"; the sentence alone for an empty detail.
QString withDetail(const QString& sentence, const QString& detail);
// The recognised cause of `systemText` (the sentence userErrorText() starts with), or empty.
QString knownCause(const QString& systemText);
inline QString userErrorText(const std::exception_ptr& error) {
    return userErrorText(errorText(error));
}
