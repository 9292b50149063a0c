#pragma once
// A server-side cursor on a PostgreSQL connection, for Query's batch reading.
//
// Qt's PostgreSQL driver reads a scrollable result whole into client memory, and a
// forward-only one is cut short by the next statement on the connection and drained to its
// end when destroyed. A cursor instead keeps the result on the server: each batch is one
// FETCH whose rows arrive whole, so other statements may run on the session in between.
//
// A cursor lives in a transaction block. The shared session is the host's:
//   - a transaction of the host's is open: the cursor is declared inside it and only ever
//     closed; the host's transaction is neither committed nor rolled back;
//   - none is open: the cursor opens a transaction of its own (BEGIN) and ends it when it
//     closes: COMMIT when the cursor is still there (so the transaction is still the one it
//     began), ROLLBACK when that transaction failed. No savepoint is used. WITH HOLD would
//     leave the session in autocommit, but makes the server run the whole statement and
//     store its result when the DECLARE commits, which costs more than reading it all did.
//   - the host's transaction has failed: the cursor cannot be declared; the error is the
//     server's.
// Before each FETCH and before CLOSE inside a transaction block, the cursor is looked up
// in pg_cursors: a FETCH or CLOSE of a cursor that has gone (its transaction ended) would
// fail and so abort whatever transaction the session is in now.
//
// The declare and the end of the transaction go through libpq on the driver's own
// connection, with the values bound as server parameters ($1, $2, ...): Qt's driver
// prepares with PREPARE, which cannot hold a DECLARE. FETCH goes through Qt, which turns
// the columns into QVariants as for any other query.

#include "DbError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class QSqlDriver;

namespace korva::db {

// When `driver` holds a PostgreSQL connection that the server has closed (it stopped, or
// ended the session), libpq's account of it; empty for any other driver or state. Reads
// what the server sent without waiting for more, so the loss shows before a statement is
// sent into it.
QString lostPgConnection(const QSqlDriver* driver);
// True when `driver` is Qt's PostgreSQL driver and closed: by its owner, or by itself when
// a statement met a session the server had closed.
bool pgDriverClosed(const QSqlDriver* driver);
// The error for a session lost so: "A conexão com o servidor do banco de dados foi perdida
// (o servidor parou ou encerrou a sessão): <reason>".
DbError connectionLostError(const QString& reason);

class PgCursor {
public:
    using Observer = std::function<void(const QString&)>;

    // Declares a NO SCROLL cursor for `text` (parameters as $k, `values` for $1, $2, ...)
    // on `conn`, which must be a PostgreSQL connection. `observer`, when set, is told every
    // statement. Throws DbError with the server's text and SQLSTATE when the statement is
    // refused; nothing is left open then.
    PgCursor(const QSqlDatabase& conn, const QString& text, const QVariantList& values,
             Observer observer);
    // Closes the cursor (never throws).
    ~PgCursor();
    PgCursor(const PgCursor&) = delete;
    PgCursor& operator=(const PgCursor&) = delete;

    // Reads the next `rows` rows: a query holding them, standing before its first row.
    // Null once the cursor cannot be read any more: closed, its transaction ended or
    // failed, or the connection closed by its owner. Throws DbError when the server refuses
    // the FETCH, and connectionLostError when the server has closed the session (it
    // stopped, or ended the session): the rows still to come never arrive, so that is no
    // end of the result.
    std::unique_ptr<QSqlQuery> fetch(int rows);

    // Closes the cursor and ends its own transaction if it opened one. Safe to repeat;
    // never throws.
    void close() noexcept;

    // Whether the cursor opened the transaction it lives in.
    bool ownsTransaction() const { return m_ownTransaction; }

private:
    enum class State { InTransaction, Idle, Failed, Gone };
    State sessionState() const;
    bool stillDeclared();
    // Throws connectionLostError, the cursor closed with its session, when the server has
    // closed the session.
    void throwIfLost();
    void run(const QString& statement) noexcept;

    QSqlDatabase m_conn;
    QString m_name;
    Observer m_observer;
    bool m_open = false;
    bool m_ownTransaction = false;
};

} // namespace korva::db
