// The L4 on the bus: which snoops a unit considers and how it answers them (reads and claims from
// its directory and the coherence tables, castouts it takes in), the snoop machine that supplies
// or pushes a line, combined responses, data arrival and the end of the unit's own transfers.
#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/coherence.h"
#include "cache/l3cache_timed.h"
#include "cache/l4cache.h"
#include "cache/shared/edram.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "runtime/message.h"

namespace
{

constexpr int LAST_PORT = 255; // the port helpers clamp a slot to the bank's last port

// Claims move no data: the snoop machine skips the array read and the push for them, and they do
// not get the early-data start.
bool claim(uint16_t breq)
{
    return breq == BREQ_DCLAIM || breq == BREQ_DCLAIMZ;
}

bool scoped(const BusTrans *trans)
{
    return (trans->flags & (BUS_REQ_CHIP_SCOPE | BUS_REQ_NODE_SCOPE)) != 0;
}

uint64_t sector_pa(const L4Cache *l4, uint64_t pa)
{
    return pa & ~(uint64_t)(l4->sector_size - 1);
}

// Counts an invalidation for CSTATE_Ig as well, although the valid bit survives in that state;
// anything below it loses the bit too.
void set_sector(L4Cache *l4, CacheLine *line, uint32_t member, uint8_t state)
{
    line[member].state = state;
    if (state < CSTATE_Ig) line->valid_sectors &= (uint8_t) ~(1u << member);
    if (state <= CSTATE_Ig) l4->stats->words[L4S_SNOOP_INVALS]++;
}

bool sector_valid(const CacheLine *line, uint32_t member)
{
    return line && (line->valid_sectors & (1u << member));
}

// This agent supplies the transaction's data.
bool chosen(const L4Cache *l4, const BusTrans *trans)
{
    // Both the supplying bus and the winner recorded for that bus must be this unit's. A unit
    // without a bus is not chosen.
    const BusModel *bus = l4->bus;
    return bus && trans->ds_bus == bus->number && trans->rec[bus->number].winner == (int16_t)l4->agent_id;
}

// An injection with no target, or aimed at this agent, is told RESP_RTY_RWITM; an injection meant
// for another agent and all other requests get RESP_RTY_OTHER.
uint32_t busy_answer(const L4Cache *l4, const BusTrans *trans)
{
    if (trans->breq == BREQ_PREF_INJECT || trans->breq == BREQ_KILL_INJECT) {
        int32_t target = BusTrans_target(trans);
        return target < 0 || target == (int32_t)l4->agent_id ? RESP_RTY_RWITM : RESP_RTY_OTHER;
    }
    return RESP_RTY_OTHER;
}

// Requests from the unit's own pump domain use a separate table. The state is checked against the
// table's range but the request is not, so the caller has to filter requests first, as `answer`
// does.
const CoherenceCell *snoop_cell(const L4Cache *l4, const BusTrans *trans, uint8_t state)
{
    bool in_domain = l4->bus && trans->bus && trans->bus->pump_domain == l4->bus->pump_domain;
    return &(in_domain ? l3cInDomainSnpTable : l3cSnpTable)[trans->breq][state < CSTATE_COUNT ? state : 0];
}

// The references are cleared before the entry returns to its queue, so later searches by
// transaction cannot match it and its flags do not leak into the next use.
void free_entry(CacheQ *q, CacheQEntry *entry)
{
    entry->line = nullptr;
    entry->btrans = nullptr;
    entry->ebits = 0;
    Cache_q_free(q, entry);
}

// The answer before the castout rule of step 9.
uint32_t answer(L4Cache *l4, BusTrans *trans)
{
    const L4CConfig *c = l4->config;
    if (!L4Cache_considers(l4, trans) || L4Cache_is_own(l4, trans)) return RESP_NULL;
    uint64_t a = sector_pa(l4, trans->addr);
    L4CSlice *slice = L4Cache_slice_of(l4, a);
    uint32_t member = L4Cache_sector_of(l4, a);
    // 2. A snoop slot of the directory.
    uint64_t tick = 0;
    // Without a directory slot inside the allowed snoop delay the unit cannot tell what it holds,
    // so it asks for a retry rather than claim a miss.
    if (!Cache_port_snoop_nodelay(slice->core, a, c->max_snoop_delay, &tick)) return busy_answer(l4, trans);
    // 3. The state held by a machine.
    uint8_t pending = 0;
    // Kept apart from the other queues' entries because a kill that meets a running snoop has to
    // be recorded in that very entry.
    CacheQEntry *snoop = nullptr;
    if (CacheQEntry *e = Cache_q_search(slice->rdq, a)) {
        pending = e->state;
    } else if (CacheQEntry *p = Cache_q_search(slice->pfq, a)) {
        // A prefetch that has no response yet holds nothing, so its state is not counted.
        pending = p->resp == RESP_INVALID ? 0 : p->state;
    } else if (CacheQEntry *i = Cache_q_search(slice->injectq, a)) {
        pending = i->state;
    } else if (CacheQEntry *co = L4Cache_search_coq(l4, slice, a)) {
        // The castout entry carries the state of the sector it is writing now; for another sector
        // of the same line the directory still has it.
        pending = co->pa == a ? co->state : co->line ? co->line[member].state : 0;
    } else if ((snoop = Cache_q_search(slice->spq, a)) != nullptr) {
        pending = snoop->state;
    }
    // 4. The directory.
    CacheLine *line = Cache_sector_search(slice->core, a);
    // The line is owned by a machine, but no queue entry found above gives a state for this
    // sector, so the outcome is open and the requester must come back.
    if (line && (line->busy & L4LINE_BUSY) && !pending) return busy_answer(l4, trans);
    uint8_t state = CSTATE_I;
    if (sector_valid(line, member))
        state = line[member].state;
    else
        line = nullptr;
    // 6.
    uint16_t breq = trans->breq;
    // `line` is null here when the tag matches but the sector is not valid, so such a castout is
    // treated as one that needs a victim.
    if (breq == BREQ_CASTOUT) return L4Cache_snoop_castout(l4, slice, trans, pending, line, state);
    if (breq == BREQ_PREF_INJECT || breq == BREQ_KILL_INJECT) return RESP_NULL;
    // 7.
    if (pending >= CSTATE_S) {
        // The kill is still answered with a retry below, but the mark makes the end of the snoop
        // invalidate the sector instead of leaving it in its new state.
        if (breq == BREQ_KILL && snoop) snoop->ebits |= L4E_KILLED;
        if (breq == BREQ_DCLAIM && pending >= CSTATE_M) return RESP_RTY_RWITM;
        return pending >= CSTATE_TE ? RESP_RTY_OTHER : RESP_RTY_NHPC;
    }
    if (pending == CSTATE_Ig) return scoped(trans) ? RESP_PUMP_SCOPE : RESP_NULL;
    if (!line) return RESP_NULL;
    if (line->busy & L4LINE_BUSY) return busy_answer(l4, trans);
    // 8.
    const CoherenceCell *cell = snoop_cell(l4, trans, state);
    uint32_t resp = (uint32_t)cell->resp;
    if (resp == RESP_NULL) {
        // With nothing to answer there will be no entry for the combined response to find, so the
        // new state is applied at once.
        set_sector(l4, line, member, cell->state);
        return RESP_NULL;
    }
    // The scope hint makes sense for a request that was sent with a limited scope; one that was
    // not gets no answer, and the directory stays unchanged.
    if (resp == RESP_PUMP_SCOPE && !scoped(trans)) return RESP_NULL;
    // These answers may oblige the unit to supply or push data, so an entry and the line are
    // reserved now, before the combined response is known. With a full queue it asks for a retry,
    // in a milder form for a shared line.
    if (resp == RESP_EARLY_DATA || resp >= RESP_LPC_ACK || cell->action == COH_PUSH) {
        if (slice->spq->used >= (uint32_t)slice->spq->size)
            return state == CSTATE_S || state == CSTATE_Sl ? RESP_RTY_NHPC : RESP_RTY_OTHER;
        L4Cache_prepare_push(slice, line, a, cell, trans);
    }
    return resp;
}

} // namespace

bool L4Cache_considers(const L4Cache *l4, const BusTrans *trans)
{
    uint16_t breq = trans->breq;
    // Reads, claims and injections, and the flushes and kills; never WR_CLEAN or the ordering
    // and other requests.
    bool request = breq <= BREQ_KILL_INJECT + 1 || (breq >= BREQ_CASTOUT + 1 && breq <= BREQ_KILL);
    // In chiplet mode the address is not compared with an owning unit, so each unit looks at the
    // request.
    if (l4cGlobalConfig.in_chiplet) return request;
    if (L4Cache_owner_unit(trans->addr) != l4->unit) return false;
    // Castouts of another bus are taken in only when the L4s are shared.
    if (breq == BREQ_CASTOUT) return trans->bus == l4->bus || l4cGlobalConfig.shared;
    return request;
}

uint32_t L4Cache_snoop(L4Cache *l4, BusTrans *trans)
{
    uint32_t resp = answer(l4, trans);
    // 9.
    if (trans->breq == BREQ_CASTOUT && resp < RESP_EARLY_DATA && l4->config->not_retry_co) resp = RESP_NULL;
    return resp;
}

void L4Cache_snoop_handler(void *unit, BusTrans *trans)
{
    auto *l4 = static_cast<L4Cache *>(unit);
    // The recorded answer is read again by L4Cache_cresp_handler, which compares it with the
    // combined outcome.
    BusTrans_resp(trans, l4->bus, l4->agent_id) = L4Cache_snoop(l4, trans);
}

uint32_t L4Cache_snoop_castout(L4Cache *l4, L4CSlice *slice, BusTrans *trans, uint8_t pending,
                               CacheLine *line, uint8_t c)
{
    const L4CConfig *config = l4->config;
    // The castout's state travels in flag bits 4 to 7, so it ranges from 0 to 15 and fits the 16
    // counter words from L4S_CO_HIT to the end of the array.
    uint8_t s = (uint8_t)((trans->flags >> 4) & 0xF);
    uint64_t a = sector_pa(l4, trans->addr);
    uint32_t member = L4Cache_sector_of(l4, a);
    // 1.
    if (trans->flags & L4BT_FROM_L4) return RESP_NULL;
    // Another machine is working on this address. Below CSTATE_TE the castout is retried, from
    // there on it is rejected.
    if (pending) return pending < CSTATE_TE ? RESP_RTY_NHPC : RESP_REJECT;
    // 2. A castout of a line held here.
    if (line) {
        l4->stats->words[L4S_CO_HIT + s]++;
        if (!L4Cache_dirty(s)) trans->flags |= L4BT_CLEAN_CO_HIT;
        if (config->squash_hit_co) {
            // The state is raised but not lowered, and the castout's data is not taken since a
            // copy is already here.
            if (c < s) line[member].state = s;
            return RESP_REJECT;
        }
    }
    // 3-4.
    if (slice->injectq->used >= (uint32_t)slice->injectq->size) return RESP_RTY_NHPC;
    // The table merges the castout's state with the one held here; without a valid sector the held
    // state is CSTATE_I.
    uint8_t next = l3cCastoutSnpTable[s][c < CSTATE_COUNT ? c : 0].state;
    CacheLine *target = line;
    if (!target) {
        int hit = 0;
        target = Cache_sector_find_victim(slice->core, a, &hit);
        if (!target) return RESP_RTY_NHPC;
    }
    // Accepting reserves the queue entry and the line right away, although another agent may still
    // win; L4Cache_cresp_handler gives both back in that case.
    L4Cache_prepare_inject(slice, a, trans, next, target);
    l4->stats->words[L4S_CO_ACCEPTED]++;
    return RESP_L4ACK;
}

// Marks the line busy from the snoop until the install ends or the combined response goes another
// way. The caller must have checked that the inject queue has room. An invalid state is reported
// but the injection goes on.
CacheQEntry *L4Cache_prepare_inject(L4CSlice *slice, uint64_t pa, BusTrans *trans, uint8_t state,
                                    CacheLine *line)
{
    L4Cache *l4 = slice->owner;
    if (state <= CSTATE_Ig)
        sim_warning(1, "L4Cache_prepare_inject: an invalid line %s with %s.", ID2Name(respName, trans->cresp),
                    ID2Name(breqName, trans->breq));
    l4->stats->words[L4S_INJECTS]++;
    line->busy |= L4LINE_BUSY;
    CacheQEntry *e = Cache_q_alloc(slice->injectq, l4->stats->queues[3]);
    e->ebits = 0;
    e->btrans = trans;
    e->state = state;
    e->line = line;
    e->scyc = 0;
    e->pa = sector_pa(l4, pa);
    e->bus_tag = trans->tag;
    e->breq = trans->breq;
    e->srcid = 0;
    e->link = nullptr;
    return e;
}

// Reserves a line for supplying or pushing its sector, and picks one of three ways on: a push to
// memory starts now, early data starts now as well, and anything else waits for the combined
// response. The caller must have checked the queue for room.
CacheQEntry *L4Cache_prepare_push(L4CSlice *slice, CacheLine *line, uint64_t pa, const void *cell_pointer,
                                  BusTrans *trans)
{
    L4Cache *l4 = slice->owner;
    const auto *cell = static_cast<const CoherenceCell *>(cell_pointer);
    uint32_t member = L4Cache_sector_of(l4, pa);
    line->busy |= L4LINE_BUSY;
    CacheQEntry *e = Cache_q_alloc(slice->spq, l4->stats->queues[5]);
    e->line = line;
    e->pa = sector_pa(l4, pa);
    e->member = (uint8_t)member;
    e->btrans = trans;
    e->breq = trans->breq;
    e->cell = const_cast<CoherenceCell *>(cell);
    e->ebits = 0;
    // The old state is kept in the entry, where later snoops of the address find it as the pending
    // state while the directory already moves to the cell's new one.
    e->state = line[member].state;
    e->scyc = tsim_now();
    e->bus_tag = trans->tag;
    if (cell->action == COH_PUSH) {
        // A push to memory: the machine starts at once with its own write.
        e->btrans = nullptr;
        // The push is independent of the snooped transaction, so the response counts as seen and
        // the machine does not wait for it. With btrans null, the combined response handler does
        // not find this entry either.
        e->ebits = L4E_CRESP_SEEN | L4E_STARTED;
        e->breq = BREQ_WR_CLEAN;
        e->since = tsim_now();
        l4->stats->words[L4S_SNOOP_STARTED]++;
        e->elapsed = tsim_now();
        Cache_q_start_job(e, L4Cache_snoop_machine);
    } else if ((cacheGlobalConfig.flags & CACHE_DO_EARLY_DATA) && cell->resp >= 0 &&
               cell->resp < RESP_COUNT && (respAttrib[cell->resp] & RESP_ATTR_EARLY_DATA) &&
               !claim(trans->breq)) {
        // The data leaves before the combined response is known, so the machine may finish sending
        // first; L4E_DATA_SENT and L4E_CRESP_SEEN sort out either order.
        Bus_noac_set_ed_resp(l4->bus, trans, l4->agent_id, (uint32_t)cell->resp);
        L4Cache_start_snoop_machine(slice, e, trans, 1);
    }
    return e;
}

// Reached from the early-data start and again from the combined response, so it must cope with a
// machine that is already running. `own` is non-zero when this unit's answer is the one that won.
void L4Cache_start_snoop_machine(L4CSlice *slice, CacheQEntry *entry, BusTrans *trans, int own)
{
    L4Cache *l4 = slice->owner;
    if (!l4cGlobalConfig.shared && trans && trans->breq <= BREQ_RWITM && (trans->flags & BTRANS_FROM_L2) &&
        trans->bus == l4->bus && own)
        trans->flags |= BTRANS_LOCAL_SUPPLIER;
    // The data went out before the combined response, and the machine has been asleep since then;
    // this call wakes it instead of starting it again.
    if (entry->ebits & L4E_DATA_SENT) {
        job_set(entry->job, 0);
        return;
    }
    if (entry->ebits & L4E_STARTED) return;
    entry->ebits |= L4E_STARTED;
    l4->stats->words[L4S_SNOOP_STARTED]++;
    entry->elapsed = tsim_now() + l4->config->cresp2L4_delay;
    Cache_q_start_job(entry, L4Cache_snoop_machine);
}

void L4Cache_snoop_machine(CacheQEntry *entry)
{
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        // Start delays are stored in the entry as an absolute tick, so time the job lost before
        // running is not added on top.
        if (entry->elapsed > tsim_now()) current_delay_to_tick(entry->elapsed);
        auto *slice = static_cast<L4CSlice *>(entry->owner);
        L4Cache *l4 = slice->owner;
        const L4CConfig *c = l4->config;
        uint64_t start = tsim_now();
        CacheLine *line = entry->line;
        uint32_t member = entry->member;
        const auto *cell = static_cast<const CoherenceCell *>(entry->cell);
        // 1.
        const CacheCoreConfig *cc = slice->core->config;
        if (slice->core->dir_bank_array) {
            CacheBank *bank = &slice->core->dir_bank_array[(entry->pa >> cc->bank_shift) &
                                                           ((cc->dir_banks ? cc->dir_banks : 1u) - 1)];
            if (bank->first) Cache_port_write_nodelay(bank, cc->dir_ports, slice->core->domain);
        }
        // The directory changes before the data is read; the sector's bytes stay in place because
        // the busy bit keeps other machines off the line.
        set_sector(l4, line, member, cell->state);
        // 2.
        if (!claim(entry->breq)) {
            l4->stats->words[L4S_SNOOP_READS]++;
            // The entry's since (its combined response's tick) outlives the eDRAM request.
            if (l4->edram)
                EDram_access(l4->edram, EDRAM_HI_RD, entry, line);
            else
                L3Cache_data_read(slice->core, entry->pa, LAST_PORT);
            if (c->data_offchip) {
                uint64_t from = tsim_now() > l4->offchip_rd_free ? tsim_now() : l4->offchip_rd_free;
                l4->offchip_rd_free = from + c->rd_beats;
                current_delay_to_tick(l4->offchip_rd_free);
            }
            L4Cache_push_to_bus(l4, entry);
        }
        // 3.
        while (!(entry->ebits & L4E_CRESP_SEEN))
            current_delay_ticks(c->delay_post_cresp ? c->delay_post_cresp : 1);
        // 4. The address stays pending a while without its line and transaction.
        uint64_t until = tsim_now() + c->triangle_epsilon;
        // The later of two ends counts. At tick 500 with epsilon 20, a response seen at 490 and a
        // post-response delay of 40, the entry is held until 530 rather than 520.
        if (entry->since + c->delay_post_cresp > until) until = entry->since + c->delay_post_cresp;
        if (until > tsim_now()) {
            // The entry stays in the queue, so snoops of the address still meet its old state, but
            // the transaction can no longer be matched to it. The line is released after the delay
            // through the local pointer.
            entry->line = nullptr;
            entry->btrans = nullptr;
            current_delay_to_tick(until);
        }
        // 5.
        line->busy &= (uint8_t)~L4LINE_BUSY;
        // A kill that was answered with a retry during the snoop takes effect here, once the data
        // is no longer needed.
        if ((entry->ebits & L4E_KILLED) && sector_valid(line, member)) set_sector(l4, line, member, CSTATE_I);
        l4->stats->words[L4S_SNOOP]++;
        l4->stats->words[L4S_SNOOP + 1] += tsim_now() - start;
        free_entry(slice->spq, entry);
        counter_stop(wake);
    }
}

// Blocks the snoop machine until the data has gone, either as the unit's own memory write or as a
// reply on the snooped transaction.
void L4Cache_push_to_bus(L4Cache *l4, CacheQEntry *entry)
{
    CacheLine *sector = entry->line + entry->member;
    BusTrans *trans = entry->btrans;
    if (!trans) {
        // A push to memory.
        if (!l2cache_dataless && entry->data && sector->data)
            memcpy(entry->data, sector->data, l4->sector_size);
        L4Cache_write_back(l4, entry, BUS_PRIORITY_PUSH);
        return;
    }
    // Intervention: the data goes to the requester.
    uint32_t offset = 0;
    // A prefetch injection is sent under this unit's agent number. For other requests smaller than
    // a sector, the offset picks the right part: address 0x10C0 with 128-byte sectors gives offset
    // 0x40.
    if (trans->breq == BREQ_PREF_INJECT)
        trans->agent = (uint16_t)l4->agent_id;
    else if (l4->sector_size != trans->size)
        offset = (uint32_t)(trans->addr & (l4->sector_size - 1));
    if (!l2cache_dataless && sector->data && trans->data && offset + trans->size <= l4->sector_size)
        memcpy(trans->data, sector->data + offset, trans->size);
    trans->flags |= L4BT_L4_DATA;
    L3Cache_wait(l4->config->push2bus_delay);
    // L4Cache_data_sent ends this sleep, at once if the combined response is in, and otherwise by
    // way of L4Cache_start_snoop_machine.
    L3Cache_arm();
    Bus_send_data(l4->bus_ports, trans, trans->size);
    L3Cache_sleep();
}

void L4Cache_data_sent(void *unit, BusTrans *trans)
{
    auto *l4 = static_cast<L4Cache *>(unit);
    // For the unit's own write the sleeper is L4Cache_write_back, which ends the transaction
    // itself; hence the return before the release at the bottom.
    if (L4Cache_is_own(l4, trans)) {
        job_set(trans->job, 0);
        return;
    }
    L4CSlice *slice = L4Cache_slice_of(l4, sector_pa(l4, trans->addr));
    CacheQEntry *entry = Cache_q_search_by_btrans(slice->spq, trans);
    if (!entry) sim_panic("L4 didn't send anything.");
    // The machine may go on when both the data and the combined response are through. If the
    // response is still out, the flag leaves the wake to the response handler.
    if ((entry->ebits & L4E_CRESP_SEEN) || !entry->btrans)
        job_set(entry->job, 0);
    else
        entry->ebits |= L4E_DATA_SENT;
    Bus_release_trans(trans);
}

void L4Cache_cresp_handler(void *unit, BusTrans *trans)
{
    auto *l4 = static_cast<L4Cache *>(unit);
    uint16_t breq = trans->breq;
    // The unit's own transactions: the sender sends the data or retries or gives up.
    if (L4Cache_is_own(l4, trans)) {
        if (!trans->retry) {
            if (breq == BREQ_WR_CLEAN || breq == BREQ_CASTOUT) {
                if (trans->cresp == RESP_NULL)
                    sim_warning(1, "L4C: NULL resp for %s", ID2Name(breqName, breq));
                else if (breq == BREQ_CASTOUT &&
                         !(trans->cresp >= RESP_LPC_ACK && trans->cresp <= RESP_L2ACK))
                    l4->stats->words[L4S_CO_NOT_ACKED]++;
            } else if (breq > BREQ_DCLAIMZ && breq != BREQ_KILL) {
                // Only the prefetch path reads and kills, and only castouts and clean writes
                // are issued otherwise.
                sim_panic("Never issued such transaction.");
            }
        }
        // Wakes the sender on a retry as well; L4Cache_send_bus_cmd looks at the retry flag and
        // sends again.
        job_set(trans->job, 0);
        return;
    }
    if (!L4Cache_considers(l4, trans)) return;
    uint64_t a = sector_pa(l4, trans->addr);
    L4CSlice *slice = L4Cache_slice_of(l4, a);
    uint32_t answer = l4->bus ? BusTrans_resp(trans, l4->bus, l4->agent_id) : (uint32_t)RESP_NULL;
    if (breq == BREQ_CASTOUT) {
        // No entry means the castout was refused or ignored at the snoop, so nothing was reserved.
        CacheQEntry *inject = Cache_q_search_by_btrans(slice->injectq, trans);
        if (!inject) return;
        if (!trans->retry && chosen(l4, trans) && answer == RESP_L4ACK) {
            inject->breq = breq;
            inject->resp = trans->cresp;
            inject->srcid = 0;
            // The install needs both this response and the data, which may come in either order.
            // Each side sets its flag and tests the other's, so the later one starts the machine.
            trans->flags |= L4BT_WAIT_DATA;
            if (trans->flags & L4BT_DATA_IN) L4Cache_start_inject_machine(l4, inject);
            return;
        }
        CacheLine *line = inject->line;
        uint32_t member = L4Cache_sector_of(l4, a);
        // The tag test tells a line that holds this address from a mere victim, whose sectors
        // belong to another address and must not get this state.
        if (chosen(l4, trans) && line && line->tag == a >> slice->core->config->tag_shift) {
            line[member].state = inject->state;
            if (inject->state > CSTATE_Ig) line->valid_sectors |= (uint8_t)(1u << member);
        }
        // No work is left: the line is free again.
        if (line) line->busy &= (uint8_t)~L4LINE_BUSY;
        free_entry(slice->injectq, inject);
        return;
    }
    // Pushes to memory have no transaction in their entry and are not found here; their machine
    // finishes alone.
    CacheQEntry *entry = Cache_q_search_by_btrans(slice->spq, trans);
    if (!entry) return;
    if (!trans->retry && chosen(l4, trans)) {
        entry->ebits |= L4E_CRESP_SEEN;
        // The tick is the base of the post-response delay during which the address stays pending.
        entry->since = tsim_now();
        L4Cache_start_snoop_machine(slice, entry, trans, answer == trans->cresp);
        return;
    }
    if (entry->ebits & L4E_STARTED) {
        // Early data already moves the line: its machine ends the entry.
        entry->ebits |= L4E_CRESP_SEEN;
        // This unit was not chosen, but its machine is running and polls for the flag, so freeing
        // the line or the entry here would pull them from under it.
        entry->since = tsim_now();
        return;
    }
    CacheLine *line = entry->line;
    uint32_t member = entry->member;
    const auto *cell = static_cast<const CoherenceCell *>(entry->cell);
    // Somebody else serves the request, so the state change applies without moving data. After a
    // retry the old state stays, as the request will come again.
    if (!trans->retry && trans->cresp >= RESP_LPC_ACK && trans->cresp <= 30)
        set_sector(l4, line, member, cell->state);
    if ((entry->ebits & L4E_KILLED) && sector_valid(line, member)) set_sector(l4, line, member, CSTATE_I);
    line->busy &= (uint8_t)~L4LINE_BUSY;
    free_entry(slice->spq, entry);
}

void L4Cache_data_handler(void *unit, BusTrans *trans, uint32_t bytes)
{
    auto *l4 = static_cast<L4Cache *>(unit);
    // Data arrives in pieces and the transaction keeps the running total. With 128 bytes in pieces
    // of 16, the first seven calls end at the next line and the eighth goes on.
    trans->received = (uint16_t)(trans->received + bytes);
    if (trans->received < trans->size) return;
    if (L4Cache_is_own(l4, trans)) sim_panic("Not sure why L4 is receiving data.");
    uint16_t breq = trans->breq;
    if (breq == BREQ_PREF_INJECT || breq == BREQ_KILL_INJECT || breq == BREQ_CASTOUT) {
        L4CSlice *slice = L4Cache_slice_of(l4, sector_pa(l4, trans->addr));
        if (CacheQEntry *entry = Cache_q_search_by_btrans(slice->injectq, trans)) {
            if ((trans->flags & L4BT_DATALESS_INJECT) && l2cache_dataless) {
                if (uint8_t *host = Cache_memory_host(l4->machine, entry->pa, trans->size))
                    if (trans->data) memcpy(host, trans->data, trans->size);
            } else if (!l2cache_dataless && entry->data && trans->data) {
                // A transfer smaller than the sector lands at its own offset, and the length is
                // cut at the sector's end: 64 bytes at offset 96 of a 128-byte sector copy 32.
                uint32_t offset = (uint32_t)(trans->addr & (l4->sector_size - 1));
                uint32_t size =
                    trans->size < l4->sector_size - offset ? trans->size : l4->sector_size - offset;
                memcpy(entry->data + offset, trans->data, size);
            }
            trans->flags |= L4BT_DATA_IN;
            // If the combined response has not come yet, the machine is not started here;
            // L4Cache_cresp_handler finds the data flag and does it.
            if (trans->flags & L4BT_WAIT_DATA) L4Cache_start_inject_machine(l4, entry);
        }
    } else {
        sim_warning(1, "Received data for %s.", ID2Name(breqName, breq));
    }
    Bus_release_trans(trans);
}

void L4Cache_start_inject_machine(L4Cache *l4, CacheQEntry *entry)
{
    // The transaction is let go before the machine runs, since the entry now holds the data, state
    // and address that the install needs.
    entry->btrans = nullptr;
    entry->elapsed = tsim_now() + l4->config->pbi2L4_delay;
    Cache_q_start_job(entry, L4Cache_inject_machine);
}

void L4Cache_inject_machine(CacheQEntry *entry)
{
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        if (entry->elapsed > tsim_now()) current_delay_to_tick(entry->elapsed);
        auto *slice = static_cast<L4CSlice *>(entry->owner);
        L4Cache *l4 = slice->owner;
        uint64_t start = tsim_now();
        // Sleeps until the install machine is done, which also clears the busy bit set when the
        // castout was accepted. The entry is freed afterwards because the install copies its data
        // from it.
        L4Cache_do_ci(l4, entry, entry->srcid, entry->breq);
        l4->stats->words[L4S_INJECT]++;
        l4->stats->words[L4S_INJECT + 1] += tsim_now() - start;
        free_entry(slice->injectq, entry);
        counter_stop(wake);
    }
}
