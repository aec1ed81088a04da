#include "utils/app_exception.h"

#include "data/db_error.h"

AppException::AppException(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

QString errorText(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.toString();
    } catch (const DatabaseError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Error desconocido");
}
