// Heartbeat, periodic statistics, rate line and scalability analysis (see progress_stats.h).
#include "exec/progress_stats.h"

#include <sys/time.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "exec/thread_loops.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/hooks/periodic_stats.h"
#include "processor/prints/trace_text.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_control.h"
#include "processor/time/processor_time.h"
#include "processor/time/time_base.h"
#include "processor/time/time_domain.h"
#include "runtime/callbacks.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/punctuate.h"
#include "runtime/stat_print.h"
#include "runtime/utils.h"

// Reports how a running simulation is getting on: a heartbeat line, a rate line for each sampled
// thread, and an estimate of how well the work would spread over several servers.
// Periodic_Stats_Callback takes a sample, and once enough host time has passed the sample calls
// the registered print functions with a common header and the elapsed time. The scalability part
// keeps a process-wide table of running threads, maintained by the state callback. Each time
// update_concurrency_stats runs, it charges the instructions since the last update to the number
// of threads then active, so it has to run before the table changes.
uint64_t Default_PERIODIC_STATS_cycles = 20000000;
// Host time, not simulated time: 4000000 microseconds are 4 seconds.
uint64_t Default_PERIODIC_STATS_interval = 4000000;
// Host time-stamp counter at the first change to running seen with the analysis enabled; 0 means
// none yet, and the report then omits its active-time line.
uint64_t Quarn_Start_Stamp = 0;

namespace
{

// Any one of the three turns sampling on; 208 alone gates the rate line and 210 the per-thread
// scalability report.
constexpr int DEBUG_PERIODIC_RATE = 208, DEBUG_PERIODIC_OTHER = 209, DEBUG_SCALABILITY = 210;
constexpr int MAX_ACTIVE = 256;
constexpr int SERVER_RANGES = 6;
// Server counts for which scaling is estimated. The last equals MAX_ACTIVE, so it never limits the
// result.
constexpr int32_t par_server_ranges[SERVER_RANGES] = {1, 2, 4, 8, 16, 256};

// The scalability analysis: process-wide, never reset by the simulator.
ThreadState *par_server_active_Ts[MAX_ACTIVE];
// Number of filled slots in par_server_active_Ts; each change to a slot must change it too.
int32_t par_serve_last_num_active_Ts = 0;
uint64_t par_serve_last_tick = 0;
uint64_t par_serve_last_cycle = 0;
uint64_t par_serve_total_instructions = 0;
// Sums, over the intervals, the instructions of the busiest thread only. This is the serial length
// of the work, and the report divides by it to get scaling.
uint64_t par_serve_total_single_thread_instructions = 0;
// Indexed by the number of threads active during the interval, not by thread.
uint64_t par_serve_instrs_total_by_active_T[MAX_ACTIVE];
uint64_t par_serve_instrs_single_by_active_T[MAX_ACTIVE];
uint64_t par_server_scaling_dynamic[SERVER_RANGES];

// Shared by all threads and machines; cleared by the first rate line printed.
bool first_rate_line = true;

uint64_t ticks_per_cycle(const ThreadState *thread)
{
    const ProcessorState *core = thread->processor;
    return core && core->core_domain && core->core_domain->ticks_per_cycle
               ? core->core_domain->ticks_per_cycle
               : 1;
}

tsim_s *kernel_of(const ThreadState *thread)
{
    return thread && thread->machine ? thread->machine->tsim : nullptr;
}

bool debug_on(int category)
{
    return get_debug_flag(category) > 0;
}

// Picks a single thread per machine for output that would otherwise be repeated by every thread.
bool first_thread_of_first_processor(const ThreadState *thread)
{
    return thread->thread_id_in_core == 0 && thread->processor && thread->processor->core_id == 0;
}

// Looks through the whole table, since threads that stall leave holes and the filled slots need
// not come first.
ThreadState *first_active(void)
{
    for (ThreadState *thread : par_server_active_Ts)
        if (thread) return thread;
    return nullptr;
}

} // namespace

// Leaves out days, hours and minutes that are 0 but always prints seconds: 90061 gives "1d 1h 1m
// 1s", 3605 gives "1h 5s" and 0 gives "0s". The buffer must hold at least 64 bytes.
char *Heartbeat_Elapsed_Text(char *buffer, int64_t seconds)
{
    const int days = (int)(seconds / 86400), hours = (int)(seconds % 86400 / 3600);
    const int minutes = (int)(seconds % 3600 / 60), rest = (int)(seconds % 60);
    char d[16] = "", h[16] = "", m[16] = "";
    if (days) snprintf(d, sizeof d, "%dd ", days);
    if (hours) snprintf(h, sizeof h, "%dh ", hours);
    if (minutes) snprintf(m, sizeof m, "%dm ", minutes);
    snprintf(buffer, 64, "%s%s%s%ds", d, h, m, rest);
    return buffer;
}

void Heartbeat_Callback(loop_s *, void *argument)
{
    auto *thread = static_cast<ThreadState *>(argument);
    GenericMachine *machine = thread->machine;
    if (Stop_If_No_Thread_Can_Run(machine)) return;
    char count[PUNCTUATE_BUFFER_SIZE];
    PunctuateLargeInteger(count, (int64_t)thread->Instruction_Number);
    timeval now;
    gettimeofday(&now, nullptr);
    // The microsecond difference may be negative and is made good by the seconds: from 10 s 900000
    // to 12 s 100000 is 2000000 - 800000 = 1200000.
    int64_t usec = machine ? (now.tv_sec - machine->heartbeat_start_sec) * 1000000 +
                                 (now.tv_usec - machine->heartbeat_start_usec)
                           : 0;
    // Rounds to the nearest second: 1500000 gives 2, 1499999 gives 1.
    int64_t seconds = usec / 1000000 + (usec % 1000000 >= 500000 ? 1 : 0);
    char elapsed[64];
    Heartbeat_Elapsed_Text(elapsed, seconds);
    const ProcessorState *core = thread->processor;
    uint64_t clock = core && core->core_domain ? TD_get_current_cycles(core->core_domain) : 0;
    LogEntry("HEARTBEAT", thread->device_number,
             "%s instrs, %s elapsed, PC = 0x%016lX LR = 0x%016lX CLOCK=%ld\n", count, elapsed,
             (unsigned long)thread->PC.value, (unsigned long)thread->LR.value, (long)clock);
}

void Periodic_Stats_Callback(loop_s *, void *argument)
{
    auto *thread = static_cast<ThreadState *>(argument);
    if (!thread || Stop_If_No_Thread_Can_Run(thread->machine)) return;
    if (debug_on(DEBUG_PERIODIC_RATE) || debug_on(DEBUG_PERIODIC_OTHER) || debug_on(DEBUG_SCALABILITY))
        Thread_Periodic_Stats_Sample(thread);
    // Runs whatever the debug categories say; they gate only the sample above.
    if (tsim_s *tsim = kernel_of(thread)) tsim_dump_stats(tsim);
}

// The first call for a thread only records its starting point and prints nothing. Later calls
// print when Default_PERIODIC_STATS_interval has passed on the host clock.
void Thread_Periodic_Stats_Sample(ThreadState *thread)
{
    GenericMachine *machine = thread->machine;
    tsim_s *tsim = kernel_of(thread);
    const uint64_t now_usec = GetMicroSecond();
    if (thread->sample_last_usec == 0) {
        thread->sample_last_usec = now_usec;
        thread->sample_start_instructions = thread->Instruction_Number;
        thread->sample_simulation_id = tsim_current() ? (int64_t)current_job_number() : -1;
        if (!tsim) {
            sim_error("tsim in machine is NULL!!!!");
            thread->sample_start_cycle = 0;
        } else {
            uint64_t per_cycle = ticks_per_cycle(thread);
            thread->sample_start_cycle = (tsim->now + per_cycle - 1) / per_cycle;
        }
        return;
    }
    // An early call leaves sample_last_usec alone, so the time keeps adding up. With the last
    // print at 10000000, a call at 13000000 returns and one at 14500000 prints with 4500000
    // elapsed.
    if (now_usec - thread->sample_last_usec < Default_PERIODIC_STATS_interval) return;
    char header[128] = "";
    const uint32_t flags = machine ? machine->print_header_flags : 0;
    if (flags & 0x4) {
        time_t wall = time(nullptr);
        char text[32];
        ctime_r(&wall, text);
        // The first 19 characters of the ctime text run up to the seconds; the year and the
        // newline are cut off.
        snprintf(header, sizeof header, "%.19s ", text);
    }
    if (flags & 0x1) {
        // Appends after the wall-clock text when both flags are set; otherwise used is 0.
        size_t used = strlen(header);
        snprintf(header + used, sizeof header - used, "%s: ", Prepare_Time(machine));
    }
    const uint64_t elapsed = now_usec - thread->sample_last_usec;
    // The list stores untyped functions, so whatever is registered here must have exactly this
    // signature. The next entry is read after the call, so a function must not free its own entry.
    for (Callback_Function *entry = callBackFunctionLists[CALLBACK_PERIODIC_STATS_PRINT].head; entry;
         entry = entry->next)
        reinterpret_cast<void (*)(void *, ThreadState *, const char *, uint64_t)>(entry->function)(
            entry->data, thread, header, elapsed);
    // Uses the time taken before the callbacks ran, so the time they need counts towards the next
    // interval.
    thread->sample_last_usec = now_usec;
}

void Periodic_Rate_Callback(void *, ThreadState *thread, const char *prefix, uint64_t elapsed_usec)
{
    GenericMachine *machine = thread->machine;
    if (!debug_on(DEBUG_PERIODIC_RATE) || !machine || !machine->periodic_stats_flags) return;
    if (first_rate_line) {
        // Starts the count here, so that I/O from before the first rate line is not reported as
        // recent.
        machine->rate_io_previous = machine->stats.io_started;
        first_rate_line = false;
    }
    const uint64_t io = machine->stats.io_started - machine->rate_io_previous;
    // Kept per machine, not per thread: the I/O figure covers the time since the machine's last
    // rate line, whichever thread printed it.
    machine->rate_io_previous = machine->stats.io_started;

    SIM_PRINT("%s", prefix ? prefix : "");
    SIM_PRINT("[%s]: ", thread->name ? thread->name : "");
    if (machine->periodic_stats_flags & 0x2)
        SIM_PRINT("(%ld) ", (long)GenericMachine__InstructionCount(machine));
    SIM_PRINT("(PC:0x%016lX) : ", (unsigned long)thread->PC.value);

    // Rates over an interval of no time are printed as 0 rather than divided by zero.
    const double s = (double)elapsed_usec / 1000000.0;
    const uint64_t instructions = thread->Instruction_Number - thread->rate_prev_instructions;
    Print_Scaled_Value("Inst/Sec", s > 0 ? (double)instructions / s : 0.0);
    thread->rate_prev_instructions = thread->Instruction_Number;

    const uint64_t c = kernel_of(thread) ? Thread_Current_Cycle(thread) : 0;
    if (first_thread_of_first_processor(thread)) {
        SIM_PRINT(" : ");
        Print_Scaled_Value("Cycles/Sec", s > 0 ? (double)(c - thread->rate_prev_cycle) / s : 0.0);
    }
    // Updated for threads that print no cycle rate as well.
    thread->rate_prev_cycle = c;

    if (io > 0) SIM_PRINT(" : %d I/O", (int)io);

    tsim_s *tsim = kernel_of(thread);
    const uint64_t t = tsim ? tsim->now : ~uint64_t(0);
    // Also guards the division below, which would be by zero if simulated time had not moved.
    if (t != thread->rate_prev_tick) {
        // Ticks left before the 64-bit tick count runs out.
        const uint64_t left = ~uint64_t(0) - t;
        // Host seconds per tick over the last interval, times the ticks left, turned into hours.
        // From a low tick count, the 1000-hour limit below is reached only above about 5.1e12
        // ticks per host second.
        const float hours =
            (float)(uint64_t)((s * (double)left) / (double)(t - thread->rate_prev_tick)) / 60 / 60;
        if (hours < 1000) SIM_PRINT(" : %4.1f hours to armageddon", hours);
    }
    thread->rate_prev_tick = t;

    SIM_PRINT(" %s [%s] pri=%d extra=%ld", thread->x_smt_enable ? "*ON* " : "-off-",
              thread->name ? thread->name : "", (int)thread->x_smt_priority, (long)thread->smt_delay_factor);
    SIM_PRINT("\n");
}

// Closes the interval since the last update and charges it to the current number of active
// threads. The thread passed in supplies only the clock; null means any active thread will do.
void update_concurrency_stats(ThreadState *thread)
{
    if (!thread) {
        if (par_serve_last_num_active_Ts == 0) {
            sim_warning(2, "update_concurrency_stats: No T found.\n");
            SIM_PRINT("update_concurrency_stats: No T found. Current active T count: %d\n",
                      (int)par_serve_last_num_active_Ts);
            return;
        }
        thread = first_active();
        if (!thread) {
            sim_error("update_concurrency_stats: Failed to find a T\n");
            sim_warning(2, "update_concurrency_stats: No T found.\n");
            SIM_PRINT("update_concurrency_stats: No T found. Current active T count: %d\n",
                      (int)par_serve_last_num_active_Ts);
            return;
        }
    }
    tsim_s *tsim = kernel_of(thread);
    const uint64_t now = tsim ? tsim->now : 0;
    // Returning here loses nothing: the baselines stay as they are, so the instructions fall into
    // the next interval that is accepted.
    if (now == 0 || now <= par_serve_last_tick) return;
    const uint64_t per_cycle = ticks_per_cycle(thread);
    const uint64_t cycle = (now + per_cycle - 1) / per_cycle;
    if (cycle <= par_serve_last_cycle) return;

    uint64_t sum = 0, max = 0;
    int32_t found = 0;
    // Stops once all counted threads are found, wherever the holes are.
    for (int i = 0; i < MAX_ACTIVE && found < par_serve_last_num_active_Ts; i++) {
        ThreadState *active = par_server_active_Ts[i];
        if (!active) continue;
        found++;
        const uint64_t delta = active->Instruction_Number - active->concurrency_baseline;
        // Moved at the same moment as the delta is taken, so no instruction is counted twice.
        active->concurrency_baseline = active->Instruction_Number;
        sum += delta;
        max = std::max(max, delta);
    }
    if (found < par_serve_last_num_active_Ts) sim_error("Didn't find all the active Ts that exist!");
    const int32_t a = par_serve_last_num_active_Ts;
    par_serve_total_instructions += sum;
    par_serve_instrs_total_by_active_T[a] += sum;
    par_serve_instrs_single_by_active_T[a] += max;
    par_serve_total_single_thread_instructions += max;
    // With a servers or more the busiest thread's work counts a times, with fewer only once per
    // server. For 3 active threads and max 1000 the six ranges gain 1000, 2000, 3000, 3000, 3000
    // and 3000.
    for (int r = 0; r < SERVER_RANGES; r++)
        par_server_scaling_dynamic[r] += max * (uint64_t)std::min(a, par_server_ranges[r]);
    par_serve_last_cycle = cycle;
    par_serve_last_tick = now;
}

void Print_Scalability_Report(ThreadState *thread, const char *tag)
{
    // Brings the totals up to the present before they are printed.
    update_concurrency_stats(nullptr);
    Stat_print_head("Scalability Report");
    Stat_print_set_tag("%s", tag && *tag ? tag : "Scalability");
    Stat_print(0, "Total instructions: %ld, Single-threaded: %ld Active Ts: %d.",
               (long)par_serve_total_instructions, (long)par_serve_total_single_thread_instructions,
               (int)par_serve_last_num_active_Ts);
    uint64_t scaling_static[SERVER_RANGES] = {};
    // Sums the same products as the dynamic figures, but from the totals per thread count at print
    // time instead of interval by interval.
    for (int a = 0; a < MAX_ACTIVE; a++)
        for (int r = 0; r < SERVER_RANGES; r++)
            scaling_static[r] +=
                par_serve_instrs_single_by_active_T[a] * (uint64_t)std::min(a, par_server_ranges[r]);
    const double single = (double)par_serve_total_single_thread_instructions;
    // Printed before the row's own share is taken off, so it is the share of work done with at
    // least that many threads active. Shares of 40 for one thread and 60 for two print 100 and
    // then 60.
    float remaining = 100;
    for (int a = 0; a < MAX_ACTIVE; a++) {
        if (!par_serve_instrs_total_by_active_T[a] && !par_serve_instrs_single_by_active_T[a]) continue;
        const float p = single > 0 ? (float)(par_serve_instrs_single_by_active_T[a] * 100.0 / single) : 0.0f;
        Stat_print(0,
                   "Instructions with %3d active Threads. total: %ld, max-single-threaded: %ld, (%7.3f%%), "
                   "[%7.3f%%]",
                   a, (long)par_serve_instrs_total_by_active_T[a],
                   (long)par_serve_instrs_single_by_active_T[a], (double)p, (double)remaining);
        remaining -= p;
    }
    // Scaling is the credited work over the serial length. If 1000 serial instructions ran with
    // one thread active and 1000 with four, two servers give (1000 + 2000) / 2000 = 1.5.
    for (int r = 0; r < SERVER_RANGES; r++)
        Stat_print(0, "Servers: %3d:, Scaling. dynamic: %5.2f, static: %5.2f", par_server_ranges[r],
                   single > 0 ? (double)par_server_scaling_dynamic[r] / single : 0.0,
                   single > 0 ? (double)scaling_static[r] / single : 0.0);
    if (thread && Quarn_Start_Stamp) {
        const uint64_t elapsed = __rdtsc() - Quarn_Start_Stamp;
        tsim_s *tsim = kernel_of(thread);
        const uint64_t active = tsim ? get_tsim_running_time(tsim) : 0;
        Stat_print(0, "Quarn active time: %ld, tsim-active: %ld (%.3f%%)", (long)elapsed, (long)active,
                   elapsed ? 100.0 * (double)active / (double)elapsed : 0.0);
    }
    Stat_print_tail("Scalability Report");
}

void Concurrency_Stats_Thread_Callback(void *, ThreadState *thread, const char *prefix, uint64_t)
{
    if (thread && thread->machine && thread->machine->enable_scalability_analysis &&
        debug_on(DEBUG_SCALABILITY) && first_thread_of_first_processor(thread))
        Print_Scalability_Report(thread, prefix);
}

// Needs no particular thread and, unlike the per-thread callback, does not ask for the debug
// category. Nothing is printed when no thread is active.
void Concurrency_Stats_Find_Thread_Callback(void *, GenericMachine *machine)
{
    if (!machine || !machine->enable_scalability_analysis) return;
    if (ThreadState *thread = first_active()) Print_Scalability_Report(thread, "");
}

void Concurrency_Stats_State_Callback(void *, ThreadState *thread, int32_t old_state, int32_t new_state)
{
    if (!thread || !thread->machine || !thread->machine->enable_scalability_analysis) return;
    // Must come before the table changes, so that the interval just ended is charged to the
    // threads that were active during it.
    update_concurrency_stats(thread);
    if (new_state == (int32_t)CPU_RUNNING) {
        // A thread coming from another state may already hold a slot, so it is not added.
        if (old_state != (int32_t)CPU_NOT_BOOTED && old_state != (int32_t)CPU_STALLED) {
            sim_warning(2, "Unexpected old state %d for a running thread\n", (int)old_state);
            return;
        }
        if (!Quarn_Start_Stamp) Quarn_Start_Stamp = __rdtsc();
        // Instructions from before this moment must not count in the thread's first interval.
        thread->concurrency_baseline = thread->Instruction_Number;
        // The loop variable is a reference, so the assignment fills the first free slot in the
        // table itself.
        for (ThreadState *&slot : par_server_active_Ts) {
            if (slot) continue;
            slot = thread;
            par_serve_last_num_active_Ts++;
            return;
        }
        sim_error("Too many active Threads (%d), max is %d.\n", (int)par_serve_last_num_active_Ts + 1,
                  MAX_ACTIVE);
    } else if (new_state == (int32_t)CPU_STALLED) {
        // A thread that was never running holds no slot, so there is nothing to remove.
        if (old_state == (int32_t)CPU_NOT_BOOTED) return;
        if (old_state != (int32_t)CPU_RUNNING) {
            sim_warning(2, "Unexpected old state %d for a stalled thread\n", (int)old_state);
            return;
        }
        for (ThreadState *&slot : par_server_active_Ts) {
            if (slot != thread) continue;
            slot = nullptr;
            par_serve_last_num_active_Ts--;
            return;
        }
        sim_error("Could not find Thread %s on par_server_active_Ts list\n",
                  thread->name ? thread->name : "");
    } else {
        sim_warning(2, "Unrecognized new state: %d\n", (int)new_state);
    }
}

int32_t Concurrency_Active_Threads(void)
{
    return par_serve_last_num_active_Ts;
}

// Empties the table as well as the totals. Threads still running are not counted again until they
// next change to running, and one that stalls before that is reported as not found.
// Quarn_Start_Stamp and the threads' own baselines keep their values.
void Concurrency_Stats_Clear(void)
{
    std::fill(std::begin(par_server_active_Ts), std::end(par_server_active_Ts), nullptr);
    par_serve_last_num_active_Ts = 0;
    par_serve_last_tick = par_serve_last_cycle = 0;
    par_serve_total_instructions = par_serve_total_single_thread_instructions = 0;
    std::fill(std::begin(par_serve_instrs_total_by_active_T), std::end(par_serve_instrs_total_by_active_T),
              0);
    std::fill(std::begin(par_serve_instrs_single_by_active_T), std::end(par_serve_instrs_single_by_active_T),
              0);
    std::fill(std::begin(par_server_scaling_dynamic), std::end(par_server_scaling_dynamic), 0);
    // Makes the next rate line start its I/O count afresh.
    first_rate_line = true;
}
