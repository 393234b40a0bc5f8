// Cache-array costs on the access path: a look-up with victim choice and use marking per access
// (tree LRU, perfect LRU, Zolt-special), port booking, miss classification per access, queue
// allocation and search, and building a large array (line records filled in one pass).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_config.h"
#include "cache/cache_q.h"
#include "cache/shared/cmiss_classifier.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"

namespace
{

// Drives cache arrays, ports and queues directly, without a cache hierarchy around them. The
// access benchmarks build a configuration, create a dataless core from it and replay a
// pseudo-random address trace: a look-up, then on a miss a victim that is given the new tag. The
// port benchmark moves simulated time by hand, and the queue benchmark keeps its queue partly
// full. What a benchmark changes in global state it has to undo, because the others run in the
// same process.
CacheCoreConfig make_config(uint64_t size, uint32_t assoc, uint8_t rep)
{
    CacheCoreConfig c{};
    c.size = size;
    c.assoc = assoc;
    c.line_size = 128;
    c.sector_size = 128;
    c.dir_banks = 1;
    c.data_banks = 1;
    c.dir_ports = 2;
    c.data_ports = 1;
    c.replacement = rep;
    c.options = CCORE_RPLC_INV_FIRST | CCORE_RPLC_TRY_ALL;
    c.cycle = 1;
    CacheCore_config_fix(&c, nullptr);
    return c;
}

// Addresses over a footprint of `lines` lines, a fixed pseudo-random order.
std::vector<uint64_t> trace(uint64_t lines)
{
    // The fixed seed gives the same trace on each run, so hit rates can be compared between
    // builds.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<uint64_t> pick(0, lines - 1);
    std::vector<uint64_t> out(1 << 20);
    for (uint64_t &a : out)
        a = pick(random) << 7;
    return out;
}

void access_loop(benchmark::State &state, CacheCoreConfig c, uint64_t footprint_lines)
{
    CacheCore *core = Cache_core_new(&c, nullptr, nullptr, CACHE_CORE_DATALESS | CACHE_CORE_LEVEL(3));
    std::vector<uint64_t> addresses = trace(footprint_lines);
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // The mask matches the 1 << 20 entries of the trace, so the index wraps to the start
        // without a bounds test.
        uint64_t a = addresses[i++ & 0xFFFFF];
        CacheLine *line = Cache_search_tag(core, a, a);
        if (line) {
            hits++;
        } else {
            line = Cache_find_victim(core, a, 0);
            // The search compares this tag, so it must be derived with the core's own shift;
            // otherwise a later access to the same address could not hit.
            line->tag = a >> c.tag_shift;
            line->state = 3;
        }
        Cache_mark_used(core, line);
        benchmark::DoNotOptimize(line);
    }
    // The rate includes the misses that fill the array at the start, so very short runs report it
    // too low.
    state.counters["hit_rate"] = benchmark::Counter((double)hits / (double)state.iterations());
    Cache_core_delete(core);
}

// L1 data cache geometry: 32 KB, 4 ways, footprint twice the cache.
void BM_L1DAccessTreeLru(benchmark::State &state)
{
    access_loop(state, make_config(32 << 10, 4, CACHE_REP_TREE_LRU), 512);
}
BENCHMARK(BM_L1DAccessTreeLru);

// 12 ways (3-way leaves) over an L3-sized slice: the look-up touches lines all over memory.
void BM_L3SliceAccessTreeLru12Way(benchmark::State &state)
{
    // The slice holds 98,304 lines and the footprint is 262,144, so with uniform addresses roughly
    // 37% of accesses can hit once the array is full.
    access_loop(state, make_config(12ull << 20, 12, CACHE_REP_TREE_LRU), 1 << 18);
}
BENCHMARK(BM_L3SliceAccessTreeLru12Way);

void BM_L2SliceAccessZolt(benchmark::State &state)
{
    // 640 KB is 5,120 lines against a footprint of 8,192, so victims are still needed after the
    // array has filled.
    access_loop(state, make_config(640 << 10, 10, CACHE_REP_ZOLT_SPECIAL), 8192);
}
BENCHMARK(BM_L2SliceAccessZolt);

void BM_AccessPerfectLru16Way(benchmark::State &state)
{
    access_loop(state, make_config(1 << 20, 16, CACHE_REP_PERFECT_LRU), 16384);
}
BENCHMARK(BM_AccessPerfectLru16Way);

void BM_AccessWithMissClassifier(benchmark::State &state)
{
    // The classifier is configured through a global, so it is set before the core is built and its
    // flags are cleared at the end to keep it out of other benchmarks.
    cmissClassifierConfig.flags = CMISS_ON;
    cmissClassifierConfig.memory_size = 1ull << 32;
    CacheCoreConfig c = make_config(256 << 10, 8, CACHE_REP_TREE_LRU);
    CacheCore *core = Cache_core_new(&c, nullptr, nullptr,
                                     CACHE_CORE_DATALESS | CACHE_CORE_LEVEL(2) | CACHE_CORE_DETECT_COH);
    // The footprint of 16,384 lines is eight times the 2,048 the array holds, so most accesses
    // take the install path, where the miss is classified.
    std::vector<uint64_t> addresses = trace(1 << 14);
    size_t i = 0;
    for (auto _ : state) {
        uint64_t a = addresses[i++ & 0xFFFFF];
        CacheLine *line = Cache_search_tag(core, a, a);
        if (line) {
            Cache_mark_used(core, line);
        } else {
            line = Cache_find_victim(core, a, 0);
            line->tag = a >> c.tag_shift;
            line->state = 3;
            benchmark::DoNotOptimize(Cache_mark_installed(core, line, 0, 0));
        }
    }
    Cache_core_delete(core);
    cmissClassifierConfig.flags = 0;
}
BENCHMARK(BM_AccessWithMissClassifier);

void BM_PortBooking(benchmark::State &state)
{
    GenericMachine machine{};
    machine.tsim = tsim_new("bench");
    GenericMachine *saved = currentMachine;
    // The port calls are given no machine, so this one is made current while they run. The old
    // pointer is put back before the local machine and its kernel go away.
    currentMachine = &machine;
    CacheCoreConfig c = make_config(32 << 10, 4, CACHE_REP_TREE_LRU);
    c.dir_repeat_rate = 1;
    CacheCore *core = Cache_core_new(&c, nullptr, nullptr, CACHE_CORE_DATALESS);
    uint64_t tick;
    for (auto _ : state) {
        // Time advances one tick per iteration without running the kernel, and the snooped address
        // moves to the next line with it.
        machine.tsim->now++;
        benchmark::DoNotOptimize(Cache_port_snoop_nodelay(core, machine.tsim->now << 7, 4, &tick));
        benchmark::DoNotOptimize(Cache_port_read_nodelay(core->dir_bank_array[0].first, nullptr));
    }
    Cache_core_delete(core);
    currentMachine = saved;
    tsim_free(machine.tsim);
}
BENCHMARK(BM_PortBooking);

void BM_QueueAllocSearchFree(benchmark::State &state)
{
    CacheQ *q = Cache_q_new(nullptr, 16, 4, 0);
    uint64_t *h = Cache_stats_q_new(16);
    // Twelve of the 16 entries stay allocated, so the one taken and freed in each iteration always
    // finds room.
    for (int i = 0; i < 12; i++)
        Cache_q_alloc(q, h)->pa = (uint64_t)i << 7;
    uint64_t pa = 0;
    for (auto _ : state) {
        CacheQEntry *e = Cache_q_alloc(q, h);
        e->pa = 0x100000 + pa;
        // The search always has a match among the twelve fixed addresses, 0 to 0x580; the
        // temporary entry lies at 0x100000 or above, outside that range.
        benchmark::DoNotOptimize(Cache_q_search(q, (pa++ % 12) << 7));
        Cache_q_free(q, e);
    }
    Cache_stats_q_delete(h);
    Cache_q_delete(q, 1);
}
BENCHMARK(BM_QueueAllocSearchFree);

// One of three slices of the default L3 (576 MB, 12 ways), dataless: 1.57 million line records.
void BM_BuildLargeArray(benchmark::State &state)
{
    CacheCoreConfig c = make_config(192ull << 20, 12, CACHE_REP_TREE_LRU);
    for (auto _ : state) {
        // Creation and deletion are both inside the timed loop, so the figure covers the pair.
        CacheCore *core = Cache_core_new(&c, nullptr, nullptr, CACHE_CORE_DATALESS | CACHE_CORE_LEVEL(3));
        benchmark::DoNotOptimize(core->chunk_records);
        Cache_core_delete(core);
    }
    state.counters["lines"] = (double)(c.size / c.sector_size);
}
BENCHMARK(BM_BuildLargeArray)->Unit(benchmark::kMillisecond);

} // namespace
