// Stand-ins of the load/store unit's queue credits (taken at dispatch, returned at commit or
// flush), of the store-hit-load table and of the store queue's data capture.
#include "core/backend.h"
#include "core/bpred.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/core_stats.h"
#include "core/dispatch.h"
#include "core/ifetch.h"
#include "core/issue_queue.h"
#include "core/lsu_calls.h"
#include "core/reg_mapper.h"
#include "decode/instr_info.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"

namespace
{

// The load and store reorder-queue credits a dispatched IOP took.
void release_ls_credits(IOPDesc *iop, uint64_t delay)
{
    CThreadState *thread = iop->cthread;
    if (!(iop->inserted & 1) || !thread) return;
    if (iop->op_type == OPTYPE_LOAD && thread->lv_tags) tagcount_release(thread->lv_tags, 1, delay);
    if ((iop->store_part == 2 || iop->store_part == 3) && thread->sv_tags)
        tagcount_release(thread->sv_tags, 1, delay);
}

} // namespace

// STAND-IN: the load/store unit is not built, so it holds no entries; a flush only gives back the
// queue credits that the thread's dispatched loads and stores from seq on took.
__attribute__((weak)) void MMU_flush(CThreadState *thread, uint64_t seq)
{
    uint64_t delay = thread->config->delay[CD_lstags_flush2use_delay];
    auto release_group = [&](InstGroup *g) {
        if (g->thread != thread) return;
        for (IOPDesc *iop = g->first_iop; iop; iop = iop->group_next)
            if (iop->sequence_number >= seq) release_ls_credits(iop, delay);
    };
    if (thread->gct)
        for (InstGroup *g = thread->gct->head; g; g = g->next)
            release_group(g);
    CCoreState *core = thread->core;
    if (core->dispatch_q)
        for (uint32_t k = 0; k < thread->config->count[CC_num_ddqs]; k++)
            for (InstGroup *g = core->dispatch_q[k].head; g; g = g->next)
                release_group(g);
}

// STAND-IN: the load/store unit is not built: commit gives the queue credits of the IOP back.
__attribute__((weak)) void MMU_LRQ_commit(CThreadState *thread, IOPDesc *iop)
{
    if (iop->op_type == OPTYPE_LOAD && (iop->inserted & 1))
        tagcount_release(thread->lv_tags, 1, thread->config->delay[CD_lstags_comp2use_delay]);
}

__attribute__((weak)) void MMU_SRQ_commit(CThreadState *thread, IOPDesc *iop)
{
    if ((iop->store_part == 2 || iop->store_part == 3) && (iop->inserted & 1))
        tagcount_release(thread->sv_tags, 1, thread->config->delay[CD_lstags_comp2use_delay]);
}

// STAND-IN: the load/store unit is not built: the load and store reorder queues take the thread's
// "LVTags"/"SVTags" credits only, hold nothing and count no undone operation.
__attribute__((weak)) void MMU_LRQ_insert(CThreadState *thread, IOPDesc *)
{
    if (thread->lv_tags) tagcount_try(thread->lv_tags, 1);
}

__attribute__((weak)) void MMU_SRQ_insert(CThreadState *thread, IOPDesc *)
{
    if (thread->sv_tags) tagcount_try(thread->sv_tags, 1);
}

__attribute__((weak)) uint32_t MMU_LRQ_used(CThreadState *)
{
    return 0;
}

__attribute__((weak)) uint32_t MMU_SRQ_used(CThreadState *)
{
    return 0;
}

__attribute__((weak)) uint32_t MMU_count_undone_mops(CThreadState *)
{
    return 0;
}

// STAND-IN: the store-hit-load table is not built; no load is predicted to hit a store.
__attribute__((weak)) bool SHL_table_lookup(CThreadState *, IOPDesc *)
{
    return false;
}

// STAND-IN: the load/store queue is not built; no store has captured its data.
__attribute__((weak)) bool IOP_store_data_captured(const IOPDesc *)
{
    return false;
}
