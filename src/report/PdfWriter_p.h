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

namespace korva::report::detail {

// Throws ReportError when a font cannot be embedded (not a TrueType outline font).
QByteArray writePdfDocument(const RenderedDocument& doc);

} // namespace korva::report::detail
