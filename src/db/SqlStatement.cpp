#include "SqlStatement.h"

namespace korva::db {

namespace {

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

} // namespace

ParsedStatement parseStatement(const QString& sql) {
    ParsedStatement out;
    out.text.reserve(sql.size());
    out.numberedText.reserve(sql.size());
    // Everything but a parameter goes to both texts alike.
    auto copy = [&out](QStringView part) {
        out.text += part;
        out.numberedText += part;
    };
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            // Literal or quoted identifier; a doubled quote stays inside it.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const qsizetype end = j < n ? j + 1 : n;
            copy(QStringView(sql).mid(i, end - i));
            i = end;
            continue;
        }
        if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            // Line comment: dropped up to the end of the line; the line break stays.
            qsizetype j = i + 2;
            while (j < n && sql.at(j) != u'\n' && sql.at(j) != u'\r')
                ++j;
            copy(u" ");
            i = j;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype close = sql.indexOf(QLatin1String("*/"), i + 2);
            i = close < 0 ? n : close + 2;
            copy(u" ");
            continue;
        }
        if (c == u':') {
            if (i + 1 < n && (sql.at(i + 1) == u':' || sql.at(i + 1) == u'=')) {
                copy(QStringView(sql).mid(i, 2));
                i += 2;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            // A colon right after a name character (as in a time literal outside quotes,
            // which is not valid SQL anyway) or with no name after it is left as it is.
            if (j > i + 1 && !(i > 0 && isNameChar(sql.at(i - 1)))) {
                const QString name = sql.mid(i + 1, j - i - 1);
                qsizetype known = -1;
                for (qsizetype k = 0; k < out.names.size(); ++k) {
                    if (out.names.at(k).compare(name, Qt::CaseInsensitive) == 0) {
                        known = k;
                        break;
                    }
                }
                if (known < 0) {
                    known = out.names.size();
                    out.names << name;
                }
                out.occurrences << out.names.at(known);
                out.text += u'?';
                out.numberedText += u'$' + QString::number(known + 1);
                i = j;
                continue;
            }
        }
        copy(QStringView(&c, 1));
        ++i;
    }
    return out;
}

} // namespace korva::db
