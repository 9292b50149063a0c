#pragma once
// One run of the Ante Mortem report from query to merged PDF, as the form's print button
// does it and as the command-line program does it without a form:
//
//   1. a slaughter date is required (else AnteMortemWarning::NoDate, nothing run);
//   2. Q_Relatorio and Q_verso are opened with the company, date and ordering; no report
//      rows end the run (AnteMortemWarning::NoData, nothing written);
//   3. the front page and the back page are rendered, each to a PDF held in memory, and
//      written to "relatorio.pdf" and "verso.pdf" in the output folder;
//   4. the two documents in memory are merged, front first, into "AnteMortem.pdf" in the
//      same folder (shell::MesclarPdf). A back page without its row (an empty
//      korva.config_korva) prints nothing: "verso.pdf" then holds the engine's blank page
//      and stays out of the merge.
//
// Files. The output folder is opened once (platform::Folder): every file is written to a
// new name and renamed into place, and a link, a non-regular file or another user's file at
// one of the three names is refused, never followed or replaced. From the first page
// written until the merged file is in place the run holds the folder's lock, so runs that
// share a folder never mix their files: the three files in it are always one run's. The
// merge uses the run's own pages, never the files read back. A program that opens the
// result later gets viewerCopy(), a copy no later run replaces.
//
// The merge component's check (mergeComponentNeedsWarning) is the caller's step between
// 3 and 4, since only the caller knows how to show its message.
//
// Threads. With a QGuiApplication, open() starts the front page's own thread, which loads
// the layout's fonts while the query runs; writePages() hands it the rows as they are read
// and typed, and it lays the pages out and draws them meanwhile. The back page prints no
// field, only once per row of Q_verso, so open() also writes it for one row on another
// thread while the query runs; writePages() keeps that when Q_verso has its one row and
// renders it from Q_verso otherwise. The merge of 4 is started while the files of 3 are
// written; merge() takes its result (or merges again when that failed). None of this
// changes what is written, in which order, or which error the caller gets.
//
// Errors other than the two warnings reach the caller unchanged: db::DbError from the
// queries, report::ReportError from rendering, platform::FileError from the folder and the
// files, std::exception from the merge library.

#include "AnteMortemQuery.h"

#include <QDate>
#include <QString>

#include <memory>
#include <stdexcept>

namespace korva::db {
class Database;
}

namespace korva::report {
struct RenderedDocument;
class Renderer;
} // namespace korva::report

namespace korva::antemortem {

// The form's texts, quoted exactly.
inline constexpr char16_t kNoDateMessage[] = u"Por Favor, informe uma data!";
inline constexpr char16_t kNoDataMessage[] =
    u"Não existem dados a serem exibidos para a data informada.";
inline constexpr char16_t kMergeComponentMessage[] =
    u"É necessário Registrar as Dlls PDFSplitMerge.DLL e pdfkit.dll! Por favor, contacte o "
    u"Setor de T.I. ";

// The output files' names.
inline constexpr char16_t kFrontFileName[] = u"relatorio.pdf";
inline constexpr char16_t kBackFileName[] = u"verso.pdf";
inline constexpr char16_t kMergedFileName[] = u"AnteMortem.pdf";

// A run that ends with one of the form's warnings; nothing has been written.
class AnteMortemWarning : public std::runtime_error {
public:
    enum class Kind { NoDate, NoData };
    explicit AnteMortemWarning(Kind kind);
    Kind kind() const { return m_kind; }
    // The form's text for the warning.
    QString message() const;

private:
    Kind m_kind;
};

struct AnteMortemOptions {
    double company = 0;  // 0: every company
    QDate slaughterDate; // required
    Ordering ordering = Ordering::LotNumber;
    bool hideTravelTime = false; // hides ppDBText18's values, not its column
    QString outputFolder;        // empty: the private folder; created when missing
};

struct AnteMortemFiles {
    QString front;  // relatorio.pdf
    QString back;   // verso.pdf
    QString merged; // AnteMortem.pdf
    int frontPages = 0;
    int backPages = 0; // 0 when the back page had nothing to print
    int rows = 0;      // rows of Q_Relatorio
};

class AnteMortemJob {
public:
    // The queries run on `database`, which must stay connected while the job lives.
    explicit AnteMortemJob(db::Database& database);
    ~AnteMortemJob();
    AnteMortemJob(const AnteMortemJob&) = delete;
    AnteMortemJob& operator=(const AnteMortemJob&) = delete;

    // Steps 1 and 2: checks the date and opens the queries. Throws AnteMortemWarning.
    void open(const AnteMortemOptions& options);
    // Step 3 after open(): renders both pages and writes "relatorio.pdf" and "verso.pdf"
    // into the output folder, taking the folder's lock (waiting for another run's). Needs a
    // QGuiApplication (fonts).
    AnteMortemFiles writePages();
    // Step 4 after writePages(): merges the pages into "AnteMortem.pdf" and releases the
    // folder's lock; gives all paths.
    AnteMortemFiles merge();
    // After merge(): the merged document written into a new folder of the run inside the
    // user's private folder, for a viewer that reads it later; gives its path.
    QString viewerCopy() const;

    // open(), writePages(), then merge(): the whole run.
    AnteMortemFiles run(const AnteMortemOptions& options);

    // The queries of the latest open(), still open (for exports of the rows).
    AnteMortemQuery& query();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The front page's document for the open queries: rows typed the same way whatever the
// backend (AnteMortemQuery::typedRow), travel times shown or not.
report::RenderedDocument renderFrontPage(AnteMortemQuery& query, bool hideTravelTime);
// The same pages laid out on demand (a preview); the renderer holds its own copy of the rows.
std::unique_ptr<report::Renderer> frontPageRenderer(AnteMortemQuery& query, bool hideTravelTime);
// The back page's document, one page per row of Q_verso.
report::RenderedDocument renderBackPage(AnteMortemQuery& query);

// The merge component's check: when one of its files cannot be loaded, installs them
// (shell::InstalarDllsPdf). True when the caller is to show kMergeComponentMessage: the
// installation failed, or a file still cannot be loaded after it. Never throws.
bool mergeComponentNeedsWarning();

} // namespace korva::antemortem
