#include "fabric/fabric_reports.h"

// STAND-IN: the service ports, SMP ports, memory units and hub are not built yet; nothing is
// configured, every report prints nothing and injected DRAM traffic is refused.
__attribute__((weak)) SPortGlobalConfig sportGlobalConfig;
__attribute__((weak)) SMPGlobalConfig smpGlobalConfig;
__attribute__((weak)) MUGlobalConfig muGlobalConfig;
__attribute__((weak)) void **muArray;
extern __attribute__((weak)) const IDNamePair muRowPolicyName[] = {
    {0, "opportunistic"}, {1, "open"}, {2, "close"}, {3, "history"}, {4, "fancy"}, {0, nullptr},
};
__attribute__((weak)) HubGlobalConfig hubGlobalConfig;
__attribute__((weak)) void *hubGlobalArray;

__attribute__((weak)) void SPort_dump(void) {}
__attribute__((weak)) void SPort_dump_one(int) {}
__attribute__((weak)) void SPort_stats_print(void *, GenericMachine *, int, int) {}
__attribute__((weak)) void SPort_stats_reset(void *, GenericMachine *) {}
__attribute__((weak)) void SPort_config_print(void *, GenericMachine *) {}

__attribute__((weak)) void SMPPort_dump(void) {}
__attribute__((weak)) void SMPPort_dump_one(int, int) {}
__attribute__((weak)) void SMPPort_stats_print(void *, GenericMachine *, int, int) {}
__attribute__((weak)) void SMPPort_stats_reset(void *, GenericMachine *) {}
__attribute__((weak)) void SMPPort_config_print(void *, GenericMachine *) {}

__attribute__((weak)) void MU_dump(void) {}
__attribute__((weak)) void MU_dump_one(int) {}
__attribute__((weak)) void MU_stats_print(void *, GenericMachine *, int, int) {}
__attribute__((weak)) void MU_stats_reset(void *, GenericMachine *) {}
__attribute__((weak)) void MU_config_print(void *, GenericMachine *) {}
__attribute__((weak)) int MU_dram_inject_request(int, uint64_t, uint32_t, int, uint64_t)
{
    return 0;
}
__attribute__((weak)) void MU_dram_inject_fifo(uint64_t, int) {}
__attribute__((weak)) void MU_dram_inject_reset(uint64_t) {}

__attribute__((weak)) void HFI_dump(void) {}
__attribute__((weak)) void HFI_dump_one(int) {}
__attribute__((weak)) void HFI_stats_print(void *, int, int) {}
__attribute__((weak)) void HFI_stats_reset(void *) {}
__attribute__((weak)) void HFI_config_print(void *) {}
__attribute__((weak)) void HBus_dump(void) {}
__attribute__((weak)) void HBus_stats_print(void *, GenericMachine *, int, int) {}
__attribute__((weak)) void HBus_stats_reset(void *, GenericMachine *) {}
__attribute__((weak)) void HBus_config_print(void *, GenericMachine *) {}
