#pragma once
// Laying a report out: render() runs through the data once and produces a
// RenderedDocument, a list of pages of drawing operations with every text already broken
// into lines; a Renderer does the same a few pages at a time. The output devices
// (Output.h) replay it, so the PDF file, the printer and the preview images show the same
// lines on the same places.
//
// Layout happens on a PDF device of 1440 dpi, where font sizes come out exact.
//
// Pagination, for the bands of Layout.h:
//   - A page starts with the page header (its fields read the row about to print, or,
//     at the summary, the last row) and ends with the page footer at the foot of the page
//     (its fields read the last row printed on the page).
//   - Each row prints, in order: the footers of the groups it closes (innermost first,
//     with the previous row's values), the headers of the groups it opens, its detail.
//   - A band that does not fit above the page footer goes to a new page, whose page
//     header is followed by the headers of the groups still open. A group header is kept
//     with the row after it: when both do not fit, both go to the next page.
//   - After the last row: the open groups' footers, then the summary.
//   - No rows: one page with the page header and page footer only; no group, detail or
//     summary band prints. (A PDF has at least one page; a layout whose page header and
//     footer are empty gives a blank page.)
//   - A band taller than the room between page header and page footer is an error.
//
// Texts are fitted to their boxes as Layout.h says ("Text in its box"), once per element and
// distinct text: each DrawOp holds a line that fits its frame, in the size it prints in, so
// every device draws all of it. A text that fits at no legible size is a ReportError, raised
// when the layout reaches it (for a Renderer, by the ensurePages() that lays its page out).

#include "DataPipeline.h"
#include "Layout.h"

#include <QDate>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

namespace korva::report {

// The characters of a line that one of its glyphs stands for: `length` characters of the
// line's text from `from`. The other glyphs of a cluster (the characters several glyphs draw
// together) stand for nothing: they have the cluster's `from` and a length of 0.
struct GlyphChars {
    qint32 from = -1; // -1: a glyph of no character
    qint32 length = 0;
};

// One drawing operation, in millimetres from the top-left corner of the paper.
struct DrawOp {
    enum class Kind { Text, Line, Rect };
    Kind kind = Kind::Text;

    // Text: one line, in Unicode normalisation form C. Coordinates are in the text's own
    // frame, whose origin is `origin` on the page and which is turned by `rotation` (0 or
    // 270, counter-clockwise). The line is aligned between `left` and `right` with the output
    // device's own metrics, its baseline at `baseline`; left..right is the element's box, or,
    // for a line wider than the box that stands partly in the room beside it, the line's own
    // extent. With `clip`, nothing outside left..right shows (never set for a line laid out
    // within them).
    QString text;
    // Family already mapped to an installed one; the size the line prints in, smaller than
    // the element's own when the text was made smaller to fit its box.
    FontStyle font;
    QPointF origin;
    int rotation = 0;
    double left = 0;
    double right = 0;
    double baseline = 0;
    HAlign align = HAlign::Left;
    bool clip = false;
    // The line as laid out: its glyphs, shaped once on the layout device, positioned from
    // the line's start on its baseline, and its advance in mm. Devices of the layout's
    // resolution (PDF, printer) draw these glyphs; others shape `text` again with their own
    // metrics. Painters draw underlined text from `text` (the glyph runs carry no line); the
    // PDF draws the glyphs and the line under them.
    QList<QGlyphRun> glyphs;
    double advance = 0;
    // What each glyph stands for in the text (for the PDF's text layer), one entry per
    // glyph, run after run, when the glyphs are not simply the characters of the text one
    // by one, each drawn with the glyph its font gives it: a cluster (a ligature, a
    // character with marks no precomposed character holds, an emoji sequence) belongs to
    // the first of its glyphs drawn and its other glyphs stand for nothing; a character no
    // installed font has is drawn with glyph 0 and stands for itself. Empty for the usual
    // line, whose glyphs are its characters.
    QList<GlyphChars> glyphChars;

    // Line: from p1 to p2. Rect: the outline of rect.
    QPointF p1;
    QPointF p2;
    QRectF rect;
    double penWidth = 0.75; // points
};

struct RenderedPage {
    QList<DrawOp> ops; // in drawing order
};

struct RenderedDocument {
    QString title;
    QSizeF pageSize; // mm
    QList<RenderedPage> pages;
};

// Font families as the layouts name them, mapped to installed families.
QHash<QString, QString> defaultFontFamilies(); // Arial: Liberation Sans, Verdana: DejaVu Sans

struct RenderOptions {
    // A layout family missing from this map, or mapped to a family that is not installed,
    // is a ReportError; nothing is silently substituted.
    QHash<QString, QString> fontFamilies = defaultFontFamilies();
    // The date of CurrentDate elements; an invalid date means today.
    QDate today;
};

// Lays a report out as far as asked: ensurePages(n) reads rows until n pages are complete
// or the data ends, so the first pages of a long report are there long before the last.
// The pages are the same, one by one, as render() gives; a page is complete (it will not
// change any more) once the next one has started or the report is finished.
//
// Keeps its own copy of the layout. The pipeline is either borrowed (the caller keeps it
// alive as long as the renderer lays out) or owned. Construction checks the layout's fonts
// and rotations; data.first() is called on the first ensurePages(). Needs a QGuiApplication
// (fonts). Throws ReportError; after an error every later call throws it again.
class Renderer {
public:
    Renderer(const Layout& layout, DataPipeline& data, const RenderOptions& options = {});
    Renderer(const Layout& layout, std::unique_ptr<DataPipeline> data,
             const RenderOptions& options = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Lays out until `pages` pages are complete or the report is finished; true when that
    // many pages are complete.
    bool ensurePages(qsizetype pages);
    // Lays out the rest of the report.
    void finish();
    bool isFinished() const;
    // Complete pages so far; every page once finished.
    qsizetype readyPages() const;
    // The page count once finished; -1 while it is not known.
    qsizetype pageCount() const;
    // The document so far: the complete pages, followed by the page being laid out while
    // the report is not finished.
    const RenderedDocument& document() const;
    // Finishes and hands the document over; the renderer is spent.
    RenderedDocument takeDocument();
    // Hands over the complete pages before `upTo` not handed over yet; they stay in the
    // document, empty. A caller that writes pages as they come then never holds all the
    // pages of a long report at once.
    QList<RenderedPage> takePages(qsizetype upTo);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The fonts of a layout's texts, loaded on the calling thread as laying the layout out
// there would load them: a thread about to lay a report out can load them while the rows
// are still being read. Qt keeps a loaded font per thread and only while a font object
// uses it, so the object is kept until that layout is done. Needs a QGuiApplication.
// Throws ReportError.
class LoadedFonts {
public:
    explicit LoadedFonts(const Layout& layout, const RenderOptions& options = {});

private:
    QList<QFont> m_fonts;
};

// Lays the whole report out. Calls data.first() and reads every row once; the pipeline is
// not kept. Needs a QGuiApplication (fonts). Throws ReportError.
RenderedDocument render(const Layout& layout, DataPipeline& data,
                        const RenderOptions& options = {});

} // namespace korva::report

// Operations are kept in page lists by the thousand: their members (Qt's implicitly shared
// containers and plain values) may be moved in memory as bytes when a list grows.
Q_DECLARE_TYPEINFO(korva::report::DrawOp, Q_RELOCATABLE_TYPE);
