/*
 * Copies the message into both the std::runtime_error base and m_text.
 */
#include "data/db_error.h"

DatabaseError::DatabaseError(Kind kind, const QString& text, const QString& nativeCode)
    : std::runtime_error(text.toStdString()), m_kind(kind), m_text(text), m_nativeCode(nativeCode) {
}
