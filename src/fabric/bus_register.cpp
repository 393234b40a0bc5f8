// Bus agents: registration per kind with its limits, the agents' ports and ramps, the snoop
// order list, sending data, and the release of a transaction.
#include <cstdio>
#include <cstring>

#include "fabric/bus.h"
#include "fabric/bus_stats.h"
#include "kernel/arbiter.h"
#include "kernel/gate.h"
#include "kernel/port.h"
#include "runtime/alloc.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"

// Turns a unit such as a core or a cache into a bus agent. The registration functions all lead to
// register_agent, which takes the next preallocated agent of the kind, sets up its ramps, gates
// and arbiters and has Bus_agent_ports create the ports. Messages on those ports then reach the
// unit through the small served functions, while Bus_send_data feeds the agent's data input port.
// Transactions are counted by reference: the last Bus_release_trans records the statistics and
// returns the object to the pool.
void Bus_arbiter_func(arbiter_s *arbiter, void *ramp);

namespace
{

// Port services that hand the message to the agent's handler.
void snoop_served(port_s *port, void *payload)
{
    // The cast back to BusAgentPort holds only while port is the first member of that struct. The
    // payload slot holds a pointer to the transaction, hence the extra dereference.
    BusAgent *a = reinterpret_cast<BusAgentPort *>(port)->agent;
    if (a->snoop) a->snoop(a->unit, *static_cast<BusTrans **>(payload));
}
void cresp_served(port_s *port, void *payload)
{
    BusAgent *a = reinterpret_cast<BusAgentPort *>(port)->agent;
    if (a->cresp) a->cresp(a->unit, *static_cast<BusTrans **>(payload));
}
void data_served(port_s *port, void *payload)
{
    BusAgent *a = reinterpret_cast<BusAgentPort *>(port)->agent;
    const BusDataMsg *m = static_cast<BusDataMsg *>(payload);
    // Stored before the call, so the agent already shows this packet's link when the handler runs.
    // The handler is not tested because register_agent refuses a null one.
    a->data_link = m->link;
    a->data(a->unit, m->trans, m->size);
}

BusAgentPort *agent_port(BusAgent *a, port_fn fn, size_t size, uint32_t limit, bool direct)
{
    BusAgentPort *p = QUARN_ZALLOC(1, BusAgentPort);
    p->agent = a;
    port_limited_init(&p->port, a->bus->tsim, fn, size, limit);
    if (direct) port_set_direct_call(&p->port);
    return p;
}

uint32_t *limit_of(BusModel *bus, uint8_t kind)
{
    BusConfig *c = bus->config;
    switch (kind) {
    case BUS_AGENT_CORE:
        return &c->cores;
    case BUS_AGENT_L3C:
        return &c->l3cs;
    case BUS_AGENT_L4C:
        return &c->l4cs;
    case BUS_AGENT_IOU:
        return &c->ious;
    case BUS_AGENT_MC:
        return &c->mcs;
    case BUS_AGENT_NMP:
        return &c->nmps;
    default:
        return &c->sports;
    }
}

void too_many(BusModel *bus, uint8_t kind)
{
    int limit = (int)*limit_of(bus, kind);
    switch (kind) {
    case BUS_AGENT_CORE:
        sim_panic("Bus_register_core: registering too many cores on bus. Use\n    quarn config bus cores "
                  "<number>\n  to set the number of cores attached to a bus.\n  The current value is %d.",
                  limit);
    case BUS_AGENT_L3C:
        sim_panic("Bus_register_l3c: registering too many l3c on bus. Use\n    quarn config bus l3cs "
                  "<number>\n  to set the number of l3cs attached to a bus.\n  The current value is %d.",
                  limit);
    case BUS_AGENT_L4C:
        sim_panic("Bus_register_l4c: registering too many l4c on bus. Use\n    quarn config bus l4cs "
                  "<number>\n  to set the number of l4cs attached to a bus.\n  The current value is %d.",
                  limit);
    case BUS_AGENT_IOU:
        sim_panic("Bus_register_ious: registering too many ious on bus.");
    case BUS_AGENT_MC:
        sim_panic("Bus_register_mcs: registering too many mcs.");
    case BUS_AGENT_NMP:
        sim_panic("Bus_register_nmp: registering too many NMPs.");
    default:
        sim_panic("Bus_register_sport: registering too many smp ports.");
    }
}

// Rounds down: 12 halves to 6, 3 and 1 and gives 3. Both 0 and 1 give 0.
uint32_t log2_floor(uint32_t v)
{
    uint32_t s = 0;
    while (v > 1) {
        v >>= 1;
        s++;
    }
    return s;
}

int register_agent(uint8_t kind, BusModel *bus, void *unit, const char *name, int to_ports, int from_ports,
                   BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                   int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done)
{
    if (!bus->agent_array) sim_panic("Bus: bus %d has no agents.", bus->number);
    uint32_t limit = *limit_of(bus, kind);
    uint32_t index = bus->registered[kind];
    if (index >= limit) too_many(bus, kind);
    if (!data) sim_panic("Bus_register: data_func is NULL.");
    // The agent already exists with its number and bus set; the count of its kind picks it. After
    // two registrations of a kind, the third takes index 2.
    BusAgent *a = bus->agents_of_kind[kind] + index;
    BusConfig *c = bus->config;
    bus->registered[kind]++;
    a->unit = unit;
    // Clamps to 1..BUS_MAX_RAMPS, so a request for 0 or fewer ports still gets one ramp.
    a->send_ramps = to_ports < 1 ? 1 : (to_ports > (int)BUS_MAX_RAMPS ? BUS_MAX_RAMPS : (uint32_t)to_ports);
    a->recv_ramps =
        from_ports < 1 ? 1 : (from_ports > (int)BUS_MAX_RAMPS ? BUS_MAX_RAMPS : (uint32_t)from_ports);
    std::snprintf(a->name, sizeof a->name, "%s", name ? name : "");
    a->registered = 1;
    for (uint32_t i = 0; i < a->send_ramps; i++) {
        // Unique across the bus: ramp 1 of agent 3 gets 3 * BUS_MAX_RAMPS + 1, and i stays below
        // BUS_MAX_RAMPS, so the ranges of two agents do not overlap.
        a->send[i].id = a->number * BUS_MAX_RAMPS + i;
        a->send[i].busy_until = 0;
        a->send[i].gate = gate_new(bus->tsim, 1);
    }
    for (uint32_t i = 0; i < a->recv_ramps; i++) {
        BusRecvRamp *r = &a->recv[i];
        r->agent = a;
        r->last_data_end = c->grant2data_cycles;
        r->rr_start = a->number * BUS_MAX_RAMPS + i;
        r->gate = gate_new(bus->tsim, 1);
        // Sized for the most send ramps the bus can have, not for those registered so far, because
        // agents that register later must fit too.
        r->arbiter = arbiter_new(bus->tsim, Bus_arbiter_func, sizeof(BusDataMsg *),
                                 (int)(bus->agents * BUS_MAX_RAMPS), r);
        r->next_grant = 0;
    }
    a->cmd_port = bus->ac ? &bus->ac->int_port->port : nullptr;
    Bus_agent_ports(a, Bus_data_iport_func, c->onramp_credits, c->call_nodelay_port != 0, snoop, snoop_direct,
                    cresp, cresp_direct, data, data_direct, done);

    if (kind == BUS_AGENT_SPORT) {
        // A sport sends commands to the external port when there is one; otherwise it keeps the
        // internal port chosen above, which is null without bus->ac.
        if (bus->ac && bus->ac->ext_port) a->cmd_port = &bus->ac->ext_port->port;
        a->cresp_in_port = QUARN_ZALLOC(1, BusBusPort);
        a->cresp_in_port->bus = bus;
        port_unlimited_init(&a->cresp_in_port->port, bus->tsim, Bus_noac_cresp_iport_func,
                            sizeof(BusTrans *));
        // The snoop list fills from both ends. Sports, and agents with neither a snoop nor a cresp
        // handler, go to the back; the others go to the front. snoop_back names the next free
        // slot, so at 9 this agent lands in 9 and the next one in 8.
        if (bus->snoop_list) bus->snoop_list[bus->snoop_back--] = a;
        if (bus->nodes <= 1) bus->own_node_sports = bus->registered[BUS_AGENT_SPORT];
    } else if (bus->snoop_list) {
        if (snoop || cresp)
            bus->snoop_list[bus->snoop_front++] = a;
        else
            bus->snoop_list[bus->snoop_back--] = a;
    }
    if (!c->mc_isr_in_middle && !c->twinring_string_config) a->position = bus->positions++;
    // Recomputed from the counts so far; the test for a registered MC also prevents a division by
    // zero. With 12 cores and 4 MCs, per is 3 and the shift 1. With 2 cores and 4 MCs, per is 0,
    // is taken as 1, and the shift is 0.
    if ((kind == BUS_AGENT_L3C || kind == BUS_AGENT_MC) && bus->registered[BUS_AGENT_MC]) {
        uint32_t per = bus->registered[BUS_AGENT_CORE] / bus->registered[BUS_AGENT_MC];
        bus->cores_per_mc_shift = log2_floor(per ? per : 1);
    }
    if (place) *place = a;
    return a->number;
}

} // namespace

void Bus_agent_ports(BusAgent *a, port_fn data_in, uint32_t credits, bool nodelay, BusSnoopFunc snoop,
                     int snoop_direct, BusCrespFunc cresp, int cresp_direct, BusDataFunc data,
                     int data_direct, BusDoneFunc done)
{
    a->data_in_port = agent_port(a, data_in, sizeof(BusDataMsg), credits ? credits : 1, false);
    a->snoop = snoop;
    a->cresp = cresp;
    a->data = data;
    // A missing handler counts as direct, since its served function would do nothing. Without
    // nodelay all three flags are false, whatever the caller asked for.
    a->snoop_direct = (!snoop || snoop_direct) && nodelay;
    a->cresp_direct = (!cresp || cresp_direct) && nodelay;
    a->data_direct = data_direct && nodelay;
    a->snoop_port = agent_port(a, snoop_served, sizeof(BusTrans *), PORT_UNLIMITED, a->snoop_direct);
    a->cresp_port = agent_port(a, cresp_served, sizeof(BusTrans *), PORT_UNLIMITED, a->cresp_direct);
    a->data_port = agent_port(a, data_served, sizeof(BusDataMsg), PORT_UNLIMITED, false);
    a->done = done;
}

#define BUS_REGISTER(function, kind)                                                                         \
    int function(BusModel *bus, void *unit, const char *name, int to_ports, int from_ports,                  \
                 BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,                 \
                 int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done)                      \
    {                                                                                                        \
        return register_agent(kind, bus, unit, name, to_ports, from_ports, place, snoop, snoop_direct,       \
                              cresp, cresp_direct, data, data_direct, done);                                 \
    }
BUS_REGISTER(Bus_register_core, BUS_AGENT_CORE)
BUS_REGISTER(Bus_register_l3c, BUS_AGENT_L3C)
BUS_REGISTER(Bus_register_l4c, BUS_AGENT_L4C)
BUS_REGISTER(Bus_register_iou, BUS_AGENT_IOU)
BUS_REGISTER(Bus_register_mu, BUS_AGENT_MC)
BUS_REGISTER(Bus_register_nmp, BUS_AGENT_NMP)
BUS_REGISTER(Bus_register_sport, BUS_AGENT_SPORT)
#undef BUS_REGISTER

int Bus_register_hub(BusModel *bus, void *unit, const char *name, int to_ports, int from_ports,
                     BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                     int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done)
{
    return Bus_register_sport(bus, unit, name, to_ports, from_ports, place, snoop, snoop_direct, cresp,
                              cresp_direct, data, data_direct, done);
}

void Bus_send_data(BusAgent *agent, BusTrans *trans, uint32_t bytes)
{
    // port_send gets no payload and returns the message slot, which is filled here. Clearing it
    // leaves fields not set below, such as link, at zero.
    BusDataMsg *m = static_cast<BusDataMsg *>(port_send(&agent->data_in_port->port, nullptr));
    std::memset(m, 0, sizeof *m);
    m->trans = trans;
    // The count is capped to fit 16 bits; a bare cast would turn 65540 into 4.
    m->size = (uint16_t)(bytes > 0xffff ? 0xffff : bytes);
    if (bytes > 0xffff || bytes == 0) m->size = bytes ? 0xffff : 0;
}

void Bus_release_trans(BusTrans *trans)
{
    // With no holder left the object has already gone back, so a further release only warns;
    // counting down again could return it to the pool twice.
    if (trans->refs == 0) {
        sim_warning(2, "BUS: Releasing a released bus trans (%s) at %ld", ID2Name(breqName, trans->breq),
                    (long)trans->start);
        return;
    }
    if (--trans->refs > 0) return;
    // Only the last holder gets here. The figures are recorded before the object goes back,
    // because the pool may then reuse it.
    BusModel *bus = trans->bus;
    if (trans->breq < BREQ_COUNT) {
        bus->bus_stats->req[trans->breq][BUS_STAT_BYTES] += trans->size;
        bus->bus_stats->req[trans->breq][BUS_STAT_TOTAL] += tsim_now() - trans->start;
    }
    FastMalloc_Put(bus->busTransPool, trans);
}

int Bus_alive_trans(BusModel *bus)
{
    return bus ? FastMalloc_Used(bus->busTransPool) : 0;
}
