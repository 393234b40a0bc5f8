// The shared block of the parallel mode and the operations on it that need no running engine.
#include "translator/pturbo_data.h"

#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "translator/ptask.h"
#include "translator/pturbo_stats.h"

// Holds the parallel mode's shared block, sets it up and keeps its table of active tasks.
// pturbo_data_init_once has to run before the lists are used. Adding a task fills the lowest free
// slot and removing one empties it, while active_end stays just past the last used slot, so that
// the statistics walk can stop there. That walk collects and clears each task's instruction count.
// The last two functions only read the block, to check a tick and to pick a block size.
pturbo_data_s pturbo_data;

void pturbo_data_init_once(void)
{
    pturbo_data_s &d = pturbo_data;
    // A later call leaves at once, so lists and slots already in use are not emptied.
    if (d.initialised) return;
    d.initialised = 1;
    pturbo_stats_register();
    ptask_queue_init(&d.time_sync_queue, "time_sync_queue");
    ptask_queue_init(&d.overflow_list, "ptask_new_overflow_list");
    for (int i = 0; i < PTURBO_MAX_HOST_THREADS; i++) {
        ptask_queue_init(&d.pending_list[i], "ptask_pending_list");
        ptask_queue_init(&d.finished_list[i], "ptask_finished_list");
        ptask_queue_init(&d.new_list[i], "ptask_new_list");
    }
    d.generation = 0;
    pturbo_stats = {};
    pturbo_host_thread_start(0);
    for (ptask_s *&entry : d.active)
        entry = nullptr;
    d.active_end = 0;
    d.active_count = 0;
    d.quiesce = 0;
    // A rate set before this call is kept; zero becomes 1 because the rate is used as a divisor.
    if (d.ticks_per_cycle == 0) d.ticks_per_cycle = 1;
}

int32_t pturbo_add_active_ptask(ptask_s *task)
{
    pturbo_data_s &d = pturbo_data;
    for (int32_t i = 0; i < MAX_PTASKS; i++) {
        if (d.active[i]) continue;
        d.active[i] = task;
        // Filling a hole leaves the end alone: with slots 0 and 2 used and the end at 3, the task
        // gets slot 1 and the end stays 3.
        if (i >= d.active_end) d.active_end = i + 1;
        return i;
    }
    sim_error("Number of simultaneously active ptasks exceeds MAX_PTASKS (%d)", MAX_PTASKS);
    return -1;
}

void remove_active_ptask(ptask_s *task)
{
    pturbo_data_s &d = pturbo_data;
    for (int32_t i = 0; i < MAX_PTASKS; i++) {
        if (d.active[i] != task) continue;
        d.active[i] = nullptr;
        // With slots 0 and 3 used, giving up slot 3 takes the end from 4 down to 1, over the empty
        // slots 2 and 1.
        while (d.active_end > 0 && !d.active[d.active_end - 1])
            d.active_end--;
        return;
    }
    sim_error("remove_active_ptask: failed to find ptask in active_ptasks array.");
}

int32_t pturbo_active_entries(void)
{
    // Clamped so that a walk up to the result stays inside the table.
    const int32_t end = pturbo_data.active_end;
    return end < 0 ? 0 : end > MAX_PTASKS ? MAX_PTASKS : end;
}

void update_pturbo_release_stats(void)
{
    int64_t sum = 0, most = 0;
    int32_t found = 0;
    for (int32_t i = 0, end = pturbo_active_entries(); i < end; i++) {
        ptask_s *task = pturbo_data.active[i];
        if (!task) continue;
        found++;
        const int64_t n = task->instructions;
        // Cleared once read, so the next call does not add the same instructions again.
        task->instructions = 0;
        // A task's instructions reach the machine's count only when it finishes, which may be
        // billions of instructions later: meanwhile its work marks the machine active, so that the
        // activity monitor does not take a long-running task for a stalled machine.
        if (n > 0 && task->thread && task->thread->machine) task->thread->machine->activity = 1;
        sum += n;
        if (n > most) most = n;
    }
    // This count is kept apart from the table: adding or removing a slot above does not change it.
    const int32_t active = pturbo_data.active_count;
    if (found < active)
        sim_error("update_pturbo_release_stats: %d active ptasks, but couldn't account for %d of them.",
                  active, active - found);
    // Three tasks with 100, 60 and 40 instructions add 200 to the parallel count, 100 to the
    // single one and (200 - 100) / 2 = 50 to per_co_task. With fewer than two active tasks that
    // division is skipped, as its divisor could be 0.
    pturbo_stats.parallel_instructions += sum;
    pturbo_stats.single_instructions += most;
    if (active >= 2) pturbo_stats.per_co_task += (float)(sum - most) / (float)(active - 1);
}

// Only prints; the caller's tick is not changed. At 8 ticks per cycle, 13 is reported with 16, the
// next cycle boundary, as the out value.
void check_tick_is_on_cycle(uint64_t ticks)
{
    const uint64_t tpc = pturbo_data.ticks_per_cycle ? pturbo_data.ticks_per_cycle : 1;
    if (ticks == 0 || ticks % tpc == 0) return;
    SIM_PRINT("check_tick_is_on_cycle. in ticks: %ldt. out ticks: %ldt.\n", (long)ticks,
              (long)((ticks + tpc - 1) / tpc * tpc));
}

uint32_t translation_block(const GenericMachine *machine)
{
    constexpr uint32_t DEFAULT_BLOCK = 20;
    if (!machine) return DEFAULT_BLOCK;
    const pturbo_data_s &d = pturbo_data;
    // While the parallel mode is started or parked, the block size comes from the saved minimum,
    // not from the machine's own field.
    const bool lowered = machine->mode == MODE_PTURBO && (d.started || d.parked);
    const uint64_t block = lowered ? d.saved_turbo_minimum : machine->turbo_minimum;
    // Limited before the cast: 0x100000000 would otherwise be cut to 0, and the result is at least
    // 1.
    return block == 0 ? 1 : block > UINT32_MAX ? UINT32_MAX : (uint32_t)block;
}
