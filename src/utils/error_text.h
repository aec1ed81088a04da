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
