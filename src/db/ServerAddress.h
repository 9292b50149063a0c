#pragma once
// The address of a database server as the suite writes it: "host[:port]/database". The host
// is a name, an IPv4 address or an IPv6 address in brackets ("[::1]:5432/plant"); the port,
// when given, is a whole number from 1 to 65535; the database name is not empty and has no
// '/'. Every program and the library's own connection read it through this one parser.

#include <QString>

#include <optional>

class QSqlDatabase;

namespace korva::db {

struct ServerAddress {
    QString host;
    int port = -1; // -1: the driver's default
    QString database;
};

// The address, or nothing with `error` (when given) set to the reason in Portuguese.
std::optional<ServerAddress> parseServerAddress(const QString& text, QString* error = nullptr);

// Sets host, port and database name of a connection not yet opened.
void applyServerAddress(QSqlDatabase& connection, const ServerAddress& address);

} // namespace korva::db
