#pragma once
// The two pages of the Ante Mortem form as report layouts: the front page `ppReport1`,
// fed by the rows of the report query (one per lot, grouped by destination), and the back
// page `ppReportVerso`, a fixed form printed once per row of its one-row query.
//
// Each call builds a new layout; the caller owns it and may change it before rendering
// (the form hides the travel time with layout.setVisible(kTravelTimeElement, false)).

#include "report/Layout.h"

namespace korva::antemortem {

// The element that prints the travel time (field TEMPO_VIAGEM) on the front page.
inline constexpr const char* kTravelTimeElement = "ppDBText18";

report::Layout frontPageLayout();
report::Layout backPageLayout();

} // namespace korva::antemortem
