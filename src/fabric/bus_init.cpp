// Bus construction and teardown: section "bus" of the property list, the configuration fix,
// one BusModel per chip with its sub-buses, address/command record, agents, snoop order list,
// ring layout, transaction pool and statistics, the time domains and the bus's callbacks.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fabric/bus.h"
#include "fabric/bus_data.h"
#include "fabric/bus_fix.h"
#include "fabric/bus_stats.h"
#include "fabric/bus_twinring.h"
#include "fabric/hooks/bus_commands.h"
#include "fabric/hooks/cache_globals.h"
#include "fabric/mu_config.h"
#include "kernel/arbiter.h"
#include "kernel/counter.h"
#include "kernel/gate.h"
#include "memory/memory_map.h"
#include "processor/config/config_getters.h"
#include "processor/config/property_lookup.h"
#include "processor/records/generic_machine.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/fast_malloc.h"
#include "runtime/hooks/model_callbacks.h"
#include "runtime/message.h"
#include "runtime/property_list.h"

// Reads the bus section into one record per bus, turns the records into ticks, and builds and
// frees the bus models. The order is fixed: Bus_config_init reads, Bus_declare_time_domain
// attaches the clocks, Bus_config_fix checks and converts with those clocks, and Bus_fix builds
// from the converted records into busArray. Several buses may point to one record; the bus whose
// index equals its number owns it, and only for that bus is it checked, converted and freed.
// Bus_quit frees the models before the records they read.
BusModel *busArray[BUS_MAX_BUSES];
BusGlobalConfig busGlobalConfig;
// Set by bus 0, and a later bus may not exceed it. It sizes the per-agent slots in the
// transactions of each bus, whichever bus they come from.
uint32_t busMaxAgents;
// Used both when a transaction's size is computed and when its slots are set up, so it must not
// change while a transaction pool exists.
uint32_t max_coh_agents_per_ag;

namespace
{

// Position of the highest set bit: 128 gives 7, 100 gives 6, and 0 and 1 give 0.
uint32_t log2_floor(uint64_t v)
{
    uint32_t s = 0;
    while (v > 1) {
        v >>= 1;
        s++;
    }
    return s;
}

// The keys of section "bus" with integer values, and where they go.
struct Key {
    const char *name;
    // read_bus_config writes through this offset, so wide must match the field's type: a 64-bit
    // write to a 32-bit field would also overwrite its neighbour.
    size_t offset;
    bool wide; // uint64_t field (cycle values), else uint32_t
};
// The field name doubles as the configuration key, so renaming a field renames the key that users
// set.
#define K32(f)                                                                                               \
    {                                                                                                        \
#f, offsetof(BusConfig, f), false                                                                    \
    }
#define K64(f)                                                                                               \
    {                                                                                                        \
#f, offsetof(BusConfig, f), true                                                                     \
    }
// "cores" and "type" are missing on purpose: read_bus_config handles them apart, because one falls
// back to another key and the other is read by name from busTypeName.
const Key KEYS[] = {
    K32(stats),
    K32(timing),
    K32(cpus),
    K32(ious),
    K32(mcs),
    K32(sports),
    K32(l3cs),
    K32(l4cs),
    K32(mips),
    K32(nmps),
    K32(ac),
    K32(mem_bypass),
    K32(loopback_on),
    K32(favor_local_resp),
    K32(critical_word_1st),
    K32(call_nodelay_port),
    K32(mc_isr_in_middle),
    K32(ioport_in_sport),
    K32(sub_buses_halved),
    K32(mcs_share_a_port),
    K32(isr_uses_a_port),
    K32(twinring_string_config),
    K32(ervik_mc_ramps),
    K32(has_cmd_network),
    K32(has_snoop_network),
    K32(has_data_network),
    K64(int_enqueue_cycles),
    K64(ext_enqueue_cycles),
    K64(ac_reflect_cycles),
    K64(ac_reflect_gap),
    K64(reflect_wire_cycles),
    K64(snoop_cycles),
    K64(ac_combine_cycles),
    K64(cresp_to_c0_pbi_cycles),
    K64(pbi_cresp_programmed_delay_cycles),
    K64(chiplet_pbi_to_chiplet_cresp_bus_async_cycles),
    K64(timing_contingency_presp_cresp_cycles),
    K64(pbi_inbound_data_programmed_delay_cycles),
    K64(pbi_dtag_async_crossing_cycles),
    K64(global_cresp_cycles),
    K64(ac_processing_cycles),
    K64(ac2bic_cycles),
    K64(cresp_reflect_cycles),
    K64(arb_cycles),
    K64(grant2next_cycles),
    K64(grant2data_cycles),
    K64(sub_grant2next_cycles),
    K64(min_data_cycles),
    K64(stage_cycles),
    K32(paam_size),
    K32(max_ex_reqs),
    K32(sub_buses),
    K32(sub_width),
    K32(snoop_buses),
    K32(reverse_sub_buses),
    K32(onramp_credits),
    K32(max_coh_agents_per_ag),
};
#undef K32
#undef K64

// A string key into its buffer; one longer than the parser holds is refused.
void read_string(PropertyList *list, int32_t n, const char *key, char *to, size_t size)
{
    const char *text = get_plist_string(list, "bus", n, key);
    // Equality is refused too, since the terminator needs a byte: a 512-byte buffer takes 511
    // characters. The pointer is then cleared, so the buffer ends up as an empty string and not a
    // cut text.
    if (text && std::strlen(text) >= size) {
        // Refuses the machine by the key; the bus keeps no part of the text.
        char lead[160], full_key[96], what[64];
        std::snprintf(lead, sizeof lead, "bus %s = %.40s... cannot be parsed", key, text);
        std::snprintf(full_key, sizeof full_key, "bus/%s", key);
        std::snprintf(what, sizeof what, "a text of at most %zu characters", size - 1);
        Config_Bad_Value(lead, full_key, text, what);
        text = nullptr;
    }
    std::snprintf(to, size, "%s", text ? text : "");
}

void read_bus_config(BusConfig *c, PropertyList *list, int32_t n)
{
    // The defaults must come first, because each key read in the loop falls back to the value
    // already in its field.
    Bus_config_defaults(c);
    c->number = n;
    for (const Key &k : KEYS) {
        char *field = reinterpret_cast<char *>(c) + k.offset;
        if (k.wide) {
            uint64_t *v = reinterpret_cast<uint64_t *>(field);
            *v = get_plist_int_wd(list, "bus", n, k.name, *v);
        } else {
            uint32_t *v = reinterpret_cast<uint32_t *>(field);
            *v = (uint32_t)get_plist_int_wd(list, "bus", n, k.name, *v);
        }
    }
    // Read after the loop, since the fallback is the "cpus" value just stored there.
    c->cores = (uint32_t)get_plist_int_wd(list, "bus", n, "cores", c->cpus);
    c->type = (uint32_t)get_plist_enum_wd(list, "bus", n, "type", busTypeName, (int32_t)BUS_TYPE_XBAR);
    c->l4c_in_chiplet = (uint32_t)get_plist_int_wd(list, "chip", n, "l4c_in_chiplet", 0);
    c->cache_connect_mc = (uint32_t)get_plist_int_wd(list, "chip", n, "cache_connect_mc", 0);
    c->hop_local_first = (uint32_t)get_plist_int_wd(list, "chip", n, "hop_local_first", 0);
    read_string(list, n, "twinring_topology_string", c->twinring_topology, sizeof c->twinring_topology);
    read_string(list, n, "twinring_sub_bus_names_string", c->twinring_sub_bus_names,
                sizeof c->twinring_sub_bus_names);
    read_string(list, n, "twinring_common_segment_string", c->twinring_common_segments,
                sizeof c->twinring_common_segments);
    read_string(list, n, "twinring_segment_string", c->twinring_segments, sizeof c->twinring_segments);
    // Kept as text because the base clock is needed to convert it; Bus_declare_time_domain does
    // that later.
    std::snprintf(c->frequency, sizeof c->frequency, "%s",
                  get_plist_frequency_text(list, "bus", n, "frequency", "1/2"));
}

// "timing" 0: the base clock and no delays.
void make_untimed(BusConfig *c)
{
    // Covers every cycle key of KEYS, so a new one has to be added here as well. It must run
    // before the time domain is declared, as it also replaces the frequency text.
    c->int_enqueue_cycles = c->ext_enqueue_cycles = c->ac_reflect_cycles = c->ac_reflect_gap = 0;
    c->reflect_wire_cycles = c->snoop_cycles = c->ac_combine_cycles = c->cresp_to_c0_pbi_cycles = 0;
    c->pbi_cresp_programmed_delay_cycles = c->chiplet_pbi_to_chiplet_cresp_bus_async_cycles = 0;
    c->timing_contingency_presp_cresp_cycles = c->pbi_inbound_data_programmed_delay_cycles = 0;
    c->pbi_dtag_async_crossing_cycles = c->global_cresp_cycles = c->ac_processing_cycles = 0;
    c->ac2bic_cycles = c->cresp_reflect_cycles = c->arb_cycles = c->grant2next_cycles = 0;
    c->grant2data_cycles = c->sub_grant2next_cycles = c->min_data_cycles = c->stage_cycles = 0;
    c->one_cycle = 0;
    std::snprintf(c->frequency, sizeof c->frequency, "1/1");
}

uint64_t ticks_of(const BusConfig *c)
{
    // Without a declared domain, or with one of zero ticks, a bus cycle counts as one tick, so
    // callers can divide by the result.
    return c->domain && c->domain->ticks_per_cycle ? c->domain->ticks_per_cycle : 1;
}

// The core agents of a bus: "cores", raised to the cores a chip holds (one L2 per core).
uint32_t cores_on_bus(const BusConfig *c, const GenericMachine *machine)
{
    uint32_t chips = machine ? machine->num_mcms : 0;
    // With 16 cores on 2 chips, per_chip is 8: a bus set to 4 cores is raised to 8, and one set to
    // 12 keeps 12. Without a machine or chips per_chip is 0 and the setting stands.
    uint32_t per_chip = chips ? machine->total_cores / chips : 0;
    return c->cores < per_chip ? per_chip : c->cores;
}

// Fix of one own record: checks, agent counts, derived values in ticks.
void fix_one(BusConfig *c, GenericMachine *machine)
{
    Bus_config_check(c);
    uint32_t chips = machine ? machine->num_mcms : 1;
    if (machine && chips == 0) sim_error("bad mcm number: %d", 0);
    c->cores = cores_on_bus(c, machine);
    uint32_t line = machine && machine->coherence_block_size ? (uint32_t)machine->coherence_block_size : 128;
    // Converts the cycle fields in place, so it may run only once per record; the fixed flag in
    // Bus_config_fix ensures that. The time domain must exist by now, or the conversion uses one
    // tick per cycle.
    Bus_config_derive(c, line, ticks_of(c));
}

// A transaction is one block: the BusTrans rounded up to 16 bytes, one BusTransBus per bus (hub
// included), the 4-byte response slots, then the line data. With 2 buses, 10 agents and 3 coherent
// agents each, a bus needs 10 * (3 + 1) = 40 slots, and both together 320 bytes.
void trans_layout(BusModel *bus, uint32_t *records_at, uint32_t *slots_at, uint32_t *data_at)
{
    uint32_t fixed = (uint32_t)((sizeof(BusTrans) + 15) & ~size_t(15));
    *records_at = fixed;
    *slots_at = fixed + bus->buses_hub * (uint32_t)sizeof(BusTransBus);
    uint32_t per_bus = bus->trans_agents * (max_coh_agents_per_ag + 1);
    *data_at = *slots_at + ((bus->buses_hub * per_bus * 4 + 15) & ~15u);
}

} // namespace

// The pool's element size and the pointers set by Bus_init_btrans come from the same trans_layout
// call, so a change to the layout belongs there.
uint32_t Bus_trans_element_size(BusModel *bus, uint32_t line)
{
    uint32_t records_at, slots_at, data_at;
    trans_layout(bus, &records_at, &slots_at, &data_at);
    return data_at + line;
}

// Runs as the pool's init function and points the transaction's arrays into its own block, so
// nothing here but the two counters needs a separate release.
void Bus_init_btrans(void *data, void *element)
{
    BusModel *bus = static_cast<BusModel *>(data);
    BusTrans *trans = static_cast<BusTrans *>(element);
    uint32_t records_at, slots_at, data_at;
    trans_layout(bus, &records_at, &slots_at, &data_at);
    char *base = static_cast<char *>(element);
    trans->tag = 0;
    trans->rec = reinterpret_cast<BusTransBus *>(base + records_at);
    uint32_t *slot = reinterpret_cast<uint32_t *>(base + slots_at);
    for (uint32_t b = 0; b < bus->buses_hub; b++) {
        BusTransBus *r = &trans->rec[b];
        std::memset(r, 0, sizeof *r);
        // Zero would name agent 0 or slot 0, so "none yet" has to be -1; destination_of passes a
        // winner of -1 on as a missing destination.
        r->winner = -1;
        r->conflict_slot = -1;
        // One running pointer hands out the slots: trans_agents for the agents, then trans_agents
        // * max_coh_agents_per_ag for the groups. Both arrays of a bus are adjacent, which lets
        // the loop below fill them in one pass.
        r->slots = slot;
        slot += bus->trans_agents;
        r->group_slots = slot;
        slot += bus->trans_agents * max_coh_agents_per_ag;
        for (uint32_t *s = r->slots; s < slot; s++)
            *s = 6; // NULL
    }
    trans->data = reinterpret_cast<uint8_t *>(base + data_at);
    trans->cresp_counter = counter_new(bus->tsim, "bus-cresp");
    trans->done_counter = counter_new(bus->tsim, "bus-done");
    trans->bus = bus;
    trans->refs = 0;
    trans->pool_flags |= 0x8;
}

void Bus_exit_btrans(void *, void *element)
{
    BusTrans *trans = static_cast<BusTrans *>(element);
    counter_force_free(trans->cresp_counter);
    counter_force_free(trans->done_counter);
    // Cleared so that a later Bus_dump_trans prints 0 and does not read freed counters.
    trans->cresp_counter = trans->done_counter = nullptr;
}

// Releases the per-bus configuration records of the last machine.
static void release_configs(BusGlobalConfig &g)
{
    if (g.config) {
        // Owners first: a shared record is read through every bus that names it.
        std::vector<BusConfig *> owned;
        // The owners are collected before anything is freed, because this test reads number
        // through the records themselves. A shared record enters the list once and is therefore
        // freed once.
        for (uint32_t n = 0; n < g.buses; n++)
            if (g.config[n] && g.config[n]->number == (int32_t)n) owned.push_back(g.config[n]);
        for (BusConfig *config : owned)
            QUARN_FREE(config);
        QUARN_FREE(g.config);
        g.config = nullptr;
    }
    // Both are reset for the next machine: its records still need the conversion to ticks, and its
    // bus 0 must set the agent limit afresh.
    g.fixed = 0;
    busMaxAgents = 0;
}

void Bus_config_init(void *, GenericMachine *machine, PropertyList *list)
{
    if (!list) list = machine->property_list;
    BusGlobalConfig &g = busGlobalConfig;
    release_configs(g); // a new machine's buses
    g.nodes = (uint32_t)get_plist_int_wd(list, "bus", -1, "nodes", 1);
    // The node count is a divisor when the buses are built.
    if (g.nodes == 0) g.nodes = 1;
    g.hub = (uint32_t)get_plist_bit_wd(list, "bus", -1, "hub", 0);
    // The property list wins over the machine's own count, which is used only if the key gives 0.
    uint64_t chips = PropertyList__GetUint64(list, "number_of_MCMs");
    g.buses = chips ? (uint32_t)chips : machine->num_mcms;
    if (g.buses > BUS_MAX_BUSES - (g.hub ? 1 : 0)) {
        // The user's chips (and hub): the machine is refused, and no more buses are read than it holds.
        char text[24], lead[96];
        snprintf(text, sizeof text, "%u", g.buses);
        snprintf(lead, sizeof lead, "Bus: %d chips are more than the bus model holds.", (int)g.buses);
        Config_Bad_Value(lead, "number_of_MCMs", text,
                         g.hub ? "at most 7 chips with bus/hub" : "at most 8 chips");
        g.buses = BUS_MAX_BUSES - (g.hub ? 1 : 0);
    }
    g.buses_less_one = g.buses ? g.buses - 1 : 0;
    // The interleaving policy also decides which of two keys supplies the factor below.
    g.mc_interleave =
        (get_plist_int_wd(list, "mu", -1, "interlv_policy", MU_DEFAULT_INTERLV_POLICY) & 0x20) != 0;
    uint64_t factor = g.mc_interleave ? get_plist_int_wd(list, "mu", -1, "mc_interlv_factor", 128)
                                      : get_plist_int_wd(list, "mu", -1, "interlv_factor", 128);
    // The shift is rounded down: factor 128 gives 7 and 100 gives 6. Factor 0 counts as 1 and
    // gives shift 0.
    g.interleave_shift = log2_floor(factor ? factor : 1);
    // The pumps are switches (on or off), as the cache model reads them.
    g.chip_pump = get_plist_bit_wd(list, "cache", -1, "chip_pump", 0) ||
                  get_plist_int_wd(list, "chip", -1, "cache_connect_mc", 0);
    g.node_pump = get_plist_bit_wd(list, "cache", -1, "node_pump", 0) != 0;
    g.config = QUARN_ZALLOC(g.buses ? g.buses : 1, BusConfig *);
    for (uint32_t n = 0; n < g.buses; n++) {
        // Bus 0 has a record of its own. A later bus may take over the record of another; it then
        // gets no allocation here, and the number in the shared record still names the owner.
        if (n > 0 && copy_configuration_data_from_another_unit(reinterpret_cast<void **>(g.config), list,
                                                               "bus", (int32_t)n))
            continue;
        BusConfig *c = QUARN_ZALLOC(1, BusConfig);
        read_bus_config(c, list, (int32_t)n);
        g.config[n] = c;
        max_coh_agents_per_ag = c->max_coh_agents_per_ag;
        // Done at reading time, so the clock declared later already uses the untimed frequency.
        if (!c->timing) make_untimed(c);
    }
}

// Tests a copy with the cores raised, so asking does not change the record. Shared records are
// tested once, through their owner, and the first refusal ends the search with its text in why.
// Before any configuration the result is 0.
int Bus_config_records_refusal(const GenericMachine *machine, char *why, size_t size)
{
    const BusGlobalConfig &g = busGlobalConfig;
    for (uint32_t n = 0; g.config && n < g.buses; n++) {
        if (!g.config[n] || g.config[n]->number != (int32_t)n) continue;
        // As the fix will count the agents: with the cores a chip holds.
        BusConfig fixed = *g.config[n];
        fixed.cores = cores_on_bus(&fixed, machine);
        if (Bus_config_refusal(&fixed, why, size)) return 1;
    }
    return 0;
}

void Bus_config_fix(GenericMachine *machine)
{
    BusGlobalConfig &g = busGlobalConfig;
    // A second pass would convert ticks to ticks again and multiply each delay once more.
    if (g.fixed) return;
    for (uint32_t n = 0; n < g.buses; n++)
        if (g.config[n] && g.config[n]->number == (int32_t)n) fix_one(g.config[n], machine);
    g.fixed = 1;
}

void Bus_declare_time_domain(void *, GenericMachine *machine)
{
    BusGlobalConfig &g = busGlobalConfig;
    for (uint32_t n = 0; n < g.buses; n++) {
        BusConfig *c = g.config ? g.config[n] : nullptr;
        if (!c || c->number != (int32_t)n) continue;
        // Done ahead of the test for a base clock, so freq is initialised even when no domain
        // follows.
        Initialize_FreqSpec(&c->freq);
        if (!machine->base_domain) continue; // no clocks: one tick per bus cycle
        // A frequency text that cannot be converted is replaced by "1/2", so the domain is still
        // declared with a usable clock.
        if (!convert_plist_frequency(machine->base_domain, "bus/frequency", c->frequency, &c->freq))
            convert_plist_frequency(machine->base_domain, "bus/frequency", "1/2", &c->freq);
        c->domain = TD_declare_time_domain("bus", &machine->time_domains, &c->freq);
        // The clock of bus 0 stands for the buses as a whole.
        if (n == 0) g.clock = c->domain;
    }
}

void Bus_undeclare_time_domain(void *, GenericMachine *)
{
    BusGlobalConfig &g = busGlobalConfig;
    for (uint32_t n = 0; n < g.buses; n++) {
        BusConfig *c = g.config ? g.config[n] : nullptr;
        if (!c || c->number != (int32_t)n || !c->domain) continue;
        TD_undeclare_time_domain(c->domain);
        // Clearing the pointer makes a second call skip this record, and ticks_of falls back to
        // one tick.
        c->domain = nullptr;
    }
    g.clock = nullptr;
}

// Expects a record already checked and converted to ticks. With a shared record c->number differs
// from n, so the bus's own number is taken from n. Bus 0 has to be built before the others because
// it sets the agent limit.
BusModel *Bus_new_with_config(GenericMachine *machine, uint32_t n, BusGlobalConfig *g, BusConfig *c)
{
    if (n >= BUS_MAX_BUSES) sim_panic("Bus: bus %u has no place.", n);
    BusModel *bus = QUARN_ZALLOC(1, BusModel);
    bus->machine = machine;
    bus->config = c;
    bus->tsim = machine->tsim;
    uint32_t buses = g->buses ? g->buses : n + 1;
    uint64_t mstart = get_plist_int_wd(machine->property_list, nullptr, -1, "memory_start", 0);
    uint64_t msize = get_plist_scaled_int_wd(machine->property_list, nullptr, -1, "memory_size", 1024, 0);
    // With interleaving each bus covers the whole memory; otherwise each gets a consecutive slice.
    // The end is inclusive: 4096 bytes from 0 on two buses give bus 1 the range 2048 to 4095. A
    // size of 0 leaves the end equal to the start.
    if (g->mc_interleave) {
        bus->mem_start = mstart;
        bus->mem_end = msize ? mstart + msize - 1 : mstart;
    } else {
        uint64_t slice = msize / buses;
        bus->mem_start = mstart + n * slice;
        bus->mem_end = slice ? bus->mem_start + slice - 1 : bus->mem_start;
    }
    bus->number = (int32_t)n;
    bus->chip = n;
    bus->nodes = g->nodes ? g->nodes : 1;
    bus->buses_hub = buses + (g->hub ? 1 : 0);
    // A transaction has buses_hub records and is indexed by bus number, so n must lie below it.
    if (bus->buses_hub < n + 1) bus->buses_hub = n + 1;
    bus->buses_per_node = bus->buses_hub / bus->nodes ? bus->buses_hub / bus->nodes : 1;
    // The hub is left out of this division: 8 buses in 2 nodes make 4 per node, so bus 5 is in
    // node 1. More nodes than buses would give 0 per node, which is replaced by 1.
    bus->node = n / (buses / bus->nodes ? buses / bus->nodes : 1);
    // With the chip pump and at least two buses each bus is a domain of its own; with the node
    // pump and several nodes the node is the domain; otherwise the buses share domain 0.
    bus->pump_domain = g->chip_pump && buses >= 2 ? n : (g->node_pump && bus->nodes > 1 ? bus->node : 0);
    bus->num_subs = Bus_num_subs(c);
    bus->cycle = ticks_of(c);

    // Agents.
    bus->agents = Bus_total_agents(c);
    // The slots in a transaction are sized for busMaxAgents, so an agent number beyond bus 0's
    // count would reach past them; a larger later bus is therefore fatal.
    if (bus->agents > busMaxAgents) {
        if (n == 0)
            busMaxAgents = bus->agents;
        else
            sim_panic("Bus-1 has more agents than Bus=0.");
    }
    bus->trans_agents = busMaxAgents;

    if (c->has_data_network) {
        bus->subs = QUARN_ZALLOC(bus->num_subs ? bus->num_subs : 1, BusSub);
        for (uint32_t i = 0; i < bus->num_subs; i++) {
            BusSub *s = &bus->subs[i];
            s->index = i;
            if (c->type == BUS_TYPE_TWIN_RING || c->type == BUS_TYPE_UNI_RING || c->type == BUS_TYPE_BI_RING)
                s->seg = QUARN_ZALLOC(bus->agents ? bus->agents : 1, SimCycle);
            if (c->type == BUS_TYPE_P2P) {
                // A square table of busy-until ticks, source by destination. Each row is its own
                // allocation and is freed row by row in Bus_free.
                s->link = QUARN_ZALLOC(bus->agents ? bus->agents : 1, SimCycle *);
                for (uint32_t a = 0; a < bus->agents; a++)
                    s->link[a] = QUARN_ZALLOC(bus->agents, SimCycle);
            }
        }
    }
    if (c->has_cmd_network) {
        BusAC *ac = QUARN_ZALLOC(1, BusAC);
        ac->int_port = QUARN_ZALLOC(1, BusBusPort);
        ac->int_port->bus = bus;
        port_fn iport = c->ac ? Bus_ac_iport_func : Bus_noac_iport_func;
        // The port's limit is at least 1, even if paam_size is 0.
        port_limited_init(&ac->int_port->port, bus->tsim, iport, sizeof(BusTrans *),
                          c->paam_size ? c->paam_size : 1);
        if (c->max_ex_reqs) {
            ac->ext_port = QUARN_ZALLOC(1, BusBusPort);
            ac->ext_port->bus = bus;
            port_limited_init(&ac->ext_port->port, bus->tsim, iport, sizeof(BusTrans *), c->max_ex_reqs);
        }
        ac->gate = gate_new(bus->tsim, 1);
        // Bus_free walks the same number of entries, computed again from the record, so both sums
        // must change together and the record must outlive the bus.
        ac->cntrs = QUARN_ZALLOC(c->paam_size + c->max_ex_reqs + 1, BusAcCntrs);
        if (c->ac && c->paam_size) {
            // Entry 0 is handed out first, and a freed entry is the next one handed out.
            ac->paam = QUARN_ZALLOC(c->paam_size, BusTrans *);
            ac->paam_free = QUARN_ZALLOC(c->paam_size, uint32_t);
            // Filled downward because entries are taken from the top: with size 4 the stack holds
            // 3, 2, 1, 0 and hands out 0 first.
            for (uint32_t i = 0; i < c->paam_size; i++)
                ac->paam_free[i] = c->paam_size - 1 - i;
            ac->paam_free_top = c->paam_size;
        }
        bus->ac = ac;
    }
    if (c->has_snoop_network || c->has_data_network) {
        bus->agent_array = QUARN_ZALLOC(bus->agents ? bus->agents : 1, BusAgent);
        // Indexed by the BUS_AGENT_ id, whose order differs from the array's: I/O bridges have id
        // 3 but come after the SMP ports. Bus_layout_middle returns positions in the array's
        // order, so a change here needs one there.
        const uint32_t counts[8] = {c->cores, c->l3cs, c->l4cs, c->ious, c->mcs, c->nmps, c->sports, c->mips};
        // Kind order of the array: cores, L3, L4, controllers, NMPs, SMP ports, I/O bridges, MIP.
        const uint8_t order[8] = {BUS_AGENT_CORE, BUS_AGENT_L3C,   BUS_AGENT_L4C, BUS_AGENT_MC,
                                  BUS_AGENT_NMP,  BUS_AGENT_SPORT, BUS_AGENT_IOU, BUS_AGENT_MIP};
        uint32_t a = 0;
        for (uint8_t kind : order) {
            // A kind without agents still gets a pointer into the array, possibly to an agent of
            // another kind. Users must check the count first, as Bus_sport_toward does.
            bus->agents_of_kind[kind] = &bus->agent_array[a < bus->agents ? a : 0];
            for (uint32_t i = 0; i < counts[kind]; i++, a++) {
                BusAgent *agent = &bus->agent_array[a];
                agent->bus = bus;
                agent->number = (uint16_t)a;
                agent->kind = kind;
            }
        }
        if (c->has_snoop_network) {
            bus->snoop_list = QUARN_ZALLOC(bus->agents ? bus->agents : 1, BusAgent *);
            bus->snoop_front = 0;
            bus->snoop_back = bus->agents ? bus->agents - 1 : 0;
            for (gate_s *&gate : bus->snoop_gate)
                gate = gate_new(bus->tsim, (int)(c->paam_size + c->max_ex_reqs));
        }
    }
    if (c->mc_isr_in_middle && bus->agent_array) {
        // The fixed size suffices because Bus_total_agents is fatal beyond BUS_MAX_AGENTS_PER_BUS.
        // If both layouts are configured the middle one wins, and Bus_arbiter_func decides by the
        // same rule.
        uint32_t pos[BUS_MAX_AGENTS_PER_BUS] = {};
        bus->positions = Bus_layout_middle(c, pos);
        for (uint32_t a = 0; a < bus->agents; a++)
            bus->agent_array[a].position = pos[a];
    } else if (c->twinring_string_config && bus->agent_array) {
        Bus_twinring_layout(bus);
        // Latches take ring positions too: the occupancy tables cover every position.
        for (uint32_t i = 0; bus->subs && i < bus->num_subs; i++)
            if (bus->subs[i].seg && bus->positions > bus->agents) {
                // The tables were sized by agents before the layout was known. Replacing them
                // loses nothing, since no transfer has been marked yet.
                QUARN_FREE(bus->subs[i].seg);
                bus->subs[i].seg = QUARN_ZALLOC(bus->positions, SimCycle);
            }
    }

    uint32_t line = machine->coherence_block_size ? (uint32_t)machine->coherence_block_size : 128;
    // The element size and Bus_init_btrans depend on buses_hub and trans_agents, so both must be
    // set before the pool is created and must not change while it lives.
    bus->busTransPool = FastMalloc_New("busTransPool", (int)Bus_trans_element_size(bus, line), 48,
                                       (int)(bus->agents * 16 + 16));
    FastMalloc_Set_Init_Func(bus->busTransPool, Bus_init_btrans, bus);
    FastMalloc_Set_Exit_Func(bus->busTransPool, Bus_exit_btrans, bus);
    bus->bus_stats = QUARN_ZALLOC(1, BusStats);
    Bus_stats_clear(bus->bus_stats);
    bus->resp_attrib = respAttrib;
    // Entered last, so a lookup through busArray finds a complete bus.
    busArray[n] = bus;
    return bus;
}

// Releases what an agent holds but not the agent, which is an element of the bus's agent_array.
// Ports, gates and arbiters that were not set up are null and are skipped.
void Bus_free_agent(BusAgent *a)
{
    auto drop = [](BusAgentPort *&p) {
        if (!p) return;
        port_cleanup(&p->port);
        QUARN_FREE(p);
        p = nullptr;
    };
    drop(a->data_in_port);
    drop(a->snoop_port);
    drop(a->cresp_port);
    drop(a->data_port);
    if (a->cresp_in_port) {
        port_cleanup(&a->cresp_in_port->port);
        QUARN_FREE(a->cresp_in_port);
        a->cresp_in_port = nullptr;
    }
    for (uint32_t i = 0; i < a->send_ramps; i++)
        if (a->send[i].gate) gate_free(a->send[i].gate);
    for (uint32_t i = 0; i < a->recv_ramps; i++) {
        if (a->recv[i].gate) gate_free(a->recv[i].gate);
        if (a->recv[i].arbiter) arbiter_free(a->recv[i].arbiter);
    }
    if (a->seg) QUARN_FREE(a->seg);
}

// Accepts null. The record must still be valid, because it gives the number of counter entries to
// walk.
void Bus_free(BusModel *bus)
{
    if (!bus) return;
    QUARN_FREE(bus->bus_stats);
    if (bus->latches) QUARN_FREE(bus->latches);
    // The pool's functions were registered with this bus as their argument, so the pool goes while
    // the bus still exists.
    FastMalloc_Free(bus->busTransPool);
    if (bus->agent_array) {
        for (uint32_t a = 0; a < bus->agents; a++)
            Bus_free_agent(&bus->agent_array[a]);
        QUARN_FREE(bus->agent_array);
    }
    if (bus->snoop_list) QUARN_FREE(bus->snoop_list);
    if (BusAC *ac = bus->ac) {
        if (ac->cntrs) {
            for (uint32_t i = 0; i < bus->config->paam_size + bus->config->max_ex_reqs + 1; i++) {
                // Either counter of an entry may be missing, so each is tested on its own.
                if (ac->cntrs[i].snoop) counter_force_free(ac->cntrs[i].snoop);
                if (ac->cntrs[i].conflict) counter_force_free(ac->cntrs[i].conflict);
            }
            QUARN_FREE(ac->cntrs);
        }
        port_cleanup(&ac->int_port->port);
        QUARN_FREE(ac->int_port);
        if (ac->ext_port) {
            port_cleanup(&ac->ext_port->port);
            QUARN_FREE(ac->ext_port);
        }
        gate_free(ac->gate);
        if (ac->paam) QUARN_FREE(ac->paam);
        if (ac->paam_free) QUARN_FREE(ac->paam_free);
        QUARN_FREE(ac);
    }
    if (bus->subs) {
        for (uint32_t i = 0; i < bus->num_subs; i++) {
            if (bus->subs[i].seg) QUARN_FREE(bus->subs[i].seg);
            if (bus->subs[i].link) {
                for (uint32_t a = 0; a < bus->agents; a++)
                    QUARN_FREE(bus->subs[i].link[a]);
                QUARN_FREE(bus->subs[i].link);
            }
        }
        QUARN_FREE(bus->subs);
    }
    if (bus->common_segs) QUARN_FREE(bus->common_segs);
    if (bus->segs) QUARN_FREE(bus->segs);
    for (gate_s *gate : bus->snoop_gate)
        if (gate) gate_free(gate);
    // Set only by Bus_new_from, whose record belongs to this one bus; other records are left to
    // release_configs. This comes after the last read of the record above.
    if (bus->owns_config) QUARN_FREE(bus->config);
    // The entry is cleared only if it still names this bus, so another bus registered under the
    // same number stays reachable.
    if (bus->number >= 0 && (uint32_t)bus->number < BUS_MAX_BUSES && busArray[bus->number] == bus)
        busArray[bus->number] = nullptr;
    QUARN_FREE(bus);
}

// Builds a single bus outside the property list's records. The settings are copied, so the
// caller's record may be temporary, but its delays must still be in bus cycles because they are
// converted here.
BusModel *Bus_new_from(GenericMachine *machine, uint32_t chip, uint64_t mem_start, uint64_t mem_end,
                       const BusConfig &settings, uint64_t ticks_per_cycle)
{
    BusConfig *c = QUARN_ZALLOC(1, BusConfig);
    *c = settings;
    c->number = (int32_t)chip;
    uint64_t tick = ticks_per_cycle;
    // A tick count of 0 means the base clock's, or 1 if the machine has none.
    if (!tick)
        tick = machine->base_domain && machine->base_domain->ticks_per_cycle
                   ? machine->base_domain->ticks_per_cycle
                   : 1;
    if (!c->timing) make_untimed(c);
    Bus_config_check(c);
    Bus_config_derive(c, machine->coherence_block_size ? (uint32_t)machine->coherence_block_size : 128, tick);
    BusGlobalConfig g{};
    // Just enough buses for the index chip to be valid; the remaining fields stay zero, so there
    // is no hub, pump or interleaving.
    g.buses = chip + 1;
    g.nodes = 1;
    BusModel *bus = Bus_new_with_config(machine, chip, &g, c);
    // From here on Bus_free releases the copy. The values set below replace those
    // Bus_new_with_config took from the property list and the record's clock.
    bus->owns_config = 1;
    bus->cycle = tick;
    bus->mem_start = mem_start;
    // The caller's end is exclusive and the stored one inclusive: 0x1000 to 0x2000 is kept as
    // 0x1000 to 0x1fff. An empty or reversed range ends at its start.
    bus->mem_end = mem_end > mem_start ? mem_end - 1 : mem_start;
    return bus;
}

// Starts from the built-in defaults and sets only the agent counts, so no property of section
// "bus" is read. With fewer than two cores the middle layout is switched off.
BusModel *Bus_new(GenericMachine *machine, uint32_t chip, uint64_t mem_start, uint64_t mem_end,
                  uint32_t cores, uint32_t l3cs, uint32_t l4cs)
{
    BusConfig c;
    Bus_config_defaults(&c);
    c.cores = c.cpus = cores;
    c.l3cs = l3cs;
    c.l4cs = l4cs;
    if (cores < 2) c.mc_isr_in_middle = 0;
    return Bus_new_from(machine, chip, mem_start, mem_end, c);
}

// Converts the records if that has not happened yet, then builds in rising order so that bus 0
// sets the agent limit. Places already filled are kept, so a repeated call builds nothing twice.
void Bus_fix(void *, GenericMachine *machine)
{
    BusGlobalConfig &g = busGlobalConfig;
    if (!g.config) return; // the bus was never configured (no bus callbacks)
    if (!g.fixed) Bus_config_fix(machine);
    for (uint32_t n = 0; n < g.buses; n++)
        if (!busArray[n]) Bus_new_with_config(machine, n, &g, g.config[n]);
}

void Bus_quit(void *, GenericMachine *)
{
    // The models go first because Bus_free reads sizes from the records released below. It also
    // clears each busArray entry, which lets the next Bus_fix build there.
    for (BusModel *&bus : busArray)
        if (bus) Bus_free(bus);
    // A later machine configures its own buses: it must not build them from this one's records.
    release_configs(busGlobalConfig);
}

void Bus_switch_mode(void *, GenericMachine *) {}
void Bus_Add_Default_Values(void *, GenericMachine *) {}
void Bus_dump(void) {}
void Bus_dump_one(int) {}

// Without this registration Bus_config_init does not run as a callback, the records stay unset and
// Bus_fix returns at once. The casts hide the parameter lists from the compiler, so a changed
// signature must be matched by hand to what the callback list passes.
void Callbacks_register_bus(void)
{
    const int32_t id = CALLBACK_ID_BUS;
    const char *name = "Bus";
    Callback_register_create_default_property_list(id, name, (CallbackFunction)Bus_Add_Default_Values,
                                                   nullptr);
    Callback_register_config_init(id, name, (CallbackFunction)Bus_config_init, nullptr);
    Callback_register_config_print(id, name, (CallbackFunction)Bus_config_print, nullptr);
    Callback_register_quit_machine(id, name, (CallbackFunction)Bus_quit, nullptr);
    Callback_register_stats_print(id, name, (CallbackFunction)Bus_stats_print, nullptr);
    Callback_register_stats_reset(id, name, (CallbackFunction)Bus_stats_reset, nullptr);
    Callback_register_declare_time_domain(id, name, (CallbackFunction)Bus_declare_time_domain, nullptr);
    Callback_register_undeclare_time_domain(id, name, (CallbackFunction)Bus_undeclare_time_domain, nullptr);
    Callback_register_switch_mode(id, name, (CallbackFunction)Bus_switch_mode, nullptr);
    Callback_register_build_simcmd(id, name, (CallbackFunction)Bus_build_cmd_table, "bus");
}
