// The branch predictor of a hardware thread: the direction tables (BHT) with their re-read buffers
// and bank timing, the global history with folding and compression, the BTAC (L0 and second level,
// or the coverage model), the count cache, the link stack with its shadow, the branch information
// queue (BIQ) and the two updater jobs that write the tables after their delays. The fetch stage
// reads it (BPred_read_to_latch), the branch scan asks it per branch (BPred_scan) and trains the
// BTAC, resolution updates it (BPred_update), and the fast interpreter trains it in warm-up.
#pragma once

#include <cstdint>

#include "core/bpred_config.h"
#include "translator/hooks/branch_warming.h" // BPred_warmup

struct CThreadState;
struct CThreadStats;
struct DecodedInst;
struct IOPDesc;
struct ThreadState;
struct counter_s;
struct job_s;
struct tsim_s;

struct BHT {
    const BHTConfig *config;
    uint16_t *rows;       // per fetch block: the counters of its slots, slot s at bit s * bits
    uint16_t latch;       // the row read at the last fetch
    uint32_t *reread;     // re-read buffer: key in bits 0-28, value in 29-30, written bit 31
    uint8_t reread_next;  // insertion position
    uint8_t reread_size;  // entries (a power of two)
    uint64_t *bank_busy;  // per bank: busy with a read until this tick
};

constexpr uint32_t BHT_REREAD_KEY_MASK = 0x1FFFFFFF;
constexpr uint32_t BHT_REREAD_WRITTEN = 0x80000000u;

struct BTACEntry {
    uint16_t way, set, score;
    uint64_t tag;    // ~0 when empty
    uint64_t target; // ~0 when empty
    uint64_t last_use;
};

struct BTACSet {
    BTACEntry *ways;
    uint16_t rr; // rotating start of the lowest-score victim search
};

struct BTACTable {
    BTACSet *sets;
    BTACEntry *block;
    uint16_t num_sets, set_size, decrement, xor_mask;
    uint8_t log2_sets, tag_bits, target_bits, score_bits, max_score, replacement, pc_shift;
    uint8_t level;        // 0 L0, 1 second level
    CThreadStats *stats;  // the bucket that counts its events
};

struct BTAC {
    BTACTable *l0; // one per thread with "per_thread_biq", else one; none without L0 sets
    uint32_t n_l0;
    BTACTable table; // the second level; no sets when it has none
    uint64_t s1_target;
    uint32_t s1_valid, s1_l0;
    uint64_t s2_target;
    uint32_t s2_valid, s2_l0;
    uint32_t armed, delayed;
    uint64_t next_latch;
};

struct CountCache {
    uint64_t *entries; // bits 0-61 target >> 2, bits 62-63 confidence
    uint32_t size;
    uint64_t latch;
    uint64_t latch_tick;
};

struct LinkStack {
    uint64_t *slots;
    uint16_t size;
    uint16_t top;
    uint32_t marks; // per slot: written by a push that followed a pop
};

// Update record types.
enum : uint8_t {
    UPD_BHT_LOCAL = 0,
    UPD_BHT_GLOBAL = 1,
    UPD_BHT_SELECT = 2,
    UPD_LRS_REPAIR = 3,
    UPD_LRS_POP = 4,
    UPD_LRS_PUSH = 5,
    UPD_CCACHE = 6,
    UPD_BTAC = 7,
    UPD_CANCELLED = 8,
};

struct BPred;

struct UpdateRecord {
    UpdateRecord *next;
    BPred *owner;
    uint8_t type;
    uint64_t due, deadline;
    uint32_t key;    // BHT: row * insts_per_fetch + slot; count cache: the index
    uint32_t value;  // BHT: the counter; link stack: `when`; count cache: taken; BTAC: install
    uint16_t top, shadow_top;
    uint8_t sel;
    uint64_t key2;   // BTAC: the previous-block key
    uint64_t addr;   // BTAC: the block address
    uint64_t target; // count cache and BTAC
};

struct IFUUpdater {
    const BPredConfig *data;
    UpdateRecord *free; // recycled records
    UpdateRecord *head; // pending, sorted by due tick
    job_s *job;         // "IFUUpdater"
    counter_s *idle;    // the job sleeps on it while nothing is queued
    tsim_s *tsim;
};

struct BIQEntry {
    BIQEntry *next;
    uint32_t ghv;
    uint32_t read_ghv; // the history the block's table rows were read with: the rows it trains
    uint16_t ghv_skip;
    uint8_t local_pred, global_pred;
    uint8_t local_ctr, global_ctr, select_ctr;
    uint8_t choice, choice_bit;
    uint8_t pred_taken, taken;
    uint8_t lr_sel, lr_pop_pending;
    uint16_t lr_top, lr_shadow_top;
    uint8_t link; // 0 none, 1 push, 2 pop
    uint8_t fused, bc8, btac_record;
    uint8_t ghv_step; // the scan recorded the predicted direction in the history ("bp_ghv_update_per_br")
    uint64_t target;
};

struct BIQInfo {
    uint8_t index;
    uint8_t waiting; // the scan waits for prediction bandwidth; a flush clears it
    uint16_t size, actives, used;
    counter_s *counter; // "biq"
    BIQEntry *block;
    uint32_t n_block;
    BIQEntry *free;
    BIQEntry *active_head, *active_tail;
};

struct BPred {
    CThreadState *owner;
    const BPredConfig *config;
    tsim_s *tsim;
    uint32_t history, folded;
    uint16_t skip;
    uint16_t pending_bht_writes;
    uint16_t thread_no, l0_index;
    double btac_miss_rate, btac_miss_acc;
    BHT *bht[BHT_TABLES];
    CountCache *count_cache;
    uint64_t latch_tick;
    uint32_t latch_ghv; // the history snapshot of the last read into the latches
    LinkStack stack[2]; // main, shadow
    uint8_t lrs_sel, pop_pending, shadow_on;
    uint8_t push_pending;
    uint64_t push_seq, push_value;
    uint8_t write_pending;
    uint16_t write_index;
    uint64_t write_seq, write_value;
    uint64_t lrs_latch;
    uint8_t push_when_resolution; // the push being finished was made at resolution
    BTAC *btac;
    IFUUpdater *lrs_updater;   // priority -153
    IFUUpdater *table_updater; // priority -160
    uint8_t owns_tables;       // built the BHTs and the count cache
    uint8_t owns_shared;       // built the BTAC and the updaters (thread 0)
    uint64_t last_target;      // the BTAC's target of the last block that had one
};

// Construction and release.
void BPred_init(CThreadState *thread, int first_of_core);
void BPred_cleanup(CThreadState *thread);
BHT *BHT_new(const BHTConfig *config);
void BTACTable_init(BTACTable *table, const BPredConfig *config, int level);
IFUUpdater *IFUUpdater_new(const BPredConfig *data, tsim_s *tsim, int priority);
void IFUUpdater_delete(IFUUpdater *updater);
void BIQ_init(BIQInfo *biq, CThreadState *thread);
void BIQ_cleanup(BIQInfo *biq);
void BIQ_dump(int indent, BIQInfo *biq);

// Fetch side.
void BPred_read_to_latch(CThreadState *thread, uint64_t address);
void BPred_emulate_read_to_latch(CThreadState *thread, uint64_t address);

// Scan side: fills the entry and returns its predicted target.
uint64_t BPred_scan(CThreadState *thread, uint32_t word, const DecodedInst *inst, BIQEntry *entry);
// -1 no prediction, 0 a hit from L0, 1 from the second level or the coverage model.
int BTAC_get_prediction(CThreadState *thread, uint64_t *target);
void BTAC_flush(CThreadState *thread, int all);
void BTAC_update(CThreadState *thread, uint64_t address, uint64_t target, int install);
void GHV_update(CThreadState *thread, uint32_t outcome);
void GHV_restore(CThreadState *thread, uint32_t snapshot, uint16_t skip);
uint32_t GHV_snapshot(const BPred *bp);

// BIQ entries.
BIQEntry *BIQ_alloc(CThreadState *thread);
void BIQ_flush(CThreadState *thread, BIQInfo *biq);
// Returns a resolved or flushed decoded entry to the free list.
void BIQ_free(CThreadState *thread, BIQEntry *entry);

// Resolution and commit.
// The history after a mispredicted branch: the snapshot taken before it, and the resolved direction
// when the scan recorded a direction for it. False when the branch has no prediction entry.
bool BPred_history_after_branch(CThreadState *thread, IOPDesc *branch);
void BPred_update(CThreadState *thread, IOPDesc *iop, int mispredicted);
void LRStack_commit_push(CThreadState *thread, IOPDesc *iop);
void LRStack_mispredict(CThreadState *thread, BIQEntry *entry, IOPDesc *iop);

// Flush.
void LRStack_flush_br(CThreadState *thread, const BIQEntry *entry);
void LRStack_flush_start(CThreadState *thread, uint64_t seq);

// Link stack.
void LRStack_push(BPred *bp, uint64_t value, uint64_t seq, int when);
uint64_t LRStack_pop(BPred *bp, BIQEntry *entry, int when);
void LRStack_finish_push(BPred *bp);
void LRStack_finish_pop(BPred *bp);
// The top value of the stack in use.
uint64_t LRStack_top_value(const BPred *bp);

// Table writes.
void BHT_enqueue_update(BPred *bp, int table, uint32_t key, uint32_t value, uint64_t due, uint64_t deadline);
void IFUUpdater_enqueue(IFUUpdater *updater, UpdateRecord *record);
UpdateRecord *IFUUpdater_record(IFUUpdater *updater, BPred *owner, uint8_t type, uint64_t due);
// 1 done, 0 to be retried.
int IFUUpdater_do_it(UpdateRecord *record, uint64_t now);
// Performs every record due at now; returns the due tick of the next pending one (~0 none).
uint64_t IFUUpdater_service(IFUUpdater *updater, uint64_t now);
void IFUUpdater_job(void *updater);
int BTACTable_update(BTACTable *table, uint64_t address, uint64_t target, uint64_t now);
void BTACTable_insert(BTACTable *table, uint64_t address, uint64_t target, int way0, uint64_t now);
void BTACTable_weaken(BTACTable *table, uint64_t address);
// The way whose tag matches the address, or none.
BTACEntry *BTACTable_lookup(BTACTable *table, uint64_t address);

// The counter of a slot in a row.
inline uint32_t BHT_counter(const BHT *bht, uint16_t row, uint32_t slot)
{
    return (row >> (slot * bht->config->bits)) & bht->config->counter_mask;
}

// Warm-up and confidence.
int BPred_confidence_high(CThreadState *thread);
void BPred_confidence_update(CThreadState *thread, uint64_t address, int mispredicted);

// The thread's predictor.
BPred *BPred_of(const CThreadState *thread);
