#include "Services.h"

#include "WS_CEP.h"

namespace korva::services {

void registerAll() {
    WS_CEP::registerModule();
}

} // namespace korva::services
