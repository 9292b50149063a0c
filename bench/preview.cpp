// The preview window on the Ante Mortem front page of one slaughter day of about 6,000 lots
// (the demo plant, SQLite, offscreen):
//   open to first paint   from showing the window (which produces the report on the first
//                         entry into the page box) until page 1 is painted at page width;
//   page turn             Page Down at the bottom of a page until the next page is painted
//                         (average over the first --turns pages, 50), with the rest of the report
//                         still being laid out: each turn lays out the page it needs;
//   zoom                  "Página Inteira" and back to "Largura da Página", each until the
//                         page is painted;
//   rest of the layout    the pages after those, laid out in the background slices of the
//                         event loop until the page count is known;
//   longest slice         the longest the event loop waited for one of those slices.
// "Painted" means the viewport grabbed (painted into a pixmap). The best of --repeat runs
// after one warm-up run is printed. With --whole the report is laid out in full before
// page 1 shows (renderFrontPage(), as bench_antemortem_report's pages), for comparison.
//
//   bench_preview [--lots 6000] [--repeat 3] [--turns 50] [--database FILE] [--whole]

#include "DbSchema.h"
#include "DemoData.h"

#include <db/Database.h>
#include <db/Dialect.h>
#include <forms/C_Print_Form5.h>
#include <forms/NumEdit.h>
#include <forms/U_Preview.h>
#include <report/Render.h>
#include <reports/antemortem/AnteMortemJob.h>
#include <reports/antemortem/AnteMortemQuery.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace korva;

namespace {

const QDate kDay(2026, 12, 16);

double msSince(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

struct Times {
    double open = 1e300, turn = 1e300, zoom = 1e300, rest = 1e300, slice = 1e300;
    int pages = 0;
};

// The longest gap between two turns of the event loop while `until` is false.
double runEventLoop(const std::function<bool()>& until) {
    QElapsedTimer t;
    t.start();
    double longest = 0;
    while (!until()) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, msSince(turn));
    }
    return longest;
}

// Paints the viewer's page area as the screen would, into a pixmap.
void paintViewer(forms::TF_Preview* form) {
    [[maybe_unused]] const QPixmap shot = form->ppViewer1->viewport()->grab();
}

void pressInBox(forms::TF_Preview* form, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(form->NumEdit1, &press);
}

void measureOnce(antemortem::AnteMortemQuery& query, bool whole, int turns, Times& best) {
    std::unique_ptr<forms::TF_Preview> form{forms::createForm<forms::TF_Preview>()};
    form->resize(1280, 900);
    if (whole)
        form->ppViewer1->attach(
            forms::PageViewer::Producer([&] { return antemortem::renderFrontPage(query, false); }));
    else
        form->ppViewer1->attach(forms::PageViewer::IncrementalProducer(
            [&] { return antemortem::frontPageRenderer(query, false); }));
    QElapsedTimer t;
    t.start();
    form->show();
    QApplication::setActiveWindow(form.get());
    form->NumEdit1->setFocus();
    if (!form->Executed)
        throw std::runtime_error("the page box did not get the focus: no report produced");
    paintViewer(form.get());
    best.open = std::min(best.open, msSince(t));

    QScrollBar* v = form->ppViewer1->verticalScrollBar();
    t.restart();
    for (int i = 0; i < turns; ++i) {
        v->setValue(v->maximum());
        pressInBox(form.get(), Qt::Key_PageDown);
        paintViewer(form.get());
    }
    if (form->ppViewer1->absolutePageNo() != turns + 1)
        throw std::runtime_error("the page turns did not reach page " + std::to_string(turns + 1));
    best.turn = std::min(best.turn, msSince(t) / turns);

    t.restart();
    for (int item : {1, 0}) {
        form->AdrockComboBox1->setCurrentIndex(item);
        form->AdrockComboBox1Change(form->AdrockComboBox1);
        paintViewer(form.get());
    }
    best.zoom = std::min(best.zoom, msSince(t) / 2);

    t.restart();
    const double slice = runEventLoop([&] { return form->ppViewer1->isLaidOut(); });
    if (!whole) {
        best.rest = std::min(best.rest, msSince(t));
        best.slice = std::min(best.slice, slice);
    }
    best.pages = form->ppViewer1->pageCount();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int lots = 6000;
    int repeat = 3;
    int turns = 50;
    QString file;
    bool whole = false;
    QStringList args = QCoreApplication::arguments().mid(1);
    whole = args.removeAll(QStringLiteral("--whole")) > 0;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--lots"))
            lots = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--turns"))
            turns = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--repeat"))
            repeat = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--database"))
            file = args[i + 1];
    }
    QTemporaryDir dir;
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("b"));
        const bool create = file.isEmpty();
        if (create)
            file = dir.filePath(QStringLiteral("plant.db"));
        db.setDatabaseName(file);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        if (create) {
            dbtools::installSchema(db);
            dbtools::generateDemoData(db, {20261215, kDay, 1, lots});
        } else {
            db::Dialect::forConnection(db).prepareConnection(db);
        }
        db::Database database(QStringLiteral("bench"));
        database.adoptHandle(db);
        antemortem::AnteMortemQuery query(database);
        query.open({kDay, 0, antemortem::Ordering::LotNumber, 0});
        Times best;
        for (int run = 0; run <= repeat; ++run) {
            Times times;
            measureOnce(query, whole, turns, times);
            if (run > 0) {
                best.open = std::min(best.open, times.open);
                best.turn = std::min(best.turn, times.turn);
                best.zoom = std::min(best.zoom, times.zoom);
                best.rest = std::min(best.rest, times.rest);
                best.slice = std::min(best.slice, times.slice);
                best.pages = times.pages;
            }
        }
        std::printf("preview of the Ante Mortem front page, %d lots, %d pages, %s (best of %d)\n",
                    lots, best.pages,
                    whole ? "laid out in full before page 1" : "page 1 first, the rest after",
                    repeat);
        std::printf("  open to first paint  %9.1f ms\n", best.open);
        std::printf("  page turn            %9.2f ms\n", best.turn);
        std::printf("  zoom change          %9.2f ms\n", best.zoom);
        if (!whole) {
            std::printf("  rest of the layout   %9.1f ms\n", best.rest);
            std::printf("  longest slice        %9.1f ms\n", best.slice);
        }
        query.close();
        database.releaseHandle();
        db.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_preview: %s\n", e.what());
        return 1;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("b"));
    return 0;
}
