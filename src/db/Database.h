#pragma once
// The shared database connection component.
//
// A Database is known to queries by its alias (the library's one is "Data_Base"). It is
// either not connected, connected on a connection of its own opened from its parameter
// list (the after-connect hook runs then), or holding a connection adopted from the host.
// Adopting is not opening: the hook does not run, and closing or releasing an adopted
// connection only forgets it; the host's connection stays open with its transaction.
//
// The parameter list is a list of "NAME=value" lines, replaceable only while the database
// is not connected. A lookup by name ignores letter case and finds the first line.
//
// Own connections: the driver is a property (QSQLITE, QPSQL, QOCI); "SERVER NAME" is the
// SQLite main file, "host[:port]/database" or "/socket/folder[:port]/database" for PostgreSQL
// (ServerAddress.h), or the Oracle net service name;
// "USER NAME" and "PASSWORD" are the account. The password is never put into an error.

#include "Dialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace korva::db {

class Query;

class Database {
public:
    static constexpr const char* kSharedAlias = "Data_Base";

    explicit Database(const QString& alias = QString::fromLatin1(kSharedAlias));
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The database registered under an alias, or nullptr. The most recent one wins.
    static Database* find(const QString& alias);

    QString databaseName() const { return m_alias; }

    const QStringList& params() const { return m_params; }
    // Throws DbError while connected.
    void setParams(const QStringList& lines);
    void setParamsText(const QString& text); // lines separated by CR LF or LF
    // Value of the first line whose name matches (case-insensitive); empty when absent.
    QString paramValue(const QString& name) const;
    bool hasParam(const QString& name) const;

    QString driverName() const { return m_driverName; }
    void setDriverName(const QString& driver) { m_driverName = driver; }

    bool connected() const;
    bool hasAdoptedHandle() const { return m_adopted; }

    // Takes the host's open connection as this database's connection. Throws DbError when
    // this database is connected or the host connection is not open.
    void adoptHandle(const QSqlDatabase& host);
    // Forgets the adopted connection (closing this database's datasets first).
    void releaseHandle();

    // Opens a connection of its own from the parameter list, then runs the hook. A failing
    // hook leaves the connection open and its error reaches the caller.
    void open();
    // Closes every open query of this database, then the connection (an adopted one is
    // only forgotten).
    void close();

    // The connection to run statements on; opens one of its own when not connected. Throws
    // DbError when the adopted host connection was closed: the library never opens a
    // session behind the host's back.
    QSqlDatabase connection();
    const Dialect& dialect();

    // Runs each time open() is about to make a connection of its own; an exception it
    // throws stops the open and reaches the caller (settings that must not be used).
    std::function<void(Database&)> beforeConnect;
    // Runs each time open() made a connection of its own.
    std::function<void(Database&)> afterConnect;
    // Told the text of every statement before it runs (for diagnostics and tests).
    std::function<void(const QString&)> statementObserver;

    // Queries register while open so close() can close them.
    void attachDataset(Query* q);
    void detachDataset(Query* q);
    int openDatasetCount() const { return static_cast<int>(m_datasets.size()); }

private:
    QString m_alias;
    QStringList m_params;
    QString m_driverName;
    QSqlDatabase m_db;
    bool m_adopted = false;
    bool m_own = false;
    QString m_ownConnectionName;
    std::vector<Query*> m_datasets;
};

} // namespace korva::db
