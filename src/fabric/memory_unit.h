// The memory controllers: one MuModel per controller, attached to its chip's bus, with its
// channels, arrays, ports, ranks and DRAM banks, its queue sets, its requests (MuTrans) and
// command list, its jobs, statistics, dummy mode and request injection. Start reading here;
// the configuration is mu_config.h.
#pragma once

#include <cstdint>

#include "fabric/mu_config.h"
#include "runtime/stat_print.h"

struct GenericMachine;
struct BusModel;
struct BusAgent;
struct BusTrans;
struct FastMalloc;
struct MemoryClient;
struct job_s;
struct gate_s;
struct counter_s;
struct mbox_s;
struct MuModel;
struct MuTrans;
struct MemQSet;
struct MemChannel;
struct MemPort;
struct MemRank;
struct InstructionDesc;
struct IOPDesc;
struct MCache;
struct MuDirTable;
struct MuHashTable;
struct XlateUnit;

// A job of the unit that sleeps when it has nothing to do and is woken (earlier) by producers.
struct MuJob {
    job_s *job;
    counter_s *idle;  // 1 while asleep
    uint8_t delaying; // in a timed wait until `until`
    uint64_t until;
    uint64_t slept_since;
};

// A conflict record: an older request the owner waits for.
struct MuConflict {
    MuTrans *older;
    uint64_t created; // the older request's created tick when recorded
    MuConflict *next, *prev;
};

// Priority flag bits.
enum : uint16_t { MU_PRI_ENTRY = 0x1, MU_PRI_HASH = 0x2, MU_PRI_RAISED = 0x4, MU_PRI_BLOCKS = 0x8 };

struct MuTrans {
    MuTrans *older, *newer; // command list
    MuTrans *qnext, *qprev; // reorder queue or FIFO
    MuTrans *ring_next;     // unused link kept for dumps
    uint64_t address;
    uint64_t local;
    uint16_t size;
    uint16_t priority;  // flags
    uint16_t qpriority; // stored priority in its queue
    uint16_t direction;
    uint16_t type;
    uint8_t amo;
    uint16_t source;
    uint8_t ready, in_service, channel_data, dram_done, row_state, slot_held, xlate_state, squashed_in_fifo;
    uint8_t released;  // back in the pool (a request created at tick 0 has a created tick of 0)
    void *origin;      // the bus transaction (source Bus)
    uint8_t *data_ptr; // the transaction's data buffer
    uint64_t created;
    uint64_t ready_tick;
    uint64_t channel_time;
    uint32_t frame_bits;
    uint32_t channel, array, port, rank, bank;
    uint64_t row;
    uint64_t channel_latency;
    MuConflict *conflicts, *conflicts_tail;
    uint64_t queue_tick; // first seen (statistics)
    uint64_t data_sent_tick, write_sent_tick;
    MemQSet *qset;
    int8_t queue; // index of the MemQ holding it, -1 none
    uint8_t has_desc;
    uint8_t amo_desc[16]; // the atomic operation's descriptor
    uint8_t data[8];      // one coherence block follows (the element is larger)
};

struct MemQ {
    uint16_t capacity, count;
    uint16_t mask;
    MuTrans *front, *back;
    gate_s *gate;
    ST_OCCUPANCY occupancy;
};

// The reorder queues of a set. MQ_INTERNAL holds the controller's own reads and writes (the
// memory-side cache's fills and castouts, translation reads): requests of the bus may wait for
// them, so they never queue behind those requests and are served first.
enum : uint32_t { MQ_READ = 0, MQ_WRITE = 1, MQ_AMO = 2, MQ_SPEC = 3, MQ_INTERNAL = 4, MQ_COUNT = 5 };

struct MemQSet {
    MemQ q[MQ_COUNT];
    uint32_t index;
    uint32_t count;
    int32_t do_writes, do_reads, deferred_writes;
    MuJob *job; // own or shared
    uint8_t own_job;
    MemQSet *paired;
    MuModel *unit;
    MemPort *first_port;
    uint32_t turn; // with per-port sets: the set the shared job serves next (0 .. P-1)
};

struct DramBank {
    uint32_t id;
    uint8_t last_op;
    int64_t last_activate, last_cas, data_end;
    uint64_t open_until;
    int64_t open_row;
    uint64_t hits[2], misses[2];
};

struct MemRank {
    MuConfig *config;
    MemPort *port;
    DramBank *banks; // created on first use
    uint32_t id;
    int32_t last_bank;
    uint32_t next_refresh_bank;
    uint8_t last_op;
    uint32_t act_index;
    int64_t act_ring[4];
    int64_t next_refresh;
    int64_t last_activate, last_cas;
    uint64_t wtr, rtw, b2b_miss, b2b_hit;
};

struct MemArray {
    uint32_t id;
    MemChannel *channel;
    MemPort *ports;
    MemRank *ranks;
};

struct MemPort {
    MemArray *array;
    uint32_t id;
    int32_t last_rank;
    int32_t free_wr_buffers;
    MemQSet *qset;
    int64_t last_cas;
    int64_t data_busy_until;
};

struct MemChannel {
    MuModel *unit;
    MemArray *arrays;
    MuTrans *cur_write;
    uint64_t cmd_tick, rd_tick, wr_tick;
    uint64_t *wr_ptr, *cmd_ptr;
    MuTrans **ring;
    uint32_t ring_head, ring_tail, ring_mask, ring_count;
    MuJob done_job;
    uint32_t number;
};

// One (source, type) statistics record.
struct MuStat {
    int64_t count, to_cmdlist, to_fifo, to_reorderq, to_sequencer, to_dram, dram, cmdlist_tenure, wb_tenure,
        to_outb, to_bus, wr_data_sent, wr_data_out;
};

struct MuStats {
    int64_t cancels[4], cancel_time[4];
    MuStat st[MU_SOURCES][MU_TYPES];
    MuStat dummy[2];
    int64_t lcp_retries, cresp_stalls, cresp_stall_time, reflect_stalls, reflect_stall_time, addr_conflicts,
        fast_forwards, not_ready_retries, outb_full_retries, amo_rbuf_retries;
    int64_t dram_bytes[2], dram_reqs[2], rank2rank, kept_row_opens;
    int64_t write_pin_cycles, write_pin_after_cmd, unused_pin_cycles, slept_pin_cycles;
    int64_t frames[4]; // command, data, refresh, precharge
    int64_t unused_frame_bits;
    int64_t early_starts, early_unneeded, early_wasted;
    int64_t xlate_accesses, xlate_misses, xlate_miss_time, xlate_merges, xlate_merge_time;
    int64_t hp_accesses, nonhp_accesses, nonhp_hits, sw_xlates[3];
    int64_t requests;
    ST_OCCUPANCY cmdlist, cl_type[3], cresp_fifo, reflect_fifo, outq, xlate_waitq, xlate_missq;
    ST_OCCUPANCY queues[MQ_COUNT]; // summed over the queue sets (print only)
    // Bank and rank counters summed (print only).
    int64_t read_hits, write_hits, read_misses, write_misses, bank_wtr, bank_rtw, rank_wtr, rank_rtw,
        b2b_miss, b2b_hit;
};
enum : uint32_t { MU_FRAME_CMD = 0, MU_FRAME_DATA, MU_FRAME_REFRESH, MU_FRAME_PRECHARGE };

struct MuDummyModel {
    MuModel *unit;
    MuJob rd_job, st_job;
    mbox_s *rd_box, *st_box;
    BusTrans *rd_table[32];
    BusTrans *st_table[32];
};

struct MuModel {
    uint16_t unit_id;
    uint16_t display;
    GenericMachine *machine;
    MuConfig *config;
    BusModel *bus;
    BusAgent *agent;
    uint32_t agent_index;
    MCache *mcache;       // memory-side cache, or null
    uint64_t first, last; // address range (inclusive)
    MuDummyModel *dummy;
    uint32_t max_requests, requests;
    uint32_t type_count[4], type_limit[4];
    MuHashTable *hash;     // block hash, or null
    MuDirTable *directory; // or null
    XlateUnit *xlate;      // translation unit, or null
    MuTrans *oldest, *newest;
    MuTrans *reflect_head, *reflect_tail;
    uint32_t reflect_count;
    MuTrans *cresp_head, *cresp_tail;
    uint32_t cresp_count;
    MuJob reflect_job, cresp_job, throt_job, outb_job, release_job;
    MemQSet *qsets;
    uint32_t outq_capacity, outq_count;
    MuTrans *outq_head, *outq_tail;
    MemChannel *channels;
    uint64_t *release_tick;
    uint16_t *release_type;
    uint32_t release_head, release_tail, release_mask;
    uint32_t *throt_ring;
    uint32_t throt_index;
    FastMalloc *trans_pool, *conflict_pool;
    MuStats stats;
    MemoryClient *client; // functional memory through the chip's map
    uint32_t chip;
    uint8_t owns_config;
};

extern MuModel *muArray;
extern uint32_t muUnits;
extern uint32_t MuNumCmdsServiced, MuNumInRing;

// Construction, life cycle, callbacks.
void MU_fix(void *data, GenericMachine *machine);
void MU_quit(void *data, GenericMachine *machine);
void MU_declare_time_domain(void *data, GenericMachine *machine);
void MU_undeclare_time_domain(void *data, GenericMachine *machine);
void MU_switch_mode(void *data, GenericMachine *machine, uint32_t mode);
MuModel *GET_CHIP_MC(uint32_t chip, uint32_t index);
// Builds one unit into `mu` on a bus with a fixed configuration (the global record unchanged).
void MU_build(MuModel *mu, GenericMachine *machine, BusModel *bus, MuConfig *config, uint32_t unit_id,
              uint32_t display, uint64_t first, uint64_t last);
void MU_unbuild(MuModel *mu);
// A controller in dummy mode answering after `latency` ticks, on a bus built by hand (its own
// configuration, covering the bus's memory); and its removal.
MuModel *MU_attach(GenericMachine *machine, BusModel *bus, uint64_t latency);
void MU_detach(MuModel *mu);

// Sleeping jobs.
void MU_job_init(MuJob *j, GenericMachine *machine, const char *name, void (*fn)(void *), void *argument,
                 int priority);
void MU_job_free(MuJob *j);
void MU_job_wake(MuJob *j, uint64_t tick);
void MU_job_sleep(MuJob *j);
void MU_job_wait_until(MuJob *j, uint64_t tick);

// Bus side and command list.
void MU_process_snoop(void *unit, BusTrans *trans);
void MU_process_cresp(void *unit, BusTrans *trans);
void MU_process_data(void *unit, BusTrans *trans, uint32_t bytes);
void MU_process_done_notice(void *unit, BusTrans *trans);
uint32_t MU_process_cache2mc_snoop(MuModel *mu, BusTrans *trans);
uint16_t MU_classify(const MuModel *mu, const BusTrans *trans);
int MU_is_home(const MuModel *mu, uint64_t address);
int MU_cmd_list_alloc(MuModel *mu, uint64_t address, uint16_t type);
void MU_cmd_list_add(MuModel *mu, MuTrans *m);
void MU_cmd_list_cancel(MuModel *mu, uint64_t address, uint16_t type);
void MU_cmd_list_delete(MuModel *mu, MuTrans *m);
MuTrans *MU_cmd_list_search_by_srcptr(MuModel *mu, void *origin);
MuTrans *MU_trans_new(MuModel *mu);
void MU_trans_free(MuModel *mu, MuTrans *m);
void MU_occupancy_sample(ST_OCCUPANCY *o, int32_t value);
void MU_set_location(MuModel *mu, MuTrans *m);
void MU_set_channel_time(MuModel *mu, MuTrans *m);
void MU_release_bus_trans(BusTrans *trans);
void MU_memory_read(MuModel *mu, uint64_t address, uint32_t size, uint8_t *to);
void MU_memory_write(MuModel *mu, uint64_t address, uint32_t size, const uint8_t *from);

// Queues and selection.
void MU_cresp_fifo_add(MuModel *mu, MuTrans *m);
void MU_reflect_fifo_add(MuModel *mu, MuTrans *m);
void MU_start_read(MuModel *mu, MemQSet *set, MuTrans *m);
void MU_start_write(MuModel *mu, MemQSet *set, MuTrans *m);
void MU_start_spec(MuModel *mu, MemQSet *set, MuTrans *m);
void MU_start_internal(MuModel *mu, MemQSet *set, MuTrans *m);
int MU_remove_spec(MuModel *mu, MemQSet *set, MuTrans *m);
void MU_confirm_spec_read(MuModel *mu, BusTrans *trans, uint16_t type);
void MU_squash_spec_read(MuModel *mu, BusTrans *trans, uint16_t type);
void MemQ_Insert_Read(MemQ *q, MuTrans *m);
void MemQ_Insert_Write(MemQ *q, MuTrans *m);
void MemQ_Remove(MemQ *q, MuTrans *m);
void MemQ_Reorder_Read(MemQ *q, MuTrans *m);
void MemQ_Reorder_Write(MemQ *q, MuTrans *m);
MuTrans *MemQ_Search(MemQ *q, uint64_t address, uint32_t size);
int MemQ_Lookup(MemQ *q, MuTrans *m);
MuTrans *MU_get_a_req(MuModel *mu, MemQSet *set, int *kind, uint64_t now);
void MU_cresp_fifo_func(void *unit);
void MU_reflect_fifo_func(void *unit);
void MU_reorderq_func(void *set);
MemQSet *MU_qset_of(MuModel *mu, const MuTrans *m);

// DRAM.
struct MuAvail {
    int ok;
    uint64_t tick;
};
MuAvail MU_dram_available(MuModel *mu, MuTrans *m, uint64_t tick, uint16_t direction);
int MU_dram_can_finish(MuModel *mu, MemChannel *ch, uint64_t tick);
uint64_t MU_dram_access(MemRank *rank, DramBank *bank, uint32_t size, uint64_t row, uint16_t direction,
                        int keep_open, uint64_t command_tick);
void MU_ddr_refresh(MemRank *rank, const MuConfig *c, uint64_t now);
void MU_rank_populate(MemRank *rank);
void MU_schedule_dram_done(MuModel *mu, MuTrans *m, uint64_t tick);
void MU_dram_done_job(void *channel);
MemRank *MU_rank_of(MuModel *mu, const MuTrans *m);
DramBank *MU_bank_of(MuModel *mu, const MuTrans *m);

// Sequencing and data return.
void MU_sequencer(MuModel *mu, MemQSet *set, MuTrans *m);
int MU_fill_frame(MuModel *mu, MemChannel *ch, uint64_t tick, int64_t free_bits);
void MU_mtrans_done(MuModel *mu, MuTrans *m);
// A fill or castout of the memory-side cache completed: its waiting cache job goes on.
void MU_mcache_access_done(MuModel *mu, MuTrans *m);
void MU_out_buffer_insert(MuModel *mu, MuTrans *m);
void MU_data_return_start(MuModel *mu, MuTrans *m);
void MU_data_return_done(MuModel *mu, BusTrans *trans);
void MU_out_buffer_func(void *unit);
void MU_wb_release_func(void *unit);
void MU_cmd_throt_window_func(void *unit);
void MU_release_slot(MuModel *mu, uint16_t type);

// Atomic operations and read-modify-write.
void MU_RMW_dram_done(MuModel *mu, MuTrans *m);
void MU_RMW_data_arrived(MuModel *mu, MuTrans *m);
void MU_RMW_do_merge(MuModel *mu, MuTrans *m);
void AMO_do_ops(MuTrans *m, const uint8_t *descriptor);
void AMO_apply(uint8_t *element, const uint8_t *descriptor);
// Applies a request's atomic operation to its element in memory.
void MU_amo_in_memory(MuModel *mu, MuTrans *m);

// Dummy mode and injection.
MuDummyModel *MU_dummy_new(GenericMachine *machine, MuModel *mu);
void MU_dummy_exit(MuDummyModel *d);
void MU_start_dummy_read(MuModel *mu, BusTrans *trans);
void MU_start_dummy_write(MuModel *mu, BusTrans *trans);
int MU_dram_inject_request(int unit, uint64_t address, uint32_t size, int is_read, uint64_t tick);
void MU_dram_inject_reset(uint64_t units);
void MU_dram_inject_fifo(uint64_t units, int on);
void MU_dram_inject_done(MuModel *mu, MuTrans *m, uint64_t command_tick, uint64_t done_tick);
extern uint8_t muInjectFifo;

// The guest call-through: code 153 performs an atomic operation through the cache hierarchy; 1
// when the code was handled.
int MU_callthru(IOPDesc *iop, uint64_t code);
// The cache model's entry the call-through hands the operation to (Cache_hph_op); a test may put
// its own in its place to watch the call.
struct MemoryClient;
extern int (*MU_cache_hph_op)(MemoryClient *client, IOPDesc *iop, uint64_t address, uint64_t pa,
                              uint8_t *data, uint32_t size);

// Statistics and dumps.
void MU_stats_init(MuModel *mu);
void MU_stats_reset(void *data, GenericMachine *machine);
void MU_stats_print(void *data, GenericMachine *machine, int with_config, int verbose);
// The memory units' requests added up, as data: every request, the DRAM reads and writes and their
// bytes. Nothing while the units are not built.
void MU_stats_counters(Stat_counter_sink put, void *data);
void MU_stats_one_print(const char *source, const char *type, const MuStat *s, const MuConfig *c);
void MU_dump(void);
void MU_dump_one(int id);
void MU_dump_mtrans(MuTrans *m);
