/*
 * Gives database tests an empty database of their own on each backend, and the table rows to run
 * them over. The backend functions decide which rows are made and which can run, reading the
 * server settings from the environment at every call. A ScratchDatabase first takes a unique
 * connection name, then builds either a temp folder of SQLite files or a new database on the
 * PostgreSQL server; a std::exception on the way becomes its error text. Destruction has to go in
 * order: the connection is closed and unregistered before the database under it is dropped.
 */
#include "TestBackends.h"

#include <db/DbError.h>
#include <db/SqliteSession.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <stdexcept>

namespace korva::test {

using db::Backend;

namespace {

// Counts from 1 without repeating in this process. Connection names and PostgreSQL database names
// draw on the same counter, so the first PostgreSQL scratch gets connection number 1 and database
// number 2. The process id beside it keeps test programs running at once apart.
int nextSerial() {
    static std::atomic<int> serial{0};
    return ++serial;
}

struct ServerAddress {
    QString host;
    // Stays -1 when the address names no port; the users of this field act only on a port above 0.
    int port = -1;
    QString database;
};

// "host[:port]/database", as the test server script prints it.
ServerAddress parseServer(const QString& server) {
    ServerAddress a;
    QString hostPort = server;
    // "db1:5433/test" splits at the slash into "db1:5433" and "test", and the colon then gives
    // port 5433 and host "db1". Without a slash the whole text is the host part and the database
    // stays empty.
    const qsizetype slash = server.indexOf(u'/');
    if (slash >= 0) {
        hostPort = server.left(slash);
        a.database = server.mid(slash + 1);
    }
    // Looked for after the database name is cut off, so a colon in that name is not taken for the
    // port's. Port text that is no number becomes 0, which counts as no port.
    const qsizetype colon = hostPort.lastIndexOf(u':');
    if (colon >= 0) {
        a.port = hostPort.mid(colon + 1).toInt();
        hostPort = hostPort.left(colon);
    }
    a.host = hostPort;
    return a;
}

QString errorText(const QSqlError& e) {
    return e.text().trimmed();
}

// Runs a statement on a connection; throws with the database's text.
void run(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw std::runtime_error(
            QString(errorText(q.lastError()) + QStringLiteral("\n  in: ") + sql).toStdString());
}

} // namespace

QList<Backend> allBackends() {
    return {Backend::SQLite, Backend::PostgreSQL};
}

bool isAvailable(Backend backend) {
    switch (backend) {
    case Backend::SQLite:
        return true;
    case Backend::PostgreSQL:
        // Looks only at the setting and connects to nothing: a configured server that is down
        // makes the test fail when it opens its database, not skip.
        return !pgServer().isEmpty();
    case Backend::Oracle:
        return false;
    }
    return false;
}

QList<Backend> availableBackends() {
    QList<Backend> out;
    for (Backend b : allBackends())
        if (isAvailable(b))
            out << b;
    return out;
}

QString backendTag(Backend backend) {
    switch (backend) {
    case Backend::SQLite:
        return QStringLiteral("sqlite");
    case Backend::PostgreSQL:
        return QStringLiteral("postgresql");
    case Backend::Oracle:
        return QStringLiteral("oracle");
    }
    return {};
}

QString unavailableReason(Backend backend) {
    switch (backend) {
    case Backend::PostgreSQL:
        return QStringLiteral("No PostgreSQL test server: KORVA_TEST_PG_SERVER is not set "
                              "(scripts/test.sh starts one)");
    case Backend::Oracle:
        return QStringLiteral("Oracle is not tested here");
    case Backend::SQLite:
        break;
    }
    return QStringLiteral("%1 is not available").arg(backendTag(backend));
}

void addBackendColumn() {
    QTest::addColumn<Backend>("backend");
}

void addBackendRows() {
    // Qt Test needs the column to exist before a row is added to it.
    addBackendColumn();
    for (Backend b : allBackends())
        QTest::newRow(qPrintable(backendTag(b))) << b;
}

QTestData& newBackendRow(Backend backend, const QString& tag) {
    const QString name = backendTag(backend) + u'/' + tag;
    // The backend is streamed in first, so addBackendColumn() must come before the table's other
    // columns; the caller streams the rest into the returned row.
    return QTest::newRow(qPrintable(name)) << backend;
}

QString pgServer() {
    return qEnvironmentVariable("KORVA_TEST_PG_SERVER").trimmed();
}

QString pgUser() {
    const QString user = qEnvironmentVariable("KORVA_TEST_PG_USER").trimmed();
    return user.isEmpty() ? QStringLiteral("postgres") : user;
}

struct ScratchDatabase::Private {
    Backend backend = Backend::SQLite;
    QString connectionName;
    QString error;
    QSqlDatabase db;
    // SQLite
    std::unique_ptr<QTemporaryDir> dir;
    QString mainFile;
    // PostgreSQL
    ServerAddress server;
    QString pgDatabase;
    // Set only once "create database" has succeeded, so that the destructor drops nothing this
    // object did not make.
    bool pgCreated = false;

    void openSqlite();
    void openPostgres();
    QSqlDatabase maintenance(const QString& name);
    void dropPostgres();
};

void ScratchDatabase::Private::openSqlite() {
    dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        throw std::runtime_error("cannot create a temp folder: " +
                                 dir->errorString().toStdString());
    mainFile = dir->filePath(QStringLiteral("plant.db"));
    // Empty files are empty SQLite databases; making them up front means a Database that
    // opens the main file on its own finds the schema files present.
    QStringList files{mainFile};
    // The paths come from the library's own helpers, so they are the ones it will look for.
    for (const QString& schema : db::sqlite::schemaNames())
        files << db::sqlite::schemaFile(mainFile, schema);
    for (const QString& file : std::as_const(files)) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot create " + file.toStdString());
    }
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(mainFile);
    if (!db.open())
        throw std::runtime_error("cannot open " + mainFile.toStdString() + ": " +
                                 errorText(db.lastError()).toStdString());
    db::sqlite::prepareSession(db, true);
}

// Registers a connection under `name` but leaves it closed, so that the caller can still change
// the database name. The caller also unregisters it.
QSqlDatabase ScratchDatabase::Private::maintenance(const QString& name) {
    QSqlDatabase m = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    m.setHostName(server.host);
    if (server.port > 0)
        m.setPort(server.port);
    m.setDatabaseName(server.database);
    m.setUserName(pgUser());
    m.setPassword(qEnvironmentVariable("KORVA_TEST_PG_PASSWORD"));
    return m;
}

void ScratchDatabase::Private::openPostgres() {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw std::runtime_error("the Qt PostgreSQL driver (QPSQL) is not installed");
    server = parseServer(pgServer());
    pgDatabase =
        QStringLiteral("korva_t_%1_%2").arg(QCoreApplication::applicationPid()).arg(nextSerial());
    {
        // A PostgreSQL session belongs to one database for its whole life, so the new database is
        // created over a short-lived connection to the configured one, and then opened by a second
        // connection.
        const QString name = connectionName + QStringLiteral("_maint");
        {
            // The inner block destroys this handle before removeDatabase(), which warns that the
            // connection is still in use while a handle to it exists.
            QSqlDatabase m = maintenance(name);
            if (!m.open())
                throw std::runtime_error("cannot reach the test server " +
                                         pgServer().toStdString() + ": " +
                                         errorText(m.lastError()).toStdString());
            run(m, QStringLiteral("create database %1").arg(pgDatabase));
            pgCreated = true;
            m.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // Same server and user as the maintenance connection; only the database name is replaced,
    // before opening.
    db = maintenance(connectionName);
    db.setDatabaseName(pgDatabase);
    if (!db.open())
        throw std::runtime_error("cannot open " + pgDatabase.toStdString() + ": " +
                                 errorText(db.lastError()).toStdString());
    // The same names as the attached files on SQLite, so that a test can write "korva_fis.probe"
    // on either backend.
    for (const QString& schema : db::sqlite::schemaNames())
        run(db, QStringLiteral("create schema ") + schema);
}

// Runs from the destructor, so a failed drop is reported as a warning and not thrown.
void ScratchDatabase::Private::dropPostgres() {
    if (!pgCreated)
        return;
    const QString name = connectionName + QStringLiteral("_maint");
    {
        QSqlDatabase m = maintenance(name);
        if (m.open()) {
            QSqlQuery q(m);
            // "force" ends sessions still connected to the database; without it one left-over
            // connection would make the drop fail.
            if (!q.exec(QStringLiteral("drop database if exists %1 with (force)").arg(pgDatabase)))
                qWarning("could not drop %s: %s", qPrintable(pgDatabase),
                         qPrintable(errorText(q.lastError())));
        }
        m.close();
    }
    QSqlDatabase::removeDatabase(name);
}

ScratchDatabase::ScratchDatabase(Backend backend)
    : d(std::make_unique<Private>()) {
    d->backend = backend;
    d->connectionName = QStringLiteral("korva_scratch_%1_%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(nextSerial());
    try {
        switch (backend) {
        case Backend::SQLite:
            d->openSqlite();
            break;
        case Backend::PostgreSQL:
            // Gives a test that did not use the skipping macro the same explanation the skip would
            // have shown.
            if (!isAvailable(backend))
                throw std::runtime_error(unavailableReason(backend).toStdString());
            d->openPostgres();
            break;
        case Backend::Oracle:
            throw std::runtime_error("Oracle is not tested here");
        }
    } catch (const std::exception& e) {
        d->error = QStringLiteral("%1 scratch database: %2")
                       .arg(backendTag(backend), QString::fromUtf8(e.what()));
        // A failure before the connection was registered leaves a default handle here, with
        // nothing to close.
        if (d->db.isValid())
            d->db.close();
    }
}

ScratchDatabase::~ScratchDatabase() {
    d->db.close();
    // Lets go of this object's own handle, which would otherwise keep the connection in use during
    // removeDatabase().
    d->db = QSqlDatabase();
    // Setup may have failed before the connection was registered.
    if (QSqlDatabase::contains(d->connectionName))
        QSqlDatabase::removeDatabase(d->connectionName);
    if (d->backend == Backend::PostgreSQL)
        d->dropPostgres();
}

bool ScratchDatabase::isValid() const {
    // Also turns false when a test closes the connection itself, and errorString() is then still
    // empty.
    return d->error.isEmpty() && d->db.isOpen();
}

QString ScratchDatabase::errorString() const {
    return d->error;
}

QSqlDatabase& ScratchDatabase::db() {
    return d->db;
}

QString ScratchDatabase::connectionName() const {
    return d->connectionName;
}

Backend ScratchDatabase::backend() const {
    return d->backend;
}

QString ScratchDatabase::driverName() const {
    return d->backend == Backend::PostgreSQL ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

QString ScratchDatabase::serverName() const {
    if (d->backend == Backend::PostgreSQL) {
        QString s = d->server.host;
        if (d->server.port > 0)
            s += u':' + QString::number(d->server.port);
        // Names the scratch database, not the one the server setting points to, for example
        // "db1:5433/korva_t_4120_2".
        return s + u'/' + d->pgDatabase;
    }
    return d->mainFile;
}

QString ScratchDatabase::userName() const {
    return d->backend == Backend::PostgreSQL ? pgUser() : QString();
}

void ScratchDatabase::exec(const QString& sql) {
    run(d->db, sql);
}

} // namespace korva::test
