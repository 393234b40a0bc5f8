// SMP ports of the second model ("sport" "new_model"): "sports" ports per chip, each with up to 4
// point-to-point links to ports of other chips, grouped in nodes (local links inside a node,
// remote links between nodes). The link topology (built in or from "link/%u/%u" keys), redundant
// links, the buses' routing tables, the per-chip request arbiters and the four link services
// (commands, partial responses, combined responses, data).
#pragma once

#include <cstdint>

#include "kernel/port.h"
#include "processor/time/time_domain.h"

struct BusModel;
struct BusAgent;
struct BusTrans;
struct FastMalloc;
struct GenericMachine;
struct PropertyList;
struct SMPPort;
struct counter_s;
struct job_s;

constexpr uint32_t SMP_MAX_PORT_LINKS = 4;
constexpr uint32_t SMP_MAX_PORTS_PER_CHIP = 4;
constexpr uint32_t SMP_MAX_CHIP_LINKS = 12;

// Section "smpport" ("snoop_buses" and "sports" from "bus", "nodes" and "hub" without a section).
// Cycle and delay values are in ticks of the "slink" clock after the fix.
struct SMPGlobalConfig {
    uint8_t configured;
    uint8_t fixed;
    uint8_t timing;
    uint8_t manual_topology;
    uint8_t one_hop_topology;
    uint32_t snoop_buses;
    uint32_t line_shift;
    uint32_t read_ports, write_ports;
    uint32_t packet_size, packet_shift;
    uint32_t lbus_width, rbus_width;
    uint32_t chips; // the machine's chip count
    uint32_t n_buses;
    uint32_t nodes, chips_per_node;
    uint32_t local_links, remote_links;
    uint32_t ports_per_chip;
    uint32_t port_links[SMP_MAX_PORTS_PER_CHIP];
    uint32_t first_link[SMP_MAX_PORTS_PER_CHIP + 1];
    uint32_t n_ports;
    char frequency[32];
    FreqSpec freq;
    struct time_domain *time_domain;
    uint64_t arb_cycles, cmd_cycles, presp_cycles, cresp_cycles;
    uint64_t dtag_cycles_L, dtag_cycles_R;
    uint64_t local_beats, remote_beats;
    uint64_t cmd_delay, presp_delay, cresp_delay, data_delay, wire_delay;
};

// A link service port; its service finds the link's far port.
struct SMPLinkPort {
    port_s port;
    SMPPort *far;
};
struct BusPorts {
    SMPLinkPort cmd, presp, cresp, data;
};

struct SMPLink {
    SMPPort *far; // none: unconnected
    BusPorts *ports;
    uint16_t remote;     // the far port is in another node
    uint16_t live;       // 0: redundant, carries no commands or responses
    uint16_t redundancy; // links of the chip that lead to the same chip
    uint16_t number;     // global link number
    uint16_t index;      // within the port
    uint16_t node, chip;
    uint16_t far_link; // chip-wide link number at the far chip
    uint64_t busy;     // tick until which the link is occupied
};

struct SMPArbReq {
    SMPArbReq *next;
    SMPPort *far;
    BusTrans *trans;
    uint32_t link;
    uint32_t priority; // 1: neither chip- nor node-scoped
    uint64_t tick;     // from which it may be granted
};

// One request arbiter of a chip ("smp-arb"), per address-interleaved snoop bus.
struct SMPArbiter {
    SMPGlobalConfig *config;
    SMPArbReq *head[SMP_MAX_CHIP_LINKS], *tail[SMP_MAX_CHIP_LINKS];
    uint32_t next_local, next_remote;
    uint32_t pending;
    job_s *job;
    counter_s *idle;  // 1 while the job sleeps without requests
    uint8_t delaying; // the job waits for a head's tick
    uint64_t until;
};

struct SMPStats {
    uint64_t chip_snoops, node_snoops, data_transfers;
};

struct SMPPort {
    SMPLink link[SMP_MAX_PORT_LINKS];
    BusModel *bus;
    SMPGlobalConfig *config;
    uint16_t n_links, links;
    uint16_t number, index, agent_number, node, chip;
    SMPArbiter *arbiters; // the chip's, shared by its ports; none without snoop buses
    BusAgent *agent;
    SMPStats stats;
};

extern SMPGlobalConfig smpGlobalConfig;
extern SMPPort *smpPortArray;
extern int32_t sportUseNewModel;

void SMPPort_config_init(void *data, GenericMachine *machine, PropertyList *list);
void SMPPort_config_fix(GenericMachine *machine);
void SMPPort_config_print(void *data, GenericMachine *machine);
void SMPPort_fix(void *data, GenericMachine *machine);
void SMPPort_quit(void *data, GenericMachine *machine);
void SMPPort_declare_time_domain(void *data, GenericMachine *machine);
void SMPPort_undeclare_time_domain(void *data, GenericMachine *machine);
void SMPPort_stats_print(void *data, GenericMachine *machine, int with_config, int per_port);
void SMPPort_stats_reset(void *data, GenericMachine *machine);
void SMPPort_dump(void);
void SMPPort_dump_one(int id, int detail);

// Topology and routing.
SMPPort *SMPPort_find_other_end(GenericMachine *machine, SMPPort *port, uint32_t link, uint32_t *far_link);
void SMPPort_find_redundant_links(SMPGlobalConfig *config);
void SMPPort_set_routing_table(SMPGlobalConfig *config);
void SMPPort_set_indirect_bus_routine(SMPGlobalConfig *config);

// Arbitration.
void SMPArbiter_add(SMPPort *far, BusTrans *trans, uint32_t link, uint64_t tick);

// Bus handlers of a chip's port.
void SMPPort_snoop(void *unit, BusTrans *trans);
void SMPPort_cresp(void *unit, BusTrans *trans);
void SMPPort_data(void *unit, BusTrans *trans, uint32_t bytes);
// The bus handlers of the hub's ports (on the hub's bus).
void SMPPort_hub_snoop(void *unit, BusTrans *trans);
void SMPPort_hub_cresp(void *unit, BusTrans *trans);
void SMPPort_sent(void *unit, BusTrans *trans);
