/*
 * Sets up the library's database connection and its session state. The constructor loads the
 * deployment settings, fills Database1's parameters and installs the connect handlers; after a
 * connection, Database1AfterConnect enables the role, sets the NLS parameters and then selects the
 * company. The free functions at the end work on the shared alias instead of the module's member:
 * one collects the handed-over session parameters, the other switches the company.
 */
#include "DataModuleLibrary.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "platform/Error.h"
#include "platform/FormatSettings.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>

namespace korva::shell {

namespace {

const QString kHandOverPrefix = QStringLiteral("*BDE*");

// Compares against ASCII ranges, so accented letters, blanks, quotes and punctuation all fail.
bool isAlphanumeric(const QString& s) {
    for (const QChar c : s)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}

} // namespace

TDataModule_Library* DataModule_Library = nullptr;

TDataModule_Library::TDataModule_Library(QObject* owner)
    : QObject(owner) {
    setObjectName(QStringLiteral("DataModule_Library"));
    siLangDispatcher_Main.setObjectName(QStringLiteral("siLangDispatcher_Main"));
    forms::LanguageDispatcher::setMain(&siLangDispatcher_Main);
    const DeploymentSettings settings = DeploymentSettings::load();
    Database1.setDriverName(settings.driver);
    Database1.setParams(designTimeParams(settings));
    // Kept in a member because the role is enabled only after a connection, when the local
    // `settings` is long gone.
    m_rolePassword = settings.rolePassword;
    // Settings that must not be used (an open file holding a password) stop a connection of
    // the library's own with their message, not the library's start.
    if (!settings.problem.isEmpty())
        Database1.beforeConnect = [problem = settings.problem](db::Database&) {
            throw Error(problem);
        };
    Database1.afterConnect = [this](db::Database& sender) { Database1AfterConnect(sender); };
    DataModuleCreate(this);
}

TDataModule_Library::~TDataModule_Library() {
    // The handlers are dropped while all members still exist; afterConnect holds `this` and reads
    // m_rolePassword, so it must not run once destruction of the members has begun.
    Database1.beforeConnect = nullptr;
    Database1.afterConnect = nullptr;
}

// Builds NAME=value lines. DEFAULT COMPANY is read back by name in Database1AfterConnect, so
// renaming it here means changing it there too.
QStringList TDataModule_Library::designTimeParams(const DeploymentSettings& s) {
    return {
        QStringLiteral("SERVER NAME=") + s.serverName,
        QStringLiteral("NET PROTOCOL=TNS"),
        QStringLiteral("OPEN MODE=READ/WRITE"),
        QStringLiteral("SCHEMA CACHE SIZE=8"),
        QStringLiteral("LANGDRIVER=BLLT1PT0"),
        QStringLiteral("SQLQRYMODE=SERVER"),
        QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("SCHEMA CACHE TIME=-1"),
        QStringLiteral("MAX ROWS=-1"),
        QStringLiteral("BATCH COUNT=200"),
        QStringLiteral("ENABLE SCHEMA CACHE=FALSE"),
        QStringLiteral("SCHEMA CACHE DIR="),
        QStringLiteral("ENABLE BCD=FALSE"),
        QStringLiteral("ENABLE INTEGERS=FALSE"),
        QStringLiteral("LIST SYNONYMS=NONE"),
        QStringLiteral("ROWSET SIZE=20"),
        QStringLiteral("BLOBS TO CACHE=6144"),
        QStringLiteral("BLOB SIZE=8192"),
        QStringLiteral("USER NAME=") + s.userName,
        QStringLiteral("PASSWORD=") + s.password,
        QStringLiteral("DEFAULT COMPANY=1"),
    };
}

// The translation file is optional: if it is absent or fails to load, the localizer is not
// activated and start-up goes on. The path is built from the executable's directory, so the
// current directory has no effect.
void TDataModule_Library::DataModuleCreate(QObject*) {
    const QString path =
        QDir(platform::executableDir()).filePath(QString::fromLatin1(kTranslationFile));
    if (!QFileInfo::exists(path))
        return;
    if (!cxLocalizer.loadFromFile(path))
        return;
    cxLocalizer.selectLanguage(1);
    cxLocalizer.setActive(true);
}

void TDataModule_Library::Database1AfterConnect(db::Database& sender) {
    db::Query q(sender);
    const db::Dialect& dialect = sender.dialect();

    const QString enableRole = dialect.statement(db::Stmt::EnableRole);
    // A dialect with no role statement returns empty text, and the step is skipped. A statement
    // without the "senha" parameter runs as it is, with no password check.
    if (!enableRole.isEmpty()) {
        q.setSql(enableRole);
        if (db::Param* p = q.findParam(QStringLiteral("senha"))) {
            // The password becomes part of a role clause on the server: only letters and
            // digits are admitted, and it never appears in the error.
            if (!isAlphanumeric(m_rolePassword))
                throw db::DbError(QStringLiteral("A senha do papel do banco de dados configurada "
                                                 "é inválida: use apenas letras e dígitos."));
            p->setAsString(m_rolePassword);
        }
        q.execSql();
    }

    q.setSql(dialect.statement(db::Stmt::SetNlsParameters));
    q.execSql();

    bool ok = false;
    double company =
        platform::parseNumber(sender.paramValue(QStringLiteral("DEFAULT COMPANY")), &ok);
    // Text that is not a number selects company 1; "DEFAULT COMPANY=7" selects 7.
    if (!ok)
        company = 1;
    q.setSql(dialect.statement(db::Stmt::SetEmpresa));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(company);
    q.execSql();
}

// Returns one name=value line per row, joined by CR LF with none at the end; no rows give an empty
// string. The HandOverDelete statement runs after the read, so the caller should keep the result
// and not count on a second call returning it.
QString ObterParametrosSessao() {
    db::Query q{QString::fromLatin1(db::Database::kSharedAlias)};
    const db::Dialect& dialect = q.database().dialect();
    q.setSql(dialect.statement(db::Stmt::HandOverRead));
    q.open();
    QStringList lines;
    const db::Field name = q.fieldByName(QStringLiteral("name"));
    const db::Field value = q.fieldByName(QStringLiteral("c_value"));
    while (!q.eof()) {
        QString n = name.asString();
        // Removes the marker wherever it occurs in the name: "*BDE*X" with value 5 gives "X=5".
        n.remove(kHandOverPrefix, Qt::CaseSensitive);
        lines << n + u'=' + value.asString();
        q.next();
    }
    // The same query object is reused for the delete, so the result set is closed before its SQL
    // is replaced.
    q.close();
    q.setSql(dialect.statement(db::Stmt::HandOverDelete));
    q.execSql();
    return lines.join(QStringLiteral("\r\n"));
}

// Runs the same statement as Database1AfterConnect, but with the caller's company. It does not
// touch the DEFAULT COMPANY parameter, so a later connection of Database1 starts from that
// parameter again.
void SetEmpresa(double codigo_empresa) {
    db::Query q{QString::fromLatin1(db::Database::kSharedAlias)};
    q.setSql(q.database().dialect().statement(db::Stmt::SetEmpresa));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(codigo_empresa);
    q.execSql();
}

} // namespace korva::shell
