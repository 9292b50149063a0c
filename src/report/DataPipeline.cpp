/*
 * Feeds a report its rows from an open query, a list in memory or a queue filled by another
 * thread. In the stream, append() queues whole chunks under the mutex; ensureRow() takes one chunk
 * out and the reader then walks it without locking. The stream's cursor calls and reads go through
 * ensureRow(), so any of them may wait for the writer or throw its error.
 */
#include "DataPipeline.h"

#include "Layout.h"
#include "ReportError.h"
#include "db/Query.h"

namespace korva::report {

DataPipeline::~DataPipeline() = default;

QString DataPipeline::text(const QString& fieldName) const {
    return displayText(value(fieldName));
}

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
    // Stops at the row count, so further calls past the end change nothing.
    if (m_current < m_rows.size())
        ++m_current;
}

bool MemoryPipeline::eof() const {
    return m_current >= m_rows.size();
}

QVariant MemoryPipeline::value(const QString& fieldName) const {
    // The name is tried as given first, which spares the conversion when it is already in upper
    // case.
    qsizetype column = m_columns.indexOf(fieldName);
    if (column < 0)
        column = m_columns.indexOf(fieldName.toUpper());
    if (column < 0)
        throw ReportError(
            QStringLiteral("Os dados do relatório não têm o campo \"%1\".").arg(fieldName));
    // Past the end a known field gives a null value; an unknown name has already thrown.
    if (eof())
        return {};
    return m_rows.at(m_current).at(column);
}

StreamPipeline::StreamPipeline(const QStringList& columns) {
    for (const QString& c : columns) {
        // The size before the append is the new column's index. For a repeated name the last
        // column wins, as insert() replaces the earlier index.
        m_indexes.insert(c.toUpper(), m_columns.size());
        m_columns << c.toUpper();
    }
}

void StreamPipeline::append(QList<QVariantList> rows) {
    // All widths are checked before the queue is touched, so a bad row leaves it as it was.
    for (const QVariantList& row : std::as_const(rows))
        if (row.size() != m_columns.size())
            throw ReportError(QStringLiteral("Uma linha de %1 valores para %2 colunas.")
                                  .arg(row.size())
                                  .arg(m_columns.size()));
    // An empty chunk must not be queued: ensureRow() reports a row as soon as it has taken a
    // chunk.
    if (rows.isEmpty())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(rows));
    }
    m_changed.notify_one();
}

void StreamPipeline::finish() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_one();
}

void StreamPipeline::fail(std::exception_ptr error) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Error and end are set under one lock, so the woken reader sees both.
        m_error = std::move(error);
        m_finished = true;
    }
    m_changed.notify_one();
}

bool StreamPipeline::ensureRow() const {
    // No lock is needed here, since the writer never touches the current chunk.
    if (m_current < m_chunk.size())
        return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_queue.empty() || m_finished; });
    // The error comes before any chunk still queued: the reader finishes its current chunk, then
    // gets the error instead of the rest.
    if (m_error)
        std::rethrow_exception(m_error);
    // An empty queue after the wait means that finish() was called.
    if (m_queue.empty())
        return false;
    m_chunk = std::move(m_queue.front());
    m_queue.pop_front();
    m_current = 0;
    return true;
}

// Waits for the first row but does not rewind.
void StreamPipeline::first() {
    ensureRow();
}

void StreamPipeline::next() {
    // May step just past the chunk's last row; the following call then fetches the next chunk.
    if (ensureRow())
        ++m_current;
}

bool StreamPipeline::eof() const {
    return !ensureRow();
}

qsizetype StreamPipeline::indexOf(const QString& fieldName) const {
    auto it = m_indexes.constFind(fieldName);
    if (it == m_indexes.constEnd())
        it = m_indexes.constFind(fieldName.toUpper());
    if (it == m_indexes.constEnd())
        throw ReportError(
            QStringLiteral("Os dados do relatório não têm o campo \"%1\".").arg(fieldName));
    return *it;
}

QVariant StreamPipeline::value(const QString& fieldName) const {
    const qsizetype index = indexOf(fieldName);
    if (!ensureRow())
        return {};
    return m_chunk.at(m_current).at(index);
}

QString StreamPipeline::text(const QString& fieldName) const {
    const qsizetype index = indexOf(fieldName);
    if (!ensureRow())
        return {};
    const QVariant& v = m_chunk.at(m_current).at(index);
    // The exact type check is what makes the cast of constData() valid.
    if (v.metaType() == QMetaType::fromType<QString>())
        return *static_cast<const QString*>(v.constData());
    return displayText(v);
}

} // namespace korva::report
