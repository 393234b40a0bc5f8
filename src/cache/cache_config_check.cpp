// Checks of the cache hierarchy's configuration as read.
#include "cache/cache_config_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/cache_config_rules.h"
#include "cache/ciu.h"
#include "cache/coherence.h"
#include "cache/dprefetch.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "cache/l4cache.h"
#include "cache/shared/edram.h"
#include "cache/shared/pe.h"
#include "processor/config/config_getters.h"
#include "processor/hooks/model_config_hooks.h"
#include "processor/records/generic_machine.h"
#include "runtime/utils.h"

namespace
{

// Holds the first refusal noted while the keys were being read, for Cache_config_refusal to report
// later. A zero first byte means none is held, which is how both the writer and the reader test
// it.
char read_refusal[512];

// The cast comes before the shift so that the megabytes turn into bytes in 64 bits; in 32 bits a
// budget of 4096 MB or more would lose its top bits.
constexpr uint64_t ARRAY_BUDGET = (uint64_t)CACHE_ARRAY_BUDGET_MB << 20;

// Zero is ruled out by its own test because 0 & (0 - 1) is 0 and would pass the mask test. For 12
// the mask gives 12 & 11 = 8, so 12 fails; for 16 it gives 16 & 15 = 0, so 16 passes.
bool power_of_2(uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// Returns 1 in every case, so a check can write the reason and report failure in one return
// statement. Text longer than the caller's buffer is cut by snprintf and still terminated. Texts
// without values are passed through "%s", so a percent sign in them is never read as a conversion.
template <typename... Values> int refuse(char *why, size_t size, const char *format, Values... values)
{
    snprintf(why, size, format, values...);
    return 1;
}

// Whether tree LRU has a tree for n ways: a power of two up to 16, or 3 times one up to 12.
bool tree_ways(uint32_t n)
{
    // The accepted counts are 1, 2, 4, 8, 16 and 3, 6, 12. Zero gets past the remainder test of
    // the second half but fails power_of_2(0), and 9 fails because 9 / 3 = 3.
    return (n >= 1 && n <= 16 && power_of_2(n)) || (n % 3 == 0 && n <= 12 && power_of_2(n / 3));
}

// The host bytes of one array: its line records, its sets and, holding data, its bytes.
uint64_t array_bytes(const CacheCoreConfig *c, bool data)
{
    // An array without size counts for nothing, and the zero tests also protect the divisions
    // below.
    if (c->size == 0 || c->assoc == 0 || c->line_size == 0) return 0;
    uint64_t lines = c->size / c->line_size;
    uint64_t sectors = c->sector_size ? c->line_size / c->sector_size : 1;
    // There is one CacheLine record per sector, 64 bytes per set, and the contents only when data
    // is kept. With 512 KB, 8 ways, 128-byte lines and 64-byte sectors that is 4096 lines, 8192
    // records, 512 sets taking 32768 bytes, and 524288 bytes of data. A sector larger than the
    // line divides to 0 and is counted as 1.
    return lines * (sectors ? sectors : 1) * sizeof(CacheLine) + lines / c->assoc * 64 + (data ? c->size : 0);
}

// The snoop delay must exceed the level's directory latency; text is the level's own refusal.
int check_snoop_delay(uint64_t snoop_delay, uint64_t dir_latency, const char *text, const char *section,
                      char *why, size_t size)
{
    // The comparison is strict: a delay equal to the latency is refused as well. Both values must
    // be in the same unit, so this has to run before either is converted from cycles to ticks.
    if (snoop_delay > dir_latency) return 0;
    return refuse(why, size, "%s (cache/max_snoop_delay %lu must exceed %s/dir_latency %lu)", text,
                  (unsigned long)snoop_delay, section, (unsigned long)dir_latency);
}

// Accepts a null configuration. The section goes into the text only, so one check serves the L2,
// the L3 and the L4.
int check_edram(const EDramConfig *e, const char *section, char *why, size_t size)
{
    if (!e) return 0;
    if (!power_of_2(e->banks_per_slice))
        return refuse(why, size,
                      "EDRAM banks/slice (%d) (0x%X) must be a power of 2. (%s/edram_banks_per_slice)",
                      (int)e->banks_per_slice, e->banks_per_slice, section);
    // Pairing each queue size with its key lets one loop test all three and name the one at fault;
    // the first zero in this order is the one reported.
    const struct {
        uint32_t value;
        const char *key;
    } queues[] = {{e->hi_rd_q_size, "edram_hi_rd_q_size"},
                  {e->lo_rd_q_size, "edram_lo_rd_q_size"},
                  {e->wr_q_size, "edram_wr_q_size"}};
    for (const auto &q : queues)
        if (q.value == 0)
            return refuse(why, size, "%s/%s 0: the eDRAM's queues need room for 1", section, q.key);
    return 0;
}

// Tests the distances first, then each of the num_dtables tables, then the stable, and stops at
// the first fault. A null configuration passes.
int check_gpe(const GPEConfig *g, const char *section, char *why, size_t size)
{
    if (!g) return 0;
    if (g->min_distance == 0)
        return refuse(why, size,
                      "GPE: minimum pref distance %d is too small (%s/pe_min_pref_dist: at least 1)",
                      (int)g->min_distance, section);
    if (g->max_distance == 0)
        return refuse(why, size,
                      "GPE: maximum pref distance %d is too large (%s/pe_max_pref_dist: at least 1)",
                      (int)g->max_distance, section);
    for (uint32_t i = 0; i < g->num_dtables; i++) {
        // Zero entries are refused here too, since power_of_2(0) is false.
        if (!power_of_2(g->dtables[i].entries))
            return refuse(why, size,
                          "GPE: number of dtable entries not a power of two (%s/pe_dtable%u_entries %u)",
                          section, i, g->dtables[i].entries);
        if (!power_of_2(g->dtables[i].associativity))
            return refuse(
                why, size,
                "GPE: number of dtable associativity not a power of two (%s/pe_dtable%u_associativity %u)",
                section, i, g->dtables[i].associativity);
    }
    if (!power_of_2(g->stable.entries))
        return refuse(why, size, "GPE: number of stable entries not a power of two (%s/pe_stable_entries %u)",
                      section, g->stable.entries);
    if (!power_of_2(g->stable.associativity))
        return refuse(
            why, size,
            "GPE: number of stable associativity not a power of two (%s/pe_stable_associativity %u)", section,
            g->stable.associativity);
    return 0;
}

int check_prefetch(const PEConfig *pe, char *why, size_t size)
{
    // The L2 distances stand before the L1 ones, so when both pairs are wrong the L2 pair is
    // reported. A maximum equal to its minimum is accepted.
    const struct {
        uint32_t max, min, high;
        const char *level;
    } distances[] = {{pe->max_l2_pref_dist, pe->min_l2_pref_dist, 64, "2"},
                     {pe->max_l1_pref_dist, pe->min_l1_pref_dist, 16, "1"}};
    for (const auto &d : distances)
        if (d.max < d.min)
            return refuse(
                why, size,
                "Max L%s pref dist (%d) is out of range [%d, %d] (cache/prefetch/max_l%s_pref_dist is below "
                "cache/prefetch/min_l%s_pref_dist)",
                d.level, (int)d.max, (int)d.min, (int)d.high, d.level, d.level);
    return 0;
}

// The slice count of a sliced level ("L2"): 3, or a power of 2.
int check_slices(uint32_t slices, const char *level, const char *section, char *why, size_t size)
{
    // Zero slices fail both tests and are refused, so a level that passes can be divided by its
    // slice count.
    if (slices == 3 || power_of_2(slices)) return 0;
    return refuse(why, size, "No clue how to handle %d-slice %s. (%s/num_slices: 3 or a power of 2)",
                  (int)slices, level, section);
}

// The size a level's unit was given, as the user typed it (null: its default).
const char *typed_size(PropertyList *list, const char *section, int32_t unit)
{
    // A null list gives null, and CacheCore_config_check then prints a size computed from the
    // array instead of the typed one.
    return list ? get_plist_string(list, section, unit, "size") : nullptr;
}

int check_l2(const cacheGlobalConfig_s &g, PropertyList *list, const L2CConfig *c, char *why, size_t size)
{
    // The slice count first: an odd count also leaves a slice size the array check would refuse.
    if (check_slices(c->num_slices, "L2", "cache/l2", why, size)) return 1;
    // The L2's array has not been fixed yet, so its directory latency is still the value read from
    // the keys.
    if (check_snoop_delay(c->max_snoop_delay, c->core.dir_latency,
                          "Max snoop delay is smaller than L2 cache access latency.", "cache/l2", why, size))
        return 1;
    // The array holds one slice's size; the slice count and the typed text let the refusal speak
    // of the whole level, which is what the user set.
    if (CacheCore_config_check(&c->core, "cache/l2", why, size, c->num_slices,
                               typed_size(list, "cache/l2", c->unit)))
        return 1;
    // The eDRAM and prefetch engine settings are tested only when switched on, so bad values in an
    // unused block do not stop a run.
    if (c->use_edram && check_edram(c->edram, "cache/l2", why, size)) return 1;
    if (c->use_private_pe && check_gpe(c->gpe_config, "cache/l2", why, size)) return 1;
    (void)g;
    return 0;
}

int check_l3(const cacheGlobalConfig_s &g, PropertyList *list, const L3CConfig *c, char *why, size_t size)
{
    // A size of 0 stands for no L3 array, so none of the other L3 keys is tested.
    if (c->core.size == 0) return 0;
    // The table of positions names To-Hub too, which the L3 model does not serve.
    if (c->position != 1 && c->position != 2)
        return refuse(why, size, "Unsupported L3C position %d. (cache/l3/position: To-bus or To-L2)",
                      (int)c->position);
    if (c->position == 2 && c->shared != 0)
        return refuse(why, size, "%s",
                      "L3 cannot be shared when connected to L2. (cache/l3/shared with cache/l3/position 2)");
    // Chips of 0 are taken as 1 to keep the division below defined.
    uint32_t chips = g.num_chips ? g.num_chips : 1;
    // Snarfing is accepted with an unshared L3 or with one L3 per chip by integer division. With 8
    // L3s on 4 chips the quotient is 2, so a shared L3 is refused.
    if ((c->flags & L3_SNARF_CASTOUTS) && g.num_l3s / chips != 1 && c->shared != 0)
        return refuse(
            why, size, "%s",
            "L3 snarf_castout can be true only if L3 is private to L2. (cache/l3/snarf_castouts with "
            "cache/l3/shared)");
    if (check_snoop_delay(c->max_snoop_delay, c->core.dir_latency,
                          "Max snoop delay is smaller than L3 cache access latency.", "cache/l3", why, size))
        return 1;
    if (check_slices(c->num_slices, "L3", "cache/l3", why, size)) return 1;
    if (CacheCore_config_check(&c->core, "cache/l3", why, size, c->num_slices,
                               typed_size(list, "cache/l3", c->unit)))
        return 1;
    // Without an L2 to compare with, the L3's own sector size stands in for the L2 line. The
    // comparison below then fails only when the sector is larger than the L3 line.
    const L2CConfig *l2 = c->cache_config ? c->cache_config->l2 : nullptr;
    uint32_t l2_line = l2 ? l2->core.line_size : c->core.sector_size;
    // The fix lowers a sector larger than the line to the line.
    uint32_t sector = c->core.sector_size > c->core.line_size ? c->core.line_size : c->core.sector_size;
    // Each L3 sector must hold exactly one L2 line: a 128-byte L2 line with 64-byte L3 sectors is
    // refused.
    if (sector != l2_line)
        return refuse(why, size,
                      "L3 sector_size(%d) != L2 line_size(%d) (cache/l3/sector_size, cache/l2/line_size)",
                      (int)sector, (int)l2_line);
    if (c->use_private_pe && !(c->flags & L3_PREF_SNOOP_L2))
        return refuse(why, size, "%s",
                      "No support for L3-generated prefetch not snoop L2. (cache/l3/use_private_pe needs "
                      "cache/l3/pref_snoop_l2 on)");
    // Two sources can fill this queue: the L3's own prefetch engine, and the L2's prefetches when
    // L3s exist and this L2 has one. If neither applies, a size of 0 is accepted.
    if (c->pfq_size == 0 && (c->use_private_pe || (l2 && l2->l2pref_to_l3 && g.num_l3s && l2->has_L3)))
        return refuse(
            why, size, "%s",
            "cache/l3/pfq_size 0: prefetches into the L3 (cache/l3/use_private_pe, cache/l2/l2pref_to_l3) "
            "need room for 1");
    // A perfect array skips the eDRAM test, so its bank and queue values may be anything.
    if (c->use_edram && !(c->core.options & CCORE_PERFECT) && check_edram(c->edram, "cache/l3", why, size))
        return 1;
    if (c->use_private_pe && check_gpe(c->gpe_config, "cache/l3", why, size)) return 1;
    return 0;
}

// The host memory every array of the hierarchy would take, against the budget.
// An L4 unit before its fix (its array is one slice; the snoop delay still in cycles).
int check_l4(PropertyList *list, const L4CConfig *c, char *why, size_t size)
{
    // Called for L4 units that are not built yet, while the delay and the latency are both in
    // cycles and can be compared directly.
    if (check_snoop_delay(c->max_snoop_delay, c->core.dir_latency,
                          "Max snoop delay is smaller than L4 cache access latency.", "cache/l4", why, size))
        return 1;
    // Its default of 3 slices serves no L4: a unit needs cache/l4/num_slices set to a power of 2.
    if (!power_of_2(c->num_slices))
        return refuse(
            why, size,
            "L4: num_slices not a power of 2 (cache/l4/num_slices %u: an L4 unit, with cache/l4s_per_chip "
            "above 0, needs a power of 2)",
            c->num_slices);
    // The L4 record carries its unit number in index, which is what finds the size typed for this
    // unit.
    if (CacheCore_config_check(&c->core, "cache/l4", why, size, c->num_slices,
                               typed_size(list, "cache/l4", (int32_t)c->index)))
        return 1;
    if (c->edram && !(c->core.options & CCORE_PERFECT) && check_edram(c->edram, "cache/l4", why, size))
        return 1;
    return 0;
}

// Adds up the host bytes of the L1, L2 and L3 arrays. It runs after the checks of the single
// arrays, so a wrong key is named before the total is questioned.
int check_budget(const cacheGlobalConfig_s &g, char *why, size_t size)
{
    uint64_t total = 0;
    for (uint32_t u = 0; u < g.num_l1s; u++) {
        // The instruction cache is counted without data, whatever the dataless settings say; the
        // data cache counts its bytes unless l1cache_dataless is set.
        total += array_bytes(&g.ic_configs[u]->core, false);
        total += array_bytes(&g.l1_configs[u]->core, !l1cache_dataless);
    }
    // core.size is one slice, so the bytes of one array are multiplied by the slice count.
    for (uint32_t k = 0; k < g.num_l2s; k++)
        total += array_bytes(&g.l2_configs[k]->core, !l2cache_dataless) * g.l2_configs[k]->num_slices;
    // The L3 follows the L2's dataless switch. The loop stops at num_l3s, so the one slot kept
    // when there are no L3s adds nothing.
    for (uint32_t j = 0; j < g.num_l3s; j++)
        total += array_bytes(&g.l3_configs[j]->core, !l2cache_dataless) * g.l3_configs[j]->num_slices;
    // A total exactly equal to the budget is accepted.
    if (total <= ARRAY_BUDGET) return 0;
    return refuse(
        why, size,
        "the caches would take %lu MB of host memory (%u L1 units, %u L2s and %u L3s; cache/num_l1s, "
        "cache/num_l2s, cache/num_l3s (cache/l3s_per_chip a chip unless set) and cache/l1i/size, "
        "cache/l1d/size, cache/l2/size, cache/l3/size), more than the %lu MB allowed",
        (unsigned long)(total >> 20), g.num_l1s, g.num_l2s, g.num_l3s, (unsigned long)(ARRAY_BUDGET >> 20));
}

} // namespace

// Finds the closest usable sizes on either side of a level's whole size. below is 0 when even the
// smallest usable size is larger than whole, and both results equal whole when it already works.
void Cache_nearest_sizes(uint64_t whole, uint32_t slices, uint32_t assoc, uint32_t line, uint64_t *below,
                         uint64_t *above)
{
    // A level works when each slice's ways are a power of 2 of at least a line.
    const uint64_t step = (uint64_t)(slices ? slices : 1) * (assoc ? assoc : 1);
    // A line size that is 0 or not a power of 2 cannot be the smallest way, so the search starts
    // from 1 byte.
    uint64_t way = line && power_of_2(line) ? line : 1;
    *below = 0;
    // Doubles the way until the size passes whole. For 1000 KB in 1 slice of 8 ways with 128-byte
    // lines, 8 x 64 KB = 512 KB still fits and 8 x 128 KB = 1024 KB does not, giving 512 KB below
    // and 1 MB above. The limit of 2^40 ends the search for huge sizes before the shift can
    // overflow.
    while (step * way <= whole && way < (1ull << 40)) {
        *below = step * way;
        way <<= 1;
    }
    *above = step * way;
    // On an exact hit the loop has already moved one step further, so above is brought back to
    // whole.
    if (*below == whole && whole) *above = whole;
}

// Describes which sizes fit a level, as the tail of a sentence: it starts with a comma. A key
// other than the size of one of the listed levels gives an empty string.
std::string Cache_size_relation(PropertyList *list, const char *key)
{
    static const char *const levels[] = {"cache/l1i", "cache/l1d", "cache/l2", "cache/l3", "cache/l4"};
    for (const char *level : levels) {
        const size_t length = strlen(level);
        // The prefix is compared first; only when it matches is key known to be at least length
        // characters long, which makes key + length a valid place to read.
        if (strncasecmp(key, level, length) != 0 || strcasecmp(key + length, "/size") != 0) continue;
        // Looks a key up for the level as a whole, with -1 as the unit. A value of 0 is replaced
        // by the fallback so that the product below cannot become 0.
        auto number = [&](const char *name, uint64_t fallback) {
            uint64_t value = fallback;
            convert_plist_int(name, get_plist_string(list, level, -1, name), &value);
            return value ? value : fallback;
        };
        // The L1s are one array; the levels below are split into slices (3 unless set).
        const bool sliced = strncasecmp(level, "cache/l1", 8) != 0;
        // There are no array defaults for "cache/l4", so d is null there and the fallbacks are 1
        // way and 128-byte lines.
        const CacheCoreDefaults *d = CacheCore_defaults(level);
        const uint64_t slices = sliced ? number("num_slices", 3) : 1;
        const uint64_t assoc = number("associativity", d ? d->assoc : 1),
                       line = number("line_size", d ? d->line_size : 128);
        // The smallest usable size has ways of one line each. With 3 slices, 8 ways and 128-byte
        // lines it is 3072 bytes, and the sizes listed next are 6144 and 12288 bytes.
        const uint64_t least = slices * assoc * line;
        std::string relation = ", and a power of 2 times ";
        if (sliced) relation += std::string(level) + "/num_slices (" + std::to_string(slices) + ") x ";
        relation += std::string(level) + "/associativity (" + std::to_string(assoc) + ") x " + level +
                    "/line_size (" + std::to_string(line) + "): ";
        relation += Prepare_MemorySize(least);
        relation += std::string(", ") + Prepare_MemorySize(2 * least);
        relation += std::string(", ") + Prepare_MemorySize(4 * least) + ", ...";
        return relation;
    }
    return "";
}

// Notes a problem met while reading keys, where it cannot be returned; Cache_config_refusal
// reports it. Text beyond the buffer is cut.
void Cache_config_refuse(const char *format, ...)
{
    // The first refusal is kept and later ones are dropped until Cache_config_refusal_reset is
    // called.
    if (read_refusal[0]) return;
    va_list args;
    va_start(args, format);
    vsnprintf(read_refusal, sizeof read_refusal, format, args);
    va_end(args);
}

// Has to be called before the keys are read again; otherwise the text from the earlier reading
// would still refuse the new configuration.
void Cache_config_refusal_reset(void)
{
    read_refusal[0] = '\0';
}

// Checks one array as read, without changing it, and returns 1 with the reason in why or 0 when it
// is acceptable. c->size is one slice, while slices and typed serve the wording and the nearest
// sizes. The order of the tests matters, because later divisions rely on values that earlier ones
// have shown to be nonzero.
int CacheCore_config_check(const CacheCoreConfig *c, const char *section, char *why, size_t size,
                           uint32_t slices, const char *typed)
{
    if (c->size == 0) return 0;
    // Must come before the division by assoc below.
    if (c->assoc == 0) return refuse(why, size, "%s/associativity 0: a set needs at least one way", section);
    // Each refusal leads with the array check's own text, then names the keys as the user gives
    // them: the level's whole size (the array is one of its slices).
    char whole[160], text[32];
    // Prefers the size as the user typed it; without that text the whole size is rebuilt as slice
    // size times slices, with 0 slices taken as 1.
    snprintf(text, sizeof text, "%s", typed ? typed : Prepare_MemorySize(c->size * (slices ? slices : 1)));
    // A level of slices names its slice count's key, one slice too.
    const bool sliced =
        slices > 1 || (strncmp(section, "cache/l", 7) == 0 && strncmp(section, "cache/l1", 8) != 0);
    if (sliced)
        snprintf(whole, sizeof whole, "%s/size %s, in %u slices (%s/num_slices) of %s", section, text, slices,
                 section, Prepare_MemorySize(c->size));
    else
        snprintf(whole, sizeof whole, "%s/size %s", section, text);
    uint64_t way = c->size / c->assoc;
    // The remainder is tested as well because integer division hides it: 32769 bytes in 8 ways
    // divides to 4096, a power of 2, with 1 byte left over. A plain failure is 48 KB in 8 ways,
    // where a way is 6144 bytes.
    if (c->size % c->assoc || !power_of_2(way)) {
        uint64_t below, above;
        // Passes the whole level's size, not the slice's, so the suggested sizes can be typed as
        // they stand.
        Cache_nearest_sizes(c->size * (slices ? slices : 1), slices ? slices : 1, c->assoc, c->line_size,
                            &below, &above);
        char nearest[96];
        // With no usable smaller size only the larger one is offered.
        if (below)
            snprintf(nearest, sizeof nearest, "%s or ", Prepare_MemorySize(below));
        else
            nearest[0] = '\0';
        snprintf(nearest + strlen(nearest), sizeof nearest - strlen(nearest), "%s",
                 Prepare_MemorySize(above));
        return refuse(
            why, size,
            "Cache-size/set-size (%d) (0x%X) must be a power of 2. (%s, with %s/associativity %u; the "
            "nearest sizes that work: %s)",
            (int)way, (uint32_t)way, whole, section, c->assoc, nearest);
    }
    // Zero is refused for each of these, which is what makes the divisions by line size and sector
    // size further down valid.
    const struct {
        uint32_t value;
        const char *name, *key;
    } powers[] = {{c->sector_size, "Sector size", "sector_size"},
                  {c->line_size, "Line size", "line_size"},
                  {c->dir_banks, "Dir banks", "dir_banks"}};
    for (const auto &p : powers)
        if (!power_of_2(p.value))
            return refuse(why, size, "%s (%d) (0x%X) must be a power of 2. (%s/%s)", p.name, (int)p.value,
                          p.value, section, p.key);
    if (c->assoc > 65536)
        return refuse(why, size, "The max cache associativity is 65536. (%s/associativity %u)", section,
                      c->assoc);
    // Zero data banks are accepted because they mean an array without data ports.
    if (c->data_banks && !power_of_2(c->data_banks))
        return refuse(why, size, "Data banks (%d) (0x%X) must be a power of 2. (%s/data_banks)",
                      (int)c->data_banks, c->data_banks, section);
    // An array smaller than one line is counted as one whole line.
    uint64_t bytes = c->size < c->line_size ? c->line_size : c->size;
    // Catches ways smaller than a line, which the way-size test lets through: 1 KB in 16 ways
    // gives 64-byte ways, a power of 2, but with 128-byte lines there are only 8 lines for 16
    // ways.
    if (bytes / c->line_size < c->assoc)
        return refuse(why, size, "Cache: associativity (%d) > lines (0x%016lX)! (%s/associativity %u, %s)",
                      (int)c->assoc, (unsigned long)(bytes / c->line_size), section, c->assoc, whole);
    uint32_t sector = c->sector_size > c->line_size ? c->line_size : c->sector_size;
    // At most 8 sectors fit a line: 128-byte lines take 16-byte sectors (8) but not 8-byte ones
    // (16).
    if (c->line_size / sector > 8)
        return refuse(why, size, "Cache: line_size(%d) / sector_size(%d) > 8 (%s/line_size, %s/sector_size)",
                      (int)c->line_size, (int)sector, section, section);
    // With 1 or 2 ways the replacement value is not looked at, so any algorithm is accepted there.
    if (c->assoc > 2) {
        const char *name = ID2Name(cacheReplaceAlgName, c->replacement);
        switch (c->replacement) {
        case CACHE_REP_RANDOM:
        case CACHE_REP_PERFECT_LRU:
            break;
        case CACHE_REP_ZOLT_SPECIAL:
            if (c->assoc != 10)
                return refuse(
                    why, size,
                    "Cache: ZOLT-special replacement is for 10-way caches only. (%s/rep_mode %s with "
                    "%s/associativity %u)",
                    section, name, section, c->assoc);
            break;
        case CACHE_REP_TREE_LRU:
            // Uses the same set of way counts as tree_ways, so 5 or 32 ways are refused with tree
            // LRU yet accepted with random or perfect LRU.
            if (!tree_ways(c->assoc))
                return refuse(
                    why, size,
                    "Cache: no support for %d-way tree LRU. (%s/rep_mode %s with %s/associativity %u: "
                    "associativity " CACHE_TREE_LRU_WAYS ")",
                    (int)c->assoc, section, name, section, c->assoc);
            break;
        default:
            return refuse(
                why, size,
                "Cache: I don't know replacement algorithm: %s. (%s/rep_mode serves only 1 or 2 ways, not "
                "%s/associativity %u)",
                name, section, section, c->assoc);
        }
    }
    return 0;
}

// Goes through the whole configuration as read and returns 1 with the first reason found in why,
// or 0 when there is none. It changes no configuration value. A null machine is accepted and
// leaves only the typed sizes out of the texts.
int Cache_config_refusal(GenericMachine *machine, char *why, size_t size)
{
    PropertyList *list = machine ? machine->property_list : nullptr;
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    // There is nothing to judge once the hierarchy is marked configured, or before the per-L1
    // records exist.
    if ((g.flags & CACHE_CONFIGURED) || !g.cache_configs) return 0;
    // A problem noted during reading comes first, ahead of the checks on the values that reading
    // produced.
    if (read_refusal[0]) return refuse(why, size, "%s", read_refusal);
    if ((g.flags & CACHE_PERFECT_ERAT) && !l1cache_dataless)
        return refuse(
            why, size, "%s",
            "Perfect ERAT works only with dataless L1 caches. (core/perfect_erat needs cache/l1_dataless "
            "on)");
    // The test for 0 chips stands first so that the remainder is never taken by 0. For example, 6
    // L2s on 4 chips leave 2 and are refused.
    if (g.num_chips == 0 || g.num_l2s % g.num_chips != 0)
        return refuse(why, size, "L2s (%d) not a multiple of chips (%d) (cache/num_l2s)", (int)g.num_l2s,
                      (int)g.num_chips);
    if ((g.flags2 & CACHE_PUMP_MODE) && g.coherence_protocol != COHERENCE_DRAVO)
        return refuse(why, size, "%s",
                      "Only Dravo coherence protocol has support for double pump. (cache/chip_pump and "
                      "cache/node_pump need cache/coherence_protocol Dravo)");
    // With no cores counted, all threads are taken as belonging to one, which avoids dividing by
    // 0.
    uint32_t threads_per_core = g.num_cores ? g.num_threads / g.num_cores : g.num_threads;
    for (uint32_t i = 0; i < g.num_l1s; i++) {
        const CacheConfig *cc = g.cache_configs[i];
        // A record whose index is not i was made for another unit and is shared here, so it is
        // judged once, at its own unit. Records already fixed or lacking one of these parts are
        // passed over.
        if (!cc || cc->index != i || cc->fixed || !cc->ic || !cc->l1 || !cc->l2 || !cc->l3) continue;
        uint32_t l1i = cc->ic->core.line_size, l1d = cc->l1->core.line_size;
        uint32_t l2 = cc->l2->core.line_size, l3 = cc->l3->core.line_size;
        // Since the sizes must not shrink from L1 to L3, testing only the L3 against 4096 bounds
        // all of them, and testing the two L1s against 4 does the same at the low end. L1 lines of
        // 128 bytes over an L2 line of 64 are refused.
        if (l2 < l1i || l2 < l1d || l3 < l2 || l3 > 4096 || l1i < 4 || l1d < 4)
            return refuse(
                why, size,
                "Cache line must be within [%d, %d] and l1's <= L2's <= L3's: L1I's=%d, L1D's=%d, L2's=%d, "
                "L3's=%d (cache/l1i/line_size %d, cache/l1d/line_size %d, cache/l2/line_size %d, "
                "cache/l3/line_size %d)",
                4, 4096, (int)l1i, (int)l1d, (int)l2, (int)l3, (int)l1i, (int)l1d, (int)l2, (int)l3);
        if (!cc->ciu->two_levels && cc->l2->num_slices > 1)
            return refuse(
                why, size,
                "CIU must have more than one level if L2 has more than one slices. (ciu/two_levels off "
                "with cache/l2/num_slices %u)",
                cc->l2->num_slices);
        if (cc->ciu->two_levels && cc->ciu->slq_size == 0)
            return refuse(why, size, "%s", "ciu/slq_size 0: ciu/two_levels needs room for 1");
        // An L1 configuration may also be shared between units, so each is checked only at the
        // unit it belongs to.
        if (cc->ic->unit == i && CacheCore_config_check(&cc->ic->core, "cache/l1i", why, size)) return 1;
        if (cc->l1->unit == i && CacheCore_config_check(&cc->l1->core, "cache/l1d", why, size)) return 1;
        // For example, 64 threads on 2 cores make 32 a core, too many for a virtual tag, while 16
        // a core still passes.
        if (cc->l1->virtual_tag && threads_per_core > 16)
            return refuse(
                why, size,
                "No virtual tag for SMT32 and beyond (cache/l1d/virtual_tag serves at most 16 threads a "
                "core, not %u)",
                threads_per_core);
        if (cc->pe && check_prefetch(cc->pe, why, size)) return 1;
    }
    // The slot and the unit number must agree, so an L2 configuration that appears in several
    // slots is checked once.
    for (uint32_t k = 0; k < g.num_l2s; k++)
        if (g.l2_configs[k]->unit == k && check_l2(g, list, g.l2_configs[k], why, size)) return 1;
    // The table has at least one slot even with no L3s, and that slot is checked too; check_l3
    // accepts it at once when its size is 0.
    for (uint32_t j = 0; j < (g.num_l3s ? g.num_l3s : 1u); j++)
        if (g.l3_configs[j]->unit == j && check_l3(g, list, g.l3_configs[j], why, size)) return 1;
    const l4cGlobalConfig_s &l4 = l4cGlobalConfig;
    // L4 units are checked only until they are built. Empty slots and slots that repeat another
    // unit's record are skipped.
    for (uint32_t n = 0; !l4.built && l4.configs && n < l4.count; n++)
        if (l4.configs[n] && l4.configs[n]->index == n && check_l4(list, l4.configs[n], why, size)) return 1;
    return check_budget(g, why, size);
}
