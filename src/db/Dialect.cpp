#include "Dialect.h"

#include "DbError.h"
#include "SqliteSession.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>

namespace korva::db {

namespace {

class OracleDialect final : public Dialect {
public:
    Backend backend() const override { return Backend::Oracle; }
    QString name() const override { return QStringLiteral("Oracle"); }
    QString statement(Stmt role) const override {
        switch (role) {
        case Stmt::HandOverRead:
            return QStringLiteral(
                "select * from korva.korva_session where name like '*BDE*%' order by n_value");
        case Stmt::HandOverDelete:
            return QStringLiteral("delete from korva.korva_session where name like '*BDE*%'");
        case Stmt::EnableRole:
            // SET ROLE takes no bind variables; DBMS_SESSION.SET_ROLE takes the same clause
            // as a value, so the password is bound, never written into the statement. The
            // caller admits only letters and digits, so it cannot leave the quotes.
            return QStringLiteral("BEGIN DBMS_SESSION.SET_ROLE('KORVA_USER IDENTIFIED BY \"' "
                                  "|| :senha || '\"'); END;");
        case Stmt::SetNlsParameters:
            return QStringLiteral("BEGIN KORVA.SET_NLS_PARAMETERS; END;");
        case Stmt::SetEmpresa:
            return QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;");
        case Stmt::GetEmpresa:
            return QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual");
        case Stmt::ServerClock:
            return QStringLiteral("select SYSDATE \"Data\" from DUAL");
        case Stmt::CompanyName:
            return QStringLiteral(
                "select RAZAO_SOCIAL NOME from KORVA_FIS.EMPRESA WHERE Codigo_Empresa=:empresa");
        }
        return {};
    }
    QString fromDual() const override { return QStringLiteral(" from dual"); }
    QString inlineViewAlias(const QString&) const override { return {}; }
};

class PostgresDialect final : public Dialect {
public:
    Backend backend() const override { return Backend::PostgreSQL; }
    QString name() const override { return QStringLiteral("PostgreSQL"); }
    QString statement(Stmt role) const override {
        // Package routines are schema functions named <package>_<routine>: PostgreSQL reads
        // a.b.c(x) as a reference into another database.
        switch (role) {
        case Stmt::HandOverRead:
            return QStringLiteral(
                "select * from korva.korva_session where name like '*BDE*%' order by n_value");
        case Stmt::HandOverDelete:
            return QStringLiteral("delete from korva.korva_session where name like '*BDE*%'");
        case Stmt::EnableRole:
            // PostgreSQL roles have no password of their own: membership of the login
            // account in korva_user is what allows it, and the role password is not used.
            return QStringLiteral("SET ROLE korva_user");
        case Stmt::SetNlsParameters:
            return QStringLiteral("select korva.set_nls_parameters()");
        case Stmt::SetEmpresa:
            return QStringLiteral("select korva.pkg_korva_set_empresa(:empresa)");
        case Stmt::GetEmpresa:
            return QStringLiteral("select korva.pkg_korva_get_empresa() EMPRESA");
        case Stmt::ServerClock:
            return QStringLiteral("select localtimestamp(0) \"Data\"");
        case Stmt::CompanyName:
            return QStringLiteral(
                "select RAZAO_SOCIAL NOME from KORVA_FIS.EMPRESA WHERE Codigo_Empresa=:empresa");
        }
        return {};
    }
    QString fromDual() const override { return {}; }
    QString inlineViewAlias(const QString& alias) const override {
        return u' ' + quoteIdentifier(alias);
    }
    QVariant bindValue(const QVariant& value) const override {
        // The driver sends a date-time converted to UTC with a "Z", which a timestamp
        // without time zone ignores: the value would shift by the local offset. The
        // suite's times are wall-clock times, so they go as such text.
        if (value.typeId() == QMetaType::QDateTime && !value.isNull())
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        return value;
    }
};

class SqliteDialect final : public Dialect {
public:
    Backend backend() const override { return Backend::SQLite; }
    QString name() const override { return QStringLiteral("SQLite"); }
    QString statement(Stmt role) const override {
        // Schemas are attached database files; package routines are functions registered
        // on the connection (SqliteSession).
        switch (role) {
        case Stmt::HandOverRead:
            // LIKE ignores case in SQLite, and the prefix must match exactly.
            return QStringLiteral("select * from korva.korva_session where substr(name, 1, 5) "
                                  "= '*BDE*' order by n_value");
        case Stmt::HandOverDelete:
            return QStringLiteral(
                "delete from korva.korva_session where substr(name, 1, 5) = '*BDE*'");
        case Stmt::EnableRole:
            // SQLite has no users or roles: whoever can open the file has every right.
            return {};
        case Stmt::SetNlsParameters:
            return QStringLiteral("select korva_set_nls_parameters()");
        case Stmt::SetEmpresa:
            return QStringLiteral("select korva_pkg_korva_set_empresa(:empresa)");
        case Stmt::GetEmpresa:
            return QStringLiteral("select korva_pkg_korva_get_empresa() EMPRESA");
        case Stmt::ServerClock:
            return QStringLiteral("select datetime('now', 'localtime') \"Data\"");
        case Stmt::CompanyName:
            return QStringLiteral(
                "select RAZAO_SOCIAL NOME from KORVA_FIS.EMPRESA WHERE Codigo_Empresa=:empresa");
        }
        return {};
    }
    QString fromDual() const override { return {}; }
    QString inlineViewAlias(const QString&) const override { return {}; }
    QVariant bindValue(const QVariant& value) const override {
        switch (value.typeId()) {
        case QMetaType::QDate:
            return value.isNull() ? QVariant()
                                  : QVariant(value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        case QMetaType::QDateTime:
            return value.isNull() ? QVariant()
                                  : QVariant(value.toDateTime().toString(
                                        QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        default:
            return value;
        }
    }
    void prepareConnection(QSqlDatabase& db) const override { sqlite::prepareSession(db); }
};

} // namespace

QString Dialect::quoteIdentifier(const QString& name) {
    QString inner = name;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QString Dialect::quoteLiteral(const QString& text) {
    QString inner = text;
    inner.replace(u'\'', QStringLiteral("''"));
    return u'\'' + inner + u'\'';
}

void Dialect::prepareConnection(QSqlDatabase&) const {}

const Dialect& Dialect::forBackend(Backend backend) {
    static const OracleDialect oracle;
    static const PostgresDialect postgres;
    static const SqliteDialect sqlite;
    switch (backend) {
    case Backend::Oracle:
        return oracle;
    case Backend::PostgreSQL:
        return postgres;
    case Backend::SQLite:
        return sqlite;
    }
    return oracle;
}

const Dialect& Dialect::forDriverName(const QString& driverName) {
    if (driverName == QLatin1String("QSQLITE"))
        return forBackend(Backend::SQLite);
    if (driverName == QLatin1String("QPSQL"))
        return forBackend(Backend::PostgreSQL);
    if (driverName == QLatin1String("QOCI") || driverName == QLatin1String("QODBC"))
        return forBackend(Backend::Oracle);
    throw DbError(QStringLiteral("Driver de banco de dados não suportado: %1").arg(driverName));
}

const Dialect& Dialect::forConnection(const QSqlDatabase& db) {
    return forDriverName(db.driverName());
}

} // namespace korva::db
