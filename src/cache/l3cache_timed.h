// The L3's timed side: the read machine and its own bus reads, victim-cache loads, flushes and
// castouts, snoops, pushes and combined responses, the install and inject machines, and the
// prefetch machine. The L2 calls the victim-cache entries from its machine jobs and forwards the
// bus handlers of an L3 that shares its bus agent.
#pragma once

#include <cstdint>

struct BusTrans;
struct CacheCore;
struct CacheLine;
struct CacheQEntry;
struct CacheTrans;
struct L3CSlice;
struct L3Cache;

// CacheQEntry.ebits of L3 entries.
enum : uint32_t {
    L3E_L2READ_STATE = 0x02, // the snooped sector takes its state from the L2-read table
    L3E_CRESP_SEEN = 0x04,   // the combined response has arrived
    L3E_DONE_FIRST = 0x08,   // the end notice came before the combined response
    L3E_SKIP_REPLACE = 0x40, // install without promotion
    L3E_SCHEDULED = 0x100,   // the entry's machine has been scheduled
    L3E_INVAL_AFTER = 0x200, // invalidate the sector after the push
    L3E_HALF = 0x10000,      // a read entry that moves half a sector
    L3E_DATA_IN = 0x20000,   // an inject entry's data has arrived
};

// Line flags (CacheLine.busy) the L3 uses beside the in-use marks of the arrays.
enum : uint8_t {
    L3LINE_BACKDOOR = 0x01,
    L3LINE_BUSY = 0x04,    // owned by an L3 machine
    L3LINE_LATERAL = 0x10, // sector: came by lateral castout
    L3LINE_SNARF_SNOOPED = 0x40,
    L3LINE_SNARFED = 0xC0, // snarfed and not yet touched
};

// Transaction flag bits the L3 reads or sets.
enum : uint64_t {
    L3BT_SCOPE = 0x6,
    L3BT_CLEAN_CASTOUT = 0x2, // on a CASTOUT, bit 1 marks a clean line instead of a pump scope
    L3BT_BUS_MARK = 0x8,
    L3BT_CLEAN_CO_HIT = 0x400,
    L3BT_CRESP_SEEN = 0x1000,
    L3BT_DATA_SEEN = 0x2000,
    L3BT_DATA_SENT = 0x4000,
    L3BT_L3_PUSH = 0x200000,
    L3BT_INJECT_OWN = 0x20000000,
    L3BT_PREFETCH = 0x100000000ull,
    L3BT_LATERAL = 0x200000000ull,
    L3BT_ACCEPTED = 0x400000000ull,
    L3BT_LOCK_HOLDER = 0x800000000ull,
};

// Combined-response flags (BusTrans.resp_flags) the L3 reads.
enum : uint16_t {
    L3OUT_RETRY_BIT0 = 0x1,
    L3OUT_KILL_NEEDED = 0x2,
    L3OUT_SCOPE_CHANGE = 0x8,
    L3OUT_DATA_WITH_RESP = 0x10,
};

// Install sources (l3CISrcName ids).
enum : uint16_t {
    L3CI_L2_CO = 0,
    L3CI_PREF = 1,
    L3CI_L3_CO = 2,
    L3CI_INJECT = 3,
    L3CI_LOAD = 4,
};

// The lateral target of an L3 castout travels in the requester's area of the transaction: the
// target's index among the chip's L3s and the mask of the L3 indices it is aimed at. The sender
// and the receivers use one numbering (the L3 index in the chip), whatever agent numbers the bus
// gives the L3s.
struct L3CoTarget {
    int16_t index;
    uint16_t unused;
    uint32_t mask;
};
L3CoTarget *L3Cache_co_target(BusTrans *trans);

// Slices, sectors and array timing.
L3CSlice *L3Cache_slice_of(L3Cache *l3, uint64_t pa);
uint32_t L3Cache_sector_index(const L3Cache *l3, uint64_t pa);
uint64_t L3Cache_sector_pa(const L3Cache *l3, uint64_t pa);
// The directory read of pa's bank on the port slot, waited for.
void L3Cache_dir_read(CacheCore *array, uint64_t pa, int slot);
void L3Cache_dir_write(CacheCore *array, uint64_t pa);
void L3Cache_data_read(CacheCore *array, uint64_t pa, int slot);
void L3Cache_data_write(CacheCore *array, uint64_t pa);
// A machine's data-array access to the sector of its entry: timed by the eDRAM when the L3 has one
// (read `queue`, or a write), else by the data bank's ports as above.
void L3Cache_sector_read(L3Cache *l3, CacheCore *array, CacheQEntry *entry, CacheLine *sector, int slot,
                         uint32_t queue);
void L3Cache_sector_write(L3Cache *l3, CacheCore *array, CacheQEntry *entry, CacheLine *sector, uint64_t pa);
// Marks the line most (or least) recently used.
void L3Cache_place(CacheCore *array, CacheLine *first, int lru);
// The pacer's decay and its wait for the next paced tick; a retried command widens the interval
// (at most once per window).
struct L3CPacer;
void L3CPacer_run(L3CPacer *pacer, uint64_t step, uint64_t decrease, uint64_t minimum);
void L3CPacer_grow(L3CPacer *pacer, uint64_t step, uint64_t maximum, uint64_t window);
// Waits ticks from inside a job (nothing for 0).
void L3Cache_wait(uint64_t ticks);
uint64_t L3Cache_cycle(const L3Cache *l3);
// The calling job arms its own counter before it hands work to another job, then sleeps until
// that job wakes it (job_set to 0); a wake that came first is not lost.
struct job_s;
job_s *L3Cache_arm(void);
void L3Cache_sleep(void);
bool L3Cache_dirty(uint8_t state);
// 1 when the address is in one of the slice's read, prefetch, inject or snoop queues, or covered
// by a castout entry.
int L3Cache_in_flight(L3Cache *l3, L3CSlice *slice, uint64_t pa);
// The transaction was sent by this L3.
bool L3Cache_own(const L3Cache *l3, const BusTrans *trans);

// Read machine and bus reads.
void L3Cache_rd_machine(CacheQEntry *entry);
// Asks the victim L4 for the entry's sector, one L3 cycle apart until it answers; a hit leaves
// the sector's state (above 2), response and data in the entry.
void L3Cache_ask_l4(L3Cache *l3, CacheQEntry *entry);
void L3Cache_bus_load(L3Cache *l3, CacheQEntry *entry, int prefetch);
// The flags of a bus read's first send: issued by an L3, lock holder, prefetch, and the pump's
// scope (with "smart_pump" only for memory of this chip, or of this node).
uint64_t L3Cache_read_flags(L3Cache *l3, const CacheQEntry *entry, int prefetch);
void L3Cache_process_data(L3Cache *l3, BusTrans *trans);
void L3Cache_recv_read_data(L3Cache *l3, BusTrans *trans);
// Wakes the job waiting for its read once the read's data and combined response are both in,
// "pbi2L3_delay" ticks on.
void L3Cache_wake_reader(L3Cache *l3, BusTrans *trans);
int L3Cache_probe(L3Cache *requester, uint64_t pa, int kind);
int L3Cache_probe_one(L3Cache *l3, uint64_t pa, int kind, int node, int requester);
CacheLine *L3Cache_backdoor_insert(L3Cache *l3, uint64_t pa, uint8_t state, int as_lru);

// Victim-cache entries of the L2 and castouts.
// An L2 read miss asks the L3: 0 busy, 1 done by the L3 (the entry's state says hit or miss),
// 2 handed to the victim L4.
int L3Cache_vc_load(L3Cache *l3, CacheQEntry *entry, CacheTrans *request);
// An L2 castout installed into the L3: always 1, after the install.
int L3Cache_vc_recv_co(L3Cache *l3, CacheQEntry *entry, CacheLine *line, uint8_t state);
// An L2 CLEAN or FLUSH (the entry's request) passed through the L3: 1 the L3 writes its dirty copy
// back, 0 busy, -1 nothing to do in the L3.
int L3Cache_vc_flush(L3Cache *l3, CacheQEntry *entry);
CacheQEntry *L3Cache_search_coq(L3Cache *l3, L3CSlice *slice, uint64_t pa);
int L3Cache_do_castout(L3Cache *l3, CacheLine *first);
void L3Cache_start_co(L3Cache *l3, CacheCore *array, CacheLine *first, CacheQEntry *co);
void L3Cache_co_machine(CacheQEntry *entry);
void L3Cache_send_out_co(L3Cache *l3, CacheQEntry *entry);
// The L3 index in the chip that the next lateral castout aims at (never this L3's own); advances
// the target, re-drawn at random once per "lco_reset_cycle".
int32_t L3Cache_next_lateral_target(L3Cache *l3);
uint32_t L3Cache_snoop_castout(L3Cache *l3, L3CSlice *slice, BusTrans *trans, CacheQEntry *pref,
                               uint8_t in_flight, CacheLine *first, uint8_t state);

// Snoops, pushes, commands and combined responses.
uint32_t L3Cache_process_snoop(L3Cache *l3, BusTrans *trans);
uint32_t L3Cache_recv_snoop(L3Cache *l3, BusTrans *trans, int via_bus);
uint32_t L3Cache_snoop_request(L3Cache *l3, L3CSlice *slice, BusTrans *trans, CacheQEntry *snoop,
                               uint8_t in_flight, CacheLine *first, uint8_t state);
uint32_t L3Cache_snoop_inject(L3Cache *l3, L3CSlice *slice, BusTrans *trans, CacheQEntry *pref,
                              uint8_t in_flight, CacheLine *first, uint8_t state);
CacheQEntry *L3Cache_prepare_push(L3CSlice *slice, CacheLine *first, uint64_t pa, const void *cell,
                                  BusTrans *trans);
void L3Cache_snoop_machine(CacheQEntry *entry);
void L3Cache_push_to_bus(L3Cache *l3, CacheQEntry *entry);
// Sends until the transaction is not retried, or after limit sends (-1: no limit).
void L3Cache_send_to_bus(L3Cache *l3, BusTrans *trans, uint32_t priority, int limit);
void L3Cache_process_cresp(L3Cache *l3, BusTrans *trans);
void L3Cache_recv_own_cresp(L3Cache *l3, BusTrans *trans);
void L3Cache_recv_cresp(L3Cache *l3, BusTrans *trans);
void L3Cache_process_done_notice(L3Cache *l3, BusTrans *trans);

// The forwarding of an L2 that shares its bus agent with its L3 (position "To-L2"): 1 when it
// does; the L2's snoop answer combined with its L3's; the L3's end notice of a push it made (1
// handled).
struct L2Cache;
int L3Cache_shares_agent(const L2Cache *l2);
uint32_t L3Cache_l2_snoop(L3Cache *l3, BusTrans *trans, uint32_t l2_answer);
int L3Cache_l2_done(L3Cache *l3, BusTrans *trans);

// Install and inject machines.
void L3Cache_do_ci(L3Cache *l3, CacheQEntry *parent, uint16_t source, uint16_t breq);
void L3Cache_ci_machine(CacheQEntry *entry);
CacheQEntry *L3Cache_prepare_inject(L3CSlice *slice, uint64_t pa, BusTrans *trans, uint8_t state,
                                    CacheLine *first);
CacheLine *L3Cache_cancel_inject(L3CSlice *slice, CacheQEntry *entry);
void L3Cache_start_inject(L3Cache *l3, BusTrans *trans);
void L3Cache_confirm_inject(L3CSlice *slice, CacheQEntry *entry);
void L3Cache_inject_machine(CacheQEntry *entry);

// Prefetch machine: 0 queue full, 1 nothing to do, 2 started.
int L3Cache_prefetch_start(L3Cache *l3, CacheTrans *request);
void L3Cache_prefetch_machine(CacheQEntry *entry);
void L3Cache_prefetch_done(L3Cache *l3, CacheQEntry *entry, CacheLine *first);
// The private prefetch engine's callback: 1 when the prefetch ended at once (the attached L2 holds
// the line, or the L3 has it or is already fetching it), 0 when the L3 started fetching it.
int L3Cache_recv_pref(L3Cache *l3, uint32_t thread, uint64_t pa, int for_store);
int L3Cache_gpe_pref(void *l3, uint32_t source, uint64_t pa, int write);
