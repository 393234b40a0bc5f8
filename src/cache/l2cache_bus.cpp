// The L2 on its chip's bus: the bus request of a miss with the L3 victim cache asked first, the
// bus phase with its retry outcomes, the background KILL, the castout machine with its way out,
// and the four bus handlers (snoops answered from the coherence tables, own and others' combined
// responses, data arrival, sent notices).
#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_bus.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/cache_stat.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/hooks/perfcore_hooks.h"
#include "cache/l2cache.h"
#include "cache/ciu.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache_timed.h"
#include "cache/shared/edram.h"
#include "cache/l3cache.h"
#include "cache/ncu_timed.h"
#include "cache/perfcore_needs.h"
#include "cache/vuxo_bus.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"

namespace
{

// A transaction sent with a pump scope that the bus wants re-issued; and its exemption.
constexpr uint64_t BTRANS_BUS_MARK = 0x8;
constexpr uint64_t BTRANS_NO_REISSUE = 0x400000000ull;
// An own castout whose data transfer has ended.
constexpr uint64_t BTRANS_DATA_SENT = 0x4000;

uint64_t cycle_of(const L2Cache *l2)
{
    const time_domain *d = l2->config->domain;
    return d && d->ticks_per_cycle ? d->ticks_per_cycle : 1;
}

void delay(uint64_t ticks)
{
    if (ticks) current_delay_ticks(ticks);
}

bool dirty(uint8_t state)
{
    return state == CSTATE_Tn || state == CSTATE_T || state == CSTATE_M || state == CSTATE_Mu;
}

bool claim(uint16_t breq)
{
    return breq == BREQ_DCLAIM || breq == BREQ_DCLAIMZ;
}

bool ownership(uint16_t breq)
{
    return breq == BREQ_RWITM || claim(breq);
}

// The read/claim entry of an own transaction, or null.
CacheQEntry *rc_entry_of(L2Cache *l2, BusTrans *trans)
{
    L2CSlice *slice = L2Cache_slice_of(l2, trans->addr);
    return Cache_q_search_by_btrans(slice->rcq, trans);
}

// The requester of a read/claim entry holds a guest lock.
bool holds_lock(const CacheTrans *r)
{
    const ThreadState *t = r && r->top ? r->top->thread_state : nullptr;
    return t && t->held_lock_count;
}

// The address is home on this chip (and node) for the smart pump.
bool home_on_chip(const L2Cache *l2, uint64_t pa)
{
    const BusModel *bus = l2->bus;
    return bus && pa >= bus->mem_start && pa <= bus->mem_end;
}

// The address is home on this node: its memory is served by a bus of the L2's node.
bool home_on_node(const L2Cache *l2, uint64_t pa)
{
    for (BusModel *bus : busArray)
        if (bus && bus->node == (uint32_t)l2->node && pa >= bus->mem_start && pa <= bus->mem_end) return true;
    return false;
}

// Sends an own command until it is not retried, backing off between tries; the last try's
// retry indication stays in the transaction.
void send_until_accepted(L2Cache *l2, BusTrans *trans, uint32_t priority, uint32_t limit, uint32_t *tries)
{
    for (uint32_t n = 0;; n++) {
        if (!Cache_send_bus_cmd(&l2->bus_side, trans, priority)) return;
        if (limit && n + 1 >= limit) {
            if (tries) *tries = n + 1;
            return;
        }
        trans->flags |= BTRANS_RESENT;
        l2->stats.snoop_retries++;
        Cache_send_bus_try_delay(&l2->bus_side);
    }
}

// The background KILL job of an entry: sends the KILL until accepted, then frees the fill.
void bg_kill_func(void *argument)
{
    auto *entry = static_cast<CacheQEntry *>(argument);
    auto *slice = static_cast<L2CSlice *>(entry->owner);
    L2Cache *l2 = slice->l2;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        BusTrans *trans =
            Cache_create_btrans(l2->bus, l2->bus_side.agent, BREQ_KILL, entry->pa, 0, entry->bus_tag);
        trans->flags |= BTRANS_FROM_L2;
        send_until_accepted(l2, trans, BUS_PRIORITY_READ, 0, nullptr);
        Cache_end_btrans(l2->bus, l2->bus_side.agent, trans);
        l2->stats.bg_kills++;
        counter_set(entry->aux_busy, 0);
        counter_stop(wake);
    }
}

} // namespace

void L2Cache_schedule_bg_kill(L2Cache *l2, CacheQEntry *entry)
{
    tsim_s *tsim = tsim_current();
    if (!entry->aux_busy) entry->aux_busy = counter_new(tsim, "l2_bk");
    counter_set(entry->aux_busy, 1);
    if (!l2->bus) {
        counter_set(entry->aux_busy, 0);
        return;
    }
    if (!entry->aux_job)
        entry->aux_job = job_new(tsim, "l2_bk", bg_kill_func, entry);
    else
        job_set(entry->aux_job, 0);
}

uint64_t L2Cache_rcq_bus_flags(L2Cache *l2, CacheQEntry *entry)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    CacheTrans *r = entry->trans;
    uint64_t flags = BTRANS_FROM_L2;
    if (!claim(entry->breq) && entry->state != CSTATE_Ig) {
        bool smart = (g.flags2 & CACHE_SMART_PUMP) != 0;
        if (g.pump_scope == BTRANS_CHIP_PUMP && (!smart || home_on_chip(l2, entry->pa)))
            flags |= BTRANS_CHIP_PUMP;
        else if (g.pump_scope == BTRANS_NODE_PUMP && (!smart || home_on_node(l2, entry->pa)))
            flags |= BTRANS_NODE_PUMP;
    }
    if (!claim(entry->breq) && !(entry->ebits & L2RC_COH_MISS)) flags |= L2BT_NOT_COH_MISS;
    if (holds_lock(r)) flags |= L2BT_HOLDS_LOCK;
    if (r && r->req_type == CACHE_REQ_L2_PREFETCH) flags |= L2BT_L2_PREFETCH;
    return flags;
}

void L2Cache_send_out_read(L2Cache *l2, CacheQEntry *entry, CacheTrans *r)
{
    const L2CConfig *c = l2->config;
    uint8_t prior = entry->state;
    switch (r->op) {
    case CACHE_OP_LOAD:
        entry->breq = (r->state & CTRANS_RESERVATION) ? BREQ_READA : BREQ_READ;
        break;
    case CACHE_OP_DCBT:
    case CACHE_OP_DCBTP:
        entry->breq = BREQ_READ;
        break;
    case CACHE_OP_STORE:
        if (c->wb_init_dclaim && L2Cache_full_line_store(l2, r)) {
            entry->breq = BREQ_DCLAIMZ;
            break;
        }
        [[fallthrough]];
    case CACHE_OP_DCBTST:
        if (prior < CSTATE_S)
            entry->breq = BREQ_RWITM;
        else if (c->use_bg_kill && prior != CSTATE_S && prior != CSTATE_Sl)
            entry->breq = BREQ_KILL;
        else
            entry->breq = BREQ_DCLAIM;
        break;
    case CACHE_OP_DCBZ:
        entry->breq = l2->dcbz_breq;
        break;
    default:
        sim_panic("L2Cache: bad op %s", ID2Name(cacheOpName, (int32_t)r->op));
    }

    if (l2->l3 && prior < CSTATE_S) {
        int answer;
        while ((answer = L3Cache_vc_load(l2->l3, entry, r)) == 0)
            delay(c->reissue_delay ? c->reissue_delay : 1);
        uint8_t state = entry->state;
        bool for_store = r->op == CACHE_OP_STORE || r->op == CACHE_OP_DCBTST || r->op == CACHE_OP_DCBST ||
                         r->op == CACHE_OP_DCBF || r->op == CACHE_OP_DCBI || r->op == CACHE_OP_DCBZ;
        if (state >= CSTATE_S && state <= CSTATE_T && for_store) {
            if (entry->breq == BREQ_RWITM)
                entry->breq = c->use_bg_kill && state > CSTATE_Sl ? BREQ_KILL : BREQ_DCLAIM;
            entry->resp = RESP_INVALID;
        } else if (state >= CSTATE_S) {
            r->hit_type = answer == 1 ? HIT_L3 : HIT_L4;
            if (r->op == CACHE_OP_STORE)
                entry->state = (r->state & CTRANS_RESERVATION) ? CSTATE_Mu : CSTATE_M;
            if (r->op == CACHE_OP_DCBZ) entry->state = CSTATE_M;
            return;
        }
    }
    delay(c->miss2PB_delay);
    L2Cache_bus_rcq(l2, entry);
}

void L2Cache_bus_rcq(L2Cache *l2, CacheQEntry *entry)
{
    const L2CConfig *c = l2->config;
    CacheTrans *r = entry->trans;

    // 1. A background KILL: the fill goes on at once. The copy it claims may have been taken by
    // another request since the choice; then the line is read for ownership instead.
    if (entry->breq == BREQ_KILL) {
        CacheLine *line = entry->line;
        // A snoop entry answering for the copy decides first whether the copy stays.
        while (line && (line->busy & L2LINE_QUEUED))
            delay(cycle_of(l2));
        if (!line || L2Cache_line_pa(l2, line) != entry->pa || line->state <= CSTATE_Sl) {
            entry->breq = BREQ_RWITM;
            entry->state = CSTATE_I;
        }
    }
    if (entry->breq == BREQ_KILL) {
        entry->resp = RESP_NULL;
        entry->state = CSTATE_M;
        r->hit_type = HIT_L2;
        L2Cache_schedule_bg_kill(l2, entry);
        return;
    }

    // A machine without a bus: memory answers at once, as the only agent would.
    if (!l2->bus) {
        entry->resp = RESP_LPC_ACK;
        entry->state = l2cGResp2State[entry->breq][RESP_LPC_ACK - COH_CRESP_FIRST].state;
        r->hit_type = claim(entry->breq) ? HIT_L2 : HIT_LMEM;
        if (entry->breq <= BREQ_RWITM && !l2cache_dataless && entry->data)
            if (uint8_t *host = Cache_memory_host(l2->machine, entry->pa, l2->line_size))
                memcpy(entry->data, host, l2->line_size);
        return;
    }

    // 2. The flags of the first try and of every re-issue.
    uint64_t flags = L2Cache_rcq_bus_flags(l2, entry);
    uint64_t reissue = flags | BTRANS_RESENT;
    uint32_t align = l2->line_size < 16 ? l2->line_size : 16;

    // 3. Tries until the request is complete.
    for (;;) {
        BusTrans *trans =
            Cache_create_btrans(l2->bus, l2->bus_side.agent, entry->breq, entry->pa & ~(uint64_t)(align - 1),
                                l2->line_size, entry->bus_tag);
        trans->flags |= flags;
        entry->btrans = trans;
        entry->ebits &= ~L2RC_SNOOPED;
        uint16_t retried = (uint16_t)Cache_send_bus_cmd(&l2->bus_side, trans, BUS_PRIORITY_READ);
        if (retried) entry->ebits &= ~L2RC_SNOOPED;
        uint16_t out = trans->resp_flags;
        bool scoped = (flags & (BTRANS_CHIP_PUMP | BTRANS_NODE_PUMP)) != 0;
        bool checked = !retried && (ownership(entry->breq) || trans->cresp == RESP_LPC_ACK) &&
                       ((trans->flags & BTRANS_BUS_MARK) || scoped);
        if (checked && !(trans->flags & BTRANS_NO_REISSUE) && trans->cresp < RESP_COUNT &&
            !(respAttrib[trans->cresp] & RESP_ATTR_ONLY_COPY)) {
            // Not resolved at the scope it was sent with: again at system scope.
            retried = 1;
            checked = false;
            out |= L2OUT_SYSTEM_SCOPE;
        }
        if (!retried) {
            if (checked && entry->state == CSTATE_Sl && (int32_t)trans->cresp != RESP_L2_Sl &&
                (int32_t)trans->cresp != RESP_L3_Sl)
                entry->state = CSTATE_S;
            if (!claim(entry->breq) && trans->cresp != RESP_INVALID) delay(c->pbi2L2_delay);
            // 4. Completion.
            Cache_determine_hit_type(l2->bus, trans, r);
            if (entry->breq <= BREQ_RWITM && !l2cache_dataless && entry->data && trans->data)
                memcpy(entry->data, trans->data, l2->line_size);
            if ((out & (L2OUT_KILL_NEEDED | L2OUT_DATA_WITH_RESP)) && trans->cresp < RESP_COUNT &&
                !(respAttrib[trans->cresp] & RESP_ATTR_ONLY_COPY) && ownership(entry->breq))
                L2Cache_schedule_bg_kill(l2, entry);
            entry->btrans = nullptr;
            Cache_end_btrans(l2->bus, l2->bus_side.agent, trans);
            return;
        }
        bool back_off = true;
        if (out & L2OUT_SYSTEM_SCOPE) {
            l2->stats.pump_changes++;
            reissue &= ~(uint64_t)(BTRANS_CHIP_PUMP | BTRANS_NODE_PUMP);
        }
        if (out & L2OUT_LOST_COPY) {
            CacheLine *line = entry->line;
            if (line && L2Cache_line_pa(l2, line) == entry->pa && line->state >= CSTATE_Ig)
                L2Cache_set_line_state(l2, line, CSTATE_I);
            entry->breq = BREQ_RWITM;
            entry->state = CSTATE_I;
        } else if ((out & L2OUT_DATA_WITH_RESP) && ownership(entry->breq) &&
                   ((int32_t)trans->cresp == RESP_L2_Sl || (int32_t)trans->cresp == RESP_L3_Sl)) {
            l2->stats.sl_then_retries++;
            if (!l2cache_dataless && entry->data && trans->data)
                memcpy(entry->data, trans->data, l2->line_size);
            entry->resp = RESP_INVALID;
            entry->state = CSTATE_Sl;
        } else if (out & L2OUT_SYSTEM_SCOPE) {
            // A claim still holds its copy: only a read starts again from nothing.
            entry->resp = RESP_INVALID;
            if (!claim(entry->breq)) entry->state = CSTATE_I;
            back_off = false;
        }
        entry->btrans = nullptr;
        Cache_end_btrans(l2->bus, l2->bus_side.agent, trans);
        flags = reissue;
        if (back_off) {
            l2->stats.snoop_retries++;
            Cache_send_bus_try_delay(&l2->bus_side);
        }
    }
}

// Castouts.

void L2Cache_start_co(L2CSlice *slice, CacheLine *line, CacheTrans *request, uint8_t bus_tag, CacheQEntry *co)
{
    L2Cache *l2 = slice->l2;
    uint64_t line_pa = request ? request->pa & ~(uint64_t)(l2->line_size - 1) : 0;
    // 1. The line, or the wait for an absent line's address to leave the snoop and castout queues.
    if (line) {
        line->busy |= L2LINE_QUEUED;
        co->state = line->state;
        co->line = line;
    } else {
        co->state = 0;
        co->line = nullptr;
        co->pa = ~0ull;
        while (Cache_q_search(slice->snpq, line_pa) || Cache_q_search(slice->coq, line_pa))
            delay(cycle_of(l2));
    }
    // 2-3.
    co->resp = RESP_INVALID;
    co->scyc = tsim_now();
    co->trans = nullptr;
    uint16_t op = request ? request->op : 0;
    if (request && op == CACHE_OP_DCBST) {
        co->pa = line_pa;
        co->breq = line && dirty(line->state) ? BREQ_WR_CLEAN : BREQ_CLEAN;
        co->bus_tag = bus_tag;
    } else if (request && op == CACHE_OP_DCBF) {
        co->pa = line_pa;
        co->breq = line && dirty(line->state) ? BREQ_WR_KILL : BREQ_FLUSH;
        co->bus_tag = bus_tag;
        l2->stats.flush_hits++;
    } else {
        co->breq = BREQ_CASTOUT;
        co->pa = L2Cache_line_pa(l2, line);
        co->bus_tag = 0;
        l2->stats.castouts++;
    }
    // 4.
    Cache_q_start_job(co, L2Cache_co_machine);
}

void L2Cache_co_machine(CacheQEntry *entry)
{
    auto *slice = static_cast<L2CSlice *>(entry->owner);
    L2Cache *l2 = slice->l2;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        uint64_t start = tsim_now();
        CacheLine *line = entry->line;
        // 1. The line leaves the array (or is cleaned).
        if (line) {
            if (entry->breq == BREQ_WR_CLEAN) {
                if (line->state == CSTATE_M || line->state == CSTATE_Mu)
                    L2Cache_set_line_state(l2, line, CSTATE_Me);
            } else {
                // 2. The line's bytes first: a dirty line's castout carries them.
                if (entry->breq != BREQ_CLEAN && entry->breq != BREQ_FLUSH && entry->state != CSTATE_Ig) {
                    L2Cache_data_read(l2, slice->array, entry, line, EDRAM_LO_RD);
                    if (!l2cache_dataless && line->data && entry->data)
                        memcpy(entry->data, line->data, l2->line_size);
                }
                if (line->state > CSTATE_Ig)
                    L2Cache_invalidate(l2, line, 0);
                else
                    line->state = CSTATE_I;
                line->tag = ~0ull;
            }
            if (entry->breq == BREQ_WR_CLEAN && !l2cache_dataless && line->data && entry->data)
                memcpy(entry->data, line->data, l2->line_size);
            // 3.
            line->busy &= (uint8_t)~L2LINE_QUEUED;
        }
        L2Cache_send_out_co(l2, entry, line);
        // 4.
        l2->stats.co_requests++;
        l2->stats.co_latency += tsim_now() - start;
        entry->line = nullptr;
        Cache_q_free(slice->coq, entry);
        counter_stop(wake);
    }
}

void L2Cache_send_out_co(L2Cache *l2, CacheQEntry *entry, CacheLine *line)
{
    const L2CConfig *c = l2->config;
    if (l2->l3) {
        if (!line &&
            (entry->breq == BREQ_CLEAN || entry->breq == BREQ_FLUSH || entry->breq == BREQ_WR_KILL)) {
            int answer;
            while ((answer = L3Cache_vc_flush(l2->l3, entry)) == 0)
                delay(c->reissue_delay ? c->reissue_delay : 1);
            if (answer > 0) return;
        } else if (entry->breq == BREQ_CASTOUT && line && !line->prefetched) {
            if (entry->state == CSTATE_Ig || Cache_search_memory_areas(noReuseMemoryAreas, line->line_ea)) {
                l2->stats.bypassed_cos++;
            } else {
                while (!L3Cache_vc_recv_co(l2->l3, entry, line, entry->state))
                    delay(c->reissue_delay ? c->reissue_delay : 1);
                return;
            }
        }
    }
    // Other L2s may take a castout ("snarf_castouts").
    int offer = entry->breq == BREQ_CASTOUT && c->snarf_castouts &&
                L2Cache_snarf_offer(l2, entry->pa, line ? line->busy : 0);
    L2Cache_bus_coq(l2, entry, offer);
}

void L2Cache_bus_coq(L2Cache *l2, CacheQEntry *entry, int offer_snarf)
{
    const L2CConfig *c = l2->config;
    if (!l2->bus) return;
    bool castout = entry->breq == BREQ_CASTOUT;
    uint16_t size = castout && entry->state == CSTATE_Ig ? 0 : l2->line_size;
    BusTrans *trans =
        Cache_create_btrans(l2->bus, l2->bus_side.agent, entry->breq, entry->pa, size, entry->bus_tag);
    trans->flags |= BTRANS_FROM_L2;
    uint32_t limit = 0;
    if (castout) {
        trans->flags = (trans->flags & ~(uint64_t)0xF0) | ((uint64_t)(entry->state & 0xF) << 4);
        if (entry->state >= CSTATE_S && !dirty(entry->state)) {
            trans->flags |= 0x2;
            limit = c->clean_co_retries;
        }
        if (offer_snarf) trans->flags |= 0x200;
        L3Cache *l3 = l2->l3;
        if (l3 && l3->config && l3->config->shared == 0)
            BusTrans_set_target(trans, l3->agent, 1u << (l3->agent & 31));
    }
    bool with_data = size && entry->breq != BREQ_CLEAN && entry->breq != BREQ_FLUSH;
    if (with_data && !l2cache_dataless && entry->data && trans->data) memcpy(trans->data, entry->data, size);
    uint32_t tries = 0;
    send_until_accepted(l2, trans, BUS_PRIORITY_CASTOUT, limit, &tries);
    if (trans->retry) {
        l2->stats.castout_kills++; // abandoned after its retries
    } else if (with_data && trans->cresp >= RESP_LPC_ACK && trans->cresp <= RESP_L2ACK) {
        // Accepted: the bytes follow; the sent notice marks the end of the transfer.
        delay(c->data2bus_delay);
        Bus_send_data(l2->bus_side.cmd_port, trans, size);
        while (!(trans->flags & BTRANS_DATA_SENT))
            counter_stop(job_counter(tsim_active_job));
    }
    Cache_end_btrans(l2->bus, l2->bus_side.agent, trans);
}

void L2Cache_send_write(L2Cache *l2, BusTrans *trans, uint32_t priority)
{
    send_until_accepted(l2, trans, priority, 0, nullptr);
    if (trans->cresp >= RESP_LPC_ACK && trans->cresp <= RESP_L2ACK) {
        L2Cache_push_data(l2, trans);
        while (!(trans->flags & BTRANS_DATA_SENT))
            counter_stop(job_counter(tsim_active_job));
    }
    Cache_end_btrans(l2->bus, l2->bus_side.agent, trans);
}

void L2Cache_bus_partial_co(L2Cache *l2, CacheTrans *r, const uint8_t *data)
{
    if (!l2->bus) return;
    uint16_t size = r->part_size;
    BusTrans *trans = Cache_create_btrans(l2->bus, l2->bus_side.agent, BREQ_WR_CLEAN,
                                          r->pa & ~(uint64_t)(size - 1), size, r->bus_tag);
    trans->flags |= BTRANS_FROM_L2;
    if (data && trans->data && !l2cache_dataless) memcpy(trans->data, data, size);
    L2Cache_send_write(l2, trans, BUS_PRIORITY_CASTOUT);
}

// Trace replay at the L2 level: the command of a trace record at its line, from the L2's bus side,
// sent again after the random back-off until no agent retries it. A CASTOUT carries a modified
// line to the L2's private L3 or else to memory, and its data follows an accepting answer.
// Request 32 ("Invl") sends nothing.
namespace
{

int vuxo_bus(L2Cache *l2, uint32_t breq, uint64_t pa, uint32_t priority)
{
    if (breq >= BREQ_INVL || !l2->bus) return 0;
    uint16_t size = (uint16_t)l2->line_size;
    BusTrans *trans =
        Cache_create_btrans(l2->bus, l2->bus_side.agent, (uint16_t)breq, pa & ~(uint64_t)(size - 1), size, 0);
    trans->flags |= BTRANS_FROM_L2;
    if (breq == BREQ_CASTOUT) {
        trans->flags = (trans->flags & ~(uint64_t)0xF0) | ((uint64_t)CSTATE_M << 4);
        L3Cache *l3 = l2->l3;
        bool private_l3 = l3 && l3->config && l3->config->shared == 0;
        BusTrans_set_target(trans, l3 ? (int32_t)l3->agent : -1, private_l3 ? 1u << (l3->agent & 31) : 0);
    }
    while (Cache_send_bus_cmd(&l2->bus_side, trans, priority)) {
        trans->flags |= BTRANS_FROM_L2 | BTRANS_RESENT;
        Cache_send_bus_try_delay(&l2->bus_side);
    }
    bool write = breq >= BREQ_WR_KILL && breq <= BREQ_AMO_OP;
    if (write && trans->cresp >= RESP_LPC_ACK && trans->cresp <= RESP_L2ACK) {
        L2Cache_push_data(l2, trans);
        while (!(trans->flags & BTRANS_DATA_SENT))
            counter_stop(job_counter(tsim_active_job));
    }
    Cache_end_btrans(l2->bus, l2->bus_side.agent, trans);
    return 0;
}

} // namespace

int L2Cache_vuxo_bus_load(L2Cache *l2, uint32_t breq, uint64_t pa)
{
    return vuxo_bus(l2, breq, pa, BUS_PRIORITY_READ);
}

int L2Cache_vuxo_bus_store(L2Cache *l2, uint32_t breq, uint64_t pa)
{
    return vuxo_bus(l2, breq, pa, BUS_PRIORITY_CASTOUT);
}

// Combined responses and data of own transactions.

void L2Cache_recv_own_cresp(L2Cache *l2, BusTrans *trans)
{
    if (trans->flags & BTRANS_NCU) {
        // The non-cacheable unit's command: its job goes on, and a load then waits for its data.
        trans->flags |= L2BT_CRESP_SEEN;
        job_set(trans->job, 0);
        return;
    }
    // A trace replayed at the L2 level keeps no lines: its command's job goes on, a read's once
    // its data is here.
    if (vuxoType == 3) {
        bool read = trans->breq <= BREQ_RWITM || trans->breq == BREQ_RWNITC;
        trans->flags |= L2BT_CRESP_SEEN;
        if (trans->retry || trans->ds_bus < 0 || !read || !trans->size || (trans->flags & L2BT_DATA_SEEN))
            job_set(trans->job, 0);
        return;
    }
    if (trans->breq == BREQ_CASTOUT && !trans->retry &&
        !(trans->cresp >= RESP_LPC_ACK && trans->cresp <= RESP_L2ACK) && trans->size) {
        // Nobody took the castout's data: the write-back history learns the line is held below.
        if (l2->config->use_wbht == 1) L2Cache_co_cache_insert(l2, trans->addr, 16);
        l2->stats.castout_kills++;
    }
    CacheQEntry *entry = rc_entry_of(l2, trans);
    if (perfCoreType == 2 && entry && entry->trans)
        PerfCore_L2_cresp_done(entry->trans, trans->cresp, trans->breq);
    if (!entry || trans->retry || trans->breq > BREQ_DCLAIMZ) {
        job_set(trans->job, 0);
        return;
    }
    entry->resp = trans->cresp;
    int32_t column = (int32_t)trans->cresp - COH_CRESP_FIRST;
    bool scoped = (trans->flags & (BTRANS_CHIP_PUMP | BTRANS_NODE_PUMP)) != 0;
    uint8_t state = 0;
    if (column >= 0 && column < (int32_t)COH_CRESP_COLUMNS)
        state = (scoped ? l2cPResp2State : l2cGResp2State)[trans->breq][column].state;
    if (state <= CSTATE_Ig)
        sim_panic("L2Cache_recv_own_cresp: bad resp %s for 0x%016lX/%s", ID2Name(respName, trans->cresp),
                  (unsigned long)trans->addr, ID2Name(breqName, trans->breq));
    uint16_t out = trans->resp_flags;
    const CacheTrans *r = entry->trans;
    if (out & L2OUT_SYSTEM_SCOPE) {
        // Asked again at system scope: the answer of the narrower scope proves no exclusivity.
        if (state == CSTATE_Sl && (int32_t)trans->cresp != RESP_L2_Sl && (int32_t)trans->cresp != RESP_L3_Sl)
            state = CSTATE_S;
        if (state == CSTATE_Me && trans->cresp == RESP_LPC_ACK) state = CSTATE_S;
    } else if (trans->cresp == RESP_LPC_ACK && r && r->top && r->top->cache_config &&
               !ownership(trans->breq)) {
        // Memory alone answered the read: no cache holds the line, so it may be taken writable.
        const CacheConfig *cc = r->top->cache_config;
        bool instruction = r->req_type == CACHE_REQ_INSTRUCTION;
        if ((instruction && cc->iread_go_M) || (!instruction && r->op == CACHE_OP_LOAD && cc->dread_go_M))
            state = CSTATE_Me;
    }
    // Another copy stays behind: a read keeps the line shared.
    if ((out & (L2OUT_KILL_NEEDED | L2OUT_DATA_WITH_RESP)) && trans->cresp < RESP_COUNT &&
        !(respAttrib[trans->cresp] & RESP_ATTR_ONLY_COPY) &&
        (trans->breq == BREQ_READ || trans->breq == BREQ_READA))
        state = CSTATE_S;
    entry->state = state;
    if (claim(trans->breq)) {
        job_set(trans->job, 0);
        return;
    }
    trans->flags |= L2BT_CRESP_SEEN;
    if (trans->flags & L2BT_DATA_SEEN) job_set(trans->job, 0);
}

void L2Cache_recv_read_data(L2Cache *, BusTrans *trans)
{
    trans->flags |= L2BT_DATA_SEEN;
    if (trans->flags & L2BT_CRESP_SEEN) job_set(trans->job, 0);
}
