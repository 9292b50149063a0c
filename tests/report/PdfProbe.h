#pragma once
// Reading a PDF back with poppler's command-line tools, for tests: words with their boxes
// (pdftotext -bbox), the font of each text run (pdftohtml -xml), the embedded fonts
// (pdffonts), page images (pdftoppm). Positions are millimetres from the paper's top-left
// corner. Each call fails the running test (QVERIFY-style message) when a tool fails.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace korva::test {

struct PdfWord {
    QString text;
    QRectF box; // mm
};

struct PdfRun {
    QString text;
    // Parts of the run that pdftohtml marks bold (<b>) or italic (<i>) although the run
    // names another font: a run that goes on in the bold face of its font.
    QString boldText;
    QString italicText;
    QString font; // base font name without subset tag, e.g. "LiberationSans-Bold"
    double size = 0;
    QRectF box; // mm, rounded by pdftohtml to 0.01 pt
};

struct PdfFont {
    QString name; // without subset tag
    QString type;
    bool embedded = false;
};

// Throws std::runtime_error when a tool is missing or fails.
class PdfProbe {
public:
    explicit PdfProbe(const QString& pdfPath);

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    // Words of a page (from 1) in poppler's reading order.
    const QList<PdfWord>& words(int page) const { return m_pages.at(page - 1); }
    // The page's words as one text, joined by blanks, in reading order.
    QString pageText(int page) const;
    // The boxes of every occurrence of text (split at blanks into consecutive words on one
    // line) on a page, as the union of the words' boxes.
    QList<QRectF> find(int page, const QString& text) const;
    // The occurrence nearest to a point (its box's top-left corner), if any.
    std::optional<QRectF> findNear(int page, const QString& text, QPointF topLeftMm) const;

    // Text runs with their fonts (pdftohtml -xml; runs are cut where the font changes).
    QList<PdfRun> runs(int page) const;
    QList<PdfFont> fonts() const;
    // The page rendered in grey levels.
    QImage image(int page, int dpi) const;

private:
    QString m_path;
    QList<QList<PdfWord>> m_pages;
};

// Where a text element should stand, and the rule by which its glyphs are compared with
// that box (all in mm on the page, tolerance 0.2 mm): across the writing, the text's top
// (ascent) lies at the box top, or the middle of its height at the box's middle when
// vertically centred; along the writing, the first glyph starts at the box's start, the
// last ends at its end, or the glyphs' middle is at the box's middle, by alignment.
// Leading and trailing blanks count in the alignment but leave no glyph: blankMm is the
// width of one blank in the element's font. Turned text (270 degrees) is written from top
// to bottom with its top towards the right: "along" is down the page, "across" is right
// to left.
struct Placement {
    QString text;
    QRectF box;
    Qt::Alignment align = Qt::AlignLeft;
    bool turned = false;
    double blankMm = 0;
};
// Empty when the text is found on the page where the placement says; otherwise what was
// found instead.
QString checkPlacement(const PdfProbe& probe, int page, const Placement& placement,
                       double toleranceMm = 0.2);

// Runs a program and returns its standard output; throws std::runtime_error on failure.
QByteArray runTool(const QString& program, const QStringList& arguments);

// True when some pixel within tolerance (mm) of x is dark on every row between y0 and y1.
bool verticalRuleAt(const QImage& image, int dpi, double xMm, double y0Mm, double y1Mm,
                    double toleranceMm = 0.3);
// The same for a horizontal rule at y between x0 and x1.
bool horizontalRuleAt(const QImage& image, int dpi, double yMm, double x0Mm, double x1Mm,
                      double toleranceMm = 0.3);

} // namespace korva::test
