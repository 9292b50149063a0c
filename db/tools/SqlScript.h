#pragma once
// Running SQL script files statement by statement.
//
// Qt's drivers run one statement per call, so a script is split at the semicolons that
// end statements. A semicolon does not end a statement inside a string literal ('it''s',
// PostgreSQL's E'\'' form), a quoted identifier, a comment (-- to the end of the line,
// /* to */, not nested) or a PostgreSQL dollar-quoted body ($$ ... $$, $tag$ ... $tag$).
// Comments outside literals and bodies are removed from the statements. SQLite trigger
// bodies (BEGIN ... END;) are not recognised: the scripts have none.

#include <QList>
#include <QString>

class QSqlDatabase;

namespace korva::dbtools {

struct ScriptStatement {
    QString text; // trimmed, without the final semicolon and outer comments
    int line = 0; // line of the script (from 1) on which the statement starts
};

// Splits a script into its statements; empty statements are dropped. Throws
// std::runtime_error for a literal, identifier, comment or body left open at the end.
QList<ScriptStatement> splitSqlScript(const QString& script);

// Runs the statements of a script in order on an open connection. The first failure
// throws std::runtime_error naming the script, the statement's line and first line, and
// the database's error text; statements before it stay executed (the caller decides
// about the transaction).
void runSqlScript(QSqlDatabase& db, const QString& script, const QString& scriptName);

// Reads a script from the library's resources (":/korva/db/<path>"), e.g.
// "postgresql/schema.sql". Throws std::runtime_error when there is none.
QString bundledScript(const QString& path);

} // namespace korva::dbtools
