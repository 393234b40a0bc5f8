// Construction and teardown of the core model, and its registration as a component.
#include "core/core_model.h"

#include <cstdio>
#include <initializer_list>
#include <unordered_set>

#include "core/backend.h"
#include "core/branch_scan.h"
#include "core/core_pipeline.h"
#include "core/hooks/core_commands.h"
#include "core/core_stats.h"
#include "core/core_switch.h"
#include "core/decode.h"
#include "core/dispatch.h"
#include "core/issue_queue.h"
#include "core/tlb_manager.h"
#include "decode/instr_info.h"
#include "kernel/counter.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/cycle_core_smt.h"
#include "processor/records/exception_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/message.h"
#include "runtime/stat_print.h"
#include "runtime/utils.h"

// Four blocks with one lifetime: core_block and thread_block hold the states themselves, while
// cores and threads are tables of pointers into them. A core's threads are consecutive in
// thread_block, so core->threads[t] works as a plain array. CycleCore_fix allocates them and
// CycleCore_quit frees them, taking a null "cores" to mean that nothing was built.
CCoreArray ccoreArray;
// The last sequence number handed out, shared by the threads of all cores; CycleCore_quit sets it
// back to 0 with the rest of the model.
uint64_t global_iop_seq_id;

// Increments before returning, so the first number after a reset is 1 and 0 can stand for a record
// that has not been numbered.
uint64_t CycleCore_new_seq(void)
{
    return ++global_iop_seq_id;
}

// Null for a null thread, and null again once release_core has cleared the link, so callers must
// test the result.
CThreadState *CycleCore_thread(const ThreadState *thread)
{
    return thread ? thread->cthread : nullptr;
}

// The link is set by CycleCore_fix before any core is built and cleared by release_core.
CCoreState *CycleCore_core(const ProcessorState *processor)
{
    return processor ? processor->ccore : nullptr;
}

namespace
{

// The priority of jobs created without one: the constructing job's, or 1 outside any job.
int construction_priority()
{
    return tsim_active_job ? job_get_priority(tsim_active_job) : 1;
}

// Uses core->tsim, so build_core must have set that before any builder runs. A job that could not
// be created is passed on as null, and free_job accepts null at teardown.
job_s *job_with(CCoreState *core, const char *name, int priority, job_entry_fn fn, void *argument)
{
    job_s *job = job_new_exec(core->tsim, name, nullptr, fn, argument);
    if (job) job_set_priority(job, priority);
    return job;
}

counter_s *counter_with(tsim_s *tsim, const char *name, int value)
{
    counter_s *counter = counter_new(tsim, name);
    if (counter) counter->value = value; // no waiters yet
    return counter;
}

// The smallest power of 2 not below the value: 0 and 1 give 1, 4 gives 4, 5 gives 8. Callers
// subtract 1 to get an index mask. The value must not exceed 2^31, the largest power the 32-bit
// result can hold.
uint32_t next_power_of_2(uint64_t value)
{
    uint32_t size = 1;
    while (size < value)
        size <<= 1;
    return size;
}

// Deals the threads out to the IFUs, and set_up_thread must compute the same placement in reverse.
// With 8 threads and 2 IFUs, IFU 1 gets threads 1, 3, 5, 7 when interleaved and 4 to 7 otherwise;
// thread 5 is then in its slot 2 or slot 1. Changing one formula without the other would pair a
// thread with another thread's fetch buffer.
void build_fetch_units(CCoreState *core)
{
    CCoreConfig *config = core->config;
    uint32_t threads = config->threads, n_ifus = config->count[CC_num_ifus];
    uint32_t per_ifu = threads / n_ifus;
    bool interleaved = config->flag[CF_unit_thread_interleaved];
    int d = config->flag[CF_dispatch_can_stall] ? 1 : 0;
    for (uint32_t k = 0; k < n_ifus; k++) {
        IFU *ifu = &core->ifu[k];
        ifu->number = k;
        ifu->core = core;
        ifu->n_threads = per_ifu;
        ifu->threads_minus_one = per_ifu - 1;
        ifu->threads = QUARN_ZALLOC(per_ifu ? per_ifu : 1, CThreadState *);
        for (uint32_t i = 0; i < per_ifu; i++)
            ifu->threads[i] = &core->threads[interleaved ? k + i * n_ifus : k * per_ifu + i];
        // IFU 0 creates the instruction cache and the others borrow its pointer, so the loop has
        // to start at 0 and release_core deletes the cache only for IFU 0.
        ifu->icache = k == 0 ? IFU_icache_new(config, core) : core->ifu[0].icache;
        ifu->ifbs = QUARN_ZALLOC(per_ifu ? per_ifu : 1, IFB);
        ifu->biqs = QUARN_ZALLOC(per_ifu ? per_ifu : 1, BIQInfo);
        for (uint32_t i = 0; i < per_ifu; i++) {
            ifu->ifbs[i].index = (uint8_t)i;
            ifu->biqs[i].index = (uint8_t)i;
        }
        // Either all of this IFU's threads or just one, depending on "ifetch_bubble_stealable".
        ifu->steal_width = config->flag[CF_ifetch_bubble_stealable] ? per_ifu : 1;
        ifu->not_all_stalled = counter_with(core->tsim, "ifu-not-all-stalled", 0);
        // Starts one lower for each thread of the IFU: with 4 threads it is -4, or -3 when
        // dispatch can stall, where d adds 1 to this counter and to ifbs_not_empty.
        ifu->ifbs_not_full = counter_with(core->tsim, "ifbs-not-full", d - (int)per_ifu);
        ifu->ifbs_not_empty = counter_with(core->tsim, "ifbs-not-empty", d);
        ifu->ifetch_stop = counter_with(core->tsim, "ifetch-stop", 0);
        ifu->brscan_stop = counter_with(core->tsim, "brscan-stop", 1);
        ifu->ifetch_job = job_new_exec(core->tsim, "IFETCH", nullptr, IPipe_ifetch, ifu);
        if (ifu->ifetch_job) job_set_priority(ifu->ifetch_job, PRIO_IFETCH);
        ifu->brscan_job = job_new_exec(core->tsim, "BRSCAN", nullptr, IPipe_brscan, ifu);
        if (ifu->brscan_job) job_set_priority(ifu->brscan_job, PRIO_BRSCAN);
        ifu->idu_job = job_with(core, "IDU", PRIO_DECODE, IPipe_decode, ifu);
    }
}

// Dispatch queues are grouped in sets, one set a dispatch job, and the members of a set share the
// first issue queue and the queue map of its first member. With 8 issue queues, 4 dispatch queues
// and 2 jobs, each dispatch queue covers 2 issue queues, queues 0 and 1 form the set starting at
// issue queue 0, and queues 2 and 3 the one starting at issue queue 4.
void build_dispatch_queues(CCoreState *core)
{
    CCoreConfig *config = core->config;
    uint32_t n_ddqs = config->count[CC_num_ddqs], n_iqs = config->count[CC_num_iqs];
    uint32_t per_ddq = n_iqs / n_ddqs;
    uint32_t jobs = config->count[CC_dispatch_jobs] ? config->count[CC_dispatch_jobs] : 1;
    // At least 1, so that with more jobs than dispatch queues each queue is a set of its own and
    // the division by group below stays defined.
    uint32_t group = n_ddqs / jobs ? n_ddqs / jobs : 1;
    bool in_order = config->flag[CF_in_order_pipeline];
    // Testing the FPR pools alone is enough: the configuration check refuses several GPR pools
    // without several FPR pools, and more VMR pools than FPR pools.
    bool pool_manager = config->reg_pools[REG_FPR] > 1;
    for (uint32_t k = 0; k < n_ddqs; k++) {
        DispatchQ *ddq = &core->dispatch_q[k];
        ddq->core = core;
        ddq->config = config;
        ddq->number = k;
        ddq->iqs_per_ddq = per_ddq;
        for (uint32_t q = 0; q < per_ddq && k * per_ddq + q < n_iqs; q++)
            ddq->ops |= config->iq_config[k * per_ddq + q].ops;
        ddq->capacity = config->count[CC_dispatch_buffers];
        ddq->not_full = counter_with(core->tsim, "dq-not-full", 0);
        ddq->not_empty = counter_with(core->tsim, "dq-not-empty", 1);
        ddq->job = job_with(core, "inst-dq", PRIO_DISPATCH, in_order ? IOPipe_dispatch : IPipe_dispatch, ddq);
        // Each dispatch queue gets its own manager job, but the job's argument is the whole core
        // rather than the queue.
        if (pool_manager) {
            ddq->rename_pool_job =
                job_new_exec(core->tsim, "rename pool manager", nullptr, RegMapper_manage_pools, core);
            if (ddq->rename_pool_job) job_set_priority(ddq->rename_pool_job, PRIO_SELECT);
        }
        // Only the in-order pipeline has execute queues here, one for each thread of the core in
        // every dispatch queue. They start empty (full 0, empty 1); their thread links are filled
        // in later by set_up_thread, which knows the thread states.
        if (in_order) {
            ddq->ieqs = QUARN_ZALLOC(config->threads, IOPipeExecuteQ);
            for (uint32_t t = 0; t < config->threads; t++) {
                ddq->ieqs[t].full = counter_with(core->tsim, "ieq-full", 0);
                ddq->ieqs[t].empty = counter_with(core->tsim, "ieq-empty", 1);
                ddq->ieqs[t].job = job_with(core, "ieq", PRIO_WRITEBACK, IOPipe_execute, &ddq->ieqs[t]);
            }
        }
        uint32_t e = k / group;
        // The set's first member never has a higher number than k, so its first_iq and map are
        // already filled in when a later member copies them.
        DispatchQ *first = &core->dispatch_q[e * group];
        if (first == ddq) {
            uint32_t per_job = n_iqs / jobs;
            // A set whose share would start past the last issue queue falls back to queue 0, and
            // one with no map of its own uses the first map.
            ddq->first_iq = &core->issue_q[e * per_job < n_iqs ? e * per_job : 0];
            ddq->map = e < config->n_iq_maps ? &config->iq_map[e] : config->iq_map;
        } else {
            ddq->first_iq = first->first_iq;
            ddq->map = first->map;
        }
        ddq->set_first = first;
    }
}

// Completion tables may share two things independently: entry credits, by pool, and the commit job
// with its counter, by completion slot. The owns_credits and owns_commit marks record which table
// created each, so that release_core frees a shared object once.
void build_completion_tables(CCoreState *core)
{
    CCoreConfig *config = core->config;
    uint32_t n_gcts = config->count[CC_num_gcts], pools = config->count[CC_gct_pools];
    uint32_t slots = config->count[CC_completion_slots] ? config->count[CC_completion_slots] : 1;
    bool sharing = config->flag[CF_gcts_share_entries] && pools > 0;
    bool interleaved = config->flag[CF_unit_thread_interleaved];
    uint32_t per_pool = sharing && n_gcts / pools ? n_gcts / pools : 1;
    for (uint32_t k = 0; k < n_gcts; k++) {
        GCT *gct = &core->gct[k];
        gct->number = k;
        gct->config = config;
        // The GCT that creates the counter of k's pool: the pool's first GCT (pools interleave
        // GCTs 0, 1, ... or take consecutive blocks of them).
        uint32_t p = k;
        // With 4 tables in 2 pools, interleaving gives owners 0, 1, 0, 1, and blocks give 0, 0, 2,
        // 2. The owner is never above k, so its credits exist by the time a later table copies
        // them.
        if (sharing && k > 0) p = interleaved ? k % pools : (k / per_pool) * per_pool;
        if (p == k) {
            gct->credits = tagcount_new(core->tsim, "GCT", (int)config->gct_entries);
            gct->owns_credits = 1;
        } else {
            gct->credits = core->gct[p].credits;
        }
        // The first "slots" tables each get a commit job, and the job's argument is that owning
        // table even when others share it.
        if (k < slots) {
            gct->head_completed = counter_with(core->tsim, "gct-head-completed", 1);
            gct->commit_job = job_with(core, "commit", PRIO_COMMIT, IPipe_commit, gct);
            gct->owns_commit = 1;
        } else {
            // The mask acts as a remainder only when the slot count is a power of 2: with 2 slots,
            // table 2 shares with 0 and table 3 with 1. Any other count would spread the tables
            // unevenly over the owners.
            GCT *owner = &core->gct[k & (slots - 1)];
            gct->head_completed = owner->head_completed;
            gct->commit_job = owner->commit_job;
        }
    }
}

void build_issue_queues(CCoreState *core)
{
    CCoreConfig *config = core->config;
    for (uint32_t k = 0; k < config->count[CC_num_iqs]; k++) {
        const IQConfig *qc = &config->iq_config[k];
        IssueQ *iq = &core->issue_q[k];
        iq->core = core;
        iq->config = config;
        iq->number = k;
        iq->stages = qc->stages;
        iq->eo_split = qc->eo_split;
        // A split queue gives each half size / 2 credits, rounded down, the same figure the
        // configuration check compares with a group's need. Without the split both counts start at
        // the full size.
        int credits = (int)(qc->eo_split ? qc->size / 2 : qc->size);
        iq->not_full[0] = tagcount_new(core->tsim, "iq-not-full", credits);
        iq->not_full[1] = tagcount_new(core->tsim, "iq-not-full", credits);
        iq->wake_idle = counter_with(core->tsim, "iq-wake-idle", 1);
        iq->wake_job = job_with(core, "iq-wake", PRIO_IQ_WAKE, IPipe_wakeup, iq);
        iq->readyq_free = counter_with(core->tsim, "iq-readyq-free", 1);
        iq->select_job = job_with(core, "inst-select", PRIO_SELECT, IPipe_select, iq);
        iq->n_ports = qc->ports;
        iq->ports = QUARN_ZALLOC(qc->ports ? qc->ports : 1, IssueQPort);
        for (uint32_t p = 0; p < qc->ports; p++) {
            const IQPortConfig *pc = &qc->port[p];
            IssueQPort *port = &iq->ports[p];
            // Counts the lanes of the port's units first to size the array; the second loop then
            // uses n_lanes as its fill index, so it ends equal to this count.
            uint32_t lanes = 0;
            for (uint32_t u = 0; u < pc->n_units; u++)
                lanes += config->fu_config[pc->units[u]].lanes;
            port->lanes = QUARN_ZALLOC(lanes ? lanes : 1, ExecuteQ *);
            for (uint32_t u = 0; u < pc->n_units; u++) {
                const FUConfig *unit = &config->fu_config[pc->units[u]];
                for (uint32_t l = 0; l < unit->lanes; l++) {
                    ExecuteQ *lane = &core->execute_q[unit->first_lane + l];
                    port->lanes[port->n_lanes++] = lane;
                    // The port accepts whatever at least one of its lanes can execute; which lane
                    // takes a given operation is left to the lanes' own sets.
                    port->ops |= config->lane_config[unit->first_lane + l].ops;
                }
            }
        }
        // Stage times are held in ticks, so they are divided by the ticks of a cycle before the
        // number of stages is judged; 0 ticks counts as 1.
        uint64_t T = config->ticks_per_cycle ? config->ticks_per_cycle : 1;
        uint64_t stage_cycles = (uint64_t)qc->stages / T;
        iq->multi_cycle = stage_cycles > 1;
        if (iq->multi_cycle && config->flag[CF_allow_is_bypass]) {
            // The ring must be larger than the u operations it keeps, and u | 1 ensures this even
            // when u is a power of 2. With 4 non-branches a group and 3 stage cycles, u is 24 and
            // the ring 32; with u at 16 it is also 32, not 16. The limit of 30 therefore keeps the
            // ring within 32 entries.
            uint64_t u = 2ull * config->count[CC_nonbrs_per_group] * stage_cycles;
            if (u > 30) sim_panic("Increase the bypass_iops array size (%lu)", (unsigned long)u);
            iq->bypass_mask = next_power_of_2(u | 1) - 1;
        }
        // More elements than the queue has entries: a queue of 18 with 4 threads gets 36 + 4 + 20
        // = 60. All are chained into the free list; "pool" keeps the start of the allocation for
        // freeing while "free" is the head of the list.
        iq->pool_size = 2 * qc->size + config->threads + 20;
        iq->pool = QUARN_ZALLOC(iq->pool_size, IssueQElm);
        for (uint32_t e = 0; e < iq->pool_size; e++)
            iq->pool[e].next = e + 1 < iq->pool_size ? &iq->pool[e + 1] : nullptr;
        iq->free = iq->pool;
    }
}

// Fills in the lanes of every unit, then makes a second pass over the LSUs for their load/store
// queues. The second pass reads lane fields the first one has adjusted, so the order matters.
// Lanes are indexed core-wide, a unit's own lanes running from its first_lane.
void build_lanes(CCoreState *core)
{
    CCoreConfig *config = core->config;
    uint64_t T = config->ticks_per_cycle ? config->ticks_per_cycle : 1;
    for (uint32_t u = 0; u < config->n_units; u++) {
        FunctionUnit *unit = &core->function_units[u];
        unit->core = core;
        unit->wb_ring_index = 0;
        // The mask wraps the write-back ring's index over 16 positions, 0 to 15.
        unit->wb_ring_mask = 15;
        const FUConfig *uc = &config->fu_config[u];
        for (uint32_t l = 0; l < uc->lanes; l++) {
            uint32_t c = uc->first_lane + l;
            const LaneConfig *lc = &config->lane_config[c];
            ExecuteQ *lane = &core->execute_q[c];
            lane->config = lc;
            lane->number = c;
            // Marks a lane that is not a load/store lane; the second pass replaces it with the
            // lane's number among the LSU lanes.
            lane->lsu_lane = -1;
            lane->fu_type = uc->type;
            lane->ops = lc->ops;
            lane->is = lc->is;
            lane->rf = lc->rf;
            // Ticks from issue to execution: the issue and register-file times plus one cycle.
            // With both at 1 cycle and 1 tick a cycle, this is 3.
            lane->to_ex = (uint64_t)(lc->is + lc->rf) + T;
            lane->ex = lc->ex;
            lane->wb = lc->wb;
            lane->start = lc->start;
            lane->reuse_at_wb = (uint8_t)lc->reuse_at_wb;
            lane->reuse_delay = lc->reuse_delay;
            // The configured time is split in two: one cycle stays with the lane and the rest
            // becomes the load/store queue's agen time below. A lane reused at write-back gets
            // that rest added to its reuse delay, so shortening ex does not free it early. With ex
            // at 3 cycles and 1 tick a cycle, ex becomes 1 and the delay grows by 2.
            if (uc->type == FU_LSU) {
                // A load/store lane executes in one cycle; its address generation is the rest.
                if (lane->reuse_at_wb) lane->reuse_delay += lc->ex - (int64_t)T;
                lane->ex = (int64_t)T;
            }
            // Ring sizes follow from how many cycles an operation spends in each part. With 2
            // issue cycles and 1 register-file cycle, a lane without a register-file queue holds 2
            // + 1 + 1 = 4 in its execute ring. With one, the register-file queue has a capacity of
            // 3 in a ring of 4, and the execute ring holds 1.
            uint64_t is_c = (uint64_t)lc->is / T, rf_c = (uint64_t)lc->rf / T;
            uint64_t eq_cycles;
            if (config->flag[CF_no_rfq]) {
                eq_cycles = is_c + rf_c + 1;
            } else {
                // Only lanes with a register-file queue get this ring, its counter and its job;
                // release_core takes a null rfq_ring to mean that none of the three exist.
                lane->rfq_mask = next_power_of_2(is_c + 1) - 1;
                lane->rfq_ring = QUARN_ZALLOC(lane->rfq_mask + 1, IssueQElm *);
                lane->rfq_used = counter_with(core->tsim, "iq-is-used", 1);
                lane->rfq_job = job_with(core, "inst-rfq", PRIO_REGFILE, IPipe_rf, lane);
                eq_cycles = rf_c;
            }
            lane->rfq_cap = (uint32_t)is_c + 1;
            // At least one entry, so a register-file time below one cycle still leaves room for an
            // operation and a valid mask of 0.
            lane->eq_cap = (uint32_t)(eq_cycles ? eq_cycles : 1);
            lane->eq_mask = next_power_of_2(eq_cycles ? eq_cycles : 1) - 1;
            lane->eq_ring = QUARN_ZALLOC(lane->eq_mask + 1, IssueQElm *);
            lane->eq_used = counter_with(core->tsim, "iq-is-used", 1);
            lane->eq_job = job_with(core, "inst-eq", PRIO_EXECUTE, IPipe_execute, lane);
            lane->wb_not_empty = counter_with(core->tsim, "iq-not-empty", 1);
            lane->wb_job = job_with(core, "inst-wb", PRIO_WRITEBACK, IPipe_wb, lane);
            lane->unit = unit;
            lane->core = core;
        }
    }
    // Load/store lanes, numbered over the lanes of the LSUs.
    core->ls_execute_q = QUARN_ZALLOC(config->lsu_lanes ? config->lsu_lanes : 1, LSExecuteQ);
    // Runs on across the LSUs: with 2 lanes each, lane 0 of the second LSU is number 2. The loop
    // also stops at lsu_lanes, the size of the array allocated above.
    uint32_t n = 0;
    for (uint32_t i = 0; i < config->fu_count[FU_LSU]; i++) {
        const FUConfig *uc = &config->fu_config[config->fu_first[FU_LSU] + i];
        for (uint32_t l = 0; l < uc->lanes && n < config->lsu_lanes; l++, n++) {
            uint32_t c = uc->first_lane + l;
            const LaneConfig *lc = &config->lane_config[c];
            LSExecuteQ *lsq = &core->ls_execute_q[n];
            ExecuteQ *lane = &core->execute_q[c];
            lsq->number = n;
            lsq->lane = lane;
            lsq->is = lc->is;
            lsq->rf = lc->rf;
            lsq->wb = lc->wb;
            lsq->start = lc->start;
            // Taken from the configured ex, since the lane's own copy has already been cut to one
            // cycle; the reuse delay on the next line is the lane's adjusted one.
            lsq->agen = lc->ex - (int64_t)T;
            lsq->reuse_delay = lane->reuse_delay;
            lsq->reject[0] = lsq->reject[1] = 255;
            lsq->job = job_with(core, "lsq", PRIO_LSQ, MMU_after_agen_func, lsq);
            lsq->not_empty = counter_with(core->tsim, "lsq-not-empty", 1);
            // With "lsu_agen" the queue and its lane share one busy time, so an update through
            // either is seen by both; otherwise the queue keeps its own. The pointer may lead into
            // execute_q, which must therefore not be moved after this.
            lsq->next_free = config->flag[CF_lsu_agen] ? &lane->busy_until : &lsq->own_next_free;
            lane->lsu_lane = (int32_t)n;
        }
    }
}

// Sizes the pool for the groups the completion tables and dispatch buffers can hold (g), plus g +
// 1 more for each thread. One table of 20 entries with 2 dispatch buffers, 1 queue and 1 group a
// cycle gives g = 22, and with 4 threads 22 + 23 x 4 = 114 groups.
void build_group_pool(CCoreState *core)
{
    CCoreConfig *config = core->config;
    // Tables that share entries are counted by pool, as the entries of a pool exist once however
    // many tables draw on them.
    uint32_t G =
        config->flag[CF_gcts_share_entries] ? config->count[CC_gct_pools] : config->count[CC_num_gcts];
    uint32_t g = G * config->gct_entries + config->count[CC_dispatch_buffers] * config->count[CC_num_ddqs] *
                                               config->count[CC_groups_per_cycle];
    uint32_t count = g + (g + 1) * config->threads;
    core->group_count = count;
    core->group_pool = QUARN_ZALLOC(count ? count : 1, InstGroup);
    for (uint32_t i = 0; i + 1 < count; i++)
        core->group_pool[i].next = &core->group_pool[i + 1];
    core->group_free = core->group_pool;
}

// Connects one thread to its share of each unit and gives it its own tags, flush job and
// statistics. The units must be built already, since it takes addresses inside them and reads the
// MMU's thread mask.
void set_up_thread(CCoreState *core, uint32_t t)
{
    CCoreConfig *config = core->config;
    CThreadState *c = &core->threads[t];
    ThreadState *thread = c->thread;
    c->config = config;
    c->number = t;
    thread->ccore_config = config;
    c->fetch_group_id = 1;
    c->last_committed_seq = 0;
    c->dispatch_seq_marker = -1;
    c->flush_seq_marker = -1;
    c->single_i_group = config->flag[CF_single_i_group];
    // An EAT size of 0 turns the table off for the thread.
    c->eat_enabled = config->count[CC_eat_size] != 0;
    c->prev_group_key = 3;
    c->flush_tag = -1;
    EAT_init(c);
    BPred_init(c, t == 0);
    RegMapper_init(c);

    uint32_t threads = config->threads;
    uint32_t n_ifus = config->count[CC_num_ifus], n_gcts = config->count[CC_num_gcts];
    uint32_t n_ddqs = config->count[CC_num_ddqs], n_mmus = config->count[CC_num_mmus];
    uint32_t ifu_index, slot;
    // Interleaving takes the unit by remainder and the place in it by quotient; blocks do the
    // reverse. With 8 threads and 2 MMUs, thread 5 uses MMU 1 either way, as part 2 interleaved or
    // part 1 in blocks. Each unit count must divide the thread count, or the blocks would run past
    // the last unit.
    if (config->flag[CF_unit_thread_interleaved]) {
        ifu_index = t % n_ifus;
        slot = t / n_ifus;
        c->gct = &core->gct[t % n_gcts];
        c->dispatch_q = &core->dispatch_q[t % n_ddqs];
        c->mmu = &core->mmu[t % n_mmus];
        c->mmu_part = (t / n_mmus) & c->mmu->thread_mask;
    } else {
        ifu_index = t / (threads / n_ifus);
        slot = t % (threads / n_ifus);
        c->gct = &core->gct[t / (threads / n_gcts)];
        c->dispatch_q = &core->dispatch_q[t / (threads / n_ddqs)];
        c->mmu = &core->mmu[t / (threads / n_mmus)];
        c->mmu_part = (t % (threads / n_mmus)) & c->mmu->thread_mask;
    }
    c->ifu = &core->ifu[ifu_index];
    c->idu = &core->idu[ifu_index];
    c->ifb = &c->ifu->ifbs[slot];
    c->biq = &c->ifu->biqs[slot];
    IFB_init(c->ifb, c);
    BIQ_init(c->biq, c);
    c->issue_q = core->issue_q;

    c->lv_tags = tagcount_new(core->tsim, "LVTags", (int)config->count[CC_lrq_vsize]);
    c->sv_tags = tagcount_new(core->tsim, "SVTags", (int)config->count[CC_srq_vsize]);
    // Each thread of an IFU or completion table writes this link in turn, so the last one set up
    // decides which dispatch queue it keeps.
    c->ifu->ddq = c->dispatch_q;
    c->gct->ddq = c->dispatch_q;
    // Every dispatch queue has an execute queue for every thread, not just the queue this thread
    // dispatches from, so all of them are linked.
    if (config->flag[CF_in_order_pipeline])
        for (uint32_t k = 0; k < n_ddqs; k++)
            core->dispatch_q[k].ieqs[t].thread = c;

    // A thread counts as running only if its processor runs too.
    bool running = thread->x_threadState == CPU_RUNNING && core->processor->x_cpuState == CPU_RUNNING;
    c->stall_reason = running ? STALL_RUNNING : STALL_NOT_RUNNING;
    CycleCore_set_smt_priority(thread, thread->x_smt_priority);
    c->decode_stall = 0;

    // Each thread keeps one instruction record for its whole life as a placeholder. It is valid,
    // unfinished and numbered, so it uses up one sequence number a thread before simulation
    // starts. release_core gives it back.
    IOPDesc *iop = get_Instruction(thread);
    if (iop) {
        iop->sequence_number = CycleCore_new_seq();
        iop->valid = 1;
        iop->finished = 0;
        iop->defer_side_effects = 1;
        iop->addr_only = 1;
        iop->keep = 0;
        iop->mem_op = nullptr;
        iop->exceptions = nullptr;
        iop->use_slots = 1;
        iop->cthread = c;
    }
    c->placeholder_iop = iop;

    // The flush job takes the priority of whichever job is building the core, unlike the pipeline
    // jobs with their fixed ones.
    c->flush_state.job = job_with(core, "flush", construction_priority(), IPipe_flush_func, c);
    c->flush_state.pending = 0;
    // All ones is above any sequence number the counter hands out in practice, so a comparison for
    // the oldest flush starts from the largest value.
    c->flush_state.pending_flush_seq = ~0ull;

    // Both buckets must exist before the lookup below, which picks the current one by whether the
    // thread is in problem state.
    CThreadStats_bucket_create(c, "kernel");
    CThreadStats_bucket_create(c, "user");
    c->cur_stats = CThreadStats_find(c, thread->problem_state ? "user" : "kernel");
    CThreadStats_bucket_activated(c);
}

// Builds one core in dependency order: arrays, then the units that point into them, then the
// translation manager and MMUs, and the threads last. CycleCore_fix must have set the core's
// config, processor and threads beforehand.
void build_core(GenericMachine *machine, CCoreState *core, uint32_t j)
{
    CCoreConfig *config = core->config;
    // The instruction table is set up for core 0 and, with "private_ii_table", for each other core
    // that has its own configuration; the remaining cores add nothing here.
    if (CCoreConfig_is_own(config, j) && (j == 0 || config->private_ii_table)) CycleCore_init_ii(core);
    core->tsim = machine->tsim;
    core->max_smt_priority = config->flag[CF_hw_adjust_priority] ? 0 : 6;
    core->processor->ccore_config = config;

    // All the arrays come first because the builders store addresses of each other's elements.
    // They are zeroed, which the teardown relies on for pointers that stay null.
    core->gct = QUARN_ZALLOC(config->count[CC_num_gcts], GCT);
    core->ifu = QUARN_ZALLOC(config->count[CC_num_ifus], IFU);
    core->idu = QUARN_ZALLOC(config->count[CC_num_ifus], IDU);
    core->dispatch_q = QUARN_ZALLOC(config->count[CC_num_ddqs], DispatchQ);
    core->issue_q = QUARN_ZALLOC(config->count[CC_num_iqs] ? config->count[CC_num_iqs] : 1, IssueQ);
    core->function_units = QUARN_ZALLOC(config->n_units ? config->n_units : 1, FunctionUnit);
    core->execute_q = QUARN_ZALLOC(config->n_lanes ? config->n_lanes : 1, ExecuteQ);
    core->mmu = QUARN_ZALLOC(config->count[CC_num_mmus], MMU);

    build_fetch_units(core);
    build_dispatch_queues(core);
    build_completion_tables(core);
    build_lanes(core); // before the queues: their ports point at the lanes
    build_issue_queues(core);

    // Must precede the loop below, where each MMU copies the manager's pointer.
    TLB_manager_new(core);
    uint32_t per_mmu = config->threads / config->count[CC_num_mmus];
    for (uint32_t m = 0; m < config->count[CC_num_mmus]; m++) {
        MMU *mmu = &core->mmu[m];
        mmu->number = m;
        mmu->core = core;
        mmu->tlb = core->tlb_manager;
        // Covers the threads of one MMU, rounded up to a power of 2: 4 threads give mask 3.
        // set_up_thread applies it to a thread's part number, so it has to be set before the
        // threads are.
        mmu->thread_mask = next_power_of_2(per_mmu ? per_mmu : 1) - 1;
        MMU_init(mmu);
    }
    IssueQ_releaser_init(&core->iq_releaser, core);
    core->iq_releaser.job =
        job_with(core, "IQRelease", PRIO_CREDIT_RELEASE, IssueQ_releaser_job, &core->iq_releaser);
    build_group_pool(core);
    if (config->count[CC_shl_table_size])
        core->shl_table = QUARN_ZALLOC(config->count[CC_shl_table_size], SHLTable);
    for (uint32_t t = 0; t < config->threads; t++)
        set_up_thread(core, t);
    // Without a stop count there is no watch job and the pointer stays null.
    if (config->count[CC_stall_stop_cycles])
        core->stall_watch = job_with(core, "stall watch", PRIO_COMMIT, IPipe_stall_watch, core);
}

// Takes the pointer by reference and clears it, so a second call does nothing. Copies held
// elsewhere are not cleared, which is why shared jobs are freed only through their owner.
void free_job(job_s *&job)
{
    if (job) job_free(job);
    job = nullptr;
}

void free_counter(counter_s *&counter)
{
    if (counter) counter_force_free(counter);
    counter = nullptr;
}

void free_tags(tagcount_s *&tags)
{
    if (tags) tagcount_free(tags);
    tags = nullptr;
}

// Returns the instruction records of the IOPs still in flight when the core goes: those of the
// groups in the dispatch queues and the completion tables (the issue queues and lanes hold IOPs of
// those groups; entries a test or a flush left allocated are looked at too), the bundle decode
// builds or holds (with the data halves of its split stores, not yet in a group) and the records
// that carry a held interrupt, with the interrupts they carry. A record reached twice goes back
// once.
void release_inflight_iops(CCoreState *core)
{
    const CCoreConfig *config = core->config;
    std::unordered_set<IOPDesc *> seen;
    // The set decides whether a record goes back, since one may be reachable from a group, an
    // issue queue and a thread at once. Its exceptions are discarded first, while the record still
    // belongs to the core.
    auto give_back = [&seen](IOPDesc *iop) {
        if (!iop || !seen.insert(iop).second) return;
        if (iop->exceptions) Discard_Instruction_Bound_Exceptions(iop, 0);
        return_Instruction(iop);
    };
    // Walks a group up to last_iop instead of to a null link, so it does not depend on what
    // group_next holds in the last IOP.
    auto give_back_groups = [&](InstGroup *head) {
        for (InstGroup *g = head; g; g = g->next)
            for (IOPDesc *iop = g->first_iop; iop; iop = iop == g->last_iop ? nullptr : iop->group_next)
                give_back(iop);
    };
    for (uint32_t k = 0; core->dispatch_q && k < config->count[CC_num_ddqs]; k++)
        give_back_groups(core->dispatch_q[k].head);
    for (uint32_t k = 0; core->gct && k < config->count[CC_num_gcts]; k++)
        give_back_groups(core->gct[k].head);
    // The groups the in-order execute queues hold.
    for (uint32_t k = 0; core->dispatch_q && k < config->count[CC_num_ddqs]; k++)
        for (uint32_t t = 0; core->dispatch_q[k].ieqs && t < config->threads; t++)
            if (InstGroup *g = core->dispatch_q[k].ieqs[t].group) {
                // Cuts the group off from any list it was on, so the walk covers just this group.
                g->next = nullptr;
                give_back_groups(g);
                core->dispatch_q[k].ieqs[t].group = nullptr;
            }
    // Entries still allocated in the issue queues whose IOP is the one inserted.
    for (uint32_t k = 0; core->issue_q && k < config->count[CC_num_iqs]; k++) {
        IssueQ *iq = &core->issue_q[k];
        for (uint32_t n = 0; iq->pool && n < iq->pool_size; n++) {
            IssueQElm *e = &iq->pool[n];
            // A record that has been returned and reused carries a new sequence number; the
            // comparison skips such a stale entry, whose IOP belongs to someone else by now.
            if ((e->state & IQE_ALLOCATED) && e->iop && e->iop->sequence_number == e->iop_seq)
                give_back(e->iop);
        }
    }
    for (uint32_t t = 0; t < config->threads; t++) {
        CThreadState *c = &core->threads[t];
        // Decode's slots hold only IOPs not handed over yet: a bundle being built or held.
        for (IOPDesc *&iop : c->decode_slots) {
            // The partner is reached through this IOP, so it has to go back before the IOP itself
            // does.
            if (iop && iop->store_part == 2) give_back(iop->partner);
            give_back(iop);
            iop = nullptr;
        }
        give_back(c->exception_iop);
        c->exception_iop = nullptr;
    }
}

// Takes the core down, the in-flight records first, while the queues and pools that lead to them
// still exist. Objects with several users are freed through their owner, and the unit arrays go
// last because every loop above reaches its jobs and counters through them.
void release_core(GenericMachine *machine, CCoreState *core)
{
    CCoreConfig *config = core->config;
    if (machine && machine->mode == MODE_CYCLE) CycleCore_adjust_ii_iops(core, 0);
    release_inflight_iops(core);
    for (uint32_t t = 0; t < config->threads; t++) {
        CThreadState *c = &core->threads[t];
        CThreadStats_release_all(c);
        RegMapper_cleanup(c);
        if (c->ifb) IFB_cleanup(c->ifb);
        if (c->biq) BIQ_cleanup(c->biq);
        EAT_cleanup(c);
        BPred_cleanup(c);
        free_job(c->flush_state.job);
        free_tags(c->lv_tags);
        free_tags(c->sv_tags);
        // The placeholder goes back only when no memory operation is attached to it.
        if (c->placeholder_iop && !c->placeholder_iop->mem_op) return_Instruction(c->placeholder_iop);
        c->placeholder_iop = nullptr;
        if (c->thread) {
            // Unlinks the thread, so CycleCore_thread returns null instead of a pointer into the
            // block CycleCore_quit is about to free.
            c->thread->cthread = nullptr;
            c->thread->ccore_config = nullptr;
        }
    }
    free_job(core->stall_watch);
    if (core->shl_table) QUARN_FREE(core->shl_table);
    for (uint32_t k = 0; k < config->count[CC_num_gcts]; k++) {
        GCT *gct = &core->gct[k];
        // Tables that share a commit job or credits hold plain copies of the pointers; freeing by
        // the ownership marks prevents a second free.
        if (gct->owns_commit) {
            free_job(gct->commit_job);
            free_counter(gct->head_completed);
        }
        if (gct->owns_credits) free_tags(gct->credits);
    }
    for (uint32_t k = 0; k < config->count[CC_num_ifus]; k++) {
        IFU *ifu = &core->ifu[k];
        if (k == 0 && ifu->icache) IFU_icache_delete(ifu->icache);
        ifu->icache = nullptr;
        // A record the fetch unit holds is not in any group or decode slot, so the in-flight pass
        // does not reach it.
        if (ifu->fetch_iop) return_Instruction(ifu->fetch_iop);
        ifu->fetch_iop = nullptr;
        free_job(ifu->ifetch_job);
        free_job(ifu->brscan_job);
        free_job(ifu->idu_job);
        for (counter_s **counter : {&ifu->not_all_stalled, &ifu->ifbs_not_full, &ifu->ifbs_not_empty,
                                    &ifu->ifetch_stop, &ifu->brscan_stop})
            free_counter(*counter);
        QUARN_FREE(ifu->ifbs);
        QUARN_FREE(ifu->biqs);
        QUARN_FREE(ifu->threads);
    }
    for (uint32_t k = 0; k < config->count[CC_num_ddqs]; k++) {
        DispatchQ *ddq = &core->dispatch_q[k];
        if (ddq->ieqs) {
            for (uint32_t t = 0; t < config->threads; t++) {
                free_job(ddq->ieqs[t].job);
                free_counter(ddq->ieqs[t].full);
                free_counter(ddq->ieqs[t].empty);
            }
            QUARN_FREE(ddq->ieqs);
        }
        free_job(ddq->job);
        free_job(ddq->rename_pool_job);
        free_counter(ddq->not_full);
        free_counter(ddq->not_empty);
    }
    for (uint32_t k = 0; k < config->count[CC_num_iqs]; k++) {
        IssueQ *iq = &core->issue_q[k];
        free_tags(iq->not_full[0]);
        free_tags(iq->not_full[1]);
        free_job(iq->select_job);
        free_counter(iq->readyq_free);
        free_job(iq->wake_job);
        free_counter(iq->wake_idle);
        for (uint32_t p = 0; p < iq->n_ports; p++)
            QUARN_FREE(iq->ports[p].lanes);
        QUARN_FREE(iq->ports);
        QUARN_FREE(iq->pool);
    }
    for (uint32_t c = 0; c < config->n_lanes; c++) {
        ExecuteQ *lane = &core->execute_q[c];
        free_job(lane->wb_job);
        free_counter(lane->wb_not_empty);
        free_job(lane->eq_job);
        free_counter(lane->eq_used);
        QUARN_FREE(lane->eq_ring);
        // Null with "no_rfq", when the lane has no register-file job or counter either.
        if (lane->rfq_ring) {
            free_job(lane->rfq_job);
            free_counter(lane->rfq_used);
            QUARN_FREE(lane->rfq_ring);
        }
    }
    for (uint32_t n = 0; n < config->lsu_lanes; n++) {
        free_job(core->ls_execute_q[n].job);
        free_counter(core->ls_execute_q[n].not_empty);
    }
    QUARN_FREE(core->ls_execute_q);
    for (uint32_t m = 0; m < config->count[CC_num_mmus]; m++) {
        MMU_cleanup(&core->mmu[m]);
        free_job(core->mmu[m].lr_tags_job);
        free_job(core->mmu[m].sr_tags_job);
    }
    free_job(core->iq_releaser.job);
    IssueQ_releaser_cleanup(&core->iq_releaser);
    // Neither this job nor the next is created by the builders above; free_job skips whichever is
    // null.
    free_job(core->link_updater);
    free_job(core->table_updater);
    TLB_manager_delete(core);
    QUARN_FREE(core->group_pool);
    for (void *array :
         {(void *)core->gct, (void *)core->ifu, (void *)core->idu, (void *)core->dispatch_q,
          (void *)core->issue_q, (void *)core->function_units, (void *)core->execute_q, (void *)core->mmu})
        QUARN_FREE(array);
    if (core->processor) {
        core->processor->ccore = nullptr;
        core->processor->ccore_config = nullptr;
    }
}

} // namespace

// Builds the model once from the configuration; it does nothing if that is already fixed, or
// without a machine or a configuration. All cores and threads are linked in a first pass and built
// in a second, so each builder finds the links of the whole machine in place.
void CycleCore_fix(GenericMachine *machine)
{
    CCoreGlobalConfig &global = ccoreGlobalConfig;
    if (global.fixed || !machine || !global.core_config) return;
    if (!machine->tsim) {
        sim_error("tsim in machine is NULL!!!!");
        return;
    }
    // The clocks go into the configurations before these are fixed, and the core and thread counts
    // are read only after the fix.
    CycleCore_declare_time_domain(nullptr, machine);
    CycleCore_config_fix(nullptr, &global);
    uint32_t n_cores = global.n_cores, n_threads = global.n_threads;
    ccoreArray.cores = QUARN_ZALLOC(n_cores ? n_cores : 1, CCoreState *);
    ccoreArray.threads = QUARN_ZALLOC(n_threads ? n_threads : 1, CThreadState *);
    ccoreArray.core_block = QUARN_ZALLOC(n_cores ? n_cores : 1, CCoreState);
    ccoreArray.thread_block = QUARN_ZALLOC(n_threads ? n_threads : 1, CThreadState);
    uint32_t next_thread = 0;
    for (uint32_t j = 0; j < n_cores; j++) {
        CCoreState *core = &ccoreArray.core_block[j];
        ProcessorState *processor = GenericMachine__Processor(machine, (int32_t)j);
        core->processor = processor;
        core->config = global.core_config[j];
        // Each core takes the next stretch of the thread block: with 4 threads a core, core 1
        // starts at thread 4. The threads of all configurations must add up to n_threads, the size
        // of the block.
        core->threads = &ccoreArray.thread_block[next_thread];
        ccoreArray.cores[j] = core;
        if (processor) processor->ccore = core;
        const uint32_t *options = processor ? processor->options : nullptr;
        // Needs the XER field option together with either active tags or the always-set option; a
        // core without a processor or options does not track it.
        core->config->fxcc_tracked = options && options[PO_FXCC_FIELD_IN_XER] &&
                                     (options[PO_TAGS_ACTIVE] || options[PO_FXCC_ALWAYS_SET]);
        for (uint32_t k = 0; k < core->config->threads; k++) {
            CThreadState *c = &ccoreArray.thread_block[next_thread];
            ThreadState *thread = processor && k < processor->num_threads ? &processor->threads[k] : nullptr;
            c->thread = thread;
            c->core = core;
            if (thread) thread->cthread = c;
            ccoreArray.threads[next_thread++] = c;
        }
    }
    for (uint32_t j = 0; j < n_cores; j++)
        build_core(machine, ccoreArray.cores[j], j);
}

// Safe to reach before the model was built: the cores are then skipped and only the configuration
// is cleaned up. The configuration goes last because release_core takes its counts from it.
// Clearing the array and the sequence counter lets a later CycleCore_fix start afresh.
void CycleCore_quit(void *, GenericMachine *machine)
{
    CCoreGlobalConfig &global = ccoreGlobalConfig;
    if (global.fixed && ccoreArray.cores) {
        for (uint32_t j = 0; j < global.n_cores; j++)
            release_core(machine, ccoreArray.cores[j]);
        QUARN_FREE(ccoreArray.thread_block);
        QUARN_FREE(ccoreArray.core_block);
        QUARN_FREE(ccoreArray.threads);
        QUARN_FREE(ccoreArray.cores);
        ccoreArray = CCoreArray{};
        global_iop_seq_id = 0;
    }
    CycleCore_config_cleanup(machine, &global);
}

// Gives each configuration the clock of the processor with the same number, going only by the core
// that owns it. A processor without a core clock leaves the present one in place. It serves both
// as a callback and as a step of CycleCore_fix.
void CycleCore_declare_time_domain(void *, GenericMachine *machine)
{
    CCoreGlobalConfig &global = ccoreGlobalConfig;
    if (!machine || !global.core_config) return;
    for (uint32_t j = 0; j < global.n_cores; j++) {
        CCoreConfig *config = global.core_config[j];
        if (!CCoreConfig_is_own(config, j)) continue;
        ProcessorState *processor = GenericMachine__Processor(machine, (int32_t)j);
        if (processor && processor->core_freq) config->clock = processor->core_freq;
    }
}

void CycleCore_undeclare_time_domain(void *, GenericMachine *)
{
    CCoreGlobalConfig &global = ccoreGlobalConfig;
    // Clears every entry, owned or not; clearing the same configuration twice does no harm.
    for (uint32_t j = 0; global.core_config && j < global.n_cores; j++)
        if (global.core_config[j]) global.core_config[j]->clock = nullptr;
}

void CycleCore_dump_cb(void *) {}
void CycleCore_dump_one(int32_t) {}
void CycleCore_dump(CCoreState *) {}
// Copes with incomplete records: a null one prints nothing, one without a table row prints "no
// instruction", and one without a thread shows T=0, the same as thread 0.
void CycleCore_dump_iop(IOPDesc *iop, int indent)
{
    if (!iop) return;
    const char *mnemonic = iop->row && iop->row->mnemonic ? iop->row->mnemonic : "no instruction";
    Dump_print(indent, "EA=0x%016lX PC=0x%016lX %s(<%p>):T=%d,seq=%ld,id=%d\n", (unsigned long)iop->data.ea,
               (unsigned long)iop->fetch.ea, mnemonic, (void *)iop,
               iop->cthread ? (int)iop->cthread->number : 0, (long)iop->sequence_number, (int)iop->iid);
}
void CycleCore_emit_inst(IOPDesc *) {}

// Registers the model's callbacks under one id and name. The casts to CallbackFunction hide the
// real parameter types from the compiler, so a changed signature in one of these functions has to
// be checked against its callback by hand. CycleCore_fix is not registered here.
void Callbacks_register_cycle_core(void)
{
    const int32_t id = CALLBACK_ID_CORE;
    const char *name = "CycleCore";
    Callback_register_create_default_property_list(
        id, name, (CallbackFunction)CycleCore_create_default_property_list, nullptr);
    Callback_register_config_init(id, name, (CallbackFunction)CycleCore_config_init, nullptr);
    Callback_register_config_print(id, name, (CallbackFunction)CycleCore_config_print, nullptr);
    Callback_register_quit_machine(id, name, (CallbackFunction)CycleCore_quit, nullptr);
    Callback_register_stats_print(id, name, (CallbackFunction)CycleCore_stats_print, nullptr);
    Callback_register_stats_reset(id, name, (CallbackFunction)CycleCore_stats_reset, nullptr);
    Callback_register_declare_time_domain(id, name, (CallbackFunction)CycleCore_declare_time_domain, nullptr);
    Callback_register_undeclare_time_domain(id, name, (CallbackFunction)CycleCore_undeclare_time_domain,
                                            nullptr);
    Callback_register_switch_mode(id, name, (CallbackFunction)CycleCore_switch_mode, nullptr);
    Callback_register_dump(id, name, CycleCore_dump_cb, nullptr);
    // The only registration here that passes an argument, the text "core"; the others pass null.
    Callback_register_build_simcmd(id, name, (CallbackFunction)CycleCore_build_cmd_table, "core");
    Callback_register_add_simcmd(id, name, (CallbackFunction)CycleCore_add_simcmds, nullptr);
}
