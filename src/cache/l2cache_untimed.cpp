// The L2's untimed side: line-state changes and invalidation, the effective-address alias rule,
// back-door inserts and preloads, and the warm-up paths (loads, stores, reloads, castouts and
// snoops that take no time, move no data and leave the bus alone).
#include <cstring>

#include "cache/cache_basic.h"
#include "cache/cache_bus.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_top.h"
#include "cache/cache_trans.h"
#include "cache/coherence.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "cache/l3cache.h"
#include "cache/l4cache.h"
#include "cache/shared/cmiss_classifier.h"
#include "fabric/bus_requests.h"
#include "isa/hooks/cache_entries.h"
#include "runtime/message.h"

// Changes L2 lines directly, with no timing, for warm-up traffic and for callers that force a
// line's state. A warm-up load or store looks the line up in its slice, settles an
// effective-address alias, and on a miss goes through L2Cache_nodelay_reload, which frees a way,
// asks the L3, then the L4, then the system, and installs the resulting state. Lost lines pass
// through L2Cache_invalidate, which also drops reservations and L1 copies. cache_nodelay_hit_type
// is a shared result: loads, stores and reloads write it, but cache cleans and failed conditional
// stores leave the previous value there.
uint8_t cache_nodelay_hit_type;

namespace
{

L2Cache *l2_units(uint32_t *count)
{
    *count = cacheGlobalConfig.num_l2s;
    return static_cast<L2Cache *>(cacheArrays[CACHE_ARRAY_L2S]);
}

CacheCore *slice_array(L2Cache *l2, uint64_t pa)
{
    return l2->slices[L2Cache_pa2slice(l2->config, pa)].array;
}

// The mask needs a power-of-two line size: with 128-byte lines, 0x12F4 becomes 0x1280.
uint64_t line_of(const L2Cache *l2, uint64_t address)
{
    return address & ~(uint64_t)(l2->line_size - 1);
}

// Matches by equality, so the argument must be a line-aligned physical address. It ends the
// reservations of all the L2's threads on the line, including that of the thread doing the store.
void clear_reservations(L2Cache *l2, uint64_t line)
{
    for (uint32_t i = 0; i < l2->num_reservations; i++)
        if (l2->reservations[i].valid && l2->reservations[i].line == line) l2->reservations[i].valid = 0;
}

// The L3 that takes this L2's lines for pa: its own, else the chip's L3 selected by the address.
L3Cache *l3_for(L2Cache *l2, uint64_t pa)
{
    if (l2->l3) return l2->l3;
    auto *l3s = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    if (!l3s || !g.num_l3s || !l2->config->has_L3) return nullptr;
    const CacheConfig *cc = l2->config->cache_config;
    // Four L3s on two chips give 2 per chip. A zero chip count, or fewer L3s than chips, falls
    // back to 1, so the modulo below has a nonzero divisor.
    uint32_t per_chip = g.num_l3s / (g.num_chips ? g.num_chips : 1);
    if (!per_chip) per_chip = 1;
    uint32_t select = cc ? (uint32_t)(pa >> cc->l3_line_shift) & cc->l3s_per_chip_mask : 0;
    // Chip 1 with 2 L3s per chip and select 3 gives 1 * 2 + 3 % 2 = 3. An index past the last L3
    // returns null, which callers treat as having no L3.
    uint32_t index = l2->chip * per_chip + (select % per_chip);
    return index < g.num_l3s ? l3s + index : nullptr;
}

// The replacement side of a requester: its core's index x 2, plus 1 for instructions.
uint32_t side_of(const CachesTop *top, int instruction)
{
    return (uint32_t)top->l2_core * 2 + (instruction ? 1 : 0);
}

// Relies on the order of the state constants: those from CSTATE_M upward count as owned for
// writing, so a store needs no request to the other caches.
bool writable(uint8_t state)
{
    return state >= CSTATE_M;
}

} // namespace

// Rebuilds the address from the tag alone, adding no set index. Reservations are compared with
// this value, so the tag must keep the address bits above the line offset.
uint64_t L2Cache_line_pa(const L2Cache *l2, const CacheLine *line)
{
    return line->tag << l2->config->core.tag_shift;
}

// Fills one entry per L2 and returns how many it wrote, at most max. An L2 without the tag reports
// 0, and the result is 0 when there are no L2s.
uint32_t L2Cache_line_states(uint64_t addr, uint8_t *states, uint32_t max)
{
    uint32_t count = 0;
    L2Cache *l2s = l2_units(&count);
    if (!l2s) return 0;
    for (uint32_t k = 0; k < count && k < max; k++) {
        CacheLine *line = Cache_search_tag(slice_array(l2s + k, addr), addr, addr);
        states[k] = line ? line->state : 0;
    }
    return count < max ? count : max;
}

// Keeps the tag, from which the address is computed after the state has changed. The L1s are
// searched only when L2LINE_IN_L1 is set, so a path that lets an L1 take the line must set that
// flag first.
void L2Cache_invalidate(L2Cache *l2, CacheLine *line, int book)
{
    line->state = CSTATE_I;
    uint64_t pa = L2Cache_line_pa(l2, line);
    clear_reservations(l2, pa);
    if (!(line->busy & L2LINE_IN_L1)) return;
    for (uint32_t m = 0; m < l2->num_cores; m++)
        if (l2->l1caches[m] && l2->l1caches[m]->array)
            L1Cache_invalidate_by_L2(l2->l1caches[m], line->line_ea, pa, book);
}

void L2Cache_set_line_state(L2Cache *l2, CacheLine *line, uint8_t state)
{
    // Counted before the state changes, as the old state is the row. The bounds test keeps unusual
    // state values from indexing outside the matrix.
    if (line->state < CSTATE_COUNT && state < CSTATE_COUNT) l2->stats.transitions[line->state][state]++;
    if (state >= CSTATE_Ig) {
        line->state = state;
        return;
    }
    l2->stats.snoop_invals++;
    L2Cache_invalidate(l2, line, 0);
    // L2Cache_invalidate leaves CSTATE_I, so the exact state asked for is written again
    // afterwards.
    line->state = state;
}

// The L2 remembers one effective address per line and uses it to find the L1 copies. When the line
// is reached through another, copies under the old address are dropped first; replacing line_ea
// before the loop would leave them unreachable.
void L2Cache_unmatched_ea(L2Cache *l2, CacheLine *line, uint64_t ea)
{
    l2->stats.unmatched_eas++;
    uint64_t pa = L2Cache_line_pa(l2, line);
    for (uint32_t m = 0; m < l2->num_cores; m++)
        if (l2->l1caches[m] && l2->l1caches[m]->array)
            L1Cache_invalidate_by_L2(l2->l1caches[m], line->line_ea, pa, 0);
    line->line_ea = line_of(l2, ea);
}

// Reuses a way that already holds the line, else takes a victim and overwrites it without a
// castout. The effective address is taken to equal the physical one. Returns null when no way can
// be taken.
CacheLine *L2Cache_backdoor_insert(L2Cache *l2, uint64_t pa, uint8_t state, int lru)
{
    CacheCore *array = slice_array(l2, pa);
    CacheLine *line = Cache_search_data(array, pa, pa);
    if (!line) line = Cache_find_victim(array, pa, 0);
    if (!line) return nullptr;
    line->busy |= L2LINE_IN_L1;
    line->tag = pa >> array->config->tag_shift;
    line->state = state;
    line->line_ea = line_of(l2, pa);
    Cache_mark_used_or_victim(array, line, 0, lru);
    return line;
}

void L2Cache_preload(CachesTop *top, uint64_t ea, uint64_t pa, int for_store)
{
    L2Cache *l2 = top->l2;
    L2CSlice *slice = l2->slices + L2Cache_pa2slice(l2->config, pa);
    CacheLine *line = Cache_search_data(slice->array, pa, pa);
    // A store to a line held without write permission passes that line on, so the reload claims
    // ownership in place instead of choosing a victim.
    if (!line || (for_store && !writable(line->state)))
        line = L2Cache_nodelay_reload(l2, slice, line_of(l2, ea), line_of(l2, pa), line,
                                      for_store ? CACHE_OP_STORE : CACHE_OP_LOAD, 0);
    if (line) Cache_mark_used_or_victim(slice->array, line, side_of(top, 0), 0);
}

// Returns 1 on an L2 hit and 0 when a reload was needed, whichever level then supplied the line.
int L2Cache_nodelay_load(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t, uint32_t op, int reservation,
                         int instruction)
{
    L2Cache *l2 = top->l2;
    L2CSlice *slice = l2->slices + L2Cache_pa2slice(l2->config, pa);
    CacheCore *array = slice->array;
    uint32_t side = side_of(top, instruction);
    uint64_t line_ea = line_of(l2, ea), line_pa = line_of(l2, pa);
    CacheLine *line = Cache_search_tag(array, pa, pa);
    if (line && line->state >= CSTATE_S && line->line_ea != line_ea) L2Cache_unmatched_ea(l2, line, ea);
    // DCBTST prepares for a store, so a merely shared line counts as a miss for it and is upgraded
    // by the reload.
    int hit = line && line->state >= CSTATE_S && (op != CACHE_OP_DCBTST || writable(line->state));
    if (hit) {
        cache_nodelay_hit_type = HIT_L2;
        Cache_mark_used_or_victim(array, line, side, 0);
    } else {
        line = L2Cache_nodelay_reload(l2, slice, line_ea, line_pa, line, op, reservation);
        if (line) Cache_mark_installed(array, line, 0, side);
    }
    if (line && !instruction) line->busy |= L2LINE_IN_L1;
    // The line address is stored, not the exact one, so a later store anywhere in the line cancels
    // the reservation.
    if (reservation && top->l2_thread < l2->num_reservations) {
        l2->reservations[top->l2_thread].valid = 1;
        l2->reservations[top->l2_thread].line = line_pa;
    }
    return hit;
}

// Returns -1 when a conditional store fails and 1 otherwise, even when no way could be found for
// the line.
int L2Cache_nodelay_store(CachesTop *top, uint64_t ea, uint64_t pa, uint32_t, uint32_t op, int conditional)
{
    L2Cache *l2 = top->l2;
    if (op == CACHE_OP_DCBST || op == CACHE_OP_DCBF) {
        System_nodelay_clean(l2, pa, op == CACHE_OP_DCBST ? BREQ_CLEAN : BREQ_FLUSH);
        return 1;
    }
    L2CSlice *slice = l2->slices + L2Cache_pa2slice(l2->config, pa);
    CacheCore *array = slice->array;
    uint32_t side = side_of(top, 0);
    uint64_t line_ea = line_of(l2, ea), line_pa = line_of(l2, pa);
    CacheLine *line = Cache_search_tag(array, pa, pa);
    if (line && line->state >= CSTATE_S && line->line_ea != line_ea) L2Cache_unmatched_ea(l2, line, ea);
    if (conditional) {
        CacheReservation *own =
            top->l2_thread < l2->num_reservations ? l2->reservations + top->l2_thread : nullptr;
        bool reserved = own && own->valid && own->line == line_pa;
        // A conditional store needs both a readable line and this thread's own reservation on it.
        // Failure ends that thread's reservation but leaves the others and the line alone.
        if (!line || line->state < CSTATE_S || !reserved) {
            if (own) own->valid = 0;
            return -1;
        }
    }
    if (line && writable(line->state)) {
        cache_nodelay_hit_type = HIT_L2;
        Cache_mark_used_or_victim(array, line, side, 0);
    } else {
        // A leftover tag without data is passed as null, so the reload requests the whole line
        // (BREQ_RWITM) and not just ownership (BREQ_DCLAIM).
        line = L2Cache_nodelay_reload(l2, slice, line_ea, line_pa,
                                      line && line->state >= CSTATE_S ? line : nullptr, op, 0);
        if (!line) return 1;
        Cache_mark_installed(array, line, 0, side);
    }
    if (line->state != CSTATE_Mu) line->state = CSTATE_M;
    clear_reservations(l2, line_pa);
    if (l2->num_cores >= 2) {
        for (uint32_t m = 0; m < l2->num_cores; m++) {
            L1Cache *l1 = l2->l1caches[m];
            if (m == top->l2_core || !l1 || !l1->array) continue;
            // A plain store makes the other cores drop just the L1 line at its address; other
            // operations drop the L1 copies of the whole L2 line.
            if (op == CACHE_OP_STORE)
                L1Cache_invalidate_one_line(l1, ea, pa);
            else
                L1Cache_invalidate_by_L2(l1, line_ea, line_pa, 0);
        }
    }
    return 1;
}

CacheLine *L2Cache_nodelay_reload(L2Cache *l2, L2CSlice *slice, uint64_t ea, uint64_t pa, CacheLine *present,
                                  uint32_t op, int reservation)
{
    CacheCore *array = slice->array;
    uint32_t breq;
    switch (op) {
    case CACHE_OP_LOAD:
        breq = reservation ? BREQ_READA : BREQ_READ;
        break;
    case CACHE_OP_STORE:
    case CACHE_OP_DCBTST:
        breq = present ? BREQ_DCLAIM : BREQ_RWITM;
        break;
    case CACHE_OP_DCBZ:
        breq = l2->dcbz_breq;
        break;
    default:
        breq = BREQ_READ;
        break;
    }
    CacheLine *line = present;
    if (!line) {
        // A stale tag of the line (In, Ig) is reused rather than left beside a new copy.
        line = Cache_search_tag(array, pa, pa);
        if (!line) line = Cache_find_victim(array, pa, 0);
        if (!line) return nullptr;
        // The victim leaves as the timed castout machine lets it: the castout policy decides
        // (dirty lines always, clean ones by "co_policy"), and the L3 takes it unless it carries
        // no data, awaits a prefetch or lies in a no-reuse area (those go on the bus). The
        // warm-up counts no castout statistics.
        if (L2Cache_castout_wanted(l2, line) && line->state != CSTATE_Ig && !line->prefetched &&
            !Cache_search_memory_areas(noReuseMemoryAreas, line->line_ea))
            L2Cache_nodelay_co(l2, array, line);
        // Must follow the castout, which reads the victim's state and tag.
        if (line->state != CSTATE_I) L2Cache_invalidate(l2, line, 0);
    }
    uint32_t state = 0;
    int response = RESP_L3ACK;
    if (L3Cache *l3 = l3_for(l2, pa)) {
        state = L3Cache_nodelay_vc_load(l3, pa, breq);
        // State 0 means the level did not have the line. A line supplied by the L4 is still
        // reported as HIT_L3.
        if (state == 0) state = L4Cache_nodelay_vc_load(l3, pa, breq);
    }
    cache_nodelay_hit_type = HIT_L3;
    if (state == 0) {
        response = System_nodelay_load(l2, pa, breq);
        cache_nodelay_hit_type =
            response >= RESP_FIRST_HOLDER && response < RESP_INVALID ? HIT_L21 : HIT_LMEM;
        int column = response - COH_CRESP_FIRST;
        // The response picks a column counted from COH_CRESP_FIRST. A request or response outside
        // the table yields state 0, which the check below turns into a panic.
        state = breq < COH_CRESP_ROWS && column >= 0 && column < (int)COH_CRESP_COLUMNS
                    ? l2cGResp2State[breq][column].state
                    : 0;
    }
    if (state <= CSTATE_Ig)
        sim_panic("L2Cache_nodelay_reload: invalid resp %s for 0x%016lX(%s)", ID2Name(respName, response),
                  (unsigned long)pa, ID2Name(breqName, (int32_t)breq));
    line->busy |= L2LINE_IN_L1;
    line->line_ea = ea;
    line->state = (uint8_t)state;
    line->tag = pa >> array->config->tag_shift;
    return line;
}

// Without an L3 nothing takes the line, and the warm-up simply forgets it.
void L2Cache_nodelay_co(L2Cache *l2, CacheCore *, CacheLine *line)
{
    uint64_t pa = L2Cache_line_pa(l2, line);
    if (L3Cache *l3 = l3_for(l2, pa)) L3Cache_nodelay_take_co(l3, pa, line->state);
}

int L2Cache_nodelay_snoop(L2Cache *l2, uint64_t pa, uint32_t breq)
{
    CacheLine *line = Cache_search_tag(slice_array(l2, pa), pa, pa);
    if (!line || line->state < CSTATE_Ig || breq >= COH_SNOOP_ROWS) return RESP_NULL;
    const CoherenceCell &cell = l2cInDomainSnpTable[breq][line->state];
    // A next state below CSTATE_S ends as CSTATE_I, whatever the table cell says, because the
    // invalidation also has to reach the L1s and reservations.
    if (cell.state < CSTATE_S)
        L2Cache_invalidate(l2, line, 0);
    else
        line->state = cell.state;
    // Uses the order of the response codes: those up to RESP_RTY_OTHER are reported as RESP_NULL,
    // so the requester sees just the answers above it.
    return cell.resp > RESP_RTY_OTHER ? (int)cell.resp : (int)RESP_NULL;
}
