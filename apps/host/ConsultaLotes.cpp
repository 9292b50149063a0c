/*
 * Lists the lots in a sortable grid and hands them to the export dialog. The constructor only
 * builds the widgets; FormCreate makes the print form and opens the query, so it has to run before
 * an export is asked for. An export passes on two things: the open query itself, and a printable
 * layout fed by an in-memory copy of the grid's rows.
 */
#include "ConsultaLotes.h"

#include <db/Database.h>
#include <db/Query.h>
#include <db/QueryTableModel.h>
#include <forms/C_Print_Form5.h>
#include <report/DataPipeline.h>

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include <limits>

namespace korva::host {

namespace {

// The grouped select sits inside an outer one so that filters and sorting at the end can use the
// quoted aliases as plain columns, even the summed "Cabeças". The left join keeps lots that have
// no pens yet, and coalesce turns their missing sum into 0.
const QStringList kStatement = {
    QStringLiteral("select * from ("),
    QStringLiteral("select l.numero_lote as \"Lote\", l.data as \"Data\", "
                   "l.sequencia as \"Sequência\", "
                   "cast(coalesce(sum(c.quantidade), 0) as integer) as \"Cabeças\""),
    QStringLiteral("  from korva_pec.lote_abate l"),
    QStringLiteral(
        "  left join korva_pec.lote_abate_curral c on c.id_lote_abate = l.id_lote_abate"),
    QStringLiteral(" group by l.numero_lote, l.data, l.sequencia"),
    QStringLiteral(") lotes"),
    QStringLiteral("/* Clausula WHERE */"),
    QStringLiteral("/* Clausula ORDER BY */"),
    QStringLiteral("ORDER BY \"Data\""),
};

// The list of lots as a report: a title, the column titles, one line per lot.
report::Layout lotsLayout(const QStringList& columns) {
    using namespace korva::report;
    const FontStyle plain{QStringLiteral("Arial"), 9, false, false, false};
    const FontStyle bold{QStringLiteral("Arial"), 9, true, false, false};
    Layout l;
    l.title = QStringLiteral("Lotes de abate");
    l.pageHeader.height = 16;
    l.pageHeader.add(Element::label(QStringLiteral("Lotes de abate"), 0, 0, 120, 6,
                                    FontStyle{QStringLiteral("Arial"), 12, true, false, false}));
    l.pageHeader.add(Element::pageNumber(160, 0, 30, 5, plain, HAlign::Right));
    // Columns start every 45 units and are 43 wide, which leaves a gap of 2. The four columns of
    // the query start at 0, 45, 90 and 135 and end at 178, inside the 190-wide rule; a fifth would
    // end at 223, past it.
    for (int i = 0; i < columns.size(); ++i)
        l.pageHeader.add(Element::label(columns.at(i), i * 45.0, 9, 43, 5, bold));
    l.pageHeader.add(Element::hLine(0, 15, 190));
    l.detail.height = 6;
    // Fields find their data by column name, so the pipeline must be given the same names as this
    // layout.
    for (int i = 0; i < columns.size(); ++i)
        l.detail.add(Element::dataField(columns.at(i), i * 45.0, 0.5, 43, 5, plain));
    return l;
}

} // namespace

TF_ConsultaLotes::TF_ConsultaLotes(QWidget* parent)
    : TF_Consult_Form5(parent)
    , B_Exportar(new forms::ToolBarButton(QStringLiteral("B_Exportar"), QStringLiteral("E&xportar"),
                                          QStringLiteral("Exportar os dados da consulta"),
                                          ToolBar1))
    , DBGrid1(new QTableView(this))
    , DataSource1(new db::QueryTableModel(this)) {
    setObjectName(QStringLiteral("F_ConsultaLotes"));
    setWindowTitle(QStringLiteral("Consulta de lotes"));
    resize(640, 420);
    Panel_ToolBar->addToolBarWidget(B_Exportar);
    b_detalhe->hide();
    b_imprime->hide();
    B_Localiza->hide();
    B_Exportar->setOnClick([this](QObject* sender) { B_ExportarClick(sender); });

    auto* layout = new QVBoxLayout(this);
    // The top margin keeps the grid clear of the tool bar panel, which is not part of this layout.
    layout->setContentsMargins(4, forms::ToolBarPanel::kHeight + 4, 4, 4);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(DataSource1);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(DBGrid1);
    bindTitleClicks(DBGrid1);
}

TF_ConsultaLotes::~TF_ConsultaLotes() {
    // The query is a member and dies as soon as this body ends, while the model, a child object,
    // is deleted later by the QWidget base. Clearing the model first keeps it from holding a
    // pointer to a destroyed query.
    DataSource1->clear();
}

void TF_ConsultaLotes::FormCreate(QObject* sender) {
    TF_Consult_Form5::FormCreate(sender);
    m_printForm = forms::createForm<forms::TF_Print_Form5>(this);
    m_printForm->hide();
    Q_Lotes = std::make_unique<db::Query>(QString::fromLatin1(db::Database::kSharedAlias));
    Q_Lotes->setSql(kStatement);
    Q_Lotes->open();
    // The model gets a plain pointer; Q_Lotes stays the owner.
    DataSource1->setQuery(Q_Lotes.get());
}

void TF_ConsultaLotes::B_ExportarClick(QObject*) {
    // The report is made of the rows the grid shows, in its order.
    DataSource1->fetchUpTo(std::numeric_limits<int>::max());
    QList<QVariantList> rows;
    for (int r = 0; r < DataSource1->rowCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < DataSource1->columnCount(); ++c)
            row << DataSource1->value(r, c);
        rows << row;
    }
    const QStringList columns = DataSource1->columnNames();
    // The pipeline and relatorio are locals passed by pointer, so they are valid only until
    // exportar_relatorio returns.
    report::MemoryPipeline pipeline(columns, rows);
    forms::Relatorio relatorio;
    relatorio.layout = lotsLayout(columns);
    relatorio.dados = &pipeline;
    m_printForm->exportar_relatorio(Q_Lotes.get(), &relatorio, 0);
}

} // namespace korva::host
