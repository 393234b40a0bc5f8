// The parallel mode's engine on the simulating thread: pturbo_go, starting the workers, the
// dispatch controller, one dispatch and the harvest with its end-of-run accounting.
#include "translator/pturbo_engine.h"

#include <x86intrin.h>

#include <algorithm>

#include "exec/hooks/engines.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_accessors.h"
#include "processor/run/idle_wait.h"
#include "processor/run/modes.h"
#include "processor/run/smt.h"
#include "processor/time/processor_time.h"
#include "processor/time/time_registers.h"
#include "processor/translation/xlate_version.h"
#include "runtime/callbacks.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "translator/emat.h"
#include "translator/jit_stubs.h"
#include "translator/ptask.h"
#include "translator/pturbo_data.h"
#include "translator/pturbo_locks.h"
#include "translator/pturbo_stats.h"
#include "translator/pturbo_workers.h"
#include "translator/run_boundary.h"
#include "translator/turbo_go.h"
#include "translator/turbo_reason.h"
#include "translator/xframe.h"

uint64_t run_to_tick = 0;
uint64_t orig_run_to_tick = 0;
volatile int32_t pturbo_execution_mode = 0;
int32_t pturbo_max_limit = PTURBO_MAX_LIMIT;
thread_local ThreadState *pturbo_executing_T = nullptr;

namespace
{

constexpr int DEBUG_CATEGORY_DISTRIBUTION = 108;
constexpr int DEBUG_CATEGORY_FORECAST = 109;
constexpr int TRACE_INSTRUCTION_COUNTER = 0;

bool callbacks_registered = false;
int32_t in_dispatch = 0; // the guard of release_OPTthreadsx

uint64_t tpc(void)
{
    return pturbo_data.ticks_per_cycle ? pturbo_data.ticks_per_cycle : 1;
}

uint64_t cycles_up(uint64_t ticks)
{
    return (ticks + tpc() - 1) / tpc();
}

uint64_t thread_ticks_per_cycle(const ThreadState *thread)
{
    const ProcessorState *core = thread->processor;
    return core && core->core_domain && core->core_domain->ticks_per_cycle
               ? core->core_domain->ticks_per_cycle
               : 1;
}

// Once per process: the callbacks, the lists and locks, the task body and service.
void init_once(void)
{
    if (!callbacks_registered) {
        callbacks_registered = true;
        Callback_register_switch_mode(1, "pturbo", reinterpret_cast<CallbackFunction>(pturbo_switch_mode),
                                      nullptr);
        // A machine that quits in mode 2 leaves it too: the next machine starts its own workers.
        Callback_register_quit_machine(1, "pturbo", reinterpret_cast<CallbackFunction>(pturbo_quit_machine),
                                       nullptr);
    }
    pturbo_data_init_once();
    pturbo_serve = service_ptask;
    ptask_body = do_pturbo_go_internal;
}

// Algorithm of the first use (or the first after the workers were parked).
void start_mode(ThreadState *thread)
{
    pturbo_data_s &d = pturbo_data;
    GenericMachine *machine = thread->machine;
    if (!d.parked) {
        init_once();
        d.exit_requested = 0;
        d.saved_turbo_minimum = machine->turbo_minimum;
        machine->turbo_minimum = 1;
        // The workers read the park flag from here on; pturbo_start_workers cleared it before
        // making them and set the started flag.
        pturbo_start_workers(machine->pturbo_workers < 0 ? 0 : machine->pturbo_workers);
        tsim_dispatch_controller = OPTController;
    } else {
        pturbo_unpark_workers();
    }
    d.ticks_per_cycle = thread_ticks_per_cycle(thread);
}

// The new list a task goes to. While tracing is on every task goes to the simulating thread: the
// trace buffers, counters and records are not shared between host threads.
void distribute(ptask_s *task)
{
    ptask_distribute(pturbo_data.new_list, TRC_IS_ON() ? 1 : total_pturbo_threads, task);
}

// Guest instructions of work that the workers must take over for handing it to them to pay: a
// hand-off wakes workers and waits for their reports, some microseconds, many more when they sleep
// or share the processors with other work, and their stores then take the parallel writers' fenced
// path. Half a quantum: a booted kernel's other processors mostly wake for a few thousand
// instructions, and handing those over cost more than it saved (4 threads: 8.1-8.7 s against
// 7.7-7.9 s with every dispatch served by the simulating thread).
constexpr uint64_t SHARE_INSTRUCTIONS = PTURBO_QUANTUM_CYCLES / 2;

// The instructions a task is expected to run in the coming dispatch: its thread's recent run
// length, at most what is left to the run-to tick.
uint64_t expected_run(const ptask_s *task)
{
    const turbo_s &turbo = task->thread->turbo;
    const uint64_t allowance = run_to_tick > task->start_tick ? cycles_up(run_to_tick - task->start_tick) : 0;
    const uint64_t done = turbo.pturbo_done > 0 ? (uint64_t)turbo.pturbo_done : 0;
    const uint64_t left = allowance > done ? allowance - done : 0;
    return std::min<uint64_t>(left, turbo.pturbo_run_length);
}

// Before a dispatch, while the simulating thread owns every new list: whether the dispatch's tasks
// are shared between the host threads. The time sharing saves is at most the work beside the
// longest task; when that is less than a hand-off is worth (tasks that leave for the interpreter
// after a few instructions, say), or while stop requests are served, every task goes to the
// simulating thread and the workers stay as they are. Otherwise the tasks are dealt out again, one
// to a host thread as far as they go.
bool balance_dispatch(void)
{
    pturbo_data_s &d = pturbo_data;
    const int32_t hosts = TRC_IS_ON() ? 1 : std::min<int32_t>(total_pturbo_threads, PTURBO_MAX_HOST_THREADS);
    uint64_t sum = 0, most = 0;
    int32_t tasks = 0;
    for (int32_t h = 0; h < total_pturbo_threads && h < PTURBO_MAX_HOST_THREADS; h++) {
        for (const ptask_s *task = d.new_list[h].head; task; task = task->next) {
            const uint64_t n = expected_run(task);
            sum += n;
            most = std::max(most, n);
            tasks++;
        }
    }
    const bool share =
        hosts > 1 && tasks > 1 && !d.stop_requests && !d.stop_all && sum - most >= SHARE_INSTRUCTIONS;
    ptask_s *taken = nullptr, **end = &taken;
    for (int32_t h = share ? 0 : 1; h < total_pturbo_threads && h < PTURBO_MAX_HOST_THREADS; h++) {
        while (ptask_s *task = ptask_queue_remove_head_safe(&d.new_list[h])) {
            *end = task;
            end = &task->next;
        }
    }
    *end = nullptr;
    while (ptask_s *task = taken) {
        taken = task->next;
        if (share)
            ptask_distribute(d.new_list, hosts, task);
        else
            ptask_queue_add_tail_safe(&d.new_list[0], task);
    }
    return share;
}

void write_back_pc(ThreadState *thread)
{
    tFORCE_PC(thread, thread->turbo.pc, 0);
}

// Takes every task whose key is due off the time-sync queue, supplies the time base of the ones
// that wait in an mftb and hands them out again.
void release_time_sync(uint64_t key)
{
    pturbo_data_s &d = pturbo_data;
    for (;;) {
        pturbo_spin_lock(&d.time_sync_queue.lock);
        ptask_s *task = d.time_sync_queue.head && d.time_sync_queue.head->key == key
                            ? ptask_queue_remove_head_safe(&d.time_sync_queue)
                            : nullptr;
        pturbo_spin_unlock(&d.time_sync_queue.lock);
        if (!task) return;
        ThreadState *thread = task->thread;
        if (thread->turbo.reason == EXIT_MFTB) {
            thread->turbo.tb_at_entry[1] = ThreadState__GetTB(thread);
            pturbo_stats.tb_supplied++;
        } else if (thread->turbo.reason != EXIT_DELAY_1000) {
            sim_error("OPTController Unsupported turbo_reason: %s", turbo_reason((unsigned)thread->turbo.reason));
        }
        distribute(task);
    }
}

} // namespace

uint32_t pturbo_go(ThreadState *thread)
{
    pturbo_data_s &d = pturbo_data;
    turbo_s &turbo = thread->turbo;
    GenericMachine *machine = thread->machine;
    tsim_s *tsim = machine && machine->tsim ? machine->tsim : tsim_current();
    if (!d.started) start_mode(thread);
    // A thread's job woken between two of its cycles (by an event of another clock: a
    // decrementer, a device) begins its task at the next cycle, so that the run-to ticks of the
    // dispatches, which count from the tasks' start ticks, stay on cycles.
    if (tsim && tsim->now % tpc() != 0) current_delay_ticks(tpc() - tsim->now % tpc());

    turbo.in_pturbo = 1;
    turbo.pturbo_done = 0;
    turbo.smt_priority = thread->x_smt_priority;
    // A task stopped before it ran writes back the PC it started from, and leaves at least one
    // instruction to the interpreter.
    turbo.pc = Thread_Fetch_PC(thread);
    turbo.pturbo_togo = 1;
    ptask_s *task = ptask_alloc(tsim);
    if (!task) {
        turbo.in_pturbo = 0;
        return 0;
    }
    pturbo_add_active_ptask(task);
    task->thread = thread;
    turbo.ptask = task;
    turbo.pturbo_tb_supplied = 0;
    task->job = tsim_active_job;
    task->start_tick = tsim ? tsim->now : ~0ull;
    run_to_tick = task->start_tick;
    turbo.pturbo_run_to = task->start_tick;
    task->instructions = 0;
    task->max_run_to_tick = task->start_tick;
    task->start_cycle = task->start_tick == 0 ? 0 : cycles_up(task->start_tick);
    distribute(task);
    d.active_count++;
    if (d.active_count > 1) __atomic_store_n(&pturbo_solo, 0, __ATOMIC_SEQ_CST);

    if (tsim) tsim_dispatch(tsim);
    Thread_idle_end(thread);

    if (thread->x_threadState != CPU_RUNNING)
        SIM_PRINT("pturbo_go: ******************************  ThreadState for %s not \"running\" but %d\n",
                  thread->name ? thread->name : "?", (int)thread->x_threadState);
    if (turbo.pturbo_done == -1)
        turbo.pturbo_done = 0;
    else
        pturbo_gone(thread);
    turbo.ptask = nullptr;
    turbo.in_pturbo = 0;
    ptask_release(task);
    // A task may run far beyond 2^32 instructions; the chunk loop needs to know only whether any
    // ran, and a truncated count could read as none.
    const uint64_t done = (uint64_t)turbo.pturbo_done;
    return done > UINT32_MAX ? UINT32_MAX : (uint32_t)done;
}

uint64_t pturbo_uncounted_since(const ThreadState *thread)
{
    const ptask_s *task = thread->turbo.in_pturbo ? thread->turbo.ptask : nullptr;
    if (!task) return ~0ull;
    // A harvested task's instructions are counted; until then it is in the active table.
    const pturbo_data_s &d = pturbo_data;
    for (int32_t i = 0, end = pturbo_active_entries(); i < end; i++)
        if (d.active[i] == task) return task->start_cycle;
    return ~0ull;
}

void OPTController(tsim_s *tsim)
{
    pturbo_data_s &d = pturbo_data;
    if (d.active_count == 0 || in_dispatch) return;
    for (;;) {
        pturbo_service_zaps();
        const uint64_t c = priority_queue_get_priority(&d.time_sync_queue);
        if (d.active_count == 0) return;
        if (tsim->stop && *tsim->stop) {
            pturbo_zap_all_threads_now("stop_flag");
            continue;
        }
        if (tsim->async_flag) return;

        uint64_t candidate;
        proxy_s *next = peek_next_proxy(tsim);
        bool sync = false;
        if (next) {
            const uint64_t t = next->tick / tpc() * tpc();
            if (c >= t) {
                if (next->is_service) {
                    pturbo_zap_all_threads_now("service proxy");
                    continue;
                }
                if (run_to_tick >= t) return;
                candidate = t;
            } else {
                sync = true;
            }
        } else if (c == ~0ull) {
            pturbo_zap_all_threads_now("empty rq");
            continue;
        } else {
            sync = true;
        }
        if (sync) {
            if (c == run_to_tick) {
                tsim->now = c;
                release_time_sync(c);
                continue;
            }
            if (c < run_to_tick)
                sim_error("OPTController: sync-time is next but run_to_tick (%ldt) is > next_work_tick (%ldt).",
                          (long)run_to_tick, (long)c);
            candidate = c;
        }
        const uint64_t gap = candidate > run_to_tick ? candidate - run_to_tick : 0;
        run_to_tick = cycles_up(gap) < PTURBO_QUANTUM_CYCLES + 1 ? candidate
                                                                 : run_to_tick + PTURBO_QUANTUM_CYCLES * tpc();
        check_tick_is_on_cycle(run_to_tick);
        if (d.stop_requests || d.stop_all) {
            pturbo_stats.stop_dispatches++;
        } else {
            pturbo_stats.dispatches++;
            pturbo_stats.tasks_dispatched += d.active_count;
        }
        orig_run_to_tick = run_to_tick;
        release_OPTthreadsx();
        // A fatal error stops the simulation; the kernel's stop word ends the loop then.
    }
}

void release_OPTthreadsx(void)
{
    pturbo_data_s &d = pturbo_data;
    if (in_dispatch) return;
    in_dispatch = 1;
    tsim_s *tsim = tsim_current();
    d.dispatch_start_tick = tsim ? tsim->now : 0;
    // Again while stop requests came up during the dispatch (the harvest may ask for them), so
    // that a quiesce finds every task stopped.
    do {
        if (debug_state[DEBUG_CATEGORY_DISTRIBUTION] > 0 && d.active_count > 1) {
            SIM_PRINT("Ptask distribution:");
            for (int32_t h = 0; h < total_pturbo_threads; h++)
                SIM_PRINT(" %d:%d", (int)h, (int)d.new_list[h].count);
            SIM_PRINT(".\n");
        }
        __atomic_store_n(&pturbo_execution_mode, 1, __ATOMIC_SEQ_CST);
        pturbo_max_limit = PTURBO_MAX_LIMIT;
        d.tsc_start = __rdtsc();
        // The workers see it through the release's sequentially consistent generation step: with
        // the tasks not shared, no other host thread runs guest code in this dispatch.
        const bool shared = balance_dispatch();
        __atomic_store_n(&pturbo_solo, shared ? 0 : 1, __ATOMIC_RELAXED);
        pturbo_release_begin();

        if (d.stop_requests || d.stop_all) {
            pturbo_spin_lock(&d.time_sync_queue.lock);
            for (ptask_s *task = d.time_sync_queue.head; task;) {
                ptask_s *next = task->next;
                if (task->stop || d.stop_all) {
                    ptask_queue_remove_ptask_safe(&d.time_sync_queue, task);
                    service_ptask(task);
                }
                task = next;
            }
            pturbo_spin_unlock(&d.time_sync_queue.lock);
        }
        pturbo_serve_own_lists(0);
        pturbo_wait_workers();
        d.tsc_end = __rdtsc();
        __atomic_store_n(&pturbo_execution_mode, 0, __ATOMIC_SEQ_CST);
        // No host thread runs translated code now: what was dropped meanwhile can go.
        xframe_free_retired();
        d.stop_requests = 0;
        d.stop_all = 0;

        update_pturbo_release_stats();
        if (debug_state[DEBUG_CATEGORY_FORECAST] > 0) pturbo_forecast_dispatch();
        harvest_finished_ptasks();
        for (int32_t i = 0, end = pturbo_active_entries(); i < end; i++) {
            const ptask_s *task = d.active[i];
            if (task && task->thread->turbo.pturbo_run_to < run_to_tick)
                run_to_tick = task->thread->turbo.pturbo_run_to;
        }
    } while (d.stop_requests || d.stop_all);

    if (d.quiesce) {
        if (d.active_count > 0)
            sim_error("release_OPTthreadsx: attempt to quiesce threads, but %d ptasks active.", (int)d.active_count);
        if (!d.parked) pturbo_park_workers();
        d.quiesce = 0;
    }
    in_dispatch = 0;
}

void pturbo_quit_machine(void *data, GenericMachine *machine, uint32_t mode)
{
    pturbo_data_s &d = pturbo_data;
    if (machine && machine->mode == MODE_PTURBO && in_dispatch && !pturbo_execution_mode) {
        // The job that made the dispatch stopped inside it (a stop while it served or harvested
        // tasks) and goes with the machine: its tasks and lists are emptied, so that the next
        // machine's dispatches run.
        for (int32_t i = 0, end = pturbo_active_entries(); i < end; i++) {
            ptask_s *task = d.active[i];
            if (!task) continue;
            remove_active_ptask(task);
            if (task->thread) {
                task->thread->turbo.ptask = nullptr;
                task->thread->turbo.in_pturbo = 0;
            }
            ptask_release(task);
        }
        for (int32_t h = 0; h < PTURBO_MAX_HOST_THREADS; h++) {
            ptask_qheader_init(&d.new_list[h]);
            ptask_qheader_init(&d.pending_list[h]);
            ptask_qheader_init(&d.finished_list[h]);
        }
        ptask_qheader_init(&d.overflow_list);
        ptask_qheader_init(&d.time_sync_queue);
        d.active_count = 0;
        d.stop_requests = 0;
        d.stop_all = 0;
        in_dispatch = 0;
    }
    pturbo_switch_mode(data, machine, mode);
}

void harvest_finished_ptasks(void)
{
    pturbo_data_s &d = pturbo_data;
    // Only host threads that exist finish tasks.
    const int32_t hosts = std::clamp<int32_t>(total_pturbo_threads, 1, PTURBO_MAX_HOST_THREADS);
    for (int32_t h = 0; h < hosts; h++) {
        while (ptask_s *task = ptask_queue_remove_head_safe(&d.finished_list[h])) {
            d.active_count--;
            remove_active_ptask(task);
            ThreadState *thread = task->thread;
            if (thread->x_threadState != CPU_RUNNING)
                SIM_PRINT("harvest_finished_ptasks: ******************************  ThreadState for %s not "
                          "\"running\" but %d\n",
                          thread->name ? thread->name : "?", (int)thread->x_threadState);
            job_s *job = task->job;
            if (thread->turbo.pturbo_done == -1) {
                if (job) {
                    const uint64_t at = job->proxy.tick;
                    tsim_s *tsim = job->tsim;
                    if (at != task->start_tick)
                        sim_error("harvest_finished_ptasks: Time moved unexpectedly. job->at %ldt. p->start_tick %ldt.",
                                  (long)at, (long)task->start_tick);
                    else if (tsim && at < tsim->now && task->max_run_to_tick > task->start_tick)
                        // It waited on its pending list for a budget worth a block while other
                        // jobs ran, and ends without having run (a stop or switch): its thread
                        // resumes now.
                        job->proxy.tick = tsim->now;
                    else if (tsim && at != tsim->now)
                        sim_error("harvest_finished_ptasks: Time moved unexpectedly. job->at %ldt. currently %ldt.",
                                  (long)at, (long)tsim->now);
                }
            } else {
                const uint64_t smt_before = task->smt_delay_factor;
                uint64_t tick = task->start_tick + pturbo_going(task);
                // Its instructions are counted now, before its time has passed.
                const uint64_t done = thread->turbo.pturbo_done > 0 ? (uint64_t)thread->turbo.pturbo_done : 0;
                thread->counted_until_tick =
                    task->start_tick + turbo_calc_delay(thread, done, task->smt_delay_factor);
                if (tick > task->max_run_to_tick && thread->turbo.reason != EXIT_BOGUS) {
                    sim_warning(2,
                                "harvest_finished_ptasks. T %s is scheduled at %ldt, which is beyond "
                                "max-run-to-tick limit of %ldt. Instructions %ld Orig smt_extra %ld, current "
                                "smt_extra %ld.",
                                thread->name ? thread->name : "?", (long)tick, (long)task->max_run_to_tick,
                                (long)thread->turbo.pturbo_done, (long)smt_before, (long)thread->smt_delay_factor);
                    tick = task->max_run_to_tick;
                }
                // A priority the task lowered halts its thread from there; at the idle priority an
                // idle wait, which an interrupt for the thread ends.
                const uint64_t halt = turbo_take_halt_ticks(thread);
                if (halt != 0 && thread->x_smt_priority == SMT_PRIORITY_IDLE)
                    Thread_idle_begin(thread, tick, tick + halt);
                tick += halt;
                if (job) job->proxy.tick = tick;
            }
            if (job) tsim_schedule(&job->proxy);
        }
    }
}

uint64_t pturbo_going(ptask_s *task)
{
    ThreadState *thread = task->thread;
    turbo_s &turbo = thread->turbo;
    const int32_t reason = turbo.reason;
    uint64_t ticks;
    bool halt = false;
    if (reason == EXIT_BOGUS && turbo.support_code == TURBO_SUPPORT_HALT) {
        // The halt is done; the thread idles until its next decrementer event, at most a quantum
        // after the call began.
        halt = true;
        turbo.pturbo_done++;
        turbo.pturbo_togo = 0;
        turbo.pc += 4;
        write_back_pc(thread);
        const uint64_t done = (uint64_t)turbo.pturbo_done;
        const uint64_t now = thread->processor && thread->processor->core_domain
                                 ? TD_get_current_cycles(thread->processor->core_domain)
                                 : 0;
        const uint64_t reached = task->start_cycle + done;
        const uint32_t spent = reached > now ? (uint32_t)(reached - now) : 0;
        const uint32_t limit = done < PTURBO_QUANTUM_CYCLES ? (uint32_t)(PTURBO_QUANTUM_CYCLES - done) : 0;
        const uint32_t idle = ThreadState__DecLimits(thread, spent, limit);
        ticks = turbo_report(thread, idle, done, 1);
    } else if (reason == EXIT_WAIT_ON_MEMORY && turbo.poll_length != 0 && !thread->chunk_mode &&
               turbo_step_in_force(thread)) {
        // Under a step a poll loop that would go round unchanged runs out: the rest of the budget
        // is its instructions, so that the step ends where the interpreter ends it.
        const uint64_t ran_out = turbo.pturbo_togo;
        turbo_wait_ended(thread);
        turbo.pturbo_done += (int64_t)ran_out;
        turbo.pturbo_togo = 0;
        turbo.pc = turbo_poll_ran_out_pc(thread, turbo.pc, ran_out);
        write_back_pc(thread);
        ticks = turbo_report(thread, 0, (uint64_t)turbo.pturbo_done, 0);
    } else if (reason == EXIT_WAIT_ON_MEMORY && turbo.poll_length != 0 && turbo_memory_wait_idles(thread)) {
        // A poll loop that would go round unchanged: the rest of the budget is idle time. While
        // other threads run it idles only the wait's floor, and its thread looks again from there.
        const uint64_t togo = turbo.pturbo_togo;
        const uint64_t done = (uint64_t)turbo.pturbo_done;
        const uint64_t idle =
            turbo_others_run(thread) ? std::min<uint64_t>(togo, turbo_poll_wait_floor(thread, done)) : togo;
        ticks =
            turbo_report(thread, (uint32_t)(togo - idle), done, 0) + idle * thread_ticks_per_cycle(thread);
        turbo.pturbo_togo = (uint32_t)(togo - idle);
    } else {
        // A task that ended otherwise than in a wait worked: other threads' waits do not grow.
        if (!turbo_exit_waits(thread, reason)) turbo_wait_ended(thread);
        if (reason == EXIT_XFLUSH) EMAT_XFLUSH(thread->mcm, turbo.xflush_address);
        ticks = turbo_report(thread, turbo.pturbo_togo, (uint64_t)turbo.pturbo_done, 0);
    }
    turbo_update_smt_priority(thread);
    thread->wake_me_up_if_my_priority_changes = 1;
    if (task->start_tick + ticks > task->max_run_to_tick)
        sim_warning(2,
                    "pturbo_going. T %s is scheduled at %ldt, which is beyond max-run-to-tick limit of %ldt. "
                    "Instructions %ld togo: %d, %sBogusHalt .",
                    thread->name ? thread->name : "?", (long)(task->start_tick + ticks), (long)task->max_run_to_tick,
                    (long)turbo.pturbo_done, (int)turbo.pturbo_togo, halt ? "" : "Not ");
    return ticks;
}

void pturbo_gone(ThreadState *thread)
{
    turbo_s &turbo = thread->turbo;
    thread->wake_me_up_if_my_priority_changes = 0;
    const int32_t reason = turbo.reason;
    switch (reason) {
    case EXIT_FETCH:
        thread->emat_fill_request = EMAT_FILL_FETCH;
        current_xlate_version++;
        break;
    case EXIT_READ:
        thread->emat_fill_request = EMAT_FILL_READ;
        break;
    case EXIT_WRITE:
        thread->emat_fill_request = EMAT_FILL_WRITE;
        break;
    default:
        thread->emat_fill_request = EMAT_FILL_NONE;
        break;
    }
    if (reason == EXIT_MFTB) sim_error("pturbo_gone: MFTB should't happen in pturbo mode.");
    const bool halt = reason == EXIT_BOGUS && turbo.support_code == TURBO_SUPPORT_HALT;
    if (cnt_is_active(TRACE_INSTRUCTION_COUNTER) || halt) trc_uncount_unfinished(reason);
}
