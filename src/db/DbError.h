#pragma once
// Errors of the data-access layer. Every failure of a statement, a connection or a
// parameter is thrown as DbError; nothing in this layer reports failure by a return value.
//
// The message holds the database's own text (what the suite's error translator matches
// on) followed by the driver's text; the statement is kept apart for the technical
// details and never carries bound values, so no secret bound as a parameter leaks.

#include <platform/Error.h>

#include <QString>

namespace korva::db {

class DbError : public Error {
public:
    DbError(const QString& message, const QString& nativeCode = {}, const QString& statement = {});

    // The driver's native error code, e.g. "ORA-00942", a PostgreSQL SQLSTATE, or an
    // SQLite result code; empty when the error did not come from the server.
    QString nativeCode() const { return m_nativeCode; }
    // The statement as sent, without values.
    QString statement() const { return m_statement; }

private:
    QString m_nativeCode;
    QString m_statement;
};

} // namespace korva::db
