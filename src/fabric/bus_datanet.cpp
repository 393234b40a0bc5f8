// The data network of a bus: the senders' data in-ports, the receive-ramp arbiters, sub-bus
// assignment per topology and the moments the destination and the sender are told.
#include <cstring>

#include "fabric/bus.h"
#include "fabric/bus_data.h"
#include "fabric/bus_stats.h"
#include "fabric/bus_trace.h"
#include "fabric/bus_twinring.h"
#include "kernel/arbiter.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "runtime/message.h"

// Carries a data message from a sender's port to its destination in two steps. Bus_data_iport_func
// finds the destination and the two ramps, then either delivers at once or queues the message with
// the receive ramp's arbiter and stops the sender's job. Bus_arbiter_func picks one queued
// message, computes its grant tick from both ramps' state, has a sub-bus assigned, and tells the
// two ends in order of time before releasing that job. The ramps' next_grant, last_data_end and
// busy_until carry the timing from one transfer to the next.
void Bus_arbiter_func(arbiter_s *arbiter, void *ramp);

namespace
{

// Smallest s with 2^s >= v: 5 gives 3, 8 gives 3, and 0 and 1 give 0.
uint32_t log2_ceil(uint64_t v)
{
    uint32_t s = 0;
    while ((uint64_t(1) << s) < v)
        s++;
    return s;
}

// For commands below BREQ_PREF_INJECT the data goes to the requester, directly on its own bus or
// else through an SMP port toward that bus. For the others it goes to this bus's winner, except on
// the source bus when ds_bus names another bus: then it leaves through a port. The result is -1
// when no target is known, which the caller treats as fatal.
int32_t destination_of(BusModel *bus, BusTrans *trans, uint16_t *link)
{
    uint32_t n = (uint32_t)bus->number;
    bool source_bus = trans->bus == bus;
    if (trans->breq < BREQ_PREF_INJECT)
        return source_bus ? (int32_t)trans->agent : Bus_sport_toward(bus, (uint32_t)trans->bus->number, link);
    if (!source_bus || trans->ds_bus == (int16_t)n) return trans->rec[n].winner;
    return trans->ds_bus >= 0 ? Bus_sport_toward(bus, (uint32_t)trans->ds_bus, link) : -1;
}

// Delivers a copy of the message to the agent's data port at the tick.
void deliver(BusAgent *to, const BusDataMsg *m, uint64_t tick)
{
    // The direct call is taken only when the tick is due and the agent accepts it. data() has no
    // link argument, so data_link must be set first. Otherwise a fresh port message gets the
    // transaction, word, size and link; its other fields stay zero.
    if (tick <= tsim_now() && to->data_direct) {
        to->data_link = m->link;
        to->data(to->unit, m->trans, m->size);
        return;
    }
    BusDataMsg *copy = static_cast<BusDataMsg *>(port_send_at(&to->data_port->port, nullptr, tick));
    std::memset(copy, 0, sizeof *copy);
    copy->trans = m->trans;
    copy->word = m->word;
    copy->size = m->size;
    copy->link = m->link;
}

// The sender hears that its transfer ended: its sent callback, else a copy on its data port.
void tell_sender(BusAgent *from, const BusDataMsg *m)
{
    TRACE_BUS_NOTIFY_SENDER(m->trans);
    if (from->done)
        from->done(from->unit, m->trans);
    else
        deliver(from, m, tsim_now());
}

bool mem_to_core(const BusModel *bus, const BusAgent *from, const BusAgent *to)
{
    return bus->config->mem_bypass && from->kind == BUS_AGENT_MC && to->kind == BUS_AGENT_CORE;
}

} // namespace

// Picks the SMP port that leads toward bus t: by the routing table if there is one, else by
// spreading the other buses evenly over the ports. Returns -1 without ports; link is written only
// on the table path.
int32_t Bus_sport_toward(BusModel *bus, uint32_t t, uint16_t *link)
{
    uint32_t ports = bus->registered[BUS_AGENT_SPORT];
    if (ports == 0) return -1;
    BusAgent *first = bus->agents_of_kind[BUS_AGENT_SPORT];
    uint32_t n = (uint32_t)bus->number;
    if (bus->routing) {
        RoutingTableEntry *e = &bus->routing[t];
        if (e->last == BUS_NO_ROUTE || t == n) sim_panic("No routing from chip %d to %d", (int)n, (int)t);
        uint16_t route = e->routes[e->next];
        // last is the index of the final alternative, so last = 2 rotates 0, 1, 2, 0 and last = 0
        // keeps the single route. The port is in the high byte of a route and the link in the low
        // byte.
        if (e->last) e->next = (uint8_t)(e->next >= e->last ? 0 : e->next + 1);
        uint32_t port = route >> 8;
        if (port >= ports) sim_panic("No routing from chip %d to %d", (int)n, (int)t);
        if (link) *link = (uint16_t)(route & 0xff);
        return first[port].number;
    }
    if (ports == 1) return first->number;
    uint32_t hub = bus->buses_hub;
    int32_t shift = (int32_t)log2_ceil(hub > 1 ? hub - 1 : 1) - (int32_t)log2_ceil(bus->config->sports);
    // The own bus is skipped in the numbering, so the others are consecutive. With 9 buses and 4
    // ports the shift is 3 - 2 = 1; from bus 2, bus 6 becomes 5, and 5 >> 1 selects port 2. A
    // negative shift spreads few buses over many ports.
    uint32_t v = t > n ? t - 1 : t;
    v = shift >= 0 ? v >> shift : v << -shift;
    return first[v & (ports - 1)].number;
}

void Bus_data_iport_func(port_s *port, void *payload)
{
    BusAgent *from = reinterpret_cast<BusAgentPort *>(port)->agent;
    BusModel *bus = from->bus;
    const BusConfig *c = bus->config;
    BusDataMsg *m = static_cast<BusDataMsg *>(payload);
    BusTrans *trans = m->trans;
    if (m->size == 0 || m->size > trans->size)
        sim_panic("Sending %d bytes; requesting %d bytes", (int)m->size, (int)trans->size);
    TRACE_BUS_DATA_IPORT_START(trans);
    m->link = 0;
    int32_t d = destination_of(bus, trans, &m->link);
    if (d < 0 || (uint32_t)d >= bus->agents || !bus->agent_array[d].registered)
        sim_panic("Bus-%d: no destination for the data of %s/0x%016lX", bus->number,
                  ID2Name(breqName, trans->breq), (unsigned long)trans->addr);
    BusAgent *to = &bus->agent_array[d];
    m->src = from->number;
    m->dst = to->number;
    // The mask spreads the peers over the ramps and works as a remainder only for a power-of-two
    // ramp count: with 2 ramps, peer 5 uses ramp 1.
    uint32_t sr = (from->send_ramps - 1) & to->number;
    uint32_t rr = (to->recv_ramps - 1) & from->number;
    if (c->ervik_mc_ramps) {
        if (from->kind == BUS_AGENT_MC) sr = trans->ramp_sel % from->send_ramps;
        if (to->kind == BUS_AGENT_MC) rr = trans->ramp_sel % to->recv_ramps;
    }
    m->send_ramp = (uint16_t)sr;
    m->recv_ramp = (uint16_t)rr;

    // Both ends are served at the current tick, without ramps, arbiter or sub-bus.
    if (trans->mem_path == 1 || (c->loopback_on && from->position == to->position)) {
        trans->refs++;
        tell_sender(from, m);
        deliver(to, m, tsim_now());
        return;
    }
    m->duration = Bus_data_duration(m->size, c, bus->cycle);
    m->req_tick = tsim_now();
    BusSendRamp *send = &from->send[sr];
    BusRecvRamp *recv = &to->recv[rr];
    // Both gates are entered before the arbiter slot is requested, since a slot that is still
    // taken is fatal. The arbiter function leaves the receive gate once it has picked the message
    // and the send gate at the grant tick.
    gate_enter(send->gate);
    gate_enter(recv->gate);
    m->job = tsim_active_job;
    TRACE_BUS_DATA_IPORT_TO_ARBITER(trans);
    BusDataMsg **item = static_cast<BusDataMsg **>(arbiter_send(recv->arbiter, (int)send->id));
    if (!item) sim_panic("arbiter_send: destination busy");
    *item = m;
    counter_stop(job_counter(tsim_active_job)); // the arbiter releases the job
}

BusDataMsg *Bus_arbiter_pick(arbiter_s *arbiter, uint32_t *rr_start, const char *who)
{
    uint64_t now = tsim_now();
    uint32_t slots = arbiter->slots > 0 ? (uint32_t)arbiter->slots : 0;
    const arbiter_slot_s *slot = arbiter->slot;
    // rr_start is the last winner plus 1 and may equal the slot count, hence the remainder. With 4
    // slots and rr_start 3 the order is 3, 0, 1, 2.
    uint32_t first = slots ? *rr_start % slots : 0;
    // Round robin from the slot after the last winner: that slot to the end, then the ones before.
    for (uint32_t pass = 0; pass < 2; pass++) {
        uint32_t end = pass ? first : slots;
        for (uint32_t id = pass ? 0 : first; id < end; id++) {
            if (!slot[id].occupied || !slot[id].item) continue;
            BusDataMsg *m = *static_cast<BusDataMsg **>(slot[id].item);
            // A message whose request tick lies ahead is passed over; if no slot qualifies, the
            // call ends in the panic below.
            if (m && m->req_tick <= now) {
                *rr_start = id + 1;
                arbiter_delete(arbiter, (int)id);
                return m;
            }
        }
    }
    sim_panic("%s_arbitrate_dest: no winner.", who);
}

void Bus_arbiter_func(arbiter_s *arbiter, void *ramp)
{
    BusRecvRamp *recv = static_cast<BusRecvRamp *>(ramp);
    BusAgent *to = recv->agent;
    BusModel *bus = to->bus;
    const BusConfig *c = bus->config;
    BusDataMsg *m = Bus_arbiter_pick(arbiter, &recv->rr_start, "Bus");
    gate_leave(recv->gate);
    TRACE_BUS_ARBITER_SELECTED(m->trans);

    BusTrans *trans = m->trans;
    BusAgent *from = &bus->agent_array[m->src];
    BusSendRamp *send = &from->send[m->send_ramp];
    bool bypass = mem_to_core(bus, from, to);
    uint64_t T = (recv->next_grant > m->req_tick ? recv->next_grant : m->req_tick) + c->arb_cycles;
    // The same precedence as in Bus_new_with_config: the middle layout overrides the string
    // configuration, so latches count only without it.
    bool strings = c->type == BUS_TYPE_TWIN_RING && c->twinring_string_config && !c->mc_isr_in_middle;
    uint64_t h = strings && !bypass ? Bus_twinring_latches_between(bus, from->position, to->position) + 1
                                    : Bus_hops(c, from->position, to->position, bus->positions, bypass);
    // The data reaches the receiver h stages after it starts and must not get there before the
    // previous data has ended. With T 124, h 3, stage 2, grant-to-data 5 and a previous end at
    // 140, 135 is too early and T becomes 129. The send-ramp rule below can only raise T further,
    // so this one still holds.
    if (T + h * c->stage_cycles + c->grant2data_cycles < recv->last_data_end)
        T = recv->last_data_end - h * c->stage_cycles - c->grant2data_cycles;
    if (T + c->grant2data_cycles < send->busy_until) T = send->busy_until - c->grant2data_cycles;
    if (T > tsim_now()) current_delay_to_tick(T);
    gate_leave(send->gate);
    recv->next_grant = T + c->grant2next_cycles;
    uint64_t S = T + c->grant2data_cycles;
    if (S < tsim_now()) S = tsim_now();
    uint16_t breq = trans->breq < BREQ_COUNT ? trans->breq : 0;
    // Must precede the overwrite of req_tick, which still holds the tick of the request.
    bus->bus_stats->req[breq][BUS_STAT_ARB] += S - m->req_tick;
    m->req_tick = S;

    // A temporary view: subs points to the bus's own records, so the occupancy written by the
    // assignment outlasts it.
    BusDataNet net{c, bus->subs, bus->num_subs, bus->positions, bus->cycle};
    BusSubGrant g = strings && bus->subs
                        ? Bus_twinring_route(bus, from->number, to->number, tsim_now(), S, m->duration)
                        : Bus_arbitrate_subbus(&net, from->position, to->position, from->number, bypass,
                                               tsim_now(), S, m->duration);
    TRACE_BUS_SUBBUS(trans, g.sub);
    recv->last_data_end = g.last_data_end;
    uint64_t A = g.told;
    bus->bus_stats->req[breq][BUS_STAT_DATA] += A > S ? A - S : 0;
    // Counted from g.start, not S, because the assignment may have raised the start while waiting
    // for a free route.
    uint64_t E = g.start + m->duration;
    send->busy_until = E;
    trans->refs++;

    job_s *sender_job = m->job;
    // The destination hears first, so the message is still intact for both notices, and the
    // sender's job is released last.
    if (A < E) {
        deliver(to, m, A);
        TRACE_BUS_DONE_NOTICE(trans);
        if (E > tsim_now()) current_delay_to_tick(E);
        TRACE_BUS_DATA_DONE(trans);
        tell_sender(from, m);
        job_set(sender_job, 0);
    } else {
        // Here the sender is released before the delivery. The message belongs to the sender's
        // side and must not be read after that, so the rest works from a copy.
        BusDataMsg copy = *m;
        if (E > tsim_now()) current_delay_to_tick(E);
        TRACE_BUS_DATA_DONE(trans);
        tell_sender(from, &copy);
        job_set(sender_job, 0);
        if (A > tsim_now()) current_delay_to_tick(A);
        deliver(to, &copy, tsim_now());
        TRACE_BUS_DONE_NOTICE(trans);
    }
}
