// The data prefetch engine's configuration: keys, the state rows of the three bases, the fix
// (ranges, set counts, zero-based distances, cycles to ticks) and the configuration listing.
#include "cache/dprefetch.h"

#include <cstring>

#include "cache/cache_config_check.h"
#include "processor/config/config_getters.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/stat_print.h"

// Turns the "cache/prefetch" keys of a unit into a PEConfig, builds the state rows that drive
// prefetch streams and lists the outcome. PE_config_init must come first: it reads keys in the
// units a user writes (one-based distances, cycles) and fills the rows for the chosen base.
// PE_config_fix then converts that record in place to zero-based distances, ticks and set masks,
// and marks it with PE_FIXED. PE_config_print accepts a record carrying that mark and reverses the
// conversions, so the listing shows user units again.
const IDNamePair peModeName[] = {
    {0, "OFF"}, {1, "SW_ON"}, {2, "HW_ON"}, {4, "DCBT_ON"}, {7, "ON"}, {0, nullptr},
};
// The ids are the PE_BASE_* values that fill_rows switches on, so a new base needs a name here and
// a case there.
const IDNamePair peBaseName[] = {{0, "AKRP"}, {1, "BOSK"}, {2, "Dravo"}, {0, nullptr}};
// The id is the row index in PEConfig::rows, so ids 0 to 13 must stay in step with PE_STATES.
// Names are padded to nine characters to keep the columns of the state listing aligned.
const IDNamePair prqStateName[] = {
    {0, "Invalid  "},  {1, "SW-Start "},  {2, "SW-Trans1"},  {3, "SW-Trans2"},  {4, "SW-Trans3"},
    {5, "HW-Start "},  {6, "HW-Trans1"},  {7, "HW-Trans2"},  {8, "HW-Trans3"},  {9, "HW-Trans4"},
    {10, "HW-Trans5"}, {11, "HW-Trans6"}, {12, "HW-Trans7"}, {13, "Stable   "}, {0, nullptr},
};

namespace
{

const char *const SECTION = "cache/prefetch";

// The value is cut to 16 bits before PE_config_fix checks its range, so 65536 arrives there as 0.
uint16_t u16(PropertyList *list, int32_t unit, const char *key, uint64_t value)
{
    return (uint16_t)get_plist_int_wd(list, SECTION, unit, key, value);
}

// Returns the whole mask or 0, so the caller can OR results together whatever bit position the
// flag has.
uint8_t bit_if(PropertyList *list, int32_t unit, const char *key, int value, uint8_t mask)
{
    return get_plist_bit_wd(list, SECTION, unit, key, value) ? mask : 0;
}

// The state rows of a base with D1 = l1_pref_dist and D2 = l2_pref_dist; every value wraps to
// 8 bits.
void fill_rows(PEConfig *c)
{
    int d1 = c->l1_pref_dist, d2 = c->l2_pref_dist;
    // A state the base doesn't define keeps next at 0, which is how PE_config_print recognises and
    // skips it.
    memset(c->rows, 0, sizeof c->rows);
    // Arguments follow the PEStateRow order: L1 start, L1 count, L2 start, L2 count, next state.
    // Starts are distances in lines ahead of the stream, one-based at this point.
    auto row = [c](int s, int a, int b, int x, int y, int next) {
        c->rows[s] = {(uint8_t)a, (uint8_t)b, (uint8_t)x, (uint8_t)y, (uint8_t)next};
    };
    switch (c->base) {
    case PE_BASE_AKRP:
        row(1, 1, d1, d1, d2, 13);
        row(5, 1, 1, 2, 1, 6);
        row(6, 1, 1, 2, 3, 7);
        row(7, 1, d1, 4, d2 - 2, 13);
        row(13, d1, 1, d2, 1, 13);
        break;
    case PE_BASE_BOSK:
        row(1, 1, 2, 3, d2 - 1, 3);
        row(2, 1, 2, 3, d2 - 1, 4);
        row(3, 1, 0, d2 + 1, 1, 12);
        row(4, 1, 0, 0, 0, 13);
        row(5, 1, 1, 2, 1, 6);
        row(6, 1, 1, 2, 2, 8);
        row(8, 1, 1, 0, 0, 9);
        row(9, 1, 1, 2, d2 / 2, 10);
        row(10, 1, 1, 0, 0, 11);
        row(11, 1, 1, d2 / 2 + 1, d2 / 2, 12);
        // States 12 and 13 alternate for as long as the stream runs. In pair mode state 13 asks
        // for two L2 lines and state 12 for none, which averages the same one line per step as the
        // unpaired rows.
        if (c->flags_b & PE_ISSUE_L2_IN_PAIR) {
            row(12, d1, 1, 0, 0, 13);
            row(13, d1, 1, d2, 2, 12);
        } else {
            row(12, d1, 1, d2, 1, 13);
            row(13, d1, 1, d2, 1, 12);
        }
        break;
    case PE_BASE_DRAVO:
        row(1, 1, d1, d1 + 1, d2 - d1, 13);
        row(5, 0, 0, 1, 1, 6);
        row(6, 1, 1, 2, 3, 7);
        row(7, 1, 1, 4, 4, 8);
        row(8, 1, 1, 7, 4, 9);
        row(9, 1, 1, 10, 3, 10);
        row(10, 1, 1, 12, 1, 11);
        row(11, 1, 1, 12, 1, 12);
        row(12, 1, d1, 12, d2 - 11, 13);
        row(13, d1, 1, d2, 1, 13);
        break;
    default:
        sim_panic("Unknown PE base %d\n", c->base);
    }
}

// Gives the smallest power of two that is not below v: 3 becomes 4, 4 stays 4 and 0 becomes 1. It
// expects v to be at most 2^31; the callers pass set counts derived from 16-bit fields.
uint32_t next_power_of_2(uint32_t v)
{
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

void range(int value, int low, int high, const char *name)
{
    Check_range_int(value, low, high, name, 1);
}

const char *yes_no(int value)
{
    return value ? "Yes" : "No";
}

} // namespace

void PE_config_init(PEConfig **configs, PropertyList *list, int32_t unit)
{
    // A nonzero result ends the setup here: no key is read and no rows are built for this unit.
    if (copy_configuration_data_from_another_unit(reinterpret_cast<void **>(configs), list, SECTION, unit))
        return;
    PEConfig *c = QUARN_ZALLOC(1, PEConfig);
    configs[unit] = c;
    c->unit = (uint16_t)unit;
    // The mode is the value of the section itself ("cache/prefetch/N", then "cache/prefetch").
    c->mode = (uint8_t)get_plist_enum_wd(list, SECTION, unit, nullptr, peModeName, 7);
    c->base = (uint8_t)get_plist_enum_wd(list, SECTION, unit, "base", peBaseName, PE_BASE_BOSK);
    // The flags are split over two bytes that match the flags_a and flags_b enums in the header. A
    // mask must be ORed into the byte of its own enum, since the same bit values occur in both.
    uint8_t a = 0, b = 0;
    a |= bit_if(list, unit, "stats", 1, PE_STATS);
    a |= bit_if(list, unit, "pref_write", 0, PE_PREF_WRITE);
    a |= bit_if(list, unit, "hw_stride", 0, PE_HW_STRIDE);
    a |= bit_if(list, unit, "old_unit_stride", 1, PE_OLD_UNIT_STRIDE);
    a |= bit_if(list, unit, "not_keep_pfqe", 0, PE_NOT_KEEP_PFQE);
    a |= bit_if(list, unit, "drop_l1_retry", 1, PE_DROP_L1_RETRY);
    a |= bit_if(list, unit, "drop_l2_retry", 0, PE_DROP_L2_RETRY);
    b |= bit_if(list, unit, "access_l1_directory", 0, PE_ACCESS_L1_DIRECTORY);
    b |= bit_if(list, unit, "l1_pref_active", 1, PE_L1_PREF_ACTIVE);
    b |= bit_if(list, unit, "l2_pref_active", 1, PE_L2_PREF_ACTIVE);
    b |= bit_if(list, unit, "l1d_based", 0, PE_L1D_BASED);
    b |= bit_if(list, unit, "issue_l2_in_pair", 0, PE_ISSUE_L2_IN_PAIR);
    b |= bit_if(list, unit, "cascaded_detection", 1, PE_CASCADED_DETECTION);
    b |= bit_if(list, unit, "l2_hit_stop_l2", 0, PE_L2_HIT_STOP_L2);
    // PE_FIXED is not among the bits gathered in a, so the record starts out unfixed and
    // PE_config_fix will process it.
    c->flags_a = a;
    c->flags_b = b;
    c->use_lsu_agen = u16(list, unit, "use_lsu_agen", 0);
    c->pfq_entries = u16(list, unit, "pfq_entries", 12);
    c->pfq_associativity = u16(list, unit, "pfq_associativity", 12);
    c->prq_entries = u16(list, unit, "prq_entries", 12);
    c->poq_entries = u16(list, unit, "poq_entries", 0);
    c->max_l2_prefs = u16(list, unit, "max_l2_prefs", 24);
    c->l1_pref_dist = u16(list, unit, "l1_pref_dist", 1);
    c->l2_pref_dist = u16(list, unit, "l2_pref_dist", 10);
    // The four limits are one-based here and become zero-based at the end of PE_config_fix.
    c->max_l1_pref_dist = u16(list, unit, "max_l1_pref_dist", 2);
    c->max_l2_pref_dist = u16(list, unit, "max_l2_pref_dist", 22);
    c->min_l1_pref_dist = u16(list, unit, "min_l1_pref_dist", 1);
    c->min_l2_pref_dist = u16(list, unit, "min_l2_pref_dist", 2);
    c->l1_dist_step_size = u16(list, unit, "l1_dist_step_size", 1);
    c->l2_dist_step_size = u16(list, unit, "l2_dist_step_size", 2);
    c->l1_pref_drop_window = u16(list, unit, "l1_pref_drop_window", 3);
    c->l1_pref_restart_mark = u16(list, unit, "l1_pref_restart_mark", 6);
    c->misses_to_start_stream = u16(list, unit, "misses_to_start_stream", 2);
    c->addr_alignment = u16(list, unit, "addr_alignment", 128);
    c->pfql_entries = u16(list, unit, "pfql_entries", 0);
    c->pfql_associativity = u16(list, unit, "pfql_associativity", 16);
    c->pfql_matrix_size = u16(list, unit, "pfql_matrix_size", 0);
    c->pfql_index_shift = u16(list, unit, "pfql_index_shift_bits", 24);
    c->pfql_addr_alignment = u16(list, unit, "pfql_addr_alignment", 8);
    c->pfql_min_page_size = u16(list, unit, "pfql_min_page_size", 12);
    c->pfql_max_stride = u16(list, unit, "pfql_max_stride", 8192);
    c->distance_adjustment =
        (uint8_t)(get_plist_bit_wd(list, SECTION, unit, "distance_adjustment", 0) ? 1 : 0);
    c->distance_ramp_down = (uint8_t)(get_plist_bit_wd(list, SECTION, unit, "distance_ramp_down", 0) ? 1 : 0);
    c->pfq_index_shift = (uint8_t)u16(list, unit, "pfq_index_shift_bits", 12);
    c->l1_adjustment_factor = (uint8_t)u16(list, unit, "l1_adjustment_factor", 5);
    c->late_l1_cutoff_count = (uint8_t)u16(list, unit, "late_l1_cutoff_count", 2);
    c->early_l1_cutoff_count = (uint8_t)u16(list, unit, "early_l1_cutoff_count", 2);
    c->distance_adjust_window = (uint8_t)u16(list, unit, "distance_adjust_window", 0);
    // This and the following cycle counts stay in cycles until PE_config_fix multiplies them by
    // the clock's ticks.
    c->late_l1_cutoff_cycles = (uint32_t)get_plist_int_wd(list, SECTION, unit, "late_l1_cutoff_cycles", 0);
    c->early_l1_cutoff_cycles =
        (uint32_t)get_plist_int_wd(list, SECTION, unit, "early_l1_cutoff_cycles", 1000);
    c->histogram_bucket_width = (uint32_t)get_plist_int_wd(list, SECTION, unit, "histogram_bucket_width", 32);
    c->l1_issue_cycles = (uint32_t)get_plist_int_wd(list, SECTION, unit, "l1_issue_cycles", 4);
    c->l1_reissue_cycles = (uint32_t)get_plist_int_wd(list, SECTION, unit, "l1_reissue_cycles", 4);
    c->l2_issue_cycles = (uint32_t)get_plist_int_wd(list, SECTION, unit, "l2_issue_cycles", 8);
    c->l2_reissue_cycles = (uint32_t)get_plist_int_wd(list, SECTION, unit, "l2_reissue_cycles", 8);
    // Not a key: after the fix this field holds the number of ticks in one cycle.
    c->one_cycle = 1;
    uint16_t lsus = (uint16_t)get_plist_int_wd(list, "core", unit, "num_lsus", 2);
    // Zero is left alone; a larger request is capped at the core's LSU count, so 3 with two LSUs
    // becomes 2.
    if (c->use_lsu_agen && c->use_lsu_agen > lsus) {
        sim_warning(2, "PE-%d: changing use_lsu_agen to %d", unit, lsus);
        c->use_lsu_agen = lsus;
    }
    // State 12 of this base has an L2 count of d2 - 11, which would be 0 at 11 and wrap to 255 at
    // 10. The key's default is 10, so choosing Dravo also means setting l2_pref_dist.
    if (c->base == PE_BASE_DRAVO && c->l2_pref_dist < 12)
        Cache_config_refuse(
            "Min L2 pref dist is 12. (cache/prefetch/l2_pref_dist %u with cache/prefetch/base Dravo)",
            c->l2_pref_dist);
    // Must come last, because the rows depend on the base, both distances and the pair flag read
    // above.
    fill_rows(c);
}

void PE_config_fix(time_domain *clock, PEConfig *c, uint32_t l1_line, uint32_t engine_line)
{
    // The steps below can't be repeated: a second pass would multiply the cycle counts again and
    // lower the distances once more.
    if (c->flags_a & PE_FIXED) return;
    c->flags_a |= PE_FIXED;
    c->clock = clock;
    // Checked before the matrix form scales it, so the limit of 64 applies to the configured
    // number, not to the scaled total.
    range(c->pfql_entries, 0, 64, "PFQL entries");
    range(c->prq_entries, 2, 32, "PRQ entries");
    range(c->misses_to_start_stream, 2, 8, "Misses to start stream");
    // The lower bound of 1 matters for the end of this method, where the unsigned limits are
    // decremented and a 0 would wrap to 65535. Using the minimum as the lower bound of the maximum
    // keeps the pair in order.
    range(c->min_l2_pref_dist, 1, 64, "Min L2 pref dist");
    range(c->max_l2_pref_dist, c->min_l2_pref_dist, 64, "Max L2 pref dist");
    range(c->min_l1_pref_dist, 1, 16, "Min L1 pref dist");
    range(c->max_l1_pref_dist, c->min_l1_pref_dist, 16, "Max L1 pref dist");
    range(c->l1_dist_step_size, 1, 1, "L1 dist step size");
    range(c->l2_dist_step_size, 2, 16, "L2 dist step size");

    // Without a clock, or with a zero tick count, one tick per cycle is assumed, which leaves the
    // values unchanged.
    uint64_t ticks = clock && clock->ticks_per_cycle ? clock->ticks_per_cycle : 1;
    uint32_t *cycles[] = {&c->l1_reissue_cycles,
                          &c->l1_issue_cycles,
                          &c->l2_reissue_cycles,
                          &c->l2_issue_cycles,
                          &c->one_cycle,
                          &c->late_l1_cutoff_cycles,
                          &c->early_l1_cutoff_cycles,
                          &c->histogram_bucket_width};
    // With 8 ticks per cycle, an issue interval of 4 cycles becomes 32 ticks. A new cycle field
    // has to join the list above to be converted.
    for (uint32_t *value : cycles)
        *value = (uint32_t)(*value * ticks);

    // The PFQ: a power-of-two number of sets.
    if (c->pfq_entries) {
        // An associativity of 0 or above the entry count means one fully associative set, which
        // also keeps the division below from dividing by zero.
        if (c->pfq_associativity > c->pfq_entries || c->pfq_associativity == 0)
            c->pfq_associativity = c->pfq_entries;
        uint32_t sets = c->pfq_entries / c->pfq_associativity;
        // Sets are rounded up, never down, and the entry count grows with them: 12 entries at
        // associativity 4 give 3 sets, which become 4 sets and 16 entries.
        if (sets & (sets - 1)) {
            sim_warning(2, "Cache_prefetch: # of PFQ sets (%d) not a power of 2", sets);
            sets = next_power_of_2(sets);
            c->pfq_entries = (uint16_t)(sets * c->pfq_associativity);
        }
        // With 4 sets the mask is 3; a single set gives mask 0, so each index falls on set 0.
        c->pfq_set_mask = (uint16_t)(sets - 1);
    } else {
        c->flags_a |= PE_NOT_KEEP_PFQE;
    }

    // The PFQL. In the matrix form the ring of a set must stay within the set's entries, so the
    // ring mask follows the final associativity.
    if (c->pfql_entries) {
        // PFQEntry::stride has room for four strides, hence the limit.
        if (c->pfql_matrix_size > 4) sim_panic("pfql_matrix_size too big.");
        // Entries and associativity grow by the same factor, so the number of sets is unchanged:
        // 32 entries at associativity 16 with size 4 become 128 at 64, still 2 sets.
        if (c->pfql_matrix_size >= 1) {
            c->pfql_entries = (uint16_t)(c->pfql_entries * c->pfql_matrix_size);
            c->pfql_associativity = (uint16_t)(c->pfql_associativity * c->pfql_matrix_size);
        }
        if (c->pfql_associativity > c->pfql_entries || c->pfql_associativity == 0)
            c->pfql_associativity = c->pfql_entries;
        if (c->pfql_matrix_size >= 1) c->pfql_ring_mask = (uint16_t)(c->pfql_associativity - 1);
        uint32_t sets = c->pfql_entries / c->pfql_associativity;
        if (sets & (sets - 1)) {
            sim_warning(2, "Cache_prefetch: number of PFQL sets (%d) not a power of 2", sets);
            sets = next_power_of_2(sets);
            c->pfql_entries = (uint16_t)(sets * c->pfql_associativity);
        }
        c->pfql_set_mask = (uint16_t)(sets - 1);
        c->pfql_line = (uint16_t)engine_line;
    }

    // State rows: clamped, zero-based starts, L1 counts in engine lines.
    uint32_t ratio = l1_line ? engine_line / l1_line : 1;
    for (PEStateRow &r : c->rows) {
        // Clamping comes before the decrement because starts and limits are both still one-based
        // here. A start of 30 with a maximum of 22 becomes 22, then 21.
        if (r.l1_start > c->max_l1_pref_dist) r.l1_start = (uint8_t)c->max_l1_pref_dist;
        if (r.l2_start > c->max_l2_pref_dist) r.l2_start = (uint8_t)c->max_l2_pref_dist;
        // The start is lowered only if the row prefetches at this level and the start isn't
        // already 0, which would wrap to 255.
        if (r.l1_count && r.l1_start) r.l1_start--;
        if (r.l2_count && r.l2_start) r.l2_start--;
        // Row counts are in engine lines, but the L1 is filled in its own lines: with 128-byte
        // engine lines and 64-byte L1 lines, a count of 1 becomes 2.
        r.l1_count = (uint8_t)(r.l1_count * ratio);
        // Switching a level off clears its counts but leaves next intact, so streams still step
        // through the same states.
        if (!(c->flags_b & PE_L1_PREF_ACTIVE)) r.l1_count = 0;
        if (!(c->flags_b & PE_L2_PREF_ACTIVE)) r.l2_count = 0;
    }
    // Lowered after the loop, since the clamps above compare against the one-based limits.
    c->max_l1_pref_dist--;
    c->max_l2_pref_dist--;
    c->min_l1_pref_dist--;
    c->min_l2_pref_dist--;
}

void PE_config_print(const PEConfig *c, const time_domain *clock)
{
    // An unfixed record would be shown wrongly, as the code below divides by ticks and adds back
    // the one taken from distances.
    if (!c || !(c->flags_a & PE_FIXED)) return;
    // Has to match the tick rate given to PE_config_fix, or the divisions below won't give back
    // the configured cycles.
    uint64_t tpc = clock && clock->ticks_per_cycle ? clock->ticks_per_cycle : 1;
    Config_print("\n:::::::: Pref Engine configuration ::::::::");
    Config_print(" algorithm:%s", (c->flags_a & PE_HW_STRIDE) ? "Stride" : "Sequential");
    // The mode is a bit set: 1 for software streams, 2 for hardware streams, 4 for dcbt. "ON" is
    // 7, which has all three.
    Config_print(" dcbt recognized:%s", yes_no(c->mode & 4));
    Config_print(" SW initiated stream:%s", yes_no(c->mode & 1));
    Config_print(" HW initiated stream:%s", yes_no(c->mode & 2));
    Config_print(" Old unit stride    :%s", Bit2String(c->flags_a & PE_OLD_UNIT_STRIDE));
    Config_print(" Access L1 tag      :%s", Bit2String(c->flags_b & PE_ACCESS_L1_DIRECTORY));
    Config_print(" Use LSU AGEN       :%d", c->use_lsu_agen);
    Config_print(" L1 prefetch active :%s", Bit2String(c->flags_b & PE_L1_PREF_ACTIVE));
    Config_print(" L2 prefetch active :%s", Bit2String(c->flags_b & PE_L2_PREF_ACTIVE));
    Config_print(" L1 based prefetch  :%s", Bit2String(c->flags_b & PE_L1D_BASED));
    Config_print(" Issue L2 in pair   :%s", Bit2String(c->flags_b & PE_ISSUE_L2_IN_PAIR));
    Config_print(" Cascaded detection :%s", Bit2String(c->flags_b & PE_CASCADED_DETECTION));
    Config_print(" L2 hit stop L2     :%s", Bit2String(c->flags_b & PE_L2_HIT_STOP_L2));
    Config_print(" Drop L1 retry      :%s", Bit2String(c->flags_a & PE_DROP_L1_RETRY));
    Config_print(" Drop L2 retry      :%s", Bit2String(c->flags_a & PE_DROP_L2_RETRY));
    Config_print(" Not keep pfqe      :%s", Bit2String(c->flags_a & PE_NOT_KEEP_PFQE));
    Config_print(" PE based on        :%s", ID2Name(peBaseName, c->base));
    // Shows the value after the fix, so it can exceed the configured one when the set count was
    // rounded up.
    Config_print(" PFQ entries        :%d", c->pfq_entries);
    Config_print(" PFQ associativity  :%d", c->pfq_associativity);
    Config_print(" PFQ index shift    :%d", c->pfq_index_shift);
    Config_print(" PFQ addr alignment :%d", c->addr_alignment);
    Config_print(" PFQL entries       :%d", c->pfql_entries);
    Config_print(" PFQL associativity :%d", c->pfql_associativity);
    Config_print(" PFQL index shift   :%d", c->pfql_index_shift);
    Config_print(" PFQL addr alignment:%d", c->pfql_addr_alignment);
    Config_print(" PFQL min page size :%d", c->pfql_min_page_size);
    Config_print(" PFQL max stride    :%d", c->pfql_max_stride);
    Config_print(" PRQ entries        :%d", c->prq_entries);
    Config_print(" OutOfBoundQ entries:%d", c->poq_entries);
    Config_print(" L1 pref distance   :%d", c->l1_pref_dist);
    Config_print(" L2 pref distance   :%d", c->l2_pref_dist);
    Config_print(" Max L2 prefethes   :%d", c->max_l2_prefs);
    Config_print(" Prefetch writes    :%s", Bit2String(c->flags_a & PE_PREF_WRITE));
    Config_print(" Misses to start    :%d", c->misses_to_start_stream);
    Config_print(" L1 Issue cycles    :%ld", (long)(c->l1_issue_cycles / tpc));
    Config_print(" L2 Issue cycles    :%ld", (long)(c->l2_issue_cycles / tpc));
    Config_print(" Drop window after LMQ full :%d", c->l1_pref_drop_window);
    Config_print(" Restart mark after LMQ full:%d", c->l1_pref_restart_mark);
    Config_print(" Histogram bucket size      :%ld", (long)(c->histogram_bucket_width / tpc));
    if (c->distance_adjustment) {
        Config_print(" Distance ramp up:On");
        Config_print(" Distance ramp down:%s", Bit2String(c->distance_ramp_down));
        Config_print(" Distance adjustment window:%d", c->distance_adjust_window);
        Config_print(" Late L1 prefetch cutoff cycles:%ld", (long)(c->late_l1_cutoff_cycles / tpc));
        Config_print(" Late L1 prefetch cutoff count:%d", c->late_l1_cutoff_count);
        Config_print(" Early L1 prefetch cutoff cycles:%ld", (long)(c->early_l1_cutoff_cycles / tpc));
        Config_print(" Early L1 prefetch cutoff count:%d", c->early_l1_cutoff_count);
        Config_print(" L1 prefetch adjustment factor:%d", c->l1_adjustment_factor);
        Config_print(" L1 distance step size:%d", c->l1_dist_step_size);
        // Adding 1 restores the one-based limit: a configured maximum of 2 is stored as 1 and
        // printed as 2.
        Config_print(" L1 distance min size:%d", c->min_l1_pref_dist + 1);
        Config_print(" L1 distance max size:%d", c->max_l1_pref_dist + 1);
        Config_print(" L2 distance step size:%d", c->l2_dist_step_size);
        Config_print(" L2 distance min size:%d", c->min_l2_pref_dist + 1);
        Config_print(" L2 distance max size:%d", c->max_l2_pref_dist + 1);
    }
    Config_print("State machine:");
    Config_print("         |  L1 Prefetch |  L2 Prefetch |Next");
    Config_print("   State |distance|count|distance|count|state");
    Config_print("==================================================");
    // State 0 is the invalid state and has no row, so the listing starts at 1.
    for (uint32_t s = 1; s < PE_STATES; s++) {
        const PEStateRow &r = c->rows[s];
        // Skips states this base doesn't use; for AKRP that leaves 1, 5, 6, 7 and 13.
        if (!r.next) continue;
        // The 1 is added back under the same count test the fix used to take it off. The L1 count
        // is printed in L1 lines, after scaling.
        Config_print(" %s    %d      %d     %2d      %2d   %s", ID2Name(prqStateName, (int32_t)s),
                     r.l1_start + (r.l1_count ? 1 : 0), r.l1_count, r.l2_start + (r.l2_count ? 1 : 0),
                     r.l2_count, ID2Name(prqStateName, r.next));
    }
}
