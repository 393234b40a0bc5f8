#include "fabric/fabric_reports.h"

// STAND-IN: the hub is not built yet; nothing is
// configured and every report prints nothing.
__attribute__((weak)) HubGlobalConfig hubGlobalConfig;
__attribute__((weak)) void *hubGlobalArray;

__attribute__((weak)) void HFI_dump(void) {}
__attribute__((weak)) void HFI_dump_one(int) {}
__attribute__((weak)) void HFI_stats_print(void *, int, int) {}
__attribute__((weak)) void HFI_stats_reset(void *) {}
__attribute__((weak)) void HFI_config_print(void *) {}
__attribute__((weak)) void HBus_dump(void) {}
__attribute__((weak)) void HBus_stats_print(void *, GenericMachine *, int, int) {}
__attribute__((weak)) void HBus_stats_reset(void *, GenericMachine *) {}
__attribute__((weak)) void HBus_config_print(void *, GenericMachine *) {}
