#pragma once
// PageViewer: the report engine's pages on screen, one page at a time, for the preview
// window. It draws the RenderedDocument that render() lays out (report/Render.h) through
// report::paintPage(), so the screen shows the lines of the PDF and the printer, never a
// layout of its own.
//
// A report is attached as a producer, a function that lays it out; produce() calls it once
// and keeps the document until another report is attached. The viewer shows nothing until
// the report is produced; it asks for that itself once it is visible (a queued call, so
// that the window shows first), and produce() may be called earlier by its owner.
//
// Drawing: the current page is painted once per page, zoom and width into an image held
// for repaints and scrolling; paging and zooming paint only that page. Around the page lie
// kDeadSpace pixels of the background (the button-shadow colour); the page is in the
// window colour. Zoom: page width (the page's width fills the width between the dead
// spaces), whole page (the whole page fits), or a percentage of the paper's size at the
// screen's resolution. The vertical scroll bar is always there, so page width does not
// change with it.
//
// Pages are numbered from 1. gotoPage() keeps a number within 1..pageCount(); every page
// move shows the top of the page and emits pageChanged, even when the page stays the same,
// so that a page-number box always ends up reading the page shown.
//
// Errors of the producer and of the printer (report::ReportError, or whatever the producer
// throws) reach the caller of produce() and print().

#include <report/Render.h>

#include <QAbstractScrollArea>
#include <QImage>

#include <functional>

class QPrinter;

namespace korva::forms {

class PageViewer : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Producer = std::function<report::RenderedDocument()>;
    // Runs a print dialog on the printer; true when the user chose to print.
    using PrintDialogRunner = std::function<bool(QPrinter& printer)>;

    enum class ZoomMode { PageWidth, WholePage, Percentage };

    static constexpr int kDeadSpace = 30;
    static constexpr int kLineIncrement = 20; // pixels per scroll-bar line

    explicit PageViewer(QWidget* parent = nullptr);
    ~PageViewer() override;

    // Attaches a report; forgets the pages of the one before.
    void attach(Producer producer);
    bool hasReport() const { return bool(m_producer); }

    // Lays the attached report out unless done already, then shows page 1. Nothing without
    // a report.
    void produce();
    bool isProduced() const { return m_produced; }
    const report::RenderedDocument& document() const { return m_document; }

    int pageCount() const { return int(m_document.pages.size()); }
    int absolutePageNo() const { return m_page; } // 0 before production
    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    void gotoPage(int page);

    // "Página 3 de 412"; empty before production.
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

    // Produces the report if needed, runs the print dialog (all pages, a range or the
    // current page) and prints what was chosen with report::print().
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

private:
    void setStatus(const QString& status);
    void showPage(int page);
    void layoutChanged();
    const QImage& pageImage();

    Producer m_producer;
    report::RenderedDocument m_document;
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
