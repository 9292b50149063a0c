/*
 * Shows a paginated report in a scroll area, one page at a time, and prints it. A producer is
 * attached first; produce() then runs it and shows page 1, taking either a finished document or a
 * renderer that lays out pages on demand. With a renderer, a timer lays out further pages while
 * the widget is visible, and a jump to a page not yet ready lays it out first. document(),
 * pageCount() and isLaidOut() hide which source is in use. Geometry is recomputed from the zoom
 * mode and the viewport, while the painted page is cached as an image.
 */
#include "PageViewer.h"

#include "ExceptionRoute.h"
#include "WaitCursor.h"

#include <report/Output.h>
#include <report/Printer.h>

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

namespace korva::forms {

namespace {

constexpr double kMmPerInch = 25.4;

// An image's logical resolution is a whole number of dots per inch: the page is painted at
// the nearest one and scaled by the rest.
int dpiFor(double pixelsPerMm) {
    // At 4 pixels per mm, 101.6 rounds to 102 dpi; pageImage() makes up the difference with a
    // painter scale.
    return std::max(1, int(std::lround(pixelsPerMm * kMmPerInch)));
}

} // namespace

PageViewer::PageViewer(QWidget* parent)
    : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("ppViewer1"));
    // Always on, so the viewport's width, and with it the PageWidth scale, does not depend on
    // whether the page needs vertical scrolling.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Dark)); // the button-shadow colour
    viewport()->setPalette(pal);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(kLineIncrement);
    horizontalScrollBar()->setSingleStep(kLineIncrement);
    // A zero-interval timer fires when the event loop has no pending events left, so layout runs
    // between input and repaints.
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, guarded(this, [this] { layOutSlice(); }));
}

PageViewer::~PageViewer() = default;

// Only stores the producer; produce() runs it. The other kind is cleared because produce() prefers
// m_incremental, and a leftover one would win.
void PageViewer::attach(Producer producer) {
    dropReport();
    m_incremental = nullptr;
    m_producer = std::move(producer);
}

void PageViewer::attach(IncrementalProducer producer) {
    dropReport();
    m_producer = nullptr;
    m_incremental = std::move(producer);
}

// Goes back to the state before produce() but keeps the producer, so the report can be produced
// again. The timer stops first because its slot uses the renderer. The image must go too: its
// cache key is only page and scale, which the next report could match.
void PageViewer::dropReport() {
    m_slices.stop();
    m_renderer.reset();
    m_document = {};
    m_produced = false;
    m_page = 0;
    m_image = {};
    m_imagePage = 0;
    setStatus(QString());
    layoutChanged();
}

void PageViewer::produce() {
    if (m_produced || !hasReport())
        return;
    WaitCursor wait;
    setStatus(QStringLiteral("Preparando o relatório..."));
    try {
        if (m_incremental) {
            std::unique_ptr<report::Renderer> renderer = m_incremental();
            // The renderer stays local until page 1 is laid out, so a failure here never leaves a
            // half-started one in the member.
            renderer->ensurePages(1);
            m_renderer = std::move(renderer);
        } else {
            report::RenderedDocument document = m_producer();
            // An empty document gets one blank page, so showPage(1) and the clamp in gotoPage()
            // have a valid page.
            if (document.pages.isEmpty())
                document.pages.append(report::RenderedPage{});
            m_document = std::move(document);
        }
    } catch (...) {
        dropReport();
        throw;
    }
    // Must precede showPage(), which gives empty scroll ranges and an empty status while this is
    // false.
    m_produced = true;
    showPage(1);
    continueInBackground();
}

bool PageViewer::isLaidOut() const {
    return m_produced && (!m_renderer || m_renderer->isFinished());
}

const report::RenderedDocument& PageViewer::document() const {
    return m_renderer ? m_renderer->document() : m_document;
}

int PageViewer::pageCount() const {
    // While layout is running this counts the pages ready so far, not the final total.
    if (m_renderer)
        return int(std::min<qsizetype>(m_renderer->readyPages(), INT_MAX));
    return int(m_document.pages.size());
}

void PageViewer::layOutTo(int pages) {
    // Past this check the report is produced but unfinished, which implies that m_renderer is set.
    if (!m_produced || isLaidOut() || pageCount() >= pages)
        return;
    WaitCursor wait;
    try {
        m_renderer->ensurePages(pages);
    } catch (...) {
        dropReport();
        throw;
    }
    if (isLaidOut())
        m_slices.stop();
    updateStatus();
}

void PageViewer::layOutAll() {
    layOutTo(INT_MAX);
}

// Can be called at any time: it starts or stops the timer to suit the current state. A hidden
// viewer does not paginate; showEvent() resumes it.
void PageViewer::continueInBackground() {
    if (isLaidOut() || !isVisible())
        m_slices.stop();
    else if (!m_slices.isActive())
        m_slices.start();
}

void PageViewer::layOutSlice() {
    if (isLaidOut()) {
        m_slices.stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    try {
        // Lays out at least one page per slice, even if that page alone takes longer than
        // kSliceMs; the time is checked only between pages.
        do {
            m_renderer->ensurePages(m_renderer->readyPages() + 1);
        } while (!m_renderer->isFinished() && clock.elapsed() < kSliceMs);
    } catch (...) {
        dropReport();
        throw;
    }
    continueInBackground();
    updateStatus();
}

void PageViewer::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (m_produced)
        continueInBackground();
}

void PageViewer::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    m_slices.stop();
}

void PageViewer::firstPage() {
    gotoPage(1);
}

void PageViewer::priorPage() {
    gotoPage(m_page - 1);
}

void PageViewer::nextPage() {
    gotoPage(m_page + 1);
}

void PageViewer::lastPage() {
    if (!m_produced)
        return;
    // The last page's number is known only once the whole report is laid out.
    layOutAll();
    gotoPage(pageCount());
}

void PageViewer::gotoPage(int page) {
    if (!m_produced)
        return;
    layOutTo(page);
    // Clamped after the layout, since pageCount() may just have grown. In a 10-page report with 3
    // pages ready, 5 shows page 5, 12 shows page 10, and 0 from priorPage() shows page 1.
    showPage(std::clamp(page, 1, pageCount()));
}

void PageViewer::showPage(int page) {
    m_page = page;
    layoutChanged();
    verticalScrollBar()->setValue(0);
    updateStatus();
    Q_EMIT pageChanged(m_page);
}

void PageViewer::updateStatus() {
    if (!m_produced)
        setStatus(QString());
    else if (isLaidOut())
        setStatus(QStringLiteral("Página %1 de %2").arg(m_page).arg(pageCount()));
    else
        setStatus(QStringLiteral("Página %1 (paginando o relatório: %2 páginas prontas)")
                      .arg(m_page)
                      .arg(pageCount()));
}

void PageViewer::setStatus(const QString& status) {
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged(m_status);
}

void PageViewer::setZoomMode(ZoomMode mode) {
    m_zoomMode = mode;
    layoutChanged();
}

void PageViewer::setZoomPercentage(int percentage) {
    m_zoomPercentage = std::max(1, percentage);
    m_zoomMode = ZoomMode::Percentage;
    layoutChanged();
}

// Pixels per millimetre, with A4 assumed while the document has no page size. At 96 dpi, 100
// percent gives 96 / 25.4 = 3.78. The floor of 0.05 covers a viewport smaller than its margins,
// where the room is negative.
double PageViewer::scale() const {
    const QSizeF paper = document().pageSize.isEmpty() ? QSizeF(210, 297) : document().pageSize;
    const QSize room = viewport()->size() - QSize(2 * kDeadSpace, 2 * kDeadSpace);
    double s = 0;
    switch (m_zoomMode) {
    case ZoomMode::PageWidth:
        s = room.width() / paper.width();
        break;
    case ZoomMode::WholePage:
        s = std::min(room.width() / paper.width(), room.height() / paper.height());
        break;
    case ZoomMode::Percentage:
        s = logicalDpiX() / kMmPerInch * m_zoomPercentage / 100.0;
        break;
    }
    return std::max(s, 0.05);
}

// The page in viewport coordinates, scroll offset included. A4 at 3.78 pixels per mm is 793 x
// 1122, fractions cut off.
QRect PageViewer::pageRect() const {
    const QSizeF paper = document().pageSize.isEmpty() ? QSizeF(210, 297) : document().pageSize;
    const double s = scale();
    const QSize size(int(paper.width() * s), int(paper.height() * s));
    const int contentWidth = size.width() + 2 * kDeadSpace;
    // Narrower than the viewport: centred; wider: scrolled.
    const int x = contentWidth < viewport()->width() ? (viewport()->width() - size.width()) / 2
                                                     : kDeadSpace - horizontalScrollBar()->value();
    return QRect(QPoint(x, kDeadSpace - verticalScrollBar()->value()), size);
}

void PageViewer::layoutChanged() {
    const QRect page = pageRect();
    const QSize content = page.size() + QSize(2 * kDeadSpace, 2 * kDeadSpace);
    const QSize view = viewport()->size();
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    v->setRange(0, m_produced ? std::max(0, content.height() - view.height()) : 0);
    v->setPageStep(view.height());
    h->setRange(0, m_produced ? std::max(0, content.width() - view.width()) : 0);
    h->setPageStep(view.width());
    viewport()->update();
}

const QImage& PageViewer::pageImage() {
    const double s = scale();
    if (m_image.isNull() || m_imagePage != m_page || m_imageScale != s) {
        const QSize size = pageRect().size();
        QImage image(size, QImage::Format_RGB32);
        const int dpi = dpiFor(s);
        const int dotsPerMeter = int(std::lround(dpi / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(palette().color(QPalette::Base)); // the window colour
        QPainter painter(&image);
        // For s = 4 the image has 102 dpi, so the painter shrinks by 101.6 / 102 = 0.996.
        const double rest = s * kMmPerInch / image.logicalDpiX();
        painter.scale(rest, rest);
        report::paintPage(document(), m_page - 1, painter);
        // The painter must end before its image is moved into the cache.
        painter.end();
        m_image = std::move(image);
        m_imagePage = m_page;
        m_imageScale = s;
    }
    return m_image;
}

void PageViewer::paintEvent(QPaintEvent*) {
    if (!m_produced || m_page < 1)
        return;
    QPainter painter(viewport());
    const QRect page = pageRect();
    painter.drawImage(page.topLeft(), pageImage());
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline drawn on this rectangle falls just outside the image on all four sides.
    painter.drawRect(page.adjusted(-1, -1, 0, 0));
}

void PageViewer::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutChanged();
}

void PageViewer::scrollContentsBy(int, int) {
    // Repaints everything instead of shifting pixels; pageRect() reads the new scroll bar values.
    viewport()->update();
}

void PageViewer::print() {
    produce();
    if (!m_produced)
        return;
    // The dialog's page range and the slice below need the final page count.
    layOutAll();
    const report::RenderedDocument& doc = document();
    report::Printer printer;
    printer.setDocName(doc.title);
    printer.setFromTo(1, pageCount());
    const bool accepted = m_printDialog ? m_printDialog(printer.qprinter())
                                        : printer.execDialog(this,
                                                             report::Printer::PageRangeOption |
                                                                 report::Printer::CurrentPageOption,
                                                             1, pageCount());
    if (!accepted)
        return;
    int from = 1;
    int to = pageCount();
    if (printer.range() == report::Printer::Range::Pages) {
        from = std::max(1, printer.fromPage());
        to = std::min(pageCount(), printer.toPage());
    } else if (printer.range() == report::Printer::Range::Current) {
        from = to = m_page;
    }
    if (from == 1 && to == pageCount()) {
        report::print(doc, printer.qprinter());
        return;
    }
    report::RenderedDocument chosen;
    chosen.title = doc.title;
    chosen.pageSize = doc.pageSize;
    // Pages count from 1, the list from 0: pages 3 to 5 become mid(2, 3). A range that ends before
    // it starts gives an empty list.
    chosen.pages = doc.pages.mid(from - 1, std::max(0, to - from + 1));
    report::print(chosen, printer.qprinter());
}

} // namespace korva::forms
