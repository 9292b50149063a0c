#pragma once
// A table model for grids over an open Query.
//
// The model shows the rows of a Query that its owner opened; the query stays the owner's.
// Rows are read forward from the query as the view asks for them (canFetchMore and
// fetchMore, a batch at a time), so a grid over a large table shows its first rows at once
// and reads the rest while the user scrolls. Rows read once are kept by the model, so the
// view can move back and forth freely while the query's own cursor only goes forward.
//
// Because the rows come through Query, the statement runs on the shared connection like
// every other one of the library. Open it read in batches (Query::setFetchBatch, best with
// this model's batch size) so that the server hands over only the rows the grid reads;
// either way other statements on the same session meanwhile do not cut the result short.
//
// Order of calls: open the query, then setQuery(); after reopening it (a new filter or
// sort), call setQuery() again; call clear() before the query is closed for good or
// destroyed. A query closed behind the model's back (Database::close) ends the reading:
// the rows read so far stay, and no more are fetched.
//
// Every column is kept, including those a grid hides, so column positions are the
// statement's. Column titles are the field names.

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace korva::db {

class Query;

class QueryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QueryTableModel(QObject* parent = nullptr);
    ~QueryTableModel() override;

    // Where a query that gives its rows a page at a time (a statement that keeps only its
    // first rows) stands when its page is read through: how many rows the page gave, the
    // last row read and how many rows read in a row, ending with it, equal it.
    struct PageEnd {
        int pageRows = 0;
        const QVariantList* lastRow = nullptr; // null when no row has been read
        int lastRowRepeats = 0;
    };
    // Reopens the query on the next page and says how many of its first rows were read
    // already and are passed over; nothing when the rows read so far are all there are.
    using NextPage = std::function<std::optional<int>(const PageEnd&)>;

    // Shows the rows of `query`, which must be open (throws QueryUsageError otherwise). Reads the
    // first batch at once. With `nextPage` the query is read a page at a time: at the end
    // of each page the model asks for the next one.
    void setQuery(Query* query, NextPage nextPage = {});
    // Forgets the query and its rows.
    void clear();
    Query* query() const { return m_query; }

    // Rows read per fetchMore(); at least 1. Default 256.
    void setBatchSize(int rows);
    int batchSize() const { return m_batchSize; }

    // Whether every row of the query has been read.
    bool atEnd() const { return m_atEnd; }
    // Reads rows until at least `rows` are held or the query has no more.
    void fetchUpTo(int rows);

    QStringList columnNames() const { return m_columns; }
    // The value of a cell as the database gave it; an invalid QVariant outside the rows
    // read so far.
    QVariant value(int row, int column) const;

    // Cell text as a grid shows it: numbers without a trailing ".0", dates as dd/mm/yyyy,
    // null as empty text.
    static QString displayText(const QVariant& value);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;

private:
    // Reads up to `rows` rows from the query into m_rows.
    std::vector<QVariantList> readRows(int rows);
    // At the end of a page: opens the next one; false when there is none.
    bool nextPage(const std::vector<QVariantList>& read);

    Query* m_query = nullptr;
    QStringList m_columns;
    std::vector<QVariantList> m_rows;
    int m_batchSize = 256;
    bool m_started = false; // the query's first row has been taken
    bool m_atEnd = true;
    NextPage m_nextPage;
    int m_pageRows = 0; // rows the current page has given, those passed over included
    int m_skip = 0;     // rows of the current page still to pass over
};

} // namespace korva::db
