/*
 * Does the host's side of the work around the plug-in: it writes session data to the database,
 * provokes two sample errors and returns their text, passes such a text to the error form, and
 * loads the shared library and looks up its entry points. The database functions keep no state and
 * use the connection they are given. A statement that fails unexpectedly throws db::DbError with
 * the native code; other failures throw Error.
 */
#include "HostSession.h"

#include "db/DbError.h"
#include "db/Dialect.h"
#include "platform/Error.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QWidget>

#include <dlfcn.h>

namespace korva::host {

namespace {

// The text the library's data layer makes of a failed statement.
QString errorText(const QSqlError& err) {
    // The driver's text is added on a second line only when the database's text doesn't already
    // contain it: "A" and "B" give "A\nB", while "A: B" and "B" stay "A: B".
    QString text = err.databaseText();
    if (text.isEmpty())
        text = err.driverText();
    else if (!err.driverText().isEmpty() && !text.contains(err.driverText()))
        text += QStringLiteral("\n") + err.driverText();
    return text.trimmed();
}

// A statement of the host's that failed: the database's error, with its code.
[[noreturn]] void failStatement(const QString& message, const QSqlError& err) {
    throw db::DbError(message, err.nativeErrorCode());
}

} // namespace

// Prepares the insert once and runs it for each pair, numbering the rows from 1 in list order. It
// opens no transaction, so whether rows written before a failing one remain depends on the
// caller's.
void writeHandOver(QSqlDatabase& db, const QList<QPair<QString, QString>>& params) {
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral(
            "insert into korva.korva_session (name, c_value, n_value) values (?, ?, ?)")))
        failStatement(QStringLiteral("Não foi possível gravar os parâmetros da sessão: %1")
                          .arg(q.lastError().text()),
                      q.lastError());
    int order = 0;
    for (const auto& [name, value] : params) {
        q.addBindValue(QString(QStringLiteral("*BDE*") + name));
        q.addBindValue(value);
        q.addBindValue(++order);
        if (!q.exec())
            failStatement(QStringLiteral("Não foi possível gravar o parâmetro %1: %2")
                              .arg(name, q.lastError().text()),
                          q.lastError());
    }
}

void setSessionCompany(QSqlDatabase& db, int company) {
    QSqlQuery q(db);
    if (!q.prepare(db::Dialect::forConnection(db).statement(db::Stmt::SetEmpresa)))
        failStatement(QStringLiteral("Não foi possível definir a empresa da sessão: %1")
                          .arg(q.lastError().text()),
                      q.lastError());
    // The dialect supplies the statement's text, which has to name its placeholder :empresa.
    q.bindValue(QStringLiteral(":empresa"), company);
    if (!q.exec())
        failStatement(QStringLiteral("Não foi possível definir a empresa da sessão: %1")
                          .arg(q.lastError().text()),
                      q.lastError());
}

// Inserts a second copy of the company with the lowest code and counts on the database refusing
// it. In an empty table the select yields no row, the insert succeeds without doing anything, and
// the function throws instead of returning a text.
QString raiseSampleDatabaseError(QSqlDatabase& db) {
    db.transaction();
    QSqlQuery q(db);
    const bool ok = q.exec(QStringLiteral(
        "insert into korva_fis.empresa (codigo_empresa, razao_social) "
        "select codigo_empresa, razao_social from korva_fis.empresa where codigo_empresa = "
        "(select min(codigo_empresa) from korva_fis.empresa)"));
    const QString text = errorText(q.lastError());
    q.finish();
    // Rolled back in both cases, before the outcome is looked at, so an accepted copy doesn't stay
    // either.
    db.rollback();
    if (ok)
        throw Error(
            QStringLiteral("O erro de exemplo não ocorreu (não há empresas cadastradas?)."));
    return text;
}

// Here the failure of the last statement is the wanted result and its success throws. A pending
// entry is needed for that, so one is added when the table has none; later calls find it and add
// no more. Nothing here rolls the entry back.
QString raiseSampleAccountingError(QSqlDatabase& db) {
    const bool sqlite = db.driverName() == QLatin1String("QSQLITE");
    QSqlQuery pending(db);
    if (!pending.exec(QStringLiteral("select count(*) from "
                                     "korva_fis.inconsistencia_contabil_pendente")) ||
        !pending.next())
        failStatement(errorText(pending.lastError()), pending.lastError());
    if (pending.value(0).toInt() == 0) {
        QSqlQuery add(db);
        add.prepare(QStringLiteral(
            "insert into korva_fis.inconsistencia_contabil_pendente "
            "(codigo_empresa, data, chave, especie, documento, descricao_erro) values "
            "(1, :data, 48213, 'NOTA FISCAL DE ENTRADA', 'NF 001245/1', :descricao)"));
        // SQLite has no date type, so the day is bound as ISO text there and as a real date
        // elsewhere.
        add.bindValue(QStringLiteral(":data"),
                      sqlite ? QVariant(QDate::currentDate().toString(Qt::ISODate))
                             : QVariant(QDate::currentDate()));
        add.bindValue(QStringLiteral(":descricao"),
                      QStringLiteral("Conta contábil não encontrada para o evento de compra "
                                     "de gado."));
        if (!add.exec())
            failStatement(errorText(add.lastError()), add.lastError());
    }
    QSqlQuery check(db);
    // SQLite can't qualify a function with a schema, hence the underscore in its variant of the
    // name.
    const bool ok =
        check.exec(sqlite ? QStringLiteral("select korva_fis_pkg_contabilizacao_online_valida()")
                          : QStringLiteral("select korva_fis.pkg_contabilizacao_online_valida()"));
    if (ok)
        throw Error(QStringLiteral("A contabilização online não recusou a operação de exemplo."));
    return errorText(check.lastError());
}

// Looks for the form by object name among all widgets of the process and stops at the first match.
// False means that there is no such form or that its tratarErro couldn't be invoked with a
// QString.
bool handErrorToLibrary(const QString& text) {
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() == QLatin1String("F_Erro"))
            return QMetaObject::invokeMethod(w, "tratarErro", Q_ARG(QString, text));
    }
    return false;
}

Plugin::Plugin(const QString& path) {
    // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than at some later
    // call; RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded afterwards.
    m_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        throw Error(QStringLiteral("Não foi possível carregar a biblioteca %1: %2")
                        .arg(path, QString::fromLocal8Bit(::dlerror())));
    m_dbSync = reinterpret_cast<DBSyncFn>(::dlsym(m_handle, "DBSync"));
    m_libExit = reinterpret_cast<LibExitFn>(::dlsym(m_handle, "LibExit"));
    // Unlike the other two, this entry is optional and may stay null.
    m_exForm = reinterpret_cast<ExFormFn>(::dlsym(m_handle, "Ex_F_RAnteMortemV3"));
    // The destructor doesn't run for an object whose constructor throws, so the handle has to be
    // closed here.
    if (!m_dbSync || !m_libExit) {
        ::dlclose(m_handle);
        throw Error(QStringLiteral("A biblioteca %1 não exporta DBSync e LibExit.").arg(path));
    }
}

// Closes the library without calling LibExit, so that call has to come earlier; the function
// pointers must not be used afterwards.
Plugin::~Plugin() {
    if (m_handle)
        ::dlclose(m_handle);
}

QString defaultPluginPath() {
    const QDir programDir(QCoreApplication::applicationDirPath());
    // Installed: the plug-in's private folder in the library folder. In the build tree: lib
    // beside bin.
    const QString installed = programDir.absoluteFilePath(QStringLiteral(KORVA_INSTALLED_PLUGIN));
    if (QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    // Returned without checking that it exists; a missing file shows up when Plugin tries to load
    // it.
    return programDir.absoluteFilePath(QStringLiteral("../lib/libkorva_antemortem.so"));
}

} // namespace korva::host
