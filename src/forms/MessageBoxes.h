#pragma once
// The library's message boxes. Every message box of the forms goes through
// MessageBoxes::show(), which hands a MessageRequest to one replaceable presenter: by default
// a modal QMessageBox, in tests a function that records the request and answers it.
//
// The captions of the four kinds of box and the texts of the standard buttons are part of
// the active language; the print form's translator replaces them (setTexts) when the
// language changes. Everything here runs on the user-interface thread.

#include <QMessageBox>
#include <QString>

#include <functional>

namespace korva::forms {

enum class MessageType { Warning, Error, Information, Confirmation };

// Captions of the four kinds of box and texts of the standard buttons.
struct MessageBoxTexts {
    QString warning = QStringLiteral("Warning");
    QString error = QStringLiteral("Error");
    QString information = QStringLiteral("Information");
    QString confirm = QStringLiteral("Confirm");
    QString yes = QStringLiteral("&Yes");
    QString no = QStringLiteral("&No");
    QString ok = QStringLiteral("OK");
    QString cancel = QStringLiteral("Cancel");
    QString abort = QStringLiteral("&Abort");
    QString retry = QStringLiteral("&Retry");
    QString ignore = QStringLiteral("&Ignore");
    QString all = QStringLiteral("&All");
    QString noToAll = QStringLiteral("N&o to All");
    QString yesToAll = QStringLiteral("Yes to &All");
    QString help = QStringLiteral("&Help");

    friend bool operator==(const MessageBoxTexts&, const MessageBoxTexts&) = default;
};

// One box to show: its caption is already resolved (the kind's caption unless the caller
// gave one).
struct MessageRequest {
    MessageType type = MessageType::Information;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QWidget* parent = nullptr;
};

class MessageBoxes {
public:
    // Shows the request and returns the button chosen (NoButton when the box was closed
    // without one).
    using Presenter = std::function<QMessageBox::StandardButton(const MessageRequest&)>;

    // Replaces the presenter and returns the previous one; an empty function restores the
    // modal QMessageBox.
    static Presenter setPresenter(Presenter presenter);

    // Shows a box through the presenter. An empty caption takes the caption of the kind.
    static QMessageBox::StandardButton show(MessageType type, const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QWidget* parent = nullptr, const QString& caption = {});

    static const MessageBoxTexts& texts();
    static void setTexts(const MessageBoxTexts& texts);
    // The caption of a kind of box and the text of a standard button in the current texts
    // (empty for a button without one).
    static QString caption(MessageType type);
    static QString buttonText(QMessageBox::StandardButton button);

    // The default presenter: a modal QMessageBox with the request's icon, caption, text and
    // buttons, their texts taken from texts().
    static QMessageBox::StandardButton execMessageBox(const MessageRequest& request);
};

} // namespace korva::forms
