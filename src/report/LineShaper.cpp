/*
 * Shapes one line of text with HarfBuzz, reading the tables and glyph advances from a QRawFont.
 * The constructor sets up the face, font, callbacks and buffer once, and shape() reuses them for
 * each text, asking advanceOf() for widths and clusters() for the glyph-to-character map. HarfBuzz
 * keeps the addresses of m_raw and of the shaper itself, so the object must stay where it was
 * built. Buffer and advance cache change during shape(), so one shaper cannot serve two threads at
 * once.
 */
#include "LineShaper_p.h"

#include <QByteArray>
#include <QList>
#include <QPointF>

#include <hb.h>

#include <cmath>

namespace korva::report::detail {

namespace {

// A font table for HarfBuzz, from the raw font; the blob keeps its own copy of the bytes.
hb_blob_t* tableOf(hb_face_t*, hb_tag_t tag, void* userData) {
    const auto* raw = static_cast<const QRawFont*>(userData);
    // The tag packs four characters, highest byte first: 0x636D6170 becomes "cmap". The closing
    // zero makes it the C string fontTable() takes.
    const char name[5] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16),
                          static_cast<char>(tag >> 8), static_cast<char>(tag), '\0'};
    // The array lives on the heap because the blob points into its data; the blob's destroy
    // callback deletes it when HarfBuzz lets go.
    auto* bytes = new QByteArray(raw->fontTable(name));
    return hb_blob_create(bytes->constData(), static_cast<unsigned>(bytes->size()),
                          HB_MEMORY_MODE_READONLY, bytes,
                          [](void* data) { delete static_cast<QByteArray*>(data); });
}

} // namespace

// Called from within hb_shape(); `self` is the pointer the constructor gave to
// hb_font_set_funcs().
int LineShaper::advanceCallback(hb_font_t*, void* self, unsigned glyph, void*) {
    return static_cast<LineShaper*>(self)->advanceOf(glyph);
}

// Each early return leaves the HarfBuzz pointers null, which makes usable() false and shape()
// refuse every text.
LineShaper::LineShaper(const QFont& font) {
    if (!takes(font))
        return;
    m_raw = QRawFont::fromFont(font);
    if (!m_raw.isValid() || m_raw.unitsPerEm() <= 0)
        return;
    // Tables are fetched through &m_raw when HarfBuzz asks for them, possibly long after this
    // call, so m_raw must outlive the face.
    m_face = hb_face_create_for_tables(tableOf, &m_raw, nullptr);
    hb_face_set_upem(m_face, static_cast<unsigned>(std::lround(m_raw.unitsPerEm())));
    hb_font_t* parent = hb_font_create(m_face);
    // HarfBuzz works in integers, so one unit is 1/64 pixel: a size of 12.5 pixels gives a scale
    // of 800. advanceOf() and shape() rely on the same factor.
    const int scale = static_cast<int>(std::lround(m_raw.pixelSize() * 64));
    hb_font_set_scale(parent, scale, scale);
    // The sub-font overrides the horizontal advance alone; whatever it does not define, such as
    // the glyph for a character, is answered by the parent. It holds its own reference to the
    // parent, so the local one can be dropped.
    m_font = hb_font_create_sub_font(parent);
    hb_font_destroy(parent);
    m_funcs = hb_font_funcs_create();
    hb_font_funcs_set_glyph_h_advance_func(m_funcs, advanceCallback, nullptr, nullptr);
    hb_font_funcs_make_immutable(m_funcs);
    hb_font_set_funcs(m_font, m_funcs, this, nullptr);
    m_buffer = hb_buffer_create();
}

// The body runs before the members are destroyed, so m_raw is still there while the font and face
// that point to it are released.
LineShaper::~LineShaper() {
    if (m_buffer)
        hb_buffer_destroy(m_buffer);
    if (m_font)
        hb_font_destroy(m_font);
    if (m_funcs)
        hb_font_funcs_destroy(m_funcs);
    if (m_face)
        hb_face_destroy(m_face);
}

bool LineShaper::takes(const QFont& font) {
    return !font.underline() && !font.overline() && !font.strikeOut() && font.kerning() &&
           font.letterSpacing() == 0 && font.wordSpacing() == 0 &&
           font.capitalization() == QFont::MixedCase &&
           (font.stretch() == QFont::AnyStretch || font.stretch() == QFont::Unstretched);
}

// One character outside the ranges refuses the whole text: "ç" (0xE7) passes, a tab or an en dash
// (0x2013) does not. No surrogate gets through, which clusters() depends on.
bool LineShaper::takes(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool printableAscii = u >= 0x20 && u <= 0x7E;
        // Latin-1 and Latin Extended-A letters and signs, without the no-break space and the
        // soft hyphen, which QTextLayout treats apart.
        const bool latin = u >= 0xA1 && u <= 0x17F && u != 0xAD;
        if (!printableAscii && !latin)
            return false;
    }
    return true;
}

// Rounded to the font scale's unit and cached for each glyph: 7.25 pixels become 464. A glyph
// without an advance counts as 0.
int LineShaper::advanceOf(unsigned glyph) {
    auto it = m_advances.constFind(glyph);
    if (it != m_advances.constEnd())
        return *it;
    const QList<QPointF> advances = m_raw.advancesForGlyphIndexes(QList<quint32>{glyph});
    const int advance =
        advances.isEmpty() ? 0 : static_cast<int>(std::lround(advances.constFirst().x() * 64));
    m_advances.insert(glyph, advance);
    return advance;
}

bool LineShaper::shape(const QString& text, QGlyphRun& run, double& advance,
                       QList<GlyphChars>* chars) {
    if (!m_font || text.isEmpty() || !takes(text))
        return false;
    hb_buffer_clear_contents(m_buffer);
    // Each character's cluster value is its UTF-16 index in `text`, which clusters() later reads
    // as a position.
    hb_buffer_add_utf16(m_buffer, reinterpret_cast<const uint16_t*>(text.utf16()),
                        static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    // Set before the guess below, which fills in only what is still unset, here the script and the
    // language.
    hb_buffer_set_direction(m_buffer, HB_DIRECTION_LTR);
    hb_buffer_set_flags(m_buffer,
                        static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
    hb_buffer_guess_segment_properties(m_buffer);
    hb_shape(m_font, m_buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(m_buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(m_buffer, &count);
    QList<quint32> glyphs;
    QList<QPointF> points;
    glyphs.reserve(count);
    points.reserve(count);
    qint64 pen = 0; // 1/64 pixel
    for (unsigned i = 0; i < count; ++i) {
        // After shaping, `codepoint` holds a glyph index and no longer a character; index 0 is the
        // font's missing glyph. Returning here leaves the caller's outputs untouched.
        if (infos[i].codepoint == 0 || positions[i].y_offset != 0 || positions[i].y_advance != 0)
            return false; // a glyph the font lacks, or one moved up or down
        glyphs.append(infos[i].codepoint);
        // The offset shifts this glyph alone, while the advance moves the pen for those after it.
        // With advances of 640 and 512 and no offsets, the second glyph stands at 10 pixels and
        // the line is 18 pixels long.
        points.append(QPointF(static_cast<double>(pen + positions[i].x_offset) / 64, 0.0));
        pen += positions[i].x_advance;
    }
    QGlyphRun shaped;
    shaped.setRawFont(m_raw);
    shaped.setGlyphIndexes(glyphs);
    shaped.setPositions(points);
    run = shaped;
    advance = static_cast<double>(pen) / 64;
    if (chars)
        *chars = clusters(text, infos, count);
    return true;
}

QList<GlyphChars> LineShaper::clusters(const QString& text, const hb_glyph_info_t* infos,
                                       unsigned count) const {
    // One glyph per character, in order, each the one the font gives that character: the
    // usual case, which needs nothing more. (The text is all in the Basic Multilingual
    // Plane: a character is one UTF-16 unit.)
    const qsizetype length = text.size();
    bool oneByOne = count == static_cast<unsigned>(length);
    // Equal counts are not enough: a font may substitute one glyph for another, so each is
    // compared with the character's nominal glyph.
    for (unsigned i = 0; oneByOne && i < count; ++i) {
        hb_codepoint_t nominal = 0;
        oneByOne = infos[i].cluster == i &&
                   hb_font_get_nominal_glyph(m_font, text.at(i).unicode(), &nominal) &&
                   nominal == infos[i].codepoint;
    }
    if (oneByOne)
        return {};
    // Left to right, the clusters ascend: each runs up to the next one's start, and its
    // first glyph stands for it.
    QList<GlyphChars> chars(count);
    // With an "fi" ligature, "afib" gives three glyphs with clusters 0, 1 and 3, hence {0, 1}, {1,
    // 2} and {3, 1}.
    for (unsigned i = 0; i < count; ++i) {
        const auto from = static_cast<qint32>(infos[i].cluster);
        if (i > 0 && infos[i - 1].cluster == infos[i].cluster) {
            // A further glyph of the same cluster stands for no characters, so that none is
            // counted twice.
            chars[i] = {from, 0};
            continue;
        }
        // The last cluster has no successor and runs to the end of the text.
        qint32 to = static_cast<qint32>(length);
        for (unsigned j = i + 1; j < count; ++j)
            if (infos[j].cluster != infos[i].cluster) {
                to = static_cast<qint32>(infos[j].cluster);
                break;
            }
        chars[i] = {from, to - from};
    }
    return chars;
}

} // namespace korva::report::detail
