#pragma once
// Pictures of the library's windows for review, taken by the host itself (started with the
// hidden option --screenshots DIR, as scripts/screenshots.sh does under Xvfb): it opens the
// Ante Mortem form modelessly and saves it, presses F3 in the company code, searches for
// companies whose name starts with "fri", saves the lookup dialog, cancels it and quits.
// Files: antemortem-form-<lang>.png and pesquisa-empresa-<lang>.png, <lang> being pt, es or
// en after the session's language.

#include <QString>

#include <functional>

namespace korva::host {

// Runs the tour from the event loop; `openModeless` calls the library's report entry
// modelessly. Ends the program when done (exit code 0, or 5 when a window was not found).
// Then `databaseError` and `accountingError` (the demo menu's entries) are run and the
// library's windows they open are saved: erro-banco-<lang>.png (F_Erro) and
// inconsistencias-<lang>.png (the accounting inconsistency list). Last, `openLots` opens
// the lots consult form: sorted by its head count, it is saved (consulta-lotes-<lang>.png),
// its export dialog is saved with a path filled in (exportar-<lang>.png), and the lots are
// exported to lotes-<lang>.xlsx and, as PDF, to lotes-<lang>.pdf in the same folder, the
// success message saved as exportado-pdf-<lang>.png.
void startScreenshotTour(const QString& folder, int language, std::function<void()> openModeless,
                         std::function<void()> databaseError, std::function<void()> accountingError,
                         std::function<void()> openLots);

} // namespace korva::host
