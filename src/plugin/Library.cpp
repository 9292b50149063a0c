#include "Library.h"

#include "db/DbError.h"
#include "errors/U_Erro.h"
#include "errors/U_ProcessarContabilizacaoInconsistencia.h"
#include "lookup/PesquisaGlobal.h"
#include "lookup/PesquisaGlobal2.h"
#include "lookup/PesquisaGlobal5.h"
#include "platform/Error.h"
#include "platform/FormatSettings.h"
#include "services/Services.h"
#include "shell/DataModuleLibrary.h"
#include "shell/U_KORVA.h"
#include "json/DeDadosParaJSON.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSqlDatabase>

Q_LOGGING_CATEGORY(lcSession, "korva.session", QtWarningMsg)

namespace korva::plugin {

using shell::DataModule_Library;
using shell::ObterParametrosSessao;
using shell::TDataModule_Library;

namespace {

LibraryApplication* g_app = nullptr;

// Parameter names whose values are secrets and are never written anywhere.
bool isSecretParam(const QString& line) {
    const QString name = line.section(u'=', 0, 0).trimmed().toUpper();
    return name.contains(QLatin1String("PASSWORD")) || name.contains(QLatin1String("SENHA"));
}

// The library-wide dialogs are widgets and need the host's QApplication. A host that loads
// the library before making it gets them at DBSync instead of at start-up.
void createSharedDialogs() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (!lookup::F_PesquisaGlobal)
        lookup::F_PesquisaGlobal = new lookup::TF_PesquisaGlobal;
    if (!lookup::F_PesquisaGlobal2)
        lookup::F_PesquisaGlobal2 = new lookup::TF_PesquisaGlobal2;
    if (!lookup::F_PesquisaGlobal5)
        lookup::F_PesquisaGlobal5 = new lookup::TF_PesquisaGlobal5;
    if (!errors::F_Erro)
        errors::F_Erro = new errors::TF_Erro;
}

} // namespace

LibraryApplication::LibraryApplication() {
    setObjectName(QStringLiteral("LibraryApplication"));
    // Until the error translator is installed, an error is shown as a plain error box.
    forms::setApplicationExceptionHandler({});
}

LibraryApplication::~LibraryApplication() {
    forms::setApplicationExceptionHandler({});
}

LibraryApplication* LibraryApplication::instance() {
    return g_app;
}

void LibraryApplication::setExceptionHandler(ExceptionHandler handler) {
    forms::setApplicationExceptionHandler(std::move(handler));
}

void LibraryApplication::handleException(QObject* sender, const std::exception& e) {
    forms::handleApplicationException(sender, e);
}

bool isStarted() {
    return g_app != nullptr;
}

void startup() {
    if (g_app)
        return;
    // 1. Module start-up of the library's own units: the registrations that other parts
    //    of the library add run from here, explicitly and in a fixed order.
    services::registerAll();
    json::createFieldMaps();
    // The inconsistency viewer reads the session's company and the server's date through
    // the shared routines.
    errors::setRotinasSessao({shell::EmpresaPadrao, shell::NomeEmpresa, shell::DataHoraServidor});
    // 2. The grid and editor controls are Qt widgets and need no start call of their own.
    g_app = new LibraryApplication;
    // 3. The library-wide instances, in this order. A dialog cannot have a plain QObject as
    //    its parent, so the dialogs have none; libExit frees every instance in its turn.
    createSharedDialogs();
    DataModule_Library = new TDataModule_Library(g_app);
    // 4. The short date format.
    platform::formatSettings().shortDateFormat = QStringLiteral("dd/MM/yyyy");
}

void dbSync(QSqlDatabase* hostConnection) {
    if (!g_app || !DataModule_Library)
        throw Error(QStringLiteral("A biblioteca não foi iniciada."));
    if (!hostConnection)
        throw db::DbError(QStringLiteral("O aplicativo não informou a conexão com o banco."));
    // 1. Qt needs no hidden application window; the application object exists since
    //    start-up. The shared dialogs are made now if the host had no QApplication then.
    createSharedDialogs();
    // 2. The error translator becomes the application's exception handler. Without a
    //    widget application there is no window to show: the plain route (standard error)
    //    stays.
    if (errors::F_Erro)
        errors::installTranslate();
    db::Database& database = DataModule_Library->Database1;
    // 3. Close the datasets and the database (an adopted connection is only forgotten).
    database.close();
    // 4. Adopt the host's connection.
    database.adoptHandle(*hostConnection);
    // 5. Read and consume the hand-over rows.
    const QString params = ObterParametrosSessao();
    // 6. Release the connection: the parameter list is replaceable only while not connected.
    database.releaseHandle();
    // 7. The hand-over replaces the whole list.
    database.setParamsText(params);
    // 8. Adopt the host's connection again.
    database.adoptHandle(*hostConnection);
    // 9. The language.
    bool ok = false;
    int language = database.paramValue(QStringLiteral("LANGUAGE")).trimmed().toInt(&ok);
    if (!ok)
        language = 1;
    DataModule_Library->siLangDispatcher_Main.setActiveLanguage(language);

    if (lcSession().isInfoEnabled()) {
        for (const QString& line : database.params())
            qCInfo(lcSession).noquote()
                << "parâmetro"
                << (isSecretParam(line) ? line.section(u'=', 0, 0) + QStringLiteral("=****")
                                        : line);
        qCInfo(lcSession).noquote() << "idioma ativo:" << language;
    }
}

void libExit() {
    if (!g_app)
        return;
    // 1. Each global reference is cleared, then its instance freed, in start-up order.
    lookup::TF_PesquisaGlobal* pesquisa1 = lookup::F_PesquisaGlobal;
    lookup::F_PesquisaGlobal = nullptr;
    delete pesquisa1;
    lookup::TF_PesquisaGlobal2* pesquisa2 = lookup::F_PesquisaGlobal2;
    lookup::F_PesquisaGlobal2 = nullptr;
    delete pesquisa2;
    lookup::TF_PesquisaGlobal5* pesquisa = lookup::F_PesquisaGlobal5;
    lookup::F_PesquisaGlobal5 = nullptr;
    delete pesquisa;
    errors::TF_Erro* erro = errors::F_Erro;
    errors::F_Erro = nullptr;
    // The translator goes with its window: the plain error box is the handler again.
    forms::setApplicationExceptionHandler({});
    delete erro;
    TDataModule_Library* dm = DataModule_Library;
    DataModule_Library = nullptr;
    delete dm;
    // The JSON field maps, built by the module start-up, go with it.
    json::freeFieldMaps();
    // 2. The grid and editor controls need no stop call. The application object goes last,
    //    and with it the modeless report forms it owns.
    delete g_app;
    g_app = nullptr;
}

} // namespace korva::plugin
