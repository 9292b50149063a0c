#pragma once
// The look shared by the library's forms: the forms' font and the colours of the tool bar
// strip and its buttons.

#include <QColor>
#include <QFont>

namespace korva::forms {

// "MS Sans Serif" at 11 pixels (8 points at 96 dots per inch). Where the family is not
// installed it falls back to Liberation Sans, then DejaVu Sans.
QFont formFont();

// The tool bar buttons' caption font: the form font in bold.
QFont toolBarButtonFont();

inline constexpr QColor kNavy{0x00, 0x00, 0x80};
inline constexpr QColor kToolBarWhite{0xff, 0xff, 0xff};

} // namespace korva::forms
