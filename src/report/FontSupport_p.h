#pragma once
// Internal: the QFont for a FontSpec whose family is already an installed one. Layout and
// replay use the same settings so that both measure text alike.

#include "Layout.h"

#include <QFont>

namespace korva::report::detail {

inline QFont qFontFor(const FontSpec& spec) {
    QFont font(spec.family);
    font.setPointSizeF(spec.pointSize);
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    // Outlines as designed: hinting would make widths depend on the device's resolution.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

inline constexpr double kMmPerInch = 25.4;

} // namespace korva::report::detail
