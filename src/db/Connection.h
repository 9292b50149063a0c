#pragma once
// Opening a database session: the one way the programs, the demo database tool and the
// library's own connection reach a database, with its messages written once.
//
//     const QSqlDatabase db = korva::db::openConnection(
//         {QStringLiteral("QPSQL"), QStringLiteral("dbhost:5432/plant"), user, password},
//         QStringLiteral("korva-antemortem"));
//
// The connection is registered under `connectionName`, opened, and made ready for the
// library's statements by its backend's dialect (Dialect::prepareConnection). On any failure
// nothing stays registered under the name and DbError says, in Portuguese:
//   "Arquivo de banco de dados não encontrado: <file>"   (SQLite: a missing main file is
//                                                           never created empty)
//   "Driver de banco de dados indisponível: <driver>"    (no such Qt driver here)
//   "Endereço de servidor inválido (use host[:porta]/banco ou /pasta/do/soquete[:porta]/banco):
//    <text>: <reason>"
//   "Não foi possível conectar ao banco de dados <server>: <driver's text>"
// or the dialect's own error. The password is never part of a message.
//
// SqliteFile::Create is for the tool that makes a database: a missing SQLite main file and
// missing schema files are created empty instead of refused. Any other backend ignores it.

#include <QSqlDatabase>
#include <QString>

namespace korva::db {

struct ConnectionParams {
    QString driver = QStringLiteral("QSQLITE"); // QSQLITE, QPSQL or QOCI
    // SQLite main file; PostgreSQL host[:port]/database or /socket/folder[:port]/database
    // (ServerAddress.h); Oracle service name
    QString server;
    QString user;
    QString password; // secret
};

enum class SqliteFile {
    MustExist, // a missing main or schema file is an error
    Create,    // missing files are created empty
};

QSqlDatabase openConnection(const ConnectionParams& params, const QString& connectionName,
                            SqliteFile sqliteFile = SqliteFile::MustExist);

// A connection of the program's own for the length of a scope: opened by openConnection,
// and closed with its registration removed when the scope ends by any path, an exception
// included, so the server's session ends with the run and the name is free again.
// Whatever uses the connection (a Database that adopted it, its queries) is declared after
// the scope, so it lets the connection go first.
class ScopedConnection {
public:
    // Throws what openConnection throws; nothing stays registered then.
    ScopedConnection(const ConnectionParams& params, const QString& connectionName,
                     SqliteFile sqliteFile = SqliteFile::MustExist);
    ~ScopedConnection();
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

    QSqlDatabase& connection() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

} // namespace korva::db
