#pragma once
// Where a report's rows come from. render() calls first() once, then reads the current
// row's fields with value() and moves on with next() until eof(). A pipeline is never
// owned by the report: the caller keeps it (and what it reads from) alive during render().

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace korva::db {
class Query;
}

namespace korva::report {

class DataPipeline {
public:
    virtual ~DataPipeline();
    // Stands on the first row (eof() when there is none).
    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    // The value of a field of the current row; names ignore letter case. Throws
    // ReportError for a name the pipeline does not have. Only called while !eof().
    virtual QVariant value(const QString& fieldName) const = 0;
};

// Rows over an open korva::db::Query, which the caller owns and keeps open.
class QueryPipeline : public DataPipeline {
public:
    explicit QueryPipeline(db::Query& query);
    void first() override;
    void next() override;
    bool eof() const override;
    QVariant value(const QString& fieldName) const override;

private:
    db::Query& m_query;
};

// Rows held in memory: column names and one list of values per row, in column order.
class MemoryPipeline : public DataPipeline {
public:
    MemoryPipeline() = default;
    MemoryPipeline(const QStringList& columns, const QList<QVariantList>& rows);
    void first() override;
    void next() override;
    bool eof() const override;
    QVariant value(const QString& fieldName) const override;

private:
    QStringList m_columns; // upper case
    QList<QVariantList> m_rows;
    qsizetype m_current = 0;
};

} // namespace korva::report
