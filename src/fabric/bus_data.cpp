// Data-network timing: durations, hops, sub-bus assignment and route marking.
#include "fabric/bus_data.h"

namespace
{

// Works out when a data transfer may use the network, which sub-bus carries it and when the
// destination hears of it. Bus_arbitrate_subbus splits by topology: the ring branches search for a
// sub-bus through route_free, which reads the busy-until ticks left in seg by earlier transfers,
// then write this transfer's own ticks over the same segments. Those tables in BusDataNet's
// sub-buses are the shared state, so calls must come in grant order. The duration, hop and
// snoop-tick functions are plain arithmetic; only the last advances a slot, which belongs to its
// caller.
uint32_t forward_distance(uint32_t ps, uint32_t pr, uint32_t positions)
{
    // Adding positions before subtracting keeps the unsigned value from wrapping: from 6 to 1 on 8
    // positions is (1 + 8 - 6) % 8 = 3. Zero positions gives 0 instead of a division by zero.
    return positions ? (pr + positions - ps % positions) % positions : 0;
}

// Earliest tick at which the route from ps toward pr on `sub` is free, starting from `from`.
SimCycle route_free(const BusDataNet *net, const BusSub *sub, uint32_t ps, uint32_t hops, int32_t direction,
                    uint32_t modulo, SimCycle from)
{
    SimCycle l = from;
    SimCycle stage = net->config->stage_cycles;
    uint32_t p = ps;
    for (uint32_t k = 0; k < hops; k++) {
        SimCycle busy = sub->seg[p];
        // The head of the transfer reaches segment k only k stages after the start, so the start
        // needs to wait for busy - k * stage. With stage 2, start 100 and the third segment busy
        // until 110, 104 is too early and l becomes 106. l only rises, so segments already passed
        // stay satisfied.
        if (l + k * stage < busy) l = busy - k * stage;
        // Going backward adds modulo - 1, because subtracting 1 from unsigned position 0 would
        // wrap.
        p = direction > 0 ? (p + 1) % modulo : (p + modulo - 1) % modulo;
    }
    return l;
}

// Best sub-bus among `first`, `first + step`, ... (count candidates) for a ring route.
int32_t best_ring_sub(const BusDataNet *net, uint32_t first, uint32_t step, uint32_t count, uint32_t ps,
                      uint32_t hops, int32_t direction, uint32_t modulo, SimCycle now, SimCycle *free_tick)
{
    int32_t best = -1;
    SimCycle best_l = 0;
    for (uint32_t c = 0; c < count; c++) {
        uint32_t s = first + c * step;
        if (s >= net->num_subs) break;
        SimCycle l = route_free(net, &net->subs[s], ps, hops, direction, modulo, now);
        // The strict comparison leaves a tie with the earlier candidate. Without any candidate the
        // result is -1 and the free tick 0, which the caller has to replace.
        if (best < 0 || l < best_l) {
            best = (int32_t)s;
            best_l = l;
        }
    }
    *free_tick = best_l;
    return best;
}

// Uni-ring: evaluates a group of sub-buses with the grant spacing rule; returns the chosen
// sub-bus, its free tick and the running maximum G.
int32_t uni_ring_group(const BusDataNet *net, uint32_t lo, uint32_t hi, uint32_t ps, uint32_t hops,
                       int32_t direction, SimCycle now, SimCycle start, SimCycle *free_tick, SimCycle *g_out)
{
    SimCycle spacing = net->config->sub_grant2next_cycles;
    SimCycle g = start;
    int32_t best = -1;
    SimCycle best_l = 0;
    for (uint32_t s = lo; s < hi; s++) {
        const BusSub *sub = &net->subs[s];
        SimCycle l = route_free(net, sub, ps, hops, direction, net->positions, now);
        // G is raised to this sub-bus's last grant first, so the difference added below lies
        // between 1 and the spacing and cannot wrap. With spacing 4, G 100 and a last grant at 98,
        // the sub-bus is charged 2 extra ticks; with a last grant at 103, G becomes 103 and the
        // charge is 4.
        if (sub->last_grant > g) g = sub->last_grant;
        if (g < sub->last_grant + spacing) l += sub->last_grant + spacing - g;
        if (best < 0 || l < best_l) {
            best = (int32_t)s;
            best_l = l;
        }
    }
    *free_tick = best_l;
    *g_out = g;
    return best;
}

} // namespace

// Needs log2_sub_width, so Bus_config_derive must have run. 100 bytes on a 32-byte sub-bus are
// (100 + 31) >> 5 = 4 beats; with a cycle of 10 ticks that is 40 ticks.
SimCycle Bus_data_duration(uint32_t size, const BusConfig *config, SimCycle cycle)
{
    uint32_t width = 1u << config->log2_sub_width;
    SimCycle d = (SimCycle)((size + width - 1) >> config->log2_sub_width) * cycle;
    return d < config->min_data_cycles ? config->min_data_cycles : d;
}

uint32_t Bus_hops(const BusConfig *config, uint32_t ps, uint32_t pr, uint32_t positions, bool mem_to_core)
{
    if (config->mem_bypass && mem_to_core) return 1;
    uint32_t f = forward_distance(ps, pr, positions), b = forward_distance(pr, ps, positions);
    switch (config->type) {
    case BUS_TYPE_TWIN_RING: {
        // Two neighbouring positions share one stop of the twin ring, and the distance does not
        // wrap: positions 3 and 8 are stops 1 and 4, so 3 hops. Bus_arbitrate_subbus halves the
        // positions the same way.
        uint32_t qs = ps / 2, qr = pr / 2;
        return qs > qr ? qs - qr : qr - qs;
    }
    case BUS_TYPE_UNI_RING:
        // The backward distance counts only if some sub-buses run backward; otherwise the transfer
        // has to go the long way round.
        return config->reverse_sub_buses && b < f ? b : f;
    case BUS_TYPE_BI_RING:
        return b < f ? b : f;
    default:
        return 1;
    }
}

SimCycle Bus_update_subbus(BusDataNet *net, BusSub *sub, uint32_t ps, uint32_t pr, int32_t direction,
                           SimCycle start, SimCycle duration)
{
    // Each segment is freed one stage after the one before it. Start 100, duration 20, stage 2 and
    // three hops mark 120, 122 and 124 and return 126. Equal positions mark nothing and return
    // start + duration.
    SimCycle t = start + duration;
    uint32_t modulo = net->positions ? net->positions : 1;
    for (uint32_t p = ps % modulo; p != pr % modulo;
         p = direction > 0 ? (p + 1) % modulo : (p + modulo - 1) % modulo) {
        sub->seg[p] = t;
        t += net->config->stage_cycles;
    }
    return t;
}

BusSubGrant Bus_arbitrate_subbus(BusDataNet *net, uint32_t ps, uint32_t pr, uint32_t sender_agent,
                                 bool mem_to_core, SimCycle now, SimCycle start, SimCycle duration)
{
    const BusConfig *c = net->config;
    BusSubGrant g{start, 0, 0, -1, 0};
    SimCycle stage = c->stage_cycles;
    // Reads g.start through the reference, so a branch must raise the start before calling this.
    // Start 100, duration 20, stage 2 and three hops mark 120, 122 and 124; the last data ends at
    // 124 and the destination is told at 126 - 20 = 106, the start plus three stages.
    auto mark = [&](int32_t sub, uint32_t from, uint32_t to, int32_t direction, uint32_t modulo) {
        g.sub = sub;
        g.direction = direction;
        BusSub *s = &net->subs[sub];
        SimCycle t = g.start + duration;
        for (uint32_t p = from; p != to; p = direction > 0 ? (p + 1) % modulo : (p + modulo - 1) % modulo) {
            s->seg[p] = t;
            t += stage;
        }
        g.last_data_end = t - stage;
        g.told = t - duration;
    };
    bool bypass =
        c->mem_bypass && mem_to_core &&
        (c->type == BUS_TYPE_BROADCAST || c->type == BUS_TYPE_BI_RING || c->type == BUS_TYPE_BOSK_P2P);
    // No sub-bus is taken here: g.sub stays -1, no occupancy is recorded, and the destination is
    // told one cycle after the start.
    if (bypass || c->type == BUS_TYPE_XBAR || !c->has_data_network || net->num_subs == 0) {
        g.last_data_end = g.start + duration;
        g.told = g.start + net->cycle;
    } else if (c->type == BUS_TYPE_BROADCAST) {
        uint32_t best = 0;
        for (uint32_t s = 1; s < net->num_subs; s++)
            if (net->subs[s].busy_until < net->subs[best].busy_until) best = s;
        net->subs[best].busy_until = g.start + duration;
        g.sub = (int32_t)best;
        g.last_data_end = g.start + duration;
        g.told = g.start + net->cycle;
    } else if (c->type == BUS_TYPE_P2P) {
        if (net->subs[0].link) net->subs[0].link[ps][pr] = g.start + duration;
        g.sub = 0;
        g.last_data_end = g.start + duration;
        g.told = g.start + net->cycle;
    } else if (c->type == BUS_TYPE_TWIN_RING) {
        // The lower half of the sub-buses runs toward higher stops and the upper half toward lower
        // ones: with 8, that is 0-3 and 4-7.
        uint32_t qs = ps / 2, qr = pr / 2, half = net->num_subs / 2;
        uint32_t modulo = (net->positions + 1) / 2;
        if (modulo == 0) modulo = 1;
        int32_t direction = qr > qs ? 1 : -1;
        uint32_t base = qr > qs ? 0 : half;
        uint32_t first = base, step = 1, count = half;
        if (c->sub_buses_halved) {
            // Odd and even senders use separate sub-buses. With 8 sub-buses, agent 5 sending
            // toward a lower stop starts at 4 + 1 = 5 and steps by 2, which leaves 5 and 7.
            first = base + (sender_agent & 1);
            step = 2;
            count = net->num_subs / 4;
        }
        uint32_t hops = qs > qr ? qs - qr : qr - qs;
        SimCycle l = now;
        int32_t sub = best_ring_sub(net, first, step, count, qs, hops, direction, modulo, now, &l);
        // With too few sub-buses the candidate count is 0, as half of 1 is; sub-bus 0 then carries
        // the transfer without a wait.
        if (sub < 0) {
            sub = 0;
            l = now;
        }
        if (l > g.start) g.start = l;
        mark(sub, qs, qr, direction, modulo);
    } else if (c->type == BUS_TYPE_UNI_RING) {
        uint32_t f = forward_distance(ps, pr, net->positions), b = forward_distance(pr, ps, net->positions);
        // The first reverse_sub_buses sub-buses run backward and the rest forward. With 4
        // sub-buses and 1 reversed, sub-bus 0 runs backward and 1-3 forward.
        uint32_t rev = c->reverse_sub_buses;
        SimCycle lf = 0, lb = 0, gf = 0, gb = 0;
        int32_t sub;
        int32_t direction;
        SimCycle gmax;
        if (f < b || rev == 0) {
            sub = uni_ring_group(net, rev, net->num_subs, ps, f, 1, now, g.start, &lf, &gmax);
            direction = 1;
        } else if (b < f) {
            sub = uni_ring_group(net, 0, rev, ps, b, -1, now, g.start, &lb, &gmax);
            direction = -1;
        } else {
            int32_t sf = uni_ring_group(net, rev, net->num_subs, ps, f, 1, now, g.start, &lf, &gf);
            int32_t sb = uni_ring_group(net, 0, rev, ps, b, -1, now, g.start, &lb, &gb);
            // Both ways are equally long, so the earlier free tick decides; equal ticks go
            // backward.
            direction = lf < lb ? 1 : -1;
            sub = direction > 0 ? sf : sb;
            SimCycle unused;
            // G for the chosen sub-bus alone.
            uni_ring_group(net, (uint32_t)sub, (uint32_t)sub + 1, ps, direction > 0 ? f : b, direction, now,
                           g.start, &unused,
                           &gmax);
        }
        SimCycle l = direction > 0 ? lf : lb;
        if (l > g.start) g.start = l;
        BusSub *s = &net->subs[sub];
        SimCycle spacing = c->sub_grant2next_cycles;
        if (gmax < s->last_grant + spacing) {
            g.start = s->last_grant + spacing;
            s->last_grant = g.start;
        } else {
            s->last_grant = gmax;
        }
        mark(sub, ps, pr, direction, net->positions);
    } else { // bi-ring and BOSK_p2p
        uint32_t f = forward_distance(ps, pr, net->positions), b = forward_distance(pr, ps, net->positions);
        int32_t direction = b < f ? -1 : 1;
        SimCycle l;
        int32_t sub = best_ring_sub(net, 0, 1, net->num_subs, ps, direction > 0 ? f : b, direction,
                                    net->positions, now, &l);
        mark(sub, ps, pr, direction, net->positions);
    }
    // Moves the notice from the first beat to the whole transfer: start 100, cycle 10 and duration
    // 40 turn 110 into 140.
    if (!c->critical_word_1st) g.told = g.told - net->cycle + duration;
    return g;
}

SimCycle Bus_noac_snoop_tick(const BusConfig *config, SimCycle cycle, SimCycle start, SimCycle now,
                             SimCycle *slot, SimCycle *aligned_start)
{
    // Cycle 0 counts as 1 so the rounding can divide. With cycle 10, start 23 aligns to 30 and an
    // enqueue time of 5 gives arrival 35. If the slot stands at 40 and the wire takes 2, the slot
    // moves to 42, and 6 reflection ticks return 48. Requests sharing a slot are thus spaced by at
    // least the wire time.
    SimCycle c = cycle ? cycle : 1;
    SimCycle aligned = (start + c - 1) / c * c;
    SimCycle arrival = aligned + config->int_enqueue_cycles;
    if (arrival < now) arrival = now;
    *slot = (*slot > arrival ? *slot : arrival) + config->reflect_wire_cycles;
    if (aligned_start) *aligned_start = aligned;
    return *slot + config->ac_reflect_cycles;
}
