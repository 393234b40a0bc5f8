// The L3 on the bus: which snoops it answers and how (reads, claims, kills, injections), the
// pushes of its snoop machine, its own commands with their retries, combined responses and end
// notices; the bus handlers of an L3 with its own agent and the entries through which an L2 that
// shares its agent with its L3 forwards snoops, combined responses and end notices.
#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_bus.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/hooks/perfcore_hooks.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "cache/shared/edram.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "kernel/tsim.h"
#include "runtime/message.h"

namespace
{

bool claim(uint16_t breq)
{
    return breq == BREQ_DCLAIM || breq == BREQ_DCLAIMZ;
}

// Relies on the order of the response codes: everything below RESP_EARLY_DATA is a retry.
bool retry_resp(uint32_t resp)
{
    return resp < RESP_EARLY_DATA;
}

// Meant for sectors that are already valid: it clears the valid bit below Ig but does not set one
// for higher states. Invalidation also clears aux3, so the mark cannot carry over to the sector's
// next contents. With `count`, a change to Ig is counted as an invalidation too.
void set_sector_state(L3Cache *l3, CacheLine *first, uint32_t member, uint8_t state, bool count)
{
    first[member].state = state;
    if (state < CSTATE_Ig) {
        first->valid_sectors &= (uint8_t) ~(1u << member);
        first[member].aux3 = 0;
    }
    if (count && state <= CSTATE_Ig) l3->stats->words[L3S_SNOOP_INVALS]++;
}

bool sector_valid(const CacheLine *first, uint32_t member)
{
    return first && (first->valid_sectors & (1u << member));
}

// Requesters in the same pump domain are looked up in a table of their own. breq is used as an
// index without a check, so callers must already have filtered the request types; a state out of
// range falls back to column 0.
const CoherenceCell *snoop_cell(L3Cache *l3, BusTrans *trans, uint8_t state)
{
    bool in_domain = l3->bus && trans->bus && trans->bus->pump_domain == l3->bus->pump_domain;
    return &(in_domain ? l3cInDomainSnpTable : l3cSnpTable)[trans->breq][state < CSTATE_COUNT ? state : 0];
}

// The retry answer of a snoop that cannot look now.
uint32_t busy_answer(L3Cache *l3, BusTrans *trans)
{
    if (trans->breq == BREQ_PREF_INJECT || trans->breq == BREQ_KILL_INJECT) {
        // An injection aimed at this L3, or at none in particular with a negative target, is
        // retried as RESP_RTY_RWITM; everything else gets the general retry.
        int32_t target = L3Cache_co_target(trans)->index;
        if (target < 0 || target == l3->agent) return RESP_RTY_RWITM;
    }
    return RESP_RTY_OTHER;
}

// A push entry's L2-read rule: data supplied to an L2 of this bus by this L3.
void l2_read_rule(L3Cache *l3, CacheQEntry *entry, BusTrans *trans)
{
    if (l3->config->shared == 2 || !trans) return;
    if (trans->breq > BREQ_RWITM || !(trans->flags & BTRANS_FROM_L2) || trans->bus != l3->bus) return;
    // The flag makes the requester take its new state from l2cPResp2State. If the reading L2
    // shares this L3's agent, the entry is marked as well, and the snoop machine then picks the
    // L3's next state from the L2-read table.
    trans->flags |= BTRANS_LOCAL_SUPPLIER;
    if (trans->agent == (uint16_t)l3->agent) entry->ebits |= L3E_L2READ_STATE;
}

void schedule_once(CacheQEntry *entry, uint64_t delay)
{
    // Early data and the combined response can both ask for the same entry, and the bit lets just
    // the first one start the machine.
    if (entry->ebits & L3E_SCHEDULED) return;
    entry->ebits |= L3E_SCHEDULED;
    entry->elapsed = tsim_now() + delay; // the machine starts its pass at this tick
    Cache_q_start_job(entry, L3Cache_snoop_machine);
}

} // namespace

// Filters bus snoops before any port or queue is touched. RESP_NULL means that this L3 has nothing
// to say. L3Cache_process_cresp applies the same rules for request types through `answered`, so
// the two must change together.
uint32_t L3Cache_process_snoop(L3Cache *l3, BusTrans *trans)
{
    const L3CConfig *c = l3->config;
    uint16_t breq = trans->breq;
    // 1. Shared L3s answer only their own addresses.
    if (c->shared != 0 && l3->l3s_per_chip > 1 && c->cache_config) {
        // Shared L3s divide the addresses by line: with a line shift of 7 and a mask of 1, address
        // 0x1080 gives 0x21 & 1 = 1 and belongs to the L3 with index_in_chip 1.
        uint32_t select =
            (uint32_t)(trans->addr >> c->cache_config->l3_line_shift) & c->cache_config->l3s_per_chip_mask;
        if (select != l3->index_in_chip) return RESP_NULL;
        if (c->shared == 1 && breq == BREQ_CASTOUT && trans->bus != l3->bus) return RESP_NULL;
    }
    // 2-3.
    if (breq == BREQ_CASTOUT) {
        if (trans->bus != l3->bus) return RESP_NULL;
        bool from_l2 = (trans->flags & BTRANS_FROM_L2) != 0;
        // Castouts of other L3s matter only if this one snarfs them, and those already aimed
        // sideways are left alone.
        if (!from_l2 && (!(c->flags & L3_SNARF_CASTOUTS) || (trans->flags & L3BT_LATERAL))) return RESP_NULL;
    } else if (!(breq <= BREQ_WR_KILL || (breq >= BREQ_WR_FLUSH && breq <= BREQ_KILL))) {
        return RESP_NULL;
    }
    return L3Cache_recv_snoop(l3, trans, 1);
}

// Finds out what this L3 holds of the address, in flight and in the array, and passes both to the
// routine for the request type. With via_bus 0 the snoop comes from the L2 that shares the agent,
// and no directory port is booked.
uint32_t L3Cache_recv_snoop(L3Cache *l3, BusTrans *trans, int via_bus)
{
    // 1.
    if (L3Cache_own(l3, trans)) return RESP_NULL;
    uint64_t pa = L3Cache_sector_pa(l3, trans->addr);
    L3CSlice *slice = L3Cache_slice_of(l3, pa);
    // 2.
    if (via_bus) {
        uint64_t tick = 0;
        // If the directory cannot take the snoop within max_snoop_delay, the requester is told to
        // retry before any state has been looked at.
        if (!Cache_port_snoop_nodelay(slice->array, pa, l3->config->max_snoop_delay, &tick))
            return busy_answer(l3, trans);
    }
    // 3. The state of the address in flight here.
    uint8_t in_flight = 0;
    // Zero means that nothing is in flight. The queues are asked in a fixed order and the first
    // hit supplies the state, so a read entry takes precedence over a push of the same sector.
    CacheQEntry *pref = Cache_q_search(slice->pfq, pa);
    CacheQEntry *snoop = Cache_q_search(slice->snpq, pa);
    uint32_t member = L3Cache_sector_index(l3, pa);
    if (CacheQEntry *e = Cache_q_search(slice->rdq, pa)) {
        in_flight = e->state;
    } else if (pref) {
        // Before its combined response a prefetch has no settled state and counts as 0. The entry
        // itself is still passed on to the castout and injection routines.
        in_flight = pref->resp == RESP_INVALID ? 0 : pref->state;
    } else if (CacheQEntry *w = Cache_q_search(slice->wiq, pa)) {
        in_flight = w->state;
    } else if (CacheQEntry *co = L3Cache_search_coq(l3, slice, pa)) {
        // A castout entry for this very sector gives its own state. One found for another sector
        // of the line gives the state of the addressed sector, or 0 if it has no line.
        in_flight = co->pa == pa ? co->state : co->line ? co->line[member].state : 0;
    } else if (snoop) {
        in_flight = snoop->state;
    }
    // 4. The line.
    CacheLine *first = Cache_sector_search(slice->array, pa);
    uint8_t state = CSTATE_I;
    if (first) {
        // A busy line without a known state in flight cannot be judged, so the snoop is retried.
        // If a state is known, the routines below answer from it.
        if ((first->busy & CLINE_BUSY) && !in_flight) return busy_answer(l3, trans);
        if (first[member].aux3 && sector_valid(first, member)) {
            // A valid sector with aux3 set is dropped on the first snoop that meets it and treated
            // as a miss, without counting as a snoop invalidation.
            set_sector_state(l3, first, member, CSTATE_I, false);
            first = nullptr;
        } else if (sector_valid(first, member)) {
            state = first[member].state;
        } else {
            // From here on a non-null `first` means that the addressed sector is valid, not merely
            // that the tag matched; the routines called below depend on this.
            first = nullptr;
        }
    }
    // 5.
    uint16_t breq = trans->breq;
    if (breq == BREQ_CASTOUT) return L3Cache_snoop_castout(l3, slice, trans, pref, in_flight, first, state);
    if (breq == BREQ_PREF_INJECT || breq == BREQ_KILL_INJECT)
        return L3Cache_snoop_inject(l3, slice, trans, pref, in_flight, first, state);
    if (!via_bus && l3->l2 && trans->bus == l3->bus && trans->agent == (uint16_t)l3->agent) {
        // The L2's own request: a shared copy here gives way to it.
        if (!first) return RESP_NULL;
        // The L2 on the same agent is about to get the line itself, so an S or Sl copy is dropped
        // without an answer. Other states go through the normal table lookup.
        if ((state == CSTATE_S || state == CSTATE_Sl) && !(first->busy & CLINE_BUSY)) {
            set_sector_state(l3, first, member, CSTATE_I, false);
            return RESP_NULL;
        }
    }
    return L3Cache_snoop_request(l3, slice, trans, snoop, in_flight, first, state);
}

// `u` is the state in flight and `c` the state in the array. The one in flight is judged first,
// because the array may be about to change.
uint32_t L3Cache_snoop_request(L3Cache *l3, L3CSlice *slice, BusTrans *trans, CacheQEntry *snoop, uint8_t u,
                               CacheLine *first, uint8_t c)
{
    uint16_t breq = trans->breq;
    bool scoped = (trans->flags & L3BT_SCOPE) != 0;
    // 1-3.
    if (u >= CSTATE_S) {
        // A sector that is being pushed cannot be invalidated now. The mark makes the push
        // invalidate it at its end, and the KILL itself is answered with a retry below.
        if (breq == BREQ_KILL && snoop) snoop->ebits |= L3E_INVAL_AFTER;
        if (breq == BREQ_DCLAIM && u >= CSTATE_M) return RESP_RTY_RWITM;
        return u > CSTATE_Sl ? RESP_RTY_OTHER : RESP_RTY_NHPC;
    }
    // Ig in flight tells a scoped requester that it has to look further; for an unscoped one there
    // is nowhere further to look, so the answer is null.
    if (u == CSTATE_Ig) return scoped ? RESP_PUMP_SCOPE : RESP_NULL;
    if (!first) return RESP_NULL;
    if (first->busy & CLINE_BUSY) return busy_answer(l3, trans);
    // 4.
    uint64_t pa = L3Cache_sector_pa(l3, trans->addr);
    uint32_t member = L3Cache_sector_index(l3, pa);
    const CoherenceCell *cell = snoop_cell(l3, trans, c);
    uint32_t resp = (uint32_t)cell->resp;
    if (resp == RESP_PUMP_SCOPE) {
        if (!scoped) return RESP_NULL;
        if (cell->action != COH_PUSH) return resp;
    } else if (resp == RESP_NULL) {
        // A null answer takes no part in the combined response, so the new state is applied at
        // once.
        set_sector_state(l3, first, member, cell->state, true);
        return RESP_NULL;
    } else if (retry_resp(resp) && cell->action != COH_PUSH) {
        return resp;
    }
    // 5. Push.
    if (c == CSTATE_S && cell->state == CSTATE_S) return resp;
    // Checked before the line is marked busy, so that a full queue turns into a retry and leaves
    // no trace. Shared states give the weaker RESP_RTY_NHPC.
    if (slice->snpq->used >= (uint32_t)slice->snpq->size)
        return (c == CSTATE_S || c == CSTATE_Sl) ? RESP_RTY_NHPC : RESP_RTY_OTHER;
    L3Cache_prepare_push(slice, first, pa, cell, trans);
    return resp;
}

uint32_t L3Cache_snoop_inject(L3Cache *l3, L3CSlice *slice, BusTrans *trans, CacheQEntry *pref, uint8_t u,
                              CacheLine *first, uint8_t c)
{
    int32_t target = L3Cache_co_target(trans)->index;
    // A negative target leaves the choice open, so every L3 that sees the injection treats it as
    // aimed at itself.
    bool aimed = target < 0 || target == l3->agent;
    // 1.
    if (pref || u > CSTATE_Sl) return aimed ? RESP_EXIST : RESP_REJECT;
    if (u) return aimed ? RESP_EXIST : RESP_NULL;
    uint64_t pa = L3Cache_sector_pa(l3, trans->addr);
    uint32_t member = L3Cache_sector_index(l3, pa);
    if (aimed) {
        // 2.
        uint8_t column = c;
        // The L2 on this agent has already answered its slot with RESP_L2ACK for an injection of
        // its own. The table is then read as if the line were in M here, whatever the array says.
        if (l3->l2 && trans->breq == BREQ_KILL_INJECT && (trans->flags & L3BT_INJECT_OWN) &&
            BusTrans_resp(trans, l3->bus, (uint32_t)l3->agent) == RESP_L2ACK)
            column = CSTATE_M;
        const CoherenceCell &cell = l3cInjectTable[trans->breq == BREQ_PREF_INJECT ? 0 : 1][column];
        switch (cell.resp) {
        case RESP_REJECT:
            l3->stats->words[L3S_OWN_REJECTS + (trans->breq == BREQ_PREF_INJECT ? 0 : 1)]++;
            if (first) first[member].prefetched = 1;
            // The issuer's own agent gets the true REJECT; for other injectors a refusal looks
            // like an existing copy.
            return (trans->flags & L3BT_INJECT_OWN) ? RESP_REJECT : RESP_EXIST;
        case RESP_NULL:
            if (trans->breq == BREQ_PREF_INJECT && (trans->flags & L3BT_INJECT_OWN)) {
                // The own prefetch injection is queued although the answer is null, so the queue
                // must have room first; otherwise the injector has to retry.
                if (slice->wiq->used >= (uint32_t)slice->wiq->size) return RESP_RTY_RWITM;
                L3Cache_prepare_inject(slice, pa, trans, cell.state, first);
                return RESP_NULL;
            }
            if (first && cell.state == CSTATE_I) set_sector_state(l3, first, member, CSTATE_I, false);
            return RESP_NULL;
        case RESP_L3ACK:
            // Both queues need a free entry before the L3 commits itself to RESP_L3ACK, since that
            // answer promises to take the data.
            if (slice->wiq->used >= (uint32_t)slice->wiq->size ||
                slice->snpq->used >= (uint32_t)slice->snpq->size)
                return RESP_RTY_RWITM;
            L3Cache_prepare_inject(slice, pa, trans, cell.state, first);
            return RESP_L3ACK;
        default:
            sim_panic("Unknown resp for injection: %s", ID2Name(respName, cell.resp));
        }
    }
    // 3.
    if (first) {
        // An injection aimed at another L3 acts on a copy here like an ordinary snoop: it changes
        // the state at once, is refused, or starts a push.
        const CoherenceCell *cell = snoop_cell(l3, trans, c);
        if (cell->resp == RESP_NULL) {
            set_sector_state(l3, first, member, cell->state, true);
            return RESP_NULL;
        }
        if (cell->resp == RESP_REJECT) return RESP_REJECT;
        if (slice->snpq->used >= (uint32_t)slice->snpq->size)
            return (c == CSTATE_S || c == CSTATE_Sl) ? RESP_RTY_NHPC : RESP_RTY_OTHER;
        L3Cache_prepare_push(slice, first, pa, cell, trans);
        return (uint32_t)cell->resp;
    }
    return RESP_NULL;
}

// Locks the line and records the snoop in a push entry. The caller must have checked that the
// queue has room. A COH_PUSH cell starts the machine now and early data starts it after a delay;
// in the remaining cases the entry waits for L3Cache_recv_cresp to start or drop it.
CacheQEntry *L3Cache_prepare_push(L3CSlice *slice, CacheLine *first, uint64_t pa, const void *cell_pointer,
                                  BusTrans *trans)
{
    L3Cache *l3 = slice->l3;
    const auto *cell = static_cast<const CoherenceCell *>(cell_pointer);
    uint32_t member = L3Cache_sector_index(l3, pa);
    first->busy |= L3LINE_BUSY;
    CacheQEntry *e = Cache_q_alloc(slice->snpq, l3->stats->queues[5]);
    e->pa = pa;
    e->member = (uint8_t)member;
    e->line = first;
    e->btrans = trans;
    e->breq = trans->breq;
    e->bus_tag = trans->tag;
    e->cell = const_cast<CoherenceCell *>(cell);
    e->resp = (uint16_t)cell->resp;
    // The state before the snoop is kept because the machine changes the sector before it is done.
    // It selects the column in the L2-read table and answers further snoops as the state in
    // flight.
    e->state = first[member].state;
    e->ebits = 0;
    e->scyc = tsim_now();
    if (cell->action == COH_PUSH) {
        // This push is a write-back of the L3's own and does not depend on the snooped request's
        // outcome. The response therefore counts as seen, and the null btrans sends
        // L3Cache_push_to_bus down its write-back path.
        e->ebits |= L3E_CRESP_SEEN;
        e->btrans = nullptr;
        e->breq = BREQ_WR_CLEAN;
        e->since = tsim_now();
        schedule_once(e, 0);
    } else if ((cacheGlobalConfig.flags & CACHE_DO_EARLY_DATA) && cell->resp >= 0 &&
               cell->resp < RESP_COUNT && (respAttrib[cell->resp] & RESP_ATTR_EARLY_DATA) &&
               !claim(trans->breq)) {
        // The answer goes out ahead of the combined response and the data starts moving. Claims
        // are left out because they carry no data.
        Bus_noac_set_ed_resp(l3->bus, trans, (uint32_t)l3->agent, (uint32_t)cell->resp);
        l2_read_rule(l3, e, trans);
        schedule_once(e, l3->config->cresp2L3_delay);
    }
    return e;
}

// Body of the job that belongs to one snoop queue entry. A pass applies the new state, moves the
// data if there is any, waits for the combined response, keeps the line protected for a while and
// then frees the entry and parks.
void L3Cache_snoop_machine(CacheQEntry *entry)
{
    auto *slice = static_cast<L3CSlice *>(entry->owner);
    L3Cache *l3 = slice->l3;
    const L3CConfig *c = l3->config;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        if (entry->elapsed > tsim_now()) current_delay_to_tick(entry->elapsed);
        uint64_t start = tsim_now();
        CacheLine *first = entry->line;
        uint32_t member = entry->member;
        const auto *cell = static_cast<const CoherenceCell *>(entry->cell);
        // 1.
        const CacheCoreConfig *cc = slice->array->config;
        // Books the directory write for the state change but does not wait for it, so the push is
        // not held up while later users still find the port occupied.
        if (slice->array->dir_bank_array)
            Cache_port_write_nodelay(
                &slice->array->dir_bank_array[(entry->pa >> cc->bank_shift) &
                                              ((cc->dir_banks ? cc->dir_banks : 1u) - 1)],
                1, slice->array->domain);
        // 2.
        uint8_t next = cell->state;
        // The lookup needs the state saved at snoop time. The row check keeps request types
        // without a row on the normal snoop table.
        if ((entry->ebits & L3E_L2READ_STATE) && entry->breq < COH_L3READ_ROWS)
            next = l3cL2Read2State[entry->breq][entry->state].l3_state;
        set_sector_state(l3, first, member, next, true);
        // 3.
        if (!claim(entry->breq)) {
            l3->stats->words[L3S_SNOOP_PUSHES]++;
            // The state has already changed, but the line stays busy until step 6, so the data can
            // still be read from the sector.
            L3Cache_sector_read(l3, slice->array, entry, first + member, 1, EDRAM_HI_RD);
            CacheLine *sector = first + member;
            // Only a sector with its full snarf mark is counted, and it is then reduced to the
            // snooped mark, so later pushes do not count it again. The read machine uses what is
            // left to see that the sector served both sides.
            if ((sector->busy & L3LINE_SNARFED) == L3LINE_SNARFED) {
                l3->stats->words[L3S_SNARF_SNOOPED]++;
                sector->busy = (uint8_t)((sector->busy & ~L3LINE_SNARFED) | L3LINE_SNARF_SNOOPED);
            }
            if (c->flags & L3_DATA_OFFCHIP) {
                // Pushes share one data bus from the off-chip array. With the bus free at 500, the
                // clock at 450 and a bus time of 20, this push ends at 520. The new end is stored
                // before the delay so that the next push queues behind it.
                uint64_t from = tsim_now() > l3->read_data_bus_free ? tsim_now() : l3->read_data_bus_free;
                l3->read_data_bus_free = from + c->rd_bus_time;
                current_delay_to_tick(l3->read_data_bus_free);
            }
            L3Cache_push_to_bus(l3, entry);
        }
        // 4.
        while (!(entry->ebits & L3E_CRESP_SEEN))
            current_delay_ticks(c->delay_post_cresp ? c->delay_post_cresp : 1);
        // 5.
        uint64_t hold = tsim_now() + c->triangle_epsilon;
        // The hold ends at the later of two times. At tick 200 with an epsilon of 10, a response
        // seen at 150 and a post-response delay of 100, the line stays protected until 250 and not
        // 210.
        if (entry->since + c->delay_post_cresp > hold) hold = entry->since + c->delay_post_cresp;
        if (hold > tsim_now()) {
            // A search by transaction must not find the entry while it only waits out the hold,
            // since its part in that transaction is over.
            entry->btrans = nullptr;
            current_delay_to_tick(hold);
        }
        // 6.
        first->busy &= (uint8_t)~L3LINE_BUSY;
        // A KILL met the sector during the push. The valid check avoids a second invalidation if
        // the new state has already removed it.
        if ((entry->ebits & L3E_INVAL_AFTER) && sector_valid(first, member))
            set_sector_state(l3, first, member, CSTATE_I, false);
        // 7.
        uint64_t *w = l3->stats->words;
        w[L3S_PUSH]++;
        w[L3S_PUSH + 1] += tsim_now() - start;
        entry->line = nullptr;
        entry->btrans = nullptr;
        entry->ebits = 0;
        Cache_q_free(slice->snpq, entry);
        counter_stop(wake);
    }
}

// entry->btrans decides the direction: with a transaction the data goes to its requester, without
// one the sector is written back by a new command. Both paths return only after the transfer is
// over.
void L3Cache_push_to_bus(L3Cache *l3, CacheQEntry *entry)
{
    CacheLine *sector = entry->line + entry->member;
    BusTrans *trans = entry->btrans;
    const uint8_t *bytes = sector->data;
    if (trans) {
        // Intervention: the data goes to the requester.
        uint32_t offset = 0;
        if (trans->breq == BREQ_PREF_INJECT) {
            trans->agent = (uint16_t)l3->agent;
        } else if (trans->size < l3->sector_size) {
            // A partial request gets its own part of the sector: with 128-byte sectors and address
            // 0x10C0 the copy starts at byte 64.
            offset = (uint32_t)(trans->addr & (l3->sector_size - 1));
        }
        if (!l2cache_dataless && bytes && trans->data) memcpy(trans->data, bytes + offset, trans->size);
        // Lets an L2 that shares the agent see in L3Cache_l2_done that the end notice belongs to
        // the L3.
        trans->flags |= L3BT_L3_PUSH;
        L3Cache_wait(l3->config->push2bus_delay);
        // Armed before the send because the end notice, which wakes this job, may come before
        // L3Cache_sleep is reached.
        L3Cache_arm();
        Bus_send_data(l3->ports, trans, trans->size);
        L3Cache_sleep();
        return;
    }
    // Write-back.
    if (!l3->bus) {
        if (!l2cache_dataless && bytes)
            if (uint8_t *host = Cache_memory_host(l3->machine, entry->pa, l3->sector_size))
                memcpy(host, bytes, l3->sector_size);
        return;
    }
    BusTrans *wb = Cache_create_btrans(l3->bus, (uint32_t)l3->agent, entry->breq, entry->pa, l3->sector_size,
                                       entry->bus_tag);
    wb->flags |= BTRANS_FROM_L3;
    // The target shares its bytes with the general requester area, so -1 is written explicitly to
    // say that no L3 is addressed.
    L3Cache_co_target(wb)->index = -1;
    L3Cache_co_target(wb)->mask = 0;
    if (!l2cache_dataless && bytes && wb->data) memcpy(wb->data, bytes, l3->sector_size);
    L3Cache_send_to_bus(l3, wb, BUS_PRIORITY_PUSH, -1);
    // Data is sent only if the response names a taker, from memory up to an L2.
    if (wb->cresp >= RESP_LPC_ACK && wb->cresp <= RESP_L2ACK) {
        // The flag is cleared before the send and set by L3Cache_process_done_notice. The loop
        // tests it again after each wake-up, so a wake-up for another reason does not end the
        // write early.
        wb->flags &= ~L3BT_DATA_SENT;
        Bus_send_data(l3->ports, wb, wb->size);
        while (!(wb->flags & L3BT_DATA_SENT))
            counter_stop(job_counter(tsim_active_job));
    }
    Cache_end_btrans(l3->bus, (uint32_t)l3->agent, wb);
}

// Sends until the command is not retried, or at most `limit` times if that is positive; the caller
// then finds trans->retry set. It must run in the transaction's own job, because it parks on that
// job's counter until L3Cache_process_cresp wakes it.
void L3Cache_send_to_bus(L3Cache *l3, BusTrans *trans, uint32_t priority, int limit)
{
    const L3CConfig *c = l3->config;
    // Each resend starts from these flags, so marks that the bus or snoopers added during a
    // refused attempt do not leak into the next one.
    uint64_t first_flags = trans->flags;
    for (int sends = 0;; sends++) {
        if (sends) trans->flags = first_flags | BTRANS_RESENT;
        // 1.
        pgate_enter(l3->pbi->gate, priority);
        // The gate stays closed during the pacing gap, so commands leave one at a time and waiting
        // ones enter by priority.
        Cache_pbi_cmd_pacer(l3->pbi, c->min_breq_gap, c->send_breq_delay);
        trans->start = tsim_now();
        port_send_ptr(l3->ports->cmd_port, nullptr, trans);
        pgate_leave(l3->pbi->gate);
        counter_stop(&trans->job->counter);
        // 2.
        if (!trans->retry) return;
        if (limit > 0 && sends + 1 >= limit) return;
        // 3.
        if (trans->breq == BREQ_CASTOUT && c->co_pace_step) {
            // Castouts with pacing configured wait by an interval that grows with retries, while
            // other commands use a random back-off.
            L3CPacer_run(&l3->co_pacer, c->co_pace_step, c->co_decr_intrvl, c->co_min_intrvl);
        } else {
            uint64_t cycles = (Fast_Rand() & c->max_retry_delay) + c->min_retry_delay;
            current_delay_ticks(cycles * L3Cache_cycle(l3));
        }
    }
}

namespace
{

// Another agent's transaction passes the snoop filter.
bool answered(L3Cache *l3, BusTrans *trans)
{
    // Must let through every request type that L3Cache_process_snoop passes on: the entries made
    // there are confirmed or freed in L3Cache_recv_cresp, and one filtered out here would keep its
    // line busy.
    const L3CConfig *c = l3->config;
    uint16_t breq = trans->breq;
    if (breq == BREQ_CASTOUT) {
        if (trans->bus != l3->bus) return false;
        return (trans->flags & BTRANS_FROM_L2) ||
               ((c->flags & L3_SNARF_CASTOUTS) && !(trans->flags & L3BT_LATERAL));
    }
    return breq <= BREQ_WR_KILL || (breq >= BREQ_WR_FLUSH && breq <= BREQ_KILL);
}

bool chosen(L3Cache *l3, BusTrans *trans)
{
    // True if the data comes from this bus and this L3 won the choice on it. The null check comes
    // first because the record is indexed by the bus number.
    BusModel *bus = l3->bus;
    return bus && trans->ds_bus == bus->number && trans->rec[bus->number].winner == (int16_t)l3->agent;
}

} // namespace

// Handles the outcome of a transaction, first for the issuer and then for a snooper. For the L3's
// own commands it decides whether the sending job wakes now or, for a read with a supplier, when
// the data is in.
void L3Cache_process_cresp(L3Cache *l3, BusTrans *trans)
{
    const L3CConfig *c = l3->config;
    // 1. Pacers.
    if (trans->retry && trans->bus == l3->bus && L3Cache_own(l3, trans)) {
        if ((trans->flags & L3BT_PREFETCH) && c->pref_pace_step)
            L3CPacer_grow(&l3->pref_pacer, c->pref_pace_step, c->pref_max_intrvl, c->pref_pace_window);
        if (trans->breq == BREQ_CASTOUT && c->co_pace_step)
            L3CPacer_grow(&l3->co_pacer, c->co_pace_step, c->co_max_intrvl, c->co_pace_window);
    }
    // 2. Own transactions.
    if (L3Cache_own(l3, trans)) {
        uint16_t breq = trans->breq;
        if (trans->retry) {
            // The sender sees trans->retry after waking and decides about back-off and resend
            // itself.
            job_set(trans->job, 0);
        } else if (claim(breq)) {
            L3Cache_recv_own_cresp(l3, trans);
            job_set(trans->job, 0);
        } else if (breq == BREQ_CASTOUT && !(trans->cresp >= RESP_LPC_ACK && trans->cresp <= RESP_L2ACK)) {
            // Nobody takes the castout's data, so no transfer follows and the job can go on at
            // once.
            if (trans->size) l3->stats->words[L3S_CASTOUT_KILLS]++;
            job_set(trans->job, 0);
        } else if (breq <= BREQ_AMO_OP && trans->ds_bus >= 0) {
            if (breq <= BREQ_RWNITC)
                L3Cache_recv_own_cresp(l3, trans);
            else
                job_set(trans->job, 0); // the issuer sends the data and waits for the end notice
        } else if (breq <= BREQ_AMO_OP) {
            // A castout's bit 1 marks a clean castout, not a pump scope.
            if ((trans->flags & L3BT_SCOPE) && breq != BREQ_CASTOUT) {
                // No supplier was found inside the narrow scope. The response is turned into a
                // retry with a scope change, which makes L3Cache_bus_load send again without
                // scope.
                trans->resp_flags |= L3OUT_SCOPE_CHANGE;
                trans->retry = 1;
            } else if (breq <= BREQ_RWNITC) {
                sim_warning(1, "L2C: Bad %s cresp for %s 0x%016lX", ID2Name(respName, trans->cresp),
                            ID2Name(breqName, breq), (unsigned long)trans->addr);
            }
            job_set(trans->job, 0);
        } else if (breq == BREQ_NMP_NC) {
            // No job is woken for this type; the L3 just gives up its reference.
            Bus_release_trans(trans);
        } else {
            job_set(trans->job, 0);
        }
        return;
    }
    // 3.
    if (answered(l3, trans)) L3Cache_recv_cresp(l3, trans);
}

// Turns the combined response of an own read or claim into the state the line will be installed
// with. The prefetch flag picks the queue, so it must match the queue the entry was taken from.
void L3Cache_recv_own_cresp(L3Cache *l3, BusTrans *trans)
{
    uint64_t pa = L3Cache_sector_pa(l3, trans->addr);
    L3CSlice *slice = L3Cache_slice_of(l3, pa);
    CacheQ *q = (trans->flags & L3BT_PREFETCH) ? slice->pfq : slice->rdq;
    CacheQEntry *entry = Cache_q_search_by_btrans(q, trans);
    if (!entry) {
        // With no entry there is no state to record, but the handshake with the data still has to
        // run or the waiting job would not wake.
        trans->flags |= L3BT_CRESP_SEEN;
        if (trans->flags & L3BT_DATA_SEEN || claim(trans->breq)) job_set(trans->job, 0);
        return;
    }
    if (perfCoreType == 2 && entry->trans) PerfCore_L2_cresp_done(entry->trans, trans->cresp, trans->breq);
    entry->resp = trans->cresp;
    int32_t column = (int32_t)trans->cresp - COH_CRESP_FIRST;
    uint8_t state = 0;
    // Row and column are checked first; anything outside the table leaves state 0 and ends in the
    // panic below. A supplier that marked itself as local selects the other table.
    if (trans->breq < COH_CRESP_ROWS && column >= 0 && column < (int32_t)COH_CRESP_COLUMNS)
        state =
            ((trans->flags & BTRANS_LOCAL_SUPPLIER) ? l2cPResp2State : l2cGResp2State)[trans->breq][column]
                .state;
    if (state <= CSTATE_Ig)
        sim_panic("L3Cache_recv_own_cresp: bad resp %s for 0x%016lX/%s", ID2Name(respName, trans->cresp),
                  (unsigned long)trans->addr, ID2Name(breqName, trans->breq));
    uint16_t out = trans->resp_flags;
    // 1.
    if (out & L3OUT_SCOPE_CHANGE) {
        // A response that also asks for a wider scope is not taken at face value: Sl falls to S
        // unless an Sl copy supplied it, and Me from memory falls to S.
        if (state == CSTATE_Sl && (int32_t)trans->cresp != RESP_L2_Sl && (int32_t)trans->cresp != RESP_L3_Sl)
            state = CSTATE_S;
        if (state == CSTATE_Me && trans->cresp == RESP_LPC_ACK) state = CSTATE_S;
    }
    // 2.
    if (trans->cresp == RESP_LPC_ACK && entry->trans && l3->config->cache_config) {
        const CacheConfig *cc = l3->config->cache_config;
        bool instruction = entry->trans->req_type == CACHE_REQ_INSTRUCTION;
        // Comes after the scope rule, so these settings can raise a state that was just lowered to
        // S back to Me.
        if ((instruction && cc->iread_go_M) || (!instruction && cc->dread_go_M)) state = CSTATE_Me;
    }
    // 3.
    if ((out & (L3OUT_KILL_NEEDED | L3OUT_DATA_WITH_RESP)) && trans->cresp < RESP_COUNT &&
        !(respAttrib[trans->cresp] & RESP_ATTR_ONLY_COPY) &&
        (trans->breq == BREQ_READ || trans->breq == BREQ_READA))
        state = CSTATE_S;
    // From now on L3Cache_recv_snoop reports this as the state in flight, even though the data may
    // still be on its way.
    entry->state = state;
    // 4.
    trans->flags |= L3BT_CRESP_SEEN;
    // A claim brings no data, so its job wakes now. A read wakes here only if its data came first.
    if (claim(trans->breq))
        job_set(trans->job, 0);
    else if (trans->flags & L3BT_DATA_SEEN)
        L3Cache_wake_reader(l3, trans);
}

// Settles what this L3 promised when it snooped another agent's transaction: an injection is
// confirmed or cancelled, and a push is started, completed or dropped.
void L3Cache_recv_cresp(L3Cache *l3, BusTrans *trans)
{
    uint64_t pa = L3Cache_sector_pa(l3, trans->addr);
    L3CSlice *slice = L3Cache_slice_of(l3, pa);
    uint16_t breq = trans->breq;
    uint32_t answer = l3->bus ? BusTrans_resp(trans, l3->bus, (uint32_t)l3->agent) : (uint32_t)RESP_NULL;
    if (breq == BREQ_CASTOUT) {
        CacheQEntry *inject = Cache_q_search_by_btrans(slice->wiq, trans);
        if (!inject) return;
        if (!trans->retry && chosen(l3, trans) && answer == RESP_L3ACK) {
            L3Cache_confirm_inject(slice, inject);
            return;
        }
        if (!trans->retry && chosen(l3, trans) && inject->line) {
            CacheLine *first = inject->line;
            uint32_t member = L3Cache_sector_index(l3, pa);
            // The castout is not taken as data, but a copy of the line is here and can take over
            // the castout's state. The tag is compared because the way may have been given to
            // another line since the snoop.
            if (first->tag == pa >> slice->array->config->tag_shift && inject->state > CSTATE_Ig)
                first[member].state = inject->state;
        }
        L3Cache_cancel_inject(slice, inject);
        return;
    }
    int32_t target = L3Cache_co_target(trans)->index;
    if ((breq == BREQ_PREF_INJECT || breq == BREQ_KILL_INJECT) && (target < 0 || target == l3->agent)) {
        CacheQEntry *inject = Cache_q_search_by_btrans(slice->wiq, trans);
        if (inject) {
            uint32_t k = breq == BREQ_PREF_INJECT ? 0 : 1;
            // A prefetch injection counts as accepted with any response below RESP_REJECT, but a
            // kill injection only if an L3 explicitly acknowledged it.
            bool accepted =
                breq == BREQ_PREF_INJECT ? trans->cresp < RESP_REJECT : trans->cresp == RESP_L3ACK;
            if (trans->retry || !accepted)
                L3Cache_cancel_inject(slice, inject);
            else
                L3Cache_confirm_inject(slice, inject);
            if (trans->cresp >= RESP_REJECT) l3->stats->words[L3S_OWN_REJECTS + k]++;
            return;
        }
    }
    CacheQEntry *entry = Cache_q_search_by_btrans(slice->snpq, trans);
    if (!entry) return;
    // The push goes ahead only if this L3 won and both the combined response and its own slot
    // still carry the answer it prepared. A slot shared with an L2 may hold the L2's answer
    // instead.
    if (chosen(l3, trans) && !trans->retry && trans->cresp == entry->resp && answer == entry->resp) {
        entry->ebits |= L3E_CRESP_SEEN;
        entry->since = tsim_now();
        l2_read_rule(l3, entry, trans);
        // The end notice overtook this response and left its reference on the transaction in
        // place. It is released now, and the machine is woken from its wait.
        if (entry->ebits & L3E_DONE_FIRST) {
            Bus_release_trans(trans);
            entry->btrans = nullptr;
            job_set(entry->job, 0);
        } else {
            schedule_once(entry, l3->config->cresp2L3_delay);
        }
        return;
    }
    if (entry->ebits & L3E_SCHEDULED) {
        // Early data already moves the line: the machine applies the state and ends.
        entry->ebits |= L3E_CRESP_SEEN;
        entry->since = tsim_now();
        return;
    }
    CacheLine *first = entry->line;
    uint32_t member = entry->member;
    const auto *cell = static_cast<const CoherenceCell *>(entry->cell);
    // Another agent supplies the data, so no push is needed and the new state is applied here.
    // After a retry the sector keeps its old state, because the request will be snooped afresh.
    if (!trans->retry && trans->cresp >= RESP_LPC_ACK && trans->cresp <= 30)
        set_sector_state(l3, first, member, cell->state, true);
    if ((entry->ebits & L3E_INVAL_AFTER) && sector_valid(first, member))
        set_sector_state(l3, first, member, CSTATE_I, false);
    // The machine was not started for this entry, so the unlocking and freeing it does at the end
    // of a pass are done here.
    first->busy &= (uint8_t)~L3LINE_BUSY;
    entry->line = nullptr;
    entry->btrans = nullptr;
    entry->ebits = 0;
    Cache_q_free(slice->snpq, entry);
}

void L3Cache_process_done_notice(L3Cache *l3, BusTrans *trans)
{
    if (L3Cache_own(l3, trans)) {
        // L3Cache_push_to_bus waits for this flag after a write-back and rechecks it on each
        // wake-up, so it is set before the job is woken.
        trans->flags |= L3BT_DATA_SENT;
        job_set(trans->job, 0);
        return;
    }
    L3CSlice *slice = L3Cache_slice_of(l3, L3Cache_sector_pa(l3, trans->addr));
    CacheQEntry *entry = Cache_q_search_by_btrans(slice->snpq, trans);
    if (entry) {
        // The data was delivered before the combined response. The machine may leave its sleep,
        // but the transaction must live on until L3Cache_recv_cresp has seen it, so the release is
        // skipped here.
        if (!(entry->ebits & L3E_CRESP_SEEN)) {
            entry->ebits |= L3E_DONE_FIRST;
            job_set(entry->job, 0);
            return; // the hold is released at the combined response
        }
        entry->btrans = nullptr;
        job_set(entry->job, 0);
    }
    Bus_release_trans(trans);
}

// The handlers of an L3 with its own bus agent.

void L3Cache_snoop(void *unit, BusTrans *trans)
{
    auto *l3 = static_cast<L3Cache *>(unit);
    uint32_t resp = L3Cache_process_snoop(l3, trans);
    // The L3 never retries a castout on the bus.
    if (trans->breq == BREQ_CASTOUT && retry_resp(resp)) resp = RESP_NULL;
    // The answer goes into this agent's slot, where L3Cache_recv_cresp later compares it with the
    // result.
    BusTrans_resp(trans, l3->bus, (uint32_t)l3->agent) = resp;
}

void L3Cache_cresp(void *unit, BusTrans *trans)
{
    L3Cache_process_cresp(static_cast<L3Cache *>(unit), trans);
}

void L3Cache_done(void *unit, BusTrans *trans)
{
    L3Cache_process_done_notice(static_cast<L3Cache *>(unit), trans);
}

// The forwarding of an L2 that shares its bus agent with its L3.

int L3Cache_shares_agent(const L2Cache *l2)
{
    // All parts must match: the position setting, the agent number and the bus. Only then do the
    // caches share one answer slot, and the L2 has to forward its bus events to the L3.
    const L3Cache *l3 = l2->l3;
    return l3 && l3->config && l3->config->position == 2 && l3->agent == (int32_t)l2->bus_side.agent &&
           l3->bus == l2->bus;
}

// Merges the L3's answer with the L2's, as both have a single slot. Returns the L2's answer
// unchanged for request types the L3 ignores. Must run in a job, because it waits snoop2L3_delay.
uint32_t L3Cache_l2_snoop(L3Cache *l3, BusTrans *trans, uint32_t l2_answer)
{
    const L3CConfig *c = l3->config;
    uint16_t breq = trans->breq;
    bool snarfs = (c->flags & L3_SNARF_CASTOUTS) != 0;
    if (breq == BREQ_CASTOUT) {
        bool from_l2 = (trans->flags & BTRANS_FROM_L2) != 0;
        if (!((trans->bus == l3->bus && from_l2) || (snarfs && !(trans->flags & L3BT_LATERAL))))
            return l2_answer;
    } else if (!(breq <= BREQ_WR_KILL || (breq >= BREQ_WR_FLUSH && breq <= BREQ_KILL))) {
        return l2_answer;
    }
    uint32_t answer = L3Cache_recv_snoop(l3, trans, 0);
    L3Cache_wait(c->snoop2L3_delay);
    if (breq == BREQ_CASTOUT) {
        // The L3 never retries a castout; it answers for one only where the L2 has nothing to say,
        // and never for its own L2's.
        if (retry_resp(answer)) answer = RESP_NULL;
        bool own_l2 =
            (trans->flags & BTRANS_FROM_L2) && trans->bus == l3->bus && trans->agent == (uint16_t)l3->agent;
        return l2_answer == RESP_NULL && snarfs && !own_l2 ? answer : l2_answer;
    }
    if (l2_answer == RESP_NULL) return answer;
    // Both hold something: the L3 has a say only for a KILL_INJECT, or when it may keep copies
    // beside its L2's. One answer fills the slot; a retry of the other is kept in the chip's retry
    // bits, so that the combined response still retries.
    bool both = breq == BREQ_KILL_INJECT || (cacheGlobalConfig.flags1 & CACHE_L3_VC_KEEP_S) ||
                (c->flags & L3_L2MISS_FILL_L3);
    // The L3's answer is dropped, but the snoop has already run, so state changes and pushes it
    // started remain in effect.
    if (!both) return l2_answer;
    bool early = answer < RESP_COUNT && (respAttrib[answer] & RESP_ATTR_EARLY_DATA);
    // An L3 answer with early data takes the slot; otherwise the L2's stays.
    uint32_t kept = early ? answer : l2_answer;
    uint32_t other = early ? l2_answer : answer;
    // Retry code n sets bit n of the record's flags, so a code of 3 would add 0x8. Without it the
    // retry would be lost behind the kept answer.
    if (retry_resp(other) && l3->bus) trans->rec[l3->bus->number].flags |= (uint16_t)(1u << other);
    return kept;
}

// Returns 1 if the notice belonged to a push of the L3 and has been dealt with, including the
// release of the transaction. With 0 nothing was touched and the L2 must handle the notice itself.
int L3Cache_l2_done(L3Cache *l3, BusTrans *trans)
{
    if (!(trans->flags & L3BT_L3_PUSH)) return 0;
    L3Cache_process_done_notice(l3, trans);
    return 1;
}
