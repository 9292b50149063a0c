// The accounting inconsistency viewer: its grid and footer over the inconsistency table on
// SQLite and PostgreSQL, the header texts it fixes at creation, and its report read back
// from the PDF (positions, fonts, a growing description, page numbers).

#include "ErrorsTestSupport.h"
#include "PdfProbe.h"

#include <db/Query.h>
#include <forms/ExceptionRoute.h>
#include <platform/FormatSettings.h>
#include <report/DataPipeline.h>
#include <report/Output.h>
#include <report/Render.h>
#include <shell/DataModuleLibrary.h>
#include <shell/U_KORVA.h>

#include <QBuffer>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

using korva::db::Backend;
using korva::errors::TF_ProcessarContabilizacaoInconsistencia;
using korva::test::PdfProbe;

namespace {

using Viewer = TF_ProcessarContabilizacaoInconsistencia;

constexpr double kLeft = 6.35;
constexpr double kTop = 6.35;
// Evaluates to 272.786. problemWith adds each footer text's own top to it, so a text at 0.529 is
// looked for at 273.315 mm.
constexpr double kFooterTop = 296.863 - 19.05 - 5.027;

// A description of 300 characters whose end is a word of its own.
const QString kLongDescription =
    QStringLiteral("Conta contábil não encontrada para o evento. ").repeated(6).left(289) +
    QStringLiteral(" FIMDOTEXTO");

// Stores one row per description, in order. All rows carry company 2, while the printing test
// selects company 1 and still expects them in the report. Call it before makeViewer, because the
// tests read the grid as soon as the viewer exists.
void insertRows(korva::errors::test::BoundSession& s, const QStringList& descriptions) {
    // One transaction around all inserts spares a commit per row, which matters for the test with
    // 1234 of them.
    s.db().transaction();
    int key = 0;
    for (const QString& d : descriptions) {
        QSqlQuery q(s.db());
        q.prepare(QStringLiteral("insert into korva_fis.inconsistencia_contabilizacao "
                                 "(codigo_empresa, data, chave, especie, documento, "
                                 "descricao_erro) values (2, :data, :chave, 'ACERTO DE GADO', "
                                 ":documento, :descricao)"));
        // SQLite has no date type, so the date goes in as ISO text there and as a real date on
        // PostgreSQL. The grid test expects 14/12/2026 from both.
        q.bindValue(QStringLiteral(":data"), s.backend() == Backend::SQLite
                                                 ? QVariant(QStringLiteral("2026-12-14"))
                                                 : QVariant(QDate(2026, 12, 14)));
        // Incremented before use, so the first description gets chave 1 and documento "AC 1"; the
        // printing test finds its rows by these document texts.
        q.bindValue(QStringLiteral(":chave"), ++key);
        q.bindValue(QStringLiteral(":documento"), QStringLiteral("AC %1").arg(key));
        q.bindValue(QStringLiteral(":descricao"), d);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    s.db().commit();
}

// The viewer as the translator makes it; freed by the caller.
std::unique_ptr<Viewer> makeViewer() {
    // createForm hands back a raw pointer, and the unique_ptr takes ownership at once. Whatever
    // the viewer reads at creation, such as the selected company, must be set before this call.
    return std::unique_ptr<Viewer>(korva::forms::createForm<Viewer>());
}

// Prints through "&Imprime" into a PDF file, as the print dialog's "print to file" does.
QString printToPdf(Viewer& viewer, const QString& path) {
    // The setup hook belongs to the class, not to this viewer, so the previous one is kept. The
    // path is captured by value, which leaves the hook independent of this function's arguments.
    auto previous = Viewer::setPrinterSetup([path](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return true;
    });
    viewer.B_Imprime->click();
    // click() has already run the printing by now. Without restoring the hook, a later print from
    // another viewer would go to this test's file.
    Viewer::setPrinterSetup(std::move(previous));
    return path;
}

// Returns the logical index, which is what model->index() and columnWidth() take, even if the
// header shows the columns in another order. The result is -1 when no header has the caption.
int column(const QAbstractItemModel* model, const QString& caption) {
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == caption)
            return c;
    return -1;
}

// Measures a space in the given Liberation Sans style. The advance comes in units of 1/1440 inch,
// so 50 units give 50 * 25.4 / 1440, about 0.88 mm.
double blankWidthMm(double size, bool bold, bool italic) {
    QBuffer sink;
    // Nothing is painted on this writer. It only gives the font metrics a PDF device with a fine
    // resolution, so the width doesn't depend on the screen and rounds very little.
    QPdfWriter device(&sink);
    device.setResolution(1440);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(size);
    f.setBold(bold);
    f.setItalic(italic);
    return QFontMetricsF(f, &device).horizontalAdvance(u' ') * 25.4 / 1440;
}

// One expected text of the report. left and top are millimetres from the left margin and from the
// top of its band, size is in points, and font is the name as read back from the PDF. Both
// pointers are borrowed and must outlive the entry.
struct Text {
    const char16_t* text;
    double left, top, width, height;
    const char* font;
    double size;
    Qt::Alignment align;
};

// Where the text stands (0.3 mm) and in which font poppler reads it.
QString problemWith(const PdfProbe& probe, int page, const Text& t, double bandTop) {
    // Checks the placement first and the font only if that holds. The result is empty when both
    // are right, otherwise a message for the test to show, so callers can gather several problems
    // before failing.
    korva::test::Placement p;
    p.text = QString::fromUtf16(t.text);
    p.box = QRectF(kLeft + t.left, bandTop + t.top, t.width, t.height);
    p.align = t.align;
    const QString font = QLatin1String(t.font);
    // Bold and italic are derived from the font's name, so the blank is measured in the style the
    // text should have: "LiberationSans-Bold" gives bold, upright metrics.
    p.blankMm = blankWidthMm(t.size, font.contains(QLatin1String("Bold")),
                             font.contains(QLatin1String("Italic")));
    const QString placement = korva::test::checkPlacement(probe, page, p, 0.3);
    if (!placement.isEmpty())
        return placement;
    // Only the first word is matched against the runs, so a text that the PDF splits into several
    // runs is still recognised. The font of its later words is not compared.
    const QString first = p.text.split(u' ').first();
    QStringList seen;
    for (const korva::test::PdfRun& run : probe.runs(page)) {
        // The position test keeps like texts apart. A run "Empresa:" also contains "Empresa", but
        // it stands at 20.638 in the header band while the column caption stands at 33.338, far
        // beyond the 0.5 mm of slack.
        if (!run.text.contains(first) || !run.box.adjusted(-0.5, -0.5, 0.5, 0.5).intersects(p.box))
            continue;
        // The name must match exactly, while the size may differ by less than 0.6 points: 8.3
        // passes for 8, but 9 does not. One matching run is enough.
        if (run.font == font && std::abs(run.size - t.size) < 0.6)
            return {};
        // Kept for the message alone, so a failure shows which fonts and sizes were found in the
        // right place.
        seen << QStringLiteral("%1 %2").arg(run.font).arg(run.size);
    }
    return QStringLiteral("\"%1\" not in %2 %3: %4")
        .arg(p.text, font)
        .arg(t.size)
        .arg(seen.join(QLatin1String(", ")));
}

// These are compared whole with the names read from the PDF, and problemWith also searches them
// for "Bold" and "Italic". A new style needs a name that satisfies both uses.
constexpr const char* kBold = "LiberationSans-Bold";
constexpr const char* kItalic = "LiberationSans-Italic";
constexpr const char* kRegular = "LiberationSans";
constexpr Qt::Alignment L = Qt::AlignLeft;
constexpr Qt::Alignment R = Qt::AlignRight;

// clang-format off
const Text kHeader[] = {
    {u"Relação Inconsistências Contabilização", 99.748, 11.377, 97.102, 5.821, kBold,    14, R},
    {u"Empresa:",                               0.794,  20.638, 14.023, 3.969, kItalic,  9,  L},
    {u"FRIGORÍFICO MODELO",                     15.61,  20.638, 113.242, 3.969, kItalic, 9,  L},
    {u"Período:",                               2.117,  25.4,   12.7,   3.969, kItalic,  9,  L},
    {u"15/12/2026 a 15/12/2026",                15.61,  25.4,   67.733, 3.969, kItalic,  9,  L},
    {u"Empresa",                                0.794,  33.338, 11.113, 3.44,  kRegular, 8,  L},
    {u"Data",                                   13.229, 33.338, 5.821,  3.44,  kRegular, 8,  L},
    {u"Chave",                                  40.217, 33.338, 8.202,  3.44,  kRegular, 8,  L},
    {u"Espécie",                                49.477, 33.338, 10.054, 3.44,  kRegular, 8,  L},
    {u"Documento",                              86.519, 33.338, 14.288, 3.44,  kRegular, 8,  L},
    {u"Descrição",                              107.95, 33.338, 12.965, 3.44,  kRegular, 8,  L},
};
// The page number is left out because it changes from page to page; the tests check it separately.
// The date is the one renderReport sets as today, so the two must change together.
const Text kFooter[] = {
    {u"Korva - Sistemas Corporativos - RB", 0,       0.529, 52.652, 3.969, kRegular, 9, L},
    {u"Emissão:",                           138.377, 0.529, 14.023, 3.969, kRegular, 9, L},
    {u"16/12/2026",                         153.723, 0.529, 16.404, 3.969, kRegular, 9, L},
    {u"Pag.:",                              178.859, 0.529, 7.408,  3.969, kRegular, 9, L},
};
// clang-format on

// The report over rows held in memory, written to a PDF in `dir`.
QString renderReport(const QList<QVariantList>& rows, const QString& dir) {
    // Works without a viewer or a database: the layout is taken directly, and its two variable
    // header labels are filled in below with the texts kHeader expects.
    korva::report::Layout layout = korva::errors::relatorioLayout();
    Viewer* none = nullptr;
    Q_UNUSED(none);
    for (korva::report::Band* band : layout.bands())
        for (korva::report::Element& e : band->elements) {
            if (e.name == QLatin1String("pplbEmpresa"))
                e.text = QStringLiteral("FRIGORÍFICO MODELO");
            if (e.name == QLatin1String("pplbPeriodo"))
                e.text = QStringLiteral("15/12/2026 a 15/12/2026");
        }
    // Values are matched to these names by position, so the order here and the order in row() must
    // stay the same.
    korva::report::MemoryPipeline data(
        {QStringLiteral("CODIGO_EMPRESA"), QStringLiteral("DATA"), QStringLiteral("CHAVE"),
         QStringLiteral("ESPECIE"), QStringLiteral("DOCUMENTO"), QStringLiteral("DESCRICAO_ERRO")},
        rows);
    korva::report::RenderOptions options;
    // A fixed day keeps the printed issue date equal to kFooter's "16/12/2026" whenever the test
    // runs.
    options.today = QDate(2026, 12, 16);
    // The file name is fixed, so a second call with the same directory would write to the same
    // path. Each test uses its own temporary directory.
    const QString path = dir + QStringLiteral("/inconsistencias.pdf");
    korva::report::writePdf(korva::report::render(layout, data, options), path);
    return path;
}

// Builds one record in the field order of renderReport. The key also forms the document text, so
// row(2, ...) can be found in the PDF as "AC 2".
QVariantList row(int key, const QString& description) {
    return {2,
            QDate(2026, 12, 14),
            key,
            QStringLiteral("ACERTO DE GADO"),
            QStringLiteral("AC %1").arg(key),
            description};
}

} // namespace

// Qt Test runs a slot once for each row that its _data partner adds. The tests of viewer and table
// run per backend; those that go through renderReport, and the one on the total's text, need no
// database.
class tst_Inconsistencia : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void footerCountsTheRows_data();
    void footerCountsTheRows();
    void gridShowsSixColumnsAndCutsTheDescription_data() { korva::test::addBackendRows(); }
    void gridShowsSixColumnsAndCutsTheDescription();
    void headerTextsAreFixedAtCreation_data();
    void headerTextsAreFixedAtCreation();
    void printedReportHoldsTheWholeDescription_data() { korva::test::addBackendRows(); }
    void printedReportHoldsTheWholeDescription();
    void reportHeaderAndFooterStandWhereTheLayoutSays();
    void longDescriptionWrapsKeepsEmptyLinesAndGrowsItsBand();
    void everyPageIsNumbered();
    void totalGroupsThousands_data();
    void totalGroupsThousands();
};

void tst_Inconsistencia::footerCountsTheRows_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("rows");
    for (Backend b : korva::test::allBackends()) {
        korva::test::newBackendRow(b, QStringLiteral("one row")) << 1;
        // 1234 is large enough to need a thousands separator in the footer as well as more than
        // one batch of rows.
        korva::test::newBackendRow(b, QStringLiteral("more rows than a batch")) << 1234;
    }
}

void tst_Inconsistencia::footerCountsTheRows() {
    QFETCH(int, rows);
    KORVA_BOUND_SESSION(s);
    QStringList descriptions;
    for (int i = 0; i < rows; ++i)
        descriptions << QStringLiteral("inconsistência %1").arg(i);
    insertRows(s, descriptions);
    auto viewer = makeViewer();
    // Checked straight after creation, with no scrolling: the grid must already hold every row,
    // not just a first batch.
    QCOMPARE(viewer->cxGrid1->model()->rowCount(), rows);
    // Ties the label to textoTotal. The literal texts in the next check are needed too, since a
    // wrong textoTotal would agree with itself here.
    QCOMPARE(viewer->lbTotal->text(), Viewer::textoTotal(rows));
    QCOMPARE(viewer->lbTotal->text(),
             rows == 1 ? QStringLiteral("Total:1") : QStringLiteral("Total:1.234"));
}

void tst_Inconsistencia::gridShowsSixColumnsAndCutsTheDescription() {
    KORVA_BOUND_SESSION(s);
    insertRows(s, {kLongDescription});
    auto viewer = makeViewer();
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Inconsistências Contábeis"));
    QCOMPARE(viewer->size(), QSize(885, 560));
    QCOMPARE(viewer->B_Imprime->text(), QStringLiteral("&Imprime"));
    QCOMPARE(viewer->B_Imprime->hint(), QStringLiteral("Imprimir o relatório"));
    const QAbstractItemModel* model = viewer->cxGrid1->model();
    QHeaderView* header = viewer->cxGrid1->horizontalHeader();
    QStringList shown;
    // Walks the columns in visual order and skips hidden ones, so the list is what a user sees
    // from left to right, whatever the model's own order or extra columns.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            shown << model->headerData(logical, Qt::Horizontal).toString();
    }
    QCOMPARE(shown, (QStringList{QStringLiteral("Empresa"), QStringLiteral("Data"),
                                 QStringLiteral("Chave"), QStringLiteral("Espécie"),
                                 QStringLiteral("Documento"), QStringLiteral("Descrição")}));
    QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(viewer->cxGrid1->columnWidth(column(model, QStringLiteral("Espécie"))), 126);
    const QString cell =
        model->index(0, column(model, QStringLiteral("Descrição"))).data().toString();
    // The grid shows the first 250 characters, which drops the closing FIMDOTEXTO. The printing
    // test looks for that same word to show that the report is not cut.
    QCOMPARE(cell, kLongDescription.left(250));
    QCOMPARE(model->index(0, column(model, QStringLiteral("Data"))).data().toString(),
             QStringLiteral("14/12/2026"));
}

void tst_Inconsistencia::headerTextsAreFixedAtCreation_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("company");
    QTest::addColumn<QString>("name");
    for (Backend b : korva::test::allBackends()) {
        korva::test::newBackendRow(b, QStringLiteral("no default company"))
            << 0 << QStringLiteral("<Todas>");
        // The í stays lower case although the stored name is "Frigorífico Modelo Ltda": the
        // expected upper-casing changes the unaccented letters only.
        korva::test::newBackendRow(b, QStringLiteral("company 1"))
            << 1 << QStringLiteral("FRIGORíFICO MODELO LTDA");
    }
}

void tst_Inconsistencia::headerTextsAreFixedAtCreation() {
    QFETCH(int, company);
    QFETCH(QString, name);
    KORVA_BOUND_SESSION(s);
    s.exec(QStringLiteral("insert into korva_fis.empresa (codigo_empresa, razao_social) values "
                          "(1, 'Frigorífico Modelo Ltda')"));
    // Company 0 stands for no selection, so nothing is set and "<Todas>" is expected. The
    // selection has to come before makeViewer, which fixes the texts.
    if (company)
        korva::shell::SetEmpresa(company);
    auto viewer = makeViewer();
    QCOMPARE(viewer->sEmpresaContabil, name);
    // The day comes from the same server clock and short date format the viewer is expected to
    // use, not from a literal. The period starts and ends on that day.
    const QString today = korva::shell::DataHoraServidor().date().toString(
        korva::platform::formatSettings().shortDateFormat);
    QCOMPARE(viewer->sPeriodoContabil, today + QStringLiteral(" a ") + today);

    // The report's header reads them; before that its labels read "-".
    korva::report::Layout layout = korva::errors::relatorioLayout();
    QStringList before;
    for (const korva::report::Element& e : layout.pageHeader.elements)
        if (e.name.startsWith(QLatin1String("pplb")))
            before << e.text;
    QCOMPARE(before, (QStringList{QStringLiteral("-"), QStringLiteral("-")}));
    // Fills the labels in the layout passed to it, which is why the same object is read again
    // below. The comparison expects exactly two "pplb" elements, company before period.
    viewer->RelatorioBeforePrint(layout);
    QStringList after;
    for (const korva::report::Element& e : layout.pageHeader.elements)
        if (e.name.startsWith(QLatin1String("pplb")))
            after << e.text;
    QCOMPARE(after, (QStringList{name, viewer->sPeriodoContabil}));
}

void tst_Inconsistencia::printedReportHoldsTheWholeDescription() {
    KORVA_BOUND_SESSION(s);
    s.exec(QStringLiteral("insert into korva_fis.empresa (codigo_empresa, razao_social) values "
                          "(1, 'Frigorífico Modelo Ltda')"));
    // Selected before the viewer is made, because the company name printed in the header is fixed
    // at creation.
    korva::shell::SetEmpresa(1);
    insertRows(s, {kLongDescription, QStringLiteral("sem centro de custo")});
    auto viewer = makeViewer();
    QTemporaryDir dir;
    const PdfProbe probe(printToPdf(*viewer, dir.filePath(QStringLiteral("impresso.pdf"))));
    QCOMPARE(probe.pageCount(), 1);
    const QString text = probe.pageText(1);
    // The last word of the description is missing from the grid's 250 characters, so finding it
    // here proves that the report prints the full text.
    QVERIFY2(text.contains(QStringLiteral("FIMDOTEXTO")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Relação Inconsistências Contabilização")));
    QVERIFY(text.contains(QStringLiteral("FRIGORíFICO MODELO LTDA")));
    QVERIFY(text.contains(QStringLiteral("sem centro de custo")));
    // Each row's date and species stand on the row's line, in their columns.
    for (const QString& document : {QStringLiteral("AC 1"), QStringLiteral("AC 2")}) {
        const QList<QRectF> at = probe.find(1, document);
        // A single hit is required, since its top serves as the reference line for the row's other
        // values.
        QCOMPARE(at.size(), 1);
        const double top = at.first().top();
        for (const auto& [value, left] : {std::pair{QStringLiteral("14/12/2026"), 13.229},
                                          std::pair{QStringLiteral("ACERTO DE GADO"), 49.213}}) {
            // Both rows hold the same date and species, so the search starts from the expected
            // point. For the date that is 6.35 + 13.229 = 19.579 mm from the left, on the row's
            // own line.
            const auto found = probe.findNear(1, value, QPointF(kLeft + left, top));
            QVERIFY2(found && std::abs(found->top() - top) < 0.3 &&
                         std::abs(found->left() - (kLeft + left)) < 1,
                     qPrintable(QStringLiteral("%1 of %2").arg(value, document)));
        }
    }
}

void tst_Inconsistencia::reportHeaderAndFooterStandWhereTheLayoutSays() {
    QTemporaryDir dir;
    const PdfProbe probe(renderReport({row(1, QStringLiteral("sem conta"))}, dir.path()));
    // Problems are collected instead of stopping at the first, so one run reports every misplaced
    // text of header and footer.
    QStringList problems;
    for (const Text& t : kHeader)
        if (QString p = problemWith(probe, 1, t, kTop); !p.isEmpty())
            problems << p;
    for (const Text& t : kFooter)
        if (QString p = problemWith(probe, 1, t, kFooterTop); !p.isEmpty())
            problems << p;
    // The page number, right-aligned in its narrow box.
    if (QString p =
            problemWith(probe, 1, {u"1", 194.998, 0.529, 1.852, 3.969, kRegular, 9, R}, kFooterTop);
        !p.isEmpty())
        problems << p;
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

void tst_Inconsistencia::longDescriptionWrapsKeepsEmptyLinesAndGrowsItsBand() {
    QTemporaryDir dir;
    const PdfProbe probe(
        renderReport({row(1, kLongDescription), row(2, QStringLiteral("linha um\n\nlinha três")),
                      row(3, QStringLiteral("curta"))},
                     dir.path()));
    // The first row is expected 38.1 mm below the top margin, at 44.45 mm.
    const double firstRow = kTop + 38.1;
    // Gives -1 for a text that is not on the page, a value no real position has, so the
    // comparisons below fail instead of reading an empty list.
    const auto top = [&](const QString& text) {
        const QList<QRectF> found = probe.find(1, text);
        return found.isEmpty() ? -1.0 : found.first().top();
    };
    // The first row's description wraps onto several lines inside its column.
    const double start = top(QStringLiteral("Conta contábil"));
    const double end = top(QStringLiteral("FIMDOTEXTO"));
    QVERIFY2(std::abs(start - firstRow) < 0.3, qPrintable(QString::number(start)));
    // The distance from the first row's top to the second's, which is the height the first band
    // has grown to.
    const double lineHeight = top(QStringLiteral("AC 2")) - firstRow;
    // Shows that the last word stands on a lower line than the first. It also guarantees that
    // FIMDOTEXTO was found, which the call to first() below relies on.
    QVERIFY(end > start + 2.5);
    const QRectF endBox = probe.find(1, QStringLiteral("FIMDOTEXTO")).first();
    // The column's right edge is at 6.35 + 107.95 + 85.461 = 199.761 mm, with 0.3 mm of tolerance
    // added.
    QVERIFY(endBox.right() <= kLeft + 107.95 + 85.461 + 0.3);
    // The band grew: the next row starts under the description's last line.
    QVERIFY2(lineHeight > end - firstRow, qPrintable(QString::number(lineHeight)));
    // An empty line is kept: "linha três" stands two lines under "linha um".
    const double um = top(QStringLiteral("linha um"));
    const double tres = top(QStringLiteral("linha três"));
    // The second row should take three lines, so a third of the way to the next row is one line.
    // If the empty line were lost with lines of 3 mm, step would be 2 and tres - um would be 3
    // instead of 4, well outside the tolerance.
    const double step = (top(QStringLiteral("curta")) - um) / 3;
    QVERIFY2(std::abs((tres - um) - 2 * step) < 0.3,
             qPrintable(QStringLiteral("%1 %2 %3").arg(um).arg(tres).arg(step)));
}

void tst_Inconsistencia::everyPageIsNumbered() {
    QList<QVariantList> rows;
    for (int i = 1; i <= 150; ++i)
        rows << row(i, QStringLiteral("inconsistência %1").arg(i));
    QTemporaryDir dir;
    const PdfProbe probe(renderReport(rows, dir.path()));
    // Makes sure the loop below covers several pages; with a single page it would say nothing
    // about numbering or repeated headers.
    QVERIFY(probe.pageCount() >= 3);
    for (int page = 1; page <= probe.pageCount(); ++page) {
        const Text number{nullptr, 194.998, 0.529, 1.852, 3.969, kRegular, 9, R};
        // Must live as long as t is used, because t.text points into this string's buffer. utf16()
        // ends it with a zero, which fromUtf16 needs to find the end.
        const QString digits = QString::number(page);
        Text t = number;
        t.text = reinterpret_cast<const char16_t*>(digits.utf16());
        // Comparing with an empty string, rather than testing isEmpty(), makes a failure print the
        // problem's own message.
        QCOMPARE(problemWith(probe, page, t, kFooterTop), QString());
        // The title is checked on each page as well, so the page header has to repeat and not only
        // open the report.
        QCOMPARE(problemWith(probe, page, kHeader[0], kTop), QString());
    }
}

void tst_Inconsistencia::totalGroupsThousands_data() {
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<QString>("text");
    // Zero is covered here because the footer test always inserts at least one row. 999 is the
    // largest total without a separator, and the millions row needs two.
    QTest::newRow("none") << qint64(0) << QStringLiteral("Total:0");
    QTest::newRow("three digits") << qint64(999) << QStringLiteral("Total:999");
    QTest::newRow("millions") << qint64(1234567) << QStringLiteral("Total:1.234.567");
}

// textoTotal is called on the class, so these cases need neither a viewer nor inserted rows.
void tst_Inconsistencia::totalGroupsThousands() {
    QFETCH(qint64, rows);
    QFETCH(QString, text);
    QCOMPARE(Viewer::textoTotal(rows), text);
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Inconsistencia)
#include "tst_inconsistencia.moc"
