// The load/store unit of the cycle-level core: per MMU the load and store reorder queues with
// their real credits ("LRTags", "SRTags"), the hand-over of executed addresses to the load/store
// lanes ("lsq"), rejects and reissue, load execution with store forwarding ("LRQ-SF") and the
// load-miss queue ("LRQ"), the store path (data capture, commit, "SRQ" sending and "SRRemove"),
// the store-hit-load table, flushes and drains. lsu.cpp holds the records, queues, lanes and the
// load side; lsu_store.cpp the store side, the flush and the drains.
#pragma once

#include <cstdint>

struct CCoreState;
struct CThreadState;
struct IOPDesc;
struct IssueQElm;
struct LSExecuteQ;
struct TlbManager;
struct ThreadState;
struct counter_s;
struct job_s;
struct tagcount_s;

// MemOP.kind bits.
enum : uint8_t {
    MOP_IN_USE = 0x01,
    MOP_STORE = 0x02,
    MOP_ATOMIC = 0x04,
    MOP_SERIALIZE = 0x08,
    MOP_INHIBITED = 0x10,
    MOP_TAGGED = 0x20,
    MOP_ERAT_MISS = 0x40,
    MOP_TLB_MISS = 0x80,
};
// MemOP.state bits.
enum : uint8_t {
    MOPS_EA_KNOWN = 0x01,
    MOPS_TRANSLATED = 0x02,
    MOPS_DATA_IN = 0x04,
    MOPS_COMMITTED = 0x08,
    MOPS_DONE = 0x10,
    MOPS_IQ_RELEASED = 0x20,
    MOPS_IN_MISSQ = 0x40,
    MOPS_IN_LANE = 0x80,
};
// MemOP.mark bits.
enum : uint8_t {
    MOPM_SENT = 0x01,
    MOPM_LINE_LOST = 0x02,
    MOPM_FWD_BOUND = 0x04,
    MOPM_LARX_WAIT = 0x08,
    MOPM_FREE_IOP_LATER = 0x10,
    MOPM_FORWARDED = 0x20,
    MOPM_DERAT_QUEUED = 0x40,
    MOPM_SPLIT = 0x80,
};
// MemOP.misc bits; the high four bits count the pieces outstanding at the cache.
enum : uint8_t {
    MOPX_SENDING = 0x01,
    MOPX_ZERO_TO_ROW = 0x02,
    MOPX_REJECTED = 0x04,
    MOPX_ZERO_TO_REG = 0x08
};

// One load, store or other memory operation in the queues.
struct MemOP {
    MemOP *next, *prev; // neighbours in the load or store reorder queue (older to younger)
    MemOP *link;        // the miss queue, a store ready list or the sent list
    IOPDesc *iop;
    CThreadState *thread;
    uint32_t generation; // raised whenever the record is freed or a load re-bound
    uint8_t kind, state, mark, misc;
    uint64_t seq; // the IOP's sequence number when entered
    uint64_t reject_wait;
    uint64_t ea, pa;
    uint16_t size;
    uint16_t bound_loads;
    uint16_t op;
    int16_t xlate_result;
    uint16_t first_bytes; // a split access: the bytes of its first piece
    // Misses the cache accepted and has not answered yet. The cache writes into data and answers
    // with the record itself, so a record is not reused while any is outstanding (it is parked),
    // and answers beyond the pieces now awaited belong to an earlier sending and are dropped.
    uint8_t in_flight;
    uint8_t parked;
    uint64_t ready_tick;
    uint64_t data_tick;
    MemOP *bound;
    MemOP *overlap;
    LSExecuteQ *lane;
    uint8_t data[16];
};

struct TaggedMOP {
    MemOP *mop;
    uint32_t generation;
    uint32_t same_group;
};

struct MopQ {
    MemOP *first, *last;
};

// The reject reasons (rows of mmuRejectTypeName).
enum : uint8_t {
    REJ_LHS_DATA_NOT_READY = 0,
    REJ_LHS_PA_NOT_CONTAIN = 1,
    REJ_LHS_PARTIAL_EA_CMP = 2,
    REJ_LHS_OTHER = 3,
    REJ_XMISS = 5,
    REJ_ORDER = 6,
    REJ_ATOMIC_LARX_WAITS_ON_LARX = 7,
    REJ_ATOMIC_LOAD_HIT_STCX = 8,
    REJ_ATOMIC = 9,
    REJ_CDF = 10,
    REJ_LMQ_FULL = 12,
    REJ_L1TAG = 19,
    REJ_ETAG = 20,
    REJ_NCU_BUSY = 21,
    REJ_BUS_BUSY = 23,
    REJ_PREF = 24,
    REJ_FRWRD = 25,
    REJ_FLUSH = 26,
    REJ_SETP = 28,
    REJ_NONE = 255,
};
constexpr uint64_t xmiss_reject_mask = 0x20;
constexpr uint64_t lmq_reject_mask = 0x7F000;

// Cache operation codes the unit sends.
enum : uint16_t {
    MOP_OP_LOAD = 1,
    MOP_OP_STORE = 2,
    MOP_OP_DCBT = 3,
    MOP_OP_DCBTST = 5,
    MOP_OP_DCBST = 6,
    MOP_OP_DCBF = 7,
    MOP_OP_DCBI = 8,
    MOP_OP_DCBZ = 9,
    MOP_OP_ICBI = 14,
    MOP_OP_SYNC = 17,
    MOP_OP_PTESYNC = 18,
    MOP_OP_LWSYNC = 19,
    MOP_OP_EIEIO = 20,
};

struct MMU {
    uint32_t number;
    CCoreState *core;
    TlbManager *tlb;
    uint32_t thread_mask;
    job_s *lr_tags_job; // "LRTags": load-queue credits
    job_s *sr_tags_job; // "SRTags": store-queue credits
    uint64_t lvtag_commit_delay, lvtag_flush_delay, tag_commit_delay, tag_flush_delay;
    // Loads.
    MemOP *lrq_head, *lrq_tail;
    MemOP *missq_head, *missq_tail;
    counter_s *lrq_some_ready; // "lrq-some-ready"
    job_s *lrq_job;            // "LRQ"
    tagcount_s *lrtags;        // "LRTags"
    counter_s *lrtags_idle;
    uint32_t lrtag_waiters, lrq_count, lrtags_held, atomic_loads;
    TaggedMOP *fwd_ring;
    uint32_t fwd_head, fwd_tail, fwd_count, fwd_mask;
    job_s *lrq_sf_job; // "LRQ-SF"
    counter_s *lrq_sf_idle;
    // Stores.
    MemOP *srq_head, *srq_tail;
    MopQ *mopq;
    uint32_t mopq_mask, mopq_rr;
    MemOP *sent_head, *sent_tail;
    counter_s *srq_some_ready; // "srq-some-ready"
    job_s *srq_job;            // "SRQ"
    job_s *srremove_job;       // "SRRemove"
    counter_s *srremove_idle;
    tagcount_s *srtags; // "SRTags"
    counter_s *srtags_idle;
    uint32_t srtag_waiters, srq_count, srtags_held;
    uint64_t send_tick;    // the tick of the last store sent
    uint32_t sent_in_tick; // stores sent in that tick
    // Lanes and rejects.
    uint32_t lane_rr, store_lane_rr, load_lane_rr;
    uint64_t reject_stop;
    uint64_t reject_count[32];
    MemOP *free_mops;
    MemOP *mop_pool;
    uint32_t pool_size;
    MemOP *extra_pools; // records added when parked ones exhausted the pool (chained by link)
    // Counts the statistics print reads.
    uint64_t forwarded, lhs_checks, lhs_flushes, shl_flushes, silent_stores, l1_misses, split_sends;
};

// Construction and teardown of one MMU, with the core's lanes' "lsq" job body.
void MMU_init(MMU *mmu);
void MMU_cleanup(MMU *mmu);
void MMU_after_agen_func(void *lane);

// Dispatch, write-back and commit (lsu_calls.h declares the thread-level entries).
void MMU_got_ea(MMU *mmu, IssueQElm *element, uint32_t lane_index);
int MMU_LRQ_xlate_done(MMU *mmu, IOPDesc *iop);
int MMU_SRQ_xlate_done(MMU *mmu, IOPDesc *iop);
void MMU_SRQ_got_data(MMU *mmu, IOPDesc *iop);
void MMU_LRQ_data_consumed(MMU *mmu, IOPDesc *iop);
void MMU_reissue(MMU *mmu, MemOP *mop, uint8_t reason);
void MMU_clear_reject_stop(MMU *mmu, uint64_t mask);
void MMU_release_next_atomic_load(MMU *mmu);
void MMU_LRQ_delete(MMU *mmu, IOPDesc *iop);
void MMU_SRQ_remove(MMU *mmu, MemOP *store);
void MMU_lane_remove(MemOP *mop);
// Drops the thread's operations from seq on (and stale ones) from the lanes' hand-over lists.
void MMU_lanes_flush(CCoreState *core, CThreadState *thread, uint64_t seq);
// Releases the operation's issue-queue entry once.
void MMU_release_iq(MemOP *mop);

// Loads.
int MMU_split(MemOP *mop, uint32_t boundary);
void MMU_unsplit(MemOP *mop);
int MMU_check_load_hit_store(MMU *mmu, MemOP *store, MemOP *load);
void MMU_LRQ_add_store_forwarding(MMU *mmu, MemOP *store, MemOP *load);
void MMU_LRQ_missq_insert(MMU *mmu, MemOP *load);
void MMU_LRQ_missq_remove(MMU *mmu, MemOP *load);
void MMU_deliver_load_data(MMU *mmu, MemOP *mop);
void MMU_load_done(MMU *mmu, MemOP *mop);
void MMU_handle_exception(MMU *mmu, IOPDesc *iop, MemOP *mop);
// A store of the thread became visible to the other threads of the machine at (pa, size): their
// executed loads of those lines read older values (load-hit-load acts on the mark).
void MMU_store_visible(const CThreadState *storer, uint64_t pa, uint64_t size);
int MMU_derat_miss(MMU *mmu, IOPDesc *iop, MemOP *mop);
// The MemOP record is stale when its generation moved on.
inline bool MMU_mop_current(const MemOP *mop, uint32_t generation)
{
    return mop && mop->generation == generation && (mop->kind & MOP_IN_USE);
}

// The store side.
int MMU_send_out_special_iop(MemOP *mop, const uint8_t *data, const void *config);
void MMU_finish_mop(MMU *mmu, MemOP *mop);
void MMU_SRQ_take_data(MMU *mmu, MemOP *store);
void MMU_SRQ_wait_until_empty(CThreadState *thread, IOPDesc *iop);
int MMU_FLUSH_IOP(MMU *mmu, IOPDesc *iop, uint8_t reason);
int MMU_FLUSH_NEXT_IOP(IOPDesc *iop, uint8_t reason);
int MMU_FLUSH_NEXT_INSTR(MMU *mmu, IOPDesc *iop, uint8_t reason);
void SHL_table_insert(CThreadState *thread, IOPDesc *load);
// Forgets a load address of the store-hit-load table (the fetch side drops it once refetched).
void SHL_table_remove(CThreadState *thread, uint64_t ea);

// Physical reads and writes of the unit where no cache model serves the thread.
void MMU_memory_read(ThreadState *thread, uint64_t pa, uint32_t size, uint8_t *buffer);
void MMU_memory_write(ThreadState *thread, uint64_t pa, uint32_t size, const uint8_t *buffer);

// The jobs' bodies.
void MMU_LRTags_func(void *mmu);
void MMU_SRTags_func(void *mmu);
void MMU_LRQ_func(void *mmu);
void MMU_LRQ_SF_func(void *mmu);
void MMU_SRQ_func(void *mmu);
void MMU_SRRemove_func(void *mmu);
