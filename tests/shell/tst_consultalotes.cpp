// The host's "Consulta de lotes" over the suite's own tables on both backends: the lots'
// dates in the grid, in the PDF list and in the spreadsheet that its export dialog writes,
// each read back as the user gets it.

#include "../forms/FormsTestSupport.h"
#include "../forms/XlsxProbe.h"
#include "ConsultaLotes.h"
#include "DbSchema.h"
#include "DemoData.h"

#include <TestBackends.h>
#include <WhenModal.h>

#include <db/Database.h>
#include <forms/U_RelatorioExportar.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using korva::db::Backend;
using namespace korva::forms;
using namespace korva::forms::test;

namespace {

const QDate kDay(2026, 12, 16);

// Runs the export dialog of the form's "E&xportar" in the format given, to `path`.
bool exportThroughTheDialog(korva::host::TF_ConsultaLotes& form, int format, const QString& path) {
    korva::test::WhenModal dialog(
        korva::test::WhenModal::named(QStringLiteral("F_RelatorioExportar")), [&](QWidget* w) {
            auto* d = static_cast<TF_RelatorioExportar*>(w);
            d->cxComboFormaExportar->setCurrentIndex(format);
            d->caminho->setText(path);
            d->B_Localiza->click();
            d->B_Sair->click();
        });
    form.B_Exportar->click();
    // The dialog is released later, as the event loop does once the click is handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialog.ran && !dialog.leftOpen;
}

} // namespace

class tst_ConsultaLotes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void datesInTheSessionFormat_data() { korva::test::addBackendRows(); }
    void datesInTheSessionFormat();
};

// SQLite keeps the dates as text; the grid, the PDF and the spreadsheet show them as
// PostgreSQL's: dates in the session's format, dd/mm/yyyy.
void tst_ConsultaLotes::datesInTheSessionFormat() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(korva::dbtools::installSchema(s.db()));
    korva::dbtools::DemoOptions options;
    options.firstDay = kDay;
    options.days = 1;
    options.lotsPerDay = 3;
    QVERIFY_THROWS_NO_EXCEPTION(korva::dbtools::generateDemoData(s.db(), options));
    korva::db::Database dataBase; // Data_Base
    dataBase.adoptHandle(s.db());
    const ExceptionRecorder errors;
    const MessageBoxRecorder boxes(QMessageBox::No);

    std::unique_ptr<korva::host::TF_ConsultaLotes> form(
        createForm<korva::host::TF_ConsultaLotes>());
    form->show();
    const QAbstractItemModel* grid = form->DBGrid1->model();
    QCOMPARE(grid->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Data"));
    const int rows = grid->rowCount();
    QVERIFY(rows > 0);
    for (int r = 0; r < rows; ++r)
        QCOMPARE(grid->index(r, 1).data().toString(), QStringLiteral("16/12/2026"));

    const QTemporaryDir dir;
    QVERIFY(exportThroughTheDialog(*form, 1, dir.filePath(QStringLiteral("lotes"))));
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {dir.filePath(QStringLiteral("lotes.pdf")), QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString pdf = QString::fromUtf8(text.readAllStandardOutput());
    QCOMPARE(pdf.count(QStringLiteral("16/12/2026")), rows);
    QVERIFY2(!pdf.contains(QStringLiteral("2026-12-16")), qPrintable(pdf));

    const QString xlsx = dir.filePath(QStringLiteral("lotes.xlsx"));
    QVERIFY(exportThroughTheDialog(*form, 0, xlsx));
    const XlsxProbe x(xlsx);
    QVERIFY2(x.isValid(), qPrintable(x.error()));
    for (int r = 2; r <= rows + 1; ++r) {
        const XlsxCell cell = x.sheet(0).cells.value(QStringLiteral("B%1").arg(r));
        QCOMPARE(cell.format, QStringLiteral("dd/mm/yyyy"));
        QCOMPARE(cell.value.toDouble(), XlsxProbe::serial(kDay));
    }
    QCOMPARE(errors.texts(), QStringList());
}

QTEST_MAIN(tst_ConsultaLotes)
#include "tst_consultalotes.moc"
