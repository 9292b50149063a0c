#pragma once
// A plausible plant for demonstrations and tests: companies, farmers and brokers, farms in
// several states, cattle categories of both sexes, slaughter destinations, pens, and some
// lots a day over consecutive slaughter days with their purchase orders, receipts, transit
// guides, pen records (with dead, rejected and emergency head), settlements and returns.
//
// The data follow from the options alone: one seed gives the same rows on SQLite and on
// PostgreSQL. Among them, whenever there are at least three lots on the first day:
// a lot without destination, a lot whose returns equal its head and one whose returns
// exceed it (the first lots of the first day).

#include <QDate>
#include <QtGlobal>

class QSqlDatabase;

namespace korva::dbtools {

struct DemoOptions {
    quint32 seed = 20261215;
    QDate firstDay; // first slaughter day; default (invalid): tomorrow
    int days = 5;
    int lotsPerDay = 60;
};

// Fills the tables with a plausible plant (deterministic for a seed) on a connection whose
// schema is installed (installSchema). Runs in one transaction; throws std::runtime_error
// with a clear message on failure, leaving the tables as they were. Refuses a database
// that already has companies, since the demo's keys would collide with them.
void generateDemoData(QSqlDatabase& db, const DemoOptions& options);

} // namespace korva::dbtools
