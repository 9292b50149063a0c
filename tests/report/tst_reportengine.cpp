// The report engine's layout and pagination, read back from the PDF it writes: which
// bands print on which page, growing and fixed bands, texts fitted to their boxes (the room
// beside a box, a smaller size, the error past the smallest), hidden elements, field texts,
// fonts that are not there, and the pipeline over a database query.

#include "PdfProbe.h"
#include "TestBackends.h"
#include "db/Database.h"
#include "db/Query.h"
#include "report/Output.h"

#include <QTemporaryDir>
#include <QTest>

using namespace korva::report;
using korva::test::PdfProbe;

// The data tables below carry an Element as a column, which QTest stores through Qt's meta-type
// system. The macro specialises a template, so it has to stand at global scope, outside the
// namespaces.
Q_DECLARE_METATYPE(korva::report::Element)

namespace {

FontStyle arial10() {
    // Sets only family and size and leaves the other members at their defaults. The tests that
    // look for shrinking compare against this 10 pt.
    FontStyle f;
    f.family = QStringLiteral("Arial");
    f.pointSize = 10;
    return f;
}

// A page 100 by 60 mm with 5 mm margins: header 10, footer 5, so 35 mm of body: a group
// header (5) and three rows (10 each) fill it exactly.
Layout smallLayout() {
    // Tests take a copy and change single fields, so the numbers here are what their expected page
    // texts rest on. Adding 1 mm to a band moves page breaks in many of them.
    Layout l;
    l.pageSize = QSizeF(100, 60);
    l.margins = QMarginsF(5, 5, 5, 5);
    l.pageHeader.height = 10;
    l.pageHeader.add(Element::label(QStringLiteral("HDR"), 0, 0, 20, 5, arial10()));
    l.pageHeader.add(Element::pageNumber(30, 0, 10, 5, arial10()));
    GroupLevel g;
    // Groups break on G, but the header prints GH, so the page text shows a header as "gA" and
    // cannot confuse it with a row.
    g.breakField = QStringLiteral("G");
    g.header.height = 5;
    g.header.add(Element::dataField(QStringLiteral("GH"), 0, 0, 30, 5, arial10()));
    l.groups.append(g);
    l.detail.height = 10;
    l.detail.add(Element::dataField(QStringLiteral("N"), 0, 0, 30, 5, arial10()));
    // After a group header and three rows nothing is left of the 35 mm, so even this 5 mm band has
    // to go to another page; after two rows 10 mm remain and it fits.
    l.summary.height = 5;
    l.summary.add(Element::label(QStringLiteral("SUM"), 0, 0, 20, 5, arial10()));
    l.pageFooter.height = 5;
    l.pageFooter.add(Element::label(QStringLiteral("FTR"), 0, 0, 20, 5, arial10()));
    return l;
}

// Rows "r1", "r2", ... whose groups are the letters of groups ("AAB": two in A, one in B).
MemoryPipeline groupedRows(const QString& groups) {
    // "AB" gives the rows {A, gA, r1} and {B, gB, r2}. Row numbers run on across groups, so a row
    // that is lost, repeated or moved shows up in the expected text.
    QList<QVariantList> rows;
    for (qsizetype i = 0; i < groups.size(); ++i)
        rows.append(QVariantList{QString(groups.at(i)), QString(u'g' + groups.at(i)),
                                 QStringLiteral("r%1").arg(i + 1)});
    return MemoryPipeline({QStringLiteral("G"), QStringLiteral("GH"), QStringLiteral("N")}, rows);
}

FontStyle verdana8Bold() {
    // The members are initialised by position, so reordering the flags in FontStyle would change
    // this font without a compile error.
    return FontStyle{QStringLiteral("Verdana"), 8, true, false, false};
}

// A report of one row whose detail holds one element; the row's field T holds `value`.
Layout oneElement(const Element& element) {
    // There are no page header, footer or groups, so the detail band starts at the margins: an
    // element's place on the page is 5 mm plus its own left and top.
    Layout l;
    l.pageSize = QSizeF(100, 60);
    l.margins = QMarginsF(5, 5, 5, 5);
    l.detail.height = 20;
    l.detail.add(element);
    return l;
}
MemoryPipeline oneValue(const QString& value) {
    // The single column is called T, the field name that most elements given to oneElement() read.
    return MemoryPipeline({QStringLiteral("T")}, {{value}});
}

// The text operations of a page.
QList<DrawOp> textOps(const RenderedDocument& doc, int page = 0) {
    // Returns copies of the operations, so a caller may pass a temporary document, as
    // textOps(render(...)) does, and still use the list after the document is gone.
    QList<DrawOp> ops;
    for (const DrawOp& op : doc.pages.at(page).ops)
        if (op.kind == DrawOp::Kind::Text)
            ops << op;
    return ops;
}

// Every page's words in order from top to bottom, left to right, pages joined by " | ".
QString pagesText(const QString& pdf) {
    PdfProbe probe(pdf);
    QStringList pages;
    // The probe counts pages from 1, while RenderedDocument::pages, used by textOps(), is indexed
    // from 0.
    for (int p = 1; p <= probe.pageCount(); ++p) {
        QList<korva::test::PdfWord> words = probe.words(p);
        std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
            // Tops that differ by up to 0.5 mm count as the same line, and the left edge then
            // decides. Words of one printed line need not have exactly equal tops.
            if (std::abs(a.box.top() - b.box.top()) > 0.5)
                return a.box.top() < b.box.top();
            return a.box.left() < b.box.left();
        });
        QStringList texts;
        for (const auto& w : words)
            texts << w.text;
        pages << texts.join(u' ');
    }
    return pages.join(QLatin1String(" | "));
}

} // namespace

// The tests look at the result in two ways: through the draw operations of a RenderedDocument,
// which give exact sizes and frames, and through the words read back from the written PDF, which
// show what really reaches the page. A slot with a _data twin runs once for each row of that
// table.
class tst_ReportEngine : public QObject {
    Q_OBJECT

private:
    // Holds the written PDFs for as long as the test object lives, and is removed with it.
    QTemporaryDir m_dir;

    QString write(const Layout& layout, DataPipeline& data, const QString& name) {
        // A data-driven test passes the same name for each of its rows, so each run replaces the
        // file of the run before; read it before writing again.
        const QString path = m_dir.filePath(name);
        writePdf(render(layout, data), path);
        return path;
    }

private Q_SLOTS:
    // QTest runs this before the other tests and skips them when it fails, so write() can count on
    // the directory being there.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void pagination_data() {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("expected");
        // The expected strings have the form pagesText() gives: words by line, then from left to
        // right, with " | " between pages.
        QTest::newRow("no rows: header and footer only") << ""
                                                         << "HDR 1 FTR";
        QTest::newRow("one row") << "A"
                                 << "HDR 1 gA r1 SUM FTR";
        // The group header and three rows take 5 + 30 = 35 mm, the whole body. The group's header
        // is not repeated on page 2, because no row follows there.
        QTest::newRow("summary that does not fit goes alone to the next page")
            << "AAA"
            << "HDR 1 gA r1 r2 r3 FTR | HDR 2 SUM FTR";
        // Page 2 holds 5 + 20 + 5 = 30 mm: the repeated header, two rows and the summary.
        QTest::newRow("a group continuing on a new page repeats its header")
            << "AAAAA"
            << "HDR 1 gA r1 r2 r3 FTR | HDR 2 gA r4 r5 SUM FTR";
        // Both reasons for a header, a new page and a new group, meet at r4. Only gB may print:
        // neither gA again nor gB twice.
        QTest::newRow("a group starting on a new page prints its header once")
            << "AAAB"
            << "HDR 1 gA r1 r2 r3 FTR | HDR 2 gB r4 SUM FTR";
        // After gA and two rows, 25 of the 35 mm are used. The 5 mm header gB would fit in the
        // remaining 10 mm, but not together with its 10 mm row, so both move to page 2.
        QTest::newRow("a group header is kept with its first row")
            << "AABB"
            << "HDR 1 gA r1 r2 FTR | HDR 2 gB r3 r4 SUM FTR";
        // The second A is a new group, since a change from the previous row is what counts, not
        // whether the value was seen before. Two headers and two rows use 30 mm; the 5 mm left
        // would hold a header exactly, but not its row.
        QTest::newRow("interleaved values give a header at every change")
            << "ABA"
            << "HDR 1 gA r1 gB r2 FTR | HDR 2 gA r3 SUM FTR";
        QTest::newRow("three pages count from 1")
            << "AAAAAAAA"
            << "HDR 1 gA r1 r2 r3 FTR | HDR 2 gA r4 r5 r6 FTR | HDR 3 gA r7 r8 SUM FTR";
    }
    void pagination() {
        QFETCH(QString, groups);
        QFETCH(QString, expected);
        MemoryPipeline data = groupedRows(groups);
        QCOMPARE(pagesText(write(smallLayout(), data, QStringLiteral("pages.pdf"))), expected);
    }

    void pageHeaderReadsTheFirstRowOfItsPage() {
        Layout l = smallLayout();
        l.pageHeader.add(Element::dataField(QStringLiteral("N"), 50, 0, 30, 5, arial10()));
        l.pageFooter.add(Element::dataField(QStringLiteral("N"), 50, 0, 30, 5, arial10()));
        MemoryPipeline data = groupedRows(QStringLiteral("AAAA"));
        // The same field gives different rows in the two bands: the page header prints the first
        // row of its page (r1, r4), the page footer the last one (r3, r4). The footer must
        // therefore not read the row that caused the page break, which would give r4 on page 1.
        QCOMPARE(pagesText(write(l, data, QStringLiteral("rowfields.pdf"))),
                 QStringLiteral("HDR 1 r1 gA r1 r2 r3 FTR r3 | HDR 2 r4 gA r4 SUM FTR r4"));
    }

    void growingDetailPushesTheNextRow() {
        Layout l = smallLayout();
        l.groups.clear();
        // Both flags are set here: canGrow on the band and stretch on the element. The 20 mm wide
        // memo then wraps downwards past its 5 mm height.
        l.detail.canGrow = true;
        Element memo = Element::memo(QStringLiteral("N"), 0, 0, 20, 5, arial10());
        memo.stretch = true;
        l.detail.elements = {memo};
        MemoryPipeline data({QStringLiteral("N")}, {{QStringLiteral("one two three four five six")},
                                                    {QStringLiteral("next")}});
        const PdfProbe probe(write(l, data, QStringLiteral("grow.pdf")));
        // The detail band starts at 15 mm (5 mm margin and 10 mm header). An ungrown 10 mm band
        // would put the second row at 25 mm, so that is where the search for "next" is aimed.
        const auto first = probe.findNear(1, QStringLiteral("one"), {5, 15});
        const auto next = probe.findNear(1, QStringLiteral("next"), {5, 25});
        // Guards the uses of next-> below, which need a found word.
        QVERIFY(first && next);
        QCOMPARE(probe.find(1, QStringLiteral("five")).size(), 1); // nothing cut off
        int lines = 0;
        double lastTop = -1;
        for (const auto& w : probe.words(1)) {
            if (w.text == QLatin1String("HDR") || w.text == QLatin1String("next"))
                continue;
            // A top more than 1 mm below the last one starts a new line; words level with the
            // second row or below it are left out. lastTop ends as the top of the last line above
            // that row.
            if (w.box.top() > lastTop + 1 && w.box.top() < next->top()) {
                ++lines;
                lastTop = w.box.top();
            }
        }
        QVERIFY2(lines >= 3, qPrintable(probe.pageText(1)));
        // The next row starts where the grown band ends: right under the last line.
        QVERIFY2(next->top() > lastTop + 3.5 && next->top() < lastTop + 4.5,
                 qPrintable(QStringLiteral("%1 %2").arg(next->top()).arg(lastTop)));
        // It grows rather than getting smaller.
        for (const DrawOp& op : textOps(render(l, data)))
            QCOMPARE(op.font.pointSize, 10.0);
    }

    void fixedBandMakesWrappedTextSmallerRatherThanLeaveLinesOut() {
        Layout l = smallLayout();
        l.groups.clear();
        // Neither canGrow nor stretch is set, so the same text as in the growing test has to fit a
        // box 20 by 9 mm inside a band that stays 10 mm high.
        l.detail.elements = {Element::memo(QStringLiteral("N"), 0, 0, 20, 9, arial10())};
        MemoryPipeline data({QStringLiteral("N")}, {{QStringLiteral("one two three four five six")},
                                                    {QStringLiteral("next")}});
        const RenderedDocument doc = render(l, data);
        QStringList lines;
        for (const DrawOp& op : textOps(doc)) {
            // Skips the texts of the other bands and of the second row, which keep their 10 pt;
            // what remains are the lines of the wrapped text.
            if (QStringList{"HDR", "1", "next", "SUM", "FTR"}.contains(op.text))
                continue;
            lines << op.text;
            QVERIFY2(op.font.pointSize < 10 && op.font.pointSize >= kMinimumPointSize,
                     qPrintable(QString::number(op.font.pointSize)));
            QVERIFY(op.advance <= 20.01);
        }
        // Joining the lines with spaces gives back the whole value, so no word was dropped, split
        // or moved to another place.
        QCOMPARE(lines.join(u' '), QStringLiteral("one two three four five six"));

        const QString path = m_dir.filePath(QStringLiteral("fixed.pdf"));
        writePdf(doc, path);
        const PdfProbe probe(path);
        for (const char* word : {"one", "two", "three", "four", "five", "six"}) {
            const auto box = probe.findNear(1, QLatin1String(word), {5, 15});
            QVERIFY2(box, word);
            // Within the box: 5 to 25 mm across, 15 to 24 mm down the page.
            QVERIFY2(box->left() > 4.95 && box->right() < 25.05 && box->bottom() < 24.1,
                     qPrintable(QStringLiteral("%1 at %2, %3 to %4, %5")
                                    .arg(QLatin1String(word))
                                    .arg(box->left())
                                    .arg(box->top())
                                    .arg(box->right())
                                    .arg(box->bottom())));
        }
        const auto next = probe.findNear(1, QStringLiteral("next"), {5, 25});
        QVERIFY(next);
        // 5 mm margin + 10 mm header + 10 mm band = 25 mm: the first row's band kept its height.
        QVERIFY(std::abs(next->top() - 25.0) < 0.2);
    }

    // A text wider than its box prints whole, in the largest size (in tenths of a point) at
    // which it fits: no glyph past the box's sides, none cut off.
    void textWiderThanItsBoxPrintsWholeAndSmaller_data() {
        QTest::addColumn<Element>("element");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        const FontStyle arial7{QStringLiteral("Arial"), 7, false, false, false};
        QTest::newRow("a right-aligned total of six digits")
            << Element::dataField(QStringLiteral("T"), 10, 2, 9.0, 3.7, verdana8Bold(),
                                  HAlign::Right)
            << "115796"
            << "115796";
        QTest::newRow("a centred number")
            << Element::dataField(QStringLiteral("T"), 10, 2, 6.3, 4.2, arial7, HAlign::Centre)
            << "123456"
            << "123456";
        // The box is high enough for a second line of small text, yet the word has to stay in one
        // piece: the test expects a single text operation, so it must shrink rather than break.
        Element wrapped = Element::dataField(QStringLiteral("T"), 10, 2, 8.0, 8.2, arial7);
        wrapped.wordWrap = true;
        QTest::newRow("a wrapped field of one long word") << wrapped << "B-123456"
                                                          << "B-123456";
        QTest::newRow("a label") << Element::label(QStringLiteral("SUBTOTAIS =>"), 10, 2, 15.0, 4.2,
                                                   arial10())
                                 << ""
                                 << "SUBTOTAIS =>";
        QTest::newRow("a page number") << Element::pageNumber(10, 2, 1.5, 4.0, arial10()) << ""
                                       << "1";
        // Turned by 270 degrees, the text runs along the box's height, so 9 mm is the length it
        // has to fit, not the 4.8 mm width.
        Element turned = Element::label(QStringLiteral("MACHOS"), 10, 2, 4.8, 9.0,
                                        FontStyle{QStringLiteral("Arial"), 8, true, false, false},
                                        HAlign::Centre);
        turned.rotation = 270;
        QTest::newRow("a text turned by 270 degrees") << turned << ""
                                                      << "MACHOS";
    }
    void textWiderThanItsBoxPrintsWholeAndSmaller() {
        QFETCH(Element, element);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        // Labels and page numbers do not read this value; their rows carry one only to fill the
        // column.
        MemoryPipeline data = oneValue(value);
        const RenderedDocument doc = render(oneElement(element), data);
        const QList<DrawOp> ops = textOps(doc);
        QCOMPARE(ops.size(), 1);
        const DrawOp& op = ops.first();
        QCOMPARE(op.text, shown);
        const double frame = element.rotation == 270 ? element.height : element.width;
        const double size = op.font.pointSize;
        // The upper bound shows that the text did shrink, the lower one that it stayed legible.
        QVERIFY2(size < element.font.pointSize && size >= kMinimumPointSize,
                 qPrintable(QString::number(size)));
        QVERIFY2(op.advance <= frame + 0.01, qPrintable(QString::number(op.advance)));
        // The largest such size: a tenth of a point more would not fit.
        QVERIFY2(op.advance * (size + 0.1) / size > frame - 0.01,
                 qPrintable(QStringLiteral("%1 pt, %2 mm").arg(size).arg(op.advance)));
        // These elements have no room beside them, so the line's frame is the box itself, measured
        // from the box's own start.
        QCOMPARE(op.left, 0.0);
        QCOMPARE(op.right, frame);
        QVERIFY(!op.clip);

        const QString path = m_dir.filePath(QStringLiteral("smaller.pdf"));
        writePdf(doc, path);
        const PdfProbe probe(path);
        // Spaces are removed on both sides, so the comparison does not depend on how the probe
        // splits the text into words.
        QCOMPARE(probe.pageText(1).remove(u' '), QString(shown).remove(u' '));
        // Only upright texts are searched for by position; the sides checked here are those of a
        // horizontal line.
        if (element.rotation == 0) {
            const QList<QRectF> found = probe.find(1, shown);
            QCOMPARE(found.size(), 1);
            const double left = 5 + element.left;
            QVERIFY2(found.first().left() > left - 0.05 &&
                         found.first().right() < left + element.width + 0.05,
                     qPrintable(QStringLiteral("%1 to %2 mm, the box %3 to %4 mm")
                                    .arg(found.first().left())
                                    .arg(found.first().right())
                                    .arg(left)
                                    .arg(left + element.width)));
        }
    }

    // Room beside a box: a wider text takes it at its own size, keeping its alignment as far
    // as the room allows, and is made smaller only when the room is not enough.
    void roomBesideTheBoxIsTakenBeforeTheTextIsMadeSmaller_data() {
        // The alignment travels as an int and is cast back to HAlign where the element is built.
        QTest::addColumn<int>("align");
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("after");
        QTest::addColumn<QString>("anchor"); // which edge stands where
        QTest::addColumn<double>("at");      // mm along the box's frame
        QTest::addColumn<bool>("smaller");
        const int left = int(HAlign::Left), right = int(HAlign::Right),
                  centre = int(HAlign::Centre);
        // The text is 2.8 mm wider than its box. With the end kept at 9 mm it starts at -2.8 mm,
        // inside the 3 mm before the box.
        QTest::newRow("right-aligned keeps its end")
            << right << 3.0 << 1.0 << "end" << 9.0 << false;
        QTest::newRow("left-aligned keeps its start")
            << left << 0.0 << 3.0 << "start" << 0.0 << false;
        // Starting at 0 it would end at 11.8 mm, but box and room end at 9 + 1 = 10 mm. The line
        // is moved back until it ends there and starts at -1.8 mm.
        QTest::newRow("left-aligned moves back into the room before")
            << left << 3.0 << 1.0 << "end" << 10.0 << false;
        // The excess is shared, 1.4 mm on each side, so the middle stays at 9 / 2 = 4.5 mm.
        QTest::newRow("centred keeps its middle")
            << centre << 3.0 << 3.0 << "middle" << 4.5 << false;
        // Box and room make 1 + 9 + 0.5 = 10.5 mm, less than 11.8 mm, so the size drops to about
        // 7.1 pt. That still does not fit with its end at 9 mm, so the line starts at the very
        // beginning of the room, at -1 mm.
        QTest::newRow("too little room: smaller, over box and room")
            << right << 1.0 << 0.5 << "start" << -1.0 << true;
    }
    void roomBesideTheBoxIsTakenBeforeTheTextIsMadeSmaller() {
        QFETCH(int, align);
        QFETCH(double, before);
        QFETCH(double, after);
        QFETCH(QString, anchor);
        QFETCH(double, at);
        QFETCH(bool, smaller);
        // "115796" in Verdana 8 bold is 11.8 mm wide; the box is 9 mm.
        Element e =
            Element::dataField(QStringLiteral("T"), 20, 2, 9.0, 3.7, verdana8Bold(), HAlign(align));
        e.roomBefore = before;
        e.roomAfter = after;
        MemoryPipeline data = oneValue(QStringLiteral("115796"));
        const RenderedDocument doc = render(oneElement(e), data);
        const QList<DrawOp> ops = textOps(doc);
        QCOMPARE(ops.size(), 1);
        const DrawOp& op = ops.first();
        QCOMPARE(op.font.pointSize < 8, smaller);
        // Once a line uses the room, its frame is narrowed to the line's own width, so left and
        // right are where the glyphs stand and the alignment has no slack to act on.
        QVERIFY2(std::abs(op.right - op.left - op.advance) < 0.001, "the frame is not the line's");
        // The line may leave the box, but not the room given on either side.
        QVERIFY(op.left >= -before - 0.001 && op.right <= 9.0 + after + 0.011);
        const double edge = anchor == QLatin1String("start") ? op.left
                            : anchor == QLatin1String("end") ? op.right
                                                             : (op.left + op.right) / 2;
        QVERIFY2(std::abs(edge - at) < 0.02,
                 qPrintable(QStringLiteral("%1 at %2 mm").arg(anchor).arg(edge)));

        const QString path = m_dir.filePath(QStringLiteral("room.pdf"));
        writePdf(doc, path);
        const PdfProbe probe(path);
        const QList<QRectF> found = probe.find(1, QStringLiteral("115796"));
        QCOMPARE(found.size(), 1);
        // Left and right of the operation count from the box, which stands at 5 mm margin + 20 mm
        // = 25 mm on the page. This ties the operation's numbers to what the PDF shows.
        QVERIFY2(std::abs(found.first().left() - (25 + op.left)) < 0.1 &&
                     std::abs(found.first().right() - (25 + op.right)) < 0.1,
                 qPrintable(QStringLiteral("%1 to %2 mm")
                                .arg(found.first().left())
                                .arg(found.first().right())));
    }

    // A line made smaller stands on the baseline of its own size, level with its
    // neighbours.
    void aSmallerLineKeepsItsBaseline() {
        Layout l = oneElement(Element::dataField(QStringLiteral("T"), 20, 2, 9.0, 3.7,
                                                 verdana8Bold(), HAlign::Right));
        // The same value at the same top and height, but in 30 mm, where its 11.8 mm fit at full
        // size. This is the neighbour to compare with.
        l.detail.add(Element::dataField(QStringLiteral("T"), 40, 2, 30.0, 3.7, verdana8Bold(),
                                        HAlign::Right));
        MemoryPipeline data = oneValue(QStringLiteral("115796"));
        const QList<DrawOp> ops = textOps(render(l, data));
        QCOMPARE(ops.size(), 2);
        QVERIFY(ops.at(0).font.pointSize < 8);
        QCOMPARE(ops.at(1).font.pointSize, 8.0);
        QCOMPARE(ops.at(0).baseline, ops.at(1).baseline);
    }

    // Past the smallest legible size the report stops, and says which field and value.
    void textThatFitsAtNoLegibleSizeIsAnErrorNamingIt_data() {
        QTest::addColumn<Element>("element");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("named");
        // Nine digits at 8 pt need about 17.7 mm, so 3 mm would take a size below 1.4 pt.
        QTest::newRow("a number") << Element::dataField(QStringLiteral("QUANTIDADE_MACHO_TOTAL"),
                                                        10, 2, 3.0, 3.7, verdana8Bold(),
                                                        HAlign::Right)
                                  << "123456789"
                                  << QStringList{"QUANTIDADE_MACHO_TOTAL", "123456789"};
        QTest::newRow("a label") << Element::label(QStringLiteral("SUBTOTAIS =>"), 10, 2, 5.0, 4.2,
                                                   arial10())
                                 << "" << QStringList{"SUBTOTAIS =>"};
        // Here it is the height that runs out: thirty codes wrapped at 20 mm do not fit in 6 mm.
        // The message has to quote at least the beginning of the value, enough to recognise it.
        QTest::newRow("a wrapped text in a fixed band")
            << Element::memo(QStringLiteral("ATESTADO_SANITARIO"), 10, 2, 20.0, 6.0, arial10())
            << QStringList(30, QStringLiteral("A-123456")).join(QLatin1String(", "))
            << QStringList{"ATESTADO_SANITARIO", "A-123456, A-123456"};
        Element small = Element::dataField(QStringLiteral("T"), 10, 2, 1.0, 3.7, arial10());
        small.font.pointSize = 4;
        QTest::newRow("a text already under the smallest size")
            << small << "12345" << QStringList{"T", "12345"};
    }
    void textThatFitsAtNoLegibleSizeIsAnErrorNamingIt() {
        QFETCH(Element, element);
        QFETCH(QString, value);
        QFETCH(QStringList, named);
        Layout l = oneElement(element);
        // The column is named after the element's field, so the field is found and the error can
        // only come from the text not fitting. A label has no field; T just gives the pipeline a
        // column.
        MemoryPipeline data({element.field.isEmpty() ? QStringLiteral("T") : element.field},
                            {{value}});
        try {
            render(l, data);
            QFAIL("no ReportError");
        } catch (const ReportError& e) {
            // The type of the error is not enough: the message must contain both the field, or the
            // label's text, and the value, so that a user can find the record.
            for (const QString& name : named)
                QVERIFY2(e.message().contains(name), qPrintable(e.message()));
        }
    }

    void hiddenElementsDoNotPrint() {
        Layout l = smallLayout();
        // Visibility is set by element name, so the element needs one first.
        l.detail.elements.first().name = QStringLiteral("rowNumber");
        l.setVisible(QStringLiteral("rowNumber"), false);
        QVERIFY(!l.isVisible(QStringLiteral("rowNumber")));
        MemoryPipeline data = groupedRows(QStringLiteral("AB"));
        // Both rows are still laid out and their group headers print; only the text of the hidden
        // element is missing. With the rows at full height the body is exactly full: 5 + 10 + 5 +
        // 10 + 5 = 35 mm.
        QCOMPARE(pagesText(write(l, data, QStringLiteral("hidden.pdf"))),
                 QStringLiteral("HDR 1 gA gB SUM FTR"));
        // A name that no element has is refused, so a misspelt one cannot go unnoticed.
        QVERIFY_THROWS_EXCEPTION(ReportError, l.setVisible(QStringLiteral("noSuchName"), false));
    }

    void displayText_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << QVariant() << QString();
        // A QVariant that has the type QString but no value, unlike the untyped one above; both
        // print as nothing.
        QTest::newRow("null text") << QVariant(QMetaType::fromType<QString>()) << QString();
        // Whole doubles print without decimals or a thousands separator; fractions use a decimal
        // comma, with up to 15 significant digits in the row for 1/3.
        QTest::newRow("integral double") << QVariant(1500.0) << "1500";
        QTest::newRow("negative integral double") << QVariant(-3.0) << "-3";
        QTest::newRow("fraction") << QVariant(2.5) << "2,5";
        QTest::newRow("long fraction") << QVariant(1.0 / 3.0) << "0,333333333333333";
        QTest::newRow("integer, no grouping") << QVariant(qint64(1234567)) << "1234567";
        // Day before month: 5 March gives 05/03.
        QTest::newRow("date") << QVariant(QDate(2024, 3, 5)) << "05/03/2024";
        // A time of exactly midnight is taken as a plain date and left out, so a real 00:00:00
        // does not print either.
        QTest::newRow("date-time at midnight")
            << QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0))) << "05/03/2024";
        QTest::newRow("date-time")
            << QVariant(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))) << "05/03/2024 07:08:09";
        QTest::newRow("text as it comes")
            << QVariant(QStringLiteral("  Fazenda  Boa ")) << "  Fazenda  Boa ";
    }
    void displayText() {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(korva::report::displayText(value), expected);
    }

    void missingFontsAreErrors_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("mappedTo");
        QTest::newRow("family without a mapping") << "Comic Sans MS" << QString();
        QTest::newRow("mapped family not installed") << "Arial"
                                                     << "Korva No Such Font";
    }
    void missingFontsAreErrors() {
        QFETCH(QString, family);
        QFETCH(QString, mappedTo);
        Layout l = smallLayout();
        l.detail.elements.first().font.family = family;
        RenderOptions options;
        // Without an entry the render runs on its default options, in which this family has no
        // mapping. With one, the entry replaces the family Arial is normally drawn with.
        if (!mappedTo.isEmpty())
            options.fontFamilies.insert(family, mappedTo);
        MemoryPipeline data = groupedRows(QStringLiteral("A"));
        try {
            render(l, data, options);
            QFAIL("no ReportError");
        } catch (const ReportError& e) {
            // The error names the font that could not be had: the layout's own family when nothing
            // is mapped to it, otherwise the family it was mapped to.
            QVERIFY2(e.message().contains(mappedTo.isEmpty() ? family : mappedTo),
                     qPrintable(e.message()));
        }
    }

    void unknownFieldIsAnError() {
        Layout l = smallLayout();
        // The pipeline has only the columns G, GH and N. A misspelt field has to stop the report
        // instead of printing as blank.
        l.detail.elements.first().field = QStringLiteral("NO_SUCH_FIELD");
        MemoryPipeline data = groupedRows(QStringLiteral("A"));
        QVERIFY_THROWS_EXCEPTION(ReportError, render(l, data));
    }

    void bandTallerThanThePageIsAnError() {
        Layout l = smallLayout();
        // One millimetre more than the 35 mm body. Such a band fits on no page, so moving it to a
        // new one could never end.
        l.detail.height = 36;
        MemoryPipeline data = groupedRows(QStringLiteral("A"));
        QVERIFY_THROWS_EXCEPTION(ReportError, render(l, data));
    }

    void queryPipelineReadsTheQuery() {
        korva::test::ScratchDatabase scratch(korva::db::Backend::SQLite);
        QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
        korva::db::Database database(QStringLiteral("tst_reportengine_db"));
        database.adoptHandle(scratch.db());
        korva::db::Query query(database);
        // The column names come from the first select and are in lower case, while the layout asks
        // for G, GH and N, so fields are found regardless of case.
        query.setSql(QStringLiteral("select 'A' as g, 'gA' as gh, 'r1' as n union all "
                                    "select 'A', 'gA', null union all "
                                    "select 'B', 'gB', 'r3'"));
        query.open();
        QueryPipeline data(query);
        // The row with the null prints nothing but still takes its 10 mm: gA and two rows use 25
        // mm, and gB with r3 no longer fits. Were that row skipped, everything would fill exactly
        // one page.
        QCOMPARE(pagesText(write(smallLayout(), data, QStringLiteral("query.pdf"))),
                 QStringLiteral("HDR 1 gA r1 FTR | HDR 2 gB r3 SUM FTR"));
        // Goes back to the first row after the render has read to the end, so the error below is
        // about the unknown name and not about a missing row.
        data.first();
        QVERIFY_THROWS_EXCEPTION(ReportError, data.value(QStringLiteral("NOPE")));
        // The query is closed while its connection is still attached; only then is the handle
        // taken from the Database again. The scratch database is declared first and so is
        // destroyed last.
        query.close();
        database.releaseHandle();
    }
};

// The class is declared in a .cpp, so its moc output has to be included after it; without that its
// meta-object is undefined and the program does not link.
QTEST_MAIN(tst_ReportEngine)
#include "tst_reportengine.moc"
