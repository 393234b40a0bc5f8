// The L2's castout histories at work: the write-back history (table 0) that predicts whether a
// clean castout is useful under bus pressure, the castout history used for snarfing (table 1),
// the bus retry monitor, the write-back-history victim choice, and the answer to another L2's
// castout offered for snarfing.
#include "cache/cache_basic.h"
#include "cache/cache_bus.h"
#include "cache/cache_q.h"
#include "cache/coherence.h"
#include "cache/l2cache.h"
#include "cache/l2cache_timed.h"
#include "cache/l3cache.h"
#include "fabric/bus.h"
#include "fabric/bus_requests.h"
#include "kernel/tsim.h"

namespace
{

constexpr uint32_t KIND_WBHT = 16; // kind 16 selects table 0
// L2Cache_update_retries uses both limits: more than 2000 retries, counted over a window that has
// run longer than 1000000 ticks, mark the bus as congested.
constexpr uint64_t RETRY_WINDOW = 1000000;
constexpr int32_t RETRY_LIMIT = 2000;

// Reuses of castout lines by their own L2 and by another, per bus agent.
uint64_t co_used_own[32];
uint64_t co_used_other[32];

// The shape is worked out from the configuration on each call. Zero sets means there are no
// tables, and callers test for that before they index anything.
struct Geometry {
    uint32_t ways = 0, sets = 0;
};

// An associativity of 0 counts as 1, and one above the entry count is cut down to it, so a
// non-empty table has at least one set: 1024 entries at 4 ways give 256 sets, 4 entries at 8 ways
// give one set of 4.
Geometry geometry(const L2Cache *l2)
{
    Geometry g;
    const L2CConfig *c = l2->config;
    if (!c || !c->co_cache_entries) return g;
    g.ways = c->co_cache_assoc ? c->co_cache_assoc : 1;
    if (g.ways > c->co_cache_entries) g.ways = c->co_cache_entries;
    g.sets = c->co_cache_entries / g.ways;
    return g;
}

L2CoCache *table_of(L2Cache *l2, uint32_t kind)
{
    return &l2->co_caches[kind == KIND_WBHT ? 0 : 1];
}

uint64_t line_number(const L2Cache *l2, uint64_t pa)
{
    return pa >> l2->config->core.line_shift;
}

// The way holding the line in its set, or -1; *first receives the set's first way.
int32_t find(const L2CoCache *t, const Geometry &g, uint64_t number, uint32_t *first)
{
    *first = (uint32_t)(number & (g.sets - 1)) * g.ways;
    for (uint32_t w = 0; w < g.ways; w++)
        if (t->tags[*first + w] == number) return (int32_t)w;
    return -1;
}

// Makes the way the most recently used of its set.
void touch(L2CoCache *t, const Geometry &g, uint32_t first, int32_t way)
{
    // The order lists way numbers, most recent first; a negative value is a slot not filled yet.
    int16_t *order = t->recency + first;
    uint32_t at = g.ways - 1;
    for (uint32_t i = 0; i < g.ways; i++)
        if (order[i] == way || order[i] < 0) {
            at = i;
            break;
        }
    // Touching way 1 in {2, 0, -1, -1} stops at index 2 and gives {1, 2, 0, -1}. A way that is not
    // listed in a full order pushes out the last slot.
    for (uint32_t i = at; i > 0; i--)
        order[i] = order[i - 1];
    order[0] = (int16_t)way;
}

// The table of the kind and the way holding the line (-1 when absent or without tables).
int32_t lookup(L2Cache *l2, uint64_t pa, uint32_t kind, L2CoCache **table, uint32_t *first)
{
    Geometry g = geometry(l2);
    *table = table_of(l2, kind);
    // This exit leaves *first as the caller set it, which is why the callers start it at 0.
    if (!g.sets || !(*table)->tags) return -1;
    return find(*table, g, line_number(l2, pa), first);
}

bool snarf_marked(uint8_t line_flags)
{
    return (line_flags & (L2LINE_CO_SNOOPED | L2LINE_CO_LOCAL)) != 0;
}

} // namespace

// Returns 1 when the line was already in the table, and 0 when it was entered now or there are no
// tables.
int L2Cache_co_cache_insert(L2Cache *l2, uint64_t pa, uint32_t kind)
{
    Geometry g = geometry(l2);
    L2CoCache *t = table_of(l2, kind);
    if (!g.sets || !t->tags) return 0;
    uint64_t number = line_number(l2, pa);
    uint32_t first;
    int32_t way = find(t, g, number, &first);
    if (way >= 0) {
        // Table 0 counts repeated castouts, while a known line in table 1 starts again from 0. A
        // second insertion of kind 16 lifts a count from 1 to 2, which is where L2Cache_do_castout
        // begins to predict a useless castout.
        if (kind == 1)
            t->counts[first + way] = 0;
        else if (kind == KIND_WBHT)
            t->counts[first + way]++;
        touch(t, g, first, way);
        return 1;
    }
    t->insertions++;
    // A tag of ~0 marks a free way, as L2Cache_co_cache_remove leaves it. Free ways go first,
    // whatever their place in the recency order, so that no live entry is lost while there is
    // room.
    for (uint32_t w = 0; w < g.ways && way < 0; w++)
        if (t->tags[first + w] == ~0ull) way = (int32_t)w;
    if (way < 0) {
        // The set's last way in recency order goes.
        int16_t last = t->recency[first + g.ways - 1];
        // A set whose order is not filled to the end has a negative last slot, and then the
        // highest way is taken.
        way = last >= 0 ? last : (int32_t)g.ways - 1;
        t->replacements++;
    }
    t->tags[first + way] = number;
    t->counts[first + way] = 1;
    touch(t, g, first, way);
    return 0;
}

// Returns the count, -1 for an absent line and -2 without tables, so a negative result means no
// history. A hit also renews the entry's recency, so asking is not free of effect on later
// replacements.
int32_t L2Cache_co_cache_search(L2Cache *l2, uint64_t pa, uint32_t kind)
{
    Geometry g = geometry(l2);
    L2CoCache *t = table_of(l2, kind);
    if (!g.sets || !t->tags) return -2;
    uint32_t first;
    int32_t way = find(t, g, line_number(l2, pa), &first);
    if (way < 0) {
        t->misses++;
        return -1;
    }
    t->hits++;
    touch(t, g, first, way);
    return (int32_t)t->counts[first + way];
}

// Works on table 1, where the count raised here is what L2Cache_snarf_offer later compares with
// its threshold. An unknown line is left unknown and gives 0.
int L2Cache_co_cache_used(L2Cache *l2, uint64_t pa, int own)
{
    Geometry g = geometry(l2);
    L2CoCache *t = &l2->co_caches[1];
    if (!g.sets || !t->tags) return 0;
    uint32_t first;
    int32_t way = find(t, g, line_number(l2, pa), &first);
    if (way < 0) return 0;
    touch(t, g, first, way);
    t->counts[first + way]++;
    // The mask keeps the index within the 32 counters, so agents 1 and 33 would share one.
    uint32_t agent = l2->bus_side.agent & 31;
    (own ? co_used_own : co_used_other)[agent]++;
    return 1;
}

int L2Cache_co_cache_remove(L2Cache *l2, uint64_t pa, uint32_t kind)
{
    L2CoCache *t;
    uint32_t first = 0;
    int32_t way = lookup(l2, pa, kind, &t, &first);
    if (way < 0) return 0;
    // The recency order may still name this way; that does no harm, since insertion looks for free
    // tags before it reads the order.
    t->tags[first + way] = ~0ull;
    t->counts[first + way] = 0;
    t->removals++;
    return 1;
}

// An entry goes when it is reduced at 0, not when it reaches 0: a count of 1 takes two calls, the
// first to 0 and the second to free the way.
int L2Cache_co_cache_reduce(L2Cache *l2, uint64_t pa, uint32_t kind)
{
    L2CoCache *t;
    uint32_t first = 0;
    int32_t way = lookup(l2, pa, kind, &t, &first);
    if (way < 0) return 0;
    if (t->counts[first + way] == 0) {
        t->tags[first + way] = ~0ull;
        t->removals++;
    } else {
        t->counts[first + way]--;
    }
    return 1;
}

void L2Cache_update_retries(L2Cache *l2)
{
    L2CoCache *t = &l2->co_caches[0];
    if (!t->tags) return;
    t->retries++;
    uint64_t now = tsim_now();
    // The window is judged when a retry arrives, so bus_congested keeps its last value in between.
    // Exactly 2000 retries still count as an uncongested bus.
    if (now - t->window_start > RETRY_WINDOW) {
        l2->bus_congested = t->retries > RETRY_LIMIT ? 1 : 0;
        t->retries = 0;
        t->window_start = now;
    }
}

namespace
{

enum CastoutVerdict { CO_OUT, CO_IGNORED, CO_CLEAN_KEPT };

// The castout policy for a line that holds something (`predict`: the write-back history's
// prediction, -1 none, 0 useless, 1 cast out): dirty lines and a dataless Ig always leave; a clean
// one leaves under "co_policy" unless the history called it useless, and is ignored when it lies
// in a no-reuse area without a pending prefetch.
CastoutVerdict castout_verdict(L2Cache *l2, const CacheLine *line, int predict)
{
    uint8_t state = line->state;
    if (state == CSTATE_Ig || state == CSTATE_Tn || state == CSTATE_T || state == CSTATE_M ||
        state == CSTATE_Mu)
        return CO_OUT;
    const L2CConfig *c = l2->config;
    // Policy 1 admits the clean states that reach this point, policy 2 just Me. A prediction of -1
    // leaves the decision to the policy, as only 0 holds a line back below.
    bool policy = c->co_policy == 1 || (c->co_policy == 2 && state == CSTATE_Me);
    if (predict != 0 && policy)
        return line->prefetched || !L2Cache_bypass_vc(l2, line->line_ea) ? CO_OUT : CO_IGNORED;
    return CO_CLEAN_KEPT;
}

} // namespace

// The castout policy with the write-back history's prediction, counted in the statistics.
int L2Cache_do_castout(L2Cache *l2, CacheLine *line)
{
    uint8_t state = line->state;
    if (state <= CSTATE_In) return 0;
    const L2CConfig *c = l2->config;
    int predict = -1; // -1 no prediction, 0 skip, 1 cast out
    // The history is asked only under congestion; otherwise predict stays -1 and the policy alone
    // decides.
    if (c->use_wbht && l2->bus_congested) {
        L3Cache *l3 = l2->l3;
        uint64_t pa = L2Cache_line_pa(l2, line);
        if (l3) {
            L3CSlice *slice = &l3->slices[L3Cache_pa2slice(l3->config, pa)];
            CacheLine *copy = Cache_search_tag(slice->array, pa, pa);
            uint8_t l3_state = copy ? copy->state : 0;
            int32_t count = L2Cache_co_cache_search(l2, pa, KIND_WBHT);
            // Looks directly into the L3 array for the true answer: the castout is useless if the
            // L3 would respond RESP_NULL to this pair of states. Without an L3 copy its state
            // counts as 0.
            bool useless = l3cCastoutSnpTable[state][l3_state].resp == RESP_NULL;
            if (c->use_wbht_oracle) {
                predict = useless ? 0 : 1;
            } else {
                // The negative results of an unknown line fall under this test too, so lines with
                // no history are cast out; from a count of 2 on they are skipped.
                predict = count <= 1 ? 1 : 0;
                // The prediction is right when "cast out" meets a useful castout or "skip" meets a
                // useless one, that is, when the two flags differ.
                L2CoCache &t = l2->co_caches[0];
                ((predict == 1) != useless ? t.correct : t.wrong)++;
            }
        }
    }
    switch (castout_verdict(l2, line, predict)) {
    case CO_OUT:
        return 1;
    case CO_IGNORED:
        l2->stats.ignored_cos++;
        return 0;
    case CO_CLEAN_KEPT:
        break;
    }
    l2->stats.clean_not_co++;
    return 0;
}

// Asks the policy without the history and without touching statistics or recency, unlike
// L2Cache_do_castout.
int L2Cache_castout_wanted(L2Cache *l2, const CacheLine *line)
{
    return line->state > CSTATE_In && castout_verdict(l2, line, -1) == CO_OUT;
}

CacheLine *L2Cache_find_wbht_victim(CacheCore *array, uint64_t pa, L2Cache *l2)
{
    CacheSetWays ways = Cache_set_ways(array, pa);
    uint32_t assoc = array->config->assoc;
    auto busy = [](const CacheLine *l) { return (l->busy & (L2LINE_REFILL | L2LINE_QUEUED)) != 0; };
    for (uint32_t w = 0; w < assoc; w++)
        if (ways.peek(w).state <= CSTATE_In && !busy(&ways.peek(w))) return ways.take(w);
    if (assoc == 1) return busy(&ways.peek(0)) ? nullptr : ways.take(0);
    if (array->config->replacement != CACHE_REP_PERFECT_LRU) return nullptr;
    // Tries the last two ways for one that can go without a castout. The associativity is at least
    // 2 here, so the subtraction cannot wrap. Each question passes through L2Cache_do_castout and
    // so counts in its statistics.
    for (uint32_t k = 0; k < 2; k++) {
        uint32_t w = assoc - 1 - k;
        if (!busy(&ways.peek(w)) && !L2Cache_do_castout(l2, ways.take(w))) return ways.take(w);
    }
    // Both candidates were busy or need a castout, so the last way that is not busy goes. Null
    // means that all ways are busy and the miss must be retried.
    for (int32_t w = (int32_t)assoc - 1; w >= 0; w--)
        if (!busy(&ways.peek((uint32_t)w))) return ways.take((uint32_t)w);
    return nullptr;
}

uint32_t L2Cache_snoop_castout(L2Cache *l2, L2CSlice *slice, BusTrans *trans, CacheQEntry *rc,
                               CacheQEntry *co, CacheQEntry *snp, CacheQEntry *ci)
{
    const L2CConfig *c = l2->config;
    // 1-3. Own castouts, and lines in transition here.
    if (trans->bus == l2->bus && trans->agent == l2->bus_side.agent) return RESP_NULL;
    if (co || snp || ci) return (trans->flags & BTRANS_FROM_L2) ? RESP_NULL : RESP_RTY_OTHER;
    uint32_t agent_bit = 1u << (l2->bus_side.agent & 31);
    bool targets_me = (BusTrans_target_mask(trans) & agent_bit) != 0;
    if (rc) {
        if (rc->breq == BREQ_KILL) return RESP_REJECT;
        if (rc->breq != 32) {
            if (rc->resp != RESP_INVALID) return (trans->flags & BTRANS_FROM_L2) ? RESP_NULL : RESP_REJECT;
            if (targets_me) return RESP_REJECT;
        }
    }
    // 4. The copy here.
    uint8_t co_state = (uint8_t)((trans->flags >> 4) & 0xF);
    // The state comes from four bits of the flags and indexes a statistics array below, so values
    // outside the enumeration become M.
    if (co_state >= CSTATE_COUNT) co_state = CSTATE_M;
    CacheLine *line = Cache_search_tag(slice->array, trans->addr, trans->addr);
    uint8_t candidate = co_state;
    if (line) {
        if (line->busy & L2LINE_QUEUED) return RESP_RTY_OTHER;
        l2->stats.castouts_hitting_l3[co_state]++;
        if (c->squash_hit_co) {
            // When this L2 is the sole target, the copy here absorbs the castout by taking over
            // the higher of the two states.
            if (BusTrans_target_mask(trans) == agent_bit) {
                if (line->state < co_state) L2Cache_set_line_state(l2, line, co_state);
                return RESP_REJECT;
            }
            if (line->state >= co_state && c->snoop_castouts) return RESP_REJECT;
        }
        // An injected line must not lose rights, so the higher of the offered and the present
        // state goes on to L2Cache_prepare_inject.
        if (line->state > candidate) candidate = line->state;
    } else if (trans->flags & BTRANS_FROM_L3) {
        return RESP_NULL;
    }
    // 5. Snarfing.
    if (c->snarf_castouts && targets_me) {
        L2Cache_co_cache_insert(l2, trans->addr, 1);
        // A line already present needs no room; otherwise the set must have a victim fit for
        // snarfing before the castout is accepted.
        if (!line && !Cache_find_victim_for_snarf(slice->array, trans->addr, c->snarf_castout_options))
            return RESP_NULL;
        if (L2Cache_prepare_inject(slice, trans->addr, trans, candidate, line)) {
            l2->stats.snarf_acked++;
            return line ? (uint32_t)RESP_L2_Sl : (uint32_t)RESP_L2ACK;
        }
    }
    return RESP_NULL;
}

// The setting snarf_castouts is both switch and threshold. At 2, the first offer enters the line
// with count 1 and gives 0; one reuse through L2Cache_co_cache_used makes it 2, and the next offer
// gives 1.
int L2Cache_snarf_offer(L2Cache *l2, uint64_t pa, uint8_t line_flags)
{
    const L2CConfig *c = l2->config;
    if (!c->snarf_castouts) return 0;
    Geometry g = geometry(l2);
    if (!g.sets) return !snarf_marked(line_flags);
    uint32_t first;
    L2CoCache *t = &l2->co_caches[1];
    int32_t way = find(t, g, line_number(l2, pa), &first);
    if (way < 0) {
        L2Cache_co_cache_insert(l2, pa, 1);
        return 0;
    }
    return t->counts[first + way] >= c->snarf_castouts;
}
