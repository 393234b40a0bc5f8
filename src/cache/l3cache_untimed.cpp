// The L3's untimed side: the slice of an address, the warm-up reload, castout and snoop, and the
// preload command.
#include "cache/cache_basic.h"
#include "cache/cache_nodelay.h"
#include "cache/coherence.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "cache/l4cache.h"
#include "cache/shared/cmiss_classifier.h"
#include "fabric/bus_requests.h"
#include "runtime/message.h"

namespace
{

// Answers L2 reads, castouts and bus snoops against the L3 directory at once, each by looking up a
// cell in a coherence table that gives the new state and the reply. An address picks a slice, the
// slice's array gives the way, and the sector index steps from the way's first CacheLine to the
// record of the wanted sector. A sector counts as present when its bit in the first record's
// valid_sectors is set, so lookups test that bit before they trust a state. Castouts fill the
// array, reads and snoops change or drop what is there, and the preload command goes through the
// castout path.
uint32_t sector_index(const CacheCoreConfig *c, uint64_t pa)
{
    return c->sectors > 1 ? (uint32_t)(pa >> c->sector_shift) & (c->sectors - 1u) : 0;
}

CacheCore *slice_array(L3Cache *l3, uint64_t pa)
{
    return l3->slices[L3Cache_pa2slice(l3->config, pa)].array;
}

// Clears one bit and leaves the line's other sectors in place: index 2 masks with 0xFB. The tag
// stays, so a tag match alone does not prove that the sector is there.
void drop_sector(CacheLine *first, CacheLine *sector, uint32_t index)
{
    sector->state = CSTATE_I;
    first->valid_sectors &= (uint8_t) ~(1u << index);
}

} // namespace

uint32_t L3Cache_pa2slice(const L3CConfig *c, uint64_t pa)
{
    // A slice_mask of 255 marks hashed selection and is not used as a mask. Otherwise the slice is
    // a plain bit field: with shift 7 and mask 3, address 0x180 gives slice 3.
    if (c->slice_mask == 255) return Cache_pa2slice_idx(pa, c->core.line_shift, c->hash_base);
    return (uint32_t)(pa >> c->slice_shift) & c->slice_mask;
}

// The returned sector may be invalid; callers take the way through first because the valid bits
// are kept there. Both are null on a miss.
CacheLine *L3Cache_sector_of(L3Cache *l3, uint64_t pa, CacheLine **first)
{
    CacheCore *array = slice_array(l3, pa);
    CacheLine *way = Cache_sector_search(array, pa);
    if (first) *first = way;
    return way ? way + sector_index(array->config, pa) : nullptr;
}

uint32_t L3Cache_nodelay_vc_load(L3Cache *l3, uint64_t pa, uint32_t breq)
{
    CacheLine *first = nullptr;
    CacheLine *sector = L3Cache_sector_of(l3, pa, &first);
    uint32_t index = sector_index(l3->config ? &l3->config->core : nullptr, pa);
    if (!sector || !(first->valid_sectors & (1u << index)) || breq >= COH_L3READ_ROWS) return 0;
    // Keep the old state, since the update below overwrites it and the last test needs it.
    uint8_t state = sector->state;
    const L3ReadCell &cell = l3cL2Read2State[breq][state];
    if (cell.l3_state < CSTATE_Ig)
        drop_sector(first, sector, index);
    else
        sector->state = cell.l3_state;
    if (breq >= BREQ_RWITM && state >= CSTATE_S && state <= CSTATE_T) return 0;
    return cell.l2_state;
}

int L3Cache_nodelay_take_co(L3Cache *l3, uint64_t pa, uint32_t co_state)
{
    CacheCore *array = slice_array(l3, pa);
    const CacheCoreConfig *c = array->config;
    uint32_t index = sector_index(c, pa);
    CacheLine *first = Cache_sector_search(array, pa);
    // A missing way or a clear valid bit is looked up as state I, whatever the record still holds.
    uint8_t state = first && (first->valid_sectors & (1u << index)) ? first[index].state : (uint8_t)CSTATE_I;
    if (co_state >= CSTATE_COUNT) return RESP_NULL;
    const CoherenceCell &cell = l3cCastoutSnpTable[co_state][state];
    if (cell.action != COH_TAKE) return cell.resp;
    if (!first) {
        int hit = 0;
        first = Cache_sector_find_victim(array, pa, &hit);
        if (!first) return cell.resp;
        if (!hit) {
            // The victim's sectors leave as the timed castout machine lets them: dirty ones, and
            // clean ones under "co_policy" "all", go to the L4 (on the bus or the L3's own).
            uint64_t victim = first->tag << c->tag_shift;
            // Each sector's address is rebuilt from the victim's tag, so this must run before the
            // new tag is stored.
            for (uint32_t s = 0; s < c->sectors; s++) {
                uint8_t state = first[s].state;
                if ((first->valid_sectors & (1u << s)) && state > CSTATE_Ig &&
                    (L3Cache_dirty(state) || l3->config->co_policy == 1))
                    L4Cache_nodelay_take_co(l3, victim + (uint64_t)l3->sector_size * s, state);
                first[s].state = CSTATE_I;
            }
            first->valid_sectors = 0;
        }
    }
    // FIFO falls through both branches, so a castout does not renew the line's age.
    if (c->replacement == CACHE_REP_PERFECT_LRU)
        first->stamp = ++array->use_clock;
    else if (c->replacement != CACHE_REP_FIFO)
        CacheSet_mark_MRU(&array->sets[first->set], c, first->way, 0);
    CMissClassifier_touch(array->classifier, pa & ~(uint64_t)(c->line_size - 1), 0);
    uint64_t tag = pa >> c->tag_shift;
    first->tag = tag;
    first[index].tag = tag;
    first[index].state = cell.state;
    first->valid_sectors |= (uint8_t)(1u << index);
    return cell.resp;
}

int L3Cache_nodelay_snoop(L3Cache *l3, uint64_t pa, uint32_t breq)
{
    const L3CConfig *c = l3->config;
    if (c->shared != 0 && l3->l3s_per_chip > 1 && c->cache_config) {
        // Among shared L3s just the unit that the address selects may answer; the others reply
        // null without a lookup.
        uint32_t select =
            (uint32_t)(pa >> c->cache_config->l3_line_shift) & c->cache_config->l3s_per_chip_mask;
        if (select != l3->index_in_chip) return RESP_NULL;
    }
    CacheLine *first = nullptr;
    CacheLine *sector = L3Cache_sector_of(l3, pa, &first);
    uint32_t index = sector_index(&c->core, pa);
    if (!sector || !(first->valid_sectors & (1u << index)) || breq >= COH_SNOOP_ROWS) return RESP_NULL;
    const CoherenceCell &cell = l3cInDomainSnpTable[breq][sector->state];
    if (cell.state < CSTATE_Ig)
        drop_sector(first, sector, index);
    else
        sector->state = cell.state;
    return cell.resp;
}

int L3Cache_preload(L2Cache *group, uint64_t, uint64_t pa, int exclusive)
{
    L3Cache *l3 = group ? group->l3 : nullptr;
    if (!l3) {
        sim_warning(1, "Don't know preload which L3 cache.");
        return 0;
    }
    // The flush comes first, so that it cannot act on the sector installed by the next step.
    Cache_nodelay_flush_a_range(group->machine, pa, 1);
    return L3Cache_nodelay_take_co(l3, pa, exclusive ? CSTATE_Me : CSTATE_S);
}
