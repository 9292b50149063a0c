// Exporting a query of 100,000 rows by 20 columns to .xlsx: the print form's two exports
// (exportar_excel2, cells typed by field type; exportar_excel, cells typed by the text
// test) against the same cells written with libxlsxwriter directly from a plain QSqlQuery.
// Each run is one mode in a process of its own, so its peak memory is its own:
//
//   bench_xlsx_export export|excel|direct|scrollable [rows] [columns]
//
// The exports read a forward-only query, as the direct writer does; "scrollable" is
// exportar_excel2 given a scrollable query (a grid's), whose rows Qt keeps as they are read.
//
// Columns go integer, real, text, text, integer... Prints "mode rows seconds peak-KiB
// bytes cpu-seconds": the wall time and the processor time of the export; on a busy machine
// the processor time is the steadier of the two. The data is made first, in a temporary SQLite
// database, and is not timed. bench/run_xlsx_export.sh runs the modes and prints the ratios.

#include <db/Database.h>
#include <db/Query.h>
#include <db/SqliteSession.h>
#include <forms/C_Print_Form5.h>
#include <forms/MessageBoxes.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int columnCount = 20; // set from the command line

void makeData(QSqlDatabase& db, int rows) {
    QSqlQuery q(db);
    QString create = QStringLiteral("create table dados (");
    for (int c = 0; c < columnCount; ++c)
        create += QStringLiteral("%1c%2 %3")
                      .arg(c ? QStringLiteral(", ") : QString())
                      .arg(c)
                      .arg(c % 4 == 0   ? QStringLiteral("integer")
                           : c % 4 == 1 ? QStringLiteral("real")
                                        : QStringLiteral("text"));
    q.exec(create + u')');
    db.transaction();
    QString insert = QStringLiteral("insert into dados values (");
    for (int c = 0; c < columnCount; ++c)
        insert += c ? QStringLiteral(", ?") : QStringLiteral("?");
    q.prepare(insert + u')');
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columnCount; ++c) {
            if (c % 4 == 0)
                q.addBindValue(r * 7 + c);
            else if (c % 4 == 1)
                q.addBindValue(r * 0.25 + c);
            else
                q.addBindValue(QStringLiteral("Fazenda %1 lote %2").arg(r).arg(c));
        }
        q.exec();
    }
    db.commit();
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The same cells as exportar_excel2: a title row, integers and reals as numbers, texts.
void writeDirect(QSqlDatabase& db, const QString& path) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Relatório");
    workbook_add_worksheet(book, nullptr);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.exec(QStringLiteral("select * from dados"));
    const QSqlRecord rec = q.record();
    for (int c = 0; c < rec.count(); ++c)
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c),
                               rec.fieldName(c).toUtf8().constData(), nullptr);
    lxw_row_t row = 0;
    while (q.next()) {
        ++row;
        for (int c = 0; c < columnCount; ++c) {
            const QVariant v = q.value(c);
            if (c % 4 == 2 || c % 4 == 3)
                worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c),
                                       v.toString().toUtf8().constData(), nullptr);
            else
                worksheet_write_number(sheet, row, static_cast<lxw_col_t>(c), v.toDouble(),
                                       nullptr);
        }
    }
    workbook_close(book);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("export");
    if (mode != u"direct" && mode != u"export" && mode != u"excel" && mode != u"scrollable") {
        std::fprintf(stderr,
                     "usage: bench_xlsx_export export|excel|direct|scrollable [rows] [columns]\n");
        return 2;
    }
    const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
    if (argc > 3)
        columnCount = std::max(1, std::atoi(argv[3]));
    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("b"));
        db.setDatabaseName(dir.filePath(QStringLiteral("dados.db")));
        db.open();
        korva::db::sqlite::prepareSession(db, true);
        makeData(db, rows);
        const QString path = dir.filePath(QStringLiteral("dados.xlsx"));
        QElapsedTimer timer;
        double cpuStart = 0;
        if (mode == u"direct") {
            timer.start();
            cpuStart = cpuSeconds();
            writeDirect(db, path);
        } else {
            korva::db::Database database;
            database.adoptHandle(db);
            korva::forms::MessageBoxes::setPresenter(
                [](const korva::forms::MessageRequest&) { return QMessageBox::No; });
            korva::forms::TF_Print_Form5 form;
            timer.start();
            cpuStart = cpuSeconds();
            korva::db::Query q(database);
            q.setForwardOnly(mode != u"scrollable");
            q.setSql(QStringLiteral("select * from dados"));
            q.open();
            if (mode == u"excel")
                form.exportar_excel(q, path, 0);
            else
                form.exportar_excel2(q, path);
        }
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        const double cpu = cpuSeconds() - cpuStart;
        if (!QFileInfo(path).isFile()) {
            std::fprintf(stderr, "%s: no spreadsheet was written\n", qPrintable(mode));
            return 1;
        }
        std::printf("%s %d %.3f %ld %lld %.3f\n", qPrintable(mode), rows, seconds, peakKiB(),
                    static_cast<long long>(QFileInfo(path).size()), cpu);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("b"));
    return 0;
}
