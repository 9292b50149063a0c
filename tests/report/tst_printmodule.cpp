// The print module behind Printer: loaded by the first printer from where it is installed,
// and when it is missing or is not the module, a ReportError saying so in Portuguese. This
// program does not link Qt's print support: it comes in with the module.

#include <report/Printer.h>
#include <report/ReportError.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <ModuleTests.h>

using korva::report::Printer;
using korva::report::ReportError;

class tst_PrintModule : public QObject {
    Q_OBJECT

private:
    QByteArray m_module; // where the test run says the module is
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() {
        m_module = qgetenv("KORVA_PRINT_MODULE");
        QVERIFY2(!m_module.isEmpty(), "KORVA_PRINT_MODULE names the built module");
        QVERIFY(m_dir.isValid());
    }
    void cleanup() { qputenv("KORVA_PRINT_MODULE", m_module); }

    // Runs before any printer has loaded the module: each case leaves it unloaded.
    void unusableModuleIsAReportError_data() {
        korva::test::addUnusableModuleRows(QStringLiteral("de impressão"),
                                           QStringLiteral("libkorva_print.so"), m_dir.path(),
                                           QStringLiteral(KORVA_FOREIGN_MODULE));
    }
    void unusableModuleIsAReportError() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        qputenv("KORVA_PRINT_MODULE", QFile::encodeName(file));
        try {
            Printer printer;
            QFAIL("a printer was made without the module");
        } catch (const ReportError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(message), e.what());
        }
        QVERIFY(!korva::test::libraryMapped("libQt6PrintSupport"));
    }

    // Print support comes in with the first printer, not before; the printer's settings go
    // through the module and read back.
    void firstPrinterLoadsTheModule() {
        QVERIFY(!korva::test::libraryMapped("libQt6PrintSupport"));
        Printer printer;
        QVERIFY(korva::test::libraryMapped("libQt6PrintSupport"));
        printer.setFromTo(2, 5);
        QCOMPARE(printer.fromPage(), 2);
        QCOMPARE(printer.toPage(), 5);
        QCOMPARE(printer.range(), Printer::Range::All);
    }
};

QTEST_MAIN(tst_PrintModule)
#include "tst_printmodule.moc"
