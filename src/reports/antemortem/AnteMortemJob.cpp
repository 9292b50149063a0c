#include "AnteMortemJob.h"

#include "AnteMortemLayouts.h"

#include <db/Database.h>
#include <platform/Files.h>
#include <report/DataPipeline.h>
#include <report/Output.h>
#include <report/Render.h>
#include <shell/U_KORVA.h>

#include <optional>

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
    // Held from the first page written to the merged file renamed into place, so that
    // runs sharing the folder never leave each other's files mixed.
    std::optional<platform::FolderLock> lock;
    bool opened = false;
    bool written = false;
    bool merged = false;

    void reset() {
        lock.reset();
        folder.reset();
        files = {};
        frontPdf.clear();
        backPdf.clear();
        mergedPdf.clear();
        opened = written = merged = false;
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
    d->query.open({options.slaughterDate, options.company, options.ordering, 0});
    if (d->query.isEmpty())
        throw AnteMortemWarning(AnteMortemWarning::Kind::NoData);
    d->opened = true;
}

AnteMortemFiles AnteMortemJob::writePages() {
    if (!d->opened)
        throw std::logic_error("AnteMortemJob::writePages before a successful open");
    d->lock.reset();
    d->folder = d->options.outputFolder.isEmpty() ? platform::Folder::openPrivate()
                                                  : platform::Folder::open(d->options.outputFolder);
    AnteMortemFiles& files = d->files;

    // Each stage's data is freed as soon as the next has what it needs: the typed rows once
    // the pages are written, each laid-out page once it is drawn into the file.
    {
        // The front page is written while it is laid out, a batch of pages at a time.
        const QList<QVariantList> rows = d->query.rows();
        files.rows = static_cast<int>(rows.size());
        report::MemoryPipeline pipeline(frontColumns(), rows);
        qsizetype pages = 0;
        d->frontPdf =
            report::renderPdf(frontLayout(d->options.hideTravelTime), pipeline, {}, &pages);
        files.frontPages = static_cast<int>(pages);
    }
    {
        const report::RenderedDocument back = renderBackPage(d->query);
        d->backPdf = report::pdfBytes(back);
        files.backPages = d->query.back().isEmpty() ? 0 : static_cast<int>(back.pages.size());
    }

    d->lock.emplace(*d->folder);
    // A name that may not be replaced stops the run before any of its files is written.
    for (const char16_t* name : {kFrontFileName, kBackFileName, kMergedFileName})
        d->folder->checkReplaceable(QString::fromUtf16(name));
    files.front = d->folder->filePath(QString::fromUtf16(kFrontFileName));
    files.back = d->folder->filePath(QString::fromUtf16(kBackFileName));
    d->folder->writeFile(QString::fromUtf16(kFrontFileName), d->frontPdf);
    d->folder->writeFile(QString::fromUtf16(kBackFileName), d->backPdf);
    d->written = true;
    return files;
}

AnteMortemFiles AnteMortemJob::merge() {
    if (!d->written)
        throw std::logic_error("AnteMortemJob::merge before writePages");
    QList<QByteArray> documents{d->frontPdf};
    if (d->files.backPages > 0)
        documents << d->backPdf;
    d->mergedPdf = shell::MesclarPdf(documents);
    if (!d->lock)
        d->lock.emplace(*d->folder);
    d->folder->writeFile(QString::fromUtf16(kMergedFileName), d->mergedPdf);
    d->lock.reset();
    d->files.merged = d->folder->filePath(QString::fromUtf16(kMergedFileName));
    d->merged = true;
    return d->files;
}

QString AnteMortemJob::viewerCopy() const {
    if (!d->merged)
        throw std::logic_error("AnteMortemJob::viewerCopy before merge");
    return platform::writeViewerCopy(QString::fromUtf16(kMergedFileName), d->mergedPdf);
}

AnteMortemFiles AnteMortemJob::run(const AnteMortemOptions& options) {
    open(options);
    writePages();
    return merge();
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

bool mergeComponentNeedsWarning() {
    const auto allPresent = [] {
        for (const QString& file : shell::ArquivosComponentePdf()) {
            if (!shell::DllPresente(file))
                return false;
        }
        return true;
    };
    try {
        if (allPresent())
            return false;
        shell::InstalarDllsPdf();
        return !allPresent();
    } catch (...) {
        return true;
    }
}

} // namespace korva::antemortem
