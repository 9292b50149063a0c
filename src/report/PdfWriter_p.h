#pragma once
// Internal: writes a RenderedDocument as a PDF file directly, from the glyphs shaped at
// layout: text runs, lines and rectangles, with each font face embedded once as a
// TrueType subset (Type0 / CIDFontType2, Identity-H, with a ToUnicode map so the text can
// be searched and copied).
//
// The same document gives the same bytes: objects are numbered in the order they are
// written, fonts in the order they are first used, subset tags and the file ID are made
// from the content, and no date is written.

#include "Render.h"

#include <QByteArray>

#include <memory>

namespace korva::report::detail {

// std::llround (halves away from zero) without its call into the C library: the writer
// rounds for every glyph it places. Exact for |x| < 2^63, where x minus its integer part is
// a double.
inline long long roundHalfAway(double x) {
    long long whole = static_cast<long long>(x); // towards zero
    const double fraction = x - static_cast<double>(whole);
    if (fraction >= 0.5)
        ++whole;
    else if (fraction <= -0.5)
        --whole;
    return whole;
}

// A PDF written page by page, as pages are laid out: each page is drawn and compressed when
// added, so its operations can be freed. Throws ReportError when a font cannot be embedded
// (not a TrueType outline font).
class PdfStream {
public:
    PdfStream(const QString& title, QSizeF pageSizeMm);
    ~PdfStream();
    PdfStream(const PdfStream&) = delete;
    PdfStream& operator=(const PdfStream&) = delete;

    // Adds pages [from, to) of `pages`, which are complete, after the pages added before.
    void addPages(const QList<RenderedPage>& pages, qsizetype from, qsizetype to);
    // Takes the next complete pages and draws them on a thread of their own while the caller
    // lays out the next ones.
    void addPagesInBackground(QList<RenderedPage> pages);
    // The file; a blank page when no page was added.
    QByteArray finish();
    // The file of the pages added so far, as finish() would give it now, while the stream
    // stays open for more pages; a later finish() writes these pages with the same bytes.
    QByteArray finishCopy();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The whole document at once.
QByteArray writePdfDocument(const RenderedDocument& doc);

} // namespace korva::report::detail
