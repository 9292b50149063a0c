/*
 * Keeps the one table that pairs a SOAP binding module's name with its registration routine.
 * registerAll runs the table from top to bottom, while modules hands it out so that registryDump
 * can register module by module and note which one added what. A module missing from the table is
 * reached by neither.
 */
#include "Services.h"

#include "InvoiceCareServices1.h"
#include "U_AverbacaoSeguroATM.h"
#include "U_RoterizacaoVisilogWS.h"
#include "WSCTe.h"
#include "WSCargas.h"
#include "WSIntegracaoRavex.h"
#include "WSIntegracaoSafeTrace.h"
#include "WSMDFe.h"
#include "WSNFe.h"
#include "WS_CEP.h"
#include "WS_MDE.h"
#include "WS_PamCard.h"

namespace korva::services {

// The order of the modules is the library's start-up order: the transport-management
// modules first.
constexpr Module kModules[] = {
    {"WSCargas", &WSCargas::registerModule},
    {"WSCTe", &WSCTe::registerModule},
    {"WSNFe", &WSNFe::registerModule},
    {"WSMDFe", &WSMDFe::registerModule},
    {"WSIntegracaoRavex", &WSIntegracaoRavex::registerModule},
    {"WS_MDE", &WS_MDE::registerModule},
    {"WS_CEP", &WS_CEP::registerModule},
    {"WS_PamCard", &WS_PamCard::registerModule},
    {"InvoiceCareServices1", &InvoiceCareServices1::registerModule},
    {"U_RoterizacaoVisilogWS", &U_RoterizacaoVisilogWS::registerModule},
    {"U_AverbacaoSeguroATM", &U_AverbacaoSeguroATM::registerModule},
    {"WSIntegracaoSafeTrace", &WSIntegracaoSafeTrace::registerModule},
};

std::span<const Module> modules() {
    // The table has static storage, so the span stays valid after the call.
    return kModules;
}

void registerAll() {
    for (const Module& m : kModules)
        m.registerModule();
}

} // namespace korva::services
