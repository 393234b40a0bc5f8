// Stand-ins of the memory controllers' SCOM records and their dirty-address table check.
#include "coproc/mc_scom.h"

// STAND-IN: the memory controllers' registers are not built; only the consumer masks are read.
__attribute__((weak)) int mc_scom_read(mc_scom_registers_s *set, uint32_t index, uint64_t *value)
{
    if (!set || index < MC_SCOM_CONSUMER_MASK_0 || index >= MC_SCOM_CONSUMER_MASK_0 + 6) return 0;
    *value = set->consumer_mask[index - MC_SCOM_CONSUMER_MASK_0];
    return 1;
}

__attribute__((weak)) const char *mc_scom_name(const mc_scom_registers_s *set)
{
    return set ? set->name : "";
}

// STAND-IN: the memory controllers' dirty-address table ranges are not built; no range is hit.
__attribute__((weak)) mc_scom_registers_s *mc_dirty_table_hit(GenericMachine *, uint64_t)
{
    return nullptr;
}
