/*
 * Parses a registry's bracketed options text into key and value pairs and looks a value up by a
 * linear search. A departure from the grammar gives no result at all, not a shortened list.
 */
#include "Options.h"

namespace korva::soap {

QString Options::value(QStringView key) const {
    // The first match wins, so a key repeated in the text keeps its earlier value.
    for (const auto& [k, v] : m_entries)
        if (k == key)
            return v;
    return QString();
}

std::optional<Options> Options::parse(QStringView text) {
    Options result;
    text = text.trimmed();
    if (text.isEmpty())
        return result;
    if (text.front() != u'[' || text.back() != u']')
        return std::nullopt;
    QStringView rest = text.mid(1, text.size() - 2);
    auto skipBlanks = [&rest] {
        while (!rest.isEmpty() && rest.front().isSpace())
            rest = rest.mid(1);
    };
    skipBlanks();
    while (!rest.isEmpty()) {
        const qsizetype eq = rest.indexOf(u'=');
        // Zero means that nothing stands before the equals sign, -1 that there is none.
        if (eq <= 0)
            return std::nullopt;
        const QStringView key = rest.left(eq).trimmed();
        if (key.isEmpty())
            return std::nullopt;
        rest = rest.mid(eq + 1);
        skipBlanks();
        if (rest.isEmpty() || rest.front() != u'"')
            return std::nullopt;
        // A value has no escape for a quote: the next one ends it.
        const qsizetype close = rest.indexOf(u'"', 1);
        if (close < 0)
            return std::nullopt;
        result.m_entries.append({key.toString(), rest.mid(1, close - 1).toString()});
        rest = rest.mid(close + 1);
        skipBlanks();
        if (rest.isEmpty())
            break;
        if (rest.front() != u',')
            return std::nullopt;
        rest = rest.mid(1);
        skipBlanks();
        if (rest.isEmpty())
            return std::nullopt;
    }
    return result;
}

} // namespace korva::soap
