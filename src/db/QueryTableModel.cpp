/*
 * Feeds an item view from a forward-only query, keeping in memory the rows it takes. setQuery()
 * resets the model and reads the first batch; after that fetchMore() has readRows() collect a
 * batch and only then appends it to m_rows between the insert signals. When a page runs out,
 * readRows() calls nextPage(), whose callback reopens the query, and carries on in the same loop.
 * Once m_atEnd is set, only setQuery() clears it.
 */
#include "QueryTableModel.h"

#include "DbError.h"
#include "Query.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>

namespace korva::db {

QueryTableModel::QueryTableModel(QObject* parent)
    : QAbstractTableModel(parent) {}

QueryTableModel::~QueryTableModel() = default;

void QueryTableModel::setQuery(Query* query, NextPage nextPage) {
    // The check comes before the reset, so a refused query leaves the rows shown so far untouched.
    if (!query || !query->active())
        throw QueryUsageError(QStringLiteral("A consulta da grade não está aberta."));
    beginResetModel();
    m_query = query;
    m_columns = query->fieldNames();
    m_rows.clear();
    m_started = false;
    m_atEnd = false;
    m_nextPage = std::move(nextPage);
    m_pageRows = 0;
    m_skip = 0;
    endResetModel();
    // Runs after endResetModel() because fetchMore() sends its own insert signals, which must not
    // be nested in a reset.
    fetchMore();
}

void QueryTableModel::clear() {
    beginResetModel();
    m_query = nullptr;
    m_columns.clear();
    m_rows.clear();
    m_started = false;
    m_atEnd = true;
    m_nextPage = nullptr;
    m_pageRows = 0;
    m_skip = 0;
    endResetModel();
}

void QueryTableModel::setBatchSize(int rows) {
    // A batch of 0 would make readRows() return nothing without setting m_atEnd, and the loop in
    // fetchUpTo() would never end.
    m_batchSize = std::max(1, rows);
}

// Returns the rows instead of storing them, since fetchMore() must know their number before it
// announces the insert. Fewer than `rows` come back only when the reading has ended, and m_atEnd
// is then set.
std::vector<QVariantList> QueryTableModel::readRows(int rows) {
    std::vector<QVariantList> read;
    if (m_atEnd)
        return read;
    if (!m_query || !m_query->active()) {
        m_atEnd = true;
        return read;
    }
    const int columns = m_query->fieldCount();
    while (static_cast<int>(read.size()) < rows) {
        // After open the query stands on its first row; past the last row it reports eof.
        bool past = false;
        if (!m_started) {
            m_started = true;
            past = m_query->isEmpty();
        } else {
            m_query->next();
            past = m_query->eof();
        }
        if (past) {
            bool more = false;
            try {
                more = nextPage(read);
            } catch (const DbError&) {
                // The rows of this read stay; the next page is simply not there.
            }
            // nextPage() has set m_started to false, so the loop goes round to test the new page's
            // first row; a page with no rows leads straight back to nextPage().
            if (more)
                continue;
            m_atEnd = true;
            break;
        }
        // Counted before the skip, so PageEnd::pageRows is the page's full size: 100 rows with 3
        // passed over report 100 though only 97 are added.
        ++m_pageRows;
        if (m_skip > 0) {
            --m_skip;
            continue;
        }
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << m_query->field(c).value();
        read.push_back(std::move(row));
    }
    return read;
}

bool QueryTableModel::nextPage(const std::vector<QVariantList>& read) {
    if (!m_nextPage)
        return false;
    PageEnd end;
    end.pageRows = m_pageRows;
    // The rows read so far are those kept and, after them, those of this read.
    const auto at = [&](size_t i) -> const QVariantList& {
        return i < m_rows.size() ? m_rows[i] : read[i - m_rows.size()];
    };
    const size_t total = m_rows.size() + read.size();
    if (total > 0) {
        // Points into m_rows or `read`, so it is good only during the callback: either vector may
        // move its rows when it grows.
        end.lastRow = &at(total - 1);
        size_t i = total;
        // Counts back over equal rows: for A, B, B, B, i goes from 4 down to 1 and the repeats are
        // 3. The run may cross batch and page borders.
        while (i > 0 && at(i - 1) == *end.lastRow)
            --i;
        end.lastRowRepeats = static_cast<int>(total - i);
    }
    const std::optional<int> skip = m_nextPage(end);
    if (!skip || !m_query || !m_query->active())
        return false;
    m_started = false;
    m_pageRows = 0;
    m_skip = *skip;
    return true;
}

void QueryTableModel::fetchUpTo(int rows) {
    while (rowCount() < rows && canFetchMore())
        fetchMore();
}

QVariant QueryTableModel::value(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return m_rows[static_cast<size_t>(row)].at(column);
}

QString QueryTableModel::displayText(const QVariant& value) {
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3. From 1e15 on
        // the text turns to exponent form.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // A time of exactly midnight is taken as a date alone, so 00:00:00 is not shown.
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd/MM/yyyy"))
                                        : dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    default:
        return value.toString();
    }
}

int QueryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int QueryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant QueryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const QVariant v = value(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        return displayText(v);
    case Qt::EditRole:
        return v;
    case Qt::TextAlignmentRole:
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default:
        return {};
    }
}

QVariant QueryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? QVariant(m_columns.at(section))
                                                          : QVariant();
    // An empty string replaces the row numbers the base class would give.
    return QString();
}

Qt::ItemFlags QueryTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool QueryTableModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !m_atEnd;
}

void QueryTableModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid())
        return;
    std::vector<QVariantList> rows;
    try {
        rows = readRows(m_batchSize);
    } catch (const DbError&) {
        // Views call this from their event handlers; a query that can no longer be read
        // simply has no more rows.
        m_atEnd = true;
    }
    // beginInsertRows() needs a last row not before the first, so an empty batch must not be
    // announced.
    if (rows.empty())
        return;
    const int first = rowCount();
    // The last index is inclusive: 256 rows held and 100 read give 256 to 355.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    for (QVariantList& r : rows)
        m_rows.push_back(std::move(r));
    endInsertRows();
}

} // namespace korva::db
