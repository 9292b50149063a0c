/*
 * Converts xsd:decimal and xsd:dateTime between text and value objects without losing digits.
 * Parsing checks the whole text and gives nullopt on failure, so a caller never gets a half-filled
 * value. Date-times also convert to and from QDateTime, which holds only milliseconds; a longer
 * fraction survives in toString() but not in toDateTime().
 */
#include "XsValues.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace korva::soap {

namespace {

// Accepts ASCII digits only, because number() subtracts '0' and would miscount digits of other
// scripts. Empty text is false.
bool allDigits(QStringView s) {
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return !s.isEmpty();
}

// Has no overflow check: callers pass fields of two or four digits that the pattern has already
// matched.
int number(QStringView s) {
    int v = 0;
    for (QChar c : s)
        v = v * 10 + (c.unicode() - u'0');
    return v;
}

} // namespace

XsDecimal::XsDecimal(qint64 units)
    : m_text(QString::number(units)) {}

std::optional<XsDecimal> XsDecimal::fromString(QStringView text) {
    text = text.trimmed();
    QStringView body = text;
    if (!body.isEmpty() && (body.front() == u'+' || body.front() == u'-'))
        body = body.mid(1);
    const qsizetype dot = body.indexOf(u'.');
    const QStringView whole = dot < 0 ? body : body.left(dot);
    const QStringView frac = dot < 0 ? QStringView() : body.mid(dot + 1);
    // One side of the point may be missing, so ".5" and "5." pass, while "", "+" and "." fail.
    // "1e3" fails on the letter, and "1.2.3" because the second point lands in `frac`.
    const bool ok = (whole.isEmpty() || allDigits(whole)) && (frac.isEmpty() || allDigits(frac)) &&
                    !(whole.isEmpty() && frac.isEmpty());
    if (!ok)
        return std::nullopt;
    XsDecimal d;
    // Keeps sign and trailing zeros as written. Equality compares this text, so "1.5" and "1.50"
    // differ.
    d.m_text = text.toString();
    return d;
}

std::optional<XsDateTime> XsDateTime::fromString(QStringView text) {
    // YYYY-MM-DDThh:mm:ss[.f+][Z|(+|-)hh:mm]
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})?$)"));
    const auto m = re.match(text.trimmed().toString());
    if (!m.hasMatch())
        return std::nullopt;
    XsDateTime v;
    v.m_date =
        QDate(number(m.capturedView(1)), number(m.capturedView(2)), number(m.capturedView(3)));
    v.m_time =
        QTime(number(m.capturedView(4)), number(m.capturedView(5)), number(m.capturedView(6)));
    // The pattern checks only the shape; this rejects values such as 30 February or hour 24.
    if (!v.m_date.isValid() || !v.m_time.isValid())
        return std::nullopt;
    v.m_fraction = m.captured(7);
    const QStringView zone = m.capturedView(8);
    if (zone == u"Z") {
        v.m_zone = Zone::Utc;
    } else if (!zone.isEmpty()) {
        const int hours = number(zone.mid(1, 2));
        const int minutes = number(zone.mid(4, 2));
        if (hours > 14 || minutes > 59)
            return std::nullopt;
        v.m_zone = Zone::Offset;
        // The sign applies to the whole sum: "-03:30" gives -(3 * 60 + 30) = -210. "+00:00" stays
        // an offset of 0 and is not turned into Utc.
        v.m_offsetMinutes = (zone.front() == u'-' ? -1 : 1) * (hours * 60 + minutes);
    }
    return v;
}

XsDateTime XsDateTime::fromDateTime(const QDateTime& value) {
    XsDateTime v;
    v.m_date = value.date();
    const QTime t = value.time();
    v.m_time = QTime(t.hour(), t.minute(), t.second());
    // Padding to three digits matters: 50 ms must become "050", since "5" or "50" would read as
    // half a second.
    if (t.msec() != 0)
        v.m_fraction = QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
    if (value.timeSpec() == Qt::UTC) {
        v.m_zone = Zone::Utc;
    } else {
        v.m_zone = Zone::Offset;
        v.m_offsetMinutes = value.offsetFromUtc() / 60;
    }
    return v;
}

QString XsDateTime::toString() const {
    QString s = QStringLiteral("%1-%2-%3T%4:%5:%6")
                    .arg(m_date.year(), 4, 10, QLatin1Char('0'))
                    .arg(m_date.month(), 2, 10, QLatin1Char('0'))
                    .arg(m_date.day(), 2, 10, QLatin1Char('0'))
                    .arg(m_time.hour(), 2, 10, QLatin1Char('0'))
                    .arg(m_time.minute(), 2, 10, QLatin1Char('0'))
                    .arg(m_time.second(), 2, 10, QLatin1Char('0'));
    if (!m_fraction.isEmpty())
        s += u'.' + m_fraction;
    if (m_zone == Zone::Utc) {
        s += u'Z';
    } else if (m_zone == Zone::Offset) {
        // Splits the absolute value so that the sign is written once: -210 gives 3 and 30, hence
        // "-03:30".
        const int a = m_offsetMinutes < 0 ? -m_offsetMinutes : m_offsetMinutes;
        s += QStringLiteral("%1%2:%3")
                 .arg(QChar(m_offsetMinutes < 0 ? u'-' : u'+'))
                 .arg(a / 60, 2, 10, QLatin1Char('0'))
                 .arg(a % 60, 2, 10, QLatin1Char('0'));
    }
    return s;
}

QDateTime XsDateTime::toDateTime() const {
    // Zeros are added on the right before cutting: "5" becomes "500", and "1239" becomes 123. As
    // digits are cut, not rounded, 23:59:59 with any fraction stays on the same day.
    const int ms =
        m_fraction.isEmpty() ? 0 : QString(m_fraction + QStringLiteral("00")).left(3).toInt();
    const QTime t = m_time.addMSecs(ms);
    switch (m_zone) {
    case Zone::Utc:
        return QDateTime(m_date, t, Qt::UTC);
    case Zone::Offset:
        // Qt takes the offset in seconds, while the field holds minutes.
        return QDateTime(m_date, t, Qt::OffsetFromUTC, m_offsetMinutes * 60);
    case Zone::None:
        break;
    }
    return QDateTime(m_date, t);
}

} // namespace korva::soap
