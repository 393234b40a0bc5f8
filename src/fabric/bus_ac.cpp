// The address phase through the address/command network ("ac" 1): reflections spaced by the
// reflection gap, the address conflict table that serialises transactions to one line, local
// combination on each chip and global combination over the chips, and the external path on which
// remote chips wait for the global combined response. Also the older two-stage services, kept
// callable.
#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/fabric_util.h"
#include "fabric/bus_stats.h"
#include "fabric/bus_trace.h"
#include "fabric/hooks/cache_globals.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/port.h"
#include "processor/records/generic_machine.h"
#include "runtime/message.h"

#include <cstdio>

namespace
{

using fabric::delay;
using fabric::wait_zero;

// A tick already reached returns at once, so callers may pass a time computed before another wait
// overtook it.
void wait_until(uint64_t tick)
{
    if (tick > tsim_now()) current_delay_to_tick(tick);
}

// A response beyond the table, or a bus without one, yields 0: no attribute bit is set, so the
// callers do not rule it out as a data source.
uint8_t attrib_of(const BusModel *bus, uint32_t resp)
{
    return bus->resp_attrib && resp < 34 ? bus->resp_attrib[resp] : 0;
}

// The mask works only for a block size that is a power of two. With 128, address 0x12F4 becomes
// 0x1280, and two addresses conflict when these results are equal.
uint64_t line_of(const BusModel *bus, uint64_t address)
{
    uint64_t line =
        bus->machine && bus->machine->coherence_block_size ? bus->machine->coherence_block_size : 128;
    return address & ~(line - 1);
}

// A free pair of counters, created on first use. Transactions may finish in any order, so a pair
// stays taken until its own transaction puts it back (a plain depth stack would hand a pair still
// in use to the next transaction).
BusAcCntrs *take_counters(BusModel *bus)
{
    BusAC *ac = bus->ac;
    ST_OCCUPANCY &o = bus->bus_stats->occupancy;
    int32_t depth = (int32_t)ac->depth;
    // The occupancy is sampled before this caller is counted, so a transaction that finds the
    // network idle records 0. The first sample seeds both maximum and minimum.
    o.samples++;
    o.sum += ac->depth;
    if (o.samples == 1 || depth > o.maximum) o.maximum = depth;
    if (o.samples == 1 || depth < o.minimum) o.minimum = depth;
    uint32_t cap = bus->config->paam_size + bus->config->max_ex_reqs;
    uint32_t d = 0;
    while (d < cap && ac->cntrs[d].busy)
        d++;
    BusAcCntrs *slot = &ac->cntrs[d];
    char name[32];
    if (!slot->snoop) {
        std::snprintf(name, sizeof name, "ac-snoop-%u", d);
        slot->snoop = counter_new(bus->tsim, name);
    }
    if (!slot->conflict) {
        std::snprintf(name, sizeof name, "ac-paam-%u", d);
        slot->conflict = counter_new(bus->tsim, name);
    }
    // The counters are kept from use to use, so both start again from zero for each new owner.
    counter_set(slot->snoop, 0);
    counter_set(slot->conflict, 0);
    slot->busy = 1;
    ac->depth++;
    return slot;
}

void put_counters(BusModel *bus, BusAcCntrs *slot)
{
    slot->busy = 0;
    if (bus->ac->depth) bus->ac->depth--;
}

// Only sends: each message is tied to the counter, and the caller must wait for that counter to
// reach zero before it combines the agents' answers.
void snoop_chip(BusModel *bus, BusTrans *trans, counter_s *counter)
{
    for (uint32_t i = 0; i < bus->snoop_front; i++)
        port_send_ptr(&bus->snoop_list[i]->snoop_port->port, counter, trans);
}

BusAgent *first_sport(BusModel *bus)
{
    return bus->registered[BUS_AGENT_SPORT] ? bus->agents_of_kind[BUS_AGENT_SPORT] : nullptr;
}

// Reflection: spaced by the gap from the last one, then the wire.
void reflect(BusModel *bus)
{
    const BusConfig *c = bus->config;
    BusAC *ac = bus->ac;
    // With the last reflection ending at 100, a gap of 4, 2 reflect cycles and 3 wire cycles, a
    // caller at 101 starts at 104, books 106 as the new end and resumes at 109. The end is booked
    // before the wait so that a job running meanwhile queues behind it.
    uint64_t after = ac->last_reflect_end + c->ac_reflect_gap;
    uint64_t R = tsim_now() > after ? tsim_now() : after;
    ac->last_reflect_end = R + c->ac_reflect_cycles;
    wait_until(ac->last_reflect_end + c->reflect_wire_cycles);
}

// Must run before the conflict table is entered, which links and waits through the conflict
// counter stored here. Setting the winner to -1 also makes the record count in the global step,
// which skips records marked -2.
void begin(BusModel *bus, BusTrans *trans, BusAcCntrs *counters)
{
    BusTransBus *rec = &trans->rec[bus->number];
    rec->winner = -1;
    rec->flags = 0;
    rec->combined = RESP_NULL;
    rec->conflict_counter = counters->conflict;
}

// The source chip's side: it orders the request against others to the line, snoops its own agents,
// collects the other chips' answers through cresp_counter, decides the global response and then
// lets the remote chips go on through done_counter.
void process_internal(BusModel *bus, BusTrans *trans)
{
    const BusConfig *c = bus->config;
    BusAC *ac = bus->ac;
    uint64_t cycle = bus->cycle ? bus->cycle : 1;
    // Rounds the start up to a bus cycle: with a cycle of 8, a start of 17 gives 24. The job
    // itself also moves to a cycle edge, and the later of the two is the arrival that the
    // statistics measure from.
    uint64_t aligned = (trans->start + cycle - 1) / cycle * cycle;
    if (tsim_now() % cycle) wait_until((tsim_now() / cycle + 1) * cycle);
    uint64_t arrival = tsim_now() > aligned ? tsim_now() : aligned;
    wait_until(arrival + c->int_enqueue_cycles);
    TRACE_BUS_AC_START(trans);
    BusAcCntrs *counters = take_counters(bus);
    trans->resp_flags = 0;
    begin(bus, trans, counters);
    // The result can be ignored because entry is refused only to transactions of another bus; one
    // of this bus waits for its turn instead.
    Bus_ac_paam_enter(bus, ac, trans);
    delay(c->ac_processing_cycles);
    uint64_t after = ac->last_reflect_end + c->ac_reflect_gap;
    uint64_t R = tsim_now() > after ? tsim_now() : after;
    if (trans->breq < BREQ_COUNT) {
        bus->bus_stats->req[trans->breq][BUS_STAT_REQUESTS]++;
        // The wait covers everything from arrival to the start of the reflection: enqueueing, an
        // earlier transaction to the same line, processing and the reflection gap.
        bus->bus_stats->req[trans->breq][BUS_STAT_WAIT] += R - arrival;
    }
    ac->last_reflect_end = R + c->ac_reflect_cycles;
    wait_until(ac->last_reflect_end + c->reflect_wire_cycles);
    TRACE_BUS_AC_REFLECT(trans);

    BusAgent *port = first_sport(bus);
    uint32_t P = bus->registered[BUS_AGENT_SPORT];
    // Both counters are set before the port hears of the transaction, since an answer may count
    // cresp_counter down and a remote chip may wait on done_counter from then on.
    counter_set(trans->cresp_counter, (int)P);
    counter_set(trans->done_counter, 1);
    snoop_chip(bus, trans, counters->snoop);
    if (port) port_send_ptr(&port->snoop_port->port, nullptr, trans);
    wait_zero(counters->snoop);
    delay(c->ac_combine_cycles);
    Bus_ac_combine_local_responses(bus, trans);
    if (port) {
        wait_zero(trans->cresp_counter);
        delay(c->global_cresp_cycles);
    }
    // One record per SMP port plus the chip's own: 3 ports give 4 records, no port gives 1.
    Bus_ac_combine_global_responses(bus, trans, P + 1);
    delay(c->cresp_reflect_cycles);
    // Releases the remote chips, which wait in process_external with their line still held until
    // the global response is set.
    counter_set(trans->done_counter, 0);
    if (P) current_nice();
    if (trans->breq < BREQ_COUNT) bus->bus_stats->req[trans->breq][BUS_STAT_SNOOP] += tsim_now() - arrival;

    BusAgent *requester = nullptr;
    for (uint32_t i = 0; i < bus->snoop_front; i++) {
        BusAgent *a = bus->snoop_list[i];
        // The requester is only remembered here, so that its combined response goes out after all
        // the others.
        if (a->number == trans->agent)
            requester = a;
        else
            port_send_ptr(&a->cresp_port->port, nullptr, trans);
    }
    // Leave before the requester hears: it may release the transaction at once.
    Bus_ac_paam_leave(bus, ac, trans);
    // Leaving may still signal the next transaction through a conflict counter, so the pair
    // becomes available only afterwards.
    put_counters(bus, counters);
    // A requester that is not among the snooped agents is found by its agent number instead.
    if (!requester && trans->agent < bus->agents) requester = &bus->agent_array[trans->agent];
    if (requester) port_send_ptr(&requester->cresp_port->port, nullptr, trans);
}

// The remote chip's side: it snoops its agents, returns the local result through the SMP port,
// then keeps its table entry until the source chip has the global response.
void process_external(BusModel *bus, BusTrans *trans)
{
    const BusConfig *c = bus->config;
    BusAC *ac = bus->ac;
    bus->bus_stats->external_requests++;
    delay(c->ext_enqueue_cycles);
    BusAcCntrs *counters = take_counters(bus);
    begin(bus, trans, counters);
    BusAgent *port = first_sport(bus);
    if (!Bus_ac_paam_enter(bus, ac, trans)) {
        put_counters(bus, counters);
        bus->bus_stats->cancels++;
        // A refused entry answers without snooping. The global step treats this value as a retry
        // of the whole request.
        trans->rec[bus->number].combined = RESP_RTY_OTHER;
        if (port) port_send_ptr(&port->cresp_port->port, nullptr, trans);
        return;
    }
    reflect(bus);
    snoop_chip(bus, trans, counters->snoop);
    wait_zero(counters->snoop);
    delay(c->ac_combine_cycles);
    Bus_ac_combine_local_responses(bus, trans);
    if (port) port_send_ptr(&port->cresp_port->port, nullptr, trans);
    wait_zero(trans->done_counter);
    // The agents are sent the global response before the line is given up, so a waiting
    // transaction to that line starts only after these messages are sent.
    for (uint32_t i = 0; i < bus->snoop_front; i++)
        port_send_ptr(&bus->snoop_list[i]->cresp_port->port, nullptr, trans);
    Bus_ac_paam_leave(bus, ac, trans);
    put_counters(bus, counters);
}

} // namespace

void Bus_ac_iport_func(port_s *port, void *payload)
{
    BusModel *bus = reinterpret_cast<BusBusPort *>(port)->bus;
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    TRACE_BUS_TRANS(trans, "AC_iport");
    if (trans->bus == bus)
        process_internal(bus, trans);
    else
        process_external(bus, trans);
}

// Transactions to one line form a chain through conflict_next, and each waits on its predecessor's
// conflict counter. Only the head stands in the table. Without a table, entry succeeds at once
// with slot -1.
int Bus_ac_paam_enter(BusModel *bus, BusAC *ac, BusTrans *trans)
{
    uint32_t n = (uint32_t)bus->number;
    BusTransBus *rec = &trans->rec[n];
    rec->conflict_next = nullptr;
    rec->conflict_slot = -1;
    uint32_t size = bus->config->paam_size;
    if (!ac->paam) return 1;
    if (trans->breq < BREQ_SYNC) {
        uint64_t line = line_of(bus, trans->addr);
        for (uint32_t i = 0; i < size; i++) {
            BusTrans *r = ac->paam[i];
            if (!r || line_of(bus, r->addr) != line) continue;
            bus->bus_stats->req[trans->breq][BUS_STAT_CONFLICTS]++;
            BusTrans *q = r;
            if (trans->bus == bus) {
                // A transaction of this bus queues at the very end of the chain.
                while (q->rec[n].conflict_next)
                    q = q->rec[n].conflict_next;
            } else {
                // A remote transaction is refused rather than queued when the head is one of these
                // writes, or a flush or kill type while the newcomer's request number is below
                // BREQ_PREF_INJECT.
                uint16_t held = r->breq;
                bool write = held == BREQ_WR_KILL || held == BREQ_WR_CLEAN || held == BREQ_CASTOUT;
                bool flush = held >= BREQ_WR_FLUSH && held <= BREQ_KILL && trans->breq < BREQ_PREF_INJECT;
                if (write || flush) return 0;
                while (q->bus != bus && q->rec[n].conflict_next)
                    q = q->rec[n].conflict_next;
                // The newcomer goes in right after q, ahead of any successor already waiting on
                // q's counter, so the two swap counters. With A followed by B, inserting X gives X
                // the counter B waits on and gives A that of X: A leaving wakes X, and X leaving
                // wakes B.
                counter_s *mine = rec->conflict_counter;
                rec->conflict_counter = q->rec[n].conflict_counter;
                q->rec[n].conflict_counter = mine;
                rec->conflict_next = q->rec[n].conflict_next;
            }
            q->rec[n].conflict_next = trans;
            rec->conflict_slot = (int32_t)i;
            // Raised before the wait, so the wait blocks until the predecessor lowers it on
            // leaving. By then the predecessor has passed the table entry on.
            counter_up(q->rec[n].conflict_counter);
            wait_zero(q->rec[n].conflict_counter);
            return 1;
        }
    }
    // A transaction that finds no free entry proceeds with slot -1, and leaving then has nothing
    // to free.
    if (ac->paam_used < size && ac->paam_free_top) {
        uint32_t i = ac->paam_free[--ac->paam_free_top];
        ac->paam[i] = trans;
        ac->paam_used++;
        rec->conflict_slot = (int32_t)i;
    }
    return 1;
}

void Bus_ac_paam_leave(BusModel *bus, BusAC *ac, BusTrans *trans)
{
    BusTransBus *rec = &trans->rec[bus->number];
    int32_t i = rec->conflict_slot;
    uint32_t size = bus->config->paam_size;
    // Cleared first, so that a second call finds neither slot nor successor and changes nothing.
    rec->conflict_slot = -1;
    if (BusTrans *next = rec->conflict_next) {
        rec->conflict_next = nullptr;
        // With a successor the entry changes hands instead of being freed, so paam_used stays as
        // it is. The table is updated before the counter drops, because the successor must be the
        // holder by the time it leaves.
        if (i >= 0 && (uint32_t)i >= size)
            sim_warning(3, "Table_Set(): idx out of bound.");
        else if (i >= 0 && ac->paam)
            ac->paam[i] = next;
        counter_down(rec->conflict_counter);
        return;
    }
    if (i < 0 || !ac->paam) return;
    if ((uint32_t)i >= size) {
        sim_warning(3, "Table_Release(): idx out of bound.");
        return;
    }
    if (!ac->paam[i]) {
        sim_warning(3, "Table_Release(): removing empty entry.");
        return;
    }
    // Only the holder of the entry frees it; a transaction further down a chain holds none.
    if (ac->paam[i] != trans) return;
    // Mirrors the entry: the use count falls as the free stack grows by one number.
    ac->paam[i] = nullptr;
    ac->paam_used--;
    ac->paam_free[ac->paam_free_top++] = (uint32_t)i;
}

void Bus_ac_combine_local_responses(BusModel *bus, BusTrans *trans)
{
    BusTransBus *rec = &trans->rec[bus->number];
    if (bus->snoop_front == 0) {
        rec->combined = RESP_NULL;
        rec->winner = -1;
        return;
    }
    // Retry answers never become the combined response; their bits stay in the record's flags
    // so that the global step can still retry the request.
    Bus_combine_local_record(bus, trans, false);
}

// Two results are kept apart: the highest combined response, and the bus with the highest response
// that may supply data. They can come from different chips.
void Bus_ac_combine_global_responses(BusModel *bus, BusTrans *trans, uint32_t k)
{
    uint32_t n = (uint32_t)bus->number;
    if (k > bus->buses_hub) k = bus->buses_hub;
    if (k == 0) k = 1;
    auto value = [&](const BusTransBus *rec) {
        return rec->winner >= 0 ? rec->slots[rec->winner] : rec->combined;
    };
    uint32_t combined = RESP_NULL;
    int16_t winning = -1;
    bool retry = false;
    // A single record is read by the bus's own number; the loop below would read record 0, which
    // is wrong for any other chip.
    if (k == 1) {
        const BusTransBus *rec = &trans->rec[n];
        combined = rec->combined;
        uint32_t v = value(rec);
        winning = (attrib_of(bus, v) & RESP_ATTR_NOT_SOURCE) || v <= RESP_NULL ? -1 : (int16_t)n;
        // The mask takes the five retry bits only: flags of 0x20, early data alone, do not retry,
        // while 0x21 does.
        retry = rec->combined < RESP_RETRY_LIMIT || (rec->flags & 0x1F);
    } else {
        uint32_t best = RESP_NULL;
        for (uint32_t b = 0; b < k; b++) {
            const BusTransBus *rec = &trans->rec[b];
            if (rec->winner == -2) continue; // the chip took no part
            // A cancelled or retried record (a local response below 5, or retry answers) retries
            // the request: the maximum alone would hide it.
            if (rec->combined < RESP_RETRY_LIMIT || (rec->flags & 0x1F)) retry = true;
            if (rec->combined > combined) combined = rec->combined;
            uint32_t v = value(rec);
            // The strict comparison lets the lowest-numbered bus win a tie.
            if (!(attrib_of(bus, v) & RESP_ATTR_NOT_SOURCE) && v > best) {
                best = v;
                winning = (int16_t)b;
            }
        }
    }
    if (!retry && combined == RESP_INVALID && trans->breq == BREQ_DCLAIM) retry = true;
    if (retry) {
        trans->retry = 1;
        trans->cresp = RESP_RTY_OTHER;
        trans->ds_bus = -1;
        trans->ds_chip = -1;
        if (trans->breq < BREQ_COUNT) bus->bus_stats->req[trans->breq][BUS_STAT_RETRIES]++;
        return;
    }
    if (combined == RESP_INVALID)
        sim_warning(1, "1: Bus-%d-ac: INVALID resp for %s/0x%016lX by %d/%d", bus->number,
                    ID2Name(breqName, trans->breq), (unsigned long)trans->addr, (int)trans->bus->number,
                    (int)trans->agent);
    // With this setting a usable source on the requester's chip replaces a remote winner, or none,
    // even when its response ranks lower. The combined response is replaced too, so that it
    // matches the new source.
    if (bus->config->favor_local_resp && trans->breq <= BREQ_RWITM && winning != (int16_t)n) {
        const BusTransBus *own = &trans->rec[n];
        if (own->combined > RESP_RTY_OTHER && own->winner >= 0) {
            uint32_t v = own->slots[own->winner];
            if (!(attrib_of(bus, v) & RESP_ATTR_NOT_SOURCE) && v != RESP_LPC_ACK) {
                winning = (int16_t)n;
                combined = v;
            }
        }
    }
    trans->retry = 0;
    trans->cresp = (uint16_t)combined;
    trans->ds_bus = winning;
    trans->ds_chip = winning;
}

// The older two-stage arrangement: stage 0 runs the internal processing, stage 1 stands for the
// SMP side of it.
void Bus_ac0_iport_func(port_s *port, void *payload)
{
    BusModel *bus = reinterpret_cast<BusBusPort *>(port)->bus;
    process_internal(bus, *static_cast<BusTrans **>(payload));
}

void Bus_ac0_port_resp_func(port_s *, void *payload)
{
    // Each call takes one from the count that process_internal set to the number of SMP ports and
    // waits on.
    counter_down((*static_cast<BusTrans **>(payload))->cresp_counter);
}

void Bus_ac1_iport_func(port_s *port, void *payload)
{
    BusModel *bus = reinterpret_cast<BusBusPort *>(port)->bus;
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    delay(bus->config->ac_processing_cycles);
    if (BusAgent *p = first_sport(bus)) port_send_ptr(&p->snoop_port->port, nullptr, trans);
    // The service stays here until Bus_ac1_port_resp_func clears the counter.
    wait_zero(trans->done_counter);
}

// Like the external path, but without the conflict table and without waiting for the global
// response: the counters go back as soon as the local answers are combined.
void Bus_ac1_port_cmd_func(port_s *port, void *payload)
{
    BusModel *bus = reinterpret_cast<BusBusPort *>(port)->bus;
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    const BusConfig *c = bus->config;
    delay(c->ext_enqueue_cycles);
    reflect(bus);
    BusAcCntrs *counters = take_counters(bus);
    begin(bus, trans, counters);
    snoop_chip(bus, trans, counters->snoop);
    wait_zero(counters->snoop);
    delay(c->ac_combine_cycles);
    delay(c->global_cresp_cycles);
    Bus_ac_combine_local_responses(bus, trans);
    put_counters(bus, counters);
    if (BusAgent *p = first_sport(bus)) port_send_ptr(&p->cresp_port->port, nullptr, trans);
}

void Bus_ac_snoop_local_chip(BusModel *bus, BusTrans *trans)
{
    BusAcCntrs *counters = take_counters(bus);
    begin(bus, trans, counters);
    snoop_chip(bus, trans, counters->snoop);
    wait_zero(counters->snoop);
    Bus_ac_combine_local_responses(bus, trans);
    put_counters(bus, counters);
    // The record's winner is an agent, so it is turned into the number of the bus it sits on.
    const int16_t source = trans->rec[bus->number].winner >= 0 ? (int16_t)bus->number : (int16_t)-1;
    trans->ds_bus = source;
    trans->ds_chip = source;
}

void Bus_ac1_port_resp_func(port_s *port, void *payload)
{
    BusModel *bus = reinterpret_cast<BusBusPort *>(port)->bus;
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    for (uint32_t i = 0; i < bus->snoop_front; i++)
        port_send_ptr(&bus->snoop_list[i]->cresp_port->port, nullptr, trans);
    current_nice();
    counter_set(trans->done_counter, 0);
    // Comes last, since dropping the last holder returns the transaction to the pool and it must
    // not be touched after that.
    Bus_release_trans(trans);
}
