// The L4's untimed side for the warm-up paths: an L3 victim that the timed L3 would cast out is
// taken as the L4 takes a castout, and a read asks the L4 as its snoop would, with no time and no
// data (the L4 keeps its directory and replacement state warm as a timed run would).
#include "cache/cache_basic.h"
#include "cache/coherence.h"
#include "cache/l3cache.h"
#include "cache/l3cache_timed.h"
#include "cache/l4cache.h"
#include "fabric/bus_requests.h"

namespace
{

// The units that see a castout from an L3 of chip CHIP (OWN its L4), or a read (CHIP -1): in
// chiplet mode a castout goes to the L3's own L4 and every unit sees a read; on the bus the unit
// that owns the address, of the castout's chip unless the L4 is shared.
template <class F> void for_each_unit(uint64_t pa, int32_t chip, L4Cache *own, F f)
{
    const l4cGlobalConfig_s &g = l4cGlobalConfig;
    if (!l4cacheArray) return;
    if (g.in_chiplet && chip >= 0) {
        if (own) f(own);
        return;
    }
    for (uint32_t n = 0; n < g.count; n++) {
        L4Cache *l4 = l4cacheArray + n;
        if (!g.in_chiplet && l4->unit != L4Cache_owner_unit(pa)) continue;
        if (chip >= 0 && !g.shared && n / (g.l4s_per_chip ? g.l4s_per_chip : 1) != (uint32_t)chip) continue;
        f(l4);
    }
}

void take_co(L4Cache *l4, uint64_t pa, uint32_t co_state)
{
    pa &= ~(uint64_t)(l4->sector_size - 1);
    CacheCore *core = L4Cache_slice_of(l4, pa)->core;
    const CacheCoreConfig *c = core->config;
    uint32_t member = L4Cache_sector_of(l4, pa);
    CacheLine *line = Cache_sector_search(core, pa);
    uint8_t state = line && (line->valid_sectors & (1u << member)) ? line[member].state : (uint8_t)CSTATE_I;
    // The L3's own L4 installs the castout's state; on the bus the castout table decides.
    uint8_t next = l4cGlobalConfig.in_chiplet ? (uint8_t)co_state
                                              : l3cCastoutSnpTable[co_state][state < CSTATE_COUNT ? state : 0].state;
    if (next <= CSTATE_Ig) return;
    if (!line) {
        int hit = 0;
        line = Cache_sector_find_victim(core, pa, &hit);
        if (!line) return;
        if (!hit) {
            // The victim's dirty sectors would go to memory: untimed, nothing moves.
            for (uint32_t s = 0; s < c->sectors; s++)
                line[s].state = CSTATE_I;
            line->valid_sectors = 0;
        }
    }
    uint64_t tag = pa >> c->tag_shift;
    line->tag = tag;
    line[member].tag = tag;
    line[member].state = next;
    line->valid_sectors |= (uint8_t)(1u << member);
    Cache_mark_used(core, line);
}

int snoop(L4Cache *l4, uint64_t pa, uint32_t breq)
{
    CacheCore *core = L4Cache_slice_of(l4, pa)->core;
    uint32_t member = L4Cache_sector_of(l4, pa);
    CacheLine *line = Cache_sector_search(core, pa);
    if (!line || !(line->valid_sectors & (1u << member)) || breq >= COH_SNOOP_ROWS) return RESP_NULL;
    const CoherenceCell &cell = l3cInDomainSnpTable[breq][line[member].state];
    if (cell.state < CSTATE_Ig) {
        line[member].state = CSTATE_I;
        line->valid_sectors &= (uint8_t)~(1u << member);
    } else {
        line[member].state = cell.state;
    }
    return cell.resp;
}

} // namespace

void L4Cache_nodelay_take_co(L3Cache *l3, uint64_t pa, uint32_t co_state)
{
    if (co_state >= CSTATE_COUNT) return;
    for_each_unit(pa, l3 ? l3->chip : -1, l3 ? static_cast<L4Cache *>(l3->l4) : nullptr,
                  [&](L4Cache *l4) { take_co(l4, pa, co_state); });
}

uint32_t L4Cache_nodelay_vc_load(L3Cache *l3, uint64_t pa, uint32_t breq)
{
    auto *l4 = static_cast<L4Cache *>(l3 ? l3->l4 : nullptr);
    if (!l4 || !l4cGlobalConfig.in_chiplet || breq >= COH_L3READ_ROWS) return 0;
    pa &= ~(uint64_t)(l4->sector_size - 1);
    CacheCore *core = L4Cache_slice_of(l4, pa)->core;
    uint32_t member = L4Cache_sector_of(l4, pa);
    CacheLine *line = Cache_sector_search(core, pa);
    if (!line || !(line->valid_sectors & (1u << member)) || line[member].state <= CSTATE_Ig) return 0;
    uint8_t state = line[member].state;
    if (breq > BREQ_RWITM) {
        line[member].state = CSTATE_I;
        line->valid_sectors &= (uint8_t)~(1u << member);
    } else {
        uint8_t next = l3cL2Read2State[breq][state].l3_state;
        line[member].state = next;
        if (next < CSTATE_Ig) line->valid_sectors &= (uint8_t)~(1u << member);
        L3Cache_place(core, line, 1);
    }
    uint32_t row = breq <= BREQ_RWITM ? breq : (uint32_t)BREQ_RWITM;
    return l3cL2Read2State[row][state].l2_state;
}

int L4Cache_nodelay_snoop(uint64_t pa, uint32_t breq)
{
    int response = RESP_NULL;
    for_each_unit(pa, -1, nullptr, [&](L4Cache *l4) {
        int answer = snoop(l4, pa, breq);
        if (answer > response) response = answer;
    });
    return response;
}
