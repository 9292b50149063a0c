#pragma once
// TF_Erro: the application-wide exception translator and the small message window that
// shows its result. One instance, F_Erro, is made at the library's start-up and freed at
// LibExit; DBSync installs its Translate as the application exception handler
// (installTranslate). Before that the exception route shows its plain error box.
//
// Translate(sender, e) takes one of two branches, by the text of e:
//
//   Accounting ("CTB_ONLINE" in the text, exact case): the pending accounting
//   inconsistencies are recorded (a failure ends the branch before the viewer exists); the
//   viewer F_ProcessarContabilizacaoInconsistencia is created, its query reopened and the
//   viewer shown modally when it has rows; then, whatever happened, the viewer is released
//   (deleteLater) and the pending list and the inconsistency table are emptied. The text of
//   e is neither shown nor kept. When the branch fails (recording, viewer or clean-up), the
//   clerk is not left without an answer: the message branch runs for e, and the technical
//   text names the failure too.
//
//   Message (every other text): the raw text is kept as the technical message; the suite's
//   message for it comes from the database function pkg_erro.mensagem_erro on "Data_Base"
//   (the raw text bound as a parameter) and fills the memo, its line breaks as lines; the
//   window is shown modally until "&OK" or "Fechar" (Enter). When the lookup itself fails
//   (connection lost, function missing) or gives no text, the memo shows
//   kMensagemSemTraducao instead: the window always has something to say, and the raw text
//   is one right-click away.
//
// Translate never throws: whatever goes wrong while translating is written to the log
// (category korva.errors) and goes no further. A Translate called while the window is up
// (an error raised inside the modal loop) replaces the texts of the open window.
//
// The right-click menu of the memo, "Copiar informações técnicas", puts on the clipboard
// the five lines "****** Mensagem Exibida ******", the memo's text, an empty line,
// "****** Mensagem Técnica ******" and the technical message, every line ended by CR LF.
//
// Everything runs on the user-interface thread.

#include <forms/Form.h>

#include <QPointer>
#include <QString>

#include <exception>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace korva::errors {

class TF_Erro;

// A part of the window (a widget, the menu, an action). The window is made at the library's
// start-up and most sessions never show it, so its parts are made together the first time
// one of them is reached or the window is shown or grabbed. A part reads as a pointer to it.
template <class T> class ParteErro {
public:
    explicit ParteErro(TF_Erro* janela)
        : m_janela(janela) {}
    ParteErro(const ParteErro&) = delete;
    ParteErro& operator=(const ParteErro&) = delete;

    T* get() const;
    T* operator->() const { return get(); }
    operator T*() const { return get(); }

private:
    friend class TF_Erro;
    TF_Erro* m_janela;
    T* m_part = nullptr;
};

class TF_Erro : public forms::Form {
    Q_OBJECT
public:
    explicit TF_Erro(QWidget* parent = nullptr);
    ~TF_Erro() override;

    ParteErro<QLabel> Image1;                   // background artwork, the whole window
    ParteErro<QLabel> Image2;                   // the message icon, 53 x 57 at (164, 14)
    ParteErro<QPlainTextEdit> Memo1;            // the suite's message; read-only, navy
    ParteErro<QPushButton> SpeedButton1;        // "&OK"
    ParteErro<QMenu> PopupMenu1;                // the memo's context menu
    ParteErro<QAction> Copiarinformaestcnicas1; // "Copiar informações técnicas"
    ParteErro<QAction> Fechar1;                 // "Fechar", shortcut Enter

    // The application exception handler. `sender` is not used.
    void Translate(QObject* sender, const std::exception& e) noexcept;
    // Closes the window with the OK result.
    void SpeedButton1Click(QObject* sender);
    // Puts informacoesTecnicas() on the clipboard as plain text.
    void Copiarinformaestcnicas1Click(QObject* sender);

    // The raw text of the last exception that took the message branch.
    QString mensagemTecnica() const { return sMensagemTecnica; }
    // The clipboard text of "Copiar informações técnicas".
    QString informacoesTecnicas() const;

    // Hands a raw error text to the application exception route, as if an event handler of
    // the library had raised it: the route's current handler (Translate after DBSync)
    // receives it. Reached by name through Qt's meta-object system, so that a host or a
    // demo program can show the translator's windows for an error of its own session
    // without an export of its own.
    Q_INVOKABLE void tratarErro(const QString& texto);

    void setVisible(bool visible) override;

    static constexpr int kWidth = 479;
    static constexpr int kHeight = 208;

protected:
    // Paints the artwork (Image1, Image2) when the window is first polished.
    bool event(QEvent* event) override;

private:
    template <class T> friend class ParteErro;
    // Makes the window's parts, once.
    void construirPartes();
    void ramoContabil();
    void ramoMensagem(const QString& texto, const QString& falhaContabil);
    QString mensagemDoBanco(const QString& texto) const;

    void pintarImagens();

    QString sMensagemTecnica;
    bool m_aberta = false;
    bool m_construida = false;
    bool m_imagensPintadas = false;
};

template <class T> T* ParteErro<T>::get() const {
    m_janela->construirPartes();
    return m_part;
}

// The library-wide instance; null before start-up and after LibExit.
extern TF_Erro* F_Erro;

// The message shown when the suite's message cannot be had from the database.
inline constexpr char16_t kMensagemSemTraducao[] =
    u"Não foi possível concluir a operação.\n"
    u"A mensagem deste erro não pôde ser obtida do banco de dados (a conexão pode ter sido "
    u"perdida).\n"
    u"Clique com o botão direito nesta mensagem para copiar as informações técnicas.";

// Makes F_Erro's Translate the application exception handler. Throws std::logic_error when
// F_Erro does not exist.
void installTranslate();

// Shows a form modally: by default its exec(). Tests replace it to look at the form while
// it is up and answer it. Returns the previous runner; an empty function restores exec().
using ModalRunner = std::function<void(forms::Form& form)>;
ModalRunner setModalRunner(ModalRunner runner);
void runModal(forms::Form& form);

} // namespace korva::errors
