#include "Render.h"

#include "LineShaper_p.h"

#include "FontSupport_p.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPdfWriter>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace korva::report {

QHash<QString, QString> defaultFontFamilies() {
    return {{QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
            {QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")}};
}

namespace {

constexpr double kLayoutDpi = static_cast<double>(detail::kLayoutDpi);
constexpr double kEpsilon = 0.01; // mm: rounding of the layout's own figures

double toPx(double mm) {
    return mm * kLayoutDpi / detail::kMmPerInch;
}
double toMm(double px) {
    return px * detail::kMmPerInch / kLayoutDpi;
}

// Field values of one row in their text form, by upper-case field name.
// A row's texts, one per field the layout prints, in the order of Paginator::m_fields; a
// row that was never read (no rows at all) is empty and prints every field as empty text.
using Record = QList<QString>;

// Maps the layout's font families to installed ones, checking each once.
class FontMapper {
public:
    explicit FontMapper(const QHash<QString, QString>& families)
        : m_families(families) {}

    FontStyle map(const FontStyle& wanted) {
        FontStyle mapped = wanted;
        mapped.family = installedFamily(wanted.family);
        return mapped;
    }

private:
    QString installedFamily(const QString& family) {
        const auto known = m_checked.constFind(family);
        if (known != m_checked.constEnd())
            return *known;
        const QString target = m_families.value(family);
        if (target.isEmpty())
            throw ReportError(
                QStringLiteral("Nenhuma fonte instalada foi definida para a família \"%1\".")
                    .arg(family));
        if (!QFontDatabase::families().contains(target))
            throw ReportError(QStringLiteral("A fonte \"%1\" (para \"%2\") não está instalada.")
                                  .arg(target, family));
        const QString resolved = QFontInfo(QFont(target)).family();
        if (resolved != target)
            throw ReportError(
                QStringLiteral("A fonte \"%1\" (para \"%2\") é resolvida como \"%3\".")
                    .arg(target, family, resolved));
        m_checked.insert(family, target);
        return target;
    }

    QHash<QString, QString> m_families;
    QHash<QString, QString> m_checked;
};

bool isText(const Element& e) {
    switch (e.kind) {
    case ElementKind::Label:
    case ElementKind::DataField:
    case ElementKind::Memo:
    case ElementKind::PageNumber:
    case ElementKind::CurrentDate:
        return true;
    case ElementKind::Line:
    case ElementKind::Rectangle:
        return false;
    }
    return false;
}

bool wraps(const Element& e) {
    return e.kind == ElementKind::Memo || (e.kind == ElementKind::DataField && e.wordWrap);
}

class Paginator {
public:
    Paginator(const Layout& layout, const RenderOptions& options)
        : m_layout(layout)
        , m_fonts(options.fontFamilies)
        , m_today(options.today.isValid() ? options.today : QDate::currentDate())
        , m_device(&m_sink) {
        m_device.setResolution(static_cast<int>(kLayoutDpi));
        m_doc.title = layout.title;
        m_doc.pageSize = layout.pageSize;
        for (const Band* band : layout.bands()) {
            for (const Element& e : band->elements) {
                if (!e.visible)
                    continue;
                if (e.kind == ElementKind::DataField || e.kind == ElementKind::Memo)
                    addField(e.field);
                if (isText(e))
                    m_fonts.map(e.font); // fails early for a missing font
                if (band->canGrow && wraps(e) && e.stretch && e.rotation == 0)
                    m_growsDown.insert(&e);
            }
        }
        for (const GroupLevel& g : layout.groups)
            m_groupSlots.append(addField(g.breakField));
        m_bodyBottom =
            layout.pageSize.height() - layout.margins.bottom() - layout.pageFooter.height;
    }

    // Loads the font of every text and shapes a digit in it, both ways laying the texts out
    // would on this thread; gives the fonts, which keep what they loaded while they live.
    QList<QFont> loadFonts() {
        QList<QFont> fonts;
        for (const Band* band : m_layout.bands())
            for (const Element& e : band->elements)
                if (e.visible && isText(e)) {
                    const Face& face = *infoOf(e).face;
                    shaped(QStringLiteral("0"), face);
                    QTextLayout layout(QStringLiteral("0"), face.font, &m_device);
                    layout.beginLayout();
                    layout.createLine();
                    layout.endLayout();
                    layout.glyphRuns();
                    fonts.append(face.font);
                }
        return fonts;
    }

    // One step of the run through the data: the start (data.first()), one row, or, after
    // the last row, the end. A run is these steps until finished().
    void step(DataPipeline& data) {
        if (!m_started) {
            m_started = true;
            data.first();
            if (data.eof()) {
                startPage(Record());
                finishPage();
                m_finished = true;
            }
            return;
        }
        if (!data.eof()) {
            const qsizetype levels = m_layout.groups.size();
            const Record row = read(data);
            if (m_first)
                startPage(row);
            const qsizetype changed = m_first ? 0 : firstChangedLevel(m_previous, row);
            for (qsizetype level = m_openGroups - 1; level >= changed; --level) {
                place(m_layout.groups.at(level).footer, m_previous);
                m_openGroups = level;
            }
            keepHeadersWithRow(changed, row);
            for (qsizetype level = changed; level < levels; ++level) {
                place(m_layout.groups.at(level).header, row);
                m_openGroups = level + 1;
            }
            place(m_layout.detail, row);
            m_previous = row;
            m_first = false;
            data.next();
            return;
        }
        for (qsizetype level = m_openGroups - 1; level >= 0; --level) {
            place(m_layout.groups.at(level).footer, m_previous);
            m_openGroups = level;
        }
        place(m_layout.summary, m_previous);
        finishPage();
        m_finished = true;
    }

    bool finished() const { return m_finished; }
    // Pages that will not change any more: all but the one being laid out.
    qsizetype readyPages() const {
        return m_finished ? m_doc.pages.size() : std::max<qsizetype>(0, m_doc.pages.size() - 1);
    }
    const RenderedDocument& document() const { return m_doc; }
    RenderedDocument takeDocument() { return std::move(m_doc); }
    QList<RenderedPage> takePages(qsizetype upTo) {
        QList<RenderedPage> taken;
        for (upTo = std::min(upTo, readyPages()); m_released < upTo; ++m_released)
            taken.append(std::exchange(m_doc.pages[m_released], RenderedPage()));
        return taken;
    }

private:
    qsizetype addField(const QString& name) {
        const QString key = name.toUpper();
        qsizetype slot = m_fields.indexOf(key);
        if (slot < 0) {
            slot = m_fields.size();
            m_fields.append(key);
        }
        return slot;
    }

    Record read(const DataPipeline& data) const {
        Record row;
        row.reserve(m_fields.size());
        for (const QString& field : m_fields)
            row.append(data.text(field));
        return row;
    }

    static QString fieldText(const Record& row, qsizetype slot) {
        return slot >= 0 && slot < row.size() ? row.at(slot) : QString();
    }

    qsizetype firstChangedLevel(const Record& previous, const Record& row) const {
        for (qsizetype level = 0; level < m_groupSlots.size(); ++level) {
            const qsizetype slot = m_groupSlots.at(level);
            if (fieldText(previous, slot) != fieldText(row, slot))
                return level;
        }
        return m_groupSlots.size();
    }

    double bodyTop() const { return m_layout.margins.top(); }

    void startPage(const Record& row) {
        m_doc.pages.append(RenderedPage());
        // Room for as many operations as the page before had: pages of a report are alike.
        m_doc.pages.last().ops.reserve(m_lastPageOps);
        m_lastPrinted = row;
        m_y = bodyTop();
        const double h = heightOf(m_layout.pageHeader, row);
        emitBand(m_layout.pageHeader, row, m_y, h);
        m_y += h;
        m_pageHasBody = false;
    }

    void finishPage() {
        const Band& footer = m_layout.pageFooter;
        emitBand(footer, m_lastPrinted, m_bodyBottom, footer.height);
        // A finished page keeps no room to grow: on a long report the spare capacity of
        // the pages' operation lists came to half of them.
        m_doc.pages.last().ops.squeeze();
        m_lastPageOps = m_doc.pages.last().ops.size();
    }

    // Closes the page and starts the next one, repeating the headers of the open groups.
    void newPage(const Record& row) {
        finishPage();
        startPage(row);
        for (qsizetype level = 0; level < m_openGroups; ++level) {
            const Band& header = m_layout.groups.at(level).header;
            const double h = heightOf(header, row);
            checkFits(h);
            emitBand(header, row, m_y, h);
            m_y += h;
        }
    }

    void keepHeadersWithRow(qsizetype fromLevel, const Record& row) {
        if (fromLevel >= m_layout.groups.size() || !m_pageHasBody)
            return;
        double needed = heightOf(m_layout.detail, row);
        for (qsizetype level = fromLevel; level < m_layout.groups.size(); ++level)
            needed += heightOf(m_layout.groups.at(level).header, row);
        if (m_y + needed > m_bodyBottom + kEpsilon)
            newPage(row);
    }

    void checkFits(double h) const {
        if (m_y + h > m_bodyBottom + kEpsilon)
            throw ReportError(
                QStringLiteral(
                    "Uma faixa de %1 mm não cabe entre o cabeçalho e o rodapé da página.")
                    .arg(h, 0, 'f', 1));
    }

    void place(const Band& band, const Record& row) {
        const double h = heightOf(band, row);
        if (m_y + h > m_bodyBottom + kEpsilon && m_pageHasBody)
            newPage(row);
        checkFits(h);
        emitBand(band, row, m_y, h);
        m_y += h;
        m_pageHasBody = true;
        m_lastPrinted = row;
    }

    QString textOf(const Element& e, const Record& row) {
        switch (e.kind) {
        case ElementKind::Label:
            return e.text;
        case ElementKind::DataField:
        case ElementKind::Memo:
            return fieldText(row, infoOf(e).fieldSlot);
        case ElementKind::PageNumber:
            return QString::number(m_doc.pages.size());
        case ElementKind::CurrentDate:
            return displayText(m_today);
        case ElementKind::Line:
        case ElementKind::Rectangle:
            break;
        }
        return {};
    }

    // A text shaped on the layout device: its glyph runs with positions from the start of
    // the line on its baseline, and its advance.
    struct Shaped {
        QList<QGlyphRun> glyphs;
        double advanceMm = 0;
        QList<GlyphChars> chars; // DrawOp::glyphChars
    };

    static QString fontKey(const FontStyle& f) {
        return f.family + u'/' + QString::number(f.pointSize) + u'/' + QChar(u'0' + f.bold) +
               QChar(u'0' + f.italic) + QChar(u'0' + f.underline);
    }

    // A font at one size on the layout device, with what laying texts out in it needs: an
    // element's own font, or a smaller size of it that a text is fitted in.
    struct Face {
        FontStyle style; // family already mapped to an installed one
        // At the layout device's resolution already, so that each text layout shares this
        // font and the engine it resolved, instead of copying it to that resolution and
        // looking the engine up again.
        QFont font;
        QString key; // fontKey(style)
        double lineHeight = 0;
        double ascent = 0;
        std::unique_ptr<detail::LineShaper> shaper; // null when it does not take the font
    };

    // The face of a font (family already mapped), made once per report.
    const Face& faceOf(const FontStyle& style) {
        std::unique_ptr<Face>& face = m_faces[fontKey(style)];
        if (face)
            return *face;
        face = std::make_unique<Face>();
        face->style = style;
        face->font = QFont(detail::qFontFor(style), &m_device);
        face->key = fontKey(style);
        auto shaper = std::make_unique<detail::LineShaper>(face->font);
        if (shaper->usable())
            face->shaper = std::move(shaper);
        const QFontMetricsF fm(face->font, &m_device);
        face->lineHeight = toMm(fm.height());
        face->ascent = toMm(fm.ascent());
        return *face;
    }

    // Each distinct text of a font is shaped once per report; the runs are shared (implicitly)
    // by every operation that draws it. Plain Latin text is shaped by the face's LineShaper,
    // which gives what the QTextLayout below gives at a fraction of its cost.
    const Shaped& shaped(const QString& line, const Face& face) {
        const QString key = face.key + u'\n' + line;
        auto it = m_shaped.constFind(key);
        if (it != m_shaped.constEnd())
            return *it;
        if (std::optional<Shaped> quick = quickShape(line, face))
            return *m_shaped.insert(key, std::move(*quick));
        QTextLayout layout(line, face.font, &m_device);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        textLine.setPosition(QPointF(0, 0));
        layout.endLayout();
        return *m_shaped.insert(key, shapedFrom(layout, textLine, face));
    }

    std::optional<Shaped> quickShape(const QString& line, const Face& face) {
        QGlyphRun run;
        double advance = 0;
        Shaped result;
        if (!face.shaper || !face.shaper->shape(line, run, advance, &result.chars))
            return std::nullopt;
        result.advanceMm = toMm(advance);
        result.glyphs.append(run);
        return result;
    }

    // A text laid out as one line at (0, 0), as shaped() keeps it. A line in more than one
    // font gives a run per font in the order of a hash of Qt's, which changes from process
    // to process: the runs are put in the order of their first glyph along the line, so that
    // the same text always draws in the same order.
    static Shaped shapedFrom(const QTextLayout& layout, const QTextLine& textLine,
                             const Face& face) {
        Shaped result;
        result.advanceMm = toMm(textLine.horizontalAdvance());
        const double ascent = textLine.ascent();
        QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() > 1)
            std::stable_sort(runs.begin(), runs.end(), runsInLineOrder);
        result.chars = glyphChars(layout, runs);
        for (QGlyphRun& run : runs) {
            QList<QPointF> positions = run.positions();
            for (QPointF& p : positions)
                p.ry() -= ascent;
            run.setPositions(positions);
            run.setBoundingRect(QRectF());
            // Characters no installed font has come in a run of a font engine that is no
            // font (no tables, no name), which the PDF cannot embed: they are drawn with
            // glyph 0 of the element's own font, in the same places.
            if (!isFont(run.rawFont())) {
                run.setRawFont(QRawFont::fromFont(face.font));
                run.setGlyphIndexes(QList<quint32>(positions.size(), 0));
            }
        }
        result.glyphs = std::move(runs);
        return result;
    }

    static bool isFont(const QRawFont& font) {
        return font.isValid() && font.pixelSize() > 0 && !font.fontTable("head").isEmpty();
    }

    // What each glyph of a line laid out by QTextLayout stands for (DrawOp::glyphChars), in
    // the order `runs` draw them; empty when each character of the line is one glyph, in
    // order along the line, the one its font gives that character.
    //
    // Otherwise the glyphs of each character are asked of the layout: characters that share
    // a glyph, or one user-perceived character (a grapheme: a letter and its marks, an emoji
    // sequence, a flag), are one cluster, as is a character without a glyph of its own with
    // the one before it. The cluster's text goes to the first of its glyphs drawn.
    static QList<GlyphChars> glyphChars(const QTextLayout& layout, const QList<QGlyphRun>& runs) {
        const QString text = layout.text();
        struct Glyph {
            qsizetype run;
            qsizetype index;
            QPointF position;
        };
        std::vector<Glyph> glyphs; // in the order drawn
        std::vector<QList<quint32>> ids;
        std::vector<QRawFont> fonts;
        std::vector<bool> realFonts;
        for (qsizetype r = 0; r < runs.size(); ++r) {
            const QList<QPointF> positions = runs.at(r).positions();
            for (qsizetype i = 0; i < positions.size(); ++i)
                glyphs.push_back({r, i, positions.at(i)});
            ids.push_back(runs.at(r).glyphIndexes());
            fonts.push_back(runs.at(r).rawFont());
            realFonts.push_back(isFont(fonts.back()));
        }
        const auto idOf = [&ids](const Glyph& g) {
            return ids[static_cast<size_t>(g.run)].at(g.index);
        };
        // Where each character (code point) starts; graphemes, as character ranges.
        std::vector<qsizetype> starts;
        for (qsizetype i = 0; i < text.size(); ++i)
            if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
                starts.push_back(i);
        const auto count = static_cast<qsizetype>(starts.size());
        const auto characterAt = [&](qsizetype utf16) {
            return static_cast<qsizetype>(std::upper_bound(starts.begin(), starts.end(), utf16) -
                                          starts.begin()) -
                   1;
        };
        const auto lengthOf = [&](qsizetype c) {
            return (c + 1 < count ? starts[static_cast<size_t>(c + 1)] : text.size()) -
                   starts[static_cast<size_t>(c)];
        };
        std::vector<std::pair<qsizetype, qsizetype>> graphemes; // characters [first, end)
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        for (qsizetype from = 0, to = finder.toNextBoundary(); to > 0;
             from = to, to = finder.toNextBoundary())
            graphemes.emplace_back(characterAt(from), characterAt(to - 1) + 1);

        if (static_cast<qsizetype>(glyphs.size()) == count &&
            static_cast<qsizetype>(graphemes.size()) == count) {
            std::vector<Glyph> alongTheLine = glyphs;
            std::stable_sort(
                alongTheLine.begin(), alongTheLine.end(),
                [](const Glyph& a, const Glyph& b) { return a.position.x() < b.position.x(); });
            bool simple = true;
            for (qsizetype c = 0; simple && c < count; ++c) {
                const Glyph& g = alongTheLine[static_cast<size_t>(c)];
                const auto r = static_cast<size_t>(g.run);
                const quint32 drawn = idOf(g);
                quint32 mapped[2] = {0, 0};
                int n = 2;
                simple =
                    drawn != 0 && realFonts[r] &&
                    fonts[r].glyphIndexesForChars(text.constData() + starts[static_cast<size_t>(c)],
                                                  static_cast<int>(lengthOf(c)), mapped, &n) &&
                    n == 1 && mapped[0] == drawn;
            }
            if (simple)
                return {};
        }

        // Clusters of characters, joined as they share glyphs and graphemes.
        std::vector<qsizetype> parent(static_cast<size_t>(count));
        std::iota(parent.begin(), parent.end(), 0);
        const auto root = [&parent](qsizetype c) {
            while (parent[static_cast<size_t>(c)] != c)
                c = parent[static_cast<size_t>(c)] =
                    parent[static_cast<size_t>(parent[static_cast<size_t>(c)])];
            return c;
        };
        const auto join = [&](qsizetype a, qsizetype b) {
            a = root(a);
            b = root(b);
            if (a != b)
                parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
        };
        std::vector<qsizetype> owner(glyphs.size(), -1); // a character of each glyph
        std::vector<bool> drawn(static_cast<size_t>(count), false);
        for (qsizetype c = 0; c < count; ++c) {
            for (const QGlyphRun& part :
                 layout.glyphRuns(static_cast<int>(starts[static_cast<size_t>(c)]),
                                  static_cast<int>(lengthOf(c)))) {
                const QList<quint32> partIds = part.glyphIndexes();
                const QList<QPointF> positions = part.positions();
                const QRawFont partFont = part.rawFont();
                for (qsizetype i = 0; i < partIds.size(); ++i) {
                    for (size_t g = 0; g < glyphs.size(); ++g) {
                        const Glyph& glyph = glyphs[g];
                        const QPointF d = glyph.position - positions.at(i);
                        if (std::abs(d.x()) < 0.01 && std::abs(d.y()) < 0.01 &&
                            idOf(glyph) == partIds.at(i) &&
                            fonts[static_cast<size_t>(glyph.run)] == partFont) {
                            if (owner[g] < 0)
                                owner[g] = c;
                            else
                                join(owner[g], c);
                            drawn[static_cast<size_t>(c)] = true;
                        }
                    }
                }
            }
        }
        for (const auto& [first, end] : graphemes)
            for (qsizetype c = first + 1; c < end; ++c)
                join(first, c);
        for (qsizetype c = 0; c < count; ++c)
            if (!drawn[static_cast<size_t>(c)])
                join(c, c > 0 ? c - 1 : std::min(c + 1, count - 1));
        // A cluster is a range of characters: one that spans others takes them in. (A
        // cluster's root is its first character.)
        std::vector<qsizetype> reach(static_cast<size_t>(count)); // each one's cluster's last
        {
            std::vector<qsizetype> last(static_cast<size_t>(count), 0); // by root
            for (qsizetype c = 0; c < count; ++c)
                last[static_cast<size_t>(root(c))] = c;
            for (qsizetype c = 0; c < count; ++c)
                reach[static_cast<size_t>(c)] = last[static_cast<size_t>(root(c))];
        }
        for (qsizetype c = 0, spanned = -1; c < count; ++c) {
            if (c <= spanned)
                join(c - 1, c);
            spanned = std::max(spanned, reach[static_cast<size_t>(c)]);
        }

        QList<GlyphChars> chars(static_cast<qsizetype>(glyphs.size()));
        std::vector<bool> given(static_cast<size_t>(count), false); // by cluster root
        for (size_t g = 0; g < glyphs.size(); ++g) {
            if (owner[g] < 0)
                continue;
            const qsizetype first = root(owner[g]);
            GlyphChars& glyph = chars[static_cast<qsizetype>(g)];
            glyph.from = static_cast<qint32>(starts[static_cast<size_t>(first)]);
            if (given[static_cast<size_t>(first)])
                continue;
            given[static_cast<size_t>(first)] = true;
            qsizetype end = first + 1;
            while (end < count && root(end) == first)
                ++end;
            const qsizetype to = end < count ? starts[static_cast<size_t>(end)] : text.size();
            glyph.length = static_cast<qint32>(to) - glyph.from;
        }
        return chars;
    }

    static bool runsInLineOrder(const QGlyphRun& a, const QGlyphRun& b) {
        const auto start = [](const QGlyphRun& run) {
            const QList<QPointF> positions = run.positions();
            const QList<quint32> glyphs = run.glyphIndexes();
            const auto first =
                std::min_element(positions.begin(), positions.end(), [](QPointF p, QPointF q) {
                    return std::pair(p.x(), p.y()) < std::pair(q.x(), q.y());
                });
            const QRawFont font = run.rawFont();
            return std::tuple(first == positions.end() ? 0.0 : first->x(),
                              first == positions.end() ? 0.0 : first->y(), font.familyName(),
                              font.styleName(), font.pixelSize(), glyphs);
        };
        return start(a) < start(b);
    }

    // What an element needs for every row, worked out once: its own face, its field's key,
    // and each distinct text it shows, fitted, broken into lines and shaped.
    struct Prepared {
        const Face* face = nullptr; // the element's own, or a smaller size that the text fits
        QStringList lines;
        QList<Shaped> shaped; // one per line
        // Each line's start and end along the frame (mm) when a line is wider than the box
        // and stands partly in the room beside it; empty when every line is in the box.
        QList<std::pair<double, double>> spans;
    };
    struct ElementInfo {
        const Face* face = nullptr; // at the element's own size
        qsizetype fieldSlot = -1;   // in a Record
        bool growsDown = false;     // a stretching text in a band that can grow
        QHash<QString, Prepared> texts;
    };

    ElementInfo& infoOf(const Element& e) {
        auto it = m_info.find(&e);
        if (it != m_info.end())
            return it->second;
        ElementInfo info;
        if (e.kind == ElementKind::DataField || e.kind == ElementKind::Memo)
            info.fieldSlot = m_fields.indexOf(e.field.toUpper());
        if (isText(e))
            info.face = &faceOf(m_fonts.map(e.font));
        info.growsDown = m_growsDown.contains(&e);
        return m_info.emplace(&e, std::move(info)).first->second;
    }

    // The text in Unicode normalisation form C: a letter followed by marks that a
    // precomposed character holds (I and U+0301) becomes that character (Í), drawn as one
    // glyph and read back as one character. Text without a character from U+0300 on holds no
    // mark and is in that form already.
    static QString composed(const QString& text) {
        for (QChar c : text)
            if (c.unicode() >= 0x300)
                return text.normalized(QString::NormalizationForm_C);
        return text;
    }

    // A text of an element, put in normalisation form C and fitted to the element's box
    // (Layout.h, "Text in its box"): once per element and distinct text.
    const Prepared& prepared(const Element& e, ElementInfo& info, const QString& text) {
        auto it = info.texts.constFind(text);
        if (it != info.texts.constEnd())
            return *it;
        return *info.texts.insert(text, fitted(e, info, text));
    }

    static double frameWidthOf(const Element& e) { return e.rotation == 270 ? e.height : e.width; }
    static double frameHeightOf(const Element& e) { return e.rotation == 270 ? e.width : e.height; }

    // The text at the element's own size when it fits; else at the largest smaller size, in
    // tenths of a point down to kMinimumPointSize, at which it fits (a smaller size never
    // makes a text wider or taller, so the sizes are searched by halves); else an error.
    Prepared fitted(const Element& e, const ElementInfo& info, const QString& text) {
        const Face& own = *info.face;
        Prepared atOwnSize = laidOut(e, own, text);
        if (fits(e, info, atOwnSize))
            return placed(e, std::move(atOwnSize));
        const auto tenths = [](double points) {
            return static_cast<int>(std::ceil(points * 10 - 1e-6));
        };
        const int largest = tenths(own.style.pointSize) - 1;
        const int smallest = tenths(std::min(kMinimumPointSize, own.style.pointSize));
        const auto atSize = [&](int size) {
            FontStyle style = own.style;
            style.pointSize = size / 10.0;
            return laidOut(e, faceOf(style), text);
        };
        if (smallest > largest)
            throw ReportError(doesNotFit(e, info, text));
        Prepared best = atSize(smallest);
        if (!fits(e, info, best))
            throw ReportError(doesNotFit(e, info, text));
        int low = smallest; // fits
        int high = largest; // the largest that may fit
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            Prepared candidate = atSize(middle);
            if (fits(e, info, candidate)) {
                best = std::move(candidate);
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return placed(e, std::move(best));
    }

    // Every line no wider than the box and its room, and all lines within the box's height
    // unless the box grows down with its band. One line always fits the height: it is not
    // cut at the box's foot.
    static bool fits(const Element& e, const ElementInfo& info, const Prepared& p) {
        const double widest = frameWidthOf(e) + e.roomBefore + e.roomAfter + kEpsilon;
        for (const Shaped& line : p.shaped)
            if (line.advanceMm > widest)
                return false;
        if (p.lines.size() > 1 && !info.growsDown &&
            static_cast<double>(p.lines.size()) * p.face->lineHeight > frameHeightOf(e) + kEpsilon)
            return false;
        return true;
    }

    // Where the lines wider than the box stand: aligned as the element says as far as the
    // room on that side allows, moved into the room on the other side for the rest.
    static Prepared placed(const Element& e, Prepared p) {
        const double width = frameWidthOf(e);
        bool inBox = true;
        for (const Shaped& line : std::as_const(p.shaped))
            inBox = inBox && line.advanceMm <= width + kEpsilon;
        if (inBox)
            return p;
        p.spans.reserve(p.shaped.size());
        for (const Shaped& line : std::as_const(p.shaped)) {
            const double w = line.advanceMm;
            if (w <= width + kEpsilon) {
                p.spans.append({0.0, width});
                continue;
            }
            double start = 0;
            if (e.align == HAlign::Right)
                start = width - w;
            else if (e.align == HAlign::Centre)
                start = (width - w) / 2;
            start = std::max(-e.roomBefore, std::min(start, width + e.roomAfter - w));
            p.spans.append({start, start + w});
        }
        return p;
    }

    // The error for a text that does not fit at the smallest size: which element, what it
    // holds (shortened), and the room it had.
    QString doesNotFit(const Element& e, const ElementInfo& info, const QString& text) const {
        QString shown = text.simplified();
        if (shown.size() > 60)
            shown = shown.left(57) + QStringLiteral("...");
        QString what;
        switch (e.kind) {
        case ElementKind::DataField:
        case ElementKind::Memo:
            what = QStringLiteral("O valor \"%1\" do campo %2").arg(shown, e.field);
            break;
        case ElementKind::PageNumber:
            what = QStringLiteral("O número de página %1").arg(shown);
            break;
        case ElementKind::CurrentDate:
            what = QStringLiteral("A data %1").arg(shown);
            break;
        default:
            what = QStringLiteral("O texto \"%1\"").arg(shown);
            break;
        }
        if (!e.name.isEmpty())
            what += QStringLiteral(" (elemento %1)").arg(e.name);
        const double width = frameWidthOf(e) + e.roomBefore + e.roomAfter;
        const QString room = wraps(e) && !info.growsDown
                                 ? QStringLiteral("%1 por %2 mm")
                                       .arg(width, 0, 'f', 1)
                                       .arg(frameHeightOf(e), 0, 'f', 1)
                                 : QStringLiteral("%1 mm de largura").arg(width, 0, 'f', 1);
        return QStringLiteral("%1 não cabe no seu espaço do relatório (%2), nem em letra reduzida "
                              "a %3 pt; o relatório não foi gerado, para não sair com o valor "
                              "cortado.")
            .arg(what, room,
                 QString::number(std::min(kMinimumPointSize, info.face->style.pointSize), 'f', 1));
    }

    // A text in a face, in the element's frame: broken into lines (wrapped at words when
    // the element wraps) and each line shaped.
    Prepared laidOut(const Element& e, const Face& face, const QString& text) {
        Prepared p;
        p.face = &face;
        p.lines = breakLines(composed(text), face, frameWidthOf(e), wraps(e));
        p.shaped.reserve(p.lines.size());
        for (const QString& line : std::as_const(p.lines))
            p.shaped.append(line.isEmpty() ? Shaped() : shaped(line, face));
        return p;
    }

    // A wrapped text that stays on one line is shaped by the wrapping itself: its layout
    // is kept as the line's shape.
    QStringList breakLines(const QString& text, const Face& face, double widthMm, bool wrap) {
        const QFont& font = face.font;
        if (!wrap) {
            QString line = text;
            line.replace(QLatin1String("\r\n"), QLatin1String(" "));
            line.replace(u'\n', u' ');
            line.replace(u'\r', u' ');
            return {line};
        }
        // A text that fits the width with room to spare is one line: QTextLayout would not break
        // it. Half the font's size is left for the overhang of the last glyph, which the
        // breaking counts.
        if (!text.isEmpty() && !text.back().isSpace()) {
            std::optional<Shaped> quick = quickShape(text, face);
            if (quick && toPx(quick->advanceMm) + face.shaper->pixelSize() / 2 <= toPx(widthMm)) {
                const QString key = face.key + u'\n' + text;
                if (!m_shaped.contains(key))
                    m_shaped.insert(key, std::move(*quick));
                return {text};
            }
        }
        QString source = text;
        source.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
        source.replace(u'\n', QChar::LineSeparator);
        source.replace(u'\r', QChar::LineSeparator);
        QTextLayout layout(source, font, &m_device);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        QTextLine first;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(toPx(widthMm));
            if (!first.isValid()) {
                first = line;
                first.setPosition(QPointF(0, 0));
            }
            QString part = source.mid(line.textStart(), line.textLength());
            while (!part.isEmpty() &&
                   (part.back().isSpace() || part.back() == QChar::LineSeparator))
                part.chop(1);
            lines.append(part);
        }
        layout.endLayout();
        if (lines.size() == 1 && lines.first() == source && !source.isEmpty()) {
            const QString key = face.key + u'\n' + source;
            if (!m_shaped.contains(key))
                m_shaped.insert(key, shapedFrom(layout, first, face));
        }
        return lines;
    }

    // The height of a band as printed: its own, or more when it can grow and a
    // stretching text needs more.
    double heightOf(const Band& band, const Record& row) {
        double h = band.height;
        if (!band.canGrow)
            return h;
        for (const Element& e : band.elements) {
            if (!e.visible || !wraps(e) || !e.stretch || e.rotation != 0)
                continue;
            const QString text = textOf(e, row);
            if (text.isEmpty())
                continue;
            const Prepared& laid = prepared(e, infoOf(e), text);
            h = std::max(h, e.top + static_cast<double>(laid.lines.size()) * laid.face->lineHeight);
        }
        return h;
    }

    void emitBand(const Band& band, const Record& row, double y, double bandHeight) {
        RenderedPage& page = m_doc.pages.last();
        const double x = m_layout.margins.left();
        for (const Element& e : band.elements) {
            if (!e.visible)
                continue;
            switch (e.kind) {
            case ElementKind::Line: {
                DrawOp op;
                op.kind = DrawOp::Kind::Line;
                op.p1 = QPointF(x + e.left, y + e.top);
                const double h = e.fullBandHeight ? bandHeight - e.top : e.height;
                op.p2 = op.p1 + QPointF(e.width, h);
                op.penWidth = e.penWidth;
                page.ops.append(std::move(op));
                break;
            }
            case ElementKind::Rectangle: {
                DrawOp op;
                op.kind = DrawOp::Kind::Rect;
                const double h = e.fullBandHeight ? bandHeight - e.top : e.height;
                op.rect = QRectF(x + e.left, y + e.top, e.width, h);
                op.penWidth = e.penWidth;
                page.ops.append(std::move(op));
                break;
            }
            default:
                emitText(e, row, x, y, page);
                break;
            }
        }
    }

    void emitText(const Element& e, const Record& row, double bandX, double bandY,
                  RenderedPage& page) {
        const QString text = textOf(e, row);
        if (text.isEmpty())
            return;
        ElementInfo& info = infoOf(e);
        const bool turned = e.rotation == 270;
        // The text's own frame: width along the writing, height across it.
        const QPointF origin = turned ? QPointF(bandX + e.left + e.width, bandY + e.top)
                                      : QPointF(bandX + e.left, bandY + e.top);
        const double frameWidth = turned ? e.height : e.width;
        double frameHeight = turned ? e.width : e.height;

        // The text fits its frame (fitted()): every line prints, none is cut.
        const Prepared& laid = prepared(e, info, text);
        const Face& face = *laid.face;
        const double lineHeight = face.lineHeight;
        const qsizetype count = laid.lines.size();
        const double block = static_cast<double>(count) * lineHeight;
        if (info.growsDown)
            frameHeight = std::max(frameHeight, block);
        const double top = e.vCentre ? (frameHeight - block) / 2 : 0;
        // A single line at the top of its box keeps the baseline of the element's own size:
        // made smaller, it still stands on the line of the texts beside it.
        const double ascent = count == 1 && !e.vCentre ? info.face->ascent : face.ascent;
        for (qsizetype i = 0; i < count; ++i) {
            const QString& line = laid.lines.at(i);
            if (line.isEmpty())
                continue;
            DrawOp op;
            op.kind = DrawOp::Kind::Text;
            op.text = line;
            op.font = face.style;
            op.origin = origin;
            op.rotation = turned ? 270 : 0;
            op.left = laid.spans.isEmpty() ? 0 : laid.spans.at(i).first;
            op.right = laid.spans.isEmpty() ? frameWidth : laid.spans.at(i).second;
            op.baseline = top + ascent + static_cast<double>(i) * lineHeight;
            op.align = e.align;
            const Shaped& glyphs = laid.shaped.at(i);
            op.glyphs = glyphs.glyphs;
            op.advance = glyphs.advanceMm;
            op.glyphChars = glyphs.chars;
            op.clip = e.clip && op.advance > op.right - op.left + kEpsilon;
            page.ops.append(std::move(op));
        }
    }

    const Layout& m_layout;
    FontMapper m_fonts;
    QDate m_today;
    QBuffer m_sink;
    QPdfWriter m_device;                              // the layout device; never painted on
    std::map<QString, std::unique_ptr<Face>> m_faces; // by face key
    QSet<const Element*> m_growsDown;                 // stretching texts in growing bands
    QStringList m_fields;          // the fields printed, upper case, in Record order
    QList<qsizetype> m_groupSlots; // each group level's break field in a Record
    QHash<QString, Shaped> m_shaped;
    std::unordered_map<const Element*, ElementInfo> m_info;
    RenderedDocument m_doc;
    qsizetype m_released = 0;    // pages handed over by takePages
    qsizetype m_lastPageOps = 0; // operations of the page finished last
    Record m_lastPrinted;
    double m_y = 0;
    double m_bodyBottom = 0;
    bool m_pageHasBody = false;
    qsizetype m_openGroups = 0;
    // Where the run through the data stands between steps.
    bool m_started = false;
    bool m_first = true; // no row read yet
    bool m_finished = false;
    Record m_previous; // the row read last
};

const Layout& checkedRotations(const Layout& layout) {
    for (const Band* band : layout.bands())
        for (const Element& e : band->elements)
            if (e.rotation != 0 && e.rotation != 270)
                throw ReportError(
                    QStringLiteral("O texto pode ser girado em 0 ou 270 graus, não em %1.")
                        .arg(e.rotation));
    return layout;
}

} // namespace

struct Renderer::Private {
    Private(const Layout& l, DataPipeline* borrowed, std::unique_ptr<DataPipeline> ownedData,
            const RenderOptions& options)
        : layout(checkedRotations(l))
        , owned(std::move(ownedData))
        , data(borrowed ? borrowed : owned.get())
        , paginator(layout, options) {}

    Layout layout;
    std::unique_ptr<DataPipeline> owned;
    DataPipeline* data;
    Paginator paginator;
    std::exception_ptr failure; // the error that stopped the run

    // Runs steps until `done` holds or the report is finished; an error stops the run for
    // good.
    template <typename Done> void runUntil(Done done) {
        if (failure)
            std::rethrow_exception(failure);
        try {
            while (!paginator.finished() && !done())
                paginator.step(*data);
        } catch (...) {
            failure = std::current_exception();
            throw;
        }
    }
};

Renderer::Renderer(const Layout& layout, DataPipeline& data, const RenderOptions& options)
    : d(std::make_unique<Private>(layout, &data, nullptr, options)) {}

Renderer::Renderer(const Layout& layout, std::unique_ptr<DataPipeline> data,
                   const RenderOptions& options)
    : d(std::make_unique<Private>(layout, nullptr, std::move(data), options)) {}

Renderer::~Renderer() = default;

bool Renderer::ensurePages(qsizetype pages) {
    d->runUntil([&] { return d->paginator.readyPages() >= pages; });
    return d->paginator.readyPages() >= pages;
}

void Renderer::finish() {
    d->runUntil([] { return false; });
}

bool Renderer::isFinished() const {
    return d->paginator.finished();
}

qsizetype Renderer::readyPages() const {
    return d->paginator.readyPages();
}

qsizetype Renderer::pageCount() const {
    return d->paginator.finished() ? d->paginator.readyPages() : -1;
}

const RenderedDocument& Renderer::document() const {
    return d->paginator.document();
}

QList<RenderedPage> Renderer::takePages(qsizetype upTo) {
    return d->paginator.takePages(upTo);
}

RenderedDocument Renderer::takeDocument() {
    finish();
    return d->paginator.takeDocument();
}

LoadedFonts::LoadedFonts(const Layout& layout, const RenderOptions& options)
    : m_fonts(Paginator(layout, options).loadFonts()) {}

RenderedDocument render(const Layout& layout, DataPipeline& data, const RenderOptions& options) {
    Renderer renderer(layout, data, options);
    return renderer.takeDocument();
}

} // namespace korva::report
