// The hub chip: its configuration (top-level "hub", sections "hub/bus" and "hub/hfi"), the hub
// record with its "HUB" device, the hub bus (HBusModel: agents of seven kinds, the address and
// response phases, the data transport) and the entry points the command tables and callbacks call.
#pragma once

#include <cstdint>

#include "fabric/bus.h"
#include "fabric/bus_data.h"
#include "processor/time/time_domain.h"

struct GenericMachine;
struct PropertyList;
struct MMAPIentry_s;
struct HFIModel;
struct HubChip;

// hbusAgentName ids, in the order of the agent array's blocks.
enum : uint32_t {
    HBUS_AGENT_HFI = 0,
    HBUS_AGENT_CDM = 1,
    HBUS_AGENT_PBE = 2,
    HBUS_AGENT_PBL = 3,
    HBUS_AGENT_PCI = 4,
    HBUS_AGENT_MMU = 5,
    HBUS_AGENT_ICS = 6,
    HBUS_AGENT_KINDS = 7,
};
extern const IDNamePair hbusAgentName[];

// The hub bus configuration. Cycle values are read in "hbus" cycles and hold ticks once fixed.
struct HBusConfig {
    uint16_t fixed;
    uint8_t timing, loopback_on, critical_word_1st, call_nodelay_port, sub_buses_halved;
    uint8_t max_agents[HBUS_AGENT_KINDS]; // "hfis" … "icses"
    uint32_t type;                        // busTypeName id
    uint32_t max_in_reqs, max_ex_reqs, max_snoop_reqs;
    uint16_t sub_buses, sub_width, snoop_buses, onramp_credits;
    char frequency[32];
    FreqSpec freq;
    time_domain *domain; // "hbus", once declared
    uint64_t int_enqueue_cycles, ext_enqueue_cycles, ac_reflect_cycles, ac_reflect_gap;
    uint64_t reflect_wire_cycles, ac_combine_cycles, global_cresp_cycles, cresp_reflect_cycles;
    uint64_t extra_wlink_cycles, arb_cycles, grant2next_cycles, grant2data_cycles, min_data_cycles;
    uint64_t stage_cycles;
    // Derived by the fix.
    uint32_t log2_sub_width, log2_line, snoop_bus_mask, chip_group_shift;
    uint64_t cycle;       // one bus cycle in ticks
    uint64_t line_cycles; // one full line's data time in ticks
};

// The fabric-interface configuration (section "hub/hfi"). Delays are read in "hfi" cycles and hold
// ticks once fixed; max_retry_delay stays in cycles.
struct HFIConfig {
    uint16_t fixed;
    uint8_t timing, read_no_bc, write_no_bc, pick_random, pick_target, data_inject;
    uint16_t max_local_cmds, max_remote_cmds, max_bus_reads, max_bus_writes, max_active_cmds;
    uint16_t threads_per_cmd, max_threads, sort_buckets, bucket_size, bucket_index_shift, sort_start_size;
    uint16_t sort_lru_issue;
    uint32_t getput_options;
    uint32_t max_retry_delay;
    char frequency[32];
    FreqSpec freq;
    time_domain *domain; // "hfi", once declared
    uint64_t knock2cmd_delay, pbi_cmd_in_delay, pbi_cmd_out_delay, pbi_resp_in_delay, pbi_resp_out_delay;
    uint64_t pbi_data_in_delay, pbi_data_out_delay, fetch_pace, sort_wait_cycles, max_issue_gap;
    // Derived by the fix.
    uint16_t line_size;
    uint64_t cycle; // one HFI cycle in ticks
};

struct HubGlobalConfig {
    uint16_t enabled; // top-level "hub"
    uint16_t fixed;
    uint16_t hfis; // "hub/hfis"
    HBusConfig hbus;
    HFIConfig hfi;
};

struct HBusModel;

struct HubChip {
    GenericMachine *machine;
    HubGlobalConfig *config;
    tsim_s *tsim;
    void *device; // the "HUB" device's instance (the hub itself)
    HBusModel *hbus;
    HFIModel **hfis;
};

extern HubGlobalConfig hubGlobalConfig;
extern HubChip *hubGlobalArray; // the hub; none while not built
extern MMAPIentry_s G_MMAPI_HUB;

constexpr uint64_t HUB_DEVICE_START = 0xf00000ef001000ull;
constexpr uint64_t HUB_DEVICE_END = 0xf00000ef00f000ull; // inclusive
constexpr uint64_t HUB_WINDOW_SIZE = 0x1000;

// The hub bus. Its leading BusModel is the part the chip buses share: the event kernel, the
// transaction pool and statistics, the per-bus records a transaction carries (chips + 1) and the
// bus index (the number of chips), the agent array with its kinds, the ordered agent list
// (snoop_list, front count snoop_front, back index snoop_back), the next ring position
// (positions), the address/command stage, the two snoop buses and the sub-buses. Transactions of
// its pool name that part as their bus, so that the release and the pool hooks serve both.
struct HBusModel {
    BusModel base;
    GenericMachine *machine;
    HBusConfig *config;
    HubChip *hub;
    uint32_t capacity; // sum of the seven maxima
};

inline HBusModel *HBus_of(BusModel *bus)
{
    return reinterpret_cast<HBusModel *>(bus);
}

// The hub chip (component 9).
void Callbacks_register_HubChip(void);
void HubChip_config_init(void *data, GenericMachine *machine, PropertyList *list);
void HubChip_config_fix(GenericMachine *machine, HubGlobalConfig *config);
void HubChip_Fix(void *data, GenericMachine *machine);
void HubChip_Quit(void);
void HubChip_declare_time_domain(void *data, GenericMachine *machine);
void HubChip_undeclare_time_domain(void *data);
void HubChip_stats_reset(void);
void HubChip_stats_print(void *data, GenericMachine *machine, int with_config, int per_unit);
void HubChip_config_print(void);
int HubChip_alive_trans(HubChip *hub);
void HubChip_dump(void);
void HubChip_dump_one(void);

// A clock of the hub ("hbus", "hfi") at its frequency text, or at the machine's base frequency
// when its timing is off; none without a base clock.
time_domain *Hub_declare_clock(GenericMachine *machine, const char *name, bool timing, const char *text,
                               const char *fallback, FreqSpec *spec);

// Hub bus configuration and construction.
void HBus_config_init(GenericMachine *machine, PropertyList *list);
void HBus_config_fix(GenericMachine *machine, HBusConfig *config);
void HBus_declare_time_domain(GenericMachine *machine, HBusConfig *config);
void HBus_undeclare_time_domain(HBusConfig *config);
HBusModel *HBus_new(HubChip *hub);
void HBus_delete(HBusModel *hbus);
void HBus_config_print(HBusConfig *config);
void HBus_stats_reset(HubChip *hub);
void HBus_stats_print(HubChip *hub, int with_config, int per_unit);
void HBus_stats_add_one(uint64_t *total, const uint64_t *part);
int HBus_alive_trans(HBusModel *hbus);
void HBus_dump(void *ignored);
void HBus_dump_one(int flag);
void HBus_dump_trans(int level, BusTrans *trans, int kind);
void HBus_sentinel(void);

// Registration: (bus, owner, name, output gates, input ports, where to store the agent, snoop
// handler, direct, combined-response handler, direct, data handler, direct, done notice, kind)
// -> agent id. The kind wrappers have the chip buses' BusRegisterFunc form.
int HBus_register(HBusModel *hbus, void *unit, const char *name, int out_gates, int in_ports,
                  BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                  int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done, uint32_t kind);
int HBus_register_hfi(BusModel *bus, void *unit, const char *name, int out_gates, int in_ports,
                      BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                      int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
int HBus_register_cdm(BusModel *bus, void *unit, const char *name, int out_gates, int in_ports,
                      BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                      int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
int HBus_register_pbe(BusModel *bus, void *unit, const char *name, int out_gates, int in_ports,
                      BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                      int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
int HBus_register_pbl(BusModel *bus, void *unit, const char *name, int out_gates, int in_ports,
                      BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                      int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
int HBus_register_pci(BusModel *bus, void *unit, const char *name, int out_gates, int in_ports,
                      BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                      int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
int HBus_register_mmu(BusModel *bus, void *unit, const char *name, int out_gates, int in_ports,
                      BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                      int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
int HBus_register_ics(BusModel *bus, void *unit, const char *name, int out_gates, int in_ports,
                      BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                      int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);

// Address and response phases.
void HBus_cmd_iport_func(port_s *port, void *payload);
void HBus_cresp_iport_func(port_s *port, void *payload);
void HBus_set_ed_resp(HBusModel *hbus, BusTrans *trans, uint32_t agent, uint32_t resp);
// Local collection of the hub bus's record (per-agent retries counted unless decided).
void HBus_collect_local(HBusModel *hbus, BusTrans *trans);
// Combination of every bus record and the retry decision (internal commands).
void HBus_combine(HBusModel *hbus, BusTrans *trans);

// Data transport.
void HBus_data_iport_func(port_s *port, void *payload);
void HBus_arbiter_func(arbiter_s *arbiter, void *in_port);

// BusTrans.flags bits of the hub.
enum : uint64_t {
    HBUS_TRANS_HUB = 0x100000000ull,      // issued by an agent of the hub
    HBUS_TRANS_TARGETED = 0x200000000ull, // sent toward one chip only (the target byte)
};

// The 8-bit target chip of a targeted command, kept in the requester's area.
inline uint8_t &HBus_target(BusTrans *trans)
{
    return trans->requester_area[0];
}

// The fabric interfaces (hfi.h has their records).
HFIModel *HFI_new(HubChip *hub, uint32_t index, uint64_t start, uint64_t end);
void HFI_delete(HFIModel *hfi);
void HFI_config_init(GenericMachine *machine, PropertyList *list);
void HFI_config_fix(GenericMachine *machine, HFIConfig *config);
void HFI_config_print(HFIConfig *config);
void HFI_stats_print(HubChip *hub, int with_config, int per_unit);
void HFI_stats_reset(HubChip *hub);
void HFI_declare_time_domain(GenericMachine *machine, HFIConfig *config);
void HFI_undeclare_time_domain(HFIConfig *config);
int HFI_alive_trans(HFIModel *hfi);
void HFI_dump(void);
void HFI_dump_one(int id);
