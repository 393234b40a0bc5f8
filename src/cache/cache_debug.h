// Debug traces, dumps and the access monitor of the cache hierarchy: the "DCACHE" access trace
// line, the one-line print of a request, the contents dump of the arrays, and the "cache-monitor"
// job that reports the accesses of each period and looks for requests alive too long.
#pragma once

#include <cstddef>
#include <cstdint>

struct CacheTrans;
struct CachesTop;
struct GenericMachine;
struct ThreadState;

// The debug category of the access trace.
constexpr int CACHE_DEBUG_DCACHE = 130;
// The hit type printed " MiL1": the access missed the L1.
constexpr uint32_t CACHE_HIT_MISS_L1 = 22;

// Builds the trace line of one access into `text`; the line's length.
size_t Cache_debug_line(char *text, size_t size, CachesTop *top, uint64_t pc, uint64_t ea, uint64_t pa,
                        int32_t bytes, const uint8_t *data, uint32_t req_type, uint32_t op, uint32_t hit_type,
                        uint64_t tick);
// Emits the trace line as a debug message of "DCACHE". Callers test its level first.
void Cache_do_debug(CachesTop *top, uint64_t pc, uint64_t ea, uint64_t pa, int32_t size, const uint8_t *data,
                    uint32_t req_type, uint32_t op, uint32_t hit_type, uint64_t tick);
// The six feeders of the trace.
void Cache_debug_l1d_rd_hit(CachesTop *top, const struct AXD *axd, const uint8_t *data, uint32_t req_type,
                            uint32_t op, uint64_t tick);
void Cache_debug_l1d_wr(CachesTop *top, const struct AXD *axd, const uint8_t *data, uint32_t req_type,
                        uint32_t op, int missed, uint64_t tick);
void Cache_debug_l1i_hit(CachesTop *top, uint64_t address, int32_t size, const uint8_t *data, uint64_t tick);
void Cache_debug_l1_miss(CacheTrans *request);
void Cache_debug_l2_pref(CacheTrans *request);
void Cache_debug_uc_trans(CacheTrans *request);

// One request record through the dump printer at the level.
void Cache_trans_print(int level, const CacheTrans *request);
// Starts, wakes or (period 0) suspends the access monitor; nothing in very quiet mode.
void Cache_start_access_monitor(GenericMachine *machine);
// Forgets the monitor job (its kernel goes with the machine).
void Cache_forget_access_monitor(void);
// Reports the L2 requests older than the stuck-request limit; the number found.
uint32_t Cache_check_stuck_requests(uint64_t now);

// The "dump" callback of the hierarchy and the per-thread dump: they print nothing.
void Cache_dump(void *data);
void Cache_dump_one(ThreadState *thread);
