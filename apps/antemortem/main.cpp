// korva-antemortem: the Ante Mortem report without the desktop client. Opens the database
// the way the host does, runs the report as the form's print button does, writes
// "relatorio.pdf", "verso.pdf" and the merged "AnteMortem.pdf" and prints the merged
// file's path. The form's warnings (no date, no rows) end it with their text on stderr,
// exit status 1 and no file written.
//
// Exit status: 0 done, 1 one of the form's warnings, 2 a wrong command line, 3 any other
// failure (database, report, files).

#include "RowExport.h"

#include <db/Connection.h>
#include <db/Database.h>
#include <db/DbError.h>
#include <db/Dialect.h>
#include <db/Query.h>
#include <db/ServerAddress.h>
#include <db/SqliteSession.h>
#include <platform/CommandLine.h>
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
using antemortem::AnteMortemWarning;

namespace {

const char* const kProgram = "korva-antemortem";

class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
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

    QList<QCommandLineOption> all() const {
        return {sqlite, pg, user, company, date, order, hideTravelTime, output, open, csv, json};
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

int run(const QCommandLineParser& cli, const Options& o) {
    if (cli.isSet(o.pg) && cli.isSet(o.sqlite))
        throw UsageError(QStringLiteral("use --sqlite ou --pg, não os dois."));
    // An option given twice is a typo more often than a choice of the last one.
    for (const QCommandLineOption& option : o.all()) {
        if (!option.valueName().isEmpty() && cli.values(option).size() > 1)
            throw UsageError(QStringLiteral("a opção --%1 foi dada mais de uma vez.")
                                 .arg(option.names().first()));
    }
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

    checkDistinctOutputs(
        cli, o, options.outputFolder.isEmpty() ? platform::privateTempDir() : options.outputFolder);

    const QString connectionName = QStringLiteral("korva-antemortem");
    int rc = 0;
    {
        QSqlDatabase connection =
            db::openConnection(connectionParams(cli, o.sqlite, o.pg, o.user), connectionName);
        db::Database database(QString::fromLatin1(db::Database::kSharedAlias));
        database.adoptHandle(connection);
        prepareSession(database);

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
        database.releaseHandle();
        connection.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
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
    // A wrong command line is status 2, never the "nothing to print" status.
    if (!cli.parse(QCoreApplication::arguments())) {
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
        printLine(stderr, QStringLiteral("%1: argumento inesperado: %2")
                              .arg(program, cli.positionalArguments().first()));
        return 2;
    }

    try {
        return run(cli, options);
    } catch (const UsageError& e) {
        printLine(stderr, program + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return 2;
    } catch (const korva::Error& e) {
        printLine(stderr, program + QStringLiteral(": ") + e.message());
        return 3;
    } catch (const std::exception& e) {
        printLine(stderr, program + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return 3;
    }
}
