#pragma once
// The output devices of a RenderedDocument (Render.h). Each replays the pages as laid
// out; none lays text out again. All of them need a QGuiApplication.

#include "Render.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>

class QPainter;
class QPrinter;

namespace korva::report {

// The document as a PDF: fonts embedded as subsets, no encryption, no outline, and the
// same bytes for the same document (no dates; a fixed information dictionary and an ID
// made from the content; objects numbered in the order they are reached).
QByteArray pdfBytes(const RenderedDocument& doc);

// Lays the report out and writes it as a PDF at the same time: each page is drawn into the
// file as soon as it is complete and its operations are freed, so a long report is never
// held whole. The same bytes as pdfBytes(render(layout, data, options)). `pageCount`, when
// given, receives the number of pages. Throws ReportError.
QByteArray renderPdf(const Layout& layout, DataPipeline& data, const RenderOptions& options = {},
                     qsizetype* pageCount = nullptr);

// A report's own file, and the same pages followed by another document's in one file.
struct JoinedPdf {
    QByteArray alone;    // the same bytes as renderPdf()
    QByteArray joined;   // the report's pages, then the appendix's; each face embedded once
    qsizetype pages = 0; // the report's own
};

// renderPdf(), and the joined file: once the report is laid out and written, `appendix` is
// called on the calling thread for the pages that follow it, laid out for the same paper
// size. An appendix without pages gives a joined file equal to the report's own. Throws
// ReportError, and what `appendix` throws.
JoinedPdf renderPdfJoined(const Layout& layout, DataPipeline& data,
                          const std::function<RenderedDocument()>& appendix,
                          const RenderOptions& options = {});

// Writes pdfBytes() to path through a new file renamed into place. Throws ReportError.
void writePdf(const RenderedDocument& doc, const QString& path);

// Prints every page on the printer, which the caller has set up (printer, copies,
// output file) and owns. Sets full-page mode, zero margins, the document's paper size and
// 1440 dpi; the printer's job is finished on return. Throws ReportError when the printer
// cannot be started.
void print(const RenderedDocument& doc, QPrinter& printer);

// Every page as a white image of the paper's size at the given resolution, for a preview.
QList<QImage> pageImages(const RenderedDocument& doc, double dpi);

// Draws one page (index from 0) on an active painter whose device maps the paper's top-
// left corner to (0, 0); millimetres are turned into the device's own units with its
// logical resolution. For a preview widget or any other device.
void paintPage(const RenderedDocument& doc, int pageIndex, QPainter& painter);

} // namespace korva::report
