/*
 * Runs a caller's SELECT in a modal grid, lets the user narrow and sort the rows, and returns one
 * column of the row accepted. Open prepares everything before exec: statement, open query, search
 * bar and the m_tag flag that FormShow reads to place the focus. Showing the dialog then fits the
 * columns, and each later reopening through openQuery hides ROWID and puts the fitted widths back.
 * Buttons, menu actions and keys meet in a few handlers, which end the loop through done or reopen
 * the query. The query and the stored widths last for one Open call.
 */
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
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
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

#include <algorithm>

namespace korva::lookup {

using korva::forms::guard;

TF_PesquisaGlobal5* F_PesquisaGlobal5 = nullptr;

// The operator box is filled from the same function in buildForm, so a position in this list is
// also a position in the box.
const QStringList TF_PesquisaGlobal5::kOperators = knownOperators();

using forms::WaitCursor;

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget* parent)
    : LookupDialog(parent, QStringLiteral("F_PesquisaGlobal5"), 540, 438) {
    // Opens where it was designed, not centred over its owner.
    move(209, 128);
}

TF_PesquisaGlobal5::~TF_PesquisaGlobal5() = default;

void TF_PesquisaGlobal5::buildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    B_Localiza = parts::toolButton(this, QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"),
                                   QStyle::SP_FileDialogContentsView);
    B_Localiza->setToolTip(QStringLiteral("Localiza um registro"));
    // The edit starts empty and sends no textChanged until it is edited, so the button has to
    // start disabled; Word_SearchChange takes over from there.
    B_Localiza->setEnabled(false);
    buildToolBar(layout, B_Localiza);

    QGridLayout* bar = buildSearchBar(layout, knownOperators());
    bar->setHorizontalSpacing(6);
    bar->setVerticalSpacing(2);
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Word_Search->setContextMenuPolicy(Qt::CustomContextMenu);
    // The cast is unchecked: cell (1, 2) of the search bar must hold a horizontal box layout, so a
    // change to the bar's arrangement has to be followed here.
    static_cast<QHBoxLayout*>(bar->itemAtPosition(1, 2)->layout())->setSpacing(14);

    buildGrid(layout);

    Localizar1 = buildMenus(QStringLiteral("&Localizar"), QStringLiteral("Localizar\tEnter"));
    Localizar1->setObjectName(QStringLiteral("Localizar1"));
    OK1->setObjectName(QStringLiteral("OK1"));
    Cancela1->setObjectName(QStringLiteral("Cancela1"));

    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, Word_Search);
    setTabOrder(Word_Search, RadioMaiuscula);
    setTabOrder(RadioMaiuscula, DBGrid1);

    connectEvents();
}

void TF_PesquisaGlobal5::connectEvents() {
    using forms::connectGuarded;
    connectGuarded(B_OK, &QToolButton::clicked, this, [this] { B_OKClick(); });
    connectGuarded(B_Cancela, &QToolButton::clicked, this, [this] { B_CancelaClick(); });
    connectGuarded(B_Localiza, &QToolButton::clicked, this, [this] { B_LocalizaClick(); });
    // Pesquisar1 calls the search directly rather than clicking B_Localiza, so it also works while
    // that button is disabled by an empty search text.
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
        // The grid asks for rows a batch at a time; the server hands them over the same way.
        query().setFetchBatch(DataSource1->batchSize());
    }
    startStatement(SQL, OrderField);

    // The query is closed on the way out, whatever happens.
    struct Closer {
        TF_PesquisaGlobal5* form;
        ~Closer() { form->closeQuery(); }
    } closer{this};

    {
        WaitCursor wait;
        // The wait cursor ends with this block, before the dialog is shown. Opening also has to
        // come before the search bar is filled, which needs the field names.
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
        // DefaultField counts ROWID, so the selection is made before that entry is removed. With
        // ROWID, CODE, NAME and DefaultField 3, index 2 selects NAME, which stays selected at
        // index 1 after the removal. With DefaultField 1 the key itself was selected, and CODE
        // takes its place.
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
        // Must be set before exec, because FormShow reads it while the dialog is being shown.
        m_tag = 1;
    } else {
        B_Localiza->setVisible(false);
        Panel1->setVisible(false);
        Pesquisar1->setEnabled(false);
        m_tag = 0;
    }

    // Blocks in its own event loop; searches and sorts reopen the query inside it, so the current
    // row may come from a later run than the one above.
    if (exec() != QDialog::Accepted)
        return {};
    // Evaluated before closer is destroyed, while the query is still open.
    return resultValue(ResultField);
}

void TF_PesquisaGlobal5::B_LocalizaClick() {
    ensureBuilt();
    if (!Query)
        return;
    {
        WaitCursor wait;
        setSearch();
        openQuery();
    }

    // One row is the answer; several leave the first current; none leaves the grid empty.
    DataSource1->fetchUpTo(2);
    if (DataSource1->rowCount() >= 2) {
        selectFirstRow();
        return;
    }
    // Clicking B_OK takes the same route as the user's own click: exec ends as accepted and Open
    // returns this row's value.
    if (DataSource1->rowCount() == 1)
        B_OK->click();
}

void TF_PesquisaGlobal5::CliqueTitulo(int column) {
    sortByTitle(column);
}

// The order matters: QueryAfterOpen hides the ROWID column first, so that selectFirstRow can look
// for the first visible one.
void TF_PesquisaGlobal5::openQuery() {
    openStatement();
    QueryAfterOpen();
    selectFirstRow();
}

void TF_PesquisaGlobal5::QueryAfterOpen() {
    const QStringList names = DataSource1->columnNames();
    // Sets the state of each column both ways, since the grid is reused: a column hidden for an
    // earlier statement's ROWID must show again when the next statement has an ordinary column
    // there.
    for (int i = 0; i < names.size(); ++i)
        DBGrid1->setColumnHidden(i, names.at(i).toUpper() == QLatin1String("ROWID"));
    // Reopening resets the grid's columns; the widths fitted when it was shown stay.
    if (m_columnWidths.size() == names.size())
        for (int i = 0; i < names.size(); ++i)
            if (!DBGrid1->isColumnHidden(i))
                DBGrid1->setColumnWidth(i, m_columnWidths.at(i));
}

void TF_PesquisaGlobal5::closeQuery() {
    // Without this, a later statement with the same number of columns would take over widths
    // fitted to other data.
    m_columnWidths.clear();
    LookupDialog::closeQuery();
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
        // The larger of the fitted width and the title's hint, plus 12 pixels, up to the limit:
        // 100 and 120 give 132, while 300 gives 312 and is cut to 260.
        const int wanted = std::max(titles->sectionSize(i), titles->sectionSizeHint(i)) + 12;
        DBGrid1->setColumnWidth(i, std::min(wanted, widest));
    }
    // Hidden columns are recorded too, so that list positions equal column positions and the size
    // check in QueryAfterOpen holds.
    for (int i = 0; i < DataSource1->columnCount(); ++i)
        m_columnWidths << DBGrid1->columnWidth(i);
}

void TF_PesquisaGlobal5::selectFirstRow() {
    if (DataSource1->rowCount() == 0)
        return;
    // The current cell should be one the user can see: with ROWID in column 0 the search ends at
    // column 1. When no column is visible, nothing is selected.
    int column = 0;
    while (column < DataSource1->columnCount() && DBGrid1->isColumnHidden(column))
        ++column;
    if (column >= DataSource1->columnCount())
        return;
    DBGrid1->setCurrentIndex(DataSource1->index(0, column));
    DBGrid1->scrollToTop();
}

void TF_PesquisaGlobal5::FormShow() {
    if (m_tag == 1) {
        Word_Search->setFocus(Qt::OtherFocusReason);
        // The text of an earlier call is still in the edit; selecting it lets typing replace it.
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
    // Governs only the button; Enter in the edit and the menu actions reach the search without it.
    B_Localiza->setEnabled(!text.isEmpty());
}

bool TF_PesquisaGlobal5::Word_SearchKeyDown(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Runs inside an event filter, where an exception must not escape into Qt's event delivery, so
    // it is guarded here as the connected handlers are.
    guard(Word_Search, [this] { Localizar1Click(); });
    // Enter counts as handled even if the search failed. Passed on, it would reach the dialog's
    // keyPressEvent and accept the current row.
    return true;
}

void TF_PesquisaGlobal5::Localizar1Click() {
    B_LocalizaClick();
    // A search that found exactly one row has already closed the dialog, and then there is no grid
    // to move the focus to.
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
        // Enter on the numeric keypad carries KeypadModifier, so it is allowed beside the plain
        // key. With another modifier, such as Shift, the key falls through to QDialog.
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
    // Gets the right clicks that no child widget handled; Word_Search has its own custom menu and
    // opens PopupMenu2 instead.
    PopupMenu1->popup(event->globalPos());
}

bool TF_PesquisaGlobal5::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Word_Search && event->type() == QEvent::KeyPress)
        if (Word_SearchKeyDown(static_cast<QKeyEvent*>(event)))
            return true;
    return QDialog::eventFilter(watched, event);
}

} // namespace korva::lookup
