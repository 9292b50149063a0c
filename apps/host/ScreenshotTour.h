#pragma once
// Pictures of every window the library shows, for review, taken by the host itself (started
// with the hidden option --screenshots DIR, as scripts/screenshots.sh does under Xvfb with a
// window manager). Each picture is cut from the screen, so it shows the window manager's
// frame and title; a message box is taken together with the window it came from, a popup
// with its form. Files are <name>-<lang>.png, <lang> being pt, es or en after the session's
// language:
//
//   antemortem-form          the Ante Mortem form (the report entry, modeless)
//   antemortem-calendario    the form with its date calendar (F4)
//   aviso-sem-lotes          the form's warning for a day without lots
//   pesquisa-empresa         the company lookup (F3) after a search for "fri"
//   pesquisa-global2         the lookup F_PesquisaGlobal2 over the companies
//   pesquisa-global          the lookup F_PesquisaGlobal over the companies
//   erro-banco               the error window with the suite's message for a database error
//   erro-sem-mensagem        the error window with the library's own message (no message to
//                            be had from the database)
//   inconsistencias          the accounting inconsistency list
//   inconsistencias-imprimir its print dialog
//   consulta-lotes           the lots consult form sorted by its head count
//   exportar                 its export dialog with a path filled in
//   exportar-salvar-como     the export's save dialog (Tab to the folder button, Space)
//   exportar-sem-caminho     the message for a missing path
//   exportar-pergunta        the question after the spreadsheet (lotes-<lang>.xlsx)
//   exportado-pdf            the notice after the PDF (lotes-<lang>.pdf)
//   visualizacao-largura     the preview of the front page at page width
//   visualizacao-pagina      the preview at whole page, the page box showing the page
//   visualizacao-imprimir    the preview's print dialog (Ctrl+P)
//
// Each step waits for its window to be up, never for a fixed time only; a window that does
// not come up is noted on the error output and the tour goes on. The program then ends with
// exit code 0, or 5 when a picture is missing.

#include <QString>

#include <functional>

namespace korva::host {

struct TourActions {
    std::function<void()> openModeless;    // the library's report entry, modeless
    std::function<void()> databaseError;   // the demo menu's database error
    std::function<void()> unknownError;    // an error whose message the database cannot give
    std::function<void()> accountingError; // the demo menu's online-accounting error
    std::function<void()> openLots;        // the lots consult form
    std::function<void()> preview;         // the demo's preview of the front page (modal)
};

void startScreenshotTour(const QString& folder, int language, TourActions actions);

} // namespace korva::host
