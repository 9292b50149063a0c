#pragma once
// The Ante Mortem report's two queries on a database: Q_Relatorio, one row per group of
// slaughter lots as the front page prints them, and Q_verso, the back page's single row.
//
// open() binds the parameters and opens both on the database's connection, in that order,
// with the statements for the database's backend (AnteMortemStatements.h). Both queries
// belong to this object and stay open until close(), another open() or its destruction;
// the report's pipelines read them in place.
// Database errors, and values the report cannot print (typedRow()), reach the caller as
// db::DbError.
//
// Column values come from the driver in the backend's own types (SQLite gives dates as
// 'yyyy-MM-dd' text, PostgreSQL numbers as it stores them); typedRow() gives a row in one
// form whatever the backend, for exports and comparisons.

#include <db/Query.h>

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace korva::db {
class Database;
}

namespace korva::antemortem {

// The second sort key within a destination priority.
enum class Ordering { LotNumber = 0, Sequence = 1 };

struct ReportParams {
    QDate slaughterDate{}; // DATA_ABATE; an invalid date is bound as null and gives no rows
    double company = 0;    // CODIGO_EMPRESA; 0 lists every company
    Ordering ordering = Ordering::LotNumber; // ORDENACAO
    int habilitacao = 0; // HABILITACAO; 1 adds the traceability mark to PROCEDENCIA
};

enum class ColumnKind {
    Text,    // QString, or null
    Integer, // qint64, or null
    Number,  // double, or null
    Date,    // QDate, or null
};

struct ReportColumn {
    QString name;
    ColumnKind kind;
    bool total = false; // a sum over all the rows, the same on each
};

class AnteMortemQuery {
public:
    explicit AnteMortemQuery(db::Database& database);
    ~AnteMortemQuery();
    AnteMortemQuery(const AnteMortemQuery&) = delete;
    AnteMortemQuery& operator=(const AnteMortemQuery&) = delete;

    // Closes both queries, binds DATA_ABATE, CODIGO_EMPRESA, ORDENACAO and HABILITACAO,
    // opens Q_Relatorio, then Q_verso. Afterwards each stands on its first row.
    void open(const ReportParams& params);
    // Closes both; throws db::DbError when the server closed the session while they were
    // open (db::Query::close).
    void close();

    db::Query& report(); // Q_Relatorio
    db::Query& back();   // Q_verso
    // True when Q_Relatorio is open and has no rows.
    bool isEmpty() const;

    // Q_Relatorio's columns in order, with the kind typedRow() gives each.
    static const QList<ReportColumn>& columns();
    // The current row of an open Q_Relatorio, one value per column of columns(), each
    // converted to its column's kind; null stays null. A number that would not print as
    // what it is throws db::DbError naming the lot (number and slaughter sequence) and the
    // field, or the total: in an Integer column anything but a whole number within 64 bits
    // (±infinity, NaN, 1e308, 2.5), in a Number column infinity or NaN.
    static QVariantList typedRow(const db::Query& report);
    // Every row of Q_Relatorio from the first, typed; leaves it on its first row.
    QList<QVariantList> rows();
    // The same rows handed to `sink` in order, `chunk` at a time (the last chunk may be
    // shorter), as they are read; gives how many. Leaves Q_Relatorio on its first row.
    // Every reading of the rows, for the PDF, the CSV and the JSON alike, comes here: a
    // number that would not print as what it is throws as typedRow() does, before its row
    // is handed on. A total that would not is blamed on the lot whose own value makes it so,
    // when there is one.
    qsizetype readRows(qsizetype chunk, const std::function<void(QList<QVariantList>&&)>& sink);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The first date on or after `from` that has slaughter lots in the database, or an
// invalid date when there is none.
QDate nextSlaughterDate(db::Database& database, const QDate& from);

} // namespace korva::antemortem
