#pragma once
// Opening a database session: the one way the programs and the library's own connection
// reach a database, with its messages written once.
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

QSqlDatabase openConnection(const ConnectionParams& params, const QString& connectionName);

} // namespace korva::db
