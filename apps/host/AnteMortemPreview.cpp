/*
 * Works on a connection the caller has already opened: each function wraps it in a db::Database of
 * its own and runs the ante-mortem query there. One tries day after day until the query has rows,
 * the other runs it for a single day and lets the preview window draw its pages from the result.
 */
#include "AnteMortemPreview.h"

#include <db/Database.h>
#include <forms/C_Print_Form5.h>
#include <forms/NumEdit.h>
#include <forms/U_Preview.h>
#include <report/Render.h>
#include <reports/antemortem/AnteMortemJob.h>
#include <reports/antemortem/AnteMortemQuery.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QSqlQuery>

#include <memory>

namespace korva::host {

namespace {
const QString kAlias = QStringLiteral("HostPreview");
} // namespace

QDate firstDayWithLots(QSqlDatabase& db) {
    db::Database database(kAlias);
    database.adoptHandle(db);
    antemortem::AnteMortemQuery query(database);
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 7; ++i) {
        // Days are tried in ascending order, so the first hit is the nearest; i stops at 6, which
        // makes today plus six days the last one tried.
        query.open({today.addDays(i), 0, antemortem::Ordering::LotNumber, 0});
        if (!query.isEmpty())
            return today.addDays(i);
    }
    return {};
}

void previewAnteMortem(QSqlDatabase& db, const QDate& day) {
    // The demo plant's clerks use the Brazilian number format.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    db::Database database(kAlias);
    database.adoptHandle(db);
    antemortem::AnteMortemQuery query(database);
    query.open({day, 0, antemortem::Ordering::LotNumber, 0});
    if (query.isEmpty()) {
        QMessageBox::information(nullptr, QStringLiteral("Visualização"),
                                 QString::fromUtf16(antemortem::kNoDataMessage));
        return;
    }
    // The page producer holds the query by reference, so the query has to outlive the form;
    // declared later, the form is destroyed first.
    std::unique_ptr<forms::TF_Print_Form5> form{forms::createForm<forms::TF_Print_Form5>()};
    // Page 1 shows at once; the rest of a long report is laid out while the window is in use.
    form->Preview(nullptr, forms::PageViewer::IncrementalProducer(
                               [&query] { return antemortem::frontPageRenderer(query, false); }));
}

} // namespace korva::host
