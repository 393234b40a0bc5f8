// SMP ports, second model: construction and teardown, the link topology (built in or manual),
// redundant links, routing tables, the per-chip request arbiters, the bus handlers and the four
// link services.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "fabric/bus.h"
#include "fabric/bus_combine.h"
#include "fabric/hooks/smpport_commands.h"
#include "fabric/hub/hub.h"
#include "fabric/smpport.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"

// Carries bus requests, responses and data between chips over timed links. SMPPort_fix builds
// ports, arbiters, links and routing tables in that order, and SMPPort_quit takes them down again.
// A snooped request leaves through forward_request, either into an arbiter of the far chip or
// through the link's command port; partial responses, combined responses and data have link ports
// of their own. All four kinds of traffic share the busy time of a link, and the transaction's
// cresp_counter tracks the partial responses still owed.
SMPPort *smpPortArray;

namespace
{

// Stored as the winner of a bus that a request does not reach; SMPPort_cresp looks for it to
// release the holds taken for such buses.
constexpr int16_t NOT_TAKING_PART = -2;

FastMalloc *arbReqPool;
// Each table has n_buses entries and is owned here; the bus models only borrow a pointer to it,
// which SMPPort_quit clears.
RoutingTableEntry *routingTables[BUS_MAX_BUSES];
// Per bus: the buses its ports reach over a live link (one node only; see SMPPort_snoop).
uint32_t reachMask[BUS_MAX_BUSES];

void wait_ticks(uint64_t ticks)
{
    // A zero delay makes no kernel call at all.
    if (ticks) current_delay_ticks(ticks);
}

bool chip_scoped(const BusTrans *trans)
{
    return (trans->flags & BUS_REQ_CHIP_SCOPE) != 0;
}

void mark_not_taking_part(BusTrans *trans, uint32_t bus)
{
    BusTransBus *rec = &trans->rec[bus];
    rec->flags = 0;
    rec->combined = RESP_NULL;
    rec->winner = NOT_TAKING_PART;
}

SMPPort *port_of(uint32_t chip, uint32_t index)
{
    // Ports lie chip by chip: with 3 ports per chip, port 1 of chip 2 is element 7. SMPPort_fix
    // numbers the ports in the same way.
    return &smpPortArray[chip * smpGlobalConfig.ports_per_chip + index];
}

// The port of `chip` that owns chip-wide link number `link`.
SMPPort *owner_of(uint32_t chip, uint32_t link)
{
    const SMPGlobalConfig &c = smpGlobalConfig;
    // Ranges are half open and need one entry past the last port: with first_link 0, 3, 5, link 3
    // belongs to port 1 and link 5 to none.
    for (uint32_t k = 0; k < c.ports_per_chip; k++)
        if (link >= c.first_link[k] && link < c.first_link[k + 1]) return port_of(chip, k);
    return nullptr;
}

// The bus of chip j: a processor chip's bus, or for the chip after them the hub's bus.
BusModel *bus_of(uint32_t j)
{
    if (j < smpGlobalConfig.chips) return j < BUS_MAX_BUSES ? busArray[j] : nullptr;
    return j == smpGlobalConfig.chips && hubGlobalArray && hubGlobalArray->hbus ? &hubGlobalArray->hbus->base
                                                                                : nullptr;
}

// The link of `p` with chip-wide number t, or none.
SMPLink *chip_link(uint32_t chip, uint32_t t)
{
    SMPPort *p = owner_of(chip, t);
    if (!p) return nullptr;
    uint32_t i = t - smpGlobalConfig.first_link[p->index];
    // n_links stops at the first unconnected link, so a configured number beyond it gives none.
    return i < p->n_links ? &p->link[i] : nullptr;
}

// Reserves the link behind whatever already uses it and returns the arrival tick at the far end.
// With busy 100, now 90, 4 cycles and a wire delay of 10, busy becomes 104 and the result is 114.
uint64_t occupy(SMPLink *l, uint64_t cycles)
{
    uint64_t now = tsim_now();
    l->busy = (l->busy > now ? l->busy : now) + cycles;
    return l->busy + smpGlobalConfig.wire_delay;
}

void send_at(SMPLinkPort *lp, BusTrans *trans, uint64_t tick)
{
    port_send_ptr_at(&lp->port, nullptr, trans, tick);
}

// The link services at the far port of a link.
void link_cmd(port_s *port, void *payload)
{
    // The cast from the port to its SMPLinkPort relies on port being the first member of that
    // struct.
    SMPPort *far = reinterpret_cast<SMPLinkPort *>(port)->far;
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    wait_ticks(far->config->cmd_delay);
    trans->rec[far->bus->number].arrival_port = far->agent_number;
    port_send_ptr(far->agent->cmd_port, nullptr, trans);
}

void link_presp(port_s *port, void *payload)
{
    SMPPort *far = reinterpret_cast<SMPLinkPort *>(port)->far;
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    wait_ticks(far->config->presp_delay);
    // Settles the count that forward_request added when the request left.
    counter_down(trans->cresp_counter);
    // A response that arrives on a bus other than the requester's also counts down done_counter.
    if (far->bus != trans->bus) counter_down(trans->done_counter);
}

void link_cresp(port_s *port, void *payload)
{
    SMPPort *far = reinterpret_cast<SMPLinkPort *>(port)->far;
    BusTrans *trans = *static_cast<BusTrans **>(payload);
    wait_ticks(far->config->cresp_delay);
    port_send_ptr(&far->agent->cresp_in_port->port, nullptr, trans);
}

void link_data(port_s *port, void *payload)
{
    SMPPort *far = reinterpret_cast<SMPLinkPort *>(port)->far;
    BusDataMsg *in = static_cast<BusDataMsg *>(payload);
    BusTrans *trans = in->trans;
    // Transaction and size are copied out before the delay, so the incoming payload is not read
    // after other jobs may have run.
    uint16_t size = in->size;
    wait_ticks(far->config->data_delay);
    BusDataMsg *m = static_cast<BusDataMsg *>(port_send(&far->agent->data_in_port->port, nullptr));
    std::memset(m, 0, sizeof *m);
    m->trans = trans;
    m->size = size;
}

void link_port_init(SMPLinkPort *lp, tsim_s *tsim, SMPPort *far, port_fn fn, size_t size)
{
    lp->far = far;
    port_unlimited_init(&lp->port, tsim, fn, size);
}

// A port's links from the topology; unconnected links end its list.
void port_init(SMPPort *p, GenericMachine *machine)
{
    SMPGlobalConfig &c = smpGlobalConfig;
    uint32_t links = c.port_links[p->index];
    // Grows only once a link has its far end and its four ports, so loops up to n_links see
    // complete links.
    p->n_links = 0;
    for (uint32_t i = 0; i < links; i++) {
        SMPLink *l = &p->link[i];
        l->busy = 0;
        l->live = 1;
        l->redundancy = 0;
        l->index = (uint16_t)i;
        // A number unique over all chips: with 3 local and 2 remote links, link 1 of a port
        // starting at link 3 on chip 2 is 2 * 5 + 3 + 1 = 14.
        l->number = (uint16_t)(p->chip * (c.local_links + c.remote_links) + c.first_link[p->index] + i);
        l->node = p->node;
        l->chip = p->chip;
        uint32_t far_link = 0;
        l->far = SMPPort_find_other_end(machine, p, i, &far_link);
        // Ends the whole list, not just this link: if links 0, 1 and 3 are connected but 2 is not,
        // the port keeps two.
        if (!l->far) break;
        l->far_link = (uint16_t)far_link;
        l->remote = l->far->node != p->node;
        l->ports = QUARN_ZALLOC(1, BusPorts);
        tsim_s *tsim = p->bus->tsim;
        link_port_init(&l->ports->cmd, tsim, l->far, link_cmd, sizeof(BusTrans *));
        link_port_init(&l->ports->presp, tsim, l->far, link_presp, sizeof(BusTrans *));
        link_port_init(&l->ports->cresp, tsim, l->far, link_cresp, sizeof(BusTrans *));
        link_port_init(&l->ports->data, tsim, l->far, link_data, sizeof(BusDataMsg));
        p->n_links = (uint16_t)(i + 1);
    }
    p->links = p->n_links;
    // Chip numbers from chips upwards mean the hub, whose ports register on its own bus with the
    // hub versions of the snoop and response handlers.
    if (p->chip >= c.chips)
        p->agent_number = (uint16_t)HBus_register_pbe(p->bus, p, "SMP", (int)c.read_ports, (int)c.write_ports,
                                                      &p->agent, SMPPort_hub_snoop, 0, SMPPort_hub_cresp, 0,
                                                      SMPPort_data, 0, SMPPort_sent);
    else
        p->agent_number =
            (uint16_t)Bus_register_sport(p->bus, p, "SMP", (int)c.read_ports, (int)c.write_ports, &p->agent,
                                         SMPPort_snoop, 0, SMPPort_cresp, 0, SMPPort_data, 0, SMPPort_sent);
    p->stats = SMPStats{};
}

void arbiter_body(void *argument);

void arbiter_init(SMPArbiter *a, GenericMachine *machine, uint32_t chip, uint32_t n)
{
    a->config = &smpGlobalConfig;
    a->next_local = 0;
    // next_remote holds a link number, so it starts at the first remote link, while next_local
    // holds a position in the round.
    a->next_remote = smpGlobalConfig.local_links;
    char name[32];
    std::snprintf(name, sizeof name, "smp-arb-%u-%u", chip, n);
    // The idle counter is made before the job because arbiter_body waits on it.
    a->idle = counter_new(machine->tsim, name);
    a->job = job_new(machine->tsim, "smp-arb", arbiter_body, a);
}

// Must be called after the request is queued and counted. A sleeping arbiter is released through
// its idle counter, one waiting for a later tick is moved forward, and one that is otherwise busy
// needs nothing, as its loop looks at the lists again.
void arbiter_wake(SMPArbiter *a, uint64_t tick)
{
    if (!a->job || a->job == tsim_active_job) return;
    if (counter_get(a->idle) > 0) {
        counter_set(a->idle, 0);
        return;
    }
    if (a->delaying && tick < a->until) {
        uint64_t now = tsim_now();
        // The new wake time is not put in the past: with now 150, a request for tick 140 wakes the
        // arbiter at 150.
        a->until = tick < now ? now : tick;
        job_schedule_to(a->job, a->until);
    }
}

// One round: the ready list head with the higher priority, the first visited among equals.
// Returns the list, or -1 when no head is ready; *earliest gets the earliest head's tick.
int32_t arbiter_choose(SMPArbiter *a, uint32_t *position, uint64_t *earliest)
{
    const SMPGlobalConfig &c = *a->config;
    uint64_t now = tsim_now();
    // All remote links together take one position in the round: 3 local and 4 remote links give 4
    // positions, so remote traffic as a whole gets the same turn as one local link.
    uint32_t positions = c.local_links + (c.remote_links ? 1 : 0);
    int32_t best = -1;
    *earliest = ~uint64_t(0);
    // Only the head of a list competes, which keeps the requests of one link in order even if a
    // later one has a higher priority.
    auto consider = [&](uint32_t list, uint32_t pos) {
        SMPArbReq *h = a->head[list];
        if (!h) return;
        if (h->tick < *earliest) *earliest = h->tick;
        if (h->tick > now) return;
        // The strict comparison leaves a tie with the list visited first, so the rotating start
        // positions decide among equals.
        if (best < 0 || h->priority > a->head[best]->priority) {
            best = (int32_t)list;
            *position = pos;
        }
    };
    for (uint32_t k = 0; k < positions; k++) {
        uint32_t pos = (a->next_local + k) % positions;
        if (pos < c.local_links) {
            consider(pos, pos);
            continue;
        }
        for (uint32_t r = 0; r < c.remote_links; r++) {
            // Remote lists rotate among themselves from next_remote, independently of the round
            // over the positions.
            uint32_t start = a->next_remote >= c.local_links ? a->next_remote - c.local_links : 0;
            consider(c.local_links + (start + r) % c.remote_links, pos);
        }
    }
    return best;
}

void arbiter_body(void *argument)
{
    SMPArbiter *a = static_cast<SMPArbiter *>(argument);
    const SMPGlobalConfig &c = *a->config;
    for (;;) {
        if (!a->pending) {
            // Sets the counter to 1 and sleeps until arbiter_wake sets it to 0; pending is then
            // tested again.
            counter_set(a->idle, 1);
            counter_sync(a->idle);
            continue;
        }
        uint32_t position = 0;
        uint64_t earliest = 0;
        int32_t list = arbiter_choose(a, &position, &earliest);
        if (list < 0) {
            // While delaying is set, arbiter_wake may shorten the wait to until. The choice is
            // made afresh afterwards, because an earlier request may have come in.
            a->delaying = 1;
            a->until = earliest;
            current_delay_to_tick(earliest);
            a->delaying = 0;
            continue;
        }
        uint32_t positions = c.local_links + (c.remote_links ? 1 : 0);
        a->next_local = (position + 1) % positions;
        // The remote pointer moves only when a remote link won. With 3 local and 4 remote links, a
        // win of list 6 gives 3 + (7 - 3) % 4 = 3, back to the first remote link.
        if ((uint32_t)list >= c.local_links)
            a->next_remote = c.local_links + ((uint32_t)list + 1 - c.local_links) % c.remote_links;
        SMPArbReq *r = a->head[list];
        a->head[list] = r->next;
        if (!r->next) a->tail[list] = nullptr;
        BusTrans *trans = r->trans;
        SMPPort *far = r->far;
        // The request goes back to the pool only after its transaction and far port have been
        // copied out.
        FastMalloc_Put(arbReqPool, r);
        a->pending--;
        trans->rec[far->bus->number].arrival_port = far->agent_number;
        port_send_ptr(far->agent->cmd_port, nullptr, trans);
        // The arbitration time is spent only when another request is waiting; otherwise the loop
        // goes straight to its idle state.
        if (a->pending) wait_ticks(c.arb_cycles);
    }
}

// The link of this port whose far port is on bus `b`.
SMPLink *link_toward(SMPPort *p, uint32_t b)
{
    // The first link to that bus wins, whether or not it is live, so a partial response may use a
    // redundant link.
    for (uint32_t i = 0; i < p->links; i++)
        if (p->link[i].far && (uint32_t)p->link[i].far->bus->number == b) return &p->link[i];
    return nullptr;
}

// The combined response over every live link that does not lead back to the requester's bus.
void send_cresp(SMPPort *p, BusTrans *trans)
{
    wait_ticks(p->config->cresp_delay);
    for (uint32_t i = 0; i < p->links; i++) {
        SMPLink *l = &p->link[i];
        // Leaving out links to the requester's bus keeps the response from returning to where it
        // was combined.
        if (!l->live || !l->far || l->far->bus == trans->bus) continue;
        send_at(&l->ports->cresp, trans, occupy(l, p->config->cresp_cycles));
    }
}

} // namespace

SMPPort *SMPPort_find_other_end(GenericMachine *machine, SMPPort *port, uint32_t link, uint32_t *far_link)
{
    const SMPGlobalConfig &c = smpGlobalConfig;
    uint32_t first = c.first_link[port->index];
    uint32_t t = first + link;
    // Ports whose first link number is at or beyond the chips in a node take their far ends from
    // the property list even with the built-in topology.
    if (c.manual_topology || first >= c.chips_per_node) {
        char key[48];
        std::snprintf(key, sizeof key, "link/%u/%u", (unsigned)port->chip, (unsigned)t);
        const char *value = get_plist_string(machine->property_list, "smpport", -1, key);
        // A link without an entry is simply unconnected, which ends the port's list in port_init.
        if (!value) return nullptr;
        int chip = -1, far = -1;
        char tail = 0;
        // The extra %c catches trailing text: "1/2" converts two values and is accepted, while
        // "1/2x" converts three and stops the run.
        if (std::sscanf(value, "%d/%d%c", &chip, &far, &tail) != 2 || chip < 0 || far < 0 ||
            (uint32_t)chip >= c.n_buses || (uint32_t)far >= c.local_links + c.remote_links ||
            (uint32_t)chip == port->chip)
            sim_panic("Incorrect config value (%s) for smpport/%s", value, key);
        *far_link = (uint32_t)far;
        return owner_of((uint32_t)chip, (uint32_t)far);
    }
    // Only the local links from this port's first one onwards are wired by the built-in scheme.
    uint32_t limit = c.local_links > first ? c.local_links - first : 0;
    if (c.port_links[port->index] < limit) limit = c.port_links[port->index];
    if (link >= limit) return nullptr;
    uint32_t base = port->chip / c.chips_per_node * c.chips_per_node;
    uint32_t a = port->chip - base;
    // The numbering skips the chip itself. With 4 chips per node, chip 6 has base 4 and a = 2, so
    // its links 0, 1 and 2 lead to chips 4, 5 and 7. Link 1 arrives at chip 5 as link 1 too, since
    // chip 5 counts 4, 6, 7.
    uint32_t far_pos = t < a ? t : t + 1; // the t-th chip of the node other than a
    // The last node may have fewer chips than the others; links to its absent chips have no far
    // end.
    if (far_pos >= c.chips_per_node || base + far_pos >= c.n_buses) return nullptr;
    *far_link = far_pos < a ? a - 1 : a; // a's position among the far chip's other chips
    return owner_of(base + far_pos, *far_link);
}

// Among a chip's links to the same far chip, the one with the lowest number stays live and the
// others are switched off. Three such links all end with redundancy 2, the number of their
// parallels. Needs the links of every port to be set up.
void SMPPort_find_redundant_links(SMPGlobalConfig *config)
{
    const SMPGlobalConfig &c = *config;
    uint32_t links = c.local_links + c.remote_links;
    if (links < 2) return;
    for (uint32_t chip = 0; chip < c.n_buses; chip++)
        for (uint32_t t = 1; t < links; t++) {
            SMPLink *high = chip_link(chip, t);
            // A link without a far end leads nowhere: it is never compared.
            if (!high || !high->far) continue;
            for (uint32_t m = 0; m < t; m++) {
                SMPLink *low = chip_link(chip, m);
                if (!low || !low->far || low->far->chip != high->far->chip) continue;
                low->redundancy++;
                high->live = 0;
                high->redundancy = low->redundancy;
            }
        }
}

void SMPPort_set_routing_table(SMPGlobalConfig *config)
{
    const SMPGlobalConfig &c = *config;
    for (uint32_t i = 0; i < c.n_buses; i++) {
        RoutingTableEntry *table = QUARN_ZALLOC(c.n_buses, RoutingTableEntry);
        for (uint32_t j = 0; j < c.n_buses; j++)
            table[j].last = BUS_NO_ROUTE;
        // A chip counts as reaching itself, so the final check for missing routes passes over it.
        table[i].last = 0;
        routingTables[i] = table;
        for (uint32_t k = 0; k < c.ports_per_chip; k++) {
            SMPPort *p = port_of(i, k);
            for (uint32_t l = 0; l < p->n_links; l++) {
                if (!p->link[l].far) continue;
                RoutingTableEntry &e = table[p->link[l].far->chip];
                // last is the index of the newest route, not a count: the first link to a chip is
                // stored at 0, a second at 1.
                uint32_t n = e.last == BUS_NO_ROUTE ? 0 : (uint32_t)e.last + 1;
                if (n >= 7) sim_panic("Too many links in chip %d<=>%d", (int)i, (int)p->link[l].far->chip);
                // Port index in the high byte, link index in the low one: link 2 of port 1 is
                // 0x102. Links that are not live are entered as well.
                e.routes[n] = (uint16_t)(k << 8 | l);
                e.last = (uint8_t)n;
            }
        }
    }
    // Direct routes alone would leave out chips several hops away. The second pass can build on
    // routes the first one found in the other chips' tables.
    SMPPort_set_indirect_bus_routine(config);
    SMPPort_set_indirect_bus_routine(config);
    for (uint32_t i = 0; i < c.n_buses; i++)
        for (uint32_t j = 0; j < c.n_buses; j++)
            if (routingTables[i][j].last == BUS_NO_ROUTE)
                sim_panic("No routing from chip %d to %d", (int)i, (int)j);
}

void SMPPort_set_indirect_bus_routine(SMPGlobalConfig *config)
{
    const SMPGlobalConfig &c = *config;
    for (uint32_t i = 0; i < c.n_buses; i++) {
        RoutingTableEntry *mine = routingTables[i];
        // Intermediate chips are tried from the start of the own node: chip 5 of 8, with 4 per
        // node, tries 4, 6, 7 and then 0 to 3. As a route already found is kept, the own node is
        // preferred.
        uint32_t start = i / c.chips_per_node * c.chips_per_node;
        for (uint32_t k = 0; k < c.n_buses; k++) {
            uint32_t j = (start + k) % c.n_buses;
            if (j == i || mine[j].last == BUS_NO_ROUTE) continue;
            // Whatever chip j reaches can be reached by leaving toward j, so the whole entry for j
            // is copied. It names only the first hop from this chip.
            for (uint32_t l = 0; l < c.n_buses; l++)
                if (l != j && l != i && routingTables[j][l].last != BUS_NO_ROUTE &&
                    mine[l].last == BUS_NO_ROUTE)
                    mine[l] = mine[j];
        }
    }
}

// Here link is the far chip's own number for the link, which lets its arbiter tell local lists
// from remote ones.
void SMPArbiter_add(SMPPort *far, BusTrans *trans, uint32_t link, uint64_t tick)
{
    const SMPGlobalConfig &c = *far->config;
    SMPArbReq *r = static_cast<SMPArbReq *>(FastMalloc_Get(arbReqPool));
    r->next = nullptr;
    r->far = far;
    r->trans = trans;
    r->link = link < SMP_MAX_CHIP_LINKS ? link : SMP_MAX_CHIP_LINKS - 1;
    r->tick = tick;
    // Requests limited to a chip or node get the lower priority, 0.
    r->priority = (trans->flags & (BUS_REQ_CHIP_SCOPE | BUS_REQ_NODE_SCOPE)) ? 0 : 1;
    // Picks an arbiter by line address, so requests for one line meet in the same one. With a line
    // shift of 7 and 4 arbiters, address 0x180 goes to arbiter 3. The mask needs snoop_buses to be
    // a power of two.
    SMPArbiter *a = &far->arbiters[(trans->addr >> c.line_shift) & (c.snoop_buses - 1)];
    if (a->tail[r->link])
        a->tail[r->link]->next = r;
    else
        a->head[r->link] = r;
    a->tail[r->link] = r;
    a->pending++;
    arbiter_wake(a, tick);
}

namespace
{

// Sends a request over one link: to the far chip's arbiter, or straight to the link's command
// port; the far chip's partial response is awaited ("bus-cresp").
void forward_request(SMPPort *p, SMPLink *l, BusTrans *trans)
{
    // The link time is reserved before the path is chosen. The count goes up before the request is
    // sent, so the response cannot arrive before it is expected.
    uint64_t at = occupy(l, p->config->cmd_cycles);
    counter_up(trans->cresp_counter);
    // Remembered so that SMPPort_cresp can send the partial response back the way the request
    // came.
    trans->rec[l->far->bus->number].arrival_chip = (uint8_t)p->chip;
    // Through an arbiter the request bypasses link_cmd, which then adds no cmd_delay and does not
    // set arrival_port; arbiter_body sets it instead.
    if (l->far->arbiters)
        SMPArbiter_add(l->far, trans, l->far_link, at);
    else
        send_at(&l->ports->cmd, trans, at);
}

} // namespace

void SMPPort_snoop(void *unit, BusTrans *trans)
{
    SMPPort *p = static_cast<SMPPort *>(unit);
    const SMPGlobalConfig &c = *p->config;
    if (!p->links) {
        counter_down(trans->cresp_counter);
        return;
    }
    if (trans->bus == p->bus && chip_scoped(trans)) {
        // A chip-scoped request waits for no other chip, so the whole count is cleared rather than
        // lowered by one.
        counter_set(trans->cresp_counter, 0);
        for (uint32_t b = 0; b < c.n_buses; b++)
            if (b != (uint32_t)p->bus->number) mark_not_taking_part(trans, b);
        p->stats.chip_snoops++;
        return;
    }
    p->stats.node_snoops++;
    // In one node nothing passes a request on: a bus no live link of this chip reaches takes no
    // part (the first port says so before any request leaves).
    if (trans->bus == p->bus && p->index == 0 && c.nodes == 1)
        for (uint32_t b = 0; b < c.n_buses; b++)
            if (b != (uint32_t)p->bus->number && !(reachMask[p->bus->number] & (1u << b)))
                mark_not_taking_part(trans, b);
    wait_ticks(c.cmd_delay);
    for (uint32_t i = 0; i < p->links; i++) {
        SMPLink *l = &p->link[i];
        if (l->live && l->far && l->far->bus != trans->bus) forward_request(p, l, trans);
    }
    // The port's own count is given back last. Every forwarded copy has raised the counter by
    // then, so it cannot reach zero while requests are still being sent out.
    counter_down(trans->cresp_counter);
}

void SMPPort_cresp(void *unit, BusTrans *trans)
{
    SMPPort *p = static_cast<SMPPort *>(unit);
    const SMPGlobalConfig &c = *p->config;
    // Such a request was not sent over any link, so no response is owed.
    if (chip_scoped(trans)) return;
    if (trans->bus == p->bus) {
        // Buses that took no part hear nothing: give back the holds the bus took for them.
        if (p->index == 0)
            for (uint32_t b = 0; b < c.n_buses; b++)
                if (b != (uint32_t)p->bus->number && trans->rec[b].winner == NOT_TAKING_PART)
                    Bus_release_trans(trans);
        if (p->links) send_cresp(p, trans);
        return;
    }
    if (!p->links) return;
    BusTransBus *rec = &trans->rec[p->bus->number];
    // A bus that passed the request on also passes the combined response on, instead of answering
    // with a partial one.
    if (rec->forwarded) {
        send_cresp(p, trans); // passed on to other nodes
        return;
    }
    wait_ticks(c.presp_delay);
    // A relayed request is answered toward its relay bus, except on the relay bus itself, which
    // answers toward the chip the request came from.
    bool relayed = (trans->flags & BUS_REQ_RELAY) && trans->relay_bus != (uint8_t)p->bus->number;
    uint32_t toward = relayed ? trans->relay_bus : rec->arrival_chip;
    SMPLink *l = link_toward(p, toward);
    if (!l) sim_panic("No presp path sport-%d=>bus-%d", (int)p->number, (int)toward);
    send_at(&l->ports->presp, trans, occupy(l, c.presp_cycles));
}

// The live links of a hub port that a hub command goes over: a relayed request only over the link
// its relay bus selects.
template <typename Fn> void hub_links(SMPPort *p, const BusTrans *trans, Fn fn)
{
    bool relayed = (trans->flags & BUS_REQ_RELAY) != 0;
    for (uint32_t i = 0; i < p->links; i++) {
        SMPLink *l = &p->link[i];
        // With 4 links, relay_bus 6 selects link 6 & 3 = 2. The selected link is used even when it
        // is not live.
        if (relayed && i != (trans->relay_bus & (p->links - 1u))) continue;
        if (!l->far || l->far->bus == trans->bus || (!relayed && !l->live)) continue;
        fn(l);
    }
}

void SMPPort_hub_snoop(void *unit, BusTrans *trans)
{
    SMPPort *p = static_cast<SMPPort *>(unit);
    const SMPGlobalConfig &c = *p->config;
    p->stats.node_snoops++;
    wait_ticks(c.cmd_delay);
    hub_links(p, trans, [&](SMPLink *l) { forward_request(p, l, trans); });
    // Lowered after the forwards have raised it, as in SMPPort_snoop.
    counter_down(trans->cresp_counter);
}

void SMPPort_hub_cresp(void *unit, BusTrans *trans)
{
    SMPPort *p = static_cast<SMPPort *>(unit);
    const SMPGlobalConfig &c = *p->config;
    if (!p->links) return;
    // The hub's own request: its combined response goes out over the same links hub_links chose
    // for the request.
    if (trans->bus == p->bus) {
        wait_ticks(c.cresp_delay);
        hub_links(p, trans, [&](SMPLink *l) { send_at(&l->ports->cresp, trans, occupy(l, c.cresp_cycles)); });
        return;
    }
    // A chip's request: the hub's partial response goes back toward the requester's bus.
    wait_ticks(c.presp_delay);
    SMPLink *l = link_toward(p, (uint32_t)trans->bus->number);
    if (!l) sim_panic("No presp path sport-%d=>bus-%d", (int)p->number, (int)trans->bus->number);
    send_at(&l->ports->presp, trans, occupy(l, c.presp_cycles));
}

void SMPPort_data(void *unit, BusTrans *trans, uint32_t bytes)
{
    SMPPort *p = static_cast<SMPPort *>(unit);
    const SMPGlobalConfig &c = *p->config;
    // Read before the delay, while the agent still holds the link chosen for this transfer.
    uint32_t index = p->agent->data_link;
    p->stats.data_transfers++;
    wait_ticks(c.data_delay);
    if (index >= p->links || !p->link[index].far) {
        sim_warning(2, "SMPPort-%d: no link %u for the data of %s/0x%016lX", (int)p->number, index,
                    ID2Name(breqName, trans->breq), (unsigned long)trans->addr);
        return;
    }
    SMPLink *l = &p->link[index];
    // Rounds up to whole packets: 130 bytes in packets of 32 take 5. Each packet costs the beats
    // of its link type, and the data tag is added once per transfer.
    uint64_t packets = (bytes + c.packet_size - 1) / c.packet_size;
    uint64_t cycles = packets * (l->remote ? c.remote_beats : c.local_beats) +
                      (l->remote ? c.dtag_cycles_R : c.dtag_cycles_L);
    uint64_t at = occupy(l, cycles);
    // The message is filled in after port_send_at returns its space; the arrival tick is already
    // fixed by then.
    BusDataMsg *m = static_cast<BusDataMsg *>(port_send_at(&l->ports->data.port, nullptr, at));
    std::memset(m, 0, sizeof *m);
    m->trans = trans;
    m->size = (uint16_t)bytes;
}

void SMPPort_sent(void *, BusTrans *trans)
{
    Bus_release_trans(trans);
}

void SMPPort_fix(void *, GenericMachine *machine)
{
    SMPGlobalConfig &c = smpGlobalConfig;
    // Does nothing unless this port model is chosen and configured, and a second call is ignored
    // because fixed is already set.
    if (!c.configured || !c.n_ports || !sportUseNewModel || c.fixed) return;
    if (c.n_buses > c.chips && !bus_of(c.chips))
        sim_panic("SMPPort: the hub chip's ports need the hub, which is not built.");
    SMPPort_config_fix(machine);
    for (uint32_t j = 0; j < c.n_buses; j++)
        if (j >= BUS_MAX_BUSES || !bus_of(j)) sim_panic("SMPPort: chip %u has no bus.", j);
    smpPortArray = QUARN_ZALLOC(c.n_ports, SMPPort);
    arbReqPool = FastMalloc_LinkList_New("SMP-arb-reqs", sizeof(SMPArbReq), 256, 0);
    for (uint32_t j = 0; j < c.n_buses; j++) {
        // All ports of a chip share one set of arbiters. With snoop_buses 0 the pointer stays null
        // and forward_request uses the command ports directly.
        SMPArbiter *arbiters = nullptr;
        if (c.snoop_buses) {
            arbiters = QUARN_ZALLOC(c.snoop_buses, SMPArbiter);
            for (uint32_t n = 0; n < c.snoop_buses; n++)
                arbiter_init(&arbiters[n], machine, j, n);
        }
        for (uint32_t k = 0; k < c.ports_per_chip; k++) {
            SMPPort *p = port_of(j, k);
            p->bus = bus_of(j);
            p->config = &c;
            p->number = (uint16_t)(j * c.ports_per_chip + k);
            p->index = (uint16_t)k;
            p->chip = (uint16_t)j;
            p->node = (uint16_t)(j / c.chips_per_node);
            p->arbiters = arbiters;
        }
    }
    // A separate loop, because port_init follows links to ports of other chips and reads their
    // node, which must be set for every port first.
    for (uint32_t p = 0; p < c.n_ports; p++)
        port_init(&smpPortArray[p], machine);
    // Must come before the reach masks below, which count live links only.
    SMPPort_find_redundant_links(&c);
    SMPPort_set_routing_table(&c);
    for (uint32_t j = 0; j < c.n_buses; j++) {
        BusModel *bus = bus_of(j);
        bus->routing = routingTables[j];
        reachMask[j] = 0;
        for (uint32_t k = 0; k < c.ports_per_chip; k++) {
            SMPPort *p = port_of(j, k);
            for (uint32_t i = 0; i < p->links; i++)
                if (p->link[i].live && p->link[i].far) reachMask[j] |= 1u << p->link[i].far->chip;
        }
        if (c.nodes >= 2) {
            bus->nodes = c.nodes;
            bus->node = j / c.chips_per_node;
            // Ends as the index of the port that owns the first remote link, which equals the
            // number of ports before it. With 3 local links and first_link 0, 3, 5 it is 1.
            uint32_t own = c.ports_per_chip ? c.ports_per_chip - 1 : 0;
            for (uint32_t k = 0; k < c.ports_per_chip; k++)
                if (c.local_links >= c.first_link[k] && c.local_links < c.first_link[k + 1]) {
                    own = k;
                    break;
                }
            bus->own_node_sports = own;
            bus->forward_sports = c.one_hop_topology ? 0 : own;
        }
    }
    // Set last: SMPPort_quit tears down only what was built completely.
    c.fixed = 1;
}

void SMPPort_quit(void *, GenericMachine *)
{
    SMPGlobalConfig &c = smpGlobalConfig;
    if (!c.fixed || !smpPortArray) return;
    for (uint32_t p = 0; p < c.n_ports; p++) {
        SMPPort *port = &smpPortArray[p];
        for (uint32_t i = 0; i < port->n_links; i++) {
            BusPorts *ports = port->link[i].ports;
            if (!ports) continue;
            for (SMPLinkPort *lp : {&ports->cmd, &ports->presp, &ports->cresp, &ports->data})
                port_cleanup(&lp->port);
            QUARN_FREE(ports);
        }
        // The arbiters are shared by the chip's ports, so only port 0 frees them. Each job goes
        // before the counter it may be waiting on.
        if (port->index == 0 && port->arbiters) {
            for (uint32_t n = 0; n < c.snoop_buses; n++) {
                job_free(port->arbiters[n].job);
                counter_force_free(port->arbiters[n].idle);
            }
            QUARN_FREE(port->arbiters);
        }
    }
    for (uint32_t j = 0; j < c.n_buses && j < BUS_MAX_BUSES; j++) {
        // The bus may be gone already; only a live bus that still names the table forgets it.
        if (busArray[j] && busArray[j]->routing == routingTables[j]) busArray[j]->routing = nullptr;
        if (routingTables[j]) QUARN_FREE(routingTables[j]);
        routingTables[j] = nullptr;
    }
    // Goes after the loops above, which reach links and arbiters through the ports. Clearing the
    // pointer and fixed lets SMPPort_fix build everything again.
    QUARN_FREE(smpPortArray);
    smpPortArray = nullptr;
    FastMalloc_Free(arbReqPool);
    arbReqPool = nullptr;
    c.fixed = 0;
}

void Callbacks_register_new_smp_port(void)
{
    const int32_t id = CALLBACK_ID_SMP_PORTS;
    const char *name = "SMPPort";
    Callback_register_config_init(id, name, (CallbackFunction)SMPPort_config_init, nullptr);
    Callback_register_config_print(id, name, (CallbackFunction)SMPPort_config_print, nullptr);
    Callback_register_fix(id, name, (CallbackFunction)SMPPort_fix, nullptr);
    Callback_register_quit_machine(id, name, (CallbackFunction)SMPPort_quit, nullptr);
    Callback_register_stats_print(id, name, (CallbackFunction)SMPPort_stats_print, nullptr);
    Callback_register_stats_reset(id, name, (CallbackFunction)SMPPort_stats_reset, nullptr);
    Callback_register_declare_time_domain(id, name, (CallbackFunction)SMPPort_declare_time_domain, nullptr);
    Callback_register_undeclare_time_domain(id, name, (CallbackFunction)SMPPort_undeclare_time_domain,
                                            nullptr);
    // The lambda drops the argument, as SMPPort_dump takes none.
    Callback_register_dump(
        id, name, [](void *) { SMPPort_dump(); }, nullptr);
    Callback_register_build_simcmd(id, name, (CallbackFunction)SMPPort_build_cmd_table, "smpport");
}
