#include "PesquisaGlobal2.h"

#include "LookupParts.h"

#include <db/Database.h>
#include <db/Dialect.h>
#include <db/Query.h>
#include <db/QueryTableModel.h>
#include <forms/ExceptionRoute.h>
#include <forms/FormStyle.h>
#include <forms/WaitCursor.h>
#include <platform/Text.h>

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace korva::lookup {

using forms::connectGuarded;
using forms::guard;
using forms::WaitCursor;

TF_PesquisaGlobal2* F_PesquisaGlobal2 = nullptr;

const QStringList TF_PesquisaGlobal2::kOperators = {
    QStringLiteral("Contendo"), QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
    QStringLiteral("="),        QStringLiteral("<"),        QStringLiteral("<="),
    QStringLiteral(">"),        QStringLiteral(">="),       QStringLiteral("<>")};

// Only the window itself is made here: the library makes its instance at start-up, and the
// widgets, menus and icons wait for the first use (ensureBuilt).
TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget* parent)
    : LazyDialog(parent) {
    setFont(forms::formFont());
    setObjectName(QStringLiteral("F_PesquisaGlobal2"));
    setWindowTitle(QStringLiteral("Pesquisa "));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(705, 440);
}

TF_PesquisaGlobal2::~TF_PesquisaGlobal2() {
    if (isBuilt())
        closeQuery();
}

void TF_PesquisaGlobal2::buildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QFrame* toolBar = parts::toolBarPanel(this);
    B_OK = parts::toolButton(toolBar, QStringLiteral("B_OK"), QStringLiteral("&OK"),
                             QStyle::SP_DialogOkButton);
    B_Cancela = parts::toolButton(toolBar, QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"),
                                  QStyle::SP_DialogCancelButton);
    B_Tabela = parts::toolButton(toolBar, QStringLiteral("B_Tabela"), QStringLiteral("&Tabela"),
                                 QStyle::SP_FileDialogDetailedView);
    B_Tabela->setVisible(false);
    for (QWidget* w : {B_OK, B_Cancela, B_Tabela})
        toolBar->layout()->addWidget(w);
    static_cast<QHBoxLayout*>(toolBar->layout())->addStretch(1);
    layout->addWidget(toolBar);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(54);
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* bar = new QGridLayout(Panel1);
    bar->setContentsMargins(6, 4, 6, 3);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setMinimumWidth(140);
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    QFont bold = ComboBox2->font();
    bold.setBold(true);
    ComboBox2->setFont(bold);
    ComboBox2->addItems(kOperators);
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    Word_Search->installEventFilter(this);
    B_Pesquisa = parts::toolButton(Panel1, QStringLiteral("B_Pesquisa"),
                                   QStringLiteral("&Pesquisar"), QStyle::SP_FileDialogContentsView);
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
    auto* group = new QButtonGroup(this);
    auto* radios = new QHBoxLayout;
    for (QRadioButton* r : {RadioMaiuscula, RadioMinuscula, RadioIdentico}) {
        group->addButton(r);
        radios->addWidget(r);
    }
    radios->addStretch(1);
    RadioMaiuscula->setChecked(true);
    bar->addWidget(ComboBox1, 0, 0);
    bar->addWidget(ComboBox2, 0, 1);
    bar->addWidget(Word_Search, 0, 2);
    bar->addWidget(B_Pesquisa, 0, 3);
    bar->addLayout(radios, 1, 2);
    bar->setColumnStretch(2, 1);
    layout->addWidget(Panel1);

    DataSource1 = new db::QueryTableModel(this);
    DBGrid1 = parts::grid(this, DataSource1);
    DBGrid1->installEventFilter(this);
    layout->addWidget(DBGrid1, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Pesquisar1 = new QAction(QStringLiteral("&Pesquisar"), this);
    Pesquisar1->setObjectName(QStringLiteral("Pesquisar1"));
    Pesquisar1->setShortcut(QKeySequence(Qt::Key_F3));
    Pesquisar1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(Pesquisar1);
    OK1 = new QAction(QStringLiteral("OK\tEnter"), this);
    Cancela1 = new QAction(QStringLiteral("Cancela\tEsc"), this);
    PopupMenu1->addAction(Pesquisar1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(OK1);
    PopupMenu1->addAction(Cancela1);
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Localizar1 = new QAction(QStringLiteral("&Localizar\tEnter"), this);
    PopupMenu2->addAction(Localizar1);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(mapToGlobal(p)); });
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu2->popup(Panel1->mapToGlobal(p)); });

    connectGuarded(B_OK, &QToolButton::clicked, this, [this] { done(QDialog::Accepted); });
    connectGuarded(B_Cancela, &QToolButton::clicked, this, [this] { done(QDialog::Rejected); });
    connectGuarded(B_Pesquisa, &QToolButton::clicked, this, [this] { B_PesquisaClick(); });
    connect(Pesquisar1, &QAction::triggered, B_Pesquisa, &QToolButton::click);
    connect(OK1, &QAction::triggered, B_OK, &QToolButton::click);
    connect(Cancela1, &QAction::triggered, B_Cancela, &QToolButton::click);
    connect(Localizar1, &QAction::triggered, this, [this] {
        B_Pesquisa->click();
        DBGrid1->setFocus(Qt::OtherFocusReason);
    });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            forms::guarded(DBGrid1, [this](int column) { CliqueTitulo(column); }));
    connect(DBGrid1, &QTableView::doubleClicked, B_OK, &QToolButton::click);
}

QVariant TF_PesquisaGlobal2::Open(const QString& SQL, int ResultField, int DefaultField,
                                  int DefaultOperator, pgStyle Style) {
    ensureBuilt();
    closeQuery();
    if (!Query)
        Query = std::make_unique<db::Query>(QString::fromLatin1(db::Database::kSharedAlias));
    const db::Dialect& dialect = Query->database().dialect();
    Query->setSql(QStringList{QStringLiteral("SELECT * FROM ("), SQL,
                              u')' + dialect.inlineViewAlias(QStringLiteral("PESQUISA")),
                              TF_PesquisaGlobal5::kFilterMarker, TF_PesquisaGlobal5::kOrderMarker});
    struct Closer {
        TF_PesquisaGlobal2* form;
        ~Closer() { form->closeQuery(); }
    } closer{this};
    {
        WaitCursor wait;
        openQuery();
    }
    const bool search = Style == pgWordSearch;
    Panel1->setVisible(search);
    Pesquisar1->setEnabled(search);
    if (search) {
        ComboBox1->clear();
        ComboBox1->addItems(Query->fieldNames());
        ComboBox1->setCurrentIndex(DefaultField - 1);
        ComboBox2->setCurrentIndex(DefaultOperator - 1);
    }
    if (exec() != QDialog::Accepted)
        return {};
    if (ResultField < 1 || ResultField > DataSource1->columnCount())
        throw LookupError(
            QStringLiteral("Campo de índice %1 fora do intervalo.").arg(ResultField - 1));
    return currentValue(ResultField - 1);
}

QVariant TF_PesquisaGlobal2::abrir(const QString& SQL, int ResultField, int DefaultField,
                                   int DefaultOperator, bool wordSearch) {
    QVariant value;
    guard(this, [&] {
        value = Open(SQL, ResultField, DefaultField, DefaultOperator,
                     wordSearch ? pgWordSearch : pgSingle);
    });
    return value;
}

QStringList TF_PesquisaGlobal2::statementLines() const {
    return Query ? Query->sql() : QStringList();
}

void TF_PesquisaGlobal2::B_PesquisaClick() {
    ensureBuilt();
    if (!Query)
        return;
    WaitCursor wait;
    QStringList lines = Query->sql();
    const int filterAt = parts::lastLineWith(lines, TF_PesquisaGlobal5::kFilterMarker);
    const int orderAt = parts::lastLineWith(lines, TF_PesquisaGlobal5::kOrderMarker);
    if (orderAt > filterAt)
        lines.remove(filterAt, orderAt - filterAt);
    const QString op = ComboBox2->currentText();
    QString typed = Word_Search->text();
    db::CaseFold fold = db::CaseFold::None;
    if (RadioMaiuscula->isChecked()) {
        typed = platform::asciiUpper(typed);
        fold = db::CaseFold::Upper;
    } else if (RadioMinuscula->isChecked()) {
        typed = platform::asciiLower(typed);
        fold = db::CaseFold::Lower;
    }
    const db::Dialect& dialect = Query->database().dialect();
    const auto condition = TF_PesquisaGlobal5::Predicado(op, typed, dialect);
    const bool pattern = op == u"Contendo" || op == u"Iniciado" || op == u"Finalizado";
    const QString expression =
        dialect.searchColumn(db::Dialect::quoteIdentifier(ComboBox1->currentText()), fold,
                             fold != db::CaseFold::None || pattern);
    lines.insert(filterAt, TF_PesquisaGlobal5::kFilterMarker);
    lines.insert(filterAt + 1, QStringLiteral("WHERE ") + expression + u' ' + condition.sql);
    Query->setSql(lines);
    Query->paramByName(TF_PesquisaGlobal5::kValueParam).setAsString(condition.valor);
    openQuery();
}

void TF_PesquisaGlobal2::CliqueTitulo(int column) {
    ensureBuilt();
    if (!Query || column < 0 || column >= DataSource1->columnCount())
        return;
    const QString name = DataSource1->columnNames().at(column);
    WaitCursor wait;
    QStringList lines = Query->sql();
    const int orderAt = parts::lastLineWith(lines, TF_PesquisaGlobal5::kOrderMarker);
    lines.remove(orderAt, lines.size() - orderAt);
    lines << TF_PesquisaGlobal5::kOrderMarker
          << QStringLiteral("ORDER BY ") + db::Dialect::quoteIdentifier(name);
    Query->setSql(lines);
    openQuery();
}

void TF_PesquisaGlobal2::openQuery() {
    DataSource1->clear();
    Query->open();
    DataSource1->setQuery(Query.get());
    parts::selectFirstRow(DBGrid1);
}

void TF_PesquisaGlobal2::closeQuery() {
    DataSource1->clear();
    // Also run from destructors: a lost connection shows at the next statement instead.
    if (Query)
        Query->discard();
}

QVariant TF_PesquisaGlobal2::currentValue(int column) const {
    const QModelIndex current = DBGrid1->currentIndex();
    return DataSource1->value(current.isValid() ? current.row() : 0, column);
}

void TF_PesquisaGlobal2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    parts::centreOnScreen(this);
    parts::fitColumns(DBGrid1);
    if (Word_Search->isVisibleTo(this) && Word_Search->isEnabled())
        Word_Search->setFocus(Qt::OtherFocusReason);
}

void TF_PesquisaGlobal2::keyPressEvent(QKeyEvent* event) {
    ensureBuilt();
    if (event->key() == Qt::Key_Escape) {
        Cancela1->trigger();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        OK1->trigger();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TF_PesquisaGlobal2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && watched == Word_Search) {
            B_Pesquisa->click();
            return true;
        }
        if (enter && watched == DBGrid1) {
            B_OK->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace korva::lookup
