#include "U_RAnteMortemV3.h"

#include "AnteMortemJob.h"

#include <db/Database.h>
#include <forms/ExceptionRoute.h>
#include <forms/Form.h>
#include <forms/FormStyle.h>
#include <forms/LanguageDispatcher.h>
#include <forms/MessageBoxes.h>
#include <forms/WaitCursor.h>
#include <lookup/PesquisaGlobal5.h>
#include <platform/Error.h>
#include <shell/U_KORVA.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include <cstdio>
#include <memory>

namespace korva::antemortem {

using forms::WaitCursor;

QPointer<TF_RAnteMortemV3> F_RAnteMortemV3;

const QString TF_RAnteMortemV3::kEmptyDateMask = QStringLiteral("  /  /    ");
const QString TF_RAnteMortemV3::kCompanyLookupSql =
    QStringLiteral("select Codigo_Empresa as \"Código\", Razao_Social as \"Razão Social\"\n"
                   "  from Korva_Fis.Empresa");

namespace {

// The client area and the right edge along which the captions of the edits line up.
constexpr QSize kFormClientSize{531, 209};
constexpr int kCaptionRight = 119;
const QString kDateFormat = QStringLiteral("dd/MM/yyyy");

RelogioLocal& relogioLocal() {
    static RelogioLocal relogio;
    return relogio;
}

// A caption whose right edge stays at `right` whatever width its font gives it.
QLabel* rightAlignedCaption(const QString& name, const QString& text, int right, int top,
                            QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->adjustSize();
    label->move(right - label->width(), top);
    return label;
}

// The magnifier of the search button, drawn so that it needs no image file.
QIcon searchIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(forms::kNavy, 1.6));
    p.drawEllipse(QRectF(2.5, 2.5, 8, 8));
    p.setPen(QPen(forms::kNavy, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.8, 9.8), QPointF(13.5, 13.5));
    return QIcon(pixmap);
}

// The drop-down arrow of the date edit.
QIcon dropDownIcon() {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(2, 4);
    arrow.lineTo(10, 4);
    arrow.lineTo(6, 8.5);
    arrow.closeSubpath();
    p.fillPath(arrow, Qt::black);
    return QIcon(pixmap);
}

// Hands the keys pressed in one control to a handler before the control sees them.
class KeyDownFilter : public QObject {
public:
    KeyDownFilter(QWidget* control, std::function<void(int key)> handler)
        : QObject(control)
        , m_handler(std::move(handler)) {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            forms::guard(watched, [&] { m_handler(static_cast<QKeyEvent*>(event)->key()); });
        return false; // the key goes on to the control unchanged
    }

private:
    std::function<void(int)> m_handler;
};

// Alt+Down and F4 open a date edit's calendar, as in any desktop date picker; the key goes
// no further.
class CalendarKeys : public QObject {
public:
    CalendarKeys(QWidget* control, std::function<void()> open)
        : QObject(control)
        , m_open(std::move(open)) {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool opens = (key->key() == Qt::Key_F4 && mods == Qt::NoModifier) ||
                           (key->key() == Qt::Key_Down && mods == Qt::AltModifier);
        if (!opens)
            return false;
        forms::guard(watched, m_open);
        return true;
    }

private:
    std::function<void()> m_open;
};

// The locale of the session's language (1 Portuguese, 2 Spanish, 3 English): the calendar's
// day and month names follow it, not the machine's locale.
QLocale sessionLocale() {
    const forms::LanguageDispatcher* dispatcher = forms::LanguageDispatcher::main();
    switch (dispatcher ? dispatcher->activeLanguage() : 1) {
    case 2:
        return QLocale(QLocale::Spanish, QLocale::Spain);
    case 3:
        return QLocale(QLocale::English, QLocale::UnitedStates);
    default:
        return QLocale(QLocale::Portuguese, QLocale::Brazil);
    }
}

void mostrarModeless(TF_RAnteMortemV3* form, QObject* owner) {
    // Freed with its owner, the library's application object: it goes when the library
    // is let go.
    if (owner)
        QObject::connect(owner, &QObject::destroyed, form, [form] { delete form; });
    form->show();
}

void mostrarModal() {
    const std::unique_ptr<TF_RAnteMortemV3> form(forms::createForm<TF_RAnteMortemV3>());
    F_RAnteMortemV3 = form.get();
    const QDateTime servidor = shell::DataHoraServidor();
    const QDateTime local = agoraLocal();
    if (relogiosDivergentes(servidor, local)) {
        forms::MessageBoxes::show(forms::MessageType::Warning,
                                  QString::fromUtf16(kClockMismatchMessage));
        return;
    }
    form->exec();
}

} // namespace

TF_RAnteMortemV3::TF_RAnteMortemV3(QWidget* parent)
    : TF_Print_Form5(parent)
    , Label1(rightAlignedCaption(QStringLiteral("Label1"), QStringLiteral("Empresa"), kCaptionRight,
                                 83, this))
    , edEmpresa(new QLineEdit(this))
    , b_empresa(new QToolButton(this))
    , lblEmpresa(new QLabel(QStringLiteral("< Todas >"), this))
    , Label2(rightAlignedCaption(QStringLiteral("Label2"), QStringLiteral("Data Abate"),
                                 kCaptionRight, 107, this))
    , cxDataAbate(new QLineEdit(this))
    , Label3(rightAlignedCaption(QStringLiteral("Label3"), QStringLiteral("Ordenar por"),
                                 kCaptionRight, 131, this))
    , cxOrdenacao(new QWidget(this))
    , rbNumeroLote(new QRadioButton(QStringLiteral("Número do Lote"), cxOrdenacao))
    , rbSequencia(new QRadioButton(QStringLiteral("Sequência de Abate"), cxOrdenacao))
    , cbTempoViagem(new QCheckBox(QStringLiteral("Ocultar Tempo de Viagem"), this))
    , m_ordenacao(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("F_RAnteMortemV3"));
    // The form's caption is the same in every language.
    siLang_F_Print_Form5->removeTexts(this, "windowTitle");
    setWindowTitle(QStringLiteral("Relatório Ante Mortem"));
    setFixedSize(kFormClientSize);

    const int editHeight = 21;
    edEmpresa->setObjectName(QStringLiteral("edEmpresa"));
    edEmpresa->setGeometry(124, 79, 99, editHeight);
    edEmpresa->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edEmpresa->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), edEmpresa));
    edEmpresa->setText(QStringLiteral("0"));
    new KeyDownFilter(edEmpresa, [this](int key) { edEmpresaKeyDown(edEmpresa, key); });

    b_empresa->setObjectName(QStringLiteral("b_empresa"));
    b_empresa->setGeometry(225, 79, 21, editHeight);
    b_empresa->setAutoRaise(true);
    b_empresa->setFocusPolicy(Qt::NoFocus);
    b_empresa->setIcon(searchIcon());
    b_empresa->setToolTip(QStringLiteral("Pesquisar empresa (F3)"));
    forms::connectGuarded(b_empresa, &QToolButton::clicked, this,
                          [this] { b_empresaClick(b_empresa); });

    lblEmpresa->setObjectName(QStringLiteral("lblEmpresa"));
    QFont bold = lblEmpresa->font();
    bold.setBold(true);
    lblEmpresa->setFont(bold);
    QPalette navy = lblEmpresa->palette();
    navy.setColor(QPalette::WindowText, forms::kNavy);
    lblEmpresa->setPalette(navy);
    lblEmpresa->setGeometry(253, 83, 271, lblEmpresa->sizeHint().height());

    cxDataAbate->setObjectName(QStringLiteral("cxDataAbate"));
    cxDataAbate->setGeometry(124, 103, 100, editHeight);
    cxDataAbate->setInputMask(QStringLiteral("99/99/9999; "));
    QAction* calendar = cxDataAbate->addAction(dropDownIcon(), QLineEdit::TrailingPosition);
    calendar->setObjectName(QStringLiteral("cxDataAbateCalendario"));
    connect(calendar, &QAction::triggered, this,
            forms::guarded(cxDataAbate, [this] { showCalendar(); }));
    new CalendarKeys(cxDataAbate, [this] { showCalendar(); });

    cxOrdenacao->setObjectName(QStringLiteral("cxOrdenacao"));
    rbNumeroLote->setObjectName(QStringLiteral("rbNumeroLote"));
    rbSequencia->setObjectName(QStringLiteral("rbSequencia"));
    auto* columns = new QHBoxLayout(cxOrdenacao);
    columns->setContentsMargins(4, 0, 0, 0);
    columns->setSpacing(16);
    columns->addWidget(rbNumeroLote);
    columns->addWidget(rbSequencia);
    columns->addStretch();
    m_ordenacao->addButton(rbNumeroLote, 0);
    m_ordenacao->addButton(rbSequencia, 1);
    rbNumeroLote->setChecked(true);
    cxOrdenacao->setGeometry(120, 124, 283, 25);

    cbTempoViagem->setObjectName(QStringLiteral("cbTempoViagem"));
    cbTempoViagem->setGeometry(126, 152, 271, cbTempoViagem->sizeHint().height());

    // The tool bar's buttons take no focus, so the order goes from the date to the ordering.
    setTabOrder(edEmpresa, cxDataAbate);
    setTabOrder(cxDataAbate, rbNumeroLote);
    setTabOrder(rbNumeroLote, rbSequencia);
    setTabOrder(rbSequencia, cbTempoViagem);

    setOnExit(edEmpresa, [this](QObject* sender) { edEmpresaExit(sender); });
    // Imprime runs the same report: the viewer prints it. Bound before the click guard
    // records the buttons' handlers.
    B_Imprime->setOnClick([this](QObject* sender) { B_VisualizaClick(sender); });
}

TF_RAnteMortemV3::~TF_RAnteMortemV3() = default;

int TF_RAnteMortemV3::empresa() const {
    return edEmpresa->text().toInt();
}

QDate TF_RAnteMortemV3::dataAbate() const {
    return QDate::fromString(cxDataAbate->displayText(), kDateFormat);
}

void TF_RAnteMortemV3::setDataAbate(const QDate& date) {
    cxDataAbate->setText(date.isValid() ? date.toString(kDateFormat) : QString());
}

int TF_RAnteMortemV3::ordenacao() const {
    return m_ordenacao->checkedId() == 1 ? 1 : 0;
}

QString TF_RAnteMortemV3::DescricaoEmpresa(int codigo) const {
    if (codigo == 0)
        return QStringLiteral("< Todas >");
    return shell::BuscarValor(QStringLiteral("Korva_Fis.Empresa"), QStringLiteral("Razao_Social"),
                              QStringLiteral("Codigo_Empresa"), codigo)
        .toString();
}

void TF_RAnteMortemV3::FormShow(QObject* sender) {
    TF_Print_Form5::FormShow(sender);
    edEmpresa->setText(QString::number(shell::EmpresaPadrao().toLongLong()));
    setDataAbate(agoraLocal().date());
    edEmpresaExit(edEmpresa);
}

void TF_RAnteMortemV3::edEmpresaExit(QObject*) {
    // The display format "0": the code as a plain number, "007" shown as "7", empty as "0".
    const QString shown = QString::number(empresa());
    if (edEmpresa->text() != shown)
        edEmpresa->setText(shown);
    lblEmpresa->setText(DescricaoEmpresa(empresa()));
}

bool TF_RAnteMortemV3::edEmpresaKeyDown(QObject*, int key) {
    if (key != Qt::Key_F3)
        return false;
    b_empresa->click();
    return true;
}

void TF_RAnteMortemV3::b_empresaClick(QObject*) {
    edEmpresa->setFocus();
    if (!lookup::F_PesquisaGlobal5)
        throw Error(QStringLiteral("A janela de pesquisa não está disponível."));
    const QVariant escolhida = lookup::F_PesquisaGlobal5->Open(kCompanyLookupSql, 1, 2, 1,
                                                               lookup::pgWordSearch, QString());
    if (escolhida.isNull())
        return;
    edEmpresa->setText(QString::number(escolhida.toLongLong()));
    edEmpresaExit(b_empresa);
}

void TF_RAnteMortemV3::B_VisualizaClick(QObject* sender) {
    TF_Print_Form5::B_VisualizaClick(sender);
    db::Database* database = db::Database::find(QStringLiteral("Data_Base"));
    if (!database)
        throw Error(QStringLiteral("A biblioteca não foi iniciada."));

    AnteMortemOptions options;
    options.company = empresa();
    // A date that is empty, incomplete or not a real day counts as no date.
    options.slaughterDate = cxDataAbate->displayText() == kEmptyDateMask ? QDate() : dataAbate();
    options.ordering = ordenacao() == 1 ? Ordering::Sequence : Ordering::LotNumber;
    options.hideTravelTime = cbTempoViagem->isChecked();
    // No output folder: the job writes into the user's private folder.

    AnteMortemJob job(*database);
    try {
        const WaitCursor wait;
        job.open(options);
    } catch (const AnteMortemWarning& warning) {
        forms::MessageBoxes::show(forms::MessageType::Warning, warning.message(), QMessageBox::Ok,
                                  this);
        forms::abortSilently();
    }
    {
        const WaitCursor wait;
        job.renderPages();
        job.publish();
    }
    // The viewer gets the run's own copy: another run may replace "AnteMortem.pdf" before
    // the viewer has read it.
    shell::AbrirArquivo(job.viewerCopy());
}

void TF_RAnteMortemV3::showCalendar() {
    auto* popup = new QCalendarWidget(this);
    popup->setObjectName(QStringLiteral("cxDataAbatePopup"));
    popup->setWindowFlags(Qt::Popup);
    // A window of its own does not take the form's font by itself.
    popup->setFont(font());
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setGridVisible(true);
    popup->setLocale(sessionLocale());
    popup->setFirstDayOfWeek(Qt::Sunday);
    if (dataAbate().isValid())
        popup->setSelectedDate(dataAbate());
    const auto choose = [this, popup](const QDate& date) {
        setDataAbate(date);
        popup->close();
    };
    // However the calendar closes (a day chosen, Esc, a click outside), the date edit takes
    // the keyboard back.
    connect(popup, &QObject::destroyed, cxDataAbate, [this] {
        activateWindow();
        cxDataAbate->setFocus();
    });
    // A click, or Enter on the day chosen with the arrows; Esc closes without a change.
    connect(popup, &QCalendarWidget::clicked, this, forms::guarded(popup, choose));
    connect(popup, &QCalendarWidget::activated, this, forms::guarded(popup, choose));
    popup->adjustSize();
    popup->move(cxDataAbate->mapToGlobal(QPoint(0, cxDataAbate->height())));
    popup->show();
    popup->setFocus();
}

bool relogiosDivergentes(const QDateTime& servidor, const QDateTime& local) {
    // Compared as wall-clock readings, whatever zone each carries.
    const QDateTime s(servidor.date(), servidor.time(), Qt::UTC);
    const QDateTime l(local.date(), local.time(), Qt::UTC);
    constexpr qint64 kTresHoras = 3 * 60 * 60;
    return s.addSecs(-kTresHoras) > l || s.addSecs(kTresHoras) < l;
}

RelogioLocal setRelogioLocal(RelogioLocal relogio) {
    return std::exchange(relogioLocal(), std::move(relogio));
}

QDateTime agoraLocal() {
    return relogioLocal() ? relogioLocal()() : QDateTime::currentDateTime();
}

void Ex_F_RAnteMortemV3(bool modal, QObject* owner) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fputs("korva: Ex_F_RAnteMortemV3 needs the host's QApplication\n", stderr);
        return;
    }
    forms::guard(nullptr, [modal, owner] {
        if (modal) {
            mostrarModal();
            return;
        }
        TF_RAnteMortemV3* form = forms::createForm<TF_RAnteMortemV3>();
        F_RAnteMortemV3 = form;
        mostrarModeless(form, owner);
    });
}

} // namespace korva::antemortem
