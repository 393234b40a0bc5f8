// The translator's run loop.
#include "translator/turbo_go.h"

#include <algorithm>

#include "exec/thread_job.h"
#include "interrupts/interrupt_delivery.h"
#include "kernel/tsim.h"
#include "isa/hooks/trace_events.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_accessors.h"
#include "processor/regs/reg_triggers.h"
#include "processor/run/idle_wait.h"
#include "processor/run/modes.h"
#include "processor/run/run_control.h"
#include "processor/run/run_gate.h"
#include "processor/run/smt.h"
#include "processor/time/processor_time.h"
#include "processor/time/time_registers.h"
#include "processor/translation/xlate_version.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/stop.h"
#include "translator/crack.h"
#include "translator/current_emat.h"
#include "translator/emat.h"
#include "translator/emat_modes.h"
#include "translator/frame.h"
#include "translator/jit_stubs.h"
#include "translator/poll_loop.h"
#include "translator/run_boundary.h"
#include "translator/standalone_memory.h"
#include "translator/tt_triggers.h"
#include "translator/turbo_reason.h"
#include "translator/turbo_stats.h"
#include "translator/xframe.h"

namespace
{

constexpr int32_t SPR_TBL = 268;
constexpr int32_t SPR_TBU = 269;
constexpr int TRACE_INSTRUCTION_COUNTER = 0;
constexpr int DEBUG_CATEGORY_TRANSLATION_ROUTINES = 25;

// A map's table as translated code walks it: the top table in 64-bit mode, its first entry (the
// biased second-level table of every address below 2^46) in 32-bit mode.
void *map_table(emat_s *map, int wide)
{
    if (!map || !map->top) return nullptr;
    return wide ? static_cast<void *>(map->top) : reinterpret_cast<void *>(map->top[0]);
}

uint64_t ticks_per_cycle(const ThreadState *thread)
{
    const ProcessorState *core = thread->processor;
    return core && core->core_domain && core->core_domain->ticks_per_cycle
               ? core->core_domain->ticks_per_cycle
               : 1;
}

// The PC setter: the unmasked copy, the masked register, written.
void set_pc(ThreadState *thread, uint64_t pc)
{
    tFORCE_PC(thread, pc, 0);
}

// Ends turbo_go: clears turbo.active and returns what was executed.
uint32_t leave(ThreadState *thread)
{
    thread->turbo.active = 0;
    return (uint32_t)thread->turbo.executed;
}

// A return at a pass start: the reason is set and counted.
uint32_t refuse(ThreadState *thread, int32_t reason)
{
    thread->turbo.reason = reason;
    turbo_count_reason(reason);
    return leave(thread);
}

// The byte order of the current instruction record's access: MSR[LE], inverted by MSR[SLE] for an
// access other than a fetch.
int access_little_endian(ThreadState *thread)
{
    IOPDesc *iop = thread->current_iop;
    uint64_t msr = iGET_MSR(iop);
    int le = (msr & MSR_LE) ? 1 : 0;
    if ((msr & MSR_SLE) && iop->fetch.kind != AXD_KIND_FETCH) le ^= 1;
    return le;
}

// Charges D ticks for the pass and lets the event kernel run other jobs meanwhile.
void charge(ThreadState *thread, uint64_t ticks)
{
    uint64_t tpc = ticks_per_cycle(thread);
    thread->turbo.delay_to_cycle = thread->turbo.start_cycle + (ticks + tpc - 1) / tpc;
    Thread_delay_ticks(thread, ticks);
}

// Whether the count went from below the limit to the limit or past it; 0 and all ones are no limit.
bool reached(uint64_t before, uint64_t after, uint64_t limit)
{
    return limit != 0 && limit != ~0ull && before < limit && after >= limit;
}

// Adds a pass's instructions to the thread's and the machine's counts; true when the thread's stop
// count or the machine's instruction limit was reached (it is then used up).
bool add_counts(ThreadState *thread, uint64_t n)
{
    GenericMachine *machine = thread->machine;
    uint64_t thread_before = thread->Instruction_Number;
    uint64_t machine_before = machine->instruction_count;
    thread->Instruction_Number += n;
    machine->instruction_count += n;
    if (reached(thread_before, thread->Instruction_Number, thread->stop_after_instructions)) {
        thread->stop_after_instructions = ~0ull;
        return true;
    }
    if (reached(machine_before, machine->instruction_count, machine->instruction_limit)) {
        machine->instruction_limit = ~0ull;
        return true;
    }
    return false;
}

// Adds the pass's instructions to the counts and stops at their limits.
void count_instructions(ThreadState *thread, uint64_t n)
{
    if (add_counts(thread, n)) Stop_The_Simulation(STOP_INSTRUCTION_COUNT);
    if (__atomic_load_n(&stop_simulation, __ATOMIC_RELAXED) != 0) Thread_delay_ticks(thread, 0);
}

// Counts the kind (and the SPR number of mfspr and mtspr, the row of a word of no kind) of an
// "unknown" exit.
void count_unknown(ThreadState *thread)
{
    const turbo_s &turbo = thread->turbo;
    if (turbo.unknown_kind < 0 || turbo.unknown_kind > (int32_t)KIND_LAST) return;
    turbo_stats.counts.unknown_kinds[turbo.unknown_kind]++;
    if (turbo.unknown_kind == (int32_t)KIND_UNKNOWN)
        turbo_count_unknown_word(thread, GET_CURRENT_EMAT(thread, thread->MSR.value, 1), turbo.pc);
    uint32_t spr = (uint32_t)turbo.unknown_detail;
    if (spr >= (uint32_t)TURBO_SPR_NUMBERS) return;
    if (turbo.unknown_kind == (int32_t)KIND_MFSPR) turbo_stats.counts.mfspr[spr]++;
    if (turbo.unknown_kind == (int32_t)KIND_MTSPR) turbo_stats.counts.mtspr[spr]++;
}

// mftb completion: the mftb is redone at its own address while its time is charged, then the time
// base goes into its target. False when the PC moved meanwhile.
bool complete_mftb(ThreadState *thread, uint64_t ticks)
{
    turbo_s &turbo = thread->turbo;
    if (thread->chunk_mode) Thread_sync_time(thread, "mftb");
    set_pc(thread, turbo.pc - 4);
    uint64_t held = thread->PC.value;
    charge(thread, ticks);
    bool moved = thread->PC.value != held;
    if (moved) {
        SIM_PRINT("MFTB: during turbo delay... the pc changed\n");
    } else {
        set_pc(thread, turbo.pc);
        uint64_t value = 0;
        if (turbo.mftb_spr == SPR_TBL)
            value = ThreadState__GetTB(thread);
        else if (turbo.mftb_spr == SPR_TBU)
            value = ThreadState__GetTBU(thread);
        else
            sim_panic("unknown tbr %d\n", turbo.mftb_spr);
        Reg64 &target = thread->GPR[turbo.mftb_rt & 31];
        target.value = value;
        target.written = 1;
    }
    uint32_t mode = thread->machine->mode;
    if (chunk_instruction_limit > 0 && (mode == MODE_TURBO || mode == MODE_SIMPLE || mode == MODE_NAMELESS))
        thread->emat_fill_request = EMAT_FILL_NONE;
    return !moved;
}

// Idle delay: up to `most` of the instructions left are charged as idle time while the PC rests on
// the instruction before turbo.pc. False when the PC moved meanwhile.
bool idle_delay(ThreadState *thread, uint64_t ticks, uint64_t most)
{
    turbo_s &turbo = thread->turbo;
    uint32_t m = (uint32_t)std::min<uint64_t>(turbo.togo, most);
    turbo.executed += m;
    ticks += (uint64_t)m * ticks_per_cycle(thread);
    turbo.togo -= m;
    set_pc(thread, turbo.pc - 4);
    uint64_t held = thread->PC.value;
    charge(thread, ticks);
    if (thread->PC.value != held) {
        SIM_PRINT("DELAY_1000 LOW_LOW: during turbo delay... the pc changed\n");
        return false;
    }
    set_pc(thread, turbo.pc);
    return true;
}

// Whether the thread's stop count or the machine's instruction limit is reached by `pass` more
// instructions.
bool step_ends_within(const ThreadState *thread, uint64_t pass)
{
    auto within = [pass](uint64_t count, uint64_t limit) {
        return limit != 0 && limit != ~0ull && limit > count && limit - count <= pass;
    };
    const GenericMachine *machine = thread->machine;
    return within(thread->Instruction_Number, thread->stop_after_instructions) ||
           (machine && within(machine->instruction_count, machine->instruction_limit));
}

// Where a pass enters its translation.
struct PassEntry {
    xframe *x = nullptr;
    emat_s *data_map = nullptr;
    emat_s *fetch_map = nullptr;
    uint64_t pc = 0;
};

// A pass's start: the refusals in their order (a transaction in the machine, a budget below a
// block, a changed byte order, dirty FPRs, standalone translations under relocation, no maps, no
// translation of the page), each the reason it returns; PASS_ENTERS with the entry filled in.
constexpr int32_t PASS_ENTERS = -1;
int32_t start_pass(ThreadState *thread, uint32_t pass_budget, PassEntry *entry)
{
    turbo_s &turbo = thread->turbo;
    GenericMachine *machine = thread->machine;
    if (machine->threads_in_transaction > 0) return EXIT_TRANSACTIONAL_MEMORY;
    if (pass_budget < machine->turbo_minimum) return EXIT_AMOUNT_TOO_SMALL;
    turbo.start_cycle = TD_get_current_cycles(thread->processor->core_domain);
    const uint64_t msr = thread->MSR.value;
    // The pass runs in the byte order the MSR gives now. Each page's translation keeps the order it
    // was made in, checked below and by every fetch from another page, so a thread whose order
    // changed (a further processor that firmware started big-endian and the kernel turned
    // little-endian) runs translated code in its new order instead of being interpreted for good.
    turbo.big_endian = (msr & MSR_LE) ? TURBO_LITTLE_ENDIAN : TURBO_BIG_ENDIAN;
    if (thread->FPR_INVALID_MAP.value != ~0ull) return EXIT_DIRTY_FPRS;
    if (turbo_standalone_relocated(thread->mcm, msr)) return EXIT_MODE;

    entry->data_map = GET_CURRENT_EMAT(thread, msr, 0);
    entry->fetch_map = GET_CURRENT_EMAT(thread, msr, 1);
    thread->emat_fill_request = EMAT_FILL_NONE;
    if (!entry->data_map || !entry->fetch_map) {
        sim_warning(2, "null emat for msr = 0x%llx", (unsigned long long)msr);
        turbo.no_emat_exits++;
        return EXIT_NO_EMAT;
    }

    turbo_update_simple_store_flag(thread);
    entry->pc = Thread_Fetch_PC(thread);
    entry->x = emat_xframe(entry->fetch_map, emat_fetch_key(thread, entry->pc), (msr & MSR_SF) ? 1 : 0);
    const xframe *x = entry->x;
    if (!x || !x->frame || (x->frame->little_endian != 0) != (access_little_endian(thread) != 0)) {
        turbo.fetch_exits++;
        thread->emat_fill_request = EMAT_FILL_FETCH;
        // Tasks of the parallel mode leave here on several host threads at once.
        __atomic_add_fetch(&current_xlate_version, 1, __ATOMIC_RELAXED);
        return EXIT_FETCH;
    }
    return PASS_ENTERS;
}

// What translated code finds in the thread at its entry: the budget, the time base, the
// translation routines and masks, CR and XER split, the fault hook, the spin rounds.
void prepare_entry(ThreadState *thread, const PassEntry &entry, uint32_t pass_budget)
{
    turbo_s &turbo = thread->turbo;
    turbo.pending_fprf_register = -1;
    turbo.pending_fpcc_field = -1;
    turbo.togo = pass_budget;
    if (thread->machine->turbo_mftb) turbo.tb_at_entry[0] = turbo.tb_at_entry[1] = ThreadState__GetTB(thread);
    turbo.unknown_kind = -1;
    turbo.pc = entry.pc;
    turbo_update_xlate(thread);
    jit_before(thread, entry.x);
    TRC_BEFORE(thread, pass_budget);
    INSTR_DEBUG_BEFORE(thread);
    old_sig11_handler = tsim_set_handler(turbo_handler);
    turbo.current_pc = ~0ull;
    turbo.spin_rounds = turbo_spin_rounds(thread);
    turbo.active = 1;
    turbo.dec_at_entry = (int32_t)ThreadState__GetDEC(thread);
}

// Runs the pass; the instructions it left of its budget.
uint32_t enter_pass(ThreadState *thread, const PassEntry &entry)
{
    turbo_running_thread = thread;
    const uint32_t left = xframe_entry(entry.x, thread, entry.pc, thread->turbo.togo, entry.data_map,
                                       EMAT_GET_BIAS(), entry.fetch_map);
    tsim_set_handler(old_sig11_handler);
    turbo_running_thread = nullptr;
    return left;
}

// How a pass ended: its exit, the instructions left, whether the rest idles away, and what of a poll
// loop ran out under a step.
struct PassEnd {
    int32_t reason = 0;
    uint32_t left = 0;
    bool idle = false;
    uint64_t ran_out = 0;
    bool poll = false; // a poll loop's wait (a spin loop's, poll length 0, ends the pass with what it ran)
    uint64_t halt = 0; // ticks of a priority lowered in the pass, waited after the pass is counted
};

// The halt and the branch to itself count as executed and idle away the rest of the budget. Under
// a step the branch to itself and a poll loop that would go round unchanged run out instead, as the
// interpreter runs them: the rest of the budget is their instructions (whole rounds of the loop and
// a part of one), so that the step ends where it ends there; the instruction that ends the step is
// left to the interpreter, which stops the run in its cycle.
PassEnd idle_forms(ThreadState *thread, uint32_t left)
{
    turbo_s &turbo = thread->turbo;
    PassEnd end;
    end.reason = turbo.reason;
    end.poll = end.reason == EXIT_WAIT_ON_MEMORY && turbo.poll_length != 0;
    const bool step = turbo_step_in_force(thread);
    if (!thread->chunk_mode) {
        if (end.reason == EXIT_BOGUS && turbo.support_code == TURBO_SUPPORT_HALT) {
            turbo.pc += 4;
            if (left) left--;
            end.idle = true;
        } else if (end.reason == EXIT_BRANCH_SELF) {
            if (left) left--;
            if (step)
                left = step_ends_within(thread, turbo.togo) ? std::min<uint32_t>(left, 1) : 0;
            else
                end.idle = true;
        } else if (end.poll && step && left <= turbo.togo) {
            const uint32_t keep = step_ends_within(thread, turbo.togo) ? std::min<uint32_t>(left, 1) : 0;
            end.ran_out = left - keep;
            left = keep;
        }
    }
    end.left = left;
    return end;
}

// The pass's accounting: CR and XER merged, the exit's own records, the executed count (held in
// turbo.not_reported until its time is charged), the idle rest, the FPSCR result class and the
// priority (its halt kept in end->halt). The pass's ticks.
uint64_t account_pass(ThreadState *thread, PassEnd *end, uint64_t delay)
{
    turbo_s &turbo = thread->turbo;
    uint32_t left = jit_after(thread, end->left);
    if (end->reason == EXIT_XFLUSH) EMAT_XFLUSH(thread->mcm, turbo.xflush_address);
    if (end->reason == EXIT_UNKNOWN) count_unknown(thread);

    uint64_t n;
    if (left > turbo.togo) {
        // More left than given: nothing of the pass is counted, and the budget stays whole.
        sim_error("togo = %d, not_reported = %d", (int)left, (int)turbo.togo);
        left = turbo.togo;
        n = 0;
    } else {
        n = turbo.togo - left;
    }
    turbo_count_reason(end->reason);
    turbo.not_reported = n;
    turbo.executed += n;
    TRC_AFTER(thread, n);
    INSTR_DEBUG_AFTER(thread);
    turbo.instructions += n;
    turbo.togo = left;
    end->left = left;
    uint64_t ticks = turbo_calc_delay(thread, n, delay);

    if (end->idle && left != 0) {
        ticks += (uint64_t)left * ticks_per_cycle(thread);
        turbo.executed += left;
        turbo.togo = 0;
    }

    turbo_update_FPSCR(thread, 0, 0, 0);
    turbo_update_smt_priority(thread);
    end->halt = turbo_take_halt_ticks(thread);
    thread->wake_me_up_if_my_priority_changes = 1;
    return ticks;
}

// The exit's action, which sets the PC and charges the pass's ticks (and any idle time it adds);
// false when the PC moved while they were charged.
bool reason_action(ThreadState *thread, const PassEnd &end, uint64_t ticks)
{
    turbo_s &turbo = thread->turbo;
    const bool waits = end.reason == EXIT_WAIT_ON_MEMORY ? end.poll && turbo_memory_wait_idles(thread)
                                                         : turbo_exit_waits(thread, end.reason);
    if (!waits) turbo_wait_ended(thread);
    switch (end.reason) {
    case EXIT_MFTB:
        return complete_mftb(thread, ticks);
    case EXIT_PRIORITY_LOW_LOW:
        return idle_delay(thread, ticks, TURBO_IDLE_CHUNK);
    case EXIT_LARX:
        // The load-and-reserve itself is left undone for the interpreter: an idle time that took
        // the whole budget (a step of a few instructions) left it undone at every call, and the
        // thread never moved on.
        return idle_delay(thread, ticks,
                          std::min<uint64_t>(TURBO_IDLE_CHUNK, turbo.togo ? turbo.togo - 1 : 0));
    case EXIT_DELAY_1000:
        return idle_delay(thread, ticks, thread->machine->turbo_noop_delay);
    case EXIT_WAIT_ON_MEMORY:
        // A poll loop that would go round unchanged idles, or under a step the loop ran out.
        set_pc(thread, turbo_poll_ran_out_pc(thread, turbo.pc, end.ran_out));
        if (end.poll && turbo_memory_wait_idles(thread)) {
            const uint64_t idle = turbo_wait_idle_cycles(thread, turbo.not_reported, ticks, turbo.togo);
            ticks += idle * ticks_per_cycle(thread);
            turbo.executed += idle;
            turbo.togo -= (uint32_t)idle;
        }
        charge(thread, ticks);
        return true;
    default:
        set_pc(thread, turbo.pc);
        charge(thread, ticks);
        return true;
    }
}

// After a pass whose PC stayed and whose thread may run on: true when another pass follows with the
// rest of the budget (an mftb, a priority idle or a no-op delay with budget left and the delay
// factor unchanged); otherwise the fill request for the slow path that the exit asks for. An
// exit whose PC moved asks for none.
bool next_pass_follows(ThreadState *thread, int32_t reason, bool pc_kept, uint64_t delay)
{
    turbo_s &turbo = thread->turbo;
    int32_t fill = EMAT_FILL_NONE;
    if (pc_kept && Check_Can_Run(thread, 0)) {
        if ((reason == EXIT_MFTB || reason == EXIT_PRIORITY_LOW_LOW || reason == EXIT_DELAY_1000) &&
            turbo.togo != 0 && thread->smt_delay_factor == delay)
            return true;
        switch (reason) {
        case EXIT_FETCH:
            fill = EMAT_FILL_FETCH;
            current_xlate_version++;
            break;
        case EXIT_DCBZ:
        case EXIT_WRITE:
            fill = EMAT_FILL_WRITE;
            break;
        case EXIT_READ:
            fill = EMAT_FILL_READ;
            break;
        default:
            break;
        }
    }
    thread->emat_fill_request = fill;
    return false;
}

} // namespace

uint32_t turbo_work_epoch = 0;

bool turbo_step_in_force(const ThreadState *thread)
{
    auto limit = [](uint64_t value) { return value != 0 && value != ~0ull; };
    const GenericMachine *machine = thread->machine;
    return limit(thread->stop_after_instructions) || (machine && limit(machine->instruction_limit));
}

bool turbo_memory_wait_idles(const ThreadState *thread)
{
    return !thread->chunk_mode && !turbo_step_in_force(thread);
}

uint64_t turbo_poll_ran_out_pc(const ThreadState *thread, uint64_t first, uint64_t ran_out)
{
    const uint32_t length = thread->turbo.poll_length;
    const uint32_t skipped = length < 32 ? thread->turbo.poll_skipped & ((1u << length) - 1) : 0;
    const uint32_t round = length - (uint32_t)__builtin_popcount(skipped);
    if (round == 0) return first;
    // The words a round runs, in order: the loop's but those it goes over.
    uint64_t k = ran_out % round;
    for (uint32_t i = 0; i < length; i++)
        if (!(skipped >> i & 1) && k-- == 0) return first + 4 * i;
    return first;
}

bool turbo_others_run(const ThreadState *thread)
{
    GenericMachine *machine = thread->machine;
    if (!machine || machine->total_threads < 2) return false;
    for (uint32_t i = 0; i < machine->total_threads; i++) {
        const ThreadState *other = GenericMachine__Thread(machine, (int32_t)i);
        if (other && other != thread && other->x_threadState == CPU_RUNNING && Thread_Can_Run(other))
            return true;
    }
    return false;
}

int32_t turbo_spin_rounds(const ThreadState *thread)
{
    return turbo_others_run(thread) ? SPIN_ROUNDS : SPIN_ROUNDS_ALONE;
}

uint64_t turbo_poll_wait_floor(ThreadState *thread, uint64_t pass_instructions)
{
    turbo_s &turbo = thread->turbo;
    const uint32_t last = turbo.wait_floor;
    const bool begins = last == 0 || pass_instructions > turbo.poll_length;
    // A thread that worked before this wait moves the work count on: the others' waits may be over.
    if (begins) __atomic_add_fetch(&turbo_work_epoch, 1, __ATOMIC_RELAXED);
    const uint32_t epoch = __atomic_load_n(&turbo_work_epoch, __ATOMIC_RELAXED);
    // The wait grows only while no hand-over goes on: a thread that began to work or to wait since
    // the last poll (in PTURBO perhaps in a task this one's ran before) may find its wait over at
    // its next look, and a floor grown meanwhile would idle past that, the more the longer the queue
    // of waiters before it (each late waiter making the next wait longer still); a thread a quantum
    // ahead in PTURBO made every other floor grow, and each hand-over of a ticket lock then waited
    // for a next holder idling a grown floor. Behind a thread that works on, the floor grows: the
    // wait ends within about twice its time and at most a budget late, where a look every 16 cycles
    // made each look of a PTURBO waiter a task of its own.
    const bool goes_on = !begins && epoch == turbo.wait_epoch;
    const uint32_t floor = goes_on ? last : POLL_WAIT_FLOOR;
    turbo.wait_floor = floor < (1u << 30) ? floor * 2 : floor;
    turbo.wait_epoch = epoch;
    return floor;
}

void turbo_wait_ended(ThreadState *thread)
{
    if (thread->turbo.wait_floor == 0) return;
    thread->turbo.wait_floor = 0;
    __atomic_add_fetch(&turbo_work_epoch, 1, __ATOMIC_RELAXED);
}

bool turbo_exit_waits(const ThreadState *thread, int32_t reason)
{
    switch (reason) {
    case EXIT_BRANCH_SELF:
    case EXIT_PRIORITY_CHANGE:
    case EXIT_PRIORITY_LOW_LOW:
    case EXIT_DELAY_1000:
        return true;
    case EXIT_BOGUS:
        return thread->turbo.support_code == TURBO_SUPPORT_HALT;
    default:
        return false;
    }
}

uint64_t turbo_wait_idle_cycles(ThreadState *thread, uint64_t pass_instructions, uint64_t pass_ticks,
                                uint64_t rest)
{
    if (rest == 0 || !turbo_others_run(thread)) return rest;
    const uint64_t next = ticks_until_next_event();
    if (next == ~0ull) return rest;
    const uint64_t tpc = ticks_per_cycle(thread);
    const uint64_t idle = next > pass_ticks ? (next - pass_ticks + tpc - 1) / tpc : 0;
    return std::min(std::max(idle, turbo_poll_wait_floor(thread, pass_instructions)), rest);
}

uint64_t turbo_calc_delay(ThreadState *thread, uint64_t n, uint64_t delay)
{
    uint64_t cycles = delay > 0 ? n * (delay + 1) : n;
    return cycles * ticks_per_cycle(thread);
}

void turbo_update_xlate(ThreadState *thread)
{
    turbo_s &turbo = thread->turbo;
    GenericMachine *machine = thread->machine;
    const uint64_t msr = thread->MSR.value;
    const int fetch_mode = EMAT_XLATE_MODE(thread, 1);
    const int data_mode = EMAT_XLATE_MODE(thread, 0);
    const int debug = debug_state[DEBUG_CATEGORY_TRANSLATION_ROUTINES] > 0 && machine->turbo_debug ? 8 : 0;
    const int wide = (msr & MSR_SF) ? 16 : 0;
    int triggers = 0;
    if (tt_has_memtriggers(thread->mcm)) {
        triggers = 32;
        tt_handle_memtriggers(thread->mcm);
    }
    turbo.imix_table = SelectImixTable(thread, msr);
    const int data = data_mode + debug + wide + triggers;
    const uint64_t *writers = turbo.in_pturbo       ? jit_pturbo_writers
                              : turbo.simple_stores ? jit_simple_writers
                                                    : jit_complex_writers;
    turbo.writer = reinterpret_cast<void *>(writers[data]);
    // Standalone translations address guest memory directly from the host address of physical 0.
    uint8_t *base = turbo_standalone_memory(thread->mcm) ? turbo_standalone_base(thread->mcm) : nullptr;
    // Parallel mode reads through routines without the translation cache: other host threads may
    // change the maps while this one runs.
    const uint64_t *readers = turbo.in_pturbo ? jit_pturbo_readers : jit_readers;
    turbo.reader = base ? static_cast<void *>(base) : reinterpret_cast<void *>(readers[data]);
    turbo.fetcher = reinterpret_cast<void *>(jit_fetchers[fetch_mode + debug + wide]);
    emat_s *fetch_map = GET_CURRENT_EMAT(thread, msr, 1);
    emat_s *data_map = GET_CURRENT_EMAT(thread, msr, 0);
    turbo.fetch_emat = map_table(fetch_map, wide);
    turbo.data_emat = map_table(data_map, wide);
    EMAT_COMPUTE_MASKS(thread, fetch_mode, &turbo.fetch_mask, &turbo.fetch_base);
    EMAT_COMPUTE_MASKS(thread, data_mode, &turbo.data_mask, &turbo.data_base);
    const uint64_t generation = __atomic_load_n(&emat_generation, __ATOMIC_RELAXED);
    // Translated code probes the caches in line, ahead of the thread's routines: a change of
    // routine (to the complex writer, to parallel mode's) empties them too.
    const int32_t routines = data | (turbo.in_pturbo ? XCACHE_PTURBO_ROUTINES : 0) |
                             (turbo.simple_stores ? XCACHE_SIMPLE_WRITER : 0);
    // Entries of the maps the thread left are kept (emat_xcache_switch): a return to problem state
    // or to another address space finds its pages while the generation has not moved.
    const uint64_t amr = thread->current_iop ? iGET_AMR(thread->current_iop) : 0;
    if (turbo.xcache_generation != generation || turbo.xcache_index != routines ||
        turbo.xcache_table != turbo.data_emat || turbo.xcache_mask != turbo.data_mask ||
        turbo.xcache_base != turbo.data_base || turbo.xcache_amr != amr)
        emat_xcache_switch(thread,
                           {generation, routines, turbo.data_emat, turbo.data_mask, turbo.data_base, amr},
                           !turbo.in_pturbo);
    if (!turbo.in_pturbo) turbo_update_smt_priority(thread);
}

uint32_t turbo_go(ThreadState *thread, uint32_t budget)
{
    turbo_s &turbo = thread->turbo;
    turbo.calls++;
    turbo.executed = 0;
    thread->emat_fill_request = EMAT_FILL_NONE;
    turbo.togo = budget;
    const uint64_t delay = thread->smt_delay_factor;

    if (CheckInterrupts(thread->current_iop, 0)) {
        turbo.reason = EXIT_INTERRUPT;
        thread->emat_fill_request = EMAT_FILL_NONE;
        turbo_count_reason(EXIT_INTERRUPT);
        return 0;
    }
    // A task of the parallel mode takes its thread's priority when it is made (pturbo_go): its
    // passes after an instruction it interpreted keep what earlier ones requested, which the
    // harvest applies.
    if (!turbo.in_pturbo) turbo.smt_priority = thread->x_smt_priority;
    turbo.priority_before = -1;
    turbo.low_priority_count = TURBO_LOW_PRIORITY_COUNT;

    uint32_t pass_budget = budget;
    for (;;) {
        PassEntry entry;
        const int32_t refusal = start_pass(thread, pass_budget, &entry);
        if (refusal != PASS_ENTERS) return refuse(thread, refusal);
        prepare_entry(thread, entry, pass_budget);
        const uint32_t left = enter_pass(thread, entry);
        // In parallel mode a pass comes back only for an instruction its task interprets; the task's
        // body accounts for the pass.
        if (turbo.in_pturbo) return leave(thread);
        xframe_free_retired();

        PassEnd end = idle_forms(thread, left);
        const uint64_t ticks = account_pass(thread, &end, delay);
        bool pc_kept = reason_action(thread, end, ticks);
        thread->wake_me_up_if_my_priority_changes = 0;
        // A run that stopped while the pass's time was charged has counted it (turbo_run_stopped).
        const uint64_t n = turbo.not_reported;
        turbo.not_reported = 0;
        if (n > 0) count_instructions(thread, n);
        // The halt of a lowered priority follows the pass's instructions, counted by now: held in
        // the pass's time, their count came after the halt, while other threads ran on and counted
        // theirs, and a step that another thread's share was to end ran past its count.
        if (end.halt != 0) {
            const uint64_t held = thread->PC.value;
            // A halt at the idle priority is an idle wait, which an interrupt for the thread ends.
            const bool idle = thread->x_smt_priority == SMT_PRIORITY_IDLE && !thread->chunk_mode;
            const uint64_t now = thread->machine->tsim ? thread->machine->tsim->now : 0;
            if (idle) Thread_idle_begin(thread, now, now + end.halt);
            Thread_delay_ticks(thread, end.halt);
            if (idle) Thread_idle_end(thread);
            if (thread->PC.value != held) pc_kept = false;
        }

        if (next_pass_follows(thread, end.reason, pc_kept, delay)) {
            pass_budget = turbo.togo;
            continue;
        }
        if (cnt_is_active(TRACE_INSTRUCTION_COUNTER)) trc_uncount_unfinished(end.reason);
        return leave(thread);
    }
}

void turbo_run_stopped(GenericMachine *machine)
{
    if (!machine) return;
    for (uint32_t i = 0; i < machine->total_threads; i++) {
        ThreadState *thread = GenericMachine__Thread(machine, (int32_t)i);
        if (!thread || thread->turbo.not_reported == 0) continue;
        const uint64_t n = thread->turbo.not_reported;
        thread->turbo.not_reported = 0;
        // The run has stopped already: a count reached now needs no stop of its own.
        add_counts(thread, n);
        const uint64_t start = thread->turbo.start_cycle * ticks_per_cycle(thread);
        thread->counted_until_tick = std::max(thread->counted_until_tick,
                                              start + turbo_calc_delay(thread, n, thread->smt_delay_factor));
    }
}

uint64_t turbo_get_delta_instructions(ThreadState *thread, uint64_t from, uint64_t to)
{
    const turbo_s &turbo = thread->turbo;
    if (!turbo.active) return 0;
    const uint64_t start = turbo.start_cycle, end = turbo.delay_to_cycle;
    if (end <= from || start >= to || from == to || end == start) return 0;
    if (from > to) {
        sim_error("turbo_get_delta_instructions: to_cycle %ld less than from_cycle %ld.", (long)to,
                  (long)from);
        return 0;
    }
    if (end < start) {
        sim_error("T->turbo.delay_to_cycle: %ld less than T->turbo.start_cycle: %ld.", (long)end,
                  (long)start);
        return 0;
    }
    float share = (float)(std::min(to, end) - std::max(from, start)) / (float)(end - start);
    return (uint64_t)(share * (float)turbo.not_reported);
}

void turbo_show_stats(void) {}
