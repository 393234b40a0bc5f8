// The core interface unit's configuration, construction and teardown.
#include "cache/ciu.h"

#include "cache/l2cache.h"
#include "kernel/counter.h"
#include "processor/config/config_getters.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/tables.h"
#include "runtime/utils.h"

namespace
{

// Turns the "ciu" properties into a configuration, then builds and frees the queues that work
// under it. CIU_config_init reads the values in cycles, CIU_config_fix checks them and scales them
// in place to simulator ticks, and CIU_init sizes the core-side and per-slice queues from the
// result. The scaling must run exactly once per configuration, before the delays are compared with
// tick times. CIU_cleanup releases what CIU_init allocated and leaves the configuration alone.
const char *const SECTION = "ciu";

// The cast keeps the low 16 bits without a range check, so a property of 65536 would be stored as
// 0.
uint16_t u16(PropertyList *list, int32_t unit, const char *key, uint64_t value)
{
    return (uint16_t)get_plist_int_wd(list, SECTION, unit, key, value);
}

uint32_t u32(PropertyList *list, int32_t unit, const char *key, uint64_t value)
{
    return (uint32_t)get_plist_int_wd(list, SECTION, unit, key, value);
}

uint8_t flag(PropertyList *list, int32_t unit, const char *key, int value)
{
    return (uint8_t)(get_plist_bit_wd(list, SECTION, unit, key, value) ? 1 : 0);
}

// Falls back to 1 for a missing domain or a zero rate, which keeps the result usable as a divisor
// in CIU_config_fix.
uint64_t ticks_per_cycle(const time_domain *domain)
{
    return domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
}

} // namespace

void CIU_config_init(CIUConfig **configs, PropertyList *list, int32_t unit)
{
    // A nonzero result means the unit's configuration has been dealt with, so nothing is allocated
    // or read below.
    if (copy_configuration_data_from_another_unit(reinterpret_cast<void **>(configs), list, SECTION, unit))
        return;
    // Zeroed because domain, l2_hit_latency and reload_beats have no property here; they must be
    // filled in before CIU_config_fix uses them.
    CIUConfig *c = QUARN_ZALLOC(1, CIUConfig);
    configs[unit] = c;
    c->unit = (uint16_t)unit;
    Initialize_FreqSpec(&c->frequency);
    get_plist_frequency_wd(list, SECTION, unit, "frequency", &c->frequency, "1/1");
    c->clq_idq_size = u16(list, unit, "clq_idq_size", 1);
    c->clq_ipq_size = u16(list, unit, "clq_ipq_size", 12);
    c->clq_ddq_size = u16(list, unit, "clq_ddq_size", 12);
    c->clq_dpq_size = u16(list, unit, "clq_dpq_size", 4);
    // With the default of 0, CIU_recv_translate sends translations through the data demand queue
    // instead of this one.
    c->clq_xlq_size = u16(list, unit, "clq_xlq_size", 0);
    c->slq_size = u16(list, unit, "slq_size", 9);
    c->ssq_size = u16(list, unit, "ssq_size", 6);
    c->stq_size = u16(list, unit, "stq_size", 8);
    c->stq_drain = u16(list, unit, "stq_drain", 2);
    c->stq_buf_size = u16(list, unit, "stq_buf_size", 64);
    // Narrowed a second time to 8 bits, so only values up to 255 survive. It bounds how many
    // further stores CIU_stq_got_pulled gathers into one pull; 0 turns that off.
    c->stq_coals = (uint8_t)u16(list, unit, "stq_coals", 0);
    c->pref_in_pair = (uint8_t)u16(list, unit, "pref_in_pair", 0);
    c->pref_rbus = (uint8_t)u16(list, unit, "pref_rbus", 0);
    c->stq_ooo = flag(list, unit, "stq_ooo", 0);
    c->pte_to_ddq = flag(list, unit, "pte_to_ddq", 0);
    c->d_over_i = flag(list, unit, "d_over_i", 0);
    c->two_levels = flag(list, unit, "two_levels", 1);
    c->mark_single_store = flag(list, unit, "mark_single_store", 1);
    c->one_if_a_thread = flag(list, unit, "one_if_a_thread", 0);
    c->inst_bus_width = u16(list, unit, "inst_bus_width", 32);
    c->data_bus_width = u16(list, unit, "data_bus_width", 32);
    c->pte_bus_width = u16(list, unit, "pte_bus_width", 32);
    c->one_cycle = u32(list, unit, "one_cycle", 1);
    c->clq_delay = u32(list, unit, "clq_delay", 2);
    c->slq_delay = u32(list, unit, "slq_delay", 2);
    c->ssq_delay = u32(list, unit, "ssq_delay", 2);
    c->stq_delay = u32(list, unit, "stq_delay", 2);
    c->st_min_delay = u32(list, unit, "st_min_delay", 0);
    // Read without the 32-bit helper because the field is 64 bits wide, which is also why it is
    // scaled apart from the list in CIU_config_fix.
    c->st_pri_delay = get_plist_int_wd(list, SECTION, unit, "st_pri_delay", 16);
    c->st_group_gap = u32(list, unit, "st_group_gap", 4);
    c->req_spacing = u32(list, unit, "req_spacing", 4);
    c->wr_spacing = u32(list, unit, "wr_spacing", 4);
    c->retry_delay = u32(list, unit, "retry_delay", 7);
    c->re_st_delay = u32(list, unit, "re_st_delay", 0);
    c->re_arb_delay = u32(list, unit, "re_arb_delay", 9);
}

void CIU_config_fix(cacheGlobalConfig_s *, CacheConfig *unit, CIUConfig *c)
{
    Check_power_of_2_int(c->inst_bus_width, "Inst reload bus width", 1);
    Check_power_of_2_int(c->data_bus_width, "Data reload bus width", 1);
    Check_power_of_2_int(c->pte_bus_width, "PTE reload bus width", 1);
    if (c->stq_buf_size > 128) sim_panic("Cache storeq entry size (%d) is larger than 128.", c->stq_buf_size);
    // A prefetch that finds an empty slice load queue of no entries would sit in no queue and
    // never return its prefetch-gate unit.
    if (c->two_levels && c->slq_size == 0)
        sim_panic("CIU slq_size (%d) must be at least 1 with two_levels.", c->slq_size);

    uint64_t ticks = ticks_per_cycle(c->domain);
    const L2CConfig *l2 = unit ? unit->l2 : nullptr;
    uint64_t l2_ticks = l2 ? ticks_per_cycle(l2->domain) : 1;
    // The latency is given in L2 cycles and converted through the clock ratio. With 4 ticks per L2
    // cycle and 2 per unit cycle, a latency of 10 becomes 10 * (4 / 2) * 2 = 40 ticks.
    c->l2_hit_latency = (uint32_t)(c->l2_hit_latency * (l2_ticks / ticks) * ticks);
    // A new 32-bit delay given in cycles has to be added to this list, or it would be compared
    // with tick times unscaled. At 2 ticks per cycle, a retry_delay of 7 becomes 14.
    uint32_t *cycles[] = {&c->one_cycle,    &c->clq_delay,    &c->slq_delay,   &c->ssq_delay,
                          &c->stq_delay,    &c->st_min_delay, &c->st_group_gap, &c->req_spacing,
                          &c->wr_spacing,   &c->retry_delay,  &c->re_st_delay, &c->re_arb_delay};
    for (uint32_t *value : cycles)
        *value = (uint32_t)(*value * ticks);
    c->st_pri_delay *= ticks;
    for (uint32_t &beats : c->reload_beats)
        beats = (uint32_t)(beats * ticks);
}

void CIU_init(CIU *ciu, CIUConfig *c, uint32_t num_slices, tsim_s *tsim)
{
    ciu->config = c;
    ciu->idq = Fifo_New(c->clq_idq_size);
    ciu->idq_counter = counter_new(tsim, "idq");
    ciu->ipq = Fifo_New(c->clq_ipq_size);
    ciu->ipq_counter = counter_new(tsim, "ipq");
    ciu->ddq = Fifo_New(c->clq_ddq_size);
    ciu->ddq_counter = counter_new(tsim, "ddq");
    ciu->dpq = Fifo_New(c->clq_dpq_size);
    ciu->dpq_counter = counter_new(tsim, "dpq");
    ciu->xlq = Fifo_New(c->clq_xlq_size);
    ciu->xlq_counter = counter_new(tsim, "xlq");
    // Zero lies in the past for both arrays, so each reload bus starts out free and unreserved.
    for (uint32_t k = 0; k < CIU_RBUS_KINDS; k++)
        ciu->pull_reservation[k] = ciu->bus_busy[k] = 0;
    ciu->num_slices = num_slices;
    // At least one element is allocated, so the pointer stays valid for 0 slices. The zeroed
    // records start with no L2 slice attached, no pull pacing and no parked stores; waking a slice
    // whose record is still null does nothing.
    ciu->slices = QUARN_ZALLOC(num_slices ? num_slices : 1, CIUSliceQ);
    for (uint32_t s = 0; s < num_slices; s++) {
        CIUSliceQ *q = ciu->slices + s;
        q->slq = Fifo_New(c->slq_size);
        q->ssq = Fifo_New(c->ssq_size);
        // Serves both store paths: senders wait on it for the slice store queue with two levels,
        // and for the core store queue with one.
        q->ssq_counter = counter_new(tsim, "ssq");
        CacheSTQ_init(&q->stq, c->stq_size);
    }
}

// The null checks let a unit that was zeroed but never initialised, or already cleaned up, pass
// through without freeing anything.
void CIU_cleanup(CIU *ciu)
{
    for (uint32_t s = 0; ciu->slices && s < ciu->num_slices; s++) {
        CIUSliceQ *q = ciu->slices + s;
        Fifo_Free(q->slq);
        Fifo_Free(q->ssq);
        counter_free(q->ssq_counter);
        CacheSTQ_cleanup(&q->stq);
    }
    if (ciu->slices) QUARN_FREE(ciu->slices);
    ciu->slices = nullptr;
    FifoQ *queues[] = {ciu->idq, ciu->ddq, ciu->ipq, ciu->dpq, ciu->xlq};
    for (FifoQ *q : queues)
        if (q) Fifo_Free(q);
    counter_s *counters[] = {ciu->idq_counter, ciu->ddq_counter, ciu->ipq_counter, ciu->dpq_counter,
                             ciu->xlq_counter};
    for (counter_s *counter : counters)
        if (counter) counter_free(counter);
    // Nulling these makes a second cleanup harmless, and CIU_alive_trans takes a null idq as a
    // unit holding no requests.
    ciu->idq = ciu->ddq = ciu->ipq = ciu->dpq = ciu->xlq = nullptr;
    ciu->idq_counter = ciu->ddq_counter = ciu->ipq_counter = ciu->dpq_counter = ciu->xlq_counter = nullptr;
}
