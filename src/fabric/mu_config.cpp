// Sections "mu" and "dram" into MuConfig, the fix step with its checks, the interleave pattern,
// the field shifts, address decoding and the configuration prints.
#include "fabric/mu_config.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>
#include <initializer_list>

#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "fabric/mcache.h"
#include "kernel/counter.h"
#include "processor/config/config_getters.h"
#include "processor/records/generic_machine.h"
#include "processor/records/machine_chips.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/stat_print.h"

MuGlobalConfig muGlobalConfig;

const IDNamePair muTypeName[] = {{0, "Read"}, {1, "Write"}, {2, "RMW"}, {0, nullptr}};
const IDNamePair muSrcName[] = {{0, "none"}, {1, "Bus"},  {2, "MCache"}, {3, "NMP"},
                                {4, "XU"},   {5, "TEST"}, {0, nullptr}};
const IDNamePair muReorderPolicyName[] = {{0, "fifo"}, {1, "priority"}, {0, nullptr}};
const IDNamePair muRowPolicyName[] = {{0, "opportunistic"}, {1, "open"},  {2, "close"},
                                      {3, "history"},       {4, "fancy"}, {0, nullptr}};
const IDNamePair muReadEarlyStartName[] = {
    {-1, ""}, {1, "always"}, {2, "never"}, {3, "predict"}, {0, nullptr}};
const IDNamePair dramTypeName[] = {{0, "DDR"},    {1, "DDR2"},   {2, "DDR3"},   {3, "GDDR5"},
                                   {4, "RAMBUS"}, {5, "RLDRAM"}, {6, "RLDSIO"}, {0, nullptr}};
const IDNamePair dramCmdName[] = {{0, "Read"},      {1, "Write"},   {2, "Activate"},
                                  {3, "Precharge"}, {4, "Refresh"}, {0, nullptr}};

uint8_t btype2mtype[33] = {
    0, 0, 0, 0, 3, 3, 0, 0, // READ READA READP RWITM DCLAIM DCLAIMZ RWNITC PREF_INJECT
    1, 1, 1, 1,             // KILL_INJECT WR_KILL WR_CLEAN CASTOUT
    2, 4, 2,                // WR_FLUSH NMP_OP AMO_OP
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, // CLEAN .. Invl
};

namespace
{

// The built-in DRAM tables, in DRAM cycles.
const int64_t DRAM_TABLES[7][DRAM_TIMINGS] = {
    {1, 9, 2, 3, 0, 0, 1, 0, 1, 2, 1, 1, 6, 1, 3, 10, 1040, 5, 1, 0, 4, 0, 0, 4, 0}, // hynixDDR1SDRAM_266
    {1, 16, 2,  4,    0, 0, 2, 3, 4, 4, 2, 1, 12,
     2, 4,  20, 2080, 8, 7, 6, 2, 0, 0, 6, 0}, // micronDDR2SDRAM_MT47_533
    {1, 33, 4,  1,    0,  0,  4,  8, 9, 10, 5,  1, 24,
     5, 9,  74, 5200, 18, 12, 11, 0, 0, 0,  13, 20}, // samsungDDR3_1333
    {1, 16, 2,  4,    0, 0, 2, 3, 4, 4, 2, 1, 12,
     2, 4,  20, 2080, 8, 7, 6, 2, 0, 0, 6, 0}, // GDDR5: the DDR2 table
    {1, 80, 16, 28,     0, 0, 8, 0, 44, 14, 0, 0, 52,
     0, 28, 80, 784000, 0, 0, 0, 0, 0,  0,  0, 0},                                     // rambusRDRAM_800
    {1, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 15, 488, 0, 15, 16, 0, 0, 0, 0, 0}, // micronRLDRAM_1000
    {1, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 13, 488, 0, 13, 14, 0, 0, 0, 0, 0}, // micronRLDSIO_1000
};

// Timing keys and the value each overrides.
const struct {
    const char *key;
    uint32_t index;
} DRAM_KEYS[] = {{"tCK", T_CK},   {"tRC", T_RC},     {"tRRD", T_RRD}, {"tRCD", T_RCD},
                 {"tCCD", T_CCD}, {"tAL", T_AL},     {"tCL", T_CL},   {"tWR", T_WR},
                 {"tWTR", T_WTR}, {"tRAS", T_RAS},   {"tRTP", T_RTP}, {"tRP", T_RP},
                 {"tRFC", T_RFC}, {"tREFI", T_REFI}, {"tFAW", T_FAW}, {"tR2W", T_R2W}};

// The keys of section "mu" with their defaults. Kinds: F flag (uint8_t), S 16-bit, W 32-bit,
// L 64-bit; delays carry their clock: B bus, P pin, D DRAM, U unit.
struct Key {
    const char *name;
    size_t offset;
    char kind;
    char clock;
    uint64_t value;
};
#define KF(f, v)                                                                                             \
    {                                                                                                        \
#f, offsetof(MuConfig, f), 'F', 0, v                                                                 \
    }
#define KS(f, v)                                                                                             \
    {                                                                                                        \
#f, offsetof(MuConfig, f), 'S', 0, v                                                                 \
    }
#define KW(f, v)                                                                                             \
    {                                                                                                        \
#f, offsetof(MuConfig, f), 'W', 0, v                                                                 \
    }
#define KN(n, f, k, v)                                                                                       \
    {                                                                                                        \
        n, offsetof(MuConfig, f), k, 0, v                                                                    \
    }
#define KD(f, c, v)                                                                                          \
    {                                                                                                        \
#f, offsetof(MuConfig, f), 'L', c, v                                                                 \
    }
const Key KEYS[] = {
    KF(dummy, 0),
    KF(timing, 1),
    KF(mixed_mode, 0),
    KF(mem_is_lcp, 0),
    KF(write_retry_read, 0),
    KF(raw_bypass, 0),
    KF(has_directory, 0),
    KF(directory_snooped, 0),
    KF(per_channel_reorderq, 0),
    KF(per_port_reorderq, 0),
    KF(do_amo_in_mc, 1),
    KF(wr_data_first, 0),
    KF(no_read_reissue, 0),
    KF(implicit_rmw, 0),
    KF(no_write_overlap, 0),
    KF(snoop_start_rmw, 0),
    KF(cresp_start_rmw, 0),
    KF(do_sw_xlate, 0),
    KN("MUenCmdThrottling", en_cmd_throttling, 'F', 0),
    KS(channels_per_mc, 8),
    KS(arrays_per_channel, 1),
    KS(ports_per_array, 2),
    KS(ranks_per_port, 1),
    KS(banks_per_rank, 4),
    KS(channel_cmd_width, 4),
    KS(channel_rd_width, 128),
    KS(channel_wr_width, 128),
    KS(channel_min_access, 128),
    KS(rank_width, 16),
    KS(data_bus_rate, 2),
    KS(min_burst_length, 4),
    KN("mc_interlv_factor", mc_interlv_factor, 'L', 128),
    KW(interlv_factor, 128),
    KW(interlv_policy, MU_DEFAULT_INTERLV_POLICY),
    KS(read_ports, 1),
    KS(write_ports, 1),
    KS(max_requests, 64),
    KS(max_reads, 64),
    KS(max_writes, 64),
    KS(max_amos, 0),
    KS(max_cmds, 0),
    KN("mc_readq_size", readq_size, 'S', 10),
    KN("mc_writeq_size", writeq_size, 'S', 32),
    KN("mc_specq_size", specq_size, 'S', 16),
    KN("mc_amoq_size", amoq_size, 'S', 32),
    KS(outq_size, 64),
    KS(hub_rd_buffers, 0),
    KS(hub_wr_buffers, 0),
    KS(wr_trigger_size, 0),
    KS(cl2rq_speed, 2),
    KS(wq_flush_start, 4),
    KS(wq_flush_entries, 4),
    KS(reads_bundled, 4),
    KS(writes_bundled, 4),
    KN("MUcmdsPerThrotWindow", cmds_per_throt_window, 'W', 128),
    KW(channel_frame_bits, 0),
    KW(ras_command_bits, 0),
    KW(cas_command_bits, 0),
    KW(write_header_bits, 0),
    KW(write_data_bits, 0),
    // Delays, from "enqueue_cycles" to "ob2bus_cycles", then the rest.
    KW(dir_block_size, 128),
    KW(dir_bits, 1),
    KW(dc_size, 0),
    KW(dc_line_size, 128),
    KW(dc_associativity, 4),
    KW(dc_max_misses, 32),
    KD(dc_latency, 'U', 2),
    KF(xlate_perfect, 0),
    KW(xlate_entries, 256),
    KW(xlate_associativity, 4),
    KW(xlate_max_misses, 8),
    KD(xlate_latency, 'U', 2),
    KD(xlate_throughput, 'U', 1),
    KD(xlate_lmq_cycles, 'U', 2),
    KD(xlate_walk_cycles, 'U', 8),
    KD(enqueue_cycles, 'B', 4),
    KD(trailing_cycles, 'U', 0),
    KD(cl_to_rq_delay, 'U', 1),
    KD(spec_to_rq_delay, 'U', 1),
    KD(rq_turnaround_time, 'U', 1),
    KD(reorderq_delay, 'U', 2),
    KD(rq_bypass_delay, 'U', 0),
    KD(rq_idle_pin_cycles, 'P', 0),
    KD(pin_rd_cycles, 'P', 16),
    KD(pin_wr_cycles, 'P', 32),
    KD(min_wr_data_frame, 'P', 4),
    KD(rank2rank_delay, 'D', 0),
    KD(hub_addr_delay, 'U', 1),
    KD(hub_data_delay, 'U', 1),
    KD(hub_layer_delay, 'U', 1),
    KD(amo_fu_cycles, 'U', 2),
    KD(wq2ob_cycles, 'U', 1),
    KD(chip2edram_cycles, 'U', 0),
    KD(chip2dram_cycles, 'U', 0),
    KD(dram2chip_cycles, 'U', 0),
    KD(chip2ob_cycles, 'U', 2),
    KD(ob2bus_cycles, 'B', 0),
    KD(wb_release_delay, 'U', 0),
    KD(rmw_cycles, 'U', 5),
    KD(sn_ack_wr_delay, 'U', 0),
    KD(dummy_rd_delay, 'U', 270),
    KD(dummy_wr_delay, 'U', 270),
};
#undef KF
#undef KS
#undef KW
#undef KN
#undef KD

template <typename T> T &field(MuConfig *c, size_t offset)
{
    return *reinterpret_cast<T *>(reinterpret_cast<char *>(c) + offset);
}

uint32_t log2_of(uint64_t v)
{
    uint32_t s = 0;
    while (v > 1) {
        v >>= 1;
        s++;
    }
    return s;
}

bool power_of_two(uint64_t v)
{
    return v && !(v & (v - 1));
}

uint64_t div_up(uint64_t a, uint64_t b)
{
    return b ? (a + b - 1) / b : a;
}

void read_text(PropertyList *list, const char *section, int32_t unit, const char *key, const char *fallback,
               char *to, size_t size)
{
    const char *text = get_plist_string(list, section, unit, key);
    std::snprintf(to, size, "%s", text ? text : fallback);
}

const char *on_off(uint8_t v)
{
    return v ? "On" : "Off";
}

// The printed value of a delay in cycles of its clock.
long cycles_of(uint64_t ticks, uint64_t cycle)
{
    return (long)(cycle ? ticks / cycle : ticks);
}

long cycles_up(uint64_t ticks, uint64_t cycle)
{
    return (long)(cycle ? div_up(ticks, cycle) : ticks);
}

} // namespace

uint64_t MU_ticks(const time_domain *domain)
{
    return domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
}

uint64_t MU_round_up(uint64_t tick, uint64_t cycle)
{
    if (cycle <= 1) return tick;
    return div_up(tick, cycle) * cycle;
}

uint32_t MuQConfig_Sum(const MuConfig *c)
{
    return (uint32_t)c->readq_size + c->writeq_size + c->specq_size + c->amoq_size;
}

void DRAM_Add_Default_Values(void *, PropertyList *list)
{
    if (!list) return;
    Add_Hidden_Default_Value(list, "dram", "type", "DDR2", "DRAM type");
    Add_Hidden_Default_Value(list, "dram", "frequency", "1/10", "DRAM clock");
}

void DRAM_config_init(PropertyList *list, int32_t unit, DramConfig *d)
{
    d->type = get_plist_enum_wd(list, "dram", unit, "type", dramTypeName, DRAM_DDR2);
    if (d->type < 0 || d->type > DRAM_RLDSIO) d->type = DRAM_DDR2;
    d->row_size = (uint32_t)get_plist_int_wd(list, "dram", unit, "row_size", 16384);
    d->row_longevity = get_plist_int_wd(list, "dram", unit, "row_longevity", 1000000);
    std::snprintf(d->frequency, sizeof d->frequency, "%s",
                  get_plist_frequency_text(list, "dram", unit, "frequency", "1/6"));
    std::memcpy(d->t, DRAM_TABLES[d->type], sizeof d->t);
    for (const auto &k : DRAM_KEYS)
        d->t[k.index] = (int64_t)get_plist_int_wd(list, "dram", unit, k.key, (uint64_t)d->t[k.index]);
    d->fix_delay = get_plist_int_wd(list, "dram", unit, "fix_delay", 0);
}

void DRAM_scale_cycles_to_ticks(int64_t *t, const time_domain *domain)
{
    const int64_t k = (int64_t)MU_ticks(domain);
    t[T_CK] = 1;
    for (uint32_t i = 0; i < DRAM_TIMINGS; i++) {
        bool scaled = i <= T_WTR || (i >= T_RAS && i <= T_REFI) || i == T_RL || i == T_WL || i == T_FAW;
        if (scaled) t[i] *= k;
    }
}

void DRAM_config_fix(DramConfig *d)
{
    int64_t *t = d->t;
    DRAM_scale_cycles_to_ticks(t, d->domain);
    d->row_longevity *= (uint64_t)t[T_CK];
    if (d->type == DRAM_RLDRAM || d->type == DRAM_RLDSIO) return;
    t[T_DAL] = t[T_RP] + t[T_WR];
    t[T_RL] = t[T_CL] + t[T_AL];
    t[T_WL] = t[T_CL] + t[T_AL] - t[T_CK];
    t[T_R2P] = t[T_AL] + t[T_RTP] - 2 * t[T_CK];
    t[T_W2R] = t[T_CL] + t[T_WTR] - t[T_CK];
    t[T_RTP_RP] = t[T_RP] + t[T_RTP];
    if (t[T_R2W] == 0) t[T_R2W] = 2 * t[T_CK];
    if (d->type == DRAM_GDDR5) t[T_RL] = t[T_CL];
}

void DRAM_config_print(const DramConfig *d)
{
    const int64_t *t = d->t;
    const int64_t k = t[T_CK] ? t[T_CK] : 1;
    auto c = [&](uint32_t i) { return (long)(t[i] / k); };
    Config_print("\n::DRAM timing params::");
    Config_print("------------------------");
    Config_print(" Type     :%s", ID2Name(dramTypeName, d->type));
    Config_print(" Frequency:%s", d->frequency);
    Config_print(" tRC      :%ld", c(T_RC));
    if (d->type == DRAM_GDDR5) {
        Config_print(" tRRD:%ld", c(T_RRD));
        Config_print(" tRCDR:%ld", c(T_RCDR));
        Config_print(" tRCDW:%ld", c(T_RCDW));
        Config_print(" tCCD:%ld", c(T_CCD));
        Config_print(" tCL :%ld", c(T_CL));
        Config_print(" tWR :%ld", c(T_WR));
        Config_print(" tWTR:%ld", c(T_WTR));
        Config_print(" tRAS:%ld", c(T_RAS));
        Config_print(" tRTP:%ld", c(T_RTP));
        Config_print(" tRP :%ld", c(T_RP));
        Config_print(" tDAL:%ld", c(T_DAL));
        Config_print(" tRL:%ld", c(T_RL));
        Config_print(" tWL:%ld", c(T_WL));
        Config_print(" tRAS_CAS_R:%ld", (long)((t[T_RCDR] + t[T_CK]) / k));
        Config_print(" tRAS_CAS_W:%ld", (long)((t[T_RCDW] + t[T_CK]) / k));
        Config_print(" tRTP_RP:%ld", c(T_RTP_RP));
    } else if (d->type == DRAM_RLDRAM || d->type == DRAM_RLDSIO) {
        Config_print(" tRL:%ld", c(T_RL));
        Config_print(" tWL:%ld", c(T_WL));
    } else {
        Config_print(" tRRD:%ld", c(T_RRD));
        Config_print(" tRCD:%ld", c(T_RCD));
        Config_print(" tCCD:%ld", c(T_CCD));
        Config_print(" tAL :%ld", c(T_AL));
        Config_print(" tCL :%ld", c(T_CL));
        Config_print(" tWR :%ld", c(T_WR));
        Config_print(" tWTR:%ld", c(T_WTR));
        Config_print(" tRAS:%ld", c(T_RAS));
        Config_print(" tRTP:%ld", c(T_RTP));
        Config_print(" tRP :%ld", c(T_RP));
        Config_print(" tFAW:%ld", c(T_FAW));
    }
    Config_print(" tRFC :%ld", c(T_RFC));
    Config_print(" tREFI:%ld", c(T_REFI));
}

void MU_config_init_one(MuConfig *c, PropertyList *list, int32_t unit, int32_t chip)
{
    std::memset(c, 0, sizeof *c);
    c->unit = unit;
    for (const Key &k : KEYS) {
        switch (k.kind) {
        case 'F':
            field<uint8_t>(c, k.offset) = (uint8_t)get_plist_bit_wd(list, "mu", unit, k.name, (int)k.value);
            break;
        case 'S':
            field<uint16_t>(c, k.offset) = (uint16_t)get_plist_int_wd(list, "mu", unit, k.name, k.value);
            break;
        case 'W':
            field<uint32_t>(c, k.offset) = (uint32_t)get_plist_int_wd(list, "mu", unit, k.name, k.value);
            break;
        default:
            field<uint64_t>(c, k.offset) = get_plist_int_wd(list, "mu", unit, k.name, k.value);
        }
    }
    read_text(list, "mu", unit, "interlv_pattern", "", c->interlv_pattern, sizeof c->interlv_pattern);
    for (char *p = c->interlv_pattern; *p; p++)
        *p = (char)std::toupper((unsigned char)*p);
    c->reorder_policy =
        get_plist_enum_wd(list, "mu", unit, "reorder_policy", muReorderPolicyName, MU_POLICY_FIFO);
    c->row_policy = get_plist_enum_wd(list, "mu", unit, "row_policy", muRowPolicyName, MU_ROW_OPEN);
    c->read_early_start =
        get_plist_enum_wd(list, "mu", unit, "read_early_start", muReadEarlyStartName, MU_EARLY_NEVER);
    std::snprintf(c->frequency, sizeof c->frequency, "%s",
                  get_plist_frequency_text(list, "mu", unit, "frequency", "1/4"));
    std::snprintf(c->pin_frequency, sizeof c->pin_frequency, "%s",
                  get_plist_frequency_text(list, "mu", unit, "pin_frequency", "1/4"));
    std::snprintf(c->bus_frequency, sizeof c->bus_frequency, "%s",
                  get_plist_frequency_text(list, "bus", chip, "frequency", "1/2"));
    // The idle sleep defaults to one unit cycle in pin cycles.
    if (!get_plist_string(list, "mu", unit, "rq_idle_pin_cycles")) c->rq_idle_pin_cycles = 0;
    // The directory flag follows the pump rule, whatever "has_directory" said.
    const MuGlobalConfig &g = muGlobalConfig;
    c->has_directory = (g.chip_pump && g.chips > 1) || (g.node_pump && g.nodes > 1);
    DRAM_config_init(list, unit, &c->dram);
    c->mcache = MCache_config_init(list, unit);
    Initialize_FreqSpec(&c->unit_freq);
    Initialize_FreqSpec(&c->pin_freq);
    Initialize_FreqSpec(&c->bus_freq);
    Initialize_FreqSpec(&c->dram.freq);
    if (!c->timing) {
        std::snprintf(c->frequency, sizeof c->frequency, "1/1");
        std::snprintf(c->pin_frequency, sizeof c->pin_frequency, "1/1");
        std::snprintf(c->dram.frequency, sizeof c->dram.frequency, "1/1");
        c->dummy = 1;
    }
}

void MU_config_init(void *, GenericMachine *machine, PropertyList *list)
{
    if (!list) list = machine->property_list;
    MuGlobalConfig &g = muGlobalConfig;
    if (g.config) {
        // A unit that copied another's configuration shares its record: decide which records each
        // unit owns before freeing any, as a shared record may already be gone by its sharer's turn.
        std::vector<MuConfig *> owned;
        for (uint32_t k = 0; k < g.total_mcs; k++)
            if (g.config[k] && g.config[k]->unit == (int32_t)k) owned.push_back(g.config[k]);
        for (MuConfig *config : owned) {
            MCache_config_delete(config->mcache);
            QUARN_FREE(config);
        }
        QUARN_FREE(g.config);
        g.config = nullptr;
    }
    if (g.mcs_per_chip) QUARN_FREE(g.mcs_per_chip);
    g.mcs_per_chip = nullptr;
    g.built = 0;
    g.machine = machine;
    g.chips = GenericMachine_Chips(machine);
    g.nodes = (uint32_t)get_plist_int_wd(list, "bus", -1, "nodes", 1);
    g.chip_pump = (uint8_t)get_plist_bit_wd(list, "cache", 0, "chip_pump", 0);
    g.node_pump = (uint8_t)get_plist_bit_wd(list, "cache", 0, "node_pump", 0);
    g.mcs_per_chip = QUARN_ZALLOC(g.chips, uint16_t);
    g.total_mcs = 0;
    for (uint32_t chip = 0; chip < g.chips; chip++) {
        g.mcs_per_chip[chip] =
            (uint16_t)get_plist_int_wd(list, "chip", (int32_t)chip, "memory_controllers", 1);
        g.cache_connect_mc = (uint8_t)get_plist_bit_wd(list, "chip", (int32_t)chip, "cache_connect_mc", 0);
        g.total_mcs += g.mcs_per_chip[chip];
    }
    g.config = QUARN_ZALLOC(g.total_mcs ? g.total_mcs : 1, MuConfig *);
    uint32_t k = 0;
    for (uint32_t chip = 0; chip < g.chips; chip++)
        for (uint32_t i = 0; i < g.mcs_per_chip[chip]; i++, k++) {
            if (k > 0 && copy_configuration_data_from_another_unit(reinterpret_cast<void **>(g.config), list,
                                                                   "mu", (int32_t)k))
                continue;
            g.config[k] = QUARN_ZALLOC(1, MuConfig);
            MU_config_init_one(g.config[k], list, (int32_t)k, (int32_t)chip);
        }
}

namespace
{

int mu_refusal(const MuConfig *c, uint64_t block, char *why, size_t size)
{
    auto refuse = [&](auto... values) {
        snprintf(why, size, values...);
        return 1;
    };
    // Each refusal leads with the fix's own text for the rule, then names the keys.
    if (!c->do_amo_in_mc)
        return refuse(
            "%s", "AMO can only be done in the MC (mu/do_amo_in_mc off: atomic operations are done in the "
                  "controller)");
    if (!power_of_two(c->dir_bits) || c->dir_bits > 8 || !power_of_two(c->dir_block_size))
        return refuse(
            "MU_config_fix: dir_bits (%u) must be 1, 2, 4 or 8 and dir_block_size (%u) a power of two. "
            "(mu/dir_bits, mu/dir_block_size)",
            c->dir_bits, c->dir_block_size);
    if (c->per_port_reorderq && c->arrays_per_channel > 1)
        return refuse(
            "No support for (per_port_rq==on) while (arrays_per_channel>1) (mu/per_port_reorderq needs "
            "mu/arrays_per_channel 1, not %u)",
            c->arrays_per_channel);
    if (c->interlv_factor < block)
        return refuse("MU cannot handle block_size (%d) > interlv_factor (%d). (mu/interlv_factor is below "
                      "coherence_block_size)",
                      (int)block, (int)c->interlv_factor);
    if (c->mc_interlv_factor < c->interlv_factor)
        return refuse(
            "MU_config_fix: MC interleave factor smaller than MU's. (mu/mc_interlv_factor %lu is below "
            "mu/interlv_factor %u)",
            (unsigned long)c->mc_interlv_factor, c->interlv_factor);
    if (!(c->interlv_policy & 0x20) && !(c->interlv_policy & 0x1))
        return refuse(
            "MU_config_fix: not interleaved at MC level. (mu/interlv_policy 0x%X interleaves neither "
            "across the chips' controllers, 0x20, nor within them, 0x1)",
            c->interlv_policy);
    size_t bits = strlen(c->interlv_pattern);
    if (bits > 6)
        return refuse(
            "Too many bits in interlv_pattern %s (mu/interlv_pattern: at most 6 of the letters C, P, R "
            "and B)",
            c->interlv_pattern);
    if (strspn(c->interlv_pattern, "CPRB") != bits)
        return refuse(
            "Bad bit in interlv_pattern %s (mu/interlv_pattern: at most 6 of the letters C, P, R and B)",
            c->interlv_pattern);
    uint32_t requests = c->max_requests ? c->max_requests : 32;
    if (c->do_sw_xlate && c->xlate_max_misses >= requests)
        return refuse("mu/xlate_max_misses %u must be below mu/max_requests %u", c->xlate_max_misses,
                      requests);
    if (c->do_sw_xlate && c->xlate_entries &&
        (!power_of_two(c->xlate_associativity) || c->xlate_entries % c->xlate_associativity ||
         !power_of_two(c->xlate_entries / c->xlate_associativity)))
        return refuse(
            "mu/xlate_entries %u must be a power-of-2 number of sets of mu/xlate_associativity %u ways",
            c->xlate_entries, c->xlate_associativity);
    if (c->mcache && MCache_config_refusal(c->mcache, why, size)) return 1;
    if (c->min_burst_length < c->data_bus_rate)
        return refuse("MU_config: min_burst_length (%d) < data_bus_rate (%d) (mu/min_burst_length, "
                      "mu/data_bus_rate)",
                      (int)c->min_burst_length, (int)c->data_bus_rate);
    return 0;
}

} // namespace

int MU_config_refusal(GenericMachine *machine, char *why, size_t size)
{
    const MuGlobalConfig &g = muGlobalConfig;
    const uint64_t block = machine && machine->coherence_block_size ? machine->coherence_block_size : 128;
    for (uint32_t k = 0; g.config && k < g.total_mcs; k++)
        if (g.config[k] && g.config[k]->unit == (int32_t)k && mu_refusal(g.config[k], block, why, size))
            return 1;
    // Each of a chip's controllers registers as an agent on the chip's bus.
    const BusGlobalConfig &bus = busGlobalConfig;
    for (uint32_t chip = 0; g.mcs_per_chip && bus.config && chip < g.chips && chip < bus.buses; chip++)
        if (bus.config[chip] && g.mcs_per_chip[chip] > bus.config[chip]->mcs) {
            snprintf(why, size,
                     "Bus_register_mcs: registering too many mcs. (chip/memory_controllers %u is more than "
                     "bus/mcs %u, the bus's memory-controller agents)",
                     (unsigned)g.mcs_per_chip[chip], (unsigned)bus.config[chip]->mcs);
            return 1;
        }
    return 0;
}

void MU_config_fix_one(MuConfig *c, GenericMachine *machine)
{
    const MuGlobalConfig &g = muGlobalConfig;
    const uint32_t chips = GenericMachine_Chips(machine);
    const uint64_t B = machine && machine->coherence_block_size ? machine->coherence_block_size : 128;
    // 1. Checks.
    if (c->read_ports > 4) sim_panic("too many load ports: %d > %d", (int)c->read_ports, 4);
    if (!c->do_amo_in_mc) sim_panic("AMO can only be done in the MC");
    // An entry is a whole number of bits of one byte, a block a power of two.
    if (!power_of_two(c->dir_bits) || c->dir_bits > 8 || !power_of_two(c->dir_block_size))
        sim_panic("MU_config_fix: dir_bits (%u) must be 1, 2, 4 or 8 and dir_block_size (%u) a power of two.",
                  c->dir_bits, c->dir_block_size);
    if (!c->hub_wr_buffers) c->wr_data_first = 0;
    if (c->per_port_reorderq && c->arrays_per_channel > 1)
        sim_panic("No support for (per_port_rq==on) while (arrays_per_channel>1)");
    if (c->interlv_factor < B)
        sim_panic("MU cannot handle block_size (%d) > interlv_factor (%d).", (int)B, (int)c->interlv_factor);
    // 2. Directory flag.
    if (g.cache_connect_mc)
        c->has_directory = 1;
    else if (chips < 2)
        c->has_directory = 0;
    // 3.
    c->ranks_per_array = (uint32_t)c->ranks_per_port * c->ports_per_array;
    const uint32_t R = c->ranks_per_array;
    // 4.
    if (c->mc_interlv_factor < c->interlv_factor)
        sim_panic("MU_config_fix: MC interleave factor smaller than MU's.");
    // 5. Interleave domain.
    const uint32_t s = log2_of(c->interlv_factor);
    c->interlv_shift = s;
    c->block_size = (uint32_t)B;
    c->block_shift = log2_of(B);
    uint64_t msize =
        machine ? get_plist_scaled_int_wd(machine->property_list, nullptr, -1, "memory_size", 1024, 0) : 0;
    uint32_t chip_index = 0;
    {
        uint32_t sum = 0;
        for (uint32_t ch = 0; ch < g.chips; ch++) {
            if ((uint32_t)c->unit < sum + g.mcs_per_chip[ch]) {
                chip_index = ch;
                break;
            }
            sum += g.mcs_per_chip[ch];
        }
    }
    if (c->interlv_policy & 0x20) {
        c->global_interleave = 1;
        c->domain_size = msize;
        c->mcs = g.total_mcs ? g.total_mcs : 1;
        c->mc_shift = log2_of(c->mc_interlv_factor);
    } else {
        if (!(c->interlv_policy & 0x1)) sim_panic("MU_config_fix: not interleaved at MC level.");
        c->global_interleave = 0;
        c->domain_size = msize / chips;
        c->mcs = g.mcs_per_chip ? g.mcs_per_chip[chip_index] : 1;
        c->mc_shift = s;
    }
    c->low_mask = c->mc_shift >= 64 ? ~uint64_t(0) : (uint64_t(1) << c->mc_shift) - 1;
    if (!power_of_two(c->mcs)) sim_panic("Total # of MCs (%d) isn't a power-of-two.", (int)c->mcs);
    c->mc_mask = c->mcs - 1;
    c->select_shift = log2_of(c->mcs) + c->mc_shift;
    // 6. Interleave pattern.
    c->pattern_bits = 0;
    c->pattern_mask = 0;
    if (c->interlv_pattern[0]) {
        const uint32_t n = (uint32_t)std::strlen(c->interlv_pattern);
        if (n > 6) sim_panic("Too many bits in interlv_pattern %s", c->interlv_pattern);
        // The input bit of each output bit: letters C, P, R, B, each kind right to left.
        int from[6];
        uint32_t taken = 0;
        for (char letter : {'C', 'P', 'R', 'B'})
            for (int i = (int)n - 1; i >= 0; i--)
                if (c->interlv_pattern[i] == letter) from[taken++] = (int)(n - 1 - (uint32_t)i);
        if (taken < n) sim_panic("Bad bit in interlv_pattern %s", c->interlv_pattern);
        for (uint32_t v = 0; v < (1u << n); v++) {
            uint32_t out = 0;
            for (uint32_t i = 0; i < n; i++)
                if (v & (1u << from[i])) out |= 1u << i;
            c->pattern[v] = out;
        }
        c->pattern_bits = n;
        c->pattern_mask = (uint64_t)((1u << n) - 1) << s;
        c->interlv_policy |= 0x1F;
    }
    // 7. Field shifts.
    const uint32_t channels = c->channels_per_mc, arrays = c->arrays_per_channel, banks = c->banks_per_rank;
    uint32_t at = s;
    const uint32_t p = c->interlv_policy;
    if (p & 0x2) {
        c->channel_shift = at;
        at += log2_of(channels);
    } else {
        c->channel_shift = s + log2_of((uint64_t)R * banks * arrays);
    }
    if (p & 0x4) {
        c->array_shift = at;
        at += log2_of(arrays);
    } else {
        c->array_shift = at + log2_of((uint64_t)R * banks);
    }
    if (p & 0x8) {
        c->rank_shift = at;
        at += log2_of(R);
    } else {
        c->rank_shift = at + log2_of(banks);
    }
    if (p & 0x10) {
        c->bank_shift = at;
        at += log2_of(banks);
    } else {
        uint64_t cells = (uint64_t)R * banks * arrays * channels;
        c->bank_shift = at + log2_of(c->mcs && cells ? c->domain_size / c->mcs / cells : 1);
    }
    c->row_shift = at + log2_of(c->dram.row_size) - s;
    c->channel_mask = channels ? channels - 1u : 0;
    c->array_mask = arrays ? arrays - 1u : 0;
    c->rank_mask = R ? R - 1 : 0;
    c->bank_mask = banks ? banks - 1u : 0;
    // 8. Queue sets.
    c->qsets = c->per_port_reorderq ? (uint32_t)c->ports_per_array * channels
                                    : (c->per_channel_reorderq ? channels : 1);
    // 9.
    if (c->snoop_start_rmw) c->cresp_start_rmw = 1;
    if (c->dummy) {
        c->read_early_start = MU_EARLY_NEVER;
        c->outq_size = 65535;
    }
    if (c->ranks_per_port == 1) c->rank2rank_delay = 0;
    if (c->max_requests == 0) c->max_requests = 32;
    // The translation reads hold miss slots, max_requests of them: at most "xlate_max_misses" + 1
    // are held at once, so fewer misses than requests never run out of slots.
    if (c->do_sw_xlate && c->xlate_max_misses >= c->max_requests)
        sim_panic("MU_config_fix: xlate_max_misses (%u) must be below max_requests (%u).",
                  c->xlate_max_misses, (unsigned)c->max_requests);
    if (c->do_sw_xlate && c->xlate_entries &&
        (!power_of_two(c->xlate_associativity) || c->xlate_entries % c->xlate_associativity ||
         !power_of_two(c->xlate_entries / c->xlate_associativity)))
        sim_panic(
            "MU_config_fix: xlate_entries (%u) must be a power-of-two number of sets of xlate_associativity "
            "(%u) ways.",
            c->xlate_entries, c->xlate_associativity);
    // 10. Cycles become ticks.
    const uint64_t unit = MU_ticks(c->unit_domain), pin = MU_ticks(c->pin_domain),
                   bus = MU_ticks(c->bus_domain), dram = MU_ticks(c->dram.domain);
    if (!get_plist_string(machine ? machine->property_list : nullptr, "mu", c->unit, "rq_idle_pin_cycles"))
        c->rq_idle_pin_cycles = pin >= unit ? 1 : (unit / pin ? unit / pin : 1);
    if (c->timing) {
        for (const Key &k : KEYS) {
            if (!k.clock) continue;
            uint64_t &v = field<uint64_t>(c, k.offset);
            v *= k.clock == 'B' ? bus : k.clock == 'P' ? pin : k.clock == 'D' ? dram : unit;
        }
        c->unit_tick = unit;
        c->pin_tick = pin;
        c->dram.fix_delay *= unit;
        for (uint64_t *v : {&c->hub_layer_delay, &c->chip2edram_cycles, &c->chip2dram_cycles,
                            &c->dram2chip_cycles, &c->dummy_rd_delay, &c->dummy_wr_delay})
            *v = MU_round_up(*v, pin);
    } else {
        for (const Key &k : KEYS)
            if (k.clock) field<uint64_t>(c, k.offset) = 0;
        c->unit_tick = c->pin_tick = 0;
    }
    // 11. DRAM and the memory-side cache.
    DRAM_config_fix(&c->dram);
    if (c->mcache) MCache_config_fix(machine, c->mcache);
    // 12. Channel timing.
    const uint64_t pin_cycle = c->pin_tick;
    c->t16 =
        (c->channel_rd_width && 16 / c->channel_rd_width >= 1 ? 16 / c->channel_rd_width : 1) * pin_cycle;
    c->last_beat = c->t16 * (div_up(B, 16) - 1);
    if (c->min_burst_length < c->data_bus_rate)
        sim_panic("MU_config: min_burst_length (%d) < data_bus_rate (%d)", (int)c->min_burst_length,
                  (int)c->data_bus_rate);
    c->burst_bytes = (uint32_t)c->min_burst_length * c->rank_width;
    c->burst_time =
        (uint64_t)(c->data_bus_rate ? c->min_burst_length / c->data_bus_rate : 0) * c->dram.t[T_CK];
    c->block_burst_time = c->burst_time * div_up(B, c->burst_bytes ? c->burst_bytes : B);
    if (c->dram.type != DRAM_RLDRAM && c->dram.type != DRAM_RLDSIO) {
        c->dram.t[T_R2P] += (int64_t)c->block_burst_time;
        c->dram.t[T_R2W] += (int64_t)c->block_burst_time;
        c->dram.t[T_W2R] += (int64_t)c->block_burst_time;
    }
    // 13. Machine-wide request types.
    if (!c->implicit_rmw) btype2mtype[BREQ_WR_FLUSH] = btype2mtype[BREQ_AMO_OP] = MU_WRITE;
    if (c->max_cmds == 0) btype2mtype[BREQ_DCLAIM] = btype2mtype[BREQ_DCLAIMZ] = MU_WRITE;
    c->fixed = 1;
}

void MU_config_fix(GenericMachine *machine)
{
    MuGlobalConfig &g = muGlobalConfig;
    for (uint32_t k = 0; k < g.total_mcs; k++)
        if (g.config[k] && g.config[k]->unit == (int32_t)k && !g.config[k]->fixed)
            MU_config_fix_one(g.config[k], machine);
}

void MU_config_unfix(void *)
{
    MuGlobalConfig &g = muGlobalConfig;
    if (!g.built) return;
    g.built = 0;
    if (g.control) counter_force_free(g.control);
    g.control = nullptr;
}

MuConfig *MU_first_config(void)
{
    const MuGlobalConfig &g = muGlobalConfig;
    return g.config && g.total_mcs ? g.config[0] : nullptr;
}

int MU_address_selects(const MuConfig *c, uint64_t address, uint32_t unit_id)
{
    return ((address >> c->mc_shift) & c->mc_mask) == unit_id;
}

uint64_t MU_local_address(const MuConfig *c, uint64_t address)
{
    uint64_t high = c->select_shift >= 64 ? 0 : (address >> c->select_shift);
    uint64_t local = (c->mc_shift >= 64 ? 0 : high << c->mc_shift) | (address & c->low_mask);
    if (c->pattern_mask) {
        uint64_t v = (local & c->pattern_mask) >> c->interlv_shift;
        local = (local & ~c->pattern_mask) | ((uint64_t)c->pattern[v] << c->interlv_shift);
    }
    return local;
}

uint64_t MU_physical_address(const MuConfig *c, uint64_t local, uint32_t unit_id)
{
    if (c->pattern_mask) {
        const uint64_t v = (local & c->pattern_mask) >> c->interlv_shift;
        for (uint64_t u = 0; u <= (c->pattern_mask >> c->interlv_shift); u++)
            if (c->pattern[u] == v) {
                local = (local & ~c->pattern_mask) | (u << c->interlv_shift);
                break;
            }
    }
    if (c->mc_shift >= 64) return local;
    const uint64_t high = local >> c->mc_shift;
    const uint64_t select = (uint64_t)(unit_id & c->mc_mask) << c->mc_shift;
    return (c->select_shift >= 64 ? 0 : high << c->select_shift) | select | (local & c->low_mask);
}

MuLocation MU_decode(const MuConfig *c, uint64_t address)
{
    MuLocation l{};
    l.local = MU_local_address(c, address);
    l.channel = (uint32_t)(l.local >> c->channel_shift) & c->channel_mask;
    l.array = (uint32_t)(l.local >> c->array_shift) & c->array_mask;
    l.rank = (uint32_t)(l.local >> c->rank_shift) & c->rank_mask;
    l.bank = (uint32_t)(l.local >> c->bank_shift) & c->bank_mask;
    l.port = l.rank & (c->ports_per_array ? c->ports_per_array - 1u : 0);
    l.row = c->row_shift >= 64 ? 0 : l.local >> c->row_shift;
    return l;
}

uint64_t MU_channel_latency(const MuConfig *c, uint32_t array)
{
    if (c->arrays_per_channel == 1) return c->chip2dram_cycles;
    if (array == 0 && c->mixed_mode) return c->chip2edram_cycles;
    return array * c->hub_layer_delay + c->chip2dram_cycles;
}

void MU_config_print(void *, GenericMachine *)
{
    const MuGlobalConfig &g = muGlobalConfig;
    if (!g.built) return;
    for (uint32_t k = 0; k < g.total_mcs; k++) {
        const MuConfig *c = g.config[k];
        if (!c) continue;
        if (c->unit != (int32_t)k) {
            Config_print("\n:::MU-%d is identical to MU-%d:::", (int)k, (int)c->unit);
            continue;
        }
        const uint64_t unit = c->unit_tick ? c->unit_tick : 1, pin = c->pin_tick ? c->pin_tick : 1,
                       bus = MU_ticks(c->bus_domain), dram = MU_ticks(c->dram.domain);
        Config_print("\n:::MU-%d configuration:::", (int)k);
        Config_print("----------------------------");
        Config_print(" Frequency        :%s", c->frequency);
        Config_print(" PIN Frequency    :%s", c->pin_frequency);
        Config_print(" MC connect cache :%s", on_off(g.cache_connect_mc));
        Config_print(" Mixed mode       :%s", on_off(c->mixed_mode));
        Config_print(" Memory is LCP    :%s", on_off(c->mem_is_lcp));
        Config_print(" Write retry read :%s", on_off(c->write_retry_read));
        Config_print(" RAW forwarding   :%s", on_off(c->raw_bypass));
        Config_print(" Has directory    :%s", on_off(c->has_directory));
        if (c->has_directory) {
            Config_print(" Dir snooped     :%s", on_off(c->directory_snooped));
            Config_print(" dir_block_size  :%u", c->dir_block_size);
            Config_print(" dir_bits        :%u", c->dir_bits);
            Config_print(" dir_cache_size  :%u", c->dc_size);
            Config_print(" dc_line_size    :%u", c->dc_line_size);
            Config_print(" dc_associavitity:%u", c->dc_associativity);
            Config_print(" dc_max_misses   :%u", c->dc_max_misses);
            Config_print(" dc_latency      :%ld", (long)(c->dc_latency / (c->unit_tick ? c->unit_tick : 1)));
        }
        Config_print(" Per-channel rq   :%s", on_off(c->per_channel_reorderq));
        Config_print(" Per-port rq      :%s", on_off(c->per_port_reorderq));
        Config_print(" Do AMO in        :%s", c->do_amo_in_mc ? "MC" : "HUB");
        Config_print(" Write data first :%s", on_off(c->wr_data_first));
        Config_print(" No read reissue  :%s", on_off(c->no_read_reissue));
        Config_print(" Implicit RMW     :%s", on_off(c->implicit_rmw));
        Config_print(" No_write_overlap :%s", on_off(c->no_write_overlap));
        Config_print(" Snoop_start_RMW  :%s", on_off(c->snoop_start_rmw));
        Config_print(" Cresp_start_RMW  :%s", on_off(c->cresp_start_rmw));
        if (c->dummy) {
            // Rounded for the print only.
            Config_print("  Dummy ld cycles   :%ld", cycles_up(c->dummy_rd_delay, unit));
            Config_print("  Dummy st cycles   :%ld", cycles_up(c->dummy_wr_delay, unit));
            continue;
        }
        Config_print(" Controllers       :%d", (int)g.total_mcs);
        Config_print(" Channels          :%d", (int)c->channels_per_mc);
        Config_print(" Arrays/channel    :%d", (int)c->arrays_per_channel);
        Config_print(" Ports/array       :%d", (int)c->ports_per_array);
        Config_print(" Ranks/port        :%d", (int)c->ranks_per_port);
        Config_print(" Banks/rank        :%d", (int)c->banks_per_rank);
        Config_print(" Channel cmd width :%d", (int)c->channel_cmd_width);
        Config_print(" Channel rd width  :%d", (int)c->channel_rd_width);
        Config_print(" Channel wr width  :%d", (int)c->channel_wr_width);
        Config_print(" Channel min access:%d", (int)c->channel_min_access);
        Config_print(" Rank width        :%d", (int)c->rank_width);
        Config_print(" Data bus rate     :%d", (int)c->data_bus_rate);
        Config_print(" Min burst length  :%d", (int)c->min_burst_length);
        if (c->interlv_pattern[0]) Config_print(" Interleave pattern:%s", c->interlv_pattern);
        Config_print(" MC interleaving   :0x%016lX", (unsigned long)c->mc_interlv_factor);
        Config_print(" Interleave factor :%d", (int)c->interlv_factor);
        Config_print(" Interleave policy :0x%X", c->interlv_policy);
        Config_print(" Reorder policy    :%s", ID2Name(muReorderPolicyName, c->reorder_policy));
        Config_print(" Row policy        :%s", ID2Name(muRowPolicyName, c->row_policy));
        Config_print(" Read early start  :%s", ID2Name(muReadEarlyStartName, c->read_early_start));
        Config_print(" Read ports/mc    :%d", (int)c->read_ports);
        Config_print(" Write ports/mc   :%d", (int)c->write_ports);
        Config_print(" Max requests     :%d", (int)c->max_requests);
        Config_print(" Max reads        :%d", (int)c->max_reads);
        Config_print(" Max writess      :%d", (int)c->max_writes);
        Config_print(" Max AMOs         :%d", (int)c->max_amos);
        Config_print(" Max dataless cmds:%d", (int)c->max_cmds);
        Config_print(" Read reorder q   :%d", (int)c->readq_size);
        Config_print(" Write reorder q  :%d", (int)c->writeq_size);
        Config_print(" Spec reorder q   :%d", (int)c->specq_size);
        Config_print(" AMO reorder q    :%d", (int)c->amoq_size);
        Config_print(" Output queue size:%d", (int)c->outq_size);
        Config_print(" Hub RD buffers   :%d", (int)c->hub_rd_buffers);
        Config_print(" Hub WR buffers   :%d", (int)c->hub_wr_buffers);
        Config_print(" WR trigger size  :%d", (int)c->wr_trigger_size);
        Config_print(" Reqs-to-rq/cycle :%d", (int)c->cl2rq_speed);
        Config_print(" WQ flush start   :%d", (int)c->wq_flush_start);
        Config_print(" WQ flush entries :%d", (int)c->wq_flush_entries);
        Config_print(" Reads bundled    :%d", (int)c->reads_bundled);
        Config_print(" Writes bundled   :%d", (int)c->writes_bundled);
        Config_print(" channel_frame_bits:%d", (int)c->channel_frame_bits);
        Config_print(" ras_command_bits  :%d", (int)c->ras_command_bits);
        Config_print(" cas_command_bits  :%d", (int)c->cas_command_bits);
        Config_print(" write_header_bits :%d", (int)c->write_header_bits);
        Config_print(" write_data_bits   :%d", (int)c->write_data_bits);
        Config_print(" Enqueue cycles   :%ld", cycles_of(c->enqueue_cycles, bus));
        Config_print(" Trailing cycles  :%ld", cycles_of(c->trailing_cycles, unit));
        Config_print(" CL to RQ delay   :%ld", cycles_of(c->cl_to_rq_delay, unit));
        Config_print(" RQ turnaround time:%ld", cycles_of(c->rq_turnaround_time, unit));
        Config_print(" Reorder q delay  :%ld", cycles_of(c->reorderq_delay, unit));
        Config_print(" Reorder q bypass :%ld", cycles_of(c->rq_bypass_delay, unit));
        Config_print(" Reorder q idle pin cycles  :%ld", cycles_of(c->rq_idle_pin_cycles, pin));
        Config_print(" Read data beats  :%ld", cycles_of(c->pin_rd_cycles, pin));
        Config_print(" Write data beats :%ld", cycles_of(c->pin_wr_cycles, pin));
        Config_print(" Min wr data frame:%ld", cycles_of(c->min_wr_data_frame, pin));
        Config_print(" Hub addr delay   :%ld", cycles_of(c->hub_addr_delay, unit));
        Config_print(" Hub data delay   :%ld", cycles_of(c->hub_data_delay, unit));
        Config_print(" Hub layer delay  :%ld", cycles_up(c->hub_layer_delay, unit));
        Config_print(" AMO FU delay     :%ld", cycles_of(c->amo_fu_cycles, unit));
        Config_print(" Wq2ob cycles     :%ld", cycles_of(c->wq2ob_cycles, unit));
        Config_print(" Chip2EDRAM cycles:%ld", cycles_up(c->chip2edram_cycles, unit));
        Config_print(" Chip2DRAM cycles :%ld", cycles_up(c->chip2dram_cycles, unit));
        Config_print(" DRAM2Chip cycles :%ld", cycles_up(c->dram2chip_cycles, unit));
        Config_print(" Chip2ob cycles   :%ld", cycles_of(c->chip2ob_cycles, unit));
        Config_print(" OB2bus cycles    :%ld", cycles_of(c->ob2bus_cycles, bus));
        Config_print(" RMW cycles       :%ld", cycles_of(c->rmw_cycles, unit));
        Config_print(" SN ACK delay     :%ld", cycles_of(c->sn_ack_wr_delay, unit));
        Config_print(" WB release delay :%ld", cycles_of(c->wb_release_delay, unit));
        if (c->do_sw_xlate) {
            Config_print(" Address translation:%s", on_off(c->do_sw_xlate));
            Config_print(" Xlate entries      :%d", (int)c->xlate_entries);
            Config_print(" Xlate associativity:%d", (int)c->xlate_associativity);
            Config_print(" Xlate max misses   :%d", (int)c->xlate_max_misses);
            Config_print(" Xlate latency      :%ld", cycles_of(c->xlate_latency, unit));
            Config_print(" Xlate throughput   :%ld", cycles_of(c->xlate_throughput, unit));
            Config_print(" Xlate lmq cycles   :%ld", cycles_of(c->xlate_lmq_cycles, unit));
            Config_print(" Xlate walk cycles  :%ld", cycles_of(c->xlate_walk_cycles, unit));
        }
        Config_print(" DRAM_row_size    :%d", (int)c->dram.row_size);
        if (c->dram.fix_delay) {
            Config_print(" DRAM fixed delay :%ld", cycles_of(c->dram.fix_delay, unit));
        } else {
            Config_print(" Rank2rank delay  :%ld", cycles_of(c->rank2rank_delay, dram));
            DRAM_config_print(&c->dram);
        }
        if (c->mcache) MCache_config_print(c->mcache);
    }
}
