// The library's export table: the host contract and nothing else. Start-up runs when the
// host loads the library.

#include "Library.h"

#include "reports/antemortem/U_RAnteMortemV3.h"

#include <QSqlDatabase>

#include <cstdio>
#include <exception>

#define KORVA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

__attribute__((constructor)) void libraryLoaded() {
    // Nothing may escape a load-time constructor; a library that failed to start reports
    // it at its first entry point.
    try {
        korva::plugin::startup();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva: start-up failed: %s\n", e.what());
    }
}

} // namespace

// 1: not used; 2: the host's open connection (a QSqlDatabase*); 3: not used.
KORVA_EXPORT void DBSync(void* /*unused*/, void* hostConnection, void* /*unused*/) {
    korva::plugin::startup();
    korva::plugin::dbSync(static_cast<QSqlDatabase*>(hostConnection));
}

// 1: not used; 2: modal flag (non-zero: modal, with the clock check; 0: modeless). Nothing
// is thrown back to the host: errors go to the library's application exception handler.
KORVA_EXPORT void Ex_F_RAnteMortemV3(void* /*unused*/, unsigned char modal) {
    try {
        korva::plugin::startup();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva: start-up failed: %s\n", e.what());
        return;
    }
    korva::antemortem::Ex_F_RAnteMortemV3(modal != 0,
                                          korva::plugin::LibraryApplication::instance());
}

KORVA_EXPORT void LibExit() {
    korva::plugin::libExit();
}
