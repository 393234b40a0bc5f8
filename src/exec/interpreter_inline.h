// The one-instruction interpreter's body (run_one_instruction), inlined into the SIMPLE loop of the
// thread job; its caches and cold parts are defined in interpreter.cpp.
#pragma once

#include <cstring>

#include "decode/decoder.h"
#include "decode/instr_info.h"
#include "exec/instruction_hooks.h"
#include "exec/interpreter.h"
#include "interrupts/instruction_raisers.h"
#include "interrupts/interrupt_delivery.h"
#include "interrupts/interrupt_queue.h"
#include "interrupts/interrupt_raisers.h"
#include "interrupts/msr_write.h"
#include "isa/semantics_helpers.h"
#include "memory/memory_map.h"
#include "mmu/address_translate.h"
#include "mmu/data_path_hooks.h"
#include "mmu/hooks/cache_data_path.h"
#include "mmu/hooks/pc_triggers.h"
#include "mmu/physical_access.h"
#include "mmu/xlate_debug.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/htm.h"
#include "processor/prints/instruction_prints.h"
#include "processor/prints/trace_text.h"
#include "processor/records/axd.h"
#include "processor/records/exception_record.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/iop_registers.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/reg_triggers.h"
#include "processor/regs/value_ops.h"
#include "processor/run/smt.h"
#include "processor/translation/xlate_version.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/plugin_events.h"
#include "runtime/stop.h"
#include "runtime/triggers.h"
#include "runtime/watch_epoch.h"

namespace interp
{

constexpr uint64_t PAGE_MASK_4K = ~0xFFFull;
constexpr int MODE_THROUGH_CACHE = 5;
// Rows whose execution goes on although an interrupt was raised before it (the soft-patch match):
// floating point, VMX, VSX, transactional memory, pbt, branch history and two internal classes.
constexpr uint64_t EXECUTE_DESPITE_RAISED = 0x0068000028048040ull;
constexpr int DEBUG_MEM_REFS = 77;

// Decoded rows by instruction word: a row depends only on the word, the table and the decoder.
// Each (decoder, table) pair has a number of its own (from 1), so that an entry's tag, the number
// in the high half and the word in the low half, says both at once; an empty entry (tag 0) never
// matches. Direct-mapped by the word's low and opcode bits.
struct DecodedRow {
    uint64_t tag;
    InstrInfo *row;
};
constexpr uint32_t DECODE_CACHE_SIZE = 4096;
// Per host thread: the parallel translator's workers may interpret too.
extern thread_local constinit DecodedRow decode_cache[DECODE_CACHE_SIZE];

// A processor's decoder and table with the pair's number in the high half of a tag; no decoder:
// every word takes the table's first row.
struct DecodeKey {
    DecodeInstrFn decoder;
    InstrInfo *table;
    uint64_t tag;
};
// The last pair this host thread asked for, and the look-up of a pair's number (out of line).
extern thread_local constinit DecodeKey last_decode_key;
uint64_t decode_pair_tag(DecodeInstrFn decoder, InstrInfo *table);

// The processor's key; the table defaults to the global one.
inline DecodeKey decode_key(const ProcessorState *core)
{
    InstrInfo *table = core->instruction_table ? core->instruction_table : instruction_info_table;
    DecodeKey &last = last_decode_key;
    if (last.decoder != core->decoder || last.table != table) [[unlikely]]
        last = {core->decoder, table, core->decoder ? decode_pair_tag(core->decoder, table) : 0};
    return last;
}

// The miss path, out of line so that the hit path inlines without a frame.
InstrInfo *decode_fill(DecodedRow &entry, const DecodeKey &key, uint32_t word);

inline InstrInfo *decode_cached(const DecodeKey &key, uint32_t word)
{
    if (!key.decoder) [[unlikely]]
        return &key.table[0];
    DecodedRow &entry = decode_cache[(word ^ (word >> 20) ^ (word >> 9)) & (DECODE_CACHE_SIZE - 1)];
    if (entry.tag == (key.tag | word)) [[likely]]
        return entry.row;
    return decode_fill(entry, key, word);
}

// The host page of the last instruction page each thread fetched from plain memory. An entry holds
// while the memory maps are unchanged (MapList_Changes): the region's bytes stay where they are.
struct FetchPage {
    const ThreadState *thread;
    uint64_t pa_page;
    uint64_t map_changes;
    const uint8_t *host;
};
constexpr uint32_t FETCH_PAGES = 8;
extern thread_local constinit FetchPage fetch_pages[FETCH_PAGES];
// Looks the page up in the memory map and fills the entry; null when the fetch needs the full path.
const uint8_t *fetch_host_page_fill(FetchPage &entry, ThreadState *thread, uint64_t pa_page);

[[gnu::always_inline]] inline const uint8_t *fetch_host_page(ThreadState *thread, uint64_t pa_page)
{
    FetchPage &entry = fetch_pages[((uintptr_t)thread >> 6) & (FETCH_PAGES - 1)];
    if (entry.thread == thread && entry.pa_page == pa_page && entry.map_changes == MapList_Changes) [[likely]]
        return entry.host;
    return fetch_host_page_fill(entry, thread, pa_page);
}

// The instruction word straight from host memory when the physical read would do nothing else:
// no cache model, transaction, checker, reference trace, assist-thread stop or dirty-address
// tracking (the memory triggers never watch fetches). False leaves the fetch to the full path.
// quiet: the data-less memory, the checkers and the reference trace are known off.
// memo: the caller's copy of the thread's entry (a loop running one thread keeps it, sparing the
// shared table's look-up while the fetch stays in the page); null without one.
[[gnu::always_inline]] inline bool fetch_word_direct(ThreadState *thread, GenericMachine *machine,
                                                     const AXD *fetch, uint32_t *word, bool quiet,
                                                     FetchPage *memo)
{
    // One test of the usual case (no transaction, a quiet step, not an assist thread, hypervisor
    // state) before the tests in full; the operands are evaluated together, without branches.
    if ((machine->threads_in_transaction > 0) | !quiet | (thread->is_assist_thread != 0) |
        !(thread->MSR.value & MSR_HV)) [[unlikely]] {
        if (machine->threads_in_transaction > 0 ||
            (!quiet && (memoryDataless || machine->cache_contained_checker || machine->page_cache_mode_checker ||
                        debug_state[DEBUG_MEM_REFS] > 0)))
            return false;
        if (thread->is_assist_thread && !(fetch->wimg & AXD_WIMG_M) && (fetch->wimg & 0xD) != 0xD) return false;
        if (!(thread->MSR.value & MSR_HV) && !(fetch->wimg & AXD_WIMG_I) && ha_tracking_enabled(thread))
            return false;
    }
    // The table check only when some table is enabled for the chip (the call's frame is costly).
    if (thread->mcm && thread->mcm->mc_dirty_check_enabled && mc_dirty_table_hit(thread, fetch->pa))
        [[unlikely]]
        return false;
    uint64_t pa_page = fetch->pa & PAGE_MASK_4K;
    const uint8_t *host;
    if (!memo || memo->pa_page != pa_page || !memo->host || memo->map_changes != MapList_Changes) [[unlikely]] {
        host = fetch_host_page(thread, pa_page);
        if (!host) [[unlikely]]
            return false;
        if (memo) *memo = {thread, pa_page, MapList_Changes, host};
    } else {
        host = memo->host;
    }
    uint32_t raw;
    memcpy(&raw, host + (fetch->pa & ~PAGE_MASK_4K), sizeof raw);
    *word = __builtin_bswap32(raw);
    return true;
}

// The listener rings of the two per-instruction events; a listener is called only from a ring
// that is not empty (linked to itself), so an empty ring needs no call.
extern Listener *const pre_execution_ring;
extern Listener *const commit_ring;

inline bool listened(const Listener *ring)
{
    return !ring || ring->next != ring;
}

inline bool stopping()
{
    uint32_t word = __atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST);
    return word != 0 && word != STOP_USER_INTERRUPT;
}

// The translation-debug record when the fetch translation is reused, and when it is made anew.
void debug_reuse(Xlate_Debug *record);
void debug_new(Xlate_Debug *record);

// Out of the straight path: the fetch translation made anew for pc (false when it faulted, with
// the failure text set), and the thread's pending inter-processor interrupt taken when MSR[EE]
// allows it.
[[gnu::cold]] bool fetch_translate(IOPDesc *iop, ThreadState *thread, uint64_t pc);
[[gnu::cold]] void take_pending_IPI(ThreadState *thread);

// The cost of the instruction: the row's latency, or the processor's cycles per instruction
// with the fraction carried to the next instruction.
inline void charge_cycles(IOPDesc *iop, ProcessorState *core, const InstrInfo *row)
{
    int32_t t;
    if (core->cpi == 0.0f) [[likely]] {
        t = (int32_t)row->latency;
    } else {
        float x = core->cpi + core->cpi_fraction;
        t = (int32_t)((double)x + 0.5);
        core->cpi_fraction = x - (float)t;
    }
    if (t > 0) iop->cycles += t;
}

// The trace interrupts after an instruction (single step, branch trace, CIABR match).
constexpr int32_t TRACE_CIABR = 279;
constexpr int32_t TRACE_CIABR_AND_STEP = 288;
[[gnu::noinline]] void trace_interrupts_slow(IOPDesc *iop, const InstrInfo *row, uint64_t msr_before, int ciabr);
inline void trace_interrupts(IOPDesc *iop, const InstrInfo *row, uint64_t msr_before, int ciabr)
{
    // Nothing to raise unless the thread single-steps, the CIABR matched or the row branches.
    if (((msr_before & MSR_SE) != 0) | (ciabr == 1) | ((row->class_flags & (II_BRANCH | II_RFEBB)) != 0))
        [[unlikely]]
        trace_interrupts_slow(iop, row, msr_before, ciabr);
}
inline void trace_interrupts_full(IOPDesc *iop, const InstrInfo *row, uint64_t msr_before, int ciabr)
{
    if (row->attributes & II_ATTR_NO_TRACE_AFTER) return;
    bool traced =
        (msr_before & MSR_SE) ||
        (((row->class_flags & II_BRANCH) || (row->class_flags & II_RFEBB)) && (IOP_Read_MSR(iop) & MSR_BE));
    if (traced && ciabr == 1)
        interrupt_TraceSingleStep(iop, TRACE_CIABR_AND_STEP);
    else if (ciabr == 1)
        interrupt_TraceSingleStep(iop, TRACE_CIABR);
    else if (traced)
        interrupt_TraceSingleStep(iop, 0);
}

} // namespace interp

// run_one_instruction's body. QUIET: the caller read the watched switches at watch epoch epoch and
// found them all off (no translation narration, no cycles-per-instruction cost, no instruction
// listener or trigger, no exerciser trace, no data-less memory, checker or reference trace; see
// quiet_switches): their tests are skipped while
// nothing has run that may have changed them (a new fetch translation, a slow fetch, a trigger or
// instruction-match call-out, or the epoch moving during the routine). *quiet tells the caller whether the
// switches are still known off after the instruction.
// fetch_memo: the fetch page of the caller's thread, as fetch_word_direct keeps it (or null).
// dkey: the thread's processor's decode key as the caller keeps it (null: looked up here).
template <bool QUIET>
[[gnu::always_inline]] inline int interpret_one(IOPDesc *iop, uint64_t epoch, bool *quiet,
                                                interp::FetchPage *fetch_memo = nullptr,
                                                const interp::DecodeKey *dkey = nullptr)
{
    using namespace interp;
    bool q = QUIET;
    *quiet = false;
    ThreadState *thread = iop->thread;
    ProcessorState *core = thread->processor;
    GenericMachine *machine = thread->machine;
    iop->fail = nullptr;

    // The forced interrupt reads its control registers only when one is set or read triggers watch
    // them (the reads fire those triggers). Until a register trigger exists, no register read can
    // fire one (a trigger action or listener run within the instruction may add one).
    if ((thread->IRPT_CTL.value != 0) | Reg_Triggers_Ever_Added) [[unlikely]] {
        if ((thread->IRPT_CTL.value != 0 ||
             (Reg_Triggers_Ever_Added && (Reg_Read_Triggers_Armed(thread->IRPT_CTL.trigger) ||
                                          Reg_Read_Triggers_Armed(thread->IRPT_CTL_MSR.trigger)))) &&
            process_wolk_IRPT_CTL_interrupt(iop))
            return 1;
    }

    if (z93_pending_IPIs != 0) [[unlikely]]
        take_pending_IPI(thread);

    if (thread->htm_failure_stage == -1) [[unlikely]]
        thread->htm_failure_stage = -2;

    if (!thread->x_smt_enable) [[unlikely]] {
        sim_warning(2, "SMT enable not set for active thread! Setting enable flag.");
        SMTA_Set_Thread_Enabled(thread);
    }

    iop->length = 4;
    iop->fetch.le = 0;
    iop->data.size = iop->data.size2 = iop->data.row_size = iop->data.align = -1;
    if (iop->exceptions) [[unlikely]]
        Discard_Instruction_Bound_Exceptions(iop, 1);

    uint64_t pc = __builtin_expect(iop->defer_side_effects, 0) ? iop->fetch.ea : Thread_Fetch_PC(thread);
    iop->msr = iop->start_msr = thread->MSR.value;

    AXD *fetch = &iop->fetch;
    // The reuse is the straight path; a new translation is out of line.
    if (current_xlate_version != thread->inst_xlate_version ||
        ((pc ^ fetch->ea) & PAGE_MASK_4K) != 0) [[unlikely]] {
        // A new translation may call out (page-table events): the switches are tested in full.
        q = false;
        if (!fetch_translate(iop, thread, pc)) return 1;
    } else {
        if (!q && thread->xlate_debug) [[unlikely]]
            debug_reuse(thread->xlate_debug);
        fetch->ea = pc;
        fetch->pa = (fetch->pa & PAGE_MASK_4K) | (pc & ~PAGE_MASK_4K);
    }

    // The count test keeps the calls off the path of a machine without real-address triggers; only
    // a trigger's action or the full fetch path can add one before the second look. A quiet step
    // knows there is none.
    bool realpc = !q && machine && machine->trigger_table && machine->trigger_table->realpc_count != 0;
    // The check after the previous instruction marked this address (the usual case).
    if (fetch->ea == thread->pc_trigger_mark) [[likely]] {
        thread->pc_trigger_mark = ~0ull;
        if (realpc) [[unlikely]] {
            Trigger_RealPC__Find_And_Doit(machine, thread, fetch->pa);
            if (stopping()) return 0;
            realpc = true;
            q = false;
        }
    }

    uint32_t word = 0;
    if (machine && machine->mode > MODE_THROUGH_CACHE) [[unlikely]] {
        if (PA_Read_inst_Cached(thread->memory_client, fetch, &word) != 0) {
            iop->fail = FAIL_CACHED_READ;
            return 1;
        }
        realpc = true;
        q = false;
    } else if (!machine || !fetch_word_direct(thread, machine, fetch, &word, q, fetch_memo)) [[unlikely]] {
        uint64_t value = 0;
        if (PA_Read_Memory_Effect(iop, &value, fetch, 1) != 0) {
            iop->fail = FAIL_READ;
            return 1;
        }
        word = (uint32_t)value;
        realpc = true;
        q = false;
    }

    // The MSR as IOP_Read_MSR reads it. Unwatched and with nothing run until the routine's own read
    // (no trigger, soft-patch check or listener), that read would give the same value and fire
    // nothing, so it is reused (same_msr).
    bool same_msr = !Reg_Triggers_Ever_Added || !Reg_Read_Triggers_Armed(thread->MSR.trigger);
    uint64_t msr_read;
    if (same_msr) [[likely]] {
        msr_read = thread->MSR.value;
        Note_MSR_Deferred(msr_read);
    } else {
        msr_read = iGET_MSR(iop);
    }
    if (msr_read & MSR_LE) [[unlikely]]
        word = (uint32_t)Reverse_RegValue(word, 4);

    iop->word = word;
    iop->update_form = iop->algebraic = iop->byte_reversed = 0;

    if (realpc && machine && machine->trigger_table && machine->trigger_table->realpc_count != 0)
        [[unlikely]] {
        Trigger_RealPC__Find_And_Doit(machine, thread, fetch->pa);
        same_msr = false;
        q = false;
    }
    if (stopping()) [[unlikely]]
        return 0;

    if (core->check_imc) [[unlikely]] {
        same_msr = false;
        q = false;
        if (check_for_imc_match(iop) == 0) return 1;
    }

    InstrInfo *row = dkey ? decode_cached(*dkey, iop->word) : decode_cached(decode_key(core), iop->word);
    iop->row = row;

    AXD *data = &iop->data;
    data->access_origin = 0;
    data->wimg = 0;
    data->le = 0;
    data->crosses = 0;
    data->row = row;
    data->closing[0] = data->closing[1] = ~0ull;

    if (!row->semantic) [[unlikely]] {
        if (thread->host_call_hook && thread->host_call_hook(thread, iop->word)) {
            IOP_Advance_NIA(iop);
            iop->fail = nullptr;
            if (thread->xlate_debug) Print_Xlate_Debug_Summary(thread);
            return 1;
        }
        execute_illegal_instruction(iop);
        iop->fail = FAIL_ILLEGAL;
        if (thread->xlate_debug) Print_Xlate_Debug_Summary(thread);
        return 1;
    }

    if (iop->exceptions) [[unlikely]] {
        if (!(row->class_flags & EXECUTE_DESPITE_RAISED)) {
            if (thread->xlate_debug) Print_Xlate_Debug_Summary(thread);
            return 1;
        }
    }
    if (q) {
        // No cycles-per-instruction cost: the row's latency.
        int32_t t = (int32_t)row->latency;
        if (t > 0) iop->cycles += t;
    } else {
        charge_cycles(iop, core, row);
    }
    if (!q && !iop->defer_side_effects && listened(pre_execution_ring)) [[unlikely]] {
        Event_Instruction_PreExecution(iop);
        same_msr = false;
    }
    row = iop->row;
    if (!row->semantic) [[unlikely]] {
        sim_error("6. no semantic routine for %s", row->mnemonic);
        iop->fail = FAIL_INSTRUCTION;
        return 1;
    }
    iop->sequence_number = IOP_Global_Sequence_Number++;
    uint64_t msr_before = same_msr ? msr_read : IOP_Read_MSR(iop);
    // An unarmed CIABR matches nothing; the check is made (and reads its registers, firing their
    // read triggers) when it is armed or a read trigger watches CIABR or the MSR.
    int ciabr = 0;
    if ((thread->CIABR.value & 3) | (uint64_t)Reg_Triggers_Ever_Added) [[unlikely]] {
        if ((thread->CIABR.value & 3) != 0 ||
            (Reg_Triggers_Ever_Added && (Reg_Read_Triggers_Armed(thread->CIABR.trigger) ||
                                         (!same_msr && Reg_Read_Triggers_Armed(thread->MSR.trigger)))))
            ciabr = CheckCIABR(iop, fetch->ea, fetch->kind);
    }

    int rc = row->semantic(iop);
    // The routine may have changed a switch through a call-out (a trigger's command, a listener).
    q = q & (Watch_Epoch == epoch);
    if (iop->deferred_triggers) [[unlikely]] {
        Handle_Trigger_After_Instruction(iop);
        q = false;
    }
    if (!q && thread->xlate_debug) [[unlikely]]
        Print_Xlate_Debug_Summary(thread);
    if (rc != 1) [[unlikely]] {
        iop->fail = FAIL_INSTRUCTION;
        return 1;
    }
    if (!q && !iop->defer_side_effects && listened(commit_ring)) {
        Event_Instruction_Commit(iop);
        q = false;
    }
    // Counted only inside a transaction.
    if (thread->MSR.value & MSR_TS) [[unlikely]]
        HTM_INCR_INSTR_COUNT(iop);
    // No pending transaction failure (the usual case) needs no call.
    bool trace = true;
    if (thread->htm_failure_pending) [[unlikely]]
        trace = thread->htm_failure_stage == 0 || transaction_post_check(iop, thread, row, msr_before);
    if (trace && core->options[PO_PROCESS_TRACE_EXCEPTIONS]) trace_interrupts(iop, row, msr_before, ciabr);
    iop->fail = nullptr;
    if (!q && machine && machine->exerciser_trace_mode) [[unlikely]]
        Print_Spindrel_Trace(iop);
    *quiet = q;
    return 1;
}

// The switches whose tests interpret_one<true> skips, all off, for the thread (instruction
// triggers included: their tables raise the watch epoch when an entry is added).
inline bool quiet_switches(const ThreadState *thread)
{
    using namespace interp;
    const GenericMachine *machine = thread->machine;
    const TriggerTable *triggers = machine ? machine->trigger_table : nullptr;
    return !thread->xlate_debug && thread->processor->cpi == 0.0f && !listened(pre_execution_ring) &&
           !listened(commit_ring) && !(machine && machine->exerciser_trace_mode) &&
           !(triggers && (triggers->pc_count != 0 || triggers->realpc_count != 0)) && !memoryDataless &&
           !(machine && (machine->cache_contained_checker || machine->page_cache_mode_checker)) &&
           debug_state[DEBUG_MEM_REFS] <= 0;
}
