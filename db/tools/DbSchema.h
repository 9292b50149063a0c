#pragma once
// Installing and removing the suite's database objects (db/sqlite, db/postgresql).
//
// The scripts are built into the library. Both calls take an open Qt connection of the
// QSQLITE or QPSQL driver and throw std::runtime_error (korva::db::DbError for a driver
// the data layer does not know) naming the failing statement and the database's text.

#include <QList>
#include <QString>

class QSqlDatabase;

namespace korva::dbtools {

// Creates the suite's schemas, tables and routines on an open connection (QSQLITE or
// QPSQL). SQLite: attaches the schema files (creating them) first via
// korva::db::sqlite::prepareSession(db, true). PostgreSQL: also creates the role
// korva_user when missing and grants it the schemas' objects. Runs in one transaction and
// can run again on a database that has the objects already.
void installSchema(QSqlDatabase& db);

// PostgreSQL: drops the suite's schemas (cascade); the role korva_user stays, as other
// databases of the server may use it. SQLite: removes nothing (the caller deletes the
// files).
void dropSchema(QSqlDatabase& db);

// A routine of the slaughter-lot query as a one-row, one-column select over the named
// parameters :id_lote_abate and :id_ordem_compra_gado (each select uses those of its
// routine's arguments). On PostgreSQL it calls the function; on SQLite it is the
// equivalent select of sqlite/lot_functions.sql.
struct LotFunction {
    QString name;   // e.g. "korva_pec.pkg_lote_abate_currais"
    QString select; // e.g. "select korva_pec.pkg_lote_abate_currais(:id_lote_abate)"
};

// The six routines for the connection's backend, in the order of lot_functions.sql.
QList<LotFunction> lotFunctions(const QSqlDatabase& db);

} // namespace korva::dbtools
