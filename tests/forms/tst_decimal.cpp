// Decimal: reading and writing numerals, the shortest decimal of a double and the nearest
// double of a decimal, rounding half away from zero, the fixed form, the digit count and
// the order.

#include "forms/Decimal.h"

#include <QTest>

#include <cmath>
#include <limits>

using korva::forms::Decimal;

namespace {

// Runs korva::forms::Decimal through tables of numerals, doubles and pairs of values and compares
// the results with texts and numbers written out in those tables. The expected values are texts
// where digits beyond a double's precision matter. dec() builds the values of the order table and
// ends the run with qFatal() on a malformed literal, so a typing mistake there cannot pass for an
// empty value. The tests share no state, and each row stands alone.
Decimal dec(const char* text) {
    const std::optional<Decimal> d = Decimal::fromString(QString::fromLatin1(text));
    if (!d)
        qFatal("not a numeral: %s", text);
    return *d;
}

} // namespace

// The slots work in pairs tied by name: Qt Test calls x_data() to fill the table, then x() once
// for each row, so renaming one means renaming the other.
class tst_Decimal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fromString_data();
    void fromString();
    void fromDouble_data();
    void fromDouble();
    void toDouble_data();
    void toDouble();
    void rounding_data();
    void rounding();
    void order_data();
    void order();
};

void tst_Decimal::fromString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("plain"); // toString() of the value read
    QTest::newRow("leading and trailing zeros go") << "-007.2500" << true << "-7.25";
    QTest::newRow("a point without a fraction") << "12." << true << "12";
    QTest::newRow("a fraction without a whole part") << ".5" << true << "0.5";
    QTest::newRow("negative zero is zero") << "-0.000" << true << "0";
    // Twenty-five digits fit neither a 64-bit integer nor a double; a reader that went through
    // either would lose some of them.
    QTest::newRow("twenty-five digits, all kept")
        << "1234567890123456789012345" << true << "1234567890123456789012345";
    QTest::newRow("an exponent moves the point") << "1.5e+3" << true << "1500";
    // -25 with the point moved four places to the left is -0.0025. The upper-case E is read like
    // the lower-case one.
    QTest::newRow("a negative exponent") << "-25E-4" << true << "-0.0025";
    QTest::newRow("a second point") << "1.2.3" << false << "";
    QTest::newRow("no digit") << "-." << false << "";
    QTest::newRow("a blank") << " 1" << false << "";
    QTest::newRow("grouping") << "1,000" << false << "";
    QTest::newRow("an exponent without digits") << "1e" << false << "";
    QTest::newRow("an exponent past a million") << "1e1000001" << false << "";
}

void tst_Decimal::fromString() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, plain);
    const std::optional<Decimal> d = Decimal::fromString(text);
    QCOMPARE(d.has_value(), valid);
    // In the refused rows plain is empty and is not compared.
    if (valid)
        QCOMPARE(d->toString(), plain);
}

void tst_Decimal::fromDouble_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("plain");
    QTest::newRow("0.1 is the decimal written") << 0.1 << "0.1";
    // The sum of the two doubles is not the double nearest 0.3, and it takes 17 digits to tell the
    // two apart.
    QTest::newRow("0.1 + 0.2 is not 0.3") << 0.1 + 0.2 << "0.30000000000000004";
    // The double nearest 1e25 is exactly 10000000000000000905969664; the shortest numeral that
    // reads back as that double is a 1 and zeros.
    QTest::newRow("1e25 has no binary digits tacked on") << 1e25 << "10000000000000000000000000";
    QTest::newRow("negative zero") << -0.0 << "0";
    // The compiler has already rounded this literal: 2^53 + 1 lies halfway between two doubles and
    // goes to the even one, 2^53.
    QTest::newRow("a literal past 2^53 is the double it became")
        << 9007199254740993.0 << "9007199254740992";
}

void tst_Decimal::fromDouble() {
    QFETCH(double, value);
    QFETCH(QString, plain);
    const std::optional<Decimal> d = Decimal::fromDouble(value);
    QVERIFY(d);
    QCOMPARE(d->toString(), plain);
    QCOMPARE(d->toDouble(), value);
    // NaN and the infinities have no numeral, so the result must be empty.
    QVERIFY(!Decimal::fromDouble(std::numeric_limits<double>::quiet_NaN()));
    QVERIFY(!Decimal::fromDouble(-std::numeric_limits<double>::infinity()));
}

void tst_Decimal::toDouble_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    // Doubles of this size lie 2048 apart; the expected one is 722 below the decimal, nearer than
    // the next one up.
    QTest::newRow("twenty digits, the nearest double")
        << "12345678901234567890" << 12345678901234567168.0;
    QTest::newRow("a fraction") << "-0.125" << -0.125;
    QTest::newRow("past the largest double") << "1e400" << std::numeric_limits<double>::infinity();
    QTest::newRow("below the smallest double") << "-1e-400" << -0.0;
}

void tst_Decimal::toDouble() {
    QFETCH(QString, text);
    QFETCH(double, value);
    // The optional is used unchecked, so a text added to the table must be a valid numeral.
    const double d = Decimal::fromString(text)->toDouble();
    QCOMPARE(d, value);
    // 0.0 and -0.0 compare equal, so the sign of the value that underflows needs its own check.
    QCOMPARE(std::signbit(d), std::signbit(value));
}

void tst_Decimal::rounding_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("fixed"); // toFixed(decimals, ',', '.')
    QTest::addColumn<int>("digits");    // significantDigits(decimals)
    QTest::newRow("a half goes up") << "2.345" << 2 << "2,35" << 3;
    QTest::newRow("a negative half goes down") << "-0.125" << 2 << "-0,13" << 2;
    QTest::newRow("below a half stays") << "2.3449999" << 2 << "2,34" << 3;
    // The dropped 5 carries through all five nines: 999.99 becomes 1000.00, whose digits 100000
    // count as six.
    QTest::newRow("the carry runs to a new digit") << "999.995" << 2 << "1.000,00" << 6;
    QTest::newRow("a half in front of every digit") << "0.5" << 0 << "1" << 1;
    QTest::newRow("rounding to zero leaves no sign") << "-0.004" << 2 << "0,00" << 0;
    // Only the first dropped digit, the 4 in the third place, decides. Read as a double this value
    // would become 0.005 and round up to 0.01.
    QTest::newRow("further digits below the first dropped do not count")
        << "0.0049999999999999999999" << 2 << "0,00" << 0;
    // Padding zeros count as digits: 1234567 followed by 800 makes ten.
    QTest::newRow("fewer decimals are padded") << "1234567.8" << 3 << "1.234.567,800" << 10;
    QTest::newRow("leading zeros of a fraction are not digits") << "0.05" << 2 << "0,05" << 1;
    QTest::newRow("twenty nines") << "-99999999999999999999" << 0 << "-99.999.999.999.999.999.999"
                                  << 20;
    QTest::newRow("a large power of ten")
        << "1e25" << 0 << "10.000.000.000.000.000.000.000.000" << 26;
}

void tst_Decimal::rounding() {
    QFETCH(QString, value);
    QFETCH(int, decimals);
    QFETCH(QString, fixed);
    QFETCH(int, digits);
    const Decimal d = *Decimal::fromString(value);
    QCOMPARE(d.toFixed(decimals, u',', u'.'), fixed);
    QCOMPARE(d.significantDigits(decimals), digits);
    const Decimal r = d.rounded(decimals);
    QVERIFY(r.decimals() <= decimals);
    QCOMPARE(r.toFixed(decimals, u','), d.toFixed(decimals, u','));
    // Rounding a rounded value to the same number of decimals must change nothing.
    QCOMPARE(r.rounded(decimals), r);
}

void tst_Decimal::order_data() {
    QTest::addColumn<Decimal>("a");
    QTest::addColumn<Decimal>("b");
    QTest::addColumn<int>("order"); // the sign of a <=> b
    QTest::newRow("the same number written two ways") << dec("1.50") << dec("1.5") << 0;
    // As doubles both sides would be 10 and compare equal.
    QTest::newRow("the twentieth digit decides") << dec("10.000000000000000001") << dec("10") << 1;
    QTest::newRow("more integer digits is larger") << dec("100") << dec("99.999") << 1;
    QTest::newRow("a longer fraction with the same start") << dec("0.12") << dec("0.123") << -1;
    QTest::newRow("negatives reverse") << dec("-0.12") << dec("-0.123") << 1;
    QTest::newRow("zero against a negative") << Decimal() << dec("-0.001") << 1;
    QTest::newRow("zero against a positive") << Decimal() << dec("1e-30") << -1;
    // The magnitude of this value is one more than the largest long long, so it cannot be had by
    // negating the number in that type.
    QTest::newRow("the smallest long long")
        << Decimal(std::numeric_limits<long long>::min()) << dec("-9223372036854775808") << 0;
}

void tst_Decimal::order() {
    QFETCH(Decimal, a);
    QFETCH(Decimal, b);
    QFETCH(int, order);
    const auto c = a <=> b;
    QCOMPARE(c < 0 ? -1 : c > 0 ? 1 : 0, order);
    QCOMPARE(a == b, order == 0);
    const auto reverse = b <=> a;
    // Swapping the operands must turn the sign around, and 0 stays 0.
    QCOMPARE(reverse < 0 ? -1 : reverse > 0 ? 1 : 0, -order);
}

QTEST_MAIN(tst_Decimal)
#include "tst_decimal.moc"
