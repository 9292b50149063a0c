#include "Connection.h"

#include "DbError.h"
#include "Dialect.h"
#include "ServerAddress.h"

#include <QFileInfo>
#include <QSqlError>

namespace korva::db {

namespace {

// Drops the registration of a connection that failed, then throws.
[[noreturn]] void failAndForget(QSqlDatabase& db, const QString& name, const DbError& error) {
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    throw error;
}

} // namespace

QSqlDatabase openConnection(const ConnectionParams& params, const QString& connectionName) {
    const Dialect& dialect = Dialect::forDriverName(params.driver);
    if (dialect.backend() == Backend::SQLite && !QFileInfo(params.server).isFile())
        throw DbError(
            QStringLiteral("Arquivo de banco de dados não encontrado: %1").arg(params.server));
    QSqlDatabase db = QSqlDatabase::addDatabase(params.driver, connectionName);
    if (!db.isValid())
        failAndForget(
            db, connectionName,
            DbError(
                QStringLiteral("Driver de banco de dados indisponível: %1").arg(params.driver)));
    if (dialect.backend() == Backend::PostgreSQL) {
        QString error;
        const std::optional<ServerAddress> address = parseServerAddress(params.server, &error);
        if (!address)
            failAndForget(
                db, connectionName,
                DbError(QStringLiteral("Endereço de servidor inválido (use %1): %2: %3")
                            .arg(QString::fromUtf16(kServerAddressForms), params.server, error)));
        applyServerAddress(db, *address);
    } else {
        db.setDatabaseName(params.server);
    }
    db.setUserName(params.user);
    db.setPassword(params.password);
    if (!db.open()) {
        const QSqlError err = db.lastError();
        failAndForget(db, connectionName,
                      DbError(QStringLiteral("Não foi possível conectar ao banco de dados %1: %2")
                                  .arg(params.server, err.text()),
                              err.nativeErrorCode()));
    }
    try {
        dialect.prepareConnection(db);
    } catch (const DbError& e) {
        failAndForget(db, connectionName, e);
    } catch (const std::exception& e) {
        failAndForget(db, connectionName, DbError(QString::fromUtf8(e.what())));
    }
    return db;
}

} // namespace korva::db
