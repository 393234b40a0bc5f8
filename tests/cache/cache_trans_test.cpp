// The request record's pool and the vocabularies of request types, operations and hit types.
#include <gtest/gtest.h>

#include "cache/cache_trans.h"
#include "isa/hooks/cache_entries.h"
#include "runtime/fast_malloc.h"

namespace
{

TEST(CacheTransVocabularies, LookUpsGoByIdNotByRow)
{
    // ID2Name searches the rows for an id, whereas a subscript takes the stored order. The two
    // differ: row 0 holds Data, although id 0 is Instruction.
    EXPECT_STREQ(ID2Name(cacheReqTypeName, CACHE_REQ_L2_PREFETCH), "L2Prefetch");
    EXPECT_STREQ(cacheReqTypeName[0].name, "Data"); // stored order: Data first
    EXPECT_STREQ(ID2Name(cacheReqTypeName, 0), "Instruction");
    EXPECT_EQ(Name2ID(cacheReqTypeName, "uncached"), 5);
    EXPECT_STREQ(ID2Name(cacheOpName, CACHE_OP_NMP), "NMP");
    EXPECT_STREQ(ID2Name(cacheOpName, CACHE_OP_AMO), "AMO");
    EXPECT_STREQ(cacheOpName[12].name, "ICBI"); // 12 and 13 are stored last
    EXPECT_STREQ(ID2Name(cacheOpName, CACHE_OP_EIEIO), "EIEIO");
    EXPECT_EQ(IDNamePair_array_size(cacheOpName), 21);
    EXPECT_STREQ(ID2Name(cacheHitTypeName, HIT_L2_M), "L2_M");
    EXPECT_STREQ(ID2Name(cacheHitTypeName, HIT_L2), "L2  ");
    EXPECT_STREQ(cacheHitTypeName[2].name, "L2  ");
    EXPECT_EQ(IDNamePair_array_size(cacheHitTypeName), HIT_TYPES);
    // Each name must be exactly four characters long, which is why L2 carries two trailing blanks.
    for (int id = 0; id < HIT_TYPES; id++)
        EXPECT_EQ(strlen(ID2Name(cacheHitTypeName, id)), 4u) << id;
}

TEST(CacheTransPool, RecordsCarryALineAndComeBackCleared)
{
    FastMalloc *pool = Cache_trans_pool_new(100, 2); // line rounded up to 104 bytes
    EXPECT_STREQ(pool->name, "cache-trans");
    // A record and its line bytes share one stride, with 100 rounded up to the next multiple of 8.
    EXPECT_EQ(pool->stride, sizeof(CacheTrans) + 104);
    EXPECT_EQ(pool->chunk_size, 32);
    EXPECT_EQ(pool->chunk_limit, 16);

    CacheTrans *t = Cache_trans_get(pool);
    EXPECT_EQ(t->state, CTRANS_IN_USE);
    EXPECT_EQ(t->next, nullptr);
    // The record is dirtied in its state, aux and line bytes, so that state bits or an aux value
    // surviving the return would show up in a later draw.
    t->state |= CTRANS_TRANSIENT | CTRANS_BLOCKED;
    t->aux = 77;
    memset(t->line_data, 0xAB, 104);
    EXPECT_EQ(FastMalloc_Used(pool), 1);
    Cache_trans_put(pool, t);
    EXPECT_EQ(FastMalloc_Used(pool), 0);
    // Reading t after its return works because the pool keeps the memory; the put itself has
    // already cleared aux.
    EXPECT_EQ(t->aux, 0u);

    // Drawing again (the pool hands out its oldest free record first) starts clean.
    CacheTrans *again = nullptr;
    // A chunk holds 32 records and t went to the back of the free ones, so 31 others come out
    // first and the 32nd draw must be t again.
    for (int i = 0; i < 32 && again != t; i++) {
        again = Cache_trans_get(pool);
        EXPECT_EQ(again->state, CTRANS_IN_USE);
        EXPECT_EQ(again->state & CTRANS_TRANSIENT, 0);
        EXPECT_EQ(again->aux, 0u);
    }
    EXPECT_EQ(again, t);
    FastMalloc_Free(pool);
}

} // namespace
