// Frame and instruction prologues, the page's exit stubs, exits and guards.
#include "translator/x86/prologues.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "decode/instr_info.h"
#include "decode/instr_tables.h"
#include "exec/hooks/engines.h"
#include "isa/hooks/trace_events.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/modes.h"
#include "runtime/debug.h"
#include "translator/callouts.h"
#include "translator/crack.h"
#include "translator/emat.h"
#include "translator/frame.h"
#include "translator/page_dispatch.h"
#include "translator/tt_triggers.h"
#include "translator/xframe_core.h"
#include "translator/turbo_reason.h"
#include "translator/x86/branches.h"
#include "translator/x86/encoder.h"
#include "translator/x86/host_regs.h"
#include "translator/x86/memory_access.h"
#include "translator/x86/state_disp.h"
#include "translator/xframe.h"

thread_local uint64_t exit_trap, exit_write, exit_read, exit_align, exit_eao_needed, exit_dcbz,
    exit_bit_accurate, exit_invalid, exit_mode, exit_msr_notdone, exit_delay_1000, exit_priority_low_low,
    exit_priority_change, exit_msr_done, exit_unknown, exit_htm, exit_synch_time, exit_limit, exit_xflush,
    exit_fp, exit_vmx, exit_vsx, exit_little_endian, exit_ta, exit_bogus, exit_load_test_loop_lbz,
    exit_branch_self, exit_interrupt, exit_priv, exit_hyper, exit_fetch, exit_pa_pctrigger, exit_ea_pctrigger,
    exit_msr_w_regtrigger, fetch;
uint64_t exit_larx;
uint64_t exit_common;
namespace
{
// The page's stub of words that leave with "unknown" kind 0 at once (jit_unknown_word_slot).
thread_local uint64_t exit_unknown_word;
} // namespace
thread_local int steps_deferred = 0;
// Where the current slot's own steps end (jit_fold_into_steps).
thread_local uint64_t steps_end = 0;
thread_local int exact_steps_needed = 0;

namespace
{

constexpr int DEBUG_CATEGORY_INSTRUCTION = 12;
constexpr int TRACE_INSTRUCTION_METHOD = 18;
constexpr int32_t TRACE_INSTRUCTION_RECORD_BYTES = 4 * 8;
constexpr uint64_t MSR_VEC_BIT = 0x2000000;
constexpr uint64_t MSR_PR_BIT = 0x4000;
constexpr uint64_t MSR_VSX_BIT = 0x800000;
constexpr uint64_t MSR_TA_BIT = 0x4000000000000000ull;

// How a stub leaves: undoing the instruction, after it, or undoing it without storing a reason.
enum StubForm { UNDO, DONE, UNDO_NO_REASON, XFLUSH };

struct StubRow {
    uint64_t *variable;
    int32_t reason;
    StubForm form;
};

GenericMachine *machine_of(const xframe *x)
{
    MCM *chip = xframe_mcm(x);
    return chip ? chip->machine : nullptr;
}

void emit_reason(sink *s, int32_t reason)
{
    emit_mov_store_imm32(s, disp_turbo(reason), JIT_THREAD, (uint32_t)reason, 0);
}

// inc edi; add rsi, -4: the budget unit and the PC step of the instruction prologue come back.
void emit_undo(sink *s)
{
    sink_emit_bytes(s, {0xFF, 0xC7});
    emit_add_imm32(s, JIT_PC, (uint32_t)-4, 1);
}

void emit_stub(sink *s, const StubRow &row)
{
    *row.variable = sink_xpc(s);
    switch (row.form) {
    case UNDO:
        emit_reason(s, row.reason);
        emit_undo(s);
        break;
    case DONE:
        emit_reason(s, row.reason);
        break;
    case UNDO_NO_REASON:
        emit_undo(s);
        break;
    case XFLUSH:
        // The host address of the checked word: the page's bytes (rbp) plus the PC's offset.
        sink_emit_bytes(s, {0x89, 0xF0});                   // mov eax, esi
        sink_emit_bytes(s, {0x25, 0xFC, 0x0F, 0x00, 0x00}); // and eax, 0xFFC
        sink_emit_bytes(s, {0x48, 0x01, 0xE8});             // add rax, rbp
        emit_reason(s, row.reason);
        emit_mov_store(s, disp_turbo(xflush_address), JIT_THREAD, HOST_RAX, 1);
        break;
    }
    emit_jmp(s, exit_common);
}

// mov rax, imm64; and rax, [rbx + MSR]: ZF set when none of the bits is set in the MSR.
void emit_msr_and(sink *s, uint64_t bits)
{
    emit_mov_imm64(s, HOST_RAX, bits);
    insn_template t{};
    t.opcode[0] = 0x23;
    set_modrm_base_disp32(&t, HOST_RAX, disp_MSR(), JIT_THREAD, 1);
    emit_insn(&t, s);
}

// test dword [rbx + MSR], imm32.
void emit_msr_test32(sink *s, uint32_t bits)
{
    insn_template t{};
    t.opcode[0] = 0xF7;
    set_modrm_base_disp32(&t, 0, disp_MSR(), JIT_THREAD, 0);
    emit_insn(&t, s);
    emit_imm32(s, bits);
}

// What each slot's prologue emits besides its budget test and steps, decided once at the page's
// start (jit_start_frame): the observers in force, the word check and how the page stores words.
// A setting changed between two translations applies from the second on.
struct PageObservers {
    GenericMachine *machine = nullptr;
    bool records = false;      // instruction trace records
    bool check = false;        // the word compared with the page's bytes
    bool stored_as_is = false; // the page stores its words as they are (else byte-reversed)
    bool mix = false;
    bool profile = false;
    bool pturbo = false;
    bool debug = false; // a call of jit_debug_start_inst
    bool dynamic_debug = false;
    bool counter = false; // the instruction counter of the trace counters
    bool pc_triggers = false;
};
thread_local PageObservers page_observers;

// The instruction trace record of a loaded library, one instruction late: the previous
// instruction's word, address and profile entry are written now and this one becomes pending.
void emit_instruction_record(xframe *x, uint32_t word)
{
    sink *s = xframe_sink(x);
    emit_mov_load(s, HOST_RDX, disp_turbo(trace_cursor), JIT_THREAD, 1);
    sink_emit_bytes(s,
                    {0x48, 0xC7, 0x82, 0, 0, 0, 0, TRACE_INSTRUCTION_METHOD, 0, 0, 0}); // mov qword [rdx], 18
    emit_mov_load(s, HOST_R9, disp_turbo(trace_word), JIT_THREAD, 1);
    sink_emit_bytes(s, {0x4C, 0x89, 0x8A, 0x08, 0, 0, 0}); // mov [rdx + 8], r9
    uint64_t pending = word | (CRACK_IS_BRANCH(word) ? 1ull << 32 : 0);
    emit_mov_imm64(s, HOST_RCX, pending);
    emit_mov_store(s, disp_turbo(trace_word), JIT_THREAD, HOST_RCX, 1);
    emit_mov_load(s, HOST_R9, disp_turbo(trace_address), JIT_THREAD, 1);
    sink_emit_bytes(s, {0x4C, 0x89, 0x8A, 0x10, 0, 0, 0}); // mov [rdx + 16], r9
    emit_mov_store(s, disp_turbo(trace_address), JIT_THREAD, JIT_PC, 1);
    if (page_observers.profile) {
        emit_mov_load(s, HOST_R9, disp_turbo(trace_entry), JIT_THREAD, 1);
        sink_emit_bytes(s, {0x4C, 0x89, 0x8A, 0x18, 0, 0, 0}); // mov [rdx + 24], r9
    }
    sink_emit_bytes(s, {0x48, 0x83, 0xC2, (uint8_t)TRACE_INSTRUCTION_RECORD_BYTES}); // add rdx, record size
    emit_mov_store(s, disp_turbo(trace_cursor), JIT_THREAD, HOST_RDX, 1);
}

// Whether the page stores its words as they are: a little-endian page of a translated mode (else
// byte-reversed: guest words are big-endian in memory).
bool stores_words_as_is(xframe *x)
{
    GenericMachine *machine = machine_of(x);
    uint32_t mode = machine ? machine->mode : 0;
    bool translated_mode = mode == MODE_TURBO || mode == MODE_PTURBO || mode == MODE_NAMELESS;
    return translated_mode && x->frame && x->frame->little_endian;
}

bool debugging(GenericMachine *machine, bool *dynamic)
{
    *dynamic = false;
    if (!machine) return false;
    if (debug_state[DEBUG_CATEGORY_INSTRUCTION] > 0 && machine->turbo_debug) return true;
    if (machine->turbo_dynamic_debug) {
        *dynamic = true;
        return true;
    }
    return false;
}

void observe_page(xframe *x)
{
    PageObservers &o = page_observers;
    o.machine = machine_of(x);
    o.records = trc_is_active(TRACE_INSTRUCTION_METHOD) != 0;
    o.check = x->frame && x->frame->check && !xframe_is_standalone(x);
    o.stored_as_is = stores_words_as_is(x);
    o.mix = imix_is_on() != 0;
    o.profile = prof_is_on() != 0;
    o.pturbo = o.machine && o.machine->mode == MODE_PTURBO;
    o.debug = debugging(o.machine, &o.dynamic_debug);
    o.counter = cnt_is_active(0) != 0;
    o.pc_triggers = tt_any_pctriggers(xframe_mcm(x)) != 0;
}

// Whether the page has PC triggers at the slot's real address.
bool pc_triggers_at(xframe *x, uint64_t pa)
{
    return page_observers.pc_triggers && tt_has_pctriggers(xframe_mcm(x), pa);
}

// ---- deferred steps ----

constexpr int DEBUG_CATEGORY_LISTING = 107;
// Steps taken at once stay an imm8: 4 x (pending + 1) <= 124.
constexpr int MOST_PENDING = 30;

// A slot entered with steps pending: its entry stub takes them back, then goes to its code.
struct PendingEntry {
    int slot;
    int pending;
    uint64_t code;
};
// A jump out of a slot with steps pending: its stub takes them, then goes to the exit.
struct PendingExit {
    uint64_t jcc_end;
    int pending;
    uint64_t target;
};

struct DeferredSteps {
    bool on = false;
    int pending = 0;           // instructions run but not stepped, at the next slot's start
    std::bitset<1024> targets; // slots that relative branches of the page go to
    // The slot being made: its pending count and kind; for a slot that defers its steps, where its
    // prologue starts, its budget test and the marks to return to when it is made again.
    uint64_t code = 0;
    int slot_pending = 0;
    uint32_t kind = 0;
    int32_t count = -1;
    size_t exits_mark = 0;
    size_t misses_mark = 0;
    size_t cold_mark = 0;
    fixup32_s *fixups_mark = nullptr;
};
thread_local DeferredSteps deferred;
struct ColdPath {
    uint64_t jcc_end;
    cold_path_emitter emit;
    int data;
};
thread_local std::vector<ColdPath> cold_paths;
thread_local std::vector<PendingEntry> pending_entries;
thread_local std::vector<PendingExit> pending_exits;

// The CR bit that a compare or record form left in cl for the conditional branch of the next slot
// (slot -1: none), and the branch slots that test cl: entered other than by falling through, they
// load cl from the CR bit in their entry stub.
struct HeldBit {
    int slot = -1;
    int bi = -1;
};
thread_local HeldBit held_bit;
thread_local std::vector<HeldBit> held_bit_entries;
// The CR bit of each slot in held_bit_entries (-1: none), so that a slot is looked up directly.
thread_local std::array<int8_t, 1024> held_bit_of_slot = [] {
    std::array<int8_t, 1024> a{};
    a.fill(-1);
    return a;
}();

// Deferred steps need every per-instruction observer off: instruction records, the mix, the profile,
// counters, debugging, listings (which show each slot's code between entries), external decoders.
bool steps_may_defer(xframe *x)
{
    const PageObservers &o = page_observers;
    GenericMachine *machine = o.machine;
    if (!machine || !x->frame) return false;
    if (o.records || o.mix || o.profile || o.debug || o.counter || debug_state[DEBUG_CATEGORY_LISTING] >= 1)
        return false;
    ThreadState *first = GenericMachine__Thread(machine, 0);
    return !(first && first->decoders);
}

void forget_held_bits(void)
{
    for (const HeldBit &h : held_bit_entries)
        held_bit_of_slot[(size_t)h.slot] = -1;
    held_bit_entries.clear();
}

// The slots that the page's relative branches (b, bc without AA) go to: they start with no steps
// pending, so that a loop does not enter through a stub.
void find_branch_targets(xframe *x)
{
    deferred.targets.reset();
    const uint32_t *stored = x->words; // as translated, whatever a store changes meanwhile
    const bool as_is = page_observers.stored_as_is;
    for (int slot = 0; slot < 1024; slot++) {
        const uint32_t w = as_is ? stored[slot] : __builtin_bswap32(stored[slot]);
        const uint32_t op = w >> 26;
        if ((w & 2) != 0 || (op != 16 && op != 18)) continue;
        const int32_t displacement =
            op == 18 ? (((int32_t)((w & 0x03FFFFFC) << 6)) >> 6) : (int16_t)(w & 0xFFFC);
        const int64_t target = (int64_t)slot * 4 + displacement;
        if (target >= 0 && target < 0x1000) deferred.targets.set((size_t)(target / 4));
    }
}


// A jump of the stubs after the page's code (no slot is being made then).
void emit_stub_jmp(sink *s, uint64_t target)
{
    sink_bytes o;
    encoder_detail::put_jmp(o, sink_xpc(s), target);
    o.to(s);
}

// add rsi, 4n; add edi, -n (n = 0 emits nothing).
void emit_steps(xframe *x, int n)
{
    if (n == 0) return;
    sink_bytes o;
    put_steps(o, n, xframe_machine64(x));
    o.to(xframe_sink(x));
}

// jcc to target, through an exit stub that first takes the pending steps.
void emit_jcc_pending(sink *s, int cc, uint64_t target, int pending)
{
    if (pending == 0) {
        emit_jcc(s, cc, target);
        return;
    }
    sink_emit_bytes(s, {0x0F, (uint8_t)(0x80 + (cc & 15)), 0, 0, 0, 0});
    pending_exits.push_back({sink_xpc(s), pending, target});
}

void deferred_steps_start(xframe *x)
{
    deferred = DeferredSteps{};
    pending_entries.clear();
    pending_exits.clear();
    cold_paths.clear();
    steps_deferred = 0;
    exact_steps_needed = 0;
    observe_page(x);
    deferred.on = steps_may_defer(x);
    held_bit = HeldBit{};
    forget_held_bits();
    if (deferred.on) find_branch_targets(x);
}

// The stubs of the slots entered with steps pending and of their exits, after the page's code.
void deferred_steps_end(xframe *x)
{
    sink *s = xframe_sink(x);
    // movzx ecx, byte [CR bit] for a branch slot that tests cl.
    auto load_held_bit = [&](int slot) {
        const int bi = held_bit_of_slot[(size_t)slot];
        if (bi >= 0) emit_base_disp32(s, {0x0F, 0xB6}, HOST_RCX, disp_CR_bit(bi), JIT_THREAD, 0);
    };
    std::bitset<1024> stubbed;
    for (const PendingEntry &e : pending_entries) {
        x->entry[e.slot] = sink_xpc(s);
        sink_bytes o;
        put_steps(o, -e.pending, xframe_machine64(x));
        o.to(s);
        load_held_bit(e.slot);
        emit_stub_jmp(s, e.code);
        stubbed.set((size_t)e.slot);
    }
    for (const HeldBit &h : held_bit_entries) {
        if (stubbed.test((size_t)h.slot)) continue;
        const uint64_t code = x->entry[h.slot];
        x->entry[h.slot] = sink_xpc(s);
        load_held_bit(h.slot);
        emit_stub_jmp(s, code);
    }
    forget_held_bits();
    held_bit = HeldBit{};
    for (const PendingExit &e : pending_exits) {
        resolve_reference_here(s, e.jcc_end);
        emit_steps(x, e.pending);
        emit_stub_jmp(s, e.target);
    }
    for (const ColdPath &c : cold_paths) {
        resolve_reference_here(s, c.jcc_end);
        c.emit(x, c.data);
        emit_jmp(s, c.jcc_end);
    }
    pending_entries.clear();
    pending_exits.clear();
    cold_paths.clear();
    deferred.on = false;
}

} // namespace

void put_steps(sink_bytes &o, int n, int machine64)
{
    encoder_detail::put_reg_ext(o, 0x83, 0, JIT_PC, machine64);
    o.put((uint8_t)(int8_t)(4 * n));
    encoder_detail::put_reg_ext(o, 0x83, 0, JIT_TOGO, 0);
    o.put((uint8_t)(int8_t)-n);
}

void emit_cmp_mem_imm32(sink *s, int reg, uint32_t imm32)
{
    insn_template t{};
    t.opcode[0] = 0x81;
    set_modrm_base_indirect(&t, 7, reg, 0);
    emit_insn(&t, s);
    emit_imm32(s, imm32);
}

void jit_start_frame(xframe *x)
{
    sink *s = xframe_sink(x);
    jit_fixups_start();
    jit_cold_misses_start();
    const int32_t top = (int32_t)offsetof(emat_s, top);

    sink_emit_bytes(s,
                    {0x55, 0x53, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57}); // push rbp, rbx, r12-r15
    sink_emit_bytes(s, {0x48, 0x8B, 0xDF});                                        // mov rbx, rdi
    emit_mov_load(s, JIT_READER, disp_turbo(reader), JIT_THREAD, 1);
    emit_mov_load(s, JIT_WRITER, disp_turbo(writer), JIT_THREAD, 1);
    emit_mov_load(s, JIT_FETCHER, disp_turbo(fetcher), JIT_THREAD, 1);
    sink_emit_bytes(s, {0x8B, 0xFA}); // mov edi, edx
    emit_mov_store(s, disp_turbo(host_sp), JIT_THREAD, HOST_RSP, 1);
    insn_template stmxcsr{};
    stmxcsr.opcode[0] = 0x0F;
    stmxcsr.opcode[1] = 0xAE;
    stmxcsr.last_opcode = 1;
    set_modrm_base_disp32(&stmxcsr, 3, disp_turbo(host_mxcsr), JIT_THREAD, 0);
    emit_insn(&stmxcsr, s);
    sink_emit1(s, 0x9B); // fstcw = wait; fnstcw
    insn_template fnstcw{};
    fnstcw.opcode[0] = 0xD9;
    set_modrm_base_disp32(&fnstcw, 7, disp_turbo(host_fpucw), JIT_THREAD, 0);
    emit_insn(&fnstcw, s);
    // The host rounding follows FPSCR[RN] for the whole run.
    emit_mov_load(s, HOST_RAX, disp_FPSCR(), JIT_THREAD, 0);
    emit_and_imm32(s, HOST_RAX, 3, 0);
    insn_template ldmxcsr{};
    ldmxcsr.opcode[0] = 0x0F;
    ldmxcsr.opcode[1] = 0xAE;
    ldmxcsr.last_opcode = 1;
    set_modrm_sib_disp32(&ldmxcsr, 2, disp_turbo(mxcsr_by_rn), 2, HOST_RAX, JIT_THREAD, 0);
    emit_insn(&ldmxcsr, s);
    insn_template fldcw{};
    fldcw.opcode[0] = 0xD9;
    set_modrm_sib_disp32(&fldcw, 5, disp_turbo(fpucw_by_rn), 2, HOST_RAX, JIT_THREAD, 0);
    emit_insn(&fldcw, s);
    // The map tables: the top tables, or in 32-bit mode their first entries.
    emit_mov_load(s, HOST_RAX, top, HOST_R9, 1);
    emit_mov_load(s, JIT_DATA_EMAT, top, HOST_RCX, 1);
    if (!xframe_mode64(x))
        sink_emit_bytes(s, {0x48, 0x8B, 0x00, 0x4D, 0x8B, 0x3F}); // mov rax, [rax]; mov r15, [r15]
    emit_mov_store(s, disp_turbo(fetch_emat), JIT_THREAD, HOST_RAX, 1);
    emit_mov_store(s, disp_turbo(data_emat), JIT_THREAD, JIT_DATA_EMAT, 1);
    sink_emit_bytes(s, {0x49, 0x89, 0xF1}); // mov r9, rsi
    if (x->frame) emit_mov_imm64(s, JIT_PAGE, x->frame->host);
    emit_mov_load(s, JIT_PC, disp_turbo(pc), JIT_THREAD, xframe_machine64(x));
    sink_emit_bytes(s, {0x41, 0xFF, 0xE1}); // jmp r9

    const StubRow stubs[] = {
        {&exit_trap, EXIT_TRAP, UNDO},
        {&exit_write, EXIT_WRITE, UNDO},
        {&exit_read, EXIT_READ, UNDO},
        {&exit_align, EXIT_ALIGN, UNDO},
        {&exit_eao_needed, EXIT_EAO_NEEDED, UNDO},
        {&exit_dcbz, EXIT_DCBZ, UNDO},
        {&exit_bit_accurate, EXIT_BIT_ACCURATE, UNDO},
        {&exit_invalid, EXIT_INVALID, UNDO},
        {&exit_mode, EXIT_MODE, UNDO},
        {&exit_msr_notdone, EXIT_MSR_NOT_DONE, UNDO},
        {&exit_delay_1000, EXIT_DELAY_1000, DONE},
        {&exit_priority_low_low, EXIT_PRIORITY_LOW_LOW, DONE},
        {&exit_priority_change, EXIT_PRIORITY_CHANGE, DONE},
        {&exit_msr_done, EXIT_MSR_DONE, DONE},
        {&exit_unknown, EXIT_UNKNOWN, UNDO},
        {&exit_htm, EXIT_TRANSACTIONAL_MEMORY, UNDO},
        {&exit_synch_time, 0, UNDO_NO_REASON},
        {&exit_limit, EXIT_LIMIT, DONE},
        {&exit_xflush, EXIT_XFLUSH, XFLUSH},
        {&exit_fp, EXIT_FP, UNDO},
        {&exit_vmx, EXIT_VMX, UNDO},
        {&exit_vsx, EXIT_VSX, UNDO},
        {&exit_little_endian, EXIT_LITTLE_ENDIAN, UNDO},
        {&exit_ta, EXIT_TA, UNDO},
        {&exit_larx, EXIT_LARX, UNDO},
        {&exit_bogus, EXIT_BOGUS, UNDO},
        {&exit_load_test_loop_lbz, EXIT_WAIT_ON_MEMORY, UNDO},
        {&exit_branch_self, EXIT_BRANCH_SELF, UNDO},
        {&exit_interrupt, EXIT_INTERRUPT, UNDO},
        {&exit_priv, EXIT_PRIV, UNDO},
        {&exit_hyper, EXIT_HYPER, UNDO},
        {&exit_fetch, EXIT_FETCH, DONE},
        {&exit_pa_pctrigger, EXIT_PA_PCTRIGGER, UNDO},
        {&exit_ea_pctrigger, EXIT_EA_PCTRIGGER, UNDO},
        {&exit_msr_w_regtrigger, EXIT_MSR_W_REGTRIGGER, UNDO},
    };
    for (const StubRow &row : stubs)
        emit_stub(s, row);
    // Reached with the PC and budget of the word itself: kind and detail 0, the reason, and out.
    exit_unknown_word = sink_xpc(s);
    emit_mov_store_imm32(s, disp_turbo(unknown_kind), JIT_THREAD, 0, 0);
    emit_mov_store_imm32(s, disp_turbo(unknown_detail), JIT_THREAD, 0, 0);
    emit_reason(s, EXIT_UNKNOWN);
    emit_jmp(s, exit_common);
    fetch = sink_xpc(s);
    jit_gotoi(x);
    deferred_steps_start(x);
}

namespace
{

// The word check (when the page's words are checked) and the budget test of a block start
// (count != -1) that open a slot, with `pending` steps of earlier slots not yet taken.
static void emit_word_check_and_budget(xframe *x, sink *s, uint32_t word, int32_t count, int pending)
{
    const PageObservers &o = page_observers;
    if (o.check) {
        // rbp holds the host address of the page's bytes while its code runs (set by the frame
        // prologue and by the fetcher): cmp dword [rbp + offset], word.
        encoder_detail::emit_mem(s, 0x81, 7, (int32_t)(x->cursor - x->frame->host), JIT_PAGE, 0, true,
                                 o.stored_as_is ? word : __builtin_bswap32(word));
        emit_jcc_pending(s, CC_NE, exit_xflush, pending);
    }
    if (count != -1) {
        // With steps pending the budget register is that many units high: the limit is raised by
        // as much, and the way out takes the steps first.
        emit_cmp_imm32(s, JIT_TOGO, (uint32_t)(count + pending), 0);
        emit_jcc_pending(s, CC_L, exit_limit, pending);
    }
}

// The instruction prologue with `pending` steps of earlier slots not taken; with defer, the slot's
// own step is left pending too.
void emit_instruction_prologue(xframe *x, uint32_t word, uint32_t kind, int32_t count, int pending,
                               bool defer)
{
    sink *s = xframe_sink(x);
    const PageObservers &o = page_observers;

    if (o.records) emit_instruction_record(x, word);

    emit_word_check_and_budget(x, s, word, count, pending);

    bool counted = false;
    if (o.mix) {
        sink_emit_bytes(s, {0x41, 0xB9});
        emit_imm32(s, kind); // mov r9d, kind
        emit_mov_load(s, HOST_R10, disp_turbo(imix_table), JIT_THREAD, 1);
        sink_emit_bytes(s, {0x4B, 0xFF, 0x04, 0xCA}); // inc qword [r10 + r9*8]
        counted = true;
    }
    x->profile = nullptr;
    if (o.profile) {
        uint32_t slot = (uint32_t)((x->cursor & 0xFFF) / 4);
        prof_entry *entry = prof_lookup(word, slot, x->frame ? x->frame->pa : 0);
        x->profile = entry;
        uint64_t address = reinterpret_cast<uint64_t>(entry);
        if (o.records) {
            emit_mov_imm64(s, HOST_R9, address);
            emit_mov_store(s, disp_turbo(trace_entry), JIT_THREAD, HOST_R9, 1);
        }
        emit_mov_imm64(s, HOST_R9, address);
        if (o.pturbo) sink_emit1(s, 0xF0);
        sink_emit_bytes(s, {0x49, 0xFF, 0x81, 0x08, 0, 0, 0}); // inc qword [r9 + 8]
        sink_emit_bytes(s, {0x49, 0x89, 0xB1, 0x10, 0, 0, 0}); // mov [r9 + 16], rsi
        counted = true;
    }
    if (counted) {
        emit_mov_reg(s, HOST_R9, JIT_PC, xframe_mode64(x));
        emit_mov_store(s, disp_turbo(current_pc), JIT_THREAD, HOST_R9, 1);
    }

    if (!defer) {
        emit_steps(x, pending + 1);
        steps_end = s->overflow ? 0 : sink_xpc(s); // bytes a full sink dropped are not patched
    }

    if (o.debug) {
        uint64_t skip = 0;
        if (o.dynamic_debug) {
            emit_cmp_field_zero(s, disp_turbo(instruction_debug));
            sink_emit_bytes(s, {0x0F, 0x84, 0, 0, 0, 0});
            skip = sink_xpc(s);
        }
        emit_mov_store(s, disp_turbo(debug_togo), JIT_THREAD, JIT_TOGO, 0);
        emit_mov_imm64(s, HOST_RAX, x->cursor);
        emit_mov_reg(s, HOST_R9, HOST_RAX, 1);
        emit_mov_reg(s, HOST_R10, JIT_PC, 1);
        emit_add_imm32(s, HOST_R10, (uint32_t)-4, 1);
        emit_mov_imm64(s, HOST_R11, 0);
        jit_callout(s, HOST_R9, reinterpret_cast<const void *>(jit_debug_start_inst));
        if (skip) resolve_reference_here(s, skip);
    }

    xmm_next = XMM_POOL_FIRST;
    if (o.counter) emit_counter_increment(x, 0);
}

// The steps still pending from earlier slots on the way into `slot`, which are returned. A branch
// target or a long run takes them here, so that the slot's entry needs no stub; the last slot steps
// before the page end. Otherwise the entry is noted with them: a budget test counts them in its
// limit and the slot's own steps take them with its own.
int enter_slot(xframe *x, sink *s, int slot)
{
    int pending = deferred.pending;
    if (held_bit.slot != slot) held_bit = HeldBit{};
    if (pending > 0 && (deferred.targets.test((size_t)slot) || pending >= MOST_PENDING)) {
        emit_steps(x, pending);
        pending = 0;
        x->entry[slot] = sink_xpc(s);
    }
    if (pending > 0) pending_entries.push_back({slot, pending, sink_xpc(s)});
    return pending;
}

} // namespace

void jit_start_inst(xframe *x, uint32_t word, uint32_t kind, int32_t count)
{
    steps_end = 0;
    steps_deferred = 0;
    exact_steps_needed = 0;
    if (!deferred.on) {
        emit_instruction_prologue(x, word, kind, count, 0, false);
        return;
    }
    sink *s = xframe_sink(x);
    const int slot = (int)((x->cursor & 0xFFF) / 4);
    const int pending = enter_slot(x, s, slot);
    const uint64_t pa = x->frame->pa + 4ull * (uint64_t)slot;
    const bool defer = slot < 1023 && kind_defers_steps(kind) && !pc_triggers_at(x, pa);
    deferred.slot_pending = pending;
    deferred.kind = kind;
    if (defer) {
        // Where to return to if the slot is made again with its steps (jit_end_inst).
        deferred.code = sink_xpc(s);
        deferred.count = count;
        deferred.exits_mark = pending_exits.size();
        deferred.misses_mark = jit_cold_misses_mark();
        deferred.cold_mark = cold_paths.size();
        deferred.fixups_mark = jit_fixups_mark();
    }
    emit_instruction_prologue(x, word, kind, count, pending, defer);
    deferred.pending = defer ? pending + 1 : 0;
    steps_deferred = defer ? 1 : 0;
}

bool jit_unknown_word_slot(xframe *x, uint32_t word, int32_t count)
{
    // Deferred steps are on only while every per-instruction observer is off.
    if (!deferred.on) return false;
    sink *s = xframe_sink(x);
    const int slot = (int)((x->cursor & 0xFFF) / 4);
    if (pc_triggers_at(x, x->frame->pa + 4ull * (uint64_t)slot)) return false;
    steps_end = 0;
    steps_deferred = 0;
    exact_steps_needed = 0;
    const int pending = enter_slot(x, s, slot);
    emit_word_check_and_budget(x, s, word, count, pending);
    emit_steps(x, pending);
    // jmp rel32 to the stub of the same translation, always within reach.
    if (__builtin_expect(s->remaining < 5, 0)) {
        emit_jmp(s, exit_unknown_word);
    } else {
        auto *d = reinterpret_cast<uint8_t *>(s->cursor);
        const uint32_t rel = (uint32_t)(exit_unknown_word - (s->cursor + 5));
        d[0] = 0xE9;
        memcpy(d + 1, &rel, 4);
        s->cursor += 5;
        s->remaining -= 5;
    }
    deferred.pending = 0;
    return true;
}

bool jit_fold_into_steps(uint64_t at, int32_t add)
{
    if (at == 0 || steps_end != at) return false;
    // put_steps' layout: [REX.W] 83 /0 ib (add rsi), then 83 /0 ib (add edi, three bytes).
    auto *imm = reinterpret_cast<int8_t *>(steps_end - 4);
    const int32_t sum = *imm + add;
    if (sum < -128 || sum > 127) return false;
    *imm = (int8_t)sum;
    auto *pc_step = reinterpret_cast<uint8_t *>(steps_end - 7);
    if (sum == 0 && pc_step[0] == 0x48 && pc_step[1] == 0x83) {
        static constexpr uint8_t nop4[4] = {0x0F, 0x1F, 0x40, 0x00};
        memcpy(pc_step, nop4, 4);
    }
    return true;
}

int jit_exit_steps(void)
{
    // The earlier slots' steps and this slot's own, which the exit undoes.
    return steps_deferred ? deferred.slot_pending + 1 : 0;
}

void jit_exit_jcc(xframe *x, int cc, uint64_t target)
{
    sink *s = xframe_sink(x);
    if (!steps_deferred) {
        emit_jcc(s, cc, target);
        return;
    }
    emit_jcc_pending(s, cc, target, jit_exit_steps());
}

int jit_next_branch_bit(xframe *x, int f)
{
    const int slot = (int)((x->cursor & 0xFFF) / 4);
    if (!deferred.on || slot >= 1023 || !kind_hands_cr_to_branch(deferred.kind)) return -1;
    if (deferred.targets.test((size_t)slot + 1)) return -1;
    if (pc_triggers_at(x, x->frame->pa + 4ull * (uint64_t)(slot + 1))) return -1;
    const uint32_t w = get_ins(x, x->cursor + 4);
    const uint32_t bo = (w >> 21) & 31, bi = (w >> 16) & 31;
    // bc without AA and LK that tests a CR bit of the field and leaves CTR alone.
    if ((w >> 26) != 16 || (w & 3) != 0 || (bo & 0x14) != 0x04 || (int)(bi / 4) != f) return -1;
    return (int)bi;
}

void jit_hold_branch_bit(xframe *x, int bi)
{
    held_bit = {(int)((x->cursor & 0xFFF) / 4) + 1, bi};
}

bool jit_take_held_bit(xframe *x, int bi)
{
    const int slot = (int)((x->cursor & 0xFFF) / 4);
    if (held_bit.slot != slot || held_bit.bi != bi) return false;
    if (held_bit_of_slot[(size_t)slot] < 0) {
        held_bit_entries.push_back(held_bit);
        held_bit_of_slot[(size_t)slot] = (int8_t)bi;
    }
    return true;
}

void jit_cold_path(xframe *x, int cc, cold_path_emitter emit, int data)
{
    sink *s = xframe_sink(x);
    sink_emit_bytes(s, {0x0F, (uint8_t)(0x80 + (cc & 15)), 0, 0, 0, 0});
    cold_paths.push_back({sink_xpc(s), emit, data});
}

namespace
{

// The operation needs the exact PC and budget after all: its code is dropped and the slot made
// again, stepping. Out of line, so that the common end of a slot saves no registers.
[[gnu::noinline]] void make_slot_again(xframe *x, uint32_t word)
{
    sink *s = xframe_sink(x);
    if (!s->overflow) {
        s->remaining += s->cursor - deferred.code;
        s->cursor = deferred.code;
    }
    pending_exits.resize(deferred.exits_mark);
    jit_cold_misses_rewind(deferred.misses_mark);
    cold_paths.resize(deferred.cold_mark);
    jit_fixups_rewind(deferred.fixups_mark);
    emit_instruction_prologue(x, word, deferred.kind, deferred.count, deferred.slot_pending, false);
    translate_operation(x, word, deferred.kind);
    deferred.pending = 0;
}

} // namespace

void jit_end_inst(xframe *x, uint32_t word)
{
    const bool again = steps_deferred && exact_steps_needed;
    steps_deferred = 0;
    exact_steps_needed = 0;
    if (again) make_slot_again(x, word);
}

void jit_nop(xframe *, int) {}

void jit_end_frame(xframe *x)
{
    jit_gotoi(x);
    deferred_steps_end(x);
    jit_fixups_resolve(x);
    jit_cold_misses_emit(x);
}

void jit_delay_1000(xframe *x)
{
    emit_jmp(xframe_sink(x), exit_delay_1000);
}
void jit_branch_self(xframe *x)
{
    emit_jmp(xframe_sink(x), exit_branch_self);
}
void jit_exit_bogus(xframe *x)
{
    emit_jmp(xframe_sink(x), exit_bogus);
}
void jit_exit_bit_accurate(xframe *x)
{
    emit_jmp(xframe_sink(x), exit_bit_accurate);
}
void jit_exit_msr_w_regtrigger(xframe *x)
{
    emit_jmp(xframe_sink(x), exit_msr_w_regtrigger);
}
void jit_exit_pa_pctrigger(xframe *x)
{
    emit_jmp(xframe_sink(x), exit_pa_pctrigger);
}
void jit_exit_htm(xframe *x)
{
    emit_jmp(xframe_sink(x), exit_htm);
}
void jit_exit_invalid(xframe *x)
{
    emit_jmp(xframe_sink(x), exit_invalid);
}
void jit_exit_mode(xframe *x)
{
    emit_jmp(xframe_sink(x), exit_mode);
}

void jit_check_fmadd(xframe *x)
{
    GenericMachine *machine = machine_of(x);
    if (machine && machine->turbo_fmadd) return;
    emit_jmp(xframe_sink(x), exit_fp);
}

void jit_exit_unknown(xframe *x, uint32_t kind, uint32_t detail)
{
    sink *s = xframe_sink(x);
    emit_mov_store_imm32(s, disp_turbo(unknown_kind), JIT_THREAD, kind, 0);
    emit_mov_store_imm32(s, disp_turbo(unknown_detail), JIT_THREAD, detail, 0);
    emit_jmp(s, exit_unknown);
}

void jit_unless_one_exit_unknown(xframe *x, uint32_t kind, uint32_t detail)
{
    sink *s = xframe_sink(x);
    sink_emit_bytes(s, {0x41, 0x81, 0xF9, 1, 0, 0, 0}); // cmp r9d, 1
    sink_emit_bytes(s, {0x0F, 0x84, 0, 0, 0, 0});       // je over
    const uint64_t over = sink_xpc(s);
    jit_exit_unknown(x, kind, detail);
    resolve_reference_here(s, over);
}

void jit_semantic_callout(xframe *x, uint32_t word, uint32_t kind, uint32_t detail)
{
    jit_routine_callout(x, word, kind, detail, reinterpret_cast<const void *>(jit_do_semantic));
}

void jit_routine_callout(xframe *x, uint32_t word, uint32_t kind, uint32_t detail, const void *callout)
{
    ProcessorState *core = xframe_core(x);
    InstrInfo *row = core ? Processor_Decode_Instruction(core, word) : nullptr;
    if (!row || !row->semantic) {
        jit_exit_unknown(x, kind, detail);
        return;
    }
    sink *s = xframe_sink(x);
    emit_mov_imm64(s, HOST_R9, reinterpret_cast<uint64_t>(row));
    emit_mov_imm32(s, HOST_R10, word, 0);
    jit_callout(s, HOST_R9, callout);
    jit_unless_one_exit_unknown(x, kind, detail);
}

void jit_skip(xframe *x)
{
    sink_emit_bytes(xframe_sink(x), {0x48, 0xC7, 0xC7, 0, 0, 0, 0}); // mov rdi, 0
    jit_exit_unknown(x, 0, 0);
}

void jit_support_halt(xframe *x)
{
    emit_mov_store_imm32(xframe_sink(x), disp_turbo(support_code), JIT_THREAD, 126, 1);
    jit_exit_bogus(x);
}

void jit_support(xframe *x)
{
    sink *s = xframe_sink(x);
    emit_mov_load(s, HOST_RAX, disp_GPR(3), JIT_THREAD, 0); // the low word, zero-extended
    emit_mov_store(s, disp_turbo(support_code), JIT_THREAD, HOST_RAX, 1);
    jit_exit_bogus(x);
}

void jit_exit_ea_pctrigger(xframe *x, uint64_t ea, int flag)
{
    sink *s = xframe_sink(x);
    if (flag) {
        emit_jmp(s, exit_ea_pctrigger);
        return;
    }
    emit_mov_imm64(s, HOST_R9, ea + 4);
    sink_emit_bytes(s, {0x49, 0x39, 0xF1}); // cmp r9, rsi
    emit_jcc(s, CC_E, exit_ea_pctrigger);
}

void jit_smt_priority(xframe *x, int32_t priority)
{
    if (priority == -1) return;
    sink *s = xframe_sink(x);
    emit_mov_imm32(s, HOST_R9, (uint32_t)priority, 1);
    jit_callout(s, HOST_R9, reinterpret_cast<const void *>(jit_set_priority));
    jit_priority_exits(x);
}

void jit_priority_exits(xframe *x)
{
    sink *s = xframe_sink(x);
    sink_emit_bytes(s, {0x41, 0x81, 0xF9, 1, 0, 0, 0}); // cmp r9d, 1
    emit_jcc(s, CC_E, exit_priority_change);
    sink_emit_bytes(s, {0x41, 0x81, 0xF9, 2, 0, 0, 0}); // cmp r9d, 2
    emit_jcc(s, CC_E, exit_priority_low_low);
}

void jit_check_priv(xframe *x)
{
    emit_msr_test32(xframe_sink(x), 0x4000);
    emit_jcc(xframe_sink(x), CC_NE, exit_priv);
}

void jit_check_fp(xframe *x, int flag)
{
    GenericMachine *machine = machine_of(x);
    sink *s = xframe_sink(x);
    if (flag == 0 && machine && (machine->emulate_fp || machine->bit_accurate)) {
        emit_jmp(s, exit_fp);
        return;
    }
    emit_msr_test32(s, 0x2000);
    emit_jcc(s, CC_E, exit_fp);
}

void jit_check_vmx(xframe *x, int flag)
{
    GenericMachine *machine = machine_of(x);
    sink *s = xframe_sink(x);
    if (flag && machine && machine->bit_accurate == 1) {
        emit_jmp(s, exit_fp);
        return;
    }
    emit_msr_and(s, MSR_VEC_BIT);
    emit_jcc(s, CC_E, exit_vmx);
}

void jit_check_vsx(xframe *x, int flag)
{
    GenericMachine *machine = machine_of(x);
    sink *s = xframe_sink(x);
    if (flag == 0 && machine && machine->bit_accurate) {
        emit_jmp(s, exit_fp);
        return;
    }
    emit_msr_and(s, MSR_VSX_BIT);
    emit_jcc(s, CC_E, exit_vsx);
}

void jit_check_pcr_vsx(xframe *x)
{
    constexpr uint64_t PCR_GATES = 0x8000000000000000ull | 0x4000000000000000ull | 0x4; // VMX, VSX off; 2.06
    sink *s = xframe_sink(x);
    emit_mov_load(s, HOST_RAX, (int32_t)offsetof(ThreadState, shared_processor), JIT_THREAD, 1);
    emit_mov_load(s, HOST_RAX, (int32_t)(offsetof(ProcessorState, PCR) + offsetof(Reg64, value)), HOST_RAX,
                  1);
    emit_mov_imm64(s, HOST_R10, PCR_GATES);
    emit_and_reg(s, HOST_RAX, HOST_R10, 1);
    emit_jcc(s, CC_NE, exit_vsx);
}

void jit_check_pcr_problem_state(xframe *x, uint64_t bits, uint32_t kind)
{
    sink *s = xframe_sink(x);
    emit_msr_and(s, MSR_PR_BIT);
    sink_emit_bytes(s, {0x0F, 0x84, 0, 0, 0, 0}); // je past the PCR test outside problem state
    const uint64_t privileged = sink_xpc(s);
    emit_mov_load(s, HOST_RAX, (int32_t)offsetof(ThreadState, shared_processor), JIT_THREAD, 1);
    emit_mov_load(s, HOST_RAX, (int32_t)(offsetof(ProcessorState, PCR) + offsetof(Reg64, value)), HOST_RAX,
                  1);
    emit_mov_imm64(s, HOST_R10, bits);
    emit_and_reg(s, HOST_RAX, HOST_R10, 1);
    sink_emit_bytes(s, {0x0F, 0x84, 0, 0, 0, 0}); // je over
    const uint64_t over = sink_xpc(s);
    jit_exit_unknown(x, kind, 0);
    resolve_reference_here(s, over);
    resolve_reference_here(s, privileged);
}

void jit_check_exceptions_disabled(xframe *x)
{
    sink *s = xframe_sink(x);
    emit_mov_load(s, HOST_RAX, disp_FPSCR(), JIT_THREAD, 0);
    emit_and_imm32(s, HOST_RAX, 0xF8, 0);
    emit_jcc(s, CC_NE, exit_vsx);
}

void jit_check_ta(xframe *x)
{
    emit_msr_and(xframe_sink(x), MSR_TA_BIT);
    emit_jcc(xframe_sink(x), CC_E, exit_ta);
}

void jit_check_not_ta(xframe *x)
{
    sink *s = xframe_sink(x);
    emit_msr_and(s, MSR_TA_BIT);
    emit_cmp_imm32(s, HOST_RAX, 0, 1);
    emit_jcc(s, CC_NE, exit_ta);
}

void jit_check_not_le(xframe *x)
{
    sink *s = xframe_sink(x);
    emit_msr_and(s, 1);
    emit_cmp_imm32(s, HOST_RAX, 0, 1);
    emit_jcc(s, CC_NE, exit_little_endian);
}

void jit_align_check(xframe *x, int reg, uint32_t mask)
{
    sink *s = xframe_sink(x);
    emit_mov_reg(s, HOST_RAX, reg, xframe_machine64(x));
    emit_and_imm32(s, HOST_RAX, mask, 1);
    emit_jcc(s, CC_NE, exit_align);
}
