// Serving a task of the parallel mode on any host thread: its budget up to the dispatch's run-to
// tick, the run of its coroutine (turbo_go on the task's stack), what the task comes back with, and
// finishing it.
#include <x86intrin.h>

#include <array>

#include "decode/instr_info.h"
#include "exec/hooks/engines.h"
#include "exec/step_share.h"
#include "exec/thread_job.h"
#include "isa/hooks/trace_events.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/reservations.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"
#include "processor/run/smt.h"
#include "processor/time/time_registers.h"
#include "processor/translation/xlate_version.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/stop.h"
#include "runtime/triggers.h"
#include "translator/crack.h"
#include "translator/current_emat.h"
#include "translator/emat.h"
#include "translator/emat_modes.h"
#include "translator/frame.h"
#include "translator/imix.h"
#include "translator/jit_stubs.h"
#include "translator/ptask.h"
#include "translator/pturbo_data.h"
#include "translator/pturbo_engine.h"
#include "translator/pturbo_stats.h"
#include "translator/run_boundary.h"
#include "translator/tt_triggers.h"
#include "translator/turbo_go.h"
#include "translator/turbo_reason.h"
#include "translator/turbo_stats.h"
#include "translator/xframe.h"

namespace
{

uint64_t tpc(void)
{
    return pturbo_data.ticks_per_cycle ? pturbo_data.ticks_per_cycle : 1;
}

bool has_limit(uint64_t limit)
{
    return limit != 0 && limit != ~0ull;
}

// Counts what an "unknown" exit at pc left to the interpreter.
void count_unknown(ThreadState *thread, uint64_t pc)
{
    const turbo_s &turbo = thread->turbo;
    const int32_t kind = turbo.unknown_kind;
    if (kind < 0 || kind > (int32_t)KIND_LAST) return;
    turbo_counts_s &counts = turbo_stats.counts;
    turbo_count_one(&counts.unknown_kinds[kind]);
    const uint32_t detail = (uint32_t)turbo.unknown_detail;
    if (kind == (int32_t)KIND_UNKNOWN)
        turbo_count_unknown_word(thread, GET_CURRENT_EMAT(thread, thread->MSR.value, 1), pc);
    if (kind == (int32_t)KIND_SUPPORT) {
        const uint32_t code = (uint32_t)turbo.unknown_code;
        if (code < (uint32_t)TURBO_SUPPORT_CODES) turbo_count_one(&counts.support_codes[code]);
    } else if (detail < (uint32_t)TURBO_SPR_NUMBERS) {
        if (kind == (int32_t)KIND_MFSPR) turbo_count_one(&counts.mfspr[detail]);
        if (kind == (int32_t)KIND_MTSPR) turbo_count_one(&counts.mtspr[detail]);
    }
}

// What a finished run leaves in the thread: its PC, the FPSCR result class, the "unknown" counts.
void pturbo_finished_parallel(ThreadState *thread)
{
    turbo_s &turbo = thread->turbo;
    tFORCE_PC(thread, turbo.pc, 0);
    turbo_update_FPSCR(thread, 0, 0, 0);
    if (turbo.reason == EXIT_UNKNOWN) count_unknown(thread, turbo.pc);
}

// The thread's run-to tick after a service that ended on a used-up budget or a wait for time.
void set_run_to(ThreadState *thread, uint64_t tick)
{
    thread->turbo.pturbo_run_to = tick;
    check_tick_is_on_cycle(tick);
}

// The instructions of the task (from its start) that a step lets it run: an instruction limit of
// the machine ends the step with the instruction that reaches it, which is left to the chunk loop
// (*keep 1), so that the step stops in that instruction's cycle (a task's
// instructions are counted at its harvest, before its thread's time has moved on); with several
// threads running the thread runs its share of the machine's step (Step_Share_Now), and the last
// instruction of a share that falls into the step's last cycle is left to the chunk loop too. All
// ones without a step.
uint64_t step_allowance(ThreadState *thread, uint32_t *keep)
{
    GenericMachine *machine = thread->machine;
    *keep = 0;
    uint64_t most = ~0ull;
    // The instructions before the one that reaches a count, and the one left to the chunk loop.
    auto before = [&](uint64_t allowed, uint32_t left) {
        if (allowed < most) {
            most = allowed;
            *keep = left;
        }
    };
    const uint64_t count = thread->Instruction_Number;
    // A thread's own stop count is not the machine's step: the task runs up to it.
    if (has_limit(thread->stop_after_instructions))
        before(thread->stop_after_instructions > count ? thread->stop_after_instructions - count : 0, 0);
    if (machine && has_limit(machine->instruction_limit)) {
        bool last = false;
        const uint64_t share = Step_Share_Now(thread, &last);
        if (share != ~0ull)
            before(last ? share - 1 : share, last ? 1 : 0);
        else if (machine->instruction_limit > machine->instruction_count)
            before(machine->instruction_limit - machine->instruction_count - 1, 1);
        else
            before(0, 0);
    }
    // The counts above do not hold the task's own instructions yet.
    return most;
}

// The budget of a service up to the task's run-to tick; *limited when a stop count or a limit of
// the machine cut it, *keep the instructions after it that a step leaves to the chunk loop
// (step_allowance) when the step cut it.
uint64_t service_budget(ptask_s *task, bool *limited, uint32_t *keep)
{
    ThreadState *thread = task->thread;
    GenericMachine *machine = thread->machine;
    *limited = false;
    *keep = 0;
    uint64_t w =
        task->run_to_tick > task->start_tick ? (task->run_to_tick - task->start_tick + tpc() - 1) / tpc() : 0;
    uint32_t left = 0;
    const uint64_t step = step_allowance(thread, &left);
    if (step != ~0ull && w >= step) {
        w = step;
        *limited = true;
        *keep = left;
    }
    const uint64_t x = thread->smt_delay_factor;
    if (x > 0) w *= x + 1;
    if (machine && machine->cycle_limit != 0 && machine->cycle_limit < task->start_cycle + w) {
        w = machine->cycle_limit > task->start_cycle ? machine->cycle_limit - task->start_cycle : 0;
        *limited = true;
        *keep = 0;
    }
    if (x > 0) w = (w + x) / (x + 1);
    task->smt_delay_factor = x;
    const uint64_t done = (uint64_t)thread->turbo.pturbo_done;
    return w > done ? w - done : 0;
}

// The translation caches of a task about to run. A task of a dispatch that the simulating thread
// serves alone keeps and fills them: no other host thread runs guest code then, so every change of
// the maps while it runs is its own (and empties them, emat_mapping_changed), and changes between
// its services (another task's among them) raise the map generation. In a shared dispatch they stay
// empty, as another host thread may change the maps at any time. Stores fill theirs only while no
// other thread holds a reservation, which the store would have to revoke; while this task runs
// alone no other thread can take one.
void prepare_xcache(ThreadState *thread)
{
    turbo_s &turbo = thread->turbo;
    const bool solo = __atomic_load_n(&pturbo_solo, __ATOMIC_RELAXED) != 0;
    const bool writes = solo && turbo_stores_revoke_nothing(thread);
    const uint64_t generation = __atomic_load_n(&emat_generation, __ATOMIC_RELAXED);
    if (!writes || turbo.xcache_generation != generation) {
        emat_xcache_flush(thread);
        turbo.xcache_generation = generation;
    }
    turbo.pturbo_fill_read = solo ? 1 : 0;
    turbo.pturbo_fill_write = writes ? 1 : 0;
}

// The thread's recent run length, from which a dispatch judges whether sharing its tasks between
// host threads pays: a run that used up its budget would have gone on, so the estimate is at least
// that long; a run that ended in an exit moves it a quarter of the way.
void note_run_length(turbo_s &turbo, uint32_t done, bool budget_used_up)
{
    const uint32_t before = turbo.pturbo_run_length;
    if (budget_used_up)
        turbo.pturbo_run_length = done > before ? done : before;
    else
        turbo.pturbo_run_length = (uint32_t)(((uint64_t)before * 3 + done) / 4);
}

// What a pass leaves on the host thread that ran it: the reader count that other host threads wait
// on (pturbo_wait_for_readers), the writer count and the page lock. A reservation outlives the pass:
// while it is valid the writer count stays raised, so that the other host threads' stores take the
// path that revokes it.
void end_pass(ThreadState *thread)
{
    turbo_s &turbo = thread->turbo;
    __atomic_store_n(&reservations_reader_count, 0, __ATOMIC_RELEASE);
    MemoryClient *client = thread->memory_client;
    if (turbo.pturbo_writer && !(client && __atomic_load_n(&client->reservation_valid, __ATOMIC_ACQUIRE)))
        decr_writer_count(thread);
    if (turbo.pturbo_page_lock) pturbo_release_reservation_lock(thread);
}

// Takes in a pass that came back with turbo.pturbo_togo of its budget left: the task's and the
// thread's counts, the run length.
void account_pass(ptask_s *task, bool budget_used_up)
{
    turbo_s &turbo = task->thread->turbo;
    uint32_t togo = jit_after(task->thread, turbo.pturbo_togo);
    if (togo > turbo.pturbo_budget) {
        sim_error("togo = %d, not_reported = %d", (int)togo, (int)turbo.pturbo_budget);
        togo = turbo.pturbo_budget;
    }
    turbo.pturbo_togo = togo;
    const uint32_t done = turbo.pturbo_budget - togo;
    task->instructions += done;
    turbo.pturbo_done += done;
    note_run_length(turbo, done, budget_used_up);
}

constexpr int DEBUG_CATEGORY_INSTRUCTIONS = 12, DEBUG_CATEGORY_INSTRUCTIONS_ALSO = 14;

// Rows a task hands to the interpreter itself before it goes on with its budget: floating point and
// vector (the forms translated code leaves, vaddubm among them) and load-and-reserve and
// store-conditional (which standalone translations leave); none that branches, changes the MSR or
// address translation, moves SPRs (the time base, the instruction counters), touches caches or
// transactions or calls the simulator.
constexpr uint64_t TASK_HANDED_CLASSES = II_FP | II_VMX | II_VSX | II_RESERVE;
constexpr uint64_t TASK_KEPT_CLASSES = II_BRANCH | II_CACHE | II_SYSTEM | II_SPECIAL | II_SPR | II_BARRIER |
                                       II_MMU | II_MULTIPLE | II_STRING | II_DCBZ | II_CACHE_INHIBITED |
                                       II_ICSWX | II_RFEBB | II_MSR_CHANGE | II_TM | II_PBT | II_BHRB |
                                       II_MTSPR | II_MFSPR | II_TABORT;

// The exits that leave their instruction undone for the interpreter, the PC at it.
bool undone_exit(int32_t reason)
{
    return reason == EXIT_UNKNOWN || reason == EXIT_FP || reason == EXIT_INVALID || reason == EXIT_ALIGN;
}

// The instruction word at pc as the translation of its page was made from it, while host memory
// still reads so, and where host memory holds it; false when the page has no such translation for
// the thread's fetch map.
bool translated_word(ThreadState *thread, uint64_t pc, uint32_t *word, const uint32_t **host)
{
    const uint64_t msr = thread->MSR.value;
    emat_s *fetch_map = GET_CURRENT_EMAT(thread, msr, 1);
    if (!fetch_map) return false;
    xframe *x = emat_xframe(fetch_map, emat_fetch_key(thread, pc), (msr & MSR_SF) ? 1 : 0);
    if (!x || !x->frame || (x->frame->little_endian != 0) != ((msr & MSR_LE) != 0)) return false;
    const uint64_t offset = pc & (XFRAME_SLOTS * 4 - 1);
    if (!xframe_words_unchanged(x, offset, 4)) return false;
    *word = get_ins(x, x->frame->host + offset);
    *host = reinterpret_cast<const uint32_t *>(x->frame->host + offset);
    return true;
}

// The instructions classified lately for tasks on the simulating thread, one an entry chosen by
// address bits: its thread, address, MSR, the translation version and map generation it was found
// under, where host memory holds it and its bytes there. While all of them still hold (the bytes
// read afresh) the answer stands without another walk of the fetch map and decode. The entries
// last one service (cleared at its start): no machine and no guest memory goes away meanwhile.
struct handed_memo_s {
    const ThreadState *thread = nullptr;
    uint64_t pc = 0, msr = 0, xlate_version = 0, generation = 0;
    const uint32_t *host = nullptr;
    uint32_t bytes = 0;
    bool handed = false;
};
constexpr int HANDED_MEMO_ENTRIES = 32;
std::array<handed_memo_s, HANDED_MEMO_ENTRIES> handed_memo;

// Whether the instruction at pc is of a row a task interprets itself.
bool handed_row(ThreadState *thread, uint64_t pc)
{
    handed_memo_s &m = handed_memo[(pc >> 2) % HANDED_MEMO_ENTRIES];
    const uint64_t msr = thread->MSR.value;
    const uint64_t version = current_xlate_version;
    const uint64_t generation = __atomic_load_n(&emat_generation, __ATOMIC_RELAXED);
    if (m.thread == thread && m.pc == pc && m.msr == msr && m.xlate_version == version &&
        m.generation == generation && m.host && *m.host == m.bytes)
        return m.handed;
    uint32_t word = 0;
    const uint32_t *host = nullptr;
    if (!translated_word(thread, pc, &word, &host)) return false;
    const InstrInfo *row = Thread_Decoded_Row(thread, word);
    const bool handed = row && row->semantic && (row->class_flags & TASK_HANDED_CLASSES) &&
                        !(row->class_flags & TASK_KEPT_CLASSES);
    m = {thread, pc, msr, version, generation, host, *host, handed};
    return handed;
}

// Interprets the instruction a pass left undone, as the chunk loop would after the task, and tells
// whether the task goes on with the rest of its budget: the instruction ran, moved the PC on to the
// next one and left the MSR, the translations and the simulation's run as they were. Its one cycle
// is charged with the task's instructions (the interpreter's count of it is taken back, the task's
// accounting counts it). False when it did not run (the task then finishes as before) or when it
// ran but the task must end there (its PC then that of the next instruction).
bool interpret_here(ptask_s *task)
{
    ThreadState *thread = task->thread;
    turbo_s &turbo = thread->turbo;
    GenericMachine *machine = thread->machine;
    tFORCE_PC(thread, turbo.pc, 0);
    turbo_update_FPSCR(thread, 0, 0, 0);
    const uint64_t msr = thread->MSR.value;
    const uint64_t version = current_xlate_version;
    uint64_t cycles = 0;
    if (Interpret_Handed_Over(thread, &cycles) != 1) return false;
    thread->Instruction_Number--;
    machine->instruction_count--;
    turbo.pturbo_done++;
    turbo.pturbo_togo--;
    task->instructions++;
    pturbo_stats.interpreted++;
    const uint64_t sequential = ((msr & MSR_SF) ? turbo.pc + 4 : ((turbo.pc + 4) & 0xFFFFFFFFull)) &
                                Register_Entry_Mask(thread->PC.rfe);
    turbo.pc = Thread_Fetch_PC(thread);
    return turbo.pc == sequential && thread->MSR.value == msr && current_xlate_version == version &&
           !thread->ha_flush_pending && !thread->interrupt_queue.head &&
           thread->emat_fill_request == EMAT_FILL_NONE &&
           __atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST) == 0;
}

} // namespace

// The task interprets the instruction a pass left undone itself only on the simulating thread
// while no other host thread runs guest code, with no stop request, limit, trigger, trace, profile,
// instruction mix or debugging in force (what the chunk loop checks between the engine and the
// interpreter, and what could call for a stop of every task, is then idle), and for a row of the
// handed classes.
bool pturbo_interprets_here(ThreadState *thread)
{
    const pturbo_data_s &d = pturbo_data;
    turbo_s &turbo = thread->turbo;
    if (pturbo_thread_id != 0 || !__atomic_load_n(&pturbo_solo, __ATOMIC_RELAXED)) return false;
    if (d.stop_requests || d.stop_all || !undone_exit(turbo.reason) || turbo.pturbo_togo < 2) return false;
    GenericMachine *machine = thread->machine;
    if (has_limit(thread->stop_after_instructions) || (machine && has_limit(machine->instruction_limit)))
        return false;
    if (__atomic_load_n(&stop_simulation, __ATOMIC_RELAXED) != 0 || thread->ha_flush_pending) return false;
    const uint64_t msr = thread->MSR.value;
    if (msr & (MSR_SE | MSR_BE | MSR_TS)) return false;
    if ((thread->CIABR.value & 3) != 0 || thread->IRPT_CTL.value != 0) return false;
    const TriggerTable *triggers = machine ? machine->trigger_table : nullptr;
    if (triggers && (triggers->pc_count != 0 || triggers->realpc_count != 0 || triggers->memory_enabled != 0))
        return false;
    if (Reg_Triggers_Ever_Added || tt_has_memtriggers(thread->mcm)) return false;
    if (prof_is_on() || imix_is_on() || TRC_IS_ON()) return false;
    if (debug_state[DEBUG_CATEGORY_INSTRUCTIONS] > 0 || debug_state[DEBUG_CATEGORY_INSTRUCTIONS_ALSO] > 0)
        return false;
    return handed_row(thread, turbo.pc);
}

void do_pturbo_go_internal(ptask_s *task)
{
    ThreadState *thread = task->thread;
    turbo_s &turbo = thread->turbo;
    for (;;) {
        turbo.pturbo_interpret = 0;
        const uint32_t result = turbo_go(thread, turbo.pturbo_budget);
        if (!turbo.pturbo_interpret) {
            if (result != 0) sim_error("do_pturbo_go_internal: turbo_go returned %d.", (int)result);
            return;
        }
        // The pass left an instruction for the task to interpret (pturbo_interprets_here): what the
        // service does with a pass that comes back, the instruction, then a new pass for the rest
        // of the budget. The pass's exit is counted as the harvest counts a task's last one.
        turbo.pturbo_interpret = 0;
        end_pass(thread);
        account_pass(task, false);
        task->interpreted = 1;
        const int32_t reason = turbo.reason;
        const uint64_t pc = turbo.pc; // the word interpreted, before the PC moves past it
        const bool goes_on = interpret_here(task);
        turbo.pturbo_budget = turbo.pturbo_togo;
        if (!goes_on) return;
        turbo_count_reason(reason);
        if (reason == EXIT_UNKNOWN) count_unknown(thread, pc);
        prepare_xcache(thread);
    }
}

void ptask_finish(ptask_s *task)
{
    ptask_queue_add_tail_safe(&pturbo_data.finished_list[pturbo_thread_id], task);
    ThreadState *thread = task->thread;
    // The task's coroutine is given up where it stands (inside the exit stub's call-out).
    thread->turbo.in_callout = 0;
    thread->turbo.active = 0;
    if (thread->turbo.pturbo_done != -1) pturbo_finished_parallel(thread);
}

namespace
{

// An mftb the interpreter runs instead (what its read does beside reading: register triggers, an
// assist thread's stop): the task ends there as at any instruction left to it.
bool mftb_interpreted(ThreadState *thread)
{
    return Reg_Triggers_Ever_Added || We_are_Assist_Thread(thread);
}

// The time base for a task's mftb at once, without waiting on the time-sync queue, when the task is
// the only one: no other thread then runs before the run-to tick, which no event of the kernel
// precedes, so nothing can write the time base before the thread's time reaches the mftb, and the
// value is the one the thread would read there.
bool supply_time_base_now(ptask_s *task, uint64_t uncounted = 0)
{
    const pturbo_data_s &d = pturbo_data;
    ThreadState *thread = task->thread;
    if (d.active_count != 1 || d.stop_requests || d.stop_all) return false;
    const uint64_t done = (uint64_t)thread->turbo.pturbo_done + uncounted;
    const uint64_t at = task->start_tick + turbo_calc_delay(thread, done, thread->smt_delay_factor);
    if (at > task->run_to_tick) return false;
    thread->turbo.tb_at_entry[1] = ThreadState__GetTBAtTick(thread, at);
    pturbo_stats.tb_supplied++;
    return true;
}

// One service of a task; true when it is to be served again at once.
bool serve_once(ptask_s *task)
{
    pturbo_data_s &d = pturbo_data;
    ThreadState *thread = task->thread;
    turbo_s &turbo = thread->turbo;
    if (d.stop_requests || d.stop_all) {
        if (task->stop || d.stop_all) {
            turbo.reason = EXIT_PTURBO_UNSAFE;
            ptask_finish(task);
        } else {
            ptask_queue_add_tail_safe(&d.pending_list[pturbo_thread_id], task);
        }
        task->service_end = __rdtsc();
        return false;
    }

    task->run_to_tick = run_to_tick;
    bool limited = false;
    uint32_t keep = 0;
    const uint64_t budget = service_budget(task, &limited, &keep);
    if ((budget == 0 && limited) || budget >= 0xFFFFFFFFull) {
        turbo.pturbo_budget = 0xFFFFFFFFu;
        turbo.pturbo_togo = budget == 0 ? keep : 0;
        turbo.reason = EXIT_LIMIT;
        ptask_finish(task);
        task->service_end = __rdtsc();
        return false;
    }
    const bool below_block = budget < translation_block(thread->machine);
    if (below_block && (limited || (budget > 0 && turbo_step_in_force(thread)))) {
        // A stop count or limit closer than a translation's block, which tests its budget once a
        // block and would run past it: the task ends and the engine interprets the rest. So does
        // a task under a step whose budget another job cuts below a block: waiting on the pending
        // list, it would leave its thread behind in time where the chunk loop takes over.
        turbo.pturbo_budget = (uint32_t)budget;
        turbo.pturbo_togo = (uint32_t)budget + keep;
        turbo.reason = EXIT_LIMIT;
        ptask_finish(task);
        task->service_end = __rdtsc();
        return false;
    }
    turbo.pturbo_budget = (uint32_t)budget;
    if (task->run_to_tick > task->max_run_to_tick) task->max_run_to_tick = task->run_to_tick;
    if (below_block) {
        // Another job due sooner than a block away: the task waits on the pending list for a
        // later dispatch, its allowance growing as time moves on, instead of leaving the cycles
        // to the interpreter one chunk at a time. Its thread counts as having reached the run-to
        // tick, so that the controller lets the kernel run that job.
        ptask_queue_add_tail_safe(&d.pending_list[pturbo_thread_id], task);
        if (budget > 0) set_run_to(thread, task->run_to_tick);
        task->service_end = __rdtsc();
        return false;
    }

    // Run the task's coroutine on this host thread.
    turbo.pturbo_reader_count = &reservations_reader_count;
    MemoryMap *memory = thread->mcm && thread->mcm->mbus ? thread->mcm->mbus->memory_map : nullptr;
    turbo.pturbo_writer_count = memory ? &memory->pturbo_writer_count : nullptr;
    current_ptask = task;
    pturbo_executing_T = thread;
    task->interpreted = 0;
    prepare_xcache(thread);
    turbo_running_thread = thread;
    const tsim_fault_hook_fn previous = tsim_set_handler(turbo_handler);
    old_sig11_handler = previous;
    task->handler = reinterpret_cast<void *>(turbo_handler);
    // A pass that stopped inside a call-out between services gets fresh trace room, and what a pass
    // wrote is taken in before another task's pass reserves room of its own.
    TRC_AFTER_JIT_HELPER(thread);
    const int code = ptask_resume(task);
    TRC_BEFORE_JIT_HELPER(thread);
    task->handler = reinterpret_cast<void *>(tsim_set_handler(previous));
    turbo_running_thread = nullptr;
    end_pass(thread);

    if (code == -1 && task->interpreted) {
        // A pass after an instruction the body interpreted was refused at its start (its page not
        // yet translated, an interrupt due, ...), or the instruction ended the task: the task ends
        // with what it did, its PC at the next instruction.
        turbo.pturbo_togo = turbo.pturbo_budget;
        ptask_finish(task);
    } else if (code == -1) {
        turbo.pturbo_done = -1;
        turbo.pturbo_togo = turbo.pturbo_budget;
        task->instructions = 0;
        ptask_finish(task);
    } else {
        account_pass(task, code == 2);
        if (code == 2 && limited && thread->machine && has_limit(thread->machine->instruction_limit)) {
            // A budget a step cut is used up: the task ends where it stands, its thread's time moves
            // on to there, and the chunk loop goes on from its count (the rest of the share, the
            // instruction that ends the step, or a wait for the other threads' shares).
            turbo.pturbo_togo += keep;
            ptask_finish(task);
        } else if (code == 2) {
            ptask_queue_add_tail_safe(&d.pending_list[pturbo_thread_id], task);
            set_run_to(thread, task->run_to_tick);
        } else if (code == 3 && turbo.reason == EXIT_MFTB && mftb_interpreted(thread)) {
            turbo.reason = EXIT_UNKNOWN;
            turbo.unknown_kind = (int32_t)KIND_MFTB;
            turbo.unknown_detail = 0;
            ptask_finish(task);
        } else if (code == 3 && turbo.reason == EXIT_MFTB && supply_time_base_now(task)) {
            // Served again at once: the mftb runs again and takes the value.
            task->service_end = __rdtsc();
            current_ptask = nullptr;
            pturbo_executing_T = nullptr;
            return true;
        } else if (code == 3) {
            if (turbo.reason == EXIT_MFTB) {
                set_run_to(thread,
                           task->start_tick + turbo_calc_delay(thread, (uint64_t)turbo.pturbo_done, 0));
            } else if (turbo.reason == EXIT_DELAY_1000) {
                const uint32_t moved = turbo.pturbo_togo < 1000 ? turbo.pturbo_togo : 1000;
                turbo.pturbo_togo -= moved;
                turbo.pturbo_done += moved;
                task->instructions += moved;
                set_run_to(thread,
                           task->start_tick + turbo_calc_delay(thread, (uint64_t)turbo.pturbo_done, 0));
            }
            task->key = turbo.pturbo_run_to;
            task->key_copy = task->key;
            ptask_queue_add_priority_unsafe(&d.time_sync_queue, task);
        } else {
            ptask_finish(task);
        }
    }
    task->service_end = __rdtsc();
    current_ptask = nullptr;
    pturbo_executing_T = nullptr;
    return false;
}

} // namespace

bool pturbo_time_base_here(ptask_s *task)
{
    ThreadState *thread = task->thread;
    turbo_s &turbo = thread->turbo;
    // What the service would do otherwise: trace room, a step's budget, a rest of the budget below
    // a block (which a pass could run past).
    if (TRC_IS_ON() || turbo_step_in_force(thread) || mftb_interpreted(thread)) return false;
    if (turbo.pturbo_togo > turbo.pturbo_budget || turbo.pturbo_togo < translation_block(thread->machine))
        return false;
    const uint32_t done = turbo.pturbo_budget - turbo.pturbo_togo;
    if (!supply_time_base_now(task, done)) return false;
    task->instructions += done;
    turbo.pturbo_done += done;
    note_run_length(turbo, done, false);
    turbo.pturbo_budget = turbo.pturbo_togo;
    return true;
}

void service_ptask(ptask_s *task)
{
    ThreadState *thread = task->thread;
    task->service_start = __rdtsc();
    task->service_end = 0;
    task->instructions = 0;
    if (thread->x_threadState != CPU_RUNNING)
        SIM_PRINT(
            "service_ptask: ******************************  ThreadState for %s not \"running\" but %d\n",
            thread->name ? thread->name : "?", (int)thread->x_threadState);
    if (pturbo_thread_id == 0) handed_memo.fill({});
    while (serve_once(task)) {
    }
}
