#include "AnteMortemJob.h"

#include "AnteMortemLayouts.h"

#include <db/Database.h>
#include <platform/Platform.h>
#include <report/DataPipeline.h>
#include <report/Output.h>
#include <report/Render.h>
#include <shell/U_KORVA.h>

#include <QDir>
#include <QFileInfo>

namespace korva::antemortem {

namespace {

report::RenderedDocument renderFront(const QList<QVariantList>& rows, bool hideTravelTime) {
    report::Layout layout = frontPageLayout();
    layout.setVisible(QString::fromLatin1(kTravelTimeElement), !hideTravelTime);
    QStringList columns;
    for (const ReportColumn& c : AnteMortemQuery::columns())
        columns << c.name;
    report::MemoryPipeline pipeline(columns, rows);
    return report::render(layout, pipeline);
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
    bool opened = false;
    bool written = false;
};

AnteMortemJob::AnteMortemJob(db::Database& database)
    : d(std::make_unique<Private>(database)) {}

AnteMortemJob::~AnteMortemJob() = default;

AnteMortemQuery& AnteMortemJob::query() {
    return d->query;
}

void AnteMortemJob::open(const AnteMortemOptions& options) {
    d->opened = false;
    d->written = false;
    d->files = {};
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
    const QString folder =
        d->options.outputFolder.isEmpty() ? platform::privateTempDir() : d->options.outputFolder;
    if (!QDir().mkpath(folder))
        throw report::ReportError(QStringLiteral("Não foi possível criar a pasta %1.")
                                      .arg(QDir::toNativeSeparators(folder)));
    const QDir dir(folder);
    AnteMortemFiles& files = d->files;

    const QList<QVariantList> rows = d->query.rows();
    files.rows = static_cast<int>(rows.size());
    const report::RenderedDocument front = renderFront(rows, d->options.hideTravelTime);
    files.front = dir.absoluteFilePath(QString::fromUtf16(kFrontFileName));
    report::writePdf(front, files.front);
    files.frontPages = static_cast<int>(front.pages.size());

    const report::RenderedDocument back = renderBackPage(d->query);
    files.back = dir.absoluteFilePath(QString::fromUtf16(kBackFileName));
    report::writePdf(back, files.back);
    files.backPages = d->query.back().isEmpty() ? 0 : static_cast<int>(back.pages.size());

    d->written = true;
    return files;
}

AnteMortemFiles AnteMortemJob::merge() {
    if (!d->written)
        throw std::logic_error("AnteMortemJob::merge before writePages");
    AnteMortemFiles& files = d->files;
    QStringList inputs{files.front};
    if (files.backPages > 0)
        inputs << files.back;
    files.merged = shell::MesclarPdf(inputs, QString::fromUtf16(kMergedFileName),
                                     QFileInfo(files.front).absolutePath());
    return files;
}

AnteMortemFiles AnteMortemJob::run(const AnteMortemOptions& options) {
    open(options);
    writePages();
    return merge();
}

report::RenderedDocument renderFrontPage(AnteMortemQuery& query, bool hideTravelTime) {
    return renderFront(query.rows(), hideTravelTime);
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
