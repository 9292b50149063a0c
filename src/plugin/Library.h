#pragma once
// The library's life: start-up when the host loads it, the session binding (DBSync) and
// the tear-down (LibExit). The exported C entry points in Exports.cpp only forward here.
//
// Start-up creates the library's application object, which carries the application's
// exception handler and is the parent of the modeless report forms, then the library-wide
// instances, reached through their global references: the lookup dialogs
// (lookup::F_PesquisaGlobal, F_PesquisaGlobal2, F_PesquisaGlobal5) and the error window
// (errors::F_Erro), which are top-level dialogs with no parent, and the shared data module
// (shell::DataModule_Library). libExit frees each instance itself, in start-up order, and
// the application object last. Everything runs on the host's user-interface thread.

#include "forms/ExceptionRoute.h"

#include <QObject>

#include <exception>

class QSqlDatabase;

namespace korva::plugin {

// The library's application object.
class LibraryApplication : public QObject {
    Q_OBJECT
public:
    using ExceptionHandler = forms::ExceptionHandler;

    static LibraryApplication* instance();

    // The application-wide exception handler; every guarded event handler ends here (the
    // route of forms/ExceptionRoute.h). An empty handler restores the plain error box, which
    // is also what start-up installs and what LibExit leaves behind; DBSync installs the
    // error translator (errors/U_Erro.h).
    void setExceptionHandler(ExceptionHandler handler);
    void handleException(QObject* sender, const std::exception& e);

private:
    friend void startup();
    friend void libExit();
    LibraryApplication();
    ~LibraryApplication() override;
};

// Start-up, run once while the host loads the library. Safe to call again (no effect).
void startup();
bool isStarted();

// Installs the error translator as the application exception handler (when there is a
// widget application), binds the shared database to the host's open connection, loads the
// session parameters handed over by the host and selects the language. Errors reach the
// caller.
void dbSync(QSqlDatabase* hostConnection);

// Frees the library-wide instances in start-up order.
void libExit();

} // namespace korva::plugin
