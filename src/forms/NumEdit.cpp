#include "NumEdit.h"

#include "ExceptionRoute.h"

#include "platform/Error.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <optional>
#include <utility>

namespace korva::forms {

namespace {

// The character codes of the keys the filter lets through besides digits and signs.
constexpr char16_t kBackspace = 8;
constexpr char16_t kCopy = 3;
constexpr char16_t kPaste = 22;
constexpr char16_t kCut = 24;

// Qt's own horizontal margin inside a line edit's contents (QLineEditPrivate).
constexpr int kNativeLeftMargin = 2;

// The smallest font size (pixels or points) a scrolling box shrinks its resting face to.
constexpr int kSmallestFont = 6;

bool isClipboardKey(QChar k) {
    return k == QChar(kCopy) || k == QChar(kPaste) || k == QChar(kCut);
}

// The character a key press types, or a null QChar for a key that types none (navigation,
// Delete, Enter, Tab, Esc, function keys). Ctrl with a letter types its control code.
QChar typedCharacter(const QKeyEvent* e) {
    if (e->matches(QKeySequence::Paste))
        return QChar(kPaste);
    if (e->matches(QKeySequence::Cut))
        return QChar(kCut);
    if (e->matches(QKeySequence::Copy))
        return QChar(kCopy);
    if (e->key() == Qt::Key_Backspace)
        return QChar(kBackspace);
    const auto mods = e->modifiers();
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && e->key() >= Qt::Key_A &&
        e->key() <= Qt::Key_Z)
        return QChar(char16_t(e->key() - Qt::Key_A + 1));
    const QString text = e->text();
    if (text.size() == 1 && text.at(0).isPrint())
        return text.at(0);
    return {};
}

QChar firstChar(const QString& s, QChar fallback) {
    return s.isEmpty() ? fallback : s.at(0);
}

// A double as the box takes it: the shortest decimal that reads back as it.
Decimal finiteDecimal(double value) {
    const std::optional<Decimal> d = Decimal::fromDouble(value);
    if (!d)
        throw Error(
            QStringLiteral("O campo numérico só recebe números finitos (recebeu %1).").arg(value));
    return *d;
}

} // namespace

TNumEdit::TNumEdit(QWidget* parent)
    : QLineEdit(parent) {
    QLineEdit::setAlignment(FAlignment | Qt::AlignVCenter);
    setAcceptDrops(false);
}

TNumEdit::~TNumEdit() = default;

QChar TNumEdit::decimalSeparator() const {
    return firstChar(locale().decimalPoint(), u'.');
}

QChar TNumEdit::groupSeparator() const {
    QChar g = firstChar(locale().groupSeparator(), u',');
    // A locale whose group separator is its decimal separator cannot be read back.
    return g == decimalSeparator() ? QChar(u' ') : g;
}

Decimal TNumEdit::parse(const QString& text, QChar decimalSeparator) {
    QString acc = QStringLiteral("0");
    bool hasSeparator = false;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            acc.append(c);
        } else if (c == decimalSeparator && !hasSeparator) {
            acc.append(u'.');
            hasSeparator = true;
        }
    }
    if (acc.endsWith(u'.'))
        acc.chop(1);
    // The accumulator is digits with at most one point: always a decimal numeral.
    const Decimal value = Decimal::fromString(acc).value_or(Decimal());
    return acc != QLatin1String("0") && text.startsWith(u'-') ? value.negated() : value;
}

QString TNumEdit::fixedText(const Decimal& value) const {
    return value.toFixed(FDecimals, decimalSeparator());
}

QString TNumEdit::fixedText(double value) const {
    return fixedText(Decimal::fromDouble(value).value_or(Decimal()));
}

QString TNumEdit::numberText(const Decimal& value) const {
    return value.toFixed(FDecimals, decimalSeparator(), groupSeparator());
}

QString TNumEdit::numberText(double value) const {
    return numberText(Decimal::fromDouble(value).value_or(Decimal()));
}

QString TNumEdit::fullText(bool grouped) const {
    const Decimal value = exactValue();
    return value.toFixed(std::max(FDecimals, value.decimals()), decimalSeparator(),
                         grouped ? groupSeparator() : QChar());
}

QString TNumEdit::restingText() const {
    return fullText(FShowSeparator);
}

Decimal TNumEdit::exactValue() const {
    return parse(text(), decimalSeparator());
}

double TNumEdit::Value() const {
    return exactValue().toDouble();
}

Decimal TNumEdit::checkedRounding(const Decimal& value, int decimals) const {
    const Decimal rounded = value.rounded(decimals);
    if (rounded.significantDigits(decimals) > MaxDigits)
        throw Error(QStringLiteral("O valor %1 não cabe no campo numérico com %2 casas decimais: "
                                   "o campo mostra no máximo %3 algarismos.")
                        .arg(value.toFixed(value.decimals(), decimalSeparator()))
                        .arg(decimals)
                        .arg(MaxDigits));
    return rounded;
}

void TNumEdit::setValue(const Decimal& value) {
    setText(fixedText(checkedRounding(value, FDecimals)));
    selectAllIfFocused();
    update();
}

void TNumEdit::setValue(double value) {
    setValue(finiteDecimal(value));
}

void TNumEdit::setDecimals(int decimals) {
    decimals = std::clamp(decimals, 0, 255);
    const Decimal value = checkedRounding(exactValue(), decimals);
    FDecimals = decimals;
    setText(fixedText(value));
    selectAllIfFocused();
    update();
}

void TNumEdit::setMinValue(double value) {
    FMinValue = finiteDecimal(value);
}

void TNumEdit::setMaxValue(double value) {
    FMaxValue = finiteDecimal(value);
}

void TNumEdit::setAlignmentProperty(Qt::Alignment alignment) {
    alignment &= Qt::AlignHorizontal_Mask;
    if (alignment == FAlignment)
        return;
    FAlignment = alignment;
    QLineEdit::setAlignment(FAlignment | Qt::AlignVCenter);
    selectAllIfFocused();
}

void TNumEdit::setShowSeparator(bool show) {
    if (show == FShowSeparator)
        return;
    FShowSeparator = show;
    update();
}

void TNumEdit::setAutoScroll(bool on) {
    if (on == FAutoScroll)
        return;
    FAutoScroll = on;
    update();
}

void TNumEdit::selectAllIfFocused() {
    if (hasFocus())
        selectAll();
}

void TNumEdit::beep() {
    QApplication::beep();
    Q_EMIT beeped();
}

bool TNumEdit::rangePasses() const {
    if (FMinValue.isZero() && FMaxValue.isZero())
        return true;
    const Decimal v = exactValue();
    return FMinValue <= v && v <= FMaxValue;
}

bool TNumEdit::filterKey(QChar& k) {
    const QChar sep = decimalSeparator();
    auto refuse = [&] {
        beep();
        k = QChar();
        return false;
    };
    auto wholeSelected = [&] { return selectedText().size() == text().size(); };
    auto caret = [&] { return hasSelectedText() ? selectionStart() : cursorPosition(); };

    // 1. Check.
    if (k == u',' || k == u'.')
        k = sep;
    const bool allowed = (k >= u'0' && k <= u'9') || k == u'-' || k == sep ||
                         k == QChar(kBackspace) || isClipboardKey(k);
    if (!allowed)
        return refuse();
    // Nothing goes in front of a sign: checked on the text, so that a lone "-" (which reads
    // 0) cannot get digits in front of it either.
    if (text().startsWith(u'-') && cursorPosition() == 0 && !hasSelectedText() && k != u'-')
        return refuse();
    if (k == sep && FDecimals == 0)
        return refuse();

    // 2. Sign.
    if (k == u'-') {
        if (wholeSelected())
            return true;
        const int pos = caret();
        const qsizetype before = text().size();
        const Decimal v = exactValue();
        QString t = text();
        if (v.isNegative())
            t.remove(0, 1);
        else if (!v.isZero())
            t.prepend(u'-');
        setText(t);
        setCursorPosition(std::max(0, pos + int(t.size() - before)));
        k = QChar();
        return false;
    }

    // 3. Decimal separator.
    if (k == sep) {
        if (text().contains(sep) && !wholeSelected()) {
            setCursorPosition(int(text().indexOf(sep)) + 1);
            k = QChar();
            return false;
        }
        // The cut applies to the text the separator goes into: a selection it replaces is
        // gone first (cutting with it in place would drop its replacement too and leave the
        // separator in front of the sign).
        const int pos = caret();
        if (!wholeSelected()) {
            QString t = text();
            if (hasSelectedText())
                t.remove(pos, selectedText().size());
            if (pos + FDecimals < t.size()) {
                setText(t.left(pos + FDecimals));
                setCursorPosition(pos);
            }
        }
    }

    // 4. Decimal-part limit. Backspace and the clipboard keys never drop a digit here.
    if (k != QChar(kBackspace) && !isClipboardKey(k)) {
        const QString t = text();
        const qsizetype p = t.indexOf(sep) + 1; // from 1; 0 when there is none
        const int pos = cursorPosition();
        if (p > 0 && pos >= p && t.size() - p >= FDecimals && !hasSelectedText()) {
            if (pos < t.size()) {
                setText(t.left(t.size() - 1));
                setCursorPosition(pos);
            } else {
                return refuse();
            }
        }
    }
    return true;
}

void TNumEdit::pasteText(const QString& clip) {
    if (isReadOnly())
        return;
    if (std::none_of(clip.begin(), clip.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        beep();
        return;
    }
    QString combined = text();
    int pos = cursorPosition();
    if (hasSelectedText()) {
        pos = selectionStart();
        combined.remove(pos, selectedText().size());
    }
    combined.insert(pos, clip);
    // The box keeps what the parser reads, in the form it writes numbers, and never a
    // rounded number: one it cannot hold exactly is refused, or kept with all its digits.
    const Decimal value = parse(combined, decimalSeparator());
    QString normal;
    if (value.rounded(FDecimals) == value && value.significantDigits(FDecimals) <= MaxDigits)
        normal = fixedText(value);
    else if (FKeepInexactPaste)
        normal = value.toFixed(std::max(FDecimals, value.decimals()), decimalSeparator());
    if (normal.isEmpty() || !fits(normal)) {
        beep();
        return;
    }
    selectAll();
    insert(normal);
}

bool TNumEdit::fits(const QString& candidate) const {
    if (FAutoScroll)
        return true;
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const int room =
        contents.width() - textMargins().left() - textMargins().right() - 2 * kNativeLeftMargin;
    return fontMetrics().horizontalAdvance(candidate) <= room;
}

QString TNumEdit::textAfterTyping(QChar k) const {
    QString t = text();
    int pos = cursorPosition();
    if (hasSelectedText()) {
        pos = selectionStart();
        t.remove(pos, selectedText().size());
    }
    return t.insert(pos, k);
}

bool TNumEdit::event(QEvent* event) {
    // A Ctrl key that types a character the filter refuses (Ctrl+Z, Ctrl+A, ...) leaves the
    // window's shortcuts free to take it, as menu shortcuts come before the box's keys.
    if (event->type() == QEvent::ShortcutOverride) {
        const QChar k = typedCharacter(static_cast<QKeyEvent*>(event));
        if (!k.isNull() && k.unicode() < 32 && k != QChar(kBackspace) && !isClipboardKey(k)) {
            event->ignore();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TNumEdit::keyPressEvent(QKeyEvent* event) {
    const QPointer<TNumEdit> self(this);
    if (m_onKeyDown) {
        int key = event->key();
        guard(this, [&] { m_onKeyDown(this, key, event->modifiers()); });
        if (!self)
            return;
        if (key == 0) {
            event->accept();
            return;
        }
    }
    QChar k = typedCharacter(event);
    if (k.isNull()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (m_onKeyPress) {
        guard(this, [&] { m_onKeyPress(this, k); });
        if (!self || k.isNull())
            return;
    }
    if (isReadOnly()) {
        if (k == QChar(kCopy))
            copy();
        return;
    }
    if (!filterKey(k))
        return;
    if (k == QChar(kBackspace))
        backspace();
    else if (k == QChar(kCopy))
        copy();
    else if (k == QChar(kCut))
        cut();
    else if (k == QChar(kPaste))
        pasteText(QGuiApplication::clipboard()->text());
    else if (const QString after = textAfterTyping(k);
             fits(after) &&
             parse(after, decimalSeparator()).significantDigits(FDecimals) <= MaxDigits)
        insert(QString(k));
    else
        beep(); // the box takes only as much as it shows, and up to MaxDigits digits
}

void TNumEdit::focusInEvent(QFocusEvent* event) {
    // Taking the focus back after a failed range check, or the window becoming active again
    // with the box still entered, is no new entry.
    if (m_refocusing || m_entered) {
        QLineEdit::focusInEvent(event);
        if (m_refocusing)
            selectAll();
        return;
    }
    m_entered = true;
    m_enteredByClick = event->reason() == Qt::MouseFocusReason;
    setText(fullText(false));
    QLineEdit::focusInEvent(event);
    const QPointer<TNumEdit> self(this);
    if (m_onEnter)
        guard(this, [&] { m_onEnter(this); });
    if (self)
        selectAll();
}

void TNumEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    update();
    // Another window taking the focus, or a menu opening, is not leaving the box.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
        reason == Qt::MenuBarFocusReason)
        return;
    const QPointer<TNumEdit> self(this);
    if (rangePasses()) {
        m_entered = false;
        if (m_onExit)
            guard(this, [&] { m_onExit(this); });
        return;
    }
    if (FOnOutOfRange)
        guard(this, [&] { FOnOutOfRange(this); });
    else
        beep();
    if (!self)
        return;
    // Taking the focus back inside the focus change: the control it was going to never
    // receives it, and no second entry runs.
    m_refocusing = true;
    setFocus(Qt::OtherFocusReason);
    m_refocusing = false;
    selectAll();
}

void TNumEdit::mousePressEvent(QMouseEvent* event) {
    // The focus arrives before the press is delivered: the entry by this click tells.
    const bool enteredByClick = std::exchange(m_enteredByClick, false);
    QLineEdit::mousePressEvent(event);
    if (enteredByClick && event->button() == Qt::LeftButton)
        selectAll();
}

void TNumEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the X11 selection: through the same path as the keys.
    if (event->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection() && !isReadOnly())
            pasteText(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TNumEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        paste->disconnect();
        connect(paste, &QAction::triggered, this,
                [this] { pasteText(QGuiApplication::clipboard()->text()); });
    }
    menu->popup(event->globalPos());
}

void TNumEdit::paintEvent(QPaintEvent* event) {
    if (hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);

    // The client rectangle: inside the frame.
    const int frame =
        hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this) : 0;
    const QRect client = rect().adjusted(frame, frame, -frame, -frame);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.fillRect(client, palette().brush(QPalette::Base));

    // An inset of 1 inside a 3D border, 0 without one; the left margin adds the native
    // edit's own.
    const int inset = hasFrame() ? 1 : 0;
    const int leftMargin = inset + kNativeLeftMargin + textMargins().left();
    const int topMargin = inset;
    const QString text = restingText();
    int width = painter.fontMetrics().horizontalAdvance(text);
    int top = client.top() + topMargin;
    if (FAutoScroll && width > client.width() - 2 * leftMargin) {
        // Too wide for the box: a smaller font, centred where the text's line was.
        const int lineHeight = painter.fontMetrics().height();
        QFont small = font();
        const bool pixels = small.pixelSize() > 0;
        for (int size = pixels ? small.pixelSize() : small.pointSize(); size > kSmallestFont;) {
            --size;
            if (pixels)
                small.setPixelSize(size);
            else
                small.setPointSize(size);
            if (QFontMetrics(small, this).horizontalAdvance(text) <=
                client.width() - 2 * leftMargin)
                break;
        }
        painter.setFont(small);
        width = painter.fontMetrics().horizontalAdvance(text);
        top += (lineHeight - painter.fontMetrics().height()) / 2;
    }
    const int right = client.left() + client.width(); // exclusive
    int x = client.left() + leftMargin;
    if (FAlignment & Qt::AlignRight)
        x = right - width - leftMargin - 1;
    else if (FAlignment & Qt::AlignHCenter)
        x = (client.left() + right - width) / 2;
    painter.setClipRect(client);
    painter.drawText(QRect(x, top, width, client.bottom() + 1 - top),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

} // namespace korva::forms
