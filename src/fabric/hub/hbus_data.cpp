// The hub bus's data transport: routing of a data message to its destination's input port,
// loopback, the input ports' round-robin arbiters with their grant timing, and the transport over
// the seven topologies (broadcast sub-buses, point-to-point and crossbar, and the rings).
#include <cstring>

#include "fabric/bus_stats.h"
#include "fabric/fabric_util.h"
#include "fabric/hub/hub.h"
#include "kernel/arbiter.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "runtime/message.h"

namespace
{

using fabric::delay_to;

// The PBe agent that serves bus k, and the link toward it: from the routing table the SMP ports
// installed, else by the chip-group shift (link 0).
BusAgent *pbe_serving(HBusModel *h, uint32_t k, uint16_t *link)
{
    uint32_t n = h->base.registered[HBUS_AGENT_PBE];
    BusAgent *first = h->base.agents_of_kind[HBUS_AGENT_PBE];
    if (n == 0) sim_panic("HBus: no PBe agent serves bus %d.", (int)k);
    *link = 0;
    if (RoutingTableEntry *routing = h->base.routing) {
        RoutingTableEntry *e = &routing[k];
        if (e->last == BUS_NO_ROUTE || k == (uint32_t)h->base.number)
            sim_panic("No routing from chip %d to %d", (int)h->base.number, (int)k);
        // The routes 0 to last are used in turn; with last = 2 the index runs 0, 1, 2, 0. A route
        // holds the agent index in its high byte and the link in its low byte, so 0x0102 means
        // agent 1, link 2.
        uint16_t route = e->routes[e->next];
        if (e->last) e->next = (uint8_t)(e->next >= e->last ? 0 : e->next + 1);
        if ((uint32_t)(route >> 8) >= n)
            sim_panic("No routing from chip %d to %d", (int)h->base.number, (int)k);
        *link = (uint16_t)(route & 0xff);
        return first + (route >> 8);
    }
    if (n == 1) return first;
    // The hub's own number is skipped so that the other chips count without a gap: on bus 2, bus 3
    // becomes 2. With a shift of 1 and two agents this gives (2 >> 1) & 1 = agent 1. The mask
    // counts on n being a power of two.
    if (k >= (uint32_t)h->base.number) k--;
    return first + ((k >> h->config->chip_group_shift) & (n - 1));
}

// Read data flows to the requester, write data to the unit that accepted the write. If that end is
// on another bus, the data goes to the PBe agent serving that bus, and only then can link differ
// from 0.
BusAgent *destination_of(HBusModel *h, BusTrans *trans, uint16_t *link)
{
    BusModel *bus = &h->base;
    bool on_hub = (trans->flags & HBUS_TRANS_HUB) != 0; // issued by an agent of the hub
    *link = 0;
    if (trans->breq <= BREQ_RWNITC)
        return on_hub ? &bus->agent_array[trans->agent < h->capacity ? trans->agent : 0]
                      : pbe_serving(h, (uint32_t)trans->bus->number, link);
    if (on_hub) {
        if (trans->ds_bus < 0)
            sim_panic("HBus: the data of %s/0x%016lX has no winning bus.", ID2Name(breqName, trans->breq),
                      (unsigned long)trans->addr);
        return pbe_serving(h, (uint32_t)trans->ds_bus, link);
    }
    int16_t w = trans->rec[bus->number].winner;
    if (w < 0 || (uint32_t)w >= h->capacity)
        sim_panic("HBus: the data of %s/0x%016lX has no winning agent.", ID2Name(breqName, trans->breq),
                  (unsigned long)trans->addr);
    return &bus->agent_array[w];
}

// A copy of the message (transaction, bytes, tag) on the agent's data-delivery port.
void deliver(BusAgent *to, const BusDataMsg *m)
{
    BusDataMsg *copy = static_cast<BusDataMsg *>(port_send(&to->data_port->port, nullptr));
    std::memset(copy, 0, sizeof *copy);
    copy->trans = m->trans;
    copy->size = m->size;
    copy->word = m->word;
    copy->link = m->link;
}

// The source hears that its transfer ended: its done notice, else a completion message.
void notify_source(BusAgent *from, const BusDataMsg *m)
{
    if (from->done)
        from->done(from->unit, m->trans);
    else
        deliver(from, m);
}

// Shorter way around a ring of r stops, with ties going forward. From 1 to 6 of 8, forward is (6 +
// 8 - 1) % 8 = 5 and backward (1 + 8 - 6) % 8 = 3, so dir is -1 and 3 is returned. Adding r first
// keeps the unsigned subtraction from wrapping.
uint64_t ring_distance(uint32_t s, uint32_t d, uint32_t positions, int32_t *dir)
{
    uint32_t r = positions ? positions : 1;
    uint32_t f = (d + r - s % r) % r, b = (s + r - d % r) % r;
    *dir = f <= b ? 1 : -1;
    return f <= b ? f : b;
}

// Ring transport from stop s to stop d over `candidates`; sets the input port's transport
// busy-until and returns the arrival of the first beat.
uint64_t ring_transport(HBusModel *h, BusRecvRamp *recv, uint32_t s, int32_t dir, uint64_t hops,
                        uint32_t stops, const uint32_t *candidates, uint32_t count, uint64_t D, uint64_t dc)
{
    const HBusConfig *c = h->config;
    const uint64_t S = c->stage_cycles;
    // Segment crossed on hop k, kept within 0 to stops - 1. The extra + r is needed because %
    // keeps the sign: one hop back from stop 0 of 8 gives -1, which becomes 7.
    auto segment = [&](uint64_t k) {
        int64_t p = (int64_t)s + (int64_t)k * dir;
        int64_t r = stops ? (int64_t)stops : 1;
        return (uint32_t)(((p % r) + r) % r);
    };
    BusSub *chosen = nullptr;
    uint64_t best = 0;
    for (uint32_t i = 0; i < count; i++) {
        BusSub *sub = &h->base.subs[candidates[i]];
        // Looks for the earliest start at which the segments would be free, given that segment k
        // is reached k stages later. If it is now 100, S is 2 and segment 1 is busy until 110, t
        // becomes 108. The smallest t wins, and a tie keeps the earlier candidate.
        uint64_t t = tsim_now();
        for (uint64_t k = 0; k < hops; k++) {
            uint64_t busy = sub->seg[segment(k)];
            if (t + k * S < busy) t = busy - k * S;
        }
        if (!chosen || t < best) {
            chosen = sub;
            best = t;
        }
    }
    for (uint64_t k = 0; k < hops; k++)
        chosen->seg[segment(k)] = D + dc + k * S;
    recv->last_data_end = D + dc + hops * S - S;
    return D + hops * S;
}

// Transport by topology: the arrival of the first beat; sets the transport busy-until.
uint64_t transport(HBusModel *h, BusRecvRamp *recv, const BusAgent *from, const BusAgent *to, uint64_t D,
                   uint64_t dc)
{
    const HBusConfig *c = h->config;
    BusModel *bus = &h->base;
    const uint64_t C = c->cycle;
    uint32_t candidates[64];
    uint32_t count = 0;
    switch (c->type) {
    case BUS_TYPE_BROADCAST: {
        BusSub *sub = &bus->subs[0];
        for (uint32_t i = 1; i < bus->num_subs; i++)
            if (bus->subs[i].busy_until < sub->busy_until) sub = &bus->subs[i];
        sub->busy_until = D + dc;
        recv->last_data_end = D + dc;
        return D + C;
    }
    case BUS_TYPE_TWIN_RING: {
        // Two neighbouring positions share a stop: 4 and 5 both give stop 2 and are 0 hops apart.
        // The path does not wrap around the end; the direction follows from which stop number is
        // higher.
        uint32_t s = from->position / 2, d = to->position / 2;
        int32_t dir = s < d ? 1 : -1;
        uint64_t hops = s < d ? d - s : s - d;
        uint32_t subs = c->sub_buses;
        // With 8 sub-buses, halved use offers 0 and 2 to an even-numbered sender and 1 and 3 to an
        // odd one; otherwise 0 to 3 are open. The reverse direction adds 4 to each.
        if (c->sub_buses_halved)
            for (uint32_t p = from->number & 1u; count < subs / 4 && p < subs; p += 2)
                candidates[count++] = p;
        else
            for (uint32_t p = 0; p < subs / 2; p++)
                candidates[count++] = p;
        if (dir < 0)
            for (uint32_t i = 0; i < count; i++)
                candidates[i] += subs / 2;
        return ring_transport(h, recv, s, dir, hops, (bus->positions + 1) / 2, candidates, count, D, dc);
    }
    case BUS_TYPE_UNI_RING:
    case BUS_TYPE_BI_RING:
    case BUS_TYPE_BOSK_P2P: {
        int32_t dir;
        uint64_t hops = ring_distance(from->position, to->position, bus->positions, &dir);
        for (uint32_t p = 0; p < c->sub_buses && count < 64; p++)
            candidates[count++] = p;
        return ring_transport(h, recv, from->position, dir, hops, bus->positions, candidates, count, D, dc);
    }
    default:
        recv->last_data_end = D + dc;
        return D + C;
    }
}

} // namespace

// Runs in the sender's job and, except for loopback, stops it until HBus_arbiter_func wakes it.
// The arbiter works on the caller's payload through a pointer, so the payload has to stay valid
// until then.
void HBus_data_iport_func(port_s *port, void *payload)
{
    BusAgent *from = reinterpret_cast<BusAgentPort *>(port)->agent;
    HBusModel *h = HBus_of(from->bus);
    const HBusConfig *c = h->config;
    BusDataMsg *m = static_cast<BusDataMsg *>(payload);
    BusTrans *trans = m->trans;
    if (m->size == 0) sim_panic("Send a data request with 0 bytes\n");
    BusAgent *to = destination_of(h, trans, &m->link);
    if (!to->registered)
        sim_panic("HBus: the data of %s/0x%016lX goes to an unregistered agent (%d).",
                  ID2Name(breqName, trans->breq), (unsigned long)trans->addr, (int)to->number);
    m->src = from->number;
    m->dst = to->number;
    m->send_ramp = (uint16_t)(to->number & (from->send_ramps - 1));
    m->recv_ramp = (uint16_t)(from->number & (to->recv_ramps - 1));
    if (c->loopback_on && to->position == from->position) {
        // The source and the receiver each give back a reference when they are done, as the HFI
        // handlers show, so the count has to go up before either of them is told.
        trans->refs++;
        notify_source(from, m);
        deliver(to, m);
        return;
    }
    uint64_t C = c->cycle ? c->cycle : 1;
    // Rounded up to whole beats: 8 bytes on a 16-byte sub-bus make (8 + 15) >> 4 = 1 beat, 128
    // bytes make 8. The minimum is already in ticks after the fix; at 2 ticks per cycle and 8
    // minimum cycles, both transfers last 16 ticks.
    uint64_t beats = ((uint64_t)m->size + c->sub_width - 1) >> c->log2_sub_width;
    m->duration = beats * C > c->min_data_cycles ? beats * C : c->min_data_cycles;
    m->req_tick = tsim_now();
    // The gate stays taken while the sender sleeps; the arbiter leaves it once the transfer is
    // granted.
    gate_enter(from->send[m->send_ramp].gate);
    BusRecvRamp *recv = &to->recv[m->recv_ramp];
    m->job = tsim_active_job;
    BusDataMsg **item = static_cast<BusDataMsg **>(arbiter_send(recv->arbiter, (int)from->number));
    if (!item)
        sim_panic("HBus: input port of agent %d is busy for agent %d.", (int)to->number, (int)from->number);
    *item = m;
    counter_stop(job_counter(tsim_active_job)); // the arbiter wakes the sender
}

void HBus_arbiter_func(arbiter_s *arbiter, void *in_port)
{
    BusRecvRamp *recv = static_cast<BusRecvRamp *>(in_port);
    BusAgent *to = recv->agent;
    HBusModel *h = HBus_of(to->bus);
    const HBusConfig *c = h->config;
    BusModel *bus = &h->base;
    BusDataMsg *m = Bus_arbiter_pick(arbiter, &recv->rr_start, "HBus");

    BusTrans *trans = m->trans;
    BusAgent *from = &bus->agent_array[m->src];
    BusSendRamp *out = &from->send[m->send_ramp];
    const uint64_t C = c->cycle ? c->cycle : 1;
    uint64_t g = (recv->next_grant > m->req_tick ? recv->next_grant : m->req_tick) + c->arb_cycles;
    uint64_t u = 1;
    if (c->type == BUS_TYPE_TWIN_RING) {
        uint32_t s = from->position / 2, d = to->position / 2;
        u = s > d ? s - d : d - s;
    } else if (c->type == BUS_TYPE_BI_RING) {
        int32_t dir;
        u = ring_distance(from->position, to->position, bus->positions, &dir);
    }
    // Puts the grant off so that the first beat does not arrive before the port's previous data
    // has ended. With last_data_end 40, a grant-to-data delay of 2 and 3 hops of 2 ticks, g
    // becomes 40 - 2 - 6 = 32. The next line does the same for the sender's ramp.
    if (g + c->grant2data_cycles + u * C < recv->last_data_end)
        g = recv->last_data_end - c->grant2data_cycles - u * C;
    if (g + c->grant2data_cycles < out->busy_until) g = out->busy_until - c->grant2data_cycles;
    delay_to(g);
    gate_leave(out->gate);
    recv->next_grant = g + c->grant2next_cycles;
    uint64_t D = g + c->grant2data_cycles > tsim_now() ? g + c->grant2data_cycles : tsim_now();
    uint16_t breq = trans->breq < BREQ_COUNT ? trans->breq : 0;
    bus->bus_stats->req[breq][BUS_STAT_ARB] += D - m->req_tick;
    m->req_tick = D;
    uint64_t dc = m->duration;
    uint64_t E = transport(h, recv, from, to, D, dc);
    // Without critical word first the receiver waits for the final beat: a first beat at 110 with
    // C = 2 and dc = 16 moves E to 124.
    if (!c->critical_word_1st) E = E - C + dc;
    bus->bus_stats->req[breq][BUS_STAT_DATA] += E - D;
    uint64_t F = D + dc;
    out->busy_until = F;
    trans->refs++;

    // Taken before the sender is woken, because its payload may be gone by the time the delivery
    // below still needs it.
    BusDataMsg copy = *m;
    job_s *sender = m->job;
    // This job can only wait forward in time, so the earlier of the two events is handled first.
    // In both orders the sender is woken at F, when its data has left.
    if (F > E) {
        delay_to(E);
        deliver(to, &copy);
        delay_to(F);
        notify_source(from, &copy);
        job_set(sender, 0);
    } else {
        delay_to(F);
        notify_source(from, &copy);
        job_set(sender, 0);
        delay_to(E);
        deliver(to, &copy);
    }
}
