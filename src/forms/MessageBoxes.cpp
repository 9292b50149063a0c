#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace korva::forms {

namespace {

MessageBoxes::Presenter& currentPresenter() {
    static MessageBoxes::Presenter presenter = &MessageBoxes::execMessageBox;
    return presenter;
}

MessageBoxTexts& currentTexts() {
    static MessageBoxTexts texts;
    return texts;
}

QMessageBox::Icon iconOf(MessageType type) {
    switch (type) {
    case MessageType::Warning:
        return QMessageBox::Warning;
    case MessageType::Error:
        return QMessageBox::Critical;
    case MessageType::Information:
        return QMessageBox::Information;
    case MessageType::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// The window the clerk sees the box come from: the parent's window when it is shown, else
// the modal window or the active one (a print form that only runs the exports of a dialog is
// never shown); null when there is none.
QWidget* raisingWindow(QWidget* parent) {
    QWidget* window = parent ? parent->window() : nullptr;
    if (window && window->isVisible())
        return window;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    return window;
}

// A message box centred on the window that raised it and wide enough for its caption.
class MessageBox : public QMessageBox {
public:
    MessageBox(Icon icon, const QString& caption, const QString& text, StandardButtons buttons,
               QWidget* raiser)
        : QMessageBox(icon, caption, text, buttons, raiser)
        , m_raiser(raiser) {}

    // Room a title bar takes besides its caption: the window's icon, its buttons and margins.
    static constexpr int kTitleBarRoom = 120;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event); // sizes the box for its text
        fitCaption();
        centre();
    }

    // QMessageBox sizes itself again at each layout request; the caption keeps its room, and
    // a box that changed size is centred again.
    bool event(QEvent* event) override {
        const QSize before = size();
        const bool result = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest && isVisible()) {
            fitCaption();
            if (size() != before)
                centre();
        }
        return result;
    }

private:
    // Qt sizes a box for its caption in the plain font with a little room; a window manager
    // writes it in bold beside the window's buttons, and cut it short.
    void fitCaption() {
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        int wanted = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleBarRoom;
        if (const QScreen* screen = this->screen())
            wanted = std::min(wanted, screen->availableGeometry().width() * 9 / 10);
        if (wanted <= width())
            return;
        const int height = layout() && layout()->hasHeightForWidth()
                               ? std::max(layout()->totalHeightForWidth(wanted), minimumHeight())
                               : this->height();
        setFixedSize(wanted, height);
    }

    void centre() {
        QRect area;
        if (m_raiser && m_raiser->isVisible())
            area = m_raiser->frameGeometry();
        else if (const QScreen* screen = this->screen())
            area = screen->availableGeometry();
        if (area.isNull())
            return;
        QRect frame = frameGeometry();
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }

    QPointer<QWidget> m_raiser;
};

} // namespace

MessageBoxTexts MessageBoxTexts::forLanguage(int language) {
    MessageBoxTexts t;
    if (language == 2) {
        t.warning = QStringLiteral("Advertencia");
        t.error = QStringLiteral("Error");
        t.information = QStringLiteral("Información");
        t.confirm = QStringLiteral("Confirmar");
        t.yes = QStringLiteral("&Sí");
        t.no = QStringLiteral("&No");
        t.ok = QStringLiteral("OK");
        t.cancel = QStringLiteral("Cancelar");
        t.abort = QStringLiteral("&Abortar");
        t.retry = QStringLiteral("&Reintente");
        t.ignore = QStringLiteral("&Pasar por alto");
        t.all = QStringLiteral("&Todo");
        t.noToAll = QStringLiteral("N&o a todo");
        t.yesToAll = QStringLiteral("Sí &a todo");
        t.help = QStringLiteral("&Ayudar");
    } else if (language == 3) {
        t.warning = QStringLiteral("Warning");
        t.error = QStringLiteral("Error");
        t.information = QStringLiteral("Information");
        t.confirm = QStringLiteral("Confirm");
        t.yes = QStringLiteral("&Yes");
        t.no = QStringLiteral("&No");
        t.ok = QStringLiteral("OK");
        t.cancel = QStringLiteral("Cancel");
        t.abort = QStringLiteral("&Abort");
        t.retry = QStringLiteral("&Retry");
        t.ignore = QStringLiteral("&Ignore");
        t.all = QStringLiteral("&All");
        t.noToAll = QStringLiteral("N&o to All");
        t.yesToAll = QStringLiteral("Yes to &All");
        t.help = QStringLiteral("&Help");
    }
    return t;
}

MessageBoxes::Presenter MessageBoxes::setPresenter(Presenter presenter) {
    Presenter previous = std::move(currentPresenter());
    currentPresenter() = presenter ? std::move(presenter) : Presenter(&execMessageBox);
    return previous;
}

QMessageBox::StandardButton MessageBoxes::show(MessageType type, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QWidget* parent, const QString& caption) {
    MessageRequest request;
    request.type = type;
    request.caption = caption.isEmpty() ? MessageBoxes::caption(type) : caption;
    request.text = text;
    request.buttons = buttons;
    request.parent = parent;
    // A copy: the presenter may be replaced while its box is up.
    const Presenter presenter = currentPresenter();
    return presenter(request);
}

const MessageBoxTexts& MessageBoxes::texts() {
    return currentTexts();
}

void MessageBoxes::setTexts(const MessageBoxTexts& texts) {
    currentTexts() = texts;
}

QString MessageBoxes::caption(MessageType type) {
    const MessageBoxTexts& t = currentTexts();
    switch (type) {
    case MessageType::Warning:
        return t.warning;
    case MessageType::Error:
        return t.error;
    case MessageType::Information:
        return t.information;
    case MessageType::Confirmation:
        return t.confirm;
    }
    return {};
}

QString MessageBoxes::buttonText(QMessageBox::StandardButton button) {
    const MessageBoxTexts& t = currentTexts();
    switch (button) {
    case QMessageBox::Yes:
        return t.yes;
    case QMessageBox::No:
        return t.no;
    case QMessageBox::Ok:
        return t.ok;
    case QMessageBox::Cancel:
        return t.cancel;
    case QMessageBox::Abort:
        return t.abort;
    case QMessageBox::Retry:
        return t.retry;
    case QMessageBox::Ignore:
        return t.ignore;
    case QMessageBox::YesToAll:
        return t.yesToAll;
    case QMessageBox::NoToAll:
        return t.noToAll;
    case QMessageBox::Help:
        return t.help;
    default:
        return {};
    }
}

QMessageBox::StandardButton MessageBoxes::execMessageBox(const MessageRequest& request) {
    MessageBox box(iconOf(request.type), request.caption, request.text, request.buttons,
                   raisingWindow(request.parent));
    for (QAbstractButton* button : box.buttons()) {
        const QString text = buttonText(box.standardButton(button));
        if (!text.isEmpty())
            button->setText(text);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

} // namespace korva::forms
