// The castout-history tables' storage.
#include "cache/cache_wbht.h"

#include <cstring>

#include "runtime/alloc.h"

void L2CoCache_init(L2CoCache *table, uint32_t entries)
{
    memset(table, 0, sizeof *table);
    if (entries == 0) return;
    table->tags = QUARN_MALLOC(entries, uint64_t);
    table->recency = QUARN_MALLOC(entries, int16_t);
    table->counts = QUARN_ZALLOC(entries, uint32_t);
    for (uint32_t i = 0; i < entries; i++) {
        table->tags[i] = ~0ull;
        table->recency[i] = -1;
    }
}

void L2CoCache_cleanup(L2CoCache *table)
{
    if (table->tags) QUARN_FREE(table->tags);
    if (table->recency) QUARN_FREE(table->recency);
    if (table->counts) QUARN_FREE(table->counts);
    memset(table, 0, sizeof *table);
}
