#include "Query.h"

#include "Database.h"
#include "DbError.h"
#include "PgCursor_p.h"
#include "SqlStatement.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QThread>

#include <cmath>
#include <optional>

namespace korva::db {

namespace {

// Digits of text[from, from + count) as a number, or -1 when one of them is not a digit.
int digits(QStringView text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

struct DateText {
    QDate date;
    QTime time; // midnight when the text has no time
};

// Reads the forms a driver gives a date in: "yyyy-MM-dd", optionally followed by
// " HH:mm", " HH:mm:ss", " HH:mm:ss.zzz", "THH:mm:ss" or "THH:mm:ss.zzz". Parsed by hand:
// QDateTime::fromString builds a local date-time per attempt, and the C library re-reads
// the time zone for each one.
std::optional<DateText> parseDateText(QStringView s) {
    const qsizetype n = s.size();
    if (n < 10 || s[4] != u'-' || s[7] != u'-')
        return std::nullopt;
    const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    if (year < 0 || month < 0 || day < 0)
        return std::nullopt;
    DateText out{QDate(year, month, day), QTime(0, 0)};
    if (!out.date.isValid())
        return std::nullopt;
    if (n == 10)
        return out;
    const bool blank = s[10] == u' ';
    if ((!blank && s[10] != u'T') || n < 16 || s[13] != u':')
        return std::nullopt;
    const int hour = digits(s, 11, 2), minute = digits(s, 14, 2);
    int second = 0, ms = 0;
    if (n == 16) {
        if (!blank) // "yyyy-MM-ddTHH:mm" is not one of the forms
            return std::nullopt;
    } else if (n == 19 || n == 23) {
        if (s[16] != u':')
            return std::nullopt;
        second = digits(s, 17, 2);
        if (n == 23) {
            if (s[19] != u'.')
                return std::nullopt;
            ms = digits(s, 20, 3);
        }
    } else {
        return std::nullopt;
    }
    if (hour < 0 || minute < 0 || second < 0 || ms < 0 || !QTime::isValid(hour, minute, second, ms))
        return std::nullopt;
    out.time = QTime(hour, minute, second, ms);
    return out;
}

// A value as its column reads it: where the backend keeps dates as text, a text in one of
// the forms above is a date, or a date and time when it has a time of day or the column is
// one of dates and times. Any other value stays as it is, so nothing is lost.
QVariant columnValue(QVariant value, const ResultColumn& column) {
    if (!column.datesAsText || value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    const std::optional<DateText> parsed = parseDateText(text);
    if (!parsed)
        return value;
    if (text.size() == 10 && column.type.id() != QMetaType::QDateTime)
        return parsed->date;
    return QDateTime(parsed->date, parsed->time);
}

} // namespace

void Param::setValue(const QVariant& v) {
    m_value = v;
    m_bound = true;
}

void Param::clear() {
    m_value = QVariant();
    m_bound = true;
}

Query::Query(Database& db)
    : m_db(&db) {}

namespace {
Database& lookup(const QString& name) {
    Database* db = Database::find(name);
    if (!db)
        throw DbError(QStringLiteral("Banco de dados %1 não encontrado.").arg(name));
    return *db;
}
} // namespace

Query::Query(const QString& databaseName)
    : m_db(&lookup(databaseName)) {}

Query::~Query() {
    discard();
}

void Query::setSql(const QStringList& lines) {
    close();
    m_sql = lines;
    const ParsedStatement parsed = parseStatement(sqlText());
    std::vector<Param> fresh;
    fresh.reserve(static_cast<size_t>(parsed.names.size()));
    for (const QString& name : parsed.names) {
        Param p(name);
        if (const Param* old = findParam(name); old && old->isBound())
            p.setValue(old->value());
        fresh.push_back(p);
    }
    m_params = std::move(fresh);
}

void Query::setSql(const QString& text) {
    setSql(text.split(u'\n'));
}

void Query::addLine(const QString& line) {
    QStringList lines = m_sql;
    lines << line;
    setSql(lines);
}

Param* Query::findParam(const QString& name) {
    for (Param& p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

Param& Query::paramByName(const QString& name) {
    if (Param* p = findParam(name))
        return *p;
    throw QueryUsageError(QStringLiteral("Parâmetro '%1' não encontrado na consulta.").arg(name));
}

void Query::open() {
    close();
    prepareAndRun(true);
}

void Query::execSql() {
    close();
    prepareAndRun(false);
    m_q.reset();
}

void Query::throwError(const QString& statement) const {
    const QSqlError err = m_q->lastError();
    QString text = err.databaseText();
    if (text.isEmpty())
        text = err.driverText();
    else if (!err.driverText().isEmpty() && !text.contains(err.driverText()))
        text += QStringLiteral("\n") + err.driverText();
    throw DbError(text.trimmed(), err.nativeErrorCode(), statement);
}

void Query::prepareAndRun(bool wantRows) {
    const ParsedStatement parsed = parseStatement(sqlText());
    for (const Param& p : m_params) {
        if (!p.isBound())
            throw QueryUsageError(
                QStringLiteral("O parâmetro '%1' não recebeu valor.").arg(p.name()));
    }
    QSqlDatabase conn = m_db->connection();
    const Dialect& dialect = Dialect::forConnection(conn);
    if (wantRows && m_fetchBatch > 0 && dialect.backend() == Backend::PostgreSQL) {
        openCursor(parsed.numberedText, parsed.names, parsed.text);
        return;
    }
    if (m_db->statementObserver)
        m_db->statementObserver(parsed.text);

    m_q = std::make_unique<QSqlQuery>(conn);
    m_q->setForwardOnly(m_forwardOnly || !wantRows);
    bool ok = false;
    if (parsed.occurrences.isEmpty()) {
        // Without parameters the text goes to the server as it is (no prepared statement),
        // so statements a server cannot prepare (SET ROLE, anonymous blocks) still run.
        ok = m_q->exec(parsed.text);
    } else {
        ok = m_q->prepare(parsed.text);
        if (ok) {
            for (const QString& name : parsed.occurrences)
                m_q->addBindValue(dialect.bindValue(findParam(name)->value()));
            ok = m_q->exec();
        }
    }
    if (!ok) {
        try {
            throwError(parsed.text);
        } catch (...) {
            m_q.reset();
            throw;
        }
    }
    m_rowsAffected = m_q->numRowsAffected();
    if (!wantRows)
        return;
    if (!m_q->isSelect()) {
        m_q.reset();
        throw QueryUsageError(QStringLiteral("A instrução não retornou um conjunto de dados."));
    }
    readColumns(dialect);
    m_active = true;
    m_db->attachDataset(this);
    m_eof = !m_q->first();
    m_empty = m_eof;
    loadCurrent();
    typeByFirstRow();
}

void Query::readColumns(const Dialect& dialect) {
    const QSqlRecord rec = m_q->record();
    m_names.clear();
    for (int i = 0; i < rec.count(); ++i)
        m_names << rec.fieldName(i);
    m_columns = dialect.resultColumns(*m_q);
}

void Query::typeByFirstRow() {
    if (m_eof)
        return;
    for (int i = 0; i < m_columns.size(); ++i) {
        ResultColumn& column = m_columns[i];
        const int type = m_current.at(i).typeId();
        if (!column.declared && (type == QMetaType::QDate || type == QMetaType::QDateTime))
            column.type = m_current.at(i).metaType();
    }
}

void Query::openCursor(const QString& numberedText, const QStringList& names,
                       const QString& statement) {
    QSqlDatabase conn = m_db->connection();
    const Dialect& dialect = Dialect::forConnection(conn);
    QVariantList values;
    for (const QString& name : names)
        values << dialect.bindValue(findParam(name)->value());
    m_cursor = std::make_unique<PgCursor>(conn, numberedText, values, m_db->statementObserver);
    try {
        m_q = m_cursor->fetch(m_fetchBatch);
        if (!m_q)
            throw DbError(QStringLiteral("O cursor da consulta não pôde ser lido."), {}, statement);
    } catch (...) {
        m_q.reset();
        m_cursor.reset();
        throw;
    }
    m_rowsAffected = -1;
    m_batchRows = m_q->size();
    m_pastFirstBatch = false;
    readColumns(dialect);
    m_active = true;
    m_db->attachDataset(this);
    m_eof = !m_q->first();
    m_empty = m_eof;
    loadCurrent();
    typeByFirstRow();
}

void Query::loadCurrent() {
    if (m_eof) {
        // Past the last row the last row stays current; an empty result reads as nulls.
        if (m_current.isEmpty())
            m_current = QVariantList(m_names.size());
        return;
    }
    m_current.clear();
    m_current.reserve(m_names.size());
    for (int i = 0; i < m_names.size(); ++i)
        m_current << columnValue(m_q->value(i), m_columns.at(i));
}

namespace {

// While it lives, the warnings given on the thread that made it are dropped; every other
// message goes on to the handler before it. Qt's PostgreSQL driver frees a prepared
// statement on the server when its query goes and warns on the error output when it
// cannot ("Unable to free statement: ..."), which on a connection the server closed it
// never can: the loss is reported once, as an error, instead.
class DriverWarningsDropped {
public:
    DriverWarningsDropped()
        : m_previous(qInstallMessageHandler(&handle)) {
        s_previous = m_previous;
        s_thread = QThread::currentThread();
    }
    ~DriverWarningsDropped() {
        qInstallMessageHandler(m_previous);
        s_previous = nullptr;
        s_thread = nullptr;
    }
    DriverWarningsDropped(const DriverWarningsDropped&) = delete;
    DriverWarningsDropped& operator=(const DriverWarningsDropped&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && QThread::currentThread() == s_thread)
            return;
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QThread* s_thread = nullptr;
    QtMessageHandler m_previous;
};

} // namespace

void Query::close() {
    const QString lost = m_active && m_q ? lostPgConnection(m_q->driver()) : QString();
    discard();
    if (!lost.isEmpty())
        throw connectionLostError(lost);
}

void Query::discard() noexcept {
    if (m_active)
        m_db->detachDataset(this);
    if (m_q && (pgDriverClosed(m_q->driver()) || !lostPgConnection(m_q->driver()).isEmpty())) {
        const DriverWarningsDropped quiet;
        m_q.reset();
    }
    m_q.reset();
    m_cursor.reset();
    m_active = false;
    m_eof = true;
    m_empty = true;
    m_names.clear();
    m_columns.clear();
    m_current.clear();
}

void Query::first() {
    if (!m_active)
        throw QueryUsageError(QStringLiteral("A consulta não está aberta."));
    // Past the last row counts as moved on, unless there was no row.
    const bool movedOn = m_q->at() > 0 || (m_q->at() == QSql::AfterLastRow && !m_empty);
    if ((m_forwardOnly && movedOn) || (readsBatches() && m_pastFirstBatch))
        throw QueryUsageError(
            QStringLiteral("Consulta unidirecional não volta ao primeiro registro."));
    // A forward-only result cannot fetch its first row again, but standing on it already
    // is where first() leads.
    if (m_forwardOnly && m_q->at() == 0)
        return;
    m_eof = !m_q->first();
    loadCurrent();
}

void Query::next() {
    if (!m_active)
        throw QueryUsageError(QStringLiteral("A consulta não está aberta."));
    if (m_eof)
        return;
    m_eof = !m_q->next();
    // A row that fails to come (a forward-only result streamed by the server, a value the
    // database cannot compute) is an error, never the end of the rows.
    if (m_eof && m_q->lastError().isValid())
        throwError(sqlText());
    if (m_eof && readsBatches() && m_batchRows == m_fetchBatch) {
        // A full batch may have more behind it; a short one was the last.
        if (std::unique_ptr<QSqlQuery> batch = m_cursor->fetch(m_fetchBatch)) {
            m_q = std::move(batch);
            m_batchRows = m_q->size();
            m_pastFirstBatch = true;
            m_eof = !m_q->first();
        }
    }
    loadCurrent();
}

int Query::recordCount() {
    if (!m_active)
        return 0;
    if (readsBatches())
        throw QueryUsageError(
            QStringLiteral("Consulta lida em lotes não informa o número de registros."));
    if (m_q->driver()->hasFeature(QSqlDriver::QuerySize))
        return m_q->size();
    if (m_forwardOnly)
        throw QueryUsageError(
            QStringLiteral("Consulta unidirecional não informa o número de registros."));
    const int at = m_q->at();
    int count = 0;
    if (m_q->last())
        count = m_q->at() + 1;
    if (at >= 0)
        m_q->seek(at);
    else
        m_q->first();
    return count;
}

Field Query::field(int index) const {
    if (index < 0 || index >= fieldCount())
        throw QueryUsageError(QStringLiteral("Campo de índice %1 fora do intervalo.").arg(index));
    return Field(this, index);
}

std::optional<Field> Query::findField(const QString& name) const {
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return Field(this, i);
    return std::nullopt;
}

Field Query::fieldByName(const QString& name) const {
    if (auto f = findField(name))
        return *f;
    throw QueryUsageError(QStringLiteral("Campo '%1' não encontrado.").arg(name));
}

QString Field::name() const {
    return m_q->m_names.at(m_index);
}

const QVariant& Field::value() const {
    static const QVariant null;
    return m_index < m_q->m_current.size() ? m_q->m_current.at(m_index) : null;
}

bool Field::isNull() const {
    return value().isNull();
}

QString Field::asString() const {
    const QVariant& v = value();
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Double: {
        // Up to 15 significant digits, without a trailing ".0" on whole numbers.
        return QString::number(v.toDouble(), 'g', 15);
    }
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    default:
        return v.toString();
    }
}

double Field::asFloat() const {
    const QVariant& v = value();
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw QueryUsageError(
            QStringLiteral("'%1' não é um número válido (campo %2).").arg(v.toString(), name()));
    return d;
}

qint64 Field::asInteger() const {
    const QVariant& v = value();
    if (v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    default:
        break;
    }
    bool ok = false;
    const qint64 i = v.toLongLong(&ok);
    if (ok)
        return i;
    return std::llround(asFloat());
}

QDateTime Field::asDateTime() const {
    const QVariant& v = value();
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString s = v.toString().trimmed();
    if (const auto parsed = parseDateText(s)) {
        const QDateTime dt(parsed->date, parsed->time);
        if (dt.isValid())
            return dt;
    }
    throw QueryUsageError(QStringLiteral("'%1' não é uma data válida (campo %2).").arg(s, name()));
}

QMetaType Field::dataType() const {
    return m_index < m_q->m_columns.size() ? m_q->m_columns.at(m_index).type : QMetaType();
}

QDate Field::asDate() const {
    // The date alone: no local date-time is built, so no time-zone look-up is made.
    const QVariant& v = value();
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    const QString s = v.toString().trimmed();
    if (const auto parsed = parseDateText(s))
        return parsed->date;
    throw QueryUsageError(QStringLiteral("'%1' não é uma data válida (campo %2).").arg(s, name()));
}

} // namespace korva::db
