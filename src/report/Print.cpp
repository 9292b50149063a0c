// Printing on a printer of the print module (Printer.h): the printer's own calls go
// through the module, the pages are painted here on its paint device.

#include "Output.h"

#include "FontSupport_p.h"
#include "Printer.h"
#include "print/PrintModule.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>

namespace korva::report {

namespace {

constexpr int kPdfDpi = static_cast<int>(detail::kLayoutDpi);

// The margins are zero because the rendered operations already hold the layout's margins in their
// coordinates; a margin here would count them twice.
QPageLayout pageLayoutOf(const RenderedDocument& doc) {
    const QPageSize size(doc.pageSize, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    const auto orientation = doc.pageSize.width() > doc.pageSize.height() ? QPageLayout::Landscape
                                                                          : QPageLayout::Portrait;
    return QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Paints on a device whose painter is already active. Beginning the painter opened the first page,
// so newPage() is called only from the second on: three pages take two calls.
void paintAll(const RenderedDocument& doc, QPainter& painter, QPagedPaintDevice& device) {
    for (int i = 0; i < doc.pages.size(); ++i) {
        if (i > 0 && !device.newPage())
            throw ReportError(QStringLiteral("O dispositivo de saída recusou uma nova página."));
        paintPage(doc, i, painter);
    }
}

} // namespace

void print(const RenderedDocument& doc, QPrinter& printer) {
    const korva_print_api& api = printSupport();
    QPagedPaintDevice& device = *api.device(&printer);
    // Full page puts the painter's origin at the paper's corner, not at the printable area's. This
    // and the settings below come before begin(), which starts the job with them.
    api.setFullPage(printer, true);
    api.setResolution(printer, kPdfDpi);
    device.setPageLayout(pageLayoutOf(doc));
    QString docName;
    api.docName(printer, &docName);
    // A document name the caller has already set wins over the report's title.
    if (!doc.title.isEmpty() && docName.isEmpty())
        api.setDocName(printer, doc.title);
    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError(QStringLiteral("Não foi possível iniciar a impressora."));
    paintAll(doc, painter, device);
    // Ended explicitly, because the painter's destructor would also end the job but drop its
    // result.
    if (!painter.end())
        throw ReportError(QStringLiteral("A impressora não concluiu o trabalho."));
}

} // namespace korva::report
