#pragma once
// TNumEdit: the suite's single-line edit box for numbers (quantities, prices, page numbers).
//
// The text is the only state: `exactValue()` parses it on every read, `setValue()` writes it.
// The value is a Decimal, exact to the last digit: the box holds numbers of up to
// `MaxDigits` (20) digits, counted in the fixed format with Decimals decimals, leading zeros
// aside, and every one of them reads back from the text and is written back unchanged.
// `Value()` gives the nearest double, for callers that work in doubles.
// While the box has the focus it holds the plain fixed format and the native edit paints
// it; at rest the box paints the number format itself (thousands separators when
// `ShowSeparator`), with `Alignment` and the margins of the classic edit face.
//
// Separators are the widget's locale's (QWidget::locale(): the session's default unless
// set), first character of each; digits are always 0 to 9 and the minus sign is '-'.
//
//   fixed   [-]digits[<decimal separator><exactly Decimals digits>]
//   number  the same with the locale's group separator every three integer digits
//
// Parsing: an accumulator starts as "0"; every digit of the text is appended, and the
// decimal separator while the accumulator holds none; everything else is dropped. The
// accumulator is the number, negated when it is not "0" and the text starts with '-'. A
// text without digits reads 0. Every digit counts, however many.
//
// Typed characters pass a filter, in this order (a refused key beeps, see beeped()):
//   1. a comma, a full stop or the locale's own decimal separator becomes the decimal
//      separator; anything but digits, '-', the separator, Backspace and the clipboard keys
//      (Ctrl+C, Ctrl+V, Ctrl+X and their Insert/Delete forms) is refused; so is any key
//      but '-' in front of the sign of a negative value, and the separator when Decimals
//      is 0;
//   2. '-' over the whole text (or an empty box) replaces it; anywhere else it toggles the
//      sign of the value in place, keeping the caret on the same digit, and 0 keeps no sign;
//   3. the separator jumps behind an existing one, or cuts the text to at most Decimals
//      digits after the caret before it goes in;
//   4. a digit typed into a full decimal part pushes the last decimal out, or is refused at
//      its end. Backspace and the clipboard keys are exempt: they never drop a digit here.
// Keys that type no character (arrows, Home, End, Delete, Enter, Tab, Esc) reach the native
// edit untouched. A typed digit that would take the number past MaxDigits is refused with a
// beep.
//
// Pasting (keys, context menu, middle button) reads the resulting text with the parser and
// leaves its fixed format, so the box never shows a text that reads as another number. A
// paste is refused with a beep when it holds no digit, or when its number is not one the box
// holds exactly: more decimals than Decimals (zeros aside) or more than MaxDigits digits.
// It is never rounded. With `KeepInexactPaste` on (off by default) such a number is kept
// instead, with all its digits, for the exit handler to judge (the preview's page box sends
// a page number that is not whole to the exception route). Dropping text is off.
//
// The text does not scroll: a character or a paste that would not fit the box's width is
// refused with a beep. With `AutoScroll` on (off by default) the text scrolls as in any
// line edit, so a number of any length up to MaxDigits can be typed or pasted, and at rest a
// number wider than the box is drawn in a font small enough to show it whole.
//
// Only the setters round: setValue() to Decimals, setDecimals() to the new count. A setter
// whose number would take more than MaxDigits digits (or is not finite) raises korva::Error
// and leaves the box as it was. Focus entry and the resting face keep any further decimals a
// text holds (written with setText(), or a kept paste) rather than show another number.
//
// Focus: entering writes the fixed format of Value, runs OnEnter and selects all. Leaving
// checks the range (passes when MinValue and MaxValue are both 0 or MinValue <= Value <=
// MaxValue): passed, the resting face returns and OnExit runs; failed, OnOutOfRange runs
// (a beep without one), the focus comes back with the text selected and OnExit does not
// run. A left click into a box without the focus selects all.
//
// Handlers run through the exception guard with the box as sender.

#include "Decimal.h"

#include <QLineEdit>

#include <functional>

namespace korva::forms {

class TNumEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(korva::forms::Decimal Value READ exactValue WRITE setValue USER true)
    Q_PROPERTY(int Decimals READ Decimals WRITE setDecimals)
    Q_PROPERTY(Qt::Alignment Alignment READ Alignment WRITE setAlignmentProperty)
    Q_PROPERTY(bool ShowSeparator READ ShowSeparator WRITE setShowSeparator)
    Q_PROPERTY(bool AutoScroll READ AutoScroll WRITE setAutoScroll)
    Q_PROPERTY(bool KeepInexactPaste READ KeepInexactPaste WRITE setKeepInexactPaste)
    Q_PROPERTY(korva::forms::Decimal MinValue READ exactMinValue WRITE setMinValue)
    Q_PROPERTY(korva::forms::Decimal MaxValue READ exactMaxValue WRITE setMaxValue)
public:
    // The most digits a number in the box has (fixed format, leading zeros aside).
    static constexpr int MaxDigits = 20;

    using Handler = std::function<void(QObject* sender)>;
    // Key down: every key pressed while the box has the focus, before the box handles it.
    // Setting `key` to 0 consumes it.
    using KeyDownHandler =
        std::function<void(QObject* sender, int& key, Qt::KeyboardModifiers shift)>;
    // Key press: the character typed, before the filter. A null QChar consumes it.
    using KeyPressHandler = std::function<void(QObject* sender, QChar& key)>;

    explicit TNumEdit(QWidget* parent = nullptr);
    ~TNumEdit() override;

    // The number the text holds, exactly.
    Decimal exactValue() const;
    // The same as the nearest double (15 to 17 digits).
    double Value() const;
    // Writes the fixed format of `value` rounded to Decimals; a double is taken as the
    // shortest decimal that reads back as it (0.1 is 0.1). Raises korva::Error, leaving the
    // text as it was, when the number would take more than MaxDigits digits or is not finite.
    void setValue(const Decimal& value);
    void setValue(double value);

    // Digits after the decimal separator, 0 to 255 (values outside are clamped). Rewrites
    // the text rounded to the new count; raises korva::Error, changing nothing, when the
    // number would then take more than MaxDigits digits.
    int Decimals() const { return FDecimals; }
    void setDecimals(int decimals);

    // Qt::AlignLeft, Qt::AlignRight (the initial value) or Qt::AlignHCenter.
    Qt::Alignment Alignment() const { return FAlignment; }
    void setAlignmentProperty(Qt::Alignment alignment);

    bool ShowSeparator() const { return FShowSeparator; }
    void setShowSeparator(bool show);

    bool AutoScroll() const { return FAutoScroll; }
    void setAutoScroll(bool on);

    bool KeepInexactPaste() const { return FKeepInexactPaste; }
    void setKeepInexactPaste(bool on) { FKeepInexactPaste = on; }

    // The range limits, compared exactly with the value; a double is taken as setValue()
    // takes it. A limit that is not finite raises korva::Error.
    Decimal exactMinValue() const { return FMinValue; }
    double MinValue() const { return FMinValue.toDouble(); }
    void setMinValue(const Decimal& value) { FMinValue = value; }
    void setMinValue(double value);
    Decimal exactMaxValue() const { return FMaxValue; }
    double MaxValue() const { return FMaxValue.toDouble(); }
    void setMaxValue(const Decimal& value) { FMaxValue = value; }
    void setMaxValue(double value);

    void setOnOutOfRange(Handler handler) { FOnOutOfRange = std::move(handler); }
    void setOnEnter(Handler handler) { m_onEnter = std::move(handler); }
    void setOnExit(Handler handler) { m_onExit = std::move(handler); }
    void setOnKeyDown(KeyDownHandler handler) { m_onKeyDown = std::move(handler); }
    void setOnKeyPress(KeyPressHandler handler) { m_onKeyPress = std::move(handler); }

    // The two formats of `value` (rounded to Decimals) with this box's separators; a double
    // is taken as setValue() takes it, and one that is not finite is written as 0.
    QString fixedText(const Decimal& value) const;
    QString fixedText(double value) const;
    QString numberText(const Decimal& value) const;
    QString numberText(double value) const;
    // What the box shows at rest.
    QString restingText() const;

    // The parser, for any text, decimal separator and grouping.
    static Decimal parse(const QString& text, QChar decimalSeparator);

    QChar decimalSeparator() const;
    QChar groupSeparator() const;

    // Pastes `text` as the clipboard keys do.
    void pasteText(const QString& text);

Q_SIGNALS:
    // A key or a paste was refused, or the range check failed without OnOutOfRange; the
    // system beep has sounded.
    void beeped();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void beep();
    bool rangePasses() const;
    // The value rounded to `decimals`, or korva::Error when it would take more than
    // MaxDigits digits.
    Decimal checkedRounding(const Decimal& value, int decimals) const;
    // The text's number with Decimals decimals, or more when the text holds more.
    QString fullText(bool grouped) const;
    // The four steps of the key filter on K; true when K survived them.
    bool filterKey(QChar& key);
    // True when `candidate` fits the box's width (always with AutoScroll): a box that does
    // not scroll its text refuses a character or a paste that would not show.
    bool fits(const QString& candidate) const;
    QString textAfterTyping(QChar key) const;
    void selectAllIfFocused();

    Qt::Alignment FAlignment = Qt::AlignRight;
    int FDecimals = 2;
    Decimal FMaxValue;
    Decimal FMinValue;
    bool FShowSeparator = true;
    bool FAutoScroll = false;
    bool FKeepInexactPaste = false;
    Handler FOnOutOfRange;
    Handler m_onEnter;
    Handler m_onExit;
    KeyDownHandler m_onKeyDown;
    KeyPressHandler m_onKeyPress;
    bool m_refocusing = false;
    bool m_enteredByClick = false;
    bool m_entered = false; // between an entry and the exit that passes the range check
};

} // namespace korva::forms
