// The memory-side cache in front of a memory controller, as the memory unit calls it: its
// configuration (section "mcache"), construction, time domains, the snoop and the requests the
// controller hands it, prefetch data, statistics. Defined by the folder mcache, which builds the
// cache from the cache model's arrays and queues.
#pragma once

#include <cstddef>
#include <cstdint>

struct BusTrans;
struct GenericMachine;
struct MCache;
struct MCacheCfg;
struct MuModel;
struct MuTrans;
struct PropertyList;

// The unit's cache configuration; null when its "size" is 0.
MCacheCfg *MCache_config_init(PropertyList *list, int32_t unit);
// Why a configuration cannot be fixed (the reason written to why), or 0 when it can.
int MCache_config_refusal(const MCacheCfg *config, char *why, size_t size);
void MCache_config_fix(GenericMachine *machine, MCacheCfg *config);
void MCache_config_print(MCacheCfg *config);
void MCache_config_delete(MCacheCfg *config);
// The "mcache" clock of a configuration, declared in the machine's set and removed again.
void MCache_declare_time_domain(MCacheCfg *config, GenericMachine *machine);
void MCache_undeclare_time_domain(MCacheCfg *config);

MCache *MCache_new(GenericMachine *machine, MuModel *unit, MCacheCfg *config);
void MCache_delete(MCache *cache);
// 1 when the cache accepts the bus request at the controller-local address, 0 (retry) otherwise.
int MCache_do_snoop(MCache *cache, BusTrans *trans, uint64_t local);
// Requests the controller accepted: reads (and read-modify-writes) and writes.
void MCache_recv_read(MCache *cache, MuTrans *request);
void MCache_recv_write(MCache *cache, MuTrans *request);
// Prefetch data injected over the bus for the line at the controller-local address.
void MCache_recv_pref_data(MCache *cache, uint64_t local);

// Statistics: one cache's reset; the report of one cache ("MCache-%d") and of all units' caches
// summed ("MCache-summary").
void MCacheStat_reset_one(MCache *cache);
void MCacheStat_print_one(MCache *cache);
void MCacheStat_print_sum(MuModel *units, uint32_t count);

// The controller's side of the cache's own memory traffic (defined by the memory unit): a
// full-line read (fill) or write (castout) of source "MCache" at the controller-local line
// address; the calling cache job waits until it completes.
void MU_recv_mcache_read(MuModel *unit, uint64_t line, uint32_t size);
void MU_recv_mcache_write(MuModel *unit, uint64_t line, uint32_t size);
// A request the cache finished (hit or miss): its data moves, and a ready request completes.
void MU_mcache_request_done(MuModel *unit, MuTrans *request, int hit);
// A request the cache does not keep (a punt): it goes on to memory as it would without a cache.
void MU_request_onward(MuModel *unit, MuTrans *request);
