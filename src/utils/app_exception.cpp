/*
 * Builds the what() text with "Exception: " and keeps the bare message.
 */
#include "utils/app_exception.h"

AppException::AppException(const QString& message)
    : std::runtime_error((QStringLiteral("Exception: ") + message).toStdString()),
      m_message(message) {}
