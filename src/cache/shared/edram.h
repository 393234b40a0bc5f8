// The eDRAM model: the timing of a cache data array built from embedded DRAM. Per eDRAM slice
// four request queues with their gates, a set of banks with their refresh, and one issue job that
// picks the next request, charges bank, path and refresh time and wakes the requester. It holds
// no data; requests are the callers' queue entries. Shared by the L2, L3, L4 and the memory-side
// cache.
#pragma once

#include <cstdint>

#include "processor/time/time_domain.h"
#include "runtime/tables.h"

struct CacheLine;
struct CacheQEntry;
struct PropertyList;
struct counter_s;
struct gate_s;
struct job_s;
struct tsim_s;

struct EDramConfig {
    FreqSpec frequency;
    struct time_domain *time_domain; // "<unit>-edram"; none counts as 1 tick per cycle
    // Cycles of the eDRAM clock until EDram_config_fix, ticks after.
    uint64_t bypass_delay;
    uint64_t cc_delay;
    uint64_t data_out_delay;
    uint64_t tCMD;
    uint64_t tC2D;
    uint64_t tC2W;
    uint64_t tRFC;
    uint64_t tREFI;
    uint64_t tCK;
    int32_t port_data_cycles;
    uint16_t line_shift_bits;
    uint16_t hash_base;
    uint16_t num_slices;
    uint16_t slice_data_width;
    uint16_t banks_per_slice;
    uint16_t banks_per_set;
    uint16_t high_group_size;
    uint16_t low_group_size;
    uint16_t fix_issue_order;
    uint16_t hi_rd_q_size;
    uint16_t lo_rd_q_size;
    uint16_t wr_q_size;
    uint16_t lo_wr_q_size;
    // Derived by the fix.
    uint16_t slice_shift;
    uint16_t slice_mask;
    uint16_t bank_shift;
    uint16_t bank_group_mask;
    uint16_t bank_in_set_mask;
    uint32_t transfer_ticks;
    uint32_t *bank_delay; // num_slices x banks_per_slice, slice-major
};

// Queue numbers (and statistics entries).
enum : uint32_t {
    EDRAM_HI_RD = 0,
    EDRAM_LO_RD = 1,
    EDRAM_WR = 2,
    EDRAM_LO_WR = 3,
    EDRAM_QUEUES = 4,
};

struct EDramStatsEntry {
    uint64_t count;
    uint64_t wait_ticks;
    uint64_t access_ticks;
    uint64_t queue_len_sum;
};

struct EDramStats {
    EDramStatsEntry entry[EDRAM_QUEUES];
};
static_assert(sizeof(EDramStats) == 16 * sizeof(uint64_t), "the eDRAM statistics are 16 words");

struct EDramBank {
    uint32_t id;
    uint64_t ready;
    uint64_t next_refresh;
    uint64_t delay;
};

struct EDramTop;

struct EDramQueue {
    FifoQ fifo; // CacheQEntry pointers
    gate_s *gate;
};

struct EDramSlice {
    EDramTop *top;
    int32_t do_hi_rd;
    int32_t lo_group_left;
    EDramQueue queues[EDRAM_QUEUES];
    counter_s *reqs;  // "edram-reqs": 1 minus the requests waiting
    job_s *issue_job; // "edram"
    EDramBank *banks;
    uint64_t busy_until;
    EDramStats *stats;   // the unit's, shared
    uint32_t port_queue; // the queue the single-queue loop serves
};

struct EDramTop {
    EDramConfig *config;
    EDramSlice *slices;
};

// Configuration.
void EDram_config_init(PropertyList *list, const char *section, int32_t index, EDramConfig *config);
void EDram_config_fix(EDramConfig *config, uint32_t line_size);
void EDram_config_print(const EDramConfig *config, const char *name);
// Frees a configuration read by EDram_config_init with its bank delays, and clears the pointer.
void EDram_config_free(EDramConfig **config);

// Life cycle; the issue jobs run on the given kernel.
EDramTop *EDram_new(EDramConfig *config, EDramStats *stats, tsim_s *kernel);
void EDram_delete(EDramTop *top);

// Requests from a cache machine's job (the entry's job), which is blocked until the access is done.
void EDram_recv_hi_rd(EDramTop *top, CacheQEntry *entry, CacheLine *line);
void EDram_recv_lo_rd(EDramTop *top, CacheQEntry *entry, CacheLine *line);
void EDram_recv_wr(EDramTop *top, CacheQEntry *entry, CacheLine *line);
void EDram_recv_lo_wr(EDramTop *top, CacheQEntry *entry, CacheLine *line);
// One request to queue `queue` for a machine that keeps its own state in the entry's bank, since
// and elapsed fields: they are restored once the access is done.
void EDram_access(EDramTop *top, uint32_t queue, CacheQEntry *entry, CacheLine *line);

// The slice and bank a request goes to.
uint32_t EDram_slice_of(const EDramConfig *config, uint64_t pa);
uint16_t EDram_bank_of(const EDramConfig *config, uint64_t pa, const CacheLine *line);
// Refreshes one bank whose refresh is due.
void EDram_refresh(EDramSlice *slice, EDramBank *bank);
// The issue job of a slice, and the alternative loop serving one queue with its initialiser
// (provided, not started by EDram_new).
void EDram_issue_func(void *slice);
void EDram_issue_func_port(void *slice);
void EDram_port_init(EDramSlice *slice, uint32_t queue);

// Statistics and dumps.
void EDram_stats_init(EDramStats *stats, const EDramConfig *config);
void EDram_stats_reset(EDramStats *stats, const EDramConfig *config);
void EDram_stats_cleanup(EDramStats *stats, const EDramConfig *config);
void EDram_stats_add(EDramStats *sum, const EDramStats *stats);
void EDram_stats_print(const EDramStats *stats, const EDramConfig *config, const char *name);
void EDram_dump(int level, EDramTop *top);
