#include "SqliteSession.h"

#include "DbError.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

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
    if (!probe.exec(QStringLiteral("select count(*) from main.sqlite_master")))
        throw DbError(QStringLiteral("O arquivo %1 não é um banco de dados utilizável: %2")
                          .arg(db.databaseName(), probe.lastError().text()),
                      probe.lastError().nativeErrorCode());
    probe.finish();
    QSqlQuery list(db);
    if (!list.exec(QStringLiteral("pragma database_list")))
        throw DbError(list.lastError().text(), list.lastError().nativeErrorCode());
    QStringList attached;
    while (list.next())
        attached << list.value(1).toString().toLower();
    list.finish();

    const QString mainFile = db.databaseName();
    for (const QString& schema : schemaNames()) {
        if (attached.contains(schema))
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
            throw DbError(QStringLiteral("Não foi possível anexar o esquema %1 (%2): %3")
                              .arg(schema.toUpper(), file, attach.lastError().text()),
                          attach.lastError().nativeErrorCode());
        }
    }

    QSqlDriver* driver = db.driver();
    if (!driver->property("korva_session_routines").toBool()) {
        registerFunctions(handleOf(db));
        driver->setProperty("korva_session_routines", true);
    }
}

} // namespace korva::db::sqlite
