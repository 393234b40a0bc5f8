// The reports and controls of the interconnect models that the timing-model command tables call:
// service ports, SMP ports (sport.h, smpport.h) and the hub's fabric interfaces and bus, with the
// configuration records they read.
#pragma once

#include <cstdint>

#include "fabric/smpport.h"
#include "fabric/sport.h"
#include "runtime/utils.h"

struct GenericMachine;

struct HubGlobalConfig {
    uint8_t configured;
    uint32_t fabric_interfaces;
    void *hbus_config;
    void *hfi_config;
};

extern HubGlobalConfig hubGlobalConfig;
extern void *hubGlobalArray; // the hub; none when not built

void HFI_dump(void);
void HFI_dump_one(int id);
void HFI_stats_print(void *hub, int with_config, int per_thread);
void HFI_stats_reset(void *hub);
void HFI_config_print(void *configuration);
void HBus_dump(void);
void HBus_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void HBus_stats_reset(void *data, GenericMachine *machine);
void HBus_config_print(void *data, GenericMachine *machine);
