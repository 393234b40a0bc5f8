// The non-cacheable unit of one L1 unit: its configuration (section "ncu"), the unit record
// built with the hierarchy, and its statistics.
#pragma once

#include <cstdint>

#include "cache/cache_config.h"

struct BusAgent;
struct BusModel;
struct CachePacer;
struct CacheQ;
struct CacheTrans;
struct CachesTop;
struct FifoQ;
struct L2CConfig;
struct PropertyList;
struct counter_s;
struct gate_s;
struct job_s;
struct tsim_s;

struct NCUConfig {
    FreqSpec frequency;
    time_domain *domain; // "NCU"
    uint16_t index;
    uint16_t nmp_stall;
    uint16_t lq_size;
    uint16_t sq_size;
    uint16_t sb_entries;
    uint16_t sb_size;
    uint16_t wr_size;
    uint16_t msoq_size;
    int64_t pre_delay; // cycles, ticks after the fix
    int64_t q_delay;
    int64_t sb_timer;
};

struct NCUStat {
    uint64_t *ldq;  // lq_size buckets
    uint64_t *stq;  // sq_size buckets
    uint64_t *stb;  // sb_entries + 1 buckets
    uint64_t *nmpq; // msoq_size buckets
    uint64_t snoops;
    uint64_t merges;
    uint64_t stb_fulls;
    uint64_t conflicts;
    uint64_t flushes;
};

struct NCU;

struct NCUSTB {
    NCU *ncu;
    CacheTrans *trans;
    int32_t busy;
    int32_t closed;
    job_s *job;
};

struct NCU {
    uint32_t core_index;
    CachesTop *top;
    BusModel *bus;
    NCUConfig *config;
    FifoQ *load_q;
    FifoQ *store_q;
    NCUSTB *stb;
    CacheQ *mso_q;
    uint32_t bus_agent;
    CachePacer *pacer;
    BusAgent *cmd_port;
    L2CConfig *l2_config;
    job_s *lsq_job;
    counter_s **barrier_counters;  // sq_size, "ncu"
    uint8_t *barrier_counter_held; // sq_size: the counter belongs to a request not yet served
    FifoQ *turn_q;                 // jobs waiting, in arrival order, for a place in store_q
    int32_t places_held;           // places in store_q kept for admitted requests not pushed yet
    counter_s *stb_busy;           // "ncu-sbe"
    gate_s *stb_gate;
    NCUStat stats;
};

void NCU_config_init(NCUConfig **configs, PropertyList *list, int32_t unit);
void NCU_config_fix(cacheGlobalConfig_s *global, CacheConfig *unit, NCUConfig *config);
void NCU_init(NCU *ncu, NCUConfig *config, tsim_s *tsim);
void NCU_cleanup(NCU *ncu);

// Job bodies: the queue job "ncu" and a gathering entry's job "ncu_sbe".
void NCU_lsq_func(void *ncu);
void NCU_stb_func(void *entry);

void NCUStat_init(NCUStat *stat, const NCUConfig *config);
void NCUStat_reset(NCUStat *stat, const NCUConfig *config);
void NCUStat_add(NCUStat *sum, const NCUStat *stat, const NCUConfig *config);
void NCUStat_print(const NCUStat *stat, const NCUConfig *config);
void NCUStat_cleanup(NCUStat *stat);
