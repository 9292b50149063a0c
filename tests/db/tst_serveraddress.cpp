// "host[:port]/database" and "/socket/folder[:port]/database", the one way every program and
// the library's own connection read a server's address.

#include <db/Connection.h>
#include <db/DbError.h>
#include <db/ServerAddress.h>

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using korva::db::parseServerAddress;
using korva::db::ServerAddress;

// Feeds address texts to parseServerAddress and checks the host, port and database it returns, or
// the Portuguese message it gives when it refuses a text. Qt Test runs parses() once per row of
// parses_data(). The later slots follow a parsed address further: first into the fields of an
// unopened QSqlDatabase, then into a live PostgreSQL session through a socket folder. That last
// slot is skipped unless two environment variables describe a test server.
class tst_ServerAddress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A port of -1 stands for a text that names no port. Rows with valid = false leave host, port
    // and database as placeholders, since parses() returns before it reads them. Their reason is a
    // fragment that the error message must contain, not the whole message.
    void parses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("reason");
        QTest::newRow("host and database") << "dbhost/plant" << true << "dbhost" << -1 << "plant"
                                           << "";
        QTest::newRow("with a port") << "dbhost:5432/plant" << true << "dbhost" << 5432 << "plant"
                                     << "";
        QTest::newRow("an IPv4 address")
            << "127.0.0.1:6543/korva" << true << "127.0.0.1" << 6543 << "korva"
            << "";
        // The brackets mark where the address ends and are not part of the host: [::1] gives ::1.
        QTest::newRow("an IPv6 address") << "[::1]:5432/plant" << true << "::1" << 5432 << "plant"
                                         << "";
        QTest::newRow("an IPv6 address without a port")
            << "[fe80::1]/plant" << true << "fe80::1" << -1 << "plant"
            << "";
        // Together with the rows for 0 and 65536 this pins the accepted range to 1..65535.
        QTest::newRow("the highest port") << "h:65535/d" << true << "h" << 65535 << "d"
                                          << "";
        QTest::newRow("no database") << "dbhost:5432" << false << "" << -1 << ""
                                     << "banco";
        QTest::newRow("an empty database") << "dbhost/" << false << "" << -1 << ""
                                           << "banco";
        // In the host form a second '/' is an error. A socket folder has slashes of its own, so
        // there the last one starts the database.
        QTest::newRow("a database with a slash") << "dbhost/plant/x" << false << "" << -1 << ""
                                                 << "'/'";
        QTest::newRow("no host") << ":5432/plant" << false << "" << -1 << ""
                                 << "servidor";
        QTest::newRow("nothing at all") << "" << false << "" << -1 << ""
                                        << "banco";
        QTest::newRow("an empty port") << "dbhost:/plant" << false << "" << -1 << ""
                                       << "porta";
        QTest::newRow("a port that is not a number") << "dbhost:pg/plant" << false << "" << -1 << ""
                                                     << "porta inválida: pg";
        QTest::newRow("port zero") << "dbhost:0/plant" << false << "" << -1 << ""
                                   << "porta";
        QTest::newRow("a port too high") << "dbhost:65536/plant" << false << "" << -1 << ""
                                         << "porta";
        // A sign is refused even though +54, read as a number, would lie within the range.
        QTest::newRow("a signed port") << "dbhost:+54/plant" << false << "" << -1 << ""
                                       << "porta";
        // Without brackets nothing tells the colons of the address from the one before the port,
        // so the message asks for brackets.
        QTest::newRow("a bare IPv6 address") << "::1:5432/plant" << false << "" << -1 << ""
                                             << "colchetes";
        QTest::newRow("an unclosed bracket") << "[::1:5432/plant" << false << "" << -1 << ""
                                             << "]";
        QTest::newRow("text after the bracket") << "[::1]x/plant" << false << "" << -1 << ""
                                                << "IPv6";
        // A text that starts with '/' names a socket folder; the database is the last part.
        QTest::newRow("a socket folder")
            << "/var/run/postgresql/plant" << true << "/var/run/postgresql" << -1 << "plant"
            << "";
        QTest::newRow("a socket folder with a port")
            << "/run/postgresql:5433/plant" << true << "/run/postgresql" << 5433 << "plant"
            << "";
        // After a folder, ':a' is taken as part of its name because it is not a number, whereas
        // 'dbhost:pg' is refused. An empty or too high port after a folder is still an error, as
        // the rows below show.
        QTest::newRow("a socket folder with ':' in its name")
            << "/srv/pg:a/plant" << true << "/srv/pg:a" << -1 << "plant"
            << "";
        QTest::newRow("a socket folder with blanks")
            << "/srv/my pg/plant" << true << "/srv/my pg" << -1 << "plant"
            << "";
        QTest::newRow("a socket folder without a database")
            << "/run/postgresql/" << false << "" << -1 << ""
            << "banco";
        // The last '/' would leave the folder /run and a database called postgresql:5432. The text
        // is refused with a message about the ':' instead of being read that way.
        QTest::newRow("a socket folder and a port without a database")
            << "/run/postgresql:5432" << false << "" << -1 << ""
            << "':'";
        // The one '/' is both the start of the text and the start of the database, which leaves no
        // folder.
        QTest::newRow("a database without its socket folder") << "/plant" << false << "" << -1 << ""
                                                              << "pasta do soquete";
        QTest::newRow("a socket folder with an empty port")
            << "/run/postgresql:/plant" << false << "" << -1 << ""
            << "porta";
        QTest::newRow("a socket folder with a port too high")
            << "/run/postgresql:65536/plant" << false << "" << -1 << ""
            << "porta inválida: 65536";
    }
    void parses() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QString error;
        const std::optional<ServerAddress> address = parseServerAddress(text, &error);
        // This must come before any use of address->: QCOMPARE returns from the test on a
        // mismatch, so an empty optional is never dereferenced below.
        QCOMPARE(address.has_value(), valid);
        if (!valid) {
            QFETCH(QString, reason);
            QVERIFY2(error.contains(reason), qPrintable(error));
            return;
        }
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, database);
        QCOMPARE(address->host, host);
        QCOMPARE(address->port, port);
        QCOMPARE(address->database, database);
        // A successful parse must leave the caller's error text empty.
        QVERIFY(error.isEmpty());
    }

    // Needs no server: the connection is never opened, and the test reads back the fields that
    // applyServerAddress set on it.
    void appliesToAConnection() {
        {
            // The inner block ends the life of db before removeDatabase runs; Qt warns about a
            // connection that is removed while a handle to it still exists.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "address");
            korva::db::applyServerAddress(db, *parseServerAddress(QStringLiteral("h:6000/d")));
            QCOMPARE(db.hostName(), QStringLiteral("h"));
            QCOMPARE(db.port(), 6000);
            QCOMPARE(db.databaseName(), QStringLiteral("d"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("address"));
    }
    // The test server's own socket: a session opened by its folder is a Unix-socket one,
    // which the server tells by having no address of its own for it.
    void connectsThroughASocketFolder() {
        const QString server = qEnvironmentVariable("KORVA_TEST_PG_SERVER");
        const QString folder = qEnvironmentVariable("KORVA_TEST_PG_SOCKET_DIR");
        // Both variables are needed: one gives the folder, the other the port and database to
        // combine with it.
        if (server.isEmpty() || folder.isEmpty())
            QSKIP("KORVA_TEST_PG_SERVER and KORVA_TEST_PG_SOCKET_DIR are not set "
                  "(scripts/pg-test-server.sh env)");
        const std::optional<ServerAddress> tcp = parseServerAddress(server);
        QVERIFY(tcp);
        const QString text =
            QStringLiteral("%1:%2/%3").arg(folder, QString::number(tcp->port), tcp->database);
        const QString name = QStringLiteral("socket");
        // Declared outside the block that holds db and q, so the connection is removed after both
        // are gone, also when a failed check returns early.
        const auto forget = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
        {
            QSqlDatabase db;
            // Turns the library's exception into a test failure that shows its message.
            try {
                db = korva::db::openConnection(
                    {QStringLiteral("QPSQL"), text, qEnvironmentVariable("KORVA_TEST_PG_USER"), {}},
                    name);
            } catch (const korva::db::DbError& e) {
                QFAIL(qPrintable(e.message()));
            }
            QSqlQuery q(db);
            // inet_server_addr() is null for a Unix-socket session, so true in the first column
            // proves the folder was used and not a host name.
            QVERIFY(
                q.exec(QStringLiteral("select inet_server_addr() is null, current_database()")));
            QVERIFY(q.next());
            QVERIFY2(q.value(0).toBool(), "the session went over the network");
            QCOMPARE(q.value(1).toString(), tcp->database);
        }
    }
};

QTEST_GUILESS_MAIN(tst_ServerAddress)
#include "tst_serveraddress.moc"
