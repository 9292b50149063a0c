/*
 * Manages one database connection, either opened from the parameter lines or borrowed from the
 * host, and hands it to queries on demand. connection() calls open() when nothing is connected,
 * and open() runs the hooks around openConnection. Two flags tell an own connection from an
 * adopted one and decide whether closing really closes it or just drops the handle. Open queries
 * are discarded before the handle goes. A registry shared by all instances finds them by alias.
 */
#include "Database.h"

#include "Connection.h"
#include "DbError.h"
#include "Query.h"

#include <QHash>
#include <QUuid>

#include <algorithm>

namespace korva::db {

namespace {

// Built on first use, so a Database with static lifetime can register whatever the initialization
// order. Keys are upper-case aliases; each list is in order of construction.
QHash<QString, QList<Database*>>& registry() {
    static QHash<QString, QList<Database*>> r;
    return r;
}

QString lineName(const QString& line) {
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

} // namespace

Database::Database(const QString& alias)
    : m_alias(alias) {
    registry()[alias.toUpper()].append(this);
}

Database::~Database() {
    try {
        close();
    } catch (...) {
        // Closing in a destructor must not throw; the connection is dropped regardless.
    }
    auto it = registry().find(m_alias.toUpper());
    if (it != registry().end()) {
        it->removeAll(this);
        if (it->isEmpty())
            registry().erase(it);
    }
}

Database* Database::find(const QString& alias) {
    const auto it = registry().constFind(alias.toUpper());
    // The last entry is the newest instance still alive; when it is destroyed, the one before it
    // is found again.
    return it == registry().constEnd() || it->isEmpty() ? nullptr : it->constLast();
}

void Database::setParams(const QStringList& lines) {
    if (connected())
        throw DbError(QStringLiteral("Os parâmetros do banco de dados %1 não podem ser alterados "
                                     "com a conexão aberta.")
                          .arg(m_alias));
    m_params = lines;
}

void Database::setParamsText(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = t.split(u'\n');
    // "A=1\nB=2\n" splits into "A=1", "B=2" and an empty piece, which is dropped here. A lone line
    // break leaves one empty line, cleared below.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    if (lines.size() == 1 && lines.constFirst().isEmpty())
        lines.clear();
    setParams(lines);
}

QString Database::paramValue(const QString& name) const {
    for (const QString& line : m_params) {
        if (lineName(line).compare(name, Qt::CaseInsensitive) == 0) {
            // Only the first '=' separates: "USER NAME=a=b" gives "a=b". Spaces are kept.
            const qsizetype eq = line.indexOf(u'=');
            return eq < 0 ? QString() : line.mid(eq + 1);
        }
    }
    return {};
}

bool Database::hasParam(const QString& name) const {
    return std::any_of(m_params.cbegin(), m_params.cend(), [&](const QString& line) {
        return lineName(line).compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool Database::connected() const {
    // The flags alone are not enough: m_db shares the host's connection, which the host may close
    // while m_adopted is still set. open() reports that case.
    return (m_adopted || m_own) && m_db.isOpen();
}

void Database::adoptHandle(const QSqlDatabase& host) {
    if (connected())
        throw DbError(QStringLiteral("O banco de dados %1 já está conectado.").arg(m_alias));
    if (!host.isValid() || !host.isOpen())
        throw DbError(QStringLiteral("A conexão recebida do aplicativo não está aberta."));
    m_db = host;
    m_adopted = true;
    try {
        Dialect::forConnection(m_db).prepareConnection(m_db);
    } catch (...) {
        // Emptying the handle does not close anything, so the host's connection stays open after a
        // failed preparation.
        m_db = QSqlDatabase();
        m_adopted = false;
        throw;
    }
}

void Database::releaseHandle() {
    if (!m_adopted)
        return;
    // Ends only when the list is empty, so discard() has to take its query off the list through
    // detachDataset.
    while (!m_datasets.empty())
        m_datasets.back()->discard();
    m_db = QSqlDatabase();
    m_adopted = false;
}

void Database::open() {
    if (connected())
        return;
    // The host closed the connection it handed over. Opening one of our own in its place
    // would run the library outside the host's session, unnoticed.
    if (m_adopted)
        throw DbError(QStringLiteral("A conexão recebida do aplicativo para o banco de dados %1 "
                                     "foi fechada.")
                          .arg(m_alias));
    // Runs before the driver and parameters are read, so the hook can still set them. It must not
    // call connection(), which would enter open() again.
    if (beforeConnect)
        beforeConnect(*this);
    if (m_driverName.isEmpty())
        throw DbError(
            QStringLiteral("O banco de dados %1 não tem driver configurado.").arg(m_alias));
    const QString server = paramValue(QStringLiteral("SERVER NAME"));
    if (server.isEmpty())
        throw DbError(
            QStringLiteral("O banco de dados %1 não tem o parâmetro SERVER NAME.").arg(m_alias));
    // Qt's connection names are shared by the whole process, and reusing one replaces the earlier
    // connection; the UUID keeps instances with the same alias apart.
    m_ownConnectionName = QStringLiteral("korva-") + m_alias + u'-' +
                          QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_db = openConnection({m_driverName, server, paramValue(QStringLiteral("USER NAME")),
                           paramValue(QStringLiteral("PASSWORD"))},
                          m_ownConnectionName);
    // Set after openConnection succeeds, so a failure leaves the object unconnected, and before
    // the hook, so connection() inside it returns this session.
    m_own = true;
    if (afterConnect)
        afterConnect(*this);
}

void Database::close() {
    while (!m_datasets.empty())
        m_datasets.back()->discard();
    if (m_adopted) {
        m_db = QSqlDatabase();
        m_adopted = false;
    }
    if (m_own) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_ownConnectionName);
        m_own = false;
    }
}

QSqlDatabase Database::connection() {
    if (!connected())
        open();
    return m_db;
}

const Dialect& Database::dialect() {
    // An adopted connection may use another driver than m_driverName, so an open one is asked
    // first. Otherwise the name decides, without opening anything; an empty name throws.
    if (connected())
        return Dialect::forConnection(m_db);
    return Dialect::forDriverName(m_driverName);
}

void Database::attachDataset(Query* q) {
    // A query attached twice is kept once, so openDatasetCount() stays right.
    if (std::find(m_datasets.begin(), m_datasets.end(), q) == m_datasets.end())
        m_datasets.push_back(q);
}

void Database::detachDataset(Query* q) {
    m_datasets.erase(std::remove(m_datasets.begin(), m_datasets.end(), q), m_datasets.end());
}

} // namespace korva::db
