// The report engine's layout and pagination, read back from the PDF it writes: which
// bands print on which page, growing and fixed bands, hidden elements, field texts, fonts
// that are not there, and the pipeline over a database query.

#include "PdfProbe.h"
#include "TestBackends.h"
#include "db/Database.h"
#include "db/Query.h"
#include "report/Output.h"

#include <QTemporaryDir>
#include <QTest>

using namespace korva::report;
using korva::test::PdfProbe;

namespace {

FontSpec arial10() {
    FontSpec f;
    f.family = QStringLiteral("Arial");
    f.pointSize = 10;
    return f;
}

// A page 100 by 60 mm with 5 mm margins: header 10, footer 5, so 35 mm of body: a group
// header (5) and three rows (10 each) fill it exactly.
Layout smallLayout() {
    Layout l;
    l.pageSize = QSizeF(100, 60);
    l.margins = QMarginsF(5, 5, 5, 5);
    l.pageHeader.height = 10;
    l.pageHeader.add(Element::label(QStringLiteral("HDR"), 0, 0, 20, 5, arial10()));
    l.pageHeader.add(Element::pageNumber(30, 0, 10, 5, arial10()));
    GroupLevel g;
    g.breakField = QStringLiteral("G");
    g.header.height = 5;
    g.header.add(Element::dataField(QStringLiteral("GH"), 0, 0, 30, 5, arial10()));
    l.groups.append(g);
    l.detail.height = 10;
    l.detail.add(Element::dataField(QStringLiteral("N"), 0, 0, 30, 5, arial10()));
    l.summary.height = 5;
    l.summary.add(Element::label(QStringLiteral("SUM"), 0, 0, 20, 5, arial10()));
    l.pageFooter.height = 5;
    l.pageFooter.add(Element::label(QStringLiteral("FTR"), 0, 0, 20, 5, arial10()));
    return l;
}

// Rows "r1", "r2", ... whose groups are the letters of groups ("AAB": two in A, one in B).
MemoryPipeline groupedRows(const QString& groups) {
    QList<QVariantList> rows;
    for (qsizetype i = 0; i < groups.size(); ++i)
        rows.append(QVariantList{QString(groups.at(i)), QString(u'g' + groups.at(i)),
                                 QStringLiteral("r%1").arg(i + 1)});
    return MemoryPipeline({QStringLiteral("G"), QStringLiteral("GH"), QStringLiteral("N")}, rows);
}

// Every page's words in order from top to bottom, left to right, pages joined by " | ".
QString pagesText(const QString& pdf) {
    PdfProbe probe(pdf);
    QStringList pages;
    for (int p = 1; p <= probe.pageCount(); ++p) {
        QList<korva::test::PdfWord> words = probe.words(p);
        std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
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

class tst_ReportEngine : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const Layout& layout, DataPipeline& data, const QString& name) {
        const QString path = m_dir.filePath(name);
        writePdf(render(layout, data), path);
        return path;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void pagination_data() {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no rows: header and footer only") << ""
                                                         << "HDR 1 FTR";
        QTest::newRow("one row") << "A"
                                 << "HDR 1 gA r1 SUM FTR";
        QTest::newRow("summary that does not fit goes alone to the next page")
            << "AAA"
            << "HDR 1 gA r1 r2 r3 FTR | HDR 2 SUM FTR";
        QTest::newRow("a group continuing on a new page repeats its header")
            << "AAAAA"
            << "HDR 1 gA r1 r2 r3 FTR | HDR 2 gA r4 r5 SUM FTR";
        QTest::newRow("a group starting on a new page prints its header once")
            << "AAAB"
            << "HDR 1 gA r1 r2 r3 FTR | HDR 2 gB r4 SUM FTR";
        QTest::newRow("a group header is kept with its first row")
            << "AABB"
            << "HDR 1 gA r1 r2 FTR | HDR 2 gB r3 r4 SUM FTR";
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
        QCOMPARE(pagesText(write(l, data, QStringLiteral("rowfields.pdf"))),
                 QStringLiteral("HDR 1 r1 gA r1 r2 r3 FTR r3 | HDR 2 r4 gA r4 SUM FTR r4"));
    }

    void growingDetailPushesTheNextRow() {
        Layout l = smallLayout();
        l.groups.clear();
        l.detail.canGrow = true;
        Element memo = Element::memo(QStringLiteral("N"), 0, 0, 20, 5, arial10());
        memo.stretch = true;
        l.detail.elements = {memo};
        MemoryPipeline data({QStringLiteral("N")}, {{QStringLiteral("one two three four five six")},
                                                    {QStringLiteral("next")}});
        const PdfProbe probe(write(l, data, QStringLiteral("grow.pdf")));
        const auto first = probe.findNear(1, QStringLiteral("one"), {5, 15});
        const auto next = probe.findNear(1, QStringLiteral("next"), {5, 25});
        QVERIFY(first && next);
        QCOMPARE(probe.find(1, QStringLiteral("five")).size(), 1); // nothing cut off
        int lines = 0;
        double lastTop = -1;
        for (const auto& w : probe.words(1)) {
            if (w.text == QLatin1String("HDR") || w.text == QLatin1String("next"))
                continue;
            if (w.box.top() > lastTop + 1 && w.box.top() < next->top()) {
                ++lines;
                lastTop = w.box.top();
            }
        }
        QVERIFY2(lines >= 3, qPrintable(probe.pageText(1)));
        // The next row starts where the grown band ends: right under the last line.
        QVERIFY2(next->top() > lastTop + 3.5 && next->top() < lastTop + 4.5,
                 qPrintable(QStringLiteral("%1 %2").arg(next->top()).arg(lastTop)));
    }

    void fixedBandDropsLinesThatDoNotFit() {
        Layout l = smallLayout();
        l.groups.clear();
        l.detail.elements = {Element::memo(QStringLiteral("N"), 0, 0, 20, 9, arial10())};
        MemoryPipeline data({QStringLiteral("N")}, {{QStringLiteral("one two three four five six")},
                                                    {QStringLiteral("next")}});
        const PdfProbe probe(write(l, data, QStringLiteral("fixed.pdf")));
        QCOMPARE(probe.find(1, QStringLiteral("one")).size(), 1);
        QCOMPARE(probe.find(1, QStringLiteral("six")).size(), 0);
        const auto next = probe.findNear(1, QStringLiteral("next"), {5, 25});
        QVERIFY(next);
        QVERIFY(std::abs(next->top() - 25.0) < 0.2);
    }

    void hiddenElementsDoNotPrint() {
        Layout l = smallLayout();
        l.detail.elements.first().name = QStringLiteral("rowNumber");
        l.setVisible(QStringLiteral("rowNumber"), false);
        QVERIFY(!l.isVisible(QStringLiteral("rowNumber")));
        MemoryPipeline data = groupedRows(QStringLiteral("AB"));
        QCOMPARE(pagesText(write(l, data, QStringLiteral("hidden.pdf"))),
                 QStringLiteral("HDR 1 gA gB SUM FTR"));
        QVERIFY_THROWS_EXCEPTION(ReportError, l.setVisible(QStringLiteral("noSuchName"), false));
    }

    void displayText_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << QVariant() << QString();
        QTest::newRow("null text") << QVariant(QMetaType::fromType<QString>()) << QString();
        QTest::newRow("integral double") << QVariant(1500.0) << "1500";
        QTest::newRow("negative integral double") << QVariant(-3.0) << "-3";
        QTest::newRow("fraction") << QVariant(2.5) << "2,5";
        QTest::newRow("long fraction") << QVariant(1.0 / 3.0) << "0,333333333333333";
        QTest::newRow("integer, no grouping") << QVariant(qint64(1234567)) << "1234567";
        QTest::newRow("date") << QVariant(QDate(2024, 3, 5)) << "05/03/2024";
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
        if (!mappedTo.isEmpty())
            options.fontFamilies.insert(family, mappedTo);
        MemoryPipeline data = groupedRows(QStringLiteral("A"));
        try {
            render(l, data, options);
            QFAIL("no ReportError");
        } catch (const ReportError& e) {
            QVERIFY2(e.message().contains(mappedTo.isEmpty() ? family : mappedTo),
                     qPrintable(e.message()));
        }
    }

    void unknownFieldIsAnError() {
        Layout l = smallLayout();
        l.detail.elements.first().field = QStringLiteral("NO_SUCH_FIELD");
        MemoryPipeline data = groupedRows(QStringLiteral("A"));
        QVERIFY_THROWS_EXCEPTION(ReportError, render(l, data));
    }

    void bandTallerThanThePageIsAnError() {
        Layout l = smallLayout();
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
        query.setSql(QStringLiteral("select 'A' as g, 'gA' as gh, 'r1' as n union all "
                                    "select 'A', 'gA', null union all "
                                    "select 'B', 'gB', 'r3'"));
        query.open();
        QueryPipeline data(query);
        QCOMPARE(pagesText(write(smallLayout(), data, QStringLiteral("query.pdf"))),
                 QStringLiteral("HDR 1 gA r1 FTR | HDR 2 gB r3 SUM FTR"));
        data.first();
        QVERIFY_THROWS_EXCEPTION(ReportError, data.value(QStringLiteral("NOPE")));
        query.close();
        database.releaseHandle();
    }
};

QTEST_MAIN(tst_ReportEngine)
#include "tst_reportengine.moc"
