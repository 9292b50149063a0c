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

Q_LOGGING_CATEGORY(lcErrors, "korva.errors", QtWarningMsg)

namespace korva::errors {

TF_Erro* F_Erro = nullptr;

namespace {

constexpr auto kMarcaContabil = QLatin1String("CTB_ONLINE");

ModalRunner& modalRunner() {
    static ModalRunner runner;
    return runner;
}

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
    p.fillRect(QRect(1, 1, 150, TF_Erro::kHeight - 2), band);
    p.setPen(QPen(forms::kNavy, 1));
    p.drawRect(0, 0, TF_Erro::kWidth - 1, TF_Erro::kHeight - 1);
    p.drawLine(159, 64, 464, 64);
    return pixmap;
}

// The memo, made with the application's font. An edit lays out its document as soon as it
// is made, and in the form's font that loads a font engine the host has not loaded (about
// a sixth of the library's load); the memo takes the form's font when the window is first
// polished (aprontarJanela).
QPlainTextEdit* memoComFonteProvisoria(QWidget* parent) {
    auto* memo = new QPlainTextEdit;
    memo->setFont(QApplication::font());
    memo->setParent(parent);
    return memo;
}

// Every line break (CR LF, CR or LF) as CR LF.
QString comCrLf(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    text.replace(u'\n', QLatin1String("\r\n"));
    return text;
}

} // namespace

TF_Erro::TF_Erro(QWidget* parent)
    : Form(parent)
    , Image1(new QLabel(this))
    , Image2(new QLabel(this))
    , Memo1(memoComFonteProvisoria(this))
    , SpeedButton1(new QPushButton(QStringLiteral("&OK"), this))
    , PopupMenu1(new QMenu(this))
    , Copiarinformaestcnicas1(new QAction(QStringLiteral("Copiar informações técnicas"), this))
    , Fechar1(new QAction(QStringLiteral("Fechar"), this)) {
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(kWidth, kHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, kWidth, kHeight);

    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(164, 14, 53, 57);
    Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Both pixmaps are painted, and the memo gets the form's font, when the window is first
    // polished (shown or grabbed): the library makes this window at start-up, and most
    // sessions never show it.

    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(159, 71, 305, 90);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette memo = Memo1->palette();
    memo.setColor(QPalette::Text, forms::kNavy);
    memo.setColor(QPalette::Base, Qt::white);
    Memo1->setPalette(memo);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(Memo1->mapToGlobal(pos)); });

    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(270, 169, 100, 25);
    SpeedButton1->setFlat(true);
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    SpeedButton1->setFont(forms::toolBarButtonFont());
    QPalette button = SpeedButton1->palette();
    button.setColor(QPalette::ButtonText, forms::kNavy);
    SpeedButton1->setPalette(button);
    SpeedButton1->setAutoDefault(false);
    forms::connectGuarded(SpeedButton1, &QPushButton::clicked, this,
                          [this] { SpeedButton1Click(SpeedButton1); });

    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copiarinformaestcnicas1->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    Fechar1->setObjectName(QStringLiteral("Fechar1"));
    Fechar1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    Fechar1->setShortcutContext(Qt::WindowShortcut);
    PopupMenu1->addAction(Copiarinformaestcnicas1);
    PopupMenu1->addAction(Fechar1);
    addAction(Fechar1); // Enter works without the menu being open
    forms::connectGuarded(Copiarinformaestcnicas1, &QAction::triggered, this,
                          [this] { Copiarinformaestcnicas1Click(Copiarinformaestcnicas1); });
    forms::connectGuarded(Fechar1, &QAction::triggered, this,
                          [this] { SpeedButton1Click(Fechar1); });
}

TF_Erro::~TF_Erro() = default;

bool TF_Erro::event(QEvent* event) {
    if (event->type() == QEvent::Polish)
        aprontarJanela();
    return Form::event(event);
}

void TF_Erro::aprontarJanela() {
    if (m_aprontada)
        return;
    m_aprontada = true;
    // The form's font, unless a caller gave the memo a font of its own in the meantime.
    if (Memo1->font() == QApplication::font())
        Memo1->setFont(QFont());
    // A picture that a caller set in the meantime stays.
    if (Image1->pixmap().isNull())
        Image1->setPixmap(fundo());
    if (Image2->pixmap().isNull())
        Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
}

void TF_Erro::SpeedButton1Click(QObject*) {
    done(QDialog::Accepted);
}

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

void TF_Erro::tratarErro(const QString& texto) {
    forms::handleApplicationException(this, std::runtime_error(texto.toStdString()));
}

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
    m_aberta = true;
    try {
        runModal(*this);
    } catch (...) {
        m_aberta = false;
        throw;
    }
    m_aberta = false;
}

void TF_Erro::ramoContabil() {
    db::Database& database = dataBase();
    const ErroStatements& statements = erroStatements(database.dialect().backend());
    // A failure to record leaves before the viewer exists.
    runBlock(database, statements.gravaInconsistencia);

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
    F_ProcessarContabilizacaoInconsistencia = nullptr;
    runBlock(database, statements.zeraInconsistencia);
    if (falha)
        std::rethrow_exception(falha);
}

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
    forms::setApplicationExceptionHandler([](QObject* sender, const std::exception& e) {
        // F_Erro may be gone (LibExit) while a handler still runs: the plain route is left.
        if (F_Erro)
            F_Erro->Translate(sender, e);
    });
}

ModalRunner setModalRunner(ModalRunner runner) {
    return std::exchange(modalRunner(), std::move(runner));
}

void runModal(forms::Form& form) {
    if (const ModalRunner runner = modalRunner())
        runner(form);
    else
        form.exec();
}

} // namespace korva::errors
