// The spreadsheet module behind XlsxWorkbook: loaded by the first workbook from where it is
// installed, and when it is missing or is not the module, an XlsxError saying so in
// Portuguese.

#include <forms/XlsxWorkbook.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <ModuleTests.h>

using korva::forms::XlsxError;
using korva::forms::XlsxWorkbook;

class tst_XlsxModule : public QObject {
    Q_OBJECT

private:
    QByteArray m_module; // where the test run says the module is
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() {
        m_module = qgetenv("KORVA_XLSX_MODULE");
        QVERIFY2(!m_module.isEmpty(), "KORVA_XLSX_MODULE names the built module");
        QVERIFY(m_dir.isValid());
    }
    void cleanup() { qputenv("KORVA_XLSX_MODULE", m_module); }

    // Runs before any workbook has loaded the module: each case leaves it unloaded.
    void unusableModuleIsAnXlsxError_data() {
        korva::test::addUnusableModuleRows(QStringLiteral("de planilhas"),
                                           QStringLiteral("libkorva_xlsx.so"), m_dir.path(),
                                           QStringLiteral(KORVA_FOREIGN_MODULE));
    }
    void unusableModuleIsAnXlsxError() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        qputenv("KORVA_XLSX_MODULE", QFile::encodeName(file));
        try {
            XlsxWorkbook workbook;
            QFAIL("a workbook was started without the module");
        } catch (const XlsxError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(message), e.what());
        }
        QVERIFY(!korva::test::libraryMapped("libxlsxwriter"));
    }

    // The writer comes in with the first workbook, not before.
    void firstWorkbookLoadsTheModule() {
        QVERIFY(!korva::test::libraryMapped("libxlsxwriter"));
        XlsxWorkbook workbook;
        QVERIFY(korva::test::libraryMapped("libxlsxwriter"));
        const int sheet = workbook.addSheet(QStringLiteral("Lotes"));
        workbook.writeText(sheet, 0, 0, QStringLiteral("Lote"));
        workbook.writeNumber(sheet, 1, 0, 12);
        QVERIFY(workbook.finish().startsWith("PK"));
        XlsxWorkbook second;
        QVERIFY_THROWS_EXCEPTION(XlsxError, second.addSheet(QStringLiteral("[inválido]")));
    }
};

QTEST_GUILESS_MAIN(tst_XlsxModule)
#include "tst_xlsxmodule.moc"
