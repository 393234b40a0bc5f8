// The hub bus's address and response phases: internal commands (issued by the hub's own agents)
// snooped on the hub and forwarded to the chips through the PBe agents, combined over every bus
// record with the retry decision; external commands (brought by a PBe) snooped and answered back
// to that PBe; the final combined response of external commands; the early decision.
#include <cstdio>

#include "fabric/bus_combine.h"
#include "fabric/bus_stats.h"
#include "fabric/fabric_util.h"
#include "fabric/hub/hub.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/port.h"
#include "runtime/message.h"

namespace
{

using fabric::delay;
using fabric::delay_to;
using fabric::wait_zero;

// The snoop counter lent to one command in its snoop phase (created on first use). Commands
// leave their snoop phase in any order, so a counter is taken free and stays taken until its own
// command returns it; the depth counts the counters out.
BusAcCntrs *take_snoop_counter(HBusModel *h)
{
    BusAC *ac = h->base.ac;
    uint32_t cap = h->config->max_in_reqs + h->config->max_ex_reqs;
    uint32_t d = 0;
    // Takes the lowest free slot. The depth cannot serve as the index: with slots 0 to 2 lent and
    // slot 0 returned, it is 2 while slot 2 is still in use.
    while (d < cap && ac->cntrs[d].busy)
        d++;
    BusAcCntrs *slot = &ac->cntrs[d]; // the stack holds one spare entry
    if (!slot->snoop) {
        char name[32];
        std::snprintf(name, sizeof name, "ac-snoop-%u", d);
        slot->snoop = counter_new(h->base.tsim, name);
    }
    slot->busy = 1;
    ac->depth++;
    // The counter is reused from loan to loan, so it is set to 0 before the new command's snoops
    // count on it.
    counter_set(slot->snoop, 0);
    return slot;
}

// Call only once the snoops are done, since the next command resets the counter. The counter
// object stays in the slot for reuse.
void put_snoop_counter(HBusModel *h, BusAcCntrs *slot)
{
    slot->busy = 0;
    if (h->base.ac->depth) h->base.ac->depth--;
}

uint32_t snoop_bus_of(const HBusModel *h, const BusTrans *trans)
{
    return (uint32_t)(trans->addr >> h->config->log2_line) & h->config->snoop_bus_mask;
}

// Waits for the command's slot on its snoop bus, then until the snoopers see it; returns the
// start tick rounded up to a bus cycle.
uint64_t reflect(HBusModel *h, BusTrans *trans, uint32_t s, uint64_t enqueue)
{
    const HBusConfig *c = h->config;
    uint64_t cycle = c->cycle ? c->cycle : 1;
    uint64_t aligned = (trans->start + cycle - 1) / cycle * cycle;
    delay_to(aligned + enqueue);
    // Books the slot before sleeping, so that a command arriving meanwhile queues behind it. At
    // tick 100 with the bus taken until 106 and 4 ticks on the wire, this command holds it until
    // 110, and the next one starts from there.
    uint64_t &busy = h->base.snoop_slot[s];
    busy = (busy > tsim_now() ? busy : tsim_now()) + c->reflect_wire_cycles;
    delay_to(busy + c->ac_reflect_cycles);
    return aligned;
}

// Sends the command to every snooper, the issuer included if it is one. All of them share
// `counter`, which the caller waits on afterwards.
void snoop_hub(HBusModel *h, BusTrans *trans, counter_s *counter)
{
    for (uint32_t i = 0; i < h->base.snoop_front; i++)
        port_send_ptr(&h->base.snoop_list[i]->snoop_port->port, counter, trans);
}

BusAgent *pbe(HBusModel *h, uint32_t i)
{
    return h->base.agents_of_kind[HBUS_AGENT_PBE] + i;
}

// The records belong to the transaction, whose issuing bus fixed their number. If that is too
// small to include the hub, this stops instead of reading past the end.
BusTransBus *hub_record(HBusModel *h, BusTrans *trans)
{
    if ((uint32_t)h->base.number >= trans->bus->buses_hub)
        sim_panic("HBus: a transaction of bus %d carries no record of the hub bus.", (int)trans->bus->number);
    return &trans->rec[h->base.number];
}

// Snoops the hub and the chips at the same time, combines once both have answered, then
// distributes the result. The snoop gate is held from before the snoop until the response is
// decided.
void internal_command(HBusModel *h, BusTrans *trans)
{
    const HBusConfig *c = h->config;
    BusModel *bus = &h->base;
    uint32_t s = snoop_bus_of(h, trans);
    gate_enter(bus->snoop_gate[s]);
    BusAcCntrs *lent = take_snoop_counter(h);
    counter_s *snoop = lent->snoop;
    if (trans->breq < BREQ_COUNT) bus->bus_stats->req[trans->breq][BUS_STAT_REQUESTS]++;
    // Clears what an earlier attempt may have left, above all an early-data flag, which would keep
    // the new responses from being combined. A winner of -1 means none yet.
    trans->resp_flags = 0;
    BusTransBus *rec = hub_record(h, trans);
    rec->flags = 0;
    rec->winner = -1;
    uint64_t aligned = reflect(h, trans, s, c->int_enqueue_cycles);

    snoop_hub(h, trans, snoop);
    uint32_t pbes = bus->registered[HBUS_AGENT_PBE];
    uint32_t first = 0, count = pbes;
    // A targeted command goes to the one PBe serving the target's group of chips, others to every
    // PBe. With a shift of 1, chip 5 belongs to PBe 2.
    if (trans->flags & HBUS_TRANS_TARGETED) {
        first = HBus_target(trans) >> c->chip_group_shift;
        if (first >= pbes)
            sim_panic("HBus: no PBe serves chip %d (%d registered).", (int)HBus_target(trans), (int)pbes);
        count = 1;
    }
    // Set before the sends, so that an answer coming back at once is not overwritten. With no PBe
    // the count is 0 and the wait below ends immediately.
    counter_set(trans->cresp_counter, (int)count);
    for (uint32_t i = first; i < first + count; i++)
        port_send_ptr(&pbe(h, i)->snoop_port->port, nullptr, trans);

    wait_zero(snoop);
    delay(c->ac_combine_cycles);
    HBus_collect_local(h, trans);
    // Tested before the wait: the global response delay is charged only if the chips' answers were
    // still outstanding when the hub's own were combined.
    bool waited = counter_get(trans->cresp_counter) != 0;
    wait_zero(trans->cresp_counter);
    if (waited) delay(c->global_cresp_cycles);
    HBus_combine(h, trans);

    gate_leave(bus->snoop_gate[s]);
    if (trans->breq < BREQ_COUNT) bus->bus_stats->req[trans->breq][BUS_STAT_SNOOP] += tsim_now() - aligned;
    delay(c->cresp_reflect_cycles);
    // The other snoopers get the response first and the issuer last.
    BusAgent *source = nullptr;
    for (uint32_t i = 0; i < bus->snoop_front; i++) {
        BusAgent *a = bus->snoop_list[i];
        if (a->number == trans->agent)
            source = a;
        else
            port_send_ptr(&a->cresp_port->port, nullptr, trans);
    }
    // An issuer with neither a snoop nor a response function is not among the snoopers, so it is
    // looked up by its number.
    if (!source && trans->agent < h->capacity && bus->agent_array[trans->agent].registered)
        source = &bus->agent_array[trans->agent];
    if (source) port_send_ptr(&source->cresp_port->port, nullptr, trans);

    // The hub's number equals the count of chips, so this adds one reference per chip, for example
    // 4 with chips 0 to 3. It comes before the PBes get the response, so that an early release
    // cannot use up the last reference.
    trans->refs = (uint8_t)(trans->refs + bus->number);
    counter_set(trans->done_counter, 0);
    for (uint32_t i = first; i < first + count; i++)
        port_send_ptr(&pbe(h, i)->cresp_port->port, trans->done_counter, trans);
    put_snoop_counter(h, lent);
}

// The hub is only one of the buses snooping this command. It gathers its own agents' answers and
// returns them to the PBe, without making the combined decision here.
void external_command(HBusModel *h, BusTrans *trans)
{
    const HBusConfig *c = h->config;
    BusModel *bus = &h->base;
    bus->bus_stats->external_requests++;
    delay(c->extra_wlink_cycles);
    uint32_t s = snoop_bus_of(h, trans);
    gate_enter(bus->snoop_gate[s]);
    reflect(h, trans, s, c->ext_enqueue_cycles);
    BusAcCntrs *lent = take_snoop_counter(h);
    counter_s *snoop = lent->snoop;
    BusTransBus *rec = hub_record(h, trans);
    rec->flags = 0;
    rec->winner = -1;
    delay(c->cresp_reflect_cycles);
    snoop_hub(h, trans, snoop);
    wait_zero(snoop);
    delay(c->extra_wlink_cycles + c->ac_combine_cycles);
    HBus_collect_local(h, trans);
    // Number of the hub agent the command came in through. It must be registered, as the answer
    // goes back through its response port.
    uint32_t entry = rec->arrival_port;
    if (entry >= h->capacity || !bus->agent_array[entry].registered)
        sim_panic("HBus: external %s/0x%016lX names no entry agent (%d).", ID2Name(breqName, trans->breq),
                  (unsigned long)trans->addr, (int)entry);
    port_send_ptr(&bus->agent_array[entry].cresp_port->port, nullptr, trans);
    put_snoop_counter(h, lent);
    gate_leave(bus->snoop_gate[s]);
}

} // namespace

// Reduces the hub agents' response slots to one combined response and a winner in the hub's
// record. After an early decision only the flags are taken over, so that late answers cannot
// replace the response already given.
void HBus_collect_local(HBusModel *h, BusTrans *trans)
{
    BusModel *bus = &h->base;
    BusTransBus *rec = hub_record(h, trans);
    BusCombineRecord r{rec->slots, h->capacity, rec->combined, rec->winner, rec->flags};
    BusCombineState state{0, 0, 0, bus->bus_stats->agent_retries};
    BusRespVocab vocab = Bus_resp_vocab(bus);
    bool decided = (trans->resp_flags & BUS_REC_EARLY_DATA) != 0;
    Bus_combine_local(&r, decided, &vocab, &state);
    rec->flags = r.flags;
    if (!decided) {
        rec->combined = r.combined;
        rec->winner = r.winner;
    }
}

void HBus_combine(HBusModel *h, BusTrans *trans)
{
    BusModel *bus = &h->base;
    // Limited to the records both buses know of, so that no record outside the transaction is
    // read.
    uint32_t records = bus->buses_hub < trans->bus->buses_hub ? bus->buses_hub : trans->bus->buses_hub;
    uint16_t flags = 0;
    for (uint32_t b = 0; b < records; b++)
        flags |= trans->rec[b].flags;
    // The response and data source were already announced, so only the flags are added.
    if (trans->resp_flags & BUS_REC_EARLY_DATA) {
        trans->resp_flags |= flags;
        return;
    }
    BusRespVocab vocab = Bus_resp_vocab(bus);
    auto attrib = [&vocab](uint32_t r) { return vocab.attrib && r < vocab.count ? vocab.attrib[r] : 0; };
    // Two separate maxima: the strongest response overall becomes the combined response, while the
    // data source is the best one that may supply data. If bus 0 answers 9, marked as no source,
    // and bus 1 answers 5, the result is response 9 with data from bus 1.
    uint32_t strongest = RESP_NULL, best = RESP_NULL;
    int16_t winning = -1;
    for (uint32_t b = 0; b < records; b++) {
        const BusTransBus *rec = &trans->rec[b];
        if (rec->combined > strongest) strongest = rec->combined;
        uint32_t candidate = rec->winner >= 0 ? rec->slots[rec->winner] : rec->combined;
        // The strict comparison leaves a tie with the lower bus number.
        if (!(attrib(candidate) & RESP_ATTR_NOT_SOURCE) && candidate > best) {
            best = candidate;
            winning = (int16_t)b;
        }
    }
    trans->resp_flags = flags;
    trans->cresp = (uint16_t)strongest;
    trans->retry = (uint16_t)Bus_retry_rules(flags, strongest, trans->breq, &vocab);
    if (trans->retry) {
        if (trans->breq < BREQ_COUNT) bus->bus_stats->req[trans->breq][BUS_STAT_RETRIES]++;
        // A retried command moves no data, so it has no source.
        trans->ds_bus = -1;
        return;
    }
    trans->ds_bus = winning;
    if (strongest == RESP_INVALID)
        sim_warning(2, "2: HBus: INVALID resp for %s/0x%016lX by %d", ID2Name(breqName, trans->breq),
                    (unsigned long)trans->addr, (int)winning);
}

void HBus_cmd_iport_func(port_s *port, void *payload)
{
    HBusModel *h = HBus_of(reinterpret_cast<BusBusPort *>(port)->bus);
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    if (trans->flags & HBUS_TRANS_HUB)
        internal_command(h, trans);
    else
        external_command(h, trans);
}

// Passes the final response of a chip's command to the hub's snoopers. The reference is released
// only after all have finished, and the transaction must not be touched after that.
void HBus_cresp_iport_func(port_s *port, void *payload)
{
    HBusModel *h = HBus_of(reinterpret_cast<BusBusPort *>(port)->bus);
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    delay(h->config->cresp_reflect_cycles);
    for (uint32_t i = 0; i < h->base.snoop_front; i++)
        port_send_ptr(&h->base.snoop_list[i]->cresp_port->port, trans->done_counter, trans);
    wait_zero(trans->done_counter);
    Bus_release_trans(trans);
}

// Fixes the response before the snoop phase is over. The early-data flag makes the later combining
// steps keep it. internal_command clears that flag when it starts, so a call made before then
// would be lost.
void HBus_set_ed_resp(HBusModel *h, BusTrans *trans, uint32_t agent, uint32_t resp)
{
    BusTransBus *rec = hub_record(h, trans);
    rec->combined = resp;
    rec->winner = (int16_t)agent;
    rec->flags |= BUS_REC_EARLY_DATA;
    trans->cresp = (uint16_t)resp;
    trans->ds_bus = 0;
    trans->retry = 0;
    trans->resp_flags |= BUS_REC_EARLY_DATA;
}
