// SMP ports, second model: section "smpport" into smpGlobalConfig, the derived values in ticks of
// the "slink" clock, the configuration print with the topology and routes, statistics and dump.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "fabric/bus.h"
#include "fabric/fabric_util.h"
#include "fabric/smpport.h"
#include "kernel/port.h"
#include "processor/config/config_getters.h"
#include "processor/config/property_lookup.h"
#include "processor/records/generic_machine.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

// Turns the property list into one shared configuration, scales its cycle counts to clock ticks,
// and later reads it back to print the settings, topology, routes, statistics and port state.
// SMPPort_config_init comes first, as it clears the structure and writes the frequency text that
// SMPPort_declare_time_domain passes on. SMPPort_config_fix has to follow the clock's declaration,
// because it multiplies by that clock's ticks per cycle. The print, statistics and dump functions
// also need smpPortArray and return without output while it is null.
SMPGlobalConfig smpGlobalConfig;
int32_t sportUseNewModel;

namespace
{

// Falls back to 1 without a clock or with a zero tick count, so scaling leaves the values
// unchanged and the print can divide by the result.
uint64_t ticks_per_cycle(const SMPGlobalConfig &c)
{
    return c.time_domain && c.time_domain->ticks_per_cycle ? c.time_domain->ticks_per_cycle : 1;
}

// Gives the i-th field held in slink cycles, or null past the end, which is what stops the loop in
// SMPPort_config_fix. A new timed field has to be added here to be scaled; otherwise it stays in
// cycles while the other values are in ticks.
uint64_t *timed_values(SMPGlobalConfig &c, uint32_t i)
{
    uint64_t *values[] = {&c.arb_cycles,    &c.cmd_cycles,    &c.presp_cycles, &c.cresp_cycles,
                          &c.dtag_cycles_L, &c.dtag_cycles_R, &c.local_beats,  &c.remote_beats,
                          &c.cmd_delay,     &c.presp_delay,   &c.cresp_delay,  &c.data_delay,
                          &c.wire_delay};
    return i < sizeof values / sizeof values[0] ? values[i] : nullptr;
}

void print_stats(const SMPStats &s)
{
    // With both snoop counts at 0 the three counters are replaced by a single line.
    if (!s.chip_snoops && !s.node_snoops) {
        Stat_print(0, "Never used");
        return;
    }
    Stat_print(0, "Chip snoops:    %ld", (long)s.chip_snoops);
    Stat_print(0, "Node snoops:    %ld", (long)s.node_snoops);
    Stat_print(0, "Data transfers: %ld", (long)s.data_transfers);
}

} // namespace

// Fills smpGlobalConfig from scratch, with times still in cycles. Order matters within it: the bus
// and node counts supply the defaults for the link counts, which in turn supply the default number
// of links per port.
void SMPPort_config_init(void *, GenericMachine *machine, PropertyList *list)
{
    if (!list) list = machine->property_list;
    SMPGlobalConfig &c = smpGlobalConfig;
    // The clock pointer is carried across the memset, so a repeated init does not lose a domain
    // that is already declared.
    struct time_domain *domain = c.time_domain;
    std::memset(&c, 0, sizeof c);
    c.time_domain = domain;
    sportUseNewModel = get_plist_bit_wd(list, "sport", 0, "new_model", 0);
    uint64_t chips = PropertyList__GetUint64(list, "number_of_MCMs");
    // A missing or zero number_of_MCMs falls back to the machine's own count.
    c.chips = chips ? (uint32_t)chips : machine->num_mcms;
    // The hub takes a bus of its own after the chips, so 4 chips with a hub give 5 buses, and
    // loops over n_buses include it.
    c.n_buses = c.chips + get_plist_bit_wd(list, nullptr, -1, "hub", 0);
    c.nodes = (uint32_t)get_plist_int_wd(list, nullptr, -1, "nodes", 1);
    if (c.nodes == 0) c.nodes = 1;
    // The division drops any remainder: 9 buses in 2 nodes give 4. With more nodes than buses it
    // would yield 0, so 1 is used, which also keeps the default local_links below from wrapping
    // around.
    c.chips_per_node = c.n_buses / c.nodes ? c.n_buses / c.nodes : 1;
    c.ports_per_chip = (uint32_t)get_plist_int_wd(list, "bus", -1, "sports", 1);
    // A port needs another bus to lead to, so 4 buses allow at most 3 ports each. The test for
    // more than one bus keeps the cap from becoming 0.
    if (c.n_buses > 1 && c.ports_per_chip > c.n_buses - 1) c.ports_per_chip = c.n_buses - 1;
    c.snoop_buses = (uint32_t)get_plist_int_wd(list, "bus", -1, "snoop_buses", 2);
    uint64_t line = machine->coherence_block_size ? machine->coherence_block_size : 128;
    c.line_shift = Fabric_log2(line);
    // A single bus has no ports, and n_ports of 0 is what later skips the link setup, the clock
    // declaration and the configuration print.
    c.n_ports = c.n_buses > 1 ? c.n_buses * c.ports_per_chip : 0;
    c.local_links = (uint32_t)get_plist_int_wd(list, "smpport", -1, "local_links", c.chips_per_node - 1);
    c.remote_links = (uint32_t)get_plist_int_wd(list, "smpport", -1, "remote_links", c.nodes - 1);
    c.configured = 1;
    if (c.n_ports) {
        // A topology beyond the ports' and links' tables is the user's (the chips, the nodes, the
        // ports and links asked for): the machine is refused, and what is read stays within them.
        char text[24];
        if (c.ports_per_chip > SMP_MAX_PORTS_PER_CHIP) {
            std::snprintf(text, sizeof text, "%u", c.ports_per_chip);
            Config_Bad_Value("Too many SMP PORTS per chip.", "bus/sports", text, "at most 4 SMP ports a chip");
            c.ports_per_chip = SMP_MAX_PORTS_PER_CHIP;
        }
        uint32_t links = c.local_links + c.remote_links;
        if (links > SMP_MAX_CHIP_LINKS) {
            std::snprintf(text, sizeof text, "%u", c.local_links);
            Config_Bad_Value("too many SMP links per chip", "smpport/local_links", text,
                             "at most 12 links a chip with smpport/remote_links (by default the other chips of "
                             "the node and the other nodes: number_of_MCMs, nodes)");
            links = SMP_MAX_CHIP_LINKS;
        }
        // Rounded up so that the ports together hold all links: 7 links over 2 ports give 4 each.
        // This is just the default; a port_N_links key overrides it for its port.
        uint32_t per_port = c.ports_per_chip ? (links + c.ports_per_chip - 1) / c.ports_per_chip : 0;
        for (uint32_t k = 0; k < c.ports_per_chip; k++) {
            char key[32];
            std::snprintf(key, sizeof key, "port_%u_links", k);
            c.port_links[k] = (uint32_t)get_plist_int_wd(list, "smpport", -1, key, per_port);
            if (c.port_links[k] > SMP_MAX_PORT_LINKS) {
                char name[48];
                std::snprintf(name, sizeof name, "smpport/%s", key);
                std::snprintf(text, sizeof text, "%u", c.port_links[k]);
                Config_Bad_Value("Too many SMP links per port.", name, text,
                                 "at most 4 links a port (by default the chip's links, from the chips, "
                                 "number_of_MCMs or chips, and nodes, shared by its bus/sports ports)");
                c.port_links[k] = SMP_MAX_PORT_LINKS;
            }
            // Running sum that starts from the cleared first_link[0]: ports with 4 and 3 links
            // give 0, 4, 7. Adding a link's index within its port gives its chip-wide number, and
            // the last entry is the chip's total.
            c.first_link[k + 1] = c.first_link[k] + c.port_links[k];
        }
    }
    // A power of two shares no bits with its predecessor, while 6 & 5 leaves 4 and panics. Zero
    // passes as well and means no snoop buses.
    if (c.snoop_buses & (c.snoop_buses - 1))
        sim_panic("SMPPort: snoop_buses (%u) not a power of two", (unsigned)c.snoop_buses);
    c.timing = (uint8_t)get_plist_bit_wd(list, "smpport", -1, "timing", 1);
    c.manual_topology = (uint8_t)get_plist_bit_wd(list, "smpport", -1, "manual_topology", 0);
    c.one_hop_topology = (uint8_t)get_plist_bit_wd(list, "smpport", -1, "one_hop_topology", 0);
    c.read_ports = (uint32_t)get_plist_int_wd(list, "smpport", -1, "read_ports", 2);
    c.write_ports = (uint32_t)get_plist_int_wd(list, "smpport", -1, "write_ports", 2);
    c.packet_size = (uint32_t)get_plist_int_wd(list, "smpport", -1, "packet_size", 16);
    c.lbus_width = (uint32_t)get_plist_int_wd(list, "smpport", -1, "lbus_width", 8);
    c.rbus_width = (uint32_t)get_plist_int_wd(list, "smpport", -1, "rbus_width", 4);
    // SMPPort_config_fix divides by both widths and takes the logarithm of the packet size.
    if (!c.packet_size || !c.lbus_width || !c.rbus_width)
        sim_panic("SMPPort: packet_size, lbus_width and rbus_width must not be 0.");
    std::snprintf(c.frequency, sizeof c.frequency, "%s", get_plist_frequency_text(list, "smpport", -1, "frequency", "3G"));
    // Keys, target fields and defaults in cycles. The two beat counts are absent because
    // SMPPort_config_fix derives them from the packet size and the widths.
    const struct {
        const char *key;
        uint64_t *field;
        uint64_t value;
    } cycles[] = {
        {"arb_cycles", &c.arb_cycles, 1},       {"cmd_cycles", &c.cmd_cycles, 2},
        {"presp_cycles", &c.presp_cycles, 1},   {"cresp_cycles", &c.cresp_cycles, 1},
        {"dtag_cycles_L", &c.dtag_cycles_L, 0}, {"dtag_cycles_R", &c.dtag_cycles_R, 0},
        {"cmd_delay", &c.cmd_delay, 2},         {"presp_delay", &c.presp_delay, 1},
        {"cresp_delay", &c.cresp_delay, 1},     {"data_delay", &c.data_delay, 6},
        {"wire_delay", &c.wire_delay, 1},
    };
    for (const auto &k : cycles)
        *k.field = get_plist_int_wd(list, "smpport", -1, k.key, k.value);
    // Without timing, or with no second bus to reach, the values just read are dropped so that
    // transfers cost no time. SMPPort_config_fix tests the same condition for the beats; the two
    // must stay in step.
    if (!c.timing || c.n_buses < 2) {
        std::snprintf(c.frequency, sizeof c.frequency, "1/1");
        for (const auto &k : cycles)
            *k.field = 0;
    }
}

// Scales the timed fields in place, so it must run once per SMPPort_config_init: a second run
// would multiply the cycle and delay values again.
void SMPPort_config_fix(GenericMachine *)
{
    SMPGlobalConfig &c = smpGlobalConfig;
    c.packet_shift = Fabric_log2(c.packet_size);
    bool untimed = !c.timing || c.n_buses < 2;
    // Beats per packet, rounded up: the default 16-byte packet takes 2 beats on the 8-byte local
    // width and 4 on the 4-byte remote width. They are cycles here and become ticks in the loop
    // below.
    c.local_beats = untimed ? 0 : (c.packet_size + c.lbus_width - 1) / c.lbus_width;
    c.remote_beats = untimed ? 0 : (c.packet_size + c.rbus_width - 1) / c.rbus_width;
    uint64_t tpc = ticks_per_cycle(c);
    for (uint32_t i = 0; uint64_t *v = timed_values(c, i); i++)
        *v *= tpc;
}

void SMPPort_declare_time_domain(void *, GenericMachine *machine)
{
    SMPGlobalConfig &c = smpGlobalConfig;
    // Without ports there is nothing to clock, and ticks_per_cycle then uses 1 unless a domain was
    // kept from before.
    if (!c.configured || !c.n_ports) return;
    c.time_domain = Fabric_declare_clock(machine, "slink", c.frequency, "3G", &c.freq);
}

void SMPPort_undeclare_time_domain(void *, GenericMachine *)
{
    SMPGlobalConfig &c = smpGlobalConfig;
    Fabric_undeclare_clock(&c.time_domain);
}

void SMPPort_config_print(void *, GenericMachine *)
{
    SMPGlobalConfig &c = smpGlobalConfig;
    if (!c.n_ports || !c.fixed || !smpPortArray) return;
    // The stored times are ticks by now, so they are divided back and appear in the cycles the
    // user configured.
    uint64_t tpc = ticks_per_cycle(c);
    Config_print("\n:::SMP Port configuration:::");
    Config_print("----------------------------");
    Config_print("  Frequency       :%s", c.frequency);
    Config_print("  One hop topology:%d", (int)c.one_hop_topology);
    Config_print("  BusAgents/chip  :%d", (int)c.ports_per_chip);
    Config_print("  Bus read ports  :%d", (int)c.read_ports);
    Config_print("  Bus write ports :%d", (int)c.write_ports);
    Config_print("  Local width     :%d", (int)c.lbus_width);
    Config_print("  Remote width    :%d", (int)c.rbus_width);
    Config_print("  packet_size     :%d", (int)c.packet_size);
    Config_print("  local_links     :%d", (int)c.local_links);
    Config_print("  remote_links    :%d", (int)c.remote_links);
    for (uint32_t k = 0; k < c.ports_per_chip; k++)
        Config_print("  port_%d_links :%d", (int)k, (int)c.port_links[k]);
    Config_print("  arbitration cycles :%ld", (long)(c.arb_cycles / tpc));
    Config_print("  command cycles :%ld", (long)(c.cmd_cycles / tpc));
    Config_print("  presp cycles:%ld", (long)(c.presp_cycles / tpc));
    Config_print("  cresp cycles:%ld", (long)(c.cresp_cycles / tpc));
    Config_print("  dtag cycles(L):%ld", (long)(c.dtag_cycles_L / tpc));
    Config_print("  dtag cycles(R):%ld", (long)(c.dtag_cycles_R / tpc));
    Config_print("  command delay :%ld", (long)(c.cmd_delay / tpc));
    Config_print("  presp delay:%ld", (long)(c.presp_delay / tpc));
    Config_print("  cresp delay:%ld", (long)(c.cresp_delay / tpc));
    Config_print("  data delay:%ld", (long)(c.data_delay / tpc));
    Config_print("  wire delay:%ld", (long)(c.wire_delay / tpc));
    Config_print("Topology");
    for (uint32_t p = 0; p < c.n_ports; p++) {
        const SMPPort &port = smpPortArray[p];
        for (uint32_t i = 0; i < port.n_links; i++) {
            const SMPLink &l = port.link[i];
            if (!l.far) continue;
            // Both ends are shown as chip/link with chip-wide link numbers, hence the port's
            // first_link offset on the near side; far_link already has that form.
            Config_print("  links %d/%d => %d/%d", (int)port.chip, (int)(c.first_link[port.index] + i),
                         (int)l.far->chip, (int)l.far_link);
        }
    }
    for (uint32_t i = 0; i < c.n_buses; i++) {
        BusModel *bus = i < BUS_MAX_BUSES ? busArray[i] : nullptr;
        if (!bus || !bus->routing) continue;
        for (uint32_t j = 0; j < c.n_buses; j++) {
            const RoutingTableEntry &e = bus->routing[j];
            // Skips the bus itself and destinations without a route.
            if (j == i || e.last == BUS_NO_ROUTE) continue;
            char line[160];
            int at =
                std::snprintf(line, sizeof line, "  Routing: Chip %d=>%d via port/link=", (int)i, (int)j);
            // Entry last is itself valid, hence the inclusive bound. A route packs the port above
            // the low 8 bits and the link within them, so 0x0102 prints as 1/2. snprintf returns
            // the length it wanted, so at can pass the buffer's end; the loop test then stops
            // before the remaining size would wrap.
            for (uint32_t r = 0; r <= e.last && at < (int)sizeof line; r++)
                at += std::snprintf(line + at, sizeof line - (size_t)at, "%d/%d, ", e.routes[r] >> 8,
                                    e.routes[r] & 0xff);
            // Done only if everything fitted; a truncated line is already terminated and at no
            // longer points into it.
            if (at >= 2 && at < (int)sizeof line) line[at - 2] = '\0'; // the last ", "
            Config_print("%s", line);
        }
    }
}

// Sums the counters over all ports into a summary, followed on request by one block per port under
// its global port number.
void SMPPort_stats_print(void *data, GenericMachine *machine, int with_config, int per_port)
{
    const SMPGlobalConfig &c = smpGlobalConfig;
    if (!smpPortArray || c.n_buses < 2 || !c.fixed) return;
    if (with_config) SMPPort_config_print(data, machine);
    Stat_print_head("SMP port");
    SMPStats sum{};
    for (uint32_t p = 0; p < c.n_ports; p++) {
        sum.chip_snoops += smpPortArray[p].stats.chip_snoops;
        sum.node_snoops += smpPortArray[p].stats.node_snoops;
        sum.data_transfers += smpPortArray[p].stats.data_transfers;
    }
    Stat_print_set_tag("SMPPort-summary");
    print_stats(sum);
    if (per_port)
        for (uint32_t p = 0; p < c.n_ports; p++) {
            Stat_print_set_tag("SMPPort-%d", (int)p);
            print_stats(smpPortArray[p].stats);
        }
    Stat_print_tail("SMP port");
}

void SMPPort_stats_reset(void *, GenericMachine *)
{
    if (!smpPortArray) return;
    for (uint32_t p = 0; p < smpGlobalConfig.n_ports; p++)
        smpPortArray[p].stats = SMPStats{};
}

// The id is a bus number, so the hub's ports can be dumped too. The detail argument is ignored.
void SMPPort_dump_one(int id, int)
{
    const SMPGlobalConfig &c = smpGlobalConfig;
    if (!smpPortArray || id < 0 || (uint32_t)id >= c.n_buses) return;
    Dump_print(0, ":::SMP-%d:::\n", id);
    for (uint32_t k = 0; k < c.ports_per_chip; k++) {
        // The array holds each bus's ports side by side: with 3 ports per chip, bus 2 starts at
        // entry 6.
        SMPPort &p = smpPortArray[(uint32_t)id * c.ports_per_chip + k];
        for (uint32_t i = 0; i < p.n_links; i++) {
            BusPorts *ports = p.link[i].ports;
            // A link without service ports has nothing to dump.
            if (!ports) continue;
            Port_dump(1, &ports->cmd.port, "snoop", nullptr, nullptr);
            Port_dump(1, &ports->presp.port, "resp", nullptr, nullptr);
            Port_dump(1, &ports->cresp.port, "cresp", nullptr, nullptr);
            Port_dump(1, &ports->data.port, "data", nullptr, nullptr);
        }
    }
}

void SMPPort_dump(void)
{
    if (!smpPortArray) return;
    for (uint32_t i = 0; i < smpGlobalConfig.n_buses; i++)
        SMPPort_dump_one((int)i, 0);
}
