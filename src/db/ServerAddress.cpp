/*
 * Splits a server address text into host, port and database, and copies the result to a Qt
 * connection. parseServerAddress() picks the form by the first character, leaving socket paths to
 * parseSocketAddress(); both check ports through parsePort(). The first fault met ends the parse:
 * its reason goes to `error` and nothing is returned, so no half-filled address gets out. Nothing
 * is trimmed, so spaces stay in the host and database.
 */
#include "ServerAddress.h"

#include <QSqlDatabase>

namespace korva::db {

namespace {

// Gives the empty result so that a caller can refuse in a single return; a null `error` just drops
// the reason.
std::optional<ServerAddress> refuse(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return std::nullopt;
}

// A port as written after ':': a whole number from 1 to 65535, nothing else.
std::optional<int> parsePort(const QString& text, QString* error) {
    bool digits = !text.isEmpty();
    // toInt() alone would also take a sign, as in "+80", so the characters are checked first.
    for (const QChar c : text)
        digits = digits && c >= u'0' && c <= u'9';
    // At most five digits keep the number within int; 99999 then fails the range test. Leading
    // zeros are accepted within that length: "00080" is 80, but "005432" is refused.
    const int port = digits && text.size() <= 5 ? text.toInt() : 0;
    if (port < 1 || port > 65535) {
        refuse(error, QStringLiteral("porta inválida: %1 (use um número de 1 a 65535)").arg(text));
        return std::nullopt;
    }
    return port;
}

// True for an empty text as well, which lets parseSocketAddress() report a ':' with no port after
// it.
bool allDigits(QStringView text) {
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// "/socket/folder[:port]/database": the database is the last component.
std::optional<ServerAddress> parseSocketAddress(const QString& text, QString* error) {
    const qsizetype slash = text.lastIndexOf(u'/');
    ServerAddress address;
    address.database = text.mid(slash + 1);
    if (address.database.isEmpty())
        return refuse(error, QStringLiteral("falta o nome do banco depois de '/'"));
    // "/run/postgresql:5432" without its database would otherwise read as the database
    // "postgresql:5432" in the folder /run.
    if (address.database.contains(u':'))
        return refuse(error, QStringLiteral("o nome do banco não pode conter ':' (falta o "
                                            "/banco depois da porta?)"));
    QString folder = text.left(slash);
    // A ':' followed by digits only, at the end of the folder, is the port; any other ':'
    // belongs to the folder's name.
    const qsizetype colon = folder.lastIndexOf(u':');
    // "/run/a:b/db" keeps "/run/a:b" as its folder, while "/run/pg:70000/db" is read as having a
    // port and refused for its range.
    if (colon >= 0 && allDigits(QStringView(folder).mid(colon + 1))) {
        const QString portText = folder.mid(colon + 1);
        if (portText.isEmpty())
            return refuse(error, QStringLiteral("falta a porta depois de ':'"));
        const std::optional<int> port = parsePort(portText, error);
        if (!port)
            return std::nullopt;
        address.port = *port;
        folder.truncate(colon);
    }
    // Reached by "/plant", whose only '/' is the first character.
    if (folder.isEmpty())
        return refuse(
            error, QStringLiteral("falta a pasta do soquete antes de '/%1'").arg(address.database));
    address.host = folder;
    return address;
}

} // namespace

std::optional<ServerAddress> parseServerAddress(const QString& text, QString* error) {
    if (text.startsWith(u'/'))
        return parseSocketAddress(text, error);
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0)
        return refuse(error, QStringLiteral("falta o nome do banco depois de '/'"));
    ServerAddress address;
    address.database = text.mid(slash + 1);
    if (address.database.isEmpty())
        return refuse(error, QStringLiteral("falta o nome do banco depois de '/'"));
    if (address.database.contains(u'/'))
        return refuse(error, QStringLiteral("o nome do banco não pode conter '/'"));

    QString hostPort = text.left(slash);
    QString portText;
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            return refuse(error, QStringLiteral("falta o ']' do endereço IPv6"));
        // In "[::1]:5432" the ']' is at index 4, so the host is the three characters "::1" and the
        // rest is ":5432".
        address.host = hostPort.mid(1, close - 1);
        const QString rest = hostPort.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return refuse(error, QStringLiteral("texto inesperado depois do endereço IPv6"));
        if (!rest.isEmpty())
            portText = rest.mid(1);
        if (!rest.isEmpty() && portText.isEmpty())
            return refuse(error, QStringLiteral("falta a porta depois de ':'"));
    } else {
        const qsizetype colon = hostPort.indexOf(u':');
        if (colon >= 0) {
            // With a second ':' the host and port cannot be told apart, as in "::1:5432".
            if (hostPort.indexOf(u':', colon + 1) >= 0)
                return refuse(error, QStringLiteral("um endereço IPv6 vai entre colchetes"));
            portText = hostPort.mid(colon + 1);
            if (portText.isEmpty())
                return refuse(error, QStringLiteral("falta a porta depois de ':'"));
            hostPort = hostPort.left(colon);
        }
        address.host = hostPort;
    }
    if (address.host.isEmpty())
        return refuse(error, QStringLiteral("falta o nome do servidor"));
    // Empty here means no ':' introduced a port, since one with nothing after it was refused
    // above; the port then stays -1.
    if (!portText.isEmpty()) {
        const std::optional<int> port = parsePort(portText, error);
        if (!port)
            return std::nullopt;
        address.port = *port;
    }
    return address;
}

void applyServerAddress(QSqlDatabase& connection, const ServerAddress& address) {
    connection.setHostName(address.host);
    // A port of -1 leaves the connection's own port setting as it is.
    if (address.port > 0)
        connection.setPort(address.port);
    connection.setDatabaseName(address.database);
}

} // namespace korva::db
