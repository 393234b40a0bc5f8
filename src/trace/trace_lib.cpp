// Trace libraries: loading, the method and counter tables, tracing on and off, record writing,
// the room translated code writes into, the analysis of buffers and the "10M_job".
#include "trace/trace_lib.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstring>

#include "exec/interpreter.h"
#include "interrupts/hooks/trace_fault.h"
#include "kernel/job.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/time/processor_time.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/common.h"
#include "runtime/hooks/trace_end.h"
#include "runtime/message.h"
#include "runtime/trackpid.h"
#include "trace/trace_line.h"
#include "translator/crack.h"
#include "translator/page_tables.h"
#include "translator/turbo_reason.h"

// Read inline by the interpreter's per-instruction path (exec/hooks/engines.h).
int32_t trc_on_count;
// Grows by one for each exported method or counter that trc_load_lib binds. TRC_IS_ON needs it
// above zero, so switching tracing on with nothing bound still counts as off.
int32_t trc_bound_functions;

namespace
{

// trc_mode_change tests this bit before the hypervisor bit, so problem state wins when both are
// set.
constexpr uint64_t MSR_PR_BIT = 0x4000;
constexpr uint64_t MSR_HV_BIT = 1ull << 60;
constexpr uint64_t TEN_MILLION = 10000000;

// Null until make_tables runs; trc_is_active and trc_finish_at_end rely on that to tell that no
// table exists yet.
op_s *ops;
cnt_s *cnts;
// Tallies not yet written to a buffer, one per counter. flush_counters turns the nonzero ones into
// TRC_COUNTS records and clears them.
uint64_t *counts;

int32_t bound_counters;
// Worst-case bytes one instruction can add to the buffer: the sum of the record sizes of the bound
// per-instruction methods. With trc_ins (32 bytes) and trc_mem (24 bytes) bound it is 56.
// trc_before divides the buffer size by it.
int32_t max_record_bytes;
// Doubles as the next library's index. Unloading does not lower it, so an index is not handed out
// twice and MAX_TRC_LIBS limits successful loads over the whole run, not libraries present at
// once.
int32_t libs_loaded;
// Thread number of the latest evt_smt record; -1 forces the next trc_smt to write one even if the
// thread is unchanged.
int64_t last_smt = -1;
int32_t stage_count = -1; // -1: not set, meaning 1
// Round-robin position of assign_stage among the stages after stage 0.
int32_t rotor;
lib_s **stage_libs; // one list head per stage
// The buffer being filled. Null before the first reservation and after trc_line_stop; trc_reserve
// may replace it, so a cursor taken from it does not outlast the next reservation.
trc_s *current;
// Exists only while the pipeline runs. trc_reserve returns null without it, and append then drops
// the record.
line_s *line;
// The thread whose translated pass may have written records beyond current->cursor. In PTURBO a
// task's pass can be given up inside its exit stub and accounted for only at the harvest, after
// other tasks' passes began: the next pass (or the end of tracing) first takes those records in.
ThreadState *open_pass;

// Machines whose "10M_job" exists.
GenericMachine *ten_m_machines[64];
// Entries are not removed when tracing stops, so a later trc_set_on finds the machine here and
// does not create a second job.
int32_t ten_m_count;

// Builds the tables on first use; later calls return at once, which keeps the provider counts
// gathered so far.
void make_tables(void)
{
    if (ops) return;
    // Row order must match the TRC_ method numbers, because a method number indexes this table
    // directly. The first number is the argument words without the leading method word; the second
    // marks methods written per instruction.
    static const op_s rows[TRC_NUM_METHODS] = {
        {"evt_load", 0, 0, 0},
        {"evt_unload", 0, 0, 0},
        {"evt_flush", 0, 0, 0},
        {"evt_get_label", 0, 0, 0},
        {"evt_print_prof_record", 0, 0, 0},
        {"evt_on", 0, 0, 0},
        {"evt_off", 0, 0, 0},
        {"evt_smt", 1, 0, 0},
        {"evt_pid", 1, 0, 0},
        {"evt_priv", 3, 0, 0},
        {"evt_prob", 3, 0, 0},
        {"evt_priv_hyp", 3, 0, 0},
        {"evt_lpid", 1, 0, 0},
        {"trc_tlbie", 1, 1, 0},
        {"evt_turbo", 1, 0, 0},
        {"evt_simple", 1, 0, 0},
        {";;;;;;;;", 2, 0, 0},
        {"trc_mem", 2, 1, 0},
        {"trc_ins", 3, 1, 0},
        {"trc_mem_read", 1, 1, 0},
        {"trc_mem_write", 2, 1, 0},
        {"trc_branch", 5, 1, 0},
        {"evt_10M", 1, 0, 0},
        {"evt_cmd", 2, 0, 0},
    };
    // A writable copy is needed because loading libraries changes the provider counts.
    ops = QUARN_MALLOC(TRC_NUM_METHODS, op_s);
    memcpy(ops, rows, sizeof rows);
    static const char *const counter_names[TRC_NUM_COUNTERS] = {"cnt_ins", "cnt_mem", "cnt_mem_read",
                                                                "cnt_mem_write"};
    cnts = QUARN_MALLOC(TRC_NUM_COUNTERS, cnt_s);
    for (int i = 0; i < TRC_NUM_COUNTERS; i++)
        cnts[i] = {counter_names[i], 0};
    if (!counts) counts = QUARN_ZALLOC(TRC_NUM_COUNTERS, uint64_t);
}

int32_t stages(void)
{
    return stage_count < 1 ? 1 : stage_count;
}

// Overwrites stage_libs without releasing the old array, so a caller that replaces one must have
// saved the pointer first, as trc_threads does.
void make_stage_array(void)
{
    stage_libs = QUARN_ZALLOC(stages(), lib_s *);
    rotor = 0;
}

// With a single stage everything goes to stage 0. With more, stage 0 gets no library and the
// others take turns: with 4 stages, successive libraries land in 1, 2, 3, 1.
void assign_stage(lib_s *lib)
{
    if (!stage_libs) make_stage_array();
    int32_t n = stages();
    int32_t stage = 0;
    if (n > 1) {
        stage = 1 + rotor % (n - 1);
        rotor++;
    }
    // Pushed at the front, so within a stage the library assigned last sees a buffer first.
    lib->next = stage_libs[stage];
    stage_libs[stage] = lib;
}

// Visits stages in ascending order and each list front to back. The next link is read after f
// returns, so f must not unlink or free the library it is given.
template <typename F> void each_lib(F f)
{
    if (!stage_libs) return;
    for (int32_t s = 0; s < stages(); s++)
        for (lib_s *lib = stage_libs[s]; lib; lib = lib->next)
            f(lib);
}

// The first library of the lowest stage that has one, or null.
lib_s *first_lib(void)
{
    lib_s *found = nullptr;
    each_lib([&](lib_s *lib) {
        if (!found) found = lib;
    });
    return found;
}

// Warns when the cursor lies outside start to limit, without correcting it. A cursor equal to
// limit is accepted: the buffer is then exactly full.
void check(trc_s *buffer, const char *where)
{
    if (!buffer) return;
    if (buffer->cursor < buffer->start || buffer->cursor > buffer->limit)
        sim_warning(2, "trc_check <%p> %s 0x%llx 0x%llx 0x%llx\n", (void *)buffer, where,
                    (unsigned long long)(uintptr_t)buffer->start,
                    (unsigned long long)(uintptr_t)buffer->cursor,
                    (unsigned long long)(uintptr_t)buffer->limit);
}

// Callback with which the pipeline obtains its buffers. On a failed mapping it reports the error
// and returns null.
void *make_buffer(void)
{
    void *memory =
        mmap(nullptr, TRC_BUFFER_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        sim_error("trc: cannot map a trace buffer of %llu bytes", (unsigned long long)TRC_BUFFER_BYTES);
        return nullptr;
    }
    trc_s *buffer = QUARN_MALLOC(1, trc_s);
    buffer->start = static_cast<uint64_t *>(memory);
    // The pointers count 8-byte words, so the limit lies 134217728 / 8 = 16777216 words past
    // start.
    buffer->limit = buffer->start + TRC_BUFFER_BYTES / 8;
    buffer->cursor = buffer->start;
    return buffer;
}

// Undoes make_buffer: the mapping goes first, because its address is kept in the descriptor freed
// after it.
void dispose_buffer(void *item)
{
    trc_s *buffer = static_cast<trc_s *>(item);
    if (!buffer) return;
    munmap(buffer->start, TRC_BUFFER_BYTES);
    QUARN_FREE(buffer);
}

void analyze_item(void *item, int32_t stage)
{
    trc_analyze(static_cast<trc_s *>(item), stage);
}

// Takes in the records of the open pass: the buffer's cursor moves to where the pass wrote up to.
void commit_open_pass(const char *where)
{
    if (open_pass && current && open_pass->turbo.trace_cursor) {
        current->cursor = open_pass->turbo.trace_cursor;
        check(current, where);
    }
    open_pass = nullptr;
}

// Takes the nesting depth to run with, so that a pause for a library change can restore it.
// Clearing last_smt makes the new run begin with a fresh thread record.
void trc_line_start(int32_t count)
{
    if (!line) line = line_new(stages(), analyze_item, make_buffer, dispose_buffer);
    last_smt = -1;
    line_start(line);
    // Set last: methods become active through this count, and by then there is a pipeline to
    // supply buffers.
    trc_on_count = count;
}

// Hands over the partly filled buffer, tears the pipeline down and returns the nesting depth it
// replaced with 0, which resume_line needs to restart.
int32_t trc_line_stop(void)
{
    if (line) {
        // Must come before line_put: records written by translated code lie beyond the cursor
        // until they are committed, and trc_analyze stops at the cursor.
        commit_open_pass("trc_line_stop");
        if (current) line_put(line, 1, current);
        current = nullptr;
        line_free(line);
        line = nullptr;
    }
    int32_t count = trc_on_count;
    trc_on_count = 0;
    return count;
}

// Stops a running pipeline around a change of the libraries or stages; returns the on-count to
// restart with (0: nothing to restart).
int32_t pause_line(void)
{
    return line ? trc_line_stop() : 0;
}

// Zero means tracing was not running before the pause, so nothing is started.
void resume_line(int32_t count)
{
    if (count != 0) trc_line_start(count);
}

// Writes the method number and then its arguments, so a trc_ins record takes 1 + 3 words, 32
// bytes. It does not test whether the method is active and reads as many args as the table states,
// so callers must supply that many.
void append(int method, const uint64_t *args)
{
    const int32_t bytes = trc_bytes(method);
    trc_s *buffer = trc_reserve((uint64_t)bytes);
    if (!buffer) return;
    uint64_t *w = buffer->cursor;
    w[0] = (uint64_t)(uint32_t)method;
    for (int i = 0; i < ops[method].args; i++)
        w[1 + i] = args[i];
    buffer->cursor = w + 1 + ops[method].args;
    check(buffer, "append");
}

// Moves each nonzero tally into a record of counter number and amount. The tally is cleared even
// when TRC_COUNTS is inactive, in which case the amount is dropped.
void flush_counters(void)
{
    if (!counts) return;
    for (int i = 0; i < TRC_NUM_COUNTERS; i++) {
        if (counts[i] == 0) continue;
        uint64_t args[2] = {(uint64_t)i, counts[i]};
        counts[i] = 0;
        if (trc_is_active(TRC_COUNTS)) append(TRC_COUNTS, args);
    }
}

void record(int method, const uint64_t *args)
{
    if (!trc_is_active(method)) return;
    // Counter tallies go out ahead of an event, so a library can attribute them to the state
    // before it. If 1000 instructions were counted and then the process changes, the record
    // holding 1000 precedes evt_pid. Per-instruction records skip this, otherwise nearly every
    // instruction would cause a flush.
    if (!ops[method].per_instruction && method != TRC_COUNTS && bound_counters > 0) flush_counters();
    append(method, args);
}

void count(int counter)
{
    if (cnt_is_active(counter)) counts[counter]++;
}

// Converts the machine's current tick to cycles, rounding up: tick 25 at 10 ticks per cycle gives
// (25 + 9) / 10 = 3. Without a cycle domain, or with a zero ratio, one tick counts as one cycle. A
// machine without tsim yields 0 after an error message.
uint64_t machine_cycle(GenericMachine *machine)
{
    if (!machine->tsim) {
        sim_error("tsim in machine is NULL!!!!");
        return 0;
    }
    uint64_t tick = machine->tsim->now;
    uint64_t per = machine->cycle_domain && machine->cycle_domain->ticks_per_cycle
                       ? machine->cycle_domain->ticks_per_cycle
                       : 1;
    return (tick + per - 1) / per;
}

// Loops without end, so the job outlives a trc_set_off and merely skips its record while tracing
// is off.
void ten_m_job(void *argument)
{
    GenericMachine *machine = static_cast<GenericMachine *>(argument);
    job_s *self = tsim_active_job;
    for (;;) {
        // Read again each round, so a changed clock ratio applies from the next wait. At 4 ticks
        // per cycle the wait is 40000000 ticks.
        uint64_t per = machine->cycle_domain && machine->cycle_domain->ticks_per_cycle
                           ? machine->cycle_domain->ticks_per_cycle
                           : 1;
        job_set(self, 1);
        job_wait(self, TEN_MILLION * per);
        if (TRC_IS_ON()) trc_10M(machine_cycle(machine));
    }
}

// Creates at most one job per machine. It does nothing for a machine without tsim or once the
// table's 64 entries are used.
void make_ten_m_job(GenericMachine *machine)
{
    for (int32_t i = 0; i < ten_m_count; i++)
        if (ten_m_machines[i] == machine) return;
    if (!machine->tsim || ten_m_count == (int32_t)(sizeof ten_m_machines / sizeof ten_m_machines[0])) return;
    job_s *job = job_new_exec(machine->tsim, "10M_job", nullptr, ten_m_job, machine);
    if (!job) return;
    job_set_priority(job, 1);
    // Remembered only after the job exists, so a failed creation is tried again at the next
    // trc_set_on.
    ten_m_machines[ten_m_count++] = machine;
}

// Gives libraries a starting state, since later records report changes only. The thread number
// comes first so that the partition, mode and process that follow belong to it.
void report_thread_state(ThreadState *thread)
{
    trc_smt(thread);
    ProcessorState *partition = thread->shared_processor ? thread->shared_processor : thread->processor;
    trc_lpid(partition ? (uint32_t)partition->LPIDR.value : 0);
    // No transition is taking place, so the current PC serves as both return address and new PC.
    trc_mode_change(thread->MSR.value, thread->PC.value, thread->PC.value);
    int64_t pid = thread->trackpid ? thread->trackpid->pid : -1;
    // An unknown process, -1 or no trackpid, is reported as process 0.
    trc_pid(pid == -1 ? 0 : pid);
}

template <typename F> void each_thread(GenericMachine *machine, F f)
{
    int32_t n = GenericMachine__ThreadCount(machine);
    for (int32_t i = 0; i < n; i++)
        if (ThreadState *thread = GenericMachine__Thread(machine, i)) f(thread);
}

// Each library owns the profile slot at its own index. A record without a profile entry carries 0
// and gives a null slot, which the library function receives as is.
uint64_t *slot_of(uint64_t entry, const lib_s *lib)
{
    if (!entry) return nullptr;
    return &reinterpret_cast<prof_entry *>(entry)->slots[lib->index];
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Queries.

// Weak, as trc_branch: the branch routines' unit tests replace both to observe when the event is made.
__attribute__((weak)) int trc_is_active(int method)
{
    return trc_on_count >= 1 && ops && method >= 0 && method < TRC_NUM_METHODS && ops[method].providers > 0;
}

int cnt_is_active(int counter)
{
    return trc_on_count >= 1 && bound_counters > 0 && cnts && counter >= 0 && counter < TRC_NUM_COUNTERS &&
           cnts[counter].providers > 0;
}

// 8 bytes for the method word and for each argument: trc_branch takes 8 * (5 + 1) = 48. The method
// number is not range-checked here.
int32_t trc_bytes(int method)
{
    make_tables();
    return 8 * (ops[method].args + 1);
}

// Returns the live array, not a copy: flush_counters resets its elements to zero.
uint64_t *trc_counts(void)
{
    make_tables();
    return counts;
}

const op_s *trc_methods(void)
{
    make_tables();
    return ops;
}

int32_t trc_max_record_bytes(void)
{
    return max_record_bytes;
}

int TRC_IS_ON(void)
{
    return trc_on_count >= 1 && trc_bound_functions > 0;
}

// ---------------------------------------------------------------------------------------------
// Control.

int32_t trc_load_lib(const char *path, int32_t argument, void *pointer)
{
    // Binds whatever known functions the shared object exports and returns its index, or -1 if the
    // limit is reached or it cannot be opened. Neither failure uses up an index or touches a
    // running pipeline.
    make_tables();
    // The loading lines are plain prints: -Q leaves them out, not the failures.
    if (!very_very_quiet_mode) {
        fprintf(Message_stream(), "loading %s\n", path ? path : "(null)");
        fflush(Message_stream());
    }
    if (libs_loaded >= MAX_TRC_LIBS) {
        // Refused before anything is bound, so no method of a library that receives nothing
        // stays active.
        fprintf(Message_stream(),
                "%s:%d error loaded more than MAX_TRC_LIBS=%d libraries.   Need to increase the compile time "
                "define of MAX_TRC_LIBS\n",
                __FILE__, __LINE__, MAX_TRC_LIBS);
        fflush(Message_stream());
        return -1;
    }
    // A null path is kept away from dlopen, which would otherwise return a handle to the main
    // program.
    void *handle = path ? dlopen(path, RTLD_LAZY) : nullptr;
    if (!handle) {
        const char *why = dlerror();
        fprintf(Message_stream(), "load %s -> %s\n", path ? path : "(null)", why ? why : "no path");
        fflush(Message_stream());
        return -1;
    }
    // trc_analyze reads the method table and walks the stage lists, so the pipeline is stopped
    // before either changes.
    int32_t count = pause_line();
    lib_s *lib = QUARN_ZALLOC(1, lib_s);
    lib->index = libs_loaded++;
    lib->handle = handle;
    // "/opt/lib/libt.so" is kept as "libt.so". The copy belongs to the library record and is
    // released with free on unload.
    const char *base = strrchr(path, '/');
    lib->name = strdup(base ? base + 1 : path);
    for (int m = 0; m < TRC_NUM_METHODS; m++) {
        // Counter records are delivered through the cnt_ functions bound in the next loop, so no
        // export is looked up for this row.
        if (m == TRC_COUNTS) continue;
        void *f = dlsym(handle, ops[m].name);
        if (!f) continue;
        if (!very_very_quiet_mode) fprintf(Message_stream(), "   ... loaded %s\n", ops[m].name);
        lib->methods[m] = f;
        // Added for the first provider only: a record is written once however many libraries read
        // it.
        if (ops[m].per_instruction && ops[m].providers == 0) max_record_bytes += trc_bytes(m);
        ops[m].providers++;
        trc_bound_functions++;
    }
    for (int c = 0; c < TRC_NUM_COUNTERS; c++) {
        void *f = dlsym(handle, cnts[c].name);
        if (!f) continue;
        if (!very_very_quiet_mode) fprintf(Message_stream(), "   ... loaded %s\n", cnts[c].name);
        lib->counters[c] = f;
        cnts[c].providers++;
        trc_bound_functions++;
        bound_counters++;
        // Any bound counter activates TRC_COUNTS; without this flush_counters would discard its
        // tallies.
        ops[TRC_COUNTS].providers++;
    }
    fflush(Message_stream());
    last_smt = -1;
    // Runs before the library joins a stage, so its data value is in place when the first record
    // arrives. That value is the first argument of the library's other functions.
    if (lib->methods[TRC_EVT_LOAD])
        lib->data = reinterpret_cast<trc_load_fn>(lib->methods[TRC_EVT_LOAD])(argument, pointer);
    assign_stage(lib);
    resume_line(count);
    return lib->index;
}

// Returns 1 if the library was found and removed, else 0. The pipeline is stopped and restarted in
// both cases.
int32_t trc_unload_lib(int32_t index)
{
    int32_t count = pause_line();
    int32_t result = 0;
    if (stage_libs) {
        for (int32_t s = 0; s < stages() && !result; s++) {
            for (lib_s **link = &stage_libs[s]; *link; link = &(*link)->next) {
                lib_s *lib = *link;
                if (lib->index != index) continue;
                *link = lib->next;
                last_smt = -1;
                // Must precede dlclose, which can unmap the function's code.
                if (lib->methods[TRC_EVT_UNLOAD])
                    reinterpret_cast<trc_event_fn>(lib->methods[TRC_EVT_UNLOAD])(lib->data);
                dlclose(lib->handle);
                free(lib->name);
                QUARN_FREE(lib->smt_values);
                QUARN_FREE(lib);
                result = 1;
                break;
            }
        }
    }
    resume_line(count);
    return result;
}

// Calls the library directly instead of writing a record, so the command can overtake records
// still waiting in a buffer. A missing library or evt_cmd gives 1; otherwise the library's own
// result is returned.
int32_t trc_lib_cmd(int32_t index, int32_t command, void *pointer)
{
    lib_s *found = nullptr;
    each_lib([&](lib_s *lib) {
        if (!found && lib->index == index) found = lib;
    });
    if (!found) {
        sim_warning(2, "trc cmd: no library: %d", index);
        return 1;
    }
    if (!found->methods[TRC_EVT_CMD]) {
        sim_warning(2, "%s: no %s method", found->name, "evt_cmd");
        return 1;
    }
    return reinterpret_cast<trc_cmd_fn>(found->methods[TRC_EVT_CMD])(found->data, command, pointer);
}

// Sets n stages besides stage 0: 3 gives four stages with the libraries spread over 1 to 3, while
// 0 or less gives one stage holding them all.
void trc_threads(int32_t n)
{
    if (n < 0) n = 0;
    int32_t count = pause_line();
    // The old array and its length are saved before stage_count changes, because stages() answers
    // with the new count from then on.
    lib_s **old = stage_libs;
    int32_t old_stages = stages();
    stage_count = n + 1;
    make_stage_array();
    if (old) {
        // Reassigned in the old stages' order, each list front to back.
        for (int32_t s = 0; s < old_stages; s++) {
            lib_s *lib = old[s];
            while (lib) {
                // Fetched first because assign_stage overwrites the link.
                lib_s *next = lib->next;
                assign_stage(lib);
                lib = next;
            }
        }
        QUARN_FREE(old);
    }
    resume_line(count);
}

// Calls nest: only the first starts the pipeline, later ones just raise the count that trc_set_off
// lowers again.
void trc_set_on(void)
{
    make_tables();
    crack_init(); // the branch bit of instruction records comes from the kind tables
    if (trc_on_count != 0) {
        trc_on_count++;
        return;
    }
    // Called before the pipeline starts, so evt_on reaches a library ahead of the run's records.
    each_lib([](lib_s *lib) {
        if (lib->methods[TRC_EVT_ON]) reinterpret_cast<trc_event_fn>(lib->methods[TRC_EVT_ON])(lib->data);
    });
    trc_line_start(1);
    for (GenericMachine *machine = Quarn_Machine_List; machine; machine = machine->next) {
        turbo_xlate_flush(machine);
        make_ten_m_job(machine);
        each_thread(machine, report_thread_state);
    }
}

// With a depth of 3 this only lowers it to 2; at depth 1 tracing really ends. The final records
// are written while the count is still 1, since at 0 no method is active.
void trc_set_off(void)
{
    make_tables();
    if (trc_on_count != 1) {
        trc_on_count--;
        return;
    }
    for (GenericMachine *machine = Quarn_Machine_List; machine; machine = machine->next) {
        trc_10M(machine_cycle(machine));
        turbo_xlate_flush(machine);
    }
    // Needs the pipeline to supply a buffer, so it comes before trc_line_stop.
    if (bound_counters > 0) flush_counters();
    trc_line_stop();
    each_lib([](lib_s *lib) {
        if (lib->methods[TRC_EVT_OFF]) reinterpret_cast<trc_event_fn>(lib->methods[TRC_EVT_OFF])(lib->data);
    });
}

void trc_finish_at_end(void)
{
    // A repeated call returns at once. Without tables no library was ever loaded, so there is
    // nothing to end either.
    static bool finished = false;
    if (finished || !ops) return;
    finished = true;
    // Translated code may be on the stack: its translations are left alone (the process ends), and
    // only the records of its pass are taken in.
    if (line) {
        if (bound_counters > 0) flush_counters();
        trc_line_stop();
        each_lib([](lib_s *lib) {
            if (lib->methods[TRC_EVT_OFF])
                reinterpret_cast<trc_event_fn>(lib->methods[TRC_EVT_OFF])(lib->data);
        });
    }
    // Each unload removes the library first_lib found, so the loop ends when the lists are empty.
    while (lib_s *lib = first_lib())
        trc_unload_lib(lib->index);
}

int32_t TRC_LOAD_LIB(const char *path, int32_t argument, void *pointer)
{
    return trc_load_lib(path, argument, pointer);
}
int32_t TRC_UNLOAD_LIB(int32_t index)
{
    return trc_unload_lib(index);
}
int32_t TRC_LIB_CMD(int32_t index, int32_t command, void *pointer)
{
    return trc_lib_cmd(index, command, pointer);
}
void TRC_THREADS(int32_t n)
{
    trc_threads(n);
}
void TRC_SET_ON(void)
{
    trc_set_on();
}
void TRC_SET_OFF(void)
{
    trc_set_off();
}

// ---------------------------------------------------------------------------------------------
// Recording.

void trc_smt(ThreadState *thread)
{
    // Writes only on a change: threads 0, 0, 1, 0 give records 0, 1, 0. The number is remembered
    // only while the method is active, so an unrecorded switch is not mistaken for a reported one.
    if (!trc_is_active(TRC_EVT_SMT) || !thread) return;
    int64_t number = thread->device_number;
    if (number == last_smt) return;
    last_smt = number;
    uint64_t args[1] = {(uint64_t)number};
    record(TRC_EVT_SMT, args);
}

void trc_pid(int64_t pid)
{
    uint64_t args[1] = {(uint64_t)pid};
    record(TRC_EVT_PID, args);
}

void TRC_SET_PID(int64_t pid)
{
    trc_pid(pid);
}

void trc_mode_change(uint64_t new_msr, uint64_t return_address, uint64_t new_pc)
{
    // Exactly one of three events describes the new mode: problem state if its bit is set,
    // whatever the hypervisor bit says, then hypervisor, otherwise privileged.
    int method = (new_msr & MSR_PR_BIT)   ? TRC_EVT_PROB
                 : (new_msr & MSR_HV_BIT) ? TRC_EVT_PRIV_HYP
                                          : TRC_EVT_PRIV;
    uint64_t args[3] = {new_msr, return_address, new_pc};
    record(method, args);
}

void trc_lpid(uint32_t lpid)
{
    uint64_t args[1] = {lpid};
    record(TRC_EVT_LPID, args);
}

void trc_tlbie(uint64_t rb)
{
    uint64_t args[1] = {rb};
    record(TRC_TLBIE, args);
}

void trc_ins(uint32_t word, uint64_t ea, prof_entry *entry)
{
    // Counting is independent of the record: a library that binds only cnt_ins still gets its
    // tally when trc_ins is inactive.
    count(TRC_CNT_INS);
    // Bit 32, just above the instruction word, flags a branch: the branch word 0x48000000 is
    // recorded as 0x148000000.
    uint64_t args[3] = {word | (CRACK_IS_BRANCH(word) ? 1ull << 32 : 0), ea,
                        reinterpret_cast<uint64_t>(entry)};
    record(TRC_INS, args);
}

void trc_mem(uint64_t ea, prof_entry *entry)
{
    count(TRC_CNT_MEM);
    uint64_t args[2] = {ea, reinterpret_cast<uint64_t>(entry)};
    record(TRC_MEM, args);
}

void trc_mem_read(uint64_t ea)
{
    count(TRC_CNT_MEM_READ);
    uint64_t args[1] = {ea};
    record(TRC_MEM_READ, args);
}

void trc_mem_write(uint64_t ea, uint64_t kind)
{
    count(TRC_CNT_MEM_WRITE);
    uint64_t args[2] = {ea, kind};
    record(TRC_MEM_WRITE, args);
}

// Records an instruction that ended outside the normal path: one still running, or one that failed
// as FAIL_ILLEGAL or FAIL_INSTRUCTION. Other failures leave no trace.
void trc_ending_instruction(IOPDesc *iop, int running)
{
    if (!iop || !(running || iop->fail == FAIL_ILLEGAL || iop->fail == FAIL_INSTRUCTION)) return;
    trc_smt(iop->thread);
    // A size of -1 means no data access. The memory record is written before that of its
    // instruction, and both carry no profile entry.
    if (iop->data.size != -1) trc_mem(iop->data.ea, nullptr);
    trc_ins(iop->word, iop->fetch.ea, nullptr);
}

__attribute__((weak)) void trc_branch(uint64_t from, uint64_t to, int taken, prof_entry *entry, uint32_t word,
                                      int condition)
{
    // The fourth argument is 2 only for a taken conditional branch; untaken and unconditional ones
    // give 1. The profile entry must stay second, because trc_analyze looks for it in word 2 of
    // the record.
    uint64_t args[5] = {from, reinterpret_cast<uint64_t>(entry), to, (taken && condition) ? 2ull : 1ull,
                        word};
    record(TRC_BRANCH, args);
}

void trc_10M(uint64_t cycle)
{
    uint64_t args[1] = {cycle};
    record(TRC_EVT_10M, args);
}

// ---------------------------------------------------------------------------------------------
// Translated code and the buffer.

trc_s *trc_reserve(uint64_t bytes)
{
    if (!line) return nullptr;
    // The comparison is strict, so a reservation that would fill the buffer to its last byte moves
    // to a fresh one. Callers must ask for less than TRC_BUFFER_BYTES, as a fresh buffer is not
    // tested again.
    if (current && (uint64_t)((char *)current->cursor - (char *)current->start) + bytes < TRC_BUFFER_BYTES)
        return current;
    if (current) line_put(line, 1, current);
    current = static_cast<trc_s *>(line_get(line, 0));
    // Rewound here so that records left from an earlier use are overwritten, not analyzed again.
    if (current) current->cursor = current->start;
    return current;
}

void trc_before(ThreadState *thread, uint32_t budget)
{
    turbo_s &turbo = thread->turbo;
    // Only a traced pass is ever open, and while tracing is on one host thread runs every pass:
    // without one, passes on several host threads leave the shared record alone.
    if (open_pass) commit_open_pass("trc_before");
    // Translated code writes without bounds checks: a pass never gets more instructions than one
    // buffer has room for.
    if (TRC_IS_ON() && max_record_bytes > 0) {
        // With 56 bytes per instruction this is (134217728 - 64) / 56 = 2396744 instructions.
        // Holding back 64 bytes keeps the product below the full size, as the strict test in
        // trc_reserve requires.
        const uint64_t most = (TRC_BUFFER_BYTES - 64) / (uint64_t)max_record_bytes;
        if (turbo.togo > most) turbo.togo = (uint32_t)most;
        if (budget > most) budget = (uint32_t)most;
    }
    // The thread and budget records go in before the reservation, so the cursor given to
    // translated code already lies behind them.
    trc_smt(thread);
    uint64_t args[1] = {budget};
    record(TRC_EVT_TURBO, args);
    if (TRC_IS_ON()) {
        if (trc_s *buffer = trc_reserve((uint64_t)budget * (uint64_t)max_record_bytes)) {
            // Translated code advances this private cursor; current->cursor stays behind until
            // commit_open_pass copies it back.
            turbo.trace_cursor = buffer->cursor;
            open_pass = thread;
        }
    }
    turbo.trace_entry = nullptr;
    // Address 1 stands for no pending instruction; trc_after and trc_analyze both test for it.
    turbo.trace_address = 1;
    turbo.trace_word = 0;
}

void trc_after(ThreadState *thread, uint64_t executed)
{
    turbo_s &turbo = thread->turbo;
    // A pass whose records a later pass already took in commits nothing here.
    if (TRC_IS_ON() && current && turbo.trace_cursor) {
        // Comes before any further record: append writes at current->cursor and would otherwise
        // overwrite what the pass wrote.
        if (open_pass == thread) commit_open_pass("trc_after");
        // After an EXIT_FETCH, an instruction still noted in the turbo state is recorded here. It
        // goes straight to record, so cnt_ins is not raised by this path.
        if (turbo.reason == EXIT_FETCH && turbo.trace_address != 1) {
            uint64_t args[3] = {turbo.trace_word, turbo.trace_address,
                                reinterpret_cast<uint64_t>(turbo.trace_entry)};
            record(TRC_INS, args);
        }
    }
    // Marks the pass as over, which turns the two JIT helper functions into no-ops for this
    // thread.
    turbo.trace_cursor = nullptr;
    uint64_t args[1] = {executed};
    record(TRC_EVT_SIMPLE, args);
}

void TRC_BEFORE(ThreadState *thread, uint32_t budget)
{
    trc_before(thread, budget);
}

void TRC_AFTER(ThreadState *thread, uint64_t executed)
{
    trc_after(thread, executed);
}

void TRC_BEFORE_JIT_HELPER(ThreadState *thread)
{
    // A helper may write records of its own, so those of the pass are taken in first and the
    // helper's follow them in order.
    if (TRC_IS_ON() && current && thread->turbo.trace_cursor && open_pass == thread)
        commit_open_pass("TRC_BEFORE_JIT_HELPER");
}

void TRC_AFTER_JIT_HELPER(ThreadState *thread)
{
    if (!TRC_IS_ON() || !thread->turbo.trace_cursor) return;
    // Reserves room again for the togo instructions. The helper's records may have moved the
    // cursor or changed the buffer, so the pass must continue from a new position.
    if (trc_s *buffer = trc_reserve((uint64_t)thread->turbo.togo * (uint64_t)max_record_bytes)) {
        thread->turbo.trace_cursor = buffer->cursor;
        open_pass = thread;
    }
}

// ---------------------------------------------------------------------------------------------
// Analysis.

void trc_analyze(trc_s *buffer, int32_t stage)
{
    // Each library of the stage walks the whole buffer before the next one starts, then gets
    // evt_flush, even for an empty buffer.
    if (!buffer || !stage_libs || stage < 0 || stage >= stages()) return;
    for (lib_s *lib = stage_libs[stage]; lib; lib = lib->next) {
        uint64_t *w = buffer->start;
        while (w < buffer->cursor) {
            const uint32_t method = (uint32_t)w[0];
            if (method >= (uint32_t)TRC_NUM_METHODS) break; // a damaged buffer ends the walk
            // Records carry no length; the step comes from the method table, so writer and reader
            // must agree on its argument counts.
            const int32_t words = 1 + ops[method].args;
            void *f = method == TRC_COUNTS ? nullptr : lib->methods[method];
            switch (method) {
            case TRC_EVT_SMT:
                if (f) {
                    uint64_t n = w[1];
                    // Grows the per-thread values on demand: thread 5 with 2 entries present grows
                    // the array to 6 and zeroes entries 2 to 5. Numbers from 1048576 up are
                    // ignored, which bounds the allocation.
                    if (n >= lib->smt_count && n < (1u << 20)) {
                        uint32_t grown = (uint32_t)n + 1;
                        lib->smt_values = QUARN_REALLOC(lib->smt_values, grown, uint64_t);
                        for (uint32_t i = lib->smt_count; i < grown; i++)
                            lib->smt_values[i] = 0;
                        lib->smt_count = grown;
                    }
                    // The function receives the thread's previous value and its result replaces
                    // it, so a library can keep one word of state per thread.
                    if (n < lib->smt_count)
                        lib->smt_values[n] =
                            reinterpret_cast<trc_smt_fn>(f)(lib->data, lib->smt_values[n], w);
                }
                break;
            case TRC_COUNTS:
                if (w[1] < (uint64_t)TRC_NUM_COUNTERS && lib->counters[w[1]])
                    reinterpret_cast<trc_counter_fn>(lib->counters[w[1]])(lib->data, w[2]);
                break;
            case TRC_MEM:
            case TRC_BRANCH:
                if (f) reinterpret_cast<trc_slot_fn>(f)(lib->data, w, slot_of(w[2], lib));
                break;
            case TRC_INS:
                // Records whose address is the marker 1 hold no instruction and are skipped. The
                // profile entry is in word 3 here, not word 2 as for memory and branch records.
                if (f && w[2] != 1) reinterpret_cast<trc_slot_fn>(f)(lib->data, w, slot_of(w[3], lib));
                break;
            default:
                if (f) reinterpret_cast<trc_record_fn>(f)(lib->data, w);
                break;
            }
            w += words;
        }
        if (lib->methods[TRC_EVT_FLUSH])
            reinterpret_cast<trc_event_fn>(lib->methods[TRC_EVT_FLUSH])(lib->data);
    }
}

// ---------------------------------------------------------------------------------------------
// Profile printing support and inspection.

int32_t trc_libs_with_prof_print(void)
{
    int32_t n = 0;
    each_lib([&](lib_s *lib) {
        if (lib->methods[TRC_EVT_PRINT_PROF_RECORD]) n++;
    });
    return n;
}

lib_s *trc_lib_with_prof_print_index(int32_t i)
{
    lib_s *found = nullptr;
    each_lib([&](lib_s *lib) {
        // The position counts only libraries that export the print function, so 1 selects the
        // second of those. A negative or too large position gives null.
        if (!found && lib->methods[TRC_EVT_PRINT_PROF_RECORD] && i-- == 0) found = lib;
    });
    return found;
}

int32_t trc_lib_id(lib_s *lib)
{
    return lib ? lib->index : -1;
}

void trc_get_label(lib_s *lib, char *buffer, int32_t size)
{
    if (!lib || !buffer || size <= 0) return;
    if (lib->methods[TRC_EVT_GET_LABEL]) {
        // Preset to an empty string in case the library writes nothing; the last byte is forced to
        // zero afterwards in case it fills the whole buffer.
        buffer[0] = '\0';
        reinterpret_cast<trc_label_fn>(lib->methods[TRC_EVT_GET_LABEL])(lib->data, buffer, size);
        buffer[size - 1] = '\0';
        return;
    }
    // Without a label function the name and index are joined, such as "libt.so_2", cut to the
    // buffer size.
    snprintf(buffer, (size_t)size, "%s_%d", lib->name, lib->index);
}

void trc_lib_prof_print(lib_s *lib, FILE *file, prof_entry *entry, uint64_t pa)
{
    if (!lib || !lib->methods[TRC_EVT_PRINT_PROF_RECORD]) return;
    // The library gets only its own slot of the entry, the same one trc_analyze passes it for
    // records. The entry must not be null.
    reinterpret_cast<trc_prof_print_fn>(lib->methods[TRC_EVT_PRINT_PROF_RECORD])(
        lib->data, file, entry->profile_id, entry->last_address, pa, entry->word, entry->count,
        &entry->slots[lib->index]);
}

lib_s *trc_stage_lib(int32_t stage, int32_t i)
{
    if (!stage_libs || stage < 0 || stage >= stages()) return nullptr;
    lib_s *lib = stage_libs[stage];
    // A position of zero or less gives the front library, one past the end gives null.
    while (lib && i-- > 0)
        lib = lib->next;
    return lib;
}

int32_t trc_stage_count(void)
{
    return stages();
}
