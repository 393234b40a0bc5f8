// The reports and controls of the interconnect and memory models that the timing-model command
// tables call: bus, service ports, SMP ports, memory units (with their DRAM injection controls)
// and the hub's fabric interfaces and bus, with the configuration records they read.
#pragma once

#include <cstdint>

#include "runtime/utils.h"

struct GenericMachine;

struct SPortGlobalConfig {
    uint8_t configured;
    uint8_t on;
};
struct SMPGlobalConfig {
    uint8_t configured;
    uint32_t chips;
};

// One memory unit's settings as the command tables read them.
struct MUUnitConfig {
    uint8_t dummy;
    uint64_t clock;      // ticks per cycle
    uint64_t dram_clock; // ticks per DRAM cycle
    uint8_t row_policy;  // muRowPolicyName id
    uint64_t fixed_dram_latency;
};
struct MUGlobalConfig {
    uint32_t units;
    uint8_t verbose;
    MUUnitConfig *unit; // `units` records
    uint8_t select_shift;
    uint64_t select_mask;
};
struct HubGlobalConfig {
    uint8_t configured;
    uint32_t fabric_interfaces;
    void *hbus_config;
    void *hfi_config;
};

extern SPortGlobalConfig sportGlobalConfig;
extern SMPGlobalConfig smpGlobalConfig;
extern MUGlobalConfig muGlobalConfig;
extern void **muArray;
extern const IDNamePair muRowPolicyName[];
extern HubGlobalConfig hubGlobalConfig;
extern void *hubGlobalArray; // the hub; none when not built

void SPort_dump(void);
void SPort_dump_one(int id);
void SPort_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void SPort_stats_reset(void *data, GenericMachine *machine);
void SPort_config_print(void *data, GenericMachine *machine);

void SMPPort_dump(void);
void SMPPort_dump_one(int id, int detail);
void SMPPort_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void SMPPort_stats_reset(void *data, GenericMachine *machine);
void SMPPort_config_print(void *data, GenericMachine *machine);

void MU_dump(void);
void MU_dump_one(int id);
void MU_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void MU_stats_reset(void *data, GenericMachine *machine);
void MU_config_print(void *data, GenericMachine *machine);
// Injected DRAM traffic; 1 when accepted.
int MU_dram_inject_request(int unit, uint64_t address, uint32_t size, int is_read, uint64_t delay);
void MU_dram_inject_fifo(uint64_t units, int on);
void MU_dram_inject_reset(uint64_t units);

void HFI_dump(void);
void HFI_dump_one(int id);
void HFI_stats_print(void *hub, int with_config, int per_thread);
void HFI_stats_reset(void *hub);
void HFI_config_print(void *configuration);
void HBus_dump(void);
void HBus_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void HBus_stats_reset(void *data, GenericMachine *machine);
void HBus_config_print(void *data, GenericMachine *machine);
