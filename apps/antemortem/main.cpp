// korva-antemortem: the Ante Mortem report without the desktop client. Opens the database
// the way the host does, runs the report as the form's print button does, writes
// "relatorio.pdf", "verso.pdf" and the merged "AnteMortem.pdf" and prints the merged
// file's path. The form's warnings (no date, no rows) end it with their text on stderr,
// exit status 1 and no file written.
//
// Exit status: 0 done, 1 one of the form's warnings, 2 a wrong command line, 3 any other
// failure (database, report, files).

#include "RowExport.h"

#include <db/Database.h>
#include <db/DbError.h>
#include <db/Dialect.h>
#include <db/Query.h>
#include <platform/Platform.h>
#include <report/ReportError.h>
#include <reports/antemortem/AnteMortemJob.h>
#include <shell/U_KORVA.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlError>

#include <cstdio>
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

QString defaultDemoDatabase() {
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../demo/antemortem-demo.db"));
}

// The connection, as the host opens it: a Qt connection made ready for the library's
// statements by the backend's dialect. The password comes from the environment only.
QSqlDatabase openConnection(const QCommandLineParser& cli, const QCommandLineOption& sqliteOpt,
                            const QCommandLineOption& pgOpt, const QCommandLineOption& userOpt,
                            const QString& name) {
    QSqlDatabase db;
    if (cli.isSet(pgOpt)) {
        const QString server = cli.value(pgOpt);
        QString hostPort = server.section(u'/', 0, 0);
        const QString database = server.section(u'/', 1);
        if (hostPort.isEmpty() || database.isEmpty())
            throw UsageError(
                QStringLiteral("servidor inválido (use host[:porta]/banco): %1").arg(server));
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (hostPort.contains(u':')) {
            bool ok = false;
            const int port = hostPort.section(u':', -1).toInt(&ok);
            if (!ok)
                throw UsageError(QStringLiteral("porta inválida: %1").arg(server));
            db.setPort(port);
            hostPort = hostPort.section(u':', 0, -2);
        }
        db.setHostName(hostPort);
        db.setDatabaseName(database);
        db.setUserName(cli.value(userOpt));
        db.setPassword(qEnvironmentVariable("KORVA_DB_PASSWORD"));
    } else {
        const QString file = cli.isSet(sqliteOpt) ? cli.value(sqliteOpt) : defaultDemoDatabase();
        // Opening a missing file would create an empty database.
        if (!QFileInfo(file).isFile())
            throw std::runtime_error(QStringLiteral("Arquivo de banco de dados não encontrado: %1")
                                         .arg(QDir::toNativeSeparators(file))
                                         .toStdString());
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
    }
    if (!db.open())
        throw std::runtime_error(QStringLiteral("Não foi possível conectar ao banco de dados: %1")
                                     .arg(db.lastError().text())
                                     .toStdString());
    db::Dialect::forConnection(db).prepareConnection(db);
    return db;
}

// The suite's session formats, as the library's connection hook sets them.
void prepareSession(db::Database& database) {
    db::Query q(database);
    q.setSql(database.dialect().statement(db::Stmt::SetNlsParameters));
    q.execSql();
}

QDate parseDate(const QString& text) {
    for (const char* format : {"dd/MM/yyyy", "d/M/yyyy", "yyyy-MM-dd"}) {
        const QDate date = QDate::fromString(text.trimmed(), QLatin1String(format));
        if (date.isValid())
            return date;
    }
    return {};
}

antemortem::Ordering parseOrdering(const QString& text) {
    if (text == QLatin1String("lot") || text == QLatin1String("0"))
        return antemortem::Ordering::LotNumber;
    if (text == QLatin1String("sequence") || text == QLatin1String("1"))
        return antemortem::Ordering::Sequence;
    throw UsageError(QStringLiteral("ordenação inválida (use lot ou sequence): %1").arg(text));
}

int run(const QCommandLineParser& cli, const QList<QCommandLineOption>& o) {
    const QCommandLineOption& sqliteOpt = o.at(0);
    const QCommandLineOption& pgOpt = o.at(1);
    const QCommandLineOption& userOpt = o.at(2);
    const QCommandLineOption& companyOpt = o.at(3);
    const QCommandLineOption& dateOpt = o.at(4);
    const QCommandLineOption& orderOpt = o.at(5);
    const QCommandLineOption& hideOpt = o.at(6);
    const QCommandLineOption& outputOpt = o.at(7);
    const QCommandLineOption& openOpt = o.at(8);
    const QCommandLineOption& csvOpt = o.at(9);
    const QCommandLineOption& jsonOpt = o.at(10);

    if (cli.isSet(pgOpt) && cli.isSet(sqliteOpt))
        throw UsageError(QStringLiteral("use --sqlite ou --pg, não os dois."));
    antemortem::AnteMortemOptions options;
    options.ordering = parseOrdering(cli.value(orderOpt));
    options.hideTravelTime = cli.isSet(hideOpt);
    options.outputFolder = cli.value(outputOpt);
    if (cli.isSet(companyOpt)) {
        bool ok = false;
        options.company = cli.value(companyOpt).toDouble(&ok);
        if (!ok || options.company < 0)
            throw UsageError(QStringLiteral("empresa inválida: %1").arg(cli.value(companyOpt)));
    }

    const QString connectionName = QStringLiteral("korva-antemortem");
    int rc = 0;
    {
        QSqlDatabase connection = openConnection(cli, sqliteOpt, pgOpt, userOpt, connectionName);
        db::Database database(QString::fromLatin1(db::Database::kSharedAlias));
        database.adoptHandle(connection);
        prepareSession(database);

        if (!cli.isSet(companyOpt))
            options.company = shell::EmpresaPadrao().toDouble();
        // An empty or unreadable date is the form's empty date.
        options.slaughterDate = cli.isSet(dateOpt)
                                    ? parseDate(cli.value(dateOpt))
                                    : antemortem::nextSlaughterDate(database, QDate::currentDate());

        antemortem::AnteMortemJob job(database);
        try {
            job.open(options);
        } catch (const AnteMortemWarning& w) {
            printLine(stderr, w.message());
            rc = 1;
        }
        if (rc == 0) {
            job.writePages();
            if (antemortem::mergeComponentNeedsWarning())
                printLine(stderr, QString::fromUtf16(antemortem::kMergeComponentMessage));
            const antemortem::AnteMortemFiles files = job.merge();

            QStringList columns;
            for (const antemortem::ReportColumn& c : antemortem::AnteMortemQuery::columns())
                columns << c.name;
            if (cli.isSet(csvOpt) || cli.isSet(jsonOpt)) {
                const QList<QVariantList> rows = job.query().rows();
                if (cli.isSet(csvOpt))
                    platform::writeFileAtomically(cli.value(csvOpt),
                                                  antemortem::rowsToCsv(columns, rows));
                if (cli.isSet(jsonOpt))
                    platform::writeFileAtomically(cli.value(jsonOpt),
                                                  antemortem::rowsToJson(columns, rows));
            }
            printLine(stdout, QDir::toNativeSeparators(files.merged));
            if (cli.isSet(openOpt))
                shell::AbrirArquivo(files.merged);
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
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QString::fromLatin1(kProgram));

    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral("Gera o Relatório Ante Mortem (relatorio.pdf, verso.pdf e AnteMortem.pdf) "
                       "e mostra o caminho do arquivo unido. Senha do PostgreSQL: variável "
                       "KORVA_DB_PASSWORD."));
    cli.addHelpOption();
    const QList<QCommandLineOption> options = {
        {QStringLiteral("sqlite"),
         QStringLiteral("Arquivo principal do banco SQLite (padrão: o banco de demonstração "
                        "../demo/antemortem-demo.db ao lado do programa)."),
         QStringLiteral("arquivo")},
        {QStringLiteral("pg"), QStringLiteral("Servidor PostgreSQL: host[:porta]/banco."),
         QStringLiteral("servidor")},
        {QStringLiteral("user"), QStringLiteral("Usuário do PostgreSQL."),
         QStringLiteral("usuario")},
        {QStringLiteral("company"),
         QStringLiteral("Empresa; 0 para todas (padrão: a empresa da sessão, ou 0)."),
         QStringLiteral("codigo")},
        {QStringLiteral("date"),
         QStringLiteral("Data de abate dd/mm/aaaa (padrão: a próxima data com lotes a partir "
                        "de hoje)."),
         QStringLiteral("data")},
        {QStringLiteral("order"),
         QStringLiteral("Ordenação: lot (número do lote) ou sequence (sequência de abate)."),
         QStringLiteral("ordem"), QStringLiteral("lot")},
        {QStringLiteral("hide-travel-time"), QStringLiteral("Oculta o tempo de viagem.")},
        {QStringLiteral("output"),
         QStringLiteral("Pasta dos arquivos (padrão: a pasta temporária particular do "
                        "usuário)."),
         QStringLiteral("pasta")},
        {QStringLiteral("open"), QStringLiteral("Abre o AnteMortem.pdf no programa padrão.")},
        {QStringLiteral("csv"), QStringLiteral("Grava também as linhas da consulta em CSV."),
         QStringLiteral("arquivo")},
        {QStringLiteral("json"), QStringLiteral("Grava também as linhas da consulta em JSON."),
         QStringLiteral("arquivo")},
    };
    cli.addOptions(options);
    cli.process(app);
    if (!cli.positionalArguments().isEmpty()) {
        printLine(stderr,
                  QStringLiteral("%1: argumento inesperado: %2")
                      .arg(QString::fromLatin1(kProgram), cli.positionalArguments().first()));
        return 2;
    }

    try {
        return run(cli, options);
    } catch (const UsageError& e) {
        printLine(stderr, QString::fromLatin1(kProgram) + QStringLiteral(": ") +
                              QString::fromUtf8(e.what()));
        return 2;
    } catch (const db::DbError& e) {
        printLine(stderr, QString::fromLatin1(kProgram) + QStringLiteral(": ") + e.message());
        return 3;
    } catch (const report::ReportError& e) {
        printLine(stderr, QString::fromLatin1(kProgram) + QStringLiteral(": ") + e.message());
        return 3;
    } catch (const std::exception& e) {
        printLine(stderr, QString::fromLatin1(kProgram) + QStringLiteral(": ") +
                              QString::fromUtf8(e.what()));
        return 3;
    }
}
