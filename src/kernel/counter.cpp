// Counters and tag counters.
#include "kernel/counter.h"

#include <cstring>
#include <initializer_list>

#include "kernel/delay.h"
#include "kernel/job.h"

// ---------------------------------------------------------------------------------------------
// Counters

namespace {

// Hook for waiting on a counter through its generic waiter interface. A counter already at or
// below 0 queues nothing and answers with the shared ready proxy; otherwise the job joins the
// queue, and value is what it receives on waking.
proxy_s *counter_waiter_add(void *object, job_s *job, uint64_t value)
{
    auto *counter = static_cast<counter_s *>(object);
    if (counter->value <= 0) return &waiter_ready_proxy;
    return job_waitq_add(job, &counter->queue, PROXY_BLOCKED, value);
}

void counter_waiter_remove(void *, proxy_s *proxy) { proxy_unlink(proxy); }

// Wakes every waiter in queue order; with has_tick, at that tick.
inline void wake_all(counter_s *counter, bool has_tick = false, uint64_t tick = 0)
{
    // Each proxy is popped before it is scheduled, so it is never linked in two queues.
    while (proxy_s *proxy = jobq_pop(&counter->queue)) {
        if (has_tick) proxy->tick = tick;
        tsim_schedule(proxy);
    }
}

// Timed wait: wait entry with wake value 1, time-out entry with wake value 0. A time-out beyond
// the end of the tick range never comes: the job then waits for the counter alone (a wake-up
// queued at the last tick would run again at once there, and a waiter that re-arms would spin).
int timed_wait(counter_s *counter, uint64_t timeout, int priority)
{
    job_s *job = tsim_active_job;
    if (!job) return 0;
    tsim_s *tsim = job->tsim;
    // The sum may wrap: at tick 100 a time-out of all ones gives 99, which is below now, so no
    // time-out entry is made.
    uint64_t tick = tsim->now + timeout;
    job_waitq_add(job, &counter->queue, PROXY_BLOCKED, 1);
    if (tick >= tsim->now) job_readyq_add_timeout(job, tick, priority, 0);
    tsim_dispatch(tsim);
    // Read once the job runs again: 1 if the counter woke it, 0 if the time-out did.
    return (int)job->proxy.wake_value;
}

} // namespace

void counter_init(counter_s *counter, tsim_s *tsim, const char *name)
{
    counter->waiter_add = counter_waiter_add;
    counter->waiter_remove = counter_waiter_remove;
    // Points back at the counter itself for the hooks, so an initialised counter must not be
    // copied or moved in memory.
    counter->object = counter;
    counter->tsim = tsim;
    counter->value = 0;
    counter->name = name ? tsim_keep_string(tsim, name) : nullptr;
    jobq_init(&counter->queue, "counter queue", 0);
}

counter_s *counter_new(tsim_s *tsim, const char *name)
{
    auto *counter = static_cast<counter_s *>(TD_get_internal(tsim, sizeof(counter_s), __FILE__, __LINE__));
    if (!counter) {
        tsim_error("can't allocate counter");
        return nullptr;
    }
    counter_init(counter, tsim, name);
    return counter;
}

void counter_cleanup(counter_s *counter)
{
    if (counter->queue.first) tsim_error("counter has waiting jobs");
    if (counter->name) tsim_free_string(counter->tsim, counter->name);
    counter->name = nullptr;
}

// Waiters are taken off and marked unqueued but not scheduled, so their jobs do not wake through
// this counter. Emptying the queue first keeps counter_cleanup from reporting them.
void counter_force_cleanup(counter_s *counter)
{
    while (proxy_s *proxy = jobq_pop(&counter->queue)) {
        proxy->state = PROXY_UNQUEUED;
        proxy->in_use = 0;
    }
    counter_cleanup(counter);
}

void counter_free(counter_s *counter)
{
    if (!counter) return;
    counter_cleanup(counter);
    tsim_put(counter->tsim, counter);
}

void counter_force_free(counter_s *counter)
{
    if (!counter) return;
    counter_force_cleanup(counter);
    tsim_put(counter->tsim, counter);
}

int counter_get(counter_s *counter) { return counter->value; }

int counter_up(counter_s *counter) { return ++counter->value; }

// The value may go below 0, and each further step down wakes whoever has queued since.
int counter_down(counter_s *counter)
{
    int value = --counter->value;
    if (value <= 0) wake_all(counter);
    return value;
}

// The value drops immediately while the waiters run only at tick, so a job that tests the counter
// in the meantime already finds it released.
int counter_down_to(counter_s *counter, uint64_t tick)
{
    int value = --counter->value;
    if (value <= 0) wake_all(counter, true, tick);
    return value;
}

int counter_add(counter_s *counter, int n)
{
    // Unsigned addition avoids undefined signed overflow. Only a negative n wakes waiters: 3 plus
    // -3 gives 0 and releases them.
    int value = (int)((uint32_t)counter->value + (uint32_t)n); // 32-bit arithmetic
    counter->value = value;
    if (n < 0 && value <= 0) wake_all(counter);
    return value;
}

void counter_set(counter_s *counter, int value)
{
    counter->value = value;
    if (value <= 0) wake_all(counter);
}

void counter_reset_to(counter_s *counter, uint64_t tick)
{
    counter->value = 0;
    wake_all(counter, true, tick);
}

namespace {

// Whether a waiter woken now would take its turn in the current tick only to move on to a later
// tick in the same place among the ready jobs as it takes when it goes there at once: the running
// job comes after it in a tick (its own turn of this tick has passed) and no job of its priority
// is in line in the current tick.
inline bool wake_later_keeps_order(const tsim_s *tsim, const proxy_s *waiter)
{
    const job_s *running = tsim_active_job;
    int32_t priority = waiter->priority;
    // The cast to job_s is made only after is_job confirms it, and the proxy must be the first
    // entry in the job's own list. A running job of equal or higher priority rules the shortcut
    // out.
    if (!running || running->base_priority >= priority || !waiter->is_job ||
        reinterpret_cast<const job_s *>(waiter)->proxies != waiter)
        return false;
    const jobq_s *queue = tsim->ready;
    while (queue && queue->tick < tsim->now) queue = queue->next;
    // The ready queues are ordered by tick; once the past ones are skipped, a later tick or no
    // queue at all means nobody is in line now.
    if (!queue || queue->tick != tsim->now) return true;
    const proxy_s *p = queue->first;
    while (p && p->priority > priority) p = p->behind;
    // Proxies stand in falling priority. For a waiter of priority 3, a line of 5, 4, 2 stops at 2
    // and gives true, while 5, 3 stops at 3 and gives false.
    return !p || p->priority != priority;
}

} // namespace

// Releases the counter like counter_set to 0, but sends a waiter straight to tick where that
// leaves the running order unchanged, saving it a turn now. The result tells whether anyone was
// waiting.
bool counter_reset_when_due(counter_s *counter, uint64_t tick)
{
    counter->value = 0;
    jobq_s *waiters = &counter->queue;
    proxy_s *proxy = waiters->first;
    if (!proxy) return false;
    tsim_s *tsim = counter->tsim;
    do {
        jobq_unlink_first(waiters, proxy);
        if (tick > tsim->now && wake_later_keeps_order(tsim, proxy)) {
            // The job's own proxy, its only entry; its turn there is the one that acts, so it
            // runs the job's pass without a preview.
            reinterpret_cast<job_s *>(proxy)->peek_armed = 0;
            proxy->tick = tick;
            readyq_insert_by_priority(tsim, proxy);
            // In this do-while, continue goes to the condition, which fetches the next waiter.
            continue;
        }
        tsim_schedule(proxy);
    } while ((proxy = waiters->first));
    return true;
}

void counter_reset_delay(counter_s *counter, uint64_t delay)
{
    counter->value = 0;
    uint64_t now = counter->tsim->now;
    uint64_t tick = now + delay;
    // A sum that wraps is held at the last tick: at tick 10 a delay of all ones gives 9, which
    // would otherwise lie in the past.
    wake_all(counter, true, tick < now ? ~uint64_t(0) : tick);
}

// The value is tested once, before blocking, and not again after the wake-up. A pulse of
// counter_set to 0 and straight back to 1 therefore still lets the waiters through.
void counter_sync(counter_s *counter)
{
    if (counter->value > 0 && tsim_active_job) current_block(&counter->queue, 0);
}

// Unlike counter_sync it blocks even when the counter was already released, because it overwrites
// the value with 1 first; any count held before is lost.
void counter_stop(counter_s *counter)
{
    counter->value = 1;
    if (tsim_active_job) current_block(&counter->queue, 0);
}

// Returns 1 when the counter is or becomes released and 0 on time-out. The priority applies to the
// time-out entry. Outside a job a positive counter gives 0 at once.
int counter_wait_priority(counter_s *counter, uint64_t timeout, int priority)
{
    if (counter->value <= 0) return 1;
    return timed_wait(counter, timeout, priority);
}

int counter_wait(counter_s *counter, uint64_t timeout)
{
    if (counter->value <= 0) return 1;
    return timed_wait(counter, timeout, tsim_active_proxy ? tsim_active_proxy->priority : 1);
}

// ---------------------------------------------------------------------------------------------
// Tag counters

namespace {

// Moves the credits of every release due at or before now into the available credits.
inline void credit_due(tagcount_s *tc)
{
    uint64_t now = tc->tsim->now;
    // Pending releases are sorted by tick, so the first later one ends the walk. At tick 20,
    // records of 2 at 10, 1 at 20 and 4 at 30 add 3 credits and leave the last one pending. Used
    // records go to the free list for new_release.
    while (tagcount_release_s *release = tc->first) {
        if (release->tick > now) break;
        tc->credits += release->count;
        tc->first = release->next;
        if (!tc->first) tc->last = nullptr;
        release->next = tc->free_records;
        tc->free_records = release;
    }
}

tagcount_release_s *new_release(tagcount_s *tc, uint64_t tick, uint32_t n)
{
    tagcount_release_s *release = tc->free_records;
    if (release) {
        tc->free_records = release->next;
    } else {
        release = static_cast<tagcount_release_s *>(
            TD_get_internal(tc->tsim, sizeof(tagcount_release_s), __FILE__, __LINE__));
        if (!release) return nullptr;
    }
    release->next = nullptr;
    release->tick = tick;
    release->count = n;
    return release;
}

inline void wake_waiter(tagcount_s *tc, uint64_t tick)
{
    // The running job needs no wake-up; it looks at the credits itself.
    if (tc->waiter && tc->waiter != tsim_active_job) job_schedule_to(tc->waiter, tick);
}

// A credit comes free at the tick: a poller parked for credits looks again by then.
inline void shorten_poller(tagcount_s *tc, uint64_t tick)
{
    if (tc->poller) job_park_shorten(tc->poller, tick);
}

// Keeps the pending list sorted with one record per tick. The waiter sleeps until the first
// record's tick, so it is rescheduled only when the new record becomes the first.
void add_pending(tagcount_s *tc, uint32_t n, uint64_t tick)
{
    shorten_poller(tc, tick);
    if (!tc->first) {
        tagcount_release_s *release = new_release(tc, tick, n);
        if (!release) return;
        tc->first = tc->last = release;
        wake_waiter(tc, tick);
        return;
    }
    // Appending at the end needs no walk and no wake-up, since the waiter looks again at an
    // earlier tick anyway.
    if (tick > tc->last->tick) {
        tagcount_release_s *release = new_release(tc, tick, n);
        if (!release) return;
        tc->last->next = release;
        tc->last = release;
        return;
    }
    if (tick < tc->first->tick) {
        tagcount_release_s *release = new_release(tc, tick, n);
        if (!release) return;
        release->next = tc->first;
        tc->first = release;
        wake_waiter(tc, tick);
        return;
    }
    tagcount_release_s *previous = nullptr;
    // The tick now lies between the first and last records, so the walk always finds its place:
    // with records at 10 and 30, tick 20 goes in before 30, and tick 30 adds to the existing
    // count.
    for (tagcount_release_s *at = tc->first; at; previous = at, at = at->next) {
        if (at->tick == tick) {
            at->count += n;
            return;
        }
        if (at->tick > tick) {
            tagcount_release_s *release = new_release(tc, tick, n);
            if (!release) return;
            release->next = at;
            previous->next = release; // at is not the first record here
            return;
        }
    }
}

// Waits until n credits are available and takes them, one waiter at a time.
void wait_for_credits(tagcount_s *tc, uint32_t n)
{
    job_s *job = tsim_active_job;
    if (!job) return;
    while (tc->waiter && tc->waiter != job) current_block(&tc->queue, 0);
    // While this is set, tagcount_try and tagcount_alloc refuse other jobs, so small requests
    // cannot keep overtaking a large one.
    tc->waiter = job;
    if (n > 0) {
        // Credits are checked again after every wake-up, since one release may not cover n. With
        // releases pending the job sleeps until the first of them; with none it stops on its own
        // counter until wake_waiter schedules it.
        for (;;) {
            credit_due(tc);
            if (tc->credits >= n) {
                tc->credits -= n;
                break;
            }
            if (tc->first)
                current_delay_to_tick(tc->first->tick);
            else
                counter_stop(&job->counter);
        }
    }
    tc->waiter = nullptr;
    // Wakes a single queued job, which tests waiter again before claiming the turn, as another job
    // may have got there first.
    if (proxy_s *next = jobq_pop(&tc->queue)) {
        next->tick = tc->first ? tc->first->tick : tc->tsim->now;
        tsim_schedule(next);
    }
}

} // namespace

void tagcount_init(tagcount_s *tc, tsim_s *tsim, const char *name, int credits)
{
    tc->tsim = tsim;
    tc->name = name ? tsim_keep_string(tsim, name) : nullptr;
    tc->capacity = credits;
    // A negative count becomes a very large unsigned balance, -1 giving 4294967295, and
    // tagcount_is_full then stays false because capacity is negative.
    tc->credits = (uint32_t)credits;
    jobq_init(&tc->queue, "tagcount queue", 0);
    tc->waiter = nullptr;
    tc->poller = nullptr;
    tc->first = tc->last = nullptr;
    tc->free_records = nullptr;
}

tagcount_s *tagcount_new(tsim_s *tsim, const char *name, int credits)
{
    auto *tc = static_cast<tagcount_s *>(TD_get_internal(tsim, sizeof(tagcount_s), __FILE__, __LINE__));
    if (!tc) {
        tsim_error("can't allocate tagcount");
        return nullptr;
    }
    tagcount_init(tc, tsim, name, credits);
    return tc;
}

void tagcount_cleanup(tagcount_s *tc)
{
    if (tc->name) tsim_free_string(tc->tsim, tc->name);
    tc->name = nullptr;
    // Records in use and recycled ones sit on separate lists, and both belong to the tag counter.
    for (tagcount_release_s *list : {tc->first, tc->free_records}) {
        while (list) {
            tagcount_release_s *next = list->next;
            tsim_put(tc->tsim, list);
            list = next;
        }
    }
    tc->first = tc->last = tc->free_records = nullptr;
}

void tagcount_free(tagcount_s *tc)
{
    if (!tc) return;
    tagcount_cleanup(tc);
    tsim_put(tc->tsim, tc);
}

// Takes all n credits or none, and fails while another job is waiting even if enough are free.
uint32_t tagcount_try(tagcount_s *tc, uint32_t n)
{
    credit_due(tc);
    if (tc->waiter || tc->credits < n) return 0;
    tc->credits -= n;
    return n;
}

void tagcount_alloc(tagcount_s *tc, uint32_t n)
{
    credit_due(tc);
    if (!tc->waiter && tc->credits >= n) {
        tc->credits -= n;
        return;
    }
    wait_for_credits(tc, n);
}

void tagcount_sync(tagcount_s *tc, uint32_t n)
{
    credit_due(tc);
    if (!tc->waiter && tc->credits >= n) return;
    wait_for_credits(tc, n);
    // In a job the wait has taken the n credits; a sync only checks for them, so they go back, and
    // a parked poller may look again now.
    tc->credits += n;
    shorten_poller(tc, tc->tsim->now);
}

// Form of tagcount_sync for a job that runs in passes: rather than blocking, it returns 0 when
// done or a value telling the pass how long to wait, and is called again. The entered flag must
// keep its value between calls, since it marks that the quick test already failed and the job has
// to go through the waiter's turn.
uint64_t tagcount_sync_step(tagcount_s *tc, uint32_t n, uint8_t *entered)
{
    job_s *job = tsim_active_job;
    credit_due(tc);
    if (!*entered) {
        if (!tc->waiter && tc->credits >= n) return 0;
        if (!job) return 0;
        *entered = 1;
    }
    // wait_for_credits, one wait at a time: behind the tag counter's waiter, then for the credits.
    if (tc->waiter != job) {
        if (tc->waiter) return job_pass_block(&tc->queue);
        tc->waiter = job;
    }
    if (n > 0) {
        credit_due(tc);
        if (tc->credits < n) {
            // The caller comes back at the tick of the first pending release, when credit_due can
            // collect it.
            if (tc->first) return tc->first->tick;
            job->counter.value = 1; // counter_stop on the job's own counter
            return job_pass_sync(&job->counter);
        }
        tc->credits -= n;
    }
    *entered = 0;
    tc->waiter = nullptr;
    if (proxy_s *next = jobq_pop(&tc->queue)) {
        next->tick = tc->first ? tc->first->tick : tc->tsim->now;
        tsim_schedule(next);
    }
    // Returns what was taken above, so the balance ends unchanged as in tagcount_sync.
    tc->credits += n;
    shorten_poller(tc, tc->tsim->now);
    return 0;
}

void tagcount_release_immd(tagcount_s *tc, uint32_t n)
{
    credit_due(tc);
    tc->credits += n;
    shorten_poller(tc, tc->tsim->now);
    wake_waiter(tc, tc->tsim->now);
}

void tagcount_release(tagcount_s *tc, uint32_t n, uint64_t delay)
{
    if (delay == 0) {
        tagcount_release_immd(tc, n);
        return;
    }
    credit_due(tc);
    uint64_t now = tc->tsim->now;
    uint64_t tick = now + delay;
    // A wrapped sum is replaced by the last tick, which keeps it from sorting ahead of earlier
    // releases.
    add_pending(tc, n, tick < now ? ~uint64_t(0) : tick);
}

// A tick that is now or already past adds the credits at once; only later ones become pending
// records.
void tagcount_release_at(tagcount_s *tc, uint32_t n, uint64_t tick)
{
    credit_due(tc);
    if (tick > tc->tsim->now) {
        add_pending(tc, n, tick);
        return;
    }
    tc->credits += n;
    shorten_poller(tc, tc->tsim->now);
    wake_waiter(tc, tc->tsim->now);
}

uint32_t tagcount_peek(tagcount_s *tc)
{
    credit_due(tc);
    return tc->credits;
}

int tagcount_is_empty(tagcount_s *tc)
{
    credit_due(tc);
    return tc->credits == 0;
}

int tagcount_is_full(tagcount_s *tc)
{
    credit_due(tc);
    return tc->capacity >= 0 && tc->credits >= (uint32_t)tc->capacity;
}

// Credits still pending count as not used, so due ones need not be collected first: capacity 8
// with 3 available and 2 pending gives 3.
int tagcount_used(tagcount_s *tc)
{
    int64_t pending = 0;
    for (tagcount_release_s *release = tc->first; release; release = release->next) pending += release->count;
    return (int)((int64_t)tc->capacity - (int64_t)tc->credits - pending);
}

// Returns 0 when nothing is pending. Due releases are not collected here, so the tick may already
// have passed.
uint64_t tagcount_peek_next_available_tick(tagcount_s *tc) { return tc->first ? tc->first->tick : 0; }

// Schedules the job for now if credits are available, else for the first pending release. With
// neither, the job is left alone.
void tagcount_schedule_waiter(tagcount_s *tc, job_s *job)
{
    if (!job || job == tsim_active_job) return;
    if (tc->credits > 0)
        job_schedule_to(job, tc->tsim->now);
    else if (tc->first)
        job_schedule_to(job, tc->first->tick);
}
