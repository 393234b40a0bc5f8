// The memory-side cache in front of a memory controller: its configuration (section "mcache"),
// construction, and the controller's calls into it (snoop, reads and writes). Until it is built
// no unit configures one (mcache_standin.cpp).
#pragma once

#include <cstdint>

struct BusTrans;
struct GenericMachine;
struct MCache;
struct MCacheCfg;
struct MuModel;
struct MuTrans;
struct PropertyList;

// The unit's cache configuration; null when the unit has none.
MCacheCfg *MCache_config_init(PropertyList *list, int32_t unit);
void MCache_config_fix(GenericMachine *machine, MCacheCfg *config);
void MCache_config_print(MCacheCfg *config);
MCache *MCache_new(GenericMachine *machine, MuModel *unit, MCacheCfg *config);
void MCache_delete(MCache *cache);
// 1 when the cache accepts the bus request at the controller-local address, 0 (retry) otherwise.
int MCache_do_snoop(MCache *cache, BusTrans *trans, uint64_t local);
void MCache_recv_read(MCache *cache, MuTrans *request);
void MCache_recv_write(MCache *cache, MuTrans *request);
