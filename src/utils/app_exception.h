#pragma once

#include <QString>
#include <stdexcept>

// An error this program raises with a message of its own. Its text form, as screens show and
// copy it (what(), so errorText() of utils/error_text.h gives it too), is "Exception: "
// followed by the message; a message that wraps the text form of another such error therefore
// reads "Exception: " twice.
class AppException : public std::runtime_error {
public:
    explicit AppException(const QString& message);

    QString message() const { return m_message; }
    QString toString() const { return QString::fromUtf8(what()); }

private:
    QString m_message;
};
