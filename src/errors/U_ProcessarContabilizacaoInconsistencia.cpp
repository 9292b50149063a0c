/*
 * Shows accounting inconsistencies in a grid and prints the same query as a report. The
 * constructor builds the widgets and prepares Q_Inconsistencia without opening it; FormCreate then
 * sets the header texts and calls reabrirInconsistencias, which opens it. The shared database must
 * therefore be registered before construction, and the session routines installed before
 * FormCreate. Rows reach the screen through DS_Inconsistencia and the proxy GradeInconsistencias,
 * and reach paper through RelatorioPipeline and relatorioLayout. Both paths pass DATA through
 * comoData, so a date stored as text is treated alike in each.
 */
#include "U_ProcessarContabilizacaoInconsistencia.h"

#include "ErroStatements.h"

#include <db/Database.h>
#include <db/DbError.h>
#include <db/Query.h>
#include <db/QueryTableModel.h>
#include <forms/ExceptionRoute.h>
#include <platform/FormatSettings.h>
#include <report/DataPipeline.h>
#include <report/Output.h>
#include <report/Printer.h>
#include <report/Render.h>

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPagedPaintDevice>
#include <QTableView>
#include <QVBoxLayout>

#include <limits>

namespace korva::errors {

// A QPointer turns null by itself when the form is destroyed, so a test for null tells whether the
// form still exists.
QPointer<TF_ProcessarContabilizacaoInconsistencia> F_ProcessarContabilizacaoInconsistencia;

namespace {

// A function-local static is built at its first use, so setRotinasSessao can run at start-up
// whatever the order in which other globals are initialised. Until then the three functions are
// empty, which FormCreate checks for.
RotinasSessao& rotinas() {
    static RotinasSessao r;
    return r;
}

TF_ProcessarContabilizacaoInconsistencia::PrinterSetup& printerSetup() {
    static TF_ProcessarContabilizacaoInconsistencia::PrinterSetup setup;
    return setup;
}

// Looks the shared connection up by its alias at each call and throws when none is registered, so
// callers can use the reference without a null test.
db::Database& dataBase() {
    db::Database* d = db::Database::find(QString::fromLatin1(db::Database::kSharedAlias));
    if (!d)
        throw db::DbError(QStringLiteral("Banco de dados Data_Base não encontrado."));
    return *d;
}

// A date kept as text (SQLite keeps yyyy-MM-dd) read as a date; anything else as it is.
QVariant comoData(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // Only the first ten characters are parsed, so "2024-03-05 10:20:00" becomes the date
        // 2024-03-05 and the time is dropped. Text that doesn't begin with a valid ISO date,
        // including empty text, falls through and is returned unchanged.
        const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        if (date.isValid())
            return date;
    }
    return value;
}

struct Coluna {
    const char* field;
    const char16_t* caption;
    int width; // 0: the rest of the grid
};
// The order here is the order of the columns on screen, whatever order the statement returns them
// in. The entry with width 0 must stay last, because the header stretches its last visible
// section. The first width also sizes the footer's total label.
constexpr Coluna kColunas[] = {
    {"CODIGO_EMPRESA", u"Empresa", 76},
    {"DATA", u"Data", 74},
    {"CHAVE", u"Chave", 69},
    {"ESPECIE", u"Espécie", 126},
    {"DOCUMENTO", u"Documento", 146},
    {"DESCRICAO", u"Descrição", 0},
};

// The grid's view of the query: the six columns' captions, DATA as a date.
class GradeInconsistencias : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Finds a column by name, ignoring case, and returns -1 when the query lacks it or the model
    // has no columns. The cast relies on the constructor having set a QueryTableModel as the
    // source; another model type here would be undefined behaviour.
    int coluna(const char* field) const {
        const auto* model = static_cast<const db::QueryTableModel*>(sourceModel());
        const QStringList names = model->columnNames();
        for (int i = 0; i < names.size(); ++i)
            if (names.at(i).compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Only the display text of DATA is replaced; alignment, fonts and other roles still come
        // from the source. An identity proxy keeps row and column numbers equal to the source's,
        // so the index can be used on the source model directly.
        if (role == Qt::DisplayRole && index.column() == coluna("DATA")) {
            const auto* model = static_cast<const db::QueryTableModel*>(sourceModel());
            return db::QueryTableModel::displayText(
                comoData(model->value(index.row(), index.column())));
        }
        return QIdentityProxyModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            // The caption is found by field name because the section is a logical index, which
            // follows the statement and not the table above. A column outside the table keeps the
            // source's own heading.
            for (const Coluna& c : kColunas)
                if (section == coluna(c.field))
                    return QString::fromUtf16(c.caption);
        }
        if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

// The report's rows: the query's, with DATA as a date.
class RelatorioPipeline : public report::DataPipeline {
public:
    explicit RelatorioPipeline(db::Query& query)
        : m_rows(query) {}
    void first() override { m_rows.first(); }
    void next() override { m_rows.next(); }
    bool eof() const override { return m_rows.eof(); }
    QVariant value(const QString& fieldName) const override {
        const QVariant v = m_rows.value(fieldName);
        return fieldName.compare(QLatin1String("DATA"), Qt::CaseInsensitive) == 0 ? comoData(v) : v;
    }

private:
    report::QueryPipeline m_rows;
};

} // namespace

void setRotinasSessao(RotinasSessao r) {
    rotinas() = std::move(r);
}

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget* parent)
    : TF_Single_Form5(parent)
    , B_Imprime(new forms::ToolBarButton(QStringLiteral("B_Imprime"), QStringLiteral("&Imprime"),
                                         QStringLiteral("Imprimir o relatório"), ToolBar1))
    , ToolButton1(forms::ToolBarPanel::makeDivider(QStringLiteral("ToolButton1"), 8, ToolBar1))
    , cxGrid1(new QTableView(this))
    , lbTotal(new QLabel(this))
    , DS_Inconsistencia(new db::QueryTableModel(this)) {
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    // CustomizeWindowHint turns off the default title bar hints, so this list is the full set. It
    // repeats the base form's flags and adds the maximize button, which the base leaves out.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(kClientWidth, kClientHeight);

    // The tool bar: the inherited separator, "&Imprime", a divider, "&Sair".
    Panel_ToolBar->insertToolBarWidget(1, B_Imprime);
    // The base form left its separator at index 0 and B_Sair at 1. Inserting at 1 and then at 2
    // pushes B_Sair to 3; the two calls must keep this order.
    Panel_ToolBar->insertToolBarWidget(2, ToolButton1);
    B_Imprime->setOnClick([this](QObject* sender) { B_ImprimeClick(sender); });

    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    // The view is given the proxy, not DS_Inconsistencia, so cxGrid1->model() is a
    // GradeInconsistencias. reabrirInconsistencias casts it back on that assumption.
    auto* grade = new GradeInconsistencias(this);
    grade->setSourceModel(DS_Inconsistencia);
    cxGrid1->setModel(grade);

    lbTotal->setObjectName(QStringLiteral("lbTotal"));
    lbTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Gives the label the width of the first column, so the right-aligned total ends near that
    // column's right edge; the stretch added after it keeps it at the left.
    lbTotal->setFixedWidth(kColunas[0].width);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("Rodape"));
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(0, 2, 0, 2);
    footerLayout->addWidget(lbTotal);
    footerLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    // The tool bar panel is a child of the form but not part of this layout, so the top margin
    // reserves its height. Without it the grid would lie under the tool bar.
    layout->setContentsMargins(0, forms::ToolBarPanel::kHeight, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(cxGrid1);
    layout->addWidget(footer);

    // Throws when the shared database isn't registered, in which case the form is never
    // constructed. The statement is chosen by the connection's backend, since the SQL differs
    // between them.
    Q_Inconsistencia = std::make_unique<db::Query>(dataBase());
    Q_Inconsistencia->setSql(
        erroStatements(Q_Inconsistencia->database().dialect().backend()).inconsistencias);
}

TF_ProcessarContabilizacaoInconsistencia::~TF_ProcessarContabilizacaoInconsistencia() {
    // The model is a child object, deleted by the QObject base after this class's members, so it
    // outlives Q_Inconsistencia. Clearing it here detaches it while the query still exists.
    DS_Inconsistencia->clear();
}

void TF_ProcessarContabilizacaoInconsistencia::FormCreate(QObject* sender) {
    TF_Single_Form5::FormCreate(sender);
    const RotinasSessao& r = rotinas();
    // All three routines are tested before any is called, because calling an empty std::function
    // would throw std::bad_function_call instead of this readable message.
    if (!r.empresaPadrao || !r.nomeEmpresa || !r.dataHoraServidor)
        throw db::DbError(QStringLiteral("As rotinas da sessão não foram instaladas."));
    // A company code that is null or not numeric converts to 0, for which the name routine gives
    // "<Todas>".
    sEmpresaContabil = r.nomeEmpresa(r.empresaPadrao().toDouble());
    const QString formato = platform::formatSettings().shortDateFormat;
    const QString inicio = r.dataHoraServidor().date().toString(formato);
    const QString fim = r.dataHoraServidor().date().toString(formato);
    sPeriodoContabil = inicio + QStringLiteral(" a ") + fim;
    reabrirInconsistencias();
}

void TF_ProcessarContabilizacaoInconsistencia::FormShow(QObject* sender) {
    TF_Single_Form5::FormShow(sender);
}

void TF_ProcessarContabilizacaoInconsistencia::reabrirInconsistencias() {
    // The model lets go of the query before it is closed, and gets it back only once it is open.
    // If open throws, the grid stays empty and the exception goes to the caller.
    DS_Inconsistencia->clear();
    Q_Inconsistencia->close();
    Q_Inconsistencia->open();
    DS_Inconsistencia->setQuery(Q_Inconsistencia.get());
    // Loads every row at once. The total below is taken from the model's rowCount, which would
    // otherwise count only the rows fetched so far.
    DS_Inconsistencia->fetchUpTo(std::numeric_limits<int>::max());
    auto* grade = static_cast<GradeInconsistencias*>(cxGrid1->model());
    // Everything is hidden first and the listed fields are then shown again, so extra columns of
    // the statement, such as the full DESCRICAO_ERRO for the report, stay out of sight.
    for (int i = 0; i < DS_Inconsistencia->columnCount(); ++i)
        cxGrid1->setColumnHidden(i, true);
    QHeaderView* header = cxGrid1->horizontalHeader();
    int visual = 0;
    for (const Coluna& c : kColunas) {
        const int logical = grade->coluna(c.field);
        if (logical < 0)
            throw db::DbError(
                QStringLiteral("Campo %1 não encontrado.").arg(QLatin1String(c.field)));
        cxGrid1->setColumnHidden(logical, false);
        // moveSection works on visual positions, so the logical index is translated on each pass,
        // as earlier moves may have shifted it. A DATA column at logical 4 still ends at visual
        // position 1.
        header->moveSection(header->visualIndex(logical), visual++);
        if (c.width > 0)
            cxGrid1->setColumnWidth(logical, c.width);
    }
    lbTotal->setText(textoTotal(DS_Inconsistencia->rowCount()));
}

QString TF_ProcessarContabilizacaoInconsistencia::textoTotal(qint64 linhas) {
    QString digits = QString::number(linhas < 0 ? -linhas : linhas);
    const QChar separador = platform::formatSettings().thousandSeparator;
    // Works from the right so that an insertion doesn't shift the positions still to come. For
    // 1234567 it inserts at 4 and then at 1, giving 1.234.567 with a dot as separator; 999 starts
    // at 0 and gets none.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, separador);
    return QStringLiteral("Total:") + (linhas < 0 ? QStringLiteral("-") : QString()) + digits;
}

// Labels are matched by element name, and a name that isn't found raises no error: the label would
// simply print its "-" placeholder.
void TF_ProcessarContabilizacaoInconsistencia::RelatorioBeforePrint(report::Layout& layout) const {
    for (report::Band* band : layout.bands()) {
        for (report::Element& e : band->elements) {
            if (e.name == QLatin1String("pplbEmpresa"))
                e.text = sEmpresaContabil;
            else if (e.name == QLatin1String("pplbPeriodo"))
                e.text = sPeriodoContabil;
        }
    }
}

report::RenderedDocument TF_ProcessarContabilizacaoInconsistencia::relatorio() {
    // A new layout is built for each call, so header texts from an earlier print never remain. The
    // rows come from the form's own query, which must be open.
    report::Layout layout = relatorioLayout();
    RelatorioBeforePrint(layout);
    const std::unique_ptr<report::DataPipeline> rows = relatorioPipeline(*Q_Inconsistencia);
    return report::render(layout, *rows);
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick(QObject*) {
    report::Printer printer;
    // The same paper size as in relatorioLayout, set before the dialog so that the user starts
    // from it. Change both together.
    printer.device().setPageSize(QPageSize(QSizeF(210.079, 296.863), QPageSize::Millimeter));
    printer.device().setPageOrientation(QPageLayout::Portrait);
    printer.setDuplexNone();
    printer.setDocName(QStringLiteral("Relação Inconsistências Contabilização"));
    // Works on a copy, so the function stays alive even if setPrinterSetup replaces the stored one
    // while it runs.
    const PrinterSetup setup = printerSetup();
    const bool ok = setup ? setup(printer.qprinter(), this)
                          : printer.execDialog(this, report::Printer::PrintToFileOption);
    // A cancelled dialog ends here, before the report is rendered.
    if (!ok)
        return;
    report::print(relatorio(), printer.qprinter());
}

TF_ProcessarContabilizacaoInconsistencia::PrinterSetup
TF_ProcessarContabilizacaoInconsistencia::setPrinterSetup(PrinterSetup setup) {
    return std::exchange(printerSetup(), std::move(setup));
}

std::unique_ptr<report::DataPipeline> relatorioPipeline(db::Query& query) {
    return std::make_unique<RelatorioPipeline>(query);
}

report::Layout relatorioLayout() {
    using report::Element;
    using report::FontStyle;
    using report::HAlign;
    const FontStyle titulo{QStringLiteral("Arial"), 14, true, false, false};
    const FontStyle cabecalho{QStringLiteral("Arial"), 9, false, true, false};
    const FontStyle coluna{QStringLiteral("Arial"), 8, false, false, false};
    const FontStyle detalhe = coluna;
    const FontStyle rodape{QStringLiteral("Arial"), 9, false, false, false};
    // Text heights in millimetres, like the other measures of this layout, named after the font
    // size they go with.
    constexpr double h14 = 5.821;
    constexpr double h9 = 3.969;
    constexpr double h8 = 3.44;

    report::Layout l;
    l.title = QStringLiteral("Relação Inconsistências Contabilização");
    l.pageSize = QSizeF(210.079, 296.863);
    l.margins = QMarginsF(6.35, 6.35, 6.35, 19.05);

    Element empresa = Element::label(QStringLiteral("-"), 15.61, 20.638, 113.242, h9, cabecalho);
    // RelatorioBeforePrint looks for this exact name and for pplbPeriodo below; rename them in
    // both places.
    empresa.name = QStringLiteral("pplbEmpresa");
    Element periodo = Element::label(QStringLiteral("-"), 15.61, 25.4, 67.733, h9, cabecalho);
    periodo.name = QStringLiteral("pplbPeriodo");
    // A text wider than its box may spread into the free paper after it (before it, for the
    // page number) before the engine makes it smaller: three headings are a little wider in
    // Liberation Sans than their boxes, and the page number's box holds one digit.
    const auto withRoom = [](Element e, double before, double after) {
        e.roomBefore = before;
        e.roomAfter = after;
        return e;
    };

    // clang-format off
    l.pageHeader.height = 38.1;
    // Headings line up with the detail fields by hand. "Chave" ends at 40.217 + 8.202 = 48.419,
    // the right edge of its right-aligned field, 30.956 + 17.463. Moving one means moving the
    // other.
    l.pageHeader
        .add(Element::label(QStringLiteral("Relação Inconsistências Contabilização"), 99.748, 11.377, 97.102, h14, titulo, HAlign::Right))
        .add(Element::hLine(0.265, 18.256, 202.142))
        .add(Element::label(QStringLiteral("Empresa:"),  0.794,  20.638, 14.023, h9, cabecalho))
        .add(empresa)
        .add(Element::label(QStringLiteral("Período:"),  2.117,  25.4,   12.7,   h9, cabecalho))
        .add(periodo)
        .add(Element::hLine(0, 32.808, 202.142))
        .add(withRoom(Element::label(QStringLiteral("Empresa"),   0.794,  33.338, 11.113, h8, coluna), 0, 1.0))
        .add(withRoom(Element::label(QStringLiteral("Data"),      13.229, 33.338, 5.821,  h8, coluna), 0, 1.0))
        .add(Element::label(QStringLiteral("Chave"),     40.217, 33.338, 8.202,  h8, coluna))
        .add(Element::label(QStringLiteral("Espécie"),   49.477, 33.338, 10.054, h8, coluna))
        .add(withRoom(Element::label(QStringLiteral("Documento"), 86.519, 33.338, 14.288, h8, coluna), 0, 1.0))
        .add(Element::label(QStringLiteral("Descrição"), 107.95, 33.338, 12.965, h8, coluna))
        .add(Element::hLine(0, 37.306, 202.142));

    l.detail.height = 3.704;
    l.detail.canGrow = true;
    // The memo may stretch and the band may grow with it, so a long description wraps over several
    // lines and makes its row taller; a short one keeps the height of 3.704.
    Element descricao = Element::memo(QStringLiteral("DESCRICAO_ERRO"), 107.95, 0, 85.461, 3.704, detalhe);
    descricao.stretch = true;
    l.detail
        .add(Element::dataField(QStringLiteral("CODIGO_EMPRESA"), 0.529,  0, 11.113, 3.704, detalhe, HAlign::Right))
        .add(Element::dataField(QStringLiteral("DATA"),           13.229, 0, 16.933, 3.704, detalhe))
        .add(Element::dataField(QStringLiteral("CHAVE"),          30.956, 0, 17.463, 3.704, detalhe, HAlign::Right))
        .add(Element::dataField(QStringLiteral("ESPECIE"),        49.213, 0, 35.983, 3.704, detalhe))
        .add(Element::dataField(QStringLiteral("DOCUMENTO"),      86.519, 0, 20.638, 3.704, detalhe))
        .add(descricao);

    // The page number's room to the left comes to 194.998 - 187.067 = 7.931 mm, which lets numbers
    // of several digits grow leftwards without touching "Pag.:".
    l.pageFooter.height = 5.027;
    l.pageFooter
        .add(Element::hLine(0, 0, 202.142))
        .add(Element::label(QStringLiteral("Korva - Sistemas Corporativos - RB"), 0, 0.529, 52.652, h9, rodape))
        .add(Element::label(QStringLiteral("Emissão:"), 138.377, 0.529, 14.023, h9, rodape))
        .add(Element::currentDate(153.723, 0.529, 16.404, h9, rodape))
        .add(Element::label(QStringLiteral("Pag.:"),    178.859, 0.529, 7.408,  h9, rodape))
        // Back to a blank's width (0.8 mm) after "Pag.:", and to the right margin.
        .add(withRoom(Element::pageNumber(194.998, 0.529, 1.852, h9, rodape, HAlign::Right),
                      194.998 - (178.859 + 7.408 + 0.8), 0.25));
    // clang-format on
    return l;
}

} // namespace korva::errors
