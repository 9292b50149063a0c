#include "AnteMortemJob.h"

#include "AnteMortemLayouts.h"

#include <db/Database.h>
#include <platform/Files.h>
#include <report/DataPipeline.h>
#include <report/Output.h>
#include <report/Render.h>

#include <QFileInfo>
#include <QGuiApplication>

#include <exception>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace korva::antemortem {

namespace {

report::Layout frontLayout(bool hideTravelTime) {
    report::Layout layout = frontPageLayout();
    layout.setVisible(QString::fromLatin1(kTravelTimeElement), !hideTravelTime);
    return layout;
}

QStringList frontColumns() {
    QStringList columns;
    for (const ReportColumn& c : AnteMortemQuery::columns())
        columns << c.name;
    return columns;
}

report::RenderedDocument renderFront(const QList<QVariantList>& rows, bool hideTravelTime) {
    report::MemoryPipeline pipeline(frontColumns(), rows);
    return report::render(frontLayout(hideTravelTime), pipeline);
}

// A fault injected by a test at the start of a stage (detail::setJobFaultHook).
detail::JobFaultHook g_faultHook = nullptr;

void faultPoint(detail::JobStage stage) {
    if (g_faultHook)
        g_faultHook(stage);
}

// Thrown into a stage that the run gave up (another stage failed): dropped, never reported.
struct Abandoned : std::exception {};

// The back page's rows: Q_verso's field names and values, read on the query's thread.
struct BackRows {
    QStringList columns;
    QList<QVariantList> rows;
};

BackRows readBackRows(db::Query& back) {
    BackRows out;
    if (!back.active())
        return out;
    for (int i = 0; i < back.fieldCount(); ++i)
        out.columns << back.field(i).name();
    for (back.first(); !back.eof(); back.next()) {
        QVariantList row;
        row.reserve(back.fieldCount());
        for (int i = 0; i < back.fieldCount(); ++i)
            row << back.field(i).value();
        out.rows << std::move(row);
    }
    back.first();
    return out;
}

// The three documents of a run.
struct Documents {
    QByteArray front;  // the front pages alone
    QByteArray back;   // the back page alone
    QByteArray merged; // the front pages, then the back page when it printed anything
    qsizetype frontPages = 0;
    qsizetype backPages = 0;
};

// The pages stage: a thread of its own that loads the fonts while the query runs, lays out
// and writes the back page from Q_verso's rows, then lays the front pages out as their rows
// are handed to it and writes them, alone and followed by the back page in the merged file
// (each face embedded once). Its result or its error is taken once, by take(); a stage dropped
// before that is stopped (its rows and the back page's end with Abandoned) and joined.
class PagesStage {
public:
    explicit PagesStage(bool hideTravelTime)
        : m_layout(frontLayout(hideTravelTime))
        , m_rows(frontColumns())
        , m_backRows(m_backPromise.get_future()) {
        m_thread = std::thread([this] {
            try {
                m_result = run();
            } catch (...) {
                m_error = std::current_exception();
            }
        });
    }
    ~PagesStage() {
        if (!m_thread.joinable())
            return;
        m_rows.fail(std::make_exception_ptr(Abandoned()));
        if (!m_backGiven)
            m_backPromise.set_exception(std::make_exception_ptr(Abandoned()));
        m_thread.join();
    }
    PagesStage(const PagesStage&) = delete;
    PagesStage& operator=(const PagesStage&) = delete;

    report::StreamPipeline& rows() { return m_rows; }
    // Q_verso's rows, once read; the stage waits for them before the front pages.
    void giveBackRows(BackRows rows) {
        m_backGiven = true;
        m_backPromise.set_value(std::move(rows));
    }
    // After giveBackRows() and rows().finish(): waits for the documents; the stage's error is
    // thrown here.
    Documents take() {
        m_thread.join();
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(m_result);
    }

private:
    Documents run() {
        const report::LoadedFonts fonts(m_layout);
        // The back page first: its rows come with the query, before the front page's first
        // rows, for which the thread would otherwise wait.
        faultPoint(detail::JobStage::BackPage);
        const BackRows given = m_backRows.get();
        report::MemoryPipeline backRows(given.columns, given.rows);
        report::RenderedDocument back = report::render(backPageLayout(), backRows);
        Documents docs;
        docs.back = report::pdfBytes(back);
        docs.backPages = given.rows.isEmpty() ? 0 : back.pages.size();
        // A back page without its row prints nothing and stays out of the merged file.
        if (given.rows.isEmpty())
            back.pages.clear();

        faultPoint(detail::JobStage::FrontPages);
        report::JoinedPdf pdf =
            report::renderPdfJoined(m_layout, m_rows, [&back] { return std::move(back); });
        docs.front = std::move(pdf.alone);
        docs.merged = std::move(pdf.joined);
        docs.frontPages = pdf.pages;
        return docs;
    }

    const report::Layout m_layout;
    report::StreamPipeline m_rows;
    std::promise<BackRows> m_backPromise;
    std::future<BackRows> m_backRows;
    bool m_backGiven = false;
    Documents m_result;
    std::exception_ptr m_error;
    std::thread m_thread; // last: started once the rest is in place
};

// Fonts need a QGuiApplication; without one the thread is not started early.
bool fontsAvailable() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Turns the values of rows into their display texts. The dates of a column are nearly all
// the same on a day's rows: each column keeps the text of its last date.
class DisplayTexts {
public:
    void apply(QList<QVariantList>& rows) {
        for (QVariantList& row : rows) {
            if (m_lastDates.size() < static_cast<size_t>(row.size()))
                m_lastDates.resize(static_cast<size_t>(row.size()));
            for (qsizetype column = 0; column < row.size(); ++column) {
                QVariant& value = row[column];
                if (value.isNull() || value.typeId() == QMetaType::QString)
                    continue;
                if (value.typeId() != QMetaType::QDate) {
                    value = report::displayText(value);
                    continue;
                }
                auto& [lastDate, lastText] = m_lastDates[static_cast<size_t>(column)];
                const QDate date = value.toDate();
                if (date != lastDate || lastText.isNull()) {
                    lastDate = date;
                    lastText = report::displayText(value);
                }
                value = lastText;
            }
        }
    }

private:
    std::vector<std::pair<QDate, QString>> m_lastDates;
};

} // namespace

AnteMortemWarning::AnteMortemWarning(Kind kind)
    : std::runtime_error(kind == Kind::NoDate ? "no slaughter date" : "no rows for the date")
    , m_kind(kind) {}

QString AnteMortemWarning::message() const {
    return QString::fromUtf16(m_kind == Kind::NoDate ? kNoDateMessage : kNoDataMessage);
}

struct AnteMortemJob::Private {
    explicit Private(db::Database& database)
        : query(database) {}
    AnteMortemQuery query;
    AnteMortemOptions options;
    AnteMortemFiles files;
    // The run's documents, kept in memory: the files and the viewer's copy are written from
    // these bytes, never read back from a folder that other runs share.
    Documents documents;
    std::optional<platform::Folder> folder;
    // Files of the caller's written with the set, each with its own folder.
    struct ExtraFile {
        platform::Folder folder;
        QString name;
        QByteArray data;
    };
    std::vector<ExtraFile> extras;
    // Started by open() so that loading its fonts overlaps the query; renderPages() feeds it
    // and takes its documents. Dropped (stopped and joined) by any error before that.
    std::unique_ptr<PagesStage> pages;
    bool opened = false;
    bool rendered = false;
    bool published = false;

    void reset() {
        pages.reset();
        folder.reset();
        extras.clear();
        files = {};
        documents = {};
        opened = rendered = published = false;
    }
};

AnteMortemJob::AnteMortemJob(db::Database& database)
    : d(std::make_unique<Private>(database)) {}

AnteMortemJob::~AnteMortemJob() = default;

AnteMortemQuery& AnteMortemJob::query() {
    return d->query;
}

// Stages of a run, in order: the query (here), the pages (a thread of their own, started
// here: the back page from Q_verso's rows, then the front pages from the rows handed to
// them as renderPages() reads them), the files. Each stage's error
// reaches the caller once, from the method that runs or joins it; the pages stage is dropped
// with it, which stops and joins its thread. Nothing is written before the files stage.
void AnteMortemJob::open(const AnteMortemOptions& options) {
    d->reset();
    if (!options.slaughterDate.isValid())
        throw AnteMortemWarning(AnteMortemWarning::Kind::NoDate);
    d->options = options;
    if (fontsAvailable())
        d->pages = std::make_unique<PagesStage>(options.hideTravelTime);
    try {
        faultPoint(detail::JobStage::Query);
        d->query.open({options.slaughterDate, options.company, options.ordering, 0});
        if (d->query.isEmpty())
            throw AnteMortemWarning(AnteMortemWarning::Kind::NoData);
        if (d->pages)
            d->pages->giveBackRows(readBackRows(d->query.back()));
    } catch (...) {
        d->pages.reset();
        throw;
    }
    d->opened = true;
}

AnteMortemFiles AnteMortemJob::renderPages() {
    if (!d->opened)
        throw std::logic_error("AnteMortemJob::renderPages before a successful open");
    AnteMortemFiles& files = d->files;
    try {
        d->folder = d->options.outputFolder.isEmpty()
                        ? platform::Folder::openPrivate()
                        : platform::Folder::open(d->options.outputFolder);
        if (!d->pages) {
            d->pages = std::make_unique<PagesStage>(d->options.hideTravelTime);
            d->pages->giveBackRows(readBackRows(d->query.back()));
        }
        // The front pages are laid out on the stage's thread as the rows are read here; each
        // batch of pages is drawn as soon as it is complete, and rows and pages are freed as
        // they are passed on.
        report::StreamPipeline& rows = d->pages->rows();
        faultPoint(detail::JobStage::Rows);
        // The layout prints each value as its display text: turned into text here, on the
        // reading thread, it is not done on the layout's, which has more to do.
        DisplayTexts texts;
        files.rows = static_cast<int>(d->query.readRows(64, [&](QList<QVariantList>&& chunk) {
            texts.apply(chunk);
            rows.append(std::move(chunk));
        }));
        rows.finish();
        d->documents = d->pages->take();
        d->pages.reset();
    } catch (...) {
        d->pages.reset();
        d->folder.reset();
        throw;
    }
    files.frontPages = static_cast<int>(d->documents.frontPages);
    files.backPages = static_cast<int>(d->documents.backPages);
    files.front = d->folder->filePath(QString::fromUtf16(kFrontFileName));
    files.back = d->folder->filePath(QString::fromUtf16(kBackFileName));
    files.merged = d->folder->filePath(QString::fromUtf16(kMergedFileName));
    d->rendered = true;
    return files;
}

void AnteMortemJob::addFile(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    d->extras.push_back(
        {platform::Folder::open(info.absolutePath(), false), info.fileName(), data});
}

AnteMortemFiles AnteMortemJob::publish() {
    if (!d->rendered)
        throw std::logic_error("AnteMortemJob::publish before renderPages");
    faultPoint(detail::JobStage::Files);
    std::vector<platform::FileToWrite> set{
        {&*d->folder, QString::fromUtf16(kFrontFileName), d->documents.front},
        {&*d->folder, QString::fromUtf16(kBackFileName), d->documents.back},
        {&*d->folder, QString::fromUtf16(kMergedFileName), d->documents.merged},
    };
    for (const Private::ExtraFile& extra : d->extras)
        set.push_back({&extra.folder, extra.name, extra.data});
    platform::writeFileSet(*d->folder, set);
    d->published = true;
    return d->files;
}

QString AnteMortemJob::viewerCopy() const {
    if (!d->published)
        throw std::logic_error("AnteMortemJob::viewerCopy before publish");
    return platform::writeViewerCopy(QString::fromUtf16(kMergedFileName), d->documents.merged);
}

AnteMortemFiles AnteMortemJob::run(const AnteMortemOptions& options) {
    open(options);
    renderPages();
    return publish();
}

report::RenderedDocument renderFrontPage(AnteMortemQuery& query, bool hideTravelTime) {
    return renderFront(query.rows(), hideTravelTime);
}

std::unique_ptr<report::Renderer> frontPageRenderer(AnteMortemQuery& query, bool hideTravelTime) {
    return std::make_unique<report::Renderer>(
        frontLayout(hideTravelTime),
        std::make_unique<report::MemoryPipeline>(frontColumns(), query.rows()));
}

report::RenderedDocument renderBackPage(AnteMortemQuery& query) {
    const report::Layout layout = backPageLayout();
    report::QueryPipeline row(query.back());
    return report::render(layout, row);
}

namespace detail {

void setJobFaultHook(JobFaultHook hook) {
    g_faultHook = hook;
}

} // namespace detail

} // namespace korva::antemortem
