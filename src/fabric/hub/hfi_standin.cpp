#include "fabric/hub/hub.h"

// STAND-IN: the host fabric interfaces are not built yet; none is created, nothing is configured,
// printed or counted, and they have no clock.
__attribute__((weak)) HFIModel *HFI_new(HubChip *, uint32_t, uint64_t, uint64_t)
{
    return nullptr;
}
__attribute__((weak)) void HFI_delete(HFIModel *) {}
__attribute__((weak)) void HFI_config_init(GenericMachine *, PropertyList *) {}
__attribute__((weak)) void HFI_config_fix(GenericMachine *, HFIConfig *config)
{
    config->fixed = 1;
}
__attribute__((weak)) void HFI_config_print(HFIConfig *) {}
__attribute__((weak)) void HFI_stats_print(HubChip *, int, int) {}
__attribute__((weak)) void HFI_stats_reset(HubChip *) {}
__attribute__((weak)) void HFI_declare_time_domain(GenericMachine *, HFIConfig *) {}
__attribute__((weak)) void HFI_undeclare_time_domain(HFIConfig *) {}
__attribute__((weak)) int HFI_alive_trans(HFIModel *)
{
    return 0;
}
__attribute__((weak)) void HFI_dump(void) {}
__attribute__((weak)) void HFI_dump_one(int) {}
