#pragma once
// What differs between the database backends in general lives here.
//
// Each backend has one Dialect object holding a catalogue of the general statements keyed
// by their role (session hand-over, role, company, server clock), and the few pieces that
// generated SQL needs (the dummy one-row table, the alias an inline view needs, identifier
// quoting, how a value is bound). The Oracle statements are the suite's own, kept word for
// word for deployments that reach Oracle through Qt's OCI or ODBC driver; PostgreSQL and
// SQLite carry the equivalents over the objects in db/. A report's own statements live with
// the report, chosen by backend().

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

class QSqlDatabase;
class QSqlQuery;

namespace korva::db {

enum class Backend { Oracle, PostgreSQL, SQLite };

// How a text search treats letter case: both sides folded to capitals, both folded to
// small letters, or compared as stored.
enum class CaseFold { None, Upper, Lower };

// A column of a result, typed by what its statement declares.
struct ResultColumn {
    // The column's data type (QMetaType::Int, Double, QDate, QDateTime, QString...).
    QMetaType type;
    // False for a column whose statement declares no type (an expression on SQLite): the
    // query takes the type of its value in the first row.
    bool declared = true;
    // Its texts in ISO form ("yyyy-MM-dd", optionally with the time of day) are dates: the
    // backend keeps dates as text.
    bool datesAsText = false;
};

// The statements whose text differs between backends, by role.
enum class Stmt {
    HandOverRead,     // all columns of the hand-over rows, in n_value order
    HandOverDelete,   // delete the hand-over rows
    EnableRole,       // enable the suite's database role; parameter :senha (may be empty)
    SetNlsParameters, // prepare the session's language, date and number settings
    SetEmpresa,       // set the session's company; parameter :empresa
    GetEmpresa,       // the session's company, column EMPRESA
    ServerClock,      // the server's current date and time, column "Data"
    CompanyName,      // company name, column NOME; parameter :empresa
};

class Dialect {
public:
    virtual ~Dialect() = default;

    virtual Backend backend() const = 0;
    virtual QString name() const = 0;

    // The statement for a role. An empty text means the backend has nothing to run for
    // that role (the reason is in the backend's catalogue).
    virtual QString statement(Stmt role) const = 0;

    // " from dual" where the backend needs a table in a one-row select, else empty.
    virtual QString fromDual() const = 0;
    // Text to put after a parenthesised inline view in FROM (PostgreSQL needs an alias).
    virtual QString inlineViewAlias(const QString& alias) const = 0;
    // Whether an ascending ORDER BY puts nulls before every value (SQLite) rather than
    // after them (Oracle, PostgreSQL); a descending one puts them at the other end.
    virtual bool nullsSortFirst() const { return false; }
    // The clause that ends a SELECT after its ORDER BY and keeps its first rows, their
    // number given by the parameter named `param`.
    virtual QString limitClause(const QString& param) const {
        return QStringLiteral("LIMIT :") + param;
    }

    // A column or table name as a quoted identifier, inner double quotes doubled.
    static QString quoteIdentifier(const QString& name);
    // A text as an SQL string literal, inner single quotes doubled.
    static QString quoteLiteral(const QString& text);

    // A column of a search condition. `column` is a quoted identifier; it comes back folded
    // as asked, every letter folded, accented ones too, as Oracle's UPPER and LOWER do
    // (SQLite's own upper() and lower() fold only A to Z, so SQLite uses functions that
    // prepareConnection registers). With `asText` the column is turned into text first
    // where the backend would refuse to fold a number or match it against a pattern.
    virtual QString searchColumn(const QString& column, CaseFold fold, bool asText) const;
    // The operator of a pattern match in which % stands for any run of characters, _ for
    // exactly one, and letter case counts: LIKE, or GLOB on SQLite, whose LIKE ignores the
    // case of A to Z.
    virtual QString patternOperator() const { return QStringLiteral("LIKE"); }
    // A LIKE pattern turned into the value to bind to the right of patternOperator().
    virtual QString patternValue(const QString& likePattern) const {
        return likeValue(likePattern);
    }
    // A LIKE pattern in which only % and _ are special, as Oracle reads one without an
    // ESCAPE clause, turned into the value to bind to the right of a plain LIKE (one that
    // a caller's statement writes). PostgreSQL's LIKE takes a backslash as its escape
    // character unless told otherwise, so there each backslash is doubled: it matches
    // itself, and a pattern that ends with one is no error.
    virtual QString likeValue(const QString& likePattern) const { return likePattern; }

    // The value to hand the driver for a bound parameter. SQLite stores dates as text and
    // only compares them right in one fixed form, so dates are bound as such text there.
    virtual QVariant bindValue(const QVariant& value) const { return value; }

    // The columns of an executed statement that gives rows, typed by what it declares. By
    // default the driver's types. On SQLite, whose driver reads most declared names as text
    // (SQLite has no date type; Qt knows only a few names), a column is typed as PostgreSQL
    // types the same declaration: DATE a date, DATETIME and TIMESTAMP a date and time, and
    // the integer, floating-point, decimal and Boolean names as such; a column without a
    // declared type (an expression) is left to its values (declared false, dates as text).
    virtual QList<ResultColumn> resultColumns(const QSqlQuery& result) const;

    // Makes a connection opened by anyone ready for the library's statements (SQLite:
    // attaches the schema files and registers the session routines and the library's own
    // SQL functions). Safe to call again.
    virtual void prepareConnection(QSqlDatabase& db) const;

    static const Dialect& forBackend(Backend backend);
    // The dialect of a Qt connection, by its driver (QSQLITE, QPSQL, QOCI/QODBC).
    static const Dialect& forConnection(const QSqlDatabase& db);
    static const Dialect& forDriverName(const QString& driverName);
};

} // namespace korva::db
