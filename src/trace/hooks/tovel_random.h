// The random stream the external core-model driver's address remapping draws from. Declared here
// for the trace models; defined by the synthetic generator's streams (syncore/rstream_tovel.cpp).
#pragma once

#include <cstdint>

struct TovelRandom;

// A new stream seeded with seed.
TovelRandom *Tovel_random_new(int seed);
// An address drawn uniformly from [low, hi].
uint64_t Tovel_random_addr(TovelRandom *stream, uint64_t low, uint64_t hi);
void Tovel_random_delete(TovelRandom *stream);
