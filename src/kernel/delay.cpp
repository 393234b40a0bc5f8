// Delays, yields and blocking of the running job; wait entries.
#include "kernel/delay.h"

#include "kernel/counter.h"
#include "kernel/fault.h"
#include "kernel/job.h"

namespace {

// True when no ready entry is due at or before the tick. Recycles empty leading queues.
inline bool nothing_due_by(tsim_s *tsim, uint64_t tick)
{
    if (tsim_pass_job) [[unlikely]] tsim_pass_blocked();
    jobq_s *queue = tsim->ready;
    if (queue && !queue->first) queue = advance_next_readyq(tsim);
    return !queue || queue->tick > tick;
}

// The entry for a wait: the own proxy when it is free, else an extra proxy from the pool.
[[gnu::always_inline]] inline proxy_s *choose_entry(job_s *job, int state, uint64_t value)
{
    proxy_s *proxy = &job->proxy;
    if (proxy->in_use) {
        proxy = static_cast<proxy_s *>(heap_get(&job->tsim->proxy_pool));
        if (!proxy) return nullptr;
        proxy->is_job = 0;
        proxy->is_service = 0;
        proxy->queue = nullptr;
        proxy->ahead = nullptr;
        proxy->behind = nullptr;
        proxy->service = nullptr;
        proxy->argument = nullptr;
        proxy->owner = nullptr;
        proxy->wait_key = 0;
        proxy->interrupted = nullptr;
        proxy->tick = job->proxy.tick;
        proxy->job = job;
        proxy->tsim = job->tsim;
        proxy->priority = job->base_priority;
        // On the job's list, ahead of the own proxy (which stays last).
        proxy->next_proxy = job->proxies;
        job->proxies = proxy;
    }
    proxy->in_use = 1;
    proxy->wake_value = value;
    proxy->state = state;
    return proxy;
}

} // namespace

void current_nice(void)
{
    job_s *job = tsim_active_job;
    if (!job) return;
    tsim_s *tsim = job->tsim;
    job->proxy.tick = tsim->now;
    if (!*tsim->stop && nothing_due_by(tsim, tsim->now)) return;
    readyq_insert_by_priority(tsim, &job->proxy);
    tsim_dispatch(tsim);
}

void current_delay_ticks(uint64_t delay)
{
    tsim_s *tsim = tsim_current();
    job_s *job = tsim_active_job;
    if (!tsim || !job) return;
    if (job->chunky) {
        tsim_error("current_delay_ticks. chunky job #%d[%s] called current_delay_ticks rather than "
                   "Thread_delay_cycles.",
                   job->number, job_name(job));
        tsim_calling_job_stack_trace();
        return;
    }
    if (delay == 0) {
        current_nice();
        return;
    }
    uint64_t now = tsim->now;
    uint64_t wake = now + delay;
    if (wake < now) {
        tsim_error("time has overflowed: now=%lld, delay by %lld give %lld", (long long)now, (long long)delay,
                   (long long)wake);
        // The wake tick lies beyond the end of time: the job is not queued again at now (a
        // periodic job would run again at once there and starve every other job), so the others
        // run on and the run ends when none is left.
        tsim_dispatch(tsim);
        return;
    }
    // The running job's tick follows the clock on the fast path too, as a delay to a tick keeps
    // it: the parallel translator reschedules a job whose call it abandoned at the job's own tick
    // and requires it to be the current one.
    job->proxy.tick = wake;
    if (!tsim_dispatch_controller && !*tsim->stop && nothing_due_by(tsim, wake)) {
        tsim->now = wake;
        return;
    }
    readyq_insert_by_priority(tsim, &job->proxy);
    tsim_dispatch(tsim);
}

void current_delay_to_tick(uint64_t tick)
{
    tsim_s *tsim = tsim_current();
    job_s *job = tsim_active_job;
    if (!tsim || !job) return;
    if (*tsim->stop) {
        // The run returns; the next run continues here, on this stack.
        int32_t clean = job->pass_clean;
        job->pass_clean = 0;
        tsim_dispatch(tsim);
        job->pass_clean = clean;
    }
    if (tick == tsim->now) {
        current_nice();
        return;
    }
    if (tick < tsim->now) {
        tsim_calling_job_stack_trace();
        tsim_error("%s", "qTSIM going backward\n");
        tick = tsim->now;
    }
    job->proxy.tick = tick;
    if (!tsim_dispatch_controller && !*tsim->stop && nothing_due_by(tsim, tick)) {
        tsim->now = tick;
        return;
    }
    readyq_insert_by_priority(tsim, &job->proxy);
    tsim_dispatch(tsim);
}

void job_set_peek(job_s *job, job_peek_fn peek, void *argument, counter_s *idle)
{
    if (!job) return;
    job->peek = peek;
    job->peek_argument = argument;
    job->peek_idle = idle;
    job->peek_armed = 0;
}

void current_delay_to_tick_between_passes(uint64_t tick)
{
    job_s *job = tsim_active_job;
    if (!job) return;
    job->peek_armed = job->peek != nullptr;
    current_delay_to_tick(tick);
    job->peek_armed = 0;
}

void counter_sync_between_passes(counter_s *idle)
{
    job_s *job = tsim_active_job;
    if (!job || idle->value <= 0) return;
    job->peek_armed = job->peek != nullptr && job->peek_idle == idle;
    current_block(&idle->queue, 0);
    job->peek_armed = 0;
}

void current_run_passes(counter_s *idle, uint64_t (*pass)(void *), void *argument, job_peek_fn peek)
{
    job_s *job = tsim_active_job;
    if (peek) job_set_peek(job, peek, argument, idle);
    job->pass_idle = idle;
    job->pass_argument = argument;
    job->pass = pass;
    // The job's own stack runs a turn only when the dispatcher hands it one (a rare case); the
    // same loop then continues there.
    for (;;) {
        uint64_t next = pass(argument);
        job->pass_clean = 1;
        if (next == ~0ull) {
            counter_set(idle, 1);
            counter_sync_between_passes(idle);
        } else if (next == JOB_PASS_PARK) {
            current_park_ticks(job->pass_park_period, job->pass_park_until);
        } else if (next == JOB_PASS_SYNC) {
            counter_sync(job->pass_wait_counter);
        } else if (next == JOB_PASS_BLOCK) {
            current_block(job->pass_wait_queue, 0);
        } else if (next == JOB_PASS_WAIT) {
            // A turn the dispatcher takes meanwhile reads the answer from the own proxy.
            job->pass_wait_pending = 1;
            int answer = counter_wait(job->pass_wait_counter, job->pass_wait_timeout);
            job->pass_wait_value = answer;
            job->pass_wait_pending = 0;
        } else {
            current_delay_to_tick_between_passes(next);
        }
        job->pass_clean = 0;
    }
}

namespace {

// The end of a delay of a job run by the dispatcher: on the kernel's fast path (nothing else due by
// the tick: current_delay_ticks and current_delay_to_tick go on without a dispatch) the time
// advances and true is returned; otherwise the job enters the ready list.
bool pass_delay_ends_here(tsim_s *tsim, job_s *job, uint64_t tick)
{
    job->proxy.tick = tick;
    if (!tsim_dispatch_controller && !*tsim->stop && nothing_due_by(tsim, tick)) {
        tsim->now = tick;
        return true;
    }
    readyq_insert_by_priority(tsim, &job->proxy);
    return false;
}

// current_nice for a job run by the dispatcher; true when the job goes on at once.
bool pass_nice_ends_here(tsim_s *tsim, job_s *job)
{
    job->proxy.tick = tsim->now;
    if (!*tsim->stop && nothing_due_by(tsim, tsim->now)) return true;
    readyq_insert_by_priority(tsim, &job->proxy);
    return false;
}

// current_park_ticks(period, until) for a job run by the dispatcher (current_delay_ticks when the
// park would end within one period); true when the job goes on at once.
bool pass_park_ends_here(tsim_s *tsim, job_s *job, uint64_t period, uint64_t until)
{
    if (!period) return pass_nice_ends_here(tsim, job);
    bool park = until > tsim->now + period;
    if (park) {
        job->park_period = period;
        job->park_until = until;
    }
    for (;;) {
        uint64_t wake = tsim->now + period;
        if (wake < tsim->now) {
            tsim_error("time has overflowed: now=%lld, delay by %lld give %lld", (long long)tsim->now,
                       (long long)period, (long long)wake);
            return false; // never queued again, as current_delay_ticks leaves it
        }
        if (!pass_delay_ends_here(tsim, job, wake)) return false;
        if (!park || !job->park_until || tsim->now >= job->park_until) break;
    }
    job->park_until = 0;
    return true;
}

} // namespace

uint64_t job_pass_park(uint64_t period, uint64_t until)
{
    job_s *job = tsim_active_job;
    job->pass_park_period = period;
    job->pass_park_until = until;
    return JOB_PASS_PARK;
}

bool job_pass_on_dispatcher(void) { return tsim_pass_job && tsim_pass_job == tsim_active_job; }

uint64_t job_pass_sync(counter_s *counter)
{
    tsim_active_job->pass_wait_counter = counter;
    return JOB_PASS_SYNC;
}

uint64_t job_pass_wait(counter_s *counter, uint64_t timeout)
{
    job_s *job = tsim_active_job;
    job->pass_wait_counter = counter;
    job->pass_wait_timeout = timeout;
    return JOB_PASS_WAIT;
}

uint64_t job_pass_block(jobq_s *queue)
{
    tsim_active_job->pass_wait_queue = queue;
    return JOB_PASS_BLOCK;
}

int job_pass_wait_result(void)
{
    job_s *job = tsim_active_job;
    if (job->pass_wait_pending) {
        job->pass_wait_pending = 0;
        job->pass_wait_value = (int)job->proxy.wake_value;
    }
    return job->pass_wait_value;
}

namespace {

// The passes of a turn from the answer `next` of the pass just run (none: the turn runs the next
// pass first), up to the job's next wait. True when a pass asked for the job's own stack.
bool pass_turn_from(tsim_s *tsim, job_s *job, uint64_t next, bool answered)
{
    bool own_stack = false;
    for (;; answered = false) {
        if (!answered) {
            tsim_pass_job = job;
            next = job->pass(job->pass_argument);
            tsim_pass_job = nullptr;
        }
        if (next == ~0ull) {
            job_pass_wait_idle(job);
            break;
        }
        if (next == JOB_PASS_PARK) {
            if (pass_park_ends_here(tsim, job, job->pass_park_period, job->pass_park_until)) continue;
            break;
        }
        if (next == JOB_PASS_OWN_STACK) {
            own_stack = true;
            break;
        }
        if (next == JOB_PASS_SYNC) {
            // counter_sync: no wait while the counter is not above 0.
            counter_s *counter = job->pass_wait_counter;
            if (counter->value <= 0) continue;
            job_waitq_add(job, &counter->queue, PROXY_BLOCKED, 0);
            break;
        }
        if (next == JOB_PASS_BLOCK) {
            job_waitq_add(job, job->pass_wait_queue, PROXY_BLOCKED, 0);
            break;
        }
        if (next == JOB_PASS_WAIT) {
            // counter_wait: answers 1 at once while the counter is not above 0; else the job waits
            // on it (woken with 1) and, for the timeout, in the ready list (woken with 0).
            counter_s *counter = job->pass_wait_counter;
            if (counter->value <= 0) {
                job->pass_wait_value = 1;
                continue;
            }
            uint64_t tick = tsim->now + job->pass_wait_timeout;
            job_waitq_add(job, &counter->queue, PROXY_BLOCKED, 1);
            if (tick >= tsim->now) job_readyq_add_timeout(job, tick, job->proxy.priority, 0);
            job->pass_wait_pending = 1;
            break;
        }
        // current_delay_to_tick_between_passes(next).
        job->peek_armed = job->peek != nullptr;
        if (*tsim->stop) {
            // The run ends before the delay; the job goes first at the next run, which finishes it.
            job->pass_resume_tick = next;
            job->proxy.tick = tsim->now;
            jobq_s *queue = get_rq_for_tick(tsim, tsim->now);
            if (queue) {
                job->proxy.state = PROXY_READY;
                job->proxy.in_use = 1;
                jobq_insert_me_after(queue, &job->proxy, nullptr);
            }
            job->peek_armed = 0;
            break;
        }
        bool goes_on;
        if (next == tsim->now) {
            goes_on = pass_nice_ends_here(tsim, job);
        } else {
            if (next < tsim->now) tsim_error("%s", "qTSIM going backward\n");
            goes_on = pass_delay_ends_here(tsim, job, next < tsim->now ? tsim->now : next);
        }
        if (!goes_on) break;
        job->peek_armed = 0;
    }
    return own_stack;
}

} // namespace

bool job_run_pass_turn(tsim_s *tsim, job_s *job)
{
    job_s *owner;
    proxy_s *owner_proxy;
    job_pass_turn_begin(tsim, job, &owner, &owner_proxy);
    uint64_t next = job->pass_resume_tick;
    job->pass_resume_tick = 0;
    bool own_stack = pass_turn_from(tsim, job, next, next != 0);
    tsim_active_job = owner;
    tsim_active_proxy = owner_proxy;
    return own_stack;
}

bool job_pass_turn_answered(tsim_s *tsim, job_s *job, uint64_t next, job_s *owner, proxy_s *owner_proxy)
{
    bool own_stack = pass_turn_from(tsim, job, next, true);
    tsim_active_job = owner;
    tsim_active_proxy = owner_proxy;
    return own_stack;
}

void current_park_ticks(uint64_t period, uint64_t until)
{
    tsim_s *tsim = tsim_current();
    job_s *job = tsim_active_job;
    if (!tsim || !job || !period || until <= tsim->now + period) {
        current_delay_ticks(period);
        return;
    }
    job->park_period = period;
    job->park_until = until;
    // A delay that needs no dispatch (nothing else due) returns here; the dispatcher takes the
    // parked turns of one that does.
    do
        current_delay_ticks(period);
    while (job->park_until && tsim->now < job->park_until);
    job->park_until = 0;
}

void job_park_shorten(job_s *job, uint64_t until)
{
    if (job && job->park_until > until) job->park_until = until ? until : 1;
}

proxy_s *job_waitq_add(job_s *job, jobq_s *queue, int state, uint64_t value)
{
    proxy_s *proxy = choose_entry(job, state, value);
    if (proxy) jobq_push(queue, proxy);
    return proxy;
}

proxy_s *job_priority_waitq_add(job_s *job, jobq_s *queue, int state, uint64_t value, uint32_t key)
{
    proxy_s *proxy = choose_entry(job, state, value);
    if (!proxy) return nullptr;
    proxy->wait_key = key;
    // Descending key, first come first served among equal keys.
    proxy_s *at = queue->first;
    while (at && at->wait_key >= key) at = at->behind;
    jobq_insert_me_before(queue, proxy, at);
    return proxy;
}

proxy_s *job_readyq_add_timeout(job_s *job, uint64_t tick, int priority, uint64_t value)
{
    proxy_s *proxy = choose_entry(job, PROXY_READY, value);
    if (!proxy) return nullptr;
    proxy->priority = priority;
    proxy->tick = tick;
    readyq_insert_by_priority(job->tsim, proxy);
    return proxy;
}

uint64_t current_block(jobq_s *queue, uint64_t value)
{
    job_s *job = tsim_active_job;
    if (!job) return 0;
    job_waitq_add(job, queue, PROXY_BLOCKED, value);
    tsim_dispatch(job->tsim);
    return job->proxy.wake_value;
}

uint64_t current_pblock(jobq_s *queue, uint64_t value, uint32_t key)
{
    job_s *job = tsim_active_job;
    if (!job) return 0;
    job_priority_waitq_add(job, queue, PROXY_BLOCKED, value, key);
    tsim_dispatch(job->tsim);
    return job->proxy.wake_value;
}
