// The L2's timed side: the slice's request multiplexer and admission, the read/claim machine with
// its fills and reloads, the miss bus phase with its retries, the castout machine, the bus
// handlers; and the calls it makes into the L3.
#pragma once

#include <cstdint>

// The L3's timed entry points that the L2 calls.
#include "cache/l3cache_timed.h"

struct BusTrans;
struct CIU;
struct CacheCore;
struct CacheLine;
struct CacheQEntry;
struct CacheTrans;
struct CachesTop;
struct ICache;
struct L1Cache;
struct L2CSlice;
struct L2Cache;
struct L3Cache;

// Read/claim entry flags (CacheQEntry.ebits).
enum : uint32_t {
    L2RC_COH_MISS = 0x01, // the line was lost to another cache
    L2RC_LOADED = 0x20,   // the line has arrived: no more requesters may join
    L2RC_SNOOPED = 0x100, // the entry's bus attempt has passed its snoop: others are retried
};

// Line flags (CacheLine.busy) of the timed side.
enum : uint8_t {
    L2LINE_REFILL = 0x02, // a read/claim machine refills the line (or it is spared as a victim)
    L2LINE_QUEUED = 0x04, // a read/claim entry is queued for the line and has not started
};

// Transaction marks of an own read: the combined response and the whole data have arrived.
enum : uint64_t {
    L2BT_CRESP_SEEN = 0x1000,
    L2BT_DATA_SEEN = 0x2000,
    L2BT_NOT_COH_MISS = 0x1,
    L2BT_L2_PREFETCH = 0x100000000ull,
    L2BT_HOLDS_LOCK = 0x800000000ull,
};

// Response flags of an own transaction's outcome.
enum : uint16_t {
    L2OUT_LOST_COPY = 0x1,
    L2OUT_KILL_NEEDED = 0x2,
    L2OUT_SYSTEM_SCOPE = 0x8,
    L2OUT_DATA_WITH_RESP = 0x10,
};

// The marker L2Cache_rcq_process_miss returns for a request completed without a fill.
extern CacheLine *const L2_COMPLETED_WITHOUT_FILL;

// Request entry (the multiplexer, the prefetch issue, the queries).
void L2Cache_req_mux_func(void *slice);
int L2Cache_recv_trans(L2CSlice *slice, CacheTrans *request);
int L2Cache_recv_pref(L2Cache *l2, uint32_t thread, uint64_t pa, int for_store);
// The private prefetch engine's callback (the L2 as `l2`): L2Cache_recv_pref.
int L2Cache_gpe_pref(void *l2, uint32_t source, uint64_t pa, int write);
// The private prefetch engine's training on a miss (unless "pe_use_l3_miss").
void L2Cache_gpe_miss(L2Cache *l2, CacheCore *array, CacheTrans *request);
int L2Cache_search_rcq_for_store(L2Cache *l2, CacheTrans *request);
void L2Cache_dump(void);
// The slice that owns pa.
L2CSlice *L2Cache_slice_of(L2Cache *l2, uint64_t pa);
// Probes of the external core driver: whether the line may be installed in `state` now (every L2
// agrees), and one L2's answer (the driver's node and L2 number).
int L2Cache_probe(L2Cache *driver_l2, uint64_t pa, uint8_t state);
int L2Cache_probe_one(L2Cache *l2, uint64_t pa, uint8_t state, uint32_t node, uint32_t l2_number);

// Read/claim machine.
void L2Cache_rc_machine(CacheQEntry *entry);
CacheLine *L2Cache_rcq_process_miss(L2Cache *l2, L2CSlice *slice, CacheTrans *request, CacheLine *line,
                                    CacheQEntry *entry);
// The victim for a miss in the slice (none when every way is busy); a request may be null.
CacheLine *L2Cache_choose_victim(L2Cache *l2, L2CSlice *slice, CacheTrans *request, uint64_t pa);
void L2Cache_full_line_loaded(L2Cache *l2, CacheCore *array, CacheTrans *request, CacheLine *line,
                              CacheQEntry *entry);
// A part of the line supplied by the L3 victim cache: served or written, never installed.
void L2Cache_partial_line_loaded(L2Cache *l2, CacheCore *array, CacheTrans *request, CacheQEntry *entry);
// The write-back of a partial line's part_size bytes (a WR_CLEAN) after a store wrote into it.
void L2Cache_bus_partial_co(L2Cache *l2, CacheTrans *request, const uint8_t *data);
void L2Cache_send_reload(L2Cache *l2, CacheCore *array, CacheTrans *request, const uint8_t *line_bytes);
void L2Cache_write_line(L2Cache *l2, CacheCore *array, CacheTrans *request, uint8_t *line_bytes);
void L2Cache_finish_prefetch(L2Cache *l2, CacheLine *line, CacheTrans *request);
void L2Cache_stcx_fail(L2Cache *l2, CacheTrans *request);
void L2Cache_read_data_array(L2Cache *l2, CacheCore *array, uint64_t pa);
// The write ports of pa's directory bank booked; the data bank's write timed (the caller waits).
void L2Cache_book_dir_write(CacheCore *array, uint64_t pa);
void L2Cache_time_data_write(CacheCore *array, uint64_t pa);
// A machine's data-array access to its entry's line: timed by the eDRAM when the L2 has one (a
// high- or low-priority read, or a write), else by the data bank's ports as above.
void L2Cache_data_read(L2Cache *l2, CacheCore *array, CacheQEntry *entry, CacheLine *line, uint32_t queue);
void L2Cache_data_write(L2Cache *l2, CacheCore *array, CacheQEntry *entry, CacheLine *line, uint64_t pa);
// Sends an own write until it is not retried, backing off between tries; its bytes follow an
// acknowledgement; then ends it.
void L2Cache_send_write(L2Cache *l2, BusTrans *trans, uint32_t priority);

// 1 when the request's byte mask covers the whole L2 line (lines of 8 to 128 bytes).
int L2Cache_full_line_store(const L2Cache *l2, const CacheTrans *request);
// 1 when the effective address lies in a no-reuse memory area.
int L2Cache_bypass_vc(L2Cache *l2, uint64_t ea);
// The write-kill of a full-line store on a castout entry: the line bypasses the L2.
void L2Cache_do_wr_kill(L2CSlice *slice, CacheTrans *request, CacheQEntry *rc, CacheQEntry *co);

// Miss bus phase.
void L2Cache_send_out_read(L2Cache *l2, CacheQEntry *entry, CacheTrans *request);
void L2Cache_bus_rcq(L2Cache *l2, CacheQEntry *entry);
// The scope and coherence flags of a read/claim request's first attempt.
uint64_t L2Cache_rcq_bus_flags(L2Cache *l2, CacheQEntry *entry);

// Castouts.
// 1 when the line must leave the L2 by a castout under the castout policy; the timed machines'
// decision, counted in the statistics (clean lines kept, castouts ignored, the history's guesses).
int L2Cache_do_castout(L2Cache *l2, CacheLine *line);
// The same policy for the untimed warm-up, which counts nothing and has no write-back history to
// consult (no bus congestion without time).
int L2Cache_castout_wanted(L2Cache *l2, const CacheLine *line);
// Starts the castout machine on the entry for the line (or none) with the request (or none).
void L2Cache_start_co(L2CSlice *slice, CacheLine *line, CacheTrans *request, uint8_t bus_tag,
                      CacheQEntry *co);
void L2Cache_co_machine(CacheQEntry *entry);
void L2Cache_send_out_co(L2Cache *l2, CacheQEntry *entry, CacheLine *line);
void L2Cache_bus_coq(L2Cache *l2, CacheQEntry *entry, int offer_snarf);

// Castout histories: table 0 (kind 16) the write-back history, table 1 (any other kind) the
// castout history used for snarfing. Insert: 1 when present; search: the count, -1 absent, -2
// without tables; used, remove, reduce: 1 when present.
int L2Cache_co_cache_insert(L2Cache *l2, uint64_t pa, uint32_t kind);
int32_t L2Cache_co_cache_search(L2Cache *l2, uint64_t pa, uint32_t kind);
int L2Cache_co_cache_used(L2Cache *l2, uint64_t pa, int own);
int L2Cache_co_cache_remove(L2Cache *l2, uint64_t pa, uint32_t kind);
int L2Cache_co_cache_reduce(L2Cache *l2, uint64_t pa, uint32_t kind);
// The bus retry monitor: counts a retried transaction; sets bus_congested per window.
void L2Cache_update_retries(L2Cache *l2);
// The write-back history's victim in the set of pa, or none.
CacheLine *L2Cache_find_wbht_victim(CacheCore *array, uint64_t pa, L2Cache *l2);
// 1 when a castout of the line at pa (with the line's flags) is offered to other L2s for snarfing.
int L2Cache_snarf_offer(L2Cache *l2, uint64_t pa, uint8_t line_flags);

// Snoop-entry flags (CacheQEntry.ebits).
enum : uint32_t {
    L2SNP_CRESP = 0x4,     // the combined response has been received
    L2SNP_RELEASE = 0x8,   // the data left first: the transfer's reference goes at the response
    L2SNP_STARTED = 0x100, // the machine has started
    L2SNP_KILLED = 0x200,  // a KILL for the line was snooped meanwhile
};

// Snoops: the cacheable and the barrier snoops, the answers to requests, injections and
// castouts (the last entries: read/claim, castout, snoop, cache-inhibited; the in-flight state).
uint32_t L2Cache_recv_c_snoop(L2Cache *l2, uint32_t breq, BusTrans *trans);
uint32_t L2Cache_recv_uc_snoop(L2Cache *l2, uint32_t breq, BusTrans *trans);
uint32_t L2Cache_snoop_requests(L2Cache *l2, L2CSlice *slice, BusTrans *trans, CacheQEntry *rc,
                                CacheQEntry *co, CacheQEntry *snp, CacheQEntry *ci, uint8_t state);
uint32_t L2Cache_snoop_inject(L2Cache *l2, L2CSlice *slice, BusTrans *trans, CacheQEntry *rc, CacheQEntry *co,
                              CacheQEntry *ci, uint8_t state);
uint32_t L2Cache_snoop_castout(L2Cache *l2, L2CSlice *slice, BusTrans *trans, CacheQEntry *rc,
                               CacheQEntry *co, CacheQEntry *snp, CacheQEntry *ci);
// The snoop machine: started at the combined response, or at once for a push or early data.
void L2Cache_start_snoop(L2Cache *l2, CacheQEntry *entry);
void L2Cache_snoop_machine(CacheQEntry *entry);
void L2Cache_bus_snpq(L2Cache *l2, CacheQEntry *entry);
// An own write's data sent after "data2bus_delay".
void L2Cache_push_data(L2Cache *l2, BusTrans *trans);
// 1 when the line is in any queue of its slice or holds valid data; books the snoop port.
int L2Cache_check_via_snoop_port(L2Cache *l2, uint64_t pa);

// Bus handlers' halves: an own transaction's combined response, another agent's, the data mark
// of an own read.
void L2Cache_recv_own_cresp(L2Cache *l2, BusTrans *trans);
void L2Cache_recv_others_cresp(L2Cache *l2, BusTrans *trans);
void L2Cache_recv_read_data(L2Cache *l2, BusTrans *trans);

// Injections through the cache-inhibited queue: the reservation at the snoop, its three ends at
// the combined response, the data's arrival (1 when it was an injection's) and the machine.
int L2Cache_prepare_inject(L2CSlice *slice, uint64_t pa, BusTrans *trans, uint8_t state, CacheLine *line);
void L2Cache_confirm_inject(L2CSlice *slice, CacheQEntry *entry, BusTrans *trans);
void L2Cache_ack_inject(L2Cache *l2, L2CSlice *slice, CacheQEntry *entry);
void L2Cache_cancel_inject(L2CSlice *slice, CacheQEntry *entry);
int L2Cache_start_inject(L2Cache *l2, BusTrans *trans);
void L2Cache_ci_machine(CacheQEntry *entry);
// The background KILL of a read/claim entry: started now, waited for at the end of the fill.
void L2Cache_schedule_bg_kill(L2Cache *l2, CacheQEntry *entry);
