/*
 * Turns connection parameters into an open, registered Qt connection that its backend's dialect
 * has prepared. What can be refused without a connection is refused first; once the name is
 * registered, each failure path goes through failAndForget, which frees the name before throwing.
 * ScopedConnection ties the same opening to an object's lifetime and undoes it in its destructor.
 */
#include "Connection.h"

#include "DbError.h"
#include "Dialect.h"
#include "ServerAddress.h"
#include "SqliteSession.h"

#include <QFileInfo>
#include <QSqlError>

namespace korva::db {

namespace {

// Drops the registration of a connection that failed, then throws.
[[noreturn]] void failAndForget(QSqlDatabase& db, const QString& name, const DbError& error) {
    db.close();
    // db is the caller's own handle, emptied here because Qt expects no handle to refer to a
    // connection when removeDatabase() is called.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    throw error;
}

} // namespace

QSqlDatabase openConnection(const ConnectionParams& params, const QString& connectionName,
                            SqliteFile sqliteFile) {
    const Dialect& dialect = Dialect::forDriverName(params.driver);
    const bool createSqlite =
        dialect.backend() == Backend::SQLite && sqliteFile == SqliteFile::Create;
    // Has to precede db.open(), since SQLite creates a missing file when it opens it. isFile()
    // also refuses a folder.
    if (dialect.backend() == Backend::SQLite && !createSqlite && !QFileInfo(params.server).isFile())
        throw DbError(
            QStringLiteral("Arquivo de banco de dados não encontrado: %1").arg(params.server));
    QSqlDatabase db = QSqlDatabase::addDatabase(params.driver, connectionName);
    // Qt registers the name even when the driver is missing, so this path has to forget it too.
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
        // The schema files a new database lacks are made now; the preparation below then
        // finds them attached.
        if (createSqlite)
            sqlite::prepareSession(db, true);
        dialect.prepareConnection(db);
    } catch (const DbError& e) {
        // Caught first so that the native code and statement survive; other exceptions keep only
        // their text.
        failAndForget(db, connectionName, e);
    } catch (const std::exception& e) {
        failAndForget(db, connectionName, DbError(QString::fromUtf8(e.what())));
    }
    return db;
}

// If openConnection throws, the destructor does not run; failAndForget has already cleaned up by
// then.
ScopedConnection::ScopedConnection(const ConnectionParams& params, const QString& connectionName,
                                   SqliteFile sqliteFile)
    : m_name(connectionName)
    , m_db(openConnection(params, connectionName, sqliteFile)) {}

ScopedConnection::~ScopedConnection() {
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

} // namespace korva::db
