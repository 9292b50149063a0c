// TF_Consult_Form5's title sort and the export dialog TF_RelatorioExportar.

#include "ExportFixture.h"
#include "FormsTestSupport.h"
#include "XlsxProbe.h"

#include <db/Database.h>
#include <db/Query.h>
#include <db/QueryTableModel.h>
#include <forms/C_Consult_Form5.h>
#include <forms/C_Print_Form5.h>
#include <forms/U_RelatorioExportar.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using korva::db::Backend;
using korva::db::Database;
using korva::db::Query;
using korva::db::QueryTableModel;
using namespace korva::forms;
using namespace korva::forms::test;

namespace {

// The column's texts as displayed, from the top row down, so that comparing the list also checks
// the row order.
QStringList column(const QueryTableModel& m, int c) {
    QStringList values;
    for (int r = 0; r < m.rowCount(); ++r)
        values << QueryTableModel::displayText(m.value(r, c));
    return values;
}

} // namespace

class tst_ConsultForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test and every data row: none may leave the wait cursor set.
    void cleanup() { QVERIFY(!QGuiApplication::overrideCursor()); }

    // The _data slots of the sort tests add a row for each backend; the dialog tests do without.
    void titleSortAddsTheMarkersOnce_data() { korva::test::addBackendRows(); }
    void titleSortAddsTheMarkersOnce();
    void titleSortDoublesQuotes_data() { korva::test::addBackendRows(); }
    void titleSortDoublesQuotes();
    void failingSortKeepsItsLines_data() { korva::test::addBackendRows(); }
    void failingSortKeepsItsLines();

    void dialogOpensWithExcelAndAnEmptyPath();
    void emptyPathIsRefused();
    void pathByFormat_data();
    void pathByFormat();
    void oneDialogSharesOneWorkbook();
    void everyActionFromTheKeyboard();
    void localizarHintOnlyWhenTheFormShowsHints_data();
    void localizarHintOnlyWhenTheFormShowsHints();

private:
    // Shared by the whole run; tests that write files use a directory of their own, so this one
    // stays empty.
    QTemporaryDir m_dir;
};

// The statement starts without markers. The first title click must add both markers and the ORDER
// BY line, and later clicks may only replace that last line.
void tst_ConsultForm::titleSortAddsTheMarkersOnce() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    // The locals are destroyed in reverse order: the form with its grid, the model, the query,
    // this database and last the scratch database whose handle it uses. Keep that order when
    // adding objects.
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(QStringList{QStringLiteral("select codigo, nome, cabecas"),
                         QStringLiteral("  from lote_teste")});
    q.open();
    QueryTableModel model;
    model.setQuery(&q);
    std::unique_ptr<TF_Consult_Form5> form(createForm<TF_Consult_Form5>());
    auto* grid = new QTableView(form.get());
    grid->setModel(&model);

    form->CliqueTitulo(grid, 2); // cabecas: the null sorts apart from 10
    QCOMPARE(q.sql(), QStringList({"select codigo, nome, cabecas", "  from lote_teste",
                                   "/* Clausula WHERE */", "/* Clausula ORDER BY */",
                                   "ORDER BY \"cabecas\""}));
    QVERIFY(q.active());
    // Only the count is checked, because PostgreSQL puts nulls last in an ascending sort and
    // SQLite puts them first.
    QCOMPARE(model.rowCount(), 2);

    form->CliqueTitulo(grid, 0);
    QCOMPARE(q.sql(), QStringList({"select codigo, nome, cabecas", "  from lote_teste",
                                   "/* Clausula WHERE */", "/* Clausula ORDER BY */",
                                   "ORDER BY \"codigo\""}));
    // The codes are text, so the leading zeros must survive as well as the order.
    QCOMPARE(column(model, 0), QStringList({"007", "123"}));
    // The same title again sorts the same way.
    form->CliqueTitulo(grid, 0);
    // Still two lines of statement, two markers and one ORDER BY: nothing piles up.
    QCOMPARE(q.sql().size(), 5);
    QCOMPARE(column(model, 0), QStringList({"007", "123"}));
}

// A column name that itself holds quotes must have them doubled in the ORDER BY line, or the
// statement would not parse.
void tst_ConsultForm::titleSortDoublesQuotes() {
    KORVA_SCRATCH_DATABASE(s);
    if (backend == Backend::SQLite)
        QSKIP("Qt's SQLite driver drops double quotes from column names");
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    db.adoptHandle(s.db());
    Query q(db);
    // The column's real name is Lote "A". The statement already has both markers and sorts by
    // nome, so the click has to replace an existing ORDER BY.
    q.setSql(QStringLiteral("select * from (select codigo as \"Lote \"\"A\"\"\", nome from "
                            "lote_teste) v\n/* Clausula WHERE */\n/* Clausula ORDER BY */\n"
                            "ORDER BY \"nome\""));
    q.open();
    QueryTableModel model;
    model.setQuery(&q);
    std::unique_ptr<TF_Consult_Form5> form(createForm<TF_Consult_Form5>());
    auto* grid = new QTableView(form.get());
    grid->setModel(&model);
    form->CliqueTitulo(grid, 0);
    QCOMPARE(q.sql().last(), QStringLiteral("ORDER BY \"Lote \"\"A\"\"\""));
    // The marker that was already there is reused, not added a second time.
    QCOMPARE(q.sql().count(QStringLiteral("/* Clausula WHERE */")), 1);
    QVERIFY(q.active());
    QCOMPARE(column(model, 0), QStringList({"007", "123"}));
}

// When the sorted statement cannot run, the error goes to the application handler, the new ORDER
// BY line stays in the text and the query is left closed.
void tst_ConsultForm::failingSortKeepsItsLines() {
    KORVA_SCRATCH_DATABASE(s);
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    db.adoptHandle(s.db());
    Query q(db);
    // A statement that takes no ORDER BY at its end.
    q.setSql(QStringList{QStringLiteral("select codigo from lote_teste"),
                         QStringLiteral("/* Clausula WHERE */"), QStringLiteral("limit 1"),
                         QStringLiteral("/* Clausula ORDER BY */")});
    // Without a sort the statement is valid, so it opens here; the ORDER BY that the click adds
    // lands after "limit 1", where neither backend accepts it.
    q.open();
    QueryTableModel model;
    model.setQuery(&q);
    std::unique_ptr<TF_Consult_Form5> form(createForm<TF_Consult_Form5>());
    auto* grid = new QTableView(form.get());
    grid->setModel(&model);
    // Must be installed before the guarded call, which hands the exception to the application
    // handler.
    const ExceptionRecorder errors;
    guard(form.get(), [&] { form->CliqueTitulo(grid, 0); });
    QCOMPARE(errors.reports.size(), size_t(1));
    QCOMPARE(q.sql().last(), QStringLiteral("ORDER BY \"codigo\""));
    // The four lines given above plus the ORDER BY that failed.
    QCOMPARE(q.sql().size(), 5);
    QVERIFY(!q.active());
}

void tst_ConsultForm::dialogOpensWithExcelAndAnEmptyPath() {
    std::unique_ptr<TF_RelatorioExportar> d(createForm<TF_RelatorioExportar>());
    // Chosen before show(), so the check below reads the item that is selected once the dialog is
    // up.
    d->cxComboFormaExportar->setCurrentIndex(1);
    d->show();
    QCOMPARE(d->windowTitle(), QStringLiteral("Exportar"));
    QCOMPARE(d->cxComboFormaExportar->currentText(), QStringLiteral("Excel"));
    QVERIFY(d->caminho->text().isEmpty());
    // The ampersand makes Alt+A the button's key, which everyActionFromTheKeyboard() presses.
    QCOMPARE(d->B_Localiza->text(), QStringLiteral("S&alvar"));
    QVERIFY(d->printForm());
    // The global follows the dialog's print form: set while the dialog lives and null again once
    // it is destroyed, as checked after the reset.
    QCOMPARE(F_Print_Form5, d->printForm());
    d.reset();
    QCOMPARE(F_Print_Form5, nullptr);
}

void tst_ConsultForm::emptyPathIsRefused() {
    std::unique_ptr<TF_RelatorioExportar> d(createForm<TF_RelatorioExportar>());
    d->show();
    // The focus check at the end needs an active window, since focusWidget() is null without one.
    QVERIFY(QTest::qWaitForWindowActive(d.get()));
    // Puts the focus somewhere else first, so that finding it on the path field afterwards shows
    // that the refusal moved it.
    d->cxComboFormaExportar->setFocus();
    // Answers the message with OK without showing it; a real modal box would block the click
    // below.
    const MessageBoxRecorder boxes;
    d->B_Localiza->click();
    QCOMPARE(boxes.requests.size(), size_t(1));
    QCOMPARE(boxes.requests[0].type, MessageType::Information);
    QCOMPARE(boxes.requests[0].text,
             QStringLiteral("Não foi informado o caminho para salvar o arquivo. Por favor, "
                            "verifique!"));
    QCOMPARE(QApplication::focusWidget(), d->caminho);
    QVERIFY(QDir(m_dir.path()).isEmpty());
}

// Each row gives a format, the path typed and the one file name expected on disk. PDF adds its
// ending whatever the path has, while Excel adds none.
void tst_ConsultForm::pathByFormat_data() {
    QTest::addColumn<QString>("format"); // typed into the combo box
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("PDF appends .pdf") << "PDF"
                                      << "relatorio"
                                      << "relatorio.pdf";
    QTest::newRow("PDF appends .pdf to any ending") << "PDF"
                                                    << "relatorio.xlsx"
                                                    << "relatorio.xlsx.pdf";
    QTest::newRow("a typed text that is no item is PDF") << "Planilha"
                                                         << "lotes"
                                                         << "lotes.pdf";
    QTest::newRow("Excel keeps the path as typed") << "Excel"
                                                   << "planilha"
                                                   << "planilha";
}

void tst_ConsultForm::pathByFormat() {
    QFETCH(QString, format);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    // The path rules do not depend on the backend, so SQLite alone is enough and no backend rows
    // are needed.
    korva::test::ScratchDatabase s(Backend::SQLite);
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(kLotsSql);
    q.open();
    // A single column N with one row, the field that the sample report prints.
    korva::report::MemoryPipeline rows({QStringLiteral("N")}, {{1}});
    const Relatorio report = sampleReport(rows, QStringLiteral("N"));

    // A fresh directory for each data row, so that the listing below shows only this export's
    // output.
    QTemporaryDir dir;
    std::unique_ptr<TF_RelatorioExportar> d(createForm<TF_RelatorioExportar>());
    // The dialog gets both sources because the rows cover both formats; the Excel export also
    // works with the query alone, as oneDialogSharesOneWorkbook() shows.
    d->Q_Registro = &q;
    d->ppRelatorio = &report;
    d->show();
    // Sets the text and not an index, so that "Planilha", which is no item, can be entered too.
    d->cxComboFormaExportar->setCurrentText(format);
    d->caminho->setText(dir.filePath(typed));
    const MessageBoxRecorder boxes(QMessageBox::No);
    const ExceptionRecorder errors;
    d->B_Localiza->click();
    // Comparing the texts and not just a count puts the message of an unexpected error into the
    // test output.
    QCOMPARE(errors.texts(), QStringList());
    // Compares the complete listing, so a second file or a different ending fails as well as a
    // missing file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
    const QByteArray bytes = fileBytes(dir.filePath(written));
    if (written.endsWith(u".pdf")) {
        // The signature that opens every PDF file.
        QVERIFY(bytes.startsWith("%PDF-"));
    } else {
        // Here the file has no ending at all, yet its content must still be a workbook.
        const XlsxProbe x(dir.filePath(written));
        QVERIFY2(x.isValid(), qPrintable(x.error()));
        QCOMPARE(x.sheetNames().first(), QStringLiteral("Relatório"));
    }
    QVERIFY(d->isVisible()); // the dialog stays open
}

void tst_ConsultForm::oneDialogSharesOneWorkbook() {
    korva::test::ScratchDatabase s(Backend::SQLite);
    QVERIFY_THROWS_NO_EXCEPTION(createLots(s));
    Database db;
    db.adoptHandle(s.db());
    Query q(db);
    q.setSql(kLotsSql);
    q.open();
    QTemporaryDir dir;
    const MessageBoxRecorder boxes(QMessageBox::No);
    // Both rounds write to the same path. If the workbook lived longer than its dialog, or the
    // file on disk were extended, the second round would find more sheets than the first.
    for (int opening = 0; opening < 2; ++opening) {
        std::unique_ptr<TF_RelatorioExportar> d(createForm<TF_RelatorioExportar>());
        d->Q_Registro = &q;
        d->show();
        // No format is chosen, so this relies on the dialog opening with Excel; PDF would have
        // written a.xlsx.pdf.
        d->caminho->setText(dir.filePath(QStringLiteral("a.xlsx")));
        d->B_Localiza->click();
        // Opens the query again so that the second export starts from an active one.
        q.open();
        d->B_Localiza->click();
        // Two exports of one dialog: the second workbook has one more empty sheet; a new
        // dialog starts again.
        QCOMPARE(XlsxProbe(dir.filePath(QStringLiteral("a.xlsx"))).sheetNames(),
                 QStringList({"Relatório", "Sheet2", "Sheet3"}));
        q.open();
    }
}

// The slots defined below still belong to this program: the main function and the generated code
// need only the class declaration above.
QTEST_MAIN(tst_ConsultForm)
#include "tst_consultform.moc"

// A clerk without a mouse reaches every action of the dialog: "Salvar" and "Sair" by keys of
// their own (the captions keep their texts; "Salvar" underlines its first letter that "Sair"
// does not take), and the folder button in the tab order after the path.
void tst_ConsultForm::everyActionFromTheKeyboard() {
    std::unique_ptr<TF_RelatorioExportar> d(createForm<TF_RelatorioExportar>());
    d->show();
    // Mnemonics and Tab reach the dialog only while its window is active.
    QVERIFY(QTest::qWaitForWindowActive(d.get()));
    // The caption is compared without its ampersand, because only the mnemonic may differ from the
    // plain word.
    QCOMPARE(QString(d->B_Localiza->text()).remove(u'&'), QStringLiteral("Salvar"));
    QCOMPARE(d->B_Sair->text(), QStringLiteral("&Sair"));

    d->caminho->setFocus();
    QTest::keyClick(d->caminho, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d->b_arquivo);

    const MessageBoxRecorder boxes;
    // A mnemonic presses its button as a click does, once the press has shown.
    QTest::keyClick(d->caminho, Qt::Key_A, Qt::AltModifier);
    // Waits in the event loop, since the click comes a moment after the key.
    QTRY_COMPARE(boxes.requests.size(), size_t(1)); // "Salvar" ran: the path is empty
    QVERIFY(d->isVisible());
    // "Sair" owns S, so this must close the dialog and not run "Salvar" again; the unchanged count
    // of one box below confirms it.
    QTest::keyClick(d->caminho, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(!d->isVisible());
    QCOMPARE(boxes.requests.size(), size_t(1));
}

// "Localizar" shows its hint only when the form shows hints, which it does not by default;
// the other tool bar buttons always show theirs.
void tst_ConsultForm::localizarHintOnlyWhenTheFormShowsHints_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("formHints");
    // Empty when no hint may appear.
    QTest::addColumn<QString>("shown");
    QTest::newRow("Localizar, the form's hints off")
        << QStringLiteral("B_Localiza") << false << QString();
    QTest::newRow("Localizar, the form's hints on")
        << QStringLiteral("B_Localiza") << true << QStringLiteral("Localiza um registro");
    QTest::newRow("Detalhes, the form's hints off")
        << QStringLiteral("b_detalhe") << false
        << QStringLiteral("Exibir detalhes do item selecionado");
    QTest::newRow("Sair, the form's hints off")
        << QStringLiteral("B_Sair") << false << QStringLiteral("Fechar a janela");
}

void tst_ConsultForm::localizarHintOnlyWhenTheFormShowsHints() {
    QFETCH(QString, button);
    QFETCH(bool, formHints);
    QFETCH(QString, shown);
    std::unique_ptr<TF_Consult_Form5> form(createForm<TF_Consult_Form5>());
    // Checks the default before the row's own setting replaces it.
    QVERIFY(!form->showHint());
    form->setShowHint(formHints);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Found by object name, which the data rows give as text.
    auto* target = form->findChild<ToolBarButton*>(button);
    QVERIFY(target);
    QToolTip::hideText();
    // hideText() takes effect after a short delay, so this waits until a hint left from an earlier
    // row is gone; otherwise its text could be read as this row's.
    QTRY_VERIFY(!QToolTip::isVisible());
    const QPoint at = target->rect().center();
    // Sending the help event directly skips the hover delay and does not depend on where the mouse
    // is. It carries the position both in the button and on the screen.
    QHelpEvent hover(QEvent::ToolTip, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &hover);
    // No visible hint counts as an empty text, which lets one comparison serve the rows with and
    // without a hint.
    QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), shown);
    QToolTip::hideText();
}
