// The chip bus: one BusModel per chip with its agents, the bus transaction (BusTrans, from the
// bus's "busTransPool") with its per-bus records, agent registration, the data message, the
// release of a transaction, early data, live transactions, the sentinel, the transaction dump
// and the bus's life-cycle entries.
#pragma once

#include <cstdint>

#include "fabric/bus_config.h"
#include "fabric/bus_requests.h"
#include "kernel/port.h"
#include "kernel/tsim.h"

struct FastMalloc;
struct GenericMachine;
struct PropertyList;
struct BusModel;
struct BusTrans;
struct BusAgent;
struct BusSub;
struct BusStats;
struct gate_s;
struct arbiter_s;
struct time_domain;

constexpr uint32_t BUS_MAX_BUSES = 8; // chips (and hub) a machine's buses may number
constexpr uint32_t BUS_MAX_AGENTS = BUS_MAX_AGENTS_PER_BUS;
constexpr uint32_t BUS_MAX_RAMPS = 4;

// BusTrans.resp_flags (the combined flags) and the per-bus record's flags: bit r for retry
// response r (r < 5), and early data.
enum : uint16_t { BUS_RESP_EARLY_DATA = 0x20 };

// BusTrans.flags bits the bus reads.
enum : uint64_t {
    BUS_REQ_CHIP_SCOPE = 0x2,
    BUS_REQ_NODE_SCOPE = 0x4,
    BUS_REQ_RELAY = 0x4000,
};

// The agent's handlers, called with the agent's owner. The snoop handler writes its response
// into its own slot of the snooping bus's record (BusTrans_resp); the data handler receives the
// transaction and the size of one delivered piece; the sent callback hears that a transfer from
// the agent has ended.
typedef void (*BusSnoopFunc)(void *unit, BusTrans *trans);
typedef void (*BusCrespFunc)(void *unit, BusTrans *trans);
typedef void (*BusDataFunc)(void *unit, BusTrans *trans, uint32_t bytes);
typedef void (*BusDoneFunc)(void *unit, BusTrans *trans);

// The data message (sent to an agent's data in-port, delivered to data ports).
struct BusDataMsg {
    BusTrans *trans;
    uint32_t word; // the sender's
    uint16_t size; // bytes of this piece
    uint16_t src, dst, send_ramp, recv_ramp;
    uint16_t link;     // link selector from the routing table
    uint64_t duration; // ticks
    uint64_t req_tick; // then the data start tick
    job_s *job;        // the sending job
};
static_assert(sizeof(BusDataMsg) == 48, "a data message is 48 bytes");

// A port whose service finds its agent or bus.
struct BusAgentPort {
    port_s port;
    BusAgent *agent;
};
struct BusBusPort {
    port_s port;
    BusModel *bus;
};

struct BusSendRamp {
    uint32_t id; // agent number x 4 + ramp index
    uint64_t busy_until;
    gate_s *gate;
};

struct BusRecvRamp {
    BusAgent *agent;
    uint64_t last_data_end;
    uint32_t rr_start;
    gate_s *gate;
    arbiter_s *arbiter;
    uint64_t next_grant;
};

// One twin-ring segment (string configuration).
struct BusSeg {
    char name[32];
    uint32_t common;
    uint32_t direction; // 0 E, 1 W, 2 V
    uint16_t number;
    uint16_t src, dst;
    void *owner; // BusSub or BusCommonSeg
};

struct BusCommonSeg {
    char name[32];
    uint64_t busy_until;
};

struct BusAgent {
    BusModel *bus;
    void *unit; // the owner
    char name[32];
    char topo_name[32];
    uint8_t kind; // busAgentName id
    uint8_t registered;
    uint16_t number;
    uint32_t position; // ring position
    uint32_t latch_group;
    uint32_t send_ramps, recv_ramps;
    BusSendRamp send[BUS_MAX_RAMPS];
    BusRecvRamp recv[BUS_MAX_RAMPS];
    uint32_t segs;
    BusSeg *seg;
    // The port set: slot 0 the bus's address/command port, slot 1 the combined-response in-port
    // (SMP ports only), slot 2 the data in-port, then the snoop, combined-response and data ports.
    port_s *cmd_port;
    BusBusPort *cresp_in_port;
    BusAgentPort *data_in_port;
    BusAgentPort *snoop_port;
    BusAgentPort *cresp_port;
    BusAgentPort *data_port;
    BusDoneFunc done; // the sent callback
    BusSnoopFunc snoop;
    BusCrespFunc cresp;
    BusDataFunc data;
    uint8_t snoop_direct, cresp_direct, data_direct;
    uint16_t data_link; // the link selector of the data message the data handler is given
};

// The address/command record of a bus.
struct BusAcCntrs {
    counter_s *conflict;
    counter_s *snoop;
    uint8_t busy; // taken by a transaction of the address/command network
};
// One bus's route toward another bus (16 bytes; one per bus, installed by the SMP-port side):
// byte 0 the number of routes less one (255: no route; the entry of the bus itself is 0 and lists
// nothing), byte 1 the index of the route the next transfer takes, then up to 7 routes, each
// (port index within the chip << 8) | link index within the port.
struct RoutingTableEntry {
    uint8_t last;
    uint8_t next;
    uint16_t routes[7];
};
static_assert(sizeof(RoutingTableEntry) == 16, "a routing table entry is 16 bytes");
constexpr uint8_t BUS_NO_ROUTE = 255;

struct BusAC {
    BusBusPort *int_port;
    BusBusPort *ext_port; // none when "max_ex_reqs" is 0
    gate_s *gate;
    uint64_t last_reflect_end;
    BusAcCntrs *cntrs; // "paam_size" + "max_ex_reqs"
    uint32_t depth;
    // The address conflict table ("ac" 1): "paam_size" entries and a stack of free entry numbers.
    BusTrans **paam;
    uint32_t *paam_free;
    uint32_t paam_used, paam_free_top;
};

struct BusModel {
    GenericMachine *machine;
    BusConfig *config;
    tsim_s *tsim;
    uint64_t mem_start, mem_end; // the memory the bus serves (last byte)
    int32_t number;
    uint32_t chip; // equals the bus number
    uint32_t node;
    uint32_t pump_domain;
    uint32_t nodes;
    uint32_t buses_hub;      // buses plus hub
    uint32_t buses_per_node; // (buses plus hub) / nodes
    uint32_t num_subs;
    uint32_t num_common_segs;
    BusSub *subs;
    BusCommonSeg *common_segs;
    BusSeg **segs;
    uint32_t total_segs;
    BusAC *ac;
    BusAgent *agents_of_kind[8];
    uint16_t *latches;
    uint32_t num_latches;
    uint32_t agents; // total agents
    uint32_t positions;
    uint32_t registered[8]; // per kind
    uint32_t snoop_front, snoop_back;
    uint32_t own_node_sports;
    uint32_t forward_sports;
    RoutingTableEntry *routing; // per destination bus, installed by the SMP-port side
    uint32_t l2ack_ptr, l3ack_ptr;
    uint32_t cores_per_mc_shift;
    BusAgent **snoop_list;
    uint64_t snoop_slot[2];
    gate_s *snoop_gate[2];
    FastMalloc *busTransPool;
    BusStats *bus_stats;
    BusAgent *agent_array;      // agents in kind order
    uint64_t cycle;             // one bus cycle in ticks (1 without a time domain)
    const uint8_t *resp_attrib; // the response vocabulary's attributes
    uint32_t trans_agents;      // response slots per bus in this bus's transactions
    uint8_t owns_config;        // built by Bus_new: the configuration record is the bus's
};

// Bus-wide settings.
struct BusGlobalConfig {
    uint8_t fixed;
    uint8_t mc_interleave;
    uint32_t nodes;
    uint32_t hub;
    uint32_t buses;
    uint32_t buses_less_one;
    uint32_t interleave_shift;
    uint8_t chip_pump;
    uint8_t node_pump;
    BusConfig **config; // one per bus
    time_domain *clock; // bus 0's clock
};

// One bus's record in a transaction.
struct BusTransBus {
    uint32_t *slots;       // one response per agent
    uint32_t *group_slots; // agent-group responses
    uint32_t combined;     // local combined response
    uint16_t flags;
    int16_t winner; // -1 none
    uint16_t arrival_port;
    uint8_t forwarded;
    uint8_t arrival_chip;
    int32_t conflict_slot;
    counter_s *conflict_counter;
    BusTrans *conflict_next;
};
static_assert(sizeof(BusTransBus) == 48, "a per-bus record is 48 bytes");

struct BusTrans {
    BusModel *bus; // the source bus
    BusTransBus *rec;
    uint64_t start;
    uint8_t *data; // one coherence block, inside the element
    uint64_t addr;
    uint16_t size;
    uint16_t agent; // source agent number
    uint16_t breq;
    uint16_t pool_flags;
    uint8_t relay_bus;
    uint16_t mc; // selected memory controller
    uint16_t snoop_chips, cresp_chips;
    uint64_t flags;
    uint64_t req_word;
    uint16_t resp_flags; // combined flags
    int16_t ds_bus;      // winning bus, -1 none
    uint16_t cresp;
    uint16_t retry;
    uint16_t received;
    uint16_t ramp_sel;
    uint8_t refs;             // holders
    uint8_t mem_path;         // direct-data mark: 1 direct, 2 the direct memory path refused
    uint8_t tag;              // requester byte
    counter_s *cresp_counter; // "bus-cresp"
    counter_s *done_counter;  // "bus-done"
    job_s *job;
    // The requester's own area.
    uint8_t early_data;
    int16_t ds_chip; // the chip whose agent supplies the data, -1 none
    uint8_t requester_area[20];
};

extern BusModel *busArray[BUS_MAX_BUSES];
extern BusGlobalConfig busGlobalConfig;
extern uint32_t busMaxAgents;
extern uint32_t max_coh_agents_per_ag;

// The pump scope the transaction's requester belongs to (its bus's pump domain).
inline uint32_t BusTrans_pump_domain(const BusTrans *trans)
{
    return trans->bus->pump_domain;
}

// An agent's response slot on a bus.
inline uint32_t &BusTrans_resp(BusTrans *trans, BusModel *bus, uint32_t agent)
{
    return trans->rec[bus->number].slots[agent];
}

// Section "bus" of the machine's property list into busGlobalConfig and the BusConfig records.
void Bus_config_init(void *data, GenericMachine *machine, PropertyList *list);
// Checks and derives every own configuration once.
void Bus_config_fix(GenericMachine *machine);
// Bus_config_refusal of every own record as read, its cores as the fix raises them (to the cores a
// chip holds): 0, or 1 with the reason.
int Bus_config_records_refusal(const GenericMachine *machine, char *why, size_t size);
BusModel *Bus_new_with_config(GenericMachine *machine, uint32_t n, BusGlobalConfig *global,
                              BusConfig *config);
void Bus_quit(void *data, GenericMachine *machine);
void Bus_declare_time_domain(void *data, GenericMachine *machine);
void Bus_undeclare_time_domain(void *data, GenericMachine *machine);

// A bus with the default configuration and the given agent counts, for a chip whose memory is
// [mem_start, mem_end); the configuration record is the bus's own.
BusModel *Bus_new(GenericMachine *machine, uint32_t chip, uint64_t mem_start, uint64_t mem_end,
                  uint32_t cores, uint32_t l3cs, uint32_t l4cs);
// The same from configured settings (cycle values in bus cycles), on a clock of the given ticks
// per cycle (0: the machine's base clock).
BusModel *Bus_new_from(GenericMachine *machine, uint32_t chip, uint64_t mem_start, uint64_t mem_end,
                       const BusConfig &settings, uint64_t ticks_per_cycle = 0);
void Bus_free(BusModel *bus);

// Registration: (bus, owner, name, send ramps, receive ramps, where to store the agent, snoop
// handler, direct, combined-response handler, direct, data handler, direct, sent callback)
// -> agent number.
typedef int (*BusRegisterFunc)(BusModel *, void *, const char *, int, int, BusAgent **, BusSnoopFunc, int,
                               BusCrespFunc, int, BusDataFunc, int, BusDoneFunc);
int Bus_register_core(BusModel *bus, void *unit, const char *name, int to_ports, int from_ports,
                      BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                      int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
int Bus_register_l3c(BusModel *bus, void *unit, const char *name, int to_ports, int from_ports,
                     BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                     int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
int Bus_register_l4c(BusModel *bus, void *unit, const char *name, int to_ports, int from_ports,
                     BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                     int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
int Bus_register_iou(BusModel *bus, void *unit, const char *name, int to_ports, int from_ports,
                     BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                     int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
int Bus_register_mu(BusModel *bus, void *unit, const char *name, int to_ports, int from_ports,
                    BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                    int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
int Bus_register_nmp(BusModel *bus, void *unit, const char *name, int to_ports, int from_ports,
                     BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                     int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
// SMP ports (and the hub's, which counts against the same limit) are never snooped locally.
int Bus_register_sport(BusModel *bus, void *unit, const char *name, int to_ports, int from_ports,
                       BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                       int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);
int Bus_register_hub(BusModel *bus, void *unit, const char *name, int to_ports, int from_ports,
                     BusAgent **place, BusSnoopFunc snoop, int snoop_direct, BusCrespFunc cresp,
                     int cresp_direct, BusDataFunc data, int data_direct, BusDoneFunc done);

// Pool hooks of "busTransPool", and the size of one element of a bus's pool (the transaction, one
// record with its response slots per bus, one line of data).
void Bus_init_btrans(void *bus, void *element);
void Bus_exit_btrans(void *bus, void *element);
uint32_t Bus_trans_element_size(BusModel *bus, uint32_t line);
// Frees an agent's ports, ramps, gates and arbiters.
void Bus_free_agent(BusAgent *agent);

// An agent's data in-port (served by `data_in`, at most `credits` transfers at once) and its snoop,
// combined-response and data ports served by its handlers (direct calls as wished, when the bus
// allows them); the handlers and the sent callback are stored.
void Bus_agent_ports(BusAgent *agent, port_fn data_in, uint32_t credits, bool nodelay, BusSnoopFunc snoop,
                     int snoop_direct, BusCrespFunc cresp, int cresp_direct, BusDataFunc data,
                     int data_direct, BusDoneFunc done);
// Sends `bytes` of the transaction from the agent: a message on its data in-port.
void Bus_send_data(BusAgent *agent, BusTrans *trans, uint32_t bytes);
// One holder's release; the last books bytes and latency and returns it to the pool.
void Bus_release_trans(BusTrans *trans);

// Services of the address phase (default path) and of the data network.
void Bus_noac_iport_func(port_s *port, void *payload);
void Bus_noac_cresp_iport_func(port_s *port, void *payload);
void Bus_data_iport_func(port_s *port, void *payload);
// The receive ramp's next transfer: the first ready message from the round-robin start on, its
// slot freed and the start moved past it; none ready is a fatal error of "<who>_arbitrate_dest".
BusDataMsg *Bus_arbiter_pick(arbiter_s *arbiter, uint32_t *rr_start, const char *who);
void Bus_noac_set_ed_resp(BusModel *bus, BusTrans *trans, uint32_t agent, uint32_t resp);
// Combines this bus's record of the transaction from its agents' responses (per-agent retries
// counted when asked).
void Bus_combine_local_record(BusModel *bus, BusTrans *trans, bool count_retries);

// The address phase through the address/command network ("ac" 1) with the address conflict table.
void Bus_ac_iport_func(port_s *port, void *payload);
// 1 entered (after waiting for an earlier transaction to the line), 0 cancelled.
int Bus_ac_paam_enter(BusModel *bus, BusAC *ac, BusTrans *trans);
void Bus_ac_paam_leave(BusModel *bus, BusAC *ac, BusTrans *trans);
void Bus_ac_combine_local_responses(BusModel *bus, BusTrans *trans);
void Bus_ac_combine_global_responses(BusModel *bus, BusTrans *trans, uint32_t records);
// The older two-stage services, not installed by the bus builder.
void Bus_ac0_iport_func(port_s *port, void *payload);
void Bus_ac0_port_resp_func(port_s *port, void *payload);
void Bus_ac1_iport_func(port_s *port, void *payload);
void Bus_ac1_port_cmd_func(port_s *port, void *payload);
void Bus_ac1_port_resp_func(port_s *port, void *payload);
// Of the same arrangement: snoops the chip's agents (those with snoop or combined-response
// handlers), combines their answers and sets the chip's data source (this bus, or -1 without a
// winner); from inside a job.
void Bus_ac_snoop_local_chip(BusModel *bus, BusTrans *trans);

int Bus_alive_trans(BusModel *bus);

// The SMP port agent toward bus t: the routing table's next route (its link index into *link,
// when given), or without a table the port the remote-bus shift selects (link 0). -1 when the
// bus has no SMP port registered.
int32_t Bus_sport_toward(BusModel *bus, uint32_t t, uint16_t *link);
void Bus_sentinel(void);
void Bus_dump_trans(int level, BusTrans *trans, int kind = 0);

// Line-sized loads and stores of the device at an address outside memory; 1 done, 0 failed.
int IOU_load(GenericMachine *machine, uint64_t address, uint32_t size, uint8_t *buffer);
int IOU_store(GenericMachine *machine, uint64_t address, uint32_t size, const uint8_t *bytes);

void Bus_dump(void);
void Bus_dump_one(int id);
void Bus_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void Bus_stats_reset(void *data, GenericMachine *machine);
void Bus_config_print(void *data, GenericMachine *machine);
