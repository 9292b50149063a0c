#pragma once
// A lookup's rows sorted by one column and read a screen at a time.
//
// Sorting a large result as a whole before its first row is shown takes the server a full
// sort; keeping only the first screen's rows (ORDER BY ... LIMIT n) takes it a fraction of
// that. The next screen is then asked for by key: the rows that sort after the last one
// read, again only a screen of them. The key is the sort column followed by every other
// column of the result, in their order, all in the sort's direction, so that ties in the
// sort column are broken the same way every time. Rows that are equal in every column are
// told apart by counting: the next page starts at the last row read, inclusive, and passes
// over the copies of it already read.
//
// Nulls sort where the backend puts them in a plain ORDER BY (Dialect::nullsSortFirst),
// text by the column's own collation, as the comparisons with the key are made in the
// same statement as the sort. The key's values are bound parameters.

#include <db/QueryTableModel.h>

#include <QStringList>
#include <QVariant>

#include <optional>

namespace korva::db {
class Dialect;
class Query;
} // namespace korva::db

namespace korva::lookup {

class SortedPages {
public:
    // `lines` give the rows, unsorted; `columns` are the names of their columns, the sort
    // column among them at `sortColumn`.
    SortedPages(QStringList lines, QStringList columns, int sortColumn, bool descending,
                int pageRows);

    // Whether the rows can be read this way: every column named, no name twice (a key
    // must name each column once). Otherwise the caller sorts them as a whole.
    static bool fits(const QStringList& columns);

    // Sets `query` on the first page and opens it.
    void openFirst(db::Query& query);
    // At the end of each page (the grid's model asks): `query` reopened on the next page,
    // and how many of its first rows were read already; nothing after the last page.
    std::optional<int> openNext(db::Query& query, const db::QueryTableModel::PageEnd& end);

    // The statement of the first page, and of the pages from the row `last` on (that row
    // included), its key values in `values` by parameter name.
    QStringList firstPage(const db::Dialect& dialect) const;
    QStringList pageFrom(const db::Dialect& dialect, const QVariantList& last,
                         QVariantMap& values) const;

    static const QString kLimitParam;

private:
    QStringList statement(const db::Dialect& dialect, const QString& condition) const;

    QStringList m_lines;
    QStringList m_columns;
    QList<int> m_keyColumns; // the sort column, then the others in order
    bool m_descending = false;
    int m_pageRows = 256;
    int m_limit = 0; // the rows the open page was asked for
};

} // namespace korva::lookup
