// The bus configuration (section "bus"): topology and agent-kind vocabularies, the per-bus
// configuration record, its checks and derived values, and the middle ring layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "processor/time/time_domain.h"
#include "runtime/utils.h"

// busTypeName ids.
enum : uint32_t {
    BUS_TYPE_BROADCAST = 0,
    BUS_TYPE_TWIN_RING = 1,
    BUS_TYPE_UNI_RING = 2,
    BUS_TYPE_BI_RING = 3,
    BUS_TYPE_P2P = 4,
    BUS_TYPE_BOSK_P2P = 5,
    BUS_TYPE_XBAR = 6,
};

// busAgentName ids, in the order of a bus's agent array.
enum : uint32_t {
    BUS_AGENT_CORE = 0,
    BUS_AGENT_L3C = 1,
    BUS_AGENT_L4C = 2,
    BUS_AGENT_IOU = 3,
    BUS_AGENT_MC = 4,
    BUS_AGENT_NMP = 5,
    BUS_AGENT_SPORT = 6,
    BUS_AGENT_MIP = 7,
    BUS_AGENT_MIC = 8,
    BUS_AGENT_LATCH = 9,
    BUS_AGENT_UNKNOWN = 10,
};

constexpr uint32_t BUS_MAX_AGENTS_PER_BUS = 64;
// The keys that give a bus its cores, as the refusals and the settings listing name them.
#define BUS_CORES_KEYS                                                                                       \
    "bus/cores (bus/cpus unless set, and at least chip/cores_per_chip: number_of_MCMs x cpus / chips "       \
    "unless set)"

extern const IDNamePair busTypeName[];
extern const IDNamePair busAgentName[];

// One bus configuration. Cycle values are read in bus cycles and hold ticks once fixed.
struct BusConfig {
    int32_t number; // the bus that owns this record
    uint32_t stats, timing, type;
    uint32_t cpus, cores, ious, mcs, sports, l3cs, l4cs, mips, nmps;
    uint32_t ac, mem_bypass, loopback_on, favor_local_resp, critical_word_1st, call_nodelay_port;
    uint32_t mc_isr_in_middle, ioport_in_sport, sub_buses_halved, mcs_share_a_port, isr_uses_a_port;
    uint32_t twinring_string_config, ervik_mc_ramps;
    uint32_t has_cmd_network, has_snoop_network, has_data_network;
    uint64_t int_enqueue_cycles, ext_enqueue_cycles, ac_reflect_cycles, ac_reflect_gap;
    uint64_t reflect_wire_cycles, snoop_cycles, ac_combine_cycles;
    uint64_t cresp_to_c0_pbi_cycles, pbi_cresp_programmed_delay_cycles;
    uint64_t chiplet_pbi_to_chiplet_cresp_bus_async_cycles, timing_contingency_presp_cresp_cycles;
    uint64_t pbi_inbound_data_programmed_delay_cycles, pbi_dtag_async_crossing_cycles;
    uint64_t global_cresp_cycles, ac_processing_cycles, ac2bic_cycles, cresp_reflect_cycles;
    uint64_t arb_cycles, grant2next_cycles, grant2data_cycles, sub_grant2next_cycles;
    uint64_t min_data_cycles, stage_cycles;
    uint32_t paam_size, max_ex_reqs, sub_buses, sub_width, snoop_buses, reverse_sub_buses;
    uint32_t onramp_credits, max_coh_agents_per_ag;
    uint32_t l4c_in_chiplet; // section "chip"
    uint32_t cache_connect_mc, hop_local_first; // section "chip"
    char frequency[32];      // the bus clock's frequency text as configured
    char twinring_topology[2048];       // "twinring_topology_string"
    char twinring_sub_bus_names[512];   // "twinring_sub_bus_names_string"
    char twinring_common_segments[512]; // "twinring_common_segment_string"
    char twinring_segments[4096];       // "twinring_segment_string"
    FreqSpec freq;           // the bus clock
    time_domain *domain;     // "bus", once declared
    // Derived by Bus_config_derive.
    uint32_t log2_sub_width;
    uint32_t line_shift;
    uint64_t snoop_bus_mask;
    uint64_t one_cycle;     // one bus cycle in ticks (0 on an untimed bus)
    uint64_t line_transfer; // ticks of one line on one sub-bus
};

// The built-in defaults of every key.
void Bus_config_defaults(BusConfig *config);

// The consistency checks of a record as read: 0, or 1 with the keys and values at fault in why
// (the machine's definition is refused with it).
int Bus_config_refusal(const BusConfig *config, char *why, size_t size);
// Bus_config_refusal where a refusal can no longer be given: a failure is a fatal internal error.
void Bus_config_check(const BusConfig *config);

// Derived values: "sub_width" rounded up to a power of two, the line shift and snoop-bus mask,
// the line transfer time; then every cycle value converted to ticks of `ticks_per_cycle`.
void Bus_config_derive(BusConfig *config, uint32_t coherence_block_size, uint64_t ticks_per_cycle);

// Number of sub-bus records: 1 for "p2p", else "sub_buses".
uint32_t Bus_num_subs(const BusConfig *config);

// Ring positions of the middle layout. `position` receives one entry per agent, in agent-array
// order (cores, L3, L4, controllers, NMPs, SMP ports, I/O bridges, MIP ports); returns the
// number of positions.
uint32_t Bus_layout_middle(const BusConfig *config, uint32_t *position);

// Total agents of a configuration (fatal beyond BUS_MAX_AGENTS_PER_BUS).
uint32_t Bus_total_agents(const BusConfig *config);
