// The private modules, one row each: the spreadsheet module behind XlsxWorkbook, the print
// module behind Printer and the merge module behind MesclarPdf. Each is loaded by its first
// use from where it is installed, brings in its system library then and not before, and when
// it is missing or is not the module, its first use fails with the module's own error saying
// so in Portuguese. This program does not link the system libraries: they come in with the
// modules.

#include <forms/XlsxWorkbook.h>
#include <report/Printer.h>
#include <report/ReportError.h>
#include <shell/U_KORVA.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using korva::forms::XlsxError;
using korva::forms::XlsxWorkbook;
using korva::report::Printer;
using korva::report::ReportError;
using korva::shell::MesclarPdf;
using korva::shell::PdfMergeError;

namespace {

// Whether a library whose file name contains `name` ("libQt6PrintSupport") is among what this
// process has mapped.
bool libraryMapped(const char* name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

QByteArray onePagePdf(const QString& mark) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), mark);
    }
    return bytes;
}

// ------------------------------------------------------------------ the spreadsheet module

std::optional<QString> startWorkbook(const QString&) {
    try {
        XlsxWorkbook workbook;
    } catch (const XlsxError& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

void firstWorkbook(const QString&) {
    XlsxWorkbook workbook;
    QVERIFY(libraryMapped("libxlsxwriter"));
    const int sheet = workbook.addSheet(QStringLiteral("Lotes"));
    workbook.writeText(sheet, 0, 0, QStringLiteral("Lote"));
    workbook.writeNumber(sheet, 1, 0, 12);
    QVERIFY(workbook.finish().startsWith("PK"));
    XlsxWorkbook second;
    QVERIFY_THROWS_EXCEPTION(XlsxError, second.addSheet(QStringLiteral("[inválido]")));
}

// ------------------------------------------------------------------------ the print module

std::optional<QString> makePrinter(const QString&) {
    try {
        Printer printer;
    } catch (const ReportError& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

// The printer's settings go through the module and read back.
void firstPrinter(const QString&) {
    Printer printer;
    QVERIFY(libraryMapped("libQt6PrintSupport"));
    printer.setFromTo(2, 5);
    QCOMPARE(printer.fromPage(), 2);
    QCOMPARE(printer.toPage(), 5);
    QCOMPARE(printer.range(), Printer::Range::All);
}

// ------------------------------------------------------------------------ the merge module

std::optional<QString> mergeOne(const QString&) {
    const QByteArray pdf = onePagePdf(QStringLiteral("A"));
    try {
        MesclarPdf(QList<QByteArray>{pdf});
    } catch (const PdfMergeError& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

// The file variant goes through the same module, and writes nothing.
void mergeFileRefused(const QString& dir) {
    const QString input = dir + QStringLiteral("/a.pdf");
    QFile f(input);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(onePagePdf(QStringLiteral("A")));
    f.close();
    QVERIFY_THROWS_EXCEPTION(PdfMergeError, MesclarPdf({input}, QStringLiteral("out.pdf"), dir));
    QVERIFY(!QFile::exists(dir + QStringLiteral("/out.pdf")));
}

// A failed attempt does not stop a later one once the module is there.
void firstMerge(const QString&) {
    const QList<QByteArray> documents{onePagePdf(QStringLiteral("A")),
                                      onePagePdf(QStringLiteral("B"))};
    const QByteArray merged = MesclarPdf(documents);
    QVERIFY(merged.startsWith("%PDF-"));
    QVERIFY(libraryMapped("libqpdf"));
    QCOMPARE(MesclarPdf(documents), merged);
}

struct PrivateModule {
    const char* row;       // the module in the rows' names
    const char* variable;  // the variable that says where the module is (set by the test run)
    const char* library;   // the system library that the module alone brings in
    const char* component; // the module in the messages
    const char* fileName;
    // The first use as a caller makes it: the module's error text, nothing when it ran.
    std::optional<QString> (*use)(const QString& dir);
    // The other uses that must fail the same way, if any.
    void (*alsoRefused)(const QString& dir);
    // The first use with the module in place, and what it gives.
    void (*firstUse)(const QString& dir);
};

const PrivateModule modules[] = {
    {"spreadsheet", "KORVA_XLSX_MODULE", "libxlsxwriter", "de planilhas", "libkorva_xlsx.so",
     startWorkbook, nullptr, firstWorkbook},
    {"print", "KORVA_PRINT_MODULE", "libQt6PrintSupport", "de impressão", "libkorva_print.so",
     makePrinter, nullptr, firstPrinter},
    {"PDF merge", "KORVA_PDFMERGE_MODULE", "libqpdf", "de união de PDF", "libkorva_pdfmerge.so",
     mergeOne, mergeFileRefused, firstMerge},
};

} // namespace

class tst_PrivateModules : public QObject {
    Q_OBJECT

private:
    QByteArray m_installed[std::size(modules)]; // where the test run says each module is
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() {
        for (std::size_t i = 0; i < std::size(modules); ++i) {
            m_installed[i] = qgetenv(modules[i].variable);
            QVERIFY2(!m_installed[i].isEmpty(), modules[i].variable);
        }
        QVERIFY(m_dir.isValid());
    }
    void cleanup() {
        for (std::size_t i = 0; i < std::size(modules); ++i)
            qputenv(modules[i].variable, m_installed[i]);
    }

    // The ways a module can be unusable: missing, not a library, and another module. Runs
    // before any use has loaded a module: each row leaves its module unloaded.
    void unusableModuleIsItsError_data() {
        QTest::addColumn<int>("module");
        QTest::addColumn<QString>("file");    // what the module's variable is set to
        QTest::addColumn<QString>("message"); // how the error starts
        const QString foreign = QStringLiteral(KORVA_FOREIGN_MODULE);
        for (int i = 0; i < int(std::size(modules)); ++i) {
            const QString component = QString::fromUtf8(modules[i].component);
            const QString fileName = QString::fromUtf8(modules[i].fileName);
            QTest::addRow("%s: missing", modules[i].row)
                << i << m_dir.filePath(fileName)
                << QStringLiteral("O componente %1 (%2) não foi encontrado")
                       .arg(component, fileName);
            QTest::addRow("%s: not a library", modules[i].row)
                << i << QStringLiteral("/etc/hostname")
                << QStringLiteral("O componente %1 não pôde ser carregado (/etc/hostname)")
                       .arg(component);
            QTest::addRow("%s: another module", modules[i].row)
                << i << foreign
                << QStringLiteral("O arquivo %1 não é o componente %2").arg(foreign, component);
        }
    }
    void unusableModuleIsItsError() {
        QFETCH(int, module);
        QFETCH(QString, file);
        QFETCH(QString, message);
        const PrivateModule& m = modules[module];
        qputenv(m.variable, QFile::encodeName(file));
        const std::optional<QString> error = m.use(m_dir.path());
        QVERIFY2(error, "the first use ran without its module");
        QVERIFY2(error->startsWith(message), qPrintable(*error));
        if (m.alsoRefused) {
            m.alsoRefused(m_dir.path());
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(!libraryMapped(m.library));
    }

    // The system library comes in with the first use, not before.
    void firstUseLoadsTheModule_data() {
        QTest::addColumn<int>("module");
        for (int i = 0; i < int(std::size(modules)); ++i)
            QTest::newRow(modules[i].row) << i;
    }
    void firstUseLoadsTheModule() {
        QFETCH(int, module);
        const PrivateModule& m = modules[module];
        QVERIFY(!libraryMapped(m.library));
        m.firstUse(m_dir.path());
    }
};

QTEST_MAIN(tst_PrivateModules)
#include "tst_privatemodules.moc"
