// The core model's statistics buckets, their merge, print and reset.
#include "core/core_stats.h"
#include "core/bpred_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_ticks.h"
#include "decode/instr_info.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"
#include "runtime/alloc.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"
#include "runtime/utils.h"

namespace
{

// Gives the number of 64-bit slots for all of a bucket's occupancy histograms together. Each
// structure of size n takes n + 1 slots, because occupancy runs from 0 to n: 4 dispatch buffers
// and 20 completion-table entries take 5 + 21 = 26. The terms must match the steps of
// lay_out_histograms, or its last pointers run past the block.
uint32_t histogram_size(const CCoreConfig *config)
{
    uint32_t size = config->count[CC_dispatch_buffers] + 1 + config->gct_entries + 1;
    // The cap of 8 is the number of hist_iq pointers that lay_out_histograms fills; the two loops
    // must admit the same queues.
    for (uint32_t q = 0; q < config->count[CC_num_iqs] && q < 8; q++)
        size += config->iq_config[q].size + 1;
    size += config->count[CC_lrq_vsize] + 1 + config->count[CC_srq_vsize] + 1;
    size += config->count[CC_max_tlb_walks] + 1 + config->count[CC_max_unresolved_brs] + 1;
    return size;
}

// Carves the single block at bucket->histograms into consecutive arrays by moving p past each one.
// The block must already be allocated with histogram_size slots for the same config. The pointers
// own nothing; only the block itself is freed.
void lay_out_histograms(CThreadStats *bucket, const CCoreConfig *config)
{
    uint64_t *p = bucket->histograms;
    bucket->hist_dq = p;
    p += config->count[CC_dispatch_buffers] + 1;
    bucket->hist_gct = p;
    p += config->gct_entries + 1;
    for (uint32_t q = 0; q < 8; q++) {
        // Queues the config does not have get a null pointer and no slots.
        bucket->hist_iq[q] = q < config->count[CC_num_iqs] ? p : nullptr;
        if (q < config->count[CC_num_iqs]) p += config->iq_config[q].size + 1;
    }
    bucket->hist_lrq = p;
    p += config->count[CC_lrq_vsize] + 1;
    bucket->hist_srq = p;
    p += config->count[CC_srq_vsize] + 1;
    bucket->hist_tlb_walks = p;
    p += config->count[CC_max_tlb_walks] + 1;
    bucket->hist_brs = p;
}

// Tells whether the bucket is one of the two chosen by privilege state, as opposed to one started
// by name. A null or unnamed bucket is not.
bool is_default_bucket(const CThreadStats *bucket)
{
    return bucket && bucket->name && (!strcmp(bucket->name, "kernel") || !strcmp(bucket->name, "user"));
}

// Reads the privilege state at the moment of the call, so a caller sees the state as it is now. A
// core thread without an attached thread counts as kernel.
const char *default_name(const CThreadState *cthread)
{
    return cthread->thread && cthread->thread->problem_state ? "user" : "kernel";
}

// A missing config or a zero setting gives 1, so callers can divide by the result without a check.
uint64_t ticks_per_cycle(const CCoreConfig *config)
{
    return config && config->ticks_per_cycle ? config->ticks_per_cycle : 1;
}

// Percentage of part in whole, with 0 for an empty whole: 5 misses in 200 lookups give 2.50.
double share(uint64_t part, uint64_t whole)
{
    return whole ? (double)part * 100.0 / (double)whole : 0.0;
}

// The ERAT/SLB/TLB lines: hits, misses and miss rate of one kind of lookup.
void print_lookups(const char *what, uint64_t lookups, uint64_t misses)
{
    // Hits are not counted separately but derived, so lookups must include the misses.
    Stat_print(20, "  %s hits:%ld", what, (long)(lookups - misses));
    Stat_print(20, "  %s misses:%ld", what, (long)misses);
    Stat_print(20, "  %s miss rate:%.2f%%", what, share(misses, lookups));
}

// Register classes of the rename-stall counters.
const char *const renameClassName[CST_RENAME_CLASSES] = {"GPR", "FPR", "VMR", "VSR",   "CTR",
                                                         "LR",  "CR",  "XER", "FPSCR", "SPR"};

// Committed branches, flushes by kind with the IOPs they removed, the fetch stage's idle cycles by the stall
// reason that preceded them, and rename stalls by register class; lines only for what happened.
void print_branches_flushes_stalls(const uint64_t *c, uint64_t T)
{
    Stat_print(0, "::::::Branches::::::");
    Stat_print(20, "  committed branches:%ld; taken:%ld; unconditional:%ld; mispredicted:%ld",
               (long)c[CST_BR_ALL_COMMITTED], (long)c[CST_BR_TAKEN_COMMITTED],
               (long)c[CST_BR_UNCOND_COMMITTED], (long)c[CST_BR_MISPREDICTED_COMMITTED]);
    Stat_print(0, "::::::Flushes::::::");
    // The flush kind is itself the offset from both counter bases; slot 0 is not printed, as the
    // kinds start at 1.
    for (int kind = 1; kind <= CORE_NUM_FLUSH_TYPES; kind++)
        if (c[CST_FLUSHES + kind])
            Stat_print(20, "  %s flushes:%ld; iops flushed:%ld", ID2Name(ipFlushTypeSName, kind),
                       (long)c[CST_FLUSHES + kind], (long)c[CST_FLUSHED_IOPS + kind]);
    Stat_print(0, "::::::Stalls::::::");
    // The test is on ticks but the output is in whole cycles, so a reason with fewer than T ticks
    // still gets a line, showing 0: 3 ticks at T = 4 print as 0.
    for (int reason = 0; reason < CST_FETCH_STALL_REASONS; reason++)
        if (c[CST_FETCH_IDLE_TICKS + reason])
            Stat_print(20, "  fetch idle after %s:%ld", ID2Name(threadStallTypeName, reason),
                       (long)(c[CST_FETCH_IDLE_TICKS + reason] / T));
    for (int k = 0; k < CST_RENAME_CLASSES; k++)
        if (c[CST_RENAME_STALLS + k])
            Stat_print(20, "  %s rename stalls:%ld; cycles:%ld", renameClassName[k],
                       (long)c[CST_RENAME_STALLS + k], (long)(c[CST_RENAME_STALL_TICKS + k] / T));
}

// What select counted: issues from the bypass ring, fixed-point IOPs run in a load/store lane,
// back-to-back forwards refused, and the speculative wake-ups taken back (all, of loads).
void print_issue(const uint64_t *c)
{
    Stat_print(0, "::::::Issue::::::");
    Stat_print(20, "  bypass issues:%ld", (long)c[CST_BYPASS_ISSUES]);
    Stat_print(20, "  fx iops in lsu:%ld", (long)c[CST_FX_IN_LSU]);
    Stat_print(20, "  b2b forwards denied:%ld", (long)c[CST_B2B_DENIED]);
    Stat_print(20, "  cancelled wakeups:%ld; loads:%ld", (long)c[CST_CANCELLATIONS],
               (long)c[CST_LOAD_CANCELLATIONS]);
}

// The occupancy histograms that have samples: their sample count and mean occupancy.
void print_occupancy(const CThreadStats *bucket, const CCoreConfig *config)
{
    Stat_print(0, "::::::Occupancy::::::");
    // Slot i holds how many samples saw occupancy i, so the mean is the sum of i * histogram[i]
    // over the samples. Slots {2, 1, 1} give 4 samples, a sum of 3 and an average of 0.75. A null
    // histogram leaves samples at 0 and prints nothing.
    auto line = [](const char *name, const uint64_t *histogram, uint32_t entries) {
        uint64_t samples = 0, sum = 0;
        for (uint32_t i = 0; histogram && i < entries; i++) {
            samples += histogram[i];
            sum += (uint64_t)i * histogram[i];
        }
        if (samples)
            Stat_print(20, "  %s occupancy:%ld; average=%.2f", name, (long)samples,
                       (double)sum / (double)samples);
    };
    // Each entry count repeats the size used in the layout, so config must describe the same
    // structure sizes as the one the bucket was created with.
    line("DQ", bucket->hist_dq, config->count[CC_dispatch_buffers] + 1);
    line("GCT", bucket->hist_gct, config->gct_entries + 1);
    for (uint32_t q = 0; q < config->count[CC_num_iqs] && q < 8; q++) {
        char name[8];
        snprintf(name, sizeof name, "IQ%u", q);
        line(name, bucket->hist_iq[q], config->iq_config[q].size + 1);
    }
    line("LRQ", bucket->hist_lrq, config->count[CC_lrq_vsize] + 1);
    line("SRQ", bucket->hist_srq, config->count[CC_srq_vsize] + 1);
    line("TLB-walks", bucket->hist_tlb_walks, config->count[CC_max_tlb_walks] + 1);
    line("BIQ", bucket->hist_brs, config->count[CC_max_unresolved_brs] + 1);
}

// Prints one bucket, either a thread's own or an accumulator filled by CThreadStats_merge. It
// reads the counters as they stand, so the caller must first bring the elapsed time up to date
// with CThreadStats_account.
void print_block(const CThreadStats *bucket, const CCoreConfig *config)
{
    const uint64_t *c = bucket->counter;
    // A bucket that was never charged any time is skipped entirely, so unused buckets add no block
    // to the output.
    if (c[CST_ELAPSED_TICKS] == 0) return;
    uint64_t T = ticks_per_cycle(config);
    uint64_t elapsed = c[CST_ELAPSED_TICKS] / T;
    Stat_print(28, "Elapsed cycles: %ld", (long)elapsed);

    uint64_t groups = 0, iops = 0;
    // Slot k counts the groups decoded with k IOPs, so the IOP total is a weighted sum: 10 groups
    // of 2 and 5 groups of 4 make 15 groups and 40 IOPs, 2.67 per group.
    for (int k = 1; k <= 16; k++) {
        groups += c[CST_DECODED_GROUPS_BASE + k];
        iops += (uint64_t)k * c[CST_DECODED_GROUPS_BASE + k];
    }
    Stat_print(28, "Decoded groups: %ld", (long)groups);
    Stat_print(28, "Decoded instrs: %ld", (long)c[CST_DECODED_INSTRS]);
    Stat_print(28, "Decoded instrs per group:%.2f", (double)c[CST_DECODED_INSTRS] / (double)groups);
    Stat_print(28, "Decoded iops:   %ld", (long)iops);
    Stat_print(28, "Decoded iops per group:%.2f", (double)iops / (double)groups);
    for (int k = 1; k <= 16; k++)
        if (c[CST_DECODED_GROUPS_BASE + k])
            Stat_print(28, "  groups with %d iops:%ld; percentage=%.2f%%", k,
                       (long)c[CST_DECODED_GROUPS_BASE + k],
                       (double)c[CST_DECODED_GROUPS_BASE + k] * 100.0 / (double)groups);

    // This leaves out the operation types from OPTYPE_SDI to OPTYPE_SDV, and the per-type lines
    // below skip the same range. Both must stay in step for the percentages to add up to 100.
    uint64_t instrs = CThreadStats_committed_instrs(c);
    Stat_print(26, "IPC instructions-per-cycle: %.5f", (double)instrs / (double)elapsed);
    Stat_print(26, "Committed iops:%ld; iops/groups=%.3f", (long)c[CST_COMMITTED_IOPS],
               (double)c[CST_COMMITTED_IOPS] / (double)c[CST_COMMITTED_GROUPS]);
    Stat_print(26, "Committed instrs:%ld; instrs/group=%.3f", (long)instrs,
               (double)instrs / (double)c[CST_COMMITTED_GROUPS]);
    for (int t = 0; t < CORE_NUM_OP_TYPES; t++)
        if (t < (int)OPTYPE_SDI || t > (int)OPTYPE_SDV)
            Stat_print(12, "  %s: %ld; %5.2f%%", ID2Name(opTypeName, t), (long)c[CST_COMMITTED_BY_TYPE + t],
                       (double)c[CST_COMMITTED_BY_TYPE + t] * 100.0 / (double)instrs);

    Stat_print(0, "::::::ERAT/SLB/TLB::::::");
    print_lookups("ERAT IF", c[CST_IERAT_LOOKUPS], c[CST_IERAT_MISSES]);
    // The SLB and TLB are charged with the ERAT misses as their lookups, so their miss rates are
    // relative to the accesses that got past the ERAT, not to all accesses.
    print_lookups("SLB IF", c[CST_IERAT_MISSES], c[CST_SLB_IF_MISSES]);
    print_lookups("TLB IF", c[CST_IERAT_MISSES], c[CST_TLB_IF_MISSES]);
    print_lookups("ERAT LD", c[CST_DERAT_LD_LOOKUPS], c[CST_DERAT_LD_MISSES]);
    print_lookups("ERAT ST", c[CST_DERAT_ST_LOOKUPS], c[CST_DERAT_ST_MISSES]);
    print_lookups("SLB LD", c[CST_DERAT_LD_MISSES], c[CST_SLB_LD_MISSES]);
    print_lookups("SLB ST", c[CST_DERAT_ST_MISSES], c[CST_SLB_ST_MISSES]);
    print_lookups("TLB LD", c[CST_DERAT_LD_MISSES], c[CST_TLB_LD_MISSES]);
    print_lookups("TLB ST", c[CST_DERAT_ST_MISSES], c[CST_TLB_ST_MISSES]);
    Stat_print(20, "  TLB spec walk rejects:%ld", (long)c[CST_SPEC_WALK_REJECTS]);
    BPred_stats_print(c, config);
    print_branches_flushes_stalls(c, T);
    print_issue(c);
    print_occupancy(bucket, config);

    // Row counts are indexed by instruction-table row, so the names come from the config's own
    // table when it has one, otherwise from the common table.
    const InstrInfo *table = config->ii_table ? config->ii_table : instruction_info_table;
    uint32_t rows = InstrInfo_Table_Size();
    // Internal rows stay out of the total on which the percentages are based. Row 0 is skipped
    // here, in the listing and in the merge alike.
    uint64_t total = 0;
    for (uint32_t r = 1; r < rows; r++)
        if (!table[r].internal) total += bucket->row_count[r];
    if (total == 0) return;
    Stat_print(0, ":::Individual_Instruction_Count:::");
    for (uint32_t r = 1; r < rows; r++)
        if (bucket->row_count[r])
            Stat_print(0, "%s %6.3f%% %ld", Pad_String(table[r].mnemonic ? table[r].mnemonic : "", 10),
                       share(bucket->row_count[r], total), (long)bucket->row_count[r]);
}

// Null when the core array has not been built. The index is not checked, so j must be below the
// number of cores.
CCoreState *core_of(uint32_t j)
{
    return ccoreArray.cores ? ccoreArray.cores[j] : nullptr;
}

} // namespace

// CThreadStats_init recognizes a new record by its null array pointers, which is why the record
// has to start zeroed. The result has no name and belongs to no list; the caller gives it up with
// CThreadStats_delete.
CThreadStats *CThreadStats_new(const CCoreConfig *config)
{
    CThreadStats *bucket = QUARN_ZALLOC(1, CThreadStats);
    CThreadStats_init(bucket, config);
    return bucket;
}

// Serves both as first-time setup and as reset. The arrays are allocated only while their pointers
// are null; later calls just clear them and keep the layout, the name and the list link. Without a
// config the bucket gets no histograms, and the merge and print code allow for that.
void CThreadStats_init(CThreadStats *bucket, const CCoreConfig *config)
{
    if (!bucket->histograms && config) {
        bucket->histogram_size = histogram_size(config);
        bucket->histograms = QUARN_ZALLOC(bucket->histogram_size, uint64_t);
        lay_out_histograms(bucket, config);
    }
    if (!bucket->row_count) bucket->row_count = QUARN_ZALLOC(InstrInfo_Table_Size(), uint64_t);
    // Uses the size stored at allocation rather than one recomputed from config, so a reset clears
    // exactly the block that exists.
    if (bucket->histograms) memset(bucket->histograms, 0, bucket->histogram_size * sizeof(uint64_t));
    memset(bucket->counter, 0, sizeof bucket->counter);
    memset(bucket->row_count, 0, InstrInfo_Table_Size() * sizeof(uint64_t));
}

// Frees the arrays but not the name or the record. Nulling the pointers makes a second call
// harmless and lets a later CThreadStats_init allocate afresh.
void CThreadStats_cleanup(CThreadStats *bucket)
{
    if (!bucket) return;
    if (bucket->histograms) QUARN_FREE(bucket->histograms);
    if (bucket->row_count) QUARN_FREE(bucket->row_count);
    bucket->histograms = nullptr;
    bucket->row_count = nullptr;
}

// Does not unlink the bucket, so a caller holding it in a thread's list must take it out first, as
// CThreadStats_release_all does.
void CThreadStats_delete(CThreadStats *bucket)
{
    if (!bucket) return;
    CThreadStats_cleanup(bucket);
    if (bucket->name) FORGET_STRING(bucket->name);
    QUARN_FREE(bucket);
}

CCoreStats *CCoreStats_new(const CCoreConfig *)
{
    return QUARN_ZALLOC(1, CCoreStats);
}

void CCoreStats_delete(CCoreStats *stats)
{
    if (stats) QUARN_FREE(stats);
}

void CCoreStats_init(CCoreStats *) {}
void CCoreStats_cleanup(CCoreStats *) {}

// Adds an empty bucket to the thread without making it current. It goes to the end of the list
// because CycleCore_stats_print combines buckets of different threads by position, so threads
// should create theirs in the same order. Names are not checked for duplicates; CThreadStats_find
// returns the earliest match.
void CThreadStats_bucket_create(CThreadState *cthread, const char *name)
{
    if (!cthread || !name) return;
    CThreadStats *bucket = CThreadStats_new(cthread->config);
    bucket->name = REMEMBER_STRING(name);
    // link addresses the pointer to be written, so an empty list and the end of a longer one need
    // no separate cases.
    CThreadStats **link = &cthread->buckets;
    while (*link)
        link = &(*link)->next;
    *link = bucket;
}

// A null thread, a null name and an unknown name all give null.
CThreadStats *CThreadStats_find(CThreadState *cthread, const char *name)
{
    for (CThreadStats *bucket = cthread ? cthread->buckets : nullptr; bucket; bucket = bucket->next)
        if (name && bucket->name && !strcmp(bucket->name, name)) return bucket;
    return nullptr;
}

// Charges the ticks since stats_since to the current bucket and moves the mark to now. With the
// mark at 100 and the time at 140 it adds 40, and a second call at 140 adds nothing. It must run
// before each change of cur_stats, or the time already spent goes to the wrong bucket.
void CThreadStats_account(CThreadState *cthread)
{
    if (!cthread || !cthread->stats_timing) return;
    uint64_t now = now_of(cthread);
    // The comparison keeps the unsigned difference from wrapping when no time has passed or the
    // mark lies ahead.
    if (cthread->cur_stats && now > cthread->stats_since)
        cthread->cur_stats->counter[CST_ELAPSED_TICKS] += now - cthread->stats_since;
    // The mark moves even when there is no current bucket, so time spent without one is dropped
    // instead of landing in the next bucket.
    cthread->stats_since = now;
}

void CThreadStats_timing(CThreadState *cthread, bool on)
{
    if (!cthread) return;
    if (on) {
        // Only the change from off to on sets the mark. Resetting it while timing is already on
        // would lose the ticks not yet charged.
        if (!cthread->stats_timing) cthread->stats_since = now_of(cthread);
        cthread->stats_timing = 1;
    } else {
        // This has to come before the flag is cleared, since CThreadStats_account returns at once
        // when timing is off.
        CThreadStats_account(cthread);
        cthread->stats_timing = 0;
    }
}

// Makes the named bucket current and returns 1. A null thread or an unknown name returns 0 and
// leaves the current bucket running.
int CThreadStats_bucket_start(CThreadState *cthread, const char *name)
{
    CThreadStats *bucket = CThreadStats_find(cthread, name);
    if (!bucket) return 0;
    // Closes the old bucket's time while cur_stats still points to it.
    CThreadStats_account(cthread);
    cthread->cur_stats = bucket;
    CThreadStats_bucket_activated(cthread);
    return 1;
}

// Only the current bucket can be stopped; any other name returns 0 and changes nothing. The thread
// falls back to the kernel or user bucket that fits its privilege state, not to whichever bucket
// ran before.
int CThreadStats_bucket_stop(CThreadState *cthread, const char *name)
{
    if (!cthread || !cthread->cur_stats || !name || strcmp(cthread->cur_stats->name, name) != 0) return 0;
    CThreadStats_account(cthread);
    // This is null when the thread has no default bucket of that name; elapsed time is then
    // charged to nobody until another bucket starts.
    cthread->cur_stats = CThreadStats_find(cthread, default_name(cthread));
    CThreadStats_bucket_activated(cthread);
    return 1;
}

// Switches between the kernel and user buckets to match the current privilege state. A bucket
// started under another name stays current across privilege changes, until
// CThreadStats_bucket_stop ends it.
void CThreadStats_bucket_set_default(CThreadState *cthread)
{
    if (!cthread || !is_default_bucket(cthread->cur_stats)) return;
    CThreadStats *wanted = CThreadStats_find(cthread, default_name(cthread));
    // When the wanted bucket is missing or already current, nothing is accounted or announced.
    if (wanted && wanted != cthread->cur_stats) {
        CThreadStats_account(cthread);
        cthread->cur_stats = wanted;
        CThreadStats_bucket_activated(cthread);
    }
}

// Frees the whole list, current bucket included.
void CThreadStats_release_all(CThreadState *cthread)
{
    if (!cthread) return;
    while (CThreadStats *bucket = cthread->buckets) {
        // The head moves on before the delete, because the record holding next is freed there.
        cthread->buckets = bucket->next;
        CThreadStats_delete(bucket);
    }
    // Without this, a later CThreadStats_account could add time to a freed bucket.
    cthread->cur_stats = nullptr;
}

// Adds b into a and leaves b unchanged. The name is copied only when a has none, so an accumulator
// keeps the name of the first named bucket merged into it.
void CThreadStats_merge(CThreadStats *a, const CThreadStats *b, const CCoreConfig *config)
{
    if (!a->name && b->name) a->name = REMEMBER_STRING(b->name);
    // Histogram slots are added by index, which only makes sense when both blocks have the same
    // layout. Heterogeneous cores may differ in structure sizes, so their histograms are left out
    // while counters and row counts still add up.
    if (!ccoreGlobalConfig.heterogeneous && a->histograms && b->histograms) {
        // The size is cut to the smaller of the two blocks, so neither is read or written past its
        // end.
        uint32_t size = config ? histogram_size(config) : a->histogram_size;
        if (size > a->histogram_size) size = a->histogram_size;
        if (size > b->histogram_size) size = b->histogram_size;
        for (uint32_t i = 0; i < size; i++)
            a->histograms[i] += b->histograms[i];
    }
    for (int i = CST_ELAPSED_TICKS; i < CSTATS_COUNTERS; i++)
        a->counter[i] += b->counter[i];
    for (uint32_t r = 1; r < InstrInfo_Table_Size(); r++)
        a->row_count[r] += b->row_count[r];
}

namespace
{

// The core model's time: the ticks of its longest-running thread, every bucket's together.
uint64_t longest_thread_ticks()
{
    // Buckets of one thread are added up, since its time is split among them, but threads run side
    // by side, so only the largest counts: threads with 300 + 100 and 350 ticks give 400. The
    // counters must have been accounted up to now beforehand.
    uint64_t total = 0;
    for (uint32_t j = 0; j < ccoreGlobalConfig.n_cores; j++) {
        const CCoreState *core = core_of(j);
        for (uint32_t t = 0; t < core->config->threads; t++) {
            uint64_t elapsed = 0;
            for (const CThreadStats *b = core->threads[t].buckets; b; b = b->next)
                elapsed += b->counter[CST_ELAPSED_TICKS];
            total = std::max(total, elapsed);
        }
    }
    return total;
}

} // namespace

// Sums every counter over all buckets of all threads. It returns false, leaving sums untouched,
// when the configuration is not fixed, statistics are off or no threads exist. As a side effect it
// charges each timed thread's running time up to now.
bool CycleCore_counter_sums(uint64_t sums[CSTATS_COUNTERS])
{
    const CCoreGlobalConfig &global = ccoreGlobalConfig;
    if (!global.fixed || !global.stats_on || !ccoreArray.threads) return false;
    memset(sums, 0, CSTATS_COUNTERS * sizeof(uint64_t));
    for (uint32_t t = 0; t < global.n_threads; t++) {
        CThreadState *cthread = ccoreArray.threads[t];
        CThreadStats_account(cthread);
        for (CThreadStats *b = cthread->buckets; b; b = b->next)
            for (int i = CST_ELAPSED_TICKS; i < CSTATS_COUNTERS; i++)
                sums[i] += b->counter[i];
    }
    return true;
}

// Hands each figure to put under a fixed name, or calls it not at all when no sums are available.
void CycleCore_stats_counters(Stat_counter_sink put, void *data)
{
    uint64_t c[CSTATS_COUNTERS];
    if (!CycleCore_counter_sums(c)) return;
    // The summed elapsed ticks would count parallel threads several times over, so cycles come
    // from the longest-running thread. That relies on CycleCore_counter_sums having just accounted
    // the time. Core 0's ratio converts it: 400 ticks at 4 per cycle give 100.
    put(data, "cycles", longest_thread_ticks() / ticks_per_cycle(core_of(0)->config));
    put(data, "committed_instructions", CThreadStats_committed_instrs(c));
    put(data, "committed_branches", c[CST_BR_ALL_COMMITTED]);
    put(data, "taken_branches", c[CST_BR_TAKEN_COMMITTED]);
    put(data, "unconditional_branches", c[CST_BR_UNCOND_COMMITTED]);
    put(data, "mispredicted_branches", c[CST_BR_MISPREDICTED_COMMITTED]);
    put(data, "bypass_issues", c[CST_BYPASS_ISSUES]);
    put(data, "fx_iops_in_lsu", c[CST_FX_IN_LSU]);
    put(data, "b2b_forwards_denied", c[CST_B2B_DENIED]);
    put(data, "cancelled_wakeups", c[CST_CANCELLATIONS]);
    put(data, "cancelled_load_wakeups", c[CST_LOAD_CANCELLATIONS]);
}

// Adds up the committed counts of all operation types except those from OPTYPE_SDI to OPTYPE_SDV.
// The test is a numeric range, so a type placed between those two ids drops out of the instruction
// count and of IPC.
uint64_t CThreadStats_committed_instrs(const uint64_t *counter)
{
    uint64_t instrs = 0;
    for (int t = 0; t < CORE_NUM_OP_TYPES; t++)
        if (t < (int)OPTYPE_SDI || t > (int)OPTYPE_SDV) instrs += counter[CST_COMMITTED_BY_TYPE + t];
    return instrs;
}

// Prints the total time, then one block per bucket position merged over all threads, then a
// summary of those blocks, and on request each thread's own buckets. The threads' counters are
// only brought up to date; all merging happens in temporary accumulators, so a print can be
// repeated.
void CycleCore_stats_print(void *, GenericMachine *machine, int with_config, int per_thread)
{
    const CCoreGlobalConfig &global = ccoreGlobalConfig;
    if (!global.fixed || !global.stats_on || !ccoreArray.cores) return;
    if (with_config) CycleCore_config_print(nullptr, machine, 0);
    const CCoreConfig *config0 = core_of(0)->config;
    // Without a machine the print is treated as taking place in CYCLE mode, and the instruction
    // tables are not adjusted.
    bool outside_cycle = machine && machine->mode != MODE_CYCLE;
    // A print in the middle of a run shows the time up to now.
    for (uint32_t t = 0; t < global.n_threads; t++)
        CThreadStats_account(ccoreArray.threads[t]);

    // n becomes the length of the longest bucket list, so every position k in the merge below has
    // an accumulator, even when threads have different numbers of buckets.
    uint32_t n = 0;
    for (uint32_t t = 0; t < global.n_threads; t++) {
        uint32_t count = 0;
        for (CThreadStats *b = ccoreArray.threads[t]->buckets; b; b = b->next)
            count++;
        if (count > n) n = count;
    }
    CCoreStats *core_stats = CCoreStats_new(config0);
    // At least one slot is requested, so that threads without buckets do not lead to an allocation
    // of size zero.
    CThreadStats **acc = QUARN_ZALLOC(n ? n : 1, CThreadStats *);
    for (uint32_t k = 0; k < n; k++)
        acc[k] = CThreadStats_new(config0);

    // Outside CYCLE mode the tables are put into their CYCLE-mode state for the merge. Each call
    // with 1 needs its matching call with 0 on every core, or the machine would go on with the
    // wrong micro-operation counts.
    if (outside_cycle)
        for (uint32_t j = 0; j < global.n_cores; j++)
            CycleCore_adjust_ii_iops(core_of(j), 1);
    for (uint32_t j = 0; j < global.n_cores; j++) {
        CCoreState *core = core_of(j);
        for (uint32_t t = 0; t < core->config->threads; t++) {
            // Buckets are matched by position, not by name: the second bucket of every thread goes
            // into acc[1].
            uint32_t k = 0;
            for (CThreadStats *b = core->threads[t].buckets; b; b = b->next, k++)
                CThreadStats_merge(acc[k], b, core->config);
        }
    }
    const uint64_t total = longest_thread_ticks();
    if (outside_cycle)
        for (uint32_t j = 0; j < global.n_cores; j++)
            CycleCore_adjust_ii_iops(core_of(j), 0);

    Stat_print_head("core");
    Stat_print_set_tag("Core-summary");
    Stat_print(20, "Total cycles: %ld", (long)(total / ticks_per_cycle(config0)));
    for (uint32_t k = 0; k < n; k++) {
        Stat_print_set_tag("Thread-%s", acc[k]->name ? acc[k]->name : "");
        print_block(acc[k], config0);
    }
    // The summary reuses acc[0] as its sum, so it must follow the per-bucket blocks above, which
    // need acc[0] unmixed. With a single position it would only repeat that block.
    if (n > 1) {
        for (uint32_t k = 1; k < n; k++)
            CThreadStats_merge(acc[0], acc[k], config0);
        Stat_print_set_tag("Thread-summary");
        print_block(acc[0], config0);
    }
    // With one thread the merged blocks already show everything, so the per-thread part is
    // skipped.
    if (per_thread && global.n_threads > 1) {
        if (outside_cycle)
            for (uint32_t j = 0; j < global.n_cores; j++)
                CycleCore_adjust_ii_iops(core_of(j), 1);
        for (uint32_t j = 0; j < global.n_cores; j++) {
            CCoreState *core = core_of(j);
            Stat_print_set_tag("Core-%d", (int)j);
            for (uint32_t t = 0; t < core->config->threads; t++)
                for (CThreadStats *b = core->threads[t].buckets; b; b = b->next) {
                    Stat_print_set_tag("Core_%d-Thread_%d-%s", (int)j, (int)t, b->name);
                    // Uses the core's own config, since the bucket's histograms were laid out by
                    // its thread's core, not by core 0.
                    print_block(b, core->config);
                }
        }
        if (outside_cycle)
            for (uint32_t j = 0; j < global.n_cores; j++)
                CycleCore_adjust_ii_iops(core_of(j), 0);
    }
    // The accumulators are in no thread's list and hold their own name references, so deleting
    // them leaves the threads' buckets intact.
    for (uint32_t k = 0; k < n; k++)
        CThreadStats_delete(acc[k]);
    QUARN_FREE(acc);
    CCoreStats_delete(core_stats);
    Stat_print_tail("core");
}

// Clears every bucket of every thread, not just the current ones. Names, list order, the current
// bucket and the timing flag survive, so counting goes on where it was.
void CycleCore_stats_reset(void *, GenericMachine *)
{
    const CCoreGlobalConfig &global = ccoreGlobalConfig;
    if (!global.fixed || !global.stats_on || !ccoreArray.threads) return;
    for (uint32_t t = 0; t < global.n_threads; t++) {
        CThreadState *cthread = ccoreArray.threads[t];
        for (CThreadStats *b = cthread->buckets; b; b = b->next)
            CThreadStats_init(b, cthread->config);
        // Moves the mark to now; otherwise the next CThreadStats_account would charge time from
        // before the reset to the freshly cleared bucket.
        cthread->stats_since = now_of(cthread);
    }
}
