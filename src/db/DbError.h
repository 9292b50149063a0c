#pragma once
// Errors of the data-access layer; nothing in this layer reports failure by a return value.
//
// DbError: what the database, its driver or the connection says went wrong (a statement
// refused, a connection lost or never opened, a database that is not there). The message
// holds the database's own text (what the suite's error translator matches on) followed by
// the driver's text; the statement is kept apart for the technical details and never
// carries bound values, so no secret bound as a parameter leaks.
//
// QueryUsageError: a query asked for what it cannot give, the caller's mistake and not the
// database's: a parameter or field the statement does not have, a parameter left without a
// value (the statement is not sent), rows from a statement that returns none, a closed
// query read, a forward-only one taken back or counted, a value read as a number or date
// that is not one.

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

class QueryUsageError : public Error {
public:
    explicit QueryUsageError(const QString& message)
        : Error(message) {}
};

} // namespace korva::db
