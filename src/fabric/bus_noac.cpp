// The address phase of a bus without an address/command network: reflection on a snoop bus,
// snoops on the chip and through the SMP ports, local and global combination, delivery of the
// combined response, early data, and the combined-response in-port of remote buses.
#include <cstdio>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/fabric_util.h"
#include "fabric/bus_data.h"
#include "fabric/bus_stats.h"
#include "fabric/bus_trace.h"
#include "fabric/hooks/cache_globals.h"
#include "fabric/memory_unit.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/port.h"
#include "runtime/message.h"

namespace
{

enum Scope { SCOPE_CHIP, SCOPE_NODE, SCOPE_SYSTEM };

using fabric::delay;
using fabric::wait_zero;

uint32_t snoop_bus_of(const BusModel *bus, const BusTrans *trans)
{
    return (uint32_t)((trans->addr >> bus->config->line_shift) & bus->config->snoop_bus_mask) & 1;
}

// The snoop counter at the current depth of the address/command stack.
counter_s *take_snoop_counter(BusModel *bus)
{
    BusAC *ac = bus->ac;
    uint32_t cap = bus->config->paam_size + bus->config->max_ex_reqs;
    uint32_t d = ac->depth < cap ? ac->depth : cap;
    BusAcCntrs *slot = &ac->cntrs[d];
    if (!slot->snoop) {
        char name[32];
        std::snprintf(name, sizeof name, "ac-snoop-%u", d);
        slot->snoop = counter_new(bus->tsim, name);
    }
    ac->depth++;
    return slot->snoop;
}

void put_snoop_counter(BusModel *bus)
{
    if (bus->ac->depth) bus->ac->depth--;
}

void send_ptr(port_s *port, counter_s *counter, BusTrans *trans)
{
    port_send_ptr(port, counter, trans);
}

// Snoops every snooped agent (the front of the snoop order list) with the counter.
void snoop_chip(BusModel *bus, BusTrans *trans, counter_s *counter)
{
    for (uint32_t i = 0; i < bus->snoop_front; i++)
        send_ptr(&bus->snoop_list[i]->snoop_port->port, counter, trans);
}

BusAgent *sport(BusModel *bus, uint32_t i)
{
    return bus->agents_of_kind[BUS_AGENT_SPORT] + i;
}

// The SMP ports through which a remote bus passes a system-scope request (and later its combined
// response) on to other nodes: with "hop_local_first", a bus of the source bus's node passes it
// to every port that leads to another node; otherwise a bus of another node that received it
// through a port from another node passes it to its first (forward count) ports. Sets the range
// [*first, *first + count) and returns the count; 0 when nothing is passed on.
uint32_t passing_on(const BusModel *bus, const BusTrans *trans, uint32_t *first)
{
    uint32_t ports = bus->registered[BUS_AGENT_SPORT];
    *first = 0;
    if (bus->nodes <= 1 || !ports || (trans->flags & (BUS_REQ_CHIP_SCOPE | BUS_REQ_NODE_SCOPE))) return 0;
    uint32_t own = bus->own_node_sports < ports ? bus->own_node_sports : ports;
    bool source_node = bus->node == trans->bus->node;
    if (bus->config->hop_local_first) {
        if (!source_node) return 0;
        *first = own;
        return ports - own;
    }
    const BusAgent *remote = bus->agents_of_kind[BUS_AGENT_SPORT] + own;
    if (source_node || own == ports || trans->rec[bus->number].arrival_port < remote->number) return 0;
    return bus->forward_sports < ports ? bus->forward_sports : ports;
}

Scope scope_of(const BusModel *bus, const BusTrans *trans)
{
    if ((trans->flags & BUS_REQ_CHIP_SCOPE) || bus->registered[BUS_AGENT_SPORT] == 0) return SCOPE_CHIP;
    if (bus->nodes > 1 && (trans->flags & BUS_REQ_NODE_SCOPE)) return SCOPE_NODE;
    return SCOPE_SYSTEM;
}

void combine_global(BusModel *bus, BusTrans *trans, Scope scope)
{
    uint32_t first = (uint32_t)bus->number, last = first;
    if (scope == SCOPE_NODE) {
        uint32_t b = bus->buses_per_node;
        first = (uint32_t)bus->number / b * b;
        last = first + b - 1;
    } else if (scope == SCOPE_SYSTEM) {
        first = 0;
        last = bus->buses_hub - 1;
    }
    BusCombineRecord records[BUS_MAX_BUSES];
    int16_t numbers[BUS_MAX_BUSES];
    uint32_t count = 0, source = 0;
    for (uint32_t b = first; b <= last && count < BUS_MAX_BUSES; b++) {
        BusTransBus *rec = &trans->rec[b];
        BusModel *other = busArray[b];
        uint32_t agents = other ? other->agents : bus->agents;
        records[count] = BusCombineRecord{rec->slots, agents, rec->combined, rec->winner, rec->flags};
        numbers[count] = (int16_t)b;
        if (b == (uint32_t)bus->number) source = count;
        count++;
    }
    BusRespVocab vocab = Bus_resp_vocab(bus);
    BusGlobalResult g;
    if (trans->resp_flags & BUS_RESP_EARLY_DATA) {
        g = Bus_combine_early(records, count, trans->cresp, trans->ds_bus);
        trans->resp_flags |= g.flags;
        return;
    }
    g = Bus_combine_global(records, numbers, count, source, trans->breq, bus->config->favor_local_resp != 0,
                           &vocab);
    trans->resp_flags |= g.flags;
    trans->cresp = (uint16_t)g.combined;
    trans->ds_bus = g.winning_bus;
    trans->retry = g.retry;
    trans->ds_chip = g.winning_bus >= 0 ? g.winning_bus : -1;
    if (g.retry_counted && trans->breq < BREQ_COUNT) bus->bus_stats->req[trans->breq][BUS_STAT_RETRIES]++;
    if (g.invalid_warning)
        sim_warning(2, "2: Bus-%d-ac: INVALID resp for %s/0x%016lX by %d/%d", bus->number,
                    ID2Name(breqName, trans->breq), (unsigned long)trans->addr, (int)bus->number,
                    (int)trans->agent);
}

void process_internal(BusModel *bus, BusTrans *trans)
{
    const BusConfig *c = bus->config;
    uint32_t s = snoop_bus_of(bus, trans);
    gate_enter(bus->snoop_gate[s]);
    counter_s *snoop = take_snoop_counter(bus);
    if (trans->breq < BREQ_COUNT) bus->bus_stats->req[trans->breq][BUS_STAT_REQUESTS]++;
    trans->resp_flags = 0;
    BusTransBus *rec = &trans->rec[bus->number];
    rec->flags = 0;
    rec->winner = -1;
    TRACE_BUS_AC_START(trans);

    SimCycle aligned = 0;
    SimCycle snoop_at =
        Bus_noac_snoop_tick(c, bus->cycle, trans->start, tsim_now(), &bus->snoop_slot[s], &aligned);
    if (snoop_at > tsim_now()) current_delay_to_tick(snoop_at);
    TRACE_BUS_AC_REFLECT(trans);

    counter_set(snoop, 0);
    snoop_chip(bus, trans, snoop);
    Scope scope = scope_of(bus, trans);
    uint32_t ports = 0;
    if (scope == SCOPE_SYSTEM)
        ports = bus->registered[BUS_AGENT_SPORT];
    else if (scope == SCOPE_NODE)
        ports = bus->own_node_sports;
    counter_set(trans->cresp_counter, (int)ports);
    for (uint32_t i = 0; i < ports; i++)
        send_ptr(&sport(bus, i)->snoop_port->port, nullptr, trans);

    wait_zero(snoop);
    TRACE_BUS_AC_SNPRESPS_ARRIVED(trans);
    delay(c->ac_combine_cycles);
    Bus_combine_local_record(bus, trans, true);
    wait_zero(trans->cresp_counter);
    delay(c->global_cresp_cycles);
    combine_global(bus, trans, scope);
    if (ports) TRACE_BUS_AC_CRESP(trans, trans->cresp, trans->ds_bus);
    if (trans->breq < BREQ_COUNT) bus->bus_stats->req[trans->breq][BUS_STAT_SNOOP] += tsim_now() - aligned;

    uint32_t sum = (uint32_t)(c->cresp_to_c0_pbi_cycles + c->pbi_cresp_programmed_delay_cycles +
                              c->chiplet_pbi_to_chiplet_cresp_bus_async_cycles +
                              c->timing_contingency_presp_cresp_cycles);
    delay((uint64_t)sum + c->cresp_reflect_cycles);
    TRACE_BUS_AC_CRESP_REFLECTED(trans);

    BusAgent *requester = nullptr;
    for (uint32_t i = 0; i < bus->snoop_front; i++) {
        BusAgent *a = bus->snoop_list[i];
        if (a->number == trans->agent) {
            requester = a;
            continue;
        }
        send_ptr(&a->cresp_port->port, nullptr, trans);
    }
    if (scope != SCOPE_CHIP && ports) {
        uint32_t others = scope == SCOPE_SYSTEM ? bus->buses_hub - 1 : bus->buses_per_node - 1;
        trans->refs = (uint8_t)(trans->refs + others);
        counter_set(trans->done_counter, 0);
        for (uint32_t i = 0; i < ports; i++)
            send_ptr(&sport(bus, i)->cresp_port->port, trans->done_counter, trans);
    }
    // The requester hears last; it may release the transaction at once.
    if (requester)
        send_ptr(&requester->cresp_port->port, nullptr, trans);
    else if (trans->agent < bus->agents)
        send_ptr(&bus->agent_array[trans->agent].cresp_port->port, nullptr, trans);
    put_snoop_counter(bus);
    gate_leave(bus->snoop_gate[s]);
}

void process_external(BusModel *bus, BusTrans *trans)
{
    const BusConfig *c = bus->config;
    bus->bus_stats->external_requests++;
    uint32_t s = snoop_bus_of(bus, trans);
    gate_enter(bus->snoop_gate[s]);
    SimCycle arrival = tsim_now() + c->ext_enqueue_cycles;
    SimCycle &slot = bus->snoop_slot[s];
    slot = (slot > arrival ? slot : arrival) + c->reflect_wire_cycles;
    if (slot + c->ac_reflect_cycles > tsim_now()) current_delay_to_tick(slot + c->ac_reflect_cycles);
    counter_s *snoop = take_snoop_counter(bus);
    BusTransBus *rec = &trans->rec[bus->number];
    rec->flags = 0;
    rec->winner = -1;
    counter_set(snoop, 0);
    snoop_chip(bus, trans, snoop);
    uint32_t first = 0;
    uint32_t count = passing_on(bus, trans, &first);
    if (count) {
        for (uint32_t i = first; i < first + count; i++) {
            counter_add(trans->cresp_counter, 1);
            send_ptr(&sport(bus, i)->snoop_port->port, nullptr, trans);
        }
    } else if ((trans->flags & BUS_REQ_RELAY) && trans->relay_bus == (uint8_t)bus->number &&
               bus->registered[BUS_AGENT_SPORT]) {
        counter_set(trans->done_counter, (int)busGlobalConfig.buses_less_one);
        counter_add(trans->cresp_counter, (int)bus->registered[BUS_AGENT_SPORT]);
        for (uint32_t i = 0; i < bus->registered[BUS_AGENT_SPORT]; i++)
            send_ptr(&sport(bus, i)->snoop_port->port, nullptr, trans);
        wait_zero(trans->done_counter);
        delay(c->global_cresp_cycles);
    }
    wait_zero(snoop);
    delay(c->ac_combine_cycles);
    Bus_combine_local_record(bus, trans, true);
    rec->forwarded = 0;
    if (rec->arrival_port < bus->agents)
        send_ptr(&bus->agent_array[rec->arrival_port].cresp_port->port, nullptr, trans);
    put_snoop_counter(bus);
    gate_leave(bus->snoop_gate[s]);
}

} // namespace

void Bus_combine_local_record(BusModel *bus, BusTrans *trans, bool count_retries)
{
    BusTransBus *rec = &trans->rec[bus->number];
    BusCombineRecord r{rec->slots, bus->agents, rec->combined, rec->winner, rec->flags};
    BusCombineState state{bus->l2ack_ptr, bus->l3ack_ptr, bus->registered[BUS_AGENT_CORE],
                          count_retries ? bus->bus_stats->agent_retries : nullptr};
    BusRespVocab vocab = Bus_resp_vocab(bus);
    Bus_combine_local(&r, (trans->resp_flags & BUS_RESP_EARLY_DATA) != 0, &vocab, &state);
    rec->combined = r.combined;
    rec->winner = r.winner;
    rec->flags = r.flags;
    bus->l2ack_ptr = state.l2ack_ptr;
    bus->l3ack_ptr = state.l3ack_ptr;
    TRACE_BUS_AC_LOCAL_CRESP(trans, rec->combined, rec->winner);
}

namespace
{

// The direct path of a chip's caches to their memory controller ("cache_connect_mc"): a request
// of a cache agent served by the controller that owns its address is answered by that controller
// at once, without reflection or snoops; its data then moves without arbitration. False when the
// request takes the ordinary path: the path is off or does not apply, or the controller refused
// it for good (the directory holds the block).
bool direct_memory_path(BusModel *bus, BusTrans *trans)
{
    uint32_t controllers = bus->registered[BUS_AGENT_MC];
    if (!bus->config->cache_connect_mc || !controllers || trans->mem_path != 0 || trans->breq > BREQ_FLUSH)
        return false;
    if (trans->addr < bus->mem_start || trans->addr > bus->mem_end) return false;
    uint32_t k = (uint32_t)(trans->addr >> busGlobalConfig.interleave_shift) & (controllers - 1);
    if (trans->agent >= ((k + 1) << bus->cores_per_mc_shift)) return false;
    BusAgent *controller = bus->agents_of_kind[BUS_AGENT_MC] + k;
    trans->mc = (uint16_t)k;
    bus->bus_stats->req[trans->breq][BUS_STAT_REQUESTS]++;
    trans->resp_flags = 0;
    BusTransBus *rec = &trans->rec[bus->number];
    rec->flags = 0;
    rec->winner = -1;
    // A refusal while the controller's command list is full is asked again; each answer costs
    // the controller's snoop latency (a bus cycle when that is 0, so that time passes).
    uint32_t resp;
    for (;;) {
        uint64_t asked = tsim_now();
        resp = MU_process_cache2mc_snoop(static_cast<MuModel *>(controller->unit), trans);
        if (resp != RESP_RTY_LPC) break;
        if (trans->mem_path == 2) return false;
        if (tsim_now() == asked) delay(bus->cycle);
    }
    rec->combined = resp;
    rec->winner = (int16_t)controller->number;
    trans->cresp = (uint16_t)resp;
    trans->retry = 0;
    trans->mem_path = 1;
    trans->ds_bus = (int16_t)bus->number;
    trans->ds_chip = (int16_t)bus->chip;
    TRACE_BUS_AC_CRESP(trans, trans->cresp, trans->ds_bus);
    if (trans->agent < bus->agents) send_ptr(&bus->agent_array[trans->agent].cresp_port->port, nullptr, trans);
    return true;
}

} // namespace

void Bus_noac_iport_func(port_s *port, void *payload)
{
    BusModel *bus = reinterpret_cast<BusBusPort *>(port)->bus;
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    TRACE_BUS_TRANS(trans, "AC0_iport");
    if (trans->bus != bus)
        process_external(bus, trans);
    else if (!direct_memory_path(bus, trans))
        process_internal(bus, trans);
}

void Bus_noac_cresp_iport_func(port_s *port, void *payload)
{
    BusModel *bus = reinterpret_cast<BusBusPort *>(port)->bus;
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    delay(bus->config->cresp_reflect_cycles);
    // The "bus-done" counter is shared by every bus the combined response reaches: each adds its
    // own deliveries and none resets it, so one bus cannot hide another's from the waits on it.
    for (uint32_t i = 0; i < bus->snoop_front; i++)
        send_ptr(&bus->snoop_list[i]->cresp_port->port, trans->done_counter, trans);
    BusTransBus *rec = &trans->rec[bus->number];
    uint32_t first = 0;
    uint32_t count = passing_on(bus, trans, &first);
    if (count) {
        rec->forwarded = 1;
        for (uint32_t i = first; i < first + count; i++)
            send_ptr(&sport(bus, i)->cresp_port->port, trans->done_counter, trans);
    } else if ((trans->flags & BUS_REQ_RELAY) && trans->relay_bus == (uint8_t)bus->number) {
        rec->forwarded = 1;
        for (uint32_t i = 0; i < bus->registered[BUS_AGENT_SPORT]; i++)
            send_ptr(&sport(bus, i)->cresp_port->port, trans->done_counter, trans);
    }
    wait_zero(trans->done_counter);
    Bus_release_trans(trans);
}

void Bus_noac_set_ed_resp(BusModel *bus, BusTrans *trans, uint32_t agent, uint32_t resp)
{
    if (trans->resp_flags & BUS_RESP_EARLY_DATA)
        sim_panic("Two early data for 0x%016lX", (unsigned long)trans->addr);
    BusTransBus *rec = &trans->rec[bus->number];
    rec->combined = resp;
    rec->winner = (int16_t)agent;
    rec->flags |= BUS_RESP_EARLY_DATA;
    trans->cresp = (uint16_t)resp;
    trans->resp_flags |= BUS_RESP_EARLY_DATA;
    trans->retry = 0;
    trans->ds_bus = (int16_t)bus->number;
    trans->ds_chip = (int16_t)bus->chip;
    trans->early_data = 1;
}

BusRespVocab Bus_resp_vocab(const BusModel *bus)
{
    BusRespVocab v{};
    v.attrib = bus->resp_attrib;
    v.count = bus->resp_attrib ? 34 : 0;
    v.l2_sl = (uint32_t)RESP_L2_Sl;
    v.l3_sl = (uint32_t)RESP_L3_Sl;
    return v;
}
