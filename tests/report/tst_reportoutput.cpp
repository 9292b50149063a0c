// The report engine's output devices, read back: texts where their boxes and alignment
// put them, real line widths, the same bytes for the same report, and the printer and the
// preview showing what the PDF shows.

#include "PdfProbe.h"
#include "SampleReport.h"
#include "report/Output.h"
#include "report/PdfWriter_p.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QThread>

#include <climits>
#include <cmath>

using namespace korva::report;
using korva::test::PdfProbe;

namespace {

constexpr double kMargin = 6.35;

// A paint device of 96 dpi that records the texts drawn on it.
class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawLines(const QLineF*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return QPaintEngine::User; }
    QStringList texts;
};

class RecordingDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return 794;
        case PdmHeight:
            return 1123;
        case PdmWidthMM:
            return 210;
        case PdmHeightMM:
            return 297;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }
};

double blankWidthMm(const FontStyle& wanted) {
    QBuffer sink;
    QPdfWriter device(&sink);
    device.setResolution(1440);
    QFont font(defaultFontFamilies().value(wanted.family));
    font.setPointSizeF(wanted.pointSize);
    font.setBold(wanted.bold);
    font.setItalic(wanted.italic);
    return QFontMetricsF(font, &device).horizontalAdvance(u' ') * 25.4 / 1440;
}

// The first string of a page's compressed content stream (a font program's dictionary
// holds more than the filter and length) whose bytes a strict reader would take otherwise
// than written, described; empty when there is none. Within a string only an escaped
// parenthesis, backslash, carriage return or line feed is accepted.
QString strictStringProblem(const QByteArray& pdf) {
    static const QRegularExpression stream(
        QStringLiteral("<<\\s*/Filter /FlateDecode /Length (\\d+) >>\nstream\n"));
    for (auto it = stream.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype length = m.captured(1).toLongLong();
        QByteArray zipped("\x00\x10\x00\x00", 4); // qUncompress's size hint: 1 MiB
        zipped += pdf.mid(m.capturedEnd(), length);
        const QByteArray content = qUncompress(zipped);
        if (content.isEmpty())
            return QStringLiteral("a content stream that does not decompress");
        bool inString = false;
        for (qsizetype i = 0; i < content.size(); ++i) {
            const char c = content.at(i);
            if (!inString) {
                inString = c == '(';
                continue;
            }
            if (c == '\\') {
                ++i;
                continue;
            }
            if (c == ')') {
                inString = false;
                continue;
            }
            if (c == '(' || c == '\r' || c == '\n')
                return QStringLiteral("byte %1 bare in a string at %2 of a content stream")
                    .arg(static_cast<int>(static_cast<unsigned char>(c)))
                    .arg(i);
        }
    }
    return {};
}

} // namespace

class tst_ReportOutput : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void textStandsWhereItsBoxAndAlignmentPutIt_data() {
        QTest::addColumn<int>("align");
        QTest::addColumn<bool>("vCentre");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("bold");
        QTest::newRow("left, top") << int(Qt::AlignLeft) << false << 0 << "Firma:" << 7.0 << true;
        QTest::newRow("right, top") << int(Qt::AlignRight) << false << 0 << "1234" << 8.0 << false;
        QTest::newRow("centred, top")
            << int(Qt::AlignHCenter) << false << 0 << "Nº Lote" << 8.0 << true;
        QTest::newRow("centred both ways")
            << int(Qt::AlignHCenter) << true << 0 << "PECUÁRIA" << 7.0 << true;
        QTest::newRow("left, vertically centred")
            << int(Qt::AlignLeft) << true << 0 << "OBSERVAÇÕES" << 10.0 << true;
        QTest::newRow("leading blanks count")
            << int(Qt::AlignLeft) << false << 0 << "  ( 1 )  Dar o nome" << 8.0 << false;
        QTest::newRow("a trailing blank counts")
            << int(Qt::AlignHCenter) << false << 0 << "ABATE E DE INSPEÇÃO " << 7.0 << true;
        QTest::newRow("turned, centred both ways")
            << int(Qt::AlignHCenter) << true << 270 << "MACHOS" << 8.0 << true;
        QTest::newRow("turned, vertically centred")
            << int(Qt::AlignLeft) << true << 270 << "TP - Viag" << 8.0 << true;
        QTest::newRow("turned, right")
            << int(Qt::AlignRight) << false << 270 << "FEMEAS" << 8.0 << true;
    }
    void textStandsWhereItsBoxAndAlignmentPutIt() {
        QFETCH(int, align);
        QFETCH(bool, vCentre);
        QFETCH(int, rotation);
        QFETCH(QString, text);
        QFETCH(double, size);
        QFETCH(bool, bold);
        const FontStyle font{QStringLiteral("Arial"), size, bold, false, false};
        const QRectF box = rotation ? QRectF(34.7, 39.9, 4.8, 21.7) : QRectF(52.1, 35.7, 45.5, 6.3);
        Layout l;
        l.detail.height = 80;
        Element e = Element::label(text, box.left(), box.top(), box.width(), box.height(), font,
                                   align == Qt::AlignRight     ? HAlign::Right
                                   : align == Qt::AlignHCenter ? HAlign::Centre
                                                               : HAlign::Left);
        e.vCentre = vCentre;
        e.rotation = rotation;
        l.detail.add(e);
        MemoryPipeline one({QStringLiteral("X")}, {QVariantList{1}});
        const QString path = m_dir.filePath(QStringLiteral("placement.pdf"));
        writePdf(render(l, one), path);

        korva::test::Placement expected;
        expected.text = text;
        expected.box = box.translated(kMargin, kMargin);
        expected.align = Qt::Alignment(align) | (vCentre ? Qt::AlignVCenter : Qt::Alignment());
        expected.turned = rotation == 270;
        expected.blankMm = blankWidthMm(font);
        const QString problem = korva::test::checkPlacement(PdfProbe(path), 1, expected);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void linesHaveTheirWidthInPoints() {
        Layout l;
        l.detail.height = 50;
        l.detail.add(Element::hLine(10, 10, 100));
        Element thick = Element::hLine(10, 30, 100);
        thick.penWidth = 2;
        l.detail.add(thick);
        MemoryPipeline one({QStringLiteral("X")}, {QVariantList{1}});
        const QString path = m_dir.filePath(QStringLiteral("lines.pdf"));
        writePdf(render(l, one), path);
        // At 288 dpi a point is 4 pixels: 0.75 pt is 3 pixels, 2 pt is 8; a hairline is 1.
        const int dpi = 288;
        const QImage image = PdfProbe(path).image(1, dpi);
        const auto thickness = [&](double yMm) {
            const int x = static_cast<int>((kMargin + 60) / 25.4 * dpi);
            int dark = 0;
            const int y0 = static_cast<int>((kMargin + yMm - 2) / 25.4 * dpi);
            for (int y = y0; y < y0 + static_cast<int>(4 / 25.4 * dpi); ++y)
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            return dark;
        };
        QVERIFY2(thickness(10) >= 2 && thickness(10) <= 4,
                 qPrintable(QString::number(thickness(10))));
        QVERIFY2(thickness(30) >= 7 && thickness(30) <= 9,
                 qPrintable(QString::number(thickness(30))));
    }

    // The embedded subsets carry every glyph a text needs (accented capitals are built from
    // component glyphs), the text reads back as written (ligatures included), and
    // underlined text gets its line.
    void pdfInkAndTextFollowTheLayout_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("underline");
        QTest::addColumn<QString>("region"); // where ink is looked for
        QTest::addColumn<bool>("inked");
        QTest::newRow("accents above capitals")
            << QStringLiteral("ÉÃÔÇ") << false << QStringLiteral("above") << true;
        QTest::newRow("plain capitals leave it blank")
            << QStringLiteral("EAOC") << false << QStringLiteral("above") << false;
        QTest::newRow("underlined")
            << QStringLiteral("filé fl") << true << QStringLiteral("below") << true;
        QTest::newRow("not underlined")
            << QStringLiteral("ENTRE") << false << QStringLiteral("below") << false;
    }

    void pdfInkAndTextFollowTheLayout() {
        QFETCH(QString, text);
        QFETCH(bool, underline);
        QFETCH(QString, region);
        QFETCH(bool, inked);
        Layout l;
        l.detail.height = 30;
        FontStyle font;
        font.pointSize = 28;
        font.underline = underline;
        l.detail.add(Element::label(text, 10, 10, 150, 15, font));
        MemoryPipeline one({QStringLiteral("X")}, {QVariantList{1}});
        const QString path = m_dir.filePath(QStringLiteral("ink.pdf"));
        writePdf(render(l, one), path);

        const PdfProbe probe(path);
        QCOMPARE(probe.pageText(1), text);
        const QList<QRectF> boxes = probe.find(1, text);
        QCOMPARE(boxes.size(), 1);
        const QRectF box = boxes.first(); // the words' box, from the font's ascent to descent
        const int dpi = 144;
        const QImage image = probe.image(1, dpi);
        // Above: the band over the capitals' tops (cap height is about 70 % of the size);
        // below: a band just under the baseline (none of the texts has a descender).
        const double sizeMm = 28 / 72.0 * 25.4;
        const double baseline = box.bottom() - 0.21 * sizeMm;
        const double capTop = baseline - 0.69 * sizeMm;
        const QRectF band =
            region == QLatin1String("above")
                ? QRectF(box.left(), box.top(), box.width(), capTop - box.top() - 0.3)
                : QRectF(box.left(), baseline + 0.5, box.width(), 2.0);
        int dark = 0;
        for (int y = static_cast<int>(band.top() / 25.4 * dpi);
             y < static_cast<int>(band.bottom() / 25.4 * dpi); ++y)
            for (int x = static_cast<int>(band.left() / 25.4 * dpi);
                 x < static_cast<int>(band.right() / 25.4 * dpi); ++x)
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        QVERIFY2(inked ? dark > 20 : dark == 0,
                 qPrintable(QStringLiteral("%1 dark pixels in the band").arg(dark)));
    }

    // A name of any script reads back whole and composed (NFC) from the PDF's text layer,
    // each character once, however it is drawn: decomposed accents are composed, letters
    // whose marks no precomposed character holds are one glyph and its marks, emoji
    // sequences and flags are several characters to one glyph, characters no installed font
    // has are drawn with the font's empty glyph, and "fi" may be one ligature glyph. Both
    // ways of shaping a line are taken: a short Latin line, and one that must be wrapped.
    void unusualNamesReadBackWholeAndComposed_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("wrapped");
        const auto add = [](const char* row, const QString& name) {
            QTest::addRow("%s", row) << name << false;
            QTest::addRow("%s, wrapped", row) << name << true;
        };
        add("decomposed accents", QStringLiteral("FRIGORI\u0301FICO SA\u0303O JOA\u0303O"));
        add("a letter and marks with no precomposed form",
            QStringLiteral("FAZENDA J\u030C Q\u0323\u0302 x\u0301"));
        add("ligature letters", QStringLiteral("Sítio fino e flor"));
        add("an emoji between letters", QStringLiteral("FAZENDA BOI\U0001F402GORDO"));
        add("an emoji sequence and a flag",
            QStringLiteral("SÍTIO \u2764\uFE0F \U0001F468\u200D\U0001F469\u200D\U0001F467 "
                           "\U0001F1E7\U0001F1F7"));
        add("Chinese and Japanese", QStringLiteral("牧場 山田 草原"));
    }

    void unusualNamesReadBackWholeAndComposed() {
        QFETCH(QString, name);
        QFETCH(bool, wrapped);
        Layout l;
        l.detail.height = 30;
        FontStyle font;
        font.pointSize = 9;
        Element e =
            Element::dataField(QStringLiteral("FAZENDA"), 10, 5, wrapped ? 30 : 180, 20, font);
        e.wordWrap = wrapped;
        l.detail.add(e);
        MemoryPipeline row({QStringLiteral("FAZENDA")}, {QVariantList{name}});
        const QString path = m_dir.filePath(QStringLiteral("names.pdf"));
        writePdf(render(l, row), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString problem = strictStringProblem(file.readAll());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Wrapped lines may break between an emoji and a letter, where no blank stands.
        const auto words = [wrapped](QString text) { return wrapped ? text.remove(u' ') : text; };
        QCOMPARE(words(PdfProbe(path).pageText(1)),
                 words(name.normalized(QString::NormalizationForm_C)));
    }

    // Every printable character of Latin-1 reads back as written: the glyph codes in the
    // page's text include those that must be escaped in a PDF string. A reader that follows
    // the format to the letter finds every string closed where it ends (no bare
    // parenthesis inside) and no bare end of line in it (which it would read as another
    // byte); poppler is lenient about both, so the strings are also checked as they stand.
    void everyPrintableCharacterReadsBack() {
        QString text;
        for (char16_t c = 0x21; c <= 0xFF; ++c)
            if (QChar(c).isPrint() && !QChar(c).isSpace() && c != 0xAD)
                text += QChar(c);
        Layout l;
        l.detail.height = 30;
        FontStyle font;
        font.pointSize = 4; // the whole text fits on the line
        l.detail.add(Element::label(text, 0, 10, 190, 10, font));
        MemoryPipeline one({QStringLiteral("X")}, {QVariantList{1}});
        const QString path = m_dir.filePath(QStringLiteral("characters.pdf"));
        writePdf(render(l, one), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString problem = strictStringProblem(file.readAll());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString back = PdfProbe(path).pageText(1);
        for (qsizetype i = 0; i < std::max(back.size(), text.size()); ++i)
            QVERIFY2(
                back.mid(i, 1) == text.mid(i, 1),
                qPrintable(
                    QStringLiteral("at %1: %2 for %3").arg(i).arg(back.mid(i, 3), text.mid(i, 3))));
    }

    // The writer's rounding of the numbers it writes is std::llround's: halves away from
    // zero, at each value and the doubles next to it.
    void numbersRoundLikeTheCLibrary_data() {
        QTest::addColumn<double>("value");
        for (double v : {0.0, 0.5, 1.5, 2.5, 0.49999999999999994, 1234.5005 * 1000, 0.1 * 3 * 1000,
                         812.3455 * 1000, 4503599627370495.5, 4503599627370496.0, 1e15 + 0.5,
                         9.2e18, 4.9e-324}) {
            QTest::addRow("%.17g", v) << v;
            QTest::addRow("%.17g", -v) << -v;
        }
    }

    void numbersRoundLikeTheCLibrary() {
        QFETCH(double, value);
        double x = value;
        for (int i = 0; i < 4; ++i)
            x = std::nextafter(x, -HUGE_VAL);
        for (int i = 0; i < 9; ++i, x = std::nextafter(x, HUGE_VAL))
            QVERIFY2(korva::report::detail::roundHalfAway(x) == std::llround(x),
                     qPrintable(QString::number(x, 'g', 17)));
    }

    void sameReportGivesTheSameBytes() {
        // Two processes: a different hash seed each, and a different second on the clock.
        QByteArray outputs[2];
        for (int run = 0; run < 2; ++run) {
            if (run > 0)
                QThread::msleep(1100);
            const QString path = m_dir.filePath(QStringLiteral("same-%1.pdf").arg(run));
            QProcess writer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            writer.setProcessEnvironment(env);
            writer.start(QStringLiteral(KORVA_SAMPLE_WRITER), {path});
            QVERIFY(writer.waitForFinished(60000));
            QVERIFY2(writer.exitCode() == 0, writer.readAllStandardError().constData());
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            outputs[run] = file.readAll();
        }
        QVERIFY(outputs[0].size() > 1000);
        QVERIFY2(outputs[0] == outputs[1], "two runs of the same report differ");
        QVERIFY(!outputs[0].contains("/CreationDate"));
        QVERIFY(!outputs[0].contains("/Encrypt"));
        QVERIFY(!outputs[0].contains("/Outlines"));

        const PdfProbe probe(m_dir.filePath(QStringLiteral("same-0.pdf")));
        QVERIFY(probe.pageCount() > 1);
        QStringList names;
        for (const auto& font : probe.fonts()) {
            QVERIFY2(font.embedded, qPrintable(font.name));
            names << font.name;
        }
        names.sort();
        QCOMPARE(names,
                 QStringList({QStringLiteral("DejaVuSans-Bold"), QStringLiteral("LiberationSans"),
                              QStringLiteral("LiberationSans-Bold")}));
    }

    // A line in two fonts (a check mark only the fallback font has) draws its runs in the
    // same order whatever Qt's hash seed, which orders the runs it gives for such a line.
    void lineInTwoFontsGivesTheSameBytesWhateverTheHashSeed() {
        Layout l;
        l.detail.height = 10;
        FontStyle font;
        font.pointSize = 9;
        l.detail.add(Element::dataField(QStringLiteral("T"), 0, 0, 150, 8, font));
        QList<QVariantList> rows;
        for (int i = 0; i < 30; ++i)
            rows << QVariantList{QStringLiteral("Lote %1 \u2713 conferido \u2713 fim").arg(i)};
        QByteArray first;
        for (int run = 0; run < 12; ++run) {
            QHashSeed::resetRandomGlobalSeed();
            MemoryPipeline data({QStringLiteral("T")}, rows);
            const QString path = m_dir.filePath(QStringLiteral("two-fonts-%1.pdf").arg(run));
            writePdf(render(l, data), path);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            if (run == 0) {
                first = file.readAll();
                QVERIFY2(PdfProbe(path).fonts().size() == 2, "the line is not in two fonts");
            } else {
                QVERIFY2(file.readAll() == first,
                         qPrintable(QStringLiteral("run %1 differs from the first").arg(run)));
            }
        }
    }

    void printerPutsTextWhereThePdfDoes() {
        auto data = korva::test::sampleData();
        const RenderedDocument doc = render(korva::test::sampleLayout(), data);
        const QString pdfPath = m_dir.filePath(QStringLiteral("direct.pdf"));
        writePdf(doc, pdfPath);
        const QString printed = m_dir.filePath(QStringLiteral("printed.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        print(doc, printer);

        const PdfProbe direct(pdfPath);
        const PdfProbe viaPrinter(printed);
        QCOMPARE(viaPrinter.pageCount(), direct.pageCount());
        for (int page = 1; page <= direct.pageCount(); ++page) {
            const auto& expected = direct.words(page);
            const auto& actual = viaPrinter.words(page);
            QCOMPARE(actual.size(), expected.size());
            for (qsizetype i = 0; i < expected.size(); ++i) {
                QCOMPARE(actual.at(i).text, expected.at(i).text);
                const QPointF d = actual.at(i).box.topLeft() - expected.at(i).box.topLeft();
                QVERIFY2(std::abs(d.x()) < 0.2 && std::abs(d.y()) < 0.2,
                         qPrintable(QStringLiteral("%1 moved by %2, %3 mm")
                                        .arg(expected.at(i).text)
                                        .arg(d.x())
                                        .arg(d.y())));
            }
        }
    }

    void previewShowsThePdfsLines() {
        // The box is wide enough for the first four words at 96 dpi but not at 1440 dpi,
        // so laying out again on the preview's device would break the lines elsewhere.
        const QString text = QStringLiteral("JOSÉ DA SILVA PEREIRA E FILHOS");
        const FontStyle font{QStringLiteral("Arial"), 7, false, false, false};
        const double width = 28.6;
        {
            QImage probeImage(10, 10, QImage::Format_RGB32);
            probeImage.setDotsPerMeterX(3780);
            probeImage.setDotsPerMeterY(3780);
            QFont qfont(QStringLiteral("Liberation Sans"));
            qfont.setPointSizeF(7);
            QTextLayout direct(text, qfont, &probeImage);
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            direct.setTextOption(option);
            direct.beginLayout();
            QTextLine first = direct.createLine();
            first.setLineWidth(width / 25.4 * 96);
            direct.endLayout();
            QVERIFY2(first.textLength() > QStringLiteral("JOSÉ DA SILVA ").size(),
                     "the fixture no longer wraps differently at 96 dpi");
        }
        Layout l;
        l.detail.height = 20;
        l.detail.add(Element::memo(QStringLiteral("T"), 10, 10, width, 8.2, font));
        MemoryPipeline one({QStringLiteral("T")}, {QVariantList{text}});
        const RenderedDocument doc = render(l, one);
        const QString path = m_dir.filePath(QStringLiteral("lines-pdf.pdf"));
        writePdf(doc, path);

        // The PDF's lines, from the words' vertical positions.
        QStringList pdfLines;
        double lineTop = -100;
        const PdfProbe probe(path);
        for (const auto& w : probe.words(1)) {
            if (std::abs(w.box.top() - lineTop) > 1) {
                pdfLines << w.text;
                lineTop = w.box.top();
            } else {
                pdfLines.last() += u' ' + w.text;
            }
        }
        QCOMPARE(pdfLines, QStringList({QStringLiteral("JOSÉ DA SILVA"),
                                        QStringLiteral("PEREIRA E FILHOS")}));

        RecordingDevice preview;
        QPainter painter(&preview);
        paintPage(doc, 0, painter);
        painter.end();
        QCOMPARE(preview.engine.texts, pdfLines);

        const QList<QImage> images = pageImages(doc, 96);
        QCOMPARE(images.size(), 1);
        QCOMPARE(images.first().size(), QSize(794, 1123));
        // Some ink where the first line is.
        const QImage& image = images.first();
        int dark = 0;
        for (int y = 60; y < 70; ++y)
            for (int x = 63; x < 150; ++x)
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        QVERIFY(dark > 20);
    }

    // A figure made smaller to fit its box shows whole in the preview too, in the same
    // place as in the PDF: the preview draws the size the layout chose, not its own.
    void previewDrawsTheFittedTextWhereThePdfDoes() {
        // "115796" in Verdana 8 bold is 11.8 mm wide; the box is 9 mm.
        const FontStyle font{QStringLiteral("Verdana"), 8, true, false, false};
        Layout l;
        l.detail.height = 20;
        const QRectF box(kMargin + 20, kMargin + 10, 9.0, 3.7);
        l.detail.add(Element::dataField(QStringLiteral("T"), 20, 10, box.width(), box.height(),
                                        font, HAlign::Right));
        MemoryPipeline one({QStringLiteral("T")}, {QVariantList{115796}});
        const RenderedDocument doc = render(l, one);
        const QString path = m_dir.filePath(QStringLiteral("fitted-preview.pdf"));
        writePdf(doc, path);

        RecordingDevice preview;
        QPainter painter(&preview);
        paintPage(doc, 0, painter);
        painter.end();
        QCOMPARE(preview.engine.texts, QStringList{QStringLiteral("115796")});

        // The ink of the figure, across the page's width around the box: from the preview's
        // page image and from the PDF drawn by poppler at the same resolution.
        const int dpi = 150;
        const auto ink = [&box, dpi](const QImage& image) {
            const auto px = [dpi](double mm) { return static_cast<int>(mm / 25.4 * dpi); };
            int first = INT_MAX, last = -1;
            for (int y = px(box.top()); y <= px(box.bottom()); ++y)
                for (int x = px(box.left() - 4); x <= px(box.right() + 4); ++x)
                    if (qGray(image.pixel(x, y)) < 128) {
                        first = std::min(first, x);
                        last = std::max(last, x);
                    }
            return std::pair(first / double(dpi) * 25.4, (last + 1) / double(dpi) * 25.4);
        };
        const auto [previewLeft, previewRight] = ink(pageImages(doc, dpi).first());
        const auto [pdfLeft, pdfRight] = ink(PdfProbe(path).image(1, dpi));
        const QString where = QStringLiteral("preview %1 to %2 mm, PDF %3 to %4 mm, box %5 to %6")
                                  .arg(previewLeft)
                                  .arg(previewRight)
                                  .arg(pdfLeft)
                                  .arg(pdfRight)
                                  .arg(box.left())
                                  .arg(box.right());
        // Inside the box, filling most of it, and where the PDF has it (a pixel either way).
        QVERIFY2(previewLeft >= box.left() && previewRight <= box.right() + 0.2, qPrintable(where));
        QVERIFY2(previewRight - previewLeft > 0.8 * box.width(), qPrintable(where));
        const double pixel = 25.4 / dpi;
        QVERIFY2(std::abs(previewLeft - pdfLeft) <= 1.5 * pixel &&
                     std::abs(previewRight - pdfRight) <= 1.5 * pixel,
                 qPrintable(where));
    }
};

QTEST_MAIN(tst_ReportOutput)
#include "tst_reportoutput.moc"
