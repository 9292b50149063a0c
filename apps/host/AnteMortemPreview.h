#pragma once
// The demo's preview of the Ante Mortem front page: the host builds it itself from the
// report libraries, on its own connection, and shows it in the suite's preview window
// (TF_Preview, through the print form's Preview). The plug-in's exports stay as they are:
// its report entry prints and opens the merged PDF, and the preview needs no new export.

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace korva::host {

// The first day from today (within a week) that has slaughter lots; invalid when none.
QDate firstDayWithLots(QSqlDatabase& db);

// Shows the front page of the Ante Mortem report of `day` (all companies, by lot) in the
// preview window, modally, with the Brazilian number format. While the window is up,
// `whileShown` (when given) runs from the event loop, for the screenshot tour. A day
// without lots shows the report's message instead.
void previewAnteMortem(QSqlDatabase& db, const QDate& day, std::function<void()> whileShown = {});

// For the screenshot tour: saves the preview at page width and at whole page into
// `folder` (preview-largura-pagina.png, preview-pagina-inteira.png), then closes it.
// Gives the exit code (0, or 5 when the window was not found).
int previewScreenshots(QSqlDatabase& db, const QString& folder);

} // namespace korva::host
