// Merging the report's PDF files: pages in the order given, errors reaching the caller,
// and the result read back from the written file.

#include "shell/U_KORVA.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace korva::shell;

class tst_PdfMerge : public QObject {
    Q_OBJECT

private:
    // Shared by the whole class, so inputs with the same name would overwrite each other. It holds
    // the inputs only: MesclarPdf writes elsewhere, and each test removes its own result.
    QTemporaryDir m_dir;

    // A PDF whose pages carry the given marks as text.
    QString makePdf(const QString& name, const QStringList& pageMarks) {
        const QString path = m_dir.filePath(name);
        QPdfWriter writer(path);
        // At 300 dots per inch the text below starts one inch from the left of the drawing area,
        // with its baseline two inches down.
        writer.setResolution(300);
        QPainter painter(&writer);
        for (int i = 0; i < pageMarks.size(); ++i) {
            // The writer opens with its first page ready, so two marks need a single newPage().
            if (i > 0)
                writer.newPage();
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
            painter.drawText(QPointF(300, 600), pageMarks.at(i));
        }
        // Ending the painter completes the document, so the path returned names a finished file.
        painter.end();
        return path;
    }

    // Gives the text of one page, counted from 1: -f and -l name the same page, and "-" sends the
    // text to standard output. A failure comes back as text, so the comparison that fails shows
    // the reason. The trim also removes the form feed that pdftotext puts after a page.
    static QString pageText(const QString& pdf, int page) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                 QString::number(page), pdf, QStringLiteral("-")});
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            return QStringLiteral("<pdftotext failed: %1>")
                .arg(QString::fromLocal8Bit(p.readAllStandardError()));
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The lines pdfinfo prints. When it fails there is nothing useful in them, so pageCount()
    // gives -1 and hasProducer() gives false.
    static QStringList info(const QString& pdf) {
        QProcess p;
        p.start(QStringLiteral("pdfinfo"), {pdf});
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    }

    static int pageCount(const QString& pdf) {
        for (const QString& line : info(pdf))
            if (line.startsWith(QLatin1String("Pages:")))
                return line.section(u':', 1).trimmed().toInt();
        return -1;
    }

    static bool hasProducer(const QString& pdf) {
        const QStringList lines = info(pdf);
        return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith(QLatin1String("Producer:"));
        });
    }

private Q_SLOTS:
    // A failure here stops the whole class, so a missing tool is reported once and not in every
    // case.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // poppler-utils comes with the project's dependencies; without it nothing is checked.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "pdftotext (poppler-utils) is missing: run scripts/install-deps.sh");
    }

    void pagesComeInTheOrderGiven() {
        const QString front = makePdf(QStringLiteral("relatorio.pdf"),
                                      {QStringLiteral("FRENTE-1"), QStringLiteral("FRENTE-2")});
        const QString back = makePdf(QStringLiteral("verso.pdf"), {QStringLiteral("VERSO-1")});
        const QString extra = makePdf(QStringLiteral("extra.pdf"), {QStringLiteral("EXTRA-1")});

        // The order differs from that in which the files were made, and the two-page file is in
        // the middle, so neither creation order nor one page per file would give the sequence 1 +
        // 2 + 1 checked below.
        const QString out = MesclarPdf({back, front, extra}, QStringLiteral("merge-order.pdf"));
        QVERIFY(QFile::exists(out));
        // absolutePath() leaves the file name out, so "korva-" has to be in the directory.
        QVERIFY2(QFileInfo(out).absolutePath().contains(QLatin1String("korva-")), qPrintable(out));
        QCOMPARE(pageCount(out), 4);
        QCOMPARE(pageText(out, 1), QStringLiteral("VERSO-1"));
        QCOMPARE(pageText(out, 2), QStringLiteral("FRENTE-1"));
        QCOMPARE(pageText(out, 3), QStringLiteral("FRENTE-2"));
        QCOMPARE(pageText(out, 4), QStringLiteral("EXTRA-1"));
        // The result is a document of its own: none of the inputs' information (the first
        // input's least of all, whose file the merge starts from).
        QVERIFY(hasProducer(back));
        // The check on the input just above gives this one its meaning: the producer was there to
        // be carried over.
        QVERIFY(!hasProducer(out));
        QFile::remove(out);
    }

    // An encrypted document (one that opens without a password) merges like any other,
    // first or not, and the result is not encrypted.
    void encryptedInputMerges_data() {
        QTest::addColumn<bool>("encryptedFirst");
        QTest::newRow("first") << true;
        QTest::newRow("second") << false;
    }

    void encryptedInputMerges() {
        QFETCH(bool, encryptedFirst);
        const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
        QVERIFY2(!qpdf.isEmpty(), "qpdf is missing: run scripts/install-deps.sh");
        const QString plain = makePdf(QStringLiteral("plain.pdf"), {QStringLiteral("ABERTO-1")});
        const QString source =
            makePdf(QStringLiteral("to-lock.pdf"), {QStringLiteral("FECHADO-1")});
        const QString locked = m_dir.filePath(QStringLiteral("locked.pdf"));
        QProcess encrypt;
        // qpdf takes the user password, the owner password and the key length, "--" ends the
        // encryption options, and the source and the result follow.
        encrypt.start(qpdf, {QStringLiteral("--encrypt"), QString(), QStringLiteral("dono"),
                             QStringLiteral("256"), QStringLiteral("--"), source, locked});
        QVERIFY(encrypt.waitForFinished(20000));
        QCOMPARE(encrypt.exitCode(), 0);
        // Proves that the input really is encrypted, or the test would pass on two plain files.
        // With no "Encrypted:" line the joined text is empty and the check fails.
        QVERIFY(info(locked)
                    .filter(QStringLiteral("Encrypted:"))
                    .join(QString())
                    .contains(QLatin1String("yes")));

        const QStringList inputs =
            encryptedFirst ? QStringList{locked, plain} : QStringList{plain, locked};
        const QString out = MesclarPdf(inputs, QStringLiteral("merge-locked.pdf"));
        QCOMPARE(pageCount(out), 2);
        // The marks follow the order of the inputs, so each row expects them the other way round.
        QCOMPARE(pageText(out, 1),
                 encryptedFirst ? QStringLiteral("FECHADO-1") : QStringLiteral("ABERTO-1"));
        QCOMPARE(pageText(out, 2),
                 encryptedFirst ? QStringLiteral("ABERTO-1") : QStringLiteral("FECHADO-1"));
        QVERIFY(info(out)
                    .filter(QStringLiteral("Encrypted:"))
                    .join(QString())
                    .contains(QLatin1String("no")));
        QFile::remove(out);
    }

    void sameInputGivesSameBytes() {
        const QString a = makePdf(QStringLiteral("a.pdf"), {QStringLiteral("A")});
        const QString b = makePdf(QStringLiteral("b.pdf"), {QStringLiteral("B")});
        QFile first(MesclarPdf({a, b}, QStringLiteral("merge-det.pdf")));
        QVERIFY(first.open(QIODevice::ReadOnly));
        // Read before the second merge, which writes to the same name. A time stamp or a random
        // identifier in the output would make the two differ.
        const QByteArray bytes1 = first.readAll();
        first.close();
        QFile second(MesclarPdf({a, b}, QStringLiteral("merge-det.pdf")));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), bytes1);
        second.remove();
    }

    void brokenInputReachesCallerAndKeepsOldOutput() {
        // A previous good result must survive a failed merge untouched.
        const QString a = makePdf(QStringLiteral("good.pdf"), {QStringLiteral("BOM")});
        const QString out = MesclarPdf({a}, QStringLiteral("merge-fail.pdf"));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The bytes of the good result, kept to compare once all the failing merges below have
        // run.
        const QByteArray before = f.readAll();
        f.close();

        const QString broken = m_dir.filePath(QStringLiteral("broken.pdf"));
        QFile b(broken);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write("this is not a PDF");
        b.close();
        // The merge library's errors arrive as the library's own error, in Portuguese.
        QVERIFY_THROWS_EXCEPTION(korva::shell::PdfMergeError,
                                 MesclarPdf({a, broken}, QStringLiteral("merge-fail.pdf")));
        // A missing file gives the same error type as a damaged one, so callers need a single
        // handler.
        QVERIFY_THROWS_EXCEPTION(korva::shell::PdfMergeError,
                                 MesclarPdf({m_dir.filePath(QStringLiteral("missing.pdf"))},
                                            QStringLiteral("merge-fail.pdf")));
        // The overload for documents held in memory. Even a single one is checked, not handed back
        // as it came.
        QVERIFY_THROWS_EXCEPTION(korva::shell::PdfMergeError,
                                 MesclarPdf(QList<QByteArray>{QByteArray("not a PDF")}));
        QVERIFY_THROWS_EXCEPTION(
            korva::shell::PdfMergeError,
            MesclarPdf(QList<QByteArray>{QByteArray("not a PDF"), QByteArray("%PDF-1.4")}));
        // Opened anew by its path, so it reads whatever file stands there after the failures.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.remove();
    }
};

// Drawing text into the PDFs uses fonts, which need a QGuiApplication; the guiless main would not
// provide one.
QTEST_MAIN(tst_PdfMerge)
#include "tst_pdfmerge.moc"
