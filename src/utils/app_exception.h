#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

// An error this program raises with a message of its own. Its text form, as screens show and
// copy it, is "Exception: " followed by the message, so a message that wraps the text form of
// another such error reads "Exception: " twice.
class AppException : public std::runtime_error {
public:
    explicit AppException(const QString& message);

    QString message() const { return m_message; }
    QString toString() const { return QStringLiteral("Exception: ") + m_message; }

private:
    QString m_message;
};

// The text form of any error: AppException::toString(), a database error's own text, or the
// message of any other std::exception.
QString errorText(const std::exception_ptr& error);
