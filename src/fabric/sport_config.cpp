// SMP ports, first model: section "sport" into sportGlobalConfig, the checks and derived values,
// the "sport" clock, the configuration print, the statistics and the dump.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "fabric/bus_config.h"
#include "fabric/fabric_util.h"
#include "fabric/sport.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "runtime/property_list.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

// Turns the "sport" section into the values the ports run on, and prints those values, the
// statistics and the port state. SPort_config_init fills sportGlobalConfig in cycles, declaring
// the clock from its frequency text supplies the ticks per cycle, and SPort_config_fix checks the
// result and converts it to ticks. That order matters, since a fix without a clock counts one tick
// per cycle. The ports read the same struct through their config pointer, while the configuration
// print converts back to cycles. The statistics and dump functions walk sportArray and do nothing
// while it is null.
SPortGlobalConfig sportGlobalConfig;

namespace
{

bool power_of_two(uint64_t v)
{
    // The first test refuses zero. For 12, 12 & 11 is 8, so it fails; for 16, 16 & 15 is 0 and it
    // passes.
    return v && !(v & (v - 1));
}

uint64_t ticks_per_cycle(const SPortGlobalConfig &c)
{
    // Falls back to 1 while no clock is declared, so callers can divide by the result.
    return c.time_domain && c.time_domain->ticks_per_cycle ? c.time_domain->ticks_per_cycle : 1;
}

// A slot period in cycles for the print: periods of 0 and 1 were never scaled.
uint64_t period_cycles(uint64_t period, uint64_t tpc)
{
    // With 4 ticks per cycle a period of 8 prints as 2, while 1 stays 1 instead of dividing down
    // to 0.
    return period > 1 ? period / tpc : period;
}

void print_stats(const SPortStats &s)
{
    if (!s.snoops) {
        Stat_print(0, "Never used");
        return;
    }
    // Without transfers the waits are divided by 1 rather than by 0.
    double transfers = s.data_transfers ? (double)s.data_transfers : 1.0;
    Stat_print(0, "Snoops:          %ld", (long)s.snoops);
    Stat_print(0, "Conflicts:       %ld", (long)s.conflicts);
    Stat_print(0, "Data transfers:  %ld", (long)s.data_transfers);
    Stat_print(0, "Data iport wait: %.2f cycles", (double)s.data_iport_wait / transfers);
    Stat_print(0, "Data oport wait: %.2f cycles", (double)s.data_oport_wait / transfers);
}

} // namespace

void SPort_config_init(void *, GenericMachine *machine, PropertyList *list)
{
    if (!list) list = machine->property_list;
    SPortGlobalConfig &c = sportGlobalConfig;
    // The clock pointer is carried over the clearing, so that a declared clock is still there for
    // SPort_undeclare_time_domain.
    time_domain *domain = c.time_domain;
    std::memset(&c, 0, sizeof c);
    c.time_domain = domain;
    uint64_t chips = PropertyList__GetUint64(list, "number_of_MCMs");
    c.n_ports = chips ? (uint32_t)chips : machine->num_mcms;
    c.new_model = (uint8_t)get_plist_bit_wd(list, "sport", 0, "new_model", 0);
    c.timing = (uint8_t)get_plist_bit_wd(list, "sport", 0, "timing", 1);
    c.snoop_chip_bus = (uint32_t)get_plist_enum_wd(list, "sport", 0, "snoop_chip_bus", busTypeName, 4);
    c.snoop_mcm_bus = (uint32_t)get_plist_enum_wd(list, "sport", 0, "snoop_mcm_bus", busTypeName, 1);
    c.data_chip_bus = (uint32_t)get_plist_enum_wd(list, "sport", 0, "data_chip_bus", busTypeName, 4);
    c.data_mcm_bus = (uint32_t)get_plist_enum_wd(list, "sport", 0, "data_mcm_bus", busTypeName, 1);
    c.xyz_width = (uint32_t)get_plist_int_wd(list, "sport", 0, "xyz_width", 16);
    c.abc_width = (uint32_t)get_plist_int_wd(list, "sport", 0, "abc_width", 8);
    c.xyz_q_size = (uint32_t)get_plist_int_wd(list, "sport", 0, "xyz_q_size", 32);
    c.abc_q_size = (uint32_t)get_plist_int_wd(list, "sport", 0, "abc_q_size", 32);
    std::snprintf(c.frequency, sizeof c.frequency, "%s", get_plist_frequency_text(list, "sport", 0, "frequency", "1/2"));
    c.addr_cycles = get_plist_int_wd(list, "sport", 0, "addr_cycles", 2);
    c.resp_cycles = get_plist_int_wd(list, "sport", 0, "resp_cycles", 2);
    c.data_delay = get_plist_int_wd(list, "sport", 0, "data_delay", 0);
    c.wire_cycles = get_plist_int_wd(list, "sport", 0, "wire_cycles", 0);
    c.local_snoop_slot = get_plist_int_wd(list, "sport", 0, "local_snoop_slot", 1);
    c.local_resp_slot = get_plist_int_wd(list, "sport", 0, "local_resp_slot", 1);
    c.local_data_slot = get_plist_int_wd(list, "sport", 0, "local_data_slot", 1);
    c.chips_per_mcm = (uint32_t)get_plist_int_wd(list, "sport", 0, "chips_per_mcm", 4);
    c.configured = 1;
    c.on = 1;
    c.cycle = 1;
    // Zero delays, a zero beat time and slot periods below 2 make the ports forward without
    // spacing; the queue sizes still apply.
    if (!c.timing || c.n_ports < 2) {
        std::snprintf(c.frequency, sizeof c.frequency, "1/1");
        c.addr_cycles = c.resp_cycles = c.data_delay = c.wire_cycles = c.cycle = 0;
        c.local_snoop_slot = c.local_resp_slot = c.local_data_slot = 0;
    }
}

int SPort_config_refusal(GenericMachine *machine, char *why, size_t size)
{
    const SPortGlobalConfig &c = sportGlobalConfig;
    // The ports are built only between chips of the first model.
    if (!c.configured || c.fixed || c.new_model || !machine || machine->num_mcms < 2) return 0;
    // The first value is the format. Returning 1 lets each rule end in one statement, and snprintf
    // cuts the text to the caller's size.
    auto refuse = [&](auto... values) {
        snprintf(why, size, values...);
        return 1;
    };
    // Each refusal leads with the fix's own text for the rule, then names the keys.
    if (c.snoop_chip_bus != 4)
        return refuse("%s", "Only P2P intra-MCM snoop connection supported. (sport/snoop_chip_bus: p2p)");
    if (c.snoop_mcm_bus != 1)
        return refuse("%s", "Only uni ring inter-MCM snoop connection supported. (sport/snoop_mcm_bus: uni-ring)");
    if (c.data_chip_bus != 4 && c.data_chip_bus != 5)
        return refuse("%s", "Only P2P or BOSK-style intra-mcm data connection supported. (sport/data_chip_bus: "
                            "p2p or BOSK_p2p)");
    if (c.data_mcm_bus != 3 && c.data_mcm_bus != 1)
        return refuse("%s", "Only ring-type inter-MCM data connection supported. (sport/data_mcm_bus: uni-ring "
                            "or bi-ring)");
    if (!power_of_two(c.chips_per_mcm))
        return refuse("SPort_config: chips_per_mcm isn't a power of 2. (sport/chips_per_mcm %u)", c.chips_per_mcm);
    if (!power_of_two(c.xyz_width))
        return refuse("SPort_config: XYZ width isn't a power of 2. (sport/xyz_width %u)", c.xyz_width);
    if (!power_of_two(c.abc_width))
        return refuse("SPort_config: ABC width isn't a power of 2. (sport/abc_width %u)", c.abc_width);
    uint32_t chips = c.n_ports ? c.n_ports : 1;
    // Applies the same limit as SPort_config_fix, which runs this check before it lowers
    // chips_per_mcm: two chips in MCMs of four count as one MCM of two.
    uint32_t per_mcm = c.chips_per_mcm > chips ? chips : c.chips_per_mcm;
    // snoop_chips and cresp_chips are handled as 16-bit masks with one bit per MCM. 64 chips in
    // MCMs of four give 16 and pass; 68 give 17 and are refused.
    if ((chips + per_mcm - 1) / per_mcm > 16)
        return refuse("SPort_config: the max # of MCMs is 16. (number_of_MCMs %u over sport/chips_per_mcm %u)",
                      chips, c.chips_per_mcm);
    // The ring joins the chips of one position; a short MCM would leave some chips unreached.
    if (chips % per_mcm)
        return refuse("SPort_config: %u chips do not fill MCMs of %u chips. (number_of_MCMs %u is not a "
                      "multiple of sport/chips_per_mcm %u)",
                      chips, per_mcm, chips, c.chips_per_mcm);
    return 0;
}

// Scales values in place, so it may run only once per SPort_config_init; a second run would
// multiply the ticks again. The fixed flag tested by SPort_fix prevents that until SPort_quit
// clears it.
void SPort_config_fix(GenericMachine *machine)
{
    SPortGlobalConfig &c = sportGlobalConfig;
    char why[256];
    if (SPort_config_refusal(machine, why, sizeof why)) sim_panic("%s", why);
    uint32_t chips = c.n_ports ? c.n_ports : 1;
    if (c.chips_per_mcm > chips) c.chips_per_mcm = chips;
    c.n_mcms = (chips + c.chips_per_mcm - 1) / c.chips_per_mcm;
    // Done while the slots are still in cycles, as the limit is a count of MCMs. With eight chips
    // in MCMs of four, a slot of 5 becomes 2.
    for (uint64_t *slot : {&c.local_snoop_slot, &c.local_resp_slot, &c.local_data_slot})
        if (*slot > c.n_mcms) *slot = c.n_mcms;
    c.mcm_mask = c.chips_per_mcm - 1;
    c.line_size = machine && machine->coherence_block_size ? (uint32_t)machine->coherence_block_size : 128;
    c.xyz_shift = Fabric_log2(c.xyz_width);
    c.abc_shift = Fabric_log2(c.abc_width);
    // Computed before cycle itself is scaled below; the other order would apply the tick factor
    // twice. A 128-byte line over a 16-byte link is 8 cycles, or 32 ticks at 4 ticks per cycle.
    c.xyz_line_ticks = c.line_size / c.xyz_width * c.cycle;
    c.abc_line_ticks = c.line_size / c.abc_width * c.cycle;
    uint64_t tpc = ticks_per_cycle(c);
    for (uint64_t *v : {&c.addr_cycles, &c.resp_cycles, &c.wire_cycles, &c.data_delay, &c.cycle,
                        &c.xyz_line_ticks, &c.abc_line_ticks})
        *v *= tpc;
    // 0 and 1 select unslotted sending in take_slot and the forwarding services, which test for
    // values below 2. Scaling 1 by 4 would turn slots on with a period of 4.
    for (uint64_t *slot : {&c.local_snoop_slot, &c.local_resp_slot, &c.local_data_slot})
        if (*slot > 1) *slot *= tpc;
    // With 4 address ticks and two MCMs, a snoop slot of 0 gives a start grid of 8 ticks and a
    // nonzero one a grid of 4. Without timing the grid is 1, which leaves ticks unrounded.
    if (c.timing)
        c.snoop_period = c.local_snoop_slot ? c.addr_cycles : c.n_mcms * c.addr_cycles;
    else
        c.snoop_period = 1;
}

void SPort_declare_time_domain(void *, GenericMachine *machine)
{
    SPortGlobalConfig &c = sportGlobalConfig;
    if (!c.configured) return;
    c.time_domain = Fabric_declare_clock(machine, "sport", c.frequency, "1/2", &c.freq);
}

void SPort_undeclare_time_domain(void *, GenericMachine *)
{
    SPortGlobalConfig &c = sportGlobalConfig;
    Fabric_undeclare_clock(&c.time_domain);
}

void SPort_config_print(void *, GenericMachine *)
{
    const SPortGlobalConfig &c = sportGlobalConfig;
    // Printed only after the fix, when the values are in ticks and can be divided back: 2 cycles
    // stored as 8 ticks print as 2 again.
    if (!c.configured || !c.fixed) return;
    uint64_t tpc = ticks_per_cycle(c);
    Config_print("\n:::SMP Port configuration:::");
    Config_print("----------------------------");
    Config_print("  Frequency      :%s", c.frequency);
    Config_print("  Intra-MCM snoop:%s", ID2Name(busTypeName, (int)c.snoop_chip_bus));
    Config_print("  Inter-MCM snoop:%s", ID2Name(busTypeName, (int)c.snoop_mcm_bus));
    Config_print("  Intra-MCM data :%s", ID2Name(busTypeName, (int)c.data_chip_bus));
    Config_print("  Inter-MCM data :%s", ID2Name(busTypeName, (int)c.data_mcm_bus));
    Config_print("  XYZ data width :%d", (int)c.xyz_width);
    Config_print("  ABC data width :%d", (int)c.abc_width);
    Config_print("  XYZ q size     :%d", (int)c.xyz_q_size);
    Config_print("  ABC q size     :%d", (int)c.abc_q_size);
    Config_print("  Chips per MCM  :%d", (int)c.chips_per_mcm);
    Config_print("  Address cycles :%ld", (long)(c.addr_cycles / tpc));
    Config_print("  Response cycles:%ld", (long)(c.resp_cycles / tpc));
    Config_print("  Data delay cycles:%ld", (long)(c.data_delay / tpc));
    Config_print("  Wire cycles      :%ld", (long)(c.wire_cycles / tpc));
    Config_print("  Local snoop slot :%ld", (long)period_cycles(c.local_snoop_slot, tpc));
    Config_print("  Local resp slot  :%ld", (long)period_cycles(c.local_resp_slot, tpc));
    Config_print("  Local data slot  :%ld", (long)period_cycles(c.local_data_slot, tpc));
}

void SPort_stats_print(void *data, GenericMachine *machine, int with_config, int per_port)
{
    const SPortGlobalConfig &c = sportGlobalConfig;
    if (!sportArray || c.n_ports < 2 || !c.fixed) return;
    if (with_config) SPort_config_print(data, machine);
    Stat_print_head("SMP port");
    SPortStats sum{};
    for (uint32_t i = 0; i < c.n_ports; i++) {
        const SPortStats *s = sportArray[i].stats;
        sum.snoops += s->snoops;
        sum.conflicts += s->conflicts;
        sum.data_transfers += s->data_transfers;
        sum.data_iport_wait += s->data_iport_wait;
        sum.data_oport_wait += s->data_oport_wait;
    }
    Stat_print_set_tag("SMPPort-summary");
    // Waits and transfers are summed before dividing, so each transfer weighs the same. A wait of
    // 10 over one transfer on one port and 0 over four on another gives 2.00, not 5.00.
    print_stats(sum);
    if (per_port)
        for (uint32_t i = 0; i < c.n_ports; i++) {
            Stat_print_set_tag("SMPPort-%d", (int)i);
            print_stats(*sportArray[i].stats);
        }
    Stat_print_tail("SMP port");
}

void SPort_stats_reset(void *, GenericMachine *)
{
    if (!sportArray) return;
    // The blocks are cleared where they are, not replaced, because the ports keep pointing to them
    // until SPort_quit frees them.
    for (uint32_t i = 0; i < sportGlobalConfig.n_ports; i++)
        *sportArray[i].stats = SPortStats{};
}

namespace
{

void q_dump(int indent, const SPortQCounter *counter, const char *name)
{
    Dump_print(indent, "%s: size=%u, used=%u\n", name, counter->size, counter->used);
}

} // namespace

void SPort_dump_one(int id)
{
    if (!sportArray || id < 0 || (uint32_t)id >= sportGlobalConfig.n_ports) return;
    const SPortInfo &p = sportArray[id];
    Dump_print(0, ":::SMP-%d:::\n", id);
    Dump_print(0, "xyz_busy=%ldt,%ldt,%ldt\n", (long)p.xyz_busy[0], (long)p.xyz_busy[1], (long)p.xyz_busy[2]);
    Dump_print(0, "abc_busy=%ldt,%ldt,%ldt\n", (long)p.abc_busy[0], (long)p.abc_busy[1], (long)p.abc_busy[2]);
    q_dump(1, &p.q[0], "abc_q");
    // Sixteen bytes just fit the longest label: five characters of prefix, at most ten digits and
    // the final zero.
    char name[16];
    // Counter i belongs to MCM position i - 1, so counter 3 prints as xyz_q2.
    for (uint32_t i = 1; i < p.n_q; i++) {
        std::snprintf(name, sizeof name, "xyz_q%u", i - 1);
        q_dump(1, &p.q[i], name);
    }
}

void SPort_dump(void)
{
    if (!sportArray) return;
    for (uint32_t i = 0; i < sportGlobalConfig.n_ports; i++)
        SPort_dump_one((int)i);
}
