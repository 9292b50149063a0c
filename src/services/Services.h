#pragma once

// The SOAP binding modules of the library.

#include <span>

namespace korva::services {

// One binding module: its name (the C++ namespace of its classes) and its registration
// routine, which runs once per process.
struct Module {
    const char* name;
    void (*registerModule)();
};

// Every binding module, in the library's start-up order.
std::span<const Module> modules();

// Registers every binding module's interfaces and types with the SOAP runtime, module by
// module in the library's fixed order. Each module registers once; calling this again
// does nothing.
void registerAll();

} // namespace korva::services
