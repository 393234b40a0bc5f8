// The castout-history tables' storage.
#include "cache/cache_wbht.h"

#include <cstring>

#include "cache/l2cache.h"
#include "runtime/alloc.h"
#include "runtime/message.h"

// Sets up, reports and tears down an L2's two castout-history tables. Each table's counters are
// filled elsewhere; the report adds them to file-wide totals per table kind, prints a block for a
// table that had hits, and on a summary call prints the totals and starts them and the block
// numbering afresh. The counters live in the table record that cleanup clears, so the report has
// to come before the free. Initialising overwrites the array pointers without freeing them, so a
// table that holds arrays must be cleaned up first.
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

// A table built with 0 entries has null arrays, which the checks skip. The final clear nulls the
// pointers, so a repeated call frees nothing twice.
void L2CoCache_cleanup(L2CoCache *table)
{
    if (table->tags) QUARN_FREE(table->tags);
    if (table->recency) QUARN_FREE(table->recency);
    if (table->counts) QUARN_FREE(table->counts);
    memset(table, 0, sizeof *table);
}

namespace
{

struct CoCacheTotals {
    int64_t hits, misses, replacements, insertions, removals, correct, wrong;
};

// Totals per table kind (0 write-back history, 1 castout history) since the last summary, and the
// number of the next block.
CoCacheTotals totals[2];
int next_block;

const char *const KIND_NAME[2] = {"WBHT", "L2HT"};

// A share in percent; 0 when there is nothing to share.
double percent(int64_t part, int64_t whole)
{
    return whole ? (double)part * 100.0 / (double)whole : 0.0;
}

void print_block(const CoCacheTotals &t)
{
    SIM_PRINT("Hits:                  %ld\n", (long)t.hits);
    SIM_PRINT("Misses:                %ld\n", (long)t.misses);
    SIM_PRINT("Replacements:          %ld\n", (long)t.replacements);
    SIM_PRINT("Insertions:            %ld\n", (long)t.insertions);
    SIM_PRINT("Removals:              %ld\n", (long)t.removals);
    SIM_PRINT("Hit rate:            %.2f\n", percent(t.hits, t.hits + t.misses));
    // Measured against insertions rather than lookups: 1 replacement in 4 insertions prints 25.00.
    SIM_PRINT("Replacement rate:    %.2f\n", percent(t.replacements, t.insertions));
    SIM_PRINT("\n\n");
    SIM_PRINT("Correct predictions: %.2f (%ld out of %ld)\n", percent(t.correct, t.correct + t.wrong),
              (long)t.correct, (long)(t.correct + t.wrong));
}

} // namespace

void L2Cache_co_cache_print_stats(L2Cache *l2, int summary)
{
    for (int kind = 0; kind < 2; kind++) {
        const L2CoCache &table = l2->co_caches[kind];
        CoCacheTotals own = {table.hits,     table.misses,  table.replacements, table.insertions,
                             table.removals, table.correct, table.wrong};
        CoCacheTotals &sum = totals[kind];
        // The table's own counters are not reset here, so reporting the same table twice before a
        // summary would count it twice in the totals.
        sum.hits += own.hits;
        sum.misses += own.misses;
        sum.replacements += own.replacements;
        sum.insertions += own.insertions;
        sum.removals += own.removals;
        sum.correct += own.correct;
        sum.wrong += own.wrong;
        // Tested after the sums, so a table without hits takes no block number but its misses and
        // insertions still reach the summary.
        if (own.hits == 0) continue;
        SIM_PRINT("%s Castout Cache %d\n", KIND_NAME[kind], next_block++);
        SIM_PRINT("=================\n");
        print_block(own);
    }
    if (!summary) return;
    for (int kind = 0; kind < 2; kind++) {
        if (totals[kind].hits) {
            SIM_PRINT("%s Castout Cache Summary\n", KIND_NAME[kind]);
            SIM_PRINT("=====================\n");
            print_block(totals[kind]);
        }
        // Cleared even when the kind printed no summary, so nothing carries over into the next
        // group of L2s.
        totals[kind] = CoCacheTotals{};
    }
    next_block = 0;
}

void L2Cache_co_cache_free(L2Cache *l2)
{
    L2CoCache_cleanup(&l2->co_caches[0]);
    L2CoCache_cleanup(&l2->co_caches[1]);
}
