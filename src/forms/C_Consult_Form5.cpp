/*
 * Builds the shared tool bar of the consult forms and sorts a grid by rewriting its query's SQL.
 * bindTitleClicks routes a header click to CliqueTitulo, which finds the query through the grid's
 * model, replaces the sort lines and reopens it. The SQL lines held by the query are the only
 * record of the current sort, so each click starts from what the last one left.
 */
#include "C_Consult_Form5.h"

#include "ExceptionRoute.h"
#include "WaitCursor.h"

#include <db/DbError.h>
#include <db/Query.h>
#include <db/QueryTableModel.h>

#include <QHeaderView>
#include <QTableView>

namespace korva::forms {

namespace {

const QString kFilterMarker = QStringLiteral("/* Clausula WHERE */");
const QString kOrderMarker = QStringLiteral("/* Clausula ORDER BY */");

// Doubling inner quotes keeps the name a single SQL identifier: a"b becomes "a""b".
QString quotedName(QString name) {
    name.replace(u'"', QStringLiteral("\"\""));
    return u'"' + name + u'"';
}

} // namespace

TF_Consult_Form5::TF_Consult_Form5(QWidget* parent)
    : TF_Single_Form5(parent)
    , ToolButton1(ToolBarPanel::makeDivider(QStringLiteral("ToolButton1"), 8, ToolBar1))
    , B_Localiza(new ToolBarButton(QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"),
                                   QStringLiteral("Localiza um registro"), ToolBar1))
    , b_detalhe(new ToolBarButton(QStringLiteral("b_detalhe"), QStringLiteral("&Detalhes"),
                                  QStringLiteral("Exibir detalhes do item selecionado"), ToolBar1))
    , b_imprime(new ToolBarButton(QStringLiteral("b_imprime"), QStringLiteral("&Imprime"),
                                  QStringLiteral("Imprimir os dados da consulta"), ToolBar1))
    , b_grafico(new ToolBarButton(QStringLiteral("b_grafico"), QStringLiteral("&Gráfico"),
                                  QStringLiteral("Exibir o gráfico da consulta"), ToolBar1)) {
    setObjectName(QStringLiteral("F_Consult_Form5"));
    setWindowTitle(QStringLiteral("F_Consult_Form5"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    B_Sair->setHint(QStringLiteral("Fechar a janela"));
    // The casts give the braced list one element type, which the loop needs; the list order is the
    // order on the tool bar.
    for (QWidget* w : {static_cast<QWidget*>(ToolButton1), static_cast<QWidget*>(B_Localiza),
                       static_cast<QWidget*>(b_detalhe), static_cast<QWidget*>(b_imprime),
                       static_cast<QWidget*>(b_grafico)})
        Panel_ToolBar->addToolBarWidget(w);
    b_grafico->hide();
    // Its hint follows the form's, which shows none unless a derived form asks for them.
    B_Localiza->setParentShowHint(true);
    B_Localiza->setOnClick([this](QObject* sender) { B_LocalizaClick(sender); });
}

TF_Consult_Form5::~TF_Consult_Form5() = default;

void TF_Consult_Form5::B_LocalizaClick(QObject*) {
    clearActiveControl();
}

void TF_Consult_Form5::CliqueTitulo(QTableView* grid, int column) {
    const WaitCursor wait;
    // A grid that shows its query through a proxy model fails this cast and ends in the error
    // below, as does a null grid.
    auto* model = grid ? qobject_cast<db::QueryTableModel*>(grid->model()) : nullptr;
    db::Query* query = model ? model->query() : nullptr;
    if (!query)
        throw db::QueryUsageError(
            QStringLiteral("A grade não mostra uma consulta que possa ser ordenada."));
    const QStringList columns = model->columnNames();
    if (column < 0 || column >= columns.size())
        throw db::QueryUsageError(QStringLiteral("Coluna %1 inexistente na consulta.").arg(column));
    const QString fieldName = columns.at(column);

    QStringList lines = query->sql();
    // Zero stands for "no marker". A two-line statement first grows to five lines, with the order
    // marker at index 3; the next click cuts from 3 and appends two lines again, so the text
    // doesn't keep growing.
    qsizetype orderIndex = 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).contains(kOrderMarker))
            orderIndex = i;
    if (orderIndex > 0)
        lines.erase(lines.begin() + orderIndex, lines.end());
    else
        lines << kFilterMarker;
    lines << kOrderMarker << QStringLiteral("ORDER BY ") + quotedName(fieldName);

    // The model releases the query before its SQL changes and takes it back only after a
    // successful open.
    model->clear();
    query->setSql(lines);
    query->open();
    model->setQuery(query);
}

void TF_Consult_Form5::bindTitleClicks(QTableView* grid) {
    // sectionClicked reports the logical index, which is the model column that CliqueTitulo
    // expects even when the user has moved columns.
    connectGuarded(grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
                   [this, grid](int section) { CliqueTitulo(grid, section); });
}

} // namespace korva::forms
