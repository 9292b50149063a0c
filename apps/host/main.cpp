// The suite's desktop client, as far as the Ante Mortem library is concerned: it opens
// the database, writes the session hand-over rows, loads the library and calls its exports
// in the contract's order (DBSync, the report entry as often as the user asks, LibExit).
//
// After DBSync it shows a small main window whose menu "Relatórios > Relatório Ante Mortem"
// calls the report entry (modally, or modelessly with --modeless); --open-report calls it
// at once. --sync-only hands the session over and ends without a window (and needs no
// display). Without --sqlite or --pg the database is the deployment settings' (the desktop
// entry starts the program so); a failure before the main window is also shown in a message
// box, since a program started from the menu has no terminal. The menu
// "Demonstração" raises a sample database error and a sample online-accounting error in the
// host's session and hands them to the library, whose error translator shows them.
//
// "Relatórios > Visualizar Ante Mortem" (or --preview at start) shows the front page of the
// first day with lots in the suite's preview window, built by the host from the report
// libraries on its own connection (AnteMortemPreview.h): the plug-in's exports are unchanged.

#include "AnteMortemPreview.h"
#include "ConsultaLotes.h"
#include "HostSession.h"
#include "MainWindow.h"
#include "ScreenshotTour.h"

#include <db/Connection.h>
#include <db/Database.h>
#include <db/ServerAddress.h>
#include <forms/LanguageDispatcher.h>
#include <platform/CommandLine.h>
#include <platform/Error.h>
#include <platform/Files.h>
#include <platform/Platform.h>
#include <platform/ResourceLimits.h>
#include <shell/DeploymentSettings.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace korva::host;

namespace {

// Whether a failure is also shown in a window: the program started from the desktop menu
// has no terminal for its error output.
bool showFailures = false;

int failWith(const QString& message, int code) {
    std::fprintf(stderr, "korva-host: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    const QString platform = QGuiApplication::platformName();
    if (showFailures && platform != QLatin1String("offscreen") &&
        platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("Korva - Relatório Ante Mortem"), message);
    return code;
}

const QString kNoDatabaseMessage = QStringLiteral(
    "Nenhum banco de dados configurado. Informe-o na seção [database] (driver, server, user, "
    "password) de ~/.config/korva/antemortem.conf ou de /etc/korva/antemortem.conf, ou "
    "inicie o programa com --sqlite ARQUIVO ou --pg SERVIDOR (veja man korva-host).");

// A failure before the session is open, with the program's exit status.
class StartError : public korva::Error {
public:
    StartError(const QString& message, int exitCode)
        : korva::Error(message)
        , code(exitCode) {}
    int code;
};

// Raises a sample error in the host's session and hands it to the library; a demo that
// cannot run says why in a box of the host's own.
std::function<void()> demoError(QSqlDatabase db, QString (*raise)(QSqlDatabase&)) {
    return [db, raise]() mutable {
        QString problem;
        try {
            if (!handErrorToLibrary(raise(db)))
                problem = QStringLiteral("A biblioteca não tem a janela de erro (DBSync não "
                                         "foi chamado?).");
        } catch (const std::exception& e) {
            problem = QString::fromUtf8(e.what());
        }
        if (!problem.isEmpty())
            QMessageBox::warning(nullptr, QStringLiteral("Demonstração"), problem);
    };
}

// The main window until the user closes it; gives the program's exit code.
// The demo preview from the menu: errors go to a box of the host's own.
void previewFromMenu(QSqlDatabase& db) {
    try {
        const QDate day = firstDayWithLots(db);
        if (!day.isValid()) {
            QMessageBox::information(nullptr, QStringLiteral("Visualização"),
                                     QStringLiteral("Não há lotes de abate nos próximos dias."));
            return;
        }
        previewAnteMortem(db, day);
    } catch (const std::exception& e) {
        QMessageBox::warning(nullptr, QStringLiteral("Visualização"), QString::fromUtf8(e.what()));
    }
}

int runMainWindow(Plugin& plugin, QSqlDatabase& db, bool modeless, bool openReport, bool preview,
                  const QString& screenshots, int language, const QString& server) {
    const Plugin::ExFormFn entry = plugin.reportEntry();
    if (!entry)
        return failWith(QStringLiteral("a biblioteca não exporta Ex_F_RAnteMortemV3."), 4);
    // The host's own consult form reaches the host's session as "Data_Base"; declared
    // before the window, so it outlives the forms that use it.
    korva::db::Database hostData;
    hostData.adoptHandle(db);
    MainWindow window([entry, modeless] { entry(nullptr, modeless ? 0 : 1); },
                      QStringLiteral("Banco de dados: %1").arg(server));
    QPointer<TF_ConsultaLotes> lots;
    const std::function<void()> openLots = [&lots, &window] {
        if (!lots)
            lots = korva::forms::createForm<TF_ConsultaLotes>(&window);
        lots->show();
        lots->raise();
    };
    window.addReportEntry(QStringLiteral("Consulta de &lotes"), openLots);
    const std::function<void()> databaseError = demoError(db, raiseSampleDatabaseError);
    const std::function<void()> accountingError = demoError(db, raiseSampleAccountingError);
    window.addDemoErrors(databaseError, accountingError);
    window.addPreview([&db] { previewFromMenu(db); });
    window.show();
    if (!screenshots.isEmpty()) {
        TourActions tour;
        tour.openModeless = [entry] { entry(nullptr, 0); };
        tour.databaseError = databaseError;
        tour.accountingError = accountingError;
        tour.openLots = openLots;
        tour.preview = [&db] { previewFromMenu(db); };
        // The library's own message shows when the database has none to give: on the tour's
        // scratch SQLite database the messages' table is put aside for one error.
        if (db.driverName() == QLatin1String("QSQLITE"))
            tour.unknownError = [db]() mutable {
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("alter table korva.mensagem_erro rename to "
                                           "mensagem_erro_fora")))
                    return;
                handErrorToLibrary(QStringLiteral("KORVA-20999: erro sem mensagem cadastrada"));
                q.exec(QStringLiteral("alter table korva.mensagem_erro_fora rename to "
                                      "mensagem_erro"));
            };
        startScreenshotTour(screenshots, language, std::move(tour));
    } else if (openReport)
        QTimer::singleShot(0, window.reportAction(), &QAction::trigger);
    else if (preview)
        QTimer::singleShot(0, window.previewAction(), &QAction::trigger);
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}

// The connection the command line names, or the deployment settings' when it names none (the
// desktop entry starts the program without arguments).
korva::db::ConnectionParams connectionFromCommandLine(const QCommandLineParser& cli,
                                                      const QCommandLineOption& sqliteOpt,
                                                      const QCommandLineOption& pgOpt,
                                                      const QCommandLineOption& userOpt) {
    korva::db::ConnectionParams params;
    if (cli.isSet(pgOpt)) {
        params.driver = QStringLiteral("QPSQL");
        params.server = cli.value(pgOpt);
        params.user = cli.value(userOpt);
        // The password never goes on the command line, where other users could read it.
        params.password = qEnvironmentVariable("KORVA_HOST_DB_PASSWORD");
        return params;
    }
    if (cli.isSet(sqliteOpt)) {
        params.server = cli.value(sqliteOpt);
        return params;
    }
    const korva::shell::DeploymentSettings settings = korva::shell::DeploymentSettings::load();
    settings.check();
    if (settings.serverName.isEmpty())
        throw StartError(kNoDatabaseMessage, 2);
    if (!settings.driver.isEmpty())
        params.driver = settings.driver;
    params.server = settings.serverName;
    params.user = cli.isSet(userOpt) ? cli.value(userOpt) : settings.userName;
    params.password = settings.password;
    return params;
}

} // namespace

int main(int argc, char** argv) {
    if (const int bad = korva::platform::firstNonUtf8Argument(argc, argv)) {
        std::fprintf(stderr,
                     "korva-host: o argumento %d não é um texto UTF-8 válido; nomes de arquivo e "
                     "de pasta precisam estar em UTF-8.\n",
                     bad);
        return 2;
    }
    if (const int status = korva::platform::refuseLowMemoryLimits("korva-host"))
        return status;
    korva::platform::catchFileSizeSignal();
    korva::platform::prepareRuntimeFolder();
    const auto hasArgument = [argc, argv](const char* name) {
        return std::any_of(argv + 1, argv + argc,
                           [name](const char* a) { return std::strcmp(a, name) == 0; });
    };
    // Without a display the program still reads its command line and hands the session over
    // (--sync-only), which draws no window; only the main window needs one.
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
                                hasArgument("-platform") || hasArgument("--platform");
    const bool noDisplay = !platformChosen && !korva::platform::displayAvailable();
    if (!platformChosen && (noDisplay || hasArgument("--sync-only")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto startGuard = std::make_unique<korva::platform::PlatformStartGuard>("korva-host");
    QApplication app(argc, argv);
    startGuard.reset();
    QApplication::setApplicationName(QStringLiteral("korva-host"));
    korva::platform::useQtTextsInPortuguese();

    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral("Cliente que carrega a biblioteca do Relatório Ante Mortem na sessão do "
                       "banco de dados. Sem --sqlite nem --pg, usa o banco da seção [database] "
                       "de /etc/korva/antemortem.conf ou ~/.config/korva/antemortem.conf (man "
                       "korva-host)."));
    const QCommandLineOption helpOpt = cli.addHelpOption();
    const QCommandLineOption sqliteOpt(QStringLiteral("sqlite"),
                                       QStringLiteral("Arquivo principal do banco SQLite."),
                                       QStringLiteral("arquivo"));
    const QCommandLineOption pgOpt(QStringLiteral("pg"),
                                   QStringLiteral("Servidor PostgreSQL: %1.")
                                       .arg(QString::fromUtf16(korva::db::kServerAddressForms)),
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
    const QCommandLineOption openReportOpt(
        QStringLiteral("open-report"),
        QStringLiteral("Abre o Relatório Ante Mortem assim que a janela aparece."));
    const QCommandLineOption previewOpt(
        QStringLiteral("preview"),
        QStringLiteral("Abre a visualização do Relatório Ante Mortem (demonstração) assim que a "
                       "janela aparece."));
    const QCommandLineOption modelessOpt(
        QStringLiteral("modeless"),
        QStringLiteral("Abre o relatório sem bloquear a janela principal (não modal)."));
    const QCommandLineOption syncOnlyOpt(
        QStringLiteral("sync-only"),
        QStringLiteral("Só entrega a sessão à biblioteca (DBSync) e termina, sem janela."));
    // For review pictures (scripts/screenshots.sh): not part of the program's interface.
    QCommandLineOption screenshotsOpt(QStringLiteral("screenshots"), QString(),
                                      QStringLiteral("pasta"));
    screenshotsOpt.setFlags(QCommandLineOption::HiddenFromHelp);
    const QList<QCommandLineOption> allOptions{
        sqliteOpt,   pgOpt,       userOpt,        languageOpt,   companyOpt,
        paramOpt,    libraryOpt,  showSessionOpt, openReportOpt, previewOpt,
        modelessOpt, syncOnlyOpt, screenshotsOpt};
    cli.addOptions(allOptions);
    if (!cli.parse(QCoreApplication::arguments()))
        return failWith(korva::platform::commandLineErrorText(cli), 2);
    if (const QString option = korva::platform::optionWithoutItsValue(cli, allOptions);
        !option.isEmpty())
        return failWith(QStringLiteral("falta o valor da opção %1").arg(option), 2);
    if (cli.isSet(helpOpt))
        cli.showHelp(0);
    if (!cli.positionalArguments().isEmpty())
        return failWith(
            QStringLiteral("argumento inesperado: %1").arg(cli.positionalArguments().first()), 2);
    if (cli.isSet(pgOpt) && cli.isSet(sqliteOpt))
        return failWith(QStringLiteral("use --sqlite ou --pg, não os dois."), 2);
    if (noDisplay && !cli.isSet(syncOnlyOpt))
        return failWith(QStringLiteral("não há tela para abrir a janela (DISPLAY não está "
                                       "definida); para só entregar a sessão à biblioteca, use "
                                       "--sync-only."),
                        2);
    // Without a terminal (the desktop entry) a failure is also shown in a window.
    showFailures = !cli.isSet(syncOnlyOpt);

    // The host's own windows (the lots consult, the preview) speak the session's language, Qt's
    // dialogs included, as the library's do once DBSync has selected it.
    korva::forms::LanguageDispatcher hostLanguage;
    hostLanguage.setObjectName(QStringLiteral("hostLanguage"));
    korva::forms::LanguageDispatcher::setMain(&hostLanguage);
    hostLanguage.setActiveLanguage(cli.value(languageOpt).toInt());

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
        QString server;
        try {
            const korva::db::ConnectionParams params =
                connectionFromCommandLine(cli, sqliteOpt, pgOpt, userOpt);
            server = params.server;
            db = korva::db::openConnection(params, connectionName);
        } catch (const StartError& e) {
            return failWith(e.message(), e.code);
        } catch (const std::exception& e) {
            return failWith(QString::fromUtf8(e.what()), 3);
        }
        try {
            auto plugin = std::make_unique<Plugin>(cli.value(libraryOpt));
            // The hand-over rows live in the host's open transaction; the library reads and
            // deletes them there, and the host commits both.
            setSessionCompany(db, cli.value(companyOpt).toInt());
            db.transaction();
            writeHandOver(db, handOver);
            plugin->dbSync(db);
            db.commit();
            if (!cli.isSet(syncOnlyOpt))
                rc = runMainWindow(*plugin, db, cli.isSet(modelessOpt), cli.isSet(openReportOpt),
                                   cli.isSet(previewOpt), cli.value(screenshotsOpt),
                                   cli.value(languageOpt).toInt(), server);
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
