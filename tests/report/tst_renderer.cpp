// Laying a report out a few pages at a time: the pages come out the same as render()'s and
// stay as they were when they were complete, only the rows a page needs are read, the page
// count is known only at the end, and an error stops the run for good. Rows handed over by
// another thread while a worker thread lays them out give the same file.

#include "report/Output.h"
#include "report/Render.h"
#include "report/ReportError.h"

#include <QTest>

#include <thread>

using namespace korva::report;

namespace {

FontStyle arial10() {
    FontStyle f;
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
    l.pageHeader.add(Element::dataField(QStringLiteral("N"), 50, 0, 30, 5, arial10()));
    GroupLevel g;
    g.breakField = QStringLiteral("G");
    g.header.height = 5;
    g.header.add(Element::dataField(QStringLiteral("GH"), 0, 0, 30, 5, arial10()));
    g.footer.height = 5;
    g.footer.add(Element::label(QStringLiteral("END"), 0, 0, 20, 5, arial10()));
    l.groups.append(g);
    l.detail.height = 10;
    l.detail.add(Element::dataField(QStringLiteral("N"), 0, 0, 30, 5, arial10()));
    l.summary.height = 5;
    l.summary.add(Element::label(QStringLiteral("SUM"), 0, 0, 20, 5, arial10()));
    l.pageFooter.height = 5;
    l.pageFooter.add(Element::label(QStringLiteral("FTR"), 0, 0, 20, 5, arial10()));
    l.pageFooter.add(Element::dataField(QStringLiteral("N"), 50, 0, 30, 5, arial10()));
    return l;
}

// Counts the rows read past.
class CountingPipeline : public MemoryPipeline {
public:
    using MemoryPipeline::MemoryPipeline;
    void next() override {
        ++reads;
        MemoryPipeline::next();
    }
    int reads = 0;
};

// Rows "r1", "r2", ... whose groups are the letters of groups ("AAB": two in A, one in B).
QStringList columns() {
    return {QStringLiteral("G"), QStringLiteral("GH"), QStringLiteral("N")};
}

QList<QVariantList> rowsOf(const QString& groups) {
    QList<QVariantList> rows;
    for (qsizetype i = 0; i < groups.size(); ++i)
        rows.append(QVariantList{QString(groups.at(i)), QString(u'g' + groups.at(i)),
                                 QStringLiteral("r%1").arg(i + 1)});
    return rows;
}

std::unique_ptr<CountingPipeline> groupedRows(const QString& groups) {
    return std::make_unique<CountingPipeline>(columns(), rowsOf(groups));
}

// renderPdf() on a thread of its own over a stream, as a job runs it; gives the file, or
// throws the thread's error.
class StreamedRender {
public:
    explicit StreamedRender(const Layout& layout)
        : m_layout(layout)
        , m_rows(columns()) {
        m_thread = std::thread([this] {
            try {
                m_pdf = renderPdf(m_layout, m_rows, {}, &m_pages);
            } catch (...) {
                m_error = std::current_exception();
            }
        });
    }
    ~StreamedRender() {
        if (m_thread.joinable()) {
            m_rows.finish();
            m_thread.join();
        }
    }
    StreamPipeline& rows() { return m_rows; }
    QByteArray take(qsizetype* pages) {
        m_thread.join();
        if (m_error)
            std::rethrow_exception(m_error);
        *pages = m_pages;
        return m_pdf;
    }

private:
    const Layout m_layout;
    StreamPipeline m_rows;
    QByteArray m_pdf;
    qsizetype m_pages = -1;
    std::exception_ptr m_error;
    std::thread m_thread;
};

// A renderer that owns its pipeline and outlives the layout it was given.
std::unique_ptr<Renderer> rendererFor(const QString& groups) {
    const Layout layout = smallLayout();
    return std::make_unique<Renderer>(layout, groupedRows(groups));
}

QByteArray pagePdf(const RenderedDocument& doc, qsizetype index) {
    RenderedDocument one;
    one.title = doc.title;
    one.pageSize = doc.pageSize;
    one.pages = {doc.pages.at(index)};
    return pdfBytes(one);
}

} // namespace

class tst_Renderer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pageByPageGivesRendersPages_data() {
        QTest::addColumn<QString>("groups");
        QTest::newRow("no rows") << "";
        QTest::newRow("one row") << "A";
        QTest::newRow("summary alone on the last page") << "AAA";
        QTest::newRow("group continuing on new pages") << "AAAAAAAA";
        QTest::newRow("group header kept with its first row") << "AABB";
        QTest::newRow("footers and headers at every change") << "ABABBBAAB";
        QTest::newRow("many pages") << QString(150, u'A') + QString(70, u'B') + u'C';
    }
    void pageByPageGivesRendersPages() {
        QFETCH(QString, groups);
        auto whole = groupedRows(groups);
        const RenderedDocument expected = render(smallLayout(), *whole);

        const auto renderer = rendererFor(groups);
        QList<QByteArray> asCompleted;
        for (qsizetype n = 1; !renderer->isFinished(); ++n) {
            QCOMPARE(renderer->pageCount(), qsizetype(-1));
            const bool reached = renderer->ensurePages(n);
            QCOMPARE(reached, renderer->readyPages() >= n);
            QVERIFY(renderer->readyPages() <= renderer->document().pages.size());
            while (asCompleted.size() < renderer->readyPages())
                asCompleted.append(pagePdf(renderer->document(), asCompleted.size()));
        }
        QCOMPARE(renderer->pageCount(), expected.pages.size());
        QCOMPARE(renderer->readyPages(), expected.pages.size());
        QCOMPARE(pdfBytes(renderer->document()), pdfBytes(expected));
        // A page handed out as complete never changed afterwards.
        QCOMPARE(asCompleted.size(), expected.pages.size());
        for (qsizetype i = 0; i < asCompleted.size(); ++i)
            QVERIFY2(asCompleted.at(i) == pagePdf(expected, i), qPrintable(QString::number(i)));
    }

    // Writing the file while laying it out (a batch of pages at a time, each page freed once
    // drawn) gives the file of the whole document.
    void writtenWhileLaidOutGivesTheSameFile_data() { pageByPageGivesRendersPages_data(); }
    void writtenWhileLaidOutGivesTheSameFile() {
        QFETCH(QString, groups);
        auto whole = groupedRows(groups);
        const RenderedDocument expected = render(smallLayout(), *whole);
        auto rows = groupedRows(groups);
        qsizetype pages = -1;
        const QByteArray streamed = renderPdf(smallLayout(), *rows, {}, &pages);
        QCOMPARE(pages, expected.pages.size());
        QVERIFY(streamed == pdfBytes(expected));
    }

    void laidOutOnAThreadAsRowsArrive_data() {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<int>("chunk");
        QTest::newRow("no rows") << "" << 1;
        QTest::newRow("row by row") << "ABABBBAAB" << 1;
        QTest::newRow("chunks across page breaks") << "AAAAAAAABBC" << 2;
        QTest::newRow("many pages, uneven chunks") << QString(150, u'A') + QString(70, u'B') << 7;
    }
    void laidOutOnAThreadAsRowsArrive() {
        QFETCH(QString, groups);
        QFETCH(int, chunk);
        auto whole = groupedRows(groups);
        const RenderedDocument expected = render(smallLayout(), *whole);
        StreamedRender streamed(smallLayout());
        const QList<QVariantList> rows = rowsOf(groups);
        for (qsizetype i = 0; i < rows.size(); i += chunk) {
            streamed.rows().append(rows.mid(i, chunk));
            if (i % 3 == 0)
                std::this_thread::yield();
        }
        streamed.rows().finish();
        qsizetype pages = -1;
        const QByteArray pdf = streamed.take(&pages);
        QCOMPARE(pages, expected.pages.size());
        QVERIFY(pdf == pdfBytes(expected));
    }

    void aFailedReadStopsTheLayoutWithItsError() {
        StreamedRender streamed(smallLayout());
        streamed.rows().append(rowsOf(QStringLiteral("AAAAAAA")));
        streamed.rows().fail(std::make_exception_ptr(ReportError(QStringLiteral("lido mal"))));
        qsizetype pages = -1;
        try {
            streamed.take(&pages);
            QFAIL("the layout ended without the reading's error");
        } catch (const ReportError& e) {
            QCOMPARE(e.message(), QStringLiteral("lido mal"));
        }
    }

    void aStreamRefusesARowOfAnotherWidth() {
        StreamPipeline rows(columns());
        QVERIFY_THROWS_EXCEPTION(ReportError, rows.append({QVariantList{QStringLiteral("A")}}));
        rows.finish();
        rows.first();
        QVERIFY(rows.eof()); // nothing of the refused call was added
    }

    void readsOnlyTheRowsThePagesNeed() {
        auto rows = groupedRows(QString(30, u'A'));
        CountingPipeline& data = *rows;
        Renderer renderer(smallLayout(), data);
        QCOMPARE(renderer.readyPages(), qsizetype(0));
        QCOMPARE(data.reads, 0);
        QVERIFY(renderer.ensurePages(1));
        // Rows 1 to 3 fill page 1; row 4 starts page 2, which completes page 1.
        QCOMPARE(data.reads, 4);
        QCOMPARE(renderer.readyPages(), qsizetype(1));
        QVERIFY(!renderer.isFinished());
        QCOMPARE(renderer.pageCount(), qsizetype(-1));
        QVERIFY(renderer.ensurePages(1)); // nothing more to read
        QCOMPARE(data.reads, 4);

        QVERIFY(!renderer.ensurePages(1000)); // the report ends first
        QVERIFY(renderer.isFinished());
        QCOMPARE(data.reads, 30);
        QCOMPARE(renderer.pageCount(), qsizetype(11)); // ten pages of rows, the summary alone
        QCOMPARE(renderer.readyPages(), renderer.pageCount());
    }

    void anErrorStopsTheRunForGood() {
        Layout l = smallLayout();
        l.groups.clear();
        l.detail.canGrow = true;
        Element memo = Element::memo(QStringLiteral("N"), 0, 0, 20, 5, arial10());
        memo.stretch = true;
        l.detail.elements = {memo};
        // The fifth row grows taller than the page's body.
        QList<QVariantList> rows;
        for (const char* n : {"a", "b", "c", "d"})
            rows.append(QVariantList{QString(), QString(), QString::fromLatin1(n)});
        rows.append(QVariantList{QString(), QString(), QStringLiteral("word ").repeated(80)});
        MemoryPipeline data({QStringLiteral("G"), QStringLiteral("GH"), QStringLiteral("N")}, rows);
        Renderer renderer(l, data);
        QVERIFY(renderer.ensurePages(1));
        QVERIFY_THROWS_EXCEPTION(ReportError, renderer.ensurePages(2));
        QVERIFY_THROWS_EXCEPTION(ReportError, renderer.ensurePages(1));
        QVERIFY_THROWS_EXCEPTION(ReportError, renderer.finish());
        QVERIFY(!renderer.isFinished());
        QCOMPARE(renderer.pageCount(), qsizetype(-1));
    }
};

QTEST_MAIN(tst_Renderer)
#include "tst_renderer.moc"
