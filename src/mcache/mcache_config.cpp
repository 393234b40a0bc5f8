// The memory-side cache's configuration (section "mcache": its array keys through the cache
// model's reader, its own keys here), the fix with the slice layout, the print, the clock, and the
// statistics report and reset.
#include <cstring>
#include <initializer_list>

#include "cache/cache_basic.h"
#include "cache/cache_config_check.h"
#include "cache/cache_q.h"
#include "fabric/fabric_util.h"
#include "mcache/mcache_model.h"
#include "fabric/memory_unit.h"
#include "processor/config/config_getters.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"

namespace
{

// Turns the "mcache" property section into a configuration record, derives the slice geometry and
// tick delays from it, and keeps and prints the statistics that the cache machines count.
// MCache_config_init reads raw values, MCache_declare_time_domain attaches the clock, and
// MCache_config_fix then converts the record in place. The clock has to come before the fix,
// because the fix multiplies delays by the domain's ticks per cycle. MCache_new accepts only a
// fixed record, and the printing code divides ticks back into cycles.
const char *const SECTION = "mcache";

// The initialiser is positional, so its values must stay in the field order of CacheCoreDefaults.
const CacheCoreDefaults ARRAY_DEFAULTS = {
    SECTION, 0, 8, 128, 128, CACHE_REP_TREE_LRU, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, "1/2", 1, 1, 18, 18,
};

uint32_t word(PropertyList *list, int32_t unit, const char *key, uint32_t value)
{
    return (uint32_t)get_plist_int_wd(list, SECTION, unit, key, value);
}

uint8_t flag(PropertyList *list, int32_t unit, const char *key, int value)
{
    return get_plist_bit_wd(list, SECTION, unit, key, value) ? 1 : 0;
}

const char *on_off(int flag)
{
    return flag ? "On" : "Off";
}

// A missing domain or a zero rate counts as one tick per cycle, which keeps the divisions in
// average and MCache_config_print defined.
uint64_t ticks_of(const time_domain *domain)
{
    return domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
}

// Same order as queue_size and MCacheStats::q_hist; the machines index q_hist directly, with 0 for
// the RD queue and 3 for the CO queue.
const char *const QUEUE_NAMES[4] = {"RDQ", "CIQ", "PFQ", "COQ"};

uint32_t queue_size(const MCacheCfg *c, int q)
{
    const uint32_t sizes[4] = {c->rdq_size, c->ciq_size, c->pfq_size, c->coq_size};
    return sizes[q];
}

// Adds one cache's statistics (configuration `one`) into a sum laid out for `c`.
void add_stats(MCacheStats &sum, const MCacheStats &s, const MCacheCfg *c, const MCacheCfg *one)
{
    for (int q = 0; q < 4; q++) {
        // Units may have different queue sizes, so only the range both histograms cover is added:
        // a sum laid out for 16 entries and a unit with 8 give n = 8.
        const uint32_t n = queue_size(c, q) < queue_size(one, q) ? queue_size(c, q) : queue_size(one, q);
        if (sum.q_hist[q] && s.q_hist[q]) Cache_stats_q_add(sum.q_hist[q], s.q_hist[q], (int)n);
    }
    // Walks the scalar counters through member pointers; a new scalar counter in MCacheStats must
    // be listed here too, or the summary will leave it at zero.
    for (int64_t MCacheStats::*f :
         {&MCacheStats::ld, &MCacheStats::ld_latency, &MCacheStats::wr, &MCacheStats::wr_latency,
          &MCacheStats::co, &MCacheStats::co_latency, &MCacheStats::pf, &MCacheStats::pf_latency,
          &MCacheStats::mem_reads, &MCacheStats::mem_writes, &MCacheStats::coal_retries,
          &MCacheStats::qentry_retries, &MCacheStats::line_retries, &MCacheStats::set_retries,
          &MCacheStats::victim_retries, &MCacheStats::coq_retries})
        sum.*f += s.*f;
    for (int t = 0; t < 3; t++) {
        sum.punts[t] += s.punts[t];
        sum.hits[t] += s.hits[t];
        sum.merges[t] += s.merges[t];
        sum.misses[t] += s.misses[t];
    }
}

// Latencies are collected in ticks and reported in cycles: 1200 ticks over 10 requests at 4 ticks
// per cycle gives 30.00. No requests gives 0.
double average(int64_t sum, int64_t n, const MCacheCfg *c)
{
    return n ? (double)sum / (double)n / (double)ticks_of(c->domain) : 0.0;
}

void print_stats(const MCacheStats &s, const MCacheCfg *c)
{
    for (int q = 0; q < 4; q++)
        Cache_stats_q_print(s.q_hist[q], (int)queue_size(c, q), QUEUE_NAMES[q]);
    Stat_print(0, "LD requests: %ld; latency=%.2f", (long)s.ld, average(s.ld_latency, s.ld, c));
    Stat_print(0, "WR requests: %ld; latency=%.2f", (long)s.wr, average(s.wr_latency, s.wr, c));
    Stat_print(0, "CO requests: %ld; latency=%.2f", (long)s.co, average(s.co_latency, s.co, c));
    Stat_print(0, "PF requests: %ld; latency=%.2f", (long)s.pf, average(s.pf_latency, s.pf, c));
    // Indexed by the request type that type_of returns in the cache machine, where types of 3 and
    // above are counted under 0.
    const char *const types[3] = {"Read", "Write", "RMW"};
    for (int t = 0; t < 3; t++) {
        Stat_print(0, "%s punts :%ld", types[t], (long)s.punts[t]);
        Stat_print(0, "%s hits  :%ld", types[t], (long)s.hits[t]);
        Stat_print(0, "%s merges:%ld", types[t], (long)s.merges[t]);
        Stat_print(0, "%s misses:%ld", types[t], (long)s.misses[t]);
    }
    Stat_print(0, "Memory reads  :%ld", (long)s.mem_reads);
    Stat_print(0, "Memory writes :%ld", (long)s.mem_writes);
    Stat_print(0, "coal retries  :%ld", (long)s.coal_retries);
    Stat_print(0, "qentry retries:%ld", (long)s.qentry_retries);
    Stat_print(0, "line retries  :%ld", (long)s.line_retries);
    Stat_print(0, "set retries   :%ld", (long)s.set_retries);
    Stat_print(0, "victim retries:%ld", (long)s.victim_retries);
    Stat_print(0, "coq retries   :%ld", (long)s.coq_retries);
}

// Zeroed statistics with histograms of the configuration's queue sizes.
void stats_init(MCacheStats &s, const MCacheCfg *c)
{
    // This overwrites the histogram pointers without freeing them, so a structure already in use
    // must go through stats_cleanup first. It also makes an uninitialised local structure usable.
    std::memset(&s, 0, sizeof s);
    for (int q = 0; q < 4; q++)
        s.q_hist[q] = Cache_stats_q_new((int)queue_size(c, q));
}

void stats_cleanup(MCacheStats &s)
{
    // Taken by reference so that the pointer in the structure itself is cleared, not a copy of it.
    for (uint64_t *&h : s.q_hist) {
        Cache_stats_q_delete(h);
        h = nullptr;
    }
}

} // namespace

MCacheCfg *MCache_config_init(PropertyList *list, int32_t unit)
{
    const uint64_t size = get_plist_scaled_int_wd(list, SECTION, unit, "size", 1024, 0);
    if (size == 0) return nullptr;
    MCacheCfg *c = QUARN_ZALLOC(1, MCacheCfg);
    CacheCore_config_read(&c->core, list, SECTION, unit, &ARRAY_DEFAULTS);
    c->size = size;
    c->num_slices = word(list, unit, "num_slices", 4);
    c->interleaved = flag(list, unit, "interleaved", 1);
    c->read_fill = flag(list, unit, "read_fill", 1);
    c->write_fill = flag(list, unit, "write_fill", 0);
    c->rd_mark_mru = flag(list, unit, "rd_mark_mru", 0);
    c->use_edram = flag(list, unit, "use_edram", 0);
    // The eDRAM record exists only when the option is on; later code tests the pointer rather than
    // the flag.
    if (c->use_edram) {
        c->edram = QUARN_ZALLOC(1, EDramConfig);
        EDram_config_init(list, SECTION, unit, c->edram);
    }
    c->rdq_size = word(list, unit, "rdq_size", 16);
    c->ciq_size = word(list, unit, "ciq_size", 16);
    c->pfq_size = word(list, unit, "pfq_size", 16);
    c->coq_size = word(list, unit, "coq_size", 16);
    c->rd_bus_width = word(list, unit, "rd_bus_width", 16);
    c->wr_bus_width = word(list, unit, "wr_bus_width", 16);
    c->hash_base = (uint32_t)get_plist_enum_wd(list, SECTION, unit, "hash_base", hashBaseName, 1);
    c->to_mu_delay = get_plist_int_wd(list, SECTION, unit, "to_mu_delay", 2);
    c->from_mu_delay = get_plist_int_wd(list, SECTION, unit, "from_mu_delay", 2);
    c->max_snoop_delay = get_plist_int_wd(list, SECTION, unit, "max_snoop_delay", 32);
    return c;
}

// Clocks are not released here, so MCache_undeclare_time_domain has to run while the record still
// exists.
void MCache_config_delete(MCacheCfg *c)
{
    if (!c) return;
    if (c->edram) {
        if (c->edram->bank_delay) QUARN_FREE(c->edram->bank_delay);
        QUARN_FREE(c->edram);
    }
    QUARN_FREE(c);
}

// Returns nonzero with the reason in `why` where the fix would panic on the slice count or a queue
// size, and otherwise passes on the result of the array check. The record must not be null and is
// left unchanged.
int MCache_config_refusal(const MCacheCfg *c, char *why, size_t size)
{
    const uint32_t n = c->num_slices;
    // n & (n - 1) is 0 only for powers of two (and 0): 4 & 3 = 0 is accepted, 6 & 5 = 4 is
    // refused. Three is the one exception, since slice_of hashes the address for it.
    if (n != 3 && (n == 0 || (n & (n - 1)) != 0)) {
        snprintf(why, size, "No clue how to handle %d-slice M-Cache. (mcache/num_slices: 3 or a power of 2)",
                 (int)n);
        return 1;
    }
    // Requests need an RD entry to enter, and take_victim loops until it gets a CO entry for a
    // modified victim, so neither queue can be empty.
    if (c->rdq_size == 0 || c->coq_size == 0) {
        snprintf(why, size,
                 "MCache: rdq_size (%u) and coq_size (%u) must not be 0. (mcache/rdq_size, mcache/coq_size)",
                 c->rdq_size, c->coq_size);
        return 1;
    }
    // The array's own checks, on one slice as the fix will make it.
    CacheCoreConfig slice = c->core;
    slice.size = c->size / n;
    return CacheCore_config_check(&slice, "mcache", why, size, n);
}

void MCache_config_fix(GenericMachine *machine, MCacheCfg *c)
{
    // The fixed mark makes a second call harmless; without it the slice size would be divided
    // again and the delays multiplied again.
    if (!c || c->fixed) return;
    const uint32_t n = c->num_slices;
    if (n != 3 && (n == 0 || (n & (n - 1)) != 0))
        sim_panic("No clue how to handle %d-slice M-Cache.", (int)n);
    if (c->rdq_size == 0 || c->coq_size == 0)
        sim_panic("MCache: rdq_size (%u) and coq_size (%u) must not be 0.", c->rdq_size, c->coq_size);
    // Each slice has its own array, so the core describes one slice: 1 MiB in 4 slices gives 256
    // KiB. This must precede CacheCore_config_fix, which works on the core.
    c->core.size = c->size / n;
    CacheCore_config_fix(&c->core, c->domain);
    const uint64_t block = machine && machine->coherence_block_size ? machine->coherence_block_size : 128;
    // Number of further requests one RD entry can take on: a 256-byte line with 128-byte blocks
    // gives 2, and a line no larger than a block gives 1. MCache_new sizes the merge arrays with
    // it.
    c->merges = c->core.line_size > block ? (uint32_t)(c->core.line_size / block) : 1;
    // With three slices slice_of uses the hash and never reads the shift or mask; clearing
    // interleaved also keeps the index shift below unchanged.
    if (n == 3) {
        c->interleaved = 0;
        c->slice_mask = 0;
    } else {
        c->slice_mask = n - 1;
    }
    // Interleaved slices alternate by line, others by slice-sized ranges. With 128-byte lines and
    // 4 slices the slice is (address >> 7) & 3; with 256 KiB slices and no interleaving it is
    // (address >> 18) & 3.
    c->slice_shift = c->interleaved ? Fabric_log2(c->core.line_size) : Fabric_log2(c->core.size);
    // Within an interleaved slice the slice-select bits are constant, so the set index must start
    // above them, 2 bits higher for 4 slices; otherwise only a quarter of the sets would be
    // reached.
    if (c->interleaved) c->core.index_shift = (uint8_t)(c->core.index_shift + Fabric_log2(n));
    const uint64_t ticks = ticks_of(c->domain);
    // From here on the delays are in ticks, as the castout machine and the snoop use them: 2
    // cycles at 4 ticks per cycle become 8.
    c->to_mu_delay *= ticks;
    c->from_mu_delay *= ticks;
    c->max_snoop_delay *= ticks;
    if (c->edram) EDram_config_fix(c->edram, c->core.line_size);
    c->fixed = 1;
}

void MCache_config_print(MCacheCfg *c)
{
    if (!c) return;
    const uint64_t ticks = ticks_of(c->domain);
    Config_print("\n:::MCache configuration:::");
    Config_print("----------------------------");
    // A copy carries the total size for printing, because after the fix the core holds the size of
    // one slice.
    CacheCoreConfig whole = c->core;
    whole.size = c->size;
    CacheCore_config_print(&whole, c->domain, "MCache");
    Config_print(" RD queue size   :%d", (int)c->rdq_size);
    Config_print(" CI queue size   :%d", (int)c->ciq_size);
    Config_print(" PF queue size   :%d", (int)c->pfq_size);
    Config_print(" CO queue size   :%d", (int)c->coq_size);
    Config_print(" read bus width  :%d", (int)c->rd_bus_width);
    Config_print(" write bus width :%d", (int)c->wr_bus_width);
    Config_print(" number of slices:%d", (int)c->num_slices);
    if (c->num_slices == 3) Config_print(" hash base:%s", ID2Name(hashBaseName, (int32_t)c->hash_base));
    Config_print(" interleaved:%s", on_off(c->interleaved));
    Config_print(" RD mark MRU:%s", on_off(c->rd_mark_mru));
    Config_print(" to_mu_delay:%ld", (long)(c->to_mu_delay / ticks));
    Config_print(" from_mu_delay:%ld", (long)(c->from_mu_delay / ticks));
    Config_print(" use edram:%s", on_off(c->use_edram));
    if (c->edram) EDram_config_print(c->edram, "MCache");
}

// Without a base domain no clock is declared and ticks_of falls back to 1. A non-null record needs
// a non-null machine.
void MCache_declare_time_domain(MCacheCfg *c, GenericMachine *machine)
{
    if (!c || !machine->base_domain) return;
    c->domain = TD_declare_time_domain("mcache", &machine->time_domains, &c->core.frequency);
    if (c->edram) {
        FreqSpec *spec = &c->edram->frequency;
        // An eDRAM frequency that is neither absolute nor tied to a base is made relative to the
        // machine's base frequency before its domain is declared.
        if (!spec->is_absolute && !spec->base) spec->base = &machine->base_freq;
        c->edram->time_domain = TD_declare_time_domain("mcache-edram", &machine->time_domains, spec);
    }
}

void MCache_undeclare_time_domain(MCacheCfg *c)
{
    if (!c) return;
    Fabric_undeclare_clock(&c->domain);
    if (c->edram) Fabric_undeclare_clock(&c->edram->time_domain);
}

void MCache_stats_init(MCache *cache)
{
    stats_init(cache->stats, cache->config);
}

void MCache_stats_cleanup(MCache *cache)
{
    stats_cleanup(cache->stats);
}

// The old histograms are freed before new ones are made, since stats_init discards the pointers.
void MCacheStat_reset_one(MCache *cache)
{
    if (!cache) return;
    stats_cleanup(cache->stats);
    stats_init(cache->stats, cache->config);
    if (cache->edram) EDram_stats_reset(&cache->edram_stats, cache->config->edram);
}

void MCacheStat_print_one(MCache *cache)
{
    if (!cache) return;
    Stat_print_set_tag("MCache-%d", (int)cache->display);
    print_stats(cache->stats, cache->config);
    if (cache->edram) EDram_stats_print(&cache->edram_stats, cache->config->edram, "MCache");
}

// Unit 0 sets the layout: its queue sizes shape the histograms and its clock converts all
// latencies, and nothing is printed if it has no cache. Other units without a cache, or with an
// unfixed configuration, are skipped.
void MCacheStat_print_sum(MuModel *units, uint32_t count)
{
    if (!count || !units[0].mcache) return;
    const MCacheCfg *c = units[0].mcache->config;
    MCacheStats sum;
    stats_init(sum, c);
    for (uint32_t u = 0; u < count; u++)
        if (units[u].mcache && units[u].mcache->config->fixed)
            add_stats(sum, units[u].mcache->stats, c, units[u].mcache->config);
    Stat_print_set_tag("MCache-summary");
    print_stats(sum, c);
    // The sum is local but its histograms are allocated, so they must be released here.
    stats_cleanup(sum);
}
