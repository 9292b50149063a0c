#pragma once
// PageViewer: the report engine's pages on screen, one page at a time, for the preview
// window. It draws the RenderedDocument that render() lays out (report/Render.h) through
// report::paintPage(), so the screen shows the lines of the PDF and the printer, never a
// layout of its own.
//
// A report is attached as a producer. A whole-document producer lays it out in one go;
// an incremental one makes a report::Renderer, which lays it out as far as asked. produce()
// runs the producer once and shows page 1 as soon as page 1 is laid out; the rest of an
// incremental report is laid out afterwards in slices of about kSliceMs from the event
// loop, so the window stays responsive, and only while the viewer is visible. A page not
// laid out yet is laid out when it is asked for (gotoPage(), nextPage(); lastPage() and
// print() lay out the rest of the report first). The renderer's pipeline (and whatever it
// reads from) must stay valid while the viewer holds the report.
//
// Until every page is laid out the page count is not known: pageCount() is then the count
// of pages laid out so far and the status says so instead of giving a total.
//
// Drawing: the current page is painted once per page, zoom and width into an image held
// for repaints and scrolling; paging and zooming paint only that page, and laying out more
// pages paints nothing. Around the page lie kDeadSpace pixels of the background (the
// button-shadow colour); the page is in the window colour. Zoom: page width (the page's
// width fills the width between the dead spaces), whole page (the whole page fits), or a
// percentage of the paper's size at the screen's resolution. The vertical scroll bar is
// always there, so page width does not change with it.
//
// Pages are numbered from 1. gotoPage() keeps a number within the report; every page move
// shows the top of the page and emits pageChanged, even when the page stays the same, so
// that a page-number box always ends up reading the page shown.
//
// Errors of the producer, the renderer and the printer (report::ReportError, or whatever
// the producer throws) reach the caller of produce(), of the page moves and of print(); an
// error while laying out in the background goes to the application exception handler. A
// report whose layout failed is dropped: the viewer shows nothing, as before production.

#include <report/Render.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>

#include <functional>
#include <memory>

class QPrinter;

namespace korva::forms {

class PageViewer : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Producer = std::function<report::RenderedDocument()>;
    using IncrementalProducer = std::function<std::unique_ptr<report::Renderer>()>;
    // Runs a print dialog on the printer; true when the user chose to print.
    using PrintDialogRunner = std::function<bool(QPrinter& printer)>;

    enum class ZoomMode { PageWidth, WholePage, Percentage };

    static constexpr int kDeadSpace = 30;
    static constexpr int kLineIncrement = 20; // pixels per scroll-bar line
    static constexpr int kSliceMs = 20; // layout in the background, per turn of the event loop

    explicit PageViewer(QWidget* parent = nullptr);
    ~PageViewer() override;

    // Attaches a report; forgets the pages of the one before.
    void attach(Producer producer);
    void attach(IncrementalProducer producer);
    bool hasReport() const { return bool(m_producer) || bool(m_incremental); }

    // Lays the attached report out as far as page 1 unless done already, then shows page 1.
    // Nothing without a report.
    void produce();
    bool isProduced() const { return m_produced; }
    // True once every page is laid out (the page count is known).
    bool isLaidOut() const;
    // Lays out every page still missing.
    void layOutAll();
    // The pages laid out so far (the first pageCount() of them are complete).
    const report::RenderedDocument& document() const;

    // The page count once isLaidOut(); before that, the pages laid out so far.
    int pageCount() const;
    int absolutePageNo() const { return m_page; } // 0 before production
    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    void gotoPage(int page);

    // "Página 3 de 412"; while pages are still being laid out "Página 3 (paginando o
    // relatório: 40 páginas prontas)"; empty before production.
    QString status() const { return m_status; }

    ZoomMode zoomMode() const { return m_zoomMode; }
    void setZoomMode(ZoomMode mode);
    int zoomPercentage() const { return m_zoomPercentage; }
    // Sets the percentage and the percentage mode.
    void setZoomPercentage(int percentage);
    // Screen pixels per millimetre of paper at the current zoom.
    double scale() const;
    // Where the current page lies in the viewport.
    QRect pageRect() const;

    // Produces the report if needed, lays out the rest, runs the print dialog (all pages, a range
    // or the current page) and prints what was chosen with report::print().
    void print();
    // Replaces the print dialog (tests, or a caller with a dialog of its own).
    void setPrintDialogRunner(PrintDialogRunner runner) { m_printDialog = std::move(runner); }

Q_SIGNALS:
    void pageChanged(int page);
    void statusChanged(const QString& status);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setStatus(const QString& status);
    void updateStatus();
    // Lays out until `pages` pages are complete or the report ends.
    void layOutTo(int pages);
    void layOutSlice();
    void continueInBackground();
    // Forgets the pages (the producer stays attached).
    void dropReport();
    void showPage(int page);
    void layoutChanged();
    const QImage& pageImage();

    Producer m_producer;
    IncrementalProducer m_incremental;
    report::RenderedDocument m_document;          // a whole-document producer's pages
    std::unique_ptr<report::Renderer> m_renderer; // an incremental producer's
    QTimer m_slices;                              // background layout
    bool m_produced = false;
    int m_page = 0;
    QString m_status;
    ZoomMode m_zoomMode = ZoomMode::PageWidth;
    int m_zoomPercentage = 100;
    PrintDialogRunner m_printDialog;
    QImage m_image; // the current page at the current scale
    int m_imagePage = 0;
    double m_imageScale = 0;
};

} // namespace korva::forms
