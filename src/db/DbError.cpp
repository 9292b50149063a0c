/*
 * Passes the message to Error and keeps the code and statement separately.
 */
#include "DbError.h"

namespace korva::db {

DbError::DbError(const QString& message, const QString& nativeCode, const QString& statement)
    : Error(message)
    , m_nativeCode(nativeCode)
    , m_statement(statement) {}

} // namespace korva::db
