#include "PdfWriter_p.h"

#include "FontSupport_p.h"
#include "TrueTypeSubset_p.h"

#include <QCryptographicHash>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace korva::report::detail {

namespace {

constexpr double kPtPerMm = 72.0 / kMmPerInch;
constexpr double kPtPerPx = 72.0 / kLayoutDpi;
constexpr double kPxPerMm = kLayoutDpi / kMmPerInch;
// Deflate level for page contents and font programs: the fastest level, since on the
// report's pages a higher one makes the file only slightly smaller at several times the
// cost (measured on the Ante Mortem front page; the figures are in bench/README.md).
constexpr int kCompression = 1;

// A number for a content stream: fixed point with up to `decimals` decimals, no trailing
// zeros, never "-0".
template <typename Out> void appendNumber(Out& out, double value, int decimals = 3) {
    static constexpr long long kScale[] = {1, 10, 100, 1000};
    long long scaled = roundHalfAway(value * static_cast<double>(kScale[decimals]));
    if (scaled == 0) {
        out.append('0');
        return;
    }
    if (scaled < 0) {
        out.append('-');
        scaled = -scaled;
    }
    char buffer[32];
    const long long whole = scaled / kScale[decimals];
    long long fraction = scaled % kScale[decimals];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, whole).ptr;
    if (fraction != 0) {
        int digits = decimals;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        *end++ = '.';
        char* digitsEnd = end + digits;
        for (char* p = digitsEnd; p != end;) {
            *--p = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        end = digitsEnd;
    }
    out.append(buffer, end - buffer);
}

template <typename Out> void appendInt(Out& out, long long value) {
    char buffer[24];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end - buffer);
}

template <typename Out> void appendHex4(Out& out, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const char bytes[4] = {kDigits[(value >> 12) & 15], kDigits[(value >> 8) & 15],
                           kDigits[(value >> 4) & 15], kDigits[value & 15]};
    out.append(bytes, 4);
}

// A two-byte character code inside a literal string: the bytes as they are, but for the
// delimiters and the escape character, escaped, and carriage returns and line feeds, which a
// reader would take for the end of a line. Half the size of a hexadecimal code.
template <typename Out> void appendCode2(Out& out, unsigned value) {
    char bytes[4];
    int n = 0;
    for (const unsigned b : {(value >> 8) & 0xFF, value & 0xFF}) {
        switch (b) {
        case '(':
        case ')':
        case '\\':
            bytes[n++] = '\\';
            bytes[n++] = static_cast<char>(b);
            break;
        case '\r':
            bytes[n++] = '\\';
            bytes[n++] = 'r';
            break;
        case '\n':
            bytes[n++] = '\\';
            bytes[n++] = 'n';
            break;
        default:
            bytes[n++] = static_cast<char>(b);
        }
    }
    out.append(bytes, n);
}

// A content stream being built: appending to a std::string costs less than to a
// QByteArray, whose appends go through its general insert.
class Bytes {
public:
    void append(const char* text) { m_data.append(text); }
    void append(const char* data, qsizetype size) {
        m_data.append(data, static_cast<size_t>(size));
    }
    void append(char c) { m_data.push_back(c); }
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
    void clear() { m_data.clear(); }
    const char* constData() const { return m_data.data(); }
    qsizetype size() const { return static_cast<qsizetype>(m_data.size()); }

private:
    std::string m_data;
};

// A compressor for each thread that writes streams: pages are drawn on several threads, and
// a compressor is not to be shared.
class Compressor {
public:
    ~Compressor() { libdeflate_free_compressor(m_compressor); }
    libdeflate_compressor* get() {
        if (!m_compressor)
            m_compressor = libdeflate_alloc_compressor(kCompression);
        return m_compressor;
    }

private:
    libdeflate_compressor* m_compressor = nullptr;
};

// `data` in the zlib format of /FlateDecode.
QByteArray deflated(const char* data, qsizetype length) {
    thread_local Compressor compressor;
    libdeflate_compressor* c = compressor.get();
    const QString failed = QStringLiteral("Não foi possível compactar o conteúdo do PDF.");
    if (!c)
        throw ReportError(failed);
    const size_t bound = libdeflate_zlib_compress_bound(c, static_cast<size_t>(length));
    QByteArray out(static_cast<qsizetype>(bound), Qt::Uninitialized);
    const size_t size =
        libdeflate_zlib_compress(c, data, static_cast<size_t>(length), out.data(), bound);
    if (size == 0)
        throw ReportError(failed);
    out.truncate(static_cast<qsizetype>(size));
    out.squeeze(); // the pages' streams are kept until the file is put together
    return out;
}

// A PDF text string for the information dictionary: UTF-16BE with its byte order mark.
QByteArray textString(const QString& text) {
    QByteArray out("<FEFF");
    for (QChar c : text)
        appendHex4(out, c.unicode());
    out.append('>');
    return out;
}

// An affine map from a text frame (points, y down, origin at the frame's origin) to the
// page (points, y up).
struct Frame {
    double ox = 0, oy = 0;  // origin on the page
    double xx = 1, xy = 0;  // the frame's x axis on the page
    double yx = 0, yy = -1; // the frame's y axis (downwards) on the page
    // The first four numbers of a text matrix in this frame (xx xy -yx -yy), as written.
    const char* textMatrix = "1 0 0 1 ";

    Frame(const DrawOp& op, double pageHeightPt) {
        ox = op.origin.x() * kPtPerMm;
        oy = pageHeightPt - op.origin.y() * kPtPerMm;
        if (op.rotation == 270) { // reads from top to bottom
            xx = 0;
            xy = -1;
            yx = -1;
            yy = 0;
            textMatrix = "0 -1 1 0 ";
        }
    }
    double pageX(double x, double y) const { return ox + x * xx + y * yx; }
    double pageY(double x, double y) const { return oy + x * xy + y * yy; }
};

// A set of 16-bit numbers (glyph ids, characters of the Basic Multilingual Plane) that is
// walked in order by its members, not by all 65,536 places.
class Set16 {
public:
    void insert(unsigned n) { m_words[n >> 6] |= quint64(1) << (n & 63); }
    bool contains(unsigned n) const {
        return n < 0x10000 && (m_words[n >> 6] >> (n & 63) & 1) != 0;
    }
    Set16& operator|=(const Set16& other) {
        for (size_t i = 0; i < m_words.size(); ++i)
            m_words[i] |= other.m_words[i];
        return *this;
    }
    // Calls f(n) for each member, in ascending order.
    template <typename F> void forEach(F f) const {
        for (size_t i = 0; i < m_words.size(); ++i)
            for (quint64 w = m_words[i]; w != 0; w &= w - 1)
                f(static_cast<unsigned>(i * 64 + static_cast<size_t>(std::countr_zero(w))));
    }

private:
    std::array<quint64, 0x10000 / 64> m_words{};
};

// What the pages drawn by one worker use of a face: glyphs, and the characters of the
// texts drawn in it (for the ToUnicode map).
struct FaceUse {
    Set16 glyphs; // by id (TrueType glyph ids are 16-bit)
    Set16 bmp;
    std::set<char32_t> astral;

    bool hasGlyph(quint32 glyph) const { return glyphs.contains(glyph); }
    // The glyphs used, in order.
    std::set<int> glyphList() const {
        std::set<int> list;
        glyphs.forEach([&list](unsigned g) { list.insert(list.end(), static_cast<int>(g)); });
        return list;
    }

    void addText(const QString& text) {
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = text.at(i).unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                astral.insert(QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
                ++i;
            } else {
                bmp.insert(c);
            }
        }
    }
    void add(const FaceUse& other) {
        glyphs |= other.glyphs;
        astral.insert(other.astral.begin(), other.astral.end());
        bmp |= other.bmp;
    }
};

// The Latin ligatures a font may draw for their letters, by the character of each.
constexpr std::pair<char16_t, const char32_t*> kLigatures[] = {{u'\uFB00', U"ff"},
                                                               {u'\uFB01', U"fi"},
                                                               {u'\uFB02', U"fl"},
                                                               {u'\uFB03', U"ffi"},
                                                               {u'\uFB04', U"ffl"}};

struct Face {
    QByteArray resource; // "F1"
    QRawFont raw;
    std::unique_ptr<TrueTypeFace> program;
    FaceUse use; // of the whole document
    // A glyph is drawn with its own id as its code, which the text layer maps to the
    // character the font gives that glyph. Where it stands for another text (a cluster of
    // several characters, none, or a character the font lacks, for glyph 0), it is drawn
    // with a code of its own after the font's glyph ids, mapped to the glyph by the font's
    // CIDToGIDMap and to that text by its ToUnicode map: one per glyph and text, in the
    // order first met.
    std::vector<std::pair<quint16, QString>> alternates; // glyph and text, by code
    std::map<std::pair<quint16, QString>, quint16> alternateCodes;

    int firstAlternate() const { return program->glyphCount(); }

    // The code that draws `glyph` standing for `text`.
    quint16 codeFor(quint16 glyph, const QString& text) {
        if (isOwnText(glyph, text))
            return glyph;
        const auto key = std::pair(glyph, text);
        const auto known = alternateCodes.find(key);
        if (known != alternateCodes.end())
            return known->second;
        const int code = firstAlternate() + static_cast<int>(alternates.size());
        if (code > 0xFFFF)
            return glyph; // no code left: the glyph's own
        alternates.emplace_back(glyph, text);
        alternateCodes.emplace(key, static_cast<quint16>(code));
        return static_cast<quint16>(code);
    }

    // Whether the text layer's map of the glyph's own id gives `text`: one character the
    // font draws with that glyph, or the letters of a ligature the glyph is.
    bool isOwnText(quint16 glyph, const QString& text) const {
        if (glyph == 0 || text.isEmpty())
            return false;
        const bool oneCharacter =
            text.size() == 1 || (text.size() == 2 && text.at(0).isHighSurrogate());
        if (oneCharacter) {
            quint32 glyphs[2] = {0, 0};
            int count = 2;
            return raw.glyphIndexesForChars(text.constData(), static_cast<int>(text.size()), glyphs,
                                            &count) &&
                   count == 1 && glyphs[0] == glyph;
        }
        for (const auto& [ligature, letters] : kLigatures) {
            if (text != QString::fromUcs4(letters))
                continue;
            const QChar c(ligature);
            quint32 drawn = 0;
            int count = 1;
            return raw.glyphIndexesForChars(&c, 1, &drawn, &count) && count == 1 && drawn == glyph;
        }
        return false;
    }
};

// The faces of a document, in the order they are first drawn, and the raw fonts (one per
// face and size) already matched to them. Pages are added before they are drawn; the table
// is read only while they are.
class FaceTable {
public:
    // Matches every glyph run of a page to its face and gives each glyph that stands for
    // some other text than its character its code; pages are added in order.
    void addPage(const RenderedPage& page) {
        for (const DrawOp& op : page.ops) {
            for (const QGlyphRun& run : op.glyphs)
                add(run.rawFont());
            if (!op.glyphChars.isEmpty())
                addCodes(op);
        }
    }

    // The codes of a line whose glyphs are not simply its characters (DrawOp::glyphChars),
    // one per glyph, run after run; null when it has none.
    const QList<quint16>* codesOf(const DrawOp& op) const {
        const auto it = m_codes.constFind(codeKey(op));
        return it == m_codes.constEnd() ? nullptr : &*it;
    }

    int indexOf(const QRawFont& raw) const {
        for (const auto& [known, index] : m_raw)
            if (known == raw)
                return index;
        return -1;
    }
    Face& face(int index) { return *m_faces[static_cast<size_t>(index)]; }
    const Face& face(int index) const { return *m_faces[static_cast<size_t>(index)]; }
    int size() const { return static_cast<int>(m_faces.size()); }

private:
    std::vector<std::unique_ptr<Face>> m_faces;
    std::map<QString, int> m_byName;             // by family and style
    std::vector<std::pair<QRawFont, int>> m_raw; // raw fonts already matched
    QHash<QString, QList<quint16>> m_codes;      // by codeKey()

    // A line's text, font and glyphs: lines alike in all three stand for the same texts.
    static QString codeKey(const DrawOp& op) {
        const FontStyle& f = op.font;
        QString key = f.family + u'/' + QString::number(f.pointSize) + u'/' + QChar(u'0' + f.bold) +
                      QChar(u'0' + f.italic) + QChar(u'0' + f.underline) + u'\n' + op.text + u'\n';
        for (const QGlyphRun& run : op.glyphs) {
            const QList<quint32> glyphs = run.glyphIndexes();
            key += QString::number(glyphs.size()) + u':';
            for (const quint32 glyph : glyphs)
                key += QChar(static_cast<char16_t>(glyph));
        }
        return key;
    }

    void addCodes(const DrawOp& op) {
        QString key = codeKey(op);
        if (m_codes.contains(key))
            return;
        QList<quint16> codes;
        qsizetype k = 0;
        for (const QGlyphRun& run : op.glyphs) {
            Face& face = *m_faces[static_cast<size_t>(indexOf(run.rawFont()))];
            for (const quint32 glyph : run.glyphIndexes()) {
                const GlyphChars chars =
                    k < op.glyphChars.size() ? op.glyphChars.at(k) : GlyphChars();
                ++k;
                codes.append(face.codeFor(static_cast<quint16>(glyph),
                                          chars.length > 0 ? op.text.mid(chars.from, chars.length)
                                                           : QString()));
            }
        }
        m_codes.insert(std::move(key), std::move(codes));
    }

    void add(const QRawFont& raw) {
        if (indexOf(raw) >= 0)
            return;
        const QString key = raw.familyName() + u'\t' + raw.styleName() + u'\t' +
                            QString::number(raw.weight()) + u'\t' +
                            QString::number(static_cast<int>(raw.style()));
        auto it = m_byName.find(key);
        if (it == m_byName.end()) {
            auto face = std::make_unique<Face>();
            face->raw = raw;
            face->program = std::make_unique<TrueTypeFace>(
                [raw](const char* tag) { return raw.fontTable(tag); });
            if (!face->program->isValid())
                throw ReportError(
                    QStringLiteral("A fonte %1 %2 não pode ser embutida no PDF (não é uma "
                                   "fonte TrueType).")
                        .arg(raw.familyName(), raw.styleName()));
            face->resource = "F" + QByteArray::number(static_cast<int>(m_faces.size()) + 1);
            m_faces.push_back(std::move(face));
            it = m_byName.emplace(key, static_cast<int>(m_faces.size()) - 1).first;
        }
        m_raw.emplace_back(raw, it->second);
    }
};

// Draws pages into content streams. One per worker: it keeps its own content state and
// what its pages use of each face.
class PageContent {
public:
    PageContent(const FaceTable& faces, double pageHeightPt)
        : m_faces(faces)
        , m_pageHeightPt(pageHeightPt)
        , m_uses(static_cast<size_t>(faces.size())) {}

    // The page's content stream, compressed.
    QByteArray draw(const RenderedPage* page) {
        m_content.clear();
        m_inText = false;
        m_font = -1;
        m_lineWidth = -1;
        m_content.append("2 J 0 j\n"); // square caps, mitred joins
        if (page)
            for (const DrawOp& op : page->ops) {
                switch (op.kind) {
                case DrawOp::Kind::Line:
                case DrawOp::Kind::Rect:
                    endText();
                    drawLineOrRect(op);
                    break;
                case DrawOp::Kind::Text:
                    drawText(op);
                    break;
                }
            }
        endText();
        return deflated(m_content.constData(), m_content.size());
    }

    const std::vector<FaceUse>& uses() const { return m_uses; }

private:
    const FaceTable& m_faces;
    const double m_pageHeightPt;
    std::vector<FaceUse> m_uses;
    Bytes m_content;
    bool m_inText = false;
    int m_font = -1;
    double m_fontSize = 0;
    double m_lineWidth = -1;

    void endText() {
        if (m_inText) {
            m_content.append("ET\n");
            m_inText = false;
        }
    }

    void point(double xMm, double yMm) {
        appendNumber(m_content, xMm * kPtPerMm);
        m_content.append(' ');
        appendNumber(m_content, m_pageHeightPt - yMm * kPtPerMm);
    }

    void drawLineOrRect(const DrawOp& op) {
        if (op.penWidth != m_lineWidth) {
            appendNumber(m_content, op.penWidth);
            m_content.append(" w\n");
            m_lineWidth = op.penWidth;
        }
        if (op.kind == DrawOp::Kind::Line) {
            point(op.p1.x(), op.p1.y());
            m_content.append(" m ");
            point(op.p2.x(), op.p2.y());
            m_content.append(" l S\n");
        } else {
            point(op.rect.left(), op.rect.bottom());
            m_content.append(' ');
            appendNumber(m_content, op.rect.width() * kPtPerMm);
            m_content.append(' ');
            appendNumber(m_content, op.rect.height() * kPtPerMm);
            m_content.append(" re S\n");
        }
    }

    void drawText(const DrawOp& op) {
        if (op.glyphs.isEmpty())
            return; // nothing shaped: a blank line
        const Frame frame(op, m_pageHeightPt);
        // Where the line starts along its frame, by its alignment (points).
        const double width = op.advance * kPtPerMm;
        double startX = op.left * kPtPerMm;
        if (op.align == HAlign::Right)
            startX = op.right * kPtPerMm - width;
        else if (op.align == HAlign::Centre)
            startX = ((op.left + op.right) * kPtPerMm - width) / 2;
        const double baseline = op.baseline * kPtPerMm;

        const int savedFont = m_font;
        const double savedSize = m_fontSize;
        if (op.clip) {
            endText();
            const QRawFont& raw = op.glyphs.constFirst().rawFont();
            const double big = 10 * (raw.ascent() + raw.descent()) * kPtPerPx;
            const double x0 = frame.pageX(op.left * kPtPerMm, -big);
            const double y0 = frame.pageY(op.left * kPtPerMm, -big);
            const double x1 = frame.pageX(op.right * kPtPerMm, baseline + big);
            const double y1 = frame.pageY(op.right * kPtPerMm, baseline + big);
            m_content.append("q ");
            appendNumber(m_content, std::min(x0, x1));
            m_content.append(' ');
            appendNumber(m_content, std::min(y0, y1));
            m_content.append(' ');
            appendNumber(m_content, std::abs(x1 - x0));
            m_content.append(' ');
            appendNumber(m_content, std::abs(y1 - y0));
            m_content.append(" re W n\n");
        }
        if (!m_inText) {
            m_content.append("BT\n");
            m_inText = true;
        }
        const QList<quint16>* codes = op.glyphChars.isEmpty() ? nullptr : m_faces.codesOf(op);
        qsizetype first = 0; // the run's first glyph in the line
        for (const QGlyphRun& run : op.glyphs) {
            drawRun(op, run, frame, startX, baseline, codes, first);
            first += run.glyphIndexes().size();
        }
        if (op.font.underline) {
            // The line under the whole text, where and as thick as the font puts it.
            endText();
            const QRawFont& raw = op.glyphs.constFirst().rawFont();
            const double thickness = std::max(raw.lineThickness(), 1.0) * kPtPerPx;
            const double y = baseline + raw.underlinePosition() * kPtPerPx;
            appendNumber(m_content, thickness);
            m_content.append(" w 0 J ");
            m_lineWidth = -1;
            appendNumber(m_content, frame.pageX(startX, y));
            m_content.append(' ');
            appendNumber(m_content, frame.pageY(startX, y));
            m_content.append(" m ");
            appendNumber(m_content, frame.pageX(startX + width, y));
            m_content.append(' ');
            appendNumber(m_content, frame.pageY(startX + width, y));
            m_content.append(" l S 2 J\n");
        }
        if (op.clip) {
            endText();
            m_content.append("Q\n");
            // The font set inside the clip is forgotten with the graphics state.
            m_font = savedFont;
            m_fontSize = savedSize;
        }
    }

    // The drift of the pen from the laid-out position that is corrected, in tenths of a
    // thousandth of the font size.
    static constexpr long long kAdjustTolerance = 10;

    // `codes`, when given, holds the code of each glyph of the line from `first` on; glyphs
    // are drawn with their ids otherwise.
    //
    // A cluster of several glyphs (a letter and marks that no precomposed character holds,
    // an emoji sequence) is drawn in a marked-content span whose ActualText is the cluster's
    // text, which readers take for its glyphs as a whole. The glyphs' own codes say the same
    // to a reader that ignores spans: the first stands for the whole text, the rest for none.
    void drawRun(const DrawOp& op, const QGlyphRun& run, const Frame& frame, double startX,
                 double baseline, const QList<quint16>* codes, qsizetype first) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        if (glyphs.isEmpty() || positions.size() != glyphs.size())
            return;
        const QRawFont raw = run.rawFont();
        const int index = m_faces.indexOf(raw);
        const Face& face = m_faces.face(index);
        FaceUse& use = m_uses[static_cast<size_t>(index)];
        use.addText(op.text);
        const double size = raw.pixelSize() * kPtPerPx; // points
        if (index != m_font || size != m_fontSize) {
            m_content.append('/');
            m_content.append(face.resource);
            m_content.append(' ');
            appendNumber(m_content, size);
            m_content.append(" Tf\n");
            m_font = index;
            m_fontSize = size;
        }
        const double unitsPerEm = face.program->info().unitsPerEm;
        // One past the last glyph of the cluster that starts at glyph i of the run, when it
        // has more glyphs next to it in the run; else -1.
        const auto clusterEnd = [&](qsizetype i) -> qsizetype {
            if (!codes || first + i >= op.glyphChars.size() ||
                op.glyphChars.at(first + i).length == 0)
                return -1;
            const qint32 from = op.glyphChars.at(first + i).from;
            qsizetype end = i + 1;
            while (end < glyphs.size() && first + end < op.glyphChars.size() &&
                   op.glyphChars.at(first + end).length == 0 &&
                   op.glyphChars.at(first + end).from == from)
                ++end;
            return end > i + 1 ? end : -1;
        };
        const auto beginSpan = [&](qsizetype i) {
            const GlyphChars chars = op.glyphChars.at(first + i);
            m_content.append("/Span << /ActualText ");
            m_content.append(textString(op.text.mid(chars.from, chars.length)));
            m_content.append(" >> BDC\n");
        };

        qsizetype i = 0;
        qsizetype spanEnd = -1; // one past the last glyph of the open span
        while (i < glyphs.size()) {
            // A segment of glyphs on one baseline, started by a text matrix at its first glyph.
            if (spanEnd < 0 && (spanEnd = clusterEnd(i)) >= 0)
                beginSpan(i);
            const double y = positions.at(i).y();
            const double fx = startX + positions.at(i).x() * kPtPerPx;
            const double fy = baseline + y * kPtPerPx;
            m_content.append(frame.textMatrix);
            appendNumber(m_content, frame.pageX(fx, fy));
            m_content.append(' ');
            appendNumber(m_content, frame.pageY(fx, fy));
            m_content.append(" Tm [(");
            bool open = true; // the TJ array and its string
            // The pen as a reader moves it: each glyph's advance from the font's widths,
            // corrected (in thousandths of the size) to the position laid out once it has
            // drifted a thousandth of the size (under 0.01 pt at these sizes) from it. Laid-out
            // advances differ from the font's widths by a fraction of that on most glyphs;
            // correcting each one would double the content for no visible difference.
            double pen = positions.at(i).x() * kPtPerPx;
            for (;;) {
                const int glyph = static_cast<int>(glyphs.at(i));
                use.glyphs.insert(static_cast<quint16>(glyph));
                appendCode2(m_content, codes && first + i < codes->size()
                                           ? codes->at(first + i)
                                           : static_cast<unsigned>(glyph));
                pen += face.program->advance(glyph) / unitsPerEm * size;
                ++i;
                const bool segmentEnds = i == glyphs.size() || positions.at(i).y() != y;
                if (i == spanEnd) {
                    m_content.append(")] TJ\nEMC\n");
                    spanEnd = -1;
                    open = false;
                }
                if (segmentEnds)
                    break;
                if (spanEnd < 0 && (spanEnd = clusterEnd(i)) >= 0) {
                    if (open)
                        m_content.append(")] TJ\n");
                    beginSpan(i);
                    open = false;
                }
                if (!open) {
                    m_content.append("[(");
                    open = true;
                }
                const double target = positions.at(i).x() * kPtPerPx;
                const long long adjust = roundHalfAway((pen - target) / size * 10000);
                if (std::abs(adjust) >= kAdjustTolerance) {
                    m_content.append(") ");
                    appendNumber(m_content, static_cast<double>(adjust) / 10, 1);
                    m_content.append(" (");
                    pen -= static_cast<double>(adjust) / 10000 * size;
                }
            }
            if (open)
                m_content.append(")] TJ\n");
        }
    }
};

class Writer {
public:
    Writer(const QString& title, QSizeF pageSizeMm)
        : m_title(title)
        , m_pageWidthPt(pageSizeMm.width() * kPtPerMm)
        , m_pageHeightPt(pageSizeMm.height() * kPtPerMm) {
        m_out.reserve(64 * 1024);
        m_out.append("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
        m_catalog = newObject();
        m_pagesObject = newObject();
        m_resourcesObject = newObject();
        beginObject(m_catalog);
        m_out.append("<< /Type /Catalog /Pages ");
        reference(m_pagesObject);
        m_out.append(" >>");
        endObject();
    }

    // Draws and writes pages [from, to) of `pages`, which are complete.
    void addPages(const QList<RenderedPage>& pages, qsizetype from, qsizetype to) {
        // A batch still being drawn reads the faces: it is finished first.
        finishBatch();
        for (qsizetype i = from; i < to; ++i)
            m_faces.addPage(pages.at(i));
        std::vector<const RenderedPage*> batch;
        for (qsizetype i = from; i < to; ++i)
            batch.push_back(&pages.at(i));
        for (const QByteArray& content : drawPages(batch))
            m_pages.push_back(writePage(content));
    }

    // Takes the pages and draws them on a thread of their own while the caller goes on (with
    // the next pages' layout); they are written into the file when the next pages come or at
    // the end. The faces are registered here, in page order, while no batch is being drawn.
    void addPagesInBackground(QList<RenderedPage> pages) {
        finishBatch();
        for (const RenderedPage& page : pages)
            m_faces.addPage(page);
        auto batch = std::make_unique<Batch>();
        batch->pages = std::move(pages);
        batch->drawer = std::make_unique<PageContent>(m_faces, m_pageHeightPt);
        Batch* b = batch.get();
        b->thread = std::thread([b] {
            try {
                for (const RenderedPage& page : std::as_const(b->pages))
                    b->contents.push_back(b->drawer->draw(&page));
            } catch (...) {
                b->failure = std::current_exception();
            }
        });
        m_batch = std::move(batch);
    }

    ~Writer() {
        if (m_batch && m_batch->thread.joinable())
            m_batch->thread.join();
    }

    // The file of the pages written so far, finished, while the writer stays open: later
    // pages and finish() go on from the pages as they were, so the two files share these
    // pages' bytes and numbering.
    QByteArray finishCopy() {
        finishBatch();
        const qsizetype size = m_out.size();
        const size_t objects = m_offsets.size();
        const size_t pages = m_pages.size();
        std::vector<FaceUse> uses;
        for (int i = 0; i < m_faces.size(); ++i)
            uses.push_back(m_faces.face(i).use);
        const QByteArray bytes = finish();
        m_out.truncate(size);
        m_offsets.resize(objects);
        m_pages.resize(pages);
        for (int i = 0; i < m_faces.size(); ++i)
            m_faces.face(i).use = uses[static_cast<size_t>(i)];
        return bytes;
    }

    QByteArray finish() {
        finishBatch();
        if (m_pages.empty()) // a PDF has at least one page
            for (const QByteArray& content : drawPages({nullptr}))
                m_pages.push_back(writePage(content));
        const int count = static_cast<int>(m_pages.size());
        const std::vector<int>& pages = m_pages;
        const int catalog = m_catalog;

        beginObject(m_pagesObject);
        m_out.append("<< /Type /Pages /Count ");
        appendInt(m_out, count);
        m_out.append(" /Kids [");
        for (int page : pages) {
            m_out.append(' ');
            reference(page);
        }
        m_out.append(" ] >>");
        endObject();

        std::vector<int> fontObjects;
        for (int i = 0; i < m_faces.size(); ++i)
            fontObjects.push_back(writeFont(m_faces.face(i)));
        beginObject(m_resourcesObject);
        m_out.append("<< /ProcSet [/PDF /Text] /Font <<");
        for (int i = 0; i < m_faces.size(); ++i) {
            m_out.append(" /");
            m_out.append(m_faces.face(i).resource);
            m_out.append(' ');
            reference(fontObjects[static_cast<size_t>(i)]);
        }
        m_out.append(" >> >>");
        endObject();

        const int info = newObject();
        beginObject(info);
        m_out.append("<< /Producer (Korva report engine)");
        if (!m_title.isEmpty()) {
            m_out.append(" /Title ");
            m_out.append(textString(m_title));
        }
        m_out.append(" >>");
        endObject();

        const QByteArray id =
            QCryptographicHash::hash(m_out, QCryptographicHash::Md5).toHex().toUpper();
        const qsizetype xref = m_out.size();
        m_out.append("xref\n0 ");
        appendInt(m_out, static_cast<long long>(m_offsets.size()));
        m_out.append("\n0000000000 65535 f \n");
        for (size_t i = 1; i < m_offsets.size(); ++i) {
            char line[21];
            std::snprintf(line, sizeof line, "%010lld 00000 n \n",
                          static_cast<long long>(m_offsets[i]));
            m_out.append(line, 20);
        }
        m_out.append("trailer\n<< /Size ");
        appendInt(m_out, static_cast<long long>(m_offsets.size()));
        m_out.append(" /Root ");
        reference(catalog);
        m_out.append(" /Info ");
        reference(info);
        m_out.append(" /ID [<" + id + "> <" + id + ">] >>\nstartxref\n");
        appendInt(m_out, xref);
        m_out.append("\n%%EOF\n");
        return m_out;
    }

private:
    const QString m_title;
    const double m_pageWidthPt;
    const double m_pageHeightPt;
    FaceTable m_faces;
    QByteArray m_out;
    std::vector<qsizetype> m_offsets{0}; // by object number; 0 is the free head
    int m_catalog = 0;
    int m_pagesObject = 0;
    int m_resourcesObject = 0;
    std::vector<int> m_pages; // page objects, in order

    // Pages being drawn in the background.
    struct Batch {
        QList<RenderedPage> pages;
        std::unique_ptr<PageContent> drawer;
        std::vector<QByteArray> contents;
        std::exception_ptr failure;
        std::thread thread;
    };
    std::unique_ptr<Batch> m_batch;

    // Waits for the batch being drawn, if any, and writes its pages.
    void finishBatch() {
        if (!m_batch)
            return;
        const std::unique_ptr<Batch> batch = std::move(m_batch);
        batch->thread.join();
        if (batch->failure)
            std::rethrow_exception(batch->failure);
        for (int i = 0; i < m_faces.size(); ++i)
            m_faces.face(i).use.add(batch->drawer->uses()[static_cast<size_t>(i)]);
        for (const QByteArray& content : batch->contents)
            m_pages.push_back(writePage(content));
    }

    // The pages' content streams, drawn on up to four threads, one per four pages (each
    // worker takes the next page not yet taken); the faces' use is gathered after.
    std::vector<QByteArray> drawPages(const std::vector<const RenderedPage*>& batch) {
        const int count = static_cast<int>(batch.size());
        std::vector<QByteArray> contents(static_cast<size_t>(count));
        const auto pageAt = [&batch](int i) { return batch[static_cast<size_t>(i)]; };
        const int workers = std::clamp(
            std::min(static_cast<int>(std::thread::hardware_concurrency()), count / 4), 1, 4);
        std::vector<std::unique_ptr<PageContent>> drawers;
        for (int w = 0; w < workers; ++w)
            drawers.push_back(std::make_unique<PageContent>(m_faces, m_pageHeightPt));
        std::atomic<int> next{0};
        std::vector<std::exception_ptr> failures(static_cast<size_t>(workers));
        const auto work = [&](int w) {
            try {
                for (int i = next++; i < count; i = next++)
                    contents[static_cast<size_t>(i)] =
                        drawers[static_cast<size_t>(w)]->draw(pageAt(i));
            } catch (...) {
                failures[static_cast<size_t>(w)] = std::current_exception();
                next = count;
            }
        };
        std::vector<std::thread> threads;
        for (int w = 1; w < workers; ++w)
            threads.emplace_back(work, w);
        work(0);
        for (std::thread& t : threads)
            t.join();
        for (const std::exception_ptr& failure : failures)
            if (failure)
                std::rethrow_exception(failure);
        for (const auto& drawer : drawers)
            for (int i = 0; i < m_faces.size(); ++i)
                m_faces.face(i).use.add(drawer->uses()[static_cast<size_t>(i)]);
        return contents;
    }

    int newObject() {
        m_offsets.push_back(-1);
        return static_cast<int>(m_offsets.size() - 1);
    }
    void beginObject(int object) {
        m_offsets[static_cast<size_t>(object)] = m_out.size();
        appendInt(m_out, object);
        m_out.append(" 0 obj\n");
    }
    void endObject() { m_out.append("\nendobj\n"); }
    void reference(int object) {
        appendInt(m_out, object);
        m_out.append(" 0 R");
    }
    // A stream object of compressed data; `dictionary` holds the keys besides /Length and
    // /Filter.
    void writePacked(int object, const QByteArray& dictionary, const QByteArray& packed) {
        beginObject(object);
        m_out.append("<< ");
        m_out.append(dictionary);
        m_out.append(" /Filter /FlateDecode /Length ");
        appendInt(m_out, packed.size());
        m_out.append(" >>\nstream\n");
        m_out.append(packed);
        m_out.append("\nendstream");
        endObject();
    }
    void writeStream(int object, const QByteArray& dictionary, const QByteArray& data) {
        writePacked(object, dictionary, deflated(data.constData(), data.size()));
    }

    int writePage(const QByteArray& content) {
        const int pageObject = newObject();
        const int contents = newObject();
        beginObject(pageObject);
        m_out.append("<< /Type /Page /Parent ");
        reference(m_pagesObject);
        m_out.append(" /MediaBox [0 0 ");
        appendNumber(m_out, m_pageWidthPt);
        m_out.append(' ');
        appendNumber(m_out, m_pageHeightPt);
        m_out.append("] /Resources ");
        reference(m_resourcesObject);
        m_out.append(" /Contents ");
        reference(contents);
        m_out.append(" >>");
        endObject();
        writePacked(contents, QByteArray(), content);
        return pageObject;
    }

    int writeFont(Face& face) {
        const TrueTypeFace& program = *face.program;
        const FontMetricsInfo& info = program.info();
        const std::set<int> glyphs = face.use.glyphList();
        const QByteArray fontFile = program.subset(glyphs);
        // The subset's tag: six letters from a checksum of the subset, so that different
        // subsets of a face get different tags and the same one always the same.
        quint32 digest =
            libdeflate_crc32(0, fontFile.constData(), static_cast<size_t>(fontFile.size()));
        QByteArray name;
        for (int i = 0; i < 6; ++i) {
            name.append(static_cast<char>('A' + digest % 26));
            digest /= 26;
        }
        name.append('+');
        if (!info.postScriptName.isEmpty()) {
            name.append(info.postScriptName);
        } else {
            const QString fallback = face.raw.familyName() + u'-' + face.raw.styleName();
            for (QChar c : fallback)
                if (c.unicode() > 32 && c.unicode() < 127)
                    name.append(static_cast<char>(c.unicode()));
        }
        const auto scaled = [&info](double units) { return units * 1000.0 / info.unitsPerEm; };

        const int type0 = newObject();
        const int cidFont = newObject();
        const int descriptor = newObject();
        const int file = newObject();
        const int toUnicode = newObject();

        beginObject(type0);
        m_out.append("<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                     " /Encoding /Identity-H /DescendantFonts [");
        reference(cidFont);
        m_out.append("] /ToUnicode ");
        reference(toUnicode);
        m_out.append(" >>");
        endObject();

        // Codes of their own for glyphs that stand for other texts need a map to the glyphs.
        const int cidToGid = face.alternates.empty() ? 0 : newObject();
        beginObject(cidFont);
        m_out.append("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                     " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
                     ">> /FontDescriptor ");
        reference(descriptor);
        if (cidToGid) {
            m_out.append(" /CIDToGIDMap ");
            reference(cidToGid);
        } else {
            m_out.append(" /CIDToGIDMap /Identity");
        }
        m_out.append(" /DW 0 /W [");
        // Runs of consecutive glyph ids share one array.
        int previous = -2;
        for (int glyph : glyphs) {
            if (glyph != previous + 1) {
                if (previous >= 0)
                    m_out.append(']');
                m_out.append(' ');
                appendInt(m_out, glyph);
                m_out.append(" [");
            } else {
                m_out.append(' ');
            }
            appendNumber(m_out, scaled(program.advance(glyph)), 2);
            previous = glyph;
        }
        if (previous >= 0)
            m_out.append(']');
        if (!face.alternates.empty()) {
            m_out.append(' ');
            appendInt(m_out, face.firstAlternate());
            m_out.append(" [");
            for (const auto& [glyph, text] : face.alternates) {
                m_out.append(' ');
                appendNumber(m_out, scaled(program.advance(glyph)), 2);
            }
            m_out.append(']');
        }
        m_out.append(" ] >>");
        endObject();

        int flags = 32; // non-symbolic
        if (info.fixedPitch)
            flags |= 1;
        if (info.italicAngle != 0)
            flags |= 64;
        beginObject(descriptor);
        m_out.append("<< /Type /FontDescriptor /FontName /" + name + " /Flags ");
        appendInt(m_out, flags);
        m_out.append(" /FontBBox [");
        for (int v : {info.xMin, info.yMin, info.xMax, info.yMax}) {
            appendNumber(m_out, scaled(v), 0);
            m_out.append(' ');
        }
        m_out.append("] /ItalicAngle ");
        appendNumber(m_out, info.italicAngle, 2);
        m_out.append(" /Ascent ");
        appendNumber(m_out, scaled(info.ascent), 0);
        m_out.append(" /Descent ");
        appendNumber(m_out, scaled(info.descent), 0);
        m_out.append(" /CapHeight ");
        appendNumber(m_out, scaled(info.capHeight), 0);
        m_out.append(" /StemV 80 /FontFile2 ");
        reference(file);
        m_out.append(" >>");
        endObject();

        writeStream(file, "/Length1 " + QByteArray::number(fontFile.size()), fontFile);
        writeStream(toUnicode, QByteArray(), toUnicodeMap(face));
        if (cidToGid)
            writeStream(cidToGid, QByteArray(), cidToGidMap(face, glyphs));
        return type0;
    }

    // The glyph of each code, two bytes each, from code 0: the glyphs drawn with their own
    // ids, then the alternate codes' glyphs; codes not drawn map to glyph 0.
    static QByteArray cidToGidMap(const Face& face, const std::set<int>& glyphs) {
        const qsizetype codes =
            face.firstAlternate() + static_cast<qsizetype>(face.alternates.size());
        QByteArray map(2 * codes, '\0');
        const auto put = [&map](qsizetype code, int glyph) {
            map[2 * code] = static_cast<char>(glyph >> 8);
            map[2 * code + 1] = static_cast<char>(glyph & 0xFF);
        };
        for (int glyph : glyphs)
            put(glyph, glyph);
        for (size_t i = 0; i < face.alternates.size(); ++i)
            put(face.firstAlternate() + static_cast<qsizetype>(i), face.alternates[i].first);
        return map;
    }

    // The text each glyph stands for: the characters drawn in the face that the font maps
    // to a used glyph (the lowest character when several share one), and the usual Latin
    // ligatures.
    static QByteArray toUnicodeMap(const Face& face) {
        std::map<int, std::u32string> text;
        std::vector<char32_t> chars;
        face.use.bmp.forEach([&chars](unsigned c) { chars.push_back(c); });
        chars.insert(chars.end(), face.use.astral.begin(), face.use.astral.end());
        for (char32_t c : chars) {
            const QString s = QString::fromUcs4(&c, 1);
            quint32 glyphs[2] = {0, 0};
            int count = 2;
            if (!face.raw.glyphIndexesForChars(s.constData(), static_cast<int>(s.size()), glyphs,
                                               &count) ||
                count != 1)
                continue;
            const int glyph = static_cast<int>(glyphs[0]);
            if (glyph != 0 && face.use.hasGlyph(glyphs[0]) && !text.count(glyph))
                text[glyph] = std::u32string(1, c);
        }
        for (const auto& [ligature, letters] : kLigatures) {
            const QChar c(ligature);
            quint32 glyph = 0;
            int count = 1;
            if (face.raw.glyphIndexesForChars(&c, 1, &glyph, &count) && count == 1 && glyph != 0 &&
                face.use.hasGlyph(glyph) && !text.count(static_cast<int>(glyph)))
                text[static_cast<int>(glyph)] = letters;
        }

        QByteArray out("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
                       "def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n");
        for (size_t i = 0; i < face.alternates.size(); ++i)
            text[face.firstAlternate() + static_cast<int>(i)] =
                face.alternates[i].second.toStdU32String();
        auto it = text.begin();
        while (it != text.end()) {
            const size_t block = std::min<size_t>(100, std::distance(it, text.end()));
            appendInt(out, static_cast<long long>(block));
            out.append(" beginbfchar\n");
            for (size_t k = 0; k < block; ++k, ++it) {
                out.append('<');
                appendHex4(out, static_cast<unsigned>(it->first));
                out.append("> <");
                for (char32_t c : it->second) {
                    if (c > 0xFFFF) {
                        appendHex4(out, 0xD800 + ((c - 0x10000) >> 10));
                        appendHex4(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
                    } else {
                        appendHex4(out, c);
                    }
                }
                out.append(">\n");
            }
            out.append("endbfchar\n");
        }
        out.append("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
        return out;
    }
};

} // namespace

struct PdfStream::Private {
    Private(const QString& title, QSizeF pageSizeMm)
        : writer(title, pageSizeMm) {}
    Writer writer;
};

PdfStream::PdfStream(const QString& title, QSizeF pageSizeMm)
    : d(std::make_unique<Private>(title, pageSizeMm)) {}

PdfStream::~PdfStream() = default;

void PdfStream::addPages(const QList<RenderedPage>& pages, qsizetype from, qsizetype to) {
    d->writer.addPages(pages, from, to);
}

void PdfStream::addPagesInBackground(QList<RenderedPage> pages) {
    d->writer.addPagesInBackground(std::move(pages));
}

QByteArray PdfStream::finish() {
    return d->writer.finish();
}

QByteArray PdfStream::finishCopy() {
    return d->writer.finishCopy();
}

QByteArray writePdfDocument(const RenderedDocument& doc) {
    PdfStream stream(doc.title, doc.pageSize);
    stream.addPages(doc.pages, 0, doc.pages.size());
    return stream.finish();
}

} // namespace korva::report::detail
