// The core model's records: the per-core CCoreState and per-thread CThreadState, the sub-records
// that the pipeline stages own (fetch and decode units, dispatch queues, completion tables, issue
// queues, units, lanes, load/store lanes and units), the global arrays, the construction of all of
// it with one event-kernel job per stage (CycleCore_fix), its teardown (CycleCore_quit) and the
// component's registration.
#pragma once

#include <cstdint>

#include "core/bpred.h"
#include "core/core_config.h"
#include "core/ifetch.h"
#include "core/lsu.h"
#include "core/reg_mapper.h"
#include "decode/instr_info.h"

struct CCoreState;
struct CThreadState;
struct CThreadStats;
struct GenericMachine;
struct IOPDesc;
struct ProcessorState;
struct ThreadState;
struct counter_s;
struct job_s;
struct tagcount_s;
struct tsim_s;
struct TlbManager;

struct DispatchQ;
struct IFU;
struct InstGroup;

// A decode unit: the slots filled in the bundle a micro-code expansion is building.
struct IDU {
    uint16_t slot_count;
};

struct IFU {
    uint32_t number;
    CCoreState *core;
    uint32_t n_threads;
    uint32_t threads_minus_one;
    CThreadState **threads; // the unit's threads, in service order
    IFU_IC *icache;         // created by IFU 0, shared
    IFB *ifbs;              // one per thread
    BIQInfo *biqs;          // one per thread
    uint32_t steal_width;
    uint32_t smt_decode_counter;
    DispatchQ *ddq;
    counter_s *not_all_stalled; // "ifu-not-all-stalled"
    counter_s *ifbs_not_full;   // "ifbs-not-full"
    counter_s *ifbs_not_empty;  // "ifbs-not-empty"
    counter_s *ifetch_stop;     // "ifetch-stop"
    counter_s *brscan_stop;     // "brscan-stop"
    job_s *ifetch_job, *brscan_job, *idu_job;
    // Fetch state.
    uint16_t rr_index;       // the thread selected last by the round robin
    uint16_t smt2_pattern;   // the bits of the two-thread pattern not yet consumed
    int16_t fetched_count;   // instructions of the fetched block waiting for the scan; 0 none
    uint8_t open_eat;        // the fetched block opens an EAT entry
    IOPDesc *fetch_iop;      // the fetch record whose fetch AXD describes the block
    uint32_t fetch_words[8]; // the fetched words, host order
    uint8_t brscan_phase;    // the branch scan job between its passes: the step it goes on with
    CThreadState *(*select)(IFU *ifu, uint64_t now);
    ThreadState *last_thread; // the functional thread that fetched last
    // The fetch job between its passes: the step it goes on with, whether that step's timed wait
    // has just ended, the tick its wait for a stalled or full unit began, the thread selected.
    uint8_t fetch_phase;
    uint8_t fetch_resumed;
    uint64_t fetch_before;
    CThreadState *fetch_thread;
    // Decode selection.
    uint16_t decode_index;         // round robin: the thread decoded last; SMT: next list position
    uint16_t decode_list_len;      // SMT: threads of the current turn
    CThreadState *decode_list[16]; // SMT: the threads eligible in the current turn
    CThreadState *(*decode_select)(IFU *ifu, uint64_t now);
    // The decode job between its passes: the step it goes on with, the tick its waits began, and
    // a fetch buffer entry to retire after a cycle's wait (its thread, the tick of the decode).
    uint8_t decode_phase;
    uint8_t decode_in_pass;
    uint64_t decode_before;
    CThreadState *retire_thread;
    IFBEntry *retire_entry;
    uint64_t retire_tick;
};

struct IOPipeExecuteQ {
    counter_s *full, *empty; // "ieq-full", "ieq-empty"
    job_s *job;              // "ieq"
    CThreadState *thread;
    InstGroup *group; // the group being executed, none when idle
};

struct IssueQ;

struct DispatchQ {
    CCoreState *core;
    CCoreConfig *config;
    uint32_t number;
    uint32_t iqs_per_ddq;
    uint32_t ops;                    // union of its issue queues' operation sets
    uint32_t capacity;               // "dispatch_buffers" as fixed
    counter_s *not_full, *not_empty; // "dq-not-full", "dq-not-empty"
    job_s *job;                      // "inst-dq"
    job_s *rename_pool_job;          // "rename pool manager", or none
    IOPipeExecuteQ *ieqs;            // per thread with "in_order_pipeline"
    IssueQ *first_iq;
    IssueQMap *map;
    DispatchQ *set_first;        // the first queue of the set that shares its dispatch job
    uint8_t toggle[6];           // per unit type, the alternation bit of two-queue choices
    uint32_t used;               // bundles held
    InstGroup *head, *tail;      // waiting groups, oldest first
    uint64_t last_dispatch_tick; // kept by the set's first queue
    uint64_t last_pass_tick;     // the tick of the job's previous pass
    uint64_t cycle_tick;         // the cycle the per-cycle group count belongs to
    uint32_t groups_this_cycle;
    uint64_t busy_until; // an extra dispatch cycle of a floating-point heavy group
    // The dispatch job between its passes: the step it goes on with, the group at the head and
    // its first IOP's sequence number, the credits it waits for (the completion table's, or the
    // queues' and load/store tags' of the group, in order, with the flush checks between them),
    // and the progress of the current credit wait.
    uint8_t pass_phase;
    uint8_t credit_entered;
    uint8_t n_waits, wait_at;
    InstGroup *pass_group;
    IOPDesc *pass_first;
    uint64_t pass_seq;
    tagcount_s *gct_wait;
    struct CreditWait {
        tagcount_s *credits; // none: only the flush check
        uint32_t n;
        uint8_t check; // the group is looked at after the wait
    } waits[18];
};

struct GCT {
    uint32_t number;
    CCoreConfig *config;
    tagcount_s *credits; // "GCT"
    uint8_t owns_credits;
    counter_s *head_completed; // "gct-head-completed"
    job_s *commit_job;         // "commit"
    uint8_t owns_commit;
    DispatchQ *ddq;
    uint32_t n_groups;
    InstGroup *head, *tail; // program order, oldest at head
    uint64_t flush_block_tick, flush_block_delay;
    // The commit job's state between its passes (kept by the slot's first table): the table it
    // committed last, and the end of a pass that waits a cycle after a stop (the table, the thread
    // to unstall, its resume address and the tick the pass began).
    uint32_t commit_at;
    GCT *resume_table;
    CThreadState *resume_thread;
    uint64_t resume_address, resume_tick;
};

struct ExecuteQ;
struct IssueQ;

// Entry state bits.
enum : uint8_t {
    IQE_HALF = 0x1,
    IQE_LONG_LATENCY = 0x2,
    IQE_ALLOCATED = 0x4,
    IQE_IN_READYQ = 0x8,
    IQE_IN_WAKEQ = 0x10,
    IQE_RELEASING = 0x20,
    IQE_FREE_AFTER_RELEASE = 0x40,
    IQE_FLUSHED_RELEASING = 0x80,
};
// Entry mark bits.
enum : uint8_t { IQM_DATA = 0x1, IQM_WOKE = 0x2, IQM_CREDIT = 0x4 };
// Row attributes of an entry that select tests on every scan: issued only as next to complete, and
// may run in a load lane when its own lanes are taken.
enum : uint8_t { IQR_NTC = 0x1, IQR_FX_IN_LSU = 0x2 };

struct IssueQElm {
    IssueQElm *next, *prev;      // order list (next also links the free list)
    IssueQElm *link, *link_prev; // the sorted list that holds it (wake, ready, a lane's write-back)
    IssueQ *iq;
    ExecuteQ *lane; // the lane it was selected to, none while waiting
    IOPDesc *iop;
    uint64_t iop_seq; // the IOP's sequence number at insertion
    uint8_t in_queue;
    uint8_t kind;
    uint8_t state;
    uint8_t marks;
    uint8_t row_select; // the row's attributes that select looks at (IQR_*), set on joining the ready list
    uint8_t ready_op;   // the op type counted in the queue's ready_ops while on the ready list
    uint32_t op_bit;
    uint64_t tick;
    uint64_t bypass_tick;
};

struct IssueQPort {
    uint32_t n_lanes;
    ExecuteQ **lanes;
    uint32_t ops;
};

struct IssueQ {
    CCoreState *core;
    CCoreConfig *config;
    uint32_t number;
    int64_t stages;
    uint8_t eo_split;
    uint8_t multi_cycle;
    uint32_t bypass_mask;    // ring of the issue bypass, 0 without one
    tagcount_s *not_full[2]; // both "iq-not-full"
    job_s *wake_job;         // "iq-wake"
    counter_s *readyq_free;  // "iq-readyq-free"
    job_s *select_job;       // "inst-select"
    uint32_t n_ports;
    IssueQPort *ports;
    uint32_t pool_size;
    IssueQElm *pool;
    IssueQElm *free;
    IssueQElm *order_head, *order_tail;
    IssueQElm *wake_head, *wake_tail;
    IssueQElm *ready_head, *ready_tail;
    uint8_t ready_per_fu[6];
    // The op types present on the ready list (a bit per op type, as an entry's op_bit) with their
    // counts, and the entries that may run in a load lane: a port that serves none of them cannot
    // take an entry.
    uint32_t ready_ops;
    uint16_t ready_per_op[32];
    uint16_t ready_fx_in_lsu;
    uint16_t occupancy[2];
    IssueQElm *bypass_iops[32];
    uint16_t bypass_head, bypass_tail;
    counter_s *wake_idle; // the wake job sleeps here while its list is empty
    uint64_t last_select_tick;
};

struct FunctionUnit {
    CCoreState *core;
    uint32_t wb_ring_index;
    uint32_t wb_ring_mask; // 15: sixteen reserved write-back ticks
    uint64_t wb_ring[16];
};

struct ExecuteQ {
    const LaneConfig *config;
    uint32_t number;
    int32_t lsu_lane; // -1 outside the LSUs
    uint8_t fu_type;
    uint32_t ops;
    int64_t is, rf, ex, wb, start;
    uint64_t to_ex; // is + rf + a cycle: the ticks from issue to execution
    uint8_t reuse_at_wb;
    int64_t reuse_delay;
    uint64_t busy_until;
    uint32_t rfq_mask; // register-file ring, none with "no_rfq"
    IssueQElm **rfq_ring;
    counter_s *rfq_used; // "iq-is-used"
    job_s *rfq_job;      // "inst-rfq"
    uint32_t rfq_head, rfq_count;
    uint32_t eq_mask;
    IssueQElm **eq_ring;
    uint32_t eq_head, eq_count;
    uint32_t rfq_cap, eq_cap; // entries the rings may hold: a cycle's worth per stage they span
    IssueQElm *wb_head, *wb_tail;
    uint8_t wb_idle;
    counter_s *eq_used;      // "iq-is-used"
    job_s *eq_job;           // "inst-eq"
    counter_s *wb_not_empty; // "iq-not-empty"
    job_s *wb_job;           // "inst-wb"
    FunctionUnit *unit;
    CCoreState *core;
};

struct LSExecuteQ {
    uint32_t number;
    ExecuteQ *lane;
    int64_t is, rf, wb, start, agen, reuse_delay;
    uint8_t reject[2]; // 255: none; [0] at reject_tick, [1] at agen_tick
    uint64_t reject_tick, agen_tick;
    IssueQElm *handed, *handed_tail; // the operations handed over, in hand-over order
    job_s *job;                      // "lsq"
    counter_s *not_empty;            // "lsq-not-empty"
    uint64_t own_next_free;
    uint64_t *next_free; // own_next_free, or the lane's busy_until when the LSU does address generation
};

struct IQReleaseRecord {
    IQReleaseRecord *next, *prev; // the bucket list (bucket heads only)
    IQReleaseRecord *chain;       // the next record of the same bucket
    IQReleaseRecord *chain_tail;  // bucket heads: the last record of the bucket
    uint64_t seq;
    uint64_t tick;
    uint64_t postpone;
    IssueQElm *elm;
};

struct IssueQReleaser {
    CCoreState *core;
    job_s *job; // "IQRelease"
    CCoreConfig *config;
    IQReleaseRecord *head, *tail; // buckets by tick
    IQReleaseRecord *free;        // the "IQRelease" pool
    void *chunks;                 // the pool's chunks of 32 records
    counter_s *idle;              // the job sleeps here while no bucket is pending
};

// Group flags that decode passes with a bundle.
enum : uint8_t { GROUP_SERIALIZE = 2, GROUP_NTC = 4 };

struct InstGroup {
    InstGroup *next, *prev;
    CThreadState *thread;
    IOPDesc *first_iop, *last_iop;
    IOPDesc *exception_iop;
    uint64_t dispatch_tick, completion_start, commit_tick, ntc_tick;
    uint8_t iq_counts[8];
    uint8_t type_counts[5];
    uint16_t unfinished, n_iops;
    uint8_t commit_marked, bundle_end, flags;
    uint16_t renamed; // IOPs that have their rename registers (a failed rename keeps them)
};

// An entry of the core's store-hit-load table: in use, the 4-byte words of the 32-byte block
// whose loads hit a store, the tag (instruction address & 0x1FFE0 | thread) and its creation tick.
struct SHLTable {
    int16_t valid;
    int16_t words;
    uint32_t tag;
    uint64_t stamp;
};

struct CCoreStats {
    uint8_t unused;
};

struct CCoreState {
    ProcessorState *processor;
    CCoreConfig *config;
    CThreadState *threads;
    tsim_s *tsim;
    uint32_t max_smt_priority;
    GCT *gct;
    IFU *ifu;
    IDU *idu;
    DispatchQ *dispatch_q;
    IssueQ *issue_q;
    FunctionUnit *function_units;
    ExecuteQ *execute_q;
    LSExecuteQ *ls_execute_q;
    MMU *mmu;
    TlbManager *tlb_manager; // the ERAT miss manager (tlb_manager.h)
    IssueQReleaser iq_releaser;
    InstGroup *group_free;
    InstGroup *group_pool;
    uint32_t group_count;
    SHLTable *shl_table;
    CCoreStats stats;
    job_s *link_updater;  // the branch predictor's "IFUUpdater" of the link stack
    job_s *table_updater; // its "IFUUpdater" of the tables
    uint32_t string_seq;  // global_iop_seq_id at the last indexed string expansion
    job_s *stall_watch;   // "stall watch": stops a run whose thread stopped committing
};

struct FlushState {
    uint8_t pending;
    uint8_t pending_flush_kind;
    uint64_t pending_flush_seq; // the largest value when no flush is pending
    uint64_t pending_flush_addr;
    job_s *job; // "flush"
};

// A row the branch scan decoded, by instruction word: decoding is a function of the table and the
// word alone, and a loop's words come round again and again.
struct DecodeMemo {
    const InstrInfo *table; // null: empty
    InstrInfo *row;
    uint32_t word;
};
constexpr uint32_t DECODE_MEMO_SIZE = 256;

struct CThreadState {
    ThreadState *thread;
    CCoreState *core;
    CCoreConfig *config;
    uint32_t number; // within its core
    GCT *gct;
    IFU *ifu;
    IDU *idu;
    IFB *ifb;
    BIQInfo *biq;
    DispatchQ *dispatch_q;
    IssueQ *issue_q;
    MMU *mmu;
    uint32_t mmu_part;
    tagcount_s *lv_tags; // "LVTags"
    tagcount_s *sv_tags; // "SVTags"
    void *lrq_waiting, *srq_waiting;
    uint32_t smt_priority;
    uint16_t weight, weight_left;
    uint64_t last_cycle_tick;
    uint64_t resume_tick;
    uint64_t last_fetch_tick;
    uint64_t last_decode_tick, last_commit_tick;
    uint64_t fetch_group_id;
    uint64_t last_committed_seq;
    int64_t dispatch_seq_marker, flush_seq_marker;
    uint16_t in_flight;
    uint8_t single_i_group;
    uint8_t eat_enabled;
    uint8_t decode_stall;
    uint8_t stall_reason;
    uint32_t debug_word;        // the instruction debug trace: the word and row of the first IOP
    InstrInfo *debug_row;       // of the instruction being committed
    uint8_t prev_stall_reason;  // the stall reason the idle fetch time is counted under
    uint8_t fetch_pending;      // the fetch stage holds the thread for this cycle
    uint64_t bubble_fetch_addr; // the address whose fetch the bubble slots imitate
    uint64_t stall_addr;        // the address a fetch stall waits for
    IOPDesc *exception_iop;     // the fetch record that carries a fetch exception
    uint64_t prev_group_key;    // the previous block's address (bit 0 its direction); 3 none
    uint8_t last_flush_kind;    // the kind of the last flush
    int32_t flush_tag;          // the EAT index of the last flush; below 0 none
    EAT *eat;
    BPred *bpred;
    uint8_t ucode_redecode_pending;
    uint64_t saved_pc;
    // The architected PC: the next address of the last instruction committed, or where an interrupt
    // taken at commit sent the thread (the thread's PC is fetch's next address, ahead of it). While
    // the machine stands between runs in CYCLE mode the thread's PC shows it (pc_shown), and fetch's
    // address waits in held_fetch_pc until the next run.
    uint64_t arch_pc;
    uint64_t held_fetch_pc;
    uint8_t pc_shown;
    IOPDesc *placeholder_iop;
    FlushState flush_state;
    CThreadStats *buckets;
    CThreadStats *cur_stats;
    uint64_t stats_since;            // the tick up to which the active bucket's elapsed time is counted
    uint8_t stats_timing;            // elapsed time runs (the machine is in CYCLE mode)
    RegMapper reg_mapper;            // the rename maps, pools and scoreboard
    uint16_t ibit_value;             // the committed IOP_BIT value
    uint16_t er_value;               // the committed execution mask (low byte)
    IOPDesc *fusion_branch;          // the youngest dispatched fused branch
    uint64_t oldest_dispatching_seq; // the first sequence number of the group being dispatched
    // Decode.
    IOPDesc *decode_slots[16]; // the bundle being built
    uint8_t decode_wait;       // IOPs decode holds that a flush must discard
    IOPDesc **decode_held;
    uint8_t decode_delaying;
    uint32_t ucode_wait;
    uint16_t ucode_flush;
    InstrInfo misal_row;
    uint32_t misal_first_bytes;
    uint16_t misal_second_bytes;
    uint16_t groups_in_gct;
    uint64_t decode_next_pc; // the address after the last bundle decoded (a predicted target)
    // Commit and flush.
    uint8_t refetch_mark;          // the front end refetches after a context-synchronising flush
    uint8_t last_instr_op_type;    // op type of the last committed IOP of depth 0
    int32_t last_uops_after;       // 0 at an instruction boundary
    uint64_t last_committed_group; // fetch group of the last committed IOP
    uint32_t flushed_instrs;       // instructions removed by the current flush
    // An end of the program its semantics raised at write-back (an exit system call, say), held
    // until the instruction commits so that it is counted as in the other modes.
    uint32_t held_stop;
    uint64_t held_stop_seq;
    uint64_t tm_redirect; // a transactional access at commit: where the instruction continues (0: none)
    // The stall watch: the thread's instruction count it last saw and the tick it first saw it
    // busy with that count (0: not watching).
    uint64_t watch_seq, watch_since;
    DecodeMemo decode_memo[DECODE_MEMO_SIZE];
};

// Stall reasons of the pipeline used by the spine.
enum : uint8_t { STALL_RUNNING = 0, STALL_NOT_RUNNING = 1, STALL_BARRIER = 14 };

struct CCoreArray {
    CCoreState **cores;
    CThreadState **threads;
    CCoreState *core_block;
    CThreadState *thread_block;
};
extern CCoreArray ccoreArray;
// The last sequence number handed to an instruction in flight (0 after quit).
extern uint64_t global_iop_seq_id;

void Callbacks_register_cycle_core(void);
// Builds the model for every processor of the machine, once.
void CycleCore_fix(GenericMachine *machine);
void CycleCore_quit(void *data, GenericMachine *machine);
void CycleCore_declare_time_domain(void *data, GenericMachine *machine);
void CycleCore_undeclare_time_domain(void *data, GenericMachine *machine);
void CycleCore_dump_cb(void *data);
void CycleCore_dump_one(int32_t core);
void CycleCore_dump(CCoreState *core);
void CycleCore_dump_iop(IOPDesc *iop, int indent);
void CycleCore_emit_inst(IOPDesc *iop);
// The next sequence number of an instruction in flight.
uint64_t CycleCore_new_seq(void);

// The model's links from the functional records.
CThreadState *CycleCore_thread(const ThreadState *thread);
CCoreState *CycleCore_core(const ProcessorState *processor);

// Sub-record initialisers of the stages (empty until the stages are built).
void MMU_init(MMU *mmu);
void IssueQ_releaser_init(IssueQReleaser *releaser, CCoreState *core);
