// The chip bus as its agents (the L2, L3 and L4 slices) see it: the bus record (BusModel), the
// bus transaction (BusTrans) with its pool, agent registration, the early-data record, the live
// transaction count and walks, device loads and stores outside memory, and the bus reports.
#pragma once

#include <cstdint>

#include "fabric/bus_requests.h"
#include "kernel/tsim.h"

struct FastMalloc;
struct GenericMachine;
struct MemoryClient;
struct BusModel;
struct BusTrans;
struct port_s;
struct job_s;
struct counter_s;
struct time_domain;
struct BusConfig;
struct BusStats;

constexpr uint32_t BUS_MAX_BUSES = 8;     // response records per transaction (one per bus)
constexpr uint32_t BUS_MAX_AGENTS = 63;   // agents per bus (the summary row follows them)
constexpr uint32_t BUS_DATA_BYTES = 4096; // one line of the largest line size

// BusTrans.resp_flags
enum : uint16_t {
    BUS_RESP_FULL_READ = 0x1,
    BUS_RESP_KILL_OTHERS = 0x2,
    BUS_RESP_SCOPE_CHANGE = 0x8,
    BUS_RESP_KILL_OTHERS_2 = 0x10,
    BUS_RESP_EARLY_DATA = 0x20,
};

// The agent's handlers. The snoop handler writes its response into its slot of the snooping
// bus's response record (BusTrans_resp); the data handler receives {transaction, bytes}.
typedef void (*BusSnoopFunc)(void *unit, BusTrans *trans);
typedef void (*BusCrespFunc)(void *unit, BusTrans *trans);
typedef void (*BusDataFunc)(void *unit, BusTrans *trans, uint32_t bytes);
typedef void (*BusDoneFunc)(void *unit, BusTrans *trans);

// The agent's bus-side record: its command port (commands are sent to it as transaction
// pointers) and its data port (data packets {transaction, bytes}).
struct BusAgent {
    BusModel *bus;
    void *unit;
    char name[32]; // cut to 31 characters
    uint16_t number;
    uint8_t kind; // a busAgentName id: 0 core (L2), 1 L3, 2 L4, 3 I/O bridge, 4 memory, 5 NMP, 6 SMP port
    port_s *cmd_port;
    port_s *data_port;
    BusSnoopFunc snoop;
    BusCrespFunc cresp;
    BusDataFunc data;
    BusDoneFunc done;
};

// A data packet on an agent's data port.
struct BusDataPacket {
    BusTrans *trans;
    uint32_t bytes;
};

// Per bus request: bytes moved and ticks in flight, added when a transaction is released.
struct BusReqStats {
    uint64_t bytes;
    uint64_t ticks;
};

struct BusModel {
    int32_t number;  // index of its response records in a transaction
    uint32_t agents; // number of agents: index of the summary row
    uint32_t domain; // coherence domain number
    uint32_t chip;
    uint32_t node;
    uint64_t mem_start; // the chip's memory range
    uint64_t mem_end;
    FastMalloc *busTransPool;
    BusReqStats stats[BREQ_COUNT];
    tsim_s *tsim;
    uint8_t l4c_in_chiplet;
    // Configured agent places per kind and the places taken.
    uint32_t max_cores, max_l3cs, max_l4cs;
    uint32_t cores, l3cs, l4cs;
    uint32_t ious, mcs, nmps, sports; // registered agents of the other kinds
    BusAgent *agent[BUS_MAX_AGENTS];
    GenericMachine *machine;
    MemoryClient *client;    // reads and writes memory and devices
    uint64_t memory_latency; // ticks from the combined response to memory's data
    // respAttrib of the coherence vocabulary: responses with bit 0x01 supply no data.
    const uint8_t *resp_attrib;
    BusConfig *config; // the bus's configuration (cycle values in ticks)
    BusStats *bus_stats;
    uint64_t cycle; // one bus cycle in ticks
};

struct BusGlobalConfig {
    time_domain *clock; // the bus clock (the processor clock)
    uint8_t interleave; // memory interleaves across chips
    uint8_t chip_shift;
    uint64_t chip_mask;
    uint8_t node_shift;
    uint64_t node_mask;
};

struct BusTrans {
    BusModel *bus; // the originating bus
    // Per bus: a response per agent, then the summary row.
    uint32_t resp[BUS_MAX_BUSES][BUS_MAX_AGENTS + 1];
    int16_t summary_agent[BUS_MAX_BUSES]; // the agent chosen as data source or destination
    uint8_t retry_bits[BUS_MAX_BUSES];    // per chip
    uint64_t addr;
    uint16_t size;
    uint16_t agent; // the creator's agent number
    uint16_t breq;  // breqName id
    int16_t target; // -1 any
    uint64_t target_mask;
    uint64_t flags;
    uint16_t resp_flags; // BUS_RESP_*
    int16_t ds_index;    // agents: a snooper supplies or takes the data; negative: none
    int16_t ds_bus;
    int16_t ds_chip;
    uint16_t cresp;    // respName id
    uint16_t retry;    // non-zero when the combined response is a retry
    uint16_t received; // data bytes received
    uint8_t refs;
    uint8_t mem_path; // 1: a memory unit answered directly on a bus without address network
    uint8_t tag;
    uint8_t page_size;
    uint8_t early_data;       // early-data responses recorded
    uint64_t start;           // send tick
    job_s *job;               // the issuing job
    counter_s *cresp_counter; // "bus-cresp"
    counter_s *done_counter;  // "bus-done"
    uint8_t data[BUS_DATA_BYTES];
};

extern BusModel *busArray[BUS_MAX_BUSES];
extern BusGlobalConfig busGlobalConfig;

// An agent's response slot on a bus.
inline uint32_t &BusTrans_resp(BusTrans *trans, BusModel *bus, uint32_t agent)
{
    return trans->resp[bus->number][agent];
}

// Makes the bus of a chip (into busArray[chip]) with room for the given agents of each kind.
BusModel *Bus_new(GenericMachine *machine, uint32_t chip, uint64_t mem_start, uint64_t mem_end,
                  uint32_t cores, uint32_t l3cs, uint32_t l4cs);
void Bus_free(BusModel *bus);

// Registration: (bus, unit, name, ports toward the bus, ports from the bus, place for the
// agent's record, snoop handler, direct, combined-response handler, direct, data handler,
// direct, done handler) -> agent number.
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

// Sends a data packet of `bytes` for the transaction on the agent's data port.
void Bus_send_data(BusAgent *agent, BusTrans *trans, uint32_t bytes);

void Bus_noac_set_ed_resp(BusModel *bus, BusTrans *trans, uint32_t agent, uint32_t resp);
int Bus_alive_trans(BusModel *bus);
void Bus_sentinel(void);
void Bus_dump_trans(int indent, BusTrans *trans);

// Line-sized loads and stores of the device at an address outside memory; 1 done, 0 failed.
int IOU_load(GenericMachine *machine, uint64_t address, uint32_t size, uint8_t *buffer);
int IOU_store(GenericMachine *machine, uint64_t address, uint32_t size, const uint8_t *bytes);

void Bus_dump(void);
void Bus_dump_one(int id);
void Bus_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void Bus_stats_reset(void *data, GenericMachine *machine);
void Bus_config_print(void *data, GenericMachine *machine);
