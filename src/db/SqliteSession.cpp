#include "SqliteSession.h"

#include "DbError.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <optional>

namespace korva::db::sqlite {

namespace {

// Session state of the package routines, one per connection, freed with it.
struct SessionState {
    bool hasCompany = false;
    double company = 0;
    QString dateFormat; // empty until the NLS routine ran
};

SessionState* stateOf(sqlite3_context* ctx) {
    return static_cast<SessionState*>(sqlite3_user_data(ctx));
}

// KORVA.SET_NLS_PARAMETERS: the suite's session formats (day/month/year dates).
void setNlsParameters(sqlite3_context* ctx, int, sqlite3_value**) {
    stateOf(ctx)->dateFormat = QStringLiteral("DD/MM/YYYY");
    sqlite3_result_null(ctx);
}

// KORVA.PKG_KORVA.SET_EMPRESA: keeps the session's current company.
void setEmpresa(sqlite3_context* ctx, int, sqlite3_value** argv) {
    SessionState* s = stateOf(ctx);
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        s->hasCompany = false;
    } else {
        s->hasCompany = true;
        s->company = sqlite3_value_double(argv[0]);
    }
    sqlite3_result_null(ctx);
}

// KORVA.PKG_KORVA.Get_Empresa: the session's current company, null before it was set.
void getEmpresa(sqlite3_context* ctx, int, sqlite3_value**) {
    const SessionState* s = stateOf(ctx);
    if (s->hasCompany)
        sqlite3_result_double(ctx, s->company);
    else
        sqlite3_result_null(ctx);
}

// --- Routines that read and write the connection's own tables ---------------------------

// Runs one statement on the connection of a routine; false (with the error set on the
// routine's result) when it fails.
bool execOn(sqlite3_context* ctx, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(sqlite3_context_db_handle(ctx), sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    sqlite3_result_error(ctx, error ? error : "erro desconhecido", -1);
    sqlite3_free(error);
    return false;
}

// The first column of the first row of a statement with one text parameter, or a null
// QString when there is no row. Sets the routine's error and gives nullopt on failure.
std::optional<QString> firstText(sqlite3_context* ctx, const char* sql, const QByteArray& arg) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3* db = sqlite3_context_db_handle(ctx);
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
        return std::nullopt;
    }
    sqlite3_bind_text(stmt, 1, arg.constData(), static_cast<int>(arg.size()), SQLITE_TRANSIENT);
    QString value;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        value = QString::fromUtf8(text ? text : "");
    } else if (rc != SQLITE_DONE) {
        sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
        sqlite3_finalize(stmt);
        return std::nullopt;
    }
    sqlite3_finalize(stmt);
    return value;
}

// KORVA.PKG_ERRO.MENSAGEM_ERRO: the suite's message for a raw error text. The message of the
// first code in the text (an upper-case prefix, a dash and five digits, such as ORA-00001)
// that korva.mensagem_erro knows; else that of the longest part of the text that
// korva.mensagem_erro_banco knows (SQLite's own texts); else a generic message. Never null.
void mensagemErro(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const QByteArray texto(raw ? raw : "");
    static const QRegularExpression code(QStringLiteral("[A-Z]{2,10}-[0-9]{5}"));
    for (const QRegularExpressionMatch& m : code.globalMatch(QString::fromUtf8(texto))) {
        const std::optional<QString> mensagem =
            firstText(ctx,
                      "select mensagem from korva.mensagem_erro where codigo = ?1 and "
                      "mensagem <> ''",
                      m.captured().toUtf8());
        if (!mensagem)
            return;
        if (!mensagem->isEmpty()) {
            sqlite3_result_text(ctx, mensagem->toUtf8().constData(), -1, SQLITE_TRANSIENT);
            return;
        }
    }
    const std::optional<QString> mensagem =
        firstText(ctx,
                  "select mensagem from korva.mensagem_erro_banco where instr(?1, trecho) > 0 "
                  "and trecho <> '' and mensagem <> '' order by length(trecho) desc, trecho "
                  "limit 1",
                  texto);
    if (!mensagem)
        return;
    const QByteArray result =
        !mensagem->isEmpty()
            ? mensagem->toUtf8()
            : QByteArrayLiteral("Não foi possível concluir a operação.\nSe o problema "
                                "continuar, copie as informações técnicas (botão direito sobre "
                                "esta mensagem) e envie-as ao suporte.");
    sqlite3_result_text(ctx, result.constData(), static_cast<int>(result.size()), SQLITE_TRANSIENT);
}

// KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.GRAVA_INCONSISTENCIA: writes the pending accounting
// inconsistencies into korva_fis.inconsistencia_contabilizacao.
void gravaInconsistencia(sqlite3_context* ctx, int, sqlite3_value**) {
    if (execOn(ctx, "insert into korva_fis.inconsistencia_contabilizacao "
                    "(codigo_empresa, data, chave, especie, documento, descricao_erro) "
                    "select codigo_empresa, data, chave, especie, documento, descricao_erro "
                    "from korva_fis.inconsistencia_contabil_pendente order by id_inconsistencia"))
        sqlite3_result_null(ctx);
}

// KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.ZERA_INCONSISTENCIA: forgets the pending list.
void zeraInconsistencia(sqlite3_context* ctx, int, sqlite3_value**) {
    if (execOn(ctx, "delete from korva_fis.inconsistencia_contabil_pendente"))
        sqlite3_result_null(ctx);
}

// KORVA_FIS.PKG_CONTABILIZACAO_ONLINE.VALIDA: the online accounting's check of an operation;
// refuses it with a text holding CTB_ONLINE while inconsistencies are pending.
void contabilizacaoOnlineValida(sqlite3_context* ctx, int, sqlite3_value**) {
    const std::optional<QString> pendente = firstText(
        ctx,
        "select 1 from korva_fis.inconsistencia_contabil_pendente where ?1 is not null limit 1",
        QByteArrayLiteral("x"));
    if (!pendente)
        return;
    if (!pendente->isNull()) {
        sqlite3_result_error(ctx,
                             "KORVA-20950: CTB_ONLINE - Contabilização online recusada: existem "
                             "inconsistências contábeis pendentes.",
                             -1);
        return;
    }
    sqlite3_result_null(ctx);
}

// True when SQLite refused a statement because another connection holds the file locked
// (SQLITE_BUSY after the driver's busy timeout, or SQLITE_LOCKED), not because of the file.
bool lockedByAnother(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff; // extended codes keep it low
    return ok && (code == SQLITE_BUSY || code == SQLITE_LOCKED);
}

// The message for a file that another program keeps locked: what to do about it, since the
// file itself is fine.
DbError lockedError(const QString& what, const QSqlError& error) {
    return DbError(QStringLiteral("%1 está bloqueado por outro programa que o está usando (%2). "
                                  "Tente de novo quando esse programa terminar.")
                       .arg(what, error.databaseText().trimmed()),
                   error.nativeErrorCode());
}

void freeState(void* p) {
    delete static_cast<SessionState*>(p);
}

sqlite3* handleOf(const QSqlDatabase& db) {
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw DbError(QStringLiteral("A conexão não expõe o handle do SQLite."));
    sqlite3* handle = *static_cast<sqlite3* const*>(v.constData());
    if (!handle)
        throw DbError(QStringLiteral("A conexão SQLite não está aberta."));
    return handle;
}

void registerFunctions(sqlite3* handle) {
    auto* state = new SessionState;
    // The first registration owns the state: SQLite calls freeState when that function
    // is replaced or the connection closes.
    struct Fn {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    };
    static constexpr Fn fns[] = {
        {"korva_set_nls_parameters", 0, setNlsParameters},
        {"korva_pkg_korva_set_empresa", 1, setEmpresa},
        {"korva_pkg_korva_get_empresa", 0, getEmpresa},
        {"korva_pkg_erro_mensagem_erro", 1, mensagemErro},
        {"korva_fis_pkg_inconsistencia_contabil_grava_inconsistencia", 0, gravaInconsistencia},
        {"korva_fis_pkg_inconsistencia_contabil_zera_inconsistencia", 0, zeraInconsistencia},
        {"korva_fis_pkg_contabilizacao_online_valida", 0, contabilizacaoOnlineValida},
    };
    bool first = true;
    for (const Fn& f : fns) {
        const int rc = sqlite3_create_function_v2(handle, f.name, f.args, SQLITE_UTF8, state, f.fn,
                                                  nullptr, nullptr, first ? freeState : nullptr);
        if (rc != SQLITE_OK) {
            if (first)
                delete state;
            throw DbError(QStringLiteral("Não foi possível registrar a rotina %1: %2")
                              .arg(QLatin1String(f.name), QString::fromUtf8(sqlite3_errstr(rc))),
                          QString::number(rc));
        }
        first = false;
    }
}

} // namespace

QStringList schemaNames() {
    return {QStringLiteral("korva"), QStringLiteral("korva_fis"), QStringLiteral("korva_pec"),
            QStringLiteral("korva_ven")};
}

QString schemaFile(const QString& mainFile, const QString& schema) {
    QString stem = mainFile;
    if (stem.endsWith(QLatin1String(".db")))
        stem.chop(3);
    return stem + u'.' + schema + QStringLiteral(".db");
}

void prepareSession(QSqlDatabase& db, bool createMissing) {
    if (!db.isOpen())
        throw DbError(QStringLiteral("A conexão SQLite não está aberta."));
    // Opening never reads the file; reading its catalogue tells a database from any
    // other file.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("select count(*) from main.sqlite_master"))) {
        // A lock held by another program is no fault of the file.
        if (lockedByAnother(probe.lastError()))
            throw lockedError(QStringLiteral("O banco de dados %1").arg(db.databaseName()),
                              probe.lastError());
        throw DbError(QStringLiteral("O arquivo %1 não é um banco de dados utilizável: %2")
                          .arg(db.databaseName(), probe.lastError().text()),
                      probe.lastError().nativeErrorCode());
    }
    probe.finish();

    // A schema attached already (by the host, or at an earlier adoption of the same
    // connection) is asked of the connection itself, without a statement.
    sqlite3* const handle = handleOf(db);
    const QString mainFile = db.databaseName();
    for (const QString& schema : schemaNames()) {
        if (sqlite3_db_filename(handle, schema.toUtf8().constData()))
            continue;
        const QString file = schemaFile(mainFile, schema);
        if (!createMissing && !QFileInfo::exists(file)) {
            throw DbError(QStringLiteral("O banco de dados %1 não tem o esquema %2 (arquivo %3 "
                                         "não encontrado).")
                              .arg(mainFile, schema.toUpper(), file));
        }
        QSqlQuery attach(db);
        attach.prepare(QStringLiteral("attach database ? as ") + schema);
        attach.addBindValue(file);
        if (!attach.exec()) {
            if (lockedByAnother(attach.lastError()))
                throw lockedError(QStringLiteral("O esquema %1 (%2)").arg(schema.toUpper(), file),
                                  attach.lastError());
            throw DbError(QStringLiteral("Não foi possível anexar o esquema %1 (%2): %3")
                              .arg(schema.toUpper(), file, attach.lastError().text()),
                          attach.lastError().nativeErrorCode());
        }
    }

    if (!hasFunction(handle, "select korva_pkg_korva_get_empresa()"))
        registerFunctions(handle);
}

bool hasFunction(sqlite3* handle, const char* call) {
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(handle, call, -1, &statement, nullptr);
    sqlite3_finalize(statement);
    return rc == SQLITE_OK;
}

} // namespace korva::db::sqlite
