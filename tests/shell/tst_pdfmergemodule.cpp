// The merge module behind MesclarPdf: loaded on the first merge from where it is installed,
// and when it is missing or is not the module, a merge error saying so in Portuguese.

#include "shell/U_KORVA.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <ModuleTests.h>

using namespace korva::shell;

namespace {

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

} // namespace

class tst_PdfMergeModule : public QObject {
    Q_OBJECT

private:
    QByteArray m_module; // where the test run says the module is
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() {
        m_module = qgetenv("KORVA_PDFMERGE_MODULE");
        QVERIFY2(!m_module.isEmpty(), "KORVA_PDFMERGE_MODULE names the built module");
        QVERIFY(m_dir.isValid());
    }
    void cleanup() { qputenv("KORVA_PDFMERGE_MODULE", m_module); }

    // Runs before any merge has loaded the module: each case leaves it unloaded.
    void unusableModuleIsAMergeError_data() {
        korva::test::addUnusableModuleRows(QStringLiteral("de união de PDF"),
                                           QStringLiteral("libkorva_pdfmerge.so"), m_dir.path(),
                                           QStringLiteral(KORVA_NOT_THE_MODULE));
    }
    void unusableModuleIsAMergeError() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        qputenv("KORVA_PDFMERGE_MODULE", QFile::encodeName(file));
        const QByteArray pdf = onePagePdf(QStringLiteral("A"));
        try {
            MesclarPdf(QList<QByteArray>{pdf});
            QFAIL("the merge ran without its module");
        } catch (const PdfMergeError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(message), e.what());
        }
        // The file variant goes through the same module.
        const QString input = m_dir.filePath(QStringLiteral("a.pdf"));
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pdf);
        f.close();
        QVERIFY_THROWS_EXCEPTION(PdfMergeError,
                                 MesclarPdf({input}, QStringLiteral("out.pdf"), m_dir.path()));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("out.pdf"))));
    }

    // The merge library comes in with the first merge, not before; a failed attempt does not
    // stop a later one once the module is there.
    void firstMergeLoadsTheModule() {
        QVERIFY(!korva::test::libraryMapped("libqpdf"));
        const QList<QByteArray> documents{onePagePdf(QStringLiteral("A")),
                                          onePagePdf(QStringLiteral("B"))};
        const QByteArray merged = MesclarPdf(documents);
        QVERIFY(merged.startsWith("%PDF-"));
        QVERIFY(korva::test::libraryMapped("libqpdf"));
        QCOMPARE(MesclarPdf(documents), merged);
    }
};

QTEST_MAIN(tst_PdfMergeModule)
#include "tst_pdfmergemodule.moc"
