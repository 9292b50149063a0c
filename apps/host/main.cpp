// The suite's desktop client, as far as the Ante Mortem library is concerned: it opens
// the database, writes the session hand-over rows, loads the library and calls its exports
// in the contract's order (DBSync, the report entry, LibExit).

#include "HostSession.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>

#include <cstdio>
#include <memory>

using namespace korva::host;

namespace {
int failWith(const QString& message, int code) {
    std::fprintf(stderr, "korva-host: %s\n", message.toLocal8Bit().constData());
    return code;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korva-host"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Cliente que carrega a biblioteca do Relatório "
                                                 "Ante Mortem na sessão do banco de dados."));
    cli.addHelpOption();
    const QCommandLineOption sqliteOpt(QStringLiteral("sqlite"),
                                       QStringLiteral("Arquivo principal do banco SQLite."),
                                       QStringLiteral("arquivo"));
    const QCommandLineOption pgOpt(QStringLiteral("pg"),
                                   QStringLiteral("Servidor PostgreSQL: host[:porta]/banco."),
                                   QStringLiteral("servidor"));
    const QCommandLineOption userOpt(QStringLiteral("user"), QStringLiteral("Usuário do banco."),
                                     QStringLiteral("usuario"));
    const QCommandLineOption languageOpt(QStringLiteral("language"),
                                         QStringLiteral("Idioma: 1 português, 2 espanhol, 3 "
                                                        "inglês."),
                                         QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption companyOpt(QStringLiteral("default-company"),
                                        QStringLiteral("Empresa padrão da sessão."),
                                        QStringLiteral("codigo"), QStringLiteral("1"));
    const QCommandLineOption paramOpt(QStringLiteral("param"),
                                      QStringLiteral("Parâmetro de sessão adicional NOME=valor."),
                                      QStringLiteral("NOME=valor"));
    const QCommandLineOption libraryOpt(QStringLiteral("library"),
                                        QStringLiteral("Caminho da biblioteca."),
                                        QStringLiteral("arquivo"), defaultPluginPath());
    const QCommandLineOption showSessionOpt(
        QStringLiteral("show-session"),
        QStringLiteral("Mostra os parâmetros que a biblioteca recebeu (senhas ocultas)."));
    cli.addOptions(
        {sqliteOpt, pgOpt, userOpt, languageOpt, companyOpt, paramOpt, libraryOpt, showSessionOpt});
    cli.process(app);

    ConnectionOptions conn;
    if (cli.isSet(pgOpt)) {
        conn.driver = QStringLiteral("QPSQL");
        conn.server = cli.value(pgOpt);
        conn.user = cli.value(userOpt);
        // The password never goes on the command line, where other users could read it.
        conn.password = qEnvironmentVariable("KORVA_HOST_DB_PASSWORD");
    } else if (cli.isSet(sqliteOpt)) {
        conn.server = cli.value(sqliteOpt);
    } else {
        return failWith(QStringLiteral("informe --sqlite ARQUIVO ou --pg SERVIDOR."), 2);
    }

    QList<QPair<QString, QString>> handOver{
        {QStringLiteral("LANGUAGE"), cli.value(languageOpt)},
        {QStringLiteral("DEFAULT COMPANY"), cli.value(companyOpt)},
    };
    for (const QString& p : cli.values(paramOpt)) {
        const qsizetype eq = p.indexOf(u'=');
        if (eq <= 0)
            return failWith(QStringLiteral("parâmetro inválido (use NOME=valor): %1").arg(p), 2);
        handOver.append({p.left(eq), p.mid(eq + 1)});
    }
    if (cli.isSet(showSessionOpt))
        QLoggingCategory::setFilterRules(QStringLiteral("korva.session.info=true"));

    const QString connectionName = QStringLiteral("host");
    int rc = 0;
    {
        QSqlDatabase db;
        try {
            db = openHostDatabase(conn, connectionName);
        } catch (const std::exception& e) {
            return failWith(QString::fromUtf8(e.what()), 3);
        }
        try {
            auto plugin = std::make_unique<Plugin>(cli.value(libraryOpt));
            // The hand-over rows live in the host's open transaction; the library reads and
            // deletes them there, and the host commits both.
            db.transaction();
            writeHandOver(db, handOver);
            plugin->dbSync(db);
            db.commit();
            plugin->libExit();
        } catch (const std::exception& e) {
            db.rollback();
            rc = failWith(QString::fromUtf8(e.what()), 4);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return rc;
}
