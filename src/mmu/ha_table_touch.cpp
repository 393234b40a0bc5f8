// The HA consumer check of a dirty-address table access.
#include "mmu/ha_table_touch.h"

#include "mmu/ha_dirty_table.h"
#include "mmu/hooks/mc_scom.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/spr/scom_blocks.h"
#include "runtime/message.h"

namespace
{
// Checks that a core touching the dirty-address table is enabled as a consumer for its chip in two
// places, the core's own EX SCOM block and the memory controller's record. The same core bit is
// tested in both words, and each missing bit is reported separately. A value whose line is being
// flushed by the chip itself skips the check.
constexpr int32_t HA_MAX_CHIPS = 6;

// The core's consumer word for the chip in its EX SCOM block (0 without a block).
uint64_t ex_consumer_word(const ProcessorState *core, int32_t chip)
{
    // The caller must have limited chip to 0 to 5, as it is used directly as an index.
    return core->ex_scom_regs ? core->ex_scom_regs->regs[EX_SCOM_HA_CONSUMER_0 + chip] : 0;
}
} // namespace

void ha_table_touch(ThreadState *thread, uint64_t value, mc_scom_registers_s *table)
{
    if (!thread || !thread->processor || !thread->mcm) return;
    if (ha_flush_check(thread, value & HA_LINE_ADDRESS_MASK, nullptr)) return;

    ProcessorState *core = thread->processor;
    const uint32_t index = core->number_in_chip;
    // Core 0 is the top bit. An index of 64 or more gives no bit, so both tests below report an
    // error.
    const uint64_t bit = index < 64 ? 0x8000000000000000ULL >> index : 0;
    const int32_t chip = thread->mcm->number;
    if (chip < 0 || chip >= HA_MAX_CHIPS) {
        sim_error("HA not supported for more than 6 MCMs");
        return;
    }
    if (!(ex_consumer_word(core, chip) & bit))
        sim_error(
            "CPU %s not configured as an HA Consumer in EX SCOM register but accessed Dirty Address Table",
            core->name ? core->name : "");
    uint64_t mask = 0;
    // A failed read counts as no consumers, so it is reported like a missing bit.
    if (!mc_scom_read(table, MC_SCOM_CONSUMER_MASK_0 + (uint32_t)chip, &mask)) mask = 0;
    if (!(mask & bit))
        sim_error(
            "CPU %s not configured as an HA Consumer in %s SCOM register but accessed Dirty Address Table",
            core->name ? core->name : "", mc_scom_name(table));
}
