/*
 * Runs the dialog that shows a caller's query and hands back the row picked. Open runs the modal
 * loop; showing the window calls FormShow, which sets the parameter when searching is offered and
 * loads the grid. A search changes only the parameter's value, while a title click rewrites the
 * statement text; both then go through reopen, as the first load does. On acceptance the row is
 * copied into Results before the query is closed.
 */
#include "PesquisaGlobal.h"

#include "LookupParts.h"

#include <db/Database.h>
#include <db/Dialect.h>
#include <db/Query.h>
#include <db/QueryTableModel.h>
#include <forms/ExceptionRoute.h>
#include <forms/FormStyle.h>
#include <forms/MessageBoxes.h>
#include <forms/WaitCursor.h>
#include <platform/Text.h>

#include <QAction>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace korva::lookup {

using forms::connectGuarded;
using forms::WaitCursor;

TF_PesquisaGlobal* F_PesquisaGlobal = nullptr;

namespace {
const QString kParam = QStringLiteral("WordSearch");
}

TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget* parent)
    : LookupDialog(parent, QStringLiteral("F_PesquisaGlobal"), 426, 336) {}

TF_PesquisaGlobal::~TF_PesquisaGlobal() = default;

void TF_PesquisaGlobal::buildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolBar(layout);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(62);
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* bar = new QVBoxLayout(Panel1);
    bar->setContentsMargins(6, 3, 6, 3);
    auto* modes = new QHBoxLayout;
    modes->addWidget(new QLabel(QStringLiteral("Modo de Pesquisa:"), Panel1));
    RadioButton1 = new QRadioButton(QStringLiteral("Conteúdo"), Panel1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setToolTip(
        QStringLiteral("Considera o conteúdo do campo para executar a pesquisa"));
    RadioButton2 = new QRadioButton(QStringLiteral("Iniciado por"), Panel1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setToolTip(
        QStringLiteral("Considera o início do campo para executar a pesquisa"));
    RadioButton3 = new QRadioButton(QStringLiteral("Finalizado por"), Panel1);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    RadioButton3->setToolTip(QStringLiteral("Considera o final do campo para executar a pesquisa"));
    auto* group = new QButtonGroup(this);
    for (QRadioButton* r : {RadioButton1, RadioButton2, RadioButton3}) {
        group->addButton(r);
        modes->addWidget(r);
    }
    modes->addStretch(1);
    // setSearchParameter tests the first two buttons and treats anything else as "Finalizado por",
    // so one must be checked from the start.
    RadioButton1->setChecked(true);
    auto* line = new QHBoxLayout;
    Word_Search = new QLineEdit(QStringLiteral("%"), Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    Word_Search->installEventFilter(this);
    B_Pesquisa = parts::toolButton(Panel1, QStringLiteral("B_Pesquisa"),
                                   QStringLiteral("&Pesquisar"), QStyle::SP_FileDialogContentsView);
    line->addWidget(Word_Search, 1);
    line->addWidget(B_Pesquisa);
    bar->addLayout(modes);
    bar->addLayout(line);
    layout->addWidget(Panel1);

    buildGrid(layout);
    DBGrid1->installEventFilter(this);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);

    Pesquisar2 = buildMenus(QStringLiteral("&Pesquisar"), QStringLiteral("&Localizar\tEnter"));
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(DBGrid1->mapToGlobal(p)); });
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu2->popup(Panel1->mapToGlobal(p)); });

    connectButtons(
        B_Pesquisa, Pesquisar2, [this] { B_PesquisaClick(); },
        [this](int column) { DBGrid1TitleClick(column); });
}

db::Query& TF_PesquisaGlobal::query() {
    return LookupDialog::query();
}

QVariant TF_PesquisaGlobal::abrir(const QString& SQL, int resultField, bool wordSearch) {
    QVariant value;
    forms::guard(this, [&] {
        query().setSql(SQL);
        ResultField = resultField;
        WordSearch = wordSearch;
        value = Open();
    });
    return value;
}

QVariant TF_PesquisaGlobal::Open() {
    ensureBuilt();
    // Closes the query on every way out, an exception included, and after the values below have
    // been copied.
    struct Closer {
        TF_PesquisaGlobal* form;
        ~Closer() { form->closeQuery(); }
    } closer{this};
    if (exec() != QDialog::Accepted)
        return {};
    const QModelIndex current = DBGrid1->currentIndex();
    // Without a current row the first one counts. On an empty grid row 0 is already past the end,
    // so the result is null and Results keeps the earlier row.
    const int row = current.isValid() ? current.row() : 0;
    if (row >= DataSource1->rowCount())
        return {};
    // Read before Results is replaced: when this throws for a bad ResultField, the earlier row
    // remains.
    const QVariant value = resultValue(ResultField);
    QVariantList values;
    for (int c = 0; c < DataSource1->columnCount(); ++c)
        values << DataSource1->value(row, c);
    Results = values;
    return value;
}

QVariant TF_PesquisaGlobal::GetResults(int index) const {
    if (index < 1 || index > Results.size())
        throw LookupError(QStringLiteral("Resultado de índice %1 inexistente.").arg(index));
    return Results.at(index - 1);
}

void TF_PesquisaGlobal::setSearchParameter(const QString& text) {
    // Blanks go before the wildcards are added. " ana " becomes "%ANA%", "ANA%" or "%ANA" by mode;
    // an empty text becomes "%%" or, in the other two modes, "%".
    QString value = platform::asciiUpper(text).trimmed();
    if (RadioButton1->isChecked())
        value = u'%' + value + u'%';
    else if (RadioButton2->isChecked())
        value += u'%';
    else
        value = u'%' + value;
    // The caller's LIKE takes the typed text as written: only % and _ are wildcards.
    query().paramByName(kParam).setAsString(query().database().dialect().likeValue(value));
}

// The grid is emptied before the query closes and gets it back only once open has succeeded. When
// open throws, the grid stays empty until another reopen works.
void TF_PesquisaGlobal::reopen() {
    DataSource1->clear();
    query().close();
    query().open();
    DataSource1->setQuery(&query());
    parts::selectFirstRow(DBGrid1);
}

void TF_PesquisaGlobal::FormShow() {
    Pesquisar1->setEnabled(WordSearch);
    Word_Search->clear();
    Panel1->setVisible(WordSearch);
    // Without WordSearch the parameter is left alone, so the statement need not have one. The
    // search mode is not reset between calls, only the text.
    if (WordSearch) {
        Word_Search->setFocus(Qt::OtherFocusReason);
        setSearchParameter(Word_Search->text());
    }
    reopen();
    // Widths are measured once the rows are loaded, and only here, so a search or a sort keeps
    // them.
    parts::fitColumns(DBGrid1);
}

void TF_PesquisaGlobal::B_PesquisaClick() {
    ensureBuilt();
    WaitCursor wait;
    setSearchParameter(Word_Search->text());
    reopen();
}

void TF_PesquisaGlobal::DBGrid1TitleClick(int column) {
    ensureBuilt();
    WaitCursor wait;
    if (!Query || column < 0 || column >= DataSource1->columnCount())
        return;
    const QString previous = Query->sqlText();
    // Positions found in the lowered copy cut the original text, so literals keep their case. For
    // "SELECT A FROM T WHERE B=1 ORDER BY C", p is 17 and q is 27: the base is the first 16
    // characters, the condition starts at index 22 with B and the order clause at 35 with C, each
    // offset also skipping the blank after the keyword.
    const QString lower = previous.toLower();
    // 1-based positions, 0 when absent, as the split below counts them.
    const qsizetype p = lower.indexOf(QLatin1String("where")) + 1;
    const qsizetype q = lower.indexOf(QLatin1String("order by")) + 1;
    QString base = previous;
    if (p > 0)
        base = previous.left(p - 1);
    else if (q > 0)
        base = previous.left(q - 1);
    QString condition;
    if (p > 0) {
        const qsizetype from = p + 5;
        const qsizetype to = q > 0 ? q - 1 : previous.size();
        condition = to > from ? previous.mid(from, to - from) : QString();
    }
    const QString orderClause = q > 0 ? previous.mid(q + 8) : QString();

    const QString quoted = db::Dialect::quoteIdentifier(DataSource1->columnNames().at(column));
    QString statement = base;
    if (p > 0)
        statement += QStringLiteral(" where ") + condition.trimmed();
    // Looks for the exact text, comment included, that an earlier click appended. A sort the
    // caller wrote differently is not recognised, so the first click gives ASC, the second DESC,
    // and the third ASC again.
    const bool descending = previous.contains(QStringLiteral(" order by ") + quoted +
                                              QStringLiteral(" ASC /* ORDER ASC */"));
    const QString suffix = descending ? QStringLiteral(" DESC /* ORDER DESC */")
                                      : QStringLiteral(" ASC /* ORDER ASC */");
    // A clause appended here carries its suffix and so never equals the bare column; a caller's
    // own may. That click removes the sort, and the next one adds ASC.
    if (orderClause != quoted)
        statement += QStringLiteral(" order by ") + quoted + suffix;

    // Parameters whose names stay keep their values across the new statement.
    Query->setSql(statement);
    try {
        reopen();
    } catch (const std::exception&) {
        forms::MessageBoxes::show(forms::MessageType::Error, QStringLiteral("Erro no filtro!"),
                                  QMessageBox::Ok, this);
        // The old text goes back before the grid is loaded again; an error from this second reopen
        // leaves the method.
        Query->setSql(previous);
        reopen();
    }
}

void TF_PesquisaGlobal::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    parts::centreOnScreen(this);
    // An exception must not pass through Qt's event loop, so the first load runs under the guard.
    forms::guard(this, [this] { FormShow(); });
}

void TF_PesquisaGlobal::keyPressEvent(QKeyEvent* event) {
    ensureBuilt();
    if (event->key() == Qt::Key_Escape) {
        // Escape goes through the Cancela menu item, which presses its button, instead of the
        // dialog's own handling of the key.
        Cancela1->trigger();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TF_PesquisaGlobal::eventFilter(QObject* watched, QEvent* event) {
    // Pesquisar2 presses the search button and then moves to the grid. A key taken here never
    // reaches the dialog's default handling.
    if (enterInSearchOrGrid(watched, event, [this] { Pesquisar2->trigger(); }))
        return true;
    return QDialog::eventFilter(watched, event);
}

} // namespace korva::lookup
