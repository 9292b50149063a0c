// TNumEdit: the key filter, the parser and the two formats, pasting, focus entry and exit
// with the range check, the click into the box and the resting face.

#include "FormsTestSupport.h"

#include "forms/NumEdit.h"
#include "platform/Error.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace korva::forms;
using namespace korva::forms::test;

namespace {

// Every test that depends on separators sets its locale explicitly, so the machine's own settings
// have no say. The two are mirror images: Brazil writes 1.234,50 and the United States 1,234.50.
const QLocale kBrazil(QLocale::Portuguese, QLocale::Brazil);
const QLocale kUs(QLocale::English, QLocale::UnitedStates);

// Control characters standing for keys in the key tables.
constexpr QChar kBackspaceKey = u'\b';
// The numbers are the letter's place in the alphabet: 3 for C, 22 for V, 24 for X and 26 for Z.
// typeKeys() computes the Qt key from that place, so a further shortcut has to follow the same
// numbering.
constexpr QChar kCopyKey = QChar(3);
constexpr QChar kPasteKey = QChar(22);
constexpr QChar kCutKey = QChar(24);
constexpr QChar kUndoKey = QChar(26);

// Types each character of `keys` into `w` as one key press: a character with its text,
// Backspace, and Ctrl with C, V, X or Z for the control codes above.
void typeKeys(QWidget* w, const QString& keys) {
    // Backspace is code 8 and so lies inside the 1 to 26 range of the next branch. Tested later,
    // it would go out as Ctrl+H.
    for (const QChar c : keys) {
        if (c == kBackspaceKey) {
            QTest::keyClick(w, Qt::Key_Backspace);
        } else if (c.unicode() < 27 && c.unicode() > 0) {
            // Code 1 is Qt::Key_A, so 22 gives Key_A + 21, which is Key_V. The press carries the
            // Ctrl modifier, which makes it the shortcut and not a plain letter.
            QTest::keyClick(w, Qt::Key(Qt::Key_A + c.unicode() - 1), Qt::ControlModifier);
        } else {
            // Qt's key codes for ASCII characters equal the upper-case character, hence toUpper().
            // Anything beyond ASCII, such as the Persian separator, is sent with key 0, and the
            // box can recognise it only by the event's text.
            const int key = c.unicode() < 128 ? QChar(c).toUpper().unicode() : 0;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            // sendEvent() delivers at once and takes no ownership, so the event can live on the
            // stack, and the box has dealt with one character before the next is sent.
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }
}

// A window holding a numeric box and a plain edit after it in tab order.
struct Fixture {
    // The window is the only owner: box and next are its children and are deleted with it. It has
    // to stay declared before them, because their initialisers call window.get().
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    TNumEdit* box = new TNumEdit(window.get());
    QLineEdit* next = new QLineEdit(window.get());
    int enters = 0;
    int exits = 0;

    // The locale goes on the window before it is shown, and the box takes it from its parent.
    // Tests without a Fixture have to call setLocale() on the box themselves.
    explicit Fixture(const QLocale& locale = kBrazil) {
        window->setLocale(locale);
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(box);
        layout->addWidget(next);
        box->setFixedWidth(200);
        // Both handlers capture this to count the calls, so a Fixture has to stay where it was
        // constructed for as long as its box lives.
        box->setOnEnter([this](QObject*) { ++enters; });
        box->setOnExit([this](QObject*) { ++exits; });
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        // The result is dropped on purpose, since a constructor can't end a test as QVERIFY does.
        // Tests that depend on the focus check hasFocus() themselves.
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowActive(window.get());
    }

    // Entering the box rewrites its text in the fixed format and selects it all. Tests that need a
    // certain text, caret or selection therefore set them after this call, not before. Events are
    // processed so that anything posted on the focus change has run.
    void focusBox() {
        box->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
};

} // namespace

class tst_NumEdit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row there. Renaming one means renaming the other, or the QFETCH calls find no data.
    void initialState();
    void parse_data();
    void parse();
    void formats_data();
    void formats();
    void keyFilter_data();
    void keyFilter();
    void keysOverAPartialSelection_data();
    void keysOverAPartialSelection();
    void otherDecimalSeparator();
    void keysWithoutCharacterReachTheBox();
    void onKeyDownSeesKeysAndMayConsumeThem();
    void leavingShowsNumberFormatAndEnteringFixed();
    void rangeCheck_data();
    void rangeCheck();
    void rangeFailureWithoutHandlerBeeps();
    void clickSelectsAllOnlyWhenUnfocused();
    void settersRewriteTheText();
    void textThatDoesNotFitIsRefused();
    void restingFaceIsAlignedRight();
    void autoScrollTakesNumbersOfAnyLength_data();
    void autoScrollTakesNumbersOfAnyLength();
    void autoScrollRestingFaceShowsAWideNumberWhole();
    void twentyDigitsSurviveLeavingAndEntering_data();
    void twentyDigitsSurviveLeavingAndEntering();
    void settersRefuseWhatTheBoxCannotHold();
};

// With both limits at 0 a new box has no range to check, as the row "0..0 checks nothing" in
// rangeCheck_data() confirms.
void tst_NumEdit::initialState() {
    TNumEdit box;
    QCOMPARE(box.text(), QString());
    QCOMPARE(box.Value(), 0.0);
    QCOMPARE(box.Decimals(), 2);
    QCOMPARE(box.Alignment(), Qt::Alignment(Qt::AlignRight));
    QVERIFY(box.ShowSeparator());
    QCOMPARE(box.MinValue(), 0.0);
    QCOMPARE(box.MaxValue(), 0.0);
}

// Expected values are strings so that each digit is compared. A double keeps about 17 significant
// digits, too few for the last row, which has 29.
void tst_NumEdit::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("value"); // exact, in the C locale
    QTest::newRow("Brazilian thousands and decimals") << "1.234,50" << QChar(u',') << "1234.5";
    QTest::newRow("currency symbol and blanks dropped") << "R$ 1.234,50" << QChar(u',') << "1234.5";
    QTest::newRow("English thousands and decimals") << "1,234.50" << QChar(u'.') << "1234.5";
    // The separator passed in decides what counts: with a full stop, the first one in "1.234,50"
    // starts the decimals and the comma is dropped, which leaves 1.23450, read as 1.2345.
    QTest::newRow("Brazilian text read with English separators")
        << "1.234,50" << QChar(u'.') << "1.2345";
    QTest::newRow("only the first separator counts") << "1,2,3" << QChar(u',') << "1.23";
    QTest::newRow("leading minus negates") << "-5" << QChar(u',') << "-5";
    QTest::newRow("minus elsewhere is dropped") << "5-" << QChar(u',') << "5";
    // Only a minus at index 0 negates. Here a blank stands there, so the minus is dropped like any
    // other character that is not a digit.
    QTest::newRow("minus after a blank is not the first character") << " -5" << QChar(u',') << "5";
    QTest::newRow("lone minus reads 0") << "-" << QChar(u',') << "0";
    QTest::newRow("minus zero reads 0") << "-0,00" << QChar(u',') << "0";
    QTest::newRow("empty reads 0") << "" << QChar(u',') << "0";
    QTest::newRow("letters only read 0") << "abc" << QChar(u',') << "0";
    QTest::newRow("separator without digits after") << "12," << QChar(u',') << "12";
    QTest::newRow("separator first") << "-,5" << QChar(u',') << "-0.5";
    // The parser sets no limit of twenty digits: this number has twenty before the separator and
    // nine after it. The limit is kept by the box, as the key and paste rows further down show.
    QTest::newRow("every digit counts") << "-12.345.678.901.234.567.890,123456789" << QChar(u',')
                                        << "-12345678901234567890.123456789";
}

void tst_NumEdit::parse() {
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(QString, value);
    QCOMPARE(TNumEdit::parse(text, separator).toString(), value);
}

// The fixed text is what the clerk edits and has no thousands separators. The number text is the
// same value with them, as shown at rest.
void tst_NumEdit::formats_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("fixed");
    QTest::addColumn<QString>("number");
    QTest::newRow("Brazilian, 2 decimals") << 1234.0 << 2 << kBrazil << "1234,00"
                                           << "1.234,00";
    QTest::newRow("English, negative millions") << -1234567.891 << 2 << kUs << "-1234567.89"
                                                << "-1,234,567.89";
    // The full stop in "1.000" is the Brazilian thousands separator, not a decimal one. With no
    // decimals, neither format has a decimal separator.
    QTest::newRow("0 decimals has no separator") << 1000.0 << 0 << kBrazil << "1000"
                                                 << "1.000";
    QTest::newRow("three digits take no group") << -999.0 << 1 << kBrazil << "-999,0"
                                                << "-999,0";
    // At two decimals -0.001 rounds to 0,00. The sign has to be decided after rounding, or the box
    // would show "-0,00".
    QTest::newRow("a negative that rounds to zero has no sign") << -0.001 << 2 << kBrazil << "0,00"
                                                                << "0,00";
}

void tst_NumEdit::formats() {
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QLocale, locale);
    QFETCH(QString, fixed);
    QFETCH(QString, number);
    TNumEdit box;
    box.setLocale(locale);
    box.setDecimals(decimals);
    QCOMPARE(box.fixedText(value), fixed);
    QCOMPARE(box.numberText(value), number);
    // text() holds the fixed format even in a box without the focus. The grouped form comes from
    // restingText() and the painting, not from text().
    box.setValue(value);
    QCOMPARE(box.text(), fixed);
}

// Each row gives the text and caret before, the keys, and then what has to be left: text, caret,
// value and number of beeps. A beep stands for a refused key or paste, so the rows also tell a
// refusal from a key that quietly changes nothing.
void tst_NumEdit::keyFilter_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");   // -1: whole text selected
    QTest::addColumn<QString>("keys"); // see typeKeys()
    QTest::addColumn<QString>("clip"); // clipboard for Ctrl+V
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("afterCursor"); // -1: not checked
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("beeps");

    const QString none;
    // Separators.
    QTest::newRow("a full stop types the Brazilian comma")
        << kBrazil << 2 << "" << 0 << "12.5" << none << "12,5" << 4 << 12.5 << 0;
    QTest::newRow("a comma types the English full stop")
        << kUs << 2 << "" << 0 << "12,5" << none << "12.5" << 4 << 12.5 << 0;
    // The caret starts at 1 in "12,5". The comma inserts nothing and puts it at 3, behind the
    // existing comma, where the 7 goes in front of the 5.
    QTest::newRow("a second separator jumps behind the first")
        << kBrazil << 2 << "12,5" << 1 << ",7" << none << "12,75" << 4 << 12.75 << 0;
    // Behind the caret stand 2345. Only the first two can become decimals, so 45 is lost and
    // "1,23" remains, with the caret behind the new comma.
    QTest::newRow("a separator cuts to Decimals digits after the caret")
        << kBrazil << 2 << "12345" << 1 << "," << none << "1,23" << 2 << 1.23 << 0;
    QTest::newRow("a separator over the whole text replaces it")
        << kBrazil << 2 << "1,23" << -1 << ",5" << none << ",5" << 2 << 0.5 << 0;
    QTest::newRow("Decimals 0 refuses comma and full stop")
        << kBrazil << 0 << "12" << 2 << ",." << none << "12" << 2 << 12.0 << 2;
    // Refused keys.
    QTest::newRow("letters and blanks are refused")
        << kBrazil << 2 << "12" << 2 << "a b" << none << "12" << 2 << 12.0 << 3;
    QTest::newRow("Ctrl+Z is refused")
        << kBrazil << 2 << "12" << 2 << QString(kUndoKey) << none << "12" << 2 << 12.0 << 1;
    // A digit typed at position 0 would give "3-5", which the parser would read as 35, because a
    // minus that is not the first character is dropped.
    QTest::newRow("nothing goes in front of the sign")
        << kBrazil << 2 << "-5" << 0 << "3" << none << "-5" << 0 << -5.0 << 1;
    QTest::newRow("nor in front of a lone minus")
        << kBrazil << 2 << "-" << 0 << "3" << none << "-" << 0 << 0.0 << 1;
    // Sign.
    QTest::newRow("minus at 5 gives -5 and the caret stays behind the 5")
        << kBrazil << 2 << "5" << 1 << "-" << none << "-5" << 2 << -5.0 << 0;
    QTest::newRow("minus at -5 gives 5 and the caret stays behind the 5")
        << kBrazil << 2 << "-5" << 2 << "-" << none << "5" << 1 << 5.0 << 0;
    // A zero takes no sign and the key is swallowed without a beep. An empty box also has the
    // value 0 but does take the minus, so the filter can't decide by the value alone.
    QTest::newRow("minus at 0 changes nothing")
        << kBrazil << 2 << "0,00" << 2 << "-" << none << "0,00" << 2 << 0.0 << 0;
    // With everything selected the minus is typed over the zero instead of toggling its sign. This
    // lets a clerk who has just entered the box start a negative number straight away.
    QTest::newRow("minus over the whole text at 0 replaces it")
        << kBrazil << 2 << "0,00" << -1 << "-5" << none << "-5" << 2 << -5.0 << 0;
    QTest::newRow("minus into an empty box")
        << kBrazil << 2 << "" << 0 << "-5" << none << "-5" << 2 << -5.0 << 0;
    // Decimal-part limit.
    QTest::newRow("full decimal part, caret at the end: the digit is refused")
        << kBrazil << 2 << "1,23" << 4 << "4" << none << "1,23" << 4 << 1.23 << 1;
    // Inserting 4 at caret 2 would give "1,423". The last digit goes to keep two decimals, leaving
    // "1,42". At the end of the text the new digit itself would be the one to go, so that case is
    // refused instead.
    QTest::newRow("full decimal part, caret inside: the last digit drops off")
        << kBrazil << 2 << "1,23" << 2 << "4" << none << "1,42" << 3 << 1.42 << 0;
    QTest::newRow("Backspace at the end of a full decimal part")
        << kBrazil << 2 << "1,23" << 4 << QString(kBackspaceKey) << none << "1,2" << 3 << 1.2 << 0;
    // Dropping the last digit belongs to typed digits only. If it also ran for Backspace, "1,23"
    // would lose the 2 and the 3 at once. The copy and cut rows below guard the same point.
    QTest::newRow("Backspace inside a full decimal part removes one digit only")
        << kBrazil << 2 << "1,23" << 3 << QString(kBackspaceKey) << none << "1,3" << 2 << 1.3 << 0;
    QTest::newRow("Ctrl+C inside a full decimal part changes nothing")
        << kBrazil << 2 << "1,23" << 3 << QString(kCopyKey) << none << "1,23" << 3 << 1.23 << 0;
    QTest::newRow("Ctrl+X without a selection inside a full decimal part changes nothing")
        << kBrazil << 2 << "1,23" << 3 << QString(kCutKey) << none << "1,23" << 3 << 1.23 << 0;
    QTest::newRow("a digit in the integer part of a full number goes in")
        << kBrazil << 2 << "1,23" << 1 << "9" << none << "19,23" << 2 << 19.23 << 0;
    // Pasting.
    QTest::newRow("R$ 1.234,50 pasted over the whole text")
        << kBrazil << 2 << "0,00" << -1 << QString(kPasteKey) << "R$ 1.234,50"
        << "1234,50" << 7 << 1234.5 << 0;
    QTest::newRow("US$ 1,234.50 pasted in English")
        << kUs << 2 << "0.00" << -1 << QString(kPasteKey) << "US$ 1,234.50"
        << "1234.50" << 7 << 1234.5 << 0;
    // The paste is joined to the text first and parsed as a whole: "12-3" has its minus inside, so
    // it reads as 123 and is written back in the fixed format with the caret at the end.
    QTest::newRow("a minus pasted inside is read as the parser reads it")
        << kBrazil << 2 << "12" << 2 << QString(kPasteKey) << "-3"
        << "123,00" << 6 << 123.0 << 0;
    // A paste the box cannot hold exactly is refused, never rounded.
    QTest::newRow("a paste with more decimals than Decimals is refused")
        << kBrazil << 2 << "" << 0 << QString(kPasteKey) << "1,236"
        << "" << 0 << 0.0 << 1;
    // The selected text has to survive a refused paste, so it may be replaced only once the result
    // is known to fit. The caret is left unchecked because a selection is still in place.
    QTest::newRow("0,125 pasted over the whole text is refused")
        << kBrazil << 2 << "0,00" << -1 << QString(kPasteKey) << "0,125"
        << "0,00" << -1 << 0.0 << 1;
    QTest::newRow("9 pasted behind a full decimal part is refused")
        << kBrazil << 2 << "12,34" << 5 << QString(kPasteKey) << "9"
        << "12,34" << 5 << 12.34 << 1;
    // Typing a 9 here would push the 3 out. A paste gives "1,293", which needs three decimals, and
    // is turned down as a whole.
    QTest::newRow("a paste into a full decimal part is refused and drops no digit")
        << kBrazil << 2 << "1,23" << 3 << QString(kPasteKey) << "9"
        << "1,23" << 3 << 1.23 << 1;
    // What counts is the value, not the number of characters: 1,500 equals 1,50, so two decimals
    // hold it exactly.
    QTest::newRow("zeros pasted past Decimals change nothing and go in")
        << kBrazil << 2 << "" << 0 << QString(kPasteKey) << "1,500"
        << "1,50" << 4 << 1.5 << 0;
    QTest::newRow("a paste of twenty-one digits is refused")
        << kBrazil << 0 << "" << 0 << QString(kPasteKey) << "123456789012345678901"
        << "" << 0 << 0.0 << 1;
    QTest::newRow("a paste without digits is refused")
        << kBrazil << 2 << "12" << 2 << QString(kPasteKey) << "abc"
        << "12" << 2 << 12.0 << 1;
}

void tst_NumEdit::keyFilter() {
    QFETCH(QLocale, locale);
    QFETCH(int, decimals);
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, keys);
    QFETCH(QString, clip);
    QFETCH(QString, after);
    QFETCH(int, afterCursor);
    QFETCH(double, value);
    QFETCH(int, beeps);

    // Decimals is set first because changing it rewrites the text. The text follows the focus
    // because entering would turn "12" into "12,00", and setText() leaves it as given.
    Fixture f(locale);
    f.box->setDecimals(decimals);
    f.focusBox();
    QVERIFY(f.box->hasFocus());
    f.box->setText(before);
    if (cursor < 0)
        f.box->selectAll();
    else
        f.box->setCursorPosition(cursor);
    QGuiApplication::clipboard()->setText(clip);
    // The spy starts only now, so the count covers the keys under test and nothing from the
    // set-up.
    QSignalSpy beeped(f.box, &TNumEdit::beeped);

    typeKeys(f.box, keys);

    QCOMPARE(f.box->text(), after);
    if (afterCursor >= 0)
        QCOMPARE(f.box->cursorPosition(), afterCursor);
    // QCOMPARE compares doubles with a small relative tolerance. Exact digits are checked through
    // the text, not through Value().
    QCOMPARE(f.box->Value(), value);
    QCOMPARE(beeped.count(), beeps);
}

void tst_NumEdit::keysOverAPartialSelection_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("start"); // the selection, from its start
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<double>("value");

    QTest::newRow("a separator over the selected sign replaces it") << "-57" << 0 << 1 << ","
                                                                    << ",57" << 0.57;
    // The selection "-5" goes and 73 remains behind the comma. The sign was part of the selection,
    // so the result is positive.
    QTest::newRow("a separator over the sign and a digit replaces both") << "-573" << 0 << 2 << ","
                                                                         << ",73" << 0.73;
    // The selected 23 is removed before the cut is measured. What follows is 456, of which two
    // digits stay: "1,45".
    QTest::newRow("a separator over digits cuts to Decimals digits after them")
        << "123456" << 1 << 2 << ","
        << "1,45" << 1.45;
    QTest::newRow("a separator over digits of a negative value keeps the sign")
        << "-123" << 1 << 1 << ","
        << "-,23" << -0.23;
    // In front of an unselected sign the digit would be refused. Here the sign is about to go, so
    // the filter has to judge the text as it will be without the selection.
    QTest::newRow("a digit over the selected sign replaces it") << "-57" << 0 << 1 << "3"
                                                                << "357" << 357.0;
}

// A selection that is not the whole text is replaced by the key, whatever the filter cuts.
void tst_NumEdit::keysOverAPartialSelection() {
    QFETCH(QString, before);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QFETCH(double, value);

    Fixture f;
    f.focusBox();
    QVERIFY(f.box->hasFocus());
    f.box->setText(before);
    f.box->setSelection(start, length);
    typeKeys(f.box, keys);

    QCOMPARE(f.box->text(), after);
    QCOMPARE(f.box->Value(), value);
    // Each key in these rows puts in one character, so the caret ends that many places behind the
    // start of the selection.
    QCOMPARE(f.box->cursorPosition(), start + keys.size());
}

void tst_NumEdit::otherDecimalSeparator() {
    // Persian writes its decimal separator as U+066B: typed as such, or as a comma or a
    // full stop, it is the separator; the digits stay 0 to 9.
    const QLocale persian(QLocale::Persian, QLocale::Iran);
    // Which character Persian gets depends on Qt's locale data. With a comma or a full stop this
    // test would show nothing that the other rows don't, so it is skipped.
    const QChar sep = persian.decimalPoint().at(0);
    if (sep == u',' || sep == u'.')
        QSKIP("this Qt gives Persian a comma or a full stop");
    Fixture f(persian);
    f.focusBox();
    f.box->setText(QString());
    QSignalSpy beeped(f.box, &TNumEdit::beeped);
    typeKeys(f.box, QStringLiteral("12") + sep + QStringLiteral("5"));
    QCOMPARE(f.box->text(), QStringLiteral("12") + sep + QStringLiteral("5"));
    QCOMPARE(f.box->Value(), 12.5);
    typeKeys(f.box, QStringLiteral(".")); // a second one jumps behind the first
    // The separator stands at index 2 of the text, so the caret moves back from the end, 4, to 3.
    QCOMPARE(f.box->cursorPosition(), 3);
    QCOMPARE(beeped.count(), 0);
    f.box->setValue(1234.5);
    QCOMPARE(f.box->text(), QStringLiteral("1234") + sep + QStringLiteral("50"));
}

void tst_NumEdit::keysWithoutCharacterReachTheBox() {
    Fixture f;
    f.focusBox();
    f.box->setText(QStringLiteral("123"));
    f.box->setCursorPosition(3);
    QSignalSpy beeped(f.box, &TNumEdit::beeped);
    QTest::keyClick(f.box, Qt::Key_Left);
    // Left has moved the caret from 3 to 2, so Delete removes the 3. These keys carry no character
    // to judge, and the filter has to let them through without a beep.
    QTest::keyClick(f.box, Qt::Key_Delete);
    QCOMPARE(f.box->text(), QStringLiteral("12"));
    QTest::keyClick(f.box, Qt::Key_Home);
    QCOMPARE(f.box->cursorPosition(), 0);
    QCOMPARE(beeped.count(), 0);
}

void tst_NumEdit::onKeyDownSeesKeysAndMayConsumeThem() {
    Fixture f;
    QList<int> seen;
    // The key comes by reference: setting it to 0 consumes the press. The 7 is recorded in seen
    // but doesn't reach the text, and Page Down shows that keys without a character pass through
    // the handler too.
    f.box->setOnKeyDown([&seen](QObject*, int& key, Qt::KeyboardModifiers) {
        seen << key;
        if (key == Qt::Key_7)
            key = 0;
    });
    f.focusBox();
    f.box->setText(QString());
    typeKeys(f.box, QStringLiteral("17"));
    QTest::keyClick(f.box, Qt::Key_PageDown);
    QCOMPARE(seen, (QList<int>{Qt::Key_1, Qt::Key_7, Qt::Key_PageDown}));
    QCOMPARE(f.box->text(), QStringLiteral("1"));
}

void tst_NumEdit::leavingShowsNumberFormatAndEnteringFixed() {
    Fixture f;
    f.focusBox();
    typeKeys(f.box, QStringLiteral("1234"));
    f.next->setFocus(Qt::TabFocusReason);
    QVERIFY(!f.box->hasFocus());
    // Leaving completes "1234" to two decimals and groups it for display. Entering again brings
    // back the fixed form, "1234,00", and selects it so that typing replaces it.
    QCOMPARE(f.box->restingText(), QStringLiteral("1.234,00"));
    QCOMPARE(f.exits, 1);
    f.focusBox();
    QCOMPARE(f.box->text(), QStringLiteral("1234,00"));
    QCOMPARE(f.box->selectedText(), QStringLiteral("1234,00"));
    QCOMPARE(f.enters, 2);
    f.box->setShowSeparator(false);
    QCOMPARE(f.box->restingText(), QStringLiteral("1234,00"));
}

void tst_NumEdit::rangeCheck_data() {
    QTest::addColumn<double>("minValue");
    QTest::addColumn<double>("maxValue");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("passes");
    QTest::newRow("1..10, 11 fails") << 1.0 << 10.0 << 2 << "11" << false;
    QTest::newRow("1..10, 10 passes") << 1.0 << 10.0 << 2 << "10" << true;
    QTest::newRow("1..10, 0 fails") << 1.0 << 10.0 << 2 << "0" << false;
    // Only a pair of zeros switches the check off. One limit of 0 is a real limit, so 3 fails
    // against a maximum of 0.
    QTest::newRow("-5..0 is a real range: 3 fails") << -5.0 << 0.0 << 2 << "3" << false;
    QTest::newRow("-5..0, -5 passes") << -5.0 << 0.0 << 2 << "-5" << true;
    QTest::newRow("0..0 checks nothing") << 0.0 << 0.0 << 2 << "999" << true;
    // The typed number has twenty digits. As a double it would round to 10 and pass, so the
    // comparison has to use the exact decimal value.
    QTest::newRow("1..10, the twentieth digit past 10 fails")
        << 1.0 << 10.0 << 18 << "10,000000000000000001" << false;
    // The double nearest to 0.3 lies slightly below it. Compared digit for digit, a typed 0,3
    // would exceed its own limit, so the limits have to be read as the short decimals they were
    // written as.
    QTest::newRow("0,1..0,3, 0,3 passes: the limits are the decimals written")
        << 0.1 << 0.3 << 1 << "0,3" << true;
}

void tst_NumEdit::rangeCheck() {
    QFETCH(double, minValue);
    QFETCH(double, maxValue);
    QFETCH(int, decimals);
    QFETCH(QString, typed);
    QFETCH(bool, passes);
    Fixture f;
    f.box->setDecimals(decimals);
    f.box->setMinValue(minValue);
    f.box->setMaxValue(maxValue);
    int outOfRange = 0;
    f.box->setOnOutOfRange([&](QObject* sender) {
        // Inside the handler a failed QCOMPARE returns only from the handler. It still marks the
        // test as failed, and the counter is then not raised.
        QCOMPARE(sender, f.box);
        ++outOfRange;
    });
    f.focusBox();
    typeKeys(f.box, typed);
    // A real Tab press moves the focus as a clerk would. Events are then processed so that a focus
    // change the box may have posted is finished before the checks.
    QTest::keyClick(f.box, Qt::Key_Tab);
    QApplication::processEvents();
    if (passes) {
        QVERIFY(f.next->hasFocus());
        QCOMPARE(outOfRange, 0);
        QCOMPARE(f.exits, 1);
    } else {
        QVERIFY(f.box->hasFocus());
        QCOMPARE(outOfRange, 1);
        // The exit handler doesn't run for a value out of range, so code hooked to it sees only
        // values that passed the check.
        QCOMPARE(f.exits, 0);
        QCOMPARE(f.box->selectedText(), f.box->text());
        QCOMPARE(f.enters, 1); // taking the focus back is no second entry
    }
}

void tst_NumEdit::rangeFailureWithoutHandlerBeeps() {
    Fixture f;
    f.box->setMinValue(1);
    f.box->setMaxValue(10);
    f.focusBox();
    typeKeys(f.box, QStringLiteral("11"));
    // Created after the typing, the spy counts only the beep raised by trying to leave with 11.
    QSignalSpy beeped(f.box, &TNumEdit::beeped);
    QTest::keyClick(f.box, Qt::Key_Tab);
    QCOMPARE(beeped.count(), 1);
    QVERIFY(f.box->hasFocus());
    QCOMPARE(f.exits, 0);
}

void tst_NumEdit::clickSelectsAllOnlyWhenUnfocused() {
    Fixture f;
    f.box->setValue(1234.5);
    f.next->setFocus();
    QTest::mouseClick(f.box, Qt::LeftButton, {}, QPoint(5, f.box->height() / 2));
    QVERIFY(f.box->hasFocus());
    QCOMPARE(f.box->selectedText(), QStringLiteral("1234,50"));
    // The box now has the focus, so the second click only places the caret, and the selection made
    // by the first click is gone.
    QTest::mouseClick(f.box, Qt::LeftButton, {}, QPoint(f.box->width() - 3, f.box->height() / 2));
    QVERIFY(!f.box->hasSelectedText());
}

void tst_NumEdit::settersRewriteTheText() {
    Fixture f;
    f.box->setValue(2.5);
    QCOMPARE(f.box->text(), QStringLiteral("2,50"));
    f.box->setDecimals(3);
    QCOMPARE(f.box->text(), QStringLiteral("2,500"));
    f.focusBox();
    // A setter called while the clerk is in the box leaves the new text wholly selected, so the
    // next key still replaces it.
    f.box->setDecimals(1);
    QCOMPARE(f.box->text(), QStringLiteral("2,5"));
    QCOMPARE(f.box->selectedText(), QStringLiteral("2,5"));
    f.box->setValue(-7);
    QCOMPARE(f.box->selectedText(), QStringLiteral("-7,0"));
}

void tst_NumEdit::textThatDoesNotFitIsRefused() {
    Fixture f;
    f.box->setFixedWidth(40);
    f.box->setDecimals(0);
    f.focusBox();
    f.box->setText(QString());
    QSignalSpy beeped(f.box, &TNumEdit::beeped);
    typeKeys(f.box, QStringLiteral("123456789012"));
    // Twelve digits are within the digit limit, so the beeps come from the width of 40 pixels. How
    // many digits fit depends on the font, hence bounds instead of exact figures.
    QVERIFY(beeped.count() > 0);
    QVERIFY(f.box->text().size() < 12);
    // Refused digits come off the end: what stays has to be the beginning of what was typed, with
    // no digit missing in between.
    QVERIFY(QStringLiteral("123456789012").startsWith(f.box->text()));
}

void tst_NumEdit::restingFaceIsAlignedRight() {
    // The resting face is the control's own painting: the ink of "1.234,00" ends near the
    // right edge, and a left-aligned box starts it near the left.
    auto inkSpan = [](TNumEdit* box) {
        const QImage img = box->grab().toImage();
        const QColor base = box->palette().color(QPalette::Base);
        int first = img.width(), last = -1;
        // The outer three pixels are left out so that the frame isn't taken for ink. Ink is a
        // pixel more than 80 grey levels darker than the base colour, which relies on dark text on
        // a light face. A blank face returns last as -1, and the checks then fail.
        for (int x = 3; x < img.width() - 3; ++x)
            for (int y = 3; y < img.height() - 3; ++y)
                if (qGray(img.pixel(x, y)) < qGray(base.rgb()) - 80) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::pair{first, last};
    };
    Fixture f;
    f.box->setValue(1234);
    // The focus has to be elsewhere, or the picture would show the editor and not the resting
    // face.
    f.next->setFocus();
    const auto [rFirst, rLast] = inkSpan(f.box);
    QVERIFY2(rLast > f.box->width() - 12, qPrintable(QString::number(rLast)));
    f.box->setAlignmentProperty(Qt::AlignLeft);
    const auto [lFirst, lLast] = inkSpan(f.box);
    QVERIFY2(lFirst < 12, qPrintable(QString::number(lFirst)));
    // The same text is only moved from one side to the other, so its ink is equally wide. A
    // difference would mean it had been cut or drawn in another form.
    QCOMPARE(rLast - rFirst, lLast - lFirst);
}

void tst_NumEdit::autoScrollTakesNumbersOfAnyLength_data() {
    QTest::addColumn<bool>("pasted");
    QTest::newRow("typed") << false;
    QTest::newRow("pasted") << true;
}

void tst_NumEdit::autoScrollTakesNumbersOfAnyLength() {
    QFETCH(bool, pasted);
    Fixture f;
    f.box->setFixedWidth(40);
    f.box->setDecimals(0);
    // Scrolling lifts the limit set by the width: the same twelve digits that a 40-pixel box
    // refuses without it now go in. The limit of twenty digits still applies.
    f.box->setAutoScroll(true);
    f.focusBox();
    f.box->setText(QString());
    QSignalSpy beeped(f.box, &TNumEdit::beeped);
    if (pasted)
        f.box->pasteText(QStringLiteral("123.456.789.012"));
    else
        typeKeys(f.box, QStringLiteral("123456789012"));
    QCOMPARE(beeped.count(), 0);
    QCOMPARE(f.box->text(), QStringLiteral("123456789012"));
    QCOMPARE(f.box->Value(), 123456789012.0);
}

void tst_NumEdit::autoScrollRestingFaceShowsAWideNumberWhole() {
    // The columns of the box's resting face that hold ink, inside its 1-pixel frame.
    auto inkSpan = [](TNumEdit* box) {
        const QImage img = box->grab().toImage();
        const QColor base = box->palette().color(QPalette::Base);
        int first = img.width(), last = -1;
        for (int x = 1; x < img.width() - 1; ++x)
            for (int y = 2; y < img.height() - 2; ++y)
                if (qGray(img.pixel(x, y)) < qGray(base.rgb()) - 80) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::pair{first, last};
    };
    // A page box: 34 pixels wide, bold 13-pixel digits, centred; "12.345" is too wide for it.
    Fixture f;
    f.box->setFixedWidth(34);
    QFont bold = f.box->font();
    bold.setPixelSize(13);
    bold.setBold(true);
    f.box->setFont(bold);
    f.box->setDecimals(0);
    f.box->setAlignmentProperty(Qt::AlignHCenter);
    f.box->setValue(12345);
    f.next->setFocus();
    // Without scrolling the text is cut at the sides of the box...
    const auto [cutFirst, cutLast] = inkSpan(f.box);
    // This first picture proves that the number is too wide in this font. Without that, the check
    // after setAutoScroll() could pass with no shrinking at all.
    QVERIFY2(cutFirst <= 2 && cutLast >= f.box->width() - 3,
             qPrintable(QStringLiteral("%1 %2").arg(cutFirst).arg(cutLast)));
    // ...with it, a smaller font shows it whole, clear of the sides.
    f.box->setAutoScroll(true);
    const auto [first, last] = inkSpan(f.box);
    // The ink has to be clear of both sides, yet more than 15 pixels wide, so an empty face or a
    // tiny one doesn't pass.
    QVERIFY2(first > 2 && last < f.box->width() - 3 && last - first > 15,
             qPrintable(QStringLiteral("%1 %2").arg(first).arg(last)));
}

// A round trip through a double would spoil these numbers: 12345678901234567890 would come back as
// 12345678901234567168. The box therefore has to keep its value as exact decimals while it is out
// of focus.
void tst_NumEdit::twentyDigitsSurviveLeavingAndEntering_data() {
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("fixed");   // the text on entering again
    QTest::addColumn<QString>("resting"); // the face in between
    QTest::addColumn<int>("beeps");
    QTest::newRow("twenty integer digits") << 0 << "12345678901234567890"
                                           << "12345678901234567890"
                                           << "12.345.678.901.234.567.890" << 0;
    QTest::newRow("twenty nines, negative") << 0 << "-99999999999999999999"
                                            << "-99999999999999999999"
                                            << "-99.999.999.999.999.999.999" << 0;
    QTest::newRow("eighteen integer digits and two decimals") << 2 << "123456789012345678,91"
                                                              << "123456789012345678,91"
                                                              << "123.456.789.012.345.678,91" << 0;
    // The 0 put in front of the comma doesn't count towards the twenty digits, or a box with
    // twenty decimals could hold nothing.
    QTest::newRow("twenty decimals") << 20 << ",12345678901234567891"
                                     << "0,12345678901234567891"
                                     << "0,12345678901234567891" << 0;
    QTest::newRow("a tenth, which no binary fraction holds") << 2 << "0,1"
                                                             << "0,10"
                                                             << "0,10" << 0;
    QTest::newRow("a twenty-first digit is refused") << 0 << "123456789012345678901"
                                                     << "12345678901234567890"
                                                     << "12.345.678.901.234.567.890" << 1;
    // The decimals are reserved even before they are typed: 20 less 2 leaves 18, so the nineteenth
    // digit, the 9, is refused and the fixed text can add ",00".
    QTest::newRow("two decimals leave room for eighteen integer digits")
        << 2 << "1234567890123456789"
        << "123456789012345678,00"
        << "123.456.789.012.345.678,00" << 1;
}

void tst_NumEdit::twentyDigitsSurviveLeavingAndEntering() {
    QFETCH(int, decimals);
    QFETCH(QString, keys);
    QFETCH(QString, fixed);
    QFETCH(QString, resting);
    QFETCH(int, beeps);
    Fixture f;
    f.box->setAutoScroll(true); // the box's width is no limit here
    f.box->setDecimals(decimals);
    f.focusBox();
    f.box->setText(QString());
    QSignalSpy beeped(f.box, &TNumEdit::beeped);
    typeKeys(f.box, keys);
    // Beeps are checked before the focus moves, so that the count is about typing only.
    QCOMPARE(beeped.count(), beeps);
    f.next->setFocus(Qt::TabFocusReason);
    QCOMPARE(f.box->restingText(), resting);
    f.focusBox();
    QCOMPARE(f.box->text(), fixed);
}

void tst_NumEdit::settersRefuseWhatTheBoxCannotHold() {
    // 1e25 would take 26 digits, and eighteen integer digits leave no room for three decimals:
    // an error, and the box keeps what it had.
    TNumEdit box;
    box.setLocale(kBrazil);
    box.setValue(7);
    // The call has to throw before it touches the box. The next line shows that the old text is
    // still there.
    QVERIFY_THROWS_EXCEPTION(korva::Error, box.setValue(1e25));
    QCOMPARE(box.text(), QStringLiteral("7,00"));
    box.setDecimals(0);
    box.setText(QStringLiteral("123456789012345678"));
    // Eighteen digits and three decimals make 21, one too many. Both the text and Decimals have to
    // stay as they were, or the two would disagree.
    QVERIFY_THROWS_EXCEPTION(korva::Error, box.setDecimals(3));
    QCOMPARE(box.Decimals(), 0);
    QCOMPARE(box.text(), QStringLiteral("123456789012345678"));
    // Two decimals bring the total to exactly twenty, which is still allowed.
    box.setDecimals(2);
    QCOMPARE(box.text(), QStringLiteral("123456789012345678,00"));
}

// QTEST_MAIN supplies main() with the QApplication that widgets need. Because the Q_OBJECT class
// is declared in a .cpp file, its moc output has to be included after it.
QTEST_MAIN(tst_NumEdit)
#include "tst_numedit.moc"
