/*
 * Supplies the SQL for error translation and for the accounting inconsistencies in the dialect of
 * the connected backend, and runs the multi-step parts as a unit. A caller picks a set with
 * erroStatements and passes one of its block lists to runBlock. The number of elements in that
 * list decides the path: one element runs directly, any other count runs inside a savepoint.
 */
#include "ErroStatements.h"

#include <db/Database.h>
#include <db/Query.h>

namespace korva::errors {

namespace {

// The same text serves the three backends. A description of 400 characters comes back whole
// through i.* and cut to its first 250 as descricao.
const QStringList kInconsistencias{
    QStringLiteral("select i.*,"),
    QStringLiteral("       substr(i.descricao_erro, 1, 250) descricao"),
    QStringLiteral("  from korva_fis.inconsistencia_contabilizacao i"),
    QStringLiteral("order by i.data,"),
    QStringLiteral("         i.especie"),
};

// The + operators matter: they make each block a single list element, so runBlock sends it as one
// statement. A comma in their place would split the PL/SQL.
ErroStatements oracle() {
    // The blocks are the suite's pieces joined without line breaks.
    return {
        QStringLiteral("select korva.pkg_erro.mensagem_erro(:1) mensagem from dual"),
        {QStringLiteral("BEGIN") +
         QStringLiteral("  KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;") +
         QStringLiteral("END;")},
        {QStringLiteral("BEGIN") +
         QStringLiteral("  KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;") +
         QStringLiteral("  DELETE KORVA_FIS.INCONSISTENCIA_CONTABILIZACAO;") +
         QStringLiteral("END;")},
        kInconsistencias,
    };
}

// The adjacent literals of the DO block form one element. PERFORM calls the routine and discards
// its result, which PL/pgSQL does not allow with a bare select.
ErroStatements postgres() {
    return {
        QStringLiteral("select korva.pkg_erro_mensagem_erro(:1) mensagem"),
        {QStringLiteral("select korva_fis.pkg_inconsistencia_contabil_grava_inconsistencia()")},
        {QStringLiteral("DO $$BEGIN"
                        " PERFORM korva_fis.pkg_inconsistencia_contabil_zera_inconsistencia();"
                        " DELETE FROM korva_fis.inconsistencia_contabilizacao;"
                        " END$$")},
        kInconsistencias,
    };
}

// The schema is part of the function names here, joined by underscores, while the table keeps its
// dot because the schema is an attached database. The reset has two elements and so takes the
// savepoint path.
ErroStatements sqlite() {
    return {
        QStringLiteral("select korva_pkg_erro_mensagem_erro(:1) mensagem"),
        {QStringLiteral("select korva_fis_pkg_inconsistencia_contabil_grava_inconsistencia()")},
        {QStringLiteral("select korva_fis_pkg_inconsistencia_contabil_zera_inconsistencia()"),
         QStringLiteral("delete from korva_fis.inconsistencia_contabilizacao")},
        kInconsistencias,
    };
}

void exec(db::Database& database, const QString& statement) {
    db::Query q(database);
    q.setSql(statement);
    q.execSql();
}

} // namespace

// Each set is built once, on the first call, and the returned reference stays valid until the
// program ends. A backend without a case of its own gets the SQLite set.
const ErroStatements& erroStatements(db::Backend backend) {
    static const ErroStatements o = oracle();
    static const ErroStatements p = postgres();
    static const ErroStatements s = sqlite();
    switch (backend) {
    case db::Backend::Oracle:
        return o;
    case db::Backend::PostgreSQL:
        return p;
    case db::Backend::SQLite:
        break;
    }
    return s;
}

void runBlock(db::Database& database, const QStringList& block) {
    if (block.size() == 1) {
        exec(database, block.front());
        return;
    }
    // Only SQLite has blocks of several statements: a savepoint makes them one unit, inside
    // the host's transaction or on its own.
    exec(database, QStringLiteral("savepoint korva_bloco"));
    try {
        for (const QString& statement : block)
            exec(database, statement);
    } catch (...) {
        try {
            // Rolling back to a savepoint undoes the work but leaves the savepoint open, so the
            // release must follow. If the delete fails after the reset, both statements' database
            // changes are undone.
            exec(database, QStringLiteral("rollback to korva_bloco"));
            exec(database, QStringLiteral("release korva_bloco"));
        } catch (...) {
            // The block's own error is the one that matters.
        }
        // Rethrows the exception of the outer catch, even when the rollback itself failed.
        throw;
    }
    exec(database, QStringLiteral("release korva_bloco"));
}

} // namespace korva::errors
