#pragma once
// Where a report's rows come from. render() calls first() once, then reads the current
// row's fields with value() and moves on with next() until eof(). A pipeline is never
// owned by the report: the caller keeps it (and what it reads from) alive during render().

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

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
    // The field's value as printed: displayText(value(fieldName)).
    virtual QString text(const QString& fieldName) const;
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

// Rows that another thread hands over while the report is laid out, so that layout starts
// before the last row has been read. The report waits for each row until it has been
// appended or the rows have ended. One thread appends, then calls finish() or fail(); one
// thread reads, once through (first() is called once). Rows are freed as they are passed.
class StreamPipeline : public DataPipeline {
public:
    explicit StreamPipeline(const QStringList& columns);
    // Adds rows, each one value per column in column order. Throws ReportError for a row of
    // another width (nothing of the call is added).
    void append(QList<QVariantList> rows);
    // No more rows: the reader reaches eof() after the last one.
    void finish();
    // Ends the rows with an error, which the reader's next wait throws.
    void fail(std::exception_ptr error);

    void first() override;
    void next() override;
    bool eof() const override;
    QVariant value(const QString& fieldName) const override;
    // A text value is given as it is, without a round trip through QVariant.
    QString text(const QString& fieldName) const override;

private:
    // Stands on a row when one is or becomes available; false at the end.
    bool ensureRow() const;
    // The column of a field; throws ReportError for a name the rows do not have.
    qsizetype indexOf(const QString& fieldName) const;

    QStringList m_columns;
    QHash<QString, qsizetype> m_indexes; // by upper-case name
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable std::deque<QList<QVariantList>> m_queue; // appended, not yet reached
    bool m_finished = false;
    std::exception_ptr m_error;
    // The reader's side, touched only by the reading thread.
    mutable QList<QVariantList> m_chunk;
    mutable qsizetype m_current = 0;
};

} // namespace korva::report
