// The Ante Mortem report's main statement on a PostgreSQL server: its execution time on the
// server (EXPLAIN ANALYZE) for one slaughter day of about 60, 600 and 6,000 lots of the demo
// plant, among other days of the same size (a plant's database holds its history, and a plan
// that is good for a lone day can be far worse beside other days).
//
//   bench_pg_statement --pg HOST:PORT/DB --user USER [--sizes 60,600,6000] [--runs 7]
//                      [--days 3]
//       for each size, the database korva_bench_am_<size>_<days>d on that server: --days
//       slaughter days of that size, the measured one in the middle (made and filled on
//       first use, then analysed; kept for the next run), and the statement prepared as Qt's
//       driver prepares it and run --runs times under EXPLAIN ANALYZE. Prints one line per
//       size: "<size> lots <rows> rows <median ms> ms (min <ms>, max <ms>)".
//   bench_pg_statement --pg ... --user ... --plan SIZE
//       prints the plan of one run, with buffers (EXPLAIN (ANALYZE, BUFFERS)).
//
// The connection's database (DB) is used only to create the others. The password, if the
// server asks for one, comes from PGPASSWORD.

#include "DbSchema.h"
#include "DemoData.h"

#include <db/Dialect.h>
#include <db/ServerAddress.h>
#include <db/SqlStatement.h>
#include <reports/antemortem/AnteMortemStatements.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

namespace {

const QDate kDay(2026, 12, 16);

[[noreturn]] void die(const QString& message) {
    std::fprintf(stderr, "bench_pg_statement: %s\n", qPrintable(message));
    std::exit(1);
}

struct Server {
    korva::db::ServerAddress address;
    QString user;
};

QSqlDatabase connect(const Server& server, const QString& database, const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    korva::db::ServerAddress address = server.address;
    address.database = database;
    korva::db::applyServerAddress(db, address);
    db.setUserName(server.user);
    db.setPassword(qEnvironmentVariable("PGPASSWORD"));
    if (!db.open())
        throw std::runtime_error(db.lastError().text().toStdString());
    return db;
}

void exec(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw std::runtime_error(QString(q.lastError().text() + u'\n' + sql).toStdString());
}

// Slaughter days in each database, set once from --days.
int g_days = 3;

QString databaseName(int lots) {
    return QStringLiteral("korva_bench_am_%1_%2d").arg(lots).arg(g_days);
}

// Runs `work` on a connection of its own to `database`, closed and removed after.
template <typename Work>
void withConnection(const Server& server, const QString& database, Work work) {
    const QString name = QStringLiteral("bench_") + database;
    {
        QSqlDatabase db = connect(server, database, name);
        work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Makes the size's database unless it is there: filled under another name and renamed when
// complete, so that an interrupted load never passes for a finished one. The names are made
// here from a number, never from input.
void ensureDatabase(const Server& server, int lots) {
    const QString name = databaseName(lots);
    const QString loading = name + QStringLiteral("_load");
    bool ready = false;
    withConnection(server, server.address.database, [&](QSqlDatabase& admin) {
        bool stale = false;
        {
            QSqlQuery q(admin);
            q.prepare(QStringLiteral("select datname from pg_database where datname in (?, ?)"));
            q.addBindValue(name);
            q.addBindValue(loading);
            if (!q.exec())
                throw std::runtime_error(q.lastError().text().toStdString());
            while (q.next())
                (q.value(0).toString() == name ? ready : stale) = true;
        }
        if (ready)
            return;
        if (stale)
            exec(admin, QStringLiteral("drop database %1").arg(loading));
        exec(admin, QStringLiteral("create database %1").arg(loading));
    });
    if (ready)
        return;
    std::fprintf(stderr, "bench_pg_statement: loading %d lots into %s\n", lots, qPrintable(name));
    withConnection(server, loading, [&](QSqlDatabase& db) {
        korva::dbtools::installSchema(db);
        korva::dbtools::generateDemoData(db, {20261215, kDay.addDays(-(g_days / 2)), g_days, lots});
        exec(db, QStringLiteral("analyze"));
    });
    withConnection(server, server.address.database, [&](QSqlDatabase& admin) {
        exec(admin, QStringLiteral("alter database %1 rename to %2").arg(loading, name));
    });
}

// The statement as the report runs it: prepared with its parameters as $k (as Qt's driver
// does), run for the day, all companies, ordered by lot number, with the destination texts.
struct Prepared {
    QString name;
    QString executeArguments;
};

Prepared prepare(QSqlDatabase& db) {
    using korva::db::Backend;
    const korva::db::ParsedStatement parsed =
        korva::db::parseStatement(korva::antemortem::reportStatement(Backend::PostgreSQL));
    QStringList values;
    for (const QString& n : parsed.names) {
        const QString upper = n.toUpper();
        if (upper == QLatin1String("DATA_ABATE"))
            values << QStringLiteral("'%1'").arg(kDay.toString(Qt::ISODate));
        else if (upper == QLatin1String("CODIGO_EMPRESA"))
            values << QStringLiteral("0");
        else if (upper == QLatin1String("ORDENACAO"))
            values << QStringLiteral("0");
        else if (upper == QLatin1String("HABILITACAO"))
            values << QStringLiteral("1");
        else
            throw std::runtime_error("unknown parameter " + n.toStdString());
    }
    exec(db, QStringLiteral("deallocate all"));
    exec(db, QStringLiteral("prepare antemortem as ") + parsed.numberedText);
    return {QStringLiteral("antemortem"), values.join(QStringLiteral(", "))};
}

QStringList explain(QSqlDatabase& db, const Prepared& p, const QString& options) {
    QSqlQuery q(db);
    if (!q.exec(
            QStringLiteral("explain (%1) execute %2(%3)").arg(options, p.name, p.executeArguments)))
        throw std::runtime_error(q.lastError().text().toStdString());
    QStringList lines;
    while (q.next())
        lines << q.value(0).toString();
    return lines;
}

double executionMs(const QStringList& plan) {
    for (const QString& line : plan)
        if (line.startsWith(QLatin1String("Execution Time:")))
            return line.section(u' ', 2, 2).toDouble();
    throw std::runtime_error("no execution time in the plan");
}

// The rows of the plan's top node: "(actual time=... rows=N loops=1)".
long long planRows(const QStringList& plan) {
    const QString& top = plan.value(0);
    const qsizetype at = top.lastIndexOf(QLatin1String(" rows="));
    return at < 0 ? -1 : top.mid(at + 6).section(u' ', 0, 0).toLongLong();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The execution time on the server without per-node timing (the clock calls of a timed
// EXPLAIN ANALYZE cost as much as some of the steps), and the time to run the statement and
// read all its rows through Qt's driver.
void measure(const Server& server, int lots, int runs) {
    ensureDatabase(server, lots);
    withConnection(server, databaseName(lots), [&](QSqlDatabase& db) {
        std::vector<double> onServer, client;
        long long rows = -1;
        // One warm-up run, as the report finds the tables in the server's cache.
        for (int run = 0; run <= runs; ++run) {
            // A new prepared statement each time, as the report prepares it each time.
            const QStringList plan =
                explain(db, prepare(db), QStringLiteral("analyze, timing off"));
            rows = planRows(plan);
            const Prepared p = prepare(db);
            QElapsedTimer t;
            t.start();
            {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                if (!q.exec(QStringLiteral("execute %1(%2)").arg(p.name, p.executeArguments)))
                    throw std::runtime_error(q.lastError().text().toStdString());
                while (q.next()) {
                }
            }
            if (run > 0) {
                onServer.push_back(executionMs(plan));
                client.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            }
        }
        std::printf("%6d lots %6lld rows  server %7.1f ms (min %.1f, max %.1f)  read %7.1f ms\n",
                    lots, rows, median(onServer),
                    *std::min_element(onServer.begin(), onServer.end()),
                    *std::max_element(onServer.begin(), onServer.end()), median(client));
        std::fflush(stdout);
    });
}

void printPlan(const Server& server, int lots) {
    ensureDatabase(server, lots);
    withConnection(server, databaseName(lots), [&](QSqlDatabase& db) {
        explain(db, prepare(db), QStringLiteral("analyze"));
        for (const QString& line : explain(db, prepare(db), QStringLiteral("analyze, buffers")))
            std::printf("%s\n", qPrintable(line));
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const char* name, const QString& fallback = {}) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    QString error;
    const auto address = korva::db::parseServerAddress(option("--pg"), &error);
    if (!address || option("--user").isEmpty())
        die(QStringLiteral("usage: --pg HOST:PORT/DB --user USER [--sizes 60,600,6000] "
                           "[--runs 7] [--days 3] [--plan SIZE] (%1)")
                .arg(error));
    const Server server{*address, option("--user")};
    bool daysOk = false;
    g_days = option("--days", QStringLiteral("3")).toInt(&daysOk);
    if (!daysOk || g_days <= 0 || g_days > 31)
        die(QStringLiteral("--days takes a number from 1 to 31"));
    try {
        if (args.contains(QLatin1String("--print"))) {
            std::printf("%s\n",
                        qPrintable(korva::db::parseStatement(korva::antemortem::reportStatement(
                                                                 korva::db::Backend::PostgreSQL))
                                       .numberedText));
            return 0;
        }
        if (!option("--plan").isEmpty()) {
            bool ok = false;
            const int lots = option("--plan").toInt(&ok);
            if (!ok || lots <= 0)
                die(QStringLiteral("--plan takes a number of lots"));
            printPlan(server, lots);
            return 0;
        }
        bool ok = false;
        const int runs = option("--runs", QStringLiteral("7")).toInt(&ok);
        if (!ok || runs <= 0)
            die(QStringLiteral("--runs takes a positive number"));
        for (const QString& size :
             option("--sizes", QStringLiteral("60,600,6000")).split(u',', Qt::SkipEmptyParts)) {
            const int lots = size.toInt(&ok);
            if (!ok || lots <= 0)
                die(QStringLiteral("--sizes takes positive numbers: %1").arg(size));
            measure(server, lots, runs);
        }
    } catch (const std::exception& e) {
        die(QString::fromStdString(e.what()));
    }
    return 0;
}
