// The hub bus configuration: section "hub/bus" with the timing-off rule, the fix with its checks
// and the conversion of cycles to ticks of the "hbus" clock, the clock itself, and the
// configuration print.
#include <cstdio>
#include <cstring>

#include "fabric/fabric_util.h"
#include "fabric/hub/hub.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"
#include "runtime/utils.h"

// Reads the hub bus settings from the property list, checks them and prepares the derived values
// that the transport uses. HBus_config_init fills the one hubGlobalConfig.hbus with delays in
// cycles, HBus_declare_time_domain gives it a clock, and HBus_config_fix turns the delays into
// ticks, so the clock has to be declared before the fix. HBus_config_print divides by the same
// rate to show cycles again. One table drives the reading, zeroing, scaling and printing of the
// delays, so a row added there takes part in all four.
const IDNamePair hbusAgentName[] = {
    {HBUS_AGENT_HFI, "HFI"}, {HBUS_AGENT_CDM, "CDM"}, {HBUS_AGENT_PBE, "PBe"}, {HBUS_AGENT_PBL, "PBl"},
    {HBUS_AGENT_PCI, "PCI"}, {HBUS_AGENT_MMU, "MMU"}, {HBUS_AGENT_ICS, "ICS"}, {0, nullptr}};

namespace
{

const char *const SECTION = "hub/bus";

struct CycleKey {
    const char *key;
    uint64_t HBusConfig::*field;
    uint64_t value;
    const char *print; // the configuration print's line
};

// Every delay in the order the configuration print lists them.
const CycleKey cycle_keys[] = {
    {"int_enqueue_cycles", &HBusConfig::int_enqueue_cycles, 3, " Int req enqueue delay :%ld"},
    {"ext_enqueue_cycles", &HBusConfig::ext_enqueue_cycles, 3, " Ext req enqueue delay :%ld"},
    {"ac_reflect_cycles", &HBusConfig::ac_reflect_cycles, 4, " AC reflect delay  :%ld"},
    {"ac_reflect_gap", &HBusConfig::ac_reflect_gap, 0, " Reflect gap       :%ld"},
    {"reflect_wire_cycles", &HBusConfig::reflect_wire_cycles, 1, " Reflect travel    :%ld"},
    {"ac_combine_cycles", &HBusConfig::ac_combine_cycles, 18, " AC combine delay  :%ld"},
    {"global_cresp_cycles", &HBusConfig::global_cresp_cycles, 18, " Global cresp delay:%ld"},
    {"cresp_reflect_cycles", &HBusConfig::cresp_reflect_cycles, 0, " Cresp reflection delay :%ld"},
    {"extra_wlink_cycles", &HBusConfig::extra_wlink_cycles, 6, " Extra wlink cycles:%ld"},
    {"stage_cycles", &HBusConfig::stage_cycles, 1, " One stage delay   :%ld"},
    {"arb_cycles", &HBusConfig::arb_cycles, 2, " Arbitration delay :%ld"},
    {"grant2next_cycles", &HBusConfig::grant2next_cycles, 3, " Grant2Next delay  :%ld"},
    {"grant2data_cycles", &HBusConfig::grant2data_cycles, 1, " Grant2Data delay  :%ld"},
    {"min_data_cycles", &HBusConfig::min_data_cycles, 8, " Min data cycles   :%ld"},
};

// Both arrays are indexed by agent kind, so their order has to follow the HBUS_AGENT_ constants;
// the fix, for instance, looks up the pbes count at HBUS_AGENT_PBE.
const char *const count_keys[HBUS_AGENT_KINDS] = {"hfis", "cdms", "pbes", "pbls", "pcis", "nmmus", "icses"};
const uint8_t count_defaults[HBUS_AGENT_KINDS] = {2, 4, 1, 1, 2, 1, 1};

// Falls back to 1 without a clock or with a zero rate, so that scaling leaves the cycle counts as
// they are and the print does not divide by zero.
uint64_t ticks_per_cycle(const HBusConfig *c)
{
    return c->domain && c->domain->ticks_per_cycle ? c->domain->ticks_per_cycle : 1;
}

bool is_ring(uint32_t type)
{
    return type == BUS_TYPE_TWIN_RING || type == BUS_TYPE_UNI_RING || type == BUS_TYPE_BI_RING ||
           type == BUS_TYPE_BOSK_P2P;
}

} // namespace

void HBus_config_init(GenericMachine *, PropertyList *list)
{
    HBusConfig &c = hubGlobalConfig.hbus;
    // The clock pointer is carried across the memset, which would otherwise drop a clock that was
    // already declared.
    time_domain *domain = c.domain;
    std::memset(&c, 0, sizeof c);
    c.domain = domain;
    c.timing = (uint8_t)get_plist_bit_wd(list, SECTION, 0, "timing", 1);
    c.loopback_on = (uint8_t)get_plist_bit_wd(list, SECTION, 0, "loopback_on", 1);
    c.critical_word_1st = (uint8_t)get_plist_bit_wd(list, SECTION, 0, "critical_word_1st", 1);
    c.call_nodelay_port = (uint8_t)get_plist_bit_wd(list, SECTION, 0, "call_nodelay_port", 1);
    c.sub_buses_halved = (uint8_t)get_plist_bit_wd(list, SECTION, 0, "sub_buses_halved", 1);
    for (uint32_t k = 0; k < HBUS_AGENT_KINDS; k++)
        c.max_agents[k] = (uint8_t)get_plist_int_wd(list, SECTION, 0, count_keys[k], count_defaults[k]);
    c.type = (uint32_t)get_plist_enum_wd(list, SECTION, 0, "type", busTypeName, BUS_TYPE_TWIN_RING);
    c.max_in_reqs = (uint32_t)get_plist_int_wd(list, SECTION, 0, "max_in_reqs", 256);
    c.max_ex_reqs = (uint32_t)get_plist_int_wd(list, SECTION, 0, "max_ex_reqs", 256);
    c.max_snoop_reqs = (uint32_t)get_plist_int_wd(list, SECTION, 0, "max_snoop_reqs", 128);
    c.sub_buses = (uint16_t)get_plist_int_wd(list, SECTION, 0, "sub_buses", 8);
    c.sub_width = (uint16_t)get_plist_int_wd(list, SECTION, 0, "sub_width", 16);
    c.snoop_buses = (uint16_t)get_plist_int_wd(list, SECTION, 0, "snoop_buses", 2);
    c.onramp_credits = (uint16_t)get_plist_int_wd(list, SECTION, 0, "onramp_credits", 7);
    std::snprintf(c.frequency, sizeof c.frequency, "%s", get_plist_frequency_text(list, SECTION, 0, "frequency", "1/2"));
    for (const CycleKey &k : cycle_keys)
        c.*k.field = get_plist_int_wd(list, SECTION, 0, k.key, k.value);
    // Timing off overrides what the list asked for: the frequency becomes 1/1 and the delays 0.
    // This has to follow the reads above, which would otherwise put the configured values back.
    if (!c.timing) {
        std::snprintf(c.frequency, sizeof c.frequency, "1/1");
        for (const CycleKey &k : cycle_keys)
            c.*k.field = 0;
    }
}

// Runs once per initialised configuration: the delays are scaled in place, so a second run would
// multiply them by the tick rate again. Settings that the transport cannot work with stop the
// simulation here.
void HBus_config_fix(GenericMachine *machine, HBusConfig *c)
{
    const char *type = ID2Name(busTypeName, (int)c->type);
    if (c->type == BUS_TYPE_P2P && c->sub_buses > 2)
        sim_panic("HBus: Point-to-point has %d subbuses.", (int)c->sub_buses);
    // A twin ring gives the lower half of its sub-buses to one direction and the upper half to the
    // other, so the count has to be even.
    if (c->type == BUS_TYPE_TWIN_RING && (c->sub_buses & 1))
        sim_panic("HBus: twin-ring has %d subbuses.", (int)c->sub_buses);
    // A ring needs a candidate sub-bus for every transfer: a halved twin ring takes a quarter of
    // them per direction and parity.
    if (is_ring(c->type) && c->sub_buses == 0) sim_panic("HBus: %s has no subbuses.", type);
    // With 4 sub-buses the quarter is one candidate; with 2 the division 2 / 4 gives 0 and a
    // transfer would have nothing to ride on.
    if (c->type == BUS_TYPE_TWIN_RING && c->sub_buses_halved && c->sub_buses < 4)
        sim_panic("HBus: twin-ring with halved sub buses needs at least 4 subbuses, has %d.",
                  (int)c->sub_buses);
    // v & (v - 1) clears the lowest set bit, which leaves 0 for a power of two but also for 0, so
    // zero is tested separately. snoop_bus_mask below relies on this.
    if (c->snoop_buses == 0 || (c->snoop_buses & (c->snoop_buses - 1)))
        sim_panic("HBus: snoop_buses (%d) not a power of two", (int)c->snoop_buses);
    if (c->snoop_buses > 2) sim_panic("HBus: too many snoop_buses (%d)", (int)c->snoop_buses);
    if (c->max_agents[HBUS_AGENT_PBE] == 0)
        sim_panic("HBus: pbes (%d) must be at least 1", (int)c->max_agents[HBUS_AGENT_PBE]);

    // Beats are counted by shifting with log2_sub_width, so the width has to be a power of two. A
    // zero width is taken as 1.
    c->sub_width = (uint16_t)To_Power_Of_2(c->sub_width ? c->sub_width : 1);
    c->log2_sub_width = Fabric_log2(c->sub_width);
    uint64_t line = machine && machine->coherence_block_size ? machine->coherence_block_size : 128;
    c->log2_line = Fabric_log2(line);
    c->snoop_bus_mask = c->snoop_buses - 1u;
    uint32_t chips = machine && machine->num_mcms ? machine->num_mcms : 1;
    // Number of chips that share a PBe agent: 8 chips and 2 agents make groups of 4, so the shift
    // becomes 2. The check on pbes above keeps the divisor from being 0.
    uint32_t per_group = chips / c->max_agents[HBUS_AGENT_PBE];
    c->chip_group_shift = per_group > 1 ? Fabric_log2(To_Power_Of_2(per_group)) : 0;

    uint64_t tpc = ticks_per_cycle(c);
    c->cycle = tpc;
    // Ticks for a whole line: 128 bytes over a 16-byte sub-bus take 128 >> 4 = 8 beats, or 16
    // ticks at 2 ticks per cycle.
    c->line_cycles = (line >> c->log2_sub_width) * tpc;
    for (const CycleKey &k : cycle_keys)
        c->*k.field *= tpc;
    c->fixed = 1;
}

void HBus_declare_time_domain(GenericMachine *machine, HBusConfig *c)
{
    c->domain = Hub_declare_clock(machine, "hbus", c->timing != 0, c->frequency, "1/2", &c->freq);
}

void HBus_undeclare_time_domain(HBusConfig *c)
{
    Fabric_undeclare_clock(&c->domain);
}

void HBus_config_print(HBusConfig *c)
{
    uint64_t tpc = ticks_per_cycle(c);
    Config_print("\n:::Velm Bus configuration:::");
    Config_print("---------------------------------");
    Config_print(" Type              :%s", ID2Name(busTypeName, (int)c->type));
    Config_print(" Frequency         :%s", c->domain ? Prepare_FreqSpec(&c->freq) : c->frequency);
    Config_print(" Loopback bypass   :%s", Bit2String(c->loopback_on));
    Config_print(" Critical word 1st :%s", Bit2String(c->critical_word_1st));
    Config_print(" Call nodelay port :%s", Bit2String(c->call_nodelay_port));
    Config_print(" Use half sub buses:%s", Bit2String(c->sub_buses_halved));
    Config_print(" Max int requests  :%d", (int)c->max_in_reqs);
    Config_print(" Max ext requests  :%d", (int)c->max_ex_reqs);
    Config_print(" Max snoop requests:%d", (int)c->max_snoop_reqs);
    Config_print(" Credits per onramp:%d", (int)c->onramp_credits);
    Config_print(" Sub buses         :%d", (int)c->sub_buses);
    Config_print(" Sub bus width     :%d", (int)c->sub_width);
    Config_print(" Num of snoop buses:%d", (int)c->snoop_buses);
    // These are the agents registered so far on the global hub, not the configured maxima, and
    // they are left out until that hub and its bus exist.
    if (hubGlobalArray && hubGlobalArray->hbus)
        for (uint32_t k = 0; k < HBUS_AGENT_KINDS; k++)
            Config_print(" %s :%d", ID2Name(hbusAgentName, (int)k),
                         (int)hubGlobalArray->hbus->base.registered[k]);
    for (const CycleKey &k : cycle_keys)
        Config_print(k.print, (long)(c->*k.field / tpc));
}
