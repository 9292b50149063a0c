// korva-antemortem: the Ante Mortem report without the desktop client. Opens the database
// the way the host does, runs the report as the form's print button does, writes
// "relatorio.pdf", "verso.pdf" and the merged "AnteMortem.pdf" and prints the merged
// file's path. The form's warnings (no date, no rows) end it with their text on stderr,
// exit status 1 and no file written.
//
// With --print the merged file then goes to a CUPS queue (Printing.h); with --from and --to
// a range of days is made, each in its own folder (Range.h); --list-printers lists the queues.
//
// Exit status: 0 done, 1 one of the form's warnings, 2 a wrong command line, 3 any other
// failure (database, report, files, printing).

#include "Printing.h"
#include "Range.h"
#include "RowExport.h"

#include <db/Connection.h>
#include <db/Database.h>
#include <db/DbError.h>
#include <db/Dialect.h>
#include <db/Query.h>
#include <db/ServerAddress.h>
#include <db/SqliteSession.h>
#include <platform/CommandLine.h>
#include <platform/Error.h>
#include <platform/Files.h>
#include <platform/Platform.h>
#include <platform/ResourceLimits.h>
#include <report/ReportError.h>
#include <reports/antemortem/AnteMortemJob.h>
#include <shell/DeploymentSettings.h>
#include <shell/U_KORVA.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>

#include <cstdio>
#include <memory>
#include <stdexcept>

using namespace korva;
namespace cmd = korva::antemortem::cli;
using antemortem::AnteMortemWarning;

namespace {

const char* const kProgram = "korva-antemortem";

// A wrong command line (exit status 2).
class UsageError : public Error {
public:
    explicit UsageError(const QString& message)
        : Error(message) {}
};

void printLine(FILE* stream, const QString& text) {
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

// The demo database beside the program in a build tree (run-demo.sh makes it there); an
// installed program has none.
QString demoDatabaseBesideTheProgram() {
    const QString file = QDir(QCoreApplication::applicationDirPath())
                             .absoluteFilePath(QStringLiteral("../demo/antemortem-demo.db"));
    return QFileInfo(file).isFile() ? file : QString();
}

// The database the command line names; without --sqlite or --pg, the deployment settings'
// (the usual way on a plant's server and from cron), or else the demo database of a build
// tree. The PostgreSQL password comes from the environment or the settings file only.
db::ConnectionParams connectionParams(const QCommandLineParser& cli,
                                      const QCommandLineOption& sqliteOpt,
                                      const QCommandLineOption& pgOpt,
                                      const QCommandLineOption& userOpt) {
    db::ConnectionParams params;
    if (cli.isSet(sqliteOpt)) {
        params.server = cli.value(sqliteOpt);
        return params;
    }
    const shell::DeploymentSettings settings = shell::DeploymentSettings::load();
    if (cli.isSet(pgOpt)) {
        QString error;
        if (!db::parseServerAddress(cli.value(pgOpt), &error))
            throw UsageError(
                QStringLiteral("servidor inválido (use %1): %2: %3")
                    .arg(QString::fromUtf16(db::kServerAddressForms), cli.value(pgOpt), error));
        settings.check();
        params.driver = QStringLiteral("QPSQL");
        params.server = cli.value(pgOpt);
        params.user = cli.isSet(userOpt) ? cli.value(userOpt) : settings.userName;
        params.password = settings.password;
        return params;
    }
    if (!settings.serverName.isEmpty() || !settings.problem.isEmpty()) {
        settings.check();
        if (!settings.driver.isEmpty())
            params.driver = settings.driver;
        params.server = settings.serverName;
        params.user = cli.isSet(userOpt) ? cli.value(userOpt) : settings.userName;
        params.password = settings.password;
        return params;
    }
    params.server = demoDatabaseBesideTheProgram();
    if (params.server.isEmpty())
        throw UsageError(QStringLiteral(
            "nenhum banco de dados informado: use --sqlite ARQUIVO ou --pg SERVIDOR, ou "
            "configure a seção [database] (driver, server, user, password) de "
            "~/.config/korva/antemortem.conf ou /etc/korva/antemortem.conf (man "
            "korva-antemortem)."));
    return params;
}

// The suite's session formats, as the library's connection hook sets them.
void prepareSession(db::Database& database) {
    db::Query q(database);
    q.setSql(database.dialect().statement(db::Stmt::SetNlsParameters));
    q.execSql();
}

// A slaughter date as dd/mm/yyyy (one-digit day and month allowed); a null date for any
// other text. An empty text is the form's empty date, which the caller tells apart.
QDate parseDate(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    const QRegularExpressionMatch m = shape.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
}

// A company code: a whole number from 0 (all companies) up; nothing else is a code.
double parseCompany(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    if (!digits.match(text.trimmed()).hasMatch())
        throw UsageError(QStringLiteral("empresa inválida (use um número inteiro de 0 em "
                                        "diante): %1")
                             .arg(text));
    return text.trimmed().toDouble();
}

antemortem::Ordering parseOrdering(const QString& text) {
    if (text == QLatin1String("lot") || text == QLatin1String("0"))
        return antemortem::Ordering::LotNumber;
    if (text == QLatin1String("sequence") || text == QLatin1String("1"))
        return antemortem::Ordering::Sequence;
    throw UsageError(QStringLiteral("ordenação inválida (use lot ou sequence): %1").arg(text));
}

// The program's options, by name.
struct Options {
    QCommandLineOption sqlite{
        QStringLiteral("sqlite"),
        QStringLiteral("Arquivo principal do banco SQLite (padrão: o banco da configuração, "
                       "veja man korva-antemortem)."),
        QStringLiteral("arquivo")};
    QCommandLineOption pg{
        QStringLiteral("pg"),
        QStringLiteral("Servidor PostgreSQL: %1.").arg(QString::fromUtf16(db::kServerAddressForms)),
        QStringLiteral("servidor")};
    QCommandLineOption user{QStringLiteral("user"),
                            QStringLiteral("Usuário do PostgreSQL (padrão: o da configuração)."),
                            QStringLiteral("usuario")};
    QCommandLineOption company{
        QStringLiteral("company"),
        QStringLiteral("Empresa; 0 para todas (padrão: a empresa da sessão, ou 0)."),
        QStringLiteral("codigo")};
    QCommandLineOption date{QStringLiteral("date"),
                            QStringLiteral("Data de abate dd/mm/aaaa (padrão: a próxima data "
                                           "com lotes a partir de hoje)."),
                            QStringLiteral("data")};
    QCommandLineOption order{
        QStringLiteral("order"),
        QStringLiteral("Ordenação: lot (número do lote) ou sequence (sequência de abate)."),
        QStringLiteral("ordem"), QStringLiteral("lot")};
    QCommandLineOption hideTravelTime{QStringLiteral("hide-travel-time"),
                                      QStringLiteral("Oculta o tempo de viagem.")};
    QCommandLineOption output{
        QStringLiteral("output"),
        QStringLiteral("Pasta dos arquivos (padrão: a pasta temporária particular do usuário)."),
        QStringLiteral("pasta")};
    QCommandLineOption open{QStringLiteral("open"),
                            QStringLiteral("Abre o AnteMortem.pdf no programa padrão.")};
    QCommandLineOption csv{QStringLiteral("csv"),
                           QStringLiteral("Grava também as linhas da consulta em CSV."),
                           QStringLiteral("arquivo")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("Grava também as linhas da consulta em JSON."),
                            QStringLiteral("arquivo")};
    // Taken out of the arguments before the parser sees them (--print=FILA); here for --help.
    QCommandLineOption print{QStringLiteral("print"),
                             QStringLiteral("Imprime o AnteMortem.pdf na fila padrão do CUPS; "
                                            "--print=FILA imprime na fila FILA.")};
    QCommandLineOption copies{
        QStringLiteral("copies"),
        QStringLiteral("Número de cópias com --print, de 1 a 99 (padrão: 1)."),
        QStringLiteral("n")};
    QCommandLineOption listPrinters{QStringLiteral("list-printers"),
                                    QStringLiteral("Lista as filas de impressão (a padrão marcada) "
                                                   "e termina.")};
    QCommandLineOption from{QStringLiteral("from"),
                            QStringLiteral("Primeiro dia de um intervalo dd/mm/aaaa (com --to): "
                                           "cada dia com lotes na sua pasta aaaa-mm-dd."),
                            QStringLiteral("data")};
    QCommandLineOption to{QStringLiteral("to"),
                          QStringLiteral("Último dia do intervalo dd/mm/aaaa (com --from)."),
                          QStringLiteral("data")};
    QCommandLineOption force{QStringLiteral("force"),
                             QStringLiteral("Aceita um intervalo de mais de 366 dias.")};
    // A worker of a range (Range.h): the days come on the standard input.
    QCommandLineOption rangeWorker = [] {
        QCommandLineOption o(QStringLiteral("range-worker"), QStringLiteral("Uso interno."));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        return o;
    }();

    QList<QCommandLineOption> all() const {
        return {sqlite,         pg,           user, company, date,  order,
                hideTravelTime, output,       open, csv,     json,  print,
                copies,         listPrinters, from, to,      force, rangeWorker};
    }
};

// Where a file will be, as one text per file whatever the path's spelling (links of the folder
// resolved, "." and ".." folded): its folder's real path when the folder exists, then its name.
QString fileIdentity(const QString& path) {
    const QFileInfo info(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

// The files one run writes are distinct: an export over a report file, two exports at one
// path or an export over the database would lose what the other wrote.
void checkDistinctOutputs(const QCommandLineParser& cli, const Options& o,
                          const QString& reportFolder) {
    QList<std::pair<QString, QString>> taken; // identity, what it is
    const QDir folder(reportFolder);
    for (const char16_t* name :
         {antemortem::kFrontFileName, antemortem::kBackFileName, antemortem::kMergedFileName}) {
        const QString file = QString::fromUtf16(name);
        taken.append({fileIdentity(folder.filePath(file)),
                      QStringLiteral("o arquivo %1 do relatório").arg(file)});
    }
    if (cli.isSet(o.sqlite)) {
        const QString main = cli.value(o.sqlite);
        taken.append({fileIdentity(main), QStringLiteral("o banco de dados")});
        for (const QString& schema : db::sqlite::schemaNames())
            taken.append({fileIdentity(db::sqlite::schemaFile(main, schema)),
                          QStringLiteral("um arquivo do banco de dados")});
    }
    for (const QCommandLineOption* option : {&o.csv, &o.json}) {
        if (!cli.isSet(*option))
            continue;
        const QString name = QStringLiteral("--") + option->names().first();
        const QString identity = fileIdentity(cli.value(*option));
        for (const auto& [other, what] : taken) {
            if (other == identity)
                throw UsageError(QStringLiteral("%1 não pode ser gravado em %2 (%3).")
                                     .arg(name, cli.value(*option), what));
        }
        taken.append({identity, QStringLiteral("o arquivo de %1").arg(name)});
    }
}

// The merged file of a run to the queue; the status of the run after it.
int printMerged(const antemortem::AnteMortemJob& job, const cmd::PrintRequest& print,
                const QDate& day) {
    try {
        const cmd::PrintedJob printed =
            cmd::printPdf(print, job.viewerCopy(),
                          QStringLiteral("Relatório Ante Mortem %1")
                              .arg(day.toString(QStringLiteral("dd/MM/yyyy"))));
        printLine(stdout, cmd::printedLine(printed));
        return 0;
    } catch (const cmd::PrintError& e) {
        printLine(stderr, QString::fromLatin1(kProgram) + QStringLiteral(": ") + e.message());
        return 3;
    }
}

QDate requiredDate(const QCommandLineParser& cli, const QCommandLineOption& option) {
    const QDate day = parseDate(cli.value(option));
    if (!day.isValid())
        throw UsageError(
            QStringLiteral("data inválida (use dd/mm/aaaa): %1").arg(cli.value(option)));
    return day;
}

// --from and --to: the range's checks, then the range made by workers (Range.h).
int runDays(const QCommandLineParser& cli, const Options& o, const cmd::PrintRequest& print,
            const antemortem::AnteMortemOptions& options) {
    if (!cli.isSet(o.from) || !cli.isSet(o.to))
        throw UsageError(QStringLiteral("use --from e --to juntos."));
    if (cli.isSet(o.date))
        throw UsageError(QStringLiteral("use --date ou --from e --to, não os dois."));
    for (const QCommandLineOption* option : {&o.csv, &o.json, &o.open}) {
        if (cli.isSet(*option))
            throw UsageError(
                QStringLiteral("--%1 não vale com --from e --to.").arg(option->names().first()));
    }
    cmd::RangeRequest request;
    request.from = requiredDate(cli, o.from);
    request.to = requiredDate(cli, o.to);
    if (request.to < request.from)
        throw UsageError(QStringLiteral("o fim do intervalo (--to %1) vem antes do início (--from "
                                        "%2).")
                             .arg(cli.value(o.to), cli.value(o.from)));
    const qint64 days = request.from.daysTo(request.to) + 1;
    if (days > cmd::kLongestRangeDays && !cli.isSet(o.force))
        throw UsageError(QStringLiteral("o intervalo tem %1 dias, mais de %2: confirme com "
                                        "--force.")
                             .arg(days)
                             .arg(cmd::kLongestRangeDays));
    // The database named as for one day (a bad address is the command line's error here,
    // not each day's); the workers open it.
    connectionParams(cli, o.sqlite, o.pg, o.user);
    request.outputFolder = options.outputFolder.isEmpty()
                               ? platform::Folder::openPrivate().path()
                               : QDir::current().absoluteFilePath(options.outputFolder);
    for (const QCommandLineOption* option : {&o.sqlite, &o.pg, &o.user, &o.company, &o.order}) {
        if (cli.isSet(*option))
            request.workerArguments
                << QStringLiteral("--%1=%2").arg(option->names().first(), cli.value(*option));
    }
    if (cli.isSet(o.hideTravelTime))
        request.workerArguments << QStringLiteral("--hide-travel-time");
    request.workerArguments << QStringLiteral("--output=") + request.outputFolder
                            << QStringLiteral("--range-worker");
    request.print = print;
    return cmd::runRange(request);
}

// The program's session lent to the library as the shared database. It ends with this
// object on every path, a failure included; the database, declared after it, lets it go first.
struct ProgramSession {
    ProgramSession(const QCommandLineParser& cli, const Options& o)
        : connection(connectionParams(cli, o.sqlite, o.pg, o.user),
                     QStringLiteral("korva-antemortem"))
        , database(QString::fromLatin1(db::Database::kSharedAlias)) {
        database.adoptHandle(connection.connection());
        prepareSession(database);
    }
    db::ScopedConnection connection;
    db::Database database;
};

// A range's worker: its own session, then the days of its standard input.
int runWorker(const QCommandLineParser& cli, const Options& o,
              antemortem::AnteMortemOptions options) {
    ProgramSession session(cli, o);
    if (!cli.isSet(o.company))
        options.company = shell::EmpresaPadrao().toDouble();
    return cmd::runRangeWorker(session.database, options);
}

int run(const QCommandLineParser& cli, const Options& o, const cmd::PrintRequest& print) {
    if (cli.isSet(o.pg) && cli.isSet(o.sqlite))
        throw UsageError(QStringLiteral("use --sqlite ou --pg, não os dois."));
    // An option given twice is a typo more often than a choice of the last one.
    for (const QCommandLineOption& option : o.all()) {
        if (!option.valueName().isEmpty() && cli.values(option).size() > 1)
            throw UsageError(QStringLiteral("a opção --%1 foi dada mais de uma vez.")
                                 .arg(option.names().first()));
    }
    if (cli.isSet(o.listPrinters)) {
        for (const QString& line : cmd::printerList())
            printLine(stdout, line);
        return 0;
    }
    if (cli.isSet(o.copies) && !print.wanted)
        throw UsageError(QStringLiteral("--copies só vale com --print."));
    if (cli.isSet(o.copies) && cmd::parseCopies(cli.value(o.copies)) == 0)
        throw UsageError(QStringLiteral("número de cópias inválido (use de 1 a 99): %1")
                             .arg(cli.value(o.copies)));
    antemortem::AnteMortemOptions options;
    options.ordering = parseOrdering(cli.value(o.order));
    options.hideTravelTime = cli.isSet(o.hideTravelTime);
    options.outputFolder = cli.value(o.output);
    if (cli.isSet(o.company))
        options.company = parseCompany(cli.value(o.company));
    // An empty --date is the form's empty date; any other text must be a real day.
    QDate requestedDate;
    if (cli.isSet(o.date) && !cli.value(o.date).trimmed().isEmpty()) {
        requestedDate = parseDate(cli.value(o.date));
        if (!requestedDate.isValid())
            throw UsageError(
                QStringLiteral("data inválida (use dd/mm/aaaa): %1").arg(cli.value(o.date)));
    }
    if (cli.isSet(o.rangeWorker))
        return runWorker(cli, o, options);
    if (cli.isSet(o.from) || cli.isSet(o.to))
        return runDays(cli, o, print, options);

    checkDistinctOutputs(
        cli, o, options.outputFolder.isEmpty() ? platform::privateTempDir() : options.outputFolder);

    int rc = 0;
    {
        // The session ends with this block on every path; the job, declared after it, lets
        // it go first.
        ProgramSession session(cli, o);
        db::Database& database = session.database;

        if (!cli.isSet(o.company))
            options.company = shell::EmpresaPadrao().toDouble();
        options.slaughterDate = cli.isSet(o.date)
                                    ? requestedDate
                                    : antemortem::nextSlaughterDate(database, QDate::currentDate());

        antemortem::AnteMortemJob job(database);
        try {
            job.open(options);
        } catch (const AnteMortemWarning& w) {
            printLine(stderr, w.message());
            rc = 1;
        }
        if (rc == 0) {
            // Exports that could not be written stop the run before anything is written.
            // One in the report's folder is checked with the report's files, once the run
            // has made that folder.
            const QString reportFolder =
                fileIdentity(QDir(options.outputFolder.isEmpty() ? platform::privateTempDir()
                                                                 : options.outputFolder)
                                 .filePath(QStringLiteral("x")));
            for (const QCommandLineOption* option : {&o.csv, &o.json}) {
                if (cli.isSet(*option) && QFileInfo(fileIdentity(cli.value(*option))).path() !=
                                              QFileInfo(reportFolder).path())
                    platform::checkWritable(cli.value(*option));
            }
            job.renderPages();
            // The rows' files are written with the report's, as one set: runs that share
            // them never leave the rows of one beside the pages of another.
            if (cli.isSet(o.csv) || cli.isSet(o.json)) {
                QStringList columns;
                for (const antemortem::ReportColumn& c : antemortem::AnteMortemQuery::columns())
                    columns << c.name;
                const QList<QVariantList> rows = job.query().rows();
                if (cli.isSet(o.csv))
                    job.addFile(cli.value(o.csv), antemortem::rowsToCsv(columns, rows));
                if (cli.isSet(o.json))
                    job.addFile(cli.value(o.json), antemortem::rowsToJson(columns, rows));
            }
            // A session the server ended while the rows were read is an error before
            // anything is written.
            job.query().close();
            const antemortem::AnteMortemFiles files = job.publish();
            printLine(stdout, QDir::toNativeSeparators(files.merged));
            if (print.wanted)
                rc = printMerged(job, print, options.slaughterDate);
            if (cli.isSet(o.open)) {
                const QString copy = job.viewerCopy();
                if (!platform::openWithDesktop(copy)) {
                    printLine(stderr,
                              QStringLiteral("%1: o relatório foi gravado, mas não foi possível "
                                             "abri-lo: nenhum programa respondeu (%2). Defina "
                                             "KORVA_OPEN_COMMAND com o programa que abre PDF.")
                                  .arg(QString::fromLatin1(kProgram),
                                       qEnvironmentVariableIsEmpty("KORVA_OPEN_COMMAND")
                                           ? QStringLiteral("o visualizador da área de trabalho")
                                           : qEnvironmentVariable("KORVA_OPEN_COMMAND")));
                    rc = 3;
                }
            }
        }
        job.query().close();
    }
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    // The program draws no window: the report only needs fonts, which the off-screen
    // platform gives without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (const int bad = platform::firstNonUtf8Argument(argc, argv)) {
        std::fprintf(stderr,
                     "%s: o argumento %d não é um texto UTF-8 válido; nomes de arquivo e de pasta "
                     "precisam estar em UTF-8.\n",
                     kProgram, bad);
        return 2;
    }
    // Before anything is loaded: a memory limit too small for a run is refused with its
    // remedy, and a write past the file-size limit fails with a message instead of a kill.
    if (const int status = platform::refuseLowMemoryLimits(kProgram))
        return status;
    platform::catchFileSizeSignal();
    platform::prepareRuntimeFolder();
    auto startGuard = std::make_unique<platform::PlatformStartGuard>(kProgram);
    QGuiApplication app(argc, argv);
    startGuard.reset();
    QGuiApplication::setApplicationName(QString::fromLatin1(kProgram));

    platform::useQtTextsInPortuguese();
    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral("Gera o Relatório Ante Mortem (relatorio.pdf, verso.pdf e AnteMortem.pdf) "
                       "e mostra o caminho do arquivo unido. Senha do PostgreSQL: variável "
                       "KORVA_DB_PASSWORD ou o arquivo de configuração (man "
                       "korva-antemortem).\nSaída: 0 gerado; 1 nada a imprimir (aviso do "
                       "formulário); 2 linha de comando inválida; 3 qualquer outro erro."));
    const QCommandLineOption help = cli.addHelpOption();
    const Options options;
    cli.addOptions(options.all());
    const QString program = QString::fromLatin1(kProgram);
    // --print and --print=FILA are taken out first: the parser has no option with a value
    // that may be left out.
    cmd::PrintRequest print;
    QString printError;
    const QStringList arguments =
        cmd::takePrintOption(QCoreApplication::arguments(), print, printError);
    if (!printError.isEmpty()) {
        printLine(stderr, program + QStringLiteral(": ") + printError);
        return 2;
    }
    // A wrong command line is status 2, never the "nothing to print" status.
    if (!cli.parse(arguments)) {
        printLine(stderr, program + QStringLiteral(": ") + platform::commandLineErrorText(cli));
        return 2;
    }
    if (const QString option = platform::optionWithoutItsValue(cli, options.all());
        !option.isEmpty()) {
        printLine(stderr, program + QStringLiteral(": falta o valor da opção ") + option);
        return 2;
    }
    if (cli.isSet(help))
        cli.showHelp(0);
    if (!cli.positionalArguments().isEmpty()) {
        // "--print FILA": the queue goes with the option, never as the next argument.
        printLine(stderr, QStringLiteral("%1: argumento inesperado: %2%3")
                              .arg(program, cli.positionalArguments().first(),
                                   print.wanted ? QStringLiteral(" (a fila vai junto da opção: "
                                                                 "--print=%1)")
                                                      .arg(cli.positionalArguments().first())
                                                : QString()));
        return 2;
    }

    try {
        if (cli.isSet(options.copies))
            print.copies = cmd::parseCopies(cli.value(options.copies));
        return run(cli, options, print);
    } catch (const UsageError& e) {
        printLine(stderr, program + QStringLiteral(": ") + e.message());
        return 2;
    } catch (const korva::Error& e) {
        printLine(stderr, program + QStringLiteral(": ") + e.message());
        return 3;
    } catch (const std::exception& e) {
        printLine(stderr, program + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return 3;
    }
}
