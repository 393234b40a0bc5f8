// The fast interpreter's run (LOOSE, FAST and WARMUP modes): the state of a run, the handler of each
// operation of fast_kinds and fast_body, the interpreter body of one variant (64-bit addressing,
// little-endian, cache warming). Each variant is compiled in a file of its own (fast_body_*.cpp), so
// that the bodies, each with every handler inlined, compile side by side; fast_interpreter.cpp
// chooses among them.
#pragma once

#include <cstring>
#include <array>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <new>
#include <type_traits>
#include "exec/fast_interpreter.h"
#include "exec/thread_job.h"
#include "decode/semantics.h"
#include "fp/format_convert.h"
#include "fp/fp160.h"
#include "fp/fp_host.h"
#include "fp/fp_instructions.h"
#include "fp/fpr_invalid_map.h"
#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "kernel/delay.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/reservations.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/ppc_bits.h"
#include "processor/regs/register_file.h"
#include "processor/regs/reg_triggers.h"
#include "processor/regs/shared_msr_text.h"
#include "processor/translation/xlate_version.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/stop.h"
#include "runtime/triggers.h"
#include "translator/crack.h"
#include "translator/current_emat.h"
#include "translator/emat.h"
#include "translator/emat_modes.h"
#include "translator/fast_interpreter_kinds.h"
#include "translator/frame.h"
#include "translator/hooks/branch_warming.h"
#include "translator/hooks/cache_warming.h"
#include "translator/tt_triggers.h"

namespace fast_run
{

constexpr uint64_t REAL_ADDRESS_LIMIT = 0x0FFFFFFFFFFFFFFFull;
constexpr uint64_t PAGE_OFFSET = 0xFFF;
constexpr uint64_t XER_SO_BIT = 0x80000000ull;
constexpr uint64_t XER_CA_BIT = 0x20000000ull;
constexpr uint64_t XER_OC_BIT = 0x10000000ull;
constexpr uint64_t XER_FXCC_FIELD = 0x0F000000ull;
constexpr uint32_t CR_LT = 8, CR_GT = 4, CR_EQ = 2;
constexpr uint32_t DEFAULT_CACHE_BLOCK = 128;
constexpr uint32_t DEFAULT_WARM_LINE = 128;
constexpr uint64_t MSR_FE0 = 0x800, MSR_FE1 = 0x100;
constexpr int FPSCR_DEBUG = 16; // renderings of FPSCR on its reads

enum Spr : uint32_t {
    SPR_XER = 1,
    SPR_LR = 8,
    SPR_CTR = 9,
    SPR_DSISR = 18,
    SPR_DAR = 19,
    SPR_SRR0 = 26,
    SPR_SRR1 = 27,
    SPR_SPRG0 = 272,
    SPR_SPRG3 = 275,
    SPR_PVR = 287,
};

// What a run leaves for the rest of the engine: the map fill the next slow-path access serves.
enum Leave : int32_t {
    LEAVE_PLAIN = 0,
    LEAVE_LOAD = EMAT_FILL_READ,
    LEAVE_STORE = EMAT_FILL_WRITE,
    LEAVE_FETCH = EMAT_FILL_FETCH
};

// The state of one run that does not change while it lasts.
struct Env {
    ThreadState *thread;
    uintptr_t bias;
    const uint64_t *fetch_top;
    const uint64_t *data_top;
    int fetch_mode, data_mode;
    uint64_t fetch_mask, fetch_base, data_mask, data_base, real_mask;
    bool privileged;     // MSR[PR] = 0
    bool fp_available;   // MSR[FP] = 1
    // The physical ranges of the granules that other threads hold reservations on (first and last
    // byte of each): a store that may touch one leaves, so that the interpreter revokes the
    // reservation; stores elsewhere run here. others_reserve: more of them than fit, every store
    // leaves.
    static constexpr unsigned RESERVED_MAX = 8;
    uint64_t reserved_first[RESERVED_MAX], reserved_last[RESERVED_MAX];
    unsigned reserved_count;
    bool others_reserve;
    uint32_t granule_mask;
    uint64_t block_size;                  // dcbz
    uint32_t warm_line;                   // warming: the first cache's line size
    uint64_t lr_mask, ctr_mask, xer_mask; // implemented bits
    bool xer_read_hides;
    // Processor options that shape results: carries also set XER[OC] (carry out of bit 16 or 40,
    // by RA's high bits), algebraic shifts clear it, the high-word multiplies double or clear
    // their upper word, store-conditionals set XER's FXCC field.
    bool oc_behavior, shift_clears_oc, mulhw_doubles, mulhw_zeros, fxcc;
    bool divw_clears_high; // divw and divwu write zeros to bits 0-31
    bool eieio_supported;
    // Floating-point and vector instructions are handed to the interpreter mid-run (their time is
    // then summed with the run's, which needs the plain cycles-per-instruction of 0).
    bool hand_over;
    uint64_t msr;
    uint64_t xlate_version;
    // The floating-point loads and stores of doublewords run here when their facility is available
    // without a check that could fail or fire a trigger (fp_direct) and their row has no soft-patch
    // routine that would run (fp_softpatch: the option that runs them), charged their rows' cycles.
    // fpr_map: loads mark their FPR valid in the FPR invalid map (soft-patch support).
    bool fp_direct, fp_softpatch, fpr_map;
    // The floating-point arithmetic, moves and compares run here on host doubles (fp_host.h): FPSCR
    // is read and written without triggers or renderings, nothing traces the FP160 path, no
    // FSCR read trigger waits in problem state. Their FPSCR results follow these options.
    bool fp_host;
    bool fp_force_fx;                              // every exception sets FX
    bool fp_scalar_exempt;                         // the scalar soft-patch predicates are off
    bool fp_glent;                                 // the full soft-patch compare rule
    uint64_t fpscr_implemented, fpscr_change_mask; // implemented bits of FPSCR, FPSCR_CHANGE
    // The vector-scalar facility is available without a check that could fail or fire a trigger
    // (vsx_direct): its moves, loads and stores run here; its arithmetic runs on host doubles
    // under the same conditions as fp_host (vsx_host). vsx_access: the loads and stores' byte
    // order is the plain one of the data.
    bool vsx_direct, vsx_host, vsx_access;
    // The run's words known to be eligible for the hand-over and the rows of the floating-point
    // instructions run on host doubles, made at their first use (handed_words_of, fp_rows_of) in
    // the caller's space: most runs use neither. Null until then.
    mutable struct HandedWords *handed_words = nullptr;
    mutable struct FpRows *fp_rows = nullptr;
    void *handed_space = nullptr, *fp_space = nullptr;
};

// The direct floating-point loads and stores: lfd, stfd, lfdx, stfdx.
using fast_kinds::FP_ACCESSES;
constexpr uint32_t FP_ACCESS_WORD[FP_ACCESSES] = {50u << 26, 54u << 26, 31u << 26 | 599u << 1,
                                                  31u << 26 | 727u << 1};
constexpr uint32_t FP_ACCESS_ROW[FP_ACCESSES] = {ROW_LFD, ROW_STFD, ROW_LFDX, ROW_STFDX};

// The cycles the interpreter charges for one of them, or 0 when it is not run directly.
inline uint32_t fp_access_cycles(const Env &env, int access)
{
    const InstrInfo *row = Thread_Decoded_Row(env.thread, FP_ACCESS_WORD[access]);
    const bool plain = row && row->id == FP_ACCESS_ROW[access] && row->semantic &&
                       !(row->attributes & II_ATTR_SINGLE_RESULT) && !(env.fp_softpatch && row->softpatch);
    return plain && (int32_t)row->latency > 0 ? row->latency : 0;
}

// A floating-point row run on host doubles: its cycles (0: handed over), FPSCR mask and the
// soft-patch predicate it has, which the handler evaluates.
enum class Patch : uint8_t { NONE, FRB, COMPARE, VSA_VSB };
struct FpRow {
    uint32_t cycles = ~0u; // ~0: not looked up yet in this run
    uint32_t mask = 0;
    Patch patch = Patch::NONE;
};

// The row of word w when it is the plain one of `semantic` (row id `id` when not 0), its gate
// options on, with cycles to charge and no soft-patch predicate other than those evaluated here (nor
// the access size of single precision, on which the interpreter warns for a double result).
[[gnu::noinline]] inline FpRow fp_row(const Env &env, uint32_t w, InstrSemanticFn semantic, uint32_t id,
                                      std::initializer_list<int> options)
{
    FpRow none;
    none.cycles = 0;
    const InstrInfo *row = Thread_Decoded_Row(env.thread, w);
    if (!row || row->semantic != semantic || (id && row->id != id) ||
        (row->attributes & II_ATTR_SINGLE_RESULT) || row->access_size == 4 || (int32_t)row->latency <= 0)
        return none;
    const uint32_t *o = env.thread->processor->options;
    for (int option : options)
        if (!o[option]) return none;
    FpRow r;
    r.cycles = row->latency;
    r.mask = row->fpscr_mask;
    if (!row->softpatch || standalone_mode)
        r.patch = Patch::NONE;
    else if (row->softpatch == spatchin__FRB)
        r.patch = Patch::FRB;
    else if (row->softpatch == spatchin__fcmp)
        r.patch = Patch::COMPARE;
    else if (row->softpatch == spatchin__VSA_VSB)
        r.patch = Patch::VSA_VSB;
    else
        return none;
    return r;
}

// The rows a run looked up for the floating-point instructions on host doubles: by operation and
// record bit, the moves likewise, the compare.
struct FpRows {
    FpRow arithmetic[fast_kinds::FP_ARITHMETICS][2];
    FpRow move[fast_kinds::FP_MOVES][2];
    FpRow compare;
    FpRow vsx_arithmetic[fast_kinds::VSX_ARITHMETICS];
    FpRow vsx_move[fast_kinds::VSX_MOVES];
    FpRow vsx_access[fast_kinds::VSX_ACCESSES];
};
static_assert(std::is_trivially_destructible_v<FpRows>, "a run's rows are left without a destructor");
inline FpRows &fp_rows_of(const Env &env)
{
    if (!env.fp_rows) env.fp_rows = new (env.fp_space) FpRows();
    return *env.fp_rows;
}

// The semantic routines of the arithmetic by FpArithmetic and record bit.
inline const InstrSemanticFn FP_ARITHMETIC_ROUTINES[fast_kinds::FP_ARITHMETICS][2] = {
    {semantic_fadd, semantic_fadd_dot},     {semantic_fsub, semantic_fsub_dot},
    {semantic_fmul, semantic_fmul_dot},     {semantic_fdiv, semantic_fdiv_dot},
    {semantic_fsqrt, semantic_fsqrt_dot},   {semantic_fmadd, semantic_fmadd_dot},
    {semantic_fmsub, semantic_fmsub_dot},   {semantic_fnmadd, semantic_fnmadd_dot},
    {semantic_fnmsub, semantic_fnmsub_dot}, {semantic_fcfid, semantic_fcfid_dot},
};
inline const InstrSemanticFn FP_MOVE_ROUTINES[fast_kinds::FP_MOVES] = {semantic_fmr, semantic_fneg,
                                                                       semantic_fabs, semantic_fnabs};
inline const InstrSemanticFn VSX_ARITHMETIC_ROUTINES[fast_kinds::VSX_ARITHMETICS] = {
    semantic_xvadddp,    semantic_xvsubdp,    semantic_xvmuldp,    semantic_xvdivdp,   semantic_xvsqrtdp,
    semantic_xvmaddadp,  semantic_xvmaddmdp,  semantic_xvmsubadp,  semantic_xvmsubmdp, semantic_xvnmaddadp,
    semantic_xvnmaddmdp, semantic_xvnmsubadp, semantic_xvnmsubmdp,
};
inline const InstrSemanticFn VSX_MOVE_ROUTINES[fast_kinds::VSX_MOVES] = {
    semantic_xxpermdi, semantic_xxlor, semantic_xxlxor, semantic_xvnegdp, semantic_xvabsdp};
inline const InstrSemanticFn VSX_ACCESS_ROUTINES[fast_kinds::VSX_ACCESSES] = {semantic_lxvd2x,
                                                                              semantic_stxvd2x};

// The vector-scalar words whose rows have no operation kind of their own, by their encodings:
// xvdivdp, xvsqrtdp, xvnegdp, xxlxor. Handed over (Op::HANDOFF) otherwise.
inline fast_kinds::FastEntry vsx_unkinded(uint32_t w)
{
    using namespace fast_kinds;
    if ((w >> 26) != 60) return {};
    if ((w & 0x7F8) == 0x3C0) return {Op::VSX_ARITHMETIC, Form::NONE, VSX_DIV};
    if ((w & 0x7FC) == 0x32C && (w & 0x001F0000) == 0) return {Op::VSX_ARITHMETIC, Form::NONE, VSX_SQRT};
    if ((w & 0x7FC) == 0x7E4 && (w & 0x001F0000) == 0) return {Op::VSX_MOVE, Form::NONE, VSX_NEG};
    if ((w & 0x7F8) == 0x4D0) return {Op::VSX_MOVE, Form::NONE, VSX_XOR};
    return {};
}

// What a run did: instructions run here (of which the first `counted` are already in the
// thread's counts) and the cycles beyond one each of those, with those of the instructions handed
// to the interpreter.
struct Tally {
    uint32_t fast = 0, counted = 0;
    uint64_t handed_cycles = 0;
};

// Rows handed to the interpreter: floating point and vector, but none that branches, changes the
// MSR or address translation, moves SPRs, reserves, touches caches or transactions.
constexpr uint64_t HANDED_CLASSES = II_FP | II_VMX | II_VSX;
constexpr uint64_t KEPT_CLASSES = II_BRANCH | II_CACHE | II_SYSTEM | II_SPECIAL | II_SPR | II_BARRIER |
                                  II_MMU | II_RESERVE | II_MULTIPLE | II_STRING | II_DCBZ |
                                  II_CACHE_INHIBITED | II_ICSWX | II_RFEBB | II_MSR_CHANGE | II_TM | II_PBT |
                                  II_BHRB | II_MTSPR | II_MFSPR | II_TABORT;

[[gnu::always_inline]] inline uint64_t key_of(uint64_t ea, int mode, uint64_t mask, uint64_t base,
                                              uint64_t real)
{
    if (mode == XMODE_EA0 && (ea >> 63)) return ea & real & REAL_ADDRESS_LIMIT;
    return (ea & mask) | base;
}

// The page entry of a map key, or null when any level of the map is missing.
[[gnu::always_inline]] inline const emat_page_entry *walk(uintptr_t bias, const uint64_t *top, uint64_t key)
{
    uint64_t second = top[(key >> 46) & (EMAT_TOP_ENTRIES - 1)];
    if (!second) return nullptr;
    const uint64_t *table = reinterpret_cast<const uint64_t *>(bias + second);
    if ((uintptr_t)table == bias) return nullptr;
    uint64_t seg = table[(key >> 28) & (EMAT_SECOND_ENTRIES - 1)];
    if (!seg) return nullptr;
    return &reinterpret_cast<const segment *>(bias + seg)->pages[(key >> 12) & (EMAT_SEGMENT_PAGES - 1)];
}

template <typename T, bool LE> [[gnu::always_inline]] inline T load_value(const uint8_t *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    if constexpr (sizeof(T) == 1) {
        return v;
    } else if constexpr (LE) {
        return v;
    } else if constexpr (sizeof(T) == 2) {
        return __builtin_bswap16(v);
    } else if constexpr (sizeof(T) == 4) {
        return __builtin_bswap32(v);
    } else {
        return __builtin_bswap64(v);
    }
}

template <typename T, bool LE> [[gnu::always_inline]] inline void store_value(uint8_t *p, T v)
{
    if constexpr (sizeof(T) == 1 || LE) {
    } else if constexpr (sizeof(T) == 2) {
        v = __builtin_bswap16(v);
    } else if constexpr (sizeof(T) == 4) {
        v = __builtin_bswap32(v);
    } else {
        v = __builtin_bswap64(v);
    }
    memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline uint64_t rotl64(uint64_t x, unsigned n)
{
    n &= 63;
    return n ? (x << n) | (x >> (64 - n)) : x;
}

[[gnu::always_inline]] inline uint64_t rotl32(uint64_t x, unsigned n)
{
    uint64_t w = x & 0xFFFFFFFFull;
    uint64_t d = w | (w << 32);
    return rotl64(d, n);
}

[[gnu::always_inline]] inline uint64_t exts16(uint32_t v)
{
    return (uint64_t)(int64_t)(int16_t)v;
}

[[gnu::always_inline]] inline uint64_t exts32(uint64_t v)
{
    return (uint64_t)(int64_t)(int32_t)v;
}

// The registers a run keeps in locals.
struct Regs {
    uint64_t pc, lr, ctr, xer;
    uint32_t cr;
    uint64_t cfar;
};

// Written back: PC (and its unmasked copy), LR, CTR, XER and CFAR with their written flags, CR.
inline void write_back(ThreadState *thread, const Regs &r)
{
    thread->next_pc = r.pc;
    thread->PC.value = r.pc & Register_Entry_Mask(thread->PC.rfe);
    thread->PC.written = 1;
    if (thread->LR.value != r.lr) {
        thread->LR.value = r.lr & Register_Entry_Mask(thread->LR.rfe);
        thread->LR.written = 1;
    }
    if (thread->CTR.value != r.ctr) {
        thread->CTR.value = r.ctr & Register_Entry_Mask(thread->CTR.rfe);
        thread->CTR.written = 1;
    }
    if (thread->XER.value != r.xer) {
        thread->XER.value = r.xer & Register_Entry_Mask(thread->XER.rfe);
        thread->XER.written = 1;
    }
    if (thread->CFAR.value != r.cfar) {
        thread->CFAR.value = r.cfar & Register_Entry_Mask(thread->CFAR.rfe);
        thread->CFAR.written = 1;
    }
    thread->CR.value = (uint32_t)(r.cr & Register_Entry_Mask(thread->CR.rfe));
}

// Words found eligible for the hand-over in this run, so that a loop's floating-point words are
// decoded once here (the decoder and the instruction table do not change within a run): a
// two-way set of each hash, each entry a word with bit 32 set (an empty entry matches no word).
struct HandedWords {
    static constexpr unsigned SETS = 32;
    static constexpr uint64_t KNOWN = 1ull << 32;
    uint64_t word[SETS][2] = {};
    static uint64_t *set(HandedWords *known, uint32_t w)
    {
        uint32_t h = w ^ (w >> 16);
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        return known->word[h % SETS];
    }
};
static_assert(std::is_trivially_destructible_v<HandedWords>, "a run's words are left without a destructor");
inline HandedWords *handed_words_of(const Env &env)
{
    if (!env.handed_words) env.handed_words = new (env.handed_space) HandedWords();
    return env.handed_words;
}

// The instruction word w at r.pc handed to the interpreter, once the run's uncounted instructions
// are counted: 1 when it ran and the run may go on, 0 when it ran but the run must end there (an
// interrupt, a changed MSR or translation, a flush or stop request, a map fill it served), -1 when
// it did not run. r then holds the registers after it, *cycles its cycles and *units its share of
// the budget n. Out of line: the run's hot locals stay in registers.
template <bool M64>
[[gnu::noinline]] int hand_over(const Env &env, Regs *r, uint32_t w, uint32_t n, uint32_t uncounted,
                                bool filled, uint64_t *cycles, uint32_t *units, HandedWords *known)
{
    ThreadState *thread = env.thread;
    thread->Instruction_Number += uncounted;
    thread->machine->instruction_count += uncounted;
    uint64_t *set = HandedWords::set(known, w);
    const uint64_t entry = HandedWords::KNOWN | w;
    if (set[0] != entry && set[1] != entry) {
        const InstrInfo *row = Thread_Decoded_Row(thread, w);
        if (!row || !row->semantic || !(row->class_flags & HANDED_CLASSES) ||
            (row->class_flags & KEPT_CLASSES))
            return -1;
        set[1] = set[0]; // the older of the two goes
        set[0] = entry;
    }
    write_back(thread, *r);
    if (Interpret_Handed_Over(thread, cycles) <= 0) return -1;
    const uint64_t sequential =
        (M64 ? r->pc + 4 : ((r->pc + 4) & 0xFFFFFFFFull)) & Register_Entry_Mask(thread->PC.rfe);
    *r = {thread->PC.value, thread->LR.value, thread->CTR.value, thread->XER.value, thread->CR.value,
          thread->CFAR.value};
    *units = *cycles < n ? (*cycles ? (uint32_t)*cycles : 1) : n;
    return !filled && r->pc == sequential && thread->MSR.value == env.msr &&
           current_xlate_version == env.xlate_version && !thread->ha_flush_pending &&
           __atomic_load_n(&stop_simulation, __ATOMIC_SEQ_CST) == 0;
}

// The interpreter body of one variant; returns what is left of the budget n (an instruction run
// here takes one, one handed over takes its cycles, at least one).
using namespace fast_kinds;

// What a handler did with its instruction.
enum class Step : uint8_t {
    RAN,     // run here
    OUT,     // the run ends before it
    HANDOFF, // handed to the interpreter, or the run ends before it
};

#define FAST_INLINE [[gnu::always_inline]] inline

// One floating-point instruction on host doubles (the arithmetic, moves and compare of fast_kinds),
// out of line so that the loop of the integer handlers keeps its registers: the word w with the
// budget n left; cr and units are the run's CR and the instruction's share of the budget.
struct FpStep {
    const Env &env;
    ThreadState *const thread;
    const uint32_t w, n, rt, ra, rb;
    const bool rc;
    uint32_t cr, units;

    // Floating-point instructions on host doubles. FPR n is doubleword 0 of VSR n.
    FAST_INLINE uint64_t fpr(uint32_t n) const { return thread->VSR[n].value[1]; }
    FAST_INLINE bool fpr_clean(uint32_t n) const
    {
        return (thread->FPR_INVALID_MAP.value & (1ull << (63 - n))) != 0;
    }
    // FRT written as the interpreter writes a double result: 0 in its second doubleword, marked
    // valid in the FPR invalid map.
    FAST_INLINE void set_fpr(uint32_t n, uint64_t v)
    {
        Reg128 &f = thread->VSR[n];
        f.value[1] = v;
        f.value[0] = 0;
        if (env.fpr_map) thread->FPR_INVALID_MAP.value |= 1ull << (63 - n);
    }
    FAST_INLINE void set_cr1(uint64_t fpscr)
    {
        cr = (cr & 0xF0FFFFFFu) | (uint32_t)((fpscr >> 28) & 0xF) << 24;
    }
    // FPSCR and FPSCR_CHANGE as the instruction leaves them; false (nothing written) when the
    // enabled-exception interrupt would follow.
    FAST_INLINE bool set_fpscr(const fp_host::Status &status)
    {
        if ((status.fpscr & FPSCR_FEX) && (env.msr & (MSR_FE0 | MSR_FE1))) return false;
        thread->FPSCR.value = status.fpscr;
        thread->FPSCR_CHANGE.value = status.change & env.fpscr_change_mask;
        return true;
    }
    FAST_INLINE const FpRow *fp_row_of(FpRow &row, InstrSemanticFn semantic, uint32_t id,
                                       std::initializer_list<int> options)
    {
        if (row.cycles == ~0u) row = fp_row(env, w, semantic, id, options);
        return row.cycles == 0 || row.cycles > n ? nullptr : &row;
    }
    // The double-precision arithmetic: handed over unless FPSCR selects round-to-nearest in IEEE
    // mode and fp_host finds operands and result ordinary.
    FAST_INLINE Step fp_arithmetic(const FastEntry &e)
    {
        const uint8_t op = e.arg;
        const FpRow *row =
            op == FP_SQRT
                ? fp_row_of(fp_rows_of(env).arithmetic[op][rc], FP_ARITHMETIC_ROUTINES[op][rc], 0,
                            {PO_FLOATING_POINT_SUPPORTED, PO_FP_GENERAL_PURPOSE_INSTRUCTIONS_SUPPORTED,
                             PO_FSQRT_SUPPORTED, PO_OPTIONAL_FLOATING_POINT_SUPPORTED})
            : op == FP_CFID ? fp_row_of(fp_rows_of(env).arithmetic[op][rc], FP_ARITHMETIC_ROUTINES[op][rc], 0,
                                        {PO_FLOATING_POINT_SUPPORTED, PO_BASE_FCFID_SUPPORTED})
                            : fp_row_of(fp_rows_of(env).arithmetic[op][rc], FP_ARITHMETIC_ROUTINES[op][rc], 0,
                                        {PO_FLOATING_POINT_SUPPORTED});
        if (!row) return Step::HANDOFF;
        const uint64_t f = thread->FPSCR.value;
        if (f & (FPSCR_RN | FPSCR_NI)) return Step::HANDOFF;
        if (row->patch == Patch::FRB && env.fpr_map && !env.fp_scalar_exempt && !fpr_clean(rb))
            return Step::HANDOFF;
        const uint64_t a = fpr(ra), b = fpr(rb), c = fpr((w >> 6) & 31);
        fp_host::Result r;
        bool ordinary;
        switch (op) {
        case FP_ADD:
            ordinary = fp_host::add(a, b, &r);
            break;
        case FP_SUB:
            ordinary = fp_host::add(a, b ^ fp_host::SIGN, &r);
            break;
        case FP_MUL:
            ordinary = fp_host::multiply(a, c, &r);
            break;
        case FP_DIV:
            ordinary = fp_host::divide(a, b, &r);
            break;
        case FP_SQRT:
            ordinary = fp_host::square_root(b, &r);
            break;
        case FP_MADD:
        case FP_NMADD:
            ordinary = fp_host::multiply_add(a, c, b, &r);
            break;
        case FP_MSUB:
        case FP_NMSUB:
            ordinary = fp_host::multiply_add(a, c, b ^ fp_host::SIGN, &r);
            break;
        default:
            ordinary = fp_host::from_integer(b, &r);
            break;
        }
        if (!ordinary) return Step::HANDOFF;
        // The negative forms negate the rounded result: FI and FR stay, FPRF follows the sign.
        if (op == FP_NMADD || op == FP_NMSUB) r.bits ^= fp_host::SIGN;
        const fp_host::Status status =
            fp_host::ordinary_status(f, row->mask, env.fpscr_implemented, r, env.fp_force_fx);
        if (!set_fpscr(status)) return Step::HANDOFF;
        set_fpr(rt, r.bits);
        thread->VSR[rt].fpr_form = FP_MARK_DOUBLE;
        if (rc) set_cr1(status.fpscr);
        Note_MSR_Deferred(env.msr);
        units = row->cycles;
        return Step::RAN;
    }
    // fmr, fneg, fabs, fnabs: the pattern with its sign changed; FRT takes FRB's marker.
    FAST_INLINE Step fp_move(const FastEntry &e)
    {
        const FpRow *row = fp_row_of(fp_rows_of(env).move[e.arg][rc], FP_MOVE_ROUTINES[e.arg], 0,
                                     {PO_FLOATING_POINT_SUPPORTED});
        if (!row || row->patch != Patch::NONE) return Step::HANDOFF;
        const uint64_t b = fpr(rb);
        const uint64_t v = e.arg == FP_MR    ? b
                           : e.arg == FP_NEG ? b ^ fp_host::SIGN
                           : e.arg == FP_ABS ? b & ~fp_host::SIGN
                                             : b | fp_host::SIGN;
        set_fpr(rt, v);
        thread->VSR[rt].fpr_form = thread->VSR[rb].fpr_form;
        if (rc) set_cr1(thread->FPSCR.value);
        Note_MSR_Deferred(env.msr);
        units = row->cycles;
        return Step::RAN;
    }
    // fcmpu without a signalling NaN: FPCC and CR field BF get the result.
    FAST_INLINE Step fp_compare()
    {
        const FpRow *row =
            fp_row_of(fp_rows_of(env).compare, semantic_compare_fp, ROW_FCMPU, {PO_FLOATING_POINT_SUPPORTED});
        if (!row) return Step::HANDOFF;
        // The soft-patch compare rule, conservatively: a dirty operand it could answer for goes over.
        if (row->patch == Patch::COMPARE && !env.fp_scalar_exempt) {
            const bool ad = !fpr_clean(ra), bd = !fpr_clean(rb);
            if (env.fp_glent ? (env.fpr_map && (ad || bd)) : ad != bd) return Step::HANDOFF;
        }
        const uint64_t a = fpr(ra), b = fpr(rb);
        const auto nan = [](uint64_t d) { return (d & fp_host::EXPONENT) == fp_host::EXPONENT && (d << 12); };
        const auto signalling = [&](uint64_t d) { return nan(d) && !(d & 0x0008000000000000ull); };
        if (signalling(a) || signalling(b)) return Step::HANDOFF;
        const double x = fp_host::to_double(a), y = fp_host::to_double(b);
        const uint32_t cc = nan(a) || nan(b) ? 1 : x < y ? 8 : x > y ? 4 : 2;
        if (!set_fpscr(fp_host::compare_status(thread->FPSCR.value, env.fpscr_implemented, cc)))
            return Step::HANDOFF;
        const uint32_t shift = 28 - 4 * (w >> 23 & 7);
        cr = (cr & ~(0xFu << shift)) | cc << shift;
        Note_MSR_Deferred(env.msr);
        units = row->cycles;
        return Step::RAN;
    }

    // Vector-scalar registers: XT, XA, XB with their extension bits; doubleword 0 is value[1].
    FAST_INLINE uint32_t xt() const { return rt | (w & 1) << 5; }
    FAST_INLINE uint32_t xa() const { return ra | (w & 4) << 3; }
    FAST_INLINE uint32_t xb() const { return rb | (w & 2) << 4; }
    // VSR t written as the interpreter writes a vector result: marked valid in the FPR invalid map.
    FAST_INLINE void set_vsr(uint32_t t, uint64_t dw0, uint64_t dw1)
    {
        Reg128 &v = thread->VSR[t];
        v.value[1] = dw0;
        v.value[0] = dw1;
        if (env.fpr_map) thread->FPR_INVALID_MAP.value |= 1ull << (63 - t);
    }
    // The vector double-precision arithmetic, each element as the scalar forms on host doubles:
    // handed over unless round-to-nearest in IEEE mode and both elements ordinary, and when an
    // enabled inexact result would leave XT unwritten. The vector rows' FPSCR masks keep FI, FR and
    // FPRF out; the negative forms negate the rounded results.
    FAST_INLINE Step vsx_arithmetic(const FastEntry &e)
    {
        const uint8_t op = e.arg;
        const FpRow *row = fp_row_of(fp_rows_of(env).vsx_arithmetic[op], VSX_ARITHMETIC_ROUTINES[op], 0,
                                     {PO_FLOATING_POINT_SUPPORTED});
        if (!row || row->patch != Patch::NONE) return Step::HANDOFF;
        const uint64_t f = thread->FPSCR.value;
        if (f & (FPSCR_RN | FPSCR_NI)) return Step::HANDOFF;
        const uint32_t t = xt();
        const Reg128 &va = thread->VSR[xa()], &vb = thread->VSR[xb()], &vt = thread->VSR[t];
        fp_host::Result r[2];
        for (int i = 0; i < 2; i++) {
            const int d = 1 - i; // doubleword i
            const uint64_t a = va.value[d], b = vb.value[d], tv = vt.value[d];
            bool ordinary;
            switch (op) {
            case VSX_ADD:
                ordinary = fp_host::add(a, b, &r[i]);
                break;
            case VSX_SUB:
                ordinary = fp_host::add(a, b ^ fp_host::SIGN, &r[i]);
                break;
            case VSX_MUL:
                ordinary = fp_host::multiply(a, b, &r[i]);
                break;
            case VSX_DIV:
                ordinary = fp_host::divide(a, b, &r[i]);
                break;
            case VSX_SQRT:
                ordinary = fp_host::square_root(b, &r[i]);
                break;
            case VSX_MADDA:
            case VSX_NMADDA:
                ordinary = fp_host::multiply_add(a, b, tv, &r[i]);
                break;
            case VSX_MADDM:
            case VSX_NMADDM:
                ordinary = fp_host::multiply_add(a, tv, b, &r[i]);
                break;
            case VSX_MSUBA:
            case VSX_NMSUBA:
                ordinary = fp_host::multiply_add(a, b, tv ^ fp_host::SIGN, &r[i]);
                break;
            default:
                ordinary = fp_host::multiply_add(a, tv, b ^ fp_host::SIGN, &r[i]);
                break;
            }
            if (!ordinary) return Step::HANDOFF;
            if (op >= VSX_NMADDA) r[i].bits ^= fp_host::SIGN;
        }
        if ((r[0].inexact || r[1].inexact) && (f & FPSCR_XE)) return Step::HANDOFF;
        if (!set_fpscr(
                fp_host::vector_status(f, row->mask, env.fpscr_implemented, r[0], r[1], env.fp_force_fx)))
            return Step::HANDOFF;
        set_vsr(t, r[0].bits, r[1].bits);
        Note_MSR_Deferred(env.msr);
        units = row->cycles;
        return Step::RAN;
    }
    // xxpermdi, xxlor, xxlxor and the sign moves xvnegdp, xvabsdp: no status register changes.
    FAST_INLINE Step vsx_move(const FastEntry &e)
    {
        const FpRow *row = fp_row_of(fp_rows_of(env).vsx_move[e.arg], VSX_MOVE_ROUTINES[e.arg], 0, {});
        if (!row) return Step::HANDOFF;
        const uint32_t a = xa(), b = xb();
        // The soft-patch predicate of the permutes: either source dirty in the FPR invalid map.
        if (row->patch == Patch::VSA_VSB && env.fpr_map && !env.fp_scalar_exempt &&
            !(fpr_clean(a) && fpr_clean(b)))
            return Step::HANDOFF;
        if (row->patch != Patch::NONE && row->patch != Patch::VSA_VSB) return Step::HANDOFF;
        const Reg128 &va = thread->VSR[a], &vb = thread->VSR[b];
        uint64_t dw0, dw1;
        switch (e.arg) {
        case VSX_PERMDI: {
            const uint32_t dm = (w >> 8) & 3;
            dw0 = va.value[(dm & 2) ? 0 : 1];
            dw1 = vb.value[(dm & 1) ? 0 : 1];
            break;
        }
        case VSX_OR:
            dw0 = va.value[1] | vb.value[1], dw1 = va.value[0] | vb.value[0];
            break;
        case VSX_XOR:
            dw0 = va.value[1] ^ vb.value[1], dw1 = va.value[0] ^ vb.value[0];
            break;
        case VSX_NEG:
            dw0 = vb.value[1] ^ fp_host::SIGN, dw1 = vb.value[0] ^ fp_host::SIGN;
            break;
        default:
            dw0 = vb.value[1] & ~fp_host::SIGN, dw1 = vb.value[0] & ~fp_host::SIGN;
            break;
        }
        set_vsr(xt(), dw0, dw1);
        Note_MSR_Deferred(env.msr);
        units = row->cycles;
        return Step::RAN;
    }
};

[[gnu::noinline]] inline Step fp_step(const Env &env, Op op, uint8_t arg, uint32_t w, uint32_t n,
                                      uint32_t *cr, uint32_t *units)
{
    FpStep s{env,          env.thread, w,     n, (w >> 21) & 31, (w >> 16) & 31, (w >> 11) & 31,
             (w & 1) != 0, *cr,        *units};
    const FastEntry e{op, Form::NONE, arg};
    const Step step = op == Op::FP_ARITHMETIC    ? s.fp_arithmetic(e)
                      : op == Op::FP_MOVE        ? s.fp_move(e)
                      : op == Op::VSX_ARITHMETIC ? s.vsx_arithmetic(e)
                      : op == Op::VSX_MOVE       ? s.vsx_move(e)
                                                 : s.fp_compare();
    *cr = s.cr, *units = s.units;
    return step;
}

// The entry of fast_kinds of every word's operation kind (FAST_KIND_COUNT: none), by
// crack_rotated's index of the word: the handler in one look-up, each entry's handler compiled for
// its operand form and variant (fast_body). Filled once (fast_dispatch_init), after
// the kind tables.
constexpr uint32_t FAST_KIND_COUNT = std::size(fast_kinds::fast_kinds);
static_assert(FAST_KIND_COUNT < 256, "an entry's index is a byte");
inline uint8_t fast_dispatch[CRACK_TABLE_ENTRIES];

inline void fast_dispatch_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        crack_init();
        std::array<uint8_t, CRACK_KINDS> by_kind;
        by_kind.fill((uint8_t)FAST_KIND_COUNT);
        for (uint32_t i = 0; i < FAST_KIND_COUNT; i++)
            by_kind[fast_kinds::fast_kinds[i].kind] = (uint8_t)i;
        for (int i = 0; i < CRACK_TABLE_ENTRIES; i++)
            fast_dispatch[i] = by_kind[crack_rotated[i]];
    });
}

// The entry of fast_kinds[I] as a constant, and the one of the words without an entry.
template <uint32_t I> constexpr FastEntry fast_kind_entry()
{
    if constexpr (I < FAST_KIND_COUNT) {
        constexpr fast_kinds::FastKind k = fast_kinds::fast_kinds[I];
        return {k.op, k.form, k.arg};
    }
    return {};
}
template <uint32_t I> struct FastKindEntry {
    static constexpr fast_kinds::FastEntry value = fast_kind_entry<I>();
};

// The frame of a biased map field (emat_unbias, with the run's bias).
[[gnu::always_inline]] inline const frame_s *frame_of(const Env &env, uint64_t biased)
{
    return biased ? reinterpret_cast<const frame_s *>(biased + env.bias) : nullptr;
}

// What a run remembers beyond its registers.
struct Memo {
    // The data pages of the last loads and stores (not while warming, which needs each access's
    // frame), two for each set of page numbers, the last one used first: the map does not change
    // while only this run's own instructions run, so they are forgotten at each instruction handed
    // over. ea ~0: none. The set's index folds high bits of the page number into its low ones, so
    // that a stack high in memory and the data low in it seldom share one.
    static constexpr unsigned PAGE_SETS = 8;
    struct PageSlot {
        uint64_t ea = ~0ull;
        uint8_t *host = nullptr;
        uint64_t pa = 0;
        // A write page holding an address of the thread's held locks: its stores check for a
        // release.
        bool locks = false;
    };
    PageSlot read_pages[PAGE_SETS][2], write_pages[PAGE_SETS][2];
    [[gnu::always_inline]] static PageSlot *page_set(PageSlot (*sets)[2], uint64_t ea)
    {
        return sets[((ea >> 12) ^ (ea >> 21)) & (PAGE_SETS - 1)];
    }
    // The slot of ea's page in the set, or null.
    [[gnu::always_inline]] static PageSlot *page_hit(PageSlot *set, uint64_t ea)
    {
        const uint64_t page = ea & ~PAGE_OFFSET;
        return page == set[0].ea ? &set[0] : page == set[1].ea ? &set[1] : nullptr;
    }
    [[gnu::always_inline]] static void page_fill(PageSlot *set, const PageSlot &slot)
    {
        set[1] = set[0];
        set[0] = slot;
    }
    // The cycles of the direct floating-point accesses, looked up at the first use in a run.
    uint32_t fp_cycles[FP_ACCESSES] = {~0u, ~0u, ~0u, ~0u};
};

// One run of one variant: the registers the run keeps in locals, the helpers and the handler of
// each operation of fast_kinds. Every member is inlined into run(), so that the registers stay in
// host registers.
template <bool M64, bool LE, bool WARM> struct FastRun {
    const Env &env;
    ThreadState *const thread;
    Reg64 *const gpr;
    // What is left of the budget when the instruction at base was reached: the instructions from
    // base up to ip ran in a straight line, one each (left()). stop is where such a line must end
    // (the budget or the page ends there), so that an instruction of the line is only counted by
    // its step of ip.
    uint32_t n;
    uint64_t lr, ctr, xer;
    uint32_t cr;
    // CFAR: the address of the last taken branch.
    uint64_t cfar;
    // The instruction: its host address ip in the host bytes of its page (ipage, up to iend) at
    // effective address ipage_ea. After a failed fetch, ipage_ea is the address and ip = ipage.
    const uint8_t *ip = nullptr;
    const uint8_t *ipage = nullptr;
    const uint8_t *iend = nullptr;
    uint64_t ipage_ea = 0;
    const uint8_t *base = nullptr, *stop = nullptr;
    uint64_t warm_line_ea = ~0ull;
    // What the run remembers beyond its registers, kept apart so that these stay in host
    // registers (an array indexed at run time keeps its whole record in memory).
    Memo &memo;
    int32_t leave = LEAVE_PLAIN;
    const uint32_t budget;
    uint32_t counted = 0;      // instructions run here that are counted
    uint32_t handed_units = 0; // the share of the budget taken by instructions handed over
    uint32_t own_extra = 0;    // cycles beyond one of the instructions run here (charge)
    uint64_t extra_cycles = 0; // those, and the cycles of the instructions handed over
    // A floating-point access left a fill request for the instruction handed over.
    bool fill_requested = false;
    // The page of the last store holds an address of a held lock (store_host).
    bool store_locks = false;

    // The instruction being run: its word.
    uint32_t w = 0;
    // Its fields, read where a handler needs them.
    FAST_INLINE uint32_t rt() const { return (w >> 21) & 31; }
    FAST_INLINE uint32_t ra() const { return (w >> 16) & 31; }
    FAST_INLINE uint32_t rb() const { return (w >> 11) & 31; }
    FAST_INLINE bool rc() const { return (w & 1) != 0; }
    // A branch handler's next address (branched set).
    uint64_t next = 0;
    bool branched = false;

    FastRun(const Env &e, uint32_t budget, Memo &m)
        : env(e), thread(e.thread), gpr(e.thread->GPR), n(budget), lr(e.thread->LR.value),
          ctr(e.thread->CTR.value), xer(e.thread->XER.value), cr(e.thread->CR.value),
          cfar(e.thread->CFAR.value), memo(m), budget(budget)
    {
    }

    // The instructions run here so far: the budget spent less what the instructions handed over
    // and the extra cycles of those run here took (n settled).
    FAST_INLINE uint32_t fast() const { return budget - n - handed_units - own_extra; }
    // What is left of the budget for the instruction at ip.
    FAST_INLINE uint32_t left() const { return n - (uint32_t)((ip - base) >> 2); }
    // n for the instruction at ip.
    FAST_INLINE void settle()
    {
        n = left();
        base = ip;
    }
    // The end of the straight line from ip (n settled).
    FAST_INLINE void set_stop()
    {
        const uint32_t room = (uint32_t)((iend - ip) >> 2);
        stop = n < room ? ip + 4 * (uintptr_t)n : iend;
    }
    // An instruction run here that takes `cycles` (at most what is left) of the budget: the loop
    // takes one.
    FAST_INLINE void charge(uint32_t cycles)
    {
        own_extra += cycles - 1;
        extra_cycles += cycles - 1;
        settle();
        n -= cycles - 1;
        set_stop();
    }

    // Helpers.
    FAST_INLINE static uint64_t ea_of(uint64_t ea) { return M64 ? ea : (ea & 0xFFFFFFFFull); }
    FAST_INLINE void set(uint32_t r, uint64_t v)
    {
        gpr[r].value = v;
        gpr[r].written = 1;
    }
    FAST_INLINE uint32_t so() const { return (xer & XER_SO_BIT) ? 1u : 0u; }
    FAST_INLINE void cr0(uint64_t v)
    {
        int64_t s = M64 ? (int64_t)v : (int64_t)(int32_t)v;
        uint32_t bits = s < 0 ? CR_LT : s > 0 ? CR_GT : CR_EQ;
        cr = (cr & 0x0FFFFFFFu) | ((bits | so()) << 28);
    }
    FAST_INLINE void set_ca(bool ca) { xer = ca ? (xer | XER_CA_BIT) : (xer & ~XER_CA_BIT); }
    FAST_INLINE void set_oc(bool oc) { xer = oc ? (xer | XER_OC_BIT) : (xer & ~XER_OC_BIT); }
    // x + y + c with the carry out of bit 0 (doubleword) or bit 32 (word) into XER[CA], and XER[OC]
    // when the processor has it; ra_value is the RA operand that x comes from.
    FAST_INLINE uint64_t add_carry(uint64_t x, uint64_t y, uint64_t c, uint64_t ra_value)
    {
        if (env.oc_behavior) {
            const uint64_t mw = (ra_value >> 48) == 0 ? (1ull << 48) - 1 : (1ull << 24) - 1;
            const unsigned width = (ra_value >> 48) == 0 ? 48 : 24;
            set_oc(((((x & mw) + (y & mw) + c) >> width) & 1) != 0);
        }
        uint64_t r = x + y + c;
        bool carry;
        if (M64) {
            carry = c ? (r <= x) : (r < x);
        } else {
            carry = (((x & 0xFFFFFFFFull) + (y & 0xFFFFFFFFull) + c) >> 32) != 0;
        }
        set_ca(carry);
        return r;
    }
    FAST_INLINE void shift_ca(bool ca)
    {
        set_ca(ca);
        if (env.shift_clears_oc) set_oc(false);
    }
    FAST_INLINE uint64_t high_word(uint64_t high) const
    {
        if (env.mulhw_doubles) high = (high & 0xFFFFFFFFull) * 0x100000001ull;
        if (env.mulhw_zeros) high &= 0xFFFFFFFFull;
        return high;
    }
    // The record bit: bit 31 of the word, or the table's choice for the D forms.
    FAST_INLINE bool record(const FastEntry &e, uint8_t d_record) const
    {
        return e.form == Form::D ? (e.arg & d_record) != 0 : rc();
    }
    // The effective address of the D, DS and X forms.
    FAST_INLINE uint64_t effective_address(Form form) const
    {
        const uint64_t base = ra() ? gpr[ra()].value : 0;
        if (form == Form::X) return ea_of(base + gpr[rb()].value);
        return ea_of(base + (form == Form::DS ? (exts16(w) & ~3ull) : exts16(w)));
    }
    FAST_INLINE const emat_page_entry *data_entry(uint64_t ea) const
    {
        return walk(env.bias, env.data_top,
                    key_of(ea, env.data_mode, env.data_mask, env.data_base, env.real_mask));
    }
    // Host address of a load of size bytes at ea; null after setting leave.
    FAST_INLINE const uint8_t *load_host(uint64_t ea, unsigned size)
    {
        if (ea & (size - 1)) return nullptr;
        Memo::PageSlot *set = Memo::page_set(memo.read_pages, ea);
        if constexpr (!WARM) {
            if (const Memo::PageSlot *slot = Memo::page_hit(set, ea)) return slot->host + (ea & PAGE_OFFSET);
        }
        const emat_page_entry *e = data_entry(ea);
        if (!e || !e->read_page) {
            leave = LEAVE_LOAD;
            return nullptr;
        }
        const uint8_t *page = reinterpret_cast<const uint8_t *>(env.bias + e->read_page);
        if constexpr (WARM) {
            if (const frame_s *f = frame_of(env, e->frame))
                Cache_nodelay_mode_load(thread->memory_client, ea, f->pa | (ea & PAGE_OFFSET), size);
        } else {
            Memo::page_fill(set, {ea & ~PAGE_OFFSET, const_cast<uint8_t *>(page), 0});
        }
        return page + (ea & PAGE_OFFSET);
    }
    // Whether the physical bytes first to last may hold a granule another thread reserved.
    FAST_INLINE bool touches_reserved(uint64_t first, uint64_t last) const
    {
        for (unsigned i = 0; i < env.reserved_count; i++)
            if (first <= env.reserved_last[i] && last >= env.reserved_first[i]) return true;
        return false;
    }
    // Host address of a store of size bytes at ea (span bytes from ea are written, 0: size); null
    // after setting leave. *pa gets the physical address and store_locks whether the page holds a
    // held lock. A store that may touch a granule another thread reserved leaves (the interpreter
    // revokes the reservation): a page holding such a granule is not kept, and with more such
    // granules than the run keeps no page is kept, so that every store leaves.
    FAST_INLINE uint8_t *store_host(uint64_t ea, unsigned size, uint64_t *pa, uint64_t span = 0)
    {
        if (ea & (size - 1)) return nullptr;
        Memo::PageSlot *set = Memo::page_set(memo.write_pages, ea);
        if constexpr (!WARM) {
            if (const Memo::PageSlot *slot = Memo::page_hit(set, ea)) {
                *pa = slot->pa | (ea & PAGE_OFFSET);
                store_locks = slot->locks;
                return slot->host + (ea & PAGE_OFFSET);
            }
        }
        if (env.others_reserve) return nullptr;
        const emat_page_entry *e = data_entry(ea);
        const frame_s *f = e ? frame_of(env, e->store_frame) : nullptr;
        if (!f || !f->fast_write) {
            leave = LEAVE_STORE;
            return nullptr;
        }
        *pa = f->pa | (ea & PAGE_OFFSET);
        bool keep = true;
        if (env.reserved_count != 0) [[unlikely]] {
            if (touches_reserved(*pa, *pa + (span ? span : size) - 1)) return nullptr;
            keep = !touches_reserved(f->pa & ~PAGE_OFFSET, f->pa | PAGE_OFFSET);
        }
        uint8_t *page = reinterpret_cast<uint8_t *>(env.bias + f->fast_write);
        store_locks = false;
        for (uint16_t i = 0; i < thread->held_lock_count; i++)
            store_locks |= (thread->held_locks[i] & ~PAGE_OFFSET) == (f->pa & ~PAGE_OFFSET);
        if constexpr (WARM)
            Cache_nodelay_mode_store(thread->memory_client, ea, *pa, size);
        else if (keep)
            Memo::page_fill(set, {ea & ~PAGE_OFFSET, page, f->pa, store_locks});
        return page + (ea & PAGE_OFFSET);
    }
    // After a plain store at pa (store_host's last).
    FAST_INLINE void after_store(uint64_t pa)
    {
        if (store_locks) Check_lock_release(thread, pa);
    }
    // The write pages are forgotten when a lock is taken, so that a page of it checks again.
    FAST_INLINE void forget_write_pages()
    {
        for (unsigned i = 0; i < Memo::PAGE_SETS; i++)
            for (unsigned j = 0; j < 2; j++)
                memo.write_pages[i][j].ea = ~0ull;
    }
    // The address of the instruction.
    FAST_INLINE uint64_t pc() const { return ipage_ea + (uint64_t)(ip - ipage); }
    // The instruction at address pc and its page; false after setting leave.
    FAST_INLINE bool fetch_page(uint64_t pc)
    {
        const uint64_t ea = ea_of(pc);
        const emat_page_entry *e =
            walk(env.bias, env.fetch_top,
                 key_of(ea, env.fetch_mode, env.fetch_mask, env.fetch_base, env.real_mask));
        const frame_s *f = e ? frame_of(env, e->fetch_frame) : nullptr;
        if (!f || !f->host || (f->little_endian != 0) != LE) {
            leave = LEAVE_FETCH;
            base = ip = ipage = nullptr;
            ipage_ea = ea;
            return false;
        }
        ipage = reinterpret_cast<const uint8_t *>(f->host);
        iend = ipage + PAGE_OFFSET + 1;
        ipage_ea = ea & ~PAGE_OFFSET;
        base = ip = ipage + (ea & PAGE_OFFSET);
        return true;
    }
    // A conditional branch's BO test (CTR decremented first unless BO[2]).
    FAST_INLINE bool bo_ok(uint32_t bo, uint32_t bi)
    {
        bool ctr_ok = true;
        if (!(bo & 4)) {
            ctr--;
            uint64_t c = M64 ? ctr : (ctr & 0xFFFFFFFFull);
            ctr_ok = (c != 0) != ((bo & 2) != 0);
        }
        bool cond_ok = (bo & 16) || (((cr >> (31 - bi)) & 1) == ((bo >> 3) & 1));
        return ctr_ok && cond_ok;
    }
    FAST_INLINE void warm_branch(uint32_t bo, bool taken)
    {
        if constexpr (WARM)
            if ((bo & 0x14) != 0x14) BPred_warmup(thread, pc(), taken);
    }
    FAST_INLINE void compare_into(uint32_t bf, bool is_signed, bool wide, uint64_t a, uint64_t b)
    {
        uint32_t bits;
        if (is_signed) {
            int64_t x = wide ? (int64_t)a : (int64_t)(int32_t)a, y = wide ? (int64_t)b : (int64_t)(int32_t)b;
            bits = x < y ? CR_LT : x > y ? CR_GT : CR_EQ;
        } else {
            uint64_t x = wide ? a : (a & 0xFFFFFFFFull), y = wide ? b : (b & 0xFFFFFFFFull);
            bits = x < y ? CR_LT : x > y ? CR_GT : CR_EQ;
        }
        uint32_t shift = 28 - 4 * bf;
        cr = (cr & ~(0xFu << shift)) | ((bits | so()) << shift);
    }
    FAST_INLINE Reg64 *spr_slot(uint32_t spr) const
    {
        switch (spr) {
        case SPR_DAR:
            return &thread->DAR;
        case SPR_SRR0:
            return &thread->SRR0;
        case SPR_SRR1:
            return &thread->SRR1;
        case SPR_SPRG0:
            return &thread->SPRG0;
        case SPR_SPRG0 + 1:
            return &thread->SPRG1;
        case SPR_SPRG0 + 2:
            return &thread->SPRG2;
        case SPR_SPRG3:
            return &thread->SPRG3;
        default:
            return nullptr;
        }
    }
    // The value of a load of the access's size at host address h.
    FAST_INLINE static uint64_t loaded(const uint8_t *h, uint8_t access)
    {
        const bool sign = access & ACCESS_SIGNED;
        switch (access & ACCESS_SIZE) {
        case 1:
            return *h;
        case 2:
            return sign ? (uint64_t)(int64_t)(int16_t)load_value<uint16_t, LE>(h)
                        : load_value<uint16_t, LE>(h);
        case 4:
            if (access & ACCESS_REVERSED) return load_value<uint32_t, !LE>(h);
            return sign ? (uint64_t)(int64_t)(int32_t)load_value<uint32_t, LE>(h)
                        : load_value<uint32_t, LE>(h);
        default:
            return load_value<uint64_t, LE>(h);
        }
    }
    FAST_INLINE static void stored(uint8_t *h, uint8_t access, uint64_t s)
    {
        switch (access & ACCESS_SIZE) {
        case 1:
            *h = (uint8_t)s;
            break;
        case 2:
            store_value<uint16_t, LE>(h, (uint16_t)s);
            break;
        case 4:
            if (access & ACCESS_REVERSED)
                store_value<uint32_t, !LE>(h, (uint32_t)s);
            else
                store_value<uint32_t, LE>(h, (uint32_t)s);
            break;
        default:
            store_value<uint64_t, LE>(h, s);
            break;
        }
    }

    // Handlers: traps, compares and the arithmetic.
    FAST_INLINE Step trap(const FastEntry &e) const
    {
        const uint64_t y = e.form == Form::D ? exts16(w) : gpr[rb()].value;
        const bool wide = e.arg & WIDE;
        const int64_t a = wide ? (int64_t)gpr[ra()].value : (int64_t)(int32_t)gpr[ra()].value;
        const int64_t b = wide ? (int64_t)y : (int64_t)(int32_t)y;
        const uint32_t to = rt();
        const bool trapped = ((to & 16) && a < b) || ((to & 8) && a > b) || ((to & 4) && a == b) ||
                             ((to & 2) && (uint64_t)a < (uint64_t)b) ||
                             ((to & 1) && (uint64_t)a > (uint64_t)b);
        return trapped ? Step::OUT : Step::RAN;
    }
    FAST_INLINE Step compare(const FastEntry &e)
    {
        if ((rt() & 2) || (e.form == Form::X && rc())) return Step::OUT;
        const bool is_signed = e.arg & SIGNED;
        const uint64_t y = e.form == Form::X ? gpr[rb()].value : is_signed ? exts16(w) : (w & 0xFFFF);
        compare_into(rt() >> 2, is_signed, (rt() & 1) != 0, gpr[ra()].value, y);
        return Step::RAN;
    }
    FAST_INLINE Step carrying(const FastEntry &e)
    {
        const uint64_t a = gpr[ra()].value;
        const uint8_t y_form = e.arg & CARRY_Y, c_form = e.arg & CARRY_IN;
        if ((y_form == CARRY_Y_ZERO || y_form == CARRY_Y_ONES) && rb()) return Step::OUT;
        const uint64_t x = (e.arg & CARRY_NOT_A) ? ~a : a;
        const uint64_t y = y_form == CARRY_Y_RB          ? gpr[rb()].value
                           : y_form == CARRY_Y_IMMEDIATE ? exts16(w)
                           : y_form == CARRY_Y_ZERO      ? 0
                                                         : ~0ull;
        const uint64_t c = c_form == CARRY_IN_ZERO  ? 0
                           : c_form == CARRY_IN_ONE ? 1
                                                    : ((xer & XER_CA_BIT) ? 1 : 0);
        const uint64_t r = add_carry(x, y, c, a);
        set(rt(), r);
        if (record(e, CARRY_RECORD)) cr0(r);
        return Step::RAN;
    }
    FAST_INLINE Step add_immediate(const FastEntry &e)
    {
        set(rt(), (ra() ? gpr[ra()].value : 0) + ((e.arg & SHIFTED) ? exts16(w) << 16 : exts16(w)));
        return Step::RAN;
    }
    FAST_INLINE Step add_sub(const FastEntry &e)
    {
        const uint64_t a = gpr[ra()].value, b = gpr[rb()].value;
        if (e.arg == ADD_SUB_NEG && rb()) return Step::OUT;
        const uint64_t v = e.arg == ADD_SUB_SUBF ? b - a : e.arg == ADD_SUB_ADD ? a + b : 0 - a;
        set(rt(), v);
        if (rc()) cr0(v);
        return Step::RAN;
    }
    FAST_INLINE Step multiply(const FastEntry &e)
    {
        const uint64_t a = gpr[ra()].value;
        const uint64_t r = e.form == Form::D ? a * exts16(w)
                           : (e.arg & WORD)  ? exts32(a) * exts32(gpr[rb()].value)
                                             : a * gpr[rb()].value;
        set(rt(), r);
        if (e.form != Form::D && rc()) cr0(r);
        return Step::RAN;
    }
    // The record forms are left: CR0 of a high word has undefined bits.
    FAST_INLINE Step multiply_high(const FastEntry &e)
    {
        if (rc()) return Step::OUT;
        const uint64_t a = gpr[ra()].value, b = gpr[rb()].value;
        // The product of two words fits in 64 bits; its high word, sign-extended when signed.
        if (e.arg & SIGNED)
            set(rt(), high_word((uint64_t)(((int64_t)(int32_t)a * (int64_t)(int32_t)b) >> 32)));
        else
            set(rt(), high_word(((a & 0xFFFFFFFFull) * (b & 0xFFFFFFFFull)) >> 32));
        return Step::RAN;
    }
    // A zero divisor, an overflowing quotient and the record forms are left.
    FAST_INLINE Step divide(const FastEntry &e)
    {
        const uint64_t a = gpr[ra()].value, b = gpr[rb()].value;
        const bool is_signed = e.arg & SIGNED;
        if (e.arg & WORD) {
            uint32_t d = (uint32_t)b, x = (uint32_t)a;
            if (rc() || d == 0 || (is_signed && x == 0x80000000u && d == 0xFFFFFFFFu)) return Step::OUT;
            uint64_t q = is_signed ? (uint64_t)(int64_t)((int32_t)x / (int32_t)d) : (uint64_t)(x / d);
            set(rt(), env.divw_clears_high ? (q & 0xFFFFFFFFull) : q);
        } else {
            if (b == 0 || (is_signed && a == 0x8000000000000000ull && b == ~0ull) || rc()) return Step::OUT;
            set(rt(), is_signed ? (uint64_t)((int64_t)a / (int64_t)b) : a / b);
        }
        return Step::RAN;
    }

    // Logical operations, rotates, shifts, counts and extensions.
    FAST_INLINE Step logic(const FastEntry &e)
    {
        const uint8_t operation = e.arg & LOGIC_OPERATION;
        const uint64_t s = gpr[rt()].value;
        uint64_t b;
        if (e.form == Form::D) {
            b = (e.arg & SHIFTED) ? (uint64_t)(w & 0xFFFF) << 16 : (w & 0xFFFF);
            if (operation == LOGIC_XOR && !(e.arg & SHIFTED) && b == 0 && ra() == rt())
                return Step::OUT; // "xori n,n,0" are simulator services
        } else {
            b = gpr[rb()].value;
            if (operation == LOGIC_AND && rt() == 0 && ra() == 0 && rb() == 0)
                return Step::OUT; // "and 0,0,0"
            if (operation == LOGIC_OR && rt() == ra() && rt() == rb())
                return Step::OUT; // "or n,n,n": priority hints
        }
        uint64_t v;
        switch (operation) {
        case LOGIC_AND:
            v = s & b;
            break;
        case LOGIC_ANDC:
            v = s & ~b;
            break;
        case LOGIC_OR:
            v = s | b;
            break;
        case LOGIC_ORC:
            v = s | ~b;
            break;
        case LOGIC_XOR:
            v = s ^ b;
            break;
        case LOGIC_NAND:
            v = ~(s & b);
            break;
        case LOGIC_NOR:
            v = ~(s | b);
            break;
        default:
            v = ~(s ^ b);
            break;
        }
        set(ra(), v);
        // andi. and andis. always record; the other immediate forms never.
        if (e.form == Form::D ? operation == LOGIC_AND : rc()) cr0(v);
        return Step::RAN;
    }
    FAST_INLINE Step rotate_word(const FastEntry &e)
    {
        uint32_t sh = e.arg == ROTATE_BY_REGISTER ? (uint32_t)(gpr[rb()].value & 31) : rb();
        uint32_t mb = (w >> 6) & 31, me = (w >> 1) & 31;
        uint64_t m = masks64[(mb + 32) * 64 + me + 32];
        uint64_t r = rotl32(gpr[rt()].value, sh);
        uint64_t v = e.arg == ROTATE_INSERT ? ((r & m) | (gpr[ra()].value & ~m)) : (r & m);
        set(ra(), v);
        if (rc()) cr0(v);
        return Step::RAN;
    }
    FAST_INLINE Step rotate_doubleword(const FastEntry &e)
    {
        uint32_t sh = rb() | ((w & 2) << 4);
        uint32_t mx = ((w >> 6) & 31) | (w & 0x20);
        uint64_t r = rotl64(gpr[rt()].value, sh), v;
        switch (e.arg) {
        case ROTATE_LEFT:
            v = r & masks64[mx * 64 + 63];
            break;
        case ROTATE_RIGHT_MASK:
            v = r & masks64[0 * 64 + mx];
            break;
        case ROTATE_CLEAR:
            v = r & masks64[mx * 64 + (63 - sh)];
            break;
        default: {
            uint64_t m = masks64[mx * 64 + (63 - sh)];
            v = (r & m) | (gpr[ra()].value & ~m);
            break;
        }
        }
        set(ra(), v);
        if (rc()) cr0(v);
        return Step::RAN;
    }
    FAST_INLINE Step shift(const FastEntry &e)
    {
        const uint64_t s = gpr[rt()].value, b = gpr[rb()].value;
        uint64_t v;
        if (e.arg & WORD) {
            uint32_t sh = b & 63;
            v = sh & 32 ? 0 : (e.arg & RIGHT) ? ((s & 0xFFFFFFFFull) >> sh) : ((s << sh) & 0xFFFFFFFFull);
        } else {
            uint32_t sh = b & 127;
            v = sh & 64 ? 0 : (e.arg & RIGHT) ? (s >> sh) : (s << sh);
        }
        set(ra(), v);
        if (rc()) cr0(v);
        return Step::RAN;
    }
    // sraw, srawi, srad, sradi: CA when the source is negative and 1 bits are shifted out.
    FAST_INLINE Step shift_algebraic(const FastEntry &e)
    {
        const uint64_t s = gpr[rt()].value, b = gpr[rb()].value;
        const bool word = e.arg & WORD;
        const uint32_t sh = word ? ((e.arg & IMMEDIATE) ? rb() : (uint32_t)(b & 63))
                                 : ((e.arg & IMMEDIATE) ? (rb() | ((w & 2) << 4)) : (uint32_t)(b & 127));
        const int64_t x = word ? (int64_t)(int32_t)s : (int64_t)s;
        int64_t v;
        bool ca;
        if (sh & (word ? 32 : 64)) {
            v = x < 0 ? -1 : 0;
            ca = x < 0;
        } else {
            v = x >> sh;
            ca = x < 0 && sh && ((uint64_t)x & ((1ull << sh) - 1)) != 0;
        }
        set(ra(), (uint64_t)v);
        shift_ca(ca);
        if (rc()) cr0((uint64_t)v);
        return Step::RAN;
    }
    FAST_INLINE Step count_zeros(const FastEntry &e)
    {
        const uint64_t s = gpr[rt()].value;
        uint64_t v;
        if (e.arg & WORD)
            v = (uint32_t)s ? (uint64_t)__builtin_clz((uint32_t)s) : 32;
        else
            v = s ? (uint64_t)__builtin_clzll(s) : 64;
        set(ra(), v);
        if (rc()) cr0(v);
        return Step::RAN;
    }
    FAST_INLINE Step extend(const FastEntry &e)
    {
        const uint64_t s = gpr[rt()].value;
        const uint64_t v = e.arg == 2   ? (uint64_t)(int64_t)(int16_t)s
                           : e.arg == 1 ? (uint64_t)(int64_t)(int8_t)s
                                        : (uint64_t)(int64_t)(int32_t)s;
        set(ra(), v);
        if (rc()) cr0(v);
        return Step::RAN;
    }

    // Branches, the condition register and the moves.
    FAST_INLINE Step branch()
    {
        uint64_t li = (uint64_t)((int64_t)((int32_t)(w << 6) >> 6) & ~3ll);
        if (w & 1) lr = pc() + 4;
        next = (w & 2) ? li : pc() + li;
        cfar = pc();
        branched = true;
        return Step::RAN;
    }
    FAST_INLINE Step branch_conditional()
    {
        if (w & 2) return Step::OUT;
        if (w & 1) lr = pc() + 4;
        const bool taken = bo_ok(rt(), ra());
        next = taken ? pc() + (uint64_t)(int64_t)(int16_t)(w & 0xFFFC) : pc() + 4;
        // An unconditional branch to the next instruction records nothing.
        if (taken && !((rt() & 0x14) == 0x14 && (w & 0xFFFC) == 4)) cfar = pc();
        warm_branch(rt(), taken);
        branched = true;
        return Step::RAN;
    }
    FAST_INLINE Step branch_to_lr()
    {
        if (rb() & 3) return Step::OUT;
        uint64_t target = lr & ~3ull;
        if (w & 1) lr = pc() + 4;
        const bool taken = bo_ok(rt(), ra());
        next = taken ? target : pc() + 4;
        if (taken) cfar = pc();
        warm_branch(rt(), taken);
        branched = true;
        return Step::RAN;
    }
    FAST_INLINE Step branch_to_ctr()
    {
        if ((rb() & 3) || !(rt() & 4)) return Step::OUT;
        if (w & 1) lr = pc() + 4;
        const bool taken = bo_ok(rt(), ra());
        next = taken ? ctr & ~3ull : pc() + 4;
        if (taken) cfar = pc();
        branched = true;
        return Step::RAN;
    }
    FAST_INLINE Step cr_logic(const FastEntry &e)
    {
        if (rc()) return Step::OUT;
        uint32_t a = (cr >> (31 - ra())) & 1, b = (cr >> (31 - rb())) & 1;
        uint32_t r = e.arg == LOGIC_OR ? (a | b) : (a ^ b);
        cr = (cr & ~(1u << (31 - rt()))) | (r << (31 - rt()));
        return Step::RAN;
    }
    FAST_INLINE Step mcrf()
    {
        if (w & 0x0063F801) return Step::OUT;
        uint32_t bf = rt() >> 2, bfa = ra() >> 2;
        uint32_t field = (cr >> (28 - 4 * bfa)) & 0xF;
        cr = (cr & ~(0xFu << (28 - 4 * bf))) | (field << (28 - 4 * bf));
        return Step::RAN;
    }
    FAST_INLINE Step mfcr()
    {
        if (w & 0x00100000) return Step::OUT;
        set(rt(), cr);
        return Step::RAN;
    }
    FAST_INLINE Step mtcrf()
    {
        if (w & 0x00100000) return Step::OUT;
        uint32_t m = crfmasks[(w >> 12) & 0xFF];
        cr = (cr & ~m) | ((uint32_t)gpr[rt()].value & m);
        return Step::RAN;
    }
    // With the processor's simulator bit, as the interpreter shows it.
    FAST_INLINE Step mfmsr()
    {
        if (!env.privileged) return Step::OUT;
        set(rt(), thread->MSR.value | thread->processor->sim_msr_bit);
        return Step::RAN;
    }
    FAST_INLINE Step move_spr(const FastEntry &e)
    {
        const uint32_t spr = ((w >> 16) & 31) | (((w >> 11) & 31) << 5);
        const bool from = e.arg & FROM;
        const uint64_t s = gpr[rt()].value;
        if (spr == SPR_XER) {
            // Outside tags-active mode a read hides TGCC, bit 23, FXCC and bit 28 (unless the
            // processor shows them); a write keeps FXCC unless the processor has FXCC in XER.
            if (from)
                set(rt(), env.xer_read_hides ? (xer & 0xE00FFFFFull) : xer);
            else
                xer = (env.fxcc ? s : ((s & ~XER_FXCC_FIELD) | (xer & XER_FXCC_FIELD))) & env.xer_mask;
        } else if (spr == SPR_LR) {
            if (from)
                set(rt(), lr);
            else
                lr = s & env.lr_mask;
        } else if (spr == SPR_CTR) {
            if (from)
                set(rt(), ctr);
            else
                ctr = s & env.ctr_mask;
        } else if (!env.privileged) {
            return Step::OUT;
        } else if (spr == SPR_DSISR) {
            if (from) {
                set(rt(), thread->DSISR.value);
            } else {
                thread->DSISR.value = (uint32_t)(s & Register_Entry_Mask(thread->DSISR.rfe));
                thread->DSISR.written = 1;
            }
        } else if (spr == SPR_PVR) {
            if (!from) return Step::OUT;
            set(rt(), thread->processor->PVR.value);
        } else if (Reg64 *slot = spr_slot(spr)) {
            if (slot->trigger) return Step::OUT;
            if (from) {
                set(rt(), slot->value);
            } else {
                slot->value = s & Register_Entry_Mask(slot->rfe);
                slot->written = 1;
            }
        } else {
            return Step::OUT;
        }
        return Step::RAN;
    }

    // Loads and stores.
    FAST_INLINE Step load(const FastEntry &e)
    {
        const bool update = e.arg & ACCESS_UPDATE;
        if (e.form == Form::X && rc()) return Step::OUT;
        if (update && (ra() == 0 || ra() == rt())) return Step::OUT;
        const uint64_t ea = effective_address(e.form);
        const uint8_t *h = load_host(ea, e.arg & ACCESS_SIZE);
        if (!h) return Step::OUT;
        set(rt(), loaded(h, e.arg));
        if (update) set(ra(), ea);
        return Step::RAN;
    }
    FAST_INLINE Step store(const FastEntry &e)
    {
        const bool update = e.arg & ACCESS_UPDATE;
        if (e.form == Form::X && rc()) return Step::OUT;
        if (update && ra() == 0) return Step::OUT;
        const uint64_t ea = effective_address(e.form);
        uint64_t pa;
        uint8_t *h = store_host(ea, e.arg & ACCESS_SIZE, &pa);
        if (!h) return Step::OUT;
        stored(h, e.arg, gpr[rt()].value);
        after_store(pa);
        if (update) set(ra(), ea);
        return Step::RAN;
    }
    // lmw and stmw within a page, big-endian only.
    FAST_INLINE Step load_multiple()
    {
        if (LE || ra() >= rt()) return Step::OUT;
        const uint64_t ea = effective_address(Form::D);
        if (ea & 3 || ((ea & PAGE_OFFSET) + 4 * (32 - rt())) > 0x1000) return Step::OUT;
        const uint8_t *h = load_host(ea, 4);
        if (!h) return Step::OUT;
        for (uint32_t r = rt(); r < 32; r++, h += 4)
            set(r, load_value<uint32_t, false>(h));
        return Step::RAN;
    }
    FAST_INLINE Step store_multiple()
    {
        if (LE) return Step::OUT;
        const uint64_t ea = effective_address(Form::D);
        if (ea & 3 || ((ea & PAGE_OFFSET) + 4 * (32 - rt())) > 0x1000) return Step::OUT;
        uint64_t pa;
        uint8_t *h = store_host(ea, 4, &pa, 4 * (32 - rt()));
        if (!h) return Step::OUT;
        for (uint32_t r = rt(); r < 32; r++, h += 4)
            store_value<uint32_t, false>(h, (uint32_t)gpr[r].value);
        after_store(pa);
        return Step::RAN;
    }
    // A floating-point load or store of FPR rt() run here, as the interpreter would: the load's FPR
    // gets the image in its first doubleword, 0 in the second, the double representation and its
    // mark in the invalid map. Otherwise it is handed over (with the map fill it misses).
    FAST_INLINE Step fp_access(const FastEntry &e)
    {
        if (e.form == Form::X && rc()) return Step::HANDOFF;
        const uint8_t access = e.arg;
        if (!env.fp_direct) return Step::HANDOFF;
        if (memo.fp_cycles[access] == ~0u) memo.fp_cycles[access] = fp_access_cycles(env, access);
        const uint32_t cycles = memo.fp_cycles[access];
        if (cycles == 0 || cycles > left()) return Step::HANDOFF;
        const uint64_t ea = effective_address(e.form);
        if (access == FP_STFD || access == FP_STFDX) {
            uint64_t pa;
            uint8_t *h = store_host(ea, 8, &pa);
            if (!h) return handed_with_fill();
            store_value<uint64_t, LE>(h, thread->VSR[rt()].value[1]);
            after_store(pa);
        } else {
            const uint8_t *h = load_host(ea, 8);
            if (!h) return handed_with_fill();
            Reg128 &f = thread->VSR[rt()];
            f.value[1] = load_value<uint64_t, LE>(h);
            f.value[0] = 0;
            f.fpr_form = 2;
            if (env.fpr_map) thread->FPR_INVALID_MAP.value |= 1ull << (63 - rt());
            Note_MSR_Deferred(env.msr);
        }
        charge(cycles);
        return Step::RAN;
    }
    // A floating-point access whose page the map misses: handed over, with the map fill it
    // needs left for the interpreter.
    FAST_INLINE Step handed_with_fill()
    {
        if (leave != LEAVE_PLAIN) {
            thread->emat_fill_request = leave;
            fill_requested = true;
        }
        leave = LEAVE_PLAIN;
        return Step::HANDOFF;
    }
    // A floating-point or vector-scalar instruction on host doubles, or a move (fp_step), when
    // `allowed`.
    FAST_INLINE Step fp_instruction(const FastEntry &e, bool allowed)
    {
        if (!allowed) return Step::HANDOFF;
        uint32_t c = cr, u = 1;
        const Step step = fp_step(env, e.op, e.arg, w, left(), &c, &u);
        cr = c;
        if (step == Step::RAN) charge(u);
        return step;
    }
    FAST_INLINE Step vsx_instruction(const FastEntry &e)
    {
        return fp_instruction(e, e.op == Op::VSX_ARITHMETIC ? env.vsx_host : env.vsx_direct);
    }
    // lxvd2x and stxvd2x, two doublewords in the data byte order, run here when doubleword-aligned
    // within 32 bytes (no alignment rule of the vector forms applies), as the interpreter would:
    // the load's VSR is marked valid in the FPR invalid map. Otherwise handed over (with the map
    // fill it misses).
    FAST_INLINE Step vsx_access(const FastEntry &e)
    {
        if (!env.vsx_access) return Step::HANDOFF;
        const uint8_t access = e.arg;
        FpRow &row = fp_rows_of(env).vsx_access[access];
        if (row.cycles == ~0u) row = fp_row(env, w, VSX_ACCESS_ROUTINES[access], 0, {});
        if (row.cycles == 0 || row.cycles > left() || row.patch != Patch::NONE) return Step::HANDOFF;
        const uint64_t ea = effective_address(Form::X);
        if ((ea & 7) || (ea & 31) > 16) return Step::HANDOFF;
        const uint32_t x = rt() | (w & 1) << 5;
        Reg128 &v = thread->VSR[x];
        if (access == VSX_STORE) {
            uint64_t pa;
            uint8_t *h = store_host(ea, 8, &pa, 16);
            if (!h) return handed_with_fill();
            store_value<uint64_t, LE>(h, v.value[1]);
            store_value<uint64_t, LE>(h + 8, v.value[0]);
            after_store(pa);
            after_store(pa + 8);
        } else {
            const uint8_t *h = load_host(ea, 8);
            if (!h) return handed_with_fill();
            v.value[1] = load_value<uint64_t, LE>(h);
            v.value[0] = load_value<uint64_t, LE>(h + 8);
            if (env.fpr_map) thread->FPR_INVALID_MAP.value |= 1ull << (63 - x);
        }
        Note_MSR_Deferred(env.msr);
        charge(row.cycles);
        return Step::RAN;
    }
    FAST_INLINE Step load_reserve(const FastEntry &e)
    {
        const unsigned size = e.arg;
        const uint64_t ea = effective_address(Form::X);
        if (rc() || (thread->MSR.value & MSR_TS)) return Step::OUT;
        const uint8_t *h = load_host(ea, size);
        const emat_page_entry *entry = h ? data_entry(ea) : nullptr;
        const frame_s *f = entry ? frame_of(env, entry->frame) : nullptr;
        if (!f || !thread->memory_client) return Step::OUT;
        set(rt(), size == 4 ? (uint64_t)load_value<uint32_t, LE>(h) : load_value<uint64_t, LE>(h));
        create_reservation(thread->memory_client, f->pa | (ea & PAGE_OFFSET), (int32_t)size);
        return Step::RAN;
    }
    FAST_INLINE Step store_conditional(const FastEntry &e)
    {
        const unsigned size = e.arg;
        MemoryClient *client = thread->memory_client;
        if (!rc() || !client || (thread->MSR.value & MSR_TS)) return Step::OUT;
        if (!__atomic_load_n(&client->reservation_valid, __ATOMIC_ACQUIRE) ||
            client->reservation_length != (int32_t)size)
            return Step::OUT;
        uint64_t pa;
        uint8_t *h = store_host(effective_address(Form::X), size, &pa);
        if (!h || (pa & env.granule_mask) != client->reservation_address) return Step::OUT;
        clear_reservation_bit(client);
        stored(h, (uint8_t)size, gpr[rt()].value);
        cr = (cr & 0x0FFFFFFFu) | ((CR_EQ | so()) << 28);
        if (env.fxcc) xer = (xer & ~XER_FXCC_FIELD) | 0x02000000ull;
        Record_a_successful_lock(thread, pa);
        forget_write_pages();
        return Step::RAN;
    }

    // Barriers and cache blocks.
    FAST_INLINE Step sync() const
    {
        return rt() == 3 || (rt() & ~3u) != 0 ? Step::OUT : Step::RAN; // level 3 is reported
    }
    FAST_INLINE Step eieio() const { return env.eieio_supported ? Step::RAN : Step::OUT; }
    FAST_INLINE Step cache_touch()
    {
        if (rt() != 0 || rc()) return Step::OUT;
        if (!data_entry(effective_address(Form::X))) {
            leave = LEAVE_LOAD;
            return Step::OUT;
        }
        return Step::RAN;
    }
    FAST_INLINE Step dcbz()
    {
        if (rt() != 0 || rc() || env.block_size > 0x1000) return Step::OUT;
        uint64_t line = effective_address(Form::X) & ~(env.block_size - 1);
        uint64_t pa;
        uint8_t *h = store_host(line, 1, &pa, env.block_size);
        if (!h) return Step::OUT;
        memset(h, 0, env.block_size);
        after_store(pa);
        return Step::RAN;
    }

    // The handler of an entry of fast_by_kind.
    FAST_INLINE Step execute(const FastEntry &e)
    {
        switch (e.op) {
        case Op::HANDOFF:
            if ((w >> 26) == 60 && env.vsx_direct) {
                const FastEntry u = vsx_unkinded(w);
                if (u.op != Op::HANDOFF) return vsx_instruction(u);
            }
            return Step::HANDOFF;
        case Op::LEAVE:
            return Step::OUT;
        case Op::NOP:
            return Step::RAN;
        case Op::TRAP:
            return trap(e);
        case Op::COMPARE:
            return compare(e);
        case Op::CARRYING:
            return carrying(e);
        case Op::ADD_IMMEDIATE:
            return add_immediate(e);
        case Op::ADD_SUB:
            return add_sub(e);
        case Op::MULTIPLY:
            return multiply(e);
        case Op::MULTIPLY_HIGH:
            return multiply_high(e);
        case Op::DIVIDE:
            return divide(e);
        case Op::LOGIC:
            return logic(e);
        case Op::ROTATE_WORD:
            return rotate_word(e);
        case Op::ROTATE_DOUBLEWORD:
            return rotate_doubleword(e);
        case Op::SHIFT:
            return shift(e);
        case Op::SHIFT_ALGEBRAIC:
            return shift_algebraic(e);
        case Op::COUNT_ZEROS:
            return count_zeros(e);
        case Op::EXTEND:
            return extend(e);
        case Op::BRANCH:
            return branch();
        case Op::BRANCH_CONDITIONAL:
            return branch_conditional();
        case Op::BRANCH_TO_LR:
            return branch_to_lr();
        case Op::BRANCH_TO_CTR:
            return branch_to_ctr();
        case Op::CR_LOGIC:
            return cr_logic(e);
        case Op::MCRF:
            return mcrf();
        case Op::MFCR:
            return mfcr();
        case Op::MTCRF:
            return mtcrf();
        case Op::MFMSR:
            return mfmsr();
        case Op::MOVE_SPR:
            return move_spr(e);
        case Op::LOAD:
            return load(e);
        case Op::STORE:
            return store(e);
        case Op::LOAD_MULTIPLE:
            return load_multiple();
        case Op::STORE_MULTIPLE:
            return store_multiple();
        case Op::FP_ACCESS:
            return fp_access(e);
        case Op::FP_ARITHMETIC:
        case Op::FP_MOVE:
        case Op::FP_COMPARE:
            return fp_instruction(e, env.fp_host);
        case Op::VSX_ARITHMETIC:
        case Op::VSX_MOVE:
            return vsx_instruction(e);
        case Op::VSX_ACCESS:
            return vsx_access(e);
        case Op::LOAD_RESERVE:
            return load_reserve(e);
        case Op::STORE_CONDITIONAL:
            return store_conditional(e);
        case Op::SYNC:
            return sync();
        case Op::EIEIO:
            return eieio();
        case Op::CACHE_TOUCH:
            return cache_touch();
        case Op::DCBZ:
            return dcbz();
        }
        __builtin_unreachable(); // every entry holds an Op
    }

    // The instruction w handed to the interpreter; false when the run ends.
    FAST_INLINE bool hand_instruction_over()
    {
        if (!env.hand_over) return false;
        settle();
        Regs regs{pc(), lr, ctr, xer, cr, cfar};
        uint64_t cycles = 0;
        uint32_t units = 1;
        const uint32_t ran_here = fast();
        const int ran = hand_over<M64>(env, &regs, w, n, ran_here - counted, fill_requested, &cycles, &units,
                                       handed_words_of(env));
        counted = ran_here;
        if (ran < 0) return false;
        fill_requested = false;
        lr = regs.lr, ctr = regs.ctr, xer = regs.xer, cr = regs.cr, cfar = regs.cfar;
        extra_cycles += cycles;
        warm_line_ea = ~0ull;
        for (unsigned i = 0; i < Memo::PAGE_SETS; i++)
            for (unsigned j = 0; j < 2; j++)
                memo.read_pages[i][j].ea = ~0ull;
        forget_write_pages();
        n -= units;
        handed_units += units;
        if (ran == 0) {
            // The run ends at the instruction after it.
            ipage_ea = regs.pc;
            base = ip = ipage = nullptr;
            return false;
        }
        next = regs.pc;
        branched = true;
        return true;
    }

    // Warming: the instruction cache learns of each new line fetched.
    FAST_INLINE void warm_fetch()
    {
        const uint64_t pc = this->pc();
        uint64_t line = pc & ~(uint64_t)(env.warm_line - 1);
        if (line == warm_line_ea) return;
        warm_line_ea = line;
        if (const emat_page_entry *e = walk(env.bias, env.fetch_top,
                                            key_of(pc, env.fetch_mode, env.fetch_mask, env.fetch_base, env.real_mask)))
            if (const frame_s *f = frame_of(env, e->frame))
                ICache_nodelay_mode_load(thread->memory_client, pc, f->pa | (pc & PAGE_OFFSET), env.warm_line);
    }

    // The instruction at ip read and its handler's index (the entry of its operation kind).
    FAST_INLINE void fetch(uint32_t *h)
    {
        w = load_value<uint32_t, LE>(ip);
        branched = false;
        // Decoded as the instruction table decodes: the word's operation kind.
        *h = fast_dispatch[((w << 6) | (w >> 26)) & (CRACK_TABLE_ENTRIES - 1)];
    }
    // What follows a handler: false when the run ends here. The run's own instructions are
    // counted and timed one cycle each (see charge).
    FAST_INLINE bool after(Step step)
    {
        if (step == Step::RAN && !branched) [[likely]] {
            if ((ip += 4) == stop) [[unlikely]] {
                settle();
                if (n == 0) return false;
                if (!fetch_page(ipage_ea + PAGE_OFFSET + 1)) return false;
                set_stop();
            }
        } else {
            if (step == Step::RAN) {
                settle();
                n--;
            } else if (step == Step::OUT || !hand_instruction_over()) {
                return false;
            }
            // The next instruction is looked up afresh only in another page.
            const uint64_t pc = ea_of(next);
            if ((pc & ~PAGE_OFFSET) == ipage_ea)
                base = ip = ipage + (pc & PAGE_OFFSET);
            else if (!fetch_page(pc))
                return false;
            if (n == 0) return false;
            set_stop();
        }
        if constexpr (WARM) warm_fetch();
        return true;
    }
};

// The interpreter body of one variant; returns what is left of the budget n (an instruction run
// here takes one, one handed over takes its cycles, at least one).
template <bool M64, bool LE, bool WARM>
uint32_t fast_body(const Env &env, uint32_t n, int32_t *leave_kind, Tally *tally)
{
    Memo memo;
    FastRun<M64, LE, WARM> r(env, n, memo);
    // Threaded dispatch: every handler ends with the fetch of the next instruction and a jump of
    // its own to that one's handler, so that the host predicts each jump from the handler it
    // leaves (one shared jump is mispredicted at nearly every change of operation).
#define FAST_ADDRESS(a, b) &&handler_##a##b,
#define FAST_HANDLER(a, b)                                                                                   \
    handler_##a##b:                                                                                          \
    if constexpr (0x##a##b <= FAST_KIND_COUNT) {                                                             \
        if (!r.after(r.execute(FastKindEntry<0x##a##b>::value))) goto done;                                   \
        r.fetch(&h);                                                                                         \
        goto *handlers[h];                                                                                   \
    } else {                                                                                                 \
        __builtin_unreachable();                                                                             \
    }
#define FAST_EACH16(X, a)                                                                                    \
    X(a, 0) X(a, 1) X(a, 2) X(a, 3) X(a, 4) X(a, 5) X(a, 6) X(a, 7) X(a, 8) X(a, 9) X(a, A) X(a, B) X(a, C)   \
        X(a, D) X(a, E) X(a, F)
#define FAST_EACH256(X)                                                                                      \
    FAST_EACH16(X, 0) FAST_EACH16(X, 1) FAST_EACH16(X, 2) FAST_EACH16(X, 3) FAST_EACH16(X, 4)                 \
    FAST_EACH16(X, 5) FAST_EACH16(X, 6) FAST_EACH16(X, 7) FAST_EACH16(X, 8) FAST_EACH16(X, 9)                 \
    FAST_EACH16(X, A) FAST_EACH16(X, B) FAST_EACH16(X, C) FAST_EACH16(X, D) FAST_EACH16(X, E)                 \
    FAST_EACH16(X, F)
    static const void *const handlers[256] = {FAST_EACH256(FAST_ADDRESS)}; // every index is a byte
    uint32_t h;
    if (n == 0 || !r.fetch_page(env.thread->PC.value)) goto done;
    r.set_stop();
    // The first instruction's line too: a run may begin in the line the last one ended in, which
    // the caches count once more in a new run (as a resumed machine's first fetch).
    if constexpr (WARM) r.warm_fetch();
    r.fetch(&h);
    goto *handlers[h];
    FAST_EACH256(FAST_HANDLER)
#undef FAST_EACH256
#undef FAST_EACH16
#undef FAST_HANDLER
#undef FAST_ADDRESS
done:
    r.settle();
    // Nothing ran: the address stays as it was.
    write_back(env.thread, {r.n == n ? env.thread->PC.value : r.pc(), r.lr, r.ctr, r.xer, r.cr, r.cfar});
    *leave_kind = r.leave;
    tally->fast = r.fast();
    tally->counted = r.counted;
    tally->handed_cycles = r.extra_cycles;
    return r.n;
}

// The body of 64-bit addressing M64, little-endian LE and cache warming WARM, compiled where this is
// written (fast_body_*.cpp, one a file); every other file uses those.
#define QUARN_FAST_BODY(M64, LE, WARM)                                                                       \
    template uint32_t fast_body<M64, LE, WARM>(const Env &, uint32_t, int32_t *, Tally *);
extern template uint32_t fast_body<false, false, false>(const Env &, uint32_t, int32_t *, Tally *);
extern template uint32_t fast_body<false, false, true>(const Env &, uint32_t, int32_t *, Tally *);
extern template uint32_t fast_body<false, true, false>(const Env &, uint32_t, int32_t *, Tally *);
extern template uint32_t fast_body<false, true, true>(const Env &, uint32_t, int32_t *, Tally *);
extern template uint32_t fast_body<true, false, false>(const Env &, uint32_t, int32_t *, Tally *);
extern template uint32_t fast_body<true, false, true>(const Env &, uint32_t, int32_t *, Tally *);
extern template uint32_t fast_body<true, true, false>(const Env &, uint32_t, int32_t *, Tally *);
extern template uint32_t fast_body<true, true, true>(const Env &, uint32_t, int32_t *, Tally *);

} // namespace fast_run
