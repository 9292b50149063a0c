#pragma once
// Decimal: an exact decimal number of any length, the value a TNumEdit holds.
//
// A binary floating-point type cannot be the box's value: a double keeps 15 to 17 significant
// digits and the x86-64 80-bit long double 18 to 19, while the box shows up to 20, and
// neither holds a decimal fraction such as 0,1. A Decimal keeps every digit it is given, so
// a number read from the box's text is written back digit for digit.
//
// The value is sign × digits × 10^exponent, kept normalized: no leading or trailing zeros
// in the digits, and zero has no digits and no sign (there is no negative zero). Two
// Decimals that are the same number are equal whatever text they came from ("1.50", "1.5").
//
// Conversions:
//   fromString   "[-]digits[.digits][e[+|-]digits]" in the C locale, at least one digit,
//                nothing else (no blanks, no grouping); an exponent beyond ±1,000,000 is
//                refused (it would take a million digits to write out)
//   fromDouble   the shortest decimal that reads back as the same double (0.1 is 0.1, not
//                0.1000000000000000055...), i.e. the number the caller wrote in the source
//   toString     the plain C-locale form with no exponent and no trailing zeros ("-12.5")
//   toDouble     the nearest double (±infinity or ±0 past double's range)
//
// Rounding is to a number of decimals, half away from zero (2.345 → 2.35, -0.125 → -0.13),
// as a person rounds on paper; a number that rounds to zero has no sign.

#include <QMetaType>
#include <QString>

#include <compare>
#include <optional>
#include <string>

namespace korva::forms {

class Decimal {
public:
    Decimal() = default; // 0
    explicit Decimal(long long value);

    static std::optional<Decimal> fromString(QStringView text);
    // Null for an infinite or NaN value.
    static std::optional<Decimal> fromDouble(double value);

    QString toString() const;
    double toDouble() const;

    bool isZero() const { return m_digits.empty(); }
    bool isNegative() const { return m_negative; }
    bool isInteger() const { return m_exponent >= 0; }
    // Digits after the decimal point of the plain form: 0 for a whole number, 3 for 0.125.
    int decimals() const;

    Decimal negated() const;
    // Rounded to `decimals` digits after the point (0 or more), half away from zero.
    Decimal rounded(int decimals) const;
    // The digits of the fixed form with `decimals` decimals (rounded), leading zeros aside:
    // 1 for 0.05 with 2 decimals ("0.05"), 3 for 12 with 1 decimal ("12.0"), 0 for zero.
    int significantDigits(int decimals) const;

    // The fixed form with exactly `decimals` decimals (rounded), `decimalSeparator` before
    // them (none when `decimals` is 0) and, when `groupSeparator` is not null, that separator
    // between every three integer digits. A leading '-' for a negative number.
    QString toFixed(int decimals, QChar decimalSeparator, QChar groupSeparator = QChar()) const;

    bool operator==(const Decimal& other) const = default;
    std::strong_ordering operator<=>(const Decimal& other) const;

private:
    // The power of ten of the leading digit plus one: 2 for 12.5, 0 for 0.5, -1 for 0.05.
    long long leadingPosition() const;
    void normalize();

    bool m_negative = false;
    std::string m_digits; // '0' to '9', no leading or trailing '0'; empty for zero
    long long m_exponent = 0;
};

} // namespace korva::forms

Q_DECLARE_METATYPE(korva::forms::Decimal)
