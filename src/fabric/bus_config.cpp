// Bus configuration records: defaults, checks, derived values and the middle ring layout.
#include "fabric/bus_config.h"

#include <cstdio>
#include <string>

#include "runtime/message.h"

// The closing entry reuses id 0, so only its null name tells it apart from the first entry.
const IDNamePair busTypeName[] = {
    {0, "broadcast"}, {1, "twin-ring"}, {2, "uni-ring"}, {3, "bi-ring"},
    {4, "p2p"},       {5, "BOSK_p2p"},  {6, "x-bar"},    {0, nullptr},
};

const IDNamePair busAgentName[] = {
    {0, "C"},  {1, "L3C"}, {2, "L4C"}, {3, "IOU"}, {4, "MC"}, {5, "NMP"},
    {6, "SP"}, {7, "MIP"}, {8, "MIC"}, {9, "L"},   {10, "?"}, {0, nullptr},
};

namespace
{

// Gives the smallest shift whose power of two reaches `value`: 0 and 1 give 0, 16 gives 4, 24
// gives 5. The callers pass 32-bit values, so the shift stays below 64.
uint32_t log2_ceil(uint64_t value)
{
    uint32_t shift = 0;
    while ((uint64_t(1) << shift) < value)
        shift++;
    return shift;
}

// The cycle-valued keys, converted together.
uint64_t *cycle_fields(BusConfig *c, uint32_t i)
{
    // Bus_config_derive walks this list by index until the null past its end. A cycle-valued field
    // left out of it would stay in cycles while the others become ticks.
    uint64_t *fields[] = {&c->int_enqueue_cycles,
                          &c->ext_enqueue_cycles,
                          &c->ac_reflect_cycles,
                          &c->ac_reflect_gap,
                          &c->reflect_wire_cycles,
                          &c->snoop_cycles,
                          &c->ac_combine_cycles,
                          &c->cresp_to_c0_pbi_cycles,
                          &c->pbi_cresp_programmed_delay_cycles,
                          &c->chiplet_pbi_to_chiplet_cresp_bus_async_cycles,
                          &c->timing_contingency_presp_cresp_cycles,
                          &c->pbi_inbound_data_programmed_delay_cycles,
                          &c->pbi_dtag_async_crossing_cycles,
                          &c->global_cresp_cycles,
                          &c->ac_processing_cycles,
                          &c->ac2bic_cycles,
                          &c->cresp_reflect_cycles,
                          &c->arb_cycles,
                          &c->grant2next_cycles,
                          &c->grant2data_cycles,
                          &c->sub_grant2next_cycles,
                          &c->min_data_cycles,
                          &c->stage_cycles,
                          &c->one_cycle,
                          &c->line_transfer};
    return i < sizeof(fields) / sizeof(fields[0]) ? fields[i] : nullptr;
}

} // namespace

void Bus_config_defaults(BusConfig *c)
{
    *c = BusConfig{};
    c->stats = 1;
    c->timing = 1;
    c->type = BUS_TYPE_XBAR;
    c->cpus = 16;
    c->cores = 16;
    c->ious = 3;
    c->mcs = 1;
    c->sports = 1;
    c->l3cs = 1;
    c->l4cs = 1;
    c->mem_bypass = 1;
    c->loopback_on = 1;
    c->call_nodelay_port = 1;
    c->mc_isr_in_middle = 1;
    c->ioport_in_sport = 1;
    c->sub_buses_halved = 1;
    c->mcs_share_a_port = 1;
    c->isr_uses_a_port = 1;
    c->has_cmd_network = 1;
    c->has_snoop_network = 1;
    c->has_data_network = 1;
    // The cycle values here are in bus cycles; Bus_config_derive later multiplies them in place by
    // the ticks per cycle.
    c->int_enqueue_cycles = 1;
    c->ext_enqueue_cycles = 1;
    c->ac_reflect_cycles = 1;
    c->ac_reflect_gap = 1;
    c->reflect_wire_cycles = 1;
    c->snoop_cycles = 10;
    c->ac_combine_cycles = 1;
    c->cresp_to_c0_pbi_cycles = 1;
    c->pbi_cresp_programmed_delay_cycles = 3;
    c->chiplet_pbi_to_chiplet_cresp_bus_async_cycles = 2;
    c->timing_contingency_presp_cresp_cycles = 2;
    c->pbi_inbound_data_programmed_delay_cycles = 3;
    c->pbi_dtag_async_crossing_cycles = 1;
    c->global_cresp_cycles = 1;
    c->arb_cycles = 1;
    c->grant2next_cycles = 1;
    c->grant2data_cycles = 1;
    c->sub_grant2next_cycles = 1;
    c->min_data_cycles = 8;
    c->stage_cycles = 1;
    c->paam_size = 8192;
    c->sub_buses = 1;
    c->sub_width = 16;
    c->snoop_buses = 1;
    c->onramp_credits = 0xffff;
    c->one_cycle = 1;
    std::snprintf(c->frequency, sizeof(c->frequency), "1/2");
}

// Reports only the first rule broken, so the order of the checks decides which text the user sees.
// Returns 1 with the text in `why`, cut to `size` if needed, or 0 with `why` untouched.
int Bus_config_refusal(const BusConfig *c, char *why, size_t size)
{
    // The first value is the format itself, which is why a text without arguments is passed
    // through "%s".
    auto refuse = [&](auto... values) {
        snprintf(why, size, values...);
        return 1;
    };
    // Each refusal leads with the model's own text for the rule, then names the keys.
    if (c->type == BUS_TYPE_P2P && c->sub_buses > 2)
        return refuse(
            "Bus: Point-to-point has %d sub buses. (bus/sub_buses %u: a point-to-point bus (bus/type) "
            "has at most 2)",
            (int)c->sub_buses, c->sub_buses);
    // The comparison also refuses a uni-ring with no sub buses at all, since 0 >= 0.
    if (c->type == BUS_TYPE_UNI_RING && c->reverse_sub_buses >= c->sub_buses)
        return refuse(
            "Bus: Uni-ring cannot have reverse_sub_buses (%d) >= sub_buses (%d). (bus/reverse_sub_buses "
            "must be below bus/sub_buses on a uni-ring, bus/type)",
            (int)c->reverse_sub_buses, (int)c->sub_buses);
    if (c->type == BUS_TYPE_TWIN_RING && (c->sub_buses & 1))
        return refuse(
            "Bus: twin-ring has %d subbuses. (bus/sub_buses: a twin-ring, bus/type, has an even number)",
            (int)c->sub_buses);
    if (c->mc_isr_in_middle && c->cores < 2)
        return refuse(
            "Bus: mc_isr_in_middle is set when there is 1 core (bus/mc_isr_in_middle needs 2 cores or "
            "more on the bus, not " BUS_CORES_KEYS " %u)",
            c->cores);
    // The next check would refuse this case too; testing it first gives it its own text.
    if (!c->has_cmd_network && !c->has_snoop_network && !c->has_data_network)
        return refuse(
            "%s", "Bus: Request for bus model without cmd, snoop, and data networks. (bus/has_cmd_network, "
                  "has_snoop_network and has_data_network are all off)");
    // The bus's jobs send every transaction through the command network's ports and take the snoop
    // network's gates: a bus without either has nothing to run them on.
    if (!c->has_cmd_network || !c->has_snoop_network)
        return refuse(
            "Bus: the command and snoop networks are needed (bus/has_cmd_network %u, bus/has_snoop_network "
            "%u: both must be 1)",
            (unsigned)c->has_cmd_network, (unsigned)c->has_snoop_network);
    if (c->mips > 1)
        return refuse("Bus: no support for multiple (%d) mips ports (bus/mips: at most 1)", (int)c->mips);
    if (c->nmps > c->mcs)
        return refuse("Bus: no support for nmps (%d) > mcs (%d) (bus/nmps is more than bus/mcs)",
                      (int)c->nmps, (int)c->mcs);
    // Clearing the lowest set bit leaves 0 only for 0 and powers of two: 3 & 2 is 2 and is refused
    // here, while 4 & 3 is 0 and falls to the limit below.
    if (c->snoop_buses & (c->snoop_buses - 1))
        return refuse("Bus: snoop_buses (%d) not a power of two (bus/snoop_buses: 0, 1 or 2)",
                      (int)c->snoop_buses);
    if (c->snoop_buses > 2)
        return refuse("HBus: too many snoop_buses (%d) (bus/snoop_buses: 0, 1 or 2)", (int)c->snoop_buses);
    // Widening the first operand makes the whole sum 64-bit, so very large counts cannot wrap
    // around to a small total that passes the limit.
    uint64_t agents =
        (uint64_t)c->cores + c->l3cs + c->l4cs + c->mcs + c->nmps + c->sports + c->ious + c->mips;
    if (agents > BUS_MAX_AGENTS_PER_BUS) {
        // The counts that make up the agents, each by its key, so that the one given too large shows.
        std::string counts;
        const struct {
            const char *key;
            uint32_t count;
        } parts[] = {{BUS_CORES_KEYS, c->cores}, {"bus/l3cs", c->l3cs}, {"bus/l4cs", c->l4cs},
                     {"bus/mcs", c->mcs},        {"bus/nmps", c->nmps}, {"bus/sports", c->sports},
                     {"bus/ious", c->ious},      {"bus/mips", c->mips}};
        for (const auto &part : parts)
            if (part.count)
                counts +=
                    std::string(counts.empty() ? "" : ", ") + part.key + " " + std::to_string(part.count);
        return refuse(
            "Too many bus agents. Increase BUS_MAX_AGENTS_PER_BUS. (a bus serves at most %u agents, "
            "not %lu: %s)",
            BUS_MAX_AGENTS_PER_BUS, (unsigned long)agents, counts.c_str());
    }
    return 0;
}

void Bus_config_check(const BusConfig *c)
{
    char why[512];
    // The text goes through "%s" so that nothing in it is read as a format again.
    if (Bus_config_refusal(c, why, sizeof why)) sim_panic("%s", why);
}

// Call this once per record: the cycle fields are scaled in place, so a second call would multiply
// them again.
void Bus_config_derive(BusConfig *c, uint32_t coherence_block_size, uint64_t ticks_per_cycle)
{
    // The width is rounded up to a power of two so that shifts can replace divisions: 24 becomes
    // 32 with a log of 5, and 0 becomes 1.
    c->log2_sub_width = log2_ceil(c->sub_width ? c->sub_width : 1);
    c->sub_width = 1u << c->log2_sub_width;
    c->line_shift = log2_ceil(coherence_block_size ? coherence_block_size : 1);
    // No snoop bus means one: the mask must keep the index inside the (at most two) snoop buses.
    c->snoop_bus_mask = c->snoop_buses ? c->snoop_buses - 1 : 0;
    // This needs the rounded width from above and `one_cycle` before scaling, as the result is in
    // the scaled list itself. A 128-byte block over a width of 16 takes 8 cycles, and with 2 ticks
    // per cycle the loop makes it 16.
    c->line_transfer = (uint64_t)(coherence_block_size >> c->log2_sub_width) * c->one_cycle;
    uint64_t scale = ticks_per_cycle ? ticks_per_cycle : 1;
    for (uint32_t i = 0; uint64_t *field = cycle_fields(c, i); i++)
        *field *= scale;
}

// A point-to-point bus reports 1 here even when `sub_buses` is 2.
uint32_t Bus_num_subs(const BusConfig *c)
{
    return c->type == BUS_TYPE_P2P ? 1 : c->sub_buses;
}

uint32_t Bus_total_agents(const BusConfig *c)
{
    uint64_t total =
        (uint64_t)c->cores + c->l3cs + c->l4cs + c->mcs + c->nmps + c->sports + c->ious + c->mips;
    // The limit is tested on the 64-bit total, before it is narrowed for the return.
    if (total > BUS_MAX_AGENTS_PER_BUS) sim_panic("Too many bus agents. Increase BUS_MAX_AGENTS_PER_BUS.");
    return (uint32_t)total;
}

// Fills `position`, which needs one entry per agent, grouped as cores, L3s, L4s, MCs, NMPs,
// sports, IOUs and MIP, and returns the number of stops used. Agents may share a stop. With 16
// cores, 1 L3, 1 L4, 1 MC, 1 sport, 3 IOUs, the sharing options on and `l4c_in_chiplet` off, cores
// 0 to 7 take 0 to 7, the MC 8, the sport and IOUs 9, cores 8 to 15 take 10 to 17, the L3 18 and
// the L4 19, so 20 is returned.
uint32_t Bus_layout_middle(const BusConfig *c, uint32_t *position)
{
    const uint32_t C = c->cores, F = c->l3cs, I = c->l4cs, K = c->mcs, M = c->nmps, O = c->sports,
                   Q = c->ious, S = c->mips;
    uint32_t *core = position, *l3 = core + C, *l4 = l3 + F, *mc = l4 + I, *nmp = mc + K, *sp = nmp + M,
             *iou = sp + O, *mip = iou + Q;
    uint32_t p = 0;
    uint32_t l4_first = 0; // L4 slices placed in the first half
    for (uint32_t i = 0; i < C / 2; i++)
        core[i] = p++;
    // These slices take the stops of first-half cores and use up none of their own. `l4_first`
    // remembers how many were placed, and the rest get stops of their own in the second half.
    if (c->l4c_in_chiplet)
        for (; l4_first < C / 2 && l4_first < I; l4_first++)
            l4[l4_first] = core[l4_first];
    for (uint32_t i = 0; i < F / 2; i++)
        l3[i] = p++;
    if (!c->l4c_in_chiplet)
        for (; l4_first < I / 2; l4_first++)
            l4[l4_first] = p++;
    for (uint32_t i = 0; i < K; i++)
        mc[i] = c->mcs_share_a_port ? p : p + i;
    // A shared stop is used up only if there is an MC to sit on it; otherwise the next agent would
    // leave a gap in the ring.
    p += c->mcs_share_a_port ? (K ? 1 : 0) : K;
    // While ports are shared, each NMP joins the MC of the same index. Bus_config_refusal rejects
    // more NMPs than MCs, so in a checked record none is left without a partner.
    for (uint32_t i = 0; i < M; i++)
        nmp[i] = c->mcs_share_a_port && i < K ? mc[i] : p++;
    bool mip_placed = false;
    // `p` is not advanced here, because the sports below share this stop; the step after them
    // counts it once for both. Only `mip[0]` is ever written, which relies on the limit of one
    // MIP.
    if (c->isr_uses_a_port && S) {
        mip[0] = p;
        mip_placed = true;
    }
    for (uint32_t i = 0; i < O; i++)
        sp[i] = c->isr_uses_a_port ? p : p + i;
    p += c->isr_uses_a_port ? ((O || mip_placed) ? 1 : 0) : O;
    // Without a sport there is no `sp[0]` to join, so each IOU then gets its own stop.
    for (uint32_t i = 0; i < Q; i++)
        iou[i] = c->ioport_in_sport && O ? sp[0] : p++;
    // The halves use integer division, so an odd count puts the extra agent on this side: of 3
    // L3s, one goes before the middle and two after.
    for (uint32_t i = C / 2; i < C; i++)
        core[i] = p++;
    for (uint32_t i = F / 2; i < F; i++)
        l3[i] = p++;
    for (uint32_t i = l4_first; i < I; i++)
        l4[i] = p++;
    if (S && !mip_placed) mip[0] = p++;
    return p;
}
