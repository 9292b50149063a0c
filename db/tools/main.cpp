// korva-demo-db: creates the suite's schema and a demo plant on SQLite or PostgreSQL.
//
//   korva-demo-db --sqlite FILE [options]
//   korva-demo-db --pg host:port/dbname --user U [--password-env VAR] [options]
//                 (or --pg /socket/folder[:port]/dbname: through the server's Unix socket)
//
// Options: --days N, --lots-per-day N, --seed S, --first-day yyyy-MM-dd, --force.

#include "DbSchema.h"
#include "DemoData.h"

#include <db/Connection.h>
#include <db/ServerAddress.h>
#include <db/SqliteSession.h>
#include <platform/Platform.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <exception>
#include <optional>
#include <stdexcept>

namespace {

using korva::dbtools::DemoOptions;

// Throws instead of exiting, so an error found at any depth ends in the handler in main, which
// prints it and returns 1. Being noreturn, it lets callers go on after a failed check without an
// else branch.
[[noreturn]] void usageError(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// An absent option gives the fallback, which is not checked against min. With min 1, "0", "abc"
// and a number too large for an int are all refused with the same message.
int intOption(const QCommandLineParser& p, const QString& name, int fallback, int min) {
    if (!p.isSet(name))
        return fallback;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min)
        usageError(QStringLiteral("--%1 pede um número inteiro a partir de %2").arg(name).arg(min));
    return v;
}

DemoOptions demoOptions(const QCommandLineParser& p) {
    // Starts from the defaults in DemoOptions and passes them as fallbacks, so an option left out
    // keeps its default.
    DemoOptions o;
    o.days = intOption(p, QStringLiteral("days"), o.days, 1);
    o.lotsPerDay = intOption(p, QStringLiteral("lots-per-day"), o.lotsPerDay, 1);
    if (p.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        // toUInt() fails for a sign or an overflow: both -1 and 4294967296 clear ok.
        o.seed = p.value(QStringLiteral("seed")).toUInt(&ok);
        if (!ok)
            usageError(QStringLiteral("--seed pede um número inteiro de 0 a 4294967295"));
    }
    if (p.isSet(QStringLiteral("first-day"))) {
        // A well-formed text that names no real day, such as 2026-02-30, also gives an invalid
        // date and is refused below.
        o.firstDay = QDate::fromString(p.value(QStringLiteral("first-day")), Qt::ISODate);
        if (!o.firstDay.isValid())
            usageError(QStringLiteral("--first-day pede uma data aaaa-mm-dd"));
    }
    return o;
}

// The main file and its schema files.
QStringList sqliteFiles(const QString& file) {
    QStringList files{file};
    for (const QString& schema : korva::db::sqlite::schemaNames())
        files << korva::db::sqlite::schemaFile(file, schema);
    return files;
}

// Best effort: results are ignored, because this runs while another error is on its way to the
// user and some of the files may never have been made.
void removeSqliteFiles(const QString& file) {
    for (const QString& f : sqliteFiles(file))
        QFile::remove(f);
}

// Makes room for a new SQLite database: its files are removed with --force, refused without.
void clearSqliteFiles(const QString& file, bool force) {
    // Without --force the first file found ends the run before any is removed, so a refused
    // database stays whole.
    for (const QString& f : sqliteFiles(file)) {
        // A dangling link counts as present: SQLite would create the file it points to.
        if (!QFile::exists(f) && !QFileInfo(f).isSymLink())
            continue;
        if (!force)
            usageError(QStringLiteral("%1 já existe; use --force para substituir o banco").arg(f));
        if (!QFile::remove(f))
            usageError(QStringLiteral("não foi possível apagar %1").arg(f));
    }
}

// What the command line names; the session itself is opened as everywhere else
// (korva::db::openConnection), with its messages.
korva::db::ConnectionParams connectionParams(const QCommandLineParser& p) {
    // Not a pure reading of the options: the SQLite branch also deletes the old files under
    // --force. That branch leaves params.driver at its default, QSQLITE.
    korva::db::ConnectionParams params;
    if (p.isSet(QStringLiteral("sqlite"))) {
        params.server = p.value(QStringLiteral("sqlite"));
        clearSqliteFiles(params.server, p.isSet(QStringLiteral("force")));
        return params;
    }
    const QString target = p.value(QStringLiteral("pg"));
    QString error;
    // Only the verdict is used here; openConnection parses the same text again. Checking it now
    // gives a message that names the option.
    if (!korva::db::parseServerAddress(target, &error))
        usageError(QStringLiteral("--pg pede %1: %2")
                       .arg(QString::fromUtf16(korva::db::kServerAddressForms), error));
    const QString user = p.value(QStringLiteral("user"));
    if (user.isEmpty())
        usageError(QStringLiteral("--pg pede --user"));
    params.driver = QStringLiteral("QPSQL");
    params.server = target;
    params.user = user;
    const QString passwordEnv = p.value(QStringLiteral("password-env"));
    // The option carries the name of a variable, which keeps the password itself out of the
    // argument list. An unset variable is an error, but one set to nothing gives an empty
    // password.
    if (!passwordEnv.isEmpty()) {
        if (!qEnvironmentVariableIsSet(passwordEnv.toLocal8Bit().constData()))
            usageError(
                QStringLiteral("a variável de ambiente %1 não está definida").arg(passwordEnv));
        params.password = qEnvironmentVariable(passwordEnv.toLocal8Bit().constData());
    }
    return params;
}

// Returns the first column of the first row as text; a null comes back as an empty string. The
// query ends with the call, so none is left open when the session closes.
QString scalar(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        usageError(QStringLiteral("não foi possível ler o resumo: %1").arg(q.lastError().text()));
    return q.value(0).toString();
}

int run(const QCommandLineParser& p) {
    const bool sqlite = p.isSet(QStringLiteral("sqlite"));
    const bool pg = p.isSet(QStringLiteral("pg"));
    // Equal means both or neither were given; exactly one must be.
    if (sqlite == pg)
        usageError(QStringLiteral("informe --sqlite ARQUIVO ou --pg host:porta/banco"));
    // Must come before connectionParams: with --sqlite and --force that call deletes files, so a
    // bad --days or --seed has to be found first.
    const DemoOptions options = demoOptions(p);
    const bool force = p.isSet(QStringLiteral("force"));

    // Computed before anything is made: a database refused here is left as it is.
    const korva::db::ConnectionParams params = connectionParams(p);
    // Declared outside the try so the summary can still use it, and optional so the handler can
    // end the session early.
    std::optional<korva::db::ScopedConnection> session;
    // connectionParams stays outside this block: its refusal of an existing file would otherwise
    // reach the handler, which deletes the files.
    try {
        session.emplace(params, QStringLiteral("korva-demo-db"), korva::db::SqliteFile::Create);
        // SQLite needs no such step, since its old files were removed in connectionParams.
        if (pg && force)
            korva::dbtools::dropSchema(session->connection());
        korva::dbtools::installSchema(session->connection());
        korva::dbtools::generateDemoData(session->connection(), options);
    } catch (...) {
        // A half-made SQLite database would only block the next run.
        if (sqlite) {
            // The session goes first: it holds the files open, and Windows does not delete an open
            // file.
            session.reset();
            removeSqliteFiles(p.value(QStringLiteral("sqlite")));
        }
        throw;
    }
    // Past the try on purpose of the handler's deletion: a failure while reading the summary
    // leaves the finished database in place.
    QSqlDatabase& db = session->connection();

    // The first arg() call fills %1 to %6 in one pass and takes strings only, so the numeric seed
    // gets its own call, which fills the remaining %7.
    QTextStream(stdout)
        << QStringLiteral("%1: %2 empresas, %3 lotes em %4 dias (%5 a %6), "
                          "semente %7\n")
               .arg(sqlite ? p.value(QStringLiteral("sqlite")) : p.value(QStringLiteral("pg")),
                    scalar(db, QStringLiteral("select count(*) from korva_fis.empresa")),
                    scalar(db, QStringLiteral("select count(*) from korva_pec.lote_abate")),
                    scalar(db, QStringLiteral("select count(distinct data) from "
                                              "korva_pec.lote_abate")),
                    scalar(db, QStringLiteral("select min(data) from korva_pec.lote_abate")),
                    scalar(db, QStringLiteral("select max(data) from korva_pec.lote_abate")))
               .arg(options.seed);
    return 0;
}

} // namespace

// Exit codes: 0 for success or help, 1 for an error thrown by run, 2 for a command line the parser
// cannot take. Giving both --sqlite and --pg is found in run, so it returns 1.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korva-demo-db"));

    korva::platform::useQtTextsInPortuguese();
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Cria os esquemas do sistema e os preenche com um frigorífico de demonstração."));
    p.addHelpOption();
    // The defaults quoted in these descriptions are plain text; the values applied come from
    // DemoOptions, so the two have to be changed together.
    p.addOptions({
        {QStringLiteral("sqlite"),
         QStringLiteral("Arquivo principal do SQLite (os arquivos dos esquemas ficam ao lado)."),
         QStringLiteral("arquivo")},
        {QStringLiteral("pg"),
         QStringLiteral("Banco PostgreSQL: %1.")
             .arg(QString::fromUtf16(korva::db::kServerAddressForms)),
         QStringLiteral("servidor")},
        {QStringLiteral("user"), QStringLiteral("Usuário do PostgreSQL."),
         QStringLiteral("usuario")},
        {QStringLiteral("password-env"),
         QStringLiteral("Variável de ambiente com a senha do PostgreSQL."),
         QStringLiteral("variavel")},
        {QStringLiteral("days"), QStringLiteral("Dias de abate (padrão 5)."), QStringLiteral("n")},
        {QStringLiteral("lots-per-day"), QStringLiteral("Lotes por dia (padrão 60)."),
         QStringLiteral("n")},
        {QStringLiteral("seed"), QStringLiteral("Semente dos dados (padrão 20261215)."),
         QStringLiteral("s")},
        {QStringLiteral("first-day"), QStringLiteral("Primeiro dia de abate (padrão: amanhã)."),
         QStringLiteral("aaaa-mm-dd")},
        {QStringLiteral("force"),
         QStringLiteral("SQLite: substitui os arquivos existentes. PostgreSQL: apaga antes os "
                        "esquemas do sistema.")},
    });
    // parse() only reports, where process() would print and exit by itself. That leaves the
    // wording, the code 2 and the handling of --help to the lines below.
    if (!p.parse(QCoreApplication::arguments())) {
        QTextStream(stderr) << "korva-demo-db: "
                            << (p.unknownOptionNames().isEmpty()
                                    ? QStringLiteral("linha de comando inválida: ") + p.errorText()
                                    : QStringLiteral("opção desconhecida: ") +
                                          p.unknownOptionNames().constFirst())
                            << "\n";
        return 2;
    }
    // showHelp() ends the process, so nothing after it runs.
    if (p.isSet(QStringLiteral("help")))
        p.showHelp(0);
    // Catches an unquoted space: "--sqlite my plant.db" gives the file "my" and the stray word
    // "plant.db", refused here before any file is touched.
    if (!p.positionalArguments().isEmpty()) {
        QTextStream(stderr) << "korva-demo-db: argumento inesperado: "
                            << p.positionalArguments().constFirst() << "\n";
        return 2;
    }

    try {
        return run(p);
    } catch (const std::exception& e) {
        // fromUtf8 matches the toStdString() in usageError, so accented letters survive the trip
        // through the exception.
        QTextStream(stderr) << "korva-demo-db: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}
