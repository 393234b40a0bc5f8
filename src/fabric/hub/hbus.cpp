// The hub bus: construction in its topology, agent registration of the seven kinds, teardown,
// statistics, dumps and the sentinel.
#include <cstdio>
#include <cstring>

#include "fabric/bus_stats.h"
#include "fabric/hooks/cache_globals.h"
#include "fabric/hub/hub.h"
#include "kernel/arbiter.h"
#include "kernel/counter.h"
#include "kernel/gate.h"
#include "kernel/port.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

namespace
{

// Types whose sub-buses HBus_new gives a busy-until array with one entry per agent position.
// BUS_TYPE_BOSK_P2P is among them, although HBus_dump prints that array for the twin and
// bi-directional rings alone.
bool is_ring(uint32_t type)
{
    return type == BUS_TYPE_TWIN_RING || type == BUS_TYPE_UNI_RING || type == BUS_TYPE_BI_RING ||
           type == BUS_TYPE_BOSK_P2P;
}

// Divisor that turns ticks into bus cycles for the statistics. Without a clock domain, or with one
// of 0 ticks a cycle, it is 1, so the averages never divide by zero.
uint64_t ticks_per_cycle(const HBusConfig *c)
{
    return c->domain && c->domain->ticks_per_cycle ? c->domain->ticks_per_cycle : 1;
}

// The port sits inside a BusBusPort so that its handler can get from the port_s pointer it
// receives back to the bus. The handlers do this with a plain cast, so `port` must stay the first
// member of BusBusPort. The queued items are BusTrans pointers, and a limit of 0 becomes 1.
BusBusPort *bus_port(BusModel *bus, port_fn fn, uint32_t limit)
{
    BusBusPort *p = QUARN_ZALLOC(1, BusBusPort);
    p->bus = bus;
    port_limited_init(&p->port, bus->tsim, fn, sizeof(BusTrans *), limit ? limit : 1);
    return p;
}

// Accepts null. The port is embedded in the record, so it is cleaned up before the memory goes.
void free_bus_port(BusBusPort *p)
{
    if (!p) return;
    port_cleanup(&p->port);
    QUARN_FREE(p);
}

// The agent's kind and its index within the kind.
uint32_t kind_of(const HBusModel *h, const BusAgent *a, uint32_t *index)
{
    // Walks from the last kind down and takes the first block that starts at or before the agent.
    // Going down matters for kinds with no agents, whose block starts where the next one does:
    // with maxima 2, 0, 3 the blocks start at 0, 2, 2, and agent 2 is found as kind 2, index 0,
    // not as the empty kind 1.
    for (uint32_t k = HBUS_AGENT_KINDS; k-- > 0;)
        if (a >= h->base.agents_of_kind[k]) {
            *index = (uint32_t)(a - h->base.agents_of_kind[k]);
            return k;
        }
    *index = 0;
    // Not reached for an agent of this bus, because the block of kind 0 starts at the array's
    // first agent.
    return 0;
}

// For ports that queue BusTrans pointers: the payload is the address of the queued pointer, so it
// takes one more dereference to reach the transaction.
void dump_trans_item(int level, void *payload, void *kind)
{
    HBus_dump_trans(level, *static_cast<BusTrans **>(payload), (int)(intptr_t)kind);
}

// For the receive arbiters, whose entries are BusDataMsg pointers. An entry holding null is
// skipped.
void dump_data_item(int level, void *payload, void *kind)
{
    const BusDataMsg *m = *static_cast<BusDataMsg **>(payload);
    if (m) HBus_dump_trans(level, m->trans, (int)(intptr_t)kind);
}

// For the data ports, whose payload is the BusDataMsg itself and not a pointer to one. Swapping
// this with dump_data_item would read message bytes as an address.
void dump_data_msg(int level, void *payload, void *kind)
{
    HBus_dump_trans(level, static_cast<BusDataMsg *>(payload)->trans, (int)(intptr_t)kind);
}

// Carries a small integer through the dump functions' void pointer argument. The callbacks cast it
// back and never dereference it.
void *as_kind(int kind)
{
    return reinterpret_cast<void *>((intptr_t)kind);
}

// Pool callback. Unlike the port callbacks, its `data` is the indentation level, and the kind is
// fixed.
void dump_live(void *data, void *object)
{
    HBus_dump_trans((int)(intptr_t)data, static_cast<BusTrans *>(object), 17);
}

// Pool callback that gets the hub bus as `data` for its cycle length. It only reports, so a stuck
// transaction is reported again at each sentinel pass.
void sentinel_one(void *data, void *object)
{
    const HBusModel *h = static_cast<const HBusModel *>(data);
    BusTrans *trans = static_cast<BusTrans *>(object);
    uint64_t cycle = h->config->cycle ? h->config->cycle : 1;
    // Rounds the start up to a bus cycle as the address phase does: with a cycle of 8 ticks, start
    // 13 becomes 20 / 8 * 8 = 16.
    uint64_t start = (trans->start + cycle - 1) / cycle * cycle;
    uint64_t now = tsim_now();
    // Testing now > start first keeps the unsigned subtraction from wrapping for a transaction
    // whose rounded start is still ahead. With a cycle of 8 ticks the warning needs an age above
    // 800000 ticks.
    if (now > start && now - start > 100000ull * cycle) {
        sim_warning(2, "%ldt: A bus transaction is over %d cycles old!", (long)now, 100000);
        HBus_dump_trans(1, trans, 17);
    }
}

} // namespace

// Builds the bus in dependency order: the counts first, then the agent blocks, sub-buses, command
// ports and snoop list, and last the transaction pool, whose element size is computed from the
// bus. Agents get their gates and ports only later, in HBus_register.
HBusModel *HBus_new(HubChip *hub)
{
    HBusConfig *c = &hub->config->hbus;
    GenericMachine *machine = hub->machine;
    if (!c->fixed) HBus_config_fix(machine, c);
    HBusModel *h = QUARN_ZALLOC(1, HBusModel);
    BusModel *bus = &h->base;
    h->machine = machine;
    h->config = c;
    h->hub = hub;
    uint32_t chips = machine->num_mcms;
    bus->machine = machine;
    bus->tsim = hub->tsim;
    // The hub takes the bus number after the last chip. With 4 chips the chips are 0 to 3, the hub
    // is 4, and a transaction needs 5 bus records. hub_record uses this number as its index into
    // those records.
    bus->number = (int32_t)chips;
    bus->chip = chips;
    bus->nodes = 1;
    bus->buses_hub = chips + 1;
    bus->buses_per_node = chips + 1;
    bus->cycle = c->cycle;
    bus->resp_attrib = respAttrib;
    for (uint8_t n : c->max_agents)
        h->capacity += n;
    // Every transaction carries one response slot per agent of the largest bus: the hub's agents
    // must fit the chips' transactions, or, without chip buses, set the size.
    if (h->capacity > busMaxAgents) {
        // An existing chip bus means transactions may already be sized by busMaxAgents, so it can
        // no longer be raised and the mismatch is fatal.
        for (BusModel *chip_bus : busArray)
            if (chip_bus)
                sim_panic("HBus: the hub bus has more agents (%d) than the processor chips' bus (%d).",
                          (int)h->capacity, (int)busMaxAgents);
        busMaxAgents = h->capacity;
    }
    bus->trans_agents = busMaxAgents;
    bus->agents = h->capacity;

    // An agent's number is its index here and stays so. The address phase looks agents up by it,
    // both the issuer of a command and the PBe an external one came through.
    bus->agent_array = QUARN_ZALLOC(h->capacity ? h->capacity : 1, BusAgent);
    for (uint32_t i = 0; i < h->capacity; i++) {
        bus->agent_array[i].number = (uint16_t)i;
        bus->agent_array[i].bus = bus;
    }
    // Cuts the array into consecutive blocks, one per kind, in kind order. With maxima 2, 0, 3
    // kind 0 owns agents 0 and 1 and kind 2 owns agents 2 to 4. HBus_register hands agents out
    // from these blocks, and kind_of depends on their order.
    BusAgent *block = bus->agent_array;
    for (uint32_t k = 0; k < HBUS_AGENT_KINDS; k++) {
        bus->agents_of_kind[k] = block;
        for (uint32_t i = 0; i < c->max_agents[k]; i++)
            block[i].kind = (uint8_t)k;
        block += c->max_agents[k];
    }

    bus->num_subs = c->sub_buses;
    bus->subs = QUARN_ZALLOC(c->sub_buses ? c->sub_buses : 1, BusSub);
    for (uint32_t i = 0; i < c->sub_buses; i++) {
        bus->subs[i].index = i;
        // One entry per possible agent, since positions are given out one per registration and
        // cannot exceed the capacity.
        if (is_ring(c->type)) bus->subs[i].seg = QUARN_ZALLOC(h->capacity ? h->capacity : 1, SimCycle);
    }

    // Both command ports run the same handler, which tells internal from external commands by a
    // transaction flag and not by the port. They are separate so that each side has its own limit.
    BusAC *ac = QUARN_ZALLOC(1, BusAC);
    bus->ac = ac;
    ac->int_port = bus_port(bus, HBus_cmd_iport_func, c->max_in_reqs);
    ac->ext_port = bus_port(bus, HBus_cmd_iport_func, c->max_ex_reqs);
    ac->gate = gate_new(bus->tsim, 1);
    // One entry for each command the two ports may have in progress, plus a spare that
    // take_snoop_counter falls back on. The zeroed entries read as free, with no counter created
    // yet.
    ac->cntrs = QUARN_ZALLOC(c->max_in_reqs + c->max_ex_reqs + 1, BusAcCntrs);

    // One list filled from both ends: agents that snoop or take responses go in from index 0, the
    // others from the last index down. The snoopers are thus always the entries below snoop_front,
    // which is all the address phase walks.
    bus->snoop_list = QUARN_ZALLOC(h->capacity ? h->capacity : 1, BusAgent *);
    bus->snoop_front = 0;
    bus->snoop_back = h->capacity ? h->capacity - 1 : 0;
    // Each snoop bus gets its own gate, which limits how many commands may be in their snoop phase
    // there. A setting of 0 still admits one, or no command could ever pass.
    for (gate_s *&gate : bus->snoop_gate)
        gate = gate_new(bus->tsim, (int)(c->max_snoop_reqs ? c->max_snoop_reqs : 1));

    uint32_t line = machine->coherence_block_size ? (uint32_t)machine->coherence_block_size : 128;
    bus->busTransPool = FastMalloc_New("busTransPool", (int)Bus_trans_element_size(bus, line), 48,
                                       (int)(8 * (h->capacity ? h->capacity : 1)));
    // The pool's callbacks get the bus as their argument, so the bus must outlive the pool.
    // HBus_delete keeps to this by freeing the pool early.
    FastMalloc_Set_Init_Func(bus->busTransPool, Bus_init_btrans, bus);
    FastMalloc_Set_Exit_Func(bus->busTransPool, Bus_exit_btrans, bus);
    bus->bus_stats = QUARN_ZALLOC(1, BusStats);
    Bus_stats_clear(bus->bus_stats);
    return h;
}

// Accepts null. The configuration must still be valid here, as the number of counter slots is read
// from it.
void HBus_delete(HBusModel *h)
{
    if (!h) return;
    BusModel *bus = &h->base;
    QUARN_FREE(bus->bus_stats);
    FastMalloc_Free(bus->busTransPool);
    // Only registered agents had ramps and ports created, so the others have nothing to release.
    for (uint32_t i = 0; i < h->capacity; i++)
        if (bus->agent_array[i].registered) Bus_free_agent(&bus->agent_array[i]);
    QUARN_FREE(bus->agent_array);
    QUARN_FREE(bus->snoop_list);
    if (BusAC *ac = bus->ac) {
        // Covers the spare slot too. Counters are created on first use, so a slot may still be
        // empty.
        for (uint32_t i = 0; i < h->config->max_in_reqs + h->config->max_ex_reqs + 1; i++)
            if (ac->cntrs[i].snoop) counter_force_free(ac->cntrs[i].snoop);
        QUARN_FREE(ac->cntrs);
        free_bus_port(ac->int_port);
        free_bus_port(ac->ext_port);
        gate_free(ac->gate);
        QUARN_FREE(ac);
    }
    for (gate_s *gate : bus->snoop_gate)
        if (gate) gate_free(gate);
    for (uint32_t i = 0; i < bus->num_subs; i++)
        if (bus->subs[i].seg) QUARN_FREE(bus->subs[i].seg);
    QUARN_FREE(bus->subs);
    // Goes last, because the BusModel used throughout is a member of this record.
    QUARN_FREE(h);
}

// Shared by the seven registration functions. It takes the next agent of the kind's block, gives
// it ramps and ports, files it in the snoop list and returns its number. `data` is required, while
// `snoop`, `cresp`, `name` and `place` may be null.
int HBus_register(HBusModel *h, void *unit, const char *name, int out_gates, int in_ports, BusAgent **place,
                  BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp, int cresp_direct,
                  BusDataFunc data, int data_direct, BusDoneFunc done, uint32_t kind)
{
    BusModel *bus = &h->base;
    const HBusConfig *c = h->config;
    // Checked before the count grows. One agent too many would otherwise be taken from the next
    // kind's block or from beyond the array.
    if (bus->registered[kind] >= c->max_agents[kind]) {
        const char *k = ID2Name(hbusAgentName, (int)kind);
        sim_panic(
            "HBus_register_%s: too many being registered. Use\n    quarn config hbus %ss <number>\n  to "
            "increase the maximum number.\n  The current value is %d.",
            k, k, (int)c->max_agents[kind]);
    }
    if (!data) sim_panic("HBus_register: data_func is NULL.");
    BusAgent *a = bus->agents_of_kind[kind] + bus->registered[kind]++;
    a->registered = 1;
    a->unit = unit;
    a->kind = (uint8_t)kind;
    std::snprintf(a->name, sizeof a->name, "%s", name ? name : "");
    // Clamps the ramp counts to 1 through BUS_MAX_RAMPS, the space the agent's arrays have: a
    // request for 0 gives one ramp, and one that is too large is cut without a message.
    a->send_ramps =
        out_gates < 1 ? 1 : (out_gates > (int)BUS_MAX_RAMPS ? BUS_MAX_RAMPS : (uint32_t)out_gates);
    a->recv_ramps = in_ports < 1 ? 1 : (in_ports > (int)BUS_MAX_RAMPS ? BUS_MAX_RAMPS : (uint32_t)in_ports);
    for (uint32_t i = 0; i < a->send_ramps; i++) {
        a->send[i].id = i;
        a->send[i].busy_until = 0;
        a->send[i].gate = gate_new(bus->tsim, 1);
    }
    for (uint32_t i = 0; i < a->recv_ramps; i++) {
        BusRecvRamp *r = &a->recv[i];
        r->agent = a;
        r->last_data_end = c->grant2data_cycles;
        // The round-robin start is the agent's number less one, held at 0: agent 5 starts at 4,
        // agents 0 and 1 both at 0.
        r->rr_start = a->number ? a->number - 1u : 0;
        r->arbiter = arbiter_new(bus->tsim, HBus_arbiter_func, sizeof(BusDataMsg *), (int)h->capacity, r);
        r->next_grant = 0;
    }
    // Commands go to the internal port unless the agent is a PBe, which is redirected below
    // because its commands come from the chips.
    a->cmd_port = &bus->ac->int_port->port;
    Bus_agent_ports(a, HBus_data_iport_func, c->onramp_credits, c->call_nodelay_port != 0, snoop,
                    snoop_direct, cresp, cresp_direct, data, data_direct, done);
    if (kind == HBUS_AGENT_PBE) {
        a->cmd_port = &bus->ac->ext_port->port;
        // Extra port on which a PBe hands over the final combined response of a chip's command.
        // HBus_cresp_iport_func serves it.
        a->cresp_in_port = QUARN_ZALLOC(1, BusBusPort);
        a->cresp_in_port->bus = bus;
        port_unlimited_init(&a->cresp_in_port->port, bus->tsim, HBus_cresp_iport_func, sizeof(BusTrans *));
        // A PBe goes to the back even when it has a snoop function. internal_command reaches the
        // PBes through their kind's block, so in the front part they would get every command
        // twice.
        bus->snoop_list[bus->snoop_back--] = a;
    } else if (snoop || cresp) {
        bus->snoop_list[bus->snoop_front++] = a;
    } else {
        bus->snoop_list[bus->snoop_back--] = a;
    }
    // The position follows the order of registration over all kinds, while the number follows the
    // kind's block. An agent of the last kind registered first has position 0 but a high number.
    a->position = bus->positions++;
    if (place) *place = a;
    return a->number;
}

// Each function differs only in the kind it passes. HBus_of gets from the general BusModel to the
// hub's own record.
#define HBUS_REGISTER(function, kind)                                                                        \
    int function(BusModel *bus, void *unit, const char *name, int out_gates, int in_ports, BusAgent **place, \
                 BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp, int cresp_direct,                 \
                 BusDataFunc data, int data_direct, BusDoneFunc done)                                        \
    {                                                                                                        \
        return HBus_register(HBus_of(bus), unit, name, out_gates, in_ports, place, snoop, snoop_direct,      \
                             cresp, cresp_direct, data, data_direct, done, kind);                            \
    }
HBUS_REGISTER(HBus_register_hfi, HBUS_AGENT_HFI)
HBUS_REGISTER(HBus_register_cdm, HBUS_AGENT_CDM)
HBUS_REGISTER(HBus_register_pbe, HBUS_AGENT_PBE)
HBUS_REGISTER(HBus_register_pbl, HBUS_AGENT_PBL)
HBUS_REGISTER(HBus_register_pci, HBUS_AGENT_PCI)
HBUS_REGISTER(HBus_register_mmu, HBUS_AGENT_MMU)
HBUS_REGISTER(HBus_register_ics, HBUS_AGENT_ICS)
#undef HBUS_REGISTER

void HBus_stats_reset(HubChip *hub)
{
    if (!hub || !hub->hbus) return;
    Bus_stats_clear(hub->hbus->base.bus_stats);
}

// Adds one statistics row to another. The loop relies on BUS_STAT_BYTES through BUS_STAT_TOTAL
// being consecutive, so a new field that must be summed belongs between them.
void HBus_stats_add_one(uint64_t *total, const uint64_t *part)
{
    total[BUS_STAT_REQUESTS] += part[BUS_STAT_REQUESTS];
    total[BUS_STAT_RETRIES] += part[BUS_STAT_RETRIES];
    for (uint32_t f = BUS_STAT_BYTES; f <= BUS_STAT_TOTAL; f++)
        total[f] += part[f];
}

void HBus_stats_print(HubChip *hub, int with_config, int)
{
    if (!hub || !hub->hbus) return;
    HBusModel *h = hub->hbus;
    const BusStats *s = h->base.bus_stats;
    uint64_t tpc = ticks_per_cycle(h->config);
    if (with_config) HBus_config_print(h->config);
    Stat_print_head("hbus");
    Stat_print_set_tag("HBus-summary");
    // External commands count as use too, although they have no row per request type.
    uint64_t used = s->external_requests;
    for (uint32_t i = 0; i < BREQ_COUNT; i++)
        used += s->req[i][BUS_STAT_REQUESTS];
    if (used == 0) {
        Stat_print(0, "Never used");
        Stat_print_tail("hbus");
        return;
    }
    // Average in bus cycles. The tick total is cut to whole cycles before the division: 1003 ticks
    // at 10 a cycle over 4 requests give 100 / 4 = 25.00. A count of 0 gives 0.
    auto per = [tpc](uint64_t ticks, uint64_t count) {
        return count ? (double)(ticks / tpc) / (double)count : 0.0;
    };
    for (uint32_t i = 0; i < BREQ_COUNT; i++) {
        const uint64_t *r = s->req[i];
        uint64_t n = r[BUS_STAT_REQUESTS], retries = r[BUS_STAT_RETRIES];
        if (n == 0) continue;
        // A request is counted when it starts and its retry only after the snoop, so a reset in
        // between can leave more retries than requests. The subtraction is therefore held at 0.
        uint64_t ok = n > retries ? n - retries : 0;
        Stat_print(20, "%ss kilo-bytes: %ld", ID2Name(breqName, (int)i), (long)(r[BUS_STAT_BYTES] / 1024));
        Stat_print(20, "  Successes:    %ld", (long)ok);
        Stat_print(20, "  Retries:      %ld", (long)retries);
        Stat_print(20, "  wait cycles:  %.2f", per(r[BUS_STAT_WAIT], n));
        // The snoop time is taken from the command's start and so includes the wait, which is
        // subtracted here. Wait and snoop are averaged over all requests, the later phases over
        // the successful ones.
        Stat_print(20, "  snoop cycles: %.2f", per(r[BUS_STAT_SNOOP] - r[BUS_STAT_WAIT], n));
        Stat_print(20, "  arb cycles:   %.2f", per(r[BUS_STAT_ARB], ok));
        Stat_print(20, "  data cycles:  %.2f", per(r[BUS_STAT_DATA], ok));
        Stat_print(20, "  total cycles: %.2f", per(r[BUS_STAT_TOTAL], ok));
    }
    Stat_print(10, "External requests: %ld", (long)s->external_requests);
    uint64_t retries = 0;
    // Only the first 64 agents enter the total and the list below.
    for (uint32_t i = 0; i < h->capacity && i < 64; i++)
        if (h->base.agent_array[i].registered) retries += s->agent_retries[i];
    Stat_print(10, "Retries : %ld", (long)retries);
    for (uint32_t i = 0; i < h->capacity && i < 64; i++) {
        const BusAgent *a = &h->base.agent_array[i];
        if (!a->registered || !s->agent_retries[i]) continue;
        uint32_t index;
        uint32_t kind = kind_of(h, a, &index);
        Stat_print(10, "  %s-%d: %ld", ID2Name(hbusAgentName, (int)kind), (int)index,
                   (long)s->agent_retries[i]);
    }
    Stat_print_tail("hbus");
}

int HBus_alive_trans(HBusModel *)
{
    return 0;
}

// Prints one transaction. `kind` says which queue it was found in and decides whether a second
// line follows.
void HBus_dump_trans(int level, BusTrans *trans, int kind)
{
    int cresp_left = trans->cresp_counter ? counter_get(trans->cresp_counter) : 0;
    int done = trans->done_counter ? counter_get(trans->done_counter) : 0;
    Dump_print(level, "<%p>: %d/0x%016lX/%d %s stime=%ldt done=%d/%d", (void *)trans, (int)trans->agent,
               (unsigned long)trans->addr, (int)trans->size, ID2Name(breqName, trans->breq),
               (long)trans->start, cresp_left, done);
    // The combined response is shown only when no answer is outstanding. Level 0 continues the
    // line begun above.
    if (cresp_left == 0) Dump_print(0, " %s/%d", ID2Name(respName, trans->cresp), (int)trans->ds_bus);
    switch (kind) {
    case 17:
    case 33:
    case 65:
    case 66:
        break;
    // Kinds that HBus_dump passes for the receive arbiters and the response, data and done ports.
    // They get a second line, indented two further, with the response and its source bus.
    case 51:
    case 67:
    case 68:
    case 69:
        Dump_print(0, "\n");
        Dump_print(level + 2, " cresp(%s) by %d", ID2Name(respName, trans->cresp), (int)trans->ds_bus);
        break;
    default:
        sim_warning(2, "HBus_dump_trans: unknown flag 0x%X", (unsigned)kind);
        break;
    }
    Dump_print(0, "\n");
}

// Ignores its argument and dumps the one global hub. Without a hub or its bus it prints nothing.
void HBus_dump(void *)
{
    HubChip *hub = hubGlobalArray;
    if (!hub || !hub->hbus) return;
    HBusModel *h = hub->hbus;
    BusModel *bus = &h->base;
    const HBusConfig *c = h->config;
    Dump_print(0, "\n:::Bus-%d:::\n", bus->number);
    Dump_print(0, "Agents:");
    for (uint32_t k = 0; k < HBUS_AGENT_KINDS; k++)
        Dump_print(0, " %s=%d", ID2Name(hbusAgentName, (int)k), (int)bus->registered[k]);
    Dump_print(0, "\n");
    Dump_print(0, "AC: busy_until=%lld, trans=%d\n", 0LL, (int)bus->ac->depth);
    Dump_print(0, "snoop_counters:\n");
    for (uint32_t i = 0; i < c->max_in_reqs; i++)
        if (bus->ac->cntrs[i].snoop && counter_get(bus->ac->cntrs[i].snoop) > 0)
            Counter_dump(2, bus->ac->cntrs[i].snoop);
    Gate_dump(1, bus->ac->gate, "ac");
    Port_dump(1, &bus->ac->int_port->port, "ac-in", dump_trans_item, as_kind(65));
    Port_dump(1, &bus->ac->ext_port->port, "ac-ex", dump_trans_item, as_kind(65));
    for (uint32_t i = 0; i < bus->num_subs; i++) {
        const BusSub *s = &bus->subs[i];
        Dump_print(0, "sub-bus-%d:", (int)i);
        if (c->type == BUS_TYPE_BROADCAST) {
            Dump_print(0, " %lld", (long long)s->busy_until);
        } else if ((c->type == BUS_TYPE_TWIN_RING || c->type == BUS_TYPE_BI_RING) && s->seg) {
            Dump_print(0, "\n");
            for (uint32_t p = 0; p < bus->positions; p++)
                Dump_print(0, "%lld,", (long long)s->seg[p]);
        }
        Dump_print(0, "\n");
    }
    for (uint32_t i = 0; i < h->capacity; i++) {
        BusAgent *a = &bus->agent_array[i];
        // Unregistered agents have no gates or ports to dump.
        if (!a->registered) continue;
        uint32_t index;
        uint32_t kind = kind_of(h, a, &index);
        Dump_print(0, "%s-%d-(agent-id=%d, ring-id=%d):\n", ID2Name(hbusAgentName, (int)kind), (int)index,
                   (int)a->number, (int)a->position);
        for (uint32_t g = 0; g < a->send_ramps; g++)
            Gate_dump(1, a->send[g].gate, "out-arb-gate");
        for (uint32_t p = 0; p < a->recv_ramps; p++) {
            const BusRecvRamp *r = &a->recv[p];
            Dump_print(1, "tbus_busy_until: %lld; arb_busy_until: %lld; rr_idx: %d\n",
                       (long long)r->last_data_end, (long long)r->next_grant, (int)r->rr_start);
            Arbiter_dump(1, r->arbiter, "inport", dump_data_item, as_kind(51));
        }
        Port_dump(1, &a->snoop_port->port, "snoop", dump_trans_item, as_kind(66));
        Port_dump(1, &a->cresp_port->port, "cresp", dump_trans_item, as_kind(67));
        Port_dump(1, &a->data_in_port->port, "data", dump_data_msg, as_kind(68));
        Port_dump(1, &a->data_port->port, "done", dump_data_msg, as_kind(69));
    }
    Dump_print(0, "Alive trans:\n");
    // as_kind carries the indentation level here, which is how dump_live reads it.
    FastMalloc_Dump(bus->busTransPool, dump_live, as_kind(1));
}

// Only flag 0 selects the hub's single bus; other values print nothing.
void HBus_dump_one(int flag)
{
    if (flag == 0) HBus_dump(nullptr);
}

// Checks every live transaction of the pool for its age through sentinel_one.
void HBus_sentinel(void)
{
    if (hubGlobalArray && hubGlobalArray->hbus)
        FastMalloc_Dump(hubGlobalArray->hbus->base.busTransPool, sentinel_one, hubGlobalArray->hbus);
}
