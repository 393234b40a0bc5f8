// Stand-ins of the external-engine proxy.
#include "coproc/gbif_proxy.h"

// STAND-IN: the external-engine proxy is not built; no inbound packet is served and none is
// answered.
__attribute__((weak)) int Engine_Inbound_Write(GBIF_Client *, PBICState *, uint8_t *, GBIF_Answer_Function,
                                               void *)
{
    return -1;
}
__attribute__((weak)) int Engine_Inbound_Read(PBICState *, uint8_t *, GBIF_Answer_Function, void *)
{
    return -1;
}

// STAND-IN: the external-engine proxy is not built; no client connects.
__attribute__((weak)) GBIF_Client *COP_connect_gbif_client(GenericMachine *, MCM *, int32_t, const uint64_t *)
{
    return nullptr;
}

// STAND-IN: the external-engine proxy is not built; no window is declared to it and it serves no
// request.
__attribute__((weak)) void gbif_MemMap_Define(MCM *, const char *, uint64_t, uint64_t, EngineState *) {}
__attribute__((weak)) void start_gbif_proxy(EngineState *, COP_CRB *) {}
