// The Ante Mortem report's cost against its size: for one slaughter day of about 60, 600
// and 6,000 lots (the demo plant, SQLite), the query, both pages (rendered and written)
// and the merge, per lot and per page, and the peak memory of that work.
//
//   bench_antemortem_report [--sizes 60,600,6000] [--repeat 3]
//       creates the databases in a temporary folder and prints the table;
//   bench_antemortem_report --generate N FILE      one database of N lots (internal)
//   bench_antemortem_report --run FILE REPEAT      one measurement (internal)
//
// Each database is made by one process and measured by another, so that the peak resident
// size (getrusage's ru_maxrss) is that of the report's work alone; the measuring process
// runs the whole report once before the timed runs, so fonts and statements are warm. The
// time of a size is the best of the timed runs.

#include "DbSchema.h"
#include "DemoData.h"

#include <db/Database.h>
#include <db/Dialect.h>
#include <reports/antemortem/AnteMortemJob.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

const QDate kDay(2026, 12, 16);

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QSqlDatabase openSqlite(const QString& file, const QString& name, bool create) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    if (!db.open())
        throw std::runtime_error(db.lastError().text().toStdString());
    if (create)
        korva::dbtools::installSchema(db);
    else
        korva::db::Dialect::forConnection(db).prepareConnection(db);
    return db;
}

int generate(int lots, const QString& file) {
    {
        QSqlDatabase db = openSqlite(file, QStringLiteral("generate"), true);
        korva::dbtools::generateDemoData(db, {20261215, kDay, 1, lots});
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("generate"));
    return 0;
}

// One measurement: prints "lots rows frontPages backPages queryMs pagesMs mergeMs
// baseKiB peakKiB".
int measure(const QString& file, int repeat) {
    const long baseKiB = peakKiB();
    QTemporaryDir out;
    korva::antemortem::AnteMortemOptions options;
    options.slaughterDate = kDay;
    options.outputFolder = out.path();

    double best[3] = {1e300, 1e300, 1e300};
    korva::antemortem::AnteMortemFiles files;
    int lots = 0;
    {
        QSqlDatabase connection = openSqlite(file, QStringLiteral("bench"), false);
        korva::db::Database database(QStringLiteral("bench"));
        database.adoptHandle(connection);
        {
            korva::db::Query count(database);
            count.setSql(QStringLiteral("select count(*) from korva_pec.lote_abate"));
            count.open();
            lots = static_cast<int>(count.field(0).asInteger());
        }
        for (int run = 0; run <= repeat; ++run) {
            korva::antemortem::AnteMortemJob job(database);
            QElapsedTimer t;
            t.start();
            job.open(options);
            job.query().rows();
            const double query = static_cast<double>(t.nsecsElapsed()) / 1e6;
            t.restart();
            job.writePages();
            const double pages = static_cast<double>(t.nsecsElapsed()) / 1e6;
            t.restart();
            files = job.merge();
            const double merge = static_cast<double>(t.nsecsElapsed()) / 1e6;
            if (run == 0)
                continue; // warm-up
            best[0] = std::min(best[0], query);
            best[1] = std::min(best[1], pages);
            best[2] = std::min(best[2], merge);
        }
        database.releaseHandle();
        connection.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    std::printf("%d %d %d %d %.3f %.3f %.3f %ld %ld\n", lots, files.rows, files.frontPages,
                files.backPages, best[0], best[1], best[2], baseKiB, peakKiB());
    return 0;
}

QString runChild(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("a measuring process failed: " + args.join(u' ').toStdString());
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

int table(const QList<int>& sizes, int repeat) {
    QTemporaryDir dir;
    std::printf("Ante Mortem report: query + both pages + merge, one day of the demo plant "
                "(SQLite), best of %d\n\n",
                repeat);
    std::printf("%6s %6s %6s %9s %9s %9s %9s %8s %9s %9s\n", "lots", "rows", "pages", "query ms",
                "pages ms", "merge ms", "total ms", "ms/lot", "ms/page", "peak MiB");
    for (int size : sizes) {
        const QString file = dir.filePath(QStringLiteral("plant-%1.db").arg(size));
        runChild({QStringLiteral("--generate"), QString::number(size), file});
        const QStringList v =
            runChild({QStringLiteral("--run"), file, QString::number(repeat)}).split(u' ');
        if (v.size() != 9)
            throw std::runtime_error("unexpected measurement: " + v.join(u' ').toStdString());
        const int lots = v[0].toInt();
        const int rows = v[1].toInt();
        const int pages = v[2].toInt() + v[3].toInt();
        const double query = v[4].toDouble(), render = v[5].toDouble(), merge = v[6].toDouble();
        const double total = query + render + merge;
        std::printf("%6d %6d %6d %9.1f %9.1f %9.1f %9.1f %8.3f %9.2f %9.1f\n", lots, rows, pages,
                    query, render, merge, total, total / lots, total / pages,
                    v[8].toDouble() / 1024.0);
        std::fflush(stdout);
    }
    std::printf("\npeak MiB: the measuring process's peak resident size (Qt, fonts and the "
                "report's work).\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    try {
        if (args.size() == 3 && args[0] == QLatin1String("--generate"))
            return generate(args[1].toInt(), args[2]);
        if (args.size() == 3 && args[0] == QLatin1String("--run"))
            return measure(args[1], std::max(1, args[2].toInt()));
        QList<int> sizes{60, 600, 6000};
        int repeat = 3;
        for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == QLatin1String("--sizes")) {
                sizes.clear();
                for (const QString& s : args[i + 1].split(u','))
                    sizes << s.toInt();
            } else if (args[i] == QLatin1String("--repeat")) {
                repeat = std::max(1, args[i + 1].toInt());
            }
        }
        return table(sizes, repeat);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_antemortem_report: %s\n", e.what());
        return 1;
    }
}
