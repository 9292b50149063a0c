#pragma once
// The suite's schemas and package routines on an SQLite connection.
//
// Each schema (korva, korva_fis, korva_pec, korva_ven) is a database file attached under
// the schema's name, beside the main file: for "plant.db" the schema korva lives in
// "plant.korva.db". Package routines the library calls are functions registered on the
// connection through the driver's handle; their session state (the current company, the
// date format set by the NLS routine) belongs to that one connection, like an Oracle
// package's state belongs to its session.

#include <QString>
#include <QStringList>

class QSqlDatabase;
struct sqlite3;

namespace korva::db::sqlite {

// The schema names, in the order they are attached.
QStringList schemaNames();

// The file that holds a schema for a given main database file.
QString schemaFile(const QString& mainFile, const QString& schema);

// Attaches the schema files not yet attached and registers the session routines.
// With createMissing false a missing schema file is an error (DbError), so that a
// database without the suite's schema is reported instead of silently created empty.
void prepareSession(QSqlDatabase& db, bool createMissing = false);

// True when the connection knows the SQL function that `call` names ("select f(null)"):
// the statement compiles. Functions belong to one SQLite handle, and a connection that is
// closed and opened again has a new one, so this is asked of the handle itself.
bool hasFunction(sqlite3* handle, const char* call);

} // namespace korva::db::sqlite
