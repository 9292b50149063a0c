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

// 1: not used; 2: modal flag (non-zero: modal, with the clock check; 0: modeless).
//
// Nothing is thrown back to the host. The host is another program's code, built with its own
// runtime: an exception unwinding through this C entry point would end the host's process
// (or worse) instead of reaching anyone who could show it. Every error of the report is
// therefore handed to the library's application exception handler, which after DBSync is the
// error translator: the clerk reads the suite's message in F_Erro, with the technical text one
// right-click away. The report entry runs its work through that route itself; what could
// still fail here (the start-up) takes the same route, and the last catch keeps even an
// unforeseen exception inside the library.
KORVA_EXPORT void Ex_F_RAnteMortemV3(void* /*unused*/, unsigned char modal) noexcept {
    try {
        korva::plugin::startup();
        korva::antemortem::Ex_F_RAnteMortemV3(modal != 0,
                                              korva::plugin::LibraryApplication::instance());
    } catch (const std::exception& e) {
        korva::forms::handleApplicationException(nullptr, e);
    } catch (...) {
        std::fprintf(stderr, "korva: %s\n", korva::forms::unknownExceptionText());
    }
}

KORVA_EXPORT void LibExit() {
    korva::plugin::libExit();
}
