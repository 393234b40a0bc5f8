// Stand-ins of the L2 slice's direct bus issue (vuxo_bus.h).
#include "cache/vuxo_bus.h"

#include "cache/ncu_timed.h"

// STAND-IN: the L2 slice's own bus issue is not built; the command goes onto the bus from the L2
// unit's bus side as the non-cacheable unit sends it, one line long.
__attribute__((weak)) int L2Cache_vuxo_bus_load(L2Cache *l2, uint32_t breq, uint64_t pa)
{
    return NCU_vuxo_bus_load(l2, breq, pa, 128);
}

// STAND-IN: as L2Cache_vuxo_bus_load.
__attribute__((weak)) int L2Cache_vuxo_bus_store(L2Cache *l2, uint32_t breq, uint64_t pa)
{
    return NCU_vuxo_bus_store(l2, breq, pa, 128);
}
