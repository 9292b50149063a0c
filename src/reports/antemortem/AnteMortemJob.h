#pragma once
// One run of the Ante Mortem report from query to merged PDF, as the form's print button
// does it and as the command-line program does it without a form:
//
//   1. a slaughter date is required (else AnteMortemWarning::NoDate, nothing run);
//   2. Q_Relatorio and Q_verso are opened with the company, date and ordering; no report
//      rows end the run (AnteMortemWarning::NoData, nothing written);
//   3. the front pages and the back page are rendered, each to a PDF held in memory, and
//      into one merged document, front pages first, written by the report engine itself
//      with each font embedded once;
//   4. the three files "relatorio.pdf", "verso.pdf" and "AnteMortem.pdf" (with any extra
//      files of the caller's, such as exports of the rows) are written to the output folder
//      as one set. A back page without its row (an empty korva.config_korva) prints
//      nothing: "verso.pdf" then holds the engine's blank page and stays out of the merged
//      document.
//
// Files. Nothing is written before every document of the set is ready in memory; the set
// is then written by platform::writeFileSet: under the folder's lock, every file to a new
// name renamed into place, with a journal, so that whatever stops a run (an error, a full
// disk, a kill) the folder holds one run's whole set, never files of two runs, and a link,
// a non-regular file or another user's file at one of the names is refused before anything
// is written. A program that opens the result later gets viewerCopy(), a copy no later run
// replaces.
//
// Stages. The query runs on the caller's thread (the database's). The pages are a stage
// of their own on one thread: with a QGuiApplication, open() starts it, and it loads the
// layout's fonts while the query runs, then lays out and writes the back page from
// Q_verso's rows; renderPages() hands it the report's rows as they are read and typed, and
// it lays the front pages out and draws them meanwhile, and gives the three documents. The files
// are written by publish(). A stage's error reaches the caller once, from the method that runs or
// joins that stage; the pages' thread is stopped and joined before it does, and no file is written.
// None of this changes what is written or which error the caller gets.
//
// Errors other than the two warnings reach the caller unchanged: db::DbError from the
// queries, report::ReportError from rendering, platform::FileError from the folder and the
// files (std::bad_alloc when memory runs out).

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
    // Step 3 after open(): renders the front pages, the back page and the merged document in
    // memory; writes nothing. Gives the files' paths to be and the page counts. Needs a
    // QGuiApplication (fonts).
    AnteMortemFiles renderPages();
    // A file of the caller's written with the set by publish() (an export of the rows): a
    // path whose folder exists. Throws platform::FileError when the folder cannot be opened.
    void addFile(const QString& path, const QByteArray& data);
    // Step 4 after renderPages(): writes the set (the three files and those of addFile());
    // gives all paths.
    AnteMortemFiles publish();
    // After publish(): the merged document written into a new folder of the run inside the
    // user's private folder, for a viewer that reads it later; gives its path.
    QString viewerCopy() const;

    // open(), renderPages(), then publish(): the whole run.
    AnteMortemFiles run(const AnteMortemOptions& options);

    // The queries of the latest open(), still open (for exports of the rows).
    AnteMortemQuery& query();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

namespace detail {
// The stages of a run where a test injects a fault: the query, the reading of the rows, the
// front pages, the back page (laid out before the front pages), the files.
enum class JobStage { Query, Rows, FrontPages, BackPage, Files };
// Called at the start of each stage when set (nullptr: none); what it throws is that stage's
// error. Not for the programs: tests only.
using JobFaultHook = void (*)(JobStage stage);
void setJobFaultHook(JobFaultHook hook);
} // namespace detail

// The front page's document for the open queries: rows typed the same way whatever the
// backend (AnteMortemQuery::typedRow), travel times shown or not.
report::RenderedDocument renderFrontPage(AnteMortemQuery& query, bool hideTravelTime);
// The same pages laid out on demand (a preview); the renderer holds its own copy of the rows.
std::unique_ptr<report::Renderer> frontPageRenderer(AnteMortemQuery& query, bool hideTravelTime);
// The back page's document, one page per row of Q_verso.
report::RenderedDocument renderBackPage(AnteMortemQuery& query);

} // namespace korva::antemortem
