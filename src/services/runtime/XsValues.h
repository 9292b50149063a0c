#pragma once

// The XML decimal and date-time value classes and the counted XML document reference.

#include <QDateTime>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include <optional>

namespace korva::soap {

// An xsd:decimal kept as its exact text: a floating-point value would lose digits.
class XsDecimal {
public:
    XsDecimal() = default;
    // Null when `text` is not a decimal numeral.
    static std::optional<XsDecimal> fromString(QStringView text);
    explicit XsDecimal(qint64 units);

    QString toString() const { return m_text; }
    double toDouble() const { return m_text.toDouble(); }
    bool operator==(const XsDecimal& other) const { return m_text == other.m_text; }

private:
    QString m_text = QStringLiteral("0");
};

// An xsd:dateTime with its fraction of a second (every digit kept) and its time-zone
// designator (none, "Z" or an offset), so that a value read back is written unchanged.
class XsDateTime {
public:
    enum class Zone { None, Utc, Offset };

    XsDateTime() = default;
    static std::optional<XsDateTime> fromString(QStringView text);
    // From a Qt date-time: milliseconds as the fraction, its offset from UTC as the zone.
    static XsDateTime fromDateTime(const QDateTime& value);

    QString toString() const;
    QDate date() const { return m_date; }
    QTime time() const { return m_time; }
    QString fraction() const { return m_fraction; }
    Zone zone() const { return m_zone; }
    int offsetMinutes() const { return m_offsetMinutes; }
    // The value as a Qt date-time (fraction cut to milliseconds; no zone means local).
    QDateTime toDateTime() const;
    bool operator==(const XsDateTime& other) const = default;

private:
    QDate m_date{1, 1, 1};
    QTime m_time{0, 0, 0};
    QString m_fraction; // digits after the decimal point, possibly empty
    Zone m_zone = Zone::None;
    int m_offsetMinutes = 0;
};

// A whole XML element (the schema of a returned data set) kept as text. Shared by count.
struct XmlDocument {
    QString xml;
};
using XmlDocumentRef = QSharedPointer<const XmlDocument>;

} // namespace korva::soap

Q_DECLARE_METATYPE(korva::soap::XsDecimal)
Q_DECLARE_METATYPE(korva::soap::XsDateTime)
