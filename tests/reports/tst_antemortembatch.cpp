// korva-antemortem as cron runs it: printing the merged file on a private CUPS server of the
// test's own (a raw queue whose device keeps each job's document in a folder), and ranges of
// days, each in its own folder, with days without data, a day whose data cannot be printed,
// and two ranges at once into one folder.

#include "ProgramRuns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using korva::db::Backend;
using korva::test::DemoPlant;
using korva::test::messages;
using korva::test::pageCount;
using korva::test::Result;
using korva::test::runProcess;
using korva::test::ScratchDatabase;

namespace {

// Each DemoPlant in these tests starts on this day, but the expected dates, the folder names and
// breakDay17's query spell out December 2026 as literals, so a change here has to be made there
// too.
const QDate kDay(2026, 12, 16);

// The argument "-" sends the text to stdout, where runProcess collects it. A tool that cannot
// start or runs out of time gives an empty string, so a contains() check on it fails.
QString pdfText(const QString& pdf) {
    return runProcess(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out;
}

// A file that cannot be opened reads as empty, so comparing two reads proves something only when
// one of the files is known to exist. The print tests therefore wait for printedFile() first.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A CUPS server of the test's own: its configuration, spool, logs and socket in a temporary
// folder, and a raw queue "office" (the default) whose device, a backend of the test's,
// writes each job's document to <folder>/printed/job-<id>-<copies>.pdf. As root the backend
// runs as root (mode 0700), so it may write into the test's folder.
class PrivateCups {
public:
    // The order matters: folders, backend script and both configuration files must be in place
    // before start(), and lpadmin needs the running scheduler. Whatever goes wrong is kept in
    // m_problem instead of thrown, so a test asks problem() first and skips when it is not empty.
    PrivateCups() {
        // A short path: a socket's name has room for about 100 characters.
        m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/korva-cups-XXXXXX"));
        // Returning here leaves m_cupsd null, which stop() allows for when the destructor runs.
        if (!m_dir->isValid()) {
            m_problem = QStringLiteral("no temporary folder");
            return;
        }
        const QString d = m_dir->path();
        // write() opens files but makes no folders, so these must come first. mkpath makes the
        // parents too: "bin/backend" also gives "bin".
        for (const char* sub :
             {"spool/tmp", "cache", "state", "log", "root", "bin/backend", "printed"})
            QDir().mkpath(d + u'/' + QLatin1String(sub));
        // ServerBin below points at the test's own bin folder, where cupsd looks for its helper
        // programs. The link lends it the system's daemon helpers, while bin/backend holds nothing
        // but the capture script.
        QFile::link(QStringLiteral("/usr/lib/cups/daemon"), d + QStringLiteral("/bin/daemon"));
        // CUPS calls a backend without arguments to list devices, and otherwise with job id, user,
        // title, copies, options and perhaps a file; without the file, the document comes on
        // stdin. Job 7 with 3 copies is first written as .job-7 and then renamed to job-7-3.pdf,
        // so printedFile() cannot pick up a half-written document.
        write(QStringLiteral("bin/backend/capture"),
              "#!/bin/sh\n"
              "[ $# -eq 0 ] && { echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; }\n"
              "dir=${DEVICE_URI#capture:}\n"
              "if [ $# -ge 6 ]; then cat \"$6\"; else cat; fi >\"$dir/.job-$1\" || exit 1\n"
              "mv \"$dir/.job-$1\" \"$dir/job-$1-$4.pdf\"\n");
        // write() makes a plain file, so the execute bit has to be added before the scheduler can
        // run the script.
        QFile::setPermissions(d + QStringLiteral("/bin/backend/capture"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Listening on nothing but the socket in this folder needs no network port, so the server
        // does not clash with one the system already runs.
        write(QStringLiteral("cupsd.conf"), "Listen " + QFile::encodeName(socket()) +
                                                "\nLogLevel warn\n<Location />\n  Order "
                                                "allow,deny\n  Allow all\n</Location>\n"
                                                // Queues made without a password, by
                                                // whoever runs the test.
                                                "DefaultPolicy open\n<Policy open>\n  <Limit "
                                                "All>\n    Order deny,allow\n  </Limit>\n"
                                                "</Policy>\n");
        QByteArray files;
        // Each pair becomes one line such as "RequestRoot <folder>/spool", which keeps cupsd out
        // of the system's own folders. The first entry spells out std::pair because the bare
        // braces after it have no type of their own to deduce.
        for (const auto& [key, sub] : {std::pair{"ServerRoot", "root"},
                                       {"ServerBin", "bin"},
                                       {"RequestRoot", "spool"},
                                       {"TempDir", "spool/tmp"},
                                       {"CacheDir", "cache"},
                                       {"StateDir", "state"},
                                       {"ErrorLog", "log/error_log"},
                                       {"AccessLog", "log/access_log"},
                                       {"PageLog", "log/page_log"}})
            files += QByteArray(key) + ' ' + QFile::encodeName(d) + '/' + sub + '\n';
        write(QStringLiteral("cups-files.conf"), files);
        start();
        // In lpadmin, -E after -p enables the queue and lets it accept jobs, and "-m raw" passes
        // documents on unfiltered, which the byte comparisons rely on. The default is set only if
        // the queue was made, since || stops at the first failure.
        if (m_problem.isEmpty() &&
            (lp(QStringLiteral("lpadmin"),
                {"-p", "office", "-E", "-v", "capture:" + printedFolder(), "-m", "raw"}) != 0 ||
             lp(QStringLiteral("lpadmin"), {"-d", "office"}) != 0))
            m_problem = QStringLiteral("lpadmin could not make the queue: ") + errorLog();
    }
    // The server is stopped before the members go, so it no longer writes into the folder when
    // QTemporaryDir removes it.
    ~PrivateCups() { stop(); }

    // Empty when the server runs; otherwise why it could not start.
    QString problem() const { return m_problem; }
    // The Listen line and CUPS_SERVER both use this path and must agree. Its leading slash is what
    // makes CUPS clients take it for a socket and not a host name.
    QString socket() const { return m_dir->path() + QStringLiteral("/cups.sock"); }
    QString printedFolder() const { return m_dir->path() + QStringLiteral("/printed"); }
    // The system environment is copied at the time of the call, so the variables set by
    // initTestCase() are included.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), socket());
        return env;
    }
    // The CUPS tools' environment: this server, and their messages untranslated.
    QProcessEnvironment toolEnvironment() const {
        // start() matches lpstat's English text, which a translated message would not satisfy. The
        // program under test gets environment(), without this override.
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        return env;
    }
    // Runs a CUPS client tool on this server; gives its exit status.
    int lp(const QString& tool, const QStringList& args) const {
        // The administration tools usually live in /usr/sbin, which an ordinary user's PATH may
        // lack, so the folders are tried by full path. The first match is run.
        for (const QString& dir : {QStringLiteral("/usr/sbin/"), QStringLiteral("/usr/bin/")}) {
            if (QFileInfo(dir + tool).isExecutable())
                return runProcess(dir + tool, args, toolEnvironment()).exitCode;
        }
        // A missing tool gives the same -1 as a run that crashed or was killed, so callers
        // comparing with 0 treat them alike.
        return -1;
    }
    // The document of job `job` as the device got it, once it is there (empty after the bound).
    QString printedFile(int job) const {
        // The scheduler hands a job to the device on its own time, possibly after the program has
        // ended, so the folder is polled for up to a minute rather than read once.
        const QDir dir(printedFolder());
        QString found;
        const auto look = [&] {
            // The number of copies is left open in the pattern, for the caller to check in the
            // name. The dash after the id keeps job 1 from matching job-12-1.pdf.
            const QStringList names =
                dir.entryList({QStringLiteral("job-%1-*.pdf").arg(job)}, QDir::Files);
            found = names.isEmpty() ? QString() : dir.filePath(names.first());
            return !found.isEmpty();
        };
        return QTest::qWaitFor(look, 60000) ? found : QString();
    }
    // Waiting after the kill ensures that the socket is no longer answered when this returns,
    // which the tests of a stopped service need. A second call, as from the destructor after a
    // test's own, does nothing.
    void stop() {
        if (m_cupsd && m_cupsd->state() != QProcess::NotRunning) {
            m_cupsd->kill();
            m_cupsd->waitForFinished();
        }
    }
    // The log stays readable after stop(), because it lies in the folder and that lasts as long as
    // this object.
    QString errorLog() const {
        return QString::fromUtf8(readFile(m_dir->path() + QStringLiteral("/log/error_log")));
    }

private:
    void write(const QString& name, const QByteArray& data) {
        QFile f(m_dir->path() + u'/' + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
    }
    void start() {
        // A machine without cupsd makes the tests that print skip, not fail.
        if (!QFileInfo(QStringLiteral("/usr/sbin/cupsd")).isExecutable()) {
            m_problem = QStringLiteral("cupsd is not installed (cups-daemon)");
            return;
        }
        m_cupsd = std::make_unique<QProcess>();
        // With both channels merged, readAll() below also brings what cupsd wrote to stderr into
        // the message.
        m_cupsd->setProcessChannelMode(QProcess::MergedChannels);
        // The -f option keeps cupsd in the foreground, so m_cupsd is the server process itself and
        // its state and kill() apply to the server. The -c and -s options replace the system's two
        // configuration files with the test's.
        m_cupsd->start(QStringLiteral("/usr/sbin/cupsd"),
                       {QStringLiteral("-f"), QStringLiteral("-c"),
                        m_dir->filePath(QStringLiteral("cupsd.conf")), QStringLiteral("-s"),
                        m_dir->filePath(QStringLiteral("cups-files.conf"))});
        // Up when the scheduler answers on its socket (lpstat -r says so; its status is 0
        // either way), or given up when it ended.
        const bool up = QTest::qWaitFor(
            [&] {
                // Testing for an ended process first cuts the wait short when cupsd gives up at
                // once, for instance over its configuration, instead of asking lpstat for a full
                // minute.
                return m_cupsd->state() == QProcess::NotRunning ||
                       runProcess(QStringLiteral("lpstat"), {QStringLiteral("-r")},
                                  toolEnvironment())
                           .out.startsWith(QLatin1String("scheduler is running"));
            },
            60000);
        // The wait also succeeds when the process has ended, so the state is looked at again to
        // tell that apart from a scheduler that answered.
        if (!up || m_cupsd->state() == QProcess::NotRunning)
            m_problem = QStringLiteral("cupsd did not start: ") +
                        QString::fromLocal8Bit(m_cupsd->readAll()) + errorLog();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_cupsd;
    QString m_problem;
};

// A summary line in short: "16/12/2026: pdf", "... vazio", "... falhou", "... impresso".
QStringList summary(const QString& out) {
    QStringList lines;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
        // The line is cut at its first ": " alone: "17/12/2026: falhou: x" gives the date
        // "17/12/2026" and the rest "falhou: x".
        const QString date = line.section(QStringLiteral(": "), 0, 0);
        const QString rest = line.section(QStringLiteral(": "), 1);
        // A text that fits none of the forms is passed through whole, so a comparison with the
        // expected lines fails and shows it. The path is recognised by its ending because the
        // folder before it differs from run to run.
        const QString kind = rest.startsWith(QLatin1String("nada a imprimir")) ? "vazio"
                             : rest.startsWith(QLatin1String("falhou"))        ? "falhou"
                             : rest.startsWith(QLatin1String("Impresso em"))   ? "impresso"
                             : rest.endsWith(QLatin1String("/AnteMortem.pdf")) ? "pdf"
                                                                               : rest;
        lines << date + QStringLiteral(": ") + kind;
    }
    return lines;
}

} // namespace

// The test functions do not build on each other: each makes the plant, output folder and print
// server it needs. What they share is m_runtime and the environment that initTestCase() points at
// it. Qt calls a function's _data partner first and then runs the function once for each row.
class tst_AnteMortemBatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void printsTheMergedFile_data();
    void printsTheMergedFile();
    void printFailuresKeepTheFile_data();
    void printFailuresKeepTheFile();
    void listsThePrinters();
    void ranges_data();
    void ranges();
    void rangeCommandLineErrors_data();
    void rangeCommandLineErrors();
    void rangeWithoutItsDatabase();
    void rangePrintsInDateOrder();
    void twoRangesAtOnceIntoOneFolder();

private:
    // The arguments for a single day, to which the callers append their print options.
    QStringList day16(const DemoPlant& plant, const QString& out) const {
        return plant.databaseArgs() + QStringList{QStringLiteral("--date"),
                                                  QStringLiteral("16/12/2026"),
                                                  QStringLiteral("--output"), out};
    }
    // The macro must expand to a string literal, since QStringLiteral works on literals alone. The
    // default environment is read anew at each call, after initTestCase() has changed it.
    Result runCli(const QStringList& args,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        return runProcess(QStringLiteral(KORVA_ANTEMORTEM_BIN), args, env);
    }
    // A plant of three days from the 16th, the 17th broken: one of its lots has a head count
    // that cannot be printed, so its query fails while the other days' do not.
    void breakDay17(DemoPlant& plant) {
        QSqlQuery lot(plant.scratch.db());
        // Ordering by id picks the same lot on each run. The plant must reach the 17th, which from
        // kDay takes at least two days.
        QVERIFY(lot.exec(QStringLiteral(
            "select l.id_lote_abate from korva_pec.lote_abate l where l.data = '2026-12-17' "
            "order by l.id_lote_abate limit 1")));
        // next() has to step onto the row before value(0) below can be read.
        QVERIFY(lot.next());
        // 1e308 still fits a double, so the database can store it and the trouble shows when the
        // day is read for printing. The update covers each pen row of the chosen lot and leaves
        // the other lots alone.
        plant.scratch.exec(QStringLiteral("update korva_pec.lote_abate_curral set quantidade = "
                                          "1e308 where id_lote_abate = %1")
                               .arg(lot.value(0).toLongLong()));
    }
    // The environment variables name this folder, so it belongs to the test object and outlasts
    // the single tests.
    QTemporaryDir m_runtime;
};

void tst_AnteMortemBatch::initTestCase() {
    // A program that is not there is a failure, while missing poppler tools are a reason to skip.
    // Skipping in initTestCase() skips the whole set of tests.
    QVERIFY(QFileInfo(QStringLiteral(KORVA_ANTEMORTEM_BIN)).isExecutable());
    if (runProcess(QStringLiteral("pdfinfo"), {QStringLiteral("-v")}).exitCode != 0)
        QSKIP("pdfinfo and pdftotext (poppler-utils) are not installed");
    QVERIFY(m_runtime.isValid());
    // Qt expects the runtime folder to be open to its owner alone and complains on stderr
    // otherwise, so the mode is set before the folder is exported.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // These change the test's own environment, which runProcess copies for its children.
    // QTemporaryDir objects made later without a template also land in m_runtime through TMPDIR;
    // PrivateCups names /tmp itself, so its socket path stays short.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    qputenv("TMPDIR", QFile::encodeName(m_runtime.path()));
}

void tst_AnteMortemBatch::printsTheMergedFile_data() {
    QTest::addColumn<QStringList>("printArgs");
    QTest::addColumn<QString>("copies");
    // The copies are text because they are compared with the end of the file name the device
    // wrote, and a print without --copies is expected to ask for one.
    QTest::newRow("--print goes to the default queue") << QStringList{"--print"} << "1";
    QTest::newRow("--print=office --copies 3 goes to office, three copies")
        << QStringList{"--print=office", "--copies", "3"} << "3";
}

// The queue's device gets the merged file byte for byte: the front pages, then the back page.
void tst_AnteMortemBatch::printsTheMergedFile() {
    QFETCH(QStringList, printArgs);
    QFETCH(QString, copies);
    PrivateCups cups;
    if (!cups.problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private CUPS server: ") + cups.problem()));
    DemoPlant plant(Backend::SQLite, kDay, 1, 60);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;

    const Result r = runCli(day16(plant, out.path()) + printArgs, cups.environment());
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(messages(r.err), QStringList());
    const QString merged = out.filePath(QStringLiteral("AnteMortem.pdf"));
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // Exactly two lines are expected, in this order: the merged file's path, then the print with
    // its job number.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), merged);
    // Both rows expect the name office, so a bare --print must report the default queue by its
    // real name.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Impresso em office: trabalho (\\d+)$"))
            .match(lines.at(1));
    QVERIFY2(m.hasMatch(), qPrintable(lines.at(1)));

    // The job number the program reported selects the document, which ties its message to what the
    // device really received.
    const QString printed = cups.printedFile(m.captured(1).toInt());
    QVERIFY2(!printed.isEmpty(), qPrintable(cups.errorLog()));
    // For three copies the name must end in "-3.pdf". Job 3 with one copy is job-3-1.pdf and does
    // not pass.
    QVERIFY(printed.endsWith(QStringLiteral("-%1.pdf").arg(copies)));
    QVERIFY(readFile(printed) == readFile(merged));
    // pageCount() gives -1 when pdfinfo reports no pages, so an unreadable file fails the next
    // check as well.
    const int pages = pageCount(printed);
    QVERIFY(pages >= 3); // sixty lots take two front pages, then the back page
    const QString text = pdfText(printed);
    QVERIFY(text.contains(
        QStringLiteral("COMUNICAMOS QUE PROGRAMAMOS, PARA O DIA 16/12/2026, O SEGUINTE ABATE:")));
    QVERIFY(text.contains(QStringLiteral("Korva Carnes do Brasil Ltda")));
}

void tst_AnteMortemBatch::printFailuresKeepTheFile_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("printArgs");
    QTest::addColumn<QString>("message");
    QTest::newRow("a queue that does not exist")
        << "none" << QStringList{"--print=escritorio"}
        << "não foi possível imprimir na fila escritorio: a fila não existe";
    QTest::newRow("a queue that refuses jobs")
        << "reject" << QStringList{"--print=office"}
        << "não foi possível imprimir na fila office: a fila recusou o trabalho";
    // The message is compared as a beginning and stops before the server's address, which is a new
    // socket path on each run. With no queue named, the text speaks of the default one.
    QTest::newRow("the service stopped")
        << "stop" << QStringList{"--print"}
        << "não foi possível imprimir na fila padrão: o serviço de impressão (CUPS em ";
}

// A print that fails is status 3 with the queue and the cause; the file set was written.
void tst_AnteMortemBatch::printFailuresKeepTheFile() {
    QFETCH(QString, failure);
    QFETCH(QStringList, printArgs);
    QFETCH(QString, message);
    PrivateCups cups;
    if (!cups.problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private CUPS server: ") + cups.problem()));
    DemoPlant plant(Backend::SQLite, kDay, 1, 6);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir out;
    if (failure == QLatin1String("reject"))
        QCOMPARE(cups.lp(QStringLiteral("cupsreject"), {QStringLiteral("office")}), 0);
    // The successful print shows that the service worked, so the failure afterwards can be put
    // down to stop().
    if (failure == QLatin1String("stop")) {
        // The service answered a print first, then is killed.
        QCOMPARE(runCli(day16(plant, out.path()) + printArgs, cups.environment()).exitCode, 0);
        cups.stop();
    }

    const Result r = runCli(day16(plant, out.path()) + printArgs, cups.environment());
    QCOMPARE(r.exitCode, 3);
    // Stdout names the file and nothing else, with no "Impresso em" line. The reason for the
    // failure goes to stderr as a single message.
    QCOMPARE(r.out, out.filePath(QStringLiteral("AnteMortem.pdf")) + u'\n');
    const QStringList said = messages(r.err);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(QStringLiteral("korva-antemortem: ") + message),
             qPrintable(said.first()));
    QVERIFY(pageCount(out.filePath(QStringLiteral("AnteMortem.pdf"))) >= 2);
}

void tst_AnteMortemBatch::listsThePrinters() {
    PrivateCups cups;
    if (!cups.problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private CUPS server: ") + cups.problem()));
    // A second queue, made after office but before it in the alphabet, lets the expected list show
    // the order by name. It also shows that the mark belongs to the default queue, not to the
    // first or newest one.
    QCOMPARE(cups.lp(QStringLiteral("lpadmin"), {"-p", "back-office", "-E", "-v",
                                                 "capture:" + cups.printedFolder(), "-m", "raw"}),
             0);
    Result r = runCli({QStringLiteral("--list-printers")}, cups.environment());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("back-office\noffice (padrão)\n"));

    cups.stop();
    // The environment still names the old socket, so the program meets a server that no longer
    // answers, not the system's own.
    r = runCli({QStringLiteral("--list-printers")}, cups.environment());
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.out, QString());
    // value(0) gives an empty string when there is no message, so the check fails instead of
    // reading past the end of the list.
    QVERIFY2(messages(r.err).value(0).startsWith(
                 QStringLiteral("korva-antemortem: não foi possível listar as filas: o serviço "
                                "de impressão (CUPS em ")),
             qPrintable(r.err));
}

// The rows count on the plant that ranges() builds: lots on the 16th to the 18th, with the 17th
// broken. The expected status is 3 as soon as one day fails, 0 when at least one day is written
// and none fails, and 1 when no day has data.
void tst_AnteMortemBatch::ranges_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("a day without lots, two with, one broken: the broken one is named, status 3")
        << QStringList{"--from", "15/12/2026", "--to", "18/12/2026"} << 3
        << QStringList{"15/12/2026: vazio", "16/12/2026: pdf", "17/12/2026: falhou",
                       "18/12/2026: pdf"};
    QTest::newRow("every day with data written: status 0")
        << QStringList{"--from", "18/12/2026", "--to", "20/12/2026"} << 0
        << QStringList{"18/12/2026: pdf", "19/12/2026: vazio", "20/12/2026: vazio"};
    QTest::newRow("one day, given with one-digit day and month")
        << QStringList{"--from", "16/12/2026", "--to", "16/12/2026"} << 0
        << QStringList{"16/12/2026: pdf"};
    QTest::newRow("no day with data: status 1")
        << QStringList{"--from", "1/12/2026", "--to", "15/12/2026"} << 1 << [] {
               // The range starts at "1/12/2026", yet the output is expected with two digits:
               // arg(1, 2, 10, '0') gives "01/12/2026".
               QStringList l;
               for (int d = 1; d <= 15; ++d)
                   l << QStringLiteral("%1/12/2026: vazio").arg(d, 2, 10, QLatin1Char('0'));
               return l;
           }();
    QTest::newRow("a company with no lots: status 1")
        << QStringList{"--from", "16/12/2026", "--to", "16/12/2026", "--company", "99"} << 1
        << QStringList{"16/12/2026: vazio"};
    // From 17/12/2025 to 17/12/2026 is 365 days, so with both ends counted the range to the 18th
    // has 367, one more than is allowed without --force. The status is 3 because the broken 17th
    // lies within it.
    QStringList year;
    for (QDate d(2025, 12, 17); d <= QDate(2026, 12, 18); d = d.addDays(1))
        year << d.toString(QStringLiteral("dd/MM/yyyy")) +
                    (d == QDate(2026, 12, 16) || d == QDate(2026, 12, 18) ? QStringLiteral(": pdf")
                     : d == QDate(2026, 12, 17) ? QStringLiteral(": falhou")
                                                : QStringLiteral(": vazio"));
    QTest::newRow("367 days with --force")
        << QStringList{"--from", "17/12/2025", "--to", "18/12/2026", "--force"} << 3 << year;
}

// Each day in its folder "aaaa-mm-dd" under --output, one summary line per day in date order.
void tst_AnteMortemBatch::ranges() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    // Three days from kDay cover the 16th to the 18th, as the rows expect, and a year of dates
    // stays quick with six lots a day.
    DemoPlant plant(Backend::SQLite, kDay, 3, 6);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    breakDay17(plant);
    QTemporaryDir out;

    const Result r = runCli(plant.databaseArgs() + args + QStringList{"--output", out.path()});
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(summary(r.out), lines);
    QStringList folders;
    QStringList failures;
    for (const QString& line : lines) {
        // The first ten characters are the date: "16/12/2026: pdf" leads to the folder 2026-12-16.
        const QDate day = QDate::fromString(line.left(10), QStringLiteral("dd/MM/yyyy"));
        const QString folder = out.filePath(day.toString(Qt::ISODate));
        if (line.endsWith(QLatin1String(": pdf"))) {
            folders << day.toString(Qt::ISODate);
            // summary() has dropped the path, so the full line is checked here against the folder
            // of its own day.
            QVERIFY(r.out.contains(line.left(10) + QStringLiteral(": ") + folder +
                                   QStringLiteral("/AnteMortem.pdf\n")));
            // The day is looked for in the PDF's own text, which would show up files that had
            // landed in another day's folder.
            QVERIFY(pdfText(QDir(folder).filePath(QStringLiteral("AnteMortem.pdf")))
                        .contains(QStringLiteral("PARA O DIA %1,").arg(line.left(10))));
        }
        if (line.endsWith(QLatin1String(": falhou")))
            failures << line.left(10);
    }
    // Only the days written have files (the broken day's folder, made when its run began,
    // holds none of the set); the broken day's failure is named on stderr.
    for (const QString& folder :
         QDir(out.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QCOMPARE(QFileInfo::exists(QDir(out.filePath(folder)).filePath("AnteMortem.pdf")),
                 folders.contains(folder));
    }
    const QStringList said = messages(r.err);
    // The count is compared first, so the loop below cannot read past the end. Messages must come
    // in the order of the failed days, each naming its date and then the lot.
    QCOMPARE(said.size(), failures.size());
    for (qsizetype i = 0; i < failures.size(); ++i)
        QVERIFY2(said.at(i).startsWith(
                     QStringLiteral("korva-antemortem: %1: O lote ").arg(failures.at(i))),
                 qPrintable(said.at(i)));
}

void tst_AnteMortemBatch::rangeCommandLineErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("--to before --from") << QStringList{"--from", "18/12/2026", "--to", "16/12/2026"}
                                        << "o fim do intervalo (--to 16/12/2026) vem antes do "
                                           "início (--from 18/12/2026).";
    // The same range as the last row of ranges_data(), which runs once --force is added.
    QTest::newRow("367 days without --force")
        << QStringList{"--from", "17/12/2025", "--to", "18/12/2026"}
        << "o intervalo tem 367 dias, mais de 366: confirme com --force.";
    QTest::newRow("--from without --to")
        << QStringList{"--from", "16/12/2026"} << "use --from e --to juntos.";
    QTest::newRow("--from with --date")
        << QStringList{"--from", "16/12/2026", "--to", "17/12/2026", "--date", "16/12/2026"}
        << "use --date ou --from e --to, não os dois.";
    // The text has the right form, but February has no 30th, so checking the form alone would let
    // it through.
    QTest::newRow("a date that is not a day")
        << QStringList{"--from", "30/02/2026", "--to", "17/12/2026"}
        << "data inválida (use dd/mm/aaaa): 30/02/2026";
    QTest::newRow("--csv with a range")
        << QStringList{"--from", "16/12/2026", "--to", "17/12/2026", "--csv", "x.csv"}
        << "--csv não vale com --from e --to.";
    // The values 0 and 100 lie just outside the allowed 1 to 99, and "abc" is no number at all.
    QTest::newRow("--copies 0") << QStringList{"--print", "--copies", "0"}
                                << "número de cópias inválido (use de 1 a 99): 0";
    QTest::newRow("--copies abc") << QStringList{"--print", "--copies", "abc"}
                                  << "número de cópias inválido (use de 1 a 99): abc";
    QTest::newRow("--copies 100") << QStringList{"--print", "--copies", "100"}
                                  << "número de cópias inválido (use de 1 a 99): 100";
    QTest::newRow("--copies without --print")
        << QStringList{"--copies", "2"} << "--copies só vale com --print.";
    QTest::newRow("a queue after --print is not taken as the queue")
        << QStringList{"--print", "office"}
        << "argumento inesperado: office (a fila vai junto da opção: --print=office)";
    // The option --date needs a value, and the option that follows must not be taken for it.
    QTest::newRow("--print does not take the next option")
        << QStringList{"--date", "--print", "--company", "1"} << "falta o valor da opção --date";
    QTest::newRow("--print= without a queue")
        << QStringList{"--print="}
        << "falta o nome da fila em --print= (use --print para a fila padrão ou --print=FILA).";
    QTest::newRow("--print twice")
        << QStringList{"--print", "--print=office"} << "a opção --print foi dada mais de uma vez.";
}

// Wrong command lines are status 2 with the reason; nothing is made, nothing printed.
void tst_AnteMortemBatch::rangeCommandLineErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir out;
    // The database does not exist, so opening it would end in status 3, as in
    // rangeWithoutItsDatabase(). Status 2 shows that the command line is refused before that.
    const QString missing = out.filePath(QStringLiteral("missing.db"));
    const Result r = runCli(QStringList{QStringLiteral("--sqlite"), missing,
                                        QStringLiteral("--output"), out.filePath("pdf")} +
                            args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QCOMPARE(messages(r.err), QStringList{QStringLiteral("korva-antemortem: ") + message});
    QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("pdf"))));
    // SQLite by default creates a missing file when it opens one, so the file's absence shows that
    // no such open took place.
    QVERIFY(!QFileInfo::exists(missing));
}

// A database that cannot be opened fails every day of the range with the database's own
// message, and nothing is made.
void tst_AnteMortemBatch::rangeWithoutItsDatabase() {
    QTemporaryDir out;
    const QString missing = out.filePath(QStringLiteral("missing.db"));
    const Result r = runCli({"--sqlite", missing, "--from", "16/12/2026", "--to", "19/12/2026",
                             "--output", out.filePath(QStringLiteral("pdf"))});
    QCOMPARE(r.exitCode, 3);
    // The 16th to the 19th are four days, each with a line of its own that ends in the path of the
    // database.
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    for (const QString& line : lines)
        QVERIFY2(line.contains(QStringLiteral(": falhou: ")) && line.endsWith(missing),
                 qPrintable(line));
    QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("pdf"))));
    QVERIFY(!QFileInfo::exists(missing));
}

// A range with --print: each day written is printed, in date order, whichever worker made
// it first; the broken day is named and the others still printed.
void tst_AnteMortemBatch::rangePrintsInDateOrder() {
    PrivateCups cups;
    if (!cups.problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private CUPS server: ") + cups.problem()));
    // Four days with the second one broken leave three to print, and put a failure between days
    // that succeed.
    DemoPlant plant(Backend::SQLite, kDay, 4, 6);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    breakDay17(plant);
    QTemporaryDir out;
    const Result r = runCli(plant.databaseArgs() + QStringList{"--from", "16/12/2026", "--to",
                                                               "19/12/2026", "--output", out.path(),
                                                               "--print=office", "--copies", "2"},
                            cups.environment());
    // The broken day alone decides the status; the prints that went well do not bring it back to
    // 0.
    QCOMPARE(r.exitCode, 3);
    // Each print line comes right after the line of its own day, and the broken day has none.
    QCOMPARE(summary(r.out),
             (QStringList{"16/12/2026: pdf", "16/12/2026: impresso", "17/12/2026: falhou",
                          "18/12/2026: pdf", "18/12/2026: impresso", "19/12/2026: pdf",
                          "19/12/2026: impresso"}));
    const QList<QRegularExpressionMatch> jobs = [&] {
        QList<QRegularExpressionMatch> all;
        auto it = QRegularExpression(QStringLiteral("(\\d\\d/12/2026): Impresso em office: "
                                                    "trabalho (\\d+)"))
                      .globalMatch(r.out);
        while (it.hasNext())
            all << it.next();
        return all;
    }();
    QCOMPARE(jobs.size(), 3);
    // CUPS numbers its jobs from 1, so starting at 0 lets the first job pass the comparison.
    int previous = 0;
    for (const QRegularExpressionMatch& job : jobs) {
        // Job numbers grow with the dates: the paper stack is in date order.
        QVERIFY(job.captured(2).toInt() > previous);
        previous = job.captured(2).toInt();
        const QString printed = cups.printedFile(previous);
        QVERIFY2(!printed.isEmpty(), qPrintable(cups.errorLog()));
        QVERIFY(printed.endsWith(QStringLiteral("-2.pdf")));
        const QDate day = QDate::fromString(job.captured(1), QStringLiteral("dd/MM/yyyy"));
        // Growing numbers alone would not show which document went out under each number, so the
        // bytes are compared with the file in that date's folder.
        QVERIFY(readFile(printed) == readFile(QDir(out.filePath(day.toString(Qt::ISODate)))
                                                  .filePath(QStringLiteral("AnteMortem.pdf"))));
    }
}

// Two ranges of different companies into one folder at the same time: each day's folder ends
// with one range's whole set, never a mix, and nothing half-written.
void tst_AnteMortemBatch::twoRangesAtOnceIntoOneFolder() {
    DemoPlant plant(Backend::SQLite, kDay, 3, 60);
    QVERIFY2(plant.scratch.isValid(), qPrintable(plant.scratch.errorString()));
    QTemporaryDir tmp;
    const QStringList companies{QStringLiteral("0"), QStringLiteral("2")};
    const QStringList names{QStringLiteral("relatorio.pdf"), QStringLiteral("verso.pdf"),
                            QStringLiteral("AnteMortem.pdf")};
    const QStringList days{QStringLiteral("2026-12-16"), QStringLiteral("2026-12-17"),
                           QStringLiteral("2026-12-18")};
    // The runs differ in company and output folder alone, so a file from the shared folder can be
    // compared with one made by a lone run.
    const auto args = [&](const QString& company, const QString& out) {
        return plant.databaseArgs() + QStringList{"--from",     "16/12/2026", "--to",
                                                  "18/12/2026", "--company",  company,
                                                  "--output",   out};
    };
    // These lone runs are the yardstick for the shared folder. The comparison needs the program to
    // write the same bytes whenever it gets the same data.
    QMap<QString, QMap<QString, QList<QByteArray>>> alone; // company, day, files
    for (const QString& company : companies) {
        const QString out = tmp.filePath(QStringLiteral("alone-") + company);
        const Result r = runCli(args(company, out));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        for (const QString& day : days) {
            for (const QString& name : names)
                alone[company][day] << readFile(QDir(out).filePath(day + u'/' + name));
        }
    }
    // If both companies gave the same merged file, the check below could not tell whose set was
    // left. Index 2 is AnteMortem.pdf, from the order of names.
    QVERIFY(alone[companies[0]][days[0]][2] != alone[companies[1]][days[0]][2]);

    const QString shared = tmp.filePath(QStringLiteral("shared"));
    // The shared folder is kept between rounds, so from the second one on both runs replace files
    // that already exist.
    for (int round = 0; round < 3; ++round) {
        QProcess runs[2];
        // start() returns without waiting, so the two programs overlap. runProcess would not do
        // here, since it waits for the first to end.
        for (int i = 0; i < 2; ++i)
            runs[i].start(QStringLiteral(KORVA_ANTEMORTEM_BIN), args(companies[i], shared));
        for (QProcess& p : runs) {
            QVERIFY(p.waitForFinished(120000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        }
        for (const QString& day : days) {
            const QDir folder(QDir(shared).filePath(day));
            // The files are read in the order of names, as for the lone runs, so comparing the
            // lists compares file with file.
            QList<QByteArray> left;
            for (const QString& name : names)
                left << readFile(folder.filePath(name));
            // Either company may finish a day last, and not the same one for each day, so both
            // whole sets are accepted while a blend of the two is not.
            QVERIFY2(left == alone[companies[0]][day] || left == alone[companies[1]][day],
                     qPrintable(
                         QStringLiteral("round %1, %2: the files are mixed").arg(round).arg(day)));
            // The lock file is expected to stay behind, and no other file may. QDir::Hidden is
            // needed to see it, and would also bring up a temporary file with a leading dot.
            QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name),
                     (QStringList{QStringLiteral(".korva.lock"), QStringLiteral("AnteMortem.pdf"),
                                  QStringLiteral("relatorio.pdf"), QStringLiteral("verso.pdf")}));
        }
    }
}

// The guiless main makes a QCoreApplication, so the tests run without a display, as the program
// does under cron.
QTEST_GUILESS_MAIN(tst_AnteMortemBatch)
#include "tst_antemortembatch.moc"
