#include "PageViewer.h"

#include "ExceptionRoute.h"
#include "WaitCursor.h"

#include <report/Output.h>

#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace korva::forms {

namespace {

constexpr double kMmPerInch = 25.4;

// An image's logical resolution is a whole number of dots per inch: the page is painted at
// the nearest one and scaled by the rest.
int dpiFor(double pixelsPerMm) {
    return std::max(1, int(std::lround(pixelsPerMm * kMmPerInch)));
}

} // namespace

PageViewer::PageViewer(QWidget* parent)
    : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("ppViewer1"));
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
}

PageViewer::~PageViewer() = default;

void PageViewer::attach(Producer producer) {
    m_producer = std::move(producer);
    m_document = {};
    m_produced = false;
    m_page = 0;
    m_image = {};
    m_imagePage = 0;
    setStatus(QString());
    layoutChanged();
}

void PageViewer::produce() {
    if (m_produced || !m_producer)
        return;
    WaitCursor wait;
    setStatus(QStringLiteral("Preparando o relatório..."));
    report::RenderedDocument document;
    try {
        document = m_producer();
    } catch (...) {
        setStatus(QString());
        throw;
    }
    if (document.pages.isEmpty())
        document.pages.append(report::RenderedPage{});
    m_document = std::move(document);
    m_produced = true;
    showPage(1);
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
    gotoPage(pageCount());
}

void PageViewer::gotoPage(int page) {
    if (!m_produced)
        return;
    showPage(std::clamp(page, 1, pageCount()));
}

void PageViewer::showPage(int page) {
    m_page = page;
    layoutChanged();
    verticalScrollBar()->setValue(0);
    setStatus(QStringLiteral("Página %1 de %2").arg(m_page).arg(pageCount()));
    Q_EMIT pageChanged(m_page);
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

double PageViewer::scale() const {
    const QSizeF paper = m_document.pageSize.isEmpty() ? QSizeF(210, 297) : m_document.pageSize;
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

QRect PageViewer::pageRect() const {
    const QSizeF paper = m_document.pageSize.isEmpty() ? QSizeF(210, 297) : m_document.pageSize;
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
        const double rest = s * kMmPerInch / image.logicalDpiX();
        painter.scale(rest, rest);
        report::paintPage(m_document, m_page - 1, painter);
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
    painter.drawRect(page.adjusted(-1, -1, 0, 0));
}

void PageViewer::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutChanged();
}

void PageViewer::scrollContentsBy(int, int) {
    viewport()->update();
}

void PageViewer::print() {
    produce();
    if (!m_produced)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_document.title);
    printer.setFromTo(1, pageCount());
    const bool accepted = m_printDialog ? m_printDialog(printer) : [&] {
        QPrintDialog dialog(&printer, this);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
        dialog.setMinMax(1, pageCount());
        return dialog.exec() == QDialog::Accepted;
    }();
    if (!accepted)
        return;
    int from = 1;
    int to = pageCount();
    if (printer.printRange() == QPrinter::PageRange) {
        from = std::max(1, printer.fromPage());
        to = std::min(pageCount(), printer.toPage());
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = m_page;
    }
    if (from == 1 && to == pageCount()) {
        report::print(m_document, printer);
        return;
    }
    report::RenderedDocument chosen;
    chosen.title = m_document.title;
    chosen.pageSize = m_document.pageSize;
    chosen.pages = m_document.pages.mid(from - 1, std::max(0, to - from + 1));
    report::print(chosen, printer);
}

} // namespace korva::forms
