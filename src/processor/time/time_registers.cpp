// The lazy time base, PURR/SPURR sharing, the TFMR write and the freeze of the time base.
#include "processor/time/time_registers.h"

#include "kernel/tsim.h"
#include "processor/config/processor_options.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/smt.h"
#include "processor/spr/spr_services.h"
#include "processor/time/time_domain.h"
#include "runtime/message.h"

namespace
{

// Bit positions count from the least significant bit. RAW_SET_TFMR acts on bits 45, 46, 47 and 39
// only when a write turns them from 0 to 1.
constexpr uint64_t TFMR_TB_SYNC = 1ull << 45;
constexpr uint64_t TFMR_BIT_46 = 1ull << 46;
constexpr uint64_t TFMR_BIT_47 = 1ull << 47;
constexpr uint64_t TFMR_BIT_39 = 1ull << 39;
constexpr uint64_t TFMR_STATUS_FIELD = 0xFull << 40; // bits 43..40
constexpr uint64_t TFMR_STATUS_COPY = 0xFull << 24;  // bits 27..24
constexpr uint64_t TFMR_STATUS_SET = 0x600800;       // bits 22, 21, 11
constexpr uint64_t TFMR_LOW_BITS = (1ull << 39) - 1; // bits 38..0

// The tick-to-cycle conversion takes the machine and time-base domain from view 0 when there is
// one, so the views of one processor count cycles on the same clock.
ProcessorState *tb_master(ProcessorState *core)
{
    return core->partition_views[0] ? core->partition_views[0] : core;
}

// The cycle of the master's time-base domain at a tick (0 at tick 0), rounded up.
uint64_t tb_cycle_at(ProcessorState *core, uint64_t tick)
{
    // A missing domain or a zero ticks_per_cycle counts as one tick per cycle, which also keeps
    // the division below from dividing by zero.
    ProcessorState *master = tb_master(core);
    if (tick == 0) return 0;
    uint64_t per_cycle =
        master->timebase_domain && master->timebase_domain->ticks_per_cycle ? master->timebase_domain->ticks_per_cycle : 1;
    // With 4 ticks per cycle, tick 8 is cycle 2 and tick 9 is already cycle 3.
    return tick / per_cycle + (tick % per_cycle != 0);
}

// The current cycle of the master's time-base domain; the error and 0 without a kernel.
uint64_t tb_cycle_now(ProcessorState *core)
{
    GenericMachine *machine = tb_master(core)->machine;
    if (!machine || !machine->tsim) {
        sim_error("tsim in machine is NULL!!!!");
        return 0;
    }
    return tb_cycle_at(core, machine->tsim->now);
}

// Adds only the cycles since the last update, so a value written by software keeps counting from
// where it was set: value 100 at cycle 10 becomes 105 at cycle 15. Callers pass an absolute cycle,
// not a difference.
void advance_tb(ProcessorState *core, uint64_t cycle)
{
    core->tb_value += cycle - core->tb_last_cycle;
    core->tb_last_cycle = cycle;
}

ProcessorState *tb_processor(ThreadState *thread)
{
    return thread->shared_processor ? thread->shared_processor : thread->processor;
}

// The mask replaces the one from the preceding partial write; the two are not merged.
void mark_partial_write(ProcessorState *core, uint64_t mask)
{
    core->TB.bits_written.valid = 1;
    core->TB.bits_written.mask = mask;
}

void add_share(ThreadState *thread, uint64_t share)
{
    thread->PURR.value += share;
    thread->SPURR.value += share;
}

// Instruction-proportional sharing (RWMR mode 0).
void share_by_instructions(ThreadState *thread, ProcessorState *core, ProcessorState *partition)
{
    // The total counts instructions since the last accounting point. When it is 0 nothing is
    // credited, yet Adjust_PURR_Values still starts a new interval, so those cycles go to no
    // thread.
    uint64_t total = 0;
    for (uint32_t i = 0; i < core->num_threads; i++)
        total += core->threads[i].Instruction_Number - core->threads[i].instructions_at_last_purr;
    if (total == 0) return;
    uint64_t d = ThreadState__GetTB(thread) - partition->tb_at_last_purr;
    if (d == 0) return;
    // Stopping once total reaches 0 avoids a division by zero; the threads left over ran no
    // instructions and are due nothing.
    for (uint32_t i = 0; i < core->num_threads && total != 0; i++) {
        ThreadState *t = &core->threads[i];
        uint64_t n = t->Instruction_Number - t->instructions_at_last_purr;
        // Each share is rounded against what is still undistributed, so the shares add up to
        // exactly d. For d = 10 and three threads with one instruction each, the shares are 3, 4
        // and 3.
        uint64_t share = (d * n + total / 2) / total;
        add_share(t, share);
        total -= n;
        d -= share;
    }
}

// The RWMR weight of the idle part for the SMT mode and the enabled threads (0: no idle part).
uint64_t idle_weight(uint64_t rwmr, uint32_t smt_mode, int enabled, const bool *is_enabled)
{
    // Each weight is a five-bit number of 32nds, 0 to 31, so the idle part stays below the whole
    // interval.
    auto field = [rwmr](int low) { return (rwmr >> low) & 0x1F; };
    if (smt_mode == SMT_MODE_1 || (smt_mode == SMT_MODE_2 && enabled == 1)) return field(59);
    if (smt_mode == SMT_MODE_2 && enabled == 2) return field(39);
    if (smt_mode == SMT_MODE_4) {
        if (enabled == 1) return field(49);
        if (enabled == 2) {
            // Threads 0 and 2, or 1 and 3, take the weight at bit 19; another pair, such as 0 and
            // 1, takes the one at bit 29.
            bool even_pair = is_enabled[0] && is_enabled[2];
            bool odd_pair = is_enabled[1] && is_enabled[3];
            return even_pair || odd_pair ? field(19) : field(29);
        }
        if (enabled == 3) return field(9);
    }
    return 0;
}

// Weighted sharing (RWMR modes 1..3): an idle part for the disabled threads, the rest for the
// enabled ones.
void share_by_weights(ThreadState *thread, ProcessorState *core, ProcessorState *partition, uint64_t rwmr)
{
    int64_t d = (int64_t)(ThreadState__GetTB(thread) - partition->tb_at_last_purr);
    uint32_t k = core->smt_mode == SMT_MODE_2 ? 2 : core->smt_mode == SMT_MODE_4 ? 4 : core->smt_mode == SMT_MODE_8 ? 8 : 1;
    // The cap keeps the loops within the thread array when the mode names more threads than the
    // core has.
    if (k > core->num_threads) k = core->num_threads;
    bool is_enabled[8] = {};
    int enabled = 0, disabled = 0;
    for (uint32_t i = 0; i < k; i++) {
        is_enabled[i] = core->threads[i].x_smt_enable == 1;
        if (is_enabled[i])
            enabled++;
        else
            disabled++;
    }
    uint64_t mode = rwmr & 3;
    int64_t m;
    // With no thread enabled the whole interval is idle, and in mode 1 none of it is. Otherwise
    // the weight decides: d = 320 with weight 8 gives m = 80 and leaves 240 for the enabled
    // threads.
    if (enabled == 0)
        m = (int64_t)((uint64_t)d * 32 / 32);
    else if (mode == 1)
        m = 0;
    else
        m = (int64_t)((idle_weight(rwmr, core->smt_mode, enabled, is_enabled) * (uint64_t)d) / 32);
    int64_t run = d - m;
    if (run < 0) sim_error("run_cycles is negative!!  %ld", (long)run);
    if (enabled == 0) enabled = 1;
    if (disabled == 0) disabled = 1;
    // With bit 2 of RWMR set, the lowest-numbered enabled thread gets the whole run part and the
    // other enabled threads get 0.
    bool first_takes_all = (rwmr & 4) != 0;
    bool first_served = false;
    for (uint32_t i = 0; i < k; i++) {
        int64_t share;
        if (is_enabled[i]) {
            if (first_takes_all) {
                share = first_served ? 0 : run;
                first_served = true;
            } else {
                // Dividing what remains by the threads still to be served loses no cycle to
                // rounding: run = 7 over two threads gives 4, then 3.
                share = (run + enabled / 2) / enabled;
                run -= share;
                enabled--;
            }
        } else {
            share = (m + disabled / 2) / disabled;
            m -= share;
            disabled--;
        }
        add_share(&core->threads[i], (uint64_t)share);
    }
}

// Empty processor slots are skipped, but the index passed to f is still the slot number.
template <typename F> void for_each_processor(GenericMachine *machine, F f)
{
    int32_t count = GenericMachine__ProcessorCount(machine);
    for (int32_t i = 0; i < count; i++)
        if (ProcessorState *core = GenericMachine__Processor(machine, i)) f(i, core);
}

// Sets every processor's time base (and its partition views') to the largest one found.
void synchronise_time_bases(GenericMachine *machine)
{
    bool any = false;
    uint64_t largest = 0;
    // The search has to finish before anything is written, because the largest value may sit in
    // the last processor visited.
    for_each_processor(machine, [&](int32_t index, ProcessorState *core) {
        uint64_t tb = ProcessorState__GetTB(core);
        if (!any || tb > largest) largest = tb;
        any = true;
        if (index == 0) return;
        for (int32_t v = 1; v < core->partition_count; v++)
            if (ProcessorState *view = core->partition_views[v]) {
                uint64_t view_tb = ProcessorState__GetTB(view);
                if (view_tb > largest) largest = view_tb;
            }
    });
    if (!any) return;
    for_each_processor(machine, [&](int32_t, ProcessorState *core) {
        ProcessorState__SetTB(core, largest);
        for (int32_t v = 1; v < core->partition_count; v++)
            if (core->partition_views[v]) ProcessorState__SetTB(core->partition_views[v], largest);
    });
}

} // namespace

void ProcessorState__UpdateTB(ProcessorState *core)
{
    // A frozen time base keeps both its value and its last cycle, so reads return the held value.
    if (core->options[PO_FREEZE_TIME_BASE_AND_DEC] || core->tb_frozen) return;
    // The cycle is read once and used for the core and its views, so they are brought up to the
    // same moment.
    uint64_t cycle = tb_cycle_now(core);
    advance_tb(core, cycle);
    for (int32_t v = 1; v < core->partition_count && v < PARTITION_VIEW_COUNT; v++)
        if (core->partition_views[v]) advance_tb(core->partition_views[v], cycle);
}

// The time base is not stepped as the simulation runs; reading it brings the stored value up to
// date first, so even a read changes the core's state.
uint64_t ProcessorState__GetTB(ProcessorState *core)
{
    ProcessorState__UpdateTB(core);
    return core->tb_value;
}

uint32_t ProcessorState__GetTBU(ProcessorState *core)
{
    return (uint32_t)(ProcessorState__GetTB(core) >> 32);
}

uint32_t ProcessorState__GetTBL(ProcessorState *core)
{
    return (uint32_t)ProcessorState__GetTB(core);
}

uint64_t ThreadState__GetTB(ThreadState *thread)
{
    return ProcessorState__GetTB(tb_processor(thread));
}

// Works out the value at another tick without storing anything. The unsigned arithmetic also
// serves ticks before the last update: with value 1000 at cycle 50, cycle 53 gives 1003 and cycle
// 48 gives 998.
uint64_t ThreadState__GetTBAtTick(ThreadState *thread, uint64_t tick)
{
    ProcessorState *core = tb_processor(thread);
    if (core->options[PO_FREEZE_TIME_BASE_AND_DEC] || core->tb_frozen) return core->tb_value;
    return core->tb_value + (tb_cycle_at(core, tick) - core->tb_last_cycle);
}

uint32_t ThreadState__GetTBU(ThreadState *thread)
{
    return ProcessorState__GetTBU(tb_processor(thread));
}

void ProcessorState__SetTB(ProcessorState *core, uint64_t value)
{
    ProcessorState__UpdateTB(core);
    // PURR and SPURR must be settled against the old time base before it is replaced, or the jump
    // to the new value would be credited as elapsed time.
    for (uint32_t i = 0; core->threads && i < core->num_threads; i++) Adjust_PURR_Values(&core->threads[i]);
    core->tb_value = value;
    // UpdateTB leaves the last cycle alone while frozen, so it is set here to date the new value
    // from now.
    core->tb_last_cycle = tb_cycle_now(core);
    // Moves the accounting point to the new value, so the next settlement measures only from here.
    Update_PURR_state(core);
}

void ThreadState__SetTB(ThreadState *thread, uint64_t value)
{
    ProcessorState__SetTB(tb_processor(thread), value);
}

void RAW_SET_TB(ProcessorState *core, uint64_t value)
{
    ProcessorState__SetTB(core, value);
}

// The low half is brought up to date before it is merged, so the write replaces only the upper 32
// bits.
void RAW_SET_TBU(ProcessorState *core, uint32_t value)
{
    uint64_t low = ProcessorState__GetTB(core) & 0xFFFFFFFFull;
    ProcessorState__SetTB(core, ((uint64_t)value << 32) | low);
    mark_partial_write(core, 0xFFFFFFFF00000000ull);
}

void RAW_SET_TBL(ProcessorState *core, uint32_t value)
{
    uint64_t high = ProcessorState__GetTB(core) & 0xFFFFFFFF00000000ull;
    ProcessorState__SetTB(core, high | value);
    mark_partial_write(core, 0x00000000FFFFFFFFull);
}

void ProcessorState__SetTBU(ProcessorState *core, uint32_t value)
{
    RAW_SET_TBU(core, value);
}

void ProcessorState__SetTBL(ProcessorState *core, uint32_t value)
{
    RAW_SET_TBL(core, value);
}

void ThreadState__SetTBU(ThreadState *thread, uint32_t value)
{
    RAW_SET_TBU(tb_processor(thread), value);
}

void ThreadState__SetTBL(ThreadState *thread, uint32_t value)
{
    RAW_SET_TBL(tb_processor(thread), value);
}

// Replaces the upper 40 bits and ignores the low 24 bits of value: a time base of 0x1234567
// written with 0xAB000000 becomes 0xAB234567.
void ProcessorState__SetTB40(ProcessorState *core, uint64_t value)
{
    uint64_t low = ProcessorState__GetTB(core) & 0xFFFFFFull;
    ProcessorState__SetTB(core, (value & ~0xFFFFFFull) + low);
    mark_partial_write(core, 0xFFFFFFFFFF000000ull);
}

void ThreadState__SetTB40(ThreadState *thread, uint64_t value)
{
    ProcessorState *core = tb_processor(thread);
    uint64_t low = ProcessorState__GetTB(core) & 0xFFFFFFull;
    ProcessorState__SetTB40(core, (value & ~0xFFFFFFull) | low);
}

void Update_PURR_state(ProcessorState *core)
{
    if (!core) return;
    // With a partition_count of 0 the threads' instruction marks stay as they are and only the
    // time-base mark moves.
    for (uint32_t i = 0; core->partition_count != 0 && core->threads && i < core->num_threads; i++)
        core->threads[i].instructions_at_last_purr = core->threads[i].Instruction_Number;
    core->tb_at_last_purr = ProcessorState__GetTB(core);
}

// Settles every thread that shares the interval, not just the one passed in, because the
// accounting point is common to them. Thread counts, SMT mode and RWMR come from the thread's own
// processor, the elapsed time from the one that holds its time base.
void Adjust_PURR_Values(ThreadState *thread)
{
    ProcessorState *core = thread->processor;
    if (!core || !core->threads) return;
    ProcessorState *partition = tb_processor(thread);
    uint64_t rwmr = core->RWMR.value;
    if ((rwmr & 3) == 0)
        share_by_instructions(thread, core, partition);
    else
        share_by_weights(thread, core, partition, rwmr);
    Update_PURR_state(partition);
}

uint64_t RAW_GET_PURR(ThreadState *thread)
{
    Adjust_PURR_Values(thread);
    return thread->PURR.value;
}

uint64_t RAW_GET_SPURR(ThreadState *thread)
{
    Adjust_PURR_Values(thread);
    return thread->SPURR.value;
}

// The pending share is credited before the write; otherwise the next settlement would add cycles
// from before it to the new value.
void RAW_SET_PURR(ThreadState *thread, uint64_t value)
{
    Adjust_PURR_Values(thread);
    thread->PURR.value = value;
}

void RAW_SET_SPURR(ThreadState *thread, uint64_t value)
{
    Adjust_PURR_Values(thread);
    thread->SPURR.value = value;
}

void RAW_SET_TFMR(ThreadState *thread, uint64_t value)
{
    ProcessorState *core = thread->processor;
    if (!core) return;
    // The low 7 bits belong to the thread and the rest to the processor; they are joined here and
    // split again at the end.
    uint64_t old = (thread->tfmr_per_thread & 0x7F) | (core->tfmr_per_processor & ~0x7Full);
    // With the option set, writing 1 to one of bits 38..0 clears it and writing 0 keeps it: old
    // 0b110 written with 0b010 leaves 0b100. Bits 39 and up come from value either way.
    uint64_t low = core->options[PO_TFMR_CLEAR_STATUS] ? old & ~value : value;
    uint64_t n = (value & ~TFMR_LOW_BITS) | (low & TFMR_LOW_BITS);
    // Captures n by reference, so each test sees the changes made by the steps before it.
    auto rises = [&](uint64_t bits) { return ((n ^ old) & bits) && (n & bits); };
    if (rises(TFMR_TB_SYNC)) {
        synchronise_time_bases(thread->machine);
        // The request bit is not kept, so a later write of 1 counts as a new rise and synchronises
        // again.
        n &= ~TFMR_TB_SYNC;
    }
    if (rises(TFMR_BIT_46)) n &= ~TFMR_BIT_46;
    if (rises(TFMR_BIT_47)) n = (n & ~TFMR_BIT_47) | TFMR_STATUS_SET;
    if (!core->options[PO_FREEZE_TFMR_STATUS] && ((n ^ old) & TFMR_STATUS_FIELD)) {
        uint64_t field = (n & TFMR_STATUS_FIELD) >> 40;
        // A changed, non-zero field moves from bits 43..40 to bits 27..24, replacing what was
        // there: a field of 3 sets 0x3000000 along with the status bits.
        if (field) n = (n & ~(TFMR_STATUS_FIELD | TFMR_STATUS_COPY)) | TFMR_STATUS_SET | (field << 24);
    }
    if (rises(TFMR_BIT_39)) n &= ~(TFMR_BIT_47 | TFMR_STATUS_FIELD | TFMR_BIT_39);
    core->tfmr_per_processor = n & ~0x7Full;
    thread->tfmr_per_thread = n & 0x7F;
}

void ProcessorState_Freeze_Time_Base(ProcessorState *core)
{
    if (!core) return;
    // Must come before tb_frozen is set, since UpdateTB does nothing afterwards and the cycles up
    // to now would be lost.
    ProcessorState__UpdateTB(core);
    core->tb_frozen = 1;
    for (uint32_t i = 0; core->threads && i < core->num_threads; i++) {
        DECREMENTER *dec = core->threads[i].decrementer;
        if (!dec) continue;
        uint64_t now = tb_cycle_now(core);
        // Charges the decrementer for the cycles since its last update, in 32-bit wrapping
        // arithmetic: value 100 at cycle 50 becomes 90 at cycle 60, and it can pass below zero.
        dec->value = (int32_t)((uint32_t)dec->value + (uint32_t)(dec->last_cycle - now));
        dec->last_cycle = now;
        dec->frozen = 1;
    }
}

void GenericMachine__Freeze_Time_Base(GenericMachine *machine)
{
    for_each_processor(machine, [](int32_t, ProcessorState *core) { ProcessorState_Freeze_Time_Base(core); });
}

void GenericMachine__Thaw_Time_Base(GenericMachine *machine)
{
    for_each_processor(machine, [](int32_t, ProcessorState *core) { ProcessorState_Thaw_Time_Base(core); });
}
