#pragma once
// The statements of the error translator and of the inconsistency viewer, per backend.
//
// The Oracle texts are the suite's own, word for word. PostgreSQL and SQLite call the
// stand-ins of the same routines in db/ (see db/README.md for the names on each backend).
// A block is a list of statements that runs as one unit (runBlock): Oracle and PostgreSQL
// get one anonymous block; SQLite, which has none, runs its statements inside a savepoint.

#include <db/Dialect.h>

#include <QString>
#include <QStringList>

namespace korva::db {
class Database;
}

namespace korva::errors {

struct ErroStatements {
    // The suite's message for a raw error text: parameter "1", column "mensagem".
    QString mensagemErro;
    // Writes the pending accounting inconsistencies into the inconsistency table.
    QStringList gravaInconsistencia;
    // Resets the pending inconsistencies and empties the inconsistency table.
    QStringList zeraInconsistencia;
    // Q_Inconsistencia: every column of the inconsistency table plus DESCRICAO, the first
    // 250 characters of DESCRICAO_ERRO, by date and kind.
    QStringList inconsistencias;
};

const ErroStatements& erroStatements(db::Backend backend);

// Runs a block on the database, with a new query per statement; the first failure ends it
// (DbError) and, where the backend runs several statements, undoes the block's earlier ones.
void runBlock(db::Database& database, const QStringList& block);

} // namespace korva::errors
