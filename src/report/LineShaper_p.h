#pragma once
// Single lines of plain Latin text shaped with HarfBuzz directly, as a QTextLayout of the
// same text and font shapes them, for the layout's many short texts: a QTextLayout costs
// several times more per text than the shaping itself.
//
// It shapes with the font's own tables (through QRawFont) and the advance Qt's font engine
// gives each glyph, which is what Qt's shaping uses, so the glyphs, their positions and the
// line's advance are those QTextLayout gives. Texts for which that is not known to hold are
// refused, and the caller lays them out with QTextLayout: characters other than printable
// Latin-1 and Latin Extended-A, a glyph the font lacks (Qt would take it from another font),
// a glyph moved up or down; and fonts with decorations, extra spacing, capitalization or no
// kerning.

#include "Render.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QString>

struct hb_face_t;
struct hb_font_t;
struct hb_font_funcs_t;
struct hb_buffer_t;
struct hb_glyph_info_t;

namespace korva::report::detail {

class LineShaper {
public:
    // `font` as the layout uses it (at the layout device's resolution).
    explicit LineShaper(const QFont& font);
    ~LineShaper();
    LineShaper(const LineShaper&) = delete;
    LineShaper& operator=(const LineShaper&) = delete;

    // `text` as one line from (0, 0): its glyph run, positioned on the baseline, and its
    // advance, in pixels of the layout device. False when the text or the font is not one
    // this shaper takes; `run`, `advance` and `chars` are then left as they were. `chars`,
    // when given, receives what each glyph stands for (DrawOp::glyphChars) when the glyphs
    // are not the text's characters one by one, each its font's own glyph (a ligature, a
    // glyph the font substitutes); it is emptied otherwise.
    bool shape(const QString& text, QGlyphRun& run, double& advance,
               QList<GlyphChars>* chars = nullptr);

    // Whether the font is one this shaper takes at all.
    bool usable() const { return m_font != nullptr; }
    // The font's size in pixels of the layout device.
    double pixelSize() const { return m_raw.pixelSize(); }

private:
    static bool takes(const QFont& font);
    static bool takes(const QString& text);
    // What each glyph of `text` shaped stands for, from HarfBuzz's clusters; empty when every
    // glyph is the font's own glyph of its character, in order.
    QList<GlyphChars> clusters(const QString& text, const hb_glyph_info_t* infos,
                               unsigned count) const;
    int advanceOf(unsigned glyph); // in 1/64 pixel
    // HarfBuzz's question for a glyph's advance (its signature, with `self` the shaper).
    static int advanceCallback(hb_font_t* font, void* self, unsigned glyph, void* unused);

    QRawFont m_raw;
    QHash<unsigned, int> m_advances;
    hb_face_t* m_face = nullptr;
    hb_font_t* m_font = nullptr;
    hb_font_funcs_t* m_funcs = nullptr;
    hb_buffer_t* m_buffer = nullptr;
};

} // namespace korva::report::detail
