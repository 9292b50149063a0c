// The lookup dialog over a large table: one measurement per run, so that the peak memory
// is the run's own. bench/run_lookup.sh runs it several times and prints the medians.
//
//   bench_lookup_open (--sqlite FILE | --pg HOST:PORT/DB --user USER) --rows N
//                     [--setup | --scenario open|search|sort|cursor|explain] [--transaction]
//
// --setup creates the table lookup_<N> (5 columns) unless it is there. The scenarios:
//   open     Open() to the grid's first paint
//   search   a word search matching 1 % of the rows, from the search to the grid's paint
//   sort     a title click on "Nome", from the click to the grid's paint
//   cursor   PostgreSQL: BEGIN, DECLARE and FETCH 256 rows of the lookup's statement,
//            through Qt's driver, without the dialog (the floor for "open")
//   explain  PostgreSQL: the server's own execution time (EXPLAIN ANALYZE) of the search
//            and of the sort, whole and cut to the first 256 rows
// --transaction opens a transaction on the session before the lookup (as a host in the
// middle of its work would) and rolls it back after.
// Prints "<scenario> <milliseconds> <peak resident KiB>".

#include <db/Database.h>
#include <db/ServerAddress.h>
#include <db/SqliteSession.h>
#include <lookup/PesquisaGlobal5.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using korva::lookup::TF_PesquisaGlobal5;

namespace {

long peakKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

[[noreturn]] void die(const QString& why) {
    std::fprintf(stderr, "bench_lookup_open: %s\n", qPrintable(why));
    std::exit(2);
}

void exec(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql))
        die(q.lastError().text() + QStringLiteral(" in ") + sql);
}

QString tableName(int rows) {
    return QStringLiteral("lookup_%1").arg(rows);
}

QString statement(int rows) {
    return QStringLiteral("select n as \"Código\", nome as \"Nome\", cidade as \"Cidade\", "
                          "valor as \"Valor\", dia as \"Dia\" from %1")
        .arg(tableName(rows));
}

// Every hundredth row lives in a town whose name starts with "Xanxerê": the word search's
// 1 %.
void setup(QSqlDatabase& db, bool postgres, int rows) {
    const QString t = tableName(rows);
    QSqlQuery probe(db);
    if (probe.exec(QStringLiteral("select count(*) from %1").arg(t)) && probe.next() &&
        probe.value(0).toInt() == rows)
        return;
    exec(db, QStringLiteral("drop table if exists %1").arg(t));
    exec(db, QStringLiteral("create table %1 (n integer primary key, nome varchar(60), "
                            "cidade varchar(60), valor numeric(12,2), dia date)")
                 .arg(t));
    const QString values = QStringLiteral(
        "n, 'Cliente ' || ((cast(n as bigint) * 7919) % %1), "
        "case when n % 100 = 0 then 'Xanxerê ' || n else 'Cidade ' || n end, n * 1.25, ");
    if (postgres)
        exec(db, QStringLiteral("insert into %1 select %2 date '2020-01-01' + n % 1000 "
                                "from generate_series(1, %3) n")
                     .arg(t, values.arg(rows))
                     .arg(rows));
    else
        exec(db, QStringLiteral("insert into %1 with recursive r(n) as (select 1 union all "
                                "select n + 1 from r where n < %3) select %2 "
                                "date('2020-01-01', '+' || (n % 1000) || ' days') from r")
                     .arg(t, values.arg(rows))
                     .arg(rows));
    if (postgres)
        exec(db, QStringLiteral("analyze %1").arg(t));
}

// Runs `action` once the dialog is shown and its grid painted, and measures from the start
// of `action` to the grid's next paint; the dialog is then cancelled.
class PaintWatch : public QObject {
public:
    PaintWatch(TF_PesquisaGlobal5& f, std::function<void()> action)
        : m_f(f)
        , m_action(std::move(action)) {
        // The dialog builds its widgets when it is first shown, so the grid is found by its
        // paint events rather than looked up now.
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    double ms = -1;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Paint || m_done)
            return false;
        const auto* grid = qobject_cast<QTableView*>(watched->parent());
        if (!grid || grid->viewport() != watched ||
            grid->objectName() != QLatin1String("DBGrid1") || !m_f.isAncestorOf(grid))
            return false;
        // After the paint has been drawn.
        QTimer::singleShot(0, this, [this] { painted(); });
        m_done = true;
        return false;
    }

private:
    void painted() {
        if (!m_action) {
            ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            m_f.reject();
            return;
        }
        auto action = std::move(m_action);
        m_action = nullptr;
        m_done = false;
        clock.start();
        action();
        if (!m_f.isVisible()) // the search closed the dialog: one row found
            ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }

    TF_PesquisaGlobal5& m_f;
    std::function<void()> m_action;
    bool m_done = false;
};

double runDialog(const QString& scenario, int rows) {
    TF_PesquisaGlobal5 f;
    {
        // The first dialog of a process loads fonts and styles; a client has long done so.
        PaintWatch warm(f, nullptr);
        warm.clock.start();
        f.Open(QStringLiteral("select 1 as \"Um\""), 1, 1, 1, korva::lookup::pgWordSearch, {});
    }
    std::function<void()> action;
    if (scenario == QLatin1String("search")) {
        action = [&f] {
            f.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->setCurrentIndex(2);
            f.findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setCurrentIndex(0);
            f.findChild<QRadioButton*>(QStringLiteral("RadioMaiuscula"))->setChecked(true);
            f.findChild<QLineEdit*>(QStringLiteral("Word_Search"))->setText(QStringLiteral("XANX"));
            f.B_LocalizaClick();
        };
    } else if (scenario == QLatin1String("sort")) {
        action = [&f] { f.CliqueTitulo(1); };
    }
    PaintWatch watch(f, action);
    watch.clock.start();
    f.Open(statement(rows), 1, 2, 1, korva::lookup::pgWordSearch, {});
    return watch.ms;
}

double runCursor(QSqlDatabase& db, int rows) {
    QElapsedTimer clock;
    clock.start();
    exec(db, QStringLiteral("BEGIN"));
    exec(db, QStringLiteral("DECLARE bench_c NO SCROLL CURSOR FOR SELECT * FROM (%1) v")
                 .arg(statement(rows)));
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("FETCH FORWARD 256 FROM bench_c")))
        die(q.lastError().text());
    int read = 0;
    while (q.next())
        read += q.value(0).isValid() ? 1 : 0;
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    exec(db, QStringLiteral("ROLLBACK"));
    return read == std::min(rows, 256) ? ms : -1;
}

double explainMs(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("EXPLAIN (ANALYZE, TIMING OFF) ") + sql))
        die(q.lastError().text());
    while (q.next()) {
        const QString line = q.value(0).toString();
        if (line.startsWith(QLatin1String("Execution Time:")))
            return line.section(u' ', 2, 2).toDouble();
    }
    return -1;
}

void runExplain(QSqlDatabase& db, int rows) {
    const QString view = QStringLiteral("SELECT * FROM (%1) PESQUISA ").arg(statement(rows));
    const QString search = view + QStringLiteral("WHERE UPPER(\"Cidade\") LIKE 'XANX%' ");
    const QString sort = view + QStringLiteral("ORDER BY \"Nome\" ");
    std::printf("explain-search %.1f\n", explainMs(db, search));
    std::printf("explain-search-256 %.1f\n", explainMs(db, search + QStringLiteral("LIMIT 256")));
    std::printf("explain-sort %.1f\n", explainMs(db, sort));
    std::printf("explain-sort-256 %.1f\n", explainMs(db, sort + QStringLiteral("LIMIT 256")));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const char* name) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
    };
    const bool postgres = !option("--pg").isEmpty();
    const int rows = option("--rows").toInt();
    if (rows <= 0 || (postgres == !option("--sqlite").isEmpty()))
        die(QStringLiteral("usage: (--sqlite FILE | --pg HOST:PORT/DB --user USER) --rows N "
                           "[--setup | --scenario S] [--transaction]"));

    QSqlDatabase db =
        QSqlDatabase::addDatabase(postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"));
    if (postgres) {
        QString error;
        const auto address = korva::db::parseServerAddress(option("--pg"), &error);
        if (!address)
            die(error);
        korva::db::applyServerAddress(db, *address);
        db.setUserName(option("--user"));
    } else {
        db.setDatabaseName(option("--sqlite"));
    }
    if (!db.open())
        die(db.lastError().text());
    if (!postgres)
        korva::db::sqlite::prepareSession(db, true);

    if (args.contains(QLatin1String("--setup"))) {
        setup(db, postgres, rows);
        return 0;
    }
    const QString scenario = option("--scenario");
    if (scenario == QLatin1String("explain")) {
        runExplain(db, rows);
        return 0;
    }
    const bool transaction = args.contains(QLatin1String("--transaction"));
    if (transaction)
        exec(db, QStringLiteral("BEGIN"));
    double ms = -1;
    if (scenario == QLatin1String("cursor")) {
        ms = runCursor(db, rows);
    } else {
        korva::db::Database shared;
        shared.adoptHandle(db);
        ms = runDialog(scenario, rows);
    }
    if (transaction)
        exec(db, QStringLiteral("ROLLBACK"));
    std::printf("%s %.1f %ld\n", qPrintable(scenario), ms, peakKiB());
    return ms < 0 ? 1 : 0;
}
