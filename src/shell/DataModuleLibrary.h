#pragma once
// The shared data module: the shared database connection `Database1` (alias "Data_Base"),
// the language dispatcher and the localizer of the grid and editor controls.
//
// Until the host binds its session (DBSync), Database1 carries the design-time parameter
// list, whose server, account and passwords come from the deployment settings; the first
// query then opens a connection of the library's own and the after-connect hook prepares
// it. Once bound, every query runs in the host's session.

#include "DeploymentSettings.h"
#include "Localizer.h"

#include "db/Database.h"
#include "forms/LanguageDispatcher.h"

#include <QObject>

namespace korva::shell {

class TDataModule_Library : public QObject {
    Q_OBJECT
public:
    explicit TDataModule_Library(QObject* owner = nullptr);
    ~TDataModule_Library() override;

    db::Database Database1{QString::fromLatin1(db::Database::kSharedAlias)};
    // The main dispatcher of the library (registered with forms::LanguageDispatcher::setMain).
    forms::LanguageDispatcher siLangDispatcher_Main;
    Localizer cxLocalizer;

    // Runs on creation: loads the controls' translation file when there is one.
    void DataModuleCreate(QObject* sender);
    // Connection hook: enables the suite's role, prepares the session's formats and sets
    // the session's company from DEFAULT COMPANY (1 when missing or not a number).
    void Database1AfterConnect(db::Database& sender);

    // The design-time parameter list for the given deployment settings.
    static QStringList designTimeParams(const DeploymentSettings& settings);

private:
    QString m_rolePassword;
};

// The library-wide data module; made at start-up and freed at LibExit by the plug-in's
// shell, null outside.
extern TDataModule_Library* DataModule_Library;

// Reads the host's hand-over rows on Data_Base and deletes them; one "NAME=value" line
// per row in n_value order (the "*BDE*" prefix removed), joined by CR LF.
QString ObterParametrosSessao();

// Sets the company of the database session.
void SetEmpresa(double codigo_empresa);

// The translation file's name, looked for beside the host's program.
inline constexpr const char* kTranslationFile = "traducaodevexpress.ini";

} // namespace korva::shell
