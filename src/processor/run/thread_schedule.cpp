// Threads' places in the kernel's schedule, read for a checkpoint and put back by its restore.
#include "processor/run/thread_schedule.h"

#include <algorithm>
#include <vector>

#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"

namespace
{

// The thread's job when it is queued to run: its own proxy in a ready queue.
job_s *queued_job(ThreadState *thread)
{
    job_s *job = thread ? thread->job : nullptr;
    return job && job->proxy.state == PROXY_READY && job->proxy.queue ? job : nullptr;
}

} // namespace

void Machine_Thread_Schedules(GenericMachine *machine, ThreadSchedule *schedules, size_t count)
{
    for (size_t n = 0; n < count; n++) {
        ThreadSchedule &s = schedules[n];
        s.wake_tick = THREAD_NOT_QUEUED;
        s.place = THREAD_NOT_QUEUED;
        s.halted = s.thread && s.thread->halt_waiting ? 1u : 0u;
    }
    tsim_s *tsim = machine ? machine->tsim : nullptr;
    if (!tsim) return;
    // The ready list in the order the dispatcher serves it: ascending ticks, each queue first to
    // last.
    uint64_t place = 0;
    for (jobq_s *queue = tsim->ready; queue; queue = queue->next)
        for (proxy_s *proxy = queue->first; proxy; proxy = proxy->behind) {
            if (!proxy->is_job) continue;
            for (size_t n = 0; n < count; n++) {
                ThreadSchedule &s = schedules[n];
                if (s.thread && queued_job(s.thread) == reinterpret_cast<job_s *>(proxy)) {
                    s.wake_tick = proxy->tick;
                    s.place = place++;
                    break;
                }
            }
        }
}

void Machine_Restore_Thread_Schedules(GenericMachine *machine, const ThreadSchedule *schedules, size_t count,
                                      uint64_t saved_now)
{
    tsim_s *tsim = machine ? machine->tsim : nullptr;
    if (!tsim) return;
    std::vector<const ThreadSchedule *> line;
    for (size_t n = 0; n < count; n++)
        if (schedules[n].wake_tick != THREAD_NOT_QUEUED && schedules[n].wake_tick >= saved_now &&
            queued_job(schedules[n].thread))
            line.push_back(&schedules[n]);
    std::stable_sort(line.begin(), line.end(),
                     [](const ThreadSchedule *a, const ThreadSchedule *b) { return a->place < b->place; });
    // Each goes behind everything queued at its tick, the threads before it in line included.
    for (const ThreadSchedule *s : line) {
        job_s *job = queued_job(s->thread);
        const uint64_t wake = tsim->now + (s->wake_tick - saved_now);
        if (wake < tsim->now) continue; // beyond the end of time
        proxy_unlink(&job->proxy);
        jobq_s *queue = get_rq_for_tick(tsim, wake);
        if (!queue) {
            readyq_insert_by_priority(tsim, &job->proxy);
            continue;
        }
        job->proxy.tick = wake;
        job->proxy.state = PROXY_READY;
        job->proxy.in_use = 1;
        jobq_insert_me_after(queue, &job->proxy, queue->last);
        // A job already in the middle of an instruction (a machine that ran) finishes that one.
        s->thread->halt_served = s->halted && !s->thread->halt_waiting ? 1 : 0;
    }
    advance_next_readyq(tsim);
}
