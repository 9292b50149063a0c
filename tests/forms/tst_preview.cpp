// TF_Preview and the print form's Preview: opening at page 1 and page width, the page box's
// keys, the zoom list, the context menu's shortcuts, producing the report once, the
// exception route for a page number that is not whole, and printing.

#include "FormsTestSupport.h"
#include "WhenModal.h"

#include "forms/C_Print_Form5.h"
#include "forms/NumEdit.h"
#include "forms/U_Preview.h"

#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

using namespace korva::forms;
using namespace korva::forms::test;
namespace report = korva::report;

namespace {

// A document of `pages` A4 pages, each with its number written at the top and a frame.
report::RenderedDocument sampleDocument(int pages) {
    report::RenderedDocument doc;
    doc.title = QStringLiteral("Amostra");
    doc.pageSize = QSizeF(210, 297);
    for (int i = 1; i <= pages; ++i) {
        // Each page gets two ops in a fixed order, the text and then the frame. Sizes are in
        // millimetres: the frame starts 10 in and is 190 by 277, so it ends at 200 and 287 and
        // leaves the same 10 on all four sides of a 210 by 297 page.
        report::RenderedPage page;
        report::DrawOp text;
        text.kind = report::DrawOp::Kind::Text;
        text.text = QStringLiteral("Página %1").arg(i);
        text.font.family = QStringLiteral("Liberation Sans");
        text.font.pointSize = 14;
        text.left = 20;
        text.right = 190;
        text.baseline = 25;
        page.ops.append(text);
        report::DrawOp frame;
        frame.kind = report::DrawOp::Kind::Rect;
        frame.rect = QRectF(10, 10, 190, 277);
        page.ops.append(frame);
        doc.pages.append(page);
    }
    return doc;
}

// A preview window on a five-page report, shown and active, counting productions.
struct Fixture {
    // Counts runs of the producer, so a test can tell redrawing or printing an existing document
    // from making it again. It is declared before `form`, so it outlives the window whose producer
    // writes to it.
    int productions = 0;
    std::unique_ptr<TF_Preview> form{createForm<TF_Preview>()};

    // The producer is attached before the window is shown, so the first show already has a report
    // to open. The lambda keeps `this`, so a Fixture must stay where it was built: moving it would
    // leave the producer counting into the old object.
    explicit Fixture(int pages = 5) {
        form->ppViewer1->attach([this, pages] {
            ++productions;
            return sampleDocument(pages);
        });
        form->setWindowState(Qt::WindowMaximized);
        form->show();
        QApplication::setActiveWindow(form.get());
        // The result is deliberately not checked here. A window that failed to become active shows
        // up in the tests that compare the focus widget. The processEvents call after it lets
        // pending show, resize and paint events run before a test starts looking.
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(form.get());
        QApplication::processEvents();
    }
    PageViewer* viewer() const { return form->ppViewer1; }
    QScrollBar* vbar() const { return form->ppViewer1->verticalScrollBar(); }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Keys follow the focus, so a shortcut that moves the focus also decides where the next
        // key goes. The form itself is the fallback when no widget has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClick(target, Qt::Key(k), mods);
    }
};

// A report of one small page per row: rows "r1" to "r<rows>", each alone on its page under
// the page number. With `tooTallRow`, that row grows taller than a page, which is an error
// of the layout once the renderer reaches it.
report::Layout onePagePerRowLayout() {
    report::FontStyle font;
    font.family = QStringLiteral("Arial");
    font.pointSize = 10;
    report::Layout l;
    // The height leaves room for exactly one row: 60 less the two margins of 5 is 50, and less the
    // page header of 5 is 45, which is the detail's height. A second row therefore has to start a
    // new page, and page n holds row n.
    l.pageSize = QSizeF(100, 60);
    l.margins = QMarginsF(5, 5, 5, 5);
    l.pageHeader.height = 5;
    l.pageHeader.add(report::Element::pageNumber(0, 0, 20, 5, font));
    l.detail.height = 45; // the whole body
    // The band may grow and its field stretches with the text, so a very long value makes the
    // detail higher than the 45 available. That is how the too tall row provokes the layout error;
    // short values such as "r12" leave the height as it is.
    l.detail.canGrow = true;
    report::Element field = report::Element::memo(QStringLiteral("N"), 0, 0, 80, 5, font);
    field.stretch = true;
    l.detail.add(field);
    return l;
}

// Rows read past, and whether the data was read to its end.
class CountingPipeline : public report::MemoryPipeline {
public:
    using MemoryPipeline::MemoryPipeline;
    // Counts the step before waiting, then lets the base class advance. The wait blocks the
    // calling thread, so it slows the layout itself and not just the delivery of data.
    void next() override {
        ++reads;
        if (perRow.count() > 0)
            std::this_thread::sleep_for(perRow);
        MemoryPipeline::next();
    }
    // Compared before and after a pause to see whether the layout is still pulling rows.
    int reads = 0;
    std::chrono::microseconds perRow{0}; // each row's wait, as for a slow server
};

// A preview window, shown and active, on a long report laid out page by page.
struct LongReport {
    static constexpr int kRows = 1200;
    // Null until the producer has run, since the pipeline is created there.
    CountingPipeline* data = nullptr; // owned by the viewer's renderer
    std::unique_ptr<TF_Preview> form{createForm<TF_Preview>()};
    // At the first paint of page 1: whether the data had been read to its end, and the
    // status the window showed.
    bool paintedFirstPage = false;
    // Meaningful only once paintedFirstPage is true, as is the status below; until then both hold
    // their initial values.
    bool readToEndAtFirstPaint = false;
    QString statusAtFirstPaint;

    // Rows are numbered from 1, so the default 0 matches none of them and the report has no bad
    // row.
    explicit LongReport(int tooTallRow = 0) {
        // Naming IncrementalProducer selects the form of attach that takes a renderer to be run
        // page by page, unlike the Fixture's producer, which returns a finished document.
        form->ppViewer1->attach(PageViewer::IncrementalProducer([this, tooTallRow] {
            QList<QVariantList> rows;
            for (int i = 1; i <= kRows; ++i)
                rows.append({i == tooTallRow ? QStringLiteral("alto ").repeated(400)
                                             : QStringLiteral("r%1").arg(i)});
            auto pipeline =
                std::make_unique<CountingPipeline>(QStringList{QStringLiteral("N")}, rows);
            // Rows that come as from a slow server: laying the whole report out takes longer
            // than showing the window, however fast the layout itself is.
            pipeline->perRow = std::chrono::microseconds(500);
            // The plain pointer has to be taken before the move on the next line, which leaves
            // `pipeline` empty.
            data = pipeline.get();
            return std::make_unique<report::Renderer>(onePagePerRowLayout(), std::move(pipeline));
        }));
        // The filter goes on the viewport because a scroll area receives the paint events for its
        // contents there. It is installed before show(), or the first paint could be missed.
        form->ppViewer1->viewport()->installEventFilter(&m_paints);
        m_paints.onPaint = [this] {
            // Records one paint only. Paints before page 1 exists are passed over, so `data` is
            // already set when it is read below; later paints return here without touching `data`,
            // which matters once a failed report has been dropped.
            if (paintedFirstPage || viewer()->absolutePageNo() != 1)
                return;
            paintedFirstPage = true;
            readToEndAtFirstPaint = data->eof();
            statusAtFirstPaint = form->L_Status->text();
        };
        form->setWindowState(Qt::WindowMaximized);
        form->show();
        QApplication::setActiveWindow(form.get());
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(form.get());
        QApplication::processEvents();
    }
    PageViewer* viewer() const { return form->ppViewer1; }
    // Unlike Fixture::key, this sends the key to the page box whatever has the focus.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(form->NumEdit1, Qt::Key(k), mods);
    }
    // The status shown for page `page`: the total once every page is laid out, and no
    // total before.
    void verifyStatusFor(int page) const {
        const QString status = form->L_Status->text();
        // The layout may or may not have finished when a test gets here, so both states are
        // accepted. For page 1150 that is "Página 1150 de 1200" when finished, and otherwise a
        // text starting "Página 1150 (" with no " de " in it. A failed check returns from this
        // helper only; the calling test goes on, though it is marked as failed.
        if (viewer()->isLaidOut()) {
            QCOMPARE(status, QStringLiteral("Página %1 de %2").arg(page).arg(kRows));
        } else {
            QVERIFY2(status.startsWith(QStringLiteral("Página %1 (").arg(page)),
                     qPrintable(status));
            QVERIFY2(!status.contains(QStringLiteral(" de ")), qPrintable(status));
        }
    }

private:
    // Calls back just before the watched widget paints, as a filter sees an event ahead of its
    // target. The member is declared last and so destroyed first; Qt drops a destroyed filter, so
    // no paint during the form's teardown can reach the callback.
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && onPaint)
                onPaint();
            // False lets the event through, so the viewport still paints.
            return false;
        }
    } m_paints;
};

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the test of the same name. Each test builds its own window, so none relies on what an
// earlier one left behind.
class tst_Preview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void opensAtPageOneAtPageWidth();
    void typedPageAndEnter();
    void wholePageFromTheListFocusesTheBoxAndProducesOnce();
    void zoomItems_data();
    void zoomItems();
    void pageDownAndUpTurnAtTheEdges();
    void homeAndEnd_data();
    void homeAndEnd();
    void arrowsMoveTheScrollBars();
    void ctrlGFromAnywhere();
    void navigationButtons();
    void nonWholePageNumberGoesToTheExceptionRoute_data();
    void nonWholePageNumberGoesToTheExceptionRoute();
    void producerErrorGoesToTheExceptionRoute();
    void previewRunsModallyAndEscCloses();
    void printsTheChosenPages();
    void pageNumbersAboveThreeDigits();
    void longReportShowsPageOneFirst();
    void pagesBeyondThoseLaidOut_data();
    void pagesBeyondThoseLaidOut();
    void printingLaysOutTheRestFirst();
    void hiddenViewerLaysNothingOut();
    void layoutErrorInTheBackground();
};

void tst_Preview::initTestCase() {
    // The number tests need this locale: the comma is the decimal sign and the point groups
    // thousands, so "1.199" is a whole page number and "2,5" is not. It has to be set before a
    // form is created, because it affects only default locales taken afterwards.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void tst_Preview::opensAtPageOneAtPageWidth() {
    Fixture f;
    // Showing, maximising and activating the window together must cost one production.
    QCOMPARE(f.productions, 1);
    QVERIFY(f.form->Executed);
    QCOMPARE(QApplication::focusWidget(), f.form->NumEdit1);
    QCOMPARE(f.viewer()->absolutePageNo(), 1);
    QCOMPARE(f.viewer()->zoomMode(), PageViewer::ZoomMode::PageWidth);
    QCOMPARE(f.form->AdrockComboBox1->currentText(), QStringLiteral("Largura da Página"));
    QCOMPARE(f.form->NumEdit1->text(), QStringLiteral("1"));
    QCOMPARE(f.form->L_Status->text(), QStringLiteral("Página 1 de 5"));
    QCOMPARE(f.form->windowTitle(), QStringLiteral("Visualização"));
    // Page width: the page fills the width between the two dead spaces.
    const QRect page = f.viewer()->pageRect();
    // The difference may go either way by up to 2 pixels, which absorbs rounding.
    QVERIFY(std::abs(page.width() - (f.viewer()->viewport()->width() - 60)) <= 2);
    QCOMPARE(page.top(), PageViewer::kDeadSpace);
}

void tst_Preview::typedPageAndEnter() {
    Fixture f;
    // Typing then replaces the "1" already in the box; without the selection the digit would be
    // added to it.
    f.form->NumEdit1->selectAll();
    QTest::keyClicks(f.form->NumEdit1, QStringLiteral("3"));
    f.key(Qt::Key_Return);
    QCOMPARE(f.viewer()->absolutePageNo(), 3);
    QCOMPARE(f.form->NumEdit1->text(), QStringLiteral("3"));
    QCOMPARE(f.form->L_Status->text(), QStringLiteral("Página 3 de 5"));
    // Beyond the last page: the viewer stays within the report and the box says where.
    f.form->NumEdit1->selectAll();
    QTest::keyClicks(f.form->NumEdit1, QStringLiteral("99"));
    f.key(Qt::Key_Return);
    QCOMPARE(f.viewer()->absolutePageNo(), 5);
    QCOMPARE(f.form->NumEdit1->text(), QStringLiteral("5"));
}

void tst_Preview::wholePageFromTheListFocusesTheBoxAndProducesOnce() {
    Fixture f;
    // Ctrl+Z moves the focus to the zoom list, so the Down key that follows goes to the list and
    // picks its next item. Choosing an item hands the focus back to the page box.
    f.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), f.form->AdrockComboBox1);
    f.key(Qt::Key_Down);
    QCOMPARE(f.form->AdrockComboBox1->currentText(), QStringLiteral("Página Inteira"));
    QCOMPARE(f.viewer()->zoomMode(), PageViewer::ZoomMode::WholePage);
    QCOMPARE(QApplication::focusWidget(), f.form->NumEdit1);
    QCOMPARE(f.productions, 1);
    // The whole page fits: no vertical scrolling.
    QCOMPARE(f.vbar()->maximum(), 0);
    const QRect page = f.viewer()->pageRect();
    QVERIFY(page.height() <= f.viewer()->viewport()->height() - 60);
}

void tst_Preview::zoomItems_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("percentage");
    // The first number is the item's index in the zoom list, the second the percentage it must
    // give. The two are unrelated, so reordering the list means changing these rows.
    QTest::newRow("Tamanho Normal is 100%") << 2 << 100;
    QTest::newRow("10%") << 3 << 10;
    QTest::newRow("150%") << 8 << 150;
}

void tst_Preview::zoomItems() {
    QFETCH(int, item);
    QFETCH(int, percentage);
    Fixture f;
    f.form->AdrockComboBox1->setCurrentIndex(item);
    // Setting the index from code does not emit QComboBox::activated, so the handler is called
    // directly instead of counting on a signal.
    f.form->AdrockComboBox1Change(f.form->AdrockComboBox1);
    QCOMPARE(f.viewer()->zoomMode(), PageViewer::ZoomMode::Percentage);
    QCOMPARE(f.viewer()->zoomPercentage(), percentage);
    // The width in millimetres becomes inches and then pixels. At 96 dpi, 210 / 25.4 * 96 is about
    // 794 pixels for 100% and about 1191 for 150%. The check below allows 2% plus 2 pixels, so
    // about 18 pixels at 100%; the fixed part keeps the 10% row, about 79 pixels wide, from being
    // too strict.
    const double expectedWidth = 210 / 25.4 * f.viewer()->logicalDpiX() * percentage / 100.0;
    QVERIFY(std::abs(f.viewer()->pageRect().width() - expectedWidth) <= expectedWidth / 50 + 2);
}

void tst_Preview::pageDownAndUpTurnAtTheEdges() {
    Fixture f;
    f.viewer()->setZoomPercentage(100); // taller than the window
    QVERIFY(f.vbar()->maximum() > 0);
    f.key(Qt::Key_PageDown);
    QCOMPARE(f.viewer()->absolutePageNo(), 1);
    // Away from the edge, Page Down scrolls ten single steps and stays on the page. The exact
    // value holds only while the page overflows the window by at least that much.
    QCOMPARE(f.vbar()->value(), 10 * f.vbar()->singleStep());
    // From the bottom, the same key turns to the next page and starts at its top.
    f.vbar()->setValue(f.vbar()->maximum());
    f.key(Qt::Key_PageDown);
    QCOMPARE(f.viewer()->absolutePageNo(), 2);
    QCOMPARE(f.vbar()->value(), 0);
    QCOMPARE(f.form->NumEdit1->text(), QStringLiteral("2"));
    // The mirror case: at the top, Page Up goes back a page and lands at its bottom, so reading
    // backwards skips nothing. The next press only scrolls.
    f.key(Qt::Key_PageUp);
    QCOMPARE(f.viewer()->absolutePageNo(), 1);
    QCOMPARE(f.vbar()->value(), f.vbar()->maximum());
    f.key(Qt::Key_PageUp);
    QCOMPARE(f.viewer()->absolutePageNo(), 1);
    QCOMPARE(f.vbar()->value(), f.vbar()->maximum() - 10 * f.vbar()->singleStep());
}

void tst_Preview::homeAndEnd_data() {
    QTest::addColumn<int>("key");
    // A streamed value must have exactly its column's type, so the rows below wrap a lone modifier
    // in KeyboardModifiers; two modifiers joined with | already have that type.
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("atBottom");
    QTest::newRow("Ctrl+Home: first page")
        << int(Qt::Key_Home) << Qt::KeyboardModifiers(Qt::ControlModifier) << 1 << false;
    QTest::newRow("Ctrl+End: last page")
        << int(Qt::Key_End) << Qt::KeyboardModifiers(Qt::ControlModifier) << 5 << false;
    QTest::newRow("Ctrl+Shift+End: bottom of the same page")
        << int(Qt::Key_End) << (Qt::ControlModifier | Qt::ShiftModifier) << 3 << true;
    QTest::newRow("End: bottom of the same page")
        << int(Qt::Key_End) << Qt::KeyboardModifiers() << 3 << true;
    QTest::newRow("Home: top of the same page")
        << int(Qt::Key_Home) << Qt::KeyboardModifiers() << 3 << false;
    QTest::newRow("Ctrl+Shift+Home: top of the same page")
        << int(Qt::Key_Home) << (Qt::ControlModifier | Qt::ShiftModifier) << 3 << false;
}

void tst_Preview::homeAndEnd() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, page);
    QFETCH(bool, atBottom);
    Fixture f;
    f.viewer()->setZoomPercentage(100);
    // Starting in the middle of page 3 keeps the outcomes apart: the first page, the last page,
    // and the top or bottom of the same page all differ from this position, so a key that did
    // nothing fails each row.
    f.viewer()->gotoPage(3);
    f.vbar()->setValue(f.vbar()->maximum() / 2);
    f.key(key, modifiers);
    QCOMPARE(f.viewer()->absolutePageNo(), page);
    QCOMPARE(f.vbar()->value(), atBottom ? f.vbar()->maximum() : 0);
}

void tst_Preview::arrowsMoveTheScrollBars() {
    Fixture f;
    // At this zoom the page is wider than the window as well as taller, so both scroll bars have
    // room to move.
    f.viewer()->setZoomPercentage(150);
    QScrollBar* h = f.viewer()->horizontalScrollBar();
    QVERIFY(h->maximum() > 0);
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Right);
    QCOMPARE(f.vbar()->value(), f.vbar()->singleStep());
    QCOMPARE(h->value(), h->singleStep());
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Left);
    QCOMPARE(f.vbar()->value(), 0);
    QCOMPARE(h->value(), 0);
}

void tst_Preview::ctrlGFromAnywhere() {
    Fixture f;
    // Puts the focus away from the page box first, so that the shortcut has to work from another
    // control.
    f.form->AdrockComboBox1->setFocus();
    QCOMPARE(QApplication::focusWidget(), f.form->AdrockComboBox1);
    f.key(Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), f.form->NumEdit1);
}

void tst_Preview::navigationButtons() {
    Fixture f;
    // The buttons go last, previous, first and next, taking the page from 1 to 5, 4, 1 and 2. Each
    // click lands on a different page, so a dead button is noticed.
    f.form->SpeedButton6->click();
    QCOMPARE(f.viewer()->absolutePageNo(), 5);
    f.form->SpeedButton4->click();
    QCOMPARE(f.viewer()->absolutePageNo(), 4);
    f.form->SpeedButton3->click();
    QCOMPARE(f.viewer()->absolutePageNo(), 1);
    f.form->SpeedButton5->click();
    QCOMPARE(f.viewer()->absolutePageNo(), 2);
    QCOMPARE(f.form->NumEdit1->text(), QStringLiteral("2"));
    for (QToolButton* b : {f.form->B_Sair, f.form->B_Imprime, f.form->SpeedButton3,
                           f.form->SpeedButton4, f.form->SpeedButton5, f.form->SpeedButton6})
        QVERIFY2(!b->icon().isNull(), qPrintable(b->objectName()));
}

void tst_Preview::nonWholePageNumberGoesToTheExceptionRoute_data() {
    QTest::addColumn<QString>("clip");  // pasted with Ctrl+V over the whole text; empty: set
    QTest::addColumn<int>("leave");     // the key that takes the page
    QTest::addColumn<QString>("named"); // the number the message names
    QTest::newRow("2,5 set as the text, Enter") << "" << int(Qt::Key_Return) << "2,5";
    QTest::newRow("2,5 pasted, Enter") << "2,5" << int(Qt::Key_Return) << "2,5";
    QTest::newRow("2,5 pasted, Tab") << "2,5" << int(Qt::Key_Tab) << "2,5";
    // The symbol and the grouping point are dropped and the closing zero goes too, so "R$
    // 1.002,50" is named as 1002,5.
    QTest::newRow("a page with a currency symbol and decimals pasted, Enter")
        << "R$ 1.002,50" << int(Qt::Key_Return) << "1002,5";
}

void tst_Preview::nonWholePageNumberGoesToTheExceptionRoute() {
    QFETCH(QString, clip);
    QFETCH(int, leave);
    QFETCH(QString, named);
    Fixture f;
    // Page 2 instead of the opening page shows that a refused number leaves the page alone and
    // does not reset it to 1.
    f.viewer()->gotoPage(2);
    ExceptionRecorder errors;
    if (clip.isEmpty()) {
        // Puts the text in without typing or pasting, to reach the same error by a different way.
        f.form->NumEdit1->setText(QStringLiteral("2,5"));
    } else {
        QGuiApplication::clipboard()->setText(clip);
        f.form->NumEdit1->selectAll();
        f.key(Qt::Key_V, Qt::ControlModifier);
    }
    f.key(leave);
    QCOMPARE(errors.reports.size(), size_t(1));
    // The quotes are part of the match, so '2,5' is not found inside a longer number such as
    // '12,5'.
    QVERIFY2(errors.reports.front().text.contains(QLatin1Char('\'') + named + QLatin1Char('\'')),
             qPrintable(errors.reports.front().text));
    // The page stays, and the box says which.
    QCOMPARE(f.viewer()->absolutePageNo(), 2);
    QCOMPARE(f.form->NumEdit1->text(), QStringLiteral("2"));
    QCOMPARE(f.form->NumEdit1->restingText(), QStringLiteral("2"));
}

void tst_Preview::producerErrorGoesToTheExceptionRoute() {
    // Created before the form, so it is already listening when the producer fails during or after
    // show().
    ExceptionRecorder errors;
    std::unique_ptr<TF_Preview> form{createForm<TF_Preview>()};
    form->ppViewer1->attach(
        []() -> report::RenderedDocument { throw korva::Error(QStringLiteral("sem fontes")); });
    form->show();
    // Waits with the event loop running, since the failure need not have happened by the time
    // show() returns.
    QTRY_COMPARE(errors.reports.size(), size_t(1));
    QCOMPARE(errors.reports.front().text, QStringLiteral("sem fontes"));
    // Page 0 stands for having no page to show.
    QCOMPARE(form->ppViewer1->absolutePageNo(), 0);
}

void tst_Preview::previewRunsModallyAndEscCloses() {
    std::unique_ptr<TF_Print_Form5> printForm{createForm<TF_Print_Form5>()};
    int productions = 0;
    bool maximised = false;
    // A QPointer turns null by itself when the window is deleted, which the last check relies on.
    QPointer<TF_Preview> shown;
    // Once the preview is up, whenever that is: Esc closes it.
    const korva::test::WhenModal driver(
        korva::test::WhenModal::named(QStringLiteral("F_Preview")), [&](QWidget* window) {
            shown = F_Preview;
            // Keys go to the active window's focus.
            if (!QTest::qWaitForWindowActive(window))
                qWarning("the preview did not become active");
            // The platform applies the state as it shows the window.
            maximised = QTest::qWaitFor(
                [window] { return window->windowState().testFlag(Qt::WindowMaximized); });
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : window, Qt::Key_Escape);
        });
    printForm->Preview(printForm.get(), [&] {
        ++productions;
        return sampleDocument(2);
    });
    QVERIFY(driver.ran);
    QVERIFY(!driver.leftOpen);
    QVERIFY(shown);
    QVERIFY(maximised);
    QCOMPARE(productions, 1);
    // The global pointer must be cleared by the time Preview() returns. The window object itself
    // may be deleted a little later from the event loop, hence the waiting check below.
    QVERIFY(!F_Preview);
    QTRY_VERIFY(!shown); // released
}

void tst_Preview::printsTheChosenPages() {
    Fixture f;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("impresso.pdf"));
    int dialogs = 0;
    // Takes the place of the print dialog and makes the choices a user would: a PDF file and pages
    // 2 to 4. Returning true means the dialog was accepted.
    f.viewer()->setPrintDialogRunner([&](QPrinter& printer) {
        ++dialogs;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(2, 4);
        return true;
    });
    f.key(Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(dialogs, 1);
    QFile pdf(file);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QString bytes = QString::fromLatin1(pdf.readAll());
    // Counts page objects in the PDF. The [^s] leaves out the /Pages node that groups them. Pages
    // 2, 3 and 4 give 3, where printing the whole report would give 5. Reading the bytes as
    // Latin-1 keeps one character for each byte, so binary parts cannot upset the search.
    QCOMPARE(bytes.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), 3);
    QCOMPARE(f.productions, 1);
}

void tst_Preview::pageNumbersAboveThreeDigits() {
    Fixture f(1200);
    f.form->NumEdit1->selectAll();
    // Four digits, so a box that took only three would stop at 110.
    QTest::keyClicks(f.form->NumEdit1, QStringLiteral("1100"));
    f.key(Qt::Key_Return);
    QCOMPARE(f.viewer()->absolutePageNo(), 1100);
    QCOMPARE(f.form->NumEdit1->text(), QStringLiteral("1100"));
    QCOMPARE(f.form->L_Status->text(), QStringLiteral("Página 1100 de 1200"));
    // Pasted over the whole text, too.
    f.form->NumEdit1->selectAll();
    // The point groups thousands here, so this is page 1199 and not a fraction.
    f.form->NumEdit1->pasteText(QStringLiteral("1.199"));
    f.key(Qt::Key_Return);
    QCOMPARE(f.viewer()->absolutePageNo(), 1199);
}

void tst_Preview::longReportShowsPageOneFirst() {
    LongReport r;
    QVERIFY(r.paintedFirstPage);
    // The proof that page 1 did not wait for the whole report. With half a millisecond for each of
    // 1200 rows, reading them takes at least 0.6 seconds.
    QVERIFY(!r.readToEndAtFirstPaint);
    QVERIFY2(r.statusAtFirstPaint.startsWith(QStringLiteral("Página 1 (")) &&
                 !r.statusAtFirstPaint.contains(QStringLiteral(" de ")),
             qPrintable(r.statusAtFirstPaint));
    QCOMPARE(r.form->NumEdit1->text(), QStringLiteral("1"));
    // The rest is laid out from the event loop; the window stays on page 1 meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(r.viewer()->isLaidOut(), 60000);
    QVERIFY(r.data->eof());
    QCOMPARE(r.viewer()->pageCount(), LongReport::kRows);
    QCOMPARE(r.viewer()->absolutePageNo(), 1);
    QCOMPARE(QApplication::focusWidget(), r.form->NumEdit1);
    QCOMPARE(r.form->L_Status->text(), QStringLiteral("Página 1 de 1200"));
}

void tst_Preview::pagesBeyondThoseLaidOut_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("page");
    QTest::newRow("Ctrl+End") << "ctrl+end" << 1200;
    QTest::newRow("the last-page button") << "last button" << 1200;
    QTest::newRow("a page number typed") << "typed 1150" << 1150;
    QTest::newRow("a number beyond the report") << "typed 5000" << 1200;
}

void tst_Preview::pagesBeyondThoseLaidOut() {
    QFETCH(QString, how);
    QFETCH(int, page);
    LongReport r;
    // Makes sure there are still pages to lay out; otherwise the jump would prove nothing about
    // reaching a page that does not exist yet.
    QVERIFY(!r.viewer()->isLaidOut());
    if (how == QLatin1String("ctrl+end")) {
        r.key(Qt::Key_End, Qt::ControlModifier);
    } else if (how == QLatin1String("last button")) {
        r.form->SpeedButton6->click();
    } else {
        r.form->NumEdit1->selectAll();
        // Skips the six characters of "typed ", leaving the number to type, such as "1150".
        QTest::keyClicks(r.form->NumEdit1, how.mid(6));
        r.key(Qt::Key_Return);
    }
    // Checked with no wait, so the jump itself must lay out as far as the page asked for before it
    // returns. For 5000 it runs to the end of the report and settles on 1200.
    QCOMPARE(r.viewer()->absolutePageNo(), page);
    QCOMPARE(r.form->NumEdit1->text(), QString::number(page));
    r.verifyStatusFor(page);
    // The page shown is the report's: its page number and its row.
    const QList<report::DrawOp>& ops = r.viewer()->document().pages.at(page - 1).ops;
    QCOMPARE(ops.size(), 2);
    QCOMPARE(ops.at(0).text, QString::number(page));
    QCOMPARE(ops.at(1).text, QStringLiteral("r%1").arg(page));
    if (page == LongReport::kRows) {
        QVERIFY(r.viewer()->isLaidOut());
        // The next page is no further.
        r.key(Qt::Key_PageDown);
        r.key(Qt::Key_PageDown);
        r.key(Qt::Key_PageDown);
        QCOMPARE(r.viewer()->absolutePageNo(), page);
    }
}

void tst_Preview::printingLaysOutTheRestFirst() {
    LongReport r;
    QVERIFY(!r.viewer()->isLaidOut());
    int lastOffered = 0;
    r.viewer()->setPrintDialogRunner([&](QPrinter& printer) {
        // The range is read as the dialog would receive it, so the total must be known before the
        // dialog opens.
        lastOffered = printer.toPage();
        return false; // cancelled
    });
    r.key(Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(lastOffered, LongReport::kRows);
    QVERIFY(r.viewer()->isLaidOut());
    QCOMPARE(r.form->L_Status->text(), QStringLiteral("Página 1 de 1200"));
}

void tst_Preview::hiddenViewerLaysNothingOut() {
    LongReport r;
    r.form->hide();
    // Taken after hiding, so rows read while the window was visible do not count. At half a
    // millisecond a row, a layout still running would move the count well within the 100 ms below.
    const int reads = r.data->reads;
    QTest::qWait(100);
    QCOMPARE(r.data->reads, reads);
    // Showing the window again must take up the layout where it paused and carry it to the last
    // page.
    r.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(r.viewer()->isLaidOut(), 60000);
    QCOMPARE(r.viewer()->pageCount(), LongReport::kRows);
}

void tst_Preview::layoutErrorInTheBackground() {
    ExceptionRecorder errors;
    // Row 700 is "alto " 400 times, 2000 characters, which outgrows its page; the 699 rows before
    // it lay out normally. The recorder comes first because the error may arise while this
    // constructor is still handling events.
    LongReport r(700);
    // Page 1 was shown. (The layout may already have reached the bad row by now: the
    // check is on what was painted, not on the page at this moment.)
    QVERIFY(r.paintedFirstPage);
    QTRY_COMPARE_WITH_TIMEOUT(errors.reports.size(), size_t(1), 60000);
    // The report is dropped, not shown as if it ended at page 699.
    QCOMPARE(r.viewer()->absolutePageNo(), 0);
    QVERIFY(!r.viewer()->isProduced());
    QCOMPARE(r.form->L_Status->text(), QString());
    // Gives the event loop time to try the failed layout again; the count must stay at one, so the
    // user is told once.
    QTest::qWait(50);
    QCOMPARE(errors.reports.size(), size_t(1));
}

// Supplies main() with a QApplication, which the widgets need. The .moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Preview)
#include "tst_preview.moc"
