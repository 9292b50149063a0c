#pragma once
// Internal: the QFont for a FontStyle whose family is already an installed one. Layout and
// replay use the same settings so that both measure text alike.

#include "Layout.h"

#include <QFont>

namespace korva::report::detail {

inline QFont qFontFor(const FontStyle& wanted) {
    QFont font(wanted.family);
    font.setPointSizeF(wanted.pointSize);
    font.setBold(wanted.bold);
    font.setItalic(wanted.italic);
    font.setUnderline(wanted.underline);
    // Outlines as designed: hinting would make widths depend on the device's resolution.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

inline constexpr double kMmPerInch = 25.4;
// The resolution at which texts are laid out (and PDF pages are written).
inline constexpr int kLayoutDpi = 1440;

} // namespace korva::report::detail
