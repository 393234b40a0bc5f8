// The memory controllers' SCOM records and the dirty-address table check (see mc_scom_regs.h).
#include "coproc/nest/mc_scom_regs.h"

#include <cstdio>

#include "mmu/data_path_hooks.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

namespace
{

// Keeps the top 28 bits, so a stored base is a multiple of 0x1000000000 and base / 4096 in the
// search is a multiple of 0x1000000.
constexpr uint64_t TABLE_BASE_BITS = 0xFFFFFFF000000000ULL;
constexpr uint64_t CONSUMER_BITS = 0xFFFF000000000000ULL;
// The top nine bits: the per-chip enable bits start at the top, and the lowest three kept bits are
// the size index that dirty_table_search extracts.
constexpr uint64_t CONTROL_BITS = 0xFF80000000000000ULL;
constexpr uint32_t LARGEST_SIZE_INDEX = 4;

uint64_t chip_bit(int32_t chip_number)
{
    // Chip 0 gives 0x8000000000000000 and chip 2 gives 0x2000000000000000. A number outside 0-63
    // yields 0, which avoids an undefined shift and matches no enable bit.
    return chip_number >= 0 && chip_number < 64 ? 0x8000000000000000ULL >> chip_number : 0;
}

// Whether any record of the chip enables the check for the chip's own accesses.
void update_check_flag(MCM *chip)
{
    // The flag is recomputed from the whole list, because clearing the bit in one record must not
    // switch the check off while another record still has it set.
    const uint64_t bit = chip_bit(chip->number);
    int32_t enabled = 0;
    for (mc_scom_registers_s *set = chip->mc_scom_list; set; set = set->next)
        if (set->table_control & bit) enabled = 1;
    chip->mc_dirty_check_enabled = enabled;
}

} // namespace

uint64_t mc_consumer_bit(uint32_t core_in_chip)
{
    // Cores 1-6 own bits 0-5 and cores 7-14 bits 4-11 (big-endian numbering); core 0 and cores
    // beyond 14 own none.
    if (core_in_chip == 0 || core_in_chip > 14) return 0;
    // Core 6 shifts by 5 and core 9 by 6, so the numbers 1-6 and 9-14 fill bits 0-11 without a
    // gap.
    return core_in_chip < 7 ? 0x8000000000000000ULL >> (core_in_chip - 1)
                            : 0x8000000000000000ULL >> (core_in_chip - 3);
}

mc_scom_registers_s *mc_scom_init(MCM *chip, uint32_t mc, uint32_t mcs)
{
    // Zeroed memory means a new record has no enable bit set, so it takes no part in the check
    // until its control register is written.
    mc_scom_registers_s *set = QUARN_ZALLOC(1, mc_scom_registers_s);
    if (!set) return nullptr;
    set->chip = chip;
    set->mc = mc;
    set->mcs = mcs;
    snprintf(set->name, sizeof set->name, "mcm%u.MC%u.MCS%u", chip ? (unsigned)chip->number : 0u, mc, mcs);
    return set;
}

mc_scom_registers_s *mc_scom_find(MCM *chip, uint32_t mc, uint32_t mcs)
{
    // A lookup that finds nothing creates the record, so even a read of an untouched pair adds one
    // to the list. Null means no chip or no memory, and mc_scom_read and mc_scom_write answer null
    // with 0.
    if (!chip) return nullptr;
    for (mc_scom_registers_s *set = chip->mc_scom_list; set; set = set->next)
        if (set->mc == mc && set->mcs == mcs) return set;
    mc_scom_registers_s *set = mc_scom_init(chip, mc, mcs);
    if (!set) return nullptr;
    set->next = chip->mc_scom_list;
    chip->mc_scom_list = set;
    return set;
}

int mc_scom_read(mc_scom_registers_s *set, uint32_t index, uint64_t *value)
{
    if (!set) return 0;
    if (index == MC_SCOM_TABLE_BASE)
        *value = set->table_base;
    else if (index >= MC_SCOM_CONSUMER_MASK_0 && index < MC_SCOM_CONSUMER_MASK_0 + MC_SCOM_CONSUMER_CHIPS)
        *value = set->consumer_mask[index - MC_SCOM_CONSUMER_MASK_0];
    else if (index == MC_SCOM_TABLE_CONTROL)
        *value = set->table_control;
    else
        return 0;
    // On the paths that return 0, *value is left as it was.
    return 1;
}

int mc_scom_write(mc_scom_registers_s *set, uint32_t index, uint64_t value)
{
    if (!set) return 0;
    if (index == MC_SCOM_TABLE_BASE) {
        // Bits outside the mask are dropped on the way in, so a later read returns the stored bits
        // and not necessarily the value written.
        set->table_base = value & TABLE_BASE_BITS;
    } else if (index >= MC_SCOM_CONSUMER_MASK_0 && index < MC_SCOM_CONSUMER_MASK_0 + MC_SCOM_CONSUMER_CHIPS) {
        set->consumer_mask[index - MC_SCOM_CONSUMER_MASK_0] = value & CONSUMER_BITS;
    } else if (index == MC_SCOM_TABLE_CONTROL) {
        set->table_control = value & CONTROL_BITS;
        // The enable bits live in this register alone, so the other two branches need no refresh
        // of the chip's flag.
        if (set->chip) update_check_flag(set->chip);
    } else {
        return 0;
    }
    return 1;
}

const char *mc_scom_name(const mc_scom_registers_s *set)
{
    return set ? set->name : "";
}

void mc_scom_quit(MCM *chip)
{
    if (!chip) return;
    while (mc_scom_registers_s *set = chip->mc_scom_list) {
        chip->mc_scom_list = set->next;
        QUARN_FREE(set);
    }
    // With the records gone the flag must drop too, so that mc_dirty_table_hit takes its early
    // return.
    chip->mc_dirty_check_enabled = 0;
}

namespace
{

// The search of the chip's enabled tables, out of line so that the usual early return of
// mc_dirty_table_hit needs no frame. The range is kept as the bounds read literally: base / 4096
// up to that plus the table size, compared with the byte address.
[[gnu::noinline]] mc_scom_registers_s *dirty_table_search(ThreadState *thread, MCM *chip, uint64_t pa)
{
    const uint64_t enable = chip_bit(chip->number);
    for (mc_scom_registers_s *set = chip->mc_scom_list; set; set = set->next) {
        if (!(set->table_control & enable)) continue;
        // Example: control 0x8100000000000000 has the enable bit of chip 0, and shifting by 55
        // leaves 0x102, whose low three bits give size index 2.
        const uint32_t size_index = (uint32_t)(set->table_control >> 55) & 7;
        // Indexes 5-7 end the whole search, not just this record.
        if (size_index > LARGEST_SIZE_INDEX) {
            sim_error("HA Table Size value is invalid for %s", set->name);
            return nullptr;
        }
        // A zero ha_table_address means there is nothing to compare. Otherwise only that exact
        // address is exempt, not a range around it.
        if (thread->ha_table_address && pa == thread->ha_table_address) continue;
        // The chip number is checked first because it indexes consumer_mask, which has
        // MC_SCOM_CONSUMER_CHIPS entries.
        if (chip->number >= 0 && chip->number < MC_SCOM_CONSUMER_CHIPS && thread->processor &&
            (set->consumer_mask[chip->number] & mc_consumer_bit(thread->processor->number_in_chip)))
            continue;
        const uint64_t low = set->table_base / 4096;
        // The upper bound is inclusive: with low 0x1000000 and size index 2 the size is 0x4000000
        // and high is 0x4FFFFFF.
        const uint64_t high = low + (0x1000000ULL << size_index) - 1;
        if (pa < low || pa > high) continue;
        sim_warning(1,
                    "MC%u.MCS%u Dirty Address Table range 0x%016lX-0x%016lX hit by non-consumer %s accessing "
                    "0x%016lX",
                    set->mc, set->mcs, (unsigned long)low, (unsigned long)high,
                    thread->name ? thread->name : "", (unsigned long)pa);
        // The first matching record ends the search, and the list runs newest first, so at most
        // one warning is given per access.
        return set;
    }
    return nullptr;
}

} // namespace

mc_scom_registers_s *mc_dirty_table_hit(ThreadState *thread, uint64_t pa)
{
    // The thread must not be null. Its chip may be, and then there is nothing to check.
    MCM *chip = thread->mcm;
    if (!chip || !chip->mc_dirty_check_enabled) [[likely]]
        return nullptr;
    return dirty_table_search(thread, chip, pa);
}
