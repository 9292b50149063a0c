#include "AnteMortemJob.h"

#include "AnteMortemLayouts.h"

#include <db/Database.h>
#include <platform/Files.h>
#include <report/DataPipeline.h>
#include <report/Output.h>
#include <report/Render.h>
#include <shell/U_KORVA.h>

#include <QFileInfo>
#include <QGuiApplication>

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

// The front page written on a thread of its own. While the query runs it loads the fonts;
// then it lays the pages out as the rows are read (rows()) and writes them, so that
// reading, layout and drawing overlap.
class FrontPageThread {
public:
    explicit FrontPageThread(bool hideTravelTime)
        : m_layout(frontLayout(hideTravelTime))
        , m_rows(frontColumns()) {
        m_thread = std::thread([this] {
            try {
                const report::LoadedFonts fonts(m_layout);
                m_pdf = report::renderPdf(m_layout, m_rows, {}, &m_pages);
            } catch (...) {
                m_error = std::current_exception();
            }
        });
    }
    // An unfinished thread is stopped: its rows end with an error it drops.
    ~FrontPageThread() {
        if (m_thread.joinable()) {
            m_rows.fail(std::make_exception_ptr(Abandoned()));
            m_thread.join();
        }
    }
    FrontPageThread(const FrontPageThread&) = delete;
    FrontPageThread& operator=(const FrontPageThread&) = delete;

    report::StreamPipeline& rows() { return m_rows; }

    // After the rows have ended: waits for the document and gives it, with its page count;
    // the thread's error is thrown here.
    QByteArray take(qsizetype* pages) {
        m_thread.join();
        if (m_error)
            std::rethrow_exception(m_error);
        *pages = m_pages;
        return std::move(m_pdf);
    }

private:
    struct Abandoned : std::exception {};

    const report::Layout m_layout;
    report::StreamPipeline m_rows;
    QByteArray m_pdf;
    qsizetype m_pages = 0;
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

// The back page as written: its PDF and how many pages it has.
struct BackPage {
    QByteArray pdf;
    qsizetype pages = 0;
};

// True when what a layout prints depends only on how many rows it is given: no element and
// no group reads a field.
bool readsNoField(const report::Layout& layout) {
    if (!layout.groups.isEmpty())
        return false;
    for (const report::Band* band : layout.bands())
        for (const report::Element& e : band->elements)
            if (e.kind == report::ElementKind::DataField || e.kind == report::ElementKind::Memo)
                return false;
    return true;
}

BackPage written(const report::RenderedDocument& doc) {
    return {report::pdfBytes(doc), doc.pages.size()};
}

// The back page of a back query with one row, written on another thread while the query
// runs (the merge module is loaded there too). The back page reads no field, so this is its
// page whenever the back query gives a row, as it does wherever the configuration table has
// any; renderPages() renders it from the query itself otherwise.
std::future<BackPage> writeBackEarly() {
    if (!readsNoField(backPageLayout()))
        return {};
    return std::async(std::launch::async, [] {
        shell::preloadPdfMerge();
        report::MemoryPipeline oneRow({}, {QVariantList()});
        return written(report::render(backPageLayout(), oneRow));
    });
}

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
    // The run's own pages and merged document, kept in memory: the merge and the viewer's
    // copy use these bytes, never files read back from a folder that other runs share.
    QByteArray frontPdf;
    QByteArray backPdf;
    QByteArray mergedPdf;
    std::optional<platform::Folder> folder;
    // Files of the caller's written with the set, each with its own folder.
    struct ExtraFile {
        platform::Folder folder;
        QString name;
        QByteArray data;
    };
    std::vector<ExtraFile> extras;
    // Started by open() so that their preparation overlaps the query; used by renderPages().
    std::unique_ptr<FrontPageThread> front;
    std::future<BackPage> earlyBack;
    // The merge of the pages, started by renderPages(); publish() takes it. Its outcome
    // depends only on the pages, so computing it early changes nothing but the time (a failed
    // one is run again by publish(), after the component check).
    std::future<QByteArray> earlyMerge;
    bool opened = false;
    bool rendered = false;
    bool published = false;

    // The documents merged into "AnteMortem.pdf": the front page, then the back page when it
    // printed anything.
    QList<QByteArray> mergeInputs() const {
        QList<QByteArray> documents{frontPdf};
        if (files.backPages > 0)
            documents << backPdf;
        return documents;
    }

    void reset() {
        front.reset();
        earlyBack = {};
        if (earlyMerge.valid())
            earlyMerge.wait();
        earlyMerge = {};
        folder.reset();
        extras.clear();
        files = {};
        frontPdf.clear();
        backPdf.clear();
        mergedPdf.clear();
        opened = rendered = published = false;
    }
};

AnteMortemJob::AnteMortemJob(db::Database& database)
    : d(std::make_unique<Private>(database)) {}

AnteMortemJob::~AnteMortemJob() = default;

AnteMortemQuery& AnteMortemJob::query() {
    return d->query;
}

void AnteMortemJob::open(const AnteMortemOptions& options) {
    d->reset();
    if (!options.slaughterDate.isValid())
        throw AnteMortemWarning(AnteMortemWarning::Kind::NoDate);
    d->options = options;
    if (fontsAvailable()) {
        d->front = std::make_unique<FrontPageThread>(options.hideTravelTime);
        d->earlyBack = writeBackEarly();
    }
    try {
        d->query.open({options.slaughterDate, options.company, options.ordering, 0});
        if (d->query.isEmpty())
            throw AnteMortemWarning(AnteMortemWarning::Kind::NoData);
    } catch (...) {
        d->front.reset();
        d->earlyBack = {};
        throw;
    }
    d->opened = true;
}

AnteMortemFiles AnteMortemJob::renderPages() {
    if (!d->opened)
        throw std::logic_error("AnteMortemJob::renderPages before a successful open");
    d->folder = d->options.outputFolder.isEmpty() ? platform::Folder::openPrivate()
                                                  : platform::Folder::open(d->options.outputFolder);
    AnteMortemFiles& files = d->files;

    // The front page is laid out on its thread as the rows are read here, and each batch of
    // pages is drawn as soon as it is complete; rows and pages are freed as they are passed
    // on. The back page is rendered here meanwhile.
    if (!d->front)
        d->front = std::make_unique<FrontPageThread>(d->options.hideTravelTime);
    {
        report::StreamPipeline& rows = d->front->rows();
        try {
            // The layout prints each value as its display text: turned into text here, on
            // the reading thread, it is not done on the layout's, which has more to do.
            DisplayTexts texts;
            files.rows = static_cast<int>(d->query.readRows(64, [&](QList<QVariantList>&& chunk) {
                texts.apply(chunk);
                rows.append(std::move(chunk));
            }));
            rows.finish();
        } catch (...) {
            d->front.reset();
            throw;
        }
    }
    {
        std::optional<BackPage> back;
        if (d->earlyBack.valid()) {
            try {
                BackPage early = d->earlyBack.get();
                if (d->query.back().recordCount() == 1)
                    back = std::move(early);
            } catch (...) {
                // Rendered again below, where its error belongs.
            }
        }
        if (!back)
            back = written(renderBackPage(d->query));
        d->backPdf = std::move(back->pdf);
        files.backPages = d->query.back().isEmpty() ? 0 : static_cast<int>(back->pages);
    }
    // The merge module is loaded here, while the front page is still being laid out, unless
    // the early back page already did.
    shell::preloadPdfMerge();
    {
        qsizetype pages = 0;
        const std::unique_ptr<FrontPageThread> front = std::move(d->front);
        d->frontPdf = front->take(&pages);
        files.frontPages = static_cast<int>(pages);
    }

    d->earlyMerge = std::async(std::launch::async, [documents = d->mergeInputs()] {
        return shell::MesclarPdf(documents);
    });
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
    d->mergedPdf.clear();
    if (d->earlyMerge.valid()) {
        try {
            d->mergedPdf = d->earlyMerge.get();
        } catch (...) {
            // Merged again below, now that the component has been checked.
        }
    }
    if (d->mergedPdf.isEmpty())
        d->mergedPdf = shell::MesclarPdf(d->mergeInputs());

    std::vector<platform::FileToWrite> set{
        {&*d->folder, QString::fromUtf16(kFrontFileName), d->frontPdf},
        {&*d->folder, QString::fromUtf16(kBackFileName), d->backPdf},
        {&*d->folder, QString::fromUtf16(kMergedFileName), d->mergedPdf},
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
    return platform::writeViewerCopy(QString::fromUtf16(kMergedFileName), d->mergedPdf);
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

} // namespace korva::antemortem
