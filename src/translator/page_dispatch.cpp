// The dispatch of page translation: the emitters of each operation kind.
#include "translator/page_dispatch.h"

#include <array>

#include "isa/hooks/trace_events.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/machine_trigger_table.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/reg_triggers.h"
#include "processor/run/modes.h"
#include "processor/run/smt.h"
#include "runtime/plugin_events.h"
#include "runtime/triggers.h"
#include "translator/crack.h"
#include "translator/fp_dispatch.h"
#include "translator/frame.h"
#include "translator/poll_loop.h"
#include "translator/tt_triggers.h"
#include "translator/x86/branches.h"
#include "translator/x86/cr_spr.h"
#include "translator/x86/encoder.h"
#include "translator/x86/fixed_point.h"
#include "translator/x86/guest_state.h"
#include "translator/x86/host_regs.h"
#include "translator/x86/memory_access.h"
#include "translator/x86/multiple_string.h"
#include "translator/x86/reservation_emitters.h"
#include "translator/x86/system.h"
#include "translator/x86/prologues.h"
#include "translator/xframe.h"
#include "translator/xframe_core.h"

namespace
{

// Trace-library events and counter that observe every instruction or branch.
constexpr int TRACE_INSTRUCTION_RECORDS = 18;
constexpr int TRACE_BRANCH_RECORDS = 21;
constexpr int TRACE_INSTRUCTION_COUNTER = 0;

GenericMachine *machine_of(xframe *x)
{
    MCM *chip = xframe_mcm(x);
    return chip ? chip->machine : nullptr;
}

bool has_assoc_trigger(xframe *x, const char *name)
{
    GenericMachine *machine = machine_of(x);
    return machine && Assoc_Trigger_Search(Machine_Trigger_Table(machine), name) != nullptr;
}

bool in_pturbo(xframe *x)
{
    GenericMachine *machine = machine_of(x);
    return machine && machine->mode == MODE_PTURBO;
}

// Whether a thread of the machine has an armed MSR write trigger.
bool has_msr_write_trigger(xframe *x)
{
    return tt_has_msr_w_regtrigger(xframe_mcm(x)) != 0;
}

// LR = the address after the branch.
void set_lr_next(xframe *x)
{
    jit_get_PC(x, jit_temp0());
    jit_set_LR(x, jit_temp0());
}

// Whether each instruction is observed (instruction and branch records, instruction counters):
// loops then run round by round, as the interpreter runs them, rather than wait or idle.
bool observed(void)
{
    return trc_is_active(TRACE_INSTRUCTION_RECORDS) || trc_is_active(TRACE_BRANCH_RECORDS) ||
           cnt_is_active(TRACE_INSTRUCTION_COUNTER);
}

// The loop that the bc w at the cursor goes back over within this page, when it may be a poll or
// spin loop (poll_loop.h): its words into words[], their number returned (0 for none). Not where
// each instruction is observed, where a PC trigger lies on the loop, or where an external decoder
// may claim a word.
int waiting_loop_at(xframe *x, uint32_t w, uint32_t words[SPIN_LOOP_MOST])
{
    const int32_t displacement = field_DS(w);
    const uint64_t branch = xframe_mpc(x);
    const int64_t first_offset = (int64_t)(branch & 0xFFF) + displacement;
    if (displacement >= 0 || first_offset < 0) return 0;
    const int length = -displacement / 4 + 1;
    if (length > SPIN_LOOP_MOST) return 0;
    if (observed()) return 0;
    GenericMachine *machine = machine_of(x);
    ThreadState *first_thread = machine ? GenericMachine__Thread(machine, 0) : nullptr;
    if (first_thread && first_thread->decoders) return 0;
    MCM *chip = xframe_mcm(x);
    const bool pc_triggers = chip && tt_any_pctriggers(chip);
    for (int i = 0; i < length; i++) {
        const uint64_t offset = (uint64_t)first_offset + 4ull * (uint64_t)i;
        if (pc_triggers && tt_has_pctriggers(chip, x->frame->pa + offset)) return 0;
        words[i] = get_ins(x, branch + (uint64_t)(displacement + 4 * i));
    }
    return length;
}

void branch(xframe *x, uint32_t w, uint32_t kind)
{
    const uint32_t off = (uint32_t)(xframe_mpc(x) & 0xFFF);
    const uint32_t bo = field_RT(w), bi = field_RA(w);
    const int t0 = jit_temp0(), t1 = jit_temp1(), t2 = jit_temp2();
    switch (kind) {
    case KIND_B:
        if (field_LI(w) == 0 && observed()) {
            // Every round is recorded or counted, as the interpreter does.
            jit_relative_branch(x, CC_ALWAYS, 0, off);
        } else if (field_LI(w) == 0) {
            if (has_assoc_trigger(x, "BRANCH_SELF"))
                jit_exit_unknown(x, 0, 0);
            else
                jit_branch_self(x);
        } else {
            jit_relative_branch(x, CC_ALWAYS, field_LI(w), off);
        }
        break;
    case KIND_BA:
        jit_get_simm32(x, t2, field_LI(w));
        jit_indirect_branch(x, CC_ALWAYS, t2);
        break;
    case KIND_BCL:
        set_lr_next(x);
        jit_relative_branch(x, jit_bc(x, bo, bi, t0, t1), field_DS(w), off);
        break;
    case KIND_BC: {
        uint32_t words[SPIN_LOOP_MOST];
        const int length = waiting_loop_at(x, w, words);
        PollLoop loop;
        if (length > 0 && length <= POLL_LOOP_MOST && poll_loop_recognise(words, length, &loop)) {
            jit_poll_loop_branch(x, w, loop);
            break;
        }
        if (length > 0 && spin_loop_recognise(words, length)) {
            jit_spin_loop_branch(x, w);
            break;
        }
        // The condition test follows the steps directly: a loop's branch back may join them.
        const uint64_t test_start = sink_xpc(xframe_sink(x));
        jit_relative_branch(x, jit_bc(x, bo, bi, t0, t1), field_DS(w), off, test_start);
        break;
    }
    case KIND_BCA:
        jit_get_simm32(x, t2, field_DS(w));
        jit_indirect_branch(x, jit_bc(x, bo, bi, t0, t1), t2);
        break;
    case KIND_BCCTR:
    case KIND_BCCTRL:
        jit_get_CTR(x, t2);
        if (kind == KIND_BCCTRL) set_lr_next(x);
        jit_indirect_branch(x, jit_bc(x, bo, bi, t0, t1), t2);
        break;
    case KIND_BCLR:
    case KIND_BCLRL:
        jit_get_LR(x, t2);
        if (kind == KIND_BCLRL) set_lr_next(x);
        jit_indirect_branch(x, jit_bc(x, bo, bi, t0, t1), t2);
        break;
    case KIND_BL:
        set_lr_next(x);
        jit_relative_branch(x, CC_ALWAYS, field_LI(w), off);
        break;
    case KIND_BLA:
        set_lr_next(x);
        jit_get_simm32(x, t2, field_LI(w));
        jit_indirect_branch(x, CC_ALWAYS, t2);
        break;
    default:
        jit_exit_unknown(x, kind, 0);
        break;
    }
}

// or rX,rX,rX: the SMT-priority and halt no-ops.
void or_self(xframe *x, uint32_t w)
{
    GenericMachine *machine = machine_of(x);
    const uint32_t r = field_RT(w);
    if (machine && machine->turbo_nop) {
        if (r == 1 && machine->turbo_delay_on_priority_low) jit_support_halt(x);
        return;
    }
    // The priority no-ops set the thread's priority on a core of one thread too (the interpreter's
    // hint writes TSRL there), and a lowered priority halts the thread.
    int32_t priority = SMTA_CONVERT_OR_VALUE(r);
    if (machine && priority != -1) {
        jit_smt_priority(x, priority);
        return;
    }
    if (r >= 10 && r <= 30 && has_assoc_trigger(x, "NOOP")) {
        jit_exit_unknown(x, 0, 0);
        return;
    }
    jit_or(x, (int)r, (int)r, (int)r, 0);
}

// Guest memory: the form of each load, store and cache-touch kind.
enum class Form : uint8_t { D, DS, X, X_EAO };
enum class Update : uint8_t { NONE, INVALID_RA0, UNKNOWN_RA0, UNKNOWN_RA0_OR_RT };
using memory_fn = void (*)(xframe *, int, int);

struct MemoryKind {
    uint32_t kind;
    Form form;
    Update update;
    int size_minus_1;
    memory_fn access; // load into / store from a register at the host address
    bool store;
    bool fpr;
};

constexpr MemoryKind memory_kinds[] = {
    {KIND_LBZ, Form::D, Update::NONE, 0, jit_get_umem8, false, false},                 // lbz
    {KIND_LHZ, Form::D, Update::NONE, 1, jit_get_umem16, false, false},                // lhz
    {KIND_LHA, Form::D, Update::NONE, 1, jit_get_smem16, false, false},                // lha
    {KIND_LWZ, Form::D, Update::NONE, 3, jit_get_umem32, false, false},                // lwz
    {KIND_LD, Form::DS, Update::NONE, 7, jit_get_umem64, false, false},                // ld
    {KIND_LWA, Form::DS, Update::NONE, 3, jit_get_smem32, false, false},               // lwa
    {KIND_LBZX, Form::X_EAO, Update::NONE, 0, jit_get_umem8, false, false},            // lbzx
    {KIND_LHAX, Form::X_EAO, Update::NONE, 1, jit_get_smem16, false, false},           // lhax
    {KIND_LWZX, Form::X_EAO, Update::NONE, 3, jit_get_umem32, false, false},           // lwzx
    {KIND_LWAX, Form::X_EAO, Update::NONE, 3, jit_get_smem32, false, false},           // lwax
    {KIND_LDX, Form::X, Update::NONE, 7, jit_get_umem64, false, false},                // ldx
    {KIND_LHZX, Form::X, Update::NONE, 1, jit_get_umem16, false, false},               // lhzx
    {KIND_LHBRX, Form::X, Update::NONE, 1, jit_get_umem16_bswap, false, false},        // lhbrx
    {KIND_LWBRX, Form::X, Update::NONE, 3, jit_get_umem32_bswap, false, false},        // lwbrx
    {KIND_LDBRX, Form::X, Update::NONE, 7, jit_get_umem64_bswap, false, false},        // ldbrx
    {KIND_LBZU, Form::D, Update::INVALID_RA0, 0, jit_get_umem8, false, false},         // lbzu
    {KIND_LWZU, Form::D, Update::INVALID_RA0, 3, jit_get_umem32, false, false},        // lwzu
    {KIND_LDU, Form::DS, Update::INVALID_RA0, 7, jit_get_umem64, false, false},        // ldu
    {KIND_LHAU, Form::D, Update::UNKNOWN_RA0_OR_RT, 1, jit_get_smem16, false, false},  // lhau
    {KIND_LHZU, Form::D, Update::UNKNOWN_RA0_OR_RT, 1, jit_get_umem16, false, false},  // lhzu
    {KIND_LHZUX, Form::X, Update::UNKNOWN_RA0_OR_RT, 1, jit_get_umem16, false, false}, // lhzux
    {KIND_LHAUX, Form::X, Update::UNKNOWN_RA0_OR_RT, 1, jit_get_smem16, false, false}, // lhaux
    {KIND_LWZUX, Form::X, Update::UNKNOWN_RA0_OR_RT, 3, jit_get_umem32, false, false}, // lwzux
    {KIND_LDUX, Form::X, Update::UNKNOWN_RA0_OR_RT, 7, jit_get_umem64, false, false},  // ldux
    {KIND_LFD, Form::D, Update::NONE, 7, jit_get_umem64, false, true},                 // lfd
    {KIND_LFDX, Form::X, Update::NONE, 7, jit_get_umem64, false, true},                // lfdx
    {KIND_LFDU, Form::D, Update::INVALID_RA0, 7, jit_get_umem64, false, true},         // lfdu
    {KIND_LFDUX, Form::X, Update::INVALID_RA0, 7, jit_get_umem64, false, true},        // lfdux
    {KIND_STB, Form::D, Update::NONE, 0, jit_put_umem8, true, false},                  // stb
    {KIND_STH, Form::D, Update::NONE, 1, jit_put_umem16, true, false},                 // sth
    {KIND_STW, Form::D, Update::NONE, 3, jit_put_umem32, true, false},                 // stw
    {KIND_STD, Form::DS, Update::NONE, 7, jit_put_umem64, true, false},                // std
    {KIND_STBX, Form::X, Update::NONE, 0, jit_put_umem8, true, false},                 // stbx
    {KIND_STHX, Form::X, Update::NONE, 1, jit_put_umem16, true, false},                // sthx
    {KIND_STWX, Form::X, Update::NONE, 3, jit_put_umem32, true, false},                // stwx
    {KIND_STDX, Form::X, Update::NONE, 7, jit_put_umem64, true, false},                // stdx
    {KIND_STHBRX, Form::X, Update::NONE, 1, jit_put_umem16_bswap, true, false},        // sthbrx
    {KIND_STWBRX, Form::X, Update::NONE, 3, jit_put_umem32_bswap, true, false},        // stwbrx
    {KIND_STDBRX, Form::X, Update::NONE, 7, jit_put_umem64_bswap, true, false},        // stdbrx
    {KIND_STBU, Form::D, Update::INVALID_RA0, 0, jit_put_umem8, true, false},          // stbu
    {KIND_STWU, Form::D, Update::INVALID_RA0, 3, jit_put_umem32, true, false},         // stwu
    {KIND_STDU, Form::DS, Update::INVALID_RA0, 7, jit_put_umem64, true, false},        // stdu
    {KIND_STBUX, Form::X, Update::INVALID_RA0, 0, jit_put_umem8, true, false},         // stbux
    {KIND_STWUX, Form::X, Update::INVALID_RA0, 3, jit_put_umem32, true, false},        // stwux
    {KIND_STDUX, Form::X, Update::INVALID_RA0, 7, jit_put_umem64, true, false},        // stdux
    {KIND_STHU, Form::D, Update::UNKNOWN_RA0, 1, jit_put_umem16, true, false},         // sthu
    {KIND_STHUX, Form::X, Update::UNKNOWN_RA0, 1, jit_put_umem16, true, false},        // sthux
    {KIND_STFD, Form::D, Update::NONE, 7, jit_put_umem64, true, true},                 // stfd
    {KIND_STFDX, Form::X, Update::NONE, 7, jit_put_umem64, true, true},                // stfdx
    {KIND_STFDU, Form::D, Update::INVALID_RA0, 7, jit_put_umem64, true, true},         // stfdu
    {KIND_STFDUX, Form::X, Update::INVALID_RA0, 7, jit_put_umem64, true, true},        // stfdux
    {KIND_STFIWX, Form::X_EAO, Update::NONE, 3, jit_put_umem32, true, true},           // stfiwx: FRS's low word
};

// Each kind's row of memory_kinds (-1: none), so that every slot finds its row in one look-up.
constexpr auto memory_kind_rows = [] {
    std::array<int8_t, CRACK_KINDS> rows{};
    rows.fill(-1);
    for (size_t i = 0; i < std::size(memory_kinds); i++)
        if (rows[memory_kinds[i].kind] < 0) rows[memory_kinds[i].kind] = (int8_t)i;
    return rows;
}();
static_assert(std::size(memory_kinds) < 128, "memory_kind_rows holds row numbers in int8_t");

const MemoryKind *memory_kind(uint32_t kind)
{
    if (kind >= (uint32_t)CRACK_KINDS || memory_kind_rows[kind] < 0) return nullptr;
    return &memory_kinds[memory_kind_rows[kind]];
}

// EA into temp0: GPR[RA] + displacement (the displacement alone when RA is 0), or
// GPR[RB] + GPR[RA] for the indexed forms.
void effective_address(xframe *x, uint32_t w, Form form)
{
    const int t0 = jit_temp0();
    const uint32_t ra = field_RA(w), rb = field_RB(w);
    if (form == Form::D || form == Form::DS) {
        const int32_t d = form == Form::DS ? field_DS(w) : field_D(w);
        if (ra == 0) {
            jit_get_simm32(x, t0, d);
        } else {
            jit_get_GPR(x, t0, (int)ra);
            if (d != 0) jit_add_simm32(x, t0, d);
        }
        return;
    }
    // RB plus RA straight from the thread state; the overflow test reads its base again where it
    // runs.
    jit_get_GPR(x, t0, (int)rb);
    if (ra) jit_add_GPR(x, t0, (int)ra);
    if (form == Form::X_EAO) jit_eao_test_indexed(x, (int)ra, (int)rb);
}

void memory_access(xframe *x, uint32_t w, const MemoryKind &m)
{
    const int t0 = jit_temp0(), t1 = jit_temp1(), t2 = jit_temp2();
    const uint32_t rt = field_RT(w), ra = field_RA(w);
    if (m.fpr) jit_check_fp(x, 1);
    switch (m.update) {
    case Update::NONE:
        break;
    case Update::INVALID_RA0:
        if (ra == 0) {
            jit_exit_invalid(x);
            return;
        }
        // A load whose RA is RT (an invalid form the processor may run) is left to the
        // interpreter, which gives RA its update rule.
        if (!m.store && !m.fpr && ra == rt) {
            jit_exit_unknown(x, m.kind, 0);
            return;
        }
        break;
    case Update::UNKNOWN_RA0:
        if (ra == 0) {
            jit_exit_unknown(x, m.kind, 0);
            return;
        }
        break;
    case Update::UNKNOWN_RA0_OR_RT:
        if (ra == 0 || ra == rt) {
            jit_exit_unknown(x, m.kind, 0);
            return;
        }
        break;
    }
    const bool update = m.update != Update::NONE;
    effective_address(x, w, m.form);
    if (update) jit_mov(x, t2, t0); // the EA for RA
    // The EA stays in t0 until the access, but for an update store, whose data goes there.
    jit_access_by_index(!(m.store && update));
    if (m.store) {
        jit_xlate_write(x, m.size_minus_1);
        const int data = update ? t0 : t2;
        if (m.fpr)
            jit_get_FPR(x, data, (int)rt);
        else
            jit_get_GPR(x, data, (int)rt);
        m.access(x, data, t1);
        if (update) jit_set_GPR(x, (int)ra, t2);
        jit_xlate_written(x);
    } else {
        jit_xlate_read(x, m.size_minus_1);
        m.access(x, t0, t1);
        if (m.fpr)
            jit_set_FPR(x, (int)rt, t0, 0);
        else
            jit_set_GPR(x, (int)rt, t0);
        if (update) jit_set_GPR(x, (int)ra, t2);
    }
    jit_access_by_index(false);
}

// lbzux: the indexed update form with the overflow test.
void load_byte_update_indexed(xframe *x, uint32_t w)
{
    const uint32_t rt = field_RT(w), ra = field_RA(w);
    if (ra == 0 || ra == rt) {
        jit_exit_unknown(x, KIND_LBZUX, 0);
        return;
    }
    effective_address(x, w, Form::X_EAO);
    jit_xlate_read(x, 0);
    jit_get_umem8(x, jit_temp2(), jit_temp1());
    jit_set_GPR(x, (int)rt, jit_temp2());
    jit_set_GPR(x, (int)ra, jit_temp0());
}

// dcbst, dcbt, dcbtst, dcbf: the byte's address translated and prefetched (or the exits of
// bit-accurate mode).
void cache_touch(xframe *x, uint32_t w, uint32_t kind)
{
    GenericMachine *machine = machine_of(x);
    const bool bit_accurate = machine && machine->bit_accurate;
    if ((kind == KIND_DCBT || kind == KIND_DCBTST) && bit_accurate) {
        jit_exit_invalid(x);
        return;
    }
    if (kind == KIND_DCBF && !bit_accurate) return;
    effective_address(x, w, Form::X_EAO);
    jit_xlate_read(x, 0);
    // The translation has found the byte's host page, so reading the byte would show nothing more;
    // a hint instead keeps the host from mapping the page for reading just before the store that
    // usually follows maps it for writing, and does not stall on a miss.
    jit_prefetch(x, jit_temp1());
}

// The 6-bit shift of the MD and XS forms and the 6-bit mask bound of the MD and MDS forms.
int field_SH6(uint32_t w)
{
    return (int)(((w >> 11) & 31) | ((w >> 1) & 1) << 5);
}
int field_MB6(uint32_t w)
{
    return (int)(((w >> 6) & 31) | ((w >> 5) & 1) << 5);
}
// A 5-bit field sign-extended.
int32_t sext5(uint32_t v)
{
    return (int32_t)(v << 27) >> 27;
}

// The operand forms of the fixed-point and condition-register emitters that take the word's
// fields as they are; each kind of the table names its emitter and form.
enum class Operands : uint8_t {
    RT_RA_RB_RC, // rt, ra, rb, record bit
    RA_RS_RB_RC, // ra, rs, rb, record bit
    RT_RA_RB,    // rt, ra, rb
    RT_RA_RC,    // rt, ra, record bit
    RA_RS_RC,    // ra, rs, record bit
    RA_RS,       // ra, rs
    RT_RA_D,     // rt, ra, signed 16-bit immediate
    CR_BITS,     // bt, ba, bb
    RA_RS_SH_MB, // ra, rs, 6-bit shift, 6-bit mask bound, record bit (MD form)
    RA_RS_M_RC,  // ra, rs, sh, mb, me, record bit (M form)
    WORD,        // the word and its kind: emitters that need more than the word's fields
};

struct FixedPointKind {
    uint32_t kind;
    Operands operands;
    union {
        void (*rrr_rc)(xframe *, int, int, int, int);
        void (*rrr)(xframe *, int, int, int);
        void (*rr_rc)(xframe *, int, int, int);
        void (*rr)(xframe *, int, int);
        void (*rr_d)(xframe *, int, int, int32_t);
        void (*md)(xframe *, int, int, int, int, int);
        void (*m)(xframe *, int, int, int, int, int, int);
        void (*word)(xframe *, uint32_t, uint32_t);
    } emit;
};

// The emitters of the kinds that need more than the word's fields: checks of tags-active mode,
// compares, CR and SPR moves, the specialised forms (Operands::WORD).
int field_BF(uint32_t w)
{
    return (int)((w >> 23) & 7);
}
int field_L(uint32_t w)
{
    return (int)((w >> 21) & 1);
}
int field_ME(uint32_t w)
{
    return (int)((w >> 1) & 31);
}
int field_SPR(uint32_t w)
{
    return (int)(((w >> 16) & 31) | ((w >> 11) & 31) << 5);
}
// The condition field of the select forms.
int field_XC(uint32_t w)
{
    return (int)((w >> 7) & 15);
}

void emit_addc(xframe *x, uint32_t w, uint32_t kind)
{
    jit_check_not_ta(x);
    jit_addc(x, (int)field_RT(w), (int)field_RA(w), (int)field_RB(w), kind == KIND_ADDC_DOT);
}
void emit_addic(xframe *x, uint32_t w, uint32_t kind)
{
    jit_check_not_ta(x);
    jit_addic(x, (int)field_RT(w), (int)field_RA(w), field_D(w), kind == KIND_ADDIC_DOT);
}
void emit_andi_dot(xframe *x, uint32_t w, uint32_t)
{
    jit_andi32_dot(x, (int)field_RA(w), (int)field_RT(w), field_UI(w));
}
void emit_andis_dot(xframe *x, uint32_t w, uint32_t)
{
    jit_andi32_dot(x, (int)field_RA(w), (int)field_RT(w), (uint32_t)field_S16(w));
}
void emit_xoris(xframe *x, uint32_t w, uint32_t)
{
    jit_xori32(x, (int)field_RA(w), (int)field_RT(w), (uint32_t)field_S16(w));
}
void emit_cmp(xframe *x, uint32_t w, uint32_t kind)
{
    jit_cmp_gpr(x, field_BF(w), (int)field_RA(w), (int)field_RB(w), kind == KIND_CMPL, field_L(w));
}
void emit_cmpi(xframe *x, uint32_t w, uint32_t)
{
    jit_cmpi(x, field_BF(w), (int)field_RA(w), field_D(w), 0, field_L(w));
}
void emit_cmpli(xframe *x, uint32_t w, uint32_t)
{
    // The unsigned immediate below 2^16 compares as itself sign-extended from 32 bits.
    jit_cmpi(x, field_BF(w), (int)field_RA(w), (int32_t)field_UI(w), 1, field_L(w));
}
void emit_mcrf(xframe *x, uint32_t w, uint32_t)
{
    jit_mcrf(x, field_BF(w), (int)((w >> 18) & 7));
}
void emit_mfcr(xframe *x, uint32_t w, uint32_t)
{
    if (w & 0x100000)
        jit_mfocrf(x, (int)field_RT(w), (w >> 12) & 0xFF);
    else
        jit_mfcr(x, (int)field_RT(w));
}
void emit_mtcrf(xframe *x, uint32_t w, uint32_t)
{
    if (w & 0x100000)
        jit_mtocrf(x, (int)field_RT(w), (w >> 12) & 0xFF);
    else
        jit_mtcrf(x, (int)field_RT(w), (w >> 12) & 0xFF);
}
void emit_mfspr(xframe *x, uint32_t w, uint32_t)
{
    jit_mfspr(x, w, (int)field_RT(w), field_SPR(w));
}
void emit_mtspr(xframe *x, uint32_t w, uint32_t)
{
    jit_mtspr(x, w, field_SPR(w), (int)field_RT(w));
}
void emit_rldcl(xframe *x, uint32_t w, uint32_t)
{
    jit_rldcl(x, (int)field_RA(w), (int)field_RT(w), (int)field_RB(w), field_MB6(w));
}
void emit_rldcr(xframe *x, uint32_t w, uint32_t)
{
    jit_rldcr(x, (int)field_RA(w), (int)field_RT(w), (int)field_RB(w), field_MB6(w), (int)(w & 1));
}
// "rlwimi n,n,0,..." with a magic-instruction listener is left to the interpreter.
void emit_rlwimi(xframe *x, uint32_t w, uint32_t)
{
    const int ra = (int)field_RA(w), rs = (int)field_RT(w), sh = (int)field_RB(w);
    if (sh == 0 && ra == rs && AnyoneListening("Event_Magic_Inst"))
        jit_exit_unknown(x, KIND_RLWIMI, 0);
    else
        jit_rlwimi(x, ra, rs, sh, (int)field_RC(w), field_ME(w), (int)(w & 1));
}
void emit_rlwnm(xframe *x, uint32_t w, uint32_t)
{
    jit_rlwnm(x, (int)field_RA(w), (int)field_RT(w), (int)field_RB(w), (int)field_RC(w), field_ME(w), 0);
}
// The select forms, tags-active mode only: immediate operands are signed 5-bit fields.
void emit_select(xframe *x, uint32_t w, uint32_t kind)
{
    const int ra = (int)field_RA(w), record = (int)(w & 1);
    jit_check_ta(x);
    if (kind == KIND_SELII || kind == KIND_SELII_DOT)
        jit_selii(x, ra, sext5(field_RT(w)), sext5(field_RB(w)), field_XC(w), record);
    else if (kind == KIND_SELIR || kind == KIND_SELIR_DOT)
        jit_selir(x, ra, sext5(field_RT(w)), (int)field_RB(w), field_XC(w), record);
    else if (kind == KIND_SELRI || kind == KIND_SELRI_DOT)
        jit_selri(x, ra, (int)field_RT(w), sext5(field_RB(w)), field_XC(w), record);
    else
        jit_selrr(x, ra, (int)field_RT(w), (int)field_RB(w), field_XC(w), record);
}
void emit_sradi(xframe *x, uint32_t w, uint32_t)
{
    jit_sradi(x, (int)field_RA(w), (int)field_RT(w), field_SH6(w), (int)(w & 1));
}
void emit_srawi(xframe *x, uint32_t w, uint32_t)
{
    jit_srawi(x, (int)field_RA(w), (int)field_RT(w), (int)field_RB(w), (int)(w & 1));
}
void emit_addis(xframe *x, uint32_t w, uint32_t)
{
    const int t0 = jit_temp0();
    if (field_RA(w) == 0) {
        jit_get_simm32(x, t0, field_S16(w));
    } else {
        jit_get_GPR(x, t0, (int)field_RA(w));
        jit_add_simm32(x, t0, field_S16(w));
    }
    jit_set_GPR(x, (int)field_RT(w), t0);
}
void emit_ori(xframe *x, uint32_t w, uint32_t)
{
    const int t0 = jit_temp0(), ra = (int)field_RA(w), rs = (int)field_RT(w);
    if (ra == rs && field_UI(w) == 0) {
        jit_nop(x, ra);
    } else {
        jit_get_GPR(x, t0, rs);
        jit_or_uimm16(x, t0, (uint16_t)field_UI(w));
        jit_set_GPR(x, ra, t0);
    }
}
void emit_oris(xframe *x, uint32_t w, uint32_t)
{
    const int t0 = jit_temp0();
    jit_get_GPR(x, t0, (int)field_RT(w));
    jit_or_uimm32(x, t0, (uint32_t)field_S16(w), jit_temp1());
    jit_set_GPR(x, (int)field_RA(w), t0);
}
void emit_or(xframe *x, uint32_t w, uint32_t)
{
    const uint32_t rs = field_RT(w), ra = field_RA(w), rb = field_RB(w);
    if (rs == ra && ra == rb)
        or_self(x, w);
    else
        jit_or(x, (int)ra, (int)rs, (int)rb, 0);
}
// "xori 0,0,0": a delay of 1000 (not in parallel mode).
void emit_xori(xframe *x, uint32_t w, uint32_t)
{
    if (field_RA(w) == 0 && field_RT(w) == 0 && field_UI(w) == 0) {
        if (!in_pturbo(x)) jit_delay_1000(x);
    } else {
        jit_xori32(x, (int)field_RA(w), (int)field_RT(w), field_UI(w));
    }
}

// popcntd where the processor has it (the options of version 2.06) and the host has popcnt; a
// 32-bit mode that refuses 64-bit operations and, in problem state, a PCR that turns version 2.05
// off (tested in the translated code) leave it to the interpreter.
void emit_popcntd(xframe *x, uint32_t w, uint32_t kind)
{
    if (!option(x, PO_POPCNTD_SUPPORTED) || !option(x, PO_POWERPC_V206) ||
        !__builtin_cpu_supports("popcnt") ||
        (!xframe_mode64(x) && option(x, PO_NO_64BIT_OPS_IN_32BIT_MODE))) {
        jit_exit_unknown(x, kind, 0);
        return;
    }
    jit_check_pcr_problem_state(x, PCR_V2_05_OFF, kind);
    jit_popcntd(x, (int)field_RA(w), (int)field_RT(w));
}

// A record form whose emitter takes the record bit shares its row with the plain form; kinds of
// one form only carry their bit's value in the word.
const FixedPointKind fixed_point_kinds[] = {
    {KIND_ADD, Operands::RT_RA_RB_RC, {.rrr_rc = jit_add}},
    {KIND_ADD_DOT, Operands::RT_RA_RB_RC, {.rrr_rc = jit_add}},
    {KIND_ADDE, Operands::RT_RA_RB_RC, {.rrr_rc = jit_adde}},
    {KIND_ADDE_DOT, Operands::RT_RA_RB_RC, {.rrr_rc = jit_adde}},
    {KIND_DIVD, Operands::RT_RA_RB_RC, {.rrr_rc = jit_divd}},
    {KIND_DIVDU, Operands::RT_RA_RB_RC, {.rrr_rc = jit_divdu}},
    {KIND_DIVDU_DOT, Operands::RT_RA_RB_RC, {.rrr_rc = jit_divdu}},
    {KIND_DIVDUO, Operands::RT_RA_RB_RC, {.rrr_rc = jit_divduo}},
    {KIND_MULLD, Operands::RT_RA_RB_RC, {.rrr_rc = jit_mulld}},
    {KIND_MULLD_DOT, Operands::RT_RA_RB_RC, {.rrr_rc = jit_mulld}},
    {KIND_MULLW, Operands::RT_RA_RB_RC, {.rrr_rc = jit_mullw}},
    {KIND_MULLW_DOT, Operands::RT_RA_RB_RC, {.rrr_rc = jit_mullw}},
    {KIND_SUBF, Operands::RT_RA_RB_RC, {.rrr_rc = jit_subf}},
    {KIND_SUBF_DOT, Operands::RT_RA_RB_RC, {.rrr_rc = jit_subf}},
    {KIND_SUBFE, Operands::RT_RA_RB_RC, {.rrr_rc = jit_subfe}},
    {KIND_SUBFE_DOT, Operands::RT_RA_RB_RC, {.rrr_rc = jit_subfe}},
    {KIND_SUBFC, Operands::RT_RA_RB_RC, {.rrr_rc = jit_subfc}},
    {KIND_SUBFC_DOT, Operands::RT_RA_RB_RC, {.rrr_rc = jit_subfc}},
    {KIND_AND, Operands::RA_RS_RB_RC, {.rrr_rc = jit_and}},
    {KIND_AND_DOT, Operands::RA_RS_RB_RC, {.rrr_rc = jit_and}},
    {KIND_ANDC, Operands::RA_RS_RB_RC, {.rrr_rc = jit_andc}},
    {KIND_ANDC_DOT, Operands::RA_RS_RB_RC, {.rrr_rc = jit_andc}},
    {KIND_EQV, Operands::RA_RS_RB_RC, {.rrr_rc = jit_eqv}},
    {KIND_NAND, Operands::RA_RS_RB_RC, {.rrr_rc = jit_nand}},
    {KIND_NOR, Operands::RA_RS_RB_RC, {.rrr_rc = jit_nor}},
    {KIND_NOR_DOT, Operands::RA_RS_RB_RC, {.rrr_rc = jit_nor}},
    {KIND_OR, Operands::WORD, {.word = emit_or}},
    {KIND_OR_DOT, Operands::RA_RS_RB_RC, {.rrr_rc = jit_or}},
    {KIND_ORC, Operands::RA_RS_RB_RC, {.rrr_rc = jit_orc}},
    {KIND_ORC_DOT, Operands::RA_RS_RB_RC, {.rrr_rc = jit_orc}},
    {KIND_XOR, Operands::RA_RS_RB_RC, {.rrr_rc = jit_xor}},
    {KIND_XOR_DOT, Operands::RA_RS_RB_RC, {.rrr_rc = jit_xor}},
    {KIND_SLD, Operands::RA_RS_RB_RC, {.rrr_rc = jit_sld}},
    {KIND_SLD_DOT, Operands::RA_RS_RB_RC, {.rrr_rc = jit_sld}},
    {KIND_SLW, Operands::RA_RS_RB_RC, {.rrr_rc = jit_slw}},
    {KIND_SRAD, Operands::RA_RS_RB_RC, {.rrr_rc = jit_srad}},
    {KIND_SRAD_DOT, Operands::RA_RS_RB_RC, {.rrr_rc = jit_srad}},
    {KIND_SRAW, Operands::RA_RS_RB_RC, {.rrr_rc = jit_sraw}},
    {KIND_SRD, Operands::RA_RS_RB_RC, {.rrr_rc = jit_srd}},
    {KIND_SRD_DOT, Operands::RA_RS_RB_RC, {.rrr_rc = jit_srd}},
    {KIND_SRW, Operands::RA_RS_RB_RC, {.rrr_rc = jit_srw}},
    {KIND_SRW_DOT, Operands::RA_RS_RB_RC, {.rrr_rc = jit_srw}},
    {KIND_DIVW, Operands::RT_RA_RB, {.rrr = jit_divw}},
    {KIND_DIVWU, Operands::RT_RA_RB, {.rrr = jit_divwu}},
    {KIND_MULHD, Operands::RT_RA_RB, {.rrr = jit_mulhd}},
    {KIND_MULHDU, Operands::RT_RA_RB, {.rrr = jit_mulhdu}},
    {KIND_MULHW, Operands::RT_RA_RB, {.rrr = jit_mulhw}},
    {KIND_MULHWU, Operands::RT_RA_RB, {.rrr = jit_mulhwu}},
    {KIND_ADDME, Operands::RT_RA_RC, {.rr_rc = jit_addme}},
    {KIND_ADDME_DOT, Operands::RT_RA_RC, {.rr_rc = jit_addme}},
    {KIND_ADDZE, Operands::RT_RA_RC, {.rr_rc = jit_addze}},
    {KIND_ADDZE_DOT, Operands::RT_RA_RC, {.rr_rc = jit_addze}},
    {KIND_NEG, Operands::RT_RA_RC, {.rr_rc = jit_neg}},
    {KIND_NEG_DOT, Operands::RT_RA_RC, {.rr_rc = jit_neg}},
    {KIND_SUBFZE, Operands::RT_RA_RC, {.rr_rc = jit_subfze}},
    {KIND_EXTSB, Operands::RA_RS_RC, {.rr_rc = jit_extsb}},
    {KIND_EXTSB_DOT, Operands::RA_RS_RC, {.rr_rc = jit_extsb}},
    {KIND_EXTSH, Operands::RA_RS_RC, {.rr_rc = jit_extsh}},
    {KIND_EXTSH_DOT, Operands::RA_RS_RC, {.rr_rc = jit_extsh}},
    {KIND_EXTSW, Operands::RA_RS_RC, {.rr_rc = jit_extsw}},
    {KIND_EXTSW_DOT, Operands::RA_RS_RC, {.rr_rc = jit_extsw}},
    {KIND_CNTLZD, Operands::RA_RS, {.rr = jit_cntlzd}},
    {KIND_CNTLZW, Operands::RA_RS, {.rr = jit_cntlzw}},
    {KIND_POPCNTD, Operands::WORD, {.word = emit_popcntd}},
    {KIND_ADDI, Operands::RT_RA_D, {.rr_d = jit_addi}},
    {KIND_MULLI, Operands::RT_RA_D, {.rr_d = jit_mulli}},
    {KIND_SUBFIC, Operands::RT_RA_D, {.rr_d = jit_subfic}},
    {KIND_CRAND, Operands::CR_BITS, {.rrr = jit_crand}},
    {KIND_CRANDC, Operands::CR_BITS, {.rrr = jit_crandc}},
    {KIND_CREQV, Operands::CR_BITS, {.rrr = jit_creqv}},
    {KIND_CRNAND, Operands::CR_BITS, {.rrr = jit_crnand}},
    {KIND_CRNOR, Operands::CR_BITS, {.rrr = jit_crnor}},
    {KIND_CROR, Operands::CR_BITS, {.rrr = jit_cror}},
    {KIND_CRORC, Operands::CR_BITS, {.rrr = jit_crorc}},
    {KIND_CRXOR, Operands::CR_BITS, {.rrr = jit_crxor}},
    {KIND_RLDIC, Operands::RA_RS_SH_MB, {.md = jit_rldic}},
    {KIND_RLDIC_DOT, Operands::RA_RS_SH_MB, {.md = jit_rldic}},
    {KIND_RLDICL, Operands::RA_RS_SH_MB, {.md = jit_rldicl}},
    {KIND_RLDICL_DOT, Operands::RA_RS_SH_MB, {.md = jit_rldicl}},
    {KIND_RLDICR, Operands::RA_RS_SH_MB, {.md = jit_rldicr}},
    {KIND_RLDICR_DOT, Operands::RA_RS_SH_MB, {.md = jit_rldicr}},
    {KIND_RLDIMI, Operands::RA_RS_SH_MB, {.md = jit_rldimi}},
    {KIND_RLDIMI_DOT, Operands::RA_RS_SH_MB, {.md = jit_rldimi}},
    {KIND_RLWINM, Operands::RA_RS_M_RC, {.m = jit_rlwinm}},
    {KIND_RLWINM_DOT, Operands::RA_RS_M_RC, {.m = jit_rlwinm}},
    {KIND_RLWIMI_DOT, Operands::RA_RS_M_RC, {.m = jit_rlwimi}},
    {KIND_ADDC, Operands::WORD, {.word = emit_addc}},
    {KIND_ADDC_DOT, Operands::WORD, {.word = emit_addc}},
    {KIND_ADDIC, Operands::WORD, {.word = emit_addic}},
    {KIND_ADDIC_DOT, Operands::WORD, {.word = emit_addic}},
    {KIND_ADDIS, Operands::WORD, {.word = emit_addis}},
    {KIND_ANDI_DOT, Operands::WORD, {.word = emit_andi_dot}},
    {KIND_ANDIS_DOT, Operands::WORD, {.word = emit_andis_dot}},
    {KIND_ORI, Operands::WORD, {.word = emit_ori}},
    {KIND_ORIS, Operands::WORD, {.word = emit_oris}},
    {KIND_XORI, Operands::WORD, {.word = emit_xori}},
    {KIND_XORIS, Operands::WORD, {.word = emit_xoris}},
    {KIND_CMP, Operands::WORD, {.word = emit_cmp}},
    {KIND_CMPL, Operands::WORD, {.word = emit_cmp}},
    {KIND_CMPI, Operands::WORD, {.word = emit_cmpi}},
    {KIND_CMPLI, Operands::WORD, {.word = emit_cmpli}},
    {KIND_MCRF, Operands::WORD, {.word = emit_mcrf}},
    {KIND_MFCR, Operands::WORD, {.word = emit_mfcr}},
    {KIND_MTCRF, Operands::WORD, {.word = emit_mtcrf}},
    {KIND_MFSPR, Operands::WORD, {.word = emit_mfspr}},
    {KIND_MTSPR, Operands::WORD, {.word = emit_mtspr}},
    {KIND_RLDCL, Operands::WORD, {.word = emit_rldcl}},
    {KIND_RLDCR, Operands::WORD, {.word = emit_rldcr}},
    {KIND_RLDCR_DOT, Operands::WORD, {.word = emit_rldcr}},
    {KIND_RLWIMI, Operands::WORD, {.word = emit_rlwimi}},
    {KIND_RLWNM, Operands::WORD, {.word = emit_rlwnm}},
    {KIND_SELII, Operands::WORD, {.word = emit_select}},
    {KIND_SELII_DOT, Operands::WORD, {.word = emit_select}},
    {KIND_SELIR, Operands::WORD, {.word = emit_select}},
    {KIND_SELIR_DOT, Operands::WORD, {.word = emit_select}},
    {KIND_SELRI, Operands::WORD, {.word = emit_select}},
    {KIND_SELRI_DOT, Operands::WORD, {.word = emit_select}},
    {KIND_SELRR, Operands::WORD, {.word = emit_select}},
    {KIND_SELRR_DOT, Operands::WORD, {.word = emit_select}},
    {KIND_SRADI, Operands::WORD, {.word = emit_sradi}},
    {KIND_SRADI_DOT, Operands::WORD, {.word = emit_sradi}},
    {KIND_SRAWI, Operands::WORD, {.word = emit_srawi}},
    {KIND_SRAWI_DOT, Operands::WORD, {.word = emit_srawi}},
};

// The entry of each kind in fixed_point_kinds, filled on first use.
const FixedPointKind *fixed_point_kind(uint32_t kind)
{
    static const auto by_kind = [] {
        std::array<const FixedPointKind *, CRACK_KINDS> table{};
        for (const FixedPointKind &k : fixed_point_kinds)
            table[k.kind] = &k;
        return table;
    }();
    return kind < (uint32_t)CRACK_KINDS ? by_kind[kind] : nullptr;
}

void emit_fixed_point(xframe *x, uint32_t w, const FixedPointKind &k)
{
    const int rt = (int)field_RT(w), ra = (int)field_RA(w), rb = (int)field_RB(w);
    const int record = (int)(w & 1);
    switch (k.operands) {
    case Operands::RT_RA_RB_RC:
        k.emit.rrr_rc(x, rt, ra, rb, record);
        break;
    case Operands::RA_RS_RB_RC:
        k.emit.rrr_rc(x, ra, rt, rb, record);
        break;
    case Operands::RT_RA_RB:
    case Operands::CR_BITS:
        k.emit.rrr(x, rt, ra, rb);
        break;
    case Operands::RT_RA_RC:
        k.emit.rr_rc(x, rt, ra, record);
        break;
    case Operands::RA_RS_RC:
        k.emit.rr_rc(x, ra, rt, record);
        break;
    case Operands::RA_RS:
        k.emit.rr(x, ra, rt);
        break;
    case Operands::RT_RA_D:
        k.emit.rr_d(x, rt, ra, field_D(w));
        break;
    case Operands::RA_RS_SH_MB:
        k.emit.md(x, ra, rt, field_SH6(w), field_MB6(w), record);
        break;
    case Operands::RA_RS_M_RC:
        k.emit.m(x, ra, rt, rb, (int)field_RC(w), (int)((w >> 1) & 31), record);
        break;
    case Operands::WORD:
        k.emit.word(x, w, k.kind);
        break;
    }
}

// Load/store multiple, the string forms, dcbz, load-and-reserve and store-conditional; false for
// other kinds. The multiple and string
// forms run in big-endian mode only, the doubleword ones in tags-active mode only.
bool multiple_or_string(xframe *x, uint32_t w, uint32_t kind)
{
    const int rt = (int)field_RT(w), ra = (int)field_RA(w), rb = (int)field_RB(w);
    switch (kind) {
    case KIND_DCBZ:
        jit_dcbz(x, (int)((w >> 21) & 1), ra, rb);
        return true;
    case KIND_LWARX:
        jit_lwarx(x, rt, ra, rb);
        return true;
    case KIND_STWCX_DOT:
        jit_stwcx_dot(x, rt, ra, rb);
        return true;
    case KIND_LDARX:
    case KIND_STDCX_DOT:
        if (!xframe_machine64(x))
            jit_exit_invalid(x);
        else if (kind == KIND_LDARX)
            jit_ldarx(x, rt, ra, rb);
        else
            jit_stdcx_dot(x, rt, ra, rb);
        return true;
    case KIND_LMD:
    case KIND_STMD:
    case KIND_LSDX:
    case KIND_STSDX:
        jit_check_not_le(x);
        jit_check_ta(x);
        break;
    case KIND_LMW:
    case KIND_STMW:
    case KIND_LSWI:
    case KIND_LSWX:
    case KIND_STSWI:
    case KIND_STSWX:
        jit_check_not_le(x);
        break;
    default:
        return false;
    }
    switch (kind) {
    case KIND_LMD:
        jit_lmd(x, rt, field_DS(w), ra);
        break;
    case KIND_STMD:
        jit_stmd(x, rt, field_DS(w), ra);
        break;
    case KIND_LMW:
        jit_lmw(x, rt, field_D(w), ra);
        break;
    case KIND_STMW:
        jit_stmw(x, rt, field_D(w), ra);
        break;
    case KIND_LSDX:
        jit_lsdx(x, rt, ra, rb);
        break;
    case KIND_STSDX:
        jit_stsdx(x, rt, ra, rb);
        break;
    case KIND_LSWI:
        jit_lswi(x, rt, ra, rb);
        break;
    case KIND_LSWX:
        jit_lswx(x, rt, ra, rb);
        break;
    case KIND_STSWI:
        jit_stswi(x, rt, ra, rb);
        break;
    case KIND_STSWX:
        jit_stswx(x, rt, ra, rb);
        break;
    }
    return true;
}

// Traps, mfmsr and mftb; false for other kinds.
bool system_kind(xframe *x, uint32_t w, uint32_t kind)
{
    const int to = (int)field_RT(w), ra = (int)field_RA(w), rb = (int)field_RB(w);
    switch (kind) {
    case KIND_TW:
        jit_tw(x, to, ra, rb);
        return true;
    case KIND_TWI:
        jit_twi(x, to, ra, field_D(w));
        return true;
    case KIND_TD:
    case KIND_TDI:
        if (!xframe_machine64(x))
            jit_exit_mode(x);
        else if (kind == KIND_TD)
            jit_td(x, to, ra, rb);
        else
            jit_tdi(x, to, ra, field_D(w));
        return true;
    case KIND_MFMSR:
        jit_check_priv(x);
        jit_mfmsr(x, to);
        return true;
    case KIND_SLBIA:
    case KIND_SLBIE:
    case KIND_SLBMFEE:
    case KIND_SLBMFEV:
    case KIND_SLBMTE:
        jit_check_priv(x);
        if (kind == KIND_SLBIA)
            jit_slbia(x);
        else if (kind == KIND_SLBIE)
            jit_slbie(x, rb);
        else if (kind == KIND_SLBMFEE)
            jit_slbmfee(x, to, rb);
        else if (kind == KIND_SLBMFEV)
            jit_slbmfev(x, to, rb);
        else
            jit_slbmte(x, to, rb);
        return true;
    case KIND_TLBIE:
    case KIND_TLBIEL: {
        ProcessorState *core = xframe_core(x);
        if (kind == KIND_TLBIE && core && !option(core, PO_TLBIE_SUPPORTED)) {
            jit_exit_invalid(x); // the interpreter makes it illegal
            return true;
        }
        jit_check_priv(x);
        if (kind == KIND_TLBIE) {
            jit_check_hyp(x); // tlbie is the hypervisor's
            jit_tlbie(x, w, to, rb);
        } else {
            jit_tlbiel(x, w, to, rb);
        }
        return true;
    }
    case KIND_MTMSR:
    case KIND_MTMSRD:
        if (has_msr_write_trigger(x) || AnyoneListening("Event_Core_Mode_Change")) {
            tt_handle_msr_w_regtrigger(x);
        } else {
            jit_check_priv(x);
            if (kind == KIND_MTMSR)
                jit_mtmsr(x, to, (int)((w >> 16) & 1));
            else
                jit_mtmsrd(x, to, (int)((w >> 16) & 1));
        }
        return true;
    case KIND_RFID: {
        ProcessorState *core = xframe_core(x);
        if (core && !option(core, PO_RFID_SUPPORTED))
            jit_exit_invalid(x); // the interpreter makes it illegal
        else if (has_msr_write_trigger(x) || AnyoneListening("Event_Core_Exception_Return") ||
                 AnyoneListening("Event_Core_Mode_Change"))
            tt_handle_msr_w_regtrigger(x);
        else {
            jit_check_priv(x);
            jit_rfid(x);
        }
        return true;
    }
    case KIND_SC:
        // Standalone programs have their system calls emulated; the reserved levels and the form
        // without bit 30 are the interpreter's to judge.
        if (standalone_mode || ((w >> 5) & 0x7F) > 1 || !(w & 2))
            jit_exit_unknown(x, kind, 0);
        else if (has_msr_write_trigger(x) || tt_has_sctrigger(xframe_mcm(x)) ||
                 AnyoneListening("Event_Core_Exception") || AnyoneListening("Event_Core_Mode_Change"))
            tt_handle_msr_w_regtrigger(x);
        else
            jit_sc(x, (int)((w >> 5) & 0x7F));
        return true;
    case KIND_MFTB: {
        const int tbr = (int)(((w >> 16) & 31) | ((w >> 11) & 31) << 5);
        ProcessorState *core = xframe_core(x);
        if (core && !option(core, PO_MFTB_SUPPORTED))
            jit_exit_invalid(x); // the interpreter makes it illegal
        else if (tbr != 268 && tbr != 269)
            jit_exit_unknown(x, KIND_MFTB, 0);
        else
            jit_mftb(x, to, tbr);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

int plain_load_form(uint32_t kind)
{
    const MemoryKind *m = memory_kind(kind);
    if (!m || m->store || m->fpr || m->update != Update::NONE) return 0;
    return m->form == Form::X || m->form == Form::X_EAO ? PLAIN_LOAD_INDEXED : PLAIN_LOAD_DISPLACED;
}

int plain_store_form(uint32_t kind)
{
    const MemoryKind *m = memory_kind(kind);
    if (!m || !m->store || m->fpr || m->update != Update::NONE) return 0;
    return m->form == Form::X || m->form == Form::X_EAO ? PLAIN_LOAD_INDEXED : PLAIN_LOAD_DISPLACED;
}

void jit_load_value(xframe *x, uint32_t w, uint32_t kind)
{
    const MemoryKind *m = memory_kind(kind);
    if (!m) return;
    effective_address(x, w, m->form);
    jit_access_by_index(true);
    jit_xlate_read(x, m->size_minus_1);
    m->access(x, jit_temp0(), jit_temp1());
    jit_access_by_index(false);
}

bool kind_hands_cr_to_branch(uint32_t kind)
{
    switch (kind) {
    case KIND_CMP:
    case KIND_CMPL:
    case KIND_CMPI:
    case KIND_CMPLI:
    case KIND_ADD_DOT:
    case KIND_SUBF_DOT:
    case KIND_AND_DOT:
    case KIND_OR_DOT:
    case KIND_EXTSW_DOT:
    case KIND_RLWINM_DOT:
    case KIND_ADDIC_DOT:
    case KIND_ANDI_DOT:
        return true;
    default:
        return false;
    }
}

bool kind_defers_steps(uint32_t kind)
{
    // The ways out of an integer load or store take the pending steps on their way: the bound test
    // of direct addressing and the tags test of the indexed forms (jit_exit_jcc), and the miss path
    // of the translation cache before it calls the routine (whose walk may fault). Floating-point
    // forms test MSR[FP] through an exit of their own.
    if (const MemoryKind *m = memory_kind(kind)) return !m->fpr;
    switch (kind) {
    case KIND_DIVD:
    case KIND_DIVDU:
    case KIND_DIVDU_DOT:
    case KIND_DIVDUO:
    case KIND_DIVW:
    case KIND_DIVWU:
        return false;
    default:
        return fixed_point_kind(kind) != nullptr;
    }
}

void translate_operation(xframe *x, uint32_t w, uint32_t kind)
{
    if (kind >= KIND_B && kind <= KIND_BLA) {
        branch(x, w, kind);
        return;
    }
    if (kind >= KIND_TBEGIN_DOT && kind <= KIND_TRECHKPT_DOT) {
        jit_exit_htm(x);
        return;
    }
    if (const MemoryKind *m = memory_kind(kind)) {
        memory_access(x, w, *m);
        return;
    }
    // The fixed-point, condition-register and SPR kinds, the most common, before the dispatchers
    // below: none of those takes one of them.
    if (const FixedPointKind *k = fixed_point_kind(kind)) {
        emit_fixed_point(x, w, *k);
        return;
    }
    if (multiple_or_string(x, w, kind) || system_kind(x, w, kind) || translate_fp_vector(x, w, kind)) return;
    switch (kind) {
    case KIND_LBZUX:
        load_byte_update_indexed(x, w);
        break;
    case KIND_DCBST:
    case KIND_DCBF:
    case KIND_DCBT:
    case KIND_DCBTST:
        cache_touch(x, w, kind);
        break;
    case KIND_ICBI:
        // A read touch of the block. Translations that check their words need nothing more;
        // standalone ones (which do not) leave for the interpreter's icbi, which drops them, when
        // the block no longer reads as they were made from.
        effective_address(x, w, Form::X_EAO);
        jit_xlate_read(x, 0);
        if (xframe_is_standalone(x))
            jit_icbi_check(x);
        else
            jit_prefetch(x, jit_temp1());
        break;
    case KIND_EIEIO:
    case KIND_TLBSYNC:
        if (kind == KIND_EIEIO && AnyoneListening("Event_Core_Sync_Instruction"))
            jit_exit_unknown(x, kind, 0);
        else if (in_pturbo(x))
            jit_store_barrier(x);
        break;
    case KIND_ISYNC:
        if (AnyoneListening("Event_Core_Sync_Instruction"))
            jit_exit_unknown(x, kind, 0);
        else
            jit_isync(x);
        break;
    case KIND_SYNC:
        if (AnyoneListening("Event_Core_Sync_Instruction"))
            jit_exit_unknown(x, kind, 0);
        else
            jit_store_barrier(x);
        break;
    case KIND_SUPPORT:
        jit_support(x);
        break;
    default:
        jit_exit_unknown(x, kind, 0);
        break;
    }
}
