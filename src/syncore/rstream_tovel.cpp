// The external core-model driver's remapping stream (trace/hooks/tovel_random.h): an rStream.
#include "syncore/rstream.h"
#include "trace/hooks/tovel_random.h"

// Wraps an rStream behind three free functions. Each pointer from Tovel_random_new is owned by the
// caller and must go once to Tovel_random_delete.
struct TovelRandom {
    explicit TovelRandom(int seed) : stream(seed) {}
    rStream stream;
};

TovelRandom *Tovel_random_new(int seed)
{
    return new TovelRandom(seed);
}

uint64_t Tovel_random_addr(TovelRandom *r, uint64_t low, uint64_t hi)
{
    return r->stream.random_addr(low, hi);
}

void Tovel_random_delete(TovelRandom *r)
{
    delete r;
}
