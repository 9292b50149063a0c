// libFuzzer target for TNumEdit: random key sequences, pastes, selections, focus changes and
// Decimals changes on one box. After every step the box's text must be a plain number (an
// optional leading minus, digits, at most one decimal separator, no more decimals than
// Decimals) that a strict reader reads as exactly Value(), and the resting face must read
// as the same number rounded to Decimals.
//
// Input: the first byte picks the locale (Brazilian, English, Persian); then each byte is
// one step, some steps taking the next bytes as their argument.

#include <forms/NumEdit.h>
#include <platform/Error.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using korva::forms::TNumEdit;

namespace {

QApplication* app = nullptr;

// Characters a clerk's keyboard or a clipboard holds.
const QString kAlphabet = QStringLiteral("0123456789-,.R$ a\u066B\u00A0e+");

[[noreturn]] void fail(const TNumEdit& box, const char* what) {
    std::fprintf(stderr, "fuzz_numedit: %s: text \"%s\" value %.17g decimals %d\n", what,
                 box.text().toUtf8().constData(), box.Value(), box.Decimals());
    std::abort();
}

// A strict reader of what the box shows: fails on anything but [-]digits[sep digits],
// with the group separator allowed only between groups of three when `grouped`.
bool readStrict(QString text, QChar sep, QChar group, bool grouped, double& value) {
    bool negative = false;
    if (text.startsWith(u'-')) {
        negative = true;
        text.remove(0, 1);
    }
    const qsizetype at = text.indexOf(sep);
    QString whole = at < 0 ? text : text.left(at);
    const QString fraction = at < 0 ? QString() : text.mid(at + 1);
    if (grouped && whole.contains(group)) {
        const QStringList parts = whole.split(group);
        for (qsizetype i = 1; i < parts.size(); ++i)
            if (parts[i].size() != 3)
                return false;
        if (parts.front().isEmpty() || parts.front().size() > 3)
            return false;
        whole = parts.join(QString());
    }
    for (const QString& part : {whole, fraction})
        for (const QChar c : part)
            if (c < u'0' || c > u'9')
                return false;
    QString plain = (whole.isEmpty() ? QStringLiteral("0") : whole);
    if (!fraction.isEmpty())
        plain += u'.' + fraction;
    bool ok = false;
    value = QLocale::c().toDouble(plain, &ok);
    if (!ok)
        return false;
    if (negative && value != 0)
        value = -value;
    return true;
}

void check(const TNumEdit& box) {
    const QChar sep = box.decimalSeparator();
    double shown = 0;
    if (!readStrict(box.text(), sep, box.groupSeparator(), false, shown))
        fail(box, "the text is not a plain number");
    if (shown != box.Value())
        fail(box, "the text reads as another number than Value");
    const qsizetype at = box.text().indexOf(sep);
    if (at >= 0 && box.text().size() - at - 1 > box.Decimals())
        fail(box, "more decimals than Decimals");
    double resting = 0;
    if (!readStrict(box.numberText(box.Value()), sep, box.groupSeparator(), true, resting))
        fail(box, "the resting face is not a grouped number");
    double fixed = 0;
    readStrict(box.fixedText(box.Value()), sep, box.groupSeparator(), false, fixed);
    if (resting != fixed)
        fail(box, "the resting face and the fixed format differ");
}

void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(w, &release);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes about window hints would flood the fuzzer's output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    app = new QApplication(*argc, *argv);
    return 0;
}

namespace {

// One input's steps on a window of its own, gone when this returns.
void runSteps(const std::uint8_t* data, std::size_t size) {
    static const QLocale locales[] = {QLocale(QLocale::Portuguese, QLocale::Brazil),
                                      QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::Persian, QLocale::Iran)};
    QWidget window;
    window.setLocale(locales[data[0] % 3]);
    auto* layout = new QVBoxLayout(&window);
    auto* box = new TNumEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(box);
    layout->addWidget(other);
    box->setFixedWidth(160);
    window.show();
    QApplication::setActiveWindow(&window);
    box->setFocus();

    std::size_t i = 1;
    auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const std::uint8_t op = next();
        switch (op % 16) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4: { // a character
            const QChar c = kAlphabet.at(next() % kAlphabet.size());
            const int k = c.unicode() < 128 ? c.toUpper().unicode() : 0;
            key(box, k, Qt::NoModifier, QString(c));
            break;
        }
        case 5:
            key(box, Qt::Key_Backspace);
            break;
        case 6:
            key(box, Qt::Key_Delete);
            break;
        case 7: {
            static const int moves[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End};
            key(box, moves[next() % 4], (next() & 1) ? Qt::ShiftModifier : Qt::NoModifier);
            break;
        }
        case 8:
            key(box, Qt::Key_C, Qt::ControlModifier);
            break;
        case 9:
            key(box, Qt::Key_X, Qt::ControlModifier);
            break;
        case 10:
        case 11: { // a paste of up to 15 characters
            QString clip;
            for (int n = next() % 16; n > 0; --n)
                clip += kAlphabet.at(next() % kAlphabet.size());
            QGuiApplication::clipboard()->setText(clip);
            key(box, Qt::Key_V, Qt::ControlModifier);
            break;
        }
        case 12:
            box->selectAll();
            break;
        case 13: {
            const int from = next() % (box->text().size() + 1);
            box->setSelection(from, next() % (box->text().size() - from + 1));
            break;
        }
        case 14: // leave and come back
            other->setFocus();
            box->setFocus();
            break;
        case 15: {
            // More decimals than the box has room for beside the integer digits is an error
            // that changes nothing.
            const int decimals = box->Decimals();
            const QString text = box->text();
            try {
                box->setDecimals(next() % 5);
            } catch (const korva::Error&) {
                if (box->Decimals() != decimals || box->text() != text)
                    fail(*box, "a refused Decimals changed the box");
            }
            break;
        }
        }
        check(*box);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    runSteps(data, size);
    // No event loop runs between inputs, so what showing, activating and focusing the window
    // queued for delivery (expose, activation and focus events of the window system, events
    // posted to the application) would pile up from input to input: memory grows and every
    // queue scan slows down, and libFuzzer takes the growth for state kept on purpose and
    // stops looking for leaks. Delivered here, after the window is gone, each input leaves
    // the queues as it found them.
    QCoreApplication::processEvents();
    return 0;
}
