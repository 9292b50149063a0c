#include "Query.h"

#include "Database.h"
#include "DbError.h"
#include "SqlStatement.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

#include <cmath>

namespace korva::db {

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
    close();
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
    throw DbError(QStringLiteral("Parâmetro '%1' não encontrado na consulta.").arg(name));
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
            throw DbError(QStringLiteral("O parâmetro '%1' não recebeu valor.").arg(p.name()), {},
                          parsed.text);
    }
    QSqlDatabase conn = m_db->connection();
    const Dialect& dialect = Dialect::forConnection(conn);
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
        throw DbError(QStringLiteral("A instrução não retornou um conjunto de dados."), {},
                      parsed.text);
    }
    const QSqlRecord rec = m_q->record();
    m_names.clear();
    m_types.clear();
    for (int i = 0; i < rec.count(); ++i) {
        m_names << rec.fieldName(i);
        m_types << rec.field(i).metaType();
    }
    m_active = true;
    m_db->attachDataset(this);
    m_eof = !m_q->first();
    m_empty = m_eof;
    loadCurrent();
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
        m_current << m_q->value(i);
}

void Query::close() {
    if (m_active)
        m_db->detachDataset(this);
    m_q.reset();
    m_active = false;
    m_eof = true;
    m_empty = true;
    m_names.clear();
    m_types.clear();
    m_current.clear();
}

void Query::first() {
    if (!m_active)
        throw DbError(QStringLiteral("A consulta não está aberta."));
    if (m_forwardOnly && m_q->at() > 0)
        throw DbError(QStringLiteral("Consulta unidirecional não volta ao primeiro registro."));
    m_eof = !m_q->first();
    loadCurrent();
}

void Query::next() {
    if (!m_active)
        throw DbError(QStringLiteral("A consulta não está aberta."));
    if (m_eof)
        return;
    m_eof = !m_q->next();
    loadCurrent();
}

int Query::recordCount() {
    if (!m_active)
        return 0;
    if (m_q->driver()->hasFeature(QSqlDriver::QuerySize))
        return m_q->size();
    if (m_forwardOnly)
        throw DbError(QStringLiteral("Consulta unidirecional não informa o número de registros."));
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
        throw DbError(QStringLiteral("Campo de índice %1 fora do intervalo.").arg(index));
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
    throw DbError(QStringLiteral("Campo '%1' não encontrado.").arg(name));
}

QString Field::name() const {
    return m_q->m_names.at(m_index);
}

QVariant Field::value() const {
    return m_index < m_q->m_current.size() ? m_q->m_current.at(m_index) : QVariant();
}

bool Field::isNull() const {
    return value().isNull();
}

QString Field::asString() const {
    const QVariant v = value();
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
    const QVariant v = value();
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw DbError(
            QStringLiteral("'%1' não é um número válido (campo %2).").arg(v.toString(), name()));
    return d;
}

qint64 Field::asInteger() const {
    const QVariant v = value();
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
    const QVariant v = value();
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString s = v.toString().trimmed();
    for (const char* fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz",
                            "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(fmt));
        if (dt.isValid())
            return dt;
    }
    throw DbError(QStringLiteral("'%1' não é uma data válida (campo %2).").arg(s, name()));
}

QMetaType Field::dataType() const {
    return m_index < m_q->m_types.size() ? m_q->m_types.at(m_index) : QMetaType();
}

QDate Field::asDate() const {
    return asDateTime().date();
}

} // namespace korva::db
