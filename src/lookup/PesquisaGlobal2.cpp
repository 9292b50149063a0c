/*
 * Lets the user pick one row of a SELECT in a modal dialog and hands back one column of it. Open
 * starts the caller's statement, opens the query, fills the search bar and only then runs the
 * event loop of exec, so an error while opening leaves before the dialog appears. Searches and
 * title sorts arrive during that loop and work on the statement Open started. The query has to
 * stay open until the result has been read, after which a local object in Open closes it.
 */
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

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget* parent)
    : LookupDialog(parent, QStringLiteral("F_PesquisaGlobal2"), 705, 440) {}

TF_PesquisaGlobal2::~TF_PesquisaGlobal2() = default;

void TF_PesquisaGlobal2::buildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolBar(layout);

    QGridLayout* bar = buildSearchBar(layout, kOperators);
    // Both menus are requested through signals whose point is in the coordinates of the emitting
    // widget, which is why the handlers below map it with the dialog and with Panel1 respectively.
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont bold = ComboBox2->font();
    bold.setBold(true);
    ComboBox2->setFont(bold);
    B_Pesquisa = parts::toolButton(Panel1, QStringLiteral("B_Pesquisa"),
                                   QStringLiteral("&Pesquisar"), QStyle::SP_FileDialogContentsView);
    bar->addWidget(B_Pesquisa, 0, 3);

    buildGrid(layout);
    // Lets eventFilter see the grid's keys before the table handles them.
    DBGrid1->installEventFilter(this);

    Localizar1 = buildMenus(QStringLiteral("&Pesquisar"), QStringLiteral("&Localizar\tEnter"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(mapToGlobal(p)); });
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu2->popup(Panel1->mapToGlobal(p)); });

    connectButtons(
        B_Pesquisa, Localizar1, [this] { B_PesquisaClick(); },
        [this](int column) { CliqueTitulo(column); });
}

QVariant TF_PesquisaGlobal2::Open(const QString& SQL, int ResultField, int DefaultField,
                                  int DefaultOperator, pgStyle Style) {
    ensureBuilt();
    closeQuery();
    startStatement(SQL, {});
    // Closes the query on each way out from here: an exception from openQuery, a cancel or an
    // accepted row.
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
        // Positions count from 1 and combo box indexes from 0: DefaultField 2 selects index 1, and
        // 0 becomes -1, which selects nothing.
        ComboBox1->setCurrentIndex(DefaultField - 1);
        ComboBox2->setCurrentIndex(DefaultOperator - 1);
    }
    if (exec() != QDialog::Accepted)
        return {};
    // The value is read before closer is destroyed, so the query is still open here.
    return resultValue(ResultField);
}

QVariant TF_PesquisaGlobal2::abrir(const QString& SQL, int ResultField, int DefaultField,
                                   int DefaultOperator, bool wordSearch) {
    // Declared outside the guarded call so that it stays null when Open throws; the caller can't
    // tell that from a cancel.
    QVariant value;
    guard(this, [&] {
        value = Open(SQL, ResultField, DefaultField, DefaultOperator,
                     wordSearch ? pgWordSearch : pgSingle);
    });
    return value;
}

void TF_PesquisaGlobal2::B_PesquisaClick() {
    ensureBuilt();
    if (!Query)
        return;
    WaitCursor wait;
    // The condition must be in the statement before openQuery runs it again.
    setSearch();
    openQuery();
}

void TF_PesquisaGlobal2::CliqueTitulo(int column) {
    sortByTitle(column);
}

void TF_PesquisaGlobal2::openQuery() {
    openStatement();
    parts::selectFirstRow(DBGrid1);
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
    // Enter on the numeric keypad carries KeypadModifier, so that bit is masked out. Shift+Enter
    // still has a modifier left and goes on to QDialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        OK1->trigger();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TF_PesquisaGlobal2::eventFilter(QObject* watched, QEvent* event) {
    // Returning true ends the key's delivery, so an Enter handled here doesn't go on to
    // keyPressEvent, which would accept the dialog.
    if (enterInSearchOrGrid(watched, event, [this] { B_Pesquisa->click(); }))
        return true;
    return QDialog::eventFilter(watched, event);
}

} // namespace korva::lookup
