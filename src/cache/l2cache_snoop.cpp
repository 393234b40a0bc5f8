// The L2 as a snooper on its chip's bus: the snoop handler with its answers from the coherence
// tables, snoop entries that change a line's state, supply its data or push it to memory once the
// combined response confirms them (or at once for early data and pushes), the combined-response
// and done-notice handlers, and injections of lines by other agents (prefetched lines, modified
// lines handed over, snarfed castouts) through the cache-inhibited queue.
#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_bus.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_q.h"
#include "cache/perfcore_needs.h"
#include "cache/coherence.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "cache/shared/edram.h"
#include "cache/ncu_timed.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "runtime/message.h"

namespace
{

// The data of another agent's read supplied by this L2.
constexpr uint64_t BTRANS_L2_INTERVENTION = 0x100000;
constexpr uint64_t BTRANS_L3_INTERVENTION = 0x200000;
// An own castout whose data transfer has ended.
constexpr uint64_t BTRANS_DATA_SENT = 0x4000;
// Injection transactions: answer EXIST for a refused prefetch; acknowledge in the answer.
constexpr uint64_t BTRANS_INJECT_EXIST = 0x20000000;
constexpr uint64_t BTRANS_INJECT_ACK = 0x10000000;
constexpr uint64_t BTRANS_CASTOUT_SNARF = 0x200;

// Falls back to 1 when the domain is absent or its cycle length is 0, so clock_edge never divides
// by zero.
uint64_t cycle_of(const L2Cache *l2)
{
    const time_domain *d = l2->config->domain;
    return d && d->ticks_per_cycle ? d->ticks_per_cycle : 1;
}

// Rounds a tick up to a multiple of the cycle: with 8 ticks per cycle, 17 becomes 24, while 16 is
// already on an edge and stays 16.
uint64_t clock_edge(const L2Cache *l2, uint64_t t)
{
    uint64_t c = cycle_of(l2);
    return (t + c - 1) / c * c;
}

void delay(uint64_t ticks)
{
    if (ticks) current_delay_ticks(ticks);
}

bool own(const L2Cache *l2, const BusTrans *trans)
{
    return trans->bus == l2->bus && trans->agent == l2->bus_side.agent;
}

bool claim(uint16_t breq)
{
    return breq == BREQ_DCLAIM || breq == BREQ_DCLAIMZ;
}

// Depends on the order of the RESP_ constants: whatever is numbered below RESP_EARLY_DATA counts
// as a retry, so a new answer has to be numbered on the right side of it.
bool retry_answer(uint32_t resp)
{
    return resp < RESP_EARLY_DATA;
}

bool shared_state(uint8_t s)
{
    return s == CSTATE_S || s == CSTATE_Sl;
}

// The mask needs a line size that is a power of two; with 128-byte lines, 0x1234 gives 0x1200.
uint64_t line_of(const L2Cache *l2, uint64_t pa)
{
    return pa & ~(uint64_t)(l2->line_size - 1);
}

// The requests whose snoop reads the line tables.
bool cacheable_request(uint16_t breq)
{
    switch (breq) {
    case BREQ_READ:
    case BREQ_READA:
    case BREQ_READP:
    case BREQ_RWITM:
    case BREQ_DCLAIM:
    case BREQ_DCLAIMZ:
    case BREQ_RWNITC:
    case BREQ_PREF_INJECT:
    case BREQ_KILL_INJECT:
    case BREQ_WR_KILL:
    case BREQ_WR_FLUSH:
    case BREQ_NMP_OP:
    case BREQ_AMO_OP:
    case BREQ_CLEAN:
    case BREQ_FLUSH:
    case BREQ_KILL:
        return true;
    default:
        return false;
    }
}

// A castout is snooped when it is offered for snarfing, or when an L3 snarfs castouts.
bool snooped_castout(const L2Cache *l2, const BusTrans *trans)
{
    if (trans->breq != BREQ_CASTOUT || trans->bus != l2->bus) return false;
    if (trans->flags & BTRANS_CASTOUT_SNARF) return true;
    return (trans->flags & BTRANS_FROM_L3) && l2->config->snoop_l3_snarf && !(trans->flags & (1ull << 33));
}

bool snooped(const L2Cache *l2, const BusTrans *trans)
{
    return cacheable_request(trans->breq) || snooped_castout(l2, trans);
}

// The snoop table for the transaction: the in-domain one for a request of the L2's own domain.
const CoherenceCell &snoop_cell(const L2Cache *l2, const BusTrans *trans, uint8_t state)
{
    // A missing bus on either side counts as out of domain and selects l2cSnpTable.
    bool in_domain = trans->bus && l2->bus && trans->bus->pump_domain == l2->bus->pump_domain;
    return (in_domain ? l2cInDomainSnpTable : l2cSnpTable)[trans->breq][state];
}

// An injection is aimed at this L2 when it names no target or this L2's agent.
bool aimed_here(const L2Cache *l2, const BusTrans *trans)
{
    int32_t target = BusTrans_target(trans);
    return target < 0 || (uint32_t)target == l2->bus_side.agent;
}

// Locks the line with L2LINE_QUEUED and ties a snoop entry to the transaction. Callers check first
// that the snoop queue has room, because the allocated entry is used without a test. A locked line
// is a panic, so they also turn those away beforehand.
CacheQEntry *reserve_snoop(L2Cache *l2, L2CSlice *slice, CacheLine *line, BusTrans *trans,
                           const CoherenceCell *cell)
{
    if (line->busy & L2LINE_QUEUED) sim_panic("L2Cache: trying to push a locked line.");
    CacheQEntry *e = Cache_q_alloc(slice->snpq, l2->stats.snpq_histogram);
    line->busy |= L2LINE_QUEUED;
    e->line = line;
    e->pa = line_of(l2, trans->addr);
    // The state is copied before anything changes it; while the entry exists, further snoops of
    // this line are answered from this copy and not from the array.
    e->state = line->state;
    e->breq = trans->breq;
    e->cell = const_cast<CoherenceCell *>(cell);
    e->btrans = trans;
    // Bus number and agent are packed into one key: bus 2, agent 5 gives 517.
    // L2Cache_recv_uc_snoop builds its key with the same formula, so the two must change together.
    e->srcid = (uint16_t)((trans->bus ? trans->bus->number : 0) * 256 + trans->agent);
    e->scyc = tsim_now();
    e->bus_tag = trans->tag;
    e->ebits = 0;
    e->since = 0;
    e->trans = nullptr;
    return e;
}

} // namespace

// The snoop machine.

void L2Cache_start_snoop(L2Cache *, CacheQEntry *e)
{
    // An entry can come through here twice: once to start its machine, and again when the combined
    // response arrives after early data has already left. L2SNP_RELEASE marks the second case,
    // where only the postponed release is still due.
    if ((e->ebits & L2SNP_RELEASE) && e->btrans) {
        // The data left before the combined response: the transfer's reference goes now.
        BusTrans *trans = e->btrans;
        // The pointer is cleared before the job is woken, because the wait in L2Cache_bus_snpq
        // ends only when e->btrans no longer equals the transaction.
        e->btrans = nullptr;
        e->ebits &= ~L2SNP_RELEASE;
        Bus_release_trans(trans);
        if (e->job) job_set(e->job, 0);
        return;
    }
    // A combined response that finds the machine running must not start it again; the machine sees
    // L2SNP_CRESP by polling.
    if (e->ebits & L2SNP_STARTED) return;
    e->ebits |= L2SNP_STARTED;
    Cache_q_start_job(e, L2Cache_snoop_machine);
}

// Sends the line out in one of two ways, chosen by e->btrans. If set, the bytes go into the
// requester's transaction and the job sleeps until that transfer is over. If null, the entry is a
// push, and the line is written back with a new transaction.
void L2Cache_bus_snpq(L2Cache *l2, CacheQEntry *e)
{
    const L2CConfig *c = l2->config;
    CacheLine *line = e->line;
    const uint8_t *bytes = !l2cache_dataless && line ? line->data : nullptr;
    if (BusTrans *trans = e->btrans) {
        // Intervention: the line's bytes for another agent's transaction.
        if (trans->breq == BREQ_PREF_INJECT) trans->agent = (uint16_t)l2->bus_side.agent;
        // A transfer shorter than a line starts at its own offset: with 128-byte lines, 32 bytes
        // at 0x1260 are copied from offset 0x60. A full-size transfer starts at offset 0.
        uint32_t offset = trans->size < l2->line_size ? (uint32_t)(trans->addr & (l2->line_size - 1u)) : 0;
        uint32_t size = trans->size < l2->line_size ? trans->size : l2->line_size;
        if (trans->data && !l2cache_dataless) {
            if (bytes)
                memcpy(trans->data, bytes + offset, size);
            else if (uint8_t *host = Cache_memory_host(l2->machine, e->pa + offset, size))
                memcpy(trans->data, host, size);
        }
        // Set before the data is sent, since the done-notice handler looks for the snoop entry
        // only when it finds this flag.
        trans->flags |= BTRANS_L2_INTERVENTION;
        delay(c->push2bus_delay);
        Bus_send_data(l2->bus_side.cmd_port, trans, trans->size);
        counter_s *wake = job_counter(tsim_active_job);
        // A wake-up alone does not end the wait. The pointer is cleared by the done notice, or by
        // L2Cache_start_snoop when the combined response came after the data.
        while (e->btrans == trans)
            counter_stop(wake);
        return;
    }
    // A push: the line goes back to memory with a WR_CLEAN of its own.
    BusTrans *push =
        Cache_create_btrans(l2->bus, l2->bus_side.agent, BREQ_WR_CLEAN, e->pa, l2->line_size, e->bus_tag);
    // This flag makes L2Cache_process_cresp hand the push's combined response to the L2's
    // own-request handler.
    push->flags |= BTRANS_FROM_L2;
    if (push->data && !l2cache_dataless) {
        if (bytes)
            memcpy(push->data, bytes, l2->line_size);
        else if (uint8_t *host = Cache_memory_host(l2->machine, e->pa, l2->line_size))
            memcpy(push->data, host, l2->line_size);
    }
    L2Cache_send_write(l2, push, BUS_PRIORITY_PUSH);
}

void L2Cache_push_data(L2Cache *l2, BusTrans *trans)
{
    delay(l2->config->data2bus_delay);
    Bus_send_data(l2->bus_side.cmd_port, trans, trans->size);
}

// Job body of a snoop entry. One pass serves one snoop: change the state, send the data, wait for
// the combined response, hold the entry for a while, then unlock the line and free the entry. The
// job then parks, and its next wake-up begins a new pass with the fields of the new reservation.
void L2Cache_snoop_machine(CacheQEntry *e)
{
    auto *slice = static_cast<L2CSlice *>(e->owner);
    L2Cache *l2 = slice->l2;
    const L2CConfig *c = l2->config;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        // 1. The line takes its next state.
        l2->stats.snoop_pushes++;
        CacheLine *line = e->line;
        const auto *cell = static_cast<const CoherenceCell *>(e->cell);
        CacheCore *array = slice->array;
        const CacheCoreConfig *cc = array->config;
        L2Cache_book_dir_write(array, e->pa);
        if (line && cell && cell->state != line->state) L2Cache_set_line_state(l2, line, cell->state);
        // 2. The data, unless the request only claims the line.
        if (!claim(e->breq)) {
            if (l2->edram) {
                EDram_access(l2->edram, EDRAM_HI_RD, e, line);
            } else if (cc->data_banks && array->data_bank_array) {
                CacheBank *bank = &array->data_bank_array[(e->pa >> cc->bank_shift) & (cc->data_banks - 1u)];
                // A bank whose first and last ports differ serves this read from the port after
                // the first; otherwise the first port is used.
                CachePort *port = bank->first ? bank->first + (bank->first != bank->last ? 1 : 0) : nullptr;
                if (port) {
                    CachePortBooking b = Cache_port_read_nodelay(port, array->domain);
                    // The latency counts from the booked start: a booking at tick 100 with a
                    // latency of 12 makes the job sleep until 112.
                    uint64_t ready = b.start + cc->data_latency;
                    if (ready > tsim_now()) current_delay_to_tick(ready);
                }
            }
            // Both bits together mark a line taken in from a snarfed castout. Clearing
            // L2LINE_CO_LOCAL makes the statistic count only the first time such a line is
            // supplied.
            if (line && (line->busy & (L2LINE_CO_SNOOPED | L2LINE_CO_LOCAL)) ==
                            (L2LINE_CO_SNOOPED | L2LINE_CO_LOCAL)) {
                l2->stats.snarf_snooped++;
                line->busy &= (uint8_t)~L2LINE_CO_LOCAL;
            }
            L2Cache_bus_snpq(l2, e);
        }
        // 3. The combined response must have come.
        while (!(e->ebits & L2SNP_CRESP))
            delay(c->delay_post_cresp ? c->delay_post_cresp : cycle_of(l2));
        // 4. The entry stays busy until its finish tick, matching nothing meanwhile.
        uint64_t finish = tsim_now() + c->triangle_epsilon;
        // The later of two limits wins. With now = 210, triangle_epsilon = 16, since = 200 and
        // delay_post_cresp = 40, the candidates are 226 and 240, so the entry is held until 240.
        if (e->since + c->delay_post_cresp > finish) finish = e->since + c->delay_post_cresp;
        if (finish > tsim_now()) {
            // An all-ones address is no line address, so address searches pass over the entry, and
            // the null transaction does the same for searches by transaction. The line itself
            // stays locked by L2LINE_QUEUED until the hold ends.
            e->pa = ~0ull;
            e->btrans = nullptr;
            current_delay_to_tick(finish);
        }
        // 5.
        if (line) {
            line->busy &= (uint8_t)~L2LINE_QUEUED;
            // A KILL snooped while the entry was busy could only leave a mark on it; the
            // invalidation is carried out here, before the entry is given up.
            if ((e->ebits & L2SNP_KILLED) && line->state != CSTATE_I)
                L2Cache_set_line_state(l2, line, CSTATE_I);
        }
        l2->stats.push_requests++;
        l2->stats.push_latency += tsim_now() - e->scyc;
        e->line = nullptr;
        e->cell = nullptr;
        e->btrans = nullptr;
        e->ebits = 0;
        Cache_q_free(slice->snpq, e);
        counter_stop(wake);
    }
}

// Snoops.

uint32_t L2Cache_snoop_requests(L2Cache *l2, L2CSlice *slice, BusTrans *trans, CacheQEntry *rc, CacheQEntry *,
                                CacheQEntry *snp, CacheQEntry *, uint8_t s)
{
    // Works out this L2's answer to a request. The argument s is the state held by a snoop,
    // castout or inject entry for the line, or 0 if there is none. The checks run from the most
    // transient holder of the line to the array, and the first that applies decides, so their
    // order matters.
    const uint16_t breq = trans->breq;
    const bool scoped = (trans->flags & (BTRANS_CHIP_PUMP | BTRANS_NODE_PUMP)) != 0;
    // 1. The line is leaving or arriving here.
    if (s >= CSTATE_S && breq <= BREQ_RWNITC) return shared_state(s) ? RESP_RTY_NHPC : RESP_RTY_OTHER;
    // 2. The L2's own requests pass; an upgrade (DCLAIM) whose copy was taken first becomes an
    // RWITM. A DCLAIMZ needs no copy: it zeroes the whole line.
    if (own(l2, trans) && (trans->flags & (BTRANS_FROM_L2 | BTRANS_FROM_L3))) {
        if (rc && rc->btrans == trans) {
            rc->ebits |= L2RC_SNOOPED;
            if (breq == BREQ_DCLAIM && (trans->flags & BTRANS_FROM_L2)) {
                CacheLine *line = rc->line;
                // The frame may have been refilled with another line since the request was made,
                // so the address is compared as well as the state.
                bool kept = line && L2Cache_line_pa(l2, line) == rc->pa && line->state >= CSTATE_S;
                if (rc->state <= CSTATE_Ig || !kept) return RESP_RTY_RWITM;
            }
        }
        return RESP_NULL;
    }
    // 3.
    if (s == CSTATE_Ig) return scoped ? RESP_PUMP_SCOPE : RESP_NULL;
    // 4. Another agent reads a line this L2 may have cast out.
    if (breq <= BREQ_RWITM && trans->bus == l2->bus && l2->config->snarf_castouts)
        L2Cache_co_cache_used(l2, trans->addr, 0);
    // 5. A miss of this L2 for the line.
    if (rc) {
        if (rc->aux_busy && counter_get(rc->aux_busy) > 0) return RESP_RTY_OTHER;
        // An entry is admitted with breq 32 and RESP_INVALID. A different breq with the response
        // still invalid therefore means that the bus request is out and undecided. With breq still
        // 32, control falls through to the array lookup below.
        if (rc->breq != 32 && rc->resp == RESP_INVALID) {
            // Once the own request has passed its snoop it is ordered first: later ones retry; so
            // do requests meeting an owned copy (T, Te) on its way to M by a background KILL.
            if ((rc->ebits & L2RC_SNOOPED) || rc->state > CSTATE_Sl) return RESP_RTY_OTHER;
            // The snoop is applied to the state kept in the miss entry. If that costs the entry
            // its shared copy, the entry's own DCLAIM finds the lowered rc->state when it is
            // snooped and is answered RESP_RTY_RWITM.
            if (shared_state(rc->state)) {
                const CoherenceCell &cell = snoop_cell(l2, trans, rc->state);
                if (cell.resp == RESP_NULL) rc->state = cell.state;
            }
            return claim(rc->breq) ? RESP_RTY_NHPC : RESP_NULL;
        }
        // Once the miss has its response, the state it is about to install outranks what the other
        // queues reported.
        if (rc->resp != RESP_INVALID) s = rc->state;
    }
    // 6.
    if (breq == BREQ_KILL && snp) snp->ebits |= L2SNP_KILLED;
    // 7.
    if (s > CSTATE_Ig) {
        // A claim brings no data. If this L2 holds the line modified, the claimer has no current
        // copy to upgrade and must ask again with a RWITM.
        if (breq == BREQ_DCLAIM && s >= CSTATE_M) return RESP_RTY_RWITM;
        if (shared_state(s) && !(breq >= BREQ_WR_KILL && breq <= BREQ_KILL)) return RESP_RTY_NHPC;
        return RESP_RTY_OTHER;
    }
    // 8. The line as the array holds it.
    CacheLine *line = Cache_search_tag(slice->array, trans->addr, trans->addr);
    if (line && (line->busy & L2LINE_QUEUED)) return RESP_RTY_OTHER;
    // A line missing from the array is looked up as state 0.
    const CoherenceCell &cell = snoop_cell(l2, trans, line ? line->state : 0);
    uint32_t resp = (uint32_t)cell.resp;
    // The pump-scope answer has meaning only for a chip or node pump; for a wider request it
    // becomes a null answer.
    if (resp == RESP_PUMP_SCOPE && !scoped) resp = RESP_NULL;
    if (!line) return resp;
    // A shared copy that answers null has no data to send, so its state can change at once without
    // a snoop entry.
    if (shared_state(line->state) && resp == RESP_NULL) {
        if (cell.state != line->state) L2Cache_set_line_state(l2, line, cell.state);
        return RESP_NULL;
    }
    bool push = cell.action == COH_PUSH;
    if ((line->state == CSTATE_S && cell.state == CSTATE_S) || (retry_answer(resp) && !push)) return resp;
    // Nothing has been changed yet at this point, so a full queue can be answered with a plain
    // retry.
    if (slice->snpq->used >= (uint32_t)slice->snpq->size)
        return shared_state(line->state) ? RESP_RTY_NHPC : RESP_RTY_OTHER;
    CacheQEntry *e = reserve_snoop(l2, slice, line, trans, &cell);
    if (push) {
        // With no transaction attached, L2Cache_bus_snpq takes its write-back branch. The combined
        // response will not find this entry either, which is why L2SNP_CRESP is set here in
        // advance; otherwise the machine would wait for it forever.
        e->btrans = nullptr;
        e->breq = BREQ_WR_CLEAN;
        e->ebits |= L2SNP_CRESP;
        e->since = clock_edge(l2, tsim_now());
        L2Cache_start_snoop(l2, e);
    } else if ((cacheGlobalConfig.flags1 & CACHE_DO_EARLY_DATA) && !claim(breq) && resp < RESP_COUNT &&
               (respAttrib[resp] & RESP_ATTR_EARLY_DATA) && !(trans->resp_flags & BUS_RESP_EARLY_DATA)) {
        // Early data starts the machine before the combined response. L2SNP_CRESP is still clear,
        // so the machine sends the line and then waits for the outcome before it frees the entry.
        Bus_noac_set_ed_resp(l2->bus, trans, l2->bus_side.agent, resp);
        L2Cache_start_snoop(l2, e);
    }
    // An entry reserved but not started keeps the line locked until L2Cache_recv_others_cresp
    // either starts it or frees it.
    return resp;
}

// Answers an injected line. An L2 that is not the target treats it like a request and may give up
// its copy; the target looks up the inject table and reserves room before it accepts. The target
// returns 0 when its line is locked or the room is lacking.
uint32_t L2Cache_snoop_inject(L2Cache *l2, L2CSlice *slice, BusTrans *trans, CacheQEntry *rc, CacheQEntry *,
                              CacheQEntry *, uint8_t s)
{
    bool here = aimed_here(l2, trans);
    // 1-3. The line in transition.
    if (s > CSTATE_Sl || rc) return here ? RESP_EXIST : RESP_REJECT;
    if (s == CSTATE_In || s == CSTATE_Ig || shared_state(s)) return here ? RESP_EXIST : RESP_NULL;
    CacheLine *line = Cache_search_tag(slice->array, trans->addr, trans->addr);
    if (line && (line->busy & L2LINE_QUEUED)) return here ? 0u : (uint32_t)RESP_RTY_OTHER;
    uint8_t state = line ? line->state : 0;
    // 4. Another agent's injection: a copy here answers as for a request.
    if (!here) {
        const CoherenceCell &cell = snoop_cell(l2, trans, state);
        uint32_t resp = (uint32_t)cell.resp;
        if (!line) return resp;
        // Neither of these answers needs data from here, so the copy's state changes at once and
        // no entry is reserved.
        if (resp == RESP_REJECT || resp == RESP_NULL) {
            if (cell.state != line->state) L2Cache_set_line_state(l2, line, cell.state);
            return resp;
        }
        if (slice->snpq->used >= (uint32_t)slice->snpq->size)
            return shared_state(state) ? RESP_RTY_NHPC : RESP_RTY_OTHER;
        reserve_snoop(l2, slice, line, trans, &cell);
        return resp;
    }
    // 5. Aimed here: the inject table.
    uint32_t kind = trans->breq == BREQ_KILL_INJECT ? 1 : 0;
    const CoherenceCell &cell = l2cInjectTable[kind][state];
    switch (cell.resp) {
    case RESP_REJECT:
        // The private prefetch engine's mark would go on the line; no such engine is built.
        return (trans->flags & BTRANS_INJECT_EXIST) ? RESP_EXIST : RESP_REJECT;
    case RESP_L2ACK:
        if (!L2Cache_prepare_inject(slice, trans->addr, trans, cell.state, line)) return 0;
        if (trans->flags & BTRANS_INJECT_ACK) return RESP_L2ACK;
        // Without the acknowledge flag the acceptance is written straight into the answer slot,
        // and null is returned. L2Cache_process_snoop recognises this pair and keeps the stored
        // answer instead of overwriting it.
        BusTrans_resp(trans, l2->bus, l2->bus_side.agent) = RESP_L2ACK;
        return RESP_NULL;
    case RESP_NULL:
        // A prefetch that asks for an acknowledgement reserves its entry here although the answer
        // is null; the combined response later confirms or cancels it.
        if (trans->breq == BREQ_PREF_INJECT && (trans->flags & BTRANS_INJECT_ACK)) {
            if (!L2Cache_prepare_inject(slice, trans->addr, trans, cell.state, line)) return 0;
        } else if (line && cell.state == CSTATE_I) {
            L2Cache_invalidate(l2, line, 0);
        }
        return RESP_NULL;
    default:
        sim_panic("Unknown resp for injection: %s", ID2Name(respName, cell.resp));
    }
    return RESP_NULL;
}

uint32_t L2Cache_recv_c_snoop(L2Cache *l2, uint32_t breq, BusTrans *trans)
{
    L2CSlice *slice = L2Cache_slice_of(l2, trans->addr);
    uint64_t wait = 0;
    // A snoop that does not get the port within max_snoop_delay is turned away before any queue is
    // read: 0 for an injection aimed here, a retry for the rest.
    if (!Cache_port_snoop(slice->array, trans->addr, l2->config->max_snoop_delay, &wait)) {
        if (breq == BREQ_PREF_INJECT || breq == BREQ_KILL_INJECT)
            if (aimed_here(l2, trans)) return 0;
        return RESP_RTY_OTHER;
    }
    l2->stats.snoops++;
    uint64_t line_pa = line_of(l2, trans->addr);
    CacheQEntry *snp = Cache_q_search(slice->snpq, line_pa);
    CacheQEntry *co = Cache_q_search(slice->coq, line_pa);
    CacheQEntry *ci = Cache_q_search(slice->ciq, line_pa);
    CacheQEntry *rc = Cache_q_search(slice->rcq, line_pa);
    // The first entry found gives the state, in the order snoop, castout, inject. The read/claim
    // entry is passed on separately, because its state counts only under the conditions tested in
    // L2Cache_snoop_requests.
    uint8_t s = snp ? snp->state : co ? co->state : ci ? ci->state : 0;
    if (breq == BREQ_PREF_INJECT || breq == BREQ_KILL_INJECT)
        return L2Cache_snoop_inject(l2, slice, trans, rc, co, ci, s);
    if (breq == BREQ_CASTOUT) return L2Cache_snoop_castout(l2, slice, trans, rc, co, snp, ci);
    return L2Cache_snoop_requests(l2, slice, trans, rc, co, snp, ci, s);
}

// Answers SYNC and EIEIO. Another agent's barrier is retried while a slice still holds a snoop
// entry from the same source, so it cannot overtake that source's earlier requests.
uint32_t L2Cache_recv_uc_snoop(L2Cache *l2, uint32_t, BusTrans *trans)
{
    if (own(l2, trans)) return RESP_NULL;
    uint16_t source = (uint16_t)((trans->bus ? trans->bus->number : 0) * 256 + trans->agent);
    for (uint32_t s = 0; s < l2->config->num_slices; s++)
        if (Cache_q_search_by_srcid(l2->slices[s].snpq, source)) return RESP_RTY_OTHER;
    return RESP_NULL;
}

void L2Cache_process_snoop(void *unit, BusTrans *trans)
{
    auto *l2 = static_cast<L2Cache *>(unit);
    uint32_t resp = RESP_NULL;
    uint16_t breq = trans->breq;
    // A trace replayed at the L2 level holds no lines: every snoop is answered NULL.
    if (vuxoType == 3) {
        BusTrans_resp(trans, l2->bus, l2->bus_side.agent) = RESP_NULL;
        return;
    }
    if (snooped(l2, trans))
        resp = L2Cache_recv_c_snoop(l2, breq, trans);
    else if (breq == BREQ_SYNC || breq == BREQ_EIEIO)
        resp = L2Cache_recv_uc_snoop(l2, breq, trans);
    else if (breq == BREQ_IKILL || breq == BREQ_TLBIA || breq == BREQ_TLBIE)
        resp = NCU_recv_snoop(l2, breq, trans->addr);
    // An answer stored at once (an acknowledged injection) stands.
    uint32_t &slot = BusTrans_resp(trans, l2->bus, l2->bus_side.agent);
    if (resp == RESP_NULL && slot == RESP_L2ACK && (breq == BREQ_PREF_INJECT || breq == BREQ_KILL_INJECT))
        resp = RESP_L2ACK;
    // An L3 that shares this agent answers with the L2 in one slot.
    if (L3Cache_shares_agent(l2)) resp = L3Cache_l2_snoop(l2->l3, trans, resp);
    slot = resp;
}

// Returns 1 if the line is in one of the slice's queues or has data in the array. The port is
// booked through the no-delay call and the returned tick is dropped, so the caller is not held up.
int L2Cache_check_via_snoop_port(L2Cache *l2, uint64_t pa)
{
    L2CSlice *slice = L2Cache_slice_of(l2, pa);
    uint64_t tick = 0;
    Cache_port_snoop_nodelay(slice->array, pa, ~0ull, &tick);
    uint64_t line = line_of(l2, pa);
    if (Cache_q_search(slice->rcq, line) || Cache_q_search(slice->coq, line) ||
        Cache_q_search(slice->snpq, line) || Cache_q_search(slice->ciq, line))
        return 1;
    return Cache_search_data(slice->array, pa, pa) != nullptr;
}

// Combined responses.

void L2Cache_recv_others_cresp(L2Cache *l2, BusTrans *trans)
{
    if (vuxoType == 3) return;
    BusModel *bus = l2->bus;
    uint32_t b = BusTrans_resp(trans, bus, l2->bus_side.agent);
    L2CSlice *slice = L2Cache_slice_of(l2, trans->addr);
    bool supplier =
        trans->ds_bus == bus->number && trans->rec[bus->number].winner == (int16_t)l2->bus_side.agent;
    uint16_t breq = trans->breq;

    // 1-2. Injections into this L2.
    bool inject = (breq == BREQ_PREF_INJECT || breq == BREQ_KILL_INJECT) && aimed_here(l2, trans);
    if (inject || (breq == BREQ_CASTOUT && (trans->flags & BTRANS_CASTOUT_SNARF))) {
        CacheQEntry *ci = Cache_q_search_by_btrans(slice->ciq, trans);
        // No entry means the injection was not accepted when it was snooped, so there is nothing
        // to undo.
        if (!ci) return;
        if (breq == BREQ_CASTOUT) {
            bool chosen = trans->ds_chip == (int16_t)bus->chip && supplier;
            if (chosen && (b == RESP_L3ACK || b == RESP_L2ACK)) {
                L2Cache_confirm_inject(slice, ci, trans);
            } else {
                // Must come before the cancel, which clears ci->line.
                if (ci->line && chosen) L2Cache_set_line_state(l2, ci->line, ci->state);
                L2Cache_cancel_inject(slice, ci);
            }
            return;
        }
        bool prefetch = breq == BREQ_PREF_INJECT;
        // A retry overrides whatever the response says. A prefetch is confirmed by a response up
        // to RESP_INVALID, a handed-over line by RESP_L2ACK. RESP_L3ACK means that an L3 took the
        // handed-over line, so a copy here is dropped; the remaining cases only give back the
        // reservation.
        if (trans->retry)
            L2Cache_cancel_inject(slice, ci);
        else if ((prefetch && trans->cresp <= RESP_INVALID) || (!prefetch && trans->cresp == RESP_L2ACK))
            L2Cache_confirm_inject(slice, ci, trans);
        else if (!prefetch && trans->cresp == RESP_L3ACK)
            L2Cache_ack_inject(l2, slice, ci);
        else
            L2Cache_cancel_inject(slice, ci);
        if (trans->cresp == RESP_LPC_ACK)
            (prefetch ? l2->stats.pinject_from_mem : l2->stats.kinject_from_mem)++;
        if (trans->cresp >= RESP_REJECT && trans->cresp != b)
            (prefetch ? l2->stats.pinject_other_rejects : l2->stats.kinject_other_rejects)++;
        return;
    }

    // 3. Requests.
    if (retry_answer(b)) return;
    CacheQEntry *e = Cache_q_search_by_btrans(slice->snpq, trans);
    if (!e) return;
    const auto *cell = static_cast<const CoherenceCell *>(e->cell);
    // The entry goes ahead as supplier only if this L2 won and the combined response is the very
    // answer its table cell gave.
    if (supplier && cell && trans->cresp == (uint16_t)cell->resp && !retry_answer(cell->resp)) {
        e->ebits |= L2SNP_CRESP;
        e->since = clock_edge(l2, tsim_now());
        L2Cache_start_snoop(l2, e);
        return;
    }
    if (e->ebits & L2SNP_STARTED) {
        // An early-data entry already at work: the combined response only lets it finish.
        e->ebits |= L2SNP_CRESP;
        e->since = clock_edge(l2, tsim_now());
        // The data has already left, so the transaction is released now. If the transfer is still
        // running, the done notice finds L2SNP_CRESP set and does the release.
        if (e->ebits & L2SNP_RELEASE) L2Cache_start_snoop(l2, e);
        return;
    }
    CacheLine *line = e->line;
    if (line) {
        // After a retry the request did not take effect, so the line keeps its state and is merely
        // unlocked.
        if (!trans->retry && cell && cell->state != line->state)
            L2Cache_set_line_state(l2, line, cell->state);
        if ((e->ebits & L2SNP_KILLED) && line->state != CSTATE_I) L2Cache_set_line_state(l2, line, CSTATE_I);
        line->busy &= (uint8_t)~L2LINE_QUEUED;
    }
    e->line = nullptr;
    e->btrans = nullptr;
    e->cell = nullptr;
    e->ebits = 0;
    // No machine was started for this entry, so it is freed here.
    Cache_q_free(slice->snpq, e);
}

// Sends a combined response to the own-request or the snooper side, then updates the use_wbht
// bookkeeping. An L3 on the same agent sees it last, after the L2 has finished its state changes.
void L2Cache_process_cresp(void *unit, BusTrans *trans)
{
    auto *l2 = static_cast<L2Cache *>(unit);
    if (own(l2, trans)) {
        // The transactions of an L3 sharing this agent are the L3's to handle.
        if (trans->flags & (BTRANS_FROM_L2 | BTRANS_NCU)) L2Cache_recv_own_cresp(l2, trans);
    } else if (snooped(l2, trans)) {
        L2Cache_recv_others_cresp(l2, trans);
    }
    if (l2->config->use_wbht) {
        if (trans->retry) L2Cache_update_retries(l2);
        if (l2->config->use_wbht > 1 && (trans->flags & 0x400)) L2Cache_co_cache_insert(l2, trans->addr, 16);
    }
    if (L3Cache_shares_agent(l2)) L3Cache_process_cresp(l2->l3, trans);
}

// Data and done notices.

void L2Cache_process_data(void *unit, BusTrans *trans, uint32_t bytes)
{
    auto *l2 = static_cast<L2Cache *>(unit);
    // Data may come in pieces. A 128-byte transfer sent as four 32-byte pieces returns early three
    // times and is passed on with the fourth.
    trans->received = (uint16_t)(trans->received + bytes);
    if (trans->received < trans->size) return;
    if (own(l2, trans) && (trans->flags & (BTRANS_FROM_L2 | BTRANS_NCU))) {
        delay(l2->config->pbi_dtag_async_crossing_delay);
        L2Cache_recv_read_data(l2, trans);
        return;
    }
    // The sender's done notice releases the transfer's reference, not the receiver.
    if (L2Cache_start_inject(l2, trans)) return;
    if (L3Cache_shares_agent(l2)) {
        L3Cache_process_data(l2->l3, trans);
        return;
    }
    sim_panic("L2Cache_process_data: not expecting data.");
}

// Ends a transfer this agent has sent. An own write only wakes its job. For supplied data, the
// reference is released here if the combined response is known, and is otherwise left for
// L2Cache_start_snoop, so that it is dropped once.
void L2Cache_process_done_notice(void *unit, BusTrans *trans)
{
    auto *l2 = static_cast<L2Cache *>(unit);
    if (own(l2, trans) && trans->breq >= BREQ_WR_KILL && trans->breq <= BREQ_AMO_OP) {
        // An own write's bytes have left: its machine may end the transaction.
        trans->flags |= BTRANS_DATA_SENT;
        job_set(trans->job, 0);
        return;
    }
    // A push of an L3 sharing this agent ends in the L3.
    if (L3Cache_shares_agent(l2) && L3Cache_l2_done(l2->l3, trans)) return;
    CacheQEntry *e = nullptr;
    if (trans->flags & BTRANS_L2_INTERVENTION)
        e = Cache_q_search_by_btrans(L2Cache_slice_of(l2, trans->addr)->snpq, trans);
    if (e) {
        if (!(e->ebits & L2SNP_CRESP)) {
            // Early data: the reference stays until the combined response has been heard.
            e->ebits |= L2SNP_RELEASE;
            return;
        }
        // Lets the waiting loop in L2Cache_bus_snpq finish; the local pointer is still used for
        // the release below.
        e->btrans = nullptr;
        if (e->job) job_set(e->job, 0);
    } else if (!(trans->flags & BTRANS_L3_INTERVENTION)) {
        sim_warning(2, "L2Cache_process_done: I sent nothing (0x%016lX)", (unsigned long)trans->addr);
    }
    Bus_release_trans(trans);
}

// Injections.

int L2Cache_prepare_inject(L2CSlice *slice, uint64_t pa, BusTrans *trans, uint8_t state, CacheLine *line)
{
    // Reserves what the injection may need before it is accepted: the inject entry and a spare
    // castout entry for a victim. L2Cache_confirm_inject therefore cannot fail for lack of a queue
    // entry. It returns 0 with nothing changed when something is missing.
    L2Cache *l2 = slice->l2;
    CacheSet *set = Cache_set_of(slice->array, pa);
    if (set->miss_pending || slice->ciq->used >= (uint32_t)slice->ciq->size ||
        slice->coq->used >= (uint32_t)slice->coq->size)
        return 0;
    set->miss_pending = (slice->array->config->options & CCORE_ONE_MISS_PER_SET) ? 1 : 0;
    if (line) line->busy |= L2LINE_QUEUED;
    CacheQEntry *ci = Cache_q_alloc(slice->ciq, l2->stats.ciq_histogram);
    ci->pa = line_of(l2, pa);
    ci->btrans = trans;
    ci->state = state;
    ci->line = line;
    ci->ebits = 0;
    ci->breq = 32;
    ci->resp = RESP_INVALID;
    ci->scyc = tsim_now();
    CacheQEntry *co = Cache_q_alloc(slice->coq, l2->stats.coq_histogram);
    // The spare entry has no line yet, and the all-ones address keeps it from matching an address
    // search.
    co->pa = ~0ull;
    co->line = nullptr;
    ci->link = co;
    return 1;
}

namespace
{

// Gives back what L2Cache_prepare_inject took. The link is null if the spare was already used or
// returned. The set is found through ci->pa, so the inject entry is freed last.
void end_reservation(L2CSlice *slice, CacheQEntry *ci)
{
    if (ci->link) Cache_q_free(slice->coq, ci->link);
    ci->link = nullptr;
    Cache_set_of(slice->array, ci->pa)->miss_pending = 0;
    if (ci->line) ci->line->busy &= (uint8_t)~L2LINE_QUEUED;
    ci->line = nullptr;
    ci->btrans = nullptr;
    Cache_q_free(slice->ciq, ci);
}

// Called once both the combined response and the data are in. The transaction is detached first; a
// new job is then started, or the entry's parked job is scheduled, with pbi2L2_delay added if
// had_job is set.
void run_inject(L2Cache *l2, CacheQEntry *ci, bool had_job)
{
    ci->btrans = nullptr;
    if (!ci->job) {
        Cache_q_start_job(ci, L2Cache_ci_machine);
    } else {
        uint64_t when = tsim_now() + (had_job ? l2->config->pbi2L2_delay : 0);
        counter_set(job_counter(ci->job), 0);
        if (when > tsim_now()) job_schedule_at(ci->job, when);
    }
}

} // namespace

void L2Cache_cancel_inject(L2CSlice *slice, CacheQEntry *ci)
{
    end_reservation(slice, ci);
}

// The line went to another unit, so a copy here is dropped. This comes before the reservation
// ends, as that clears ci->line.
void L2Cache_ack_inject(L2Cache *l2, L2CSlice *slice, CacheQEntry *ci)
{
    if (ci->line && ci->line->state >= CSTATE_Ig) L2Cache_invalidate(l2, ci->line, 0);
    end_reservation(slice, ci);
}

void L2Cache_confirm_inject(L2CSlice *slice, CacheQEntry *ci, BusTrans *trans)
{
    L2Cache *l2 = slice->l2;
    // 1. The victim.
    CacheLine *victim = ci->line;
    if (victim) {
        if (victim->state >= CSTATE_Ig) L2Cache_invalidate(l2, victim, 0);
    } else if (CacheLine *copy = Cache_search_tag(slice->array, ci->pa, ci->pa)) {
        if (copy->busy & L2LINE_QUEUED) sim_panic("L2_inject: hit a weird corner case.");
        if (copy->state >= CSTATE_Ig) L2Cache_invalidate(l2, copy, 0);
        // The existing frame is reused, so one address never occupies two frames of the set.
        victim = copy;
    } else {
        // May take simulated time: it tries again each cycle until a victim can be had.
        while (!(victim = L2Cache_choose_victim(l2, slice, nullptr, ci->pa)))
            delay(cycle_of(l2));
        // 2. Its castout on the spare entry, or its end here.
        if (L2Cache_do_castout(l2, victim)) {
            CacheQEntry *co = ci->link;
            // The castout now owns the spare entry; clearing the link keeps the code below from
            // freeing it while it is in use.
            ci->link = nullptr;
            L2Cache_start_co(slice, victim, nullptr, 0, co);
        } else if (victim->state >= CSTATE_Ig) {
            L2Cache_invalidate(l2, victim, 0);
        }
    }
    if (ci->link) {
        Cache_q_free(slice->coq, ci->link);
        ci->link = nullptr;
    }
    // 3.
    victim->busy |= L2LINE_REFILL | L2LINE_QUEUED;
    ci->line = victim;
    ci->breq = trans->breq;
    ci->resp = trans->cresp;
    // 4. The data may be here already.
    trans->flags |= L2BT_CRESP_SEEN;
    // Data and combined response may arrive in either order. Each side sets its own flag and then
    // tests the other's, so whichever comes second starts the machine; L2Cache_start_inject is the
    // counterpart.
    if (trans->flags & L2BT_DATA_SEEN) run_inject(l2, ci, ci->job != nullptr);
}

int L2Cache_start_inject(L2Cache *l2, BusTrans *trans)
{
    L2CSlice *slice = L2Cache_slice_of(l2, trans->addr);
    CacheQEntry *ci = Cache_q_search_by_btrans(slice->ciq, trans);
    if (!ci) return 0;
    // The bytes are copied into the entry on arrival, because run_inject detaches the transaction
    // before the machine installs the line.
    if (!l2cache_dataless && ci->data && trans->data)
        memcpy(ci->data, trans->data, trans->size < l2->line_size ? trans->size : l2->line_size);
    trans->flags |= L2BT_DATA_SEEN;
    if (trans->flags & L2BT_CRESP_SEEN) run_inject(l2, ci, ci->job != nullptr);
    return 1;
}

// Job body of an inject entry: books the writes, installs the line, updates the statistics and
// unlocks the set and the line, then parks until the entry is used again.
void L2Cache_ci_machine(CacheQEntry *ci)
{
    auto *slice = static_cast<L2CSlice *>(ci->owner);
    L2Cache *l2 = slice->l2;
    counter_s *wake = job_counter(tsim_active_job);
    for (;;) {
        uint64_t start = tsim_now();
        CacheCore *array = slice->array;
        const CacheCoreConfig *cc = array->config;
        // 1. The directory and data writes.
        L2Cache_book_dir_write(array, ci->pa);
        L2Cache_data_write(l2, array, ci, ci->line, ci->pa);
        // 2-3. The line is installed.
        CacheLine *line = ci->line;
        // The frame must have been emptied by now, either by invalidation or by the victim's
        // castout; installing over a live line would lose it.
        if (line->state != CSTATE_I)
            sim_panic("L2-%d: co caught up by CI, state=%s.", (int)l2->index,
                      ID2Name(clineStateName, line->state));
        line->state = ci->state;
        line->tag = ci->pa >> cc->tag_shift;
        line->line_ea = ci->pa;
        if (!l2cache_dataless && line->data && ci->data) memcpy(line->data, ci->data, l2->line_size);
        // 4.
        uint64_t latency = tsim_now() - start;
        if (ci->breq == BREQ_CASTOUT) {
            if (ci->state < CSTATE_COUNT) l2->stats.castouts_accepted[ci->state]++;
            l2->stats.castouts_accepted_latency += latency;
            l2->stats.snarf_taken++;
            // Marks the line as snarfed, which the snoop machine tests when it supplies the line
            // to another agent.
            line->busy |= L2LINE_CO_SNOOPED | L2LINE_CO_LOCAL;
        } else {
            if (ci->breq == BREQ_PREF_INJECT) {
                l2->stats.pinject_accepts++;
                l2->stats.pinject_delay += latency;
            } else if (ci->breq == BREQ_KILL_INJECT) {
                l2->stats.kinject_accepts++;
                l2->stats.kinject_delay += latency;
            }
            // Other injections clear these marks, which could be left over from an earlier line in
            // the same frame.
            line->busy &= (uint8_t) ~(L2LINE_CO_SNOOPED | L2LINE_CO_LOCAL);
        }
        // 5.
        Cache_set_of(array, ci->pa)->miss_pending = 0;
        // The locks come off only after tag, state and data are in place, so a snoop cannot act on
        // a half-installed line.
        line->busy &= (uint8_t) ~(L2LINE_REFILL | L2LINE_QUEUED);
        ci->line = nullptr;
        l2->stats.put_requests++;
        l2->stats.put_latency += tsim_now() - ci->scyc;
        Cache_q_free(slice->ciq, ci);
        counter_stop(wake);
    }
}
