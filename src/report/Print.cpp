// Printing lives in its own file so that programs which only write PDF files do not link
// Qt's print support (and, with it, the widgets).

#include "Output.h"

#include "FontSupport_p.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

namespace korva::report {

namespace {

constexpr int kPdfDpi = static_cast<int>(detail::kLayoutDpi);

QPageLayout pageLayoutOf(const RenderedDocument& doc) {
    const QPageSize size(doc.pageSize, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    const auto orientation = doc.pageSize.width() > doc.pageSize.height() ? QPageLayout::Landscape
                                                                          : QPageLayout::Portrait;
    return QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void paintAll(const RenderedDocument& doc, QPainter& painter, QPagedPaintDevice& device) {
    for (int i = 0; i < doc.pages.size(); ++i) {
        if (i > 0 && !device.newPage())
            throw ReportError(QStringLiteral("O dispositivo de saída recusou uma nova página."));
        paintPage(doc, i, painter);
    }
}

} // namespace

void print(const RenderedDocument& doc, QPrinter& printer) {
    printer.setFullPage(true);
    printer.setResolution(kPdfDpi);
    printer.setPageLayout(pageLayoutOf(doc));
    if (!doc.title.isEmpty() && printer.docName().isEmpty())
        printer.setDocName(doc.title);
    QPainter painter;
    if (!painter.begin(&printer))
        throw ReportError(QStringLiteral("Não foi possível iniciar a impressora."));
    paintAll(doc, painter, printer);
    if (!painter.end())
        throw ReportError(QStringLiteral("A impressora não concluiu o trabalho."));
}

} // namespace korva::report
