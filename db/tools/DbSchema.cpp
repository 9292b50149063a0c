/*
 * Installs and drops the database objects with bundled scripts picked by backend, and hands out
 * the lot routines as selects with named parameters. The public functions all go through
 * backendOf() first, which turns away closed connections and Oracle. Installing and dropping then
 * run their scripts in runInTransaction(), while lotFunctions() only builds text and runs nothing
 * on the database. The table kLotRoutines ties the backends together: PostgreSQL calls are built
 * from it, and SQLite selects are matched to it by position.
 */
#include "DbSchema.h"

#include "SqlScript.h"

#include <db/Dialect.h>
#include <db/SqliteSession.h>

#include <QSqlDatabase>
#include <QSqlError>

#include <stdexcept>

namespace korva::dbtools {

namespace {

using korva::db::Backend;
using korva::db::Dialect;

Backend backendOf(const QSqlDatabase& db) {
    if (!db.isOpen())
        throw std::runtime_error("the database connection is not open");
    const Backend b = Dialect::forConnection(db).backend();
    if (b == Backend::Oracle)
        throw std::runtime_error("the suite's Oracle objects are not installed from here");
    return b;
}

// Runs the scripts in one transaction: a failure leaves the database as it was.
void runInTransaction(QSqlDatabase& db, const QStringList& scripts) {
    if (!db.transaction())
        throw std::runtime_error(
            QString(QStringLiteral("cannot start a transaction: ") + db.lastError().text())
                .toStdString());
    // "set local" lasts only until the transaction ends, so the connection's own message level
    // comes back after commit or rollback.
    try {
        // "already exists, skipping" and "drop cascades to" notices are expected here.
        if (Dialect::forConnection(db).backend() == Backend::PostgreSQL)
            runSqlScript(db, QStringLiteral("set local client_min_messages = warning"),
                         QStringLiteral("session"));
        for (const QString& path : scripts)
            runSqlScript(db, bundledScript(path), path);
    } catch (...) {
        // Undoes the scripts that already ran, then passes the original exception on unchanged.
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw std::runtime_error(
            QString(QStringLiteral("cannot commit: ") + db.lastError().text()).toStdString());
}

// The routines in the order of sqlite/lot_functions.sql, with their argument lists.
struct RoutineSignature {
    const char* name;
    // The whole parenthesised list, pasted straight after the name to form the call.
    const char* args;
};
// A new routine needs its select at the same position in the SQLite script. The count check in
// lotFunctions() cannot notice two selects in swapped order.
constexpr RoutineSignature kLotRoutines[] = {
    {"korva_pec.pkg_lote_abate_nome_pecuarista_lote", "(:id_lote_abate)"},
    {"korva_pec.pkg_lote_abate_nome_pecuarista", "(:id_ordem_compra_gado)"},
    {"korva_pec.pkg_lote_abate_propriedade_rural_municipio", "(:id_lote_abate)"},
    {"korva_pec.pkg_lote_abate_propriedade_rural_uf", "(:id_lote_abate)"},
    {"korva_pec.pkg_registro_abate_gta_lote_abate", "(:id_ordem_compra_gado, :id_lote_abate)"},
    {"korva_pec.pkg_lote_abate_currais", "(:id_lote_abate)"},
};

} // namespace

void installSchema(QSqlDatabase& db) {
    switch (backendOf(db)) {
    case Backend::SQLite:
        // ATTACH cannot run inside a transaction.
        korva::db::sqlite::prepareSession(db, true);
        runInTransaction(db, {QStringLiteral("sqlite/schema.sql")});
        break;
    case Backend::PostgreSQL:
        runInTransaction(db, {QStringLiteral("postgresql/schema.sql"),
                              QStringLiteral("postgresql/routines.sql")});
        break;
    // Never reached, since backendOf() has already thrown; it completes the switch.
    case Backend::Oracle:
        break;
    }
}

// On SQLite this does nothing, yet a closed connection still throws.
void dropSchema(QSqlDatabase& db) {
    if (backendOf(db) == Backend::PostgreSQL)
        runInTransaction(db, {QStringLiteral("postgresql/drop.sql")});
}

QList<LotFunction> lotFunctions(const QSqlDatabase& db) {
    QList<LotFunction> out;
    if (backendOf(db) == Backend::PostgreSQL) {
        for (const RoutineSignature& r : kLotRoutines) {
            out.append({QLatin1String(r.name),
                        QStringLiteral("select ") + QLatin1String(r.name) + QLatin1String(r.args)});
        }
        return out;
    }
    const QList<ScriptStatement> selects =
        splitSqlScript(bundledScript(QStringLiteral("sqlite/lot_functions.sql")));
    // The loop below indexes kLotRoutines by the select's position, so an extra select would read
    // past its end and a lacking one would drop a routine.
    if (selects.size() != static_cast<qsizetype>(std::size(kLotRoutines)))
        throw std::runtime_error("sqlite/lot_functions.sql does not hold one select per routine");
    for (qsizetype i = 0; i < selects.size(); ++i)
        out.append({QLatin1String(kLotRoutines[i].name), selects.at(i).text});
    return out;
}

} // namespace korva::dbtools
