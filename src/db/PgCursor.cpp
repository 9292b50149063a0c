#include "PgCursor_p.h"

#include "DbError.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>

#include <libpq-fe.h>

#include <dlfcn.h>
#include <poll.h>

#include <vector>

namespace korva::db {

namespace {

// libpq's calls, taken from the library that Qt's PostgreSQL driver loaded. Linking it in
// would load libpq and its own dependencies into every host, also those on SQLite.
struct LibPq {
    decltype(&::PQstatus) status = nullptr;
    decltype(&::PQtransactionStatus) transactionStatus = nullptr;
    decltype(&::PQexec) exec = nullptr;
    decltype(&::PQexecParams) execParams = nullptr;
    decltype(&::PQgetResult) getResult = nullptr;
    decltype(&::PQresultStatus) resultStatus = nullptr;
    decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&::PQresultErrorField) resultErrorField = nullptr;
    decltype(&::PQerrorMessage) errorMessage = nullptr;
    decltype(&::PQntuples) ntuples = nullptr;
    decltype(&::PQclear) clear = nullptr;
    decltype(&::PQconsumeInput) consumeInput = nullptr;
    decltype(&::PQsocket) socket = nullptr;
    decltype(&::PQisBusy) isBusy = nullptr;
    decltype(&::PQsetNoticeProcessor) setNoticeProcessor = nullptr;
    bool loaded = false;
};

const LibPq& libpq() {
    static const LibPq pq = [] {
        LibPq l;
        void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            lib = dlopen("libpq.so.5", RTLD_NOW);
        if (!lib)
            return l;
        auto get = [lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        l.loaded = get(l.status, "PQstatus") && get(l.transactionStatus, "PQtransactionStatus") &&
                   get(l.exec, "PQexec") && get(l.execParams, "PQexecParams") &&
                   get(l.getResult, "PQgetResult") && get(l.resultStatus, "PQresultStatus") &&
                   get(l.resultErrorMessage, "PQresultErrorMessage") &&
                   get(l.resultErrorField, "PQresultErrorField") &&
                   get(l.errorMessage, "PQerrorMessage") && get(l.ntuples, "PQntuples") &&
                   get(l.clear, "PQclear") && get(l.consumeInput, "PQconsumeInput") &&
                   get(l.socket, "PQsocket") && get(l.isBusy, "PQisBusy") &&
                   get(l.setNoticeProcessor, "PQsetNoticeProcessor");
        return l;
    }();
    return pq;
}

// PostgreSQL type OIDs of the parameters whose type the value itself fixes.
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kFloat8 = 701;
constexpr Oid kDate = 1082;
constexpr Oid kTime = 1083;
constexpr Oid kTimestamp = 1114;
constexpr Oid kTimestampTz = 1184;

// The libpq connection of an open PostgreSQL driver, whatever its state. The handle's type
// is looked at first: a connection of another driver never loads libpq.
PGconn* connectionOf(const QSqlDriver* driver) {
    if (!driver || !driver->isOpen())
        return nullptr;
    const QVariant h = driver->handle();
    // Qt names the handle's type after the struct behind libpq's typedef.
    if (!h.isValid() ||
        (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    if (!libpq().loaded)
        return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

PGconn* handleOf(const QSqlDatabase& db) {
    if (!db.isValid())
        return nullptr;
    PGconn* conn = connectionOf(db.driver());
    return conn && libpq().status(conn) == CONNECTION_OK ? conn : nullptr;
}

struct Results {
    PGresult* r = nullptr;
    explicit Results(PGresult* res)
        : r(res) {}
    ~Results() { libpq().clear(r); }
    Results(const Results&) = delete;
    Results& operator=(const Results&) = delete;
    bool ok(ExecStatusType wanted) const { return r && libpq().resultStatus(r) == wanted; }
};

// One value as a server parameter: text, except bytea (binary). Text values go untyped,
// as a quoted literal would; numbers, dates and times carry their type so that a
// parameter the statement gives no type to still has one.
struct ServerParam {
    QByteArray data;
    Oid type = 0;
    bool null = false;
    bool binary = false;
};

ServerParam serverParam(const QVariant& v) {
    ServerParam p;
    if (v.isNull()) {
        p.null = true;
        return p;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        p.data = v.toBool() ? "t" : "f";
        p.type = kBool;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
        p.data = QByteArray::number(v.toLongLong());
        p.type = kInt8;
        break;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        p.data = QByteArray::number(v.toULongLong());
        break; // may exceed int8: left to the statement, as a literal would be
    case QMetaType::Double:
    case QMetaType::Float:
        p.data = QByteArray::number(v.toDouble(), 'g', 17);
        p.type = kFloat8;
        break;
    case QMetaType::QDate:
        p.data = v.toDate().toString(Qt::ISODate).toLatin1();
        p.type = kDate;
        break;
    case QMetaType::QTime:
        p.data = v.toTime().toString(Qt::ISODateWithMs).toLatin1();
        p.type = kTime;
        break;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (dt.timeSpec() == Qt::LocalTime) {
            p.data = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
            p.type = kTimestamp;
        } else {
            p.data = dt.toString(Qt::ISODateWithMs).toLatin1();
            p.type = kTimestampTz;
        }
        break;
    }
    case QMetaType::QByteArray:
        p.data = v.toByteArray();
        p.type = kBytea;
        p.binary = true;
        break;
    default:
        p.data = v.toString().toUtf8();
        break;
    }
    return p;
}

DbError serverError(PGconn* conn, const PGresult* r, const QString& statement) {
    QString text =
        QString::fromUtf8(r ? libpq().resultErrorMessage(r) : libpq().errorMessage(conn));
    const QString code =
        r ? QString::fromLatin1(libpq().resultErrorField(r, PG_DIAG_SQLSTATE)) : QString();
    return DbError(text.trimmed(), code, statement);
}

} // namespace

QString lostPgConnection(const QSqlDriver* driver) {
    PGconn* pg = connectionOf(driver);
    if (!pg)
        return {};
    // Reads whatever the server sent meanwhile, without waiting: a server that stopped or
    // ended the session said why and closed its end, and reading up to that end turns the
    // connection bad here. Anything else that came (a notice) stays for libpq to hand on.
    for (int reads = 0; reads < 16 && libpq().status(pg) == CONNECTION_OK; ++reads) {
        pollfd socket{libpq().socket(pg), POLLIN, 0};
        if (socket.fd < 0 || ::poll(&socket, 1, 0) <= 0)
            break;
        libpq().consumeInput(pg);
    }
    if (libpq().status(pg) == CONNECTION_OK)
        return {};
    // The server's last word (its FATAL message) came between statements, which libpq hands
    // to the connection's notice processor when it parses it: by default printed on the
    // error output. Taken here as the reason instead, and the connection, which serves no
    // more, kept quiet from now on.
    QString said;
    libpq().setNoticeProcessor(
        pg,
        [](void* into, const char* message) {
            *static_cast<QString*>(into) += QString::fromUtf8(message);
        },
        &said);
    libpq().isBusy(pg); // parses what arrived
    libpq().setNoticeProcessor(
        pg, [](void*, const char*) {}, nullptr);
    QString reason = said.simplified();
    if (reason.isEmpty())
        reason = QString::fromUtf8(libpq().errorMessage(pg)).simplified();
    return reason.isEmpty() ? QStringLiteral("o servidor encerrou a conexão") : reason;
}

bool pgDriverClosed(const QSqlDriver* driver) {
    return driver && driver->dbmsType() == QSqlDriver::PostgreSQL && !driver->isOpen();
}

DbError connectionLostError(const QString& reason) {
    return DbError(QStringLiteral("A conexão com o servidor do banco de dados foi perdida (o "
                                  "servidor parou ou encerrou a sessão): %1")
                       .arg(reason));
}

PgCursor::PgCursor(const QSqlDatabase& conn, const QString& text, const QVariantList& values,
                   Observer observer)
    : m_conn(conn)
    , m_name(QStringLiteral("korva_") + QUuid::createUuid().toString(QUuid::Id128))
    , m_observer(std::move(observer)) {
    PGconn* pg = handleOf(m_conn);
    if (!pg)
        throw DbError(QStringLiteral("A conexão PostgreSQL não está aberta."));

    switch (sessionState()) {
    case State::Idle: {
        if (m_observer)
            m_observer(QStringLiteral("BEGIN"));
        Results begin(libpq().exec(pg, "BEGIN"));
        if (!begin.ok(PGRES_COMMAND_OK))
            throw serverError(pg, begin.r, QStringLiteral("BEGIN"));
        m_ownTransaction = true;
        break;
    }
    case State::Gone:
        throw DbError(QStringLiteral("A conexão PostgreSQL não está aberta."));
    case State::InTransaction:
    case State::Failed: // the server refuses the DECLARE with its own message
        break;
    }

    const QString declare = QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR\n%2").arg(m_name, text);
    if (m_observer)
        m_observer(declare);
    std::vector<ServerParam> params;
    params.reserve(static_cast<size_t>(values.size()));
    for (const QVariant& v : values)
        params.push_back(serverParam(v));
    std::vector<Oid> types;
    std::vector<const char*> data;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const ServerParam& p : params) {
        types.push_back(p.type);
        data.push_back(p.null ? nullptr : p.data.constData());
        lengths.push_back(static_cast<int>(p.data.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    const QByteArray declareText = declare.toUtf8();
    Results r(libpq().execParams(pg, declareText.constData(), static_cast<int>(params.size()),
                                 types.data(), data.data(), lengths.data(), formats.data(), 0));
    if (!r.ok(PGRES_COMMAND_OK)) {
        const DbError error = serverError(pg, r.r, text);
        if (m_ownTransaction)
            run(QStringLiteral("ROLLBACK"));
        m_ownTransaction = false;
        throw error;
    }
    m_open = true;
}

PgCursor::~PgCursor() {
    close();
}

PgCursor::State PgCursor::sessionState() const {
    PGconn* pg = handleOf(m_conn);
    if (!pg)
        return State::Gone;
    if (libpq().transactionStatus(pg) == PQTRANS_ACTIVE) {
        // A forward-only result of the driver's is still arriving; any statement would
        // drain it first, as the driver itself does before its next statement.
        while (PGresult* pending = libpq().getResult(pg))
            libpq().clear(pending);
    }
    switch (libpq().transactionStatus(pg)) {
    case PQTRANS_IDLE:
        return State::Idle;
    case PQTRANS_INTRANS:
        return State::InTransaction;
    case PQTRANS_INERROR:
        return State::Failed;
    default:
        return State::Gone;
    }
}

bool PgCursor::stillDeclared() {
    PGconn* pg = handleOf(m_conn);
    if (!pg)
        return false;
    static const char* const kProbe = "SELECT 1 FROM pg_catalog.pg_cursors WHERE name = $1";
    if (m_observer)
        m_observer(QString::fromLatin1(kProbe));
    const QByteArray name = m_name.toLatin1();
    const char* values[] = {name.constData()};
    Results r(libpq().execParams(pg, kProbe, 1, nullptr, values, nullptr, nullptr, 0));
    return r.ok(PGRES_TUPLES_OK) && libpq().ntuples(r.r) == 1;
}

void PgCursor::throwIfLost() {
    const QString lost = lostPgConnection(m_conn.driver());
    if (lost.isEmpty())
        return;
    m_open = false;
    m_ownTransaction = false; // it ended with the session
    throw connectionLostError(lost);
}

std::unique_ptr<QSqlQuery> PgCursor::fetch(int rows) {
    if (!m_open)
        return nullptr;
    // A lost session is an error, never the end of the rows: the rest of them never came.
    throwIfLost();
    // Outside a transaction block, or in a failed one, the cursor cannot be read: its
    // transaction has ended, or it is about to be rolled back.
    if (sessionState() != State::InTransaction || !stillDeclared()) {
        throwIfLost(); // the probes may be the first to meet the loss
        m_open = false;
        return nullptr;
    }
    const QString statement = QStringLiteral("FETCH FORWARD %1 FROM %2").arg(rows).arg(m_name);
    if (m_observer)
        m_observer(statement);
    auto q = std::make_unique<QSqlQuery>(m_conn);
    q->setForwardOnly(false);
    if (!q->exec(statement)) {
        const QSqlError err = q->lastError();
        const QString text =
            (err.databaseText().isEmpty() ? err.driverText() : err.databaseText()).trimmed();
        m_open = false;
        // Qt's driver closes itself when libpq finds the session gone under a statement.
        if (pgDriverClosed(m_conn.driver())) {
            m_ownTransaction = false;
            throw connectionLostError(text.simplified());
        }
        throwIfLost();
        throw DbError(text, err.nativeErrorCode(), statement);
    }
    return q;
}

void PgCursor::run(const QString& statement) noexcept {
    if (PGconn* pg = handleOf(m_conn)) {
        if (m_observer)
            m_observer(statement);
        libpq().clear(libpq().exec(pg, statement.toLatin1().constData()));
    }
}

void PgCursor::close() noexcept {
    if (!m_open && !m_ownTransaction)
        return;
    const bool wasOpen = m_open;
    m_open = false;
    const bool own = m_ownTransaction;
    m_ownTransaction = false;
    switch (sessionState()) {
    case State::InTransaction:
        // Only while the cursor is there is this transaction still the one it was declared
        // in; otherwise it belongs to someone else and is left alone.
        if (wasOpen && stillDeclared()) {
            run(QStringLiteral("CLOSE ") + m_name);
            if (own)
                run(QStringLiteral("COMMIT"));
        }
        break;
    case State::Failed:
        // The transaction the cursor opened failed (a statement run on the session
        // meanwhile): left so, the session would refuse every statement after it.
        if (own)
            run(QStringLiteral("ROLLBACK"));
        break;
    case State::Idle:
    case State::Gone:
        break; // the transaction, and the cursor with it, has ended
    }
}

} // namespace korva::db
