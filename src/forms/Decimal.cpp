/*
 * Does decimal arithmetic on a string of digits and a power of ten, using binary floating point
 * only to convert from and to double. Parsing, construction and rounding that drops digits finish
 * in normalize(), and comparison, zero tests and decimals() rely on the form it leaves. Formatting
 * rounds first and then places the point by leadingPosition(); fromDouble goes through text and
 * fromString.
 */
#include "Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace korva::forms {

namespace {

// Checked after each exponent digit, so the running value never passes 10,000,009 and cannot
// overflow.
constexpr long long kMaxWrittenExponent = 1'000'000;

// Accepts ASCII digits only, unlike QChar::isDigit; the parser narrows them to char and subtracts
// '0'.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

// 1200 becomes the digits "12" with exponent 2, and 0 ends with no digits.
Decimal::Decimal(long long value) {
    // The magnitude as unsigned, so that the smallest long long has one too.
    const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    m_negative = value < 0;
    m_digits = std::to_string(magnitude);
    normalize();
}

// "-12.50e1" collects the digits "1250" with exponent -2; the written exponent makes it -1, and
// normalizing leaves "125" with exponent 0, which is -125.
std::optional<Decimal> Decimal::fromString(QStringView text) {
    Decimal d;
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && text[i] == u'-') {
        d.m_negative = true;
        ++i;
    }
    bool point = false;
    bool anyDigit = false;
    // Stops at the first character that is neither a digit nor the first point; a second point is
    // then refused below because it is not an 'e'. Both ".5" and "5." pass.
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (isDigit(c)) {
            d.m_digits.push_back(char(c.unicode()));
            anyDigit = true;
            if (point)
                --d.m_exponent;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    if (i < n) {
        if (text[i] != u'e' && text[i] != u'E')
            return std::nullopt;
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            negativeExponent = text[i] == u'-';
            ++i;
        }
        // Refuses "1e" and "1e+", which have no exponent digits.
        if (i == n)
            return std::nullopt;
        long long written = 0;
        for (; i < n; ++i) {
            if (!isDigit(text[i]))
                return std::nullopt;
            written = written * 10 + (text[i].unicode() - u'0');
            if (written > kMaxWrittenExponent)
                return std::nullopt;
        }
        d.m_exponent += negativeExponent ? -written : written;
    }
    // Also turns "-0" into plain zero without a sign.
    d.normalize();
    return d;
}

std::optional<Decimal> Decimal::fromDouble(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    char buffer[64];
    // Without a format, to_chars writes the shortest text that reads back as `value`.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return std::nullopt;
    return fromString(QString::fromLatin1(buffer, end - buffer));
}

// decimals() counts every digit after the point, so the rounding inside toFixed drops none.
QString Decimal::toString() const {
    return toFixed(decimals(), u'.');
}

double Decimal::toDouble() const {
    // Zero has no digits, so the text built below would not parse.
    if (isZero())
        return 0;
    const std::string text = m_digits + 'e' + std::to_string(m_exponent);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                           std::chars_format::scientific);
    // from_chars leaves `value` unchanged here, so the size of the number tells overflow from
    // underflow: 1e400 has leading position 401 and gives infinity.
    if (ec == std::errc::result_out_of_range)
        value = leadingPosition() > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return m_negative ? -value : value;
}

int Decimal::decimals() const {
    return m_exponent < 0 ? int(std::min<long long>(-m_exponent, std::numeric_limits<int>::max()))
                          : 0;
}

Decimal Decimal::negated() const {
    Decimal d = *this;
    if (!d.isZero())
        d.m_negative = !d.m_negative;
    return d;
}

// 2.345 to 2 decimals has leading position 1, so 3 digits are kept: "234". The dropped '5' raises
// them to "235" with exponent -2, which is 2.35.
Decimal Decimal::rounded(int decimals) const {
    decimals = std::max(decimals, 0);
    if (isZero() || m_exponent >= -decimals)
        return *this;
    // The digits at 10^-decimals and above; the first one dropped decides.
    const long long keep = leadingPosition() + decimals;
    // The number is below a tenth of the last kept place, as 0.0009 is with 2 decimals, so it
    // cannot round up. A `keep` of 0 goes on: 0.006 becomes 0.01.
    if (keep < 0)
        return {};
    Decimal r;
    r.m_negative = m_negative;
    r.m_exponent = -decimals;
    r.m_digits = m_digits.substr(0, std::size_t(keep));
    if (m_digits[std::size_t(keep)] >= '5') {
        // Carries through trailing nines. 9.99 to 1 decimal keeps "99", which turns to "00" and
        // gains a leading 1: "100" with exponent -1, or 10.
        auto it = r.m_digits.rbegin();
        for (; it != r.m_digits.rend() && *it == '9'; ++it)
            *it = '0';
        if (it == r.m_digits.rend())
            r.m_digits.insert(r.m_digits.begin(), '1');
        else
            ++*it;
    }
    r.normalize();
    return r;
}

int Decimal::significantDigits(int decimals) const {
    decimals = std::max(decimals, 0);
    // Rounding comes first because it can add a digit: 9.96 with 1 decimal is 10.0, which counts
    // 3.
    const Decimal r = rounded(decimals);
    if (r.isZero())
        return 0;
    return int(
        std::clamp<long long>(r.leadingPosition() + decimals, 0, std::numeric_limits<int>::max()));
}

QString Decimal::toFixed(int decimals, QChar decimalSeparator, QChar groupSeparator) const {
    decimals = std::max(decimals, 0);
    const Decimal r = rounded(decimals);
    std::string whole;
    std::string fraction;
    if (r.isZero()) {
        whole = "0";
    } else if (r.m_exponent >= 0) {
        // Digits "12" with exponent 2 give "1200".
        whole = r.m_digits + std::string(std::size_t(r.m_exponent), '0');
    } else if (const long long lead = r.leadingPosition(); lead > 0) {
        // 12.5 has leading position 2 and splits into "12" and "5".
        whole = r.m_digits.substr(0, std::size_t(lead));
        fraction = r.m_digits.substr(std::size_t(lead));
    } else {
        // 0.05 has leading position -1, so one zero goes before its digit: "05".
        whole = "0";
        fraction = std::string(std::size_t(-lead), '0') + r.m_digits;
    }
    // Only pads, since the rounded value has no more than `decimals` fraction digits.
    fraction.resize(std::size_t(decimals), '0');

    QString s;
    s.reserve(qsizetype(whole.size() + whole.size() / 3 + fraction.size() + 2));
    if (r.m_negative)
        s.append(u'-');
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A separator goes in where the digits left are a multiple of three: 1234567 gets one
        // before the 2 and one before the 5. The test on `i` keeps 123456 from starting with one.
        if (!groupSeparator.isNull() && i > 0 && (whole.size() - i) % 3 == 0)
            s.append(groupSeparator);
        s.append(QLatin1Char(whole[i]));
    }
    if (decimals > 0) {
        s.append(decimalSeparator);
        s.append(QLatin1String(fraction.data(), qsizetype(fraction.size())));
    }
    return s;
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
    if (m_negative != other.m_negative)
        return m_negative ? std::strong_ordering::less : std::strong_ordering::greater;
    std::strong_ordering magnitude = std::strong_ordering::equal;
    // Zero is handled apart because its leading position, 0, is also that of 0.5.
    if (isZero() || other.isZero()) {
        magnitude = !isZero() <=> !other.isZero();
    } else if (leadingPosition() != other.leadingPosition()) {
        magnitude = leadingPosition() <=> other.leadingPosition();
    } else {
        // Same leading position and no trailing zeros: the digits compare as text.
        magnitude = m_digits.compare(other.m_digits) <=> 0;
    }
    // Both signs are equal here; for two negatives the larger magnitude is the smaller number, so
    // the result is reversed.
    return m_negative ? 0 <=> magnitude : magnitude;
}

long long Decimal::leadingPosition() const {
    // The size is made signed first, so that a negative exponent can bring the result below zero.
    return static_cast<long long>(m_digits.size()) + m_exponent;
}

void Decimal::normalize() {
    const std::size_t first = m_digits.find_first_not_of('0');
    if (first == std::string::npos) {
        m_digits.clear();
        m_negative = false;
        m_exponent = 0;
        return;
    }
    m_digits.erase(0, first);
    const std::size_t last = m_digits.find_last_not_of('0');
    // Each trailing zero removed raises the exponent by one, counted before the erase: "120" with
    // exponent -1 becomes "12" with exponent 0. A nonzero digit is known to exist by now, so
    // `last` is valid.
    m_exponent += static_cast<long long>(m_digits.size() - 1 - last);
    m_digits.erase(last + 1);
}

} // namespace korva::forms
