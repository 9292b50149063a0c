#pragma once
// The two pages of the Ante Mortem form as report layouts: the front page `ppReport1`,
// fed by the rows of the report query (one per lot, grouped by destination), and the back
// page `ppReportVerso`, a fixed form printed once per row of its one-row query.
//
// A figure wider than its box (the totals of a long day, a lot's head count, a page number
// of several digits) first spreads over the free paper of its column, up to the rules, then
// prints smaller, whole; one that fits nowhere stops the report with a ReportError naming
// its field (the engine's rule, report/Layout.h "Text in its box").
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
