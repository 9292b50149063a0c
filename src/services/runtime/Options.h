#pragma once

// Options texts of the registries: a pair of square brackets around entries
// `Key="value"` separated by a comma and a blank, e.g. `[ArrayItemName="Pedido"]` or
// `[ReturnName="return", ArrayItemName="fields"]`.

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace korva::soap {

class Options {
public:
    // The value of `key`, or a null string when the entry is absent.
    QString value(QStringView key) const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<std::pair<QString, QString>>& entries() const { return m_entries; }

    // Parses an options text; an empty text gives no entries. Null on a malformed text
    // (missing brackets or quotes, an entry without a key, text after the closing bracket).
    static std::optional<Options> parse(QStringView text);

private:
    QList<std::pair<QString, QString>> m_entries;
};

} // namespace korva::soap
