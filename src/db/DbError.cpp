#include "DbError.h"

namespace korva::db {

DbError::DbError(const QString& message, const QString& nativeCode, const QString& statement)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_nativeCode(nativeCode)
    , m_statement(statement) {}

} // namespace korva::db
