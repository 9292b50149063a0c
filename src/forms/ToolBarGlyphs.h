#pragma once
// The pictures of the tool bar buttons, drawn in code (no image files to ship or lose): a
// page under a magnifier for Visualiza, a printer for Imprime, a page with an arrow for
// Exportar, an envelope for Envia, a door for Sair, a tick and a cross for OK and Cancela.

#include <QIcon>
#include <QString>

namespace korva::forms {

// The picture for a tool bar button by its object name ("B_Visualiza"); a null icon for a
// name without one.
QIcon toolBarGlyph(const QString& buttonName);

// The side of the pictures, in pixels: they sit above the caption inside the 26-pixel button.
inline constexpr int kGlyphSize = 12;

} // namespace korva::forms
