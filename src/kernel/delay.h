// Delays, yields and blocking of the running job, and the wait entries through which a job
// waits on one or more things at once (the first to fire wakes it, the others are withdrawn).
#pragma once

#include <cstdint>

#include "kernel/tsim.h"

void current_delay_ticks(uint64_t delay);
void current_delay_to_tick(uint64_t tick);
void current_nice(void);
// Delays the running job by `period` ticks, again and again, until the first of those ticks at or
// after `until` (which job_park_shorten may bring forward): the same turns in the same places
// among the ready jobs as that many delays, but the dispatcher takes the turns before `until`
// without running the job. For a job that polls, when it knows that nothing but a change that
// shortens its park can change what it finds before `until`.
void current_park_ticks(uint64_t period, uint64_t until);
// Ends a job's park at the tick if it would end later (its first turn at or after it runs it; a
// tick already past ends the park at its next turn).
void job_park_shorten(job_s *job, uint64_t until);
// Turn previews for a job that runs passes in a loop: each pass either acts, or finds nothing to do
// before some tick (it then delays the job to that tick) or nothing to do at all (it then waits on
// the counter `idle`, raised to 1, until that is set to 0). peek tells without side effects what
// the pass would find at the kernel's current tick: a tick after now, JOB_PEEK_IDLE, or
// JOB_PEEK_RUN when the pass would act. While the job waits between passes
// (current_delay_to_tick_between_passes, counter_sync_between_passes), the dispatcher calls peek
// at each of its turns and does the waiting itself when the pass would only wait: the job keeps
// the same turns in the same places among the ready jobs without being switched to.
enum : uint64_t { JOB_PEEK_RUN = 0, JOB_PEEK_IDLE = ~uint64_t(0) };
typedef uint64_t (*job_peek_fn)(void *argument);
void job_set_peek(job_s *job, job_peek_fn peek, void *argument, counter_s *idle);
void current_delay_to_tick_between_passes(uint64_t tick);
void counter_sync_between_passes(counter_s *idle);
// Runs the calling job as a loop of passes: pass(argument) acts and returns the tick of the next
// pass, or all ones when there is nothing to do until `idle` (raised to 1) is set to 0; between
// passes the job waits as current_delay_to_tick_between_passes and counter_sync_between_passes do
// (with peek, or none, as its preview), or as a pass asks (job_pass_park, job_pass_sync,
// job_pass_wait, job_pass_block). The dispatcher runs the job's turns itself, as calls on its own
// stack, so a pass must never block or delay. Never returns.
[[noreturn]] void current_run_passes(counter_s *idle, uint64_t (*pass)(void *), void *argument, job_peek_fn peek);
// Within a pass: asks for the wait that current_park_ticks(period, until) does (a single delay of
// period when until is within it) in place of a delay to a tick; the pass returns the answer.
enum : uint64_t { JOB_PASS_PARK = ~uint64_t(1) };
uint64_t job_pass_park(uint64_t period, uint64_t until);
// Whether the running pass is run by the dispatcher. A pass that is about to do something that
// may block returns JOB_PASS_OWN_STACK before any of it: the turn then goes on with the same pass
// on the job's own stack.
bool job_pass_on_dispatcher(void);
enum : uint64_t { JOB_PASS_OWN_STACK = ~uint64_t(2) };
// Within a pass: asks for the wait counter_sync(counter) does (none while the counter is not
// above 0); the pass returns the answer.
enum : uint64_t { JOB_PASS_SYNC = ~uint64_t(3) };
uint64_t job_pass_sync(counter_s *counter);
// Within a pass: asks for the wait counter_wait(counter, timeout) does; the pass returns the
// answer, and the next pass of the job learns the wait's result from job_pass_wait_result().
enum : uint64_t { JOB_PASS_WAIT = ~uint64_t(4) };
uint64_t job_pass_wait(counter_s *counter, uint64_t timeout);
int job_pass_wait_result(void);
// Within a pass: asks for the wait current_block(queue, 0) does; the pass returns the answer.
enum : uint64_t { JOB_PASS_BLOCK = ~uint64_t(5) };
uint64_t job_pass_block(jobq_s *queue);
// One turn of a job that runs passes, taken by the dispatcher: the passes up to the job's next
// wait, exactly as the job itself would run them after its wait. True when a pass asked for the
// job's own stack: the dispatcher then switches to the job, which goes on from its wait.
bool job_run_pass_turn(tsim_s *tsim, job_s *job);
proxy_s *job_waitq_add(job_s *job, jobq_s *queue, int state, uint64_t value);
// The start of such a turn: the job becomes the running one, at its tick, for what its passes do;
// the dispatcher's stack stays its owner's (*owner, *owner_proxy, running again after the turn).
inline void job_pass_turn_begin(tsim_s *tsim, job_s *job, job_s **owner, proxy_s **owner_proxy)
{
    job->proxy.priority = job->base_priority;
    job->proxy.in_use = 0;
    tsim->now = job->proxy.tick;
    *owner = tsim_active_job;
    *owner_proxy = tsim_active_proxy;
    tsim_active_job = job;
    tsim_active_proxy = &job->proxy;
    job->peek_armed = 0;
    job->park_until = 0; // the dispatcher runs a parked job only once its park is over
}
// A pass answered that it has nothing to do: the job waits on its idle counter, raised to 1 (which
// wakes nobody), as counter_sync_between_passes waits.
inline void job_pass_wait_idle(job_s *job)
{
    counter_s *idle = job->pass_idle;
    idle->value = 1;
    job->peek_armed = job->peek != nullptr && job->peek_idle == idle;
    proxy_s *own = &job->proxy;
    jobq_s *queue = &idle->queue;
    if (own->in_use || queue->first) {
        job_waitq_add(job, queue, PROXY_BLOCKED, 0);
        return;
    }
    // The usual case, the job's free own proxy as the counter's only waiter, in line.
    own->in_use = 1;
    own->wake_value = 0;
    own->state = PROXY_BLOCKED;
    own->queue = queue;
    own->ahead = own->behind = nullptr;
    queue->first = queue->last = own;
}
// The rest of such a turn after its first pass, run by the dispatcher itself, answered `next`:
// the job's later passes and waits as job_run_pass_turn would take them; the running job is then
// `owner` again.
bool job_pass_turn_answered(tsim_s *tsim, job_s *job, uint64_t next, job_s *owner, proxy_s *owner_proxy);
// Block the running job in a wait queue; return the wake value it was woken with.
uint64_t current_block(jobq_s *queue, uint64_t value);
uint64_t current_pblock(jobq_s *queue, uint64_t value, uint32_t key);

proxy_s *job_waitq_add(job_s *job, jobq_s *queue, int state, uint64_t value);
proxy_s *job_priority_waitq_add(job_s *job, jobq_s *queue, int state, uint64_t value, uint32_t key);
proxy_s *job_readyq_add_timeout(job_s *job, uint64_t tick, int priority, uint64_t value);
