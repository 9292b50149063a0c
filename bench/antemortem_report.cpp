// The Ante Mortem report's cost against its size: for one slaughter day of about 60, 600
// and 6,000 lots (the demo plant), on SQLite and, when KORVA_TEST_PG_SERVER and
// KORVA_TEST_PG_USER name a PostgreSQL test server (scripts/pg-test-server.sh env), on
// PostgreSQL too.
//
//   bench_antemortem_report [--sizes 60,600,6000] [--runs 11] [--baseline BIN_DIR]
//       creates the databases (SQLite files in a temporary folder; PostgreSQL databases of
//       their own on the test server, dropped at the end) and prints, per backend, two
//       tables: the whole job as a process (korva-antemortem from this build, started --runs
//       times; median wall time, median CPU time, peak resident size) with its ratio to a
//       peer's calibrated figures, and the query alone and each phase of one warm
//       in-process run (on PostgreSQL with the report statement's own time on the server).
//       With --baseline, the korva-antemortem of another build runs alternately with this
//       one, so before and after are measured in the same session;
//   bench_antemortem_report --generate N DATABASE      one database of N lots (internal)
//   bench_antemortem_report --run DATABASE             one phase measurement (internal)
// where DATABASE is a SQLite file, or "pg:" followed by host:port/database of the test
// server.
//
// The peer is an independent PDF script in an interpreted language that renders the same
// rows from CSV; it is not part of this project. Its figures were measured once on the
// project's 2-core test machine and are kept here as constants.

#include "DbSchema.h"
#include "DemoData.h"

#include <db/Database.h>
#include <db/Dialect.h>
#include <db/Query.h>
#include <db/ServerAddress.h>
#include <reports/antemortem/AnteMortemJob.h>
#include <reports/antemortem/AnteMortemStatements.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

const QDate kDay(2026, 12, 16);

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool isPostgres(const QString& database) {
    return database.startsWith(QLatin1String("pg:"));
}

// The connection to a bench database: a SQLite file, or "pg:" and a server address.
QSqlDatabase openDatabase(const QString& database, const QString& name, bool create) {
    QSqlDatabase db;
    if (isPostgres(database)) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        QString error;
        const auto address = korva::db::parseServerAddress(database.mid(3), &error);
        if (!address)
            throw std::runtime_error(error.toStdString());
        korva::db::applyServerAddress(db, *address);
        db.setUserName(qEnvironmentVariable("KORVA_TEST_PG_USER"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database);
    }
    if (!db.open())
        throw std::runtime_error(db.lastError().text().toStdString());
    if (create)
        korva::dbtools::installSchema(db);
    else
        korva::db::Dialect::forConnection(db).prepareConnection(db);
    return db;
}

void exec(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw std::runtime_error(QString(sql + u": " + q.lastError().text()).toStdString());
}

// A PostgreSQL database of its own for one size on the test server, dropped with the object.
class PgDatabase {
public:
    PgDatabase(const QString& server, int lots)
        : m_server(server)
        , m_name(QStringLiteral("korva_bench_report_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(lots)) {
        QSqlDatabase admin = openDatabase(u"pg:" + m_server, QStringLiteral("admin"), false);
        exec(admin, QStringLiteral("drop database if exists %1").arg(m_name));
        exec(admin, QStringLiteral("create database %1").arg(m_name));
        admin.close();
        admin = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    }
    ~PgDatabase() {
        try {
            QSqlDatabase admin = openDatabase(u"pg:" + m_server, QStringLiteral("admin"), false);
            exec(admin, QStringLiteral("drop database if exists %1").arg(m_name));
            admin.close();
            admin = QSqlDatabase();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_antemortem_report: %s\n", e.what());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    }
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    // The database as --generate and --run take it.
    QString database() const {
        return u"pg:" + m_server.left(m_server.lastIndexOf(u'/') + 1) + m_name;
    }

private:
    QString m_server;
    QString m_name;
};

int generate(int lots, const QString& database) {
    {
        QSqlDatabase db = openDatabase(database, QStringLiteral("generate"), true);
        korva::dbtools::generateDemoData(db, {20261215, kDay, 1, lots});
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("generate"));
    return 0;
}

// The report statement's own execution time on the PostgreSQL server (EXPLAIN ANALYZE, the
// rows not sent), in ms; -1 elsewhere. The driver cannot prepare an EXPLAIN, so the
// statement runs as a plain one, with the bench's own fixed values in place of its
// parameters.
double serverMs(QSqlDatabase& db) {
    if (db.driverName() != QLatin1String("QPSQL"))
        return -1;
    QString sql = korva::antemortem::reportStatement(korva::db::Backend::PostgreSQL);
    static const QRegularExpression parameter(QStringLiteral("(?<![:\\w]):(\\w+)"));
    const QHash<QString, QString> values{
        {QStringLiteral("DATA_ABATE"), u"date '" + kDay.toString(Qt::ISODate) + u"'"},
        {QStringLiteral("CODIGO_EMPRESA"), QStringLiteral("0")},
        {QStringLiteral("ORDENACAO"), QStringLiteral("0")},
        {QStringLiteral("HABILITACAO"), QStringLiteral("0")}};
    QString text;
    qsizetype at = 0;
    for (auto it = parameter.globalMatch(sql); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto value = values.constFind(m.captured(1).toUpper());
        if (value == values.constEnd())
            throw std::runtime_error("unknown parameter " + m.captured(1).toStdString());
        text += QStringView(sql).mid(at, m.capturedStart() - at);
        text += *value;
        at = m.capturedEnd();
    }
    text += QStringView(sql).mid(at);
    QSqlQuery explain(db);
    if (!explain.exec(QStringLiteral("explain (analyze, timing off) ") + text))
        throw std::runtime_error(explain.lastError().text().toStdString());
    static const QRegularExpression time(QStringLiteral("Execution Time: ([0-9.]+) ms"));
    while (explain.next())
        if (const auto m = time.match(explain.value(0).toString()); m.hasMatch())
            return m.captured(1).toDouble();
    return -1;
}

// One phase measurement: a warm-up run, then one timed run of the query alone (both
// statements opened, every row read and typed) and of the whole job. Prints "lots rows
// frontPages backPages queryMs openMs pagesMs filesMs serverMs baseKiB peakKiB".
int measure(const QString& databaseName) {
    const long baseKiB = peakKiB();
    QTemporaryDir out;
    korva::antemortem::AnteMortemOptions options;
    options.slaughterDate = kDay;
    options.outputFolder = out.path();

    double queryMs = 0, phase[3] = {0, 0, 0}, server = -1;
    korva::antemortem::AnteMortemFiles files;
    int lots = 0;
    {
        QSqlDatabase connection = openDatabase(databaseName, QStringLiteral("bench"), false);
        korva::db::Database database(QStringLiteral("bench"));
        database.adoptHandle(connection);
        {
            korva::db::Query count(database);
            count.setSql(QStringLiteral("select count(*) from korva_pec.lote_abate"));
            count.open();
            lots = static_cast<int>(count.field(0).asInteger());
        }
        for (int run = 0; run < 2; ++run) {
            QElapsedTimer t;
            t.start();
            {
                korva::antemortem::AnteMortemQuery query(database);
                query.open({kDay, 0, korva::antemortem::Ordering::LotNumber, 0});
                query.rows();
            }
            queryMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
            korva::antemortem::AnteMortemJob job(database);
            t.restart();
            job.open(options); // the statements run while the pages' thread loads its fonts
            phase[0] = static_cast<double>(t.nsecsElapsed()) / 1e6;
            t.restart();
            job.renderPages();
            phase[1] = static_cast<double>(t.nsecsElapsed()) / 1e6;
            t.restart();
            files = job.publish();
            phase[2] = static_cast<double>(t.nsecsElapsed()) / 1e6;
        }
        server = serverMs(connection);
        database.releaseHandle();
        connection.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    std::printf("%d %d %d %d %.3f %.3f %.3f %.3f %.3f %ld %ld\n", lots, files.rows,
                files.frontPages, files.backPages, queryMs, phase[0], phase[1], phase[2], server,
                baseKiB, peakKiB());
    return 0;
}

struct ProcessRun {
    double wallS = 0;
    double cpuS = 0;
    double peakMiB = 0;
};

// Runs a program to its end with its output discarded; its wall time, CPU time and peak
// resident size from wait4.
ProcessRun runProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    clock_gettime(CLOCK_MONOTONIC, &end);
    ProcessRun r;
    r.wallS = static_cast<double>(end.tv_sec - start.tv_sec) +
              static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    const auto seconds = [](timeval tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    r.cpuS = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    r.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Summary {
    double wallS, cpuS, peakMiB;
};

Summary summarise(const std::vector<ProcessRun>& runs) {
    std::vector<double> wall, cpu, peak;
    for (const ProcessRun& r : runs) {
        wall.push_back(r.wallS);
        cpu.push_back(r.cpuS);
        peak.push_back(r.peakMiB);
    }
    return {median(wall), median(cpu), *std::max_element(peak.begin(), peak.end())};
}

// The peer's whole-process figures on the test machine, and the speed-up asked of the
// project at each size.
struct Peer {
    int lots;
    double seconds;
    double peakMiB;
    double wantedRatio;
};
constexpr Peer kPeer[] = {{60, 0.222, 38, 3}, {600, 0.326, 41, 3}, {6000, 1.34, 78, 3}};

const Peer* peerFor(int lots) {
    for (const Peer& p : kPeer)
        if (p.lots == lots)
            return &p;
    return nullptr;
}

QString runChild(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("a measuring process failed: " + args.join(u' ').toStdString());
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

std::vector<std::string> jobCommand(const QString& binDir, const QString& database,
                                    const QString& out) {
    std::vector<std::string> command{
        QDir(binDir).filePath(QStringLiteral("korva-antemortem")).toStdString()};
    if (isPostgres(database)) {
        command.insert(command.end(), {"--pg", database.mid(3).toStdString(), "--user",
                                       qEnvironmentVariable("KORVA_TEST_PG_USER").toStdString()});
    } else {
        command.insert(command.end(), {"--sqlite", database.toStdString()});
    }
    command.insert(command.end(),
                   {"--date", kDay.toString(QStringLiteral("dd/MM/yyyy")).toStdString(),
                    "--company", "0", "--output", out.toStdString()});
    return command;
}

// The two tables of one backend.
void backendTables(const QString& backend, const QList<int>& sizes, int runs,
                   const QString& baselineDir, const QTemporaryDir& dir,
                   const std::function<QString(int)>& databaseFor) {
    const QString binDir = QCoreApplication::applicationDirPath();
    struct Row {
        int lots, pages;
        Summary now;
        std::optional<Summary> before;
        QStringList phases;
    };
    QList<Row> rows;
    for (int size : sizes) {
        const QString database = databaseFor(size);
        runChild({QStringLiteral("--generate"), QString::number(size), database});
        const QStringList v = runChild({QStringLiteral("--run"), database}).split(u' ');
        if (v.size() != 11)
            throw std::runtime_error("unexpected measurement: " + v.join(u' ').toStdString());
        const QString out = dir.filePath(QStringLiteral("out-%1-%2").arg(backend).arg(size));
        QDir().mkpath(out);
        // One unmeasured run of each, then the measured runs alternately.
        std::vector<ProcessRun> now, before;
        runProcess(jobCommand(binDir, database, out));
        if (!baselineDir.isEmpty())
            runProcess(jobCommand(baselineDir, database, out));
        for (int i = 0; i < runs; ++i) {
            now.push_back(runProcess(jobCommand(binDir, database, out)));
            if (!baselineDir.isEmpty())
                before.push_back(runProcess(jobCommand(baselineDir, database, out)));
        }
        Row row{v[0].toInt(), v[2].toInt() + v[3].toInt(), summarise(now), std::nullopt, v};
        if (!before.empty())
            row.before = summarise(before);
        rows << row;
    }

    std::printf("Ante Mortem report, one day of the demo plant (%s): the whole job "
                "(korva-antemortem: start-up, query, front and back pages, files), median of "
                "%d runs\n\n",
                qPrintable(backend), runs);
    std::printf("%6s %6s %9s %9s %9s %9s %9s %8s %7s %7s %s\n", "lots", "pages", "wall s",
                "query s", "cpu s", "ms/lot", "peak MiB", "peer s", "peer/x", "wanted",
                "before (wall s, cpu s, MiB)");
    for (const Row& r : rows) {
        const Peer* peer = peerFor(r.lots);
        std::printf("%6d %6d %9.3f %9.3f %9.3f %9.3f %9.1f", r.lots, r.pages, r.now.wallS,
                    r.phases[4].toDouble() / 1000, r.now.cpuS, r.now.wallS * 1000 / r.lots,
                    r.now.peakMiB);
        if (peer)
            std::printf(" %8.3f %7.2f %6.0fx", peer->seconds, peer->seconds / r.now.wallS,
                        peer->wantedRatio);
        else
            std::printf(" %8s %7s %7s", "-", "-", "-");
        if (r.before)
            std::printf(" %.3f, %.3f, %.1f (now %.2fx faster)", r.before->wallS, r.before->cpuS,
                        r.before->peakMiB, r.before->wallS / r.now.wallS);
        std::printf("\n");
    }
    std::printf("\nquery s: the query alone (both statements run, every row read and typed), "
                "warm, in one process; peer s: the peer's calibrated whole-process time (peak "
                "38, 41 and 78 MiB); peer/x: its time over ours; wanted: the ratio asked.\n"
                "On a loaded machine wall time grows with the load; cpu s does much less.\n\n");

    std::printf("Each phase of one warm run in one process (%s)\n\n", qPrintable(backend));
    std::printf("%6s %6s %6s %9s %9s %9s %9s %9s %9s %8s\n", "lots", "rows", "pages", "query ms",
                "server ms", "open ms", "pages ms", "files ms", "total ms", "ms/lot");
    for (const Row& r : rows) {
        const QStringList& v = r.phases;
        const double open = v[5].toDouble(), render = v[6].toDouble(), write = v[7].toDouble();
        const double total = open + render + write;
        std::printf("%6d %6d %6d %9.1f", r.lots, v[1].toInt(), r.pages, v[4].toDouble());
        if (v[8].toDouble() >= 0)
            std::printf(" %9.1f", v[8].toDouble());
        else
            std::printf(" %9s", "-");
        std::printf(" %9.1f %9.1f %9.1f %9.1f %8.3f\n", open, render, write, total, total / r.lots);
    }
    std::printf("\nquery: the query alone, as above; server: the report statement's execution "
                "on the server (EXPLAIN ANALYZE); open: both statements run (meanwhile the "
                "pages' thread loads its fonts); pages: rows typed while the front pages are "
                "laid out and drawn on that thread, then the back page and the merged "
                "document; files: the set written.\n\n");
}

int table(const QList<int>& sizes, int runs, const QString& baselineDir) {
    QTemporaryDir dir;
    backendTables(QStringLiteral("SQLite"), sizes, runs, baselineDir, dir, [&dir](int size) {
        return dir.filePath(QStringLiteral("plant-%1.db").arg(size));
    });
    const QString server = qEnvironmentVariable("KORVA_TEST_PG_SERVER");
    if (!server.isEmpty()) {
        std::vector<std::unique_ptr<PgDatabase>> databases;
        backendTables(QStringLiteral("PostgreSQL"), sizes, runs, baselineDir, dir, [&](int size) {
            databases.push_back(std::make_unique<PgDatabase>(server, size));
            return databases.back()->database();
        });
    }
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
        if (args.size() == 2 && args[0] == QLatin1String("--run"))
            return measure(args[1]);
        QList<int> sizes{60, 600, 6000};
        int runs = 11;
        QString baseline;
        for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == QLatin1String("--sizes")) {
                sizes.clear();
                for (const QString& s : args[i + 1].split(u','))
                    sizes << s.toInt();
            } else if (args[i] == QLatin1String("--runs")) {
                runs = std::max(1, args[i + 1].toInt());
            } else if (args[i] == QLatin1String("--baseline")) {
                baseline = args[i + 1];
            }
        }
        return table(sizes, runs, baseline);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_antemortem_report: %s\n", e.what());
        return 1;
    }
}
