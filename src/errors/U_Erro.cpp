/*
 * Turns an exception that reaches the application handler into a modal window, or into the list of
 * accounting inconsistencies. Control runs from the installed handler to Translate, which chooses
 * ramoContabil or ramoMensagem and falls back on the second when the first fails. Both get their
 * SQL from erroStatements and show their form through runModal. The memo and sMensagemTecnica keep
 * the two texts that the clipboard copy joins later, and m_aberta tells a nested error that the
 * window is already up. F_Erro must exist before installTranslate is called.
 */
#include "U_Erro.h"

#include "ErroStatements.h"
#include "U_ProcessarContabilizacaoInconsistencia.h"

#include <db/Database.h>
#include <db/DbError.h>
#include <db/Query.h>
#include <forms/ExceptionRoute.h>
#include <forms/FormStyle.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include <stdexcept>

// Warnings and worse are logged by default; lower levels need a logging rule.
Q_LOGGING_CATEGORY(lcErrors, "korva.errors", QtWarningMsg)

namespace korva::errors {

TF_Erro* F_Erro = nullptr;

namespace {

// The comparison in Translate is case-sensitive: "ORA-20001: CTB_ONLINE" takes the accounting
// branch, "ctb_online" the message branch.
constexpr auto kMarcaContabil = QLatin1String("CTB_ONLINE");

// Starts empty, which runModal takes as a request for the form's own exec().
ModalRunner& modalRunner() {
    static ModalRunner runner;
    return runner;
}

// The database is looked up on each call and no pointer is kept between errors. When it is
// missing, the DbError leads mensagemDoBanco to its fixed text and makes ramoContabil fail over to
// the message branch.
db::Database& dataBase() {
    db::Database* d = db::Database::find(QString::fromLatin1(db::Database::kSharedAlias));
    if (!d)
        throw db::DbError(QStringLiteral("Banco de dados Data_Base não encontrado."));
    return *d;
}

// The window's artwork: white, a pale band on the left under a thin navy rule, a navy
// frame (the window has no border of its own).
QPixmap fundo() {
    QPixmap pixmap(TF_Erro::kWidth, TF_Erro::kHeight);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    QLinearGradient band(0, 0, 150, 0);
    band.setColorAt(0, QColor(0xdc, 0xe4, 0xf2));
    band.setColorAt(1, Qt::white);
    // The band covers rows 1 to 206 of the 208, leaving the outermost pixels to the frame.
    p.fillRect(QRect(1, 1, 150, TF_Erro::kHeight - 2), band);
    p.setPen(QPen(forms::kNavy, 1));
    // A one-pixel pen draws the right and bottom edges at x + width and y + height, hence the
    // minus 1: the last column is 478 in a pixmap 479 wide.
    p.drawRect(0, 0, TF_Erro::kWidth - 1, TF_Erro::kHeight - 1);
    p.drawLine(159, 64, 464, 64);
    return pixmap;
}

// Every line break (CR LF, CR or LF) as CR LF.
QString comCrLf(QString text) {
    // Pairs are reduced first, otherwise the CR and the LF of one break would count as two.
    // "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    text.replace(u'\n', QLatin1String("\r\n"));
    return text;
}

} // namespace

// The part members only store the window pointer here; no child widget is created yet. The fixed
// size matches the pixmap that fundo draws.
TF_Erro::TF_Erro(QWidget* parent)
    : Form(parent)
    , Image1(this)
    , Image2(this)
    , Memo1(this)
    , SpeedButton1(this)
    , PopupMenu1(this)
    , Copiarinformaestcnicas1(this)
    , Fechar1(this) {
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(kWidth, kHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
}

void TF_Erro::construirPartes() {
    if (m_construida)
        return;
    // Set before anything is built, because get() calls this method again. The code below works on
    // the local pointers, since a part read through its wrapper too early would still be null.
    m_construida = true;
    auto* image1 = Image1.m_part = new QLabel(this);
    auto* image2 = Image2.m_part = new QLabel(this);
    auto* memo1 = Memo1.m_part = new QPlainTextEdit(this);
    auto* speedButton1 = SpeedButton1.m_part = new QPushButton(QStringLiteral("&OK"), this);
    auto* popupMenu1 = PopupMenu1.m_part = new QMenu(this);
    auto* copiar = Copiarinformaestcnicas1.m_part =
        new QAction(QStringLiteral("Copiar informações técnicas"), this);
    auto* fechar1 = Fechar1.m_part = new QAction(QStringLiteral("Fechar"), this);

    image1->setObjectName(QStringLiteral("Image1"));
    image1->setGeometry(0, 0, kWidth, kHeight);

    image2->setObjectName(QStringLiteral("Image2"));
    image2->setGeometry(164, 14, 53, 57);
    image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Both pixmaps are painted when the window is first polished (shown or grabbed).

    memo1->setObjectName(QStringLiteral("Memo1"));
    memo1->setGeometry(159, 71, 305, 90);
    memo1->setReadOnly(true);
    memo1->setFrameShape(QFrame::NoFrame);
    memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette memo = memo1->palette();
    memo.setColor(QPalette::Text, forms::kNavy);
    memo.setColor(QPalette::Base, Qt::white);
    memo1->setPalette(memo);
    // Replaces the editor's standard context menu with a signal. Its position is relative to the
    // memo, so it is mapped to screen coordinates for the popup.
    memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memo1, &QWidget::customContextMenuRequested, this,
            [memo1, popupMenu1](const QPoint& pos) { popupMenu1->popup(memo1->mapToGlobal(pos)); });

    speedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    speedButton1->setGeometry(270, 169, 100, 25);
    speedButton1->setFlat(true);
    speedButton1->setCursor(Qt::PointingHandCursor);
    speedButton1->setFont(forms::toolBarButtonFont());
    QPalette button = speedButton1->palette();
    button.setColor(QPalette::ButtonText, forms::kNavy);
    speedButton1->setPalette(button);
    // Push buttons in a QDialog are auto-default unless told otherwise. Turning that off leaves
    // both Enter keys to the shortcuts of fechar1.
    speedButton1->setAutoDefault(false);
    forms::connectGuarded(speedButton1, &QPushButton::clicked, this,
                          [this, speedButton1] { SpeedButton1Click(speedButton1); });

    popupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    copiar->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    fechar1->setObjectName(QStringLiteral("Fechar1"));
    // The menu shows the first key, "Enter" as the clerk calls it; Return closes as well.
    fechar1->setShortcuts({QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)});
    fechar1->setShortcutContext(Qt::WindowShortcut);
    popupMenu1->addAction(copiar);
    popupMenu1->addAction(fechar1);
    addAction(fechar1); // Enter works without the menu being open
    forms::connectGuarded(copiar, &QAction::triggered, this,
                          [this, copiar] { Copiarinformaestcnicas1Click(copiar); });
    forms::connectGuarded(fechar1, &QAction::triggered, this,
                          [this, fechar1] { SpeedButton1Click(fechar1); });
}

// The parts are children of the window, so Qt deletes them with it; the wrappers own nothing.
TF_Erro::~TF_Erro() = default;

// The parts must exist before the base class shows the window, because Qt does not show children
// added to an already visible parent.
void TF_Erro::setVisible(bool visible) {
    if (visible)
        construirPartes();
    Form::setVisible(visible);
}

// Polish also arrives when the window is grabbed without being shown, so the images are ready in
// both cases.
bool TF_Erro::event(QEvent* event) {
    if (event->type() == QEvent::Polish)
        pintarImagens();
    return Form::event(event);
}

void TF_Erro::pintarImagens() {
    construirPartes();
    if (m_imagensPintadas)
        return;
    // Limits the painting to one pass, so an image that a caller clears afterwards stays empty.
    m_imagensPintadas = true;
    // A picture that a caller set in the meantime stays.
    if (Image1->pixmap().isNull())
        Image1->setPixmap(fundo());
    if (Image2->pixmap().isNull())
        Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
}

void TF_Erro::SpeedButton1Click(QObject*) {
    done(QDialog::Accepted);
}

// With the memo "A\nB" and the technical text "X", the result is the first heading, A, B, an empty
// line, the second heading and X, each ended by CR LF. Line breaks inside a text are normalised
// too, so the result never mixes styles.
QString TF_Erro::informacoesTecnicas() const {
    const QStringList linhas{QStringLiteral("****** Mensagem Exibida ******"), Memo1->toPlainText(),
                             QString(), QStringLiteral("****** Mensagem Técnica ******"),
                             sMensagemTecnica};
    QString texto;
    for (const QString& linha : linhas)
        texto += comCrLf(linha) + QStringLiteral("\r\n");
    return texto;
}

void TF_Erro::Copiarinformaestcnicas1Click(QObject*) {
    QGuiApplication::clipboard()->setText(informacoesTecnicas(), QClipboard::Clipboard);
}

// The text travels as UTF-8 in what(), the encoding Translate decodes, so accents survive the
// trip.
void TF_Erro::tratarErro(const QString& texto) {
    forms::handleApplicationException(this, std::runtime_error(texto.toStdString()));
}

// A standard exception from the lookup ends here as a log entry, so the caller still gets a text
// to show. A message made only of white space counts as missing; any other is returned untrimmed.
QString TF_Erro::mensagemDoBanco(const QString& texto) const {
    try {
        db::Database& database = dataBase();
        db::Query q(database);
        q.setSql(erroStatements(database.dialect().backend()).mensagemErro);
        q.paramByName(QStringLiteral("1")).setAsString(texto);
        q.open();
        const QString mensagem = q.fieldByName(QStringLiteral("mensagem")).asString();
        if (!mensagem.trimmed().isEmpty())
            return mensagem;
        qCWarning(lcErrors) << "pkg_erro.mensagem_erro returned no text";
    } catch (const std::exception& e) {
        qCWarning(lcErrors).noquote()
            << "the error message could not be read:" << QString::fromUtf8(e.what());
    }
    return QString::fromUtf16(kMensagemSemTraducao);
}

// falhaContabil is empty for an ordinary error. Otherwise it is appended to the technical text
// only, and the database is still asked about the original text alone.
void TF_Erro::ramoMensagem(const QString& texto, const QString& falhaContabil) {
    sMensagemTecnica = texto;
    if (!falhaContabil.isEmpty())
        sMensagemTecnica +=
            QStringLiteral("\nFalha ao listar as inconsistências contábeis: ") + falhaContabil;
    Memo1->setPlainText(mensagemDoBanco(texto));
    if (m_aberta) {
        // Raised while the window is up: the open window shows the new texts.
        raise();
        return;
    }
    // Stays true while the modal loop runs. A nested error then changes the texts and returns to
    // that loop instead of starting a second one.
    m_aberta = true;
    try {
        runModal(*this);
    } catch (...) {
        // Without this reset, a failed display would make every later error merely raise a window
        // that is not open.
        m_aberta = false;
        throw;
    }
    m_aberta = false;
}

// Records the pending entries, shows them if there are any and then clears them. Exceptions go to
// Translate, which turns them into the message branch.
void TF_Erro::ramoContabil() {
    db::Database& database = dataBase();
    const ErroStatements& statements = erroStatements(database.dialect().backend());
    // A failure to record leaves before the viewer exists.
    runBlock(database, statements.gravaInconsistencia);

    // Holds an exception from the viewer so that the clean-up below runs on both paths before it
    // is rethrown.
    std::exception_ptr falha;
    try {
        F_ProcessarContabilizacaoInconsistencia =
            forms::createForm<TF_ProcessarContabilizacaoInconsistencia>();
        F_ProcessarContabilizacaoInconsistencia->reabrirInconsistencias();
        if (!F_ProcessarContabilizacaoInconsistencia->Q_Inconsistencia->isEmpty())
            runModal(*F_ProcessarContabilizacaoInconsistencia);
    } catch (...) {
        falha = std::current_exception();
    }
    // Whatever happened: release the viewer, reset and empty the inconsistencies.
    if (F_ProcessarContabilizacaoInconsistencia)
        F_ProcessarContabilizacaoInconsistencia->deleteLater();
    // Deletion waits for the event loop, so the global pointer is cleared at once and nobody
    // reaches the outgoing viewer through it.
    F_ProcessarContabilizacaoInconsistencia = nullptr;
    runBlock(database, statements.zeraInconsistencia);
    if (falha)
        std::rethrow_exception(falha);
}

// The inner try covers the accounting branch alone, so its failure becomes text for ramoMensagem.
// The outer one catches what the message branch throws, since an exception leaving a noexcept
// function would terminate the program.
void TF_Erro::Translate(QObject*, const std::exception& e) noexcept {
    try {
        const QString texto = QString::fromUtf8(e.what());
        if (!texto.contains(kMarcaContabil)) {
            ramoMensagem(texto, QString());
            return;
        }
        QString falha;
        try {
            ramoContabil();
            return;
        } catch (const std::exception& inner) {
            falha = QString::fromUtf8(inner.what());
        } catch (...) {
            falha = QString::fromUtf8(forms::unknownExceptionText());
        }
        qCWarning(lcErrors).noquote()
            << "the accounting inconsistencies could not be listed:" << falha;
        // The clerk still learns that the operation was refused.
        ramoMensagem(texto, falha);
    } catch (const std::exception& inner) {
        qCCritical(lcErrors).noquote()
            << "the error translator failed:" << QString::fromUtf8(inner.what())
            << "while handling:" << QString::fromUtf8(e.what());
    } catch (...) {
        qCCritical(lcErrors).noquote()
            << "the error translator failed while handling:" << QString::fromUtf8(e.what());
    }
}

void installTranslate() {
    if (!F_Erro)
        throw std::logic_error("F_Erro does not exist");
    // The handler captures nothing and reads F_Erro at each call, so it notices when the window
    // has been freed.
    forms::setApplicationExceptionHandler([](QObject* sender, const std::exception& e) {
        // F_Erro may be gone (LibExit) while a handler still runs: the plain route is left.
        if (F_Erro)
            F_Erro->Translate(sender, e);
    });
}

// Handing back the previous runner lets a test restore it afterwards.
ModalRunner setModalRunner(ModalRunner runner) {
    return std::exchange(modalRunner(), std::move(runner));
}

void runModal(forms::Form& form) {
    // Works on a copy, so a call to setModalRunner while the form is up does not destroy the
    // function being run.
    if (const ModalRunner runner = modalRunner())
        runner(form);
    else
        form.exec();
}

} // namespace korva::errors
