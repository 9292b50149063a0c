/*
 * Poppler's command-line tools are run as child processes and their output is turned into
 * millimetre boxes, font facts and pixels that a test can compare. The constructor runs pdftotext
 * once and keeps the words by page; searching for text and checking a placement work from that
 * store and start no process. Runs, fonts and images are read from the file again on each call, so
 * the PDF must stay at its path while the probe is used. The rule checks work on a rendered image
 * and need the resolution it was rendered at.
 */
#include "PdfProbe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace korva::test {

namespace {

// A PDF point is 1/72 inch and an inch is 25.4 mm, so a coordinate of 72 becomes 25.4 mm.
constexpr double kMmPerPt = 25.4 / 72.0;

QString unescape(QString s) {
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&apos;"), QLatin1String("'"));
    s.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // The ampersand comes last: "&amp;lt;" stands for the text "&lt;", and replacing "&amp;" first
    // would let the "&lt;" step turn it into "<".
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s;
}

// Drops a tag of exactly six capitals and a plus sign at the start, so "ABCDEF+LiberationSans"
// gives "LiberationSans"; other names come back unchanged.
QString withoutSubsetTag(const QString& name) {
    static const QRegularExpression tag(QStringLiteral("^[A-Z]{6}\\+"));
    QString n = name;
    n.remove(tag);
    return n;
}

} // namespace

QByteArray runTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    // waitForFinished is false after 60 seconds and also when the program could not be started, so
    // a missing tool ends here too. The exit code means something only after a normal exit, so the
    // exit status is tested before it. On a timeout the throw destroys p, which kills the process.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(QStringLiteral("%1 %2 failed: %3 %4")
                                     .arg(program, arguments.join(u' '), p.errorString(),
                                          QString::fromLocal8Bit(p.readAllStandardError()))
                                     .toStdString());
    return p.readAllStandardOutput();
}

PdfProbe::PdfProbe(const QString& pdfPath)
    : m_path(pdfPath) {
    // pdftotext -bbox writes one element a line: "<page ...>" opens a page, and each word is
    // <word xMin="x0" yMin="y0" xMax="x1" yMax="y1">text</word>. Read line by line (a
    // regular expression over the whole text took a second for a report of 400 pages).
    const QByteArray html = runTool(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-bbox"), pdfPath, QStringLiteral("-")});
    // Reads one quoted attribute as millimetres and moves from past its closing quote. The calls
    // must therefore follow the order of the attributes in the line, and the name must occur at or
    // after from.
    const auto number = [](QByteArrayView line, QByteArrayView name, qsizetype& from) {
        const qsizetype start = line.indexOf(name, from) + name.size();
        const qsizetype end = line.indexOf('"', start);
        from = end + 1;
        return line.sliced(start, end - start).toDouble() * kMmPerPt;
    };
    for (qsizetype at = 0; at < html.size();) {
        qsizetype next = html.indexOf('\n', at);
        // A last line without a newline runs to the end of the data; at then becomes size + 1 and
        // the loop stops.
        if (next < 0)
            next = html.size();
        // The view copies nothing and stays valid because html is not changed during the loop.
        // Trimming lets the startsWith tests work on indented lines.
        const QByteArrayView line = QByteArrayView(html).sliced(at, next - at).trimmed();
        at = next + 1;
        // A page is stored even if no word follows, so a blank page keeps its place and page n
        // stays at index n - 1.
        if (line.startsWith("<page ")) {
            m_pages.append(QList<PdfWord>());
        } else if (line.startsWith("<word ") && !m_pages.isEmpty()) {
            qsizetype from = 0;
            const double x0 = number(line, "xMin=\"", from);
            const double y0 = number(line, "yMin=\"", from);
            const double x1 = number(line, "xMax=\"", from);
            const double y1 = number(line, "yMax=\"", from);
            // from now stands behind the closing quote of yMax, so the next ">" is the end of the
            // start tag.
            const qsizetype textStart = line.indexOf('>', from) + 1;
            const qsizetype textEnd = line.lastIndexOf("</word>");
            QString text = QString::fromUtf8(line.sliced(textStart, textEnd - textStart));
            if (text.contains(u'&'))
                text = unescape(text);
            m_pages.last().append({text, QRectF(QPointF(x0, y0), QPointF(x1, y1))});
        }
    }
}

QString PdfProbe::pageText(int page) const {
    QStringList texts;
    for (const PdfWord& w : words(page))
        texts << w.text;
    return texts.join(u' ');
}

// Tries every word as the start of a match and compares whole words, so "Boa" does not match
// "Boa,". Matches may overlap: "a a" in the words "a a a" gives two boxes.
QList<QRectF> PdfProbe::find(int page, const QString& text) const {
    const QStringList tokens = text.split(u' ', Qt::SkipEmptyParts);
    const QList<PdfWord>& all = words(page);
    QList<QRectF> found;
    // Without this return, text that is empty or only blanks would match at every word, and the
    // loop would go on to read one past the last.
    if (tokens.isEmpty())
        return found;
    for (qsizetype i = 0; i + tokens.size() <= all.size(); ++i) {
        QRectF box = all.at(i).box;
        bool match = true;
        for (qsizetype k = 0; k < tokens.size() && match; ++k) {
            const PdfWord& w = all.at(i + k);
            // Each word is compared with the first word of the match, not with the one before it,
            // so small shifts cannot add up along the line.
            const QRectF& a = all.at(i).box;
            // One line: the same top and bottom, or for turned text the same sides.
            const bool sameLine = (std::abs(w.box.top() - a.top()) < 0.3 &&
                                   std::abs(w.box.bottom() - a.bottom()) < 0.3) ||
                                  (std::abs(w.box.left() - a.left()) < 0.3 &&
                                   std::abs(w.box.right() - a.right()) < 0.3);
            match = w.text == tokens.at(k) && sameLine;
            // The box also grows for a word that fails, which does no harm because it is kept only
            // when all tokens matched.
            box = box.united(w.box);
        }
        if (match)
            found.append(box);
    }
    return found;
}

std::optional<QRectF> PdfProbe::findNear(int page, const QString& text, QPointF topLeftMm) const {
    std::optional<QRectF> best;
    double bestDistance = std::numeric_limits<double>::max();
    for (const QRectF& box : find(page, text)) {
        const double d = std::hypot(box.left() - topLeftMm.x(), box.top() - topLeftMm.y());
        // On equal distances the occurrence that comes first in reading order stays. With no
        // occurrence, best remains empty.
        if (d < bestDistance) {
            bestDistance = d;
            best = box;
        }
    }
    return best;
}

// Starts pdftohtml for this page alone. At zoom 1 the coordinates are points, hence the same
// factor as for the words.
QList<PdfRun> PdfProbe::runs(int page) const {
    const QByteArray xml =
        runTool(QStringLiteral("pdftohtml"),
                {QStringLiteral("-xml"), QStringLiteral("-stdout"), QStringLiteral("-i"),
                 QStringLiteral("-q"), QStringLiteral("-nomerge"), QStringLiteral("-noroundcoord"),
                 QStringLiteral("-fontfullname"), QStringLiteral("-zoom"), QStringLiteral("1"),
                 QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                 QString::number(page), m_path});
    QXmlStreamReader reader(xml);
    // Font name and size by fontspec id. A text element names its font by that id, so the fontspec
    // has to come earlier in the XML; an unknown id gives an empty name and size 0.
    QHash<QString, QPair<QString, double>> fontStyles;
    QList<PdfRun> result;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = reader.attributes();
        if (reader.name() == QLatin1String("fontspec")) {
            fontStyles.insert(a.value(QLatin1String("id")).toString(),
                              {withoutSubsetTag(a.value(QLatin1String("family")).toString()),
                               a.value(QLatin1String("size")).toDouble()});
        } else if (reader.name() == QLatin1String("text")) {
            PdfRun run;
            const auto fontStyle = fontStyles.value(a.value(QLatin1String("font")).toString());
            run.font = fontStyle.first;
            run.size = fontStyle.second;
            run.box = QRectF(a.value(QLatin1String("left")).toDouble() * kMmPerPt,
                             a.value(QLatin1String("top")).toDouble() * kMmPerPt,
                             a.value(QLatin1String("width")).toDouble() * kMmPerPt,
                             a.value(QLatin1String("height")).toDouble() * kMmPerPt);
            int bold = 0;
            int italic = 0;
            // Reads up to the end tag of this text element, which is already open and counts as
            // depth 1. For "a<b>c</b>" the depth goes 1, 2, 1, 0, text becomes "ac" and boldText
            // "c".
            for (int depth = 1; depth > 0 && !reader.atEnd();) {
                switch (reader.readNext()) {
                case QXmlStreamReader::StartElement:
                    ++depth;
                    bold += reader.name() == QLatin1String("b") ? 1 : 0;
                    italic += reader.name() == QLatin1String("i") ? 1 : 0;
                    break;
                case QXmlStreamReader::EndElement:
                    --depth;
                    bold -= reader.name() == QLatin1String("b") ? 1 : 0;
                    italic -= reader.name() == QLatin1String("i") ? 1 : 0;
                    break;
                case QXmlStreamReader::Characters:
                    run.text += reader.text();
                    if (bold > 0)
                        run.boldText += reader.text();
                    if (italic > 0)
                        run.italicText += reader.text();
                    break;
                default:
                    break;
                }
            }
            result.append(run);
        }
    }
    // A parse error makes atEnd true and so ends both loops; testing once here is enough, and the
    // runs read so far are discarded.
    if (reader.hasError())
        throw std::runtime_error("pdftohtml gave unreadable XML: " +
                                 reader.errorString().toStdString());
    return result;
}

QList<PdfFont> PdfProbe::fonts() const {
    const QStringList lines =
        QString::fromUtf8(runTool(QStringLiteral("pdffonts"), {m_path})).split(u'\n');
    QList<PdfFont> result;
    // name type encoding emb sub uni object ID; the type may hold blanks ("CID TrueType").
    static const QRegularExpression row(QStringLiteral(
        "^(\\S+)\\s+(.+?)\\s+(\\S+)\\s+(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"));
    // The heading and the line of dashes have no yes/no columns and are skipped. In
    // "ABCDEF+LiberationSans CID TrueType Identity-H yes yes yes 12 0" the type stretches over
    // "CID TrueType", because exactly one word, the encoding, must stand before the first yes.
    for (const QString& line : lines) {
        const auto m = row.match(line);
        if (!m.hasMatch())
            continue;
        result.append({withoutSubsetTag(m.captured(1)), m.captured(2),
                       m.captured(4) == QLatin1String("yes")});
    }
    return result;
}

QImage PdfProbe::image(int page, int dpi) const {
    // The folder and the PNG in it are deleted on return, by which time the image has been read
    // into memory.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder");
    const QString base = dir.filePath(QStringLiteral("page"));
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-gray"), QStringLiteral("-png"), QStringLiteral("-r"),
             QString::number(dpi), QStringLiteral("-f"), QString::number(page),
             QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), m_path,
             base});
    QImage image(base + QStringLiteral(".png"));
    if (image.isNull())
        throw std::runtime_error("pdftoppm wrote no readable image");
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// Compares each occurrence of the text with the placement. One occurrence within tolerance both
// along and across is enough, wherever the others stand; otherwise the message lists them all with
// their deviations.
QString checkPlacement(const PdfProbe& probe, int page, const Placement& pl, double toleranceMm) {
    qsizetype lead = 0;
    while (lead < pl.text.size() && pl.text.at(lead) == u' ')
        ++lead;
    qsizetype trail = 0;
    // Stopping at size - lead keeps a text of blanks only from being counted twice: three blanks
    // give lead 3 and trail 0.
    while (trail < pl.text.size() - lead && pl.text.at(pl.text.size() - 1 - trail) == u' ')
        ++trail;
    const double leadMm = static_cast<double>(lead) * pl.blankMm;
    const double trailMm = static_cast<double>(trail) * pl.blankMm;

    // Along the writing: start, end; across: top edge of the glyphs' line, far edge.
    const double alongStart = pl.turned ? pl.box.top() : pl.box.left();
    const double alongEnd = pl.turned ? pl.box.bottom() : pl.box.right();
    // With a box from 10 to 50 mm, two leading blanks, one trailing and blankMm 0.5, the glyphs
    // should start at 11 when left-aligned, end at 49.5 when right-aligned, or have their middle
    // at 30.25 when centred.
    const auto expectAlong = [&](const QRectF& b) {
        const double start = pl.turned ? b.top() : b.left();
        const double end = pl.turned ? b.bottom() : b.right();
        if (pl.align & Qt::AlignRight)
            return std::abs(end - (alongEnd - trailMm));
        if (pl.align & Qt::AlignHCenter)
            return std::abs((start + end) / 2 - ((alongStart + alongEnd + leadMm - trailMm) / 2));
        return std::abs(start - (alongStart + leadMm));
    };
    const auto expectAcross = [&](const QRectF& b) {
        if (pl.align & Qt::AlignVCenter)
            return pl.turned ? std::abs(b.center().x() - pl.box.center().x())
                             : std::abs(b.center().y() - pl.box.center().y());
        // The top of turned text faces right, so its right edge takes the part of the top edge.
        return pl.turned ? std::abs(b.right() - pl.box.right()) : std::abs(b.top() - pl.box.top());
    };

    // find splits at blanks, so leading and trailing ones do not hinder the match. A text of
    // blanks alone is reported as found nowhere.
    const QList<QRectF> found = probe.find(page, pl.text);
    QStringList seen;
    for (const QRectF& b : found) {
        const double along = expectAlong(b);
        const double across = expectAcross(b);
        if (along <= toleranceMm && across <= toleranceMm)
            return {};
        seen << QStringLiteral("(%1, %2 %3x%4: off by %5 along, %6 across)")
                    .arg(b.left(), 0, 'f', 2)
                    .arg(b.top(), 0, 'f', 2)
                    .arg(b.width(), 0, 'f', 2)
                    .arg(b.height(), 0, 'f', 2)
                    .arg(along, 0, 'f', 2)
                    .arg(across, 0, 'f', 2);
    }
    return QStringLiteral("\"%1\" expected in (%2, %3 %4x%5), found %6")
        .arg(pl.text)
        .arg(pl.box.left(), 0, 'f', 2)
        .arg(pl.box.top(), 0, 'f', 2)
        .arg(pl.box.width(), 0, 'f', 2)
        .arg(pl.box.height(), 0, 'f', 2)
        .arg(seen.isEmpty() ? QStringLiteral("nowhere") : seen.join(u' '));
}

namespace {

bool darkAt(const QImage& image, int x, int y) {
    // Points outside the image count as light, so a rule expected beyond the edge is not found.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return false;
    return qGray(image.pixel(x, y)) < 128;
}

// Rounds to the nearest pixel: 10 mm at 150 dpi is 59.06, so pixel 59.
int toPixel(double mm, int dpi) {
    return static_cast<int>(std::lround(mm / 25.4 * dpi));
}

} // namespace

bool verticalRuleAt(const QImage& image, int dpi, double xMm, double y0Mm, double y1Mm,
                    double toleranceMm) {
    const int x0 = toPixel(xMm - toleranceMm, dpi);
    const int x1 = toPixel(xMm + toleranceMm, dpi);
    for (int y = toPixel(y0Mm, dpi); y <= toPixel(y1Mm, dpi); ++y) {
        bool dark = false;
        for (int x = x0; x <= x1 && !dark; ++x)
            dark = darkAt(image, x, y);
        if (!dark)
            return false;
    }
    return true;
}

bool horizontalRuleAt(const QImage& image, int dpi, double yMm, double x0Mm, double x1Mm,
                      double toleranceMm) {
    const int y0 = toPixel(yMm - toleranceMm, dpi);
    const int y1 = toPixel(yMm + toleranceMm, dpi);
    // Both ends belong to the range, so the rule must reach the pixel columns of x0Mm and x1Mm
    // themselves.
    for (int x = toPixel(x0Mm, dpi); x <= toPixel(x1Mm, dpi); ++x) {
        bool dark = false;
        for (int y = y0; y <= y1 && !dark; ++y)
            dark = darkAt(image, x, y);
        if (!dark)
            return false;
    }
    return true;
}

} // namespace korva::test
