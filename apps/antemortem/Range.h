#pragma once
// A range of slaughter days in one run (--from, --to): each day's report in its own folder
// "aaaa-mm-dd" under the output folder, printed when asked, in date order.
//
// Two days are made at a time, each by a worker: the same program started again with the
// hidden option --range-worker, which opens its own database session once and then makes the
// days it is handed on its standard input, one at a time, answering one line per day. Child
// processes rather than threads: the library's queries run on the one session registered as
// "Data_Base" in a process, so each session needs a process of its own; a worker that dies
// loses only the day it was making. A worker holds one day's rows at a time and the run holds
// one line per day, so memory does not grow with the range.
//
// Each day gives one summary line on the standard output, in date order: the merged file's
// path, the form's "no data" text, or the failure (also on the error output). A day that was
// written is printed (when --print) as soon as it and every day before it are settled.
// Exit status: 0 every day with data written (and printed), 1 no day had data, 3 a day failed.

#include "Printing.h"

#include <reports/antemortem/AnteMortemJob.h>

#include <QDate>
#include <QString>
#include <QStringList>

namespace korva::db {
class Database;
}

namespace korva::antemortem::cli {

// The longest range taken without --force: a longer one is more likely a typo in a year.
inline constexpr int kLongestRangeDays = 366;

struct RangeRequest {
    QDate from;
    QDate to;
    QString outputFolder;        // the days' folders go inside it
    QStringList workerArguments; // the program's arguments for a worker (database, options)
    PrintRequest print;
};

// The folder name of a day: "2026-12-16".
QString dayFolderName(const QDate& day);

// Runs the range; prints the summary; gives the exit status.
int runRange(const RangeRequest& request);

// The worker: reads days ("aaaa-mm-dd", followed by " copia" when the run prints) from the
// standard input until it ends, makes each on `database` with `base` (its folder the day's
// folder inside base.outputFolder), and answers each on the standard output. Gives 0.
int runRangeWorker(db::Database& database, const AnteMortemOptions& base);

} // namespace korva::antemortem::cli
