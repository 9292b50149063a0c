/*
 * Wraps a given SELECT as an inline view and lets the user filter and sort its rows in a grid. The
 * statement lives in m_lines, divided by two markers: startStatement lays it out, setSearch
 * rewrites the part between the markers, setSort the part after the second, and openStatement runs
 * the result, in pages where it can. The build methods make the widgets and connectButtons wires
 * them, so it must come after them. Code that touches a widget relies on the form having been
 * built.
 */
#include "LookupDialog.h"

#include "LookupParts.h"
#include "SortedPages.h"

#include <db/DbError.h>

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
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace korva::lookup {

// The markers are SQL comments, so they can stay in the text sent to the server, and a statement
// without a filter or order is still complete.
const QString LookupDialog::kFilterMarker = QStringLiteral("/* Clausula WHERE */");
const QString LookupDialog::kOrderMarker = QStringLiteral("/* Clausula ORDER BY */");
// Written with a leading colon in the statement and without it in paramByName; Predicado and
// setSearch must use the same name.
const QString LookupDialog::kValueParam = QStringLiteral("VALOR_PESQUISA");

namespace {

// The alias the wrapped statement gets where the backend wants one for an inline view.
const QString kViewAlias = QStringLiteral("PESQUISA");

// Blanks and control characters off both ends.
QString trimBlanks(const QString& text) {
    // Cuts characters up to U+0020 and nothing else, so a no-break space stays. For a blank, "ab"
    // and a tab, first stops at 1 and last at 3, which leaves "ab". A text of blanks alone ends
    // with both equal and gives an empty string.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= u' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

// Must list the same operators that Predicado turns into patterns, since setSearch prepares the
// column by this answer.
bool isPatternOperator(const QString& op) {
    return op == QLatin1String("Contendo") || op == QLatin1String("Iniciado") ||
           op == QLatin1String("Finalizado");
}

} // namespace

// Only the window itself is made here: the library makes its instances at start-up, and
// the widgets, menus and icons wait for the first use (ensureBuilt).
LookupDialog::LookupDialog(QWidget* parent, const QString& name, int width, int height)
    : LazyDialog(parent) {
    setFont(forms::formFont());
    setObjectName(name);
    setWindowTitle(QStringLiteral("Pesquisa "));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(width, height);
}

LookupDialog::~LookupDialog() {
    // closeQuery uses DataSource1, which buildGrid makes; a dialog that was never shown or used
    // has none.
    if (isBuilt())
        closeQuery();
}

void LookupDialog::buildToolBar(QVBoxLayout* layout, QToolButton* extra) {
    Panel_ToolBar = parts::toolBarPanel(this);
    B_OK = parts::toolButton(Panel_ToolBar, QStringLiteral("B_OK"), QStringLiteral("&OK"),
                             QStyle::SP_DialogOkButton);
    B_Cancela = parts::toolButton(Panel_ToolBar, QStringLiteral("B_Cancela"),
                                  QStringLiteral("&Cancela"), QStyle::SP_DialogCancelButton);
    // Kept from the form's design: present, never shown, without an action.
    B_Tabela = parts::toolButton(Panel_ToolBar, QStringLiteral("B_Tabela"),
                                 QStringLiteral("&Tabela"), QStyle::SP_FileDialogDetailedView);
    B_Tabela->setVisible(false);
    // The cast is unchecked: it relies on toolBarPanel giving the panel a horizontal layout.
    auto* tools = static_cast<QHBoxLayout*>(Panel_ToolBar->layout());
    tools->addWidget(B_OK);
    tools->addWidget(B_Cancela);
    // The optional button is given to the panel, which then owns it, and sits to the right of
    // Cancela. Null means there is none.
    if (extra) {
        extra->setParent(Panel_ToolBar);
        tools->addWidget(extra);
    }
    tools->addWidget(B_Tabela);
    tools->addStretch(1);
    layout->addWidget(Panel_ToolBar);
}

QGridLayout* LookupDialog::buildSearchBar(QVBoxLayout* layout, const QStringList& operators) {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(54);
    Panel1->setFrameShape(QFrame::StyledPanel);
    // Returned to the caller, which can place further widgets in it. Row 0 holds column, operator
    // and text; the case options lie under the text in row 1.
    auto* bar = new QGridLayout(Panel1);
    bar->setContentsMargins(6, 4, 6, 3);
    // Left empty here. Its current text is what setSearch quotes as the column name, so it must be
    // filled with real column names before a search.
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setMinimumWidth(140);
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(operators);
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    // Lets the dialog see the keys first, so that enterInSearchOrGrid can take Enter as a search.
    Word_Search->installEventFilter(this);
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
    caseOptions = new QButtonGroup(this);
    auto* radios = new QHBoxLayout;
    for (QRadioButton* r : {RadioMaiuscula, RadioMinuscula, RadioIdentico}) {
        caseOptions->addButton(r);
        radios->addWidget(r);
    }
    radios->addStretch(1);
    // One option is checked from the start, so a first search ignores case by folding to capitals.
    RadioMaiuscula->setChecked(true);
    bar->addWidget(ComboBox1, 0, 0);
    bar->addWidget(ComboBox2, 0, 1);
    bar->addWidget(Word_Search, 0, 2);
    bar->addLayout(radios, 1, 2);
    bar->setColumnStretch(2, 1);
    layout->addWidget(Panel1);
    return bar;
}

void LookupDialog::buildGrid(QVBoxLayout* layout) {
    // The model is made first because the grid is built around it. The stretch of 1 below gives
    // the grid the height left over by the bars.
    DataSource1 = new db::QueryTableModel(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DBGrid1 = parts::grid(this, DataSource1);
    layout->addWidget(DBGrid1, 1);
}

QAction* LookupDialog::buildMenus(const QString& searchCaption, const QString& findCaption) {
    // Enter and Esc are the form's keys; the menu items show them only. F3 is a shortcut.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Pesquisar1 = new QAction(searchCaption, this);
    Pesquisar1->setObjectName(QStringLiteral("Pesquisar1"));
    Pesquisar1->setShortcut(QKeySequence(Qt::Key_F3));
    Pesquisar1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut works in the widgets its action is added to, here the dialog and its children;
    // the pop-up menu alone would not give F3 that reach.
    addAction(Pesquisar1);
    // The text after the tab is shown in the menu's shortcut column but registers no key.
    OK1 = new QAction(QStringLiteral("OK\tEnter"), this);
    Cancela1 = new QAction(QStringLiteral("Cancela\tEsc"), this);
    PopupMenu1->addAction(Pesquisar1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(OK1);
    PopupMenu1->addAction(Cancela1);
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    auto* find = new QAction(findCaption, this);
    PopupMenu2->addAction(find);
    // Returned because it is not kept in a member; connectButtons needs it to wire the item.
    return find;
}

db::Query& LookupDialog::query() {
    // Made on first use. Its existence also tells sortByTitle and statementLines whether a
    // statement was ever started.
    if (!Query)
        Query = std::make_unique<db::Query>(QString::fromLatin1(db::Database::kSharedAlias));
    return *Query;
}

// The library-wide instances are made while the host loads the library, possibly before
// the namespace-scope constants are initialised: the forms read the operators from here.
const QStringList& LookupDialog::knownOperators() {
    static const QStringList list = {
        QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
        QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
        QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>")};
    return list;
}

LookupDialog::Condicao LookupDialog::Predicado(const QString& operador, const QString& valor,
                                               const db::Dialect& dialect) {
    // Blanks around the typed text do not count: "Iniciado" with " SIL " passes "SIL%" to
    // patternValue. The value travels as a parameter and is never joined to the SQL text.
    const QString value = trimBlanks(valor);
    const QString param = u':' + kValueParam + u' ';
    if (operador == QLatin1String("Contendo"))
        return {dialect.patternOperator() + u' ' + param,
                dialect.patternValue(u'%' + value + u'%')};
    if (operador == QLatin1String("Iniciado"))
        return {dialect.patternOperator() + u' ' + param, dialect.patternValue(value + u'%')};
    if (operador == QLatin1String("Finalizado"))
        return {dialect.patternOperator() + u' ' + param, dialect.patternValue(u'%' + value)};
    // The operator itself becomes part of the SQL text below, so anything outside the known list
    // is refused first.
    if (!knownOperators().contains(operador))
        throw LookupError(QStringLiteral("Operador de pesquisa desconhecido: ") + operador);
    // With "<=" this gives "<= :VALOR_PESQUISA " and the trimmed value without wildcards.
    return {operador + u' ' + param, value};
}

void LookupDialog::startStatement(const QString& sql, const QString& orderField) {
    const db::Dialect& dialect = query().database().dialect();
    m_lines = QStringList{QStringLiteral("SELECT * FROM ("), sql,
                          u')' + dialect.inlineViewAlias(kViewAlias), kFilterMarker, kOrderMarker};
    m_sortColumn = orderField.trimmed();
    if (!m_sortColumn.isEmpty())
        m_lines << QStringLiteral("ORDER BY ") + db::Dialect::quoteIdentifier(m_sortColumn);
    // Another statement may have other columns, so openStatement has to learn the names again.
    m_columns.clear();
}

void LookupDialog::setSearch() {
    // Works on a copy: an unknown operator makes Predicado throw, and m_lines then still holds the
    // previous statement.
    QStringList lines = m_lines;
    // On a first search the markers are at 3 and 4, so one line is removed and two are inserted.
    // On a second they are at 3 and 5, so the marker and its old WHERE both go. Conditions
    // therefore replace each other and do not pile up.
    const int filterAt = parts::lastLineWith(lines, kFilterMarker);
    const int orderAt = parts::lastLineWith(lines, kOrderMarker);
    // Drops the filter marker and the condition line of an earlier search.
    if (orderAt > filterAt)
        lines.remove(filterAt, orderAt - filterAt);

    const QString op = ComboBox2->currentText();
    QString typed = Word_Search->text();
    db::CaseFold fold = db::CaseFold::None;
    if (RadioMaiuscula->isChecked()) {
        // The typed text and the column have to be folded the same way, or "ana" would not find
        // "Ana" under either case option. The third option leaves both as they are.
        typed = platform::asciiUpper(typed);
        fold = db::CaseFold::Upper;
    } else if (RadioMinuscula->isChecked()) {
        typed = platform::asciiLower(typed);
        fold = db::CaseFold::Lower;
    }
    const db::Dialect& dialect = query().database().dialect();
    const Condicao condition = Predicado(op, typed, dialect);
    // The last argument is false just for a plain comparison such as "=" or "<" with RadioIdentico
    // chosen; folding or a pattern operator makes it true.
    const QString expression =
        dialect.searchColumn(db::Dialect::quoteIdentifier(ComboBox1->currentText()), fold,
                             fold != db::CaseFold::None || isPatternOperator(op));
    lines.insert(filterAt, kFilterMarker);
    lines.insert(filterAt + 1, QStringLiteral("WHERE ") + expression + u' ' + condition.sql);
    m_lines = lines;
    // The text is set before the value because it is what brings in the parameter that the next
    // line looks up.
    query().setSql(m_lines);
    query().paramByName(kValueParam).setAsString(condition.valor);
}

void LookupDialog::setSort(int column) {
    // The index is not checked here; sortByTitle does that before calling.
    m_sortColumn = DataSource1->columnNames().at(column);
    const int orderAt = parts::lastLineWith(m_lines, kOrderMarker);
    // Cuts from the order marker to the end and writes both lines anew, so an earlier order is
    // replaced and the filter above it survives. No direction is written, so a second click on the
    // same title sorts ascending again.
    m_lines.remove(orderAt, m_lines.size() - orderAt);
    m_lines << kOrderMarker
            << QStringLiteral("ORDER BY ") + db::Dialect::quoteIdentifier(m_sortColumn);
}

void LookupDialog::openStatement() {
    // The model reads from the same query object that is about to get a new text, so it lets go of
    // the old rows first.
    DataSource1->clear();
    db::Query& q = query();
    const qsizetype orderAt = parts::lastLineWith(m_lines, kOrderMarker);
    // Without a sort column the statement runs as it stands, and its column names are kept for a
    // later sort.
    if (m_sortColumn.isEmpty()) {
        q.setSql(m_lines);
        q.open();
        DataSource1->setQuery(&q);
        m_columns = DataSource1->columnNames();
        return;
    }
    // Keeps the filter but drops the order marker and ORDER BY, since SortedPages is given the
    // sort column separately.
    const QStringList unsorted = m_lines.mid(0, orderAt);
    if (m_columns.isEmpty()) {
        // The key names every column: a statement not yet run gives their names first,
        // without rows.
        QStringList probe{QStringLiteral("SELECT * FROM (")};
        // The condition is false for every row, so the server describes the columns without
        // returning data. The names are kept in m_columns, so later sorts of this statement skip
        // the probe.
        probe << unsorted << u')' + q.database().dialect().inlineViewAlias(kViewAlias)
              << QStringLiteral("WHERE 1 = 0");
        q.setSql(probe);
        q.open();
        m_columns = q.fieldNames();
        q.close();
    }
    // The comparison is case-sensitive: "nome" is not found among names that hold "NOME", and the
    // statement is then sorted as a whole.
    const int sortAt = static_cast<int>(m_columns.indexOf(m_sortColumn));
    if (sortAt < 0 || !SortedPages::fits(m_columns)) {
        // Sorted as a whole: a key cannot name the columns (or the sort column is not one
        // of them, which the server reports).
        q.setSql(m_lines);
        q.open();
        DataSource1->setQuery(&q);
        return;
    }
    // Shared because the callback below is stored in the model and fetches later pages after this
    // method has returned.
    auto pages =
        std::make_shared<SortedPages>(unsorted, m_columns, sortAt, false, DataSource1->batchSize());
    try {
        pages->openFirst(q);
    } catch (const db::DbError&) {
        // The key orders by every column, and the server may have no order for one of them
        // (a json column on PostgreSQL): such a statement is sorted as a whole, as the user
        // asked. An error of the statement itself comes again from the whole sort.
        q.close();
        q.setSql(m_lines);
        q.open();
        DataSource1->setQuery(&q);
        return;
    }
    // The query is captured by reference, so it must outlive the callback; closeQuery clears the
    // model before it discards the query.
    DataSource1->setQuery(&q, [pages, &q](const db::QueryTableModel::PageEnd& end) {
        return pages->openNext(q, end);
    });
}

void LookupDialog::sortByTitle(int column) {
    ensureBuilt();
    // A title click before a statement was started, or with an index outside the columns, does
    // nothing. The form is built first because DataSource1 does not exist until then.
    if (!Query || column < 0 || column >= DataSource1->columnCount())
        return;
    forms::WaitCursor wait;
    setSort(column);
    openQuery();
}

void LookupDialog::connectButtons(QToolButton* search, QAction* find,
                                  const std::function<void()>& onSearch,
                                  const std::function<void(int)>& onTitle) {
    using forms::connectGuarded;
    connectGuarded(B_OK, &QToolButton::clicked, this, [this] { done(QDialog::Accepted); });
    connectGuarded(B_Cancela, &QToolButton::clicked, this, [this] { done(QDialog::Rejected); });
    // Captured by copy: the parameters are references that may be gone by the time the button is
    // clicked.
    connectGuarded(search, &QToolButton::clicked, this, [onSearch] { onSearch(); });
    // Menu items and the double click press the buttons and do not repeat their work, so there is
    // one path for each action, and a disabled button blocks its menu item too.
    connect(Pesquisar1, &QAction::triggered, search, &QToolButton::click);
    connect(OK1, &QAction::triggered, B_OK, &QToolButton::click);
    connect(Cancela1, &QAction::triggered, B_Cancela, &QToolButton::click);
    // Runs the search first and then moves the focus to the grid, so the keyboard acts on the rows
    // found.
    connect(find, &QAction::triggered, this, [this, search] {
        search->click();
        DBGrid1->setFocus(Qt::OtherFocusReason);
    });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            forms::guarded(DBGrid1, [onTitle](int column) { onTitle(column); }));
    connect(DBGrid1, &QTableView::doubleClicked, B_OK, &QToolButton::click);
}

void LookupDialog::closeQuery() {
    // Emptied before the query is discarded, because its paging callback still refers to that
    // query.
    DataSource1->clear();
    // Also run from destructors: a lost connection shows at the next statement instead.
    if (Query)
        Query->discard();
}

QVariant LookupDialog::currentValue(int column) const {
    const QModelIndex current = DBGrid1->currentIndex();
    // With no current row the first one is taken, so OK straight after a search answers with the
    // top row.
    return DataSource1->value(current.isValid() ? current.row() : 0, column);
}

QStringList LookupDialog::statementLines() const {
    // Empty until startStatement has run, since that is where the query is first needed.
    return Query ? m_lines : QStringList();
}

bool LookupDialog::enterInSearchOrGrid(QObject* watched, QEvent* event,
                                       const std::function<void()>& search) {
    // True means the key was used up, so the dialog's own handling of Enter does not follow. Both
    // the main key and the keypad one count.
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    if (watched == Word_Search) {
        search();
        return true;
    }
    if (watched == DBGrid1) {
        // Enter in the grid presses OK, which accepts the dialog with the current row.
        B_OK->click();
        return true;
    }
    return false;
}

QVariant LookupDialog::resultValue(int resultField) const {
    // Fields count from 1 and columns from 0: field 3 reads column 2. The message gives the index
    // from 0, so field 0 is reported as -1.
    if (resultField < 1 || resultField > DataSource1->columnCount())
        throw LookupError(
            QStringLiteral("Campo de índice %1 fora do intervalo.").arg(resultField - 1));
    return currentValue(resultField - 1);
}

} // namespace korva::lookup
