// SMP ports of the first model: one port per chip, chips grouped in MCMs of "chips_per_mcm"
// chips. Inside an MCM the ports talk point to point (XYZ links); between MCMs a ring of ABC links
// joins the chips at the same position. The port forwards the snooped requests of its bus to the
// other buses, forwards the combined response and carries data between chips.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/port.h"
#include "processor/time/time_domain.h"

struct BusModel;
struct BusAgent;
struct BusTrans;
struct GenericMachine;
struct PropertyList;
struct SPortInfo;
struct gate_s;
struct time_domain;

// Section "sport" (unit 0). Cycle values are in ticks after the fix.
struct SPortGlobalConfig {
    uint8_t configured;
    uint8_t on; // the command table's on flag
    uint8_t fixed;
    uint8_t new_model; // the second model is used instead
    uint8_t timing;
    uint32_t n_ports;
    uint32_t snoop_chip_bus, snoop_mcm_bus, data_chip_bus, data_mcm_bus; // busTypeName ids
    uint32_t xyz_width, abc_width;
    uint32_t xyz_q_size, abc_q_size;
    char frequency[32];
    FreqSpec freq;
    uint64_t addr_cycles, resp_cycles;
    uint64_t data_delay, wire_cycles;
    uint64_t local_snoop_slot, local_resp_slot, local_data_slot;
    uint32_t chips_per_mcm, n_mcms, mcm_mask;
    uint32_t line_size, xyz_shift, abc_shift;
    uint64_t xyz_line_ticks, abc_line_ticks, cycle, snoop_period;
    struct time_domain *time_domain;
};

// A queue counter: forwarded requests a port has accepted from one source.
struct SPortQCounter {
    uint32_t used, size;
};

struct SPortStats {
    uint64_t snoops, conflicts, data_transfers, data_iport_wait, data_oport_wait;
};

// A forwarding port whose service finds its SMP port.
struct SPortFwdPort {
    port_s port;
    SPortInfo *sport;
};

struct SPortInfo {
    BusModel *bus;
    SPortInfo *ports;      // the port array
    SPortInfo **peers;     // the other chips of the MCM, in increasing order
    SPortInfo *snoop_ring; // the next MCM's port at the same position (has_ring)
    SPortInfo *data_ring;  // likewise for data (has_data_ring)
    uint16_t n_ports, n_peers;
    uint8_t has_ring, has_data_ring;
    uint16_t mcm, chip, agent_number;
    SPortGlobalConfig *config;
    gate_s *gate; // serialises the slot computations
    SPortFwdPort *snoop_fwd_port, *resp_fwd_port;
    // Counter 0: requests that arrived over ABC; counter 1 + p: over XYZ from MCM position p.
    SPortQCounter *q;
    uint32_t n_q;
    uint64_t next_snoop_slot, next_snoop_period, next_resp_slot, next_resp_period;
    BusAgent *agent;
    uint64_t xyz_busy[3]; // 0 toward a higher MCM position, 1 toward a lower one
    uint64_t abc_busy[3]; // 0 forward around the ring, 1 backward
    SPortStats *stats;
};

extern SPortGlobalConfig sportGlobalConfig;
extern SPortInfo *sportArray;

void SPort_config_init(void *data, GenericMachine *machine, PropertyList *list);
// Whether the ports as configured cannot be built: 0, or 1 with the reason (the keys and their
// values) in why; checked when the machine is made.
int SPort_config_refusal(GenericMachine *machine, char *why, size_t size);
// Checks and derived values; stops on a configuration the model cannot build.
void SPort_config_fix(GenericMachine *machine);
void SPort_config_print(void *data, GenericMachine *machine);
void SPort_fix(void *data, GenericMachine *machine);
void SPort_quit(void *data, GenericMachine *machine);
void SPort_declare_time_domain(void *data, GenericMachine *machine);
void SPort_undeclare_time_domain(void *data, GenericMachine *machine);
void SPort_stats_print(void *data, GenericMachine *machine, int with_config, int per_port);
void SPort_stats_reset(void *data, GenericMachine *machine);
void SPort_dump(void);
void SPort_dump_one(int id);

// Bus handlers of the port's agent.
void SPort_snoop(void *unit, BusTrans *trans);
void SPort_cresp(void *unit, BusTrans *trans);
void SPort_data(void *unit, BusTrans *trans, uint32_t bytes);
void SPort_sent(void *unit, BusTrans *trans);

// The second model's registrations (made first by Callbacks_register_smp_port).
void Callbacks_register_new_smp_port(void);
