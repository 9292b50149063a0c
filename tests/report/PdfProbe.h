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

// Runs a program and returns its standard output; throws std::runtime_error on failure.
QByteArray runTool(const QString& program, const QStringList& arguments);

// True when some pixel within tolerance (mm) of x is dark on every row between y0 and y1.
bool verticalRuleAt(const QImage& image, int dpi, double xMm, double y0Mm, double y1Mm,
                    double toleranceMm = 0.3);
// The same for a horizontal rule at y between x0 and x1.
bool horizontalRuleAt(const QImage& image, int dpi, double yMm, double x0Mm, double x1Mm,
                      double toleranceMm = 0.3);

} // namespace korva::test
