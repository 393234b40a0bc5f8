// The cache request record's pool and vocabularies.
#include "cache/cache_trans.h"

#include "cache/cache_init.h"
#include "cache/l2cache.h"
#include "kernel/tsim.h"
#include "processor/records/thread_state.h"
#include "runtime/fast_malloc.h"

// Row orders are the stored ones: look-ups go by id, listings by row.
const IDNamePair cacheReqTypeName[] = {
    {1, "Data"},       {0, "Instruction"}, {2, "Translate"}, {5, "Uncached"},
    {3, "L1Prefetch"}, {4, "L2Prefetch"},  {0, nullptr},
};

// A null name ends the table; id 0 cannot, because INVALID uses it.
const IDNamePair cacheOpName[] = {
    {0, "INVALID"}, {1, "LOAD"},   {2, "STORE"},  {3, "DCBT"},  {4, "DCBTP"},   {5, "DCBTST"},
    {6, "DCBST"},   {7, "DCBF"},   {8, "DCBI"},   {9, "DCBZ"},  {10, "UC_LD"},  {11, "UC_STR"},
    {14, "ICBI"},   {15, "TLBIE"}, {16, "TLBIA"}, {17, "SYNC"}, {18, "PTESYN"}, {19, "LWSYNC"},
    {20, "EIEIO"},  {12, "NMP"},   {13, "AMO"},   {0, nullptr},
};

// Each name is padded to four characters, so printed columns line up.
const IDNamePair cacheHitTypeName[] = {
    {0, "L1  "},  {1, "L1_M"},  {3, "L2  "},  {2, "L2_M"},  {4, "L21 "},  {5, "L25 "},
    {6, "L275"},  {7, "L3  "},  {8, "L31 "},  {9, "L35 "},  {10, "L375"}, {11, "L4  "},
    {12, "L41 "}, {13, "L45 "}, {14, "L475"}, {15, "LMCA"}, {16, "RMCA"}, {17, "OMEM"},
    {18, "LMEM"}, {19, "RMEM"}, {20, "MIP "}, {21, "Inv "}, {0, nullptr},
};

// The line's bytes follow the record in the same element, rounded up to a multiple of 8: a line
// size of 130 takes 136.
FastMalloc *Cache_trans_pool_new(uint32_t line_size, uint32_t l1_caches)
{
    int element = (int)(sizeof(CacheTrans) + ((line_size + 7u) & ~7u));
    return FastMalloc_LinkList_New("cache-trans", element, 32, (int)(8 * l1_caches));
}

// Resets only these fields. A recycled record may keep old values in the others, so the caller
// must set them.
CacheTrans *Cache_trans_get(FastMalloc *pool)
{
    CacheTrans *trans = static_cast<CacheTrans *>(FastMalloc_Get(pool));
    trans->next = nullptr;
    trans->aux = 0;
    trans->state = CTRANS_IN_USE;
    trans->flags = 0;
    trans->posted_seq = 0;
    return trans;
}

void Cache_trans_put(FastMalloc *pool, CacheTrans *trans)
{
    // The in-use mark is cleared before the pool takes the record back; the caller must not touch
    // it afterwards.
    trans->aux = 0;
    trans->state &= (uint8_t)~CTRANS_IN_USE;
    FastMalloc_Put(pool, trans);
}

// Needs an L2 with its pool, as neither is tested. The caller returns the record to that same
// pool.
CacheTrans *Cache_trans_for(CachesTop *top, uint64_t ea, uint64_t pa, uint16_t size, uint16_t req_type,
                            uint32_t op, uint32_t slice)
{
    CacheTrans *r = Cache_trans_get(top->l2->trans_pool);
    r->top = top;
    r->pc = 0;
    r->ea = ea;
    r->pa = pa;
    r->data = nullptr;
    r->size = size;
    r->req_type = req_type;
    r->op = (uint16_t)op;
    // Added to the state after Cache_trans_get, which overwrites the whole field.
    if (top->thread_state && top->thread_state->problem_state) r->state |= CTRANS_PROBLEM_STATE;
    r->core = top->l2_core;
    r->thread = top->core_thread;
    r->l2_thread = top->l2_thread;
    r->slice = (uint8_t)slice;
    r->bus_tag = 0;
    r->start_tick = tsim_now();
    r->miss_entry = nullptr;
    r->requester = nullptr;
    r->byte_mask[0] = r->byte_mask[1] = 0;
    return r;
}
