// The coprocessor engines' arithmetic kernels: a modular exponentiation of the asymmetric engine
// at its largest size (4096 bits) and one request's 64 bits of the random-number model.
#include <benchmark/benchmark.h>

#include <openssl/bn.h>

#include <cstdlib>

#include "coproc/asym_crypto/asym_ops.h"
#include "coproc/rng/rng.h"

static void BM_ASYM_ModExp4096(benchmark::State &state)
{
    BN_CTX *ctx = BN_CTX_new();
    AsymValues values;
    for (int i = 0; i < 3; i++) {
        BIGNUM *b = BN_new();
        BN_rand(b, 4096, BN_RAND_TOP_ONE, i == 2 ? BN_RAND_BOTTOM_ODD : BN_RAND_BOTTOM_ANY);
        values.v.push_back(b);
    }
    BN_nnmod(values.v[0], values.v[0], values.v[2], ctx);
    BIGNUM *M = BN_new();
    for (auto _ : state)
        benchmark::DoNotOptimize(asym_compute(2, values, M, ctx));
    BN_free(M);
    BN_CTX_free(ctx);
}
BENCHMARK(BM_ASYM_ModExp4096)->Unit(benchmark::kMillisecond);

static void BM_RNG_Generate64(benchmark::State &state)
{
    srand(1);
    uint8_t bytes[8];
    for (auto _ : state) {
        rnd_generate(bytes, 64);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_RNG_Generate64)->Unit(benchmark::kMicrosecond);
