#pragma once
// The demo's preview of the Ante Mortem front page: the host builds it itself from the
// report libraries, on its own connection, and shows it in the suite's preview window
// (TF_Preview, through the print form's Preview). The plug-in's exports stay as they are:
// its report entry prints and opens the merged PDF, and the preview needs no new export.

#include <QDate>
#include <QSqlDatabase>
#include <QString>

namespace korva::host {

// The first day from today (within a week) that has slaughter lots; invalid when none.
QDate firstDayWithLots(QSqlDatabase& db);

// Shows the front page of the Ante Mortem report of `day` (all companies, by lot) in the
// preview window, modally, with the Brazilian number format. A day without lots shows the
// report's message instead.
void previewAnteMortem(QSqlDatabase& db, const QDate& day);

} // namespace korva::host
