#include "Dialect.h"

#include "DbError.h"
#include "SqliteSession.h"

#include <QDate>
#include <QDateTime>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace korva::db {

using namespace Qt::StringLiterals;

namespace {

// Case folding for searches on SQLite: every letter, as Oracle's UPPER and LOWER fold them.
// A null stays null; a number folds as its text, as SQLite's own upper() does.
template <bool ToUpper> void foldCase(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = static_cast<const char16_t*>(sqlite3_value_text16(argv[0]));
    const int bytes = sqlite3_value_bytes16(argv[0]);
    const QString in = QString::fromUtf16(text, bytes / 2);
    const QString out = ToUpper ? in.toUpper() : in.toLower();
    sqlite3_result_text16(ctx, out.utf16(), static_cast<int>(out.size() * 2), SQLITE_TRANSIENT);
}

// An ordered concatenation for SQLite before 3.44, whose group_concat takes no ORDER BY:
// korva_ordered_concat(x, separator) joins the group's non-null values as group_concat
// does, in the order ORDER BY x gives (numbers first, by value; then text, byte by byte,
// as the BINARY collation; then blobs), whatever order the rows come in. NULL when the
// group has no value.
struct OrderedConcat {
    std::vector<sqlite3_value*> values;
    QByteArray separator;
};

int valueClass(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return 0;
    case SQLITE_TEXT:
        return 1;
    default:
        return 2;
    }
}

int compareBytes(sqlite3_value* a, sqlite3_value* b, bool text) {
    const void* pa = text ? static_cast<const void*>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
    const int na = sqlite3_value_bytes(a);
    const void* pb = text ? static_cast<const void*>(sqlite3_value_text(b)) : sqlite3_value_blob(b);
    const int nb = sqlite3_value_bytes(b);
    const int common = std::min(na, nb);
    const int c = common > 0 ? std::memcmp(pa, pb, static_cast<size_t>(common)) : 0;
    return c != 0 ? c : (na < nb ? -1 : (na > nb ? 1 : 0));
}

bool orderedBefore(sqlite3_value* a, sqlite3_value* b) {
    const int ca = valueClass(a);
    const int cb = valueClass(b);
    if (ca != cb)
        return ca < cb;
    if (ca == 0) {
        if (sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER)
            return sqlite3_value_int64(a) < sqlite3_value_int64(b);
        // Long double holds every 64-bit integer exactly, so a large integer and a real
        // compare by value, as SQLite compares them.
        const auto asLong = [](sqlite3_value* v) {
            return sqlite3_value_type(v) == SQLITE_INTEGER
                       ? static_cast<long double>(sqlite3_value_int64(v))
                       : static_cast<long double>(sqlite3_value_double(v));
        };
        return asLong(a) < asLong(b);
    }
    return compareBytes(a, b, ca == 1) < 0;
}

void orderedConcatStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto** slot = static_cast<OrderedConcat**>(sqlite3_aggregate_context(ctx, sizeof(void*)));
    if (!slot) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    try {
        if (!*slot) {
            *slot = new OrderedConcat;
            // The first row's separator is the group's; a null one joins without a gap.
            if (sqlite3_value_type(argv[1]) != SQLITE_NULL)
                (*slot)->separator =
                    QByteArray(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                               sqlite3_value_bytes(argv[1]));
        }
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
            return;
        (*slot)->values.reserve((*slot)->values.size() + 1);
        sqlite3_value* copy = sqlite3_value_dup(argv[0]);
        if (!copy) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
        (*slot)->values.push_back(copy);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    }
}

void orderedConcatFinal(sqlite3_context* ctx) {
    auto** slot = static_cast<OrderedConcat**>(sqlite3_aggregate_context(ctx, 0));
    if (!slot || !*slot) {
        sqlite3_result_null(ctx);
        return;
    }
    std::unique_ptr<OrderedConcat> state(*slot);
    *slot = nullptr;
    if (state->values.empty()) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto freeValues = qScopeGuard([&] {
        for (sqlite3_value* v : state->values)
            sqlite3_value_free(v);
    });
    try {
        std::stable_sort(state->values.begin(), state->values.end(), orderedBefore);
        QByteArray out;
        for (size_t i = 0; i < state->values.size(); ++i) {
            if (i > 0)
                out += state->separator;
            sqlite3_value* v = state->values[i];
            out.append(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                       sqlite3_value_bytes(v));
        }
        sqlite3_result_text64(ctx, out.constData(), static_cast<sqlite3_uint64>(out.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    }
}

// The data type of a column that SQLite declares, as PostgreSQL types a column declared
// so: DATE a date; DATETIME and TIMESTAMP (with or without precision or time zone) a date
// and time; the integer, floating-point and decimal names numbers; BOOLEAN a Boolean.
// Qt's driver knows only "integer", "int", "double", "float", "real", "numeric...",
// "blob" and "bool...", and reads any other name, "date" and "double precision" among
// them, as text. Nothing for the names left to the driver (text, varchar, blob...).
std::optional<QMetaType> declaredType(const char* declared) {
    QString name = QString::fromUtf8(declared).toUpper();
    if (const qsizetype paren = name.indexOf(u'('); paren >= 0)
        name.truncate(paren);
    name = name.simplified();
    if (name == u"DATE")
        return QMetaType::fromType<QDate>();
    if (name == u"DATETIME" || name.startsWith(u"TIMESTAMP"))
        return QMetaType::fromType<QDateTime>();
    static const QStringList int32 = {u"INTEGER"_s,  u"INT"_s,     u"INT4"_s,     u"INT2"_s,
                                      u"SMALLINT"_s, u"TINYINT"_s, u"MEDIUMINT"_s};
    if (int32.contains(name))
        return QMetaType::fromType<int>();
    if (name == u"BIGINT" || name == u"INT8")
        return QMetaType::fromType<qlonglong>();
    static const QStringList floating = {u"DOUBLE"_s,  u"DOUBLE PRECISION"_s, u"FLOAT"_s,
                                         u"FLOAT4"_s,  u"FLOAT8"_s,           u"REAL"_s,
                                         u"NUMERIC"_s, u"DECIMAL"_s};
    if (floating.contains(name))
        return QMetaType::fromType<double>();
    if (name == u"BOOLEAN" || name == u"BOOL")
        return QMetaType::fromType<bool>();
    return std::nullopt;
}

// The library's own SQL functions on an SQLite connection: case folding for searches and the
// ordered concatenation of the report statements.
void registerLibraryFunctions(QSqlDatabase& db) {
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw DbError(QStringLiteral("A conexão não expõe o handle do SQLite."));
    sqlite3* handle = *static_cast<sqlite3* const*>(v.constData());
    // Registered last below, so present only when all are.
    if (sqlite::hasFunction(handle, "select korva_ordered_concat(null, '')"))
        return;
    const auto check = [](int rc, const char* name) {
        if (rc != SQLITE_OK)
            throw DbError(QStringLiteral("Não foi possível registrar a rotina %1: %2")
                              .arg(QLatin1String(name), QString::fromUtf8(sqlite3_errstr(rc))),
                          QString::number(rc));
    };
    struct Fn {
        const char* name;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    };
    static constexpr Fn fns[] = {{"korva_upper", foldCase<true>}, {"korva_lower", foldCase<false>}};
    for (const Fn& f : fns)
        check(sqlite3_create_function_v2(handle, f.name, 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC,
                                         nullptr, f.fn, nullptr, nullptr, nullptr),
              f.name);
    check(sqlite3_create_function_v2(handle, "korva_ordered_concat", 2,
                                     SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                                     orderedConcatStep, orderedConcatFinal, nullptr),
          "korva_ordered_concat");
}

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
    QString limitClause(const QString& param) const override {
        return QStringLiteral("FETCH FIRST :%1 ROWS ONLY").arg(param);
    }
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
            // The time of the reading, as SYSDATE: localtimestamp is the transaction's start,
            // and the host keeps transactions open. Whole seconds, cut as SYSDATE cuts them,
            // as a wall-clock time in the session's time zone.
            return QStringLiteral("select cast(date_trunc('second', clock_timestamp()) as "
                                  "timestamp(0)) \"Data\"");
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
    QString searchColumn(const QString& column, CaseFold fold, bool asText) const override {
        // upper() and LIKE take text only; Oracle converts a number by itself.
        return Dialect::searchColumn(
            asText ? QStringLiteral("CAST(%1 AS text)").arg(column) : column, fold, false);
    }
    QString likeValue(const QString& likePattern) const override {
        QString value = likePattern;
        value.replace(u'\\', QStringLiteral("\\\\"));
        return value;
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
            // 'now' is the time of the statement, the process's local wall clock.
            return QStringLiteral("select datetime('now', 'localtime') \"Data\"");
        case Stmt::CompanyName:
            return QStringLiteral(
                "select RAZAO_SOCIAL NOME from KORVA_FIS.EMPRESA WHERE Codigo_Empresa=:empresa");
        }
        return {};
    }
    QString fromDual() const override { return {}; }
    bool nullsSortFirst() const override { return true; }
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
    QString searchColumn(const QString& column, CaseFold fold, bool) const override {
        switch (fold) {
        case CaseFold::Upper:
            return QStringLiteral("korva_upper(%1)").arg(column);
        case CaseFold::Lower:
            return QStringLiteral("korva_lower(%1)").arg(column);
        case CaseFold::None:
            break;
        }
        return column;
    }
    QString patternOperator() const override { return QStringLiteral("GLOB"); }
    QString patternValue(const QString& likePattern) const override {
        // GLOB counts letter case; its wildcards are * and ?, and [x] matches x alone.
        QString glob;
        glob.reserve(likePattern.size());
        for (const QChar c : likePattern) {
            switch (c.unicode()) {
            case u'%':
                glob += u'*';
                break;
            case u'_':
                glob += u'?';
                break;
            case u'*':
            case u'?':
            case u'[':
                glob += u'[';
                glob += c;
                glob += u']';
                break;
            default:
                glob += c;
            }
        }
        return glob;
    }
    QList<ResultColumn> resultColumns(const QSqlQuery& result) const override {
        QList<ResultColumn> columns = Dialect::resultColumns(result);
        const QVariant handle = result.result()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
            throw DbError(QStringLiteral("A consulta não expõe o handle do SQLite."));
        sqlite3_stmt* statement = *static_cast<sqlite3_stmt* const*>(handle.constData());
        if (!statement)
            throw DbError(QStringLiteral("A consulta não expõe o handle do SQLite."));
        for (int i = 0; i < columns.size(); ++i) {
            ResultColumn& column = columns[i];
            const char* declared = sqlite3_column_decltype(statement, i);
            if (!declared) {
                column.declared = false;
                column.datesAsText = true;
            } else if (const std::optional<QMetaType> type = declaredType(declared)) {
                column.type = *type;
                const int id = type->id();
                column.datesAsText = id == QMetaType::QDate || id == QMetaType::QDateTime;
            }
        }
        return columns;
    }
    void prepareConnection(QSqlDatabase& db) const override {
        sqlite::prepareSession(db);
        registerLibraryFunctions(db);
    }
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

QList<ResultColumn> Dialect::resultColumns(const QSqlQuery& result) const {
    const QSqlRecord record = result.record();
    QList<ResultColumn> columns;
    columns.reserve(record.count());
    for (int i = 0; i < record.count(); ++i)
        columns << ResultColumn{record.field(i).metaType()};
    return columns;
}

QString Dialect::searchColumn(const QString& column, CaseFold fold, bool) const {
    switch (fold) {
    case CaseFold::Upper:
        return QStringLiteral("UPPER(%1)").arg(column);
    case CaseFold::Lower:
        return QStringLiteral("LOWER(%1)").arg(column);
    case CaseFold::None:
        break;
    }
    return column;
}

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
