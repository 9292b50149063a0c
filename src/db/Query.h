#pragma once
// A query object on a Database: statement lines, named parameters, open or execute,
// and a current row with typed field access.
//
// Parameters are parsed from the statement (SqlStatement.h). Every parameter must be
// given a value (null counts, through Param::clear) before the statement runs; one left
// unbound is an error instead of a silent null. Values are always bound, never pasted
// into the statement text.
//
// After open() the query stands on its first row; eof() is true when there is none or
// after next() moved past the last row, which stays current. A row that fails to come (a
// value the database cannot compute, a result cut short) makes next() throw DbError: it
// never passes for the end of the rows. Queries are scrollable by
// default: on PostgreSQL a forward-only result is cut short when another statement runs
// on the same connection meanwhile, and the library's queries share the host's session.
//
// A query whose rows are shown while they are read (a grid) can be read in batches
// instead (setFetchBatch): forward only, the server handing over one batch at a time as
// next() reaches it, so opening costs one batch whatever the size of the result. On
// PostgreSQL that is a server-side cursor in the shared session (PgCursor_p.h says how it
// treats the session's transaction); other statements may run on the session between
// batches. On the other backends the driver already reads as the rows are asked for and
// the query runs as a scrollable one.
//
// Field lookups by name ignore letter case (PostgreSQL folds unquoted aliases to lower
// case, Oracle to upper case).
//
// Values come typed as on PostgreSQL on every backend. SQLite keeps dates as text
// ("yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss"); a column declared DATE, DATETIME or TIMESTAMP,
// or one without a declared type (an expression such as max(data) or date(...)), gives
// its texts in that form as a QDate (a date alone) or a QDateTime. Any other value of such
// a column comes as it is stored.

#include "Dialect.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace korva::db {

class Database;
class PgCursor;

class Param {
public:
    explicit Param(const QString& name)
        : m_name(name) {}
    QString name() const { return m_name; }
    bool isBound() const { return m_bound; }
    bool isNull() const { return m_value.isNull(); }
    QVariant value() const { return m_value; }

    void setValue(const QVariant& v);
    void setAsString(const QString& v) { setValue(v); }
    void setAsFloat(double v) { setValue(v); }
    void setAsInteger(qint64 v) { setValue(v); }
    void setAsDate(const QDate& v) { setValue(v); }
    void setAsDateTime(const QDateTime& v) { setValue(v); }
    // Binds null.
    void clear();

private:
    QString m_name;
    QVariant m_value;
    bool m_bound = false;
};

class Query;

// A field of the query's current row. Valid while the query stays open.
class Field {
public:
    Field(const Query* q, int index)
        : m_q(q)
        , m_index(index) {}
    QString name() const;
    // The value in the query's current row: the reference lasts until the query moves.
    const QVariant& value() const;
    bool isNull() const;
    QString asString() const;     // null gives empty text
    double asFloat() const;       // null gives 0
    qint64 asInteger() const;     // null gives 0; rounds a fractional number
    QDateTime asDateTime() const; // null gives an invalid date-time
    QDate asDate() const;
    // asFloat, asInteger, asDateTime and asDate throw QueryUsageError for a value that is
    // not a number or a date.
    // The column's data type as the statement declares it (QMetaType::Int for a 32-bit
    // integer column, Double, QDate, QDateTime, QString...), the same for every row. On
    // SQLite it follows the declared type of the column ("integer", "numeric", "text";
    // "date" a date, "datetime" and "timestamp" a date and time); a column without one
    // (an expression) has the type of its value in the first row, and an invalid type when
    // that is null or there is no row.
    QMetaType dataType() const;

private:
    const Query* m_q;
    int m_index;
};

class Query {
public:
    explicit Query(Database& db);
    // The database registered under the alias (normally "Data_Base"). Throws when none.
    explicit Query(const QString& databaseName);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Database& database() const { return *m_db; }

    const QStringList& sql() const { return m_sql; }
    // Replaces the statement; closes the query. Values of parameters whose name stays
    // are kept.
    void setSql(const QStringList& lines);
    void setSql(const QString& text);
    void addLine(const QString& line);
    QString sqlText() const { return m_sql.join(u'\n'); }

    // Parameters of the statement, in order of first use.
    int paramCount() const { return static_cast<int>(m_params.size()); }
    Param& param(int index) { return m_params.at(static_cast<size_t>(index)); }
    // Throws QueryUsageError for a name the statement does not use.
    Param& paramByName(const QString& name);
    Param* findParam(const QString& name);

    // For the next open(): a result read once, front to back, that the driver does not keep
    // (constant memory on SQLite). first() on its first row keeps it; once the query moved
    // on, first() throws DbError, as does recordCount() where the driver cannot tell.
    void setForwardOnly(bool forwardOnly) { m_forwardOnly = forwardOnly; }
    // Rows per batch for the next open(); 0 (the default) reads the result as a whole.
    // A query read in batches cannot go back to its first row once past the first batch,
    // nor tell its record count. On PostgreSQL the values are server parameters: text goes
    // untyped (the server types it from where it first stands), so a parameter first used
    // where any type would do (":p IS NULL OR c = :p") needs a cast there
    // ("CAST(:p AS INTEGER) IS NULL").
    void setFetchBatch(int rows) { m_fetchBatch = rows > 0 ? rows : 0; }
    int fetchBatch() const { return m_fetchBatch; }

    // Runs a statement that gives rows and stands on the first one.
    void open();
    // Runs a statement without keeping a result.
    void execSql();
    // Closes the query. Throws connectionLostError (PgCursor_p.h) when the server closed the
    // session while the query was open (it stopped, or ended the session): closed all the
    // same, but the session the rows came from is gone, and whatever else was to run in it
    // with them did not. Qt's driver says nothing on the error output about it.
    void close();
    // Closes the query as close() does, reporting nothing: for destructors, and for a
    // database closing every query it has.
    void discard() noexcept;
    bool active() const { return m_active; }
    int rowsAffected() const { return m_rowsAffected; }

    bool eof() const { return m_eof; }
    bool isEmpty() const { return m_empty; }
    void first();
    void next();
    // Number of rows of the result; reads through it where the driver cannot tell.
    int recordCount();

    int fieldCount() const { return static_cast<int>(m_names.size()); }
    QStringList fieldNames() const { return m_names; }
    Field field(int index) const;
    // Throws QueryUsageError for an unknown field.
    Field fieldByName(const QString& name) const;
    std::optional<Field> findField(const QString& name) const;

private:
    friend class Field;
    void prepareAndRun(bool wantRows);
    // Opens the statement as a server-side cursor and reads its first batch.
    void openCursor(const QString& numberedText, const QStringList& names,
                    const QString& statement);
    bool readsBatches() const { return m_cursor != nullptr; }
    // The names and types of the result's columns.
    void readColumns(const Dialect& dialect);
    // A column without a declared type whose first value is a date is a date column.
    void typeByFirstRow();
    void loadCurrent();
    [[noreturn]] void throwError(const QString& statement) const;

    Database* m_db;
    QStringList m_sql;
    std::vector<Param> m_params;
    std::unique_ptr<QSqlQuery> m_q; // the result, or the current batch of a cursor
    std::unique_ptr<PgCursor> m_cursor;
    int m_fetchBatch = 0;
    int m_batchRows = 0; // rows in the current batch
    bool m_pastFirstBatch = false;
    bool m_forwardOnly = false;
    bool m_active = false;
    bool m_eof = true;
    bool m_empty = true;
    int m_rowsAffected = -1;
    QStringList m_names;
    QList<ResultColumn> m_columns;
    QVariantList m_current;
};

} // namespace korva::db
