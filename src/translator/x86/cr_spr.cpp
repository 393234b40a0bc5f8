// Condition-register, SPR, SLB and TLB emitters. XER moves call out to its move routines, which mask
// and keep fields by the MSR and processor options. DEC, PURR, SPURR and the priority register are
// computed by call-outs and, with "turbo/mftb", the time base within the pass; registers with a slot
// and a plain read routine are loaded in line. The SLB and TLB instructions call out.
#include "translator/x86/cr_spr.h"

#include <cstddef>
#include <initializer_list>

#include "processor/config/processor_options.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/register_file.h"
#include "processor/spr/spr_routines.h"
#include "processor/spr/spr_table.h"
#include "translator/callouts.h"
#include "translator/crack.h"
#include "translator/x86/branches.h"
#include "translator/x86/encoder.h"
#include "translator/x86/guest_state.h"
#include "translator/x86/host_regs.h"
#include "translator/x86/prologues.h"
#include "translator/x86/state_disp.h"
#include "translator/x86/system.h"
#include "translator/xframe.h"
#include "translator/xframe_core.h"

namespace
{

// The time base and its upper half as mfspr reads them.
constexpr int SPR_NUMBER_TB = 268, SPR_NUMBER_TBU = 269, SPR_NUMBER_TBU_RO = 285;
constexpr int SPR_NUMBER_TSRL = 896, SPR_NUMBER_AMR = 29, SPR_NUMBER_UAMR = 13, SPR_NUMBER_IAMR = 61;
constexpr uint64_t MSR_HV_BIT = 0x1000000000000000ull;

const int RAX = HOST_RAX, R9 = HOST_R9, R10 = HOST_R10, R11 = HOST_R11;

// [REX] op ModRM(10, reg, rbx) disp32: an operand in the thread state.
void rs(sink *s, std::initializer_list<uint8_t> opcode, int reg, int32_t disp, int wide)
{
    emit_base_disp32(s, opcode, reg, disp, JIT_THREAD, wide);
}

// r9b = CR[a] op CR[b], complemented when asked; the result into CR[t].
void cr_logic(xframe *x, int t, int a, int b, uint8_t op, bool complement)
{
    sink *s = xframe_sink(x);
    rs(s, {0x8A}, R9, disp_CR_bit(a), 0); // mov r9b, CR[a]
    rs(s, {op}, R9, disp_CR_bit(b), 0);   // and/or/xor r9b, CR[b]
    if (complement) {
        sink_emit_bytes(s, {0x49, 0xF7, 0xD1});       // not r9
        sink_emit_bytes(s, {0x49, 0x83, 0xE1, 0x01}); // and r9, 1
    }
    rs(s, {0x88}, R9, disp_CR_bit(t), 0); // mov CR[t], r9b
}

// r9b = CR[a] op (not CR[b]).
void cr_logic_complement_b(xframe *x, int t, int a, int b, uint8_t op)
{
    sink *s = xframe_sink(x);
    rs(s, {0x8A}, R9, disp_CR_bit(a), 0);
    rs(s, {0x8A}, R10, disp_CR_bit(b), 0);
    sink_emit_bytes(s, {0x49, 0xF7, 0xD2});       // not r10
    sink_emit_bytes(s, {0x49, 0x83, 0xE2, 0x01}); // and r10, 1
    sink_emit_bytes(s, {0x45, op, 0xD1});         // and/or r9b, r10b
    rs(s, {0x88}, R9, disp_CR_bit(t), 0);
}

// Read routines that compute their value or have effects beyond a plain slot read: a register
// read through one of them is not loaded in line (unless handled by its own case below).
bool computed_read(SPRReadFn read)
{
#define QUARN_SPR_READ_MATCH(name)                                                                           \
    if (read == &name) return true;
    QUARN_SPR_BASE_READS(QUARN_SPR_READ_MATCH)
    QUARN_SPR_PMU_READS(QUARN_SPR_READ_MATCH)
    QUARN_SPR_PARTITION_READS(QUARN_SPR_READ_MATCH)
    QUARN_SPR_TM_READS(QUARN_SPR_READ_MATCH)
    QUARN_SPR_CORE_READS(QUARN_SPR_READ_MATCH)
    QUARN_SPR_PRIORITY_READS(QUARN_SPR_READ_MATCH)
#undef QUARN_SPR_READ_MATCH
    return false;
}

// Moves the interpreter does with nothing beside the routine: no move event, no alternative
// accessor, no 64-bit-only check.
bool plain_move(const spr_table_entry *entry, bool to)
{
    if (entry->only_64bit) return false;
    if (to) return !entry->mt_event && !entry->rdte->alternative_write_spr;
    return !entry->mf_event && !entry->rdte->alternative_read_spr && entry->read;
}

// The registers mtspr stores in line (masked); the others leave to the interpreter.
bool inline_store_register(int32_t id)
{
    switch (id) {
    case SPR_ID_LR:
    case SPR_ID_CTR:
    case SPR_ID_SRR0:
    case SPR_ID_SRR1:
    case SPR_ID_SPRG0:
    case SPR_ID_SPRG1:
    case SPR_ID_SPRG2:
    case SPR_ID_SPRG3:
    case SPR_ID_DAR:
    case SPR_ID_DSISR:
    case SPR_ID_HSPRG0:
    case SPR_ID_HSPRG1:
        return true;
    default:
        return false;
    }
}

// The registers whose move routines check a facility or the processor's level (the event-based
// branch registers, TAR, VRSAVE, DSCR): the move runs through the instruction's semantic routine in
// a call-out, which raises nothing itself (a move that would leaves to the interpreter).
bool routine_move_register(int32_t id)
{
    switch (id) {
    case SPR_ID_BESCR:
    case SPR_ID_EBBHR:
    case SPR_ID_EBBRR:
    case SPR_ID_TAR:
    case SPR_ID_VRSAVE:
    case SPR_ID_DSCR:
        return true;
    default:
        return false;
    }
}

// The guard of a privilege level; false when the level is not one the emitters handle.
bool privilege_guard(xframe *x, uint32_t level)
{
    switch (level) {
    case SPR_LEVEL_ANY:
        return true;
    case SPR_LEVEL_PRIVILEGED:
        jit_check_priv(x);
        return true;
    case SPR_LEVEL_HYPERVISOR:
        // Hypervisor state is MSR[HV] without MSR[PR]: problem state takes its interrupt first.
        jit_check_priv(x);
        jit_check_hyp(x);
        return true;
    default:
        return false;
    }
}

// The slot of a register of width 4 (32-bit) or 8 (64-bit) in the thread state (thread scope) or
// the processor record (processor scope); false for any other width, kind or scope.
bool register_slot(const reg_desc_table_entry *rdte, int32_t *disp, int *wide, bool *in_core)
{
    if (!rdte || rdte->offset == 0) return false;
    if (rdte->scope == REG_SCOPE_THREAD)
        *in_core = false;
    else if (rdte->scope == REG_SCOPE_CORE)
        *in_core = true;
    else
        return false;
    if (rdte->size == 4 && rdte->reg_type == REG_TYPE_REG32)
        *wide = 0;
    else if (rdte->size == 8 && rdte->reg_type == REG_TYPE_REG64)
        *wide = 1;
    else
        return false;
    *disp = rdte->offset;
    return true;
}

// reg = the register's slot: [rbx + disp], or through the thread's processor pointer.
void load_slot(sink *s, int reg, int32_t disp, int wide, bool in_core)
{
    int base = JIT_THREAD;
    if (in_core) {
        emit_mov_load(s, RAX, (int32_t)offsetof(ThreadState, processor), JIT_THREAD, 1);
        base = RAX;
    }
    emit_mov_load(s, reg, disp, base, wide);
}

// The interpreter's guarded moves stop an assist thread instead of moving: such a thread leaves the
// move to it.
void unless_assist_thread(xframe *x, uint32_t kind, uint32_t detail)
{
    sink *s = xframe_sink(x);
    emit_cmp_field_zero(s, (int32_t)offsetof(ThreadState, is_assist_thread));
    sink_emit_bytes(s, {0x0F, 0x84, 0, 0, 0, 0}); // je over
    const uint64_t over = sink_xpc(s);
    jit_exit_unknown(x, kind, detail);
    resolve_reference_here(s, over);
}

} // namespace

void jit_mcrf(xframe *x, int bf, int bfa)
{
    sink *s = xframe_sink(x);
    for (int i = 0; i < 4; i++) {
        rs(s, {0x8A}, RAX, disp_CR_bit(4 * bfa + i), 0);
        rs(s, {0x88}, RAX, disp_CR_bit(4 * bf + i), 0);
    }
}

void jit_crand(xframe *x, int bt, int ba, int bb)
{
    cr_logic(x, bt, ba, bb, 0x22, false);
}
void jit_cror(xframe *x, int bt, int ba, int bb)
{
    cr_logic(x, bt, ba, bb, 0x0A, false);
}
void jit_crxor(xframe *x, int bt, int ba, int bb)
{
    cr_logic(x, bt, ba, bb, 0x32, false);
}
void jit_crnand(xframe *x, int bt, int ba, int bb)
{
    cr_logic(x, bt, ba, bb, 0x22, true);
}
void jit_crnor(xframe *x, int bt, int ba, int bb)
{
    cr_logic(x, bt, ba, bb, 0x0A, true);
}
void jit_creqv(xframe *x, int bt, int ba, int bb)
{
    cr_logic(x, bt, ba, bb, 0x32, true);
}
void jit_crandc(xframe *x, int bt, int ba, int bb)
{
    cr_logic_complement_b(x, bt, ba, bb, 0x20);
}
void jit_crorc(xframe *x, int bt, int ba, int bb)
{
    cr_logic_complement_b(x, bt, ba, bb, 0x08);
}

void jit_mfcr(xframe *x, int rt)
{
    sink *s = xframe_sink(x);
    sink_emit_bytes(s, {0x4D, 0x31, 0xDB}); // xor r11, r11
    sink_emit_bytes(s, {0x4D, 0x31, 0xC9}); // xor r9, r9
    for (int k = 31; k >= 0; k--) {
        emit_mov_imm32(s, RAX, 1u << (31 - k), 0);
        rs(s, {0x80}, 7, disp_CR_bit(k), 0); // cmp byte CR[k], 0
        sink_emit1(s, 0);
        sink_emit_bytes(s, {0x41, 0x0F, 0x44, 0xC3}); // cmove eax, r11d
        sink_emit_bytes(s, {0x49, 0x09, 0xC1});       // or r9, rax
    }
    jit_set_GPR(x, rt, R9);
}

// mfocrf as the processor's options define it: the one selected field in place, the other bits
// zero, kept from RT or defined as the whole CR, the value doubled into the neighbouring nibble
// where the processor does so; the processor's other forms (no field or several selected,
// replicated values, no one-field form) are left to the interpreter.
void jit_mfocrf(xframe *x, int rt, uint32_t fxm)
{
    if (!option(x, PO_MFOCRF_SUPPORTED)) {
        jit_exit_invalid(x);
        return;
    }
    if (option(x, PO_OMFCR_IGNORE)) {
        jit_mfcr(x, rt);
        return;
    }
    if (fxm == 0 || (fxm & (fxm - 1)) != 0 || option(x, PO_OMFCR_REPLICATES_VALUE) ||
        (option(x, PO_OMFCR_DEFINES_ALL_FIELDS) && option(x, PO_OMFCR_DOUBLES_NIBBLE))) {
        jit_exit_invalid(x);
        return;
    }
    if (option(x, PO_OMFCR_DEFINES_ALL_FIELDS)) {
        jit_mfcr(x, rt);
        return;
    }
    int f = 0;
    while (!(fxm & (0x80u >> f)))
        f++;
    sink *s = xframe_sink(x);
    sink_emit_bytes(s, {0x4D, 0x31, 0xDB}); // xor r11, r11
    sink_emit_bytes(s, {0x4D, 0x31, 0xC9}); // xor r9, r9
    for (int k = 4 * f; k < 4 * f + 4; k++) {
        emit_mov_imm32(s, RAX, 1u << (31 - k), 0);
        rs(s, {0x80}, 7, disp_CR_bit(k), 0); // cmp byte CR[k], 0
        sink_emit1(s, 0);
        sink_emit_bytes(s, {0x41, 0x0F, 0x44, 0xC3}); // cmove eax, r11d
        sink_emit_bytes(s, {0x49, 0x09, 0xC1});       // or r9, rax
    }
    if (!option(x, PO_OMFCR_BITS_ZERO)) {
        emit_get_GPR(x, R10, rt, 1);
        emit_mov_imm64(s, RAX, ~(uint64_t)(0xF0000000u >> (4 * f)));
        sink_emit_bytes(s, {0x49, 0x21, 0xC2}); // and r10, rax
        sink_emit_bytes(s, {0x4D, 0x09, 0xD1}); // or r9, r10
    }
    if (option(x, PO_OMFCR_DOUBLES_NIBBLE)) {
        // The value ORed with itself moved by a nibble into the other field of the selected one's
        // pair (up for an odd field, down for an even one), over all 64 bits.
        sink_emit_bytes(s, {0x4D, 0x89, 0xCA});                                // mov r10, r9
        sink_emit_bytes(s, {0x49, 0xC1, (uint8_t)((f & 1) ? 0xE2 : 0xEA), 4}); // shl/shr r10, 4
        sink_emit_bytes(s, {0x4D, 0x09, 0xD1});                                // or r9, r10
    }
    jit_set_GPR(x, rt, R9);
}

void jit_mtocrf(xframe *x, int rs_, uint32_t fxm)
{
    if (!option(x, PO_MTOCRF_SUPPORTED)) {
        jit_exit_invalid(x);
        return;
    }
    if (!option(x, PO_MTCRF_ALLOW_MULTIPLE_FIELDS)) {
        uint32_t first = 0x80;
        while (first && !(fxm & first))
            first >>= 1;
        fxm &= first; // the first field selected only
    }
    jit_mtcrf(x, rs_, fxm);
}

void jit_mtcrf(xframe *x, int rs_, uint32_t fxm)
{
    sink *s = xframe_sink(x);
    emit_get_GPR(x, R9, rs_, 0);
    int pending = 0;
    for (int f = 7; f >= 0; f--) {
        if (!(fxm & (0x80u >> f))) {
            pending += 4;
            continue;
        }
        if (pending) {
            sink_emit_bytes(s, {0x49, 0xC1, 0xE9, (uint8_t)pending}); // shr r9, pending
            pending = 0;
        }
        for (int i = 3; i >= 0; i--) {
            sink_emit_bytes(s, {0x49, 0xF7, 0xC1, 1, 0, 0, 0}); // test r9, 1
            rs(s, {0x0F, 0x95}, 0, disp_CR_bit(4 * f + i), 0);  // setne CR[4f + i]
            sink_emit_bytes(s, {0x49, 0xD1, 0xE9});             // shr r9, 1
        }
    }
}

void jit_check_hyp(xframe *x)
{
    sink *s = xframe_sink(x);
    emit_mov_imm64(s, RAX, MSR_HV_BIT);
    rs(s, {0x23}, RAX, disp_MSR(), 1);
    emit_jcc(s, CC_E, exit_hyper);
}

void jit_mfspr(xframe *x, uint32_t word, int rt, int spr)
{
    ProcessorState *core = xframe_core(x);
    spr_table_entry *entry = core ? Index_SPR_Table(core, spr) : nullptr;
    if (!entry || !entry->valid || !entry->rdte) {
        jit_exit_unknown(x, KIND_MFSPR, (uint32_t)spr);
        return;
    }
    if (routine_move_register(entry->register_id) && plain_move(entry, false)) {
        jit_semantic_callout(x, word, KIND_MFSPR, (uint32_t)spr);
        return;
    }
    if (xframe_is_mftb(x) && (spr == SPR_NUMBER_TB || spr == SPR_NUMBER_TBU || spr == SPR_NUMBER_TBU_RO)) {
        if (entry->read && !privilege_guard(x, entry->read_level)) {
            jit_exit_unknown(x, KIND_MFSPR, (uint32_t)spr);
            return;
        }
        jit_mftb(x, rt, spr == SPR_NUMBER_TB ? SPR_NUMBER_TB : SPR_NUMBER_TBU);
        return;
    }
    // The time base as mftb reads it (the run loop computes it once the pass's time is charged),
    // after the read's own privilege level.
    if ((spr == SPR_NUMBER_TB || spr == SPR_NUMBER_TBU) && plain_move(entry, false)) {
        if (!privilege_guard(x, entry->read_level)) {
            jit_exit_unknown(x, KIND_MFSPR, (uint32_t)spr);
            return;
        }
        unless_assist_thread(x, KIND_MFSPR, (uint32_t)spr);
        jit_mftb(x, rt, spr);
        return;
    }
    // Registers computed by a call-out: DEC counts down one per instruction of the pass; PURR and
    // SPURR (the three outside PTURBO); the priority register; XER folded from its split form.
    const void *callout = nullptr;
    bool inline_read = false;
    switch (entry->register_id) {
    case SPR_ID_DEC:
        if (!xframe_is_pturbo(x)) callout = reinterpret_cast<const void *>(jit_get_dec);
        break;
    case SPR_ID_PURR:
        if (!xframe_is_pturbo(x)) callout = reinterpret_cast<const void *>(jit_get_purr);
        break;
    case SPR_ID_SPURR:
        if (!xframe_is_pturbo(x)) callout = reinterpret_cast<const void *>(jit_get_spurr);
        break;
    case SPR_ID_TSRL:
        if (spr == SPR_NUMBER_TSRL) callout = reinterpret_cast<const void *>(jit_get_tsrl);
        break;
    case SPR_ID_XER:
        callout = reinterpret_cast<const void *>(jit_get_xer);
        break;
    case SPR_ID_TIR:
        // The thread's number, in line; processors that fold it by the partition count call out.
        inline_read = !option(x, PO_GLENT_EN_4_LPAR_SYSTEM);
        if (!inline_read) callout = reinterpret_cast<const void *>(jit_get_tir);
        break;
    case SPR_ID_SPRG3:
        inline_read = true; // SPRG3 and its read-only alias (259) read the one slot
        break;
    case SPR_ID_LR:
        // Its read routine differs from the slot only for the cycle-level core's operand slots.
        inline_read = true;
        break;
    case SPR_ID_CFAR: // every taken branch of translated code keeps the slot
    case SPR_ID_SRR1: // masked below as its read routine masks it
    case SPR_ID_IAMR: // guarded: an assist thread leaves the read to the interpreter
        inline_read = true;
        break;
    default:
        inline_read = !computed_read(entry->read);
        break;
    }
    if (!plain_move(entry, false)) {
        callout = nullptr;
        inline_read = false;
    }
    sink *s = xframe_sink(x);
    if (callout) {
        if (!privilege_guard(x, entry->read_level)) {
            jit_exit_unknown(x, KIND_MFSPR, (uint32_t)spr);
            return;
        }
        if (entry->register_id == SPR_ID_DEC) emit_mov_reg(s, R9, JIT_TOGO, 0);
        jit_callout(s, R9, callout);
        jit_set_GPR(x, rt, R9);
        return;
    }
    int32_t disp = 0;
    int wide = 1;
    bool in_core = false;
    if (entry->register_id == SPR_ID_TIR && inline_read) {
        disp = (int32_t)offsetof(ThreadState, thread_id_in_core);
        wide = 0;
    } else if (!inline_read || !register_slot(entry->rdte, &disp, &wide, &in_core)) {
        jit_exit_unknown(x, KIND_MFSPR, (uint32_t)spr);
        return;
    }
    if (!privilege_guard(x, entry->read_level)) {
        jit_exit_unknown(x, KIND_MFSPR, (uint32_t)spr);
        return;
    }
    if (entry->register_id == SPR_ID_IAMR) unless_assist_thread(x, KIND_MFSPR, (uint32_t)spr);
    load_slot(s, R9, disp, wide, in_core);
    if (entry->register_id == SPR_ID_SRR1) {
        emit_mov_load(s, R11, disp_turbo(srr1_bits), JIT_THREAD, 1);
        sink_emit_bytes(s, {0x4D, 0x21, 0xD9}); // and r9, r11
    }
    jit_set_GPR(x, rt, R9);
}

void jit_mtspr(xframe *x, uint32_t word, int spr, int rs_)
{
    ProcessorState *core = xframe_core(x);
    spr_table_entry *entry = core ? Index_SPR_Table(core, spr) : nullptr;
    if (!entry || !entry->valid || !entry->rdte) {
        jit_exit_unknown(x, KIND_MTSPR, (uint32_t)spr);
        return;
    }
    sink *s = xframe_sink(x);
    const int32_t id = entry->register_id;
    if (routine_move_register(id) && plain_move(entry, true)) {
        jit_semantic_callout(x, word, KIND_MTSPR, (uint32_t)spr);
        return;
    }
    const void *callout = nullptr;
    if (id == SPR_ID_XER)
        callout = reinterpret_cast<const void *>(jit_set_xer);
    else if (id == SPR_ID_TSRL && spr == SPR_NUMBER_TSRL)
        callout = reinterpret_cast<const void *>(jit_set_tsrl);
    else if ((id == SPR_ID_AMR && (spr == SPR_NUMBER_AMR || spr == SPR_NUMBER_UAMR)) ||
             (id == SPR_ID_IAMR && spr == SPR_NUMBER_IAMR))
        callout = reinterpret_cast<const void *>(jit_set_spr);
    if (!plain_move(entry, true)) {
        jit_exit_unknown(x, KIND_MTSPR, (uint32_t)spr);
        return;
    }
    if (callout) {
        if (!privilege_guard(x, entry->write_level)) {
            jit_exit_unknown(x, KIND_MTSPR, (uint32_t)spr);
            return;
        }
        jit_get_GPR(x, R9, rs_);
        emit_mov_imm32(s, R10, word, 0);
        if (callout == reinterpret_cast<const void *>(jit_set_spr)) {
            jit_callout(s, R9, callout);
            jit_unless_one_exit_unknown(x, KIND_MTSPR, (uint32_t)spr);
        } else if (callout == reinterpret_cast<const void *>(jit_set_tsrl)) {
            jit_callout(s, R9, callout);
            jit_priority_exits(x);
        } else {
            jit_callout(s, -1, callout);
        }
        return;
    }
    int32_t disp = 0;
    int wide = 1;
    bool in_core = false;
    if (!inline_store_register(id) || !register_slot(entry->rdte, &disp, &wide, &in_core) || in_core) {
        jit_exit_unknown(x, KIND_MTSPR, (uint32_t)spr);
        return;
    }
    if (!privilege_guard(x, entry->write_level)) {
        jit_exit_unknown(x, KIND_MTSPR, (uint32_t)spr);
        return;
    }
    jit_get_GPR(x, R9, rs_);
    if (id == SPR_ID_SRR1) {
        emit_mov_load(s, R11, disp_turbo(srr1_bits), JIT_THREAD, 1);
        sink_emit_bytes(s, {0x4D, 0x21, 0xD9}); // and r9, r11
    } else if (entry->rdte->mask != ~0ull) { // every bit implemented (LR, CTR): nothing to clear
        emit_mov_imm64(s, R11, entry->rdte->mask);
        sink_emit_bytes(s, {0x4D, 0x21, 0xD9}); // and r9, r11
    }
    emit_mov_store(s, disp, JIT_THREAD, R9, wide);
}

namespace
{

// temp0 (and temp1) from GPRs, then the call-out; its result into RT when rt >= 0.
void slb_callout(xframe *x, int r0, int r1, int rt, const void *callout)
{
    sink *s = xframe_sink(x);
    if (r0 >= 0) emit_get_GPR(x, R9, r0, 1);
    if (r1 >= 0) emit_get_GPR(x, R10, r1, 1);
    jit_callout(s, rt >= 0 ? R9 : -1, callout);
    if (rt >= 0) jit_set_GPR(x, rt, R9);
}

void tlb_callout(xframe *x, uint32_t word, int rs, int rb, const void *callout)
{
    sink *s = xframe_sink(x);
    emit_mov_imm32(s, R9, (uint32_t)rs, 0);
    emit_get_GPR(x, R10, rb, 1);
    emit_mov_imm32(s, R11, word, 0);
    jit_callout(s, -1, callout);
}

} // namespace

void jit_slbmfee(xframe *x, int rt, int rb)
{
    slb_callout(x, rb, -1, rt, reinterpret_cast<const void *>(jit_do_slbmfee));
}

void jit_slbmfev(xframe *x, int rt, int rb)
{
    slb_callout(x, rb, -1, rt, reinterpret_cast<const void *>(jit_do_slbmfev));
}

void jit_slbmte(xframe *x, int rs, int rb)
{
    slb_callout(x, rs, rb, -1, reinterpret_cast<const void *>(jit_do_slbmte));
}

void jit_slbie(xframe *x, int rb)
{
    slb_callout(x, rb, -1, -1, reinterpret_cast<const void *>(jit_do_slbie));
}

void jit_slbia(xframe *x)
{
    slb_callout(x, -1, -1, -1, reinterpret_cast<const void *>(jit_do_slbia));
}

void jit_tlbie(xframe *x, uint32_t word, int rs, int rb)
{
    tlb_callout(x, word, rs, rb, reinterpret_cast<const void *>(jit_do_tlbie));
}

void jit_tlbiel(xframe *x, uint32_t word, int rs, int rb)
{
    tlb_callout(x, word, rs, rb, reinterpret_cast<const void *>(jit_do_tlbiel));
}
