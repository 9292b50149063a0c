#pragma once
// The Ante Mortem query's rows as files for checks and spreadsheets: CSV (RFC 4180: comma
// separated, CRLF line ends, fields quoted when they hold a comma, a quote or a line break,
// inner quotes doubled) and JSON (an array of objects, keys in column order). Both UTF-8,
// without a byte-order mark. Values: null as an empty field or null, whole numbers
// without decimals, other numbers with a decimal point, dates as yyyy-MM-dd.

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariant>

namespace korva::antemortem {

// A header line of the column names, then one line per row.
QByteArray rowsToCsv(const QStringList& columns, const QList<QVariantList>& rows);
QByteArray rowsToJson(const QStringList& columns, const QList<QVariantList>& rows);

} // namespace korva::antemortem
