#include "PesquisaGlobal5.h"

#include "LookupParts.h"

#include <db/Database.h>
#include <db/DbError.h>
#include <db/Dialect.h>
#include <db/Query.h>
#include <db/QueryTableModel.h>
#include <forms/ExceptionRoute.h>
#include <forms/FormStyle.h>
#include <forms/WaitCursor.h>
#include <platform/Text.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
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

#include <algorithm>
#include <stdexcept>

namespace korva::lookup {

using korva::forms::guard;

TF_PesquisaGlobal5* F_PesquisaGlobal5 = nullptr;

const QString TF_PesquisaGlobal5::kFilterMarker = QStringLiteral("/* Clausula WHERE */");
const QString TF_PesquisaGlobal5::kOrderMarker = QStringLiteral("/* Clausula ORDER BY */");
namespace {
// The library-wide instance is made while the host loads the library, possibly before this
// file's namespace-scope constants are initialised: the dialog's constructor reads the
// operators from here.
const QStringList& operatorList() {
    static const QStringList list = {
        QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
        QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
        QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>")};
    return list;
}
} // namespace

const QStringList TF_PesquisaGlobal5::kOperators = operatorList();
const QString TF_PesquisaGlobal5::kValueParam = QStringLiteral("VALOR_PESQUISA");

using forms::WaitCursor;
using platform::asciiLower;
using platform::asciiUpper;

namespace {

// The alias the wrapped statement gets where the backend wants one for an inline view.
const QString kViewAlias = QStringLiteral("PESQUISA");

// Blanks and control characters off both ends.
QString trimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= u' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

bool isPatternOperator(const QString& op) {
    return op == QLatin1String("Contendo") || op == QLatin1String("Iniciado") ||
           op == QLatin1String("Finalizado");
}

} // namespace

// Only the window itself is made here: the library makes its instance at start-up, and the
// widgets, menus and icons wait for the first use (ensureBuilt).
TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget* parent)
    : LazyDialog(parent) {
    setFont(forms::formFont());
    setObjectName(QStringLiteral("F_PesquisaGlobal5"));
    setWindowTitle(QStringLiteral("Pesquisa "));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(540, 438);
    // Opens where it was designed, not centred over its owner.
    move(209, 128);
}

TF_PesquisaGlobal5::~TF_PesquisaGlobal5() {
    if (isBuilt())
        closeQuery();
}

void TF_PesquisaGlobal5::buildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolBar(layout);
    buildSearchBar(layout);
    buildGrid(layout);
    buildMenus();
    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, Word_Search);
    setTabOrder(Word_Search, RadioMaiuscula);
    setTabOrder(RadioMaiuscula, DBGrid1);

    connectEvents();
}

void TF_PesquisaGlobal5::buildToolBar(QVBoxLayout* layout) {
    Panel_ToolBar = new QFrame(this);
    Panel_ToolBar->setObjectName(QStringLiteral("Panel_ToolBar"));
    Panel_ToolBar->setFixedHeight(37);
    Panel_ToolBar->setAutoFillBackground(true);
    {
        QPalette pal = Panel_ToolBar->palette();
        pal.setColor(QPalette::Window, Qt::white);
        Panel_ToolBar->setPalette(pal);
    }
    Panel_ToolBar->setFrameShape(QFrame::StyledPanel);
    auto* tools = new QHBoxLayout(Panel_ToolBar);
    tools->setContentsMargins(4, 3, 4, 3);
    tools->setSpacing(2);
    B_OK = parts::toolButton(Panel_ToolBar, QStringLiteral("B_OK"), QStringLiteral("&OK"),
                             QStyle::SP_DialogOkButton);
    B_Cancela = parts::toolButton(Panel_ToolBar, QStringLiteral("B_Cancela"),
                                  QStringLiteral("&Cancela"), QStyle::SP_DialogCancelButton);
    B_Localiza = parts::toolButton(Panel_ToolBar, QStringLiteral("B_Localiza"),
                                   QStringLiteral("&Localizar"), QStyle::SP_FileDialogContentsView);
    B_Localiza->setToolTip(QStringLiteral("Localiza um registro"));
    B_Localiza->setEnabled(false);
    // Kept from the form's design: present, never shown, without an action.
    B_Tabela = parts::toolButton(Panel_ToolBar, QStringLiteral("B_Tabela"),
                                 QStringLiteral("&Tabela"), QStyle::SP_FileDialogDetailedView);
    B_Tabela->setVisible(false);
    tools->addWidget(B_OK);
    tools->addWidget(B_Cancela);
    tools->addWidget(B_Localiza);
    tools->addWidget(B_Tabela);
    tools->addStretch(1);
    layout->addWidget(Panel_ToolBar);
}

void TF_PesquisaGlobal5::buildSearchBar(QVBoxLayout* layout) {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(54);
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto* bar = new QGridLayout(Panel1);
    bar->setContentsMargins(6, 4, 6, 3);
    bar->setHorizontalSpacing(6);
    bar->setVerticalSpacing(2);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->setMinimumWidth(140);
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(false);
    ComboBox2->addItems(operatorList());
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    Word_Search->setContextMenuPolicy(Qt::CustomContextMenu);
    Word_Search->installEventFilter(this);
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
    caseOptions = new QButtonGroup(this);
    caseOptions->addButton(RadioMaiuscula);
    caseOptions->addButton(RadioMinuscula);
    caseOptions->addButton(RadioIdentico);
    RadioMaiuscula->setChecked(true);
    auto* radios = new QHBoxLayout;
    radios->setSpacing(14);
    radios->addWidget(RadioMaiuscula);
    radios->addWidget(RadioMinuscula);
    radios->addWidget(RadioIdentico);
    radios->addStretch(1);
    bar->addWidget(ComboBox1, 0, 0);
    bar->addWidget(ComboBox2, 0, 1);
    bar->addWidget(Word_Search, 0, 2);
    bar->addLayout(radios, 1, 2);
    bar->setColumnStretch(2, 1);
    layout->addWidget(Panel1);
}

void TF_PesquisaGlobal5::buildGrid(QVBoxLayout* layout) {
    DataSource1 = new db::QueryTableModel(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(DataSource1);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setShowGrid(true);
    DBGrid1->setSortingEnabled(false);
    DBGrid1->setWordWrap(false);
    DBGrid1->setTabKeyNavigation(false);
    QHeaderView* titles = DBGrid1->horizontalHeader();
    {
        QFont bold = titles->font();
        bold.setBold(true);
        titles->setFont(bold);
    }
    titles->setSectionsClickable(true);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(true);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    parts::setRowIndicator(DBGrid1);
    layout->addWidget(DBGrid1, 1);
}

void TF_PesquisaGlobal5::buildMenus() {
    // The Enter and Esc of the form's menu are handled by the form's key handler
    // (keyPressEvent); their menu items show the key only. F3 is a real shortcut.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Pesquisar1 = new QAction(QStringLiteral("&Localizar"), this);
    Pesquisar1->setObjectName(QStringLiteral("Pesquisar1"));
    Pesquisar1->setShortcut(QKeySequence(Qt::Key_F3));
    Pesquisar1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(Pesquisar1);
    OK1 = new QAction(QStringLiteral("OK\tEnter"), this);
    OK1->setObjectName(QStringLiteral("OK1"));
    Cancela1 = new QAction(QStringLiteral("Cancela\tEsc"), this);
    Cancela1->setObjectName(QStringLiteral("Cancela1"));
    PopupMenu1->addAction(Pesquisar1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(OK1);
    PopupMenu1->addAction(Cancela1);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Localizar1 = new QAction(QStringLiteral("Localizar\tEnter"), this);
    Localizar1->setObjectName(QStringLiteral("Localizar1"));
    PopupMenu2->addAction(Localizar1);
}

void TF_PesquisaGlobal5::connectEvents() {
    using forms::connectGuarded;
    connectGuarded(B_OK, &QToolButton::clicked, this, [this] { B_OKClick(); });
    connectGuarded(B_Cancela, &QToolButton::clicked, this, [this] { B_CancelaClick(); });
    connectGuarded(B_Localiza, &QToolButton::clicked, this, [this] { B_LocalizaClick(); });
    connectGuarded(Pesquisar1, &QAction::triggered, this, [this] { B_LocalizaClick(); });
    connectGuarded(OK1, &QAction::triggered, this, [this] { B_OKClick(); });
    connectGuarded(Cancela1, &QAction::triggered, this, [this] { B_CancelaClick(); });
    connectGuarded(Localizar1, &QAction::triggered, this, [this] { Localizar1Click(); });
    connectGuarded(Word_Search, &QLineEdit::textChanged, this,
                   [this](const QString& text) { Word_SearchChange(text); });
    connect(Word_Search, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu2->popup(Word_Search->mapToGlobal(pos)); });
    // The grid is the sender of its title clicks, as of its double clicks.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            forms::guarded(DBGrid1, [this](int column) { DBGrid1TitleClick(column); }));
    connectGuarded(DBGrid1, &QTableView::doubleClicked, this, [this] { DBGrid1DblClick(); });
}

QVariant TF_PesquisaGlobal5::Open(const QString& SQL, int ResultField, int DefaultField,
                                  int DefaultOperator, pgStyle Style, const QString& OrderField) {
    ensureBuilt();
    closeQuery();
    if (!Query) {
        Query = std::make_unique<db::Query>(QString::fromLatin1(db::Database::kSharedAlias));
        // The grid asks for rows a batch at a time; the server hands them over the same way.
        Query->setFetchBatch(DataSource1->batchSize());
    }
    const db::Dialect& dialect = Query->database().dialect();

    QStringList lines{QStringLiteral("SELECT * FROM ("), SQL,
                      u')' + dialect.inlineViewAlias(kViewAlias), kFilterMarker, kOrderMarker};
    const QString order = OrderField.trimmed();
    if (!order.isEmpty())
        lines << QStringLiteral("ORDER BY ") + db::Dialect::quoteIdentifier(order);
    Query->setSql(lines);

    // The query is closed on the way out, whatever happens.
    struct Closer {
        TF_PesquisaGlobal5* form;
        ~Closer() { form->closeQuery(); }
    } closer{this};

    {
        WaitCursor wait;
        openQuery();
    }

    if (Style == pgWordSearch) {
        B_Localiza->setVisible(true);
        Panel1->setVisible(true);
        Pesquisar1->setEnabled(true);
        const QStringList names = Query->fieldNames();
        ComboBox1->clear();
        ComboBox1->addItems(names);
        int rowId = -1;
        for (int i = 0; i < names.size(); ++i)
            if (names.at(i).toUpper() == QLatin1String("ROWID"))
                rowId = i;
        ComboBox1->setCurrentIndex(DefaultField - 1);
        if (rowId >= 0) {
            // The entry selected stays selected; when it was the key itself, the first
            // remaining column is.
            const bool keySelected = ComboBox1->currentIndex() == rowId;
            ComboBox1->removeItem(rowId);
            if (keySelected)
                ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
        }
        ComboBox2->setCurrentIndex(DefaultOperator - 1);
        m_tag = 1;
    } else {
        B_Localiza->setVisible(false);
        Panel1->setVisible(false);
        Pesquisar1->setEnabled(false);
        m_tag = 0;
    }

    if (exec() != QDialog::Accepted)
        return {};
    if (ResultField < 1 || ResultField > DataSource1->columnCount())
        throw LookupError(
            QStringLiteral("Campo de índice %1 fora do intervalo.").arg(ResultField - 1));
    return currentValue(ResultField - 1);
}

TF_PesquisaGlobal5::Condicao TF_PesquisaGlobal5::Predicado(const QString& operador,
                                                           const QString& valor,
                                                           const db::Dialect& dialect) {
    const QString value = trimBlanks(valor);
    const QString param = u':' + kValueParam + u' ';
    if (operador == QLatin1String("Contendo"))
        return {dialect.patternOperator() + u' ' + param,
                dialect.patternValue(u'%' + value + u'%')};
    if (operador == QLatin1String("Iniciado"))
        return {dialect.patternOperator() + u' ' + param, dialect.patternValue(value + u'%')};
    if (operador == QLatin1String("Finalizado"))
        return {dialect.patternOperator() + u' ' + param, dialect.patternValue(u'%' + value)};
    if (!operatorList().contains(operador))
        throw std::invalid_argument("Operador de pesquisa desconhecido: " + operador.toStdString());
    return {operador + u' ' + param, value};
}

QStringList TF_PesquisaGlobal5::statementLines() const {
    return Query ? Query->sql() : QStringList();
}

void TF_PesquisaGlobal5::B_LocalizaClick() {
    ensureBuilt();
    if (!Query)
        return;
    const db::Dialect& dialect = Query->database().dialect();
    {
        WaitCursor wait;
        QStringList lines = Query->sql();
        const int filterAt = parts::lastLineWith(lines, kFilterMarker);
        const int orderAt = parts::lastLineWith(lines, kOrderMarker);
        // Drops the filter marker and the condition line of an earlier search.
        if (orderAt > filterAt)
            lines.remove(filterAt, orderAt - filterAt);

        const QString column = db::Dialect::quoteIdentifier(ComboBox1->currentText());
        const QString op = ComboBox2->currentText();
        QString typed = Word_Search->text();
        db::CaseFold fold = db::CaseFold::None;
        if (RadioMaiuscula->isChecked()) {
            typed = asciiUpper(typed);
            fold = db::CaseFold::Upper;
        } else if (RadioMinuscula->isChecked()) {
            typed = asciiLower(typed);
            fold = db::CaseFold::Lower;
        }
        const Condicao condition = Predicado(op, typed, dialect);
        const QString expression =
            dialect.searchColumn(column, fold, fold != db::CaseFold::None || isPatternOperator(op));

        lines.insert(filterAt, kFilterMarker);
        lines.insert(filterAt + 1, QStringLiteral("WHERE ") + expression + u' ' + condition.sql);
        Query->setSql(lines);
        Query->paramByName(kValueParam).setAsString(condition.valor);
        openQuery();
    }

    // One row is the answer; several leave the first current; none leaves the grid empty.
    DataSource1->fetchUpTo(2);
    if (DataSource1->rowCount() >= 2) {
        selectFirstRow();
        return;
    }
    if (DataSource1->rowCount() == 1)
        B_OK->click();
}

void TF_PesquisaGlobal5::CliqueTitulo(int column) {
    ensureBuilt();
    if (!Query || column < 0 || column >= DataSource1->columnCount())
        return;
    const QString name = DataSource1->columnNames().at(column);
    WaitCursor wait;
    QStringList lines = Query->sql();
    const int orderAt = parts::lastLineWith(lines, kOrderMarker);
    lines.remove(orderAt, lines.size() - orderAt);
    lines << kOrderMarker << QStringLiteral("ORDER BY ") + db::Dialect::quoteIdentifier(name);
    Query->setSql(lines);
    openQuery();
}

void TF_PesquisaGlobal5::openQuery() {
    DataSource1->clear();
    Query->open();
    DataSource1->setQuery(Query.get());
    QueryAfterOpen();
    selectFirstRow();
}

void TF_PesquisaGlobal5::QueryAfterOpen() {
    const QStringList names = DataSource1->columnNames();
    for (int i = 0; i < names.size(); ++i)
        DBGrid1->setColumnHidden(i, names.at(i).toUpper() == QLatin1String("ROWID"));
    // Reopening resets the grid's columns; the widths fitted when it was shown stay.
    if (m_columnWidths.size() == names.size())
        for (int i = 0; i < names.size(); ++i)
            if (!DBGrid1->isColumnHidden(i))
                DBGrid1->setColumnWidth(i, m_columnWidths.at(i));
}

void TF_PesquisaGlobal5::closeQuery() {
    m_columnWidths.clear();
    DataSource1->clear();
    // Also run from destructors: a lost connection shows at the next statement instead.
    if (Query)
        Query->discard();
}

void TF_PesquisaGlobal5::fitColumns() {
    // Wide enough for the title and the first rows, within reason; the last one fills.
    const int widest = 260;
    QHeaderView* titles = DBGrid1->horizontalHeader();
    m_columnWidths.clear();
    for (int i = 0; i < DataSource1->columnCount(); ++i) {
        if (DBGrid1->isColumnHidden(i))
            continue;
        DBGrid1->resizeColumnToContents(i);
        const int wanted = std::max(titles->sectionSize(i), titles->sectionSizeHint(i)) + 12;
        DBGrid1->setColumnWidth(i, std::min(wanted, widest));
    }
    for (int i = 0; i < DataSource1->columnCount(); ++i)
        m_columnWidths << DBGrid1->columnWidth(i);
}

void TF_PesquisaGlobal5::selectFirstRow() {
    if (DataSource1->rowCount() == 0)
        return;
    int column = 0;
    while (column < DataSource1->columnCount() && DBGrid1->isColumnHidden(column))
        ++column;
    if (column >= DataSource1->columnCount())
        return;
    DBGrid1->setCurrentIndex(DataSource1->index(0, column));
    DBGrid1->scrollToTop();
}

QVariant TF_PesquisaGlobal5::currentValue(int column) const {
    const QModelIndex current = DBGrid1->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    return DataSource1->value(row, column);
}

void TF_PesquisaGlobal5::FormShow() {
    if (m_tag == 1) {
        Word_Search->setFocus(Qt::OtherFocusReason);
        Word_Search->selectAll();
        // A selection made while the window is being shown does not survive the showing;
        // it is made again once that has settled.
        QMetaObject::invokeMethod(Word_Search, &QLineEdit::selectAll, Qt::QueuedConnection);
    } else {
        DBGrid1->setFocus(Qt::OtherFocusReason);
    }
}

void TF_PesquisaGlobal5::B_OKClick() {
    done(QDialog::Accepted);
}

void TF_PesquisaGlobal5::B_CancelaClick() {
    done(QDialog::Rejected);
}

void TF_PesquisaGlobal5::DBGrid1TitleClick(int column) {
    CliqueTitulo(column);
}

void TF_PesquisaGlobal5::DBGrid1DblClick() {
    B_OKClick();
}

void TF_PesquisaGlobal5::Word_SearchChange(const QString& text) {
    B_Localiza->setEnabled(!text.isEmpty());
}

bool TF_PesquisaGlobal5::Word_SearchKeyDown(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    guard(Word_Search, [this] { Localizar1Click(); });
    return true;
}

void TF_PesquisaGlobal5::Localizar1Click() {
    B_LocalizaClick();
    if (isVisible())
        DBGrid1->setFocus(Qt::OtherFocusReason);
}

void TF_PesquisaGlobal5::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The columns are fitted to the rows in view, which needs the grid's final size.
    fitColumns();
    guard(this, [this] { FormShow(); });
}

void TF_PesquisaGlobal5::keyPressEvent(QKeyEvent* event) {
    ensureBuilt();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            OK1->trigger();
            return;
        }
        break;
    case Qt::Key_Escape:
        Cancela1->trigger();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void TF_PesquisaGlobal5::contextMenuEvent(QContextMenuEvent* event) {
    ensureBuilt();
    PopupMenu1->popup(event->globalPos());
}

bool TF_PesquisaGlobal5::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Word_Search && event->type() == QEvent::KeyPress)
        if (Word_SearchKeyDown(static_cast<QKeyEvent*>(event)))
            return true;
    return QDialog::eventFilter(watched, event);
}

} // namespace korva::lookup
