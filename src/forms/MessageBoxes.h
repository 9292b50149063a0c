#pragma once
// The library's message boxes. Every message box of the forms goes through
// MessageBoxes::show(), which hands a MessageRequest to one replaceable presenter: by default
// a modal QMessageBox, in tests a function that records the request and answers it.
//
// The captions of the four kinds of box and the texts of the standard buttons are part of
// the active language: the library's main language dispatcher and the print form's
// translator replace them (setTexts) when the language changes.
//
// A box is centred on the window that raised it: the parent given, or the window the clerk
// is working in when that parent is hidden (a print form that only runs exports) or none was
// given. It is wide enough for its whole caption in the title bar. Everything here runs on
// the user-interface thread.

#include <QMessageBox>
#include <QString>

#include <functional>

namespace korva::forms {

enum class MessageType { Warning, Error, Information, Confirmation };

// Captions of the four kinds of box and texts of the standard buttons; by default the
// Portuguese ones.
struct MessageBoxTexts {
    QString warning = QStringLiteral("Aviso");
    QString error = QStringLiteral("Erro");
    QString information = QStringLiteral("Informação");
    QString confirm = QStringLiteral("Confirmação");
    QString yes = QStringLiteral("&Sim");
    QString no = QStringLiteral("&Não");
    QString ok = QStringLiteral("OK");
    QString cancel = QStringLiteral("Cancelar");
    QString abort = QStringLiteral("&Anular");
    QString retry = QStringLiteral("&Repetir");
    QString ignore = QStringLiteral("&Ignorar");
    QString all = QStringLiteral("&Tudo");
    QString noToAll = QStringLiteral("Nã&o para tudo");
    QString yesToAll = QStringLiteral("Sim par&a tudo");
    QString help = QStringLiteral("Aj&uda");

    // The texts of a language (1 Portuguese, 2 Spanish, 3 English); the Portuguese ones for
    // any other number.
    static MessageBoxTexts forLanguage(int language);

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
