// The share of a machine's step that one thread runs.
#include "exec/step_share.h"

#include <vector>

#include "exec/hooks/engines.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_control.h"
#include "processor/time/processor_time.h"

namespace
{

// Instructions the threads other than self run by the end of cycle `at` (cycles not reached yet
// count nothing).
uint64_t others_by(const uint64_t *since, uint32_t threads, uint32_t self, uint64_t at)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < threads; i++)
        if (i != self && since[i] != STEP_NOT_RUNNING && since[i] <= at) sum += at - since[i] + 1;
    return sum;
}

uint64_t ticks_per_cycle(const ThreadState *thread)
{
    const ProcessorState *core = thread->processor;
    return core && core->core_domain && core->core_domain->ticks_per_cycle
               ? core->core_domain->ticks_per_cycle
               : 1;
}

} // namespace

uint64_t Step_Share(const uint64_t *since, uint32_t threads, uint32_t self, uint64_t deficit, bool *last)
{
    if (last) *last = false;
    if (deficit == 0) return 0;
    const uint64_t start = since[self];
    // The machine's count by the end of the cycle of this thread's y-th instruction.
    auto total = [&](uint64_t y) {
        uint64_t own = y;
        if (y == 0) return start == 0 ? 0 : others_by(since, threads, self, start - 1);
        return own + others_by(since, threads, self, start + y - 1);
    };
    if (total(0) >= deficit) return 0;
    // The least y whose cycle reaches the limit.
    uint64_t low = 1, high = deficit;
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        if (total(mid) >= deficit)
            high = mid;
        else
            low = mid + 1;
    }
    const uint64_t y = low;
    const uint64_t at = start + y - 1;
    // In the last cycle the threads run in their order until the limit.
    const uint64_t needed = deficit - total(y - 1);
    uint64_t before = 0;
    for (uint32_t i = 0; i < self && i < threads; i++)
        if (since[i] != STEP_NOT_RUNNING && since[i] <= at) before++;
    if (before < needed) {
        if (last) *last = true;
        return y;
    }
    return y - 1;
}

uint64_t Step_Share_Now(ThreadState *thread, bool *last)
{
    if (last) *last = false;
    GenericMachine *machine = thread->machine;
    const uint64_t limit = machine->instruction_limit;
    if (limit == 0 || limit == ~0ull || limit <= machine->instruction_count || machine->total_threads < 2 ||
        thread->smt_delay_factor != 0)
        return ~0ull;
    const uint32_t threads = machine->total_threads;
    std::vector<uint64_t> since(threads, STEP_NOT_RUNNING);
    uint32_t self = threads, running = 0;
    bool waits = false;
    // A thread inside a PTURBO task stands where the task began; otherwise at the current cycle.
    uint64_t from = pturbo_uncounted_since(thread);
    if (from == ~0ull) {
        const ProcessorState *core = thread->processor;
        from = core && core->core_domain ? TD_get_current_cycles(core->core_domain) : 0;
    }
    for (uint32_t i = 0; i < threads; i++) {
        ThreadState *other = GenericMachine__Thread(machine, (int32_t)i);
        if (!other) continue;
        const uint64_t tpc = ticks_per_cycle(other);
        if (other == thread) {
            self = i;
            since[i] = from;
            running++;
            continue;
        }
        if (other->x_threadState != CPU_RUNNING || !Thread_Can_Run(other)) continue;
        if (other->smt_delay_factor != 0) return ~0ull;
        const uint64_t task = pturbo_uncounted_since(other);
        if (task != ~0ull) {
            since[i] = task;
        } else if (other->turbo.not_reported != 0) {
            since[i] = other->turbo.start_cycle;
        } else {
            const job_s *job = other->job;
            if (!job || job->proxy.state != PROXY_READY) continue;
            since[i] = job->proxy.tick / tpc;
            // A thread of lower order waiting in this very cycle runs first, as in the interpreter.
            if (self == threads && since[i] == from) waits = true;
        }
        running++;
    }
    if (self == threads || running < 2) return ~0ull;
    if (waits) return 0;
    return Step_Share(since.data(), threads, self, limit - machine->instruction_count, last);
}
