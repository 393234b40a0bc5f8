// The L2's read/claim machine: hits served from the slice array, misses with their victim and
// castout, the fill of the line that the bus phase brought, the data sent up to the L1 or the
// instruction cache, stores and store-conditionals written into lines, and prefetch completion.
#include <cstring>

#include "cache/hooks/perfcore_hooks.h"
#include "cache/hooks/traffic_hooks.h"
#include "cache/perfcore_needs.h"
#include "cache/cache_basic.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/l1cache.h"
#include "cache/dprefetch.h"
#include "cache/l2cache.h"
#include "cache/ciu.h"
#include "cache/icache.h"
#include "cache/l2cache_timed.h"
#include "cache/shared/edram.h"
#include "cache/shared/pe.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"

namespace
{

// A distinct address that never names a line: the marker of a request completed without a fill.
CacheLine completed_marker;

// Falls back to one tick, so the polling loops that wait a cycle at a time still let simulated
// time advance.
uint64_t cycle_of(const L2Cache *l2)
{
    const time_domain *d = l2->config->domain;
    return d && d->ticks_per_cycle ? d->ticks_per_cycle : 1;
}

void delay(uint64_t ticks)
{
    if (ticks) current_delay_ticks(ticks);
}

uint64_t line_of(const L2Cache *l2, uint64_t address)
{
    return address & ~(uint64_t)(l2->line_size - 1);
}

// Depends on the numeric order of the CSTATE values; a state added at or above M would count as
// writable here.
bool writable(uint8_t state)
{
    return state >= CSTATE_M;
}

bool instruction(const CacheTrans *r)
{
    return r->req_type == CACHE_REQ_INSTRUCTION;
}

// Each core has two sides, data and then instruction: core 1 gives 2 for data and 3 for
// instructions. Replacement calls use this number to tell requesters apart.
uint32_t side_of(const CacheTrans *r)
{
    return (uint32_t)r->core * 2 + (instruction(r) ? 1 : 0);
}

// Null for a thread beyond the reservation table, and callers treat that as holding no
// reservation.
CacheReservation *reservation_of(L2Cache *l2, const CacheTrans *r)
{
    return r->l2_thread < l2->num_reservations ? &l2->reservations[r->l2_thread] : nullptr;
}

// A reservation covers a whole L2 line, so a store-conditional to another address in the same line
// still finds it.
bool reservation_holds(L2Cache *l2, const CacheTrans *r)
{
    CacheReservation *res = reservation_of(l2, r);
    return res && res->valid && res->line == line_of(l2, r->pa);
}

void set_reservation(L2Cache *l2, const CacheTrans *r)
{
    if (CacheReservation *res = reservation_of(l2, r)) {
        res->valid = 1;
        res->line = line_of(l2, r->pa);
    }
}

// Clears the reservations on the line: every thread's, or every other thread's than `keep`.
void clear_reservations(L2Cache *l2, uint64_t line, int keep)
{
    // A `keep` of -1 matches no index, so it clears the reservation of each thread on the line.
    for (uint32_t i = 0; i < l2->num_reservations; i++)
        if ((int)i != keep && l2->reservations[i].valid && l2->reservations[i].line == line)
            l2->reservations[i].valid = 0;
}

bool is_stcx(const CacheTrans *r)
{
    return r->op == CACHE_OP_STORE && (r->state & CTRANS_RESERVATION);
}

// The miss-classification row of a request.
uint32_t req_kind(const CacheTrans *r)
{
    if (r->req_type == CACHE_REQ_L2_PREFETCH) return 2;
    switch (r->op) {
    case CACHE_OP_LOAD:
    case CACHE_OP_DCBT:
    case CACHE_OP_DCBTP:
        return 0;
    case CACHE_OP_STORE:
    case CACHE_OP_DCBTST:
    case CACHE_OP_DCBZ:
        return 1;
    default:
        return 3;
    }
}

// The request goes back up after winning its core's reload bus.
void return_up(CacheTrans *r)
{
    CachesTop *top = r->top;
    if (top && top->ciu) CIU_arbitrate_for_reload_bus(top->ciu, r);
    if (instruction(r))
        ICache_reload_return(top ? top->icache : nullptr, r);
    else
        L1Cache_reload_return(top->l1, r);
}

} // namespace

// The data write into the slice array: the data bank's write ports and their latency.
void L2Cache_time_data_write(CacheCore *array, uint64_t pa)
{
    // Takes a write port of the bank that the address selects and sleeps until the booked start
    // plus the array latency. The mask needs a power of two as bank count: with a bank_shift of 7
    // and 4 banks, 0x280 goes to bank 1.
    const CacheCoreConfig *cc = array->config;
    if (!cc->data_banks || !array->data_bank_array) return;
    CacheBank *bank = &array->data_bank_array[(pa >> cc->bank_shift) & (uint32_t)(cc->data_banks - 1)];
    uint64_t start = Cache_port_write_nodelay(bank, 1, array->domain);
    uint64_t ready = start + cc->data_latency;
    if (ready > tsim_now()) current_delay_to_tick(ready);
}

// With an eDRAM the access goes through its queue given by the caller; otherwise the banks of the
// slice array give the delay. Only timing is modelled in the array case: the bytes are copied
// elsewhere.
void L2Cache_data_read(L2Cache *l2, CacheCore *array, CacheQEntry *entry, CacheLine *line, uint32_t queue)
{
    if (l2->edram)
        EDram_access(l2->edram, queue, entry, line);
    else
        L2Cache_read_data_array(l2, array, entry->pa);
}

void L2Cache_data_write(L2Cache *l2, CacheCore *array, CacheQEntry *entry, CacheLine *line, uint64_t pa)
{
    if (l2->edram)
        EDram_access(l2->edram, EDRAM_WR, entry, line);
    else
        L2Cache_time_data_write(array, pa);
}

// Books the directory port and drops the start time, so later users of the bank see it occupied
// while the caller goes on without a delay.
void L2Cache_book_dir_write(CacheCore *array, uint64_t pa)
{
    const CacheCoreConfig *cc = array->config;
    if (!array->dir_bank_array) return;
    uint32_t banks = cc->dir_banks ? cc->dir_banks : 1;
    Cache_port_write_nodelay(&array->dir_bank_array[(pa >> cc->bank_shift) & (banks - 1)], 1, array->domain);
}

namespace
{

// The line's bytes as the L2 keeps them, or null when it keeps none.
uint8_t *bytes_of(const CacheLine *line)
{
    return l2cache_dataless || !line ? nullptr : line->data;
}

// A request of the private prefetch engine itself (it does not train the engine).
bool own_prefetch(const CacheTrans *r)
{
    return r->req_type == CACHE_REQ_L2_PREFETCH && r->byte_mask[0] == 1;
}

// A hit told to the private prefetch engine: read hits for loads and touches, write hits for
// stores, DCBTST and DCBZ (unless the L3 trains on writes).
void gpe_hit(L2Cache *l2, CacheTrans *r, CacheLine *line)
{
    auto *gpe = static_cast<GenericPE *>(l2->gpe);
    if (!gpe || own_prefetch(r)) return;
    if (line->pref_aux2[0]) GPE_record_hit(gpe, line);
    // A request without a page size is treated as lying in a 4 KB page, shift 12.
    uint32_t ps = r->page_shift ? r->page_shift : 12;
    if (r->op == CACHE_OP_LOAD || r->op == CACHE_OP_DCBT)
        GPE_recv_hit(gpe, r->l2_thread, r->pa, ps, 0);
    else if ((r->op == CACHE_OP_STORE || r->op == CACHE_OP_DCBTST || r->op == CACHE_OP_DCBZ) &&
             !l2->config->pe_use_l3_write)
        GPE_recv_hit(gpe, r->l2_thread, r->pa, ps, 1);
}

// Serves one request once; false when the miss cannot proceed now (the machine retries).
bool serve(L2Cache *l2, L2CSlice *slice, CacheQEntry *entry, CacheTrans *r)
{
    CacheCore *array = slice->array;
    uint64_t ea_line = r->ea & ~(uint64_t)(l2->line_size - 1);

    // 2. The line and its effective address.
    CacheLine *line = Cache_search_tag(array, r->pa, r->pa);
    if (line && line->state >= CSTATE_Ig && line->line_ea != ea_line) L2Cache_unmatched_ea(l2, line, ea_line);
    // A line under refill already carries a tag but may not have its data yet, so it does not
    // count as a hit and goes down the miss path, which makes the request wait.
    bool hit = line && line->state >= CSTATE_S && !(line->busy & L2LINE_REFILL);

    // 3. A store-conditional without a copy or without its reservation fails at once.
    if (is_stcx(r) && (!hit || !reservation_holds(l2, r))) {
        if (r->top && r->top->pe) PE_l2c_miss(l2, array, r->pa);
        L2Cache_gpe_miss(l2, array, r);
        L2Cache_stcx_fail(l2, r);
        return true;
    }

    // 4. Hits.
    if (hit) {
        bool serves = true;
        switch (r->op) {
        case CACHE_OP_LOAD:
        case CACHE_OP_DCBT:
        case CACHE_OP_DCBTP:
            break;
        case CACHE_OP_DCBTST:
        case CACHE_OP_STORE:
        case CACHE_OP_DCBZ:
            // A write that finds a line without write rights is no hit: it falls through to the
            // miss path, which fetches the rights and keeps the line.
            serves = writable(line->state);
            break;
        default:
            sim_panic("L2Cache: Unknown cop %d", (int)r->op);
        }
        if (serves) {
            if (!(r->state & CTRANS_TRANSIENT)) Cache_mark_used_or_victim(array, line, side_of(r), 0);
            // The first use of a snarfed line is counted once: clearing both marks afterwards
            // keeps later hits out of the statistics.
            if (line->busy & (L2LINE_CO_SNOOPED | L2LINE_CO_LOCAL)) {
                l2->stats.snarf_local++;
                if ((line->busy & (L2LINE_CO_SNOOPED | L2LINE_CO_LOCAL)) == L2LINE_CO_SNOOPED)
                    l2->stats.snarf_both++;
                line->busy &= (uint8_t) ~(L2LINE_CO_SNOOPED | L2LINE_CO_LOCAL);
            }
            if (r->op == CACHE_OP_STORE || r->op == CACHE_OP_DCBZ) {
                if (line->state == CSTATE_Me) L2Cache_set_line_state(l2, line, CSTATE_M);
                r->hit_type = HIT_L2;
                L2Cache_data_write(l2, array, entry, line, r->pa);
                L2Cache_write_line(l2, array, r, bytes_of(line));
                if (r->top && r->top->pe) PE_l2c_hit(r->top->pe, r, line);
                gpe_hit(l2, r, line);
                return true;
            }
            if (r->op == CACHE_OP_LOAD && (r->state & CTRANS_RESERVATION)) set_reservation(l2, r);
            // The mark records that an L1 data cache may hold the line; instruction fetches do not
            // set it on this path.
            if (!instruction(r)) line->busy |= L2LINE_IN_L1;
            r->hit_type = HIT_L2;
            if (r->req_type != CACHE_REQ_L2_PREFETCH) L2Cache_data_read(l2, array, entry, line, EDRAM_HI_RD);
            // An L2 prefetch that hits is counted "notneeded" when it finishes.
            if (r->top && r->top->pe && r->req_type != CACHE_REQ_L2_PREFETCH) PE_l2c_hit(r->top->pe, r, line);
            // The engine is told before the reload goes up, because L2Cache_send_reload may end a
            // prefetch request and return it to its pool.
            gpe_hit(l2, r, line);
            L2Cache_send_reload(l2, array, r, bytes_of(line));
            return true;
        }
    }

    // 5-6. The miss path.
    return L2Cache_rcq_process_miss(l2, slice, r, line, entry) != nullptr;
}

// Completion step 7 for the requests coalesced on the entry.
void serve_coalesced(L2Cache *l2, L2CSlice *slice, CacheQEntry *entry)
{
    // Joined requests fill the list from the top slot down, and coal is the lowest slot in use:
    // with 4 slots and coal at 2, slots 3 and 2 are served in that order, first come first. A
    // value of max_coals or more means nobody joined.
    uint32_t max = l2->config->max_coals;
    if (entry->coal >= max) return;
    uint32_t low = entry->coal;
    entry->coal = 0;
    delay(l2->config->reload2use_delay);
    // After a fill the array's line is up to date, including bytes just stored by the first
    // request; the entry's buffer serves when no line is attached.
    const uint8_t *bytes = entry->line && !l2cache_dataless ? entry->line->data : entry->data;
    for (int s = (int)max - 1; s >= (int)low; s--) {
        CacheTrans *joined = entry->trans_list[s];
        entry->trans_list[s] = nullptr;
        if (!joined) continue;
        entry->trans = joined;
        joined->hit_type = HIT_L2_M;
        L2Cache_send_reload(l2, slice->array, joined, bytes);
    }
}

} // namespace

// Since it is not null, serve takes the request as finished, although no line was filled.
CacheLine *const L2_COMPLETED_WITHOUT_FILL = &completed_marker;

// The mask is kept in 64-bit words, so byte 70 is bit 6 of word 1. Sizes other than the listed
// powers of two are refused, and one clear bit is enough to give 0.
int L2Cache_full_line_store(const L2Cache *l2, const CacheTrans *r)
{
    uint32_t size = l2->line_size;
    if (size != 8 && size != 16 && size != 32 && size != 64 && size != 128) return 0;
    for (uint32_t i = 0; i < size; i++)
        if (!((r->byte_mask[i / 64] >> (i % 64)) & 1)) return 0;
    return 1;
}

int L2Cache_bypass_vc(L2Cache *, uint64_t ea)
{
    return Cache_search_memory_areas(noReuseMemoryAreas, ea);
}

void L2Cache_do_wr_kill(L2CSlice *slice, CacheTrans *r, CacheQEntry *rc, CacheQEntry *co)
{
    L2Cache *l2 = slice->l2;
    uint64_t line = line_of(l2, r->pa);
    l2->stats.wr_kills++;
    r->hit_type = HIT_L2;
    // The new entry already sits in the castout queue that is searched next. An address of ~0
    // keeps it from matching itself, which would make this loop wait for ever.
    co->pa = ~0ull;
    while (Cache_q_search(slice->snpq, line) || Cache_q_search(slice->coq, line))
        delay(cycle_of(l2));
    co->state = 0;
    co->trans = nullptr;
    co->line = nullptr;
    co->resp = RESP_INVALID;
    // The real address is set once no snoop or castout of the line is left, so the kill cannot
    // overlap an older operation on the same line.
    co->pa = line;
    co->scyc = tsim_now();
    co->breq = BREQ_WR_KILL;
    co->bus_tag = rc->bus_tag;
    // The store's bytes are copied now because the caller hands the request back to the L1 right
    // after this call.
    if (!l1cache_dataless && co->data) memcpy(co->data, r->line_data, l2->line_size);
    Cache_q_start_job(co, L2Cache_co_machine);
}

// One job serves one queue entry for its whole life: it handles the request in the entry, frees
// the entry and then sleeps on its counter until it is started with the next one.
void L2Cache_rc_machine(CacheQEntry *entry)
{
    auto *slice = static_cast<L2CSlice *>(entry->owner);
    L2Cache *l2 = slice->l2;
    const L2CConfig *c = l2->config;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        CacheTrans *r = entry->trans;
        uint64_t start = tsim_now();
        // Read before the request is served, since the request may belong to someone else by the
        // time the core's counter is lowered. An index out of range counts for core 0.
        uint16_t core = r->core < l2->num_cores ? r->core : 0;
        // The mark kept the line reserved while this request was queued. It must go before
        // serving, or the miss path would find the line busy and refuse its own request for ever.
        if (entry->line) entry->line->busy &= (uint8_t)~L2LINE_QUEUED;
        // Perfect L1 caches: one read/claim request of the machine at a time.
        const L1Cache *first_l1 = l2->l1caches[0];
        gate_s *gate = first_l1 && first_l1->config && (first_l1->config->core.options & CCORE_PERFECT)
                           ? globalL2CacheGate
                           : nullptr;
        if (gate) gate_enter(gate);
        r->hit_type = HIT_INV;
        // Each failed attempt starts again from the tag search, as the line may have come, gone or
        // changed state meanwhile. The delay is at least one tick so that other jobs can clear the
        // obstacle.
        while (!serve(l2, slice, entry, r)) {
            l2->stats.reissues++;
            delay(c->reissue_delay ? c->reissue_delay : 1);
        }
        serve_coalesced(l2, slice, entry);
        if ((entry->breq == BREQ_DCLAIM || entry->breq == BREQ_DCLAIMZ) && c->dclaim_idle_delay)
            delay(c->dclaim_idle_delay);
        // Bookkeeping precedes Cache_q_free: once the entry is free it can be given to another
        // request, so its pointers are cleared first.
        counter_down(slice->core_counters[core]);
        entry->trans = nullptr;
        entry->line = nullptr;
        l2->stats.rc_requests++;
        l2->stats.rc_latency += tsim_now() - start;
        Cache_q_free(slice->rcq, entry);
        if (gate) gate_leave(gate);
        counter_stop(wake);
    }
}

CacheLine *L2Cache_choose_victim(L2Cache *l2, L2CSlice *slice, CacheTrans *request, uint64_t pa)
{
    CacheCore *array = slice->array;
    if (l2->config->use_wbht && l2->config->use_wbht_in_replacement)
        return L2Cache_find_wbht_victim(array, pa, l2);
    uint32_t side = request ? side_of(request) : 0;
    // Lines of good-reuse areas are spared for this choice; when every way was spared the least
    // recently used of them is taken after all, so that a set full of such lines cannot stall
    // its misses for ever.
    CacheLine *spared[64];
    uint32_t n = 0;
    uint32_t assoc = array->config->assoc;
    CacheLine *victim = nullptr;
    // The limit of 64 rounds also bounds the list of spared lines, as each round adds one at most.
    for (uint32_t tries = 0; tries <= assoc && tries < 64; tries++) {
        victim = Cache_find_victim(array, pa, side);
        if (!victim || !goodReuseMemoryAreas || victim->state < CSTATE_S) break;
        if (!Cache_search_memory_areas(goodReuseMemoryAreas, L2Cache_line_pa(l2, victim))) break;
        l2->stats.stuck_lines++;
        // The refill mark is borrowed to keep Cache_find_victim from offering the same way again.
        // In a 4-way set full of such lines four rounds spare them all and the fifth finds
        // nothing; the marks are then removed and a way is taken regardless.
        victim->busy |= L2LINE_REFILL;
        Cache_mark_used_or_victim(array, victim, side, 0);
        spared[n++] = victim;
        victim = nullptr;
    }
    for (uint32_t i = 0; i < n; i++)
        spared[i]->busy &= (uint8_t)~L2LINE_REFILL;
    if (!victim && n) {
        victim = Cache_find_victim(array, pa, side);
        if (victim) l2->stats.stuck_lines++;
    }
    if (victim && request && request->top && request->top->pe) PE_l2c_replaced(request->top->pe, victim);
    if (victim && l2->gpe && victim->pref_aux2[0])
        GPE_record_victim(static_cast<GenericPE *>(l2->gpe), victim);
    return victim;
}

// Returns null when something needed is busy, and the machine then tries the whole request again.
// A result that is not null means the request is finished, even when a store-conditional failed on
// the way.
CacheLine *L2Cache_rcq_process_miss(L2Cache *l2, L2CSlice *slice, CacheTrans *r, CacheLine *line,
                                    CacheQEntry *entry)
{
    CacheCore *array = slice->array;
    uint64_t line_pa = line_of(l2, r->pa);

    // 1. Software translation by the memory unit: its huge pages are marked from the address.
    if (l2->config->do_sw_xlate && (r->ea & 0xFFFFF10000000000ull) == 0x10000000000ull)
        Cache_set_PA_hugepage(r->pa & ~0xFFFFFFull, 0x1000000);

    // 2. The set, the line or the cache-inhibited queue busy: later.
    CacheSet *set = Cache_set_of(array, r->pa);
    // Tested before anything is changed, so a refused request leaves no trace in the set.
    if (set->miss_pending || (line && (line->busy & (L2LINE_REFILL | L2LINE_QUEUED))) ||
        Cache_q_search(slice->ciq, line_pa))
        return nullptr;

    // 3. A full-line store to a no-reuse area bypasses the L2 as a write-kill.
    if (r->op == CACHE_OP_STORE && l2->config->wb_init_wr_kill && L2Cache_full_line_store(l2, r) &&
        L2Cache_bypass_vc(l2, r->ea)) {
        CacheQEntry *co = Cache_q_alloc(slice->coq, l2->stats.coq_histogram);
        if (!co) return nullptr;
        // The store replaces all bytes of the line, so the old copy is dropped without a castout.
        if (line && line->state >= CSTATE_Ig) L2Cache_invalidate(l2, line, 0);
        L2Cache_do_wr_kill(slice, r, entry, co);
        L1Cache_store_done(r->top ? r->top->l1 : nullptr, r);
        return L2_COMPLETED_WITHOUT_FILL;
    }

    // 4. A line this L2 cast out earlier is wanted again.
    if (l2->config->snarf_castouts) L2Cache_co_cache_used(l2, line_pa, 1);

    // 5-6. The copy present without enough rights, or a victim.
    if (line) {
        entry->state = line->state;
        if (line->state > CSTATE_Ig) {
            // An upgrade may bring rights without data, and step 8 later copies the entry's buffer
            // over the line. Filling the buffer with the present bytes first keeps them from being
            // overwritten with leftovers.
            if (!l2cache_dataless && line->data && entry->data)
                memcpy(entry->data, line->data, l2->line_size);
            l2->stats.upgrades++;
        } else if (line->state == CSTATE_Ig) {
            if (r->op < 10) l2->stats.coh_misses[r->op]++;
            entry->ebits |= L2RC_COH_MISS;
            if (L2Cache_do_castout(l2, line)) {
                CacheQEntry *co = Cache_q_alloc(slice->coq, l2->stats.coq_histogram);
                if (!co) return nullptr;
                co->pa = ~0ull;
                L2Cache_start_co(slice, line, nullptr, 0, co);
            }
        }
    } else {
        entry->state = CSTATE_I;
        CacheLine *victim = L2Cache_choose_victim(l2, slice, r, r->pa);
        if (!victim) return nullptr;
        // A victim holding something is either cast out or, when the policy does not want it, just
        // invalidated. States below Ig need neither.
        if (victim->state >= CSTATE_Ig && L2Cache_do_castout(l2, victim)) {
            CacheQEntry *co = Cache_q_alloc(slice->coq, l2->stats.coq_histogram);
            if (!co) return nullptr;
            co->pa = ~0ull;
            L2Cache_start_co(slice, victim, nullptr, 0, co);
        } else if (victim->state >= CSTATE_Ig) {
            L2Cache_invalidate(l2, victim, 0);
        }
        if (Cache_find_coh_miss(array, r->pa, r->pa)) {
            if (r->op < 10) l2->stats.coh_misses[r->op]++;
            entry->ebits |= L2RC_COH_MISS;
        } else {
            // The bit is cleared as well as set, so that a value from an earlier attempt cannot
            // linger in the entry.
            entry->ebits &= ~L2RC_COH_MISS;
        }
        line = victim;
    }

    // 7. The refill starts.
    line->busy |= L2LINE_REFILL;
    set->miss_pending = (array->config->options & CCORE_ONE_MISS_PER_SET) ? 1 : 0;
    entry->line = line;
    if (r->top && r->top->pe) PE_l2c_miss(l2, array, r->pa);
    L2Cache_gpe_miss(l2, array, r);
    entry->bus_tag = r->bus_tag;
    // A castout of the very line being read may still be on its way out; reading before it is done
    // could bring back older data.
    while (Cache_q_search(slice->coq, line_pa))
        delay(cycle_of(l2));

    // 8. The bus phase.
    r->part_size = l2->line_size;
    L2Cache_send_out_read(l2, entry, r);

    // 9. The fill.
    if (is_stcx(r) && entry->resp == RESP_INVALID) {
        L2Cache_stcx_fail(l2, r);
    } else {
        // Another machine may have queued the line during the bus phase; the fill must not
        // overwrite it before that mark is gone.
        while (line->busy & L2LINE_QUEUED)
            delay(cycle_of(l2));
        if (!(line->busy & L2LINE_REFILL)) sim_warning(2, "L2Cache_rcq: line is stolen.");
        if (r->part_size < l2->line_size)
            L2Cache_partial_line_loaded(l2, array, r, entry);
        else
            L2Cache_full_line_loaded(l2, array, r, line, entry);
    }

    // 10.
    line->busy &= (uint8_t)~L2LINE_REFILL;
    set->miss_pending = 0;
    return line;
}

// Installs a whole line. The state changes first, then the requester is answered from the entry's
// buffer, and the array is written last, so the answer does not wait for the array.
void L2Cache_full_line_loaded(L2Cache *l2, CacheCore *array, CacheTrans *r, CacheLine *line,
                              CacheQEntry *entry)
{
    const L2CConfig *c = l2->config;
    // 1. The line takes its new state and address.
    line->busy |= L2LINE_IN_L1;
    line->busy &= (uint8_t) ~(L2LINE_CO_SNOOPED | L2LINE_CO_LOCAL);
    line->pref_aux2[0] = 0;
    // Counted before the state is overwritten, with both indices checked against the table size.
    if (line->state < CSTATE_COUNT && entry->state < CSTATE_COUNT)
        l2->stats.transitions[line->state][entry->state]++;
    line->state = entry->state;
    line->tag = r->pa >> array->config->tag_shift;
    line->line_ea = r->ea & ~(uint64_t)(l2->line_size - 1);

    // 2. Replacement and the miss class.
    bool transient = (r->state & CTRANS_TRANSIENT) != 0;
    uint32_t miss_class;
    // These three operations gain rights instead of reading a line, so they have fixed classes and
    // are not marked as installed. The counter index is row times 7 plus class: a store that
    // needed a DCLAIM counts at 1 * 7 + 5 = 12.
    if (entry->breq == BREQ_KILL || entry->breq == BREQ_DCLAIM || entry->breq == BREQ_DCLAIMZ) {
        if (!transient) Cache_mark_used_or_victim(array, line, side_of(r), 0);
        miss_class = entry->breq == BREQ_KILL ? 6 : 5;
        if (entry->breq != BREQ_KILL) {
            l2->stats.dclaims++;
            l2->stats.dclaim_latency += tsim_now() - r->start_tick;
        }
    } else {
        miss_class = (uint32_t)Cache_mark_installed(array, line, transient, side_of(r));
    }
    if (miss_class < 7) l2->stats.misses[req_kind(r) * 7 + miss_class]++;

    // 3. Refills from beyond the L2.
    if (r->hit_type > HIT_L2 && entry->resp < L2_REFILL_EVENTS) {
        ST_CYCLE_EVENT &e = l2->stats.refill[entry->resp];
        uint64_t latency = tsim_now() - r->start_tick;
        e.count++;
        e.total += latency;
        if (latency > e.maximum) e.maximum = latency;
        // The first event sets the minimum, since the zero it starts from would otherwise stay the
        // smallest.
        if (e.count == 1 || latency < e.minimum) e.minimum = latency;
    }

    // 4. A prefetch of the core's engine tells it, with the start of the first demand that joined it.
    if (r->req_type == CACHE_REQ_L2_PREFETCH && r->pref_tag >= 0 && r->top && r->top->pe) {
        // The top slot holds the earliest joined request, as slots are filled downwards; coal
        // below max_coals shows that there is one. A start time of 0 tells the engine that no
        // demand was waiting.
        CacheTrans *joined = c->max_coals ? entry->trans_list[c->max_coals - 1] : nullptr;
        PE_l2c_done(r->top->pe, r, line, joined && entry->coal < c->max_coals ? joined->start_tick : 0);
    }
    if (own_prefetch(r) && l2->gpe) GPE_record_insert(static_cast<GenericPE *>(l2->gpe), line);

    // 5. The requester is served from the entry's buffer.
    uint8_t *buffer = l2cache_dataless ? nullptr : entry->data;
    // Both values are saved because the calls below give the request away; it must not be read
    // after the switch.
    uint16_t breq = entry->breq;
    uint8_t hit_type = r->hit_type;
    switch (r->op) {
    case CACHE_OP_LOAD:
        if (r->state & CTRANS_RESERVATION) set_reservation(l2, r);
        [[fallthrough]];
    case CACHE_OP_DCBT:
    case CACHE_OP_DCBTP:
    case CACHE_OP_DCBTST:
        L2Cache_send_reload(l2, array, r, buffer);
        break;
    case CACHE_OP_STORE:
    case CACHE_OP_DCBZ:
        // The store goes into the buffer, not the line, and reaches the array with the copy in
        // step 8.
        L2Cache_write_line(l2, array, r, buffer);
        break;
    default:
        sim_panic("L2Cache: Unknown cop %d", (int)r->op);
    }

    // 7. The tail of the transfer.
    if (breq != BREQ_DCLAIM && breq != BREQ_DCLAIMZ)
        delay(hit_type == HIT_L3 ? c->l3c_trail_cycles : c->bus_trail_cycles);

    // 8. The line is written into the array.
    entry->ebits |= L2RC_LOADED;
    if (!l2cache_dataless && line->data && entry->data) memcpy(line->data, entry->data, l2->line_size);
    // The address is rebuilt from the line, as the request can no longer be used.
    uint64_t pa = L2Cache_line_pa(l2, line);
    L2Cache_book_dir_write(array, pa);
    L2Cache_data_write(l2, array, entry, line, pa);

    // 9. A background kill of the entry must have ended.
    if (entry->aux_busy)
        while (counter_get(entry->aux_busy) > 0)
            counter_wait(entry->aux_busy, ~uint64_t(0));
}

// Serves the request from the part that the L3 delivered. The line is not passed in and so is not
// installed: reads go up directly, and stores go back out as a partial castout.
void L2Cache_partial_line_loaded(L2Cache *l2, CacheCore *, CacheTrans *r, CacheQEntry *entry)
{
    if (r->hit_type != HIT_L3) sim_panic("Partial line not from L3.");
    if (instruction(r)) sim_warning(2, "Partial line for instruction cache.");
    if (r->req_type == CACHE_REQ_L2_PREFETCH) {
        L2Cache_finish_prefetch(l2, nullptr, r);
        return;
    }
    uint32_t part = r->part_size ? r->part_size : l2->line_size;
    uint64_t part_pa = r->pa & ~(uint64_t)(part - 1);
    uint64_t line_pa = line_of(l2, r->pa);
    // Points at the part inside the full-line buffer: for 0x10C8 with 128-byte lines and 64-byte
    // parts, the line is 0x1080, the part 0x10C0 and the offset 64.
    uint8_t *bytes = l2cache_dataless || !entry->data ? nullptr : entry->data + (part_pa - line_pa);
    switch (r->op) {
    case CACHE_OP_LOAD:
    case CACHE_OP_DCBT:
    case CACHE_OP_DCBTP:
    case CACHE_OP_DCBTST: {
        if (r->op == CACHE_OP_LOAD && (r->state & CTRANS_RESERVATION)) set_reservation(l2, r);
        l2->stats.partial_lines++;
        if (!l1cache_dataless && r->xfer_size) {
            // The overlap of the part and the requested bytes.
            uint64_t want = r->pa & ~(uint64_t)(r->xfer_size - 1);
            // The request can be wider than the part. Wanting 128 bytes from 0x1080 with the part
            // 0x10C0 to 0x1100 copies 64 bytes to offset 64 of the reply; the rest of the reply is
            // not written here.
            uint64_t from = want > part_pa ? want : part_pa;
            uint64_t to = want + r->xfer_size < part_pa + part ? want + r->xfer_size : part_pa + part;
            if (to > from && bytes)
                memcpy(r->line_data + (from - want), bytes + (from - part_pa), to - from);
            else if (to > from)
                Cache_read_from_mem(r->top, from, (uint32_t)(to - from), r->line_data + (from - want));
        }
        return_up(r);
        return;
    }
    case CACHE_OP_STORE: {
        if (is_stcx(r)) sim_panic("Atomic store hits partial L3 line.");
        l2->stats.partial_cos++;
        uint64_t offset = r->pa - part_pa;
        if (!l1cache_dataless && bytes)
            for (uint32_t i = 0; i < r->size && offset + i < part; i++)
                if ((r->byte_mask[i / 64] >> (i % 64)) & 1) bytes[offset + i] = r->line_data[i];
        // A plain store ends the reservations of the other threads on the line and leaves the
        // storing thread's own alone.
        clear_reservations(l2, line_pa, (int)r->l2_thread);
        r->part_size = (uint16_t)part;
        // The merged part must be sent before L1Cache_store_done, which takes the request back.
        L2Cache_bus_partial_co(l2, r, bytes);
        L1Cache_store_done(r->top ? r->top->l1 : nullptr, r);
        return;
    }
    case CACHE_OP_DCBZ:
        sim_panic("DCBZ hits partial L3 line.");
    default:
        sim_panic("L2Cache: Unknown cop %d", (int)r->op);
    }
}

void L2Cache_read_data_array(L2Cache *, CacheCore *array, uint64_t pa)
{
    const CacheCoreConfig *cc = array->config;
    if (!cc->data_banks || !array->data_bank_array) return;
    CacheBank *bank = &array->data_bank_array[(pa >> cc->bank_shift) & (uint32_t)(cc->data_banks - 1)];
    if (!bank->first) return;
    CachePortBooking b = Cache_port_read_nodelay(bank->first, array->domain);
    // The booking gives when the port is free, not when data is there, so the array latency is
    // added. The job sleeps only if that moment is still ahead.
    uint64_t ready = b.start + cc->data_latency;
    if (ready > tsim_now()) current_delay_to_tick(ready);
}

// Last step of a read: it gives the request away, up to its L1 or instruction cache or to the end
// of its prefetch, so callers must not use it afterwards.
void L2Cache_send_reload(L2Cache *l2, CacheCore *, CacheTrans *r, const uint8_t *line_bytes)
{
    r->part_size = r->xfer_size;
    if (r->req_type == CACHE_REQ_L2_PREFETCH) {
        L2Cache_finish_prefetch(l2, nullptr, r);
        return;
    }
    if (!l1cache_dataless && r->xfer_size) {
        // The reply is the aligned block around the address: for 0x12C5 with 128-byte lines and
        // 32-byte transfers the offset is 0x40, bytes 64 to 95.
        uint64_t offset = (r->pa & (uint64_t)(l2->line_size - 1)) & ~(uint64_t)(r->xfer_size - 1);
        if (line_bytes)
            memcpy(r->line_data, line_bytes + offset, r->xfer_size);
        else
            Cache_read_from_mem(r->top, line_of(l2, r->pa) + offset, r->xfer_size, r->line_data);
    }
    return_up(r);
}

// Writes a store, DCBZ or store-conditional into the given bytes, settles the reservations, and
// then reports back and removes copies from the L1 caches. A null pointer means the L2 keeps no
// data and memory is written instead.
void L2Cache_write_line(L2Cache *l2, CacheCore *, CacheTrans *r, uint8_t *line_bytes)
{
    uint64_t line = line_of(l2, r->pa);
    uint64_t offset = r->pa & (uint64_t)(l2->line_size - 1);
    bool conditional = is_stcx(r);
    // A store-conditional is left out here because it may yet fail; its bytes are written below,
    // after the reservation check.
    if (!l1cache_dataless && !conditional) {
        if (r->op == CACHE_OP_DCBZ) {
            uint32_t size = r->size ? r->size : l2->line_size;
            // The zeroed block is aligned to its own size, and a size of 0 means the whole line.
            // With 32 bytes and an offset of 0x45, bytes 64 to 95 are cleared.
            uint64_t at = offset & ~(uint64_t)(size - 1);
            if (line_bytes)
                memset(line_bytes + at, 0, size);
            else if (uint8_t *host = Cache_memory_host(l2->machine, line + at, size))
                memset(host, 0, size);
        } else {
            uint8_t *to = line_bytes ? line_bytes : Cache_memory_host(l2->machine, line, l2->line_size);
            // The second bound stops a store that would run past the end of the line; bytes whose
            // mask bit is clear keep their old value.
            for (uint32_t i = 0; to && i < r->size && offset + i < l2->line_size; i++)
                if ((r->byte_mask[i / 64] >> (i % 64)) & 1) to[offset + i] = r->line_data[i];
        }
    }
    int thread = (int)r->l2_thread;
    if (conditional) {
        if (r->hit_type == HIT_L2 && reservation_holds(l2, r)) {
            // Its bytes go where a plain store's go: into the line, or into memory when the L2
            // keeps no data (nothing else writes them there while the L1 keeps data).
            uint8_t *to = l1cache_dataless ? nullptr
                          : line_bytes     ? line_bytes
                                           : Cache_memory_host(l2->machine, line, l2->line_size);
            for (uint32_t i = 0; to && i < r->size && offset + i < l2->line_size; i++)
                to[offset + i] = r->line_data[i];
            // Success uses up the reservation, so the storing thread's own goes too, unlike after
            // a plain store.
            clear_reservations(l2, line, -1);
        } else {
            r->hit_type = HIT_INV;
            if (CacheReservation *res = reservation_of(l2, r)) res->valid = 0;
        }
        if (r->top && r->top->ciu) CIU_send_back_stcx_result(r->top->ciu, r);
    } else {
        clear_reservations(l2, line, thread);
    }
    // Taken from the request before L1Cache_store_done receives it, since the loop below still
    // needs them.
    bool single = (r->state & CTRANS_SINGLE_STORE) != 0;
    uint16_t core = r->core;
    uint64_t ea_line = r->ea & ~(uint64_t)(l2->line_size - 1);
    L1Cache_store_done(r->top ? r->top->l1 : nullptr, r);
    if (l2->num_cores >= 2 && !l2->config->stq_do_l1_kills)
        for (uint32_t m = 0; m < l2->num_cores; m++) {
            // A single store spares the storing core's own L1; without that flag its copy is
            // invalidated like the others.
            if (single && m == core) continue;
            if (l2->l1caches[m] && l2->l1caches[m]->array)
                L1Cache_invalidate_by_L2(l2->l1caches[m], ea_line, line, 0);
        }
}

// Failure is reported through a hit type of HIT_INV. The thread loses its reservation even if it
// was on another line, and the result goes out before the store is handed back to the L1.
void L2Cache_stcx_fail(L2Cache *l2, CacheTrans *r)
{
    r->hit_type = HIT_INV;
    if (CacheReservation *res = reservation_of(l2, r)) res->valid = 0;
    if (r->top && r->top->ciu) CIU_send_back_stcx_result(r->top->ciu, r);
    L1Cache_store_done(r->top ? r->top->l1 : nullptr, r);
}

void L2Cache_finish_prefetch(L2Cache *l2, CacheLine *, CacheTrans *r)
{
    // A request that is no longer in use would be handed back twice, so the simulation stops here.
    if (!(r->state & CTRANS_IN_USE))
        sim_panic("Cache_end_trans: freeing unused (0x%016lX)", (unsigned long)r->pa);
    if (perfCoreType) return PerfCore_prefetch_done(r->top, r);
    if (vuxoType == 2) return Vuxoz_L2_prefetch_return(r->top, r);
    if (own_prefetch(r) && l2->gpe)
        GPE_record_finish(static_cast<GenericPE *>(l2->gpe), r->hit_type, tsim_now() - r->start_tick);
    if (r->pref_tag >= 0 && r->top && r->top->pe) {
        PrefEngine *pe = r->top->pe;
        Cache_count_by_hit(r->top->stats, (r->state & CTRANS_PROBLEM_STATE) ? 1 : 0, r->req_type, r->op,
                           r->hit_type, r->xfer_size, tsim_now() - r->start_tick);
        // A hit type below HIT_L21 means the line was found in this L2, so the prefetch was not
        // needed.
        if (r->hit_type < HIT_L21) pe->stats->counter[PES_L2_NOTNEEDED]++;
        PE_l2_prefetch_return(pe, r);
        return;
    }
    // A prefetch no engine owns goes back to its L2's pool.
    Cache_trans_put(l2->trans_pool, r);
}

// Trains the private engine on demand misses and touches. Nothing is recorded when the L3 does the
// training, for the engine's own prefetches, or for other operations such as DCBTP.
void L2Cache_gpe_miss(L2Cache *l2, CacheCore *array, CacheTrans *r)
{
    auto *gpe = static_cast<GenericPE *>(l2->gpe);
    if (!gpe || l2->config->pe_use_l3_miss || own_prefetch(r)) return;
    switch (r->op) {
    case CACHE_OP_LOAD:
    case CACHE_OP_STORE:
    case CACHE_OP_DCBT:
    case CACHE_OP_DCBTST:
    case CACHE_OP_DCBZ:
        GPE_record_miss(gpe, array, r->pa);
        GPE_recv_miss(gpe, r->l2_thread, r->pa, r->page_shift ? r->page_shift : 12, r->req_type, r->op);
        break;
    default:
        break;
    }
}

// Takes the L2 as an untyped pointer, so it fits a callback that knows nothing of L2Cache; the
// pointer must really be one.
int L2Cache_gpe_pref(void *l2, uint32_t source, uint64_t pa, int write)
{
    return L2Cache_recv_pref(static_cast<L2Cache *>(l2), source, pa, write);
}
