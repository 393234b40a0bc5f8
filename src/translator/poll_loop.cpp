// Poll loops: recognition at page translation and the test at their branch back.
#include "translator/poll_loop.h"

#include <vector>

#include "processor/regs/msr_rules.h"
#include "translator/crack.h"
#include "translator/page_dispatch.h"
#include "translator/x86/branches.h"
#include "translator/x86/encoder.h"
#include "translator/x86/guest_state.h"
#include "translator/x86/host_regs.h"
#include "translator/x86/prologues.h"
#include "translator/x86/sink.h"
#include "translator/x86/state_disp.h"
#include "translator/xframe.h"

namespace
{

constexpr uint32_t BO_NO_CTR = 0x04; // CTR is left alone
constexpr uint32_t BO_NO_CR = 0x10;  // no CR bit is tested
constexpr uint32_t BO_CR_TRUE = 0x08;

// x86 condition codes besides branches.h's.
constexpr int CC_A = 7;
constexpr int CC_G = 0xF;

uint32_t kind_of(uint32_t w)
{
    return crack_table[crack_index(w)];
}

// bc without AA and LK that leaves CTR alone.
bool plain_bc(uint32_t w, uint32_t kind)
{
    return kind == KIND_BC && (w & 3) == 0 && (field_RT(w) & BO_NO_CTR) != 0;
}

// The index within the loop that the bc at index `at` goes to.
int bc_target(int at, uint32_t w)
{
    return at + field_DS(w) / 4;
}

bool is_compare(uint32_t kind)
{
    return kind == KIND_CMP || kind == KIND_CMPL || kind == KIND_CMPI || kind == KIND_CMPLI;
}

// Words that change no architected state: the barriers and the no-op forms of or and ori (the
// SMT-priority hints among them).
bool is_no_op(uint32_t w, uint32_t kind)
{
    if (kind == KIND_ISYNC || kind == KIND_SYNC) return true;
    if (kind == KIND_OR) return field_RT(w) == field_RA(w) && field_RA(w) == field_RB(w);
    if (kind == KIND_ORI) return field_RT(w) == field_RA(w) && field_UI(w) == 0;
    return false;
}

// Whether the bc at index `at` of a loop of `length` words goes forward within the loop over no-ops
// only (bne- 1f; isync; 1: after a compare, an acquiring load's idiom): both ways reach the word it
// goes to with the same state, as a bc to the next word does.
bool skips_no_ops(const uint32_t *words, int length, int at, int target)
{
    if (target <= at || target >= length) return false;
    for (int k = at + 1; k < target; k++)
        if (!is_no_op(words[k], kind_of(words[k]))) return false;
    return true;
}

int field_BF(uint32_t w)
{
    return (int)((w >> 23) & 7);
}

int field_L(uint32_t w)
{
    return (int)((w >> 21) & 1);
}

uint32_t gpr_bit(uint32_t r)
{
    return 1u << r;
}

// The branch back is done and the thread leaves through the "Wait on memory to change" stub at the
// loop's first instruction: CFAR and the PC as the branch sets them, its budget unit taken, and the
// loop's length for a poll loop (0 for a spin loop, which is neither run out nor idled).
void leave_at_loop(xframe *x, int32_t displacement, uint32_t length)
{
    sink *s = xframe_sink(x);
    if (xframe_is_standalone(x) == 0) {
        emit_base_disp32(s, {0x8D}, HOST_RAX, -4, JIT_PC, 1); // lea rax, [rsi - 4]
        emit_mov_store(s, disp_CFAR(), JIT_THREAD, HOST_RAX, 1);
    }
    emit_base_disp32(s, {0x8D}, JIT_PC, displacement, JIT_PC, 1); // lea rsi, [rsi + displacement]
    emit_add_imm32(s, JIT_TOGO, 0xFFFFFFFF, 0);
    emit_mov_store_imm32(s, disp_turbo(poll_length), JIT_THREAD, length, 0);
    emit_jmp(s, exit_load_test_loop_lbz);
}

// The compare c of kind `kind` again with the registers as they are: LT, GT and EQ into al, cl
// and dl.
void compare_again(xframe *x, uint32_t c, uint32_t kind)
{
    sink *s = xframe_sink(x);
    const int l = field_L(c);
    const bool logical = kind == KIND_CMPL || kind == KIND_CMPLI;
    if (kind == KIND_CMP || kind == KIND_CMPL) {
        emit_get_GPR(x, HOST_RAX, (int)field_RA(c), 1);
        emit_base_disp32(s, {0x3B}, HOST_RAX, disp_GPR((int)field_RB(c)), JIT_THREAD, l);
    } else {
        emit_get_GPR(x, HOST_RAX, (int)field_RA(c), l);
        // cmpli's unsigned immediate is below 2^16 and so compares as itself sign-extended.
        emit_cmp_imm32(s, HOST_RAX, kind == KIND_CMPLI ? field_UI(c) : (uint32_t)field_D(c), l);
    }
    const int lt = logical ? CC_B : CC_L, gt = logical ? CC_A : CC_G;
    sink_emit_bytes(s, {0x0F, (uint8_t)(0x90 + lt), 0xC0, 0x0F, (uint8_t)(0x90 + gt), 0xC1, 0x0F,
                        (uint8_t)(0x90 + CC_E), 0xC2}); // setcc al, cl, dl
}

// What a value in a spin loop comes from: bit i for the loop's i-th load, and VARIES when it
// depends on a value an earlier iteration left or on a load whose address moves.
constexpr uint32_t VARIES = 1u << 31;

// The register operations a spin loop may hold: the register written and those read (0 for none;
// an RA of 0 in addi and addis reads none). False for other kinds.
bool register_operation(uint32_t w, uint32_t kind, uint32_t *target, uint32_t reads[2])
{
    const uint32_t rt = field_RT(w), ra = field_RA(w), rb = field_RB(w);
    reads[0] = reads[1] = 0;
    switch (kind) {
    case KIND_ADDI:
    case KIND_ADDIS:
        *target = rt;
        reads[0] = ra;
        return true;
    case KIND_ADD:
    case KIND_SUBF:
        *target = rt;
        reads[0] = ra;
        reads[1] = rb;
        return ra != 0 && rb != 0;
    case KIND_NEG:
        *target = rt;
        reads[0] = ra;
        return ra != 0;
    case KIND_AND:
    case KIND_ANDC:
    case KIND_OR:
    case KIND_NOR:
    case KIND_XOR:
        *target = ra;
        reads[0] = rt;
        reads[1] = rb;
        return rt != 0 && rb != 0;
    case KIND_ORI:
    case KIND_ORIS:
    case KIND_XORI:
    case KIND_EXTSB:
    case KIND_EXTSH:
    case KIND_EXTSW:
    case KIND_RLWINM:
    case KIND_RLDICL:
    case KIND_RLDICR:
        *target = ra;
        reads[0] = rt;
        return rt != 0;
    default:
        return false;
    }
}

// Where a plain load or store of a loop reads or writes, as its words say: RA and the
// displacement, or RA and RB (the low two bits of a displacement left out: a near miss counts as
// the same place).
uint64_t access_place(uint32_t w, bool indexed)
{
    return (uint64_t)field_RA(w) << 32 | (indexed ? 0x10000u | field_RB(w) : (w & 0xFFFCu));
}

} // namespace

bool poll_loop_recognise(const uint32_t *words, int length, PollLoop *loop)
{
    *loop = PollLoop{};
    if (length < 2 || length > POLL_LOOP_MOST) return false;
    const uint32_t back = words[length - 1];
    if (!plain_bc(back, kind_of(back)) || bc_target(length - 1, back) != 0) return false;

    uint32_t loaded = 0, bases = 0, exit_fields = 0;
    int compares_of_field[8] = {};
    int last_compare[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    for (int i = 0; i < length - 1; i++) {
        const uint32_t w = words[i], kind = kind_of(w);
        if (const int form = plain_load_form(kind)) {
            const uint32_t rt = field_RT(w), ra = field_RA(w), rb = field_RB(w);
            if (loaded & gpr_bit(rt)) return false;
            loaded |= gpr_bit(rt);
            if (ra != 0) bases |= gpr_bit(ra);
            if (form == PLAIN_LOAD_INDEXED) bases |= gpr_bit(rb);
            loop->load_word[loop->loads] = w;
            loop->load_kind[loop->loads] = kind;
            loop->loads++;
        } else if (is_compare(kind)) {
            compares_of_field[field_BF(w)]++;
            last_compare[field_BF(w)] = i;
        } else if (kind == KIND_BC) {
            if (!plain_bc(w, kind)) return false;
            const int target = bc_target(i, w);
            if (skips_no_ops(words, length, i, target)) {
                // Both ways lead to one state; a round of the wait leaves the words out when taken.
                if (target > i + 1) {
                    const int f = (int)field_RA(w) / 4, k = loop->skips++;
                    loop->skip_bo[k] = field_RT(w);
                    loop->skip_bi[k] = field_RA(w);
                    loop->skip_words[k] = (1u << target) - (2u << i);
                    if (last_compare[f] >= 0) {
                        loop->skip_compare_word[k] = words[last_compare[f]];
                        loop->skip_compare_kind[k] = kind_of(words[last_compare[f]]);
                    }
                }
                continue;
            }
            // Into the loop elsewhere, or out of it every time: not a loop that goes round.
            if ((target >= 0 && target < length) || (field_RT(w) & BO_NO_CR)) return false;
            loop->exit_bo[loop->exits] = field_RT(w);
            loop->exit_bi[loop->exits] = field_RA(w);
            loop->exits++;
            exit_fields |= 1u << (field_RA(w) / 4);
        } else if (!is_no_op(w, kind)) {
            return false;
        }
    }
    // Addresses must not move between iterations, and a way out must see one value of its field.
    if (loop->loads == 0 || (loaded & bases) != 0) return false;
    for (int f = 0; f < 8; f++) {
        if ((exit_fields >> f & 1) && compares_of_field[f] > 1) return false;
        if (last_compare[f] < 0) continue;
        loop->compare_word[loop->compares] = words[last_compare[f]];
        loop->compare_kind[loop->compares] = kind_of(words[last_compare[f]]);
        loop->compares++;
    }
    loop->length = length;
    return true;
}

void jit_poll_loop_branch(xframe *x, uint32_t w, const PollLoop &loop)
{
    sink *s = xframe_sink(x);
    const uint32_t off = (uint32_t)(xframe_mpc(x) & 0xFFF);
    const int32_t displacement = field_DS(w);
    const bool standalone = xframe_is_standalone(x) != 0;
    const int cc = jit_bc(x, field_RT(w), field_RA(w), jit_temp0(), jit_temp1());
    uint64_t not_taken = 0;
    if (cc != CC_ALWAYS) {
        sink_emit_bytes(s, {0x0F, (uint8_t)(0x80 + (cc ^ 1)), 0, 0, 0, 0});
        not_taken = sink_xpc(s);
    }
    // Every difference found goes back round the loop.
    std::vector<uint64_t> go_round;
    auto go_round_if = [&](int c) {
        sink_emit_bytes(s, {0x0F, (uint8_t)(0x80 + c), 0, 0, 0, 0});
        go_round.push_back(sink_xpc(s));
    };

    // Tags-active mode's compares also set the XER condition bytes: left to run out.
    if (!standalone) {
        emit_mov_imm64(s, HOST_RAX, MSR_TA);
        emit_base_disp32(s, {0x23}, HOST_RAX, disp_MSR(), JIT_THREAD, 1); // and rax, [MSR]
        go_round_if(CC_NE);
    }
    // Each load again: the value must be what its register holds.
    for (int i = 0; i < loop.loads; i++) {
        jit_load_value(x, loop.load_word[i], loop.load_kind[i]);
        emit_base_disp32(s, {0x3B}, jit_temp0(), disp_GPR((int)field_RT(loop.load_word[i])), JIT_THREAD, 1);
        go_round_if(CC_NE);
    }
    // With every register as it is, each field's last compare must give the field as it is.
    for (int i = 0; i < loop.compares; i++) {
        const uint32_t c = loop.compare_word[i];
        const int f = field_BF(c);
        compare_again(x, c, loop.compare_kind[i]);
        emit_base_disp32(s, {0x3A}, HOST_RAX, disp_CR_bit(4 * f), JIT_THREAD, 0); // cmp al, [CR bit]
        go_round_if(CC_NE);
        emit_base_disp32(s, {0x3A}, HOST_RCX, disp_CR_bit(4 * f + 1), JIT_THREAD, 0);
        go_round_if(CC_NE);
        emit_base_disp32(s, {0x3A}, HOST_RDX, disp_CR_bit(4 * f + 2), JIT_THREAD, 0);
        go_round_if(CC_NE);
        emit_base_disp32(s, {0x8A}, HOST_RAX, disp_XER_flag(XER_FLAG_SO), JIT_THREAD, 0); // SO
        emit_base_disp32(s, {0x3A}, HOST_RAX, disp_CR_bit(4 * f + 3), JIT_THREAD, 0);
        go_round_if(CC_NE);
    }
    // No way out of the loop may be taken on the way round.
    for (int i = 0; i < loop.exits; i++) {
        emit_base_disp32(s, {0x80}, 7, disp_CR_bit((int)loop.exit_bi[i]), JIT_THREAD, 0);
        sink_emit1(s, 0); // cmp byte [CR bit], 0
        go_round_if((loop.exit_bo[i] & BO_CR_TRUE) ? CC_NE : CC_E);
    }

    // The next iteration would change nothing, and so each round goes the same way at a bc over
    // no-ops, as the registers and fields are now: the words a taken one goes over are left out of
    // the rounds a step runs out.
    emit_mov_store_imm32(s, disp_turbo(poll_skipped), JIT_THREAD, 0, 0);
    for (int i = 0; i < loop.skips; i++) {
        const uint32_t bo = loop.skip_bo[i], bi = loop.skip_bi[i];
        uint64_t not_taken_here = 0;
        if (!(bo & BO_NO_CR)) {
            // The bit it tests: from the compare before it in the loop, else as the round leaves it.
            int bit = HOST_RAX;
            if (loop.skip_compare_word[i] && bi % 4 != 3) {
                compare_again(x, loop.skip_compare_word[i], loop.skip_compare_kind[i]);
                bit = bi % 4 == 0 ? HOST_RAX : bi % 4 == 1 ? HOST_RCX : HOST_RDX;
            } else {
                const int32_t from =
                    loop.skip_compare_word[i] ? disp_XER_flag(XER_FLAG_SO) : disp_CR_bit((int)bi);
                emit_base_disp32(s, {0x8A}, HOST_RAX, from, JIT_THREAD, 0); // mov al, [bit]
            }
            sink_emit_bytes(s, {0x84, (uint8_t)(0xC0 | bit << 3 | bit)}); // test bit, bit
            sink_emit_bytes(s, {0x0F, (uint8_t)(0x80 + ((bo & BO_CR_TRUE) ? CC_E : CC_NE)), 0, 0, 0, 0});
            not_taken_here = sink_xpc(s);
        }
        emit_base_disp32(s, {0x81}, 1, disp_turbo(poll_skipped), JIT_THREAD, 0); // or dword [..], imm32
        emit_imm32(s, loop.skip_words[i]);
        if (not_taken_here) resolve_reference_here(s, not_taken_here);
    }
    // The thread leaves at the loop, its length kept for a step that must run the loop out to
    // where it ends.
    leave_at_loop(x, displacement, (uint32_t)loop.length);

    for (uint64_t at : go_round)
        resolve_reference_here(s, at);
    jit_relative_branch(x, CC_ALWAYS, displacement, off);
    if (not_taken) resolve_reference_here(s, not_taken);
}

bool spin_loop_recognise(const uint32_t *words, int length)
{
    if (length < 2 || length > SPIN_LOOP_MOST) return false;
    const uint32_t back = words[length - 1];
    if (!plain_bc(back, kind_of(back)) || bc_target(length - 1, back) != 0) return false;

    // The registers the loop writes: a value of theirs that an iteration reads before writing it
    // is one an earlier iteration left.
    uint32_t written = 0;
    for (int i = 0; i < length - 1; i++) {
        const uint32_t w = words[i], kind = kind_of(w);
        uint32_t target = 0, reads[2];
        if (plain_load_form(kind))
            written |= gpr_bit(field_RT(w));
        else if (register_operation(w, kind, &target, reads))
            written |= gpr_bit(target);
    }
    // Twice round: the CR fields at the loop's first instruction are what the last round left.
    uint32_t field_from[8] = {};
    uint32_t polled = 0;
    uint64_t load_place[SPIN_LOOP_MOST] = {}, store_place[SPIN_LOOP_MOST] = {};
    int loads = 0, stores = 0;
    for (int round = 0; round < 2; round++) {
        uint32_t from[32];
        for (uint32_t r = 0; r < 32; r++)
            from[r] = (written & gpr_bit(r)) ? VARIES : 0;
        uint32_t tested = 0;
        loads = stores = 0;
        polled = 0;
        auto test = [&](uint32_t bo, uint32_t bi) {
            if (bo & BO_NO_CR) return;
            tested |= 1u << (bi / 4);
            polled |= field_from[bi / 4];
        };
        for (int i = 0; i < length - 1; i++) {
            const uint32_t w = words[i], kind = kind_of(w);
            uint32_t target = 0, reads[2];
            if (const int form = plain_load_form(kind)) {
                const uint32_t ra = field_RA(w), rb = field_RB(w);
                const uint32_t address = (ra ? from[ra] : 0) | (form == PLAIN_LOAD_INDEXED ? from[rb] : 0);
                load_place[loads] = access_place(w, form == PLAIN_LOAD_INDEXED);
                from[field_RT(w)] = (address & VARIES) ? VARIES : address | 1u << loads;
                loads++;
            } else if (const int store = plain_store_form(kind)) {
                store_place[stores++] = access_place(w, store == PLAIN_LOAD_INDEXED);
            } else if (is_compare(kind)) {
                const bool registers = kind == KIND_CMP || kind == KIND_CMPL;
                field_from[field_BF(w)] = from[field_RA(w)] | (registers ? from[field_RB(w)] : 0);
            } else if (kind == KIND_BC) {
                if (!plain_bc(w, kind)) return false;
                const int target_index = bc_target(i, w);
                if (skips_no_ops(words, length, i, target_index)) continue;
                // A bc back to the first word goes round as the last one does (a wait for several
                // words, each tested in turn): like the last, it may test only what the loop loads.
                // Its own shorter loop is recognised at it; without this one a round that got past
                // it went uncounted, and the pass spun its whole budget.
                if (target_index > 0 && target_index < length) return false;
                test(field_RT(w), field_RA(w));
            } else if (register_operation(w, kind, &target, reads)) {
                from[target] = (reads[0] ? from[reads[0]] : 0) | (reads[1] ? from[reads[1]] : 0);
            } else if (!is_no_op(w, kind)) {
                return false;
            }
        }
        test(field_RT(back), field_RA(back));
        if (tested == 0) return false;
    }
    // Only memory may end the loop, and not memory the loop itself writes.
    if ((polled & VARIES) || polled == 0) return false;
    for (int l = 0; l < loads; l++) {
        if (!(polled >> l & 1)) continue;
        for (int k = 0; k < stores; k++)
            if (store_place[k] == load_place[l]) return false;
    }
    return true;
}

void jit_spin_loop_branch(xframe *x, uint32_t w)
{
    sink *s = xframe_sink(x);
    const uint32_t off = (uint32_t)(xframe_mpc(x) & 0xFFF);
    const int32_t displacement = field_DS(w);
    const int cc = jit_bc(x, field_RT(w), field_RA(w), jit_temp0(), jit_temp1());
    uint64_t not_taken = 0;
    if (cc != CC_ALWAYS) {
        sink_emit_bytes(s, {0x0F, (uint8_t)(0x80 + (cc ^ 1)), 0, 0, 0, 0});
        not_taken = sink_xpc(s);
    }
    // sub dword [turbo.spin_rounds], 1; rounds left: back round the loop.
    emit_base_disp32(s, {0x83}, 5, disp_turbo(spin_rounds), JIT_THREAD, 0);
    sink_emit1(s, 1);
    sink_emit_bytes(s, {0x0F, (uint8_t)(0x80 + CC_NE), 0, 0, 0, 0});
    const uint64_t go_round = sink_xpc(s);
    leave_at_loop(x, displacement, 0);
    resolve_reference_here(s, go_round);
    jit_relative_branch(x, CC_ALWAYS, displacement, off);
    if (not_taken) resolve_reference_here(s, not_taken);
}
