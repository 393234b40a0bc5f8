// Random streams: the cost of a raw draw and of the draws the synthetic core makes per request.
#include "syncore/rstream.h"

#include <benchmark/benchmark.h>

static void BM_RStreamRandom(benchmark::State &state)
{
    rStream s(12345);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.random());
}
BENCHMARK(BM_RStreamRandom);

static void BM_RStreamUniform01(benchmark::State &state)
{
    rStream s(12345);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.uniform01());
}
BENCHMARK(BM_RStreamUniform01);

static void BM_RStreamRandomAddr(benchmark::State &state)
{
    rStream s(12345);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.random_addr(0x1000, 0x7FFFFFFFFFFul));
}
BENCHMARK(BM_RStreamRandomAddr);
