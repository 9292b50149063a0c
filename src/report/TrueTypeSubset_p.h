#pragma once
// Internal: a TrueType font reduced to the glyphs a document uses, for embedding in a PDF
// as a CIDFontType2 whose CIDs are the font's own glyph ids (CIDToGIDMap /Identity).
//
// Glyph ids are kept: the glyphs not used are left empty and the tables end at the highest
// glyph used. Composite glyphs bring their components. The tables a PDF reader needs are
// kept (glyf, loca, head, hhea, hmtx, maxp, and the hinting tables cvt, fpgm, prep when
// present); character maps and layout tables are not needed, since the PDF addresses
// glyphs directly.

#include <QByteArray>
#include <QList>

#include <functional>
#include <set>

namespace korva::report::detail {

struct FontMetricsInfo {
    int unitsPerEm = 1000;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0; // font units
    int ascent = 0, descent = 0, capHeight = 0; // font units; descent is negative
    double italicAngle = 0;
    bool fixedPitch = false;
    QByteArray postScriptName; // may be empty
};

class TrueTypeFace {
public:
    // `table` returns a table's bytes by its tag ("glyf"), empty when the font lacks it.
    explicit TrueTypeFace(std::function<QByteArray(const char*)> table);

    // False when the font is not a TrueType outline font this class can read (e.g. CFF).
    bool isValid() const { return m_valid; }
    const FontMetricsInfo& info() const { return m_info; }
    int glyphCount() const { return m_numGlyphs; }
    // Advance width in font units.
    int advance(int glyph) const;

    // The font program with the given glyphs (glyph 0 is always kept). Deterministic: the
    // same glyphs give the same bytes.
    QByteArray subset(const std::set<int>& glyphs) const;

private:
    std::function<QByteArray(const char*)> m_table;
    bool m_valid = false;
    FontMetricsInfo m_info;
    int m_numGlyphs = 0;
    int m_numberOfHMetrics = 0;
    bool m_longLoca = false;
    QByteArray m_head, m_hhea, m_maxp, m_hmtx, m_loca, m_glyf;

    // Byte range of a glyph in glyf; empty range for an empty glyph.
    std::pair<quint32, quint32> glyphRange(int glyph) const;
};

} // namespace korva::report::detail
