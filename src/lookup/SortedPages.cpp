#include "SortedPages.h"

#include <db/Database.h>
#include <db/Dialect.h>
#include <db/Query.h>

#include <QSet>

#include <utility>

namespace korva::lookup {

const QString SortedPages::kLimitParam = QStringLiteral("PAGINA_LIMITE");

namespace {

const QString kPageAlias = QStringLiteral("PAGINA");

QString keyParam(int position) {
    return QStringLiteral("PAGINA_CHAVE_%1").arg(position);
}

} // namespace

SortedPages::SortedPages(QStringList lines, QStringList columns, int sortColumn, bool descending,
                         int pageRows)
    : m_lines(std::move(lines))
    , m_columns(std::move(columns))
    , m_descending(descending)
    , m_pageRows(std::max(1, pageRows)) {
    m_keyColumns << sortColumn;
    for (int i = 0; i < m_columns.size(); ++i)
        if (i != sortColumn)
            m_keyColumns << i;
}

bool SortedPages::fits(const QStringList& columns) {
    QSet<QString> seen;
    for (const QString& name : columns) {
        if (name.isEmpty() || seen.contains(name))
            return false;
        seen.insert(name);
    }
    return !columns.isEmpty();
}

QStringList SortedPages::statement(const db::Dialect& dialect, const QString& condition) const {
    QStringList order;
    for (int c : m_keyColumns)
        order << db::Dialect::quoteIdentifier(m_columns.at(c)) +
                     (m_descending ? QStringLiteral(" DESC") : QString());
    QStringList lines{QStringLiteral("SELECT * FROM (")};
    lines << m_lines << u')' + dialect.inlineViewAlias(kPageAlias);
    if (!condition.isEmpty())
        lines << QStringLiteral("WHERE ") + condition;
    lines << QStringLiteral("ORDER BY ") + order.join(QStringLiteral(", "))
          << dialect.limitClause(kLimitParam);
    return lines;
}

QStringList SortedPages::firstPage(const db::Dialect& dialect) const {
    return statement(dialect, {});
}

QStringList SortedPages::pageFrom(const db::Dialect& dialect, const QVariantList& last,
                                  QVariantMap& values) const {
    // The rows from `last` on, in the key's order: a column after its value, or equal to
    // it and the rest of the key from the rest of the values on. Nulls stand where the
    // sort puts them, and compare by IS NULL; the last column also admits its own value,
    // so that copies of the last row come again (the caller passes over those read).
    const bool nullsFirst = dialect.nullsSortFirst() != m_descending;
    const QString after = m_descending ? QStringLiteral(" < ") : QStringLiteral(" > ");
    QString condition;
    for (qsizetype k = m_keyColumns.size() - 1; k >= 0; --k) {
        const int c = m_keyColumns.at(k);
        const QString column = db::Dialect::quoteIdentifier(m_columns.at(c));
        const QVariant value = last.value(c);
        const QString param = u':' + keyParam(static_cast<int>(k));
        QString beyond; // the column past the value; empty when nothing is
        QString equal;
        if (value.isNull()) {
            if (nullsFirst)
                beyond = column + QStringLiteral(" IS NOT NULL");
            equal = column + QStringLiteral(" IS NULL");
        } else {
            values.insert(keyParam(static_cast<int>(k)), value);
            beyond = column + after + param;
            if (!nullsFirst)
                beyond =
                    u'(' + beyond + QStringLiteral(" OR ") + column + QStringLiteral(" IS NULL)");
            equal = column + QStringLiteral(" = ") + param;
        }
        // Built from the last column out: the last one at or past its value.
        QString here =
            condition.isEmpty() ? equal : equal + QStringLiteral(" AND (") + condition + u')';
        if (!beyond.isEmpty())
            here = beyond + QStringLiteral(" OR (") + here + u')';
        condition = here;
    }
    return statement(dialect, u'(' + condition + u')');
}

void SortedPages::openFirst(db::Query& query) {
    query.setSql(firstPage(query.database().dialect()));
    m_limit = m_pageRows;
    query.paramByName(kLimitParam).setAsInteger(m_limit);
    query.open();
}

std::optional<int> SortedPages::openNext(db::Query& query,
                                         const db::QueryTableModel::PageEnd& end) {
    // A page shorter than asked for was the last.
    if (end.pageRows < m_limit || !end.lastRow)
        return std::nullopt;
    QVariantMap values;
    const QStringList lines = pageFrom(query.database().dialect(), *end.lastRow, values);
    query.setSql(lines);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        query.paramByName(it.key()).setValue(it.value());
    // The copies of the last row already read come first and are passed over.
    m_limit = m_pageRows + end.lastRowRepeats;
    query.paramByName(kLimitParam).setAsInteger(m_limit);
    query.open();
    return end.lastRowRepeats;
}

} // namespace korva::lookup
