// The cache-state checkpoint file of the default hierarchy (one core of 8 threads, data-less
// levels): every way of the 576 MB L3 (about 4.7 million way records) written to a file and read
// back, with every L3 line filled so the records carry real tags and addresses; and one array that
// holds data (a 48 MB slice of 12 ways), whose records carry the line bytes. Counters: the file's
// size and the way records per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cache/cache_basic.h"
#include "cache/cache_checkpoint.h"
#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/l3cache.h"
#include "cache_bench_machine.h"

namespace
{

std::string scratch_file(const char *name)
{
    return (std::filesystem::temp_directory_path() / (std::string(name) + "." + std::to_string(getpid())))
        .string();
}

uint64_t file_size(const std::string &path)
{
    std::error_code error;
    uint64_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Every line of the array valid, with a distinct tag, address and stamp.
void fill(CacheCore *core)
{
    uint64_t records = core->config->size / core->config->sector_size;
    for (uint64_t i = 0; i < records; i++) {
        CacheLine *line = Cache_set_records(core, i / core->config->set_lines) + i % core->config->set_lines;
        line->tag = 0x40000 + i;
        line->line_ea = (0x40000 + i) << 7;
        line->state = (uint8_t)(3 + i % 9);
        line->stamp = (uint32_t)i;
        line->pref_addr = ~0ull;
    }
}

// The default machine's hierarchy, built once and filled.
struct DefaultHierarchy {
    DefaultHierarchy()
    {
        Cache_config_init(nullptr, &machine, machine.property_list);
        Cache_fix(&machine);
        auto *l3s = static_cast<L3Cache *>(cacheArrays[CACHE_ARRAY_L3S]);
        for (uint32_t j = 0; j < cacheGlobalConfig.num_l3s; j++)
            for (uint32_t s = 0; s < l3s[j].config->num_slices; s++) {
                CacheCore *array = l3s[j].slices[s].array;
                fill(array);
                records += Cache_core_checkpoint_sets(array) * array->config->assoc;
            }
    }
    ~DefaultHierarchy() { Cache_quit(nullptr, &machine); }
    CacheBenchMachine bench{"cache-checkpoint-bench"};
    GenericMachine &machine = bench.machine;
    uint64_t records = 0; // the L3's way records
};

void BM_CheckpointDefaultHierarchy(benchmark::State &state)
{
    DefaultHierarchy h;
    std::string path = scratch_file("quarn_cache_checkpoint");
    for (auto _ : state) {
        if (Cache_checkpoint_save(&h.machine, path.c_str()) != CACHE_CKPT_OK)
            state.SkipWithError("write failed");
    }
    state.counters["file_MB"] = (double)file_size(path) / (1 << 20);
    state.counters["L3_ways"] = (double)h.records;
    state.counters["ways_per_s"] =
        benchmark::Counter((double)h.records, benchmark::Counter::kIsIterationInvariantRate);
    std::filesystem::remove(path);
}
BENCHMARK(BM_CheckpointDefaultHierarchy)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RestartDefaultHierarchy(benchmark::State &state)
{
    DefaultHierarchy h;
    std::string path = scratch_file("quarn_cache_restart");
    if (Cache_checkpoint_save(&h.machine, path.c_str()) != CACHE_CKPT_OK) state.SkipWithError("write failed");
    for (auto _ : state) {
        if (Cache_checkpoint_load(&h.machine, path.c_str()) != CACHE_CKPT_OK)
            state.SkipWithError("read failed");
    }
    state.counters["file_MB"] = (double)file_size(path) / (1 << 20);
    state.counters["ways_per_s"] =
        benchmark::Counter((double)h.records, benchmark::Counter::kIsIterationInvariantRate);
    std::filesystem::remove(path);
}
BENCHMARK(BM_RestartDefaultHierarchy)->Unit(benchmark::kMillisecond)->Iterations(3);

// One data-holding array written and read back through a file.
void BM_ArrayWithDataRoundTrip(benchmark::State &state)
{
    CacheCoreConfig c{};
    c.size = 48ull << 20;
    c.assoc = 12;
    c.line_size = 128;
    c.sector_size = 128;
    c.dir_banks = c.data_banks = 1;
    c.dir_ports = 2;
    c.data_ports = 1;
    c.replacement = CACHE_REP_TREE_LRU;
    c.cycle = 1;
    CacheCore_config_fix(&c, nullptr);
    CacheCore *core = Cache_core_new(&c, nullptr, nullptr, CACHE_CORE_LEVEL(3));
    fill(core);
    for (uint64_t i = 0; i < c.size; i++)
        core->data_block[i] = (uint8_t)(i * 7);
    std::string path = scratch_file("quarn_cache_array");
    uint64_t ways = Cache_core_checkpoint_sets(core) * c.assoc;
    std::vector<char> buffer(4 << 20);
    for (auto _ : state) {
        FILE *out = fopen(path.c_str(), "wb");
        setvbuf(out, buffer.data(), _IOFBF, buffer.size());
        Cache_core_checkpoint(core, 0, out);
        fclose(out);
        FILE *in = fopen(path.c_str(), "rb");
        setvbuf(in, buffer.data(), _IOFBF, buffer.size());
        if (Cache_core_restart(core, 0, in) != Cache_core_checkpoint_sets(core))
            state.SkipWithError("read failed");
        fclose(in);
    }
    state.counters["file_MB"] = (double)file_size(path) / (1 << 20);
    state.counters["ways_per_s"] =
        benchmark::Counter((double)ways, benchmark::Counter::kIsIterationInvariantRate);
    std::filesystem::remove(path);
    Cache_core_delete(core);
}
BENCHMARK(BM_ArrayWithDataRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
