// SMP ports, first model: construction and teardown, the request and response slots, forwarding
// of snooped requests and combined responses to the other chips (peers directly, other MCMs
// around the ring), and the data hops over XYZ and ABC links.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "fabric/bus.h"
#include "fabric/hooks/sport_commands.h"
#include "fabric/sport.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/gate.h"
#include "kernel/port.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"
#include "runtime/message.h"

// Carries requests, combined responses and data between the buses of several chips and models the
// time they take. SPort_fix builds one port per chip and registers the handlers with that chip's
// bus. A request goes from SPort_snoop to the peers and to the next MCM, whose forwarding service
// repeats this for its own MCM until the ring closes; the response takes the same path from
// SPort_cresp. The BusTrans holds the counters and the MCM bits that end both trips, while slot
// times, queue counters and link busy ticks are kept in the ports and order competing traffic.
SPortInfo *sportArray;

namespace
{

// Per-bus record marks of a chip that does not take part in a transaction.
constexpr int16_t NOT_TAKING_PART = -2;
constexpr uint32_t RESP_NULL_VALUE = 6;
constexpr uint16_t QUEUE_FULL_FLAG = 0x10;

void wait_until(uint64_t tick)
{
    if (tick > tsim_now()) current_delay_to_tick(tick);
}

void wait_zero(counter_s *counter)
{
    while (counter_get(counter) > 0)
        counter_wait(counter, ~uint64_t(0));
}

uint64_t round_up(uint64_t t, uint64_t period)
{
    // A period of 0 means no grid and also avoids a division by zero. Otherwise round_up(10, 4) is
    // 13 / 4 * 4 = 12, and 12 stays 12.
    return period ? (t + period - 1) / period * period : t;
}

uint32_t position_of(const SPortGlobalConfig *c, uint32_t chip)
{
    return chip & c->mcm_mask;
}

// The winner mark is what taking_part tests later. The flags are replaced as a whole, so a caller
// that wants to keep earlier bits must pass them in.
void mark_not_taking_part(BusTrans *trans, uint32_t bus, uint16_t flags)
{
    BusTransBus *rec = &trans->rec[bus];
    rec->flags = flags;
    rec->combined = RESP_NULL_VALUE;
    rec->winner = NOT_TAKING_PART;
}

bool taking_part(const BusTrans *trans, const SPortInfo *p)
{
    return trans->rec[p->bus->number].winner != NOT_TAKING_PART;
}

// Castouts whose request flags (bits 4-7) keep them on the chip.
bool kept_on_chip(const BusTrans *trans)
{
    if (trans->breq != BREQ_CASTOUT) return false;
    // Flags of 0x35 give 3 here and stay on the chip; 0x70 gives 7 and is forwarded.
    switch ((trans->flags >> 4) & 0xF) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 10:
        return true;
    default:
        return false;
    }
}

// The tick a snoop or response goes out at, found under the port's gate.
uint64_t take_slot(SPortInfo *p, uint64_t *next, uint64_t *next_period, uint64_t spacing, uint64_t period,
                   uint64_t low_period_step)
{
    // Returns with the slot reserved but perhaps not reached: the caller waits for it after the
    // gate is free. Waits inside this function happen with the gate held, so later callers on the
    // port queue behind.
    const SPortGlobalConfig *c = p->config;
    gate_enter(p->gate);
    uint64_t t = round_up(tsim_now(), c->snoop_period);
    uint64_t out;
    if (period < 2) {
        // Without a slot period the send starts at the later of t and *next and ends one step on.
        // With now 10, a grid of 4, *next 0 and a step of 4, t is 12 and both *next and the result
        // are 16.
        uint64_t s = t > *next ? t : *next;
        wait_until(s);
        *next = s + low_period_step;
        out = *next;
    } else {
        for (;;) {
            if (t >= *next) {
                current_nice(); // the other jobs of this tick first
                // *next is tested again because the forwarding services move it without taking the
                // gate, and may have done so while this job yielded.
                if (t >= *next) {
                    *next = t + spacing;
                    out = *next;
                    break;
                }
            }
            // Takes the slot right after *next when it lands on a period boundary, which the
            // forwarding services step over. With spacing 4, period 8 and *next 12, the slot is
            // 16.
            if ((*next + spacing) % period == 0) {
                *next += spacing;
                out = *next;
                break;
            }
            // Looks for a boundary before *next. With t 10, spacing 2, period 8 and *next 20, a is
            // 16: *next stays 20 and *next_period becomes 24, so this branch cannot hand out 16
            // twice.
            uint64_t a = round_up(t + spacing, period);
            if (a < *next_period) a = *next_period;
            if (a < *next) {
                *next_period = a + period;
                out = a;
                break;
            }
            wait_until(*next);
            t = *next;
        }
    }
    gate_leave(p->gate);
    return out;
}

// Hands the request to the bus of `to`, taking one of its queue counters; a full queue marks the
// chip as not taking part and gives back the count the caller raised for it.
void deliver_request(const SPortInfo *from, SPortInfo *to, BusTrans *trans, uint32_t queue)
{
    SPortQCounter *q = &to->q[queue < to->n_q ? queue : 0];
    if (q->used >= q->size) {
        // The refused chip is not sent the request, so its count has to be lowered here. Flags
        // already recorded for the bus are kept beside the full mark.
        mark_not_taking_part(trans, (uint32_t)to->bus->number,
                             trans->rec[to->bus->number].flags | QUEUE_FULL_FLAG);
        counter_down(trans->cresp_counter);
        return;
    }
    // Held until SPort_cresp runs at the receiving port, which finds the same counter from the
    // requester's position.
    q->used++;
    BusTransBus *rec = &trans->rec[to->bus->number];
    rec->arrival_port = to->agent_number;
    rec->arrival_chip = (uint8_t)from->chip;
    port_send_ptr(to->agent->cmd_port, nullptr, trans);
}

// The request to the port's peers and, when its MCM has not seen it yet, around the ring.
void forward_request(SPortInfo *p, BusTrans *trans, uint32_t peer_queue)
{
    // All peers are counted before the first delivery, so a refusal that counts down at once
    // cannot bring the counter to zero while others are still to be asked.
    counter_add(trans->cresp_counter, p->n_peers);
    for (uint32_t i = 0; i < p->n_peers; i++)
        deliver_request(p, p->peers[i], trans, peer_queue);
    SPortInfo *next = p->snoop_ring;
    // One bit per MCM ends the trip. With three MCMs and a requester in MCM 0, MCM 0 sets bit 1,
    // MCM 1 sets bit 2, and MCM 2 finds bit 0 set and stops.
    if (p->has_ring && next && !(trans->snoop_chips & (1u << next->mcm))) {
        trans->snoop_chips = (uint16_t)(trans->snoop_chips | (1u << next->mcm));
        counter_up(trans->cresp_counter);
        deliver_request(p, next, trans, 0);
        // This second count stands for the ring service itself, which lowers it after forwarding
        // further. Without it the counter could reach zero before the next MCM's peers are
        // counted.
        counter_up(trans->cresp_counter);
        port_send_ptr(&next->snoop_fwd_port->port, nullptr, trans);
    }
}

// The combined response to the bus of `to` when that chip takes part; a chip that does not gives
// back the hold the source bus took for it.
void deliver_response(SPortInfo *to, BusTrans *trans)
{
    if (taking_part(trans, to))
        port_send_ptr(&to->agent->cresp_in_port->port, nullptr, trans);
    else
        Bus_release_trans(trans);
}

void forward_response(SPortInfo *p, BusTrans *trans)
{
    for (uint32_t i = 0; i < p->n_peers; i++)
        deliver_response(p->peers[i], trans);
    SPortInfo *next = p->snoop_ring;
    if (p->has_ring && next && !(trans->cresp_chips & (1u << next->mcm))) {
        trans->cresp_chips = (uint16_t)(trans->cresp_chips | (1u << next->mcm));
        deliver_response(next, trans);
        port_send_ptr(&next->resp_fwd_port->port, trans->done_counter, trans);
    }
}

void snoop_forward_served(port_s *port, void *payload)
{
    // The cast from the port to its SPortFwdPort works only while port is that struct's first
    // member.
    SPortInfo *p = reinterpret_cast<SPortFwdPort *>(port)->sport;
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    const SPortGlobalConfig *c = p->config;
    uint64_t t;
    if (c->local_snoop_slot < 2) {
        t = tsim_now() + c->addr_cycles;
    } else {
        // Starts from the later of now and the last slot. With 4 address ticks, a period of 8, now
        // 10 and the last slot 12, t is 16; that is a boundary, left to the bus's own requests in
        // take_slot, so t becomes 20.
        t = (p->next_snoop_slot > tsim_now() ? p->next_snoop_slot : tsim_now()) + c->addr_cycles;
        if (t % c->local_snoop_slot == 0) t += c->addr_cycles;
    }
    if (t > p->next_snoop_slot) p->next_snoop_slot = t;
    wait_until(t);
    forward_request(p, trans, 1 + position_of(c, trans->bus->chip));
    counter_down(trans->cresp_counter);
}

void resp_forward_served(port_s *port, void *payload)
{
    SPortInfo *p = reinterpret_cast<SPortFwdPort *>(port)->sport;
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    const SPortGlobalConfig *c = p->config;
    uint64_t t;
    if (c->local_resp_slot < 2) {
        t = tsim_now() + c->resp_cycles;
    } else {
        t = p->next_resp_slot < tsim_now() ? tsim_now() + c->addr_cycles : p->next_resp_slot + c->resp_cycles;
        if (t % c->local_resp_slot == 0) t += c->resp_cycles;
    }
    p->next_resp_slot = t;
    wait_until(t);
    forward_response(p, trans);
}

SPortFwdPort *fwd_port(SPortInfo *p, port_fn fn, uint32_t limit)
{
    SPortFwdPort *f = QUARN_ZALLOC(1, SPortFwdPort);
    f->sport = p;
    port_limited_init(&f->port, p->bus->tsim, fn, sizeof(BusTrans *), limit ? limit : 1);
    return f;
}

// Reserves one XYZ link toward the chip at MCM position `to` of this MCM; returns when the data
// arrives there.
void xyz_hop(SPortInfo *p, uint32_t to, uint32_t index, uint64_t duration)
{
    const SPortGlobalConfig *c = p->config;
    uint32_t chip = (uint32_t)p->mcm * c->chips_per_mcm + to;
    if (chip >= p->n_ports) return;
    // The busy tick is kept at the receiving chip, per direction, and moved on before the wait, so
    // a later transfer queues behind this one. With busy 100, now 90 and a duration of 8, it
    // starts at 100 and leaves busy at 108.
    uint64_t &busy = p->ports[chip].xyz_busy[index];
    uint64_t start = busy > tsim_now() ? busy : tsim_now();
    busy = start + duration;
    // The line has crossed once its last beat is through the link.
    wait_until(start + duration + c->data_delay + c->wire_cycles);
}

} // namespace

void SPort_snoop(void *unit, BusTrans *trans)
{
    SPortInfo *p = static_cast<SPortInfo *>(unit);
    const SPortGlobalConfig *c = p->config;
    p->stats->snoops++;
    trans->snoop_chips = (uint16_t)(1u << p->mcm);
    if (kept_on_chip(trans)) {
        // No other chip is asked, so the count is cleared and the other buses are marked.
        counter_set(trans->cresp_counter, 0);
        for (uint32_t b = 0; b < p->n_ports; b++)
            if (b != p->chip) mark_not_taking_part(trans, b, 0);
        return;
    }
    wait_zero(trans->done_counter);
    uint64_t out = take_slot(p, &p->next_snoop_slot, &p->next_snoop_period, c->addr_cycles,
                             c->local_snoop_slot, c->addr_cycles);
    wait_until(out);
    forward_request(p, trans, 1 + position_of(c, p->chip));
    counter_down(trans->cresp_counter);
}

void SPort_cresp(void *unit, BusTrans *trans)
{
    SPortInfo *p = static_cast<SPortInfo *>(unit);
    const SPortGlobalConfig *c = p->config;
    if (trans->bus != p->bus) {
        // This bus has finished its part of another chip's request.
        uint32_t requester = trans->bus->chip;
        // A request from this chip's own position came around the ring and used counter 0; others
        // came over XYZ. With four chips per MCM, a request of chip 1 uses counter 0 at chip 5 and
        // counter 2 at chip 6.
        bool over_abc = requester == p->chip || position_of(c, requester) == position_of(c, p->chip);
        SPortQCounter *q = &p->q[over_abc ? 0 : 1 + position_of(c, requester)];
        if (q->used) q->used--;
        counter_down(trans->cresp_counter);
        return;
    }
    if (kept_on_chip(trans)) {
        // Nothing goes to the other chips: give back the holds the bus took for them.
        for (uint32_t b = 0; b + 1 < p->n_ports; b++)
            Bus_release_trans(trans);
        return;
    }
    trans->cresp_chips = (uint16_t)(1u << p->mcm);
    uint64_t step = c->local_resp_slot < 2 ? c->addr_cycles : c->resp_cycles;
    uint64_t out =
        take_slot(p, &p->next_resp_slot, &p->next_resp_period, c->resp_cycles, c->local_resp_slot, step);
    wait_until(out);
    forward_response(p, trans);
}

void SPort_data(void *unit, BusTrans *trans, uint32_t bytes)
{
    SPortInfo *p = static_cast<SPortInfo *>(unit);
    const SPortGlobalConfig *c = p->config;
    p->stats->data_transfers++;
    // Data for this bus's own request goes to the chip in ds_bus, data for another chip's request
    // back to the requester.
    int32_t dest = trans->bus == p->bus ? trans->ds_bus : (int32_t)trans->bus->chip;
    if (dest < 0 || (uint32_t)dest >= p->n_ports || (uint32_t)dest == p->chip) {
        sim_warning(2, "SPort-%d: no chip to carry the data of %s/0x%016lX to", (int)p->chip,
                    ID2Name(breqName, trans->breq), (unsigned long)trans->addr);
        return;
    }
    uint32_t pos_to = position_of(c, (uint32_t)dest), pos_here = position_of(c, p->chip);
    uint32_t mcm_to = (uint32_t)dest / c->chips_per_mcm;
    if (pos_to != pos_here) {
        // Beats are rounded up: over a 16-byte link 128 bytes take 8 beats and 130 bytes take 9.
        uint64_t duration = (bytes + c->xyz_width - 1) / c->xyz_width * c->cycle;
        uint32_t index = pos_here < pos_to ? 0 : 1;
        if (c->data_chip_bus == 5 && (pos_to & 1) == (pos_here & 1)) xyz_hop(p, 1, index, duration);
        xyz_hop(p, pos_to, index, duration);
    }
    if (mcm_to != p->mcm) {
        uint32_t n = c->n_mcms;
        uint32_t forward = (mcm_to + n - p->mcm) % n;
        // Only bus type 3 may go backward, and only when that is shorter. From MCM 0 to 3 of four
        // it takes one hop instead of three; to MCM 2 both ways take two and it goes forward.
        bool backward = c->data_mcm_bus == 3 && n - forward < forward;
        uint32_t hops = backward ? n - forward : forward;
        uint64_t duration = (bytes + c->abc_width - 1) / c->abc_width * c->cycle;
        uint64_t arrival = tsim_now();
        uint32_t m = p->mcm;
        for (uint32_t h = 0; h < hops; h++) {
            m = backward ? (m + n - 1) % n : (m + 1) % n;
            // The XYZ leg came first, so the ring runs at the destination's position: chip 1
            // reaches chip 6 through chip 2.
            uint32_t chip = m * c->chips_per_mcm + pos_to;
            if (chip >= p->n_ports) continue;
            // Each link of the way carries the whole line, one after another on a busy link.
            uint64_t &busy = p->ports[chip].abc_busy[backward ? 1 : 0];
            // The whole way is reserved at once, with a single wait after the loop. From tick 100
            // over two idle links, with a duration of 16 and 2 ticks of delay, the first is busy
            // until 116, the second from 118 to 134, and the line arrives at 136.
            uint64_t start = arrival > busy ? arrival : busy;
            busy = start + duration;
            arrival = start + duration + c->data_delay + c->wire_cycles;
        }
        wait_until(arrival);
    }
    SPortInfo *to = &p->ports[dest];
    BusDataMsg *m = static_cast<BusDataMsg *>(port_send(&to->agent->data_in_port->port, nullptr));
    std::memset(m, 0, sizeof *m);
    m->trans = trans;
    m->size = (uint16_t)bytes;
}

void SPort_sent(void *, BusTrans *trans)
{
    Bus_release_trans(trans);
}

void SPort_fix(void *, GenericMachine *machine)
{
    SPortGlobalConfig &c = sportGlobalConfig;
    if (!c.configured || c.fixed || c.new_model || machine->num_mcms < 2) return;
    // Must come first: it sets n_mcms and mcm_mask and may lower chips_per_mcm, all used below.
    SPort_config_fix(machine);
    uint32_t n = c.n_ports;
    for (uint32_t i = 0; i < n; i++)
        if (i >= BUS_MAX_BUSES || !busArray[i]) sim_panic("SPort: chip %u has no bus.", i);
    sportArray = QUARN_ZALLOC(n, SPortInfo);
    for (uint32_t i = 0; i < n; i++) {
        SPortInfo *p = &sportArray[i];
        p->bus = busArray[i];
        p->ports = sportArray;
        p->n_ports = (uint16_t)n;
        p->chip = (uint16_t)i;
        p->mcm = (uint16_t)(i / c.chips_per_mcm);
        p->config = &c;
        uint32_t first = p->mcm * c.chips_per_mcm;
        p->peers = QUARN_ZALLOC(c.chips_per_mcm, SPortInfo *);
        for (uint32_t k = first; k < first + c.chips_per_mcm && k < n; k++)
            if (k != i) p->peers[p->n_peers++] = &sportArray[k];
        if (n > c.chips_per_mcm) {
            // With eight chips in MCMs of four, chip 6 is followed by (2 % 2) * 4 + 2 = chip 2,
            // which closes the ring.
            uint32_t next = ((p->mcm + 1) % c.n_mcms) * c.chips_per_mcm + (i & c.mcm_mask);
            if (next != i && next < n) {
                if (c.snoop_mcm_bus == 1) {
                    p->snoop_ring = &sportArray[next];
                    p->has_ring = 1;
                }
                if (c.data_mcm_bus == 1) {
                    p->data_ring = &sportArray[next];
                    p->has_data_ring = 1;
                }
            }
        }
        p->gate = gate_new(p->bus->tsim, 1);
        p->snoop_fwd_port = fwd_port(p, snoop_forward_served, c.abc_q_size);
        p->resp_fwd_port = fwd_port(p, resp_forward_served, c.abc_q_size);
        p->n_q = 1 + c.chips_per_mcm;
        p->q = QUARN_ZALLOC(p->n_q, SPortQCounter);
        p->q[0].size = c.abc_q_size;
        for (uint32_t k = 1; k < p->n_q; k++)
            p->q[k].size = c.xyz_q_size;
        p->agent_number = (uint16_t)Bus_register_sport(p->bus, p, "SPORT", 1, 1, &p->agent, SPort_snoop, 0,
                                                       SPort_cresp, 0, SPort_data, 0, SPort_sent);
        p->stats = QUARN_ZALLOC(1, SPortStats);
    }
    c.fixed = 1;
}

void SPort_quit(void *, GenericMachine *)
{
    SPortGlobalConfig &c = sportGlobalConfig;
    if (sportArray) {
        // Relies on n_ports still being the count SPort_fix built with, so teardown has to run
        // before SPort_config_init reads another configuration.
        for (uint32_t i = 0; i < c.n_ports; i++) {
            SPortInfo *p = &sportArray[i];
            QUARN_FREE(p->stats);
            for (SPortFwdPort *f : {p->snoop_fwd_port, p->resp_fwd_port}) {
                port_cleanup(&f->port);
                QUARN_FREE(f);
            }
            gate_free(p->gate);
            QUARN_FREE(p->q);
            QUARN_FREE(p->peers);
        }
        QUARN_FREE(sportArray);
        sportArray = nullptr;
    }
    c.fixed = 0;
}

void Callbacks_register_smp_port(void)
{
    Callbacks_register_new_smp_port();
    const int32_t id = CALLBACK_ID_SMP_PORTS;
    // The casts hide the handlers' real signatures, so the compiler cannot check them against the
    // arguments the callbacks pass.
    Callback_register_config_init(id, "SPort", (CallbackFunction)SPort_config_init, nullptr);
    Callback_register_config_print(id, "SPort", (CallbackFunction)SPort_config_print, nullptr);
    Callback_register_fix(id, "SPPort", (CallbackFunction)SPort_fix, nullptr);
    Callback_register_quit_machine(id, "SPPort", (CallbackFunction)SPort_quit, nullptr);
    Callback_register_stats_print(id, "SPort", (CallbackFunction)SPort_stats_print, nullptr);
    Callback_register_stats_reset(id, "SPort", (CallbackFunction)SPort_stats_reset, nullptr);
    Callback_register_declare_time_domain(id, "SPort", (CallbackFunction)SPort_declare_time_domain, nullptr);
    Callback_register_undeclare_time_domain(id, "SPort", (CallbackFunction)SPort_undeclare_time_domain,
                                            nullptr);
    Callback_register_dump(
        id, "SPort", [](void *) { SPort_dump(); }, nullptr);
    Callback_register_build_simcmd(id, "SPort", (CallbackFunction)SPort_build_cmd_table, "sport");
}
