#include "Output.h"

#include "FontSupport_p.h"
#include "PdfWriter_p.h"
#include "platform/Files.h"
#include "platform/Platform.h"

#include <QFontMetricsF>
#include <QPainter>

#include <QGlyphRun>
#include <QRawFont>

#include <cmath>
#include <functional>
#include <thread>

namespace korva::report {

namespace {

// Where a line starts along its frame (device units), for its alignment and advance.
double lineStart(const DrawOp& op, double along, double width) {
    const double left = op.left * along;
    const double right = op.right * along;
    if (op.align == HAlign::Right)
        return right - width;
    if (op.align == HAlign::Centre)
        return (left + right - width) / 2;
    return left;
}

// Moves the painter into the text's frame and clips it to the frame's width when asked.
void enterTextFrame(const DrawOp& op, QPainter& painter, double sx, double sy, double height,
                    const std::function<QPointF(QPointF)>& px) {
    painter.translate(px(op.origin));
    if (op.rotation == 270)
        painter.rotate(90);
    if (op.clip) {
        // In the turned frame the page's x scale runs along the writing.
        const double along = op.rotation == 270 ? sy : sx;
        const double across = op.rotation == 270 ? sx : sy;
        const double big = 10 * height;
        painter.setClipRect(QRectF(op.left * along, -big, (op.right - op.left) * along,
                                   op.baseline * across + 2 * big));
    }
}

// A line drawn from the glyphs shaped at layout. The painter's state is set directly, not
// saved and restored around each line: on a PDF device each restore writes the whole
// graphics state again. `base` is the page's transform; the caller has no clip set.
void drawGlyphs(const DrawOp& op, QPainter& painter, const QTransform& base, double sx, double sy) {
    const double along = op.rotation == 270 ? sy : sx;
    const double across = op.rotation == 270 ? sx : sy;
    if (painter.pen() != QPen(Qt::black))
        painter.setPen(QPen(Qt::black));
    QTransform frame = base;
    frame.translate(op.origin.x() * sx, op.origin.y() * sy);
    if (op.rotation == 270)
        frame.rotate(90);
    painter.setWorldTransform(frame);
    if (op.clip) {
        const QRawFont font = op.glyphs.constFirst().rawFont();
        const double big = 10 * (font.ascent() + font.descent());
        painter.setClipRect(QRectF(op.left * along, -big, (op.right - op.left) * along,
                                   op.baseline * across + 2 * big));
    }
    const QPointF start(lineStart(op, along, op.advance * along), op.baseline * across);
    for (const QGlyphRun& run : op.glyphs)
        painter.drawGlyphRun(start, run);
    if (op.clip)
        painter.setClipping(false);
}

// A line shaped again with the device's own metrics.
void drawShapedHere(const DrawOp& op, QPainter& painter, double sx, double sy,
                    const std::function<QPointF(QPointF)>& px) {
    QPaintDevice* device = painter.device();
    const QFont font(detail::qFontFor(op.font), device);
    const QFontMetricsF fm(font, device);
    const double along = op.rotation == 270 ? sy : sx;
    const double across = op.rotation == 270 ? sx : sy;
    painter.save();
    painter.setPen(QPen(Qt::black));
    painter.setFont(font);
    enterTextFrame(op, painter, sx, sy, fm.height(), px);
    const double x = lineStart(op, along, fm.horizontalAdvance(op.text));
    painter.drawText(QPointF(x, op.baseline * across), op.text);
    painter.restore();
}

} // namespace

void paintPage(const RenderedDocument& doc, int pageIndex, QPainter& painter) {
    const RenderedPage& page = doc.pages.at(pageIndex);
    QPaintDevice* device = painter.device();
    const double sx = device->logicalDpiX() / detail::kMmPerInch;
    const double sy = device->logicalDpiY() / detail::kMmPerInch;
    const double pointToPx = device->logicalDpiY() / 72.0;
    const std::function<QPointF(QPointF)> px = [sx, sy](QPointF mm) {
        return QPointF(mm.x() * sx, mm.y() * sy);
    };

    // The glyphs laid out at the layout's resolution are drawn as they are on a device of
    // that resolution; a device of another resolution measures with its own metrics.
    const bool replaysGlyphs =
        device->logicalDpiX() == detail::kLayoutDpi && device->logicalDpiY() == detail::kLayoutDpi;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setBrush(Qt::NoBrush);
    const QTransform base = painter.worldTransform();
    const bool callerClips = painter.hasClipping();
    bool moved = false; // the transform is a text frame's, not the page's
    for (const DrawOp& op : page.ops) {
        if (moved && op.kind != DrawOp::Kind::Text) {
            painter.setWorldTransform(base);
            moved = false;
        }
        switch (op.kind) {
        case DrawOp::Kind::Line:
        case DrawOp::Kind::Rect: {
            QPen pen(Qt::black, op.penWidth * pointToPx, Qt::SolidLine, Qt::SquareCap,
                     Qt::MiterJoin);
            pen.setCosmetic(false);
            painter.setPen(pen);
            if (op.kind == DrawOp::Kind::Line)
                painter.drawLine(px(op.p1), px(op.p2));
            else
                painter.drawRect(QRectF(px(op.rect.topLeft()), px(op.rect.bottomRight())));
            break;
        }
        case DrawOp::Kind::Text:
            if (replaysGlyphs && !callerClips && !op.glyphs.isEmpty() && !op.font.underline) {
                drawGlyphs(op, painter, base, sx, sy);
                moved = true;
            } else {
                if (moved) {
                    painter.setWorldTransform(base);
                    moved = false;
                }
                drawShapedHere(op, painter, sx, sy, px);
            }
            break;
        }
    }
    painter.restore();
}

QByteArray pdfBytes(const RenderedDocument& doc) {
    return detail::writePdfDocument(doc);
}

namespace {

// Lays the report out into `stream`, each batch of pages drawn on another thread while the
// next is laid out; gives the renderer, spent, for the caller to free.
std::unique_ptr<Renderer> streamPages(const Layout& layout, DataPipeline& data,
                                      const RenderOptions& options, detail::PdfStream& stream,
                                      qsizetype* pageCount) {
    constexpr qsizetype kBatch = 16;
    auto renderer = std::make_unique<Renderer>(layout, data, options);
    qsizetype written = 0;
    while (!renderer->isFinished() || written < renderer->readyPages()) {
        renderer->ensurePages(written + kBatch);
        QList<RenderedPage> pages = renderer->takePages(renderer->readyPages());
        written += pages.size();
        if (renderer->isFinished())
            stream.addPages(pages, 0, pages.size()); // the last: on every core, now
        else
            stream.addPagesInBackground(std::move(pages));
    }
    if (pageCount)
        *pageCount = written;
    return renderer;
}

// Runs `finish` while what the layout kept (every text of the report, shaped) is freed on
// another thread.
template <typename F> auto finishReleasing(std::unique_ptr<Renderer> renderer, F finish) {
    std::thread release([r = std::move(renderer)]() mutable { r.reset(); });
    try {
        auto result = finish();
        release.join();
        return result;
    } catch (...) {
        release.join();
        throw;
    }
}

} // namespace

QByteArray renderPdf(const Layout& layout, DataPipeline& data, const RenderOptions& options,
                     qsizetype* pageCount) {
    detail::PdfStream stream(layout.title, layout.pageSize);
    std::unique_ptr<Renderer> renderer = streamPages(layout, data, options, stream, pageCount);
    return finishReleasing(std::move(renderer), [&stream] { return stream.finish(); });
}

JoinedPdf renderPdfJoined(const Layout& layout, DataPipeline& data,
                          const std::function<RenderedDocument()>& appendix,
                          const RenderOptions& options) {
    detail::PdfStream stream(layout.title, layout.pageSize);
    JoinedPdf pdf;
    std::unique_ptr<Renderer> renderer = streamPages(layout, data, options, stream, &pdf.pages);
    return finishReleasing(std::move(renderer), [&] {
        const RenderedDocument more = appendix();
        if (more.pages.isEmpty()) {
            pdf.alone = stream.finish();
            pdf.joined = pdf.alone;
            return std::move(pdf);
        }
        if (more.pageSize != layout.pageSize)
            throw ReportError(QStringLiteral("As páginas de \"%1\" não podem ser unidas às de "
                                             "\"%2\": o tamanho do papel é outro.")
                                  .arg(more.title, layout.title));
        pdf.alone = stream.finishCopy();
        stream.addPages(more.pages, 0, more.pages.size());
        pdf.joined = stream.finish();
        return std::move(pdf);
    });
}

void writePdf(const RenderedDocument& doc, const QString& path) {
    const QByteArray bytes = pdfBytes(doc);
    try {
        platform::writeFileAtomically(path, bytes);
    } catch (const platform::FileError& e) {
        // The message already names the file and the cause.
        throw ReportError(e.message());
    }
}

QList<QImage> pageImages(const RenderedDocument& doc, double dpi) {
    QList<QImage> images;
    const QSize size(
        static_cast<int>(std::lround(doc.pageSize.width() / detail::kMmPerInch * dpi)),
        static_cast<int>(std::lround(doc.pageSize.height() / detail::kMmPerInch * dpi)));
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    for (int i = 0; i < doc.pages.size(); ++i) {
        QImage image(size, QImage::Format_RGB32);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintPage(doc, i, painter);
        painter.end();
        images.append(image);
    }
    return images;
}

} // namespace korva::report
