// The core interface unit of one L1 unit: its configuration (section "ciu"), the unit record
// with its core-side queues and per-slice queues, built with the hierarchy.
#pragma once

#include <cstdint>

#include "cache/cache_config.h"
#include "cache/cache_q.h"

struct CachesTop;
struct FifoQ;
struct L2Cache;
struct PropertyList;
struct counter_s;
struct tsim_s;

// Reload-bus kinds.
enum : uint32_t {
    CIU_RBUS_NONE = 0,
    CIU_RBUS_INST = 1,
    CIU_RBUS_DATA = 2,
    CIU_RBUS_PTE = 3,
    CIU_RBUS_KINDS = 4,
};

struct CIUConfig {
    FreqSpec frequency;
    time_domain *domain; // "CIU"
    uint16_t unit;
    uint16_t clq_idq_size;
    uint16_t clq_ipq_size;
    uint16_t clq_ddq_size;
    uint16_t clq_dpq_size;
    uint16_t clq_xlq_size;
    uint16_t slq_size;
    uint16_t ssq_size;
    uint16_t stq_size;
    uint16_t stq_drain;
    uint16_t stq_buf_size;
    uint8_t stq_coals;
    uint8_t pref_in_pair;
    uint8_t pref_rbus;
    uint8_t stq_ooo;
    uint8_t pte_to_ddq;
    uint8_t d_over_i;
    uint8_t two_levels;
    uint8_t mark_single_store;
    uint8_t one_if_a_thread;
    uint16_t inst_bus_width;
    uint16_t data_bus_width;
    uint16_t pte_bus_width;
    uint32_t one_cycle;
    uint32_t clq_delay;
    uint32_t slq_delay;
    uint32_t ssq_delay;
    uint32_t stq_delay;
    uint32_t st_min_delay;
    uint64_t st_pri_delay;
    uint32_t st_group_gap;
    uint32_t req_spacing;
    uint32_t wr_spacing;
    uint32_t retry_delay;
    uint32_t re_st_delay;
    uint32_t re_arb_delay;
    uint32_t reload_beats[CIU_RBUS_KINDS];
    uint32_t l2_hit_latency;
};

// The jobs a slice's full store side keeps parked (CIU_retry_store_later) at one time.
constexpr uint32_t CIU_ROOM_WAITERS = 8;

struct CIUSliceQ {
    void *slice; // the L2 slice record
    FifoQ *slq;
    FifoQ *ssq;
    counter_s *ssq_counter;
    CacheSTQ stq;
    uint64_t next_load_pull;
    uint64_t next_store_pull;
    job_s *room_waiters[CIU_ROOM_WAITERS]; // parked until the store side frees a place
    uint32_t room_waiter_count;
};

struct CIU {
    CachesTop *top;
    L2Cache *l2;
    CIUConfig *config;
    FifoQ *idq;
    counter_s *idq_counter;
    FifoQ *ddq;
    counter_s *ddq_counter;
    FifoQ *ipq;
    counter_s *ipq_counter;
    FifoQ *dpq;
    counter_s *dpq_counter;
    FifoQ *xlq;
    counter_s *xlq_counter;
    uint64_t pull_reservation[CIU_RBUS_KINDS];
    uint64_t bus_busy[CIU_RBUS_KINDS];
    CIUSliceQ *slices;
    uint32_t num_slices;
};

void CIU_config_init(CIUConfig **configs, PropertyList *list, int32_t unit);
void CIU_config_fix(cacheGlobalConfig_s *global, CacheConfig *unit, CIUConfig *config);
void CIU_init(CIU *ciu, CIUConfig *config, uint32_t num_slices, tsim_s *tsim);
void CIU_cleanup(CIU *ciu);

struct CacheTrans;
// Receiving requests from the L1 data cache, the instruction cache, the prefetch engine and the
// trace-driven drivers; each may wait while its queue is full.
// 1 when the unit can take a data demand for (slice, pa, size) now.
int CIU_can_recv_d_demand(CIU *ciu, uint32_t slice, uint64_t pa, uint32_t size);
// 0 when a store to the line waits in the slice store queue (the caller retries), else 1.
int CIU_recv_d_demand(CIU *ciu, CacheTrans *request);
int CIU_recv_translate(CIU *ciu, CacheTrans *request);
// 1; a prefetch that must wait for a queued store is handed back to the prefetch engine.
int CIU_recv_d_prefetch(CIU *ciu, CacheTrans *request);
int CIU_can_recv_i_demand(CIU *ciu, uint32_t thread);
int CIU_recv_i_demand(CIU *ciu, CacheTrans *request);
int CIU_recv_i_prefetch(CIU *ciu, CacheTrans *request);
// 1 when the instruction prefetch queue has room.
int CIU_can_recv_i_prefetch(CIU *ciu);
int CIU_recv_store(CIU *ciu, CacheTrans *request);
// 1 when the store side of the slice (the slice store queue with two levels, else the core
// store queue) is full.
int CIU_store_side_full(CIU *ciu, uint32_t slice);
// From inside a job whose store the L1 refused: waits one retry interval (`period` ticks), or,
// while the store side of the slice stays full, for the first retry turn after a place frees.
// A refused store's retries find the side full before they touch anything, so those turns are
// passed over without running the job; its turns keep their ticks and their places among the
// other jobs' turns.
void CIU_retry_store_later(CIU *ciu, uint32_t slice, uint64_t period);
// The newest request of the block (pa, size) in a slice store queue that is not Uncached.
CacheTrans *Cache_ssq_search(FifoQ *ssq, uint64_t pa, uint32_t size);

// What an L2 slice's request multiplexer pulls. The head operations clear *pending when the
// queue they looked at holds a request or its pacing tick has not come. An urgent store-queue look
// that finds no request sets *held (when given) to whether only the urgency test held a ready head
// back: otherwise a non-urgent look finds none either.
CacheTrans *CIU_slq_head(CIU *ciu, uint32_t slice, int *pending);
void CIU_slq_got_pulled(CIU *ciu, CacheTrans *request, uint32_t slice);
CacheTrans *CIU_stq_head(CIU *ciu, uint32_t slice, int urgent, int *pending, int *held = nullptr);
void CIU_stq_got_pulled(CIU *ciu, CacheTrans *request, uint32_t slice);
// The earliest tick at which the head operations could give the slice a request, or find its
// queues idle, while those queues stay as they are: the multiplexer parks until then, and every
// change to the queues (or a reload bus booked earlier) shortens the park to the tick recomputed.
// The current tick when it cannot tell; ~0 when only such a change can.
uint64_t CIU_next_pull_tick(CIU *ciu, uint32_t slice);
// Waits until the request's reload bus is free and books it for the reload's beats.
void CIU_arbitrate_for_reload_bus(CIU *ciu, CacheTrans *request);
// Waits for the data reload bus slot of a store-conditional's answer.
void CIU_send_back_stcx_result(CIU *ciu, CacheTrans *request);
// Requests held by the unit (the translation queue not counted).
uint32_t CIU_alive_trans(CIU *ciu);
void CIU_dump(CIU *ciu);
