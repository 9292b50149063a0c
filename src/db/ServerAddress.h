#pragma once
// The address of a database server as the suite writes it, in one of two forms:
//
//   host[:port]/database                 a server on the network
//   /socket/folder[:port]/database       a server on this machine, through its Unix socket
//
// In the first, the host is a name, an IPv4 address or an IPv6 address in brackets
// ("[::1]:5432/plant"), and the database name holds no '/'. A text that starts with '/' is
// the second: the database is the last component, and what comes before its '/' is the
// folder of the server's socket (libpq connects through "<folder>/.s.PGSQL.<port>"), with
// the port after the folder's last ':' when only digits follow it
// ("/var/run/postgresql:5433/plant"); a host name never starts with '/', so the two cannot
// be confused. In both the port, when given, is a whole number from 1 to 65535 and the
// database name is not empty. Every program and the library's own connection read it
// through this one parser.

#include <QString>

#include <optional>

class QSqlDatabase;

namespace korva::db {

// The two forms, for messages that say what to write.
inline constexpr char16_t kServerAddressForms[] =
    u"host[:porta]/banco ou /pasta/do/soquete[:porta]/banco";

struct ServerAddress {
    QString host;  // a host name or address, or the absolute path of a socket folder
    int port = -1; // -1: the driver's default
    QString database;
};

// The address, or nothing with `error` (when given) set to the reason in Portuguese.
std::optional<ServerAddress> parseServerAddress(const QString& text, QString* error = nullptr);

// Sets host, port and database name of a connection not yet opened.
void applyServerAddress(QSqlDatabase& connection, const ServerAddress& address);

} // namespace korva::db
