#include "HostSession.h"

#include "db/Dialect.h"
#include "db/ServerAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <dlfcn.h>
#include <stdexcept>

namespace korva::host {

namespace {
[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}
} // namespace

QSqlDatabase openHostDatabase(const ConnectionOptions& o, const QString& connectionName) {
    if (o.driver == QLatin1String("QSQLITE") && !QFileInfo(o.server).isFile())
        fail(QStringLiteral("Arquivo de banco de dados não encontrado: %1").arg(o.server));
    QSqlDatabase db = QSqlDatabase::addDatabase(o.driver, connectionName);
    if (!db.isValid())
        fail(QStringLiteral("Driver de banco de dados indisponível: %1").arg(o.driver));
    if (o.driver == QLatin1String("QPSQL")) {
        QString error;
        const std::optional<db::ServerAddress> address = db::parseServerAddress(o.server, &error);
        if (!address)
            fail(QStringLiteral("Servidor inválido (use host[:porta]/banco): %1: %2")
                     .arg(o.server, error));
        db::applyServerAddress(db, *address);
    } else {
        db.setDatabaseName(o.server);
    }
    db.setUserName(o.user);
    db.setPassword(o.password);
    if (!db.open())
        fail(QStringLiteral("Não foi possível conectar ao banco de dados %1: %2")
                 .arg(o.server, db.lastError().text()));
    try {
        db::Dialect::forConnection(db).prepareConnection(db);
    } catch (const std::exception& e) {
        db.close();
        fail(QString::fromUtf8(e.what()));
    }
    return db;
}

void writeHandOver(QSqlDatabase& db, const QList<QPair<QString, QString>>& params) {
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral(
            "insert into korva.korva_session (name, c_value, n_value) values (?, ?, ?)")))
        fail(QStringLiteral("Não foi possível gravar os parâmetros da sessão: %1")
                 .arg(q.lastError().text()));
    int order = 0;
    for (const auto& [name, value] : params) {
        q.addBindValue(QString(QStringLiteral("*BDE*") + name));
        q.addBindValue(value);
        q.addBindValue(++order);
        if (!q.exec())
            fail(QStringLiteral("Não foi possível gravar o parâmetro %1: %2")
                     .arg(name, q.lastError().text()));
    }
}

void setSessionCompany(QSqlDatabase& db, int company) {
    QSqlQuery q(db);
    if (!q.prepare(db::Dialect::forConnection(db).statement(db::Stmt::SetEmpresa)))
        fail(QStringLiteral("Não foi possível definir a empresa da sessão: %1")
                 .arg(q.lastError().text()));
    q.bindValue(QStringLiteral(":empresa"), company);
    if (!q.exec())
        fail(QStringLiteral("Não foi possível definir a empresa da sessão: %1")
                 .arg(q.lastError().text()));
}

Plugin::Plugin(const QString& path) {
    m_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        fail(QStringLiteral("Não foi possível carregar a biblioteca %1: %2")
                 .arg(path, QString::fromLocal8Bit(::dlerror())));
    m_dbSync = reinterpret_cast<DBSyncFn>(::dlsym(m_handle, "DBSync"));
    m_libExit = reinterpret_cast<LibExitFn>(::dlsym(m_handle, "LibExit"));
    m_exForm = reinterpret_cast<ExFormFn>(::dlsym(m_handle, "Ex_F_RAnteMortemV3"));
    if (!m_dbSync || !m_libExit) {
        ::dlclose(m_handle);
        fail(QStringLiteral("A biblioteca %1 não exporta DBSync e LibExit.").arg(path));
    }
}

Plugin::~Plugin() {
    if (m_handle)
        ::dlclose(m_handle);
}

QString defaultPluginPath() {
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../lib/libkorva_antemortem.so"));
}

} // namespace korva::host
