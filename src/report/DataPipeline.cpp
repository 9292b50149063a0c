#include "DataPipeline.h"

#include "ReportError.h"
#include "db/Query.h"

namespace korva::report {

DataPipeline::~DataPipeline() = default;

QueryPipeline::QueryPipeline(db::Query& query)
    : m_query(query) {}

void QueryPipeline::first() {
    m_query.first();
}

void QueryPipeline::next() {
    m_query.next();
}

bool QueryPipeline::eof() const {
    return m_query.eof();
}

QVariant QueryPipeline::value(const QString& fieldName) const {
    const std::optional<db::Field> field = m_query.findField(fieldName);
    if (!field)
        throw ReportError(
            QStringLiteral("Os dados do relatório não têm o campo \"%1\".").arg(fieldName));
    return field->value();
}

MemoryPipeline::MemoryPipeline(const QStringList& columns, const QList<QVariantList>& rows)
    : m_rows(rows) {
    for (const QString& c : columns)
        m_columns << c.toUpper();
    for (const QVariantList& row : rows)
        if (row.size() != columns.size())
            throw ReportError(QStringLiteral("Uma linha de %1 valores para %2 colunas.")
                                  .arg(row.size())
                                  .arg(columns.size()));
}

void MemoryPipeline::first() {
    m_current = 0;
}

void MemoryPipeline::next() {
    if (m_current < m_rows.size())
        ++m_current;
}

bool MemoryPipeline::eof() const {
    return m_current >= m_rows.size();
}

QVariant MemoryPipeline::value(const QString& fieldName) const {
    const qsizetype column = m_columns.indexOf(fieldName.toUpper());
    if (column < 0)
        throw ReportError(
            QStringLiteral("Os dados do relatório não têm o campo \"%1\".").arg(fieldName));
    if (eof())
        return {};
    return m_rows.at(m_current).at(column);
}

} // namespace korva::report
