/*
 * Turns query rows into CSV or JSON, built whole in memory and returned as UTF-8. Both writers use
 * plainText() for the form of dates and numbers and add their own quoting on top. Nulls are dealt
 * with before that step, so they do not reach it.
 */
#include "RowExport.h"

#include <QDate>

namespace korva::antemortem {

namespace {

QString plainText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::Double:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives 0.3, and 1250.0 gives
        // 1250. The decimal sign is a point in any locale, so it cannot clash with the CSV comma.
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

QString csvField(const QVariant& v) {
    // A null and an empty text both end as an empty field, so CSV does not tell them apart.
    if (v.isNull())
        return {};
    QString text = plainText(v);
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') ||
        text.contains(u'\r')) {
        // Inner quotes are doubled before the outer ones are added: a"b becomes "a""b".
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + text + u'"';
    }
    return text;
}

QString jsonString(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QString jsonValue(const QVariant& v) {
    if (v.isNull())
        return QStringLiteral("null");
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return plainText(v);
    // Everything that is not one of these number types is quoted, so a boolean comes out as the
    // text "true".
    default:
        return jsonString(plainText(v));
    }
}

} // namespace

QByteArray rowsToCsv(const QStringList& columns, const QList<QVariantList>& rows) {
    QString out;
    QStringList fields;
    for (const QString& c : columns)
        fields << csvField(c);
    out += fields.join(u',') + QStringLiteral("\r\n");
    for (const QVariantList& row : rows) {
        fields.clear();
        for (const QVariant& v : row)
            fields << csvField(v);
        out += fields.join(u',') + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

QByteArray rowsToJson(const QStringList& columns, const QList<QVariantList>& rows) {
    QString out = QStringLiteral("[");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        out += r == 0 ? QStringLiteral("\n  {") : QStringLiteral(",\n  {");
        const QVariantList& row = rows.at(r);
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                out += QStringLiteral(", ");
            // A row shorter than the columns is filled with null, and values beyond the last
            // column are left out.
            out += jsonString(columns.at(i)) + QStringLiteral(": ") +
                   jsonValue(i < row.size() ? row.at(i) : QVariant());
        }
        out += u'}';
    }
    out += rows.isEmpty() ? QStringLiteral("]\n") : QStringLiteral("\n]\n");
    return out.toUtf8();
}

} // namespace korva::antemortem
