// Stand-ins of the memory-side cache.
#include "fabric/mcache.h"

// STAND-IN: the memory-side cache is not built; no unit has one (every configuration is null),
// so the entries below are never reached with a cache.
__attribute__((weak)) MCacheCfg *MCache_config_init(PropertyList *, int32_t)
{
    return nullptr;
}

// STAND-IN: see MCache_config_init.
__attribute__((weak)) void MCache_config_fix(GenericMachine *, MCacheCfg *) {}

// STAND-IN: see MCache_config_init.
__attribute__((weak)) void MCache_config_print(MCacheCfg *) {}

// STAND-IN: see MCache_config_init.
__attribute__((weak)) MCache *MCache_new(GenericMachine *, MuModel *, MCacheCfg *)
{
    return nullptr;
}

// STAND-IN: see MCache_config_init.
__attribute__((weak)) void MCache_delete(MCache *) {}

// STAND-IN: see MCache_config_init.
__attribute__((weak)) int MCache_do_snoop(MCache *, BusTrans *, uint64_t)
{
    return 1;
}

// STAND-IN: see MCache_config_init.
__attribute__((weak)) void MCache_recv_read(MCache *, MuTrans *) {}

// STAND-IN: see MCache_config_init.
__attribute__((weak)) void MCache_recv_write(MCache *, MuTrans *) {}
