// Stand-ins of the external-engine proxy's inbound entries.
#include "coproc/gbif_proxy.h"

// STAND-IN: the external-engine proxy is not built; no inbound packet is served and none is
// answered.
__attribute__((weak)) int Engine_Inbound_Write(GBIF_Client *, PBICState *, uint8_t *, GBIF_Answer_Function, void *)
{
    return -1;
}
__attribute__((weak)) int Engine_Inbound_Read(PBICState *, uint8_t *, GBIF_Answer_Function, void *)
{
    return -1;
}
