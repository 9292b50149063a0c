#pragma once

// The SOAP binding modules of the library.

namespace korva::services {

// Registers every binding module's interfaces and types with the SOAP runtime, module by
// module in the library's fixed order. Each module registers once; calling this again
// does nothing.
void registerAll();

} // namespace korva::services
