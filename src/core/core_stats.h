// The core model's statistics: per-thread buckets (CThreadStats) of event counters, occupancy
// histograms and committed-instruction counts per row; the buckets "kernel" and "user" that follow
// MSR[PR], named buckets that commands create, start and stop; the merge of all threads' buckets by
// position, the statistics print and the reset.
#pragma once

#include <cstdint>

#include "runtime/stat_print.h"

struct CCoreConfig;
struct CCoreStats;
struct CThreadState;
struct GenericMachine;

constexpr int CSTATS_COUNTERS = 728; // indexes 16 to 727 are used

// Counter indexes named by the spine (the stages add theirs).
enum CoreStatIndex : int {
    CST_ELAPSED_TICKS = 16,
    CST_THREAD_DELAYS = 24,
    CST_IERAT_LOOKUPS = 25,
    CST_DECODED_INSTRS = 28,
    CST_DECODED_GROUPS_BASE = 28, // + k micro-operations, k = 1 to 16
    CST_COMMITTED_GROUPS = 45,
    CST_COMMITTED_IOPS = 46,
    CST_BPRED_AREA0 = 95,
    CST_BPRED_AREA1 = 102,
    CST_COMMITTED_BY_TYPE = 120, // + operation type
    CST_NO_RENAME_IOPS = 264,
    CST_RENAME_STALLS = 685,      // + register class
    CST_RENAME_STALL_TICKS = 698, // + register class
    CST_RENAME_CLASSES = 10,      // GPR, FPR, VMR, VSR, CTR, LR, CR, XER, FPSCR, SPR
    CST_FLUSHES = 340,            // + flush kind (1 to 20)
    CST_FLUSHED_IOPS = 361,       // + flush kind: the IOPs the flushes removed
    CST_DERAT_LD_LOOKUPS = 328,
    CST_DERAT_ST_LOOKUPS = 329,
    CST_DERAT_LD_MISSES = 330,
    CST_DERAT_ST_MISSES = 331,
    CST_IERAT_MISSES = 332,
    CST_SLB_LD_MISSES = 333,
    CST_SLB_ST_MISSES = 334,
    CST_SLB_IF_MISSES = 335,
    CST_TLB_LD_MISSES = 336,
    CST_TLB_ST_MISSES = 337,
    CST_TLB_IF_MISSES = 338,
    CST_SPEC_WALK_REJECTS = 339,

    // Fetch, branch scan and branch predictor.
    CST_FETCH_SELECTIONS = 25, // a thread chosen and allowed by its EAT check (one IERAT lookup)
    CST_BUBBLE_FETCHES = 26,
    CST_LAST_IFB_WRITE = 27,
    CST_PRED_TAKEN = 50,
    CST_BTAC_FALLTHRU_RIGHT = 87, // + 2 * level: a block fell through to the predicted address
    CST_BTAC_TARGET_RIGHT = 88,   // + 2 * level
    CST_BTAC_FALSE_HIT = 91,      // + 2 * level
    CST_BTAC_TARGET_WRONG = 92,   // + 2 * level
    // The BTAC areas (CST_BPRED_AREA0, CST_BPRED_AREA1) + these.
    CST_BTAC_OUT_OF_RANGE = 0,
    CST_BTAC_INSERTS = 1,
    CST_BTAC_WEAKENS = 2,
    CST_BTAC_SAME_TARGET = 3,
    CST_BTAC_RETARGETS = 4,
    CST_BTAC_HITS = 5,
    CST_BTAC_MISSES = 6,
    CST_FETCH_IDLE_TICKS = 186, // + the stall reason that preceded them (below CST_FETCH_STALL_REASONS)
    CST_FETCH_STALL_REASONS = 15,
    CST_BUBBLE_TICKS = 203,    // clear of the idle ticks of every stall reason
    CST_SCAN_WAIT_TICKS = 202, // clear of the idle ticks of every stall reason
    // Committed branches whatever "br_stats" says: all, taken, unconditional, and those whose next
    // address differed from the predicted one.
    CST_BR_ALL_COMMITTED = 204,
    CST_BR_TAKEN_COMMITTED = 205,
    CST_BR_UNCOND_COMMITTED = 206,
    CST_BR_MISPREDICTED_COMMITTED = 207,
    // Select: entries issued from the bypass ring, fixed-point IOPs run in a load/store lane,
    // IOPs refused the back-to-back forward because their own source came by one; and the
    // speculative wake-ups taken back, of all results and of a load's result.
    CST_BYPASS_ISSUES = 208,
    CST_FX_IN_LSU = 209,
    CST_B2B_DENIED = 210,
    CST_CANCELLATIONS = 211,
    CST_LOAD_CANCELLATIONS = 212,
    CST_BP_LOCAL_PREDS = 396,     // + 1 for the global component
    CST_BP_DIR_MISPREDICTS = 398, // + choice
    CST_BP_DISAGREEMENTS = 400,
    CST_BP_HINTED = 401,
    CST_BP_HINTED_MISPREDICTS = 402,
    CST_BP_TARGET_MISPREDICTS = 403,
    CST_BP_LINK_MISPREDICTS = 404, // + 1 when the direction was wrong
    CST_BP_UNCONDITIONAL = 406,
    CST_BP_OPCODE18 = 407,
    CST_BP_OPCODE16_19 = 408,
    CST_BP_BCCTR_TAKEN = 409,
    CST_BP_BCLR_TAKEN = 410,
    CST_BP_CCACHE_RIGHT = 411,
    CST_BP_CCACHE_WRONG = 412,
    CST_BHT_READS = 413,          // + table
    CST_BHT_WRITES = 416,         // + table
    CST_BP_SELECT_OUTCOME = 419,  // + 8 * choice + 4 * direction + outcome
    CST_BR_COMMITTED = 435,       // + 8 * class + 4 * direction + result
    CST_BR_COMMITTED_SPLIT = 499, // + 16 * class + 8 * direction + 2 * result + weak
    CST_BR_PRED_TAKEN_TAKEN = 627,
    CST_BR_PRED_NT_NOT_TAKEN = 628,
    CST_BR_TAKEN = 629,
    CST_BR_NOT_TAKEN = 630,
    // Dispatch-to-commit ticks of committed branches by class, direction and result: not taken at
    // 144 + 4 * class + result, taken at 51 + 4 * class + result (clear of the rename counters).
    CST_BR_D2C_NOT_TAKEN = 144,
    CST_BR_D2C_TAKEN = 51,
    // Dispatch and completion: groups dispatched, the completion ticks that IOPs past the group's
    // start added, by operation type (low three bits), and IOPs dispatched.
    CST_DISPATCHED_GROUPS = 711,
    CST_COMPLETION_BY_TYPE = 712,
    CST_DISPATCHED_IOPS = 720,
};

inline int CST_branch_d2c(int klass, int taken, int result)
{
    return (taken ? CST_BR_D2C_TAKEN : CST_BR_D2C_NOT_TAKEN) + 4 * klass + result;
}

struct CThreadStats {
    CThreadStats *next;
    const char *name; // interned
    uint64_t *histograms;
    uint32_t histogram_size; // counts in the block
    uint64_t *hist_dq;
    uint64_t *hist_gct;
    uint64_t *hist_iq[8];
    uint64_t *hist_lrq;
    uint64_t *hist_srq;
    uint64_t *hist_tlb_walks;
    uint64_t *hist_brs;
    uint64_t counter[CSTATS_COUNTERS];
    uint64_t *row_count; // one per instruction-table row (row 0 unused)
};

// One sample of an occupancy histogram of `entries` entries (a value past the end counts in the last).
inline void CThreadStats_sample(uint64_t *histogram, uint32_t value, uint32_t entries)
{
    if (histogram && entries) histogram[value < entries ? value : entries - 1]++;
}

CThreadStats *CThreadStats_new(const CCoreConfig *config);
void CThreadStats_init(CThreadStats *bucket, const CCoreConfig *config);
void CThreadStats_cleanup(CThreadStats *bucket);
void CThreadStats_delete(CThreadStats *bucket);
CCoreStats *CCoreStats_new(const CCoreConfig *config);
void CCoreStats_delete(CCoreStats *stats);
void CCoreStats_init(CCoreStats *stats);
void CCoreStats_cleanup(CCoreStats *stats);

// Appends a bucket of that name (names may repeat).
void CThreadStats_bucket_create(CThreadState *cthread, const char *name);
// 1 when a bucket of that name was found and made active.
int CThreadStats_bucket_start(CThreadState *cthread, const char *name);
// 1 when the active bucket has that name: activity returns to "user" or "kernel" by MSR[PR].
int CThreadStats_bucket_stop(CThreadState *cthread, const char *name);
// With "kernel" or "user" active, makes active the one MSR[PR] selects.
void CThreadStats_bucket_set_default(CThreadState *cthread);
// Re-points the branch predictor's statistics at the active bucket.
void CThreadStats_bucket_activated(CThreadState *cthread);
// Adds the ticks since the last accounting to the active bucket's elapsed time, while the time runs.
void CThreadStats_account(CThreadState *cthread);
// Starts (entering CYCLE mode) or stops (leaving it, after a last accounting) the elapsed time.
void CThreadStats_timing(CThreadState *cthread, bool on);
// The thread's first bucket of that name, or none.
CThreadStats *CThreadStats_find(CThreadState *cthread, const char *name);
// Frees every bucket of the thread.
void CThreadStats_release_all(CThreadState *cthread);
// Adds bucket b into accumulator a (histograms unless "heterogeneous", counters 16 to 727, rows).
void CThreadStats_merge(CThreadStats *a, const CThreadStats *b, const CCoreConfig *config);

// The sum of every counter over every bucket of every thread (the active buckets' time accounted
// up to now); false, with nothing written, while the model is not built or "stats" is off.
bool CycleCore_counter_sums(uint64_t sums[CSTATS_COUNTERS]);
// Those sums as data: committed instructions, the committed branches (all, taken, unconditional,
// mispredicted) and select's counts (issues from the bypass ring, fixed-point IOPs in a load/store
// lane, refused back-to-back forwards, wake-ups taken back). Nothing while the sums are not kept.
void CycleCore_stats_counters(Stat_counter_sink put, void *data);
// Committed instructions of a bucket's counters: every operation type but the store-data halves.
uint64_t CThreadStats_committed_instrs(const uint64_t *counter);

void CycleCore_stats_print(void *data, GenericMachine *machine, int with_config, int per_thread);
void CycleCore_stats_reset(void *data, GenericMachine *machine);
