// The L3's read side: slice and sector helpers with the array's port timing, the read machine
// that hands a line to a waiting L2 request, the L3's own bus reads (scope, retries, READP to
// READA, background kills), the arrival of read data, probes and back-door insertion.
#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_bus.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "cache/l4cache.h"
#include "cache/shared/edram.h"
#include "cache/shared/cmiss_classifier.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "runtime/utils.h"

// L3Cache_co_target lays an L3CoTarget over the transaction's requester_area. A struct larger than
// that area would overwrite the fields behind it, so the build stops here if it grows too far.
static_assert(sizeof(L3CoTarget) <= sizeof(((BusTrans *)nullptr)->requester_area),
              "the lateral target fits the requester's area");

// Returns a view into the transaction, not a copy, so a write through it changes what the snoopers
// of the same transaction read. L3Cache_bus_load stores a page shift in the same bytes for reads,
// so the target has a meaning only for request types that set it.
L3CoTarget *L3Cache_co_target(BusTrans *trans)
{
    return reinterpret_cast<L3CoTarget *>(trans->requester_area);
}

// A line's queue entries and its array both belong to the slice chosen here. Searching another
// slice's queues for the same address would miss a transfer in flight.
L3CSlice *L3Cache_slice_of(L3Cache *l3, uint64_t pa)
{
    return l3->slices + L3Cache_pa2slice(l3->config, pa);
}

// The mask needs a power-of-two sector count. With 2 sectors and a sector_shift of 7, address
// 0x1080 gives 0x21 & 1 = 1, the second sector. An unsectored array gives 0.
uint32_t L3Cache_sector_index(const L3Cache *l3, uint64_t pa)
{
    const CacheCoreConfig &c = l3->config->core;
    return c.sectors > 1 ? (uint32_t)(pa >> c.sector_shift) & (c.sectors - 1u) : 0;
}

// Rounds down to the start of the sector, which needs a power-of-two sector_size: with 128 bytes,
// 0x10C5 becomes 0x1080. The snoop side uses this form for its queue searches.
uint64_t L3Cache_sector_pa(const L3Cache *l3, uint64_t pa)
{
    return pa & ~(uint64_t)(l3->sector_size - 1);
}

namespace
{

// The bank is picked by masking, so count must be a power of two. Null stands for an array without
// modelled banks, and the callers then charge no time.
CacheBank *bank_of(CacheBank *banks, uint32_t count, const CacheCoreConfig *c, uint64_t pa)
{
    if (!banks || !count) return nullptr;
    return &banks[(pa >> c->bank_shift) & (count - 1)];
}

// `last` is inclusive, hence the + 1. A slot past the end falls back to the last port: in a bank
// with one port, slot 1 gives port 0, so reads and snoop pushes then compete for the same port.
CachePort *slot_of(CacheBank *bank, int slot)
{
    if (!bank || !bank->first) return nullptr;
    int ports = (int)(bank->last - bank->first) + 1;
    return bank->first + (slot < ports ? slot : ports - 1);
}

// A tick that has already passed costs nothing, so the callers may pass a booking's end without
// comparing it with the clock first.
void wait_until(uint64_t tick)
{
    if (tick > tsim_now()) current_delay_to_tick(tick);
}

} // namespace

// The nodelay call just books the port and returns the start tick; the calling job then sleeps
// until start plus latency. A dir_banks of 0 counts as one bank. Must run in a job, because it can
// delay.
void L3Cache_dir_read(CacheCore *array, uint64_t pa, int slot)
{
    const CacheCoreConfig *c = array->config;
    CachePort *port = slot_of(bank_of(array->dir_bank_array, c->dir_banks ? c->dir_banks : 1, c, pa), slot);
    if (!port) return;
    CachePortBooking b = Cache_port_read_nodelay(port, array->domain);
    wait_until(b.start + port->latency);
}

// The write is booked over the bank's dir_ports ports together, but the latency is taken from the
// port in slot 1, or from the last port if the bank has fewer.
void L3Cache_dir_write(CacheCore *array, uint64_t pa)
{
    const CacheCoreConfig *c = array->config;
    CacheBank *bank = bank_of(array->dir_bank_array, c->dir_banks ? c->dir_banks : 1, c, pa);
    if (!bank || !bank->first) return;
    uint64_t start = Cache_port_write_nodelay(bank, c->dir_ports, array->domain);
    CachePort *port = slot_of(bank, 1);
    wait_until(start + (port ? port->latency : 0));
}

// Here data_banks of 0 means that data timing is not modelled and the read is free, unlike the
// directory helpers, which treat 0 as one bank.
void L3Cache_data_read(CacheCore *array, uint64_t pa, int slot)
{
    const CacheCoreConfig *c = array->config;
    if (!c->data_banks) return;
    CachePort *port = slot_of(bank_of(array->data_bank_array, c->data_banks, c, pa), slot);
    if (!port) return;
    CachePortBooking b = Cache_port_read_nodelay(port, array->domain);
    wait_until(b.start + port->latency);
}

// Books one write port and then waits the configured data_latency, not the latency field of the
// port that L3Cache_data_read uses.
void L3Cache_data_write(CacheCore *array, uint64_t pa)
{
    const CacheCoreConfig *c = array->config;
    if (!c->data_banks) return;
    CacheBank *bank = bank_of(array->data_bank_array, c->data_banks, c, pa);
    if (!bank || !bank->first) return;
    uint64_t start = Cache_port_write_nodelay(bank, 1, array->domain);
    wait_until(start + c->data_latency);
}

// With eDRAM the access goes through `queue` and the slot is ignored; without it the slot picks
// the port and the queue is ignored. Callers therefore have to pass sensible values for both.
void L3Cache_sector_read(L3Cache *l3, CacheCore *array, CacheQEntry *entry, CacheLine *sector, int slot,
                         uint32_t queue)
{
    if (l3->edram)
        EDram_access(l3->edram, queue, entry, sector);
    else
        L3Cache_data_read(array, entry->pa, slot);
}

// The bank of a plain array comes from the separate `pa`, while the eDRAM path works from the
// entry and the sector.
void L3Cache_sector_write(L3Cache *l3, CacheCore *array, CacheQEntry *entry, CacheLine *sector, uint64_t pa)
{
    if (l3->edram)
        EDram_access(l3->edram, EDRAM_WR, entry, sector);
    else
        L3Cache_data_write(array, pa);
}

// `first` must be the line's first sector, since way and stamp belong to the whole line. Under
// perfect LRU a stamp of 0 lies below every stamp handed out by the pre-incremented clock, so the
// line becomes the oldest. FIFO order does not change on use, so that policy returns untouched.
void L3Cache_place(CacheCore *array, CacheLine *first, int lru)
{
    const CacheCoreConfig *c = array->config;
    if (c->replacement == CACHE_REP_PERFECT_LRU) {
        first->stamp = lru ? 0 : ++array->use_clock;
        return;
    }
    if (c->replacement == CACHE_REP_FIFO) return;
    if (lru)
        CacheSet_mark_LRU(&array->sets[first->set], c, first->way);
    else
        CacheSet_mark_MRU(&array->sets[first->set], c, first->way, 0);
}

void L3Cache_wait(uint64_t ticks)
{
    if (ticks) current_delay_ticks(ticks);
}

// Falls back to one tick if the domain gives no cycle length. Polling loops such as the one in
// L3Cache_ask_l4 depend on a nonzero result: a zero wait returns at once and simulated time would
// stand still.
uint64_t L3Cache_cycle(const L3Cache *l3)
{
    const time_domain *d = l3->config->domain;
    return d && d->ticks_per_cycle ? d->ticks_per_cycle : 1;
}

// First half of a pair with L3Cache_sleep. The counter is raised before the job's work is handed
// over, so a wake-up that arrives before the job sleeps is kept and not lost.
job_s *L3Cache_arm(void)
{
    counter_set(job_counter(tsim_active_job), 1);
    return tsim_active_job;
}

// A counter already at zero means the awaited event came between arm and sleep, and the job
// carries on without blocking.
void L3Cache_sleep(void)
{
    counter_s *me = job_counter(tsim_active_job);
    if (counter_get(me) > 0) counter_sync(me);
}

bool L3Cache_dirty(uint8_t state)
{
    return state == CSTATE_Tn || state == CSTATE_T || state == CSTATE_M || state == CSTATE_Mu;
}

// Looks through five queues and stops at the first hit, giving 1 or 0. The slice must be the one
// that pa maps to, or the answer is 0 whatever is pending.
int L3Cache_in_flight(L3Cache *l3, L3CSlice *slice, uint64_t pa)
{
    return Cache_q_search(slice->rdq, pa) || Cache_q_search(slice->pfq, pa) ||
           Cache_q_search(slice->wiq, pa) || Cache_q_search(slice->snpq, pa) ||
           L3Cache_search_coq(l3, slice, pa);
}

// The agent number alone does not identify the sender, because an L2 can share its agent with its
// L3. BTRANS_FROM_L3 tells the two apart, and bus and agent exclude other L3s.
bool L3Cache_own(const L3Cache *l3, const BusTrans *trans)
{
    return (trans->flags & BTRANS_FROM_L3) && trans->bus == l3->bus && trans->agent == (uint16_t)l3->agent;
}

namespace
{

// The row of the L2-read action table for the waiting request.
uint32_t action_row(const CacheTrans *r)
{
    // Row 1 doubles as the default: it serves an entry without a request as well as the operations
    // not singled out below. Stores are tested before the request type, so a store takes row 5
    // whatever its type.
    if (!r) return 1;
    if (r->op == CACHE_OP_STORE) return 5;
    if (r->req_type == CACHE_REQ_DATA) {
        if (r->op != CACHE_OP_LOAD) return 1;
        // A load with a reservation shares row 3 with a non-transient DCBTST prefetch, while a
        // plain load uses row 0.
        return (r->state & CTRANS_RESERVATION) ? 3 : 0;
    }
    if (r->req_type == CACHE_REQ_L1_PREFETCH) {
        bool transient = (r->state & CTRANS_TRANSIENT) != 0;
        if (r->op == CACHE_OP_DCBT) return transient ? 2 : 1;
        if (r->op == CACHE_OP_DCBTST) return transient ? 4 : 3;
    }
    return 1;
}

void set_sector_state(CacheLine *first, uint32_t member, uint8_t state)
{
    // The valid_sectors mask sits in the first sector and has to follow the states. A state below
    // CSTATE_Ig clears the bit, others set it: member 1 corresponds to mask 0x02. The snoop side's
    // helper of the same name does not set bits.
    first[member].state = state;
    if (state < CSTATE_Ig)
        first->valid_sectors &= (uint8_t) ~(1u << member);
    else
        first->valid_sectors |= (uint8_t)(1u << member);
}

} // namespace

// Body of the job that belongs to one read queue entry. Each pass serves one L2 request, frees the
// entry and parks on its own counter until the entry is used again. Request, parent and line are
// therefore reread inside the loop, while slice, L3 and counter stay fixed.
void L3Cache_rd_machine(CacheQEntry *entry)
{
    auto *slice = static_cast<L3CSlice *>(entry->owner);
    L3Cache *l3 = slice->l3;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        uint64_t start = tsim_now();
        CacheQEntry *parent = entry->link;
        CacheTrans *r = entry->trans;
        // 1. A miss with "l2miss_fill_l3": the L3 reads the line itself and installs it.
        if (!entry->line) {
            // The load may change entry->breq, for instance from READP to READA, so the install is
            // given the value after the load. The install has to set entry->line, which is
            // dereferenced right after this block.
            L3Cache_bus_load(l3, entry, 0);
            L3Cache_do_ci(l3, entry, L3CI_LOAD, entry->breq);
        }
        CacheLine *first = entry->line;
        uint32_t member = entry->member;
        CacheLine *sector = first + member;
        // 2.
        uint32_t row = action_row(r);
        // A state outside the table falls back to column 0. A cell whose l2_state is 0 passes the
        // L3's present state on to the L2, so this must be worked out before step 3 overwrites the
        // sector's state.
        const L3ReadCell cell = l3cL2ReadAction[row][sector->state < CSTATE_COUNT ? sector->state : 0];
        uint8_t l2_state = cell.l2_state ? cell.l2_state : sector->state;
        // 3. A claim only takes the copy away; reads read the data first.
        if (entry->breq > BREQ_RWITM) {
            set_sector_state(first, member, CSTATE_I);
        } else {
            // The delay of the data read comes before the state change. An entry marked L3E_HALF
            // leaves the sector's state alone unless the request is a store.
            L3Cache_sector_read(l3, slice->array, entry, sector, 0, EDRAM_HI_RD);
            if (row == 5 || !(entry->ebits & L3E_HALF)) set_sector_state(first, member, cell.l3_state);
        }
        // 4.
        first->busy &= (uint8_t)~L3LINE_BUSY;
        // A replace value of 0 leaves both the line's place and its L3LINE_LATERAL mark as they
        // were. A nonzero value rewrites the mark either way, so a stale one does not survive a
        // new placement.
        if (cell.replace) {
            if (cell.replace & L3READ_MAKE_LRU)
                L3Cache_place(slice->array, first, 1);
            else if (cell.replace & L3READ_MAKE_MRU)
                L3Cache_place(slice->array, first, 0);
            if (cell.replace & L3READ_SECOND_MRU)
                first->busy |= L3LINE_LATERAL;
            else
                first->busy &= (uint8_t)~L3LINE_LATERAL;
        }
        // 5. Snarf accounting.
        uint64_t *w = l3->stats->words;
        // L3LINE_SNARFED is a mask of several bits. If just L3LINE_SNARF_SNOOPED is left, the
        // snoop machine has already pushed the sector once, so this local read makes it useful
        // both ways. Clearing the bits keeps one snarf from being counted at each later read.
        if (sector->busy & L3LINE_SNARFED) {
            w[L3S_SNARF_LOCAL]++;
            if ((sector->busy & L3LINE_SNARFED) == L3LINE_SNARF_SNOOPED) w[L3S_SNARF_BOTH]++;
            sector->busy &= (uint8_t)~L3LINE_SNARFED;
        }
        // 6. The L2 request completes.
        if (parent) {
            // Response, state and data are all in place before job_set wakes the waiting job,
            // which reads them as soon as it runs.
            parent->resp = RESP_L3ACK;
            parent->state = l2_state;
            if (!l2cache_dataless && parent->data && sector->data)
                memcpy(parent->data, sector->data, l3->sector_size);
            // In a read entry `cell` holds the job to wake; snoop queue entries use the same field
            // for a coherence table cell.
            job_set(static_cast<job_s *>(entry->cell), 0);
        }
        // A background KILL reads the address and tag from this entry, so the entry must not
        // return to its queue until the kill has lowered aux_busy.
        if (entry->aux_busy) counter_sync(entry->aux_busy);
        // 7.
        w[L3S_RD]++;
        // Statistics come in pairs: the number of reads, then the ticks spent on them. The ticks
        // include the bus load and the wait for a background kill.
        w[L3S_RD + 1] += tsim_now() - start;
        // Step 1 takes a null line as a miss, so the old pointer must not stay behind for the
        // entry's next use.
        entry->line = nullptr;
        entry->link = nullptr;
        Cache_q_free(slice->rdq, entry);
        counter_stop(wake);
    }
}

// Spaces out sends by a minimum interval that L3CPacer_grow raises after retries and that decays
// here with time. The calling job may be delayed. A step or decrease of 0 turns the decay off.
void L3CPacer_run(L3CPacer *pacer, uint64_t step, uint64_t decrease, uint64_t minimum)
{
    uint64_t now = tsim_now();
    if (step && decrease && now - pacer->last_decay > decrease) {
        // Only whole periods count and the remainder is kept for later. With step 10, decrease
        // 100, minimum 20, interval 50 and 250 ticks since last_decay, two periods pass:
        // last_decay moves on by 200 and the interval drops to 30.
        uint64_t intervals = (now - pacer->last_decay) / decrease;
        pacer->last_decay += intervals * decrease;
        uint64_t lower = intervals * step;
        pacer->interval =
            pacer->interval > minimum + lower ? (uint32_t)(pacer->interval - lower) : (uint32_t)minimum;
    }
    if (now < pacer->next + pacer->interval) {
        // `next` holds the tick granted to the latest send. It is advanced before the delay so
        // that a second caller queues behind: with next 1000 and interval 30, two callers at tick
        // 1010 leave at 1030 and 1060.
        uint64_t until = pacer->next + pacer->interval;
        pacer->next = until;
        current_delay_to_tick(until);
    } else {
        // A caller that comes late sends at once, and the idle time is not saved up for a later
        // burst.
        pacer->next = now;
    }
}

// Raises the interval at most once per window, so a cluster of retries counts as one sign of
// congestion. The result is capped: interval 40, step 16 and maximum 50 give 50.
void L3CPacer_grow(L3CPacer *pacer, uint64_t step, uint64_t maximum, uint64_t window)
{
    uint64_t now = tsim_now();
    if (now < pacer->hold_until) return;
    uint64_t grown = pacer->interval + step;
    pacer->interval = (uint32_t)(grown < maximum ? grown : maximum);
    pacer->hold_until = now + window;
}

namespace
{

// mem_end is inclusive. Without a bus no address counts as local.
bool home_here(const L3Cache *l3, uint64_t pa)
{
    const BusModel *bus = l3->bus;
    return bus && pa >= bus->mem_start && pa <= bus->mem_end;
}

// The same range test over every bus of this L3's node, so it also covers memory attached to the
// node's other chips.
bool home_in_node(const L3Cache *l3, uint64_t pa)
{
    for (BusModel *bus : busArray)
        if (bus && bus->node == (uint32_t)l3->node && pa >= bus->mem_start && pa <= bus->mem_end) return true;
    return false;
}

// The background KILL of a read or prefetch entry.
void bg_kill_func(void *argument)
{
    // Each pass sends one KILL for the entry that owns this job. The entry must stay allocated
    // until aux_busy falls, since its address and tag are read here.
    auto *entry = static_cast<CacheQEntry *>(argument);
    auto *slice = static_cast<L3CSlice *>(entry->owner);
    L3Cache *l3 = slice->l3;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        BusTrans *trans = Cache_create_btrans(l3->bus, (uint32_t)l3->agent, BREQ_KILL, entry->pa,
                                              l3->sector_size, entry->bus_tag);
        trans->flags |= BTRANS_FROM_L3;
        // A limit of -1 makes the send repeat until it is no longer retried, so no retry check
        // follows.
        L3Cache_send_to_bus(l3, trans, BUS_PRIORITY_READ, -1);
        Cache_end_btrans(l3->bus, (uint32_t)l3->agent, trans);
        l3->stats->words[L3S_BG_KILLS]++;
        counter_set(entry->aux_busy, 0);
        counter_stop(wake);
    }
}

void start_bg_kill(L3Cache *l3, CacheQEntry *entry)
{
    tsim_s *tsim = tsim_current();
    // Counter and job are created at the entry's first kill and kept for later ones. The counter
    // goes up before the job starts, so the read machine cannot see it at zero while a kill is
    // pending. Without a bus it is lowered again at once.
    if (!entry->aux_busy) entry->aux_busy = counter_new(tsim, "l3_bk");
    counter_set(entry->aux_busy, 1);
    if (!l3->bus) {
        counter_set(entry->aux_busy, 0);
        return;
    }
    if (!entry->aux_job)
        entry->aux_job = job_new(tsim, "l3_bk", bg_kill_func, entry);
    else
        job_set(entry->aux_job, 0);
}

bool ownership(uint16_t breq)
{
    return breq == BREQ_RWITM || breq == BREQ_DCLAIM || breq == BREQ_DCLAIMZ;
}

} // namespace

// Builds the flags for the first send of a read. L3Cache_bus_load later drops the scope bits
// itself if the narrow attempt is not enough.
uint64_t L3Cache_read_flags(L3Cache *l3, const CacheQEntry *entry, int prefetch)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    const CacheTrans *r = entry->trans;
    uint64_t flags = BTRANS_FROM_L3;
    const ThreadState *thread = r && r->top ? r->top->thread_state : nullptr;
    if (thread && thread->held_lock_count) flags |= L3BT_LOCK_HOLDER;
    if (prefetch) flags |= L3BT_PREFETCH;
    // Claims, entries in state Ig and setups without pump mode go out with no scope bits, so the
    // first send already reaches beyond chip and node.
    if (entry->breq == BREQ_DCLAIM || entry->breq == BREQ_DCLAIMZ || entry->state == CSTATE_Ig ||
        !(g.flags2 & CACHE_PUMP_MODE))
        return flags;
    // Without smart pump the configured scope applies to each address. With it, a chip or node
    // scope is used only if the address's memory lies inside that scope; otherwise the request
    // starts unscoped and saves a narrow attempt.
    if (!(g.flags2 & CACHE_SMART_PUMP))
        flags |= g.pump_scope & L3BT_SCOPE;
    else if (g.pump_scope == BTRANS_CHIP_PUMP && home_here(l3, entry->pa))
        flags |= BTRANS_CHIP_PUMP;
    else if (g.pump_scope == BTRANS_NODE_PUMP && home_in_node(l3, entry->pa))
        flags |= BTRANS_NODE_PUMP;
    return flags;
}

// Offers the entry again every L3 cycle until the L4 takes it, with no upper limit. l3->l4 must
// not be null, and the outcome is read from entry->state.
void L3Cache_ask_l4(L3Cache *l3, CacheQEntry *entry)
{
    auto *l4 = static_cast<L4Cache *>(l3->l4);
    while (!L4Cache_vc_load(l4, entry))
        L3Cache_wait(L3Cache_cycle(l3));
}

// Runs in the entry's job and returns when the line has been obtained. The results are left in the
// entry: state, data and a breq that may have changed on the way. The response itself is recorded
// by L3Cache_recv_own_cresp while this job sleeps inside the send.
void L3Cache_bus_load(L3Cache *l3, CacheQEntry *entry, int prefetch)
{
    const L3CConfig *c = l3->config;
    CacheTrans *r = entry->trans;
    uint32_t half = l3->sector_size / 2u;

    // 1. The victim L4 first. A copy it supplies only needs the bus to claim the line.
    bool l4_copy = false;
    if (l3->l4 && entry->breq != BREQ_READP) {
        L3Cache_ask_l4(l3, entry);
        uint8_t state = entry->state;
        if (state > CSTATE_Ig) {
            // Any L4 copy above Ig satisfies a plain read. An RWITM is done only with a state
            // above T; a lower one supplies the data, and the bus is then used for ownership
            // alone, by DCLAIM up to Sl and by KILL above it.
            if (entry->breq != BREQ_RWITM || state > CSTATE_T) {
                if (r) r->hit_type = HIT_L4;
                return;
            }
            // RESP_INVALID marks that no combined response has come yet. For a prefetch entry,
            // L3Cache_recv_snoop then treats the state as not yet known.
            entry->resp = RESP_INVALID;
            entry->breq = state <= CSTATE_Sl ? BREQ_DCLAIM : BREQ_KILL;
            l4_copy = true;
        }
    }

    // A machine without a bus: memory answers at once.
    if (!l3->bus) {
        entry->resp = RESP_LPC_ACK;
        // The state comes from the memory column of the ordinary response table; a request type
        // without a row of its own is looked up as READ.
        uint16_t row = entry->breq < COH_CRESP_ROWS ? entry->breq : (uint16_t)BREQ_READ;
        entry->state = l2cGResp2State[row][RESP_LPC_ACK - COH_CRESP_FIRST].state;
        if (entry->breq == BREQ_READP) entry->breq = BREQ_READA;
        if (r) r->hit_type = HIT_LMEM;
        if (!l2cache_dataless && entry->data)
            if (uint8_t *host = Cache_memory_host(l3->machine, entry->pa, l3->sector_size))
                memcpy(entry->data, host, l3->sector_size);
        return;
    }

    // 2. Prefetch pacing.
    if (prefetch && c->pref_pace_step)
        L3CPacer_run(&l3->pref_pacer, c->pref_pace_step, c->pref_decr_intrvl, c->pref_min_intrvl);

    // 3-4. The first send's flags.
    uint64_t flags = L3Cache_read_flags(l3, entry, prefetch);

    // 5. Sends until accepted.
    for (;;) {
        uint64_t addr = entry->pa;
        uint16_t size = l3->sector_size;
        if (entry->breq == BREQ_READP) {
            // Address and size are worked out anew for each send, as a retried READP may have
            // become a READA. With 128-byte sectors, a READP for 0x10C8 asks for 64 bytes at
            // 0x10C0.
            addr = (r ? r->pa : entry->pa) & ~(uint64_t)(half - 1);
            size = (uint16_t)half;
        }
        BusTrans *trans =
            Cache_create_btrans(l3->bus, (uint32_t)l3->agent, entry->breq, addr, size, entry->bus_tag);
        trans->flags |= flags;
        if (r) trans->requester_area[0] = r->page_shift;
        // The response handler finds the entry through this pointer, so it has to be set before
        // the send.
        entry->btrans = trans;
        // A limit of 1 brings a retry straight back here, where the request type and scope can be
        // changed before the next send.
        L3Cache_send_to_bus(l3, trans, BUS_PRIORITY_READ, 1);
        uint16_t out = trans->resp_flags;
        bool retry = trans->retry != 0;
        if (!retry) {
            bool accepted = !(trans->flags & L3BT_BUS_MARK) &&
                            ((trans->flags & L3BT_ACCEPTED) || !(trans->flags & L3BT_SCOPE) ||
                             (trans->cresp < RESP_COUNT && (respAttrib[trans->cresp] & RESP_ATTR_ONLY_COPY)));
            // A narrow answer from a cache is good enough for a read, though an Sl state is
            // lowered to S unless the response was itself an Sl one. Ownership requests, and data
            // from memory, are sent again without scope.
            if (!accepted && !ownership(entry->breq) && trans->cresp != RESP_LPC_ACK) {
                if (entry->state == CSTATE_Sl && (int32_t)trans->cresp != RESP_L2_Sl &&
                    (int32_t)trans->cresp != RESP_L3_Sl)
                    entry->state = CSTATE_S;
                accepted = true;
            }
            if (accepted) {
                // 6-9.
                if (r) Cache_determine_hit_type(l3->bus, trans, r);
                // The claim of an L4 copy brings no data: the entry keeps the L4's.
                if (!l2cache_dataless && entry->data && trans->data && !l4_copy) {
                    if (entry->breq == BREQ_READP && trans->size < l3->sector_size) {
                        uint32_t at = (uint32_t)(trans->addr & (l3->sector_size - 1));
                        memcpy(entry->data + at, trans->data, half);
                        if (at) memcpy(entry->data, trans->data, half);
                    } else {
                        memcpy(entry->data, trans->data, l3->sector_size);
                    }
                }
                // The answer covered the whole sector although half was asked for, so the entry
                // goes on as a READA.
                if (entry->breq == BREQ_READP && trans->size >= l3->sector_size) {
                    l3->stats->words[L3S_READP2READA]++;
                    entry->breq = BREQ_READA;
                }
                // An ownership request was served by a supplier that was not the only holder, so
                // the remaining copies must still be killed. The entry does it for a prefetch or
                // when no L2 waits; otherwise the L2's own entry takes the kill over.
                if ((out & (L3OUT_KILL_NEEDED | L3OUT_DATA_WITH_RESP)) && trans->cresp < RESP_COUNT &&
                    !(respAttrib[trans->cresp] & RESP_ATTR_ONLY_COPY) && ownership(entry->breq)) {
                    if (prefetch || !entry->link)
                        start_bg_kill(l3, entry);
                    else
                        L2Cache_schedule_bg_kill(static_cast<L2CSlice *>(entry->link->owner)->l2,
                                                 entry->link);
                }
                entry->btrans = nullptr;
                Cache_end_btrans(l3->bus, (uint32_t)l3->agent, trans);
                return;
            }
            out |= L3OUT_SCOPE_CHANGE;
        }
        // Retry or scope change.
        bool back_off = true;
        // The scope bits leave `flags` for good, as nothing in this loop puts them back, so the
        // next send is unscoped.
        if (out & L3OUT_SCOPE_CHANGE) {
            l3->stats->words[L3S_PUMP_CHANGES]++;
            flags &= ~(uint64_t)L3BT_SCOPE;
        }
        if (entry->breq == BREQ_READP && (out & L3OUT_RETRY_BIT0)) {
            entry->breq = BREQ_READA;
        } else if (out & L3OUT_SCOPE_CHANGE) {
            // Others may still hold the abandoned attempt, so the job waits until its own
            // reference is the last before it resets the entry. The wider send then follows
            // without back-off.
            while (trans->refs > 1)
                current_delay_ticks(L3Cache_cycle(l3));
            entry->resp = RESP_INVALID;
            entry->state = CSTATE_I;
            back_off = false;
        }
        entry->btrans = nullptr;
        Cache_end_btrans(l3->bus, (uint32_t)l3->agent, trans);
        flags |= BTRANS_RESENT;
        if (back_off) {
            if (prefetch && c->pref_pace_step) {
                L3CPacer_run(&l3->pref_pacer, c->pref_pace_step, c->pref_decr_intrvl, c->pref_min_intrvl);
            } else {
                // max_retry_delay is used as a mask, not as a limit: with a mask of 7 and a
                // minimum of 4, the wait is 4 to 11 cycles. The random part keeps competing
                // requesters from colliding again in step.
                uint64_t cycles = (Fast_Rand() & c->max_retry_delay) + c->min_retry_delay;
                current_delay_ticks(cycles * L3Cache_cycle(l3));
            }
        }
    }
}

void L3Cache_wake_reader(L3Cache *l3, BusTrans *trans)
{
    if (trans->job) counter_reset_delay(job_counter(trans->job), l3->config->pbi2L3_delay);
}

// Data and combined response can arrive in either order, and the reader is woken by the later one.
// The other half of this handshake is in L3Cache_recv_own_cresp.
void L3Cache_recv_read_data(L3Cache *l3, BusTrans *trans)
{
    trans->flags |= L3BT_DATA_SEEN;
    if (trans->flags & L3BT_CRESP_SEEN) L3Cache_wake_reader(l3, trans);
}

void L3Cache_process_data(L3Cache *l3, BusTrans *trans)
{
    // For its own reads the L3 goes through the handshake; for request types after RWNITC the
    // arrival alone wakes the job. Data of other agents is expected only for injections and
    // castouts, and the reference to it is dropped at the end.
    if (L3Cache_own(l3, trans)) {
        if (trans->breq > BREQ_RWNITC)
            job_set(trans->job, 0);
        else
            L3Cache_recv_read_data(l3, trans);
        return;
    }
    if (trans->breq == BREQ_PREF_INJECT || trans->breq == BREQ_KILL_INJECT || trans->breq == BREQ_CASTOUT)
        L3Cache_start_inject(l3, trans);
    else
        sim_warning(1, "L3Cache_process_data: receiving data for %s.", ID2Name(breqName, trans->breq));
    Bus_release_trans(trans);
}

void L3Cache_data_arrived(void *unit, BusTrans *trans, uint32_t bytes)
{
    auto *l3 = static_cast<L3Cache *>(unit);
    // Data comes in pieces, and the work starts with the one that completes the size: for 128
    // bytes in pieces of 32, with the fourth call.
    trans->received = (uint16_t)(trans->received + bytes);
    if (trans->received < trans->size) return;
    L3Cache_process_data(l3, trans);
}

// Returns 0 if this L3 stands in the way of the request and 1 if it holds nothing of the line.
// Entries in flight are checked before the array, since their line may not show its final state
// there yet.
int L3Cache_probe_one(L3Cache *l3, uint64_t pa, int kind, int node, int requester)
{
    uint64_t line_pa = pa & ~(uint64_t)(l3->line_size - 1);
    L3CSlice *slice = L3Cache_slice_of(l3, line_pa);
    if (Cache_q_search(slice->rdq, line_pa) || Cache_q_search(slice->pfq, line_pa) ||
        Cache_q_search(slice->snpq, line_pa))
        return 0;
    const CacheCoreConfig *c = slice->array->config;
    // The mask covers set index and line offset, so injections and castouts are not matched on the
    // full address. With set_mask 0x3FF, index_shift 7 and 128-byte lines it is 0x1FFFF.
    uint64_t set_mask = ((uint64_t)c->set_mask << c->index_shift) | (l3->line_size - 1u);
    if (Cache_q_search_w_mask(slice->wiq, line_pa, set_mask) ||
        Cache_q_search_w_mask(slice->coq, line_pa, set_mask))
        return 0;
    // The requester's own L3 is asked whether its set can be purged, not whether its sector state
    // is compatible.
    if (requester == l3->index) return Cache_can_purge_set(slice->array, line_pa);
    CacheLine *first = Cache_sector_search(slice->array, pa);
    if (!first) return 1;
    if (first->busy & CLINE_BUSY) return 0;
    CacheLine *sector = first + L3Cache_sector_index(l3, pa);
    return Cache_states_allowed_dravo(sector->state, (uint32_t)kind, node == l3->node);
}

// Every L2 and L3 has to agree, and the first refusal ends the search. A cache array that is not
// set up is skipped.
int L3Cache_probe(L3Cache *requester, uint64_t pa, int kind)
{
    // The L2s first, asked as the L2 probe asks them: the requester's node and number.
    auto *l2s = static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]);
    for (uint32_t k = 0; l2s && k < cacheGlobalConfig.num_l2s; k++)
        if (!L2Cache_probe_one(l2s + k, pa, (uint8_t)kind, (uint32_t)requester->node,
                               (uint32_t)requester->index))
            return 0;
    auto *l3s = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
    for (uint32_t j = 0; l3s && j < cacheGlobalConfig.num_l3s; j++)
        if (!L3Cache_probe_one(l3s + j, pa, kind, requester->node, requester->index)) return 0;
    return 1;
}

CacheLine *L3Cache_backdoor_insert(L3Cache *l3, uint64_t pa, uint8_t state, int as_lru)
{
    L3CSlice *slice = L3Cache_slice_of(l3, pa);
    CacheCore *array = slice->array;
    const CacheCoreConfig *c = array->config;
    CacheLine *first = Cache_sector_search(array, pa);
    if (!first) {
        first = Cache_find_victim(array, pa, 0);
        if (!first) return nullptr;
        // The new tag applies to the whole line, so the states of all sectors are reset first; an
        // old one would otherwise turn up as a valid sector of the new address.
        for (uint32_t s = 0; s < c->sectors; s++)
            first[s].state = CSTATE_I;
        first->valid_sectors = 0;
    }
    uint32_t member = L3Cache_sector_index(l3, pa);
    uint64_t tag = pa >> c->tag_shift;
    first->busy |= L3LINE_BACKDOOR;
    first->tag = tag;
    // The tag is kept in the first sector and again in the addressed one, and both must agree.
    first[member].tag = tag;
    set_sector_state(first, member, state);
    if (c->replacement != CACHE_REP_FIFO) L3Cache_place(array, first, as_lru);
    CMissClassifier_touch(array->classifier, pa & ~(uint64_t)(l3->line_size - 1), 0);
    return first;
}
