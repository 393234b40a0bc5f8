// The memory unit's configuration: sections "mu" and "dram" into MuConfig (one per controller,
// possibly shared), the fix step with its checks and derived values, address decoding, the
// vocabularies of the unit and the configuration prints.
#pragma once

#include <cstdint>

#include "processor/time/time_domain.h"
#include "runtime/utils.h"

struct GenericMachine;
struct PropertyList;
struct counter_s;
struct MCacheCfg;

extern const IDNamePair muTypeName[];
extern const IDNamePair muSrcName[];
extern const IDNamePair muReorderPolicyName[];
extern const IDNamePair muRowPolicyName[];
extern const IDNamePair muReadEarlyStartName[];
extern const IDNamePair dramTypeName[];
extern const IDNamePair dramCmdName[];

// Memory request types and sources.
enum : uint16_t { MU_READ = 0, MU_WRITE = 1, MU_RMW = 2, MU_DATALESS = 3, MU_NOT_MEM = 4, MU_TYPES = 5 };
enum : uint16_t {
    MU_SRC_NONE = 0,
    MU_SRC_BUS,
    MU_SRC_MCACHE,
    MU_SRC_NMP,
    MU_SRC_XU,
    MU_SRC_TEST,
    MU_SOURCES
};
enum : int32_t { MU_POLICY_FIFO = 0, MU_POLICY_PRIORITY = 1 };
enum : int32_t { MU_ROW_OPPORTUNISTIC = 0, MU_ROW_OPEN, MU_ROW_CLOSE, MU_ROW_HISTORY, MU_ROW_FANCY };
enum : int32_t { MU_EARLY_ALWAYS = 1, MU_EARLY_NEVER = 2, MU_EARLY_PREDICT = 3 };
enum : int32_t { DRAM_DDR = 0, DRAM_DDR2, DRAM_DDR3, DRAM_GDDR5, DRAM_RAMBUS, DRAM_RLDRAM, DRAM_RLDSIO };

// The DRAM timing values, in this order.
enum : uint32_t {
    T_CK,
    T_RC,
    T_RRD,
    T_RCD,
    T_RCDR,
    T_RCDW,
    T_CCD,
    T_AL,
    T_CL,
    T_WR,
    T_WTR,
    T_TURN,
    T_RAS,
    T_RTP,
    T_RP,
    T_RFC,
    T_REFI,
    T_DAL,
    T_RL,
    T_WL,
    T_R2P,
    T_R2W,
    T_W2R,
    T_RTP_RP,
    T_FAW,
    DRAM_TIMINGS
};

// Bus requests as memory request types; rows change at fix time for the whole machine.
extern uint8_t btype2mtype[33];

struct DramConfig {
    char frequency[32];
    FreqSpec freq;
    time_domain *domain;
    uint32_t row_size;
    uint64_t row_longevity; // ticks after the fix
    int32_t type;
    int64_t t[DRAM_TIMINGS]; // ticks after the fix
    uint64_t fix_delay;      // unit cycles, ticks after the fix; 0: the DRAM model runs
};

// The memory units' default "interlv_policy" (its bits 0x1 to 0x10 set); the bus reads the same
// key for its bit 0x20.
constexpr uint32_t MU_DEFAULT_INTERLV_POLICY = 31;

struct MuConfig {
    int32_t unit; // the unit the record belongs to
    // Flags.
    uint8_t dummy, timing, mixed_mode, mem_is_lcp, write_retry_read, raw_bypass, has_directory,
        directory_snooped, per_channel_reorderq, per_port_reorderq, do_amo_in_mc, wr_data_first,
        no_read_reissue, implicit_rmw, no_write_overlap, snoop_start_rmw, cresp_start_rmw, do_sw_xlate,
        en_cmd_throttling;
    // Counts and widths.
    uint16_t channels_per_mc, arrays_per_channel, ports_per_array, ranks_per_port, banks_per_rank,
        channel_cmd_width, channel_rd_width, channel_wr_width, channel_min_access, rank_width, data_bus_rate,
        min_burst_length;
    char interlv_pattern[16];
    uint64_t mc_interlv_factor;
    uint32_t interlv_factor, interlv_policy;
    int32_t reorder_policy, row_policy, read_early_start;
    uint16_t read_ports, write_ports, max_requests, max_reads, max_writes, max_amos, max_cmds;
    uint16_t readq_size, writeq_size, specq_size, amoq_size; // the queue-size group, in this order
    uint16_t outq_size, hub_rd_buffers, hub_wr_buffers, wr_trigger_size, cl2rq_speed, wq_flush_start,
        wq_flush_entries, reads_bundled, writes_bundled;
    uint32_t cmds_per_throt_window;
    // The directory: bytes and bits per entry; the directory cache's keys are read and printed only.
    uint32_t dir_block_size, dir_bits, dc_size, dc_line_size, dc_associativity, dc_max_misses;
    uint64_t dc_latency; // unit cycles, ticks after the fix
    // The translation unit ("do_sw_xlate").
    uint8_t xlate_perfect;
    uint32_t xlate_entries, xlate_associativity, xlate_max_misses;
    uint64_t xlate_latency, xlate_throughput, xlate_lmq_cycles, xlate_walk_cycles; // unit cycles, then ticks
    uint32_t channel_frame_bits, ras_command_bits, cas_command_bits, write_header_bits, write_data_bits;
    char frequency[32], pin_frequency[32], bus_frequency[32];
    // Delays: read in cycles of their clock, ticks after the fix.
    uint64_t enqueue_cycles, trailing_cycles, cl_to_rq_delay, spec_to_rq_delay, rq_turnaround_time,
        reorderq_delay, rq_bypass_delay, rq_idle_pin_cycles, pin_rd_cycles, pin_wr_cycles, min_wr_data_frame,
        rank2rank_delay, hub_addr_delay, hub_data_delay, hub_layer_delay, amo_fu_cycles, wq2ob_cycles,
        chip2edram_cycles, chip2dram_cycles, dram2chip_cycles, chip2ob_cycles, ob2bus_cycles,
        wb_release_delay, rmw_cycles, sn_ack_wr_delay, dummy_rd_delay, dummy_wr_delay;
    uint64_t unit_tick, pin_tick; // one unit and one pin cycle in ticks (0 with timing off)
    // Clocks and their domains ("mu", "mu pin", "mu bus", "dram" in dram.domain).
    FreqSpec unit_freq, pin_freq, bus_freq;
    time_domain *unit_domain, *pin_domain, *bus_domain;
    DramConfig dram;
    MCacheCfg *mcache; // memory-side cache configuration, or null
    // Derived.
    uint8_t fixed;
    uint32_t ranks_per_array;
    uint32_t block_size, block_shift, interlv_shift;
    uint8_t global_interleave;
    uint32_t mcs;          // G: controllers of the interleave domain
    uint32_t mc_shift;     // m
    uint64_t low_mask;     // 2^m - 1
    uint64_t mc_mask;      // G - 1
    uint32_t select_shift; // log2(G) + m
    uint64_t domain_size;
    uint32_t pattern_bits;
    uint64_t pattern_mask;
    uint32_t pattern[64];
    uint32_t channel_shift, array_shift, rank_shift, bank_shift, row_shift;
    uint32_t channel_mask, array_mask, rank_mask, bank_mask;
    uint32_t qsets;
    uint64_t t16, last_beat; // ticks
    uint32_t burst_bytes;
    uint64_t burst_time, block_burst_time;
};

struct MuGlobalConfig {
    uint8_t built;
    uint8_t cache_connect_mc;
    uint32_t chips;
    uint32_t nodes;
    uint16_t *mcs_per_chip;
    uint32_t total_mcs;
    MuConfig **config;  // per controller; several may share one
    counter_s *control; // "mu-control"
    uint8_t chip_pump, node_pump;
    uint8_t verbose; // set by the "mu verbose_dump" command
    GenericMachine *machine;
};
extern MuGlobalConfig muGlobalConfig;

// A request's decoded location.
struct MuLocation {
    uint64_t local;
    uint32_t channel, array, rank, port, bank;
    uint64_t row;
};

void MU_config_init(void *data, GenericMachine *machine, PropertyList *list);
void MU_config_init_one(MuConfig *c, PropertyList *list, int32_t unit, int32_t chip);
void MU_config_fix(GenericMachine *machine);
// The checks of the fix between keys, on every own record as read: 0, or 1 with the keys and values
// at fault in why (the machine's definition is refused with it).
int MU_config_refusal(GenericMachine *machine, char *why, size_t size);
void MU_config_fix_one(MuConfig *c, GenericMachine *machine);
void MU_config_print(void *data, GenericMachine *machine);
void MU_config_unfix(void *data);
// The first controller's configuration, which the commands change; null before it is read.
MuConfig *MU_first_config(void);
uint32_t MuQConfig_Sum(const MuConfig *c);

// The ticks per cycle of a domain (1 without one).
uint64_t MU_ticks(const time_domain *domain);
uint64_t MU_round_up(uint64_t tick, uint64_t cycle);

// Controller selection, the controller-local address and the location of an address.
int MU_address_selects(const MuConfig *c, uint64_t address, uint32_t unit_id);
uint64_t MU_local_address(const MuConfig *c, uint64_t address);
// The physical address of a controller-local address of unit `unit_id` (MU_local_address undone).
uint64_t MU_physical_address(const MuConfig *c, uint64_t local, uint32_t unit_id);
MuLocation MU_decode(const MuConfig *c, uint64_t address);
uint64_t MU_channel_latency(const MuConfig *c, uint32_t array);

void DRAM_Add_Default_Values(void *data, PropertyList *list);
void DRAM_config_init(PropertyList *list, int32_t unit, DramConfig *dram);
void DRAM_scale_cycles_to_ticks(int64_t *timing, const time_domain *domain);
void DRAM_config_fix(DramConfig *dram);
void DRAM_config_print(const DramConfig *dram);
