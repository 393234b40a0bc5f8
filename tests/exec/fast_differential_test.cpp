// FAST against SIMPLE, bit for bit: every instruction form the fast interpreter handles runs from
// random operands (fixed seed), once through the one-instruction interpreter (SIMPLE) and once
// through fast_go, from the same registers and data; the GPRs, CR, XER, LR, CTR, the PC, the
// supervisor registers it moves and the data window must agree. In 64- and 32-bit mode, in both
// byte orders, and in WARMUP. A run that fast_go leaves to the interpreter is not compared (the
// interpreter is SIMPLE); fast_go must execute each form in more than a tenth of its runs, so
// that the comparison is not empty. Floating-point forms, which fast_go hands to the interpreter in
// the middle of its run, run between an integer instruction that sets CR0 and XER and one that
// reads CR: the FPRs, FPSCR, FPSCR_CHANGE and the instruction count must agree too. The forms that
// fast_go runs on host doubles draw operands that make ordinary results (cancelling sums, products
// near the bounds of the host path) and any FPSCR, with MSR[FE0,FE1] set in some rounds; they must
// run in fast_go itself (not handed over) in more than a tenth of their runs. The vector-scalar
// forms read and write any of the 64 VSRs, both doublewords, which are compared too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/random_operands.h"
#include "exec/exec_init.h"
#include "exec/hooks/engines.h"
#include "exec/run_machine.h"
#include "fp/fp_host.h"
#include "memory/reservations.h"
#include "processor/hooks/emat_invalidate.h"
#include "processor/records/instruction_record.h"
#include "processor/regs/msr_rules.h"
#include "processor/translation/xlate_version.h"

namespace
{

constexpr uint64_t CODE = 0x2000; // a page per setting: a page keeps the byte order of its first fetch
constexpr uint64_t DATA = 0x5000;
constexpr uint64_t WINDOW = DATA + 0x700; // the loads and stores land in WINDOW .. + 0x200
constexpr uint64_t WINDOW_SIZE = 0x200;

constexpr uint32_t d_form(uint32_t op)
{
    return op << 26;
}
constexpr uint32_t x_form(uint32_t op, uint32_t xo)
{
    return op << 26 | xo << 1;
}
constexpr uint32_t mspr(uint32_t xo, uint32_t spr)
{
    return 31u << 26 | (spr & 31) << 16 | (spr >> 5) << 11 | xo << 1;
}

// Field masks: RT/RS, RA, RB, the 16-bit immediate, Rc, and the rotate fields (SH/MB/ME and the
// MD-form bits).
constexpr uint32_t RT = 0x03E00000, RA = 0x001F0000, RB = 0x0000F800, IMM = 0xFFFF, RC = 1;
constexpr uint32_t RTAB = RT | RA | RB;
constexpr uint32_t ROTATE = 0x0000FFFE;

enum Kind : uint8_t {
    PLAIN,     // register and immediate operands
    MEMORY,    // RA (and RB) form an address in the data window
    PAIR,      // a load-and-reserve, then the word (a store-conditional)
    FP,        // floating point: FPR operands, between "addic. r0,r0,1" and "mfcr r0"
    FP_MEMORY, // a floating-point load or store, placed as FP
};

struct Form {
    const char *name;
    uint32_t word;   // fixed bits
    uint32_t random; // bits drawn at random
    Kind kind;
    unsigned size;                // access size (memory forms): the alignment of the addresses drawn
    bool big_endian_only = false; // left to the interpreter in little-endian mode
    bool host = false;            // run by fast_go on host doubles when ordinary
    bool vsx = false;             // vector-scalar: any of the 64 VSRs, both doublewords, MSR[VSX]
};

// The vector-scalar forms: XX3 (XT, XA, XB with their extension bits) and XX2 (XT, XB).
constexpr uint32_t xx3(uint32_t xo)
{
    return 60u << 26 | xo << 3;
}
constexpr uint32_t XX3 = RTAB | 7, XX2 = RT | RB | 3;

// The forms of fast_interpreter.cpp, in its order.
const Form forms[] = {
    {"tdi", d_form(2), RT | RA | IMM, PLAIN, 0},
    {"twi", d_form(3), RT | RA | IMM, PLAIN, 0},
    {"mulli", d_form(7), RT | RA | IMM, PLAIN, 0},
    {"subfic", d_form(8), RT | RA | IMM, PLAIN, 0},
    {"cmpli", d_form(10), 0x03800000 | 0x00200000 | RA | IMM, PLAIN, 0},
    {"cmpi", d_form(11), 0x03800000 | 0x00200000 | RA | IMM, PLAIN, 0},
    {"addic", d_form(12), RT | RA | IMM, PLAIN, 0},
    {"addic.", d_form(13), RT | RA | IMM, PLAIN, 0},
    {"addi", d_form(14), RT | RA | IMM, PLAIN, 0},
    {"addis", d_form(15), RT | RA | IMM, PLAIN, 0},
    {"bc", d_form(16), RT | RA | 0xFFFC | 1, PLAIN, 0},
    {"b", d_form(18), 0x03FFFFFC | 1, PLAIN, 0},
    {"ba", d_form(18) | 2, 0x03FFFFFC | 1, PLAIN, 0},
    {"mcrf", x_form(19, 0), 0x03800000 | 0x001C0000, PLAIN, 0},
    {"bclr", x_form(19, 16), RT | RA | 1, PLAIN, 0},
    {"bcctr", x_form(19, 528) | 0x00800000, 0x03600000 | RA | 1, PLAIN, 0},
    {"cror", x_form(19, 449), RTAB, PLAIN, 0},
    {"crxor", x_form(19, 193), RTAB, PLAIN, 0},
    {"isync", x_form(19, 150), 0, PLAIN, 0},
    {"rlwimi", d_form(20), RT | RA | ROTATE | RC, PLAIN, 0},
    {"rlwinm", d_form(21), RT | RA | ROTATE | RC, PLAIN, 0},
    {"rlwnm", d_form(23), RTAB | 0x7FE | RC, PLAIN, 0},
    {"ori", d_form(24), RT | RA | IMM, PLAIN, 0},
    {"oris", d_form(25), RT | RA | IMM, PLAIN, 0},
    {"xori", d_form(26), RT | RA | IMM, PLAIN, 0},
    {"xoris", d_form(27), RT | RA | IMM, PLAIN, 0},
    {"andi.", d_form(28), RT | RA | IMM, PLAIN, 0},
    {"andis.", d_form(29), RT | RA | IMM, PLAIN, 0},
    {"rldicl", d_form(30), RT | RA | 0xFFE2 | RC, PLAIN, 0},
    {"rldicr", d_form(30) | 4, RT | RA | 0xFFE2 | RC, PLAIN, 0},
    {"rldic", d_form(30) | 8, RT | RA | 0xFFE2 | RC, PLAIN, 0},
    {"rldimi", d_form(30) | 12, RT | RA | 0xFFE2 | RC, PLAIN, 0},
    {"cmp", x_form(31, 0), 0x03800000 | 0x00200000 | RA | RB, PLAIN, 0},
    {"cmpl", x_form(31, 32), 0x03800000 | 0x00200000 | RA | RB, PLAIN, 0},
    {"tw", x_form(31, 4), RTAB, PLAIN, 0},
    {"td", x_form(31, 68), RTAB, PLAIN, 0},
    {"subfc", x_form(31, 8), RTAB | RC, PLAIN, 0},
    {"addc", x_form(31, 10), RTAB | RC, PLAIN, 0},
    {"adde", x_form(31, 138), RTAB | RC, PLAIN, 0},
    {"subfe", x_form(31, 136), RTAB | RC, PLAIN, 0},
    {"addze", x_form(31, 202), RT | RA | RC, PLAIN, 0},
    {"addme", x_form(31, 234), RT | RA | RC, PLAIN, 0},
    {"mulhwu", x_form(31, 11), RTAB, PLAIN, 0},
    {"mulhw", x_form(31, 75), RTAB, PLAIN, 0},
    {"mullw", x_form(31, 235), RTAB | RC, PLAIN, 0},
    {"mulld", x_form(31, 233), RTAB | RC, PLAIN, 0},
    {"divw", x_form(31, 491), RTAB, PLAIN, 0},
    {"divwu", x_form(31, 459), RTAB, PLAIN, 0},
    {"divd", x_form(31, 489), RTAB, PLAIN, 0},
    {"divdu", x_form(31, 457), RTAB, PLAIN, 0},
    {"mfcr", x_form(31, 19), RT, PLAIN, 0},
    {"mtcrf", x_form(31, 144), RT | 0x000FF000, PLAIN, 0},
    {"mfmsr", x_form(31, 83), RT, PLAIN, 0},
    {"mfxer", mspr(339, 1), RT, PLAIN, 0},
    {"mtxer", mspr(467, 1), RT, PLAIN, 0},
    {"mflr", mspr(339, 8), RT, PLAIN, 0},
    {"mtlr", mspr(467, 8), RT, PLAIN, 0},
    {"mfctr", mspr(339, 9), RT, PLAIN, 0},
    {"mtctr", mspr(467, 9), RT, PLAIN, 0},
    {"mfdsisr", mspr(339, 18), RT, PLAIN, 0},
    {"mtdsisr", mspr(467, 18), RT, PLAIN, 0},
    {"mfdar", mspr(339, 19), RT, PLAIN, 0},
    {"mtdar", mspr(467, 19), RT, PLAIN, 0},
    {"mfsrr0", mspr(339, 26), RT, PLAIN, 0},
    {"mtsrr1", mspr(467, 27), RT, PLAIN, 0},
    {"mfsprg0", mspr(339, 272), RT, PLAIN, 0},
    {"mtsprg1", mspr(467, 273), RT, PLAIN, 0},
    {"mfsprg2", mspr(339, 274), RT, PLAIN, 0},
    {"mtsprg3", mspr(467, 275), RT, PLAIN, 0},
    {"mfpvr", mspr(339, 287), RT, PLAIN, 0},
    {"lwarx", x_form(31, 20), RTAB, MEMORY, 4},
    {"ldarx", x_form(31, 84), RTAB, MEMORY, 8},
    {"stwcx.", x_form(31, 150) | 1, RTAB, PAIR, 4},
    {"stdcx.", x_form(31, 214) | 1, RTAB, PAIR, 8},
    {"ldx", x_form(31, 21), RTAB, MEMORY, 8},
    {"ldux", x_form(31, 53), RTAB, MEMORY, 8},
    {"lwzx", x_form(31, 23), RTAB, MEMORY, 4},
    {"lwzux", x_form(31, 55), RTAB, MEMORY, 4},
    {"lbzx", x_form(31, 87), RTAB, MEMORY, 1},
    {"lbzux", x_form(31, 119), RTAB, MEMORY, 1},
    {"lhzx", x_form(31, 279), RTAB, MEMORY, 2},
    {"lhzux", x_form(31, 311), RTAB, MEMORY, 2},
    {"lwax", x_form(31, 341), RTAB, MEMORY, 4},
    {"lhax", x_form(31, 343), RTAB, MEMORY, 2},
    {"lwbrx", x_form(31, 534), RTAB, MEMORY, 4},
    {"stdx", x_form(31, 149), RTAB, MEMORY, 8},
    {"stdux", x_form(31, 181), RTAB, MEMORY, 8},
    {"stwx", x_form(31, 151), RTAB, MEMORY, 4},
    {"stwux", x_form(31, 183), RTAB, MEMORY, 4},
    {"stbx", x_form(31, 215), RTAB, MEMORY, 1},
    {"stbux", x_form(31, 247), RTAB, MEMORY, 1},
    {"sthx", x_form(31, 407), RTAB, MEMORY, 2},
    {"sthux", x_form(31, 439), RTAB, MEMORY, 2},
    {"stwbrx", x_form(31, 662), RTAB, MEMORY, 4},
    {"slw", x_form(31, 24), RTAB | RC, PLAIN, 0},
    {"srw", x_form(31, 536), RTAB | RC, PLAIN, 0},
    {"sld", x_form(31, 27), RTAB | RC, PLAIN, 0},
    {"srd", x_form(31, 539), RTAB | RC, PLAIN, 0},
    {"sraw", x_form(31, 792), RTAB | RC, PLAIN, 0},
    {"srawi", x_form(31, 824), RTAB | RC, PLAIN, 0},
    {"srad", x_form(31, 794), RTAB | RC, PLAIN, 0},
    {"sradi", x_form(31, 826), RTAB | 2 | RC, PLAIN, 0},
    {"cntlzw", x_form(31, 26), RT | RA | RC, PLAIN, 0},
    {"cntlzd", x_form(31, 58), RT | RA | RC, PLAIN, 0},
    {"extsh", x_form(31, 922), RT | RA | RC, PLAIN, 0},
    {"extsb", x_form(31, 954), RT | RA | RC, PLAIN, 0},
    {"extsw", x_form(31, 986), RT | RA | RC, PLAIN, 0},
    {"and", x_form(31, 28), RTAB | RC, PLAIN, 0},
    {"andc", x_form(31, 60), RTAB | RC, PLAIN, 0},
    {"nor", x_form(31, 124), RTAB | RC, PLAIN, 0},
    {"eqv", x_form(31, 284), RTAB | RC, PLAIN, 0},
    {"xor", x_form(31, 316), RTAB | RC, PLAIN, 0},
    {"orc", x_form(31, 412), RTAB | RC, PLAIN, 0},
    {"or", x_form(31, 444), RTAB | RC, PLAIN, 0},
    {"nand", x_form(31, 476), RTAB | RC, PLAIN, 0},
    {"subf", x_form(31, 40), RTAB | RC, PLAIN, 0},
    {"add", x_form(31, 266), RTAB | RC, PLAIN, 0},
    {"neg", x_form(31, 104), RT | RA | RC, PLAIN, 0},
    {"sync", x_form(31, 598), 0, PLAIN, 0},
    {"lwsync", x_form(31, 598) | 1u << 21, 0, PLAIN, 0},
    {"eieio", x_form(31, 854), 0, PLAIN, 0},
    {"dcbst", x_form(31, 54), RA | RB, MEMORY, 1},
    {"dcbf", x_form(31, 86), RA | RB, MEMORY, 1},
    {"dcbtst", x_form(31, 246), RA | RB, MEMORY, 1},
    {"dcbt", x_form(31, 278), RA | RB, MEMORY, 1},
    {"icbi", x_form(31, 982), RA | RB, MEMORY, 1},
    {"dcbz", x_form(31, 1014), RA | RB, MEMORY, 128},
    {"lwz", d_form(32), RT | RA | 0x01FC, MEMORY, 4},
    {"lwzu", d_form(33), RT | RA | 0x01FC, MEMORY, 4},
    {"lbz", d_form(34), RT | RA | 0x01FF, MEMORY, 1},
    {"lbzu", d_form(35), RT | RA | 0x01FF, MEMORY, 1},
    {"lhz", d_form(40), RT | RA | 0x01FE, MEMORY, 2},
    {"lhzu", d_form(41), RT | RA | 0x01FE, MEMORY, 2},
    {"lha", d_form(42), RT | RA | 0x01FE, MEMORY, 2},
    {"stw", d_form(36), RT | RA | 0x01FC, MEMORY, 4},
    {"stwu", d_form(37), RT | RA | 0x01FC, MEMORY, 4},
    {"stb", d_form(38), RT | RA | 0x01FF, MEMORY, 1},
    {"stbu", d_form(39), RT | RA | 0x01FF, MEMORY, 1},
    {"sth", d_form(44), RT | RA | 0x01FE, MEMORY, 2},
    {"sthu", d_form(45), RT | RA | 0x01FE, MEMORY, 2},
    {"lmw", d_form(46) | 24u << 21, 0x00200000 | 0x00180000 | 0x00FC, MEMORY, 4, true},
    {"stmw", d_form(47) | 24u << 21, 0x00200000 | 0x00180000 | 0x00FC, MEMORY, 4, true},
    {"ld", d_form(58), RT | RA | 0x01F8, MEMORY, 8},
    {"ldu", d_form(58) | 1, RT | RA | 0x01F8, MEMORY, 8},
    {"lwa", d_form(58) | 2, RT | RA | 0x01F8, MEMORY, 4},
    {"std", d_form(62), RT | RA | 0x01F8, MEMORY, 8},
    {"stdu", d_form(62) | 1, RT | RA | 0x01F8, MEMORY, 8},
    // Handed to the interpreter.
    {"lfd", d_form(50), RT | RA | 0x01F8, FP_MEMORY, 8},
    {"lfdu", d_form(51), RT | RA | 0x01F8, FP_MEMORY, 8},
    {"lfs", d_form(48), RT | RA | 0x01FC, FP_MEMORY, 4},
    {"stfd", d_form(54), RT | RA | 0x01F8, FP_MEMORY, 8},
    {"stfs", d_form(52), RT | RA | 0x01FC, FP_MEMORY, 4},
    {"lfdx", x_form(31, 599), RTAB, FP_MEMORY, 8},
    {"stfdx", x_form(31, 727), RTAB, FP_MEMORY, 8},
    {"fadd", x_form(63, 21), RTAB | RC, FP, 0, false, true},
    {"fsub", x_form(63, 20), RTAB | RC, FP, 0, false, true},
    {"fmul", x_form(63, 25), RT | RA | 0x7C0 | RC, FP, 0, false, true},
    {"fdiv", x_form(63, 18), RTAB | RC, FP, 0, false, true},
    {"fmadd", x_form(63, 29), RTAB | 0x7C0 | RC, FP, 0, false, true},
    {"fmsub", x_form(63, 28), RTAB | 0x7C0 | RC, FP, 0, false, true},
    {"fnmadd", x_form(63, 31), RTAB | 0x7C0 | RC, FP, 0, false, true},
    {"fnmsub", x_form(63, 30), RTAB | 0x7C0 | RC, FP, 0, false, true},
    {"fsqrt", x_form(63, 22), RT | RB | RC, FP, 0, false, true},
    {"fcfid", x_form(63, 846), RT | RB | RC, FP, 0, false, true},
    {"fadds", x_form(59, 21), RTAB | RC, FP, 0},
    {"fmr", x_form(63, 72), RT | RB | RC, FP, 0, false, true},
    {"fneg", x_form(63, 40), RT | RB | RC, FP, 0, false, true},
    {"fabs", x_form(63, 264), RT | RB | RC, FP, 0, false, true},
    {"fnabs", x_form(63, 136), RT | RB | RC, FP, 0, false, true},
    {"fcmpu", x_form(63, 0), 0x03800000 | RA | RB, FP, 0, false, true},
    {"frsp", x_form(63, 12), RT | RB | RC, FP, 0},
    {"fctiwz", x_form(63, 15), RT | RB | RC, FP, 0},
    {"mffs", x_form(63, 583), RT | RC, FP, 0},
    {"xvadddp", xx3(96), XX3, FP, 0, false, true, true},
    {"xvsubdp", xx3(104), XX3, FP, 0, false, true, true},
    {"xvmuldp", xx3(112), XX3, FP, 0, false, true, true},
    {"xvdivdp", xx3(120), XX3, FP, 0, false, true, true},
    {"xvsqrtdp", xx3(101) | 4, XX2, FP, 0, false, true, true},
    {"xvmaddadp", xx3(97), XX3, FP, 0, false, true, true},
    {"xvmaddmdp", xx3(105), XX3, FP, 0, false, true, true},
    {"xvmsubadp", xx3(113), XX3, FP, 0, false, true, true},
    {"xvmsubmdp", xx3(121), XX3, FP, 0, false, true, true},
    {"xvnmaddadp", xx3(225), XX3, FP, 0, false, true, true},
    {"xvnmaddmdp", xx3(233), XX3, FP, 0, false, true, true},
    {"xvnmsubadp", xx3(241), XX3, FP, 0, false, true, true},
    {"xvnmsubmdp", xx3(249), XX3, FP, 0, false, true, true},
    {"xvaddsp", xx3(64), XX3, FP, 0, false, false, true}, // xvaddsp: handed over
    {"xxpermdi", xx3(10), XX3 | 0x300, FP, 0, false, true, true},
    {"xxlor", xx3(146), XX3, FP, 0, false, true, true},
    {"xxlxor", xx3(154), XX3, FP, 0, false, true, true},
    {"xvnegdp", xx3(252) | 4, XX2, FP, 0, false, true, true},
    {"xvabsdp", xx3(236) | 4, XX2, FP, 0, false, true, true},
    {"lxvd2x", x_form(31, 844), RTAB | 1, FP_MEMORY, 8, false, true, true},
    {"stxvd2x", x_form(31, 972), RTAB | 1, FP_MEMORY, 8, false, true, true},
};

// Floating-point operands: signed zeros, infinities, NaNs, denormals, ordinary and random values.
uint64_t fp_operand(std::mt19937_64 &random)
{
    static const uint64_t edges[] = {0,
                                     0x8000000000000000ull,
                                     0x7FF0000000000000ull,
                                     0xFFF0000000000000ull,
                                     0x7FF8000000000000ull,
                                     0x7FF4000000000000ull,
                                     0x0000000000000001ull,
                                     0x800FFFFFFFFFFFFFull,
                                     0x3FF0000000000000ull,
                                     0xC00921FB54442D18ull,
                                     0x47EFFFFFE0000000ull,
                                     0x7FEFFFFFFFFFFFFFull};
    if (random() % 3 == 0) return edges[random() % std::size(edges)];
    switch (random() % 7) {
    case 0:
        return random();
    case 1: // magnitudes about the bounds of the host path (2^-960, 2^1000) and of underflow
        return (random() & 0x800FFFFFFFFFFFFFull) |
               ((uint64_t)(63 + (random() % 3) * 480 - 8 + random() % 16) << 52);
    case 2: // small integers, for the conversions
        return (uint64_t)((int64_t)(random() % 2001) - 1000);
    default: // ordinary magnitudes: an exponent near 1.0
        return (random() & 0x800FFFFFFFFFFFFFull) | ((0x3F0ull + random() % 32) << 52);
    }
}

struct State {
    uint64_t gpr[32];
    uint64_t pc, lr, ctr, xer, msr;
    uint32_t cr;
    uint64_t dsisr, dar, srr0, srr1, sprg[4];
    uint64_t fpr[32], fpr_low[32], fpscr, fpscr_change; // FPR i is doubleword 0 of VSR i (value[1])
    int32_t fpr_form[32];                               // its representation
    uint64_t vsr_high[32][2];                           // VSRs 32 to 63 (value[0], value[1])
    uint64_t fpr_invalid_map;
    uint64_t instructions; // the thread's count (compared, not restored)
    uint8_t data[WINDOW_SIZE];
};

std::string hex(uint64_t v)
{
    char text[24];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)v);
    return text;
}

class FastAgainstSimple : public ::testing::Test
{
  protected:
    FastAgainstSimple()
    {
        fast_init(); // the rotate and CR-field masks, as the program's start-up makes them
        if (!r.ok()) return;
        r.m.machine->mode = MODE_FAST;
        t = r.t;
    }
    ~FastAgainstSimple() override { Start_The_Simulation(); }

    State capture()
    {
        State s{};
        for (int i = 0; i < 32; i++)
            s.gpr[i] = t->GPR[i].value;
        s.pc = t->PC.value;
        s.lr = t->LR.value;
        s.ctr = t->CTR.value;
        s.xer = t->XER.value;
        s.msr = t->MSR.value;
        s.cr = t->CR.value;
        s.dsisr = t->DSISR.value;
        s.dar = t->DAR.value;
        s.srr0 = t->SRR0.value;
        s.srr1 = t->SRR1.value;
        s.sprg[0] = t->SPRG0.value;
        s.sprg[1] = t->SPRG1.value;
        s.sprg[2] = t->SPRG2.value;
        s.sprg[3] = t->SPRG3.value;
        for (int i = 0; i < 32; i++)
            s.fpr[i] = t->VSR[i].value[1], s.fpr_low[i] = t->VSR[i].value[0],
            s.fpr_form[i] = t->VSR[i].fpr_form;
        for (int i = 0; i < 32; i++)
            s.vsr_high[i][0] = t->VSR[32 + i].value[0], s.vsr_high[i][1] = t->VSR[32 + i].value[1];
        s.fpscr = t->FPSCR.value;
        s.fpscr_change = t->FPSCR_CHANGE.value;
        s.fpr_invalid_map = t->FPR_INVALID_MAP.value;
        s.instructions = t->Instruction_Number;
        for (uint64_t i = 0; i < WINDOW_SIZE; i += 8) {
            const uint64_t v = r.read(WINDOW + i, 8);
            for (int b = 0; b < 8; b++)
                s.data[i + (uint64_t)b] = (uint8_t)(v >> (56 - 8 * b));
        }
        return s;
    }
    void restore(const State &s)
    {
        for (int i = 0; i < 32; i++)
            t->GPR[i].value = s.gpr[i];
        t->PC.value = s.pc;
        t->LR.value = s.lr & Register_Entry_Mask(t->LR.rfe);
        t->CTR.value = s.ctr & Register_Entry_Mask(t->CTR.rfe);
        t->XER.value = s.xer & Register_Entry_Mask(t->XER.rfe);
        t->MSR.value = s.msr;
        t->CR.value = s.cr;
        t->DSISR.value = (uint32_t)s.dsisr;
        t->DAR.value = s.dar;
        t->SRR0.value = s.srr0;
        t->SRR1.value = s.srr1;
        t->SPRG0.value = s.sprg[0];
        t->SPRG1.value = s.sprg[1];
        t->SPRG2.value = s.sprg[2];
        t->SPRG3.value = s.sprg[3];
        for (int i = 0; i < 32; i++)
            t->VSR[i].value[1] = s.fpr[i], t->VSR[i].value[0] = s.fpr_low[i],
            t->VSR[i].fpr_form = s.fpr_form[i];
        for (int i = 0; i < 32; i++)
            t->VSR[32 + i].value[0] = s.vsr_high[i][0], t->VSR[32 + i].value[1] = s.vsr_high[i][1];
        t->FPSCR.value = s.fpscr;
        t->FPSCR_CHANGE.value = s.fpscr_change;
        t->FPR_INVALID_MAP.value = s.fpr_invalid_map;
        clear_reservation_bit(t->memory_client); // the pairs make their own
        for (uint64_t i = 0; i < WINDOW_SIZE; i += 8) {
            uint64_t v = 0;
            for (int b = 0; b < 8; b++)
                v = v << 8 | s.data[i + (uint64_t)b];
            r.write(WINDOW + i, 8, v);
        }
    }
    // Maps the code page for fetching and the data page for loads and stores in the current MSR:
    // a load and a store run through the chunk loop, which fills what fast_go misses.
    void prime()
    {
        t->GPR[5].value = DATA;
        r.program(code, {0x80850000 /* lwz r4,0(r5) */, 0x90850000 /* stw r4,0(r5) */});
        for (int pass = 0; pass < 2; pass++) { // the second time through, from the maps
            t->PC.value = code;
            r.run(2);
            Start_The_Simulation();
        }
        ASSERT_EQ(t->PC.value, code + 8);
    }
    // SIMPLE's result of the words from the state.
    State simple(const State &from, uint64_t count)
    {
        restore(from);
        r.m.machine->mode = MODE_SIMPLE;
        const uint64_t before = t->Instruction_Number;
        r.run(count);
        Start_The_Simulation();
        r.m.machine->mode = fast_mode;
        State s = capture();
        s.instructions -= before;
        return s;
    }
    // fast_go's result; false when it left any of the words to the interpreter. A run with
    // handed-over instructions is given a larger budget (they take their cycles of it) and ends
    // at the word after them, which it leaves.
    bool fast(const State &from, uint64_t count, bool handed, State *result)
    {
        restore(from);
        t->current_iop->word = 0; // the word of the last instruction handed over
        const uint64_t before = t->Instruction_Number;
        const uint32_t done = fast_go(t, (uint32_t)(handed ? 100 : count));
        Start_The_Simulation();
        *result = capture();
        result->instructions -= before;
        return handed ? result->pc == from.pc + 4 * count && result->instructions == count : done == count;
    }

    RunMachine r;
    ThreadState *t = nullptr;
    uint64_t code = CODE;
    uint32_t fast_mode = MODE_FAST;
};

TEST_F(FastAgainstSimple, EveryFormAgreesBitForBit)
{
    ASSERT_TRUE(r.ok());
    // WARMUP runs the fast interpreter's cache-warming variant.
    struct Setting {
        const char *name;
        bool sf, le;
        uint32_t mode;
    } settings[] = {{"64-bit big-endian", true, false, MODE_FAST},
                    {"32-bit big-endian", false, false, MODE_FAST},
                    {"64-bit little-endian", true, true, MODE_FAST},
                    {"64-bit big-endian, WARMUP", true, false, MODE_WARMUP}};
    constexpr int ROUNDS = 60;
    std::mt19937_64 random(79);
    const uint64_t hv = t->MSR.value & ~(MSR_SF | MSR_LE);
    for (const Setting &setting : settings) {
        SCOPED_TRACE(setting.name);
        fast_mode = setting.mode;
        r.m.machine->mode = fast_mode;
        t->MSR.value = hv | (setting.sf ? MSR_SF : 0) | (setting.le ? MSR_LE : 0);
        code = CODE + 0x1000 * (uint64_t)(&setting - settings);
        // As an MSR write does: translations made in another mode are not reused.
        current_xlate_version++;
        EMAT_INVALIDATE_ALL(t, 0, "test");
        prime();
        const State base = capture();
        for (const Form &form : forms) {
            int executed = 0, ran_here = 0;
            // The host path's forms take more rounds: it needs every operand ordinary.
            const int rounds = form.host ? 3 * ROUNDS : ROUNDS;
            for (int round = 0; round < rounds; round++) {
                uint32_t w = form.word | ((uint32_t)random() & form.random);
                State from = base;
                for (uint64_t &g : from.gpr)
                    g = random_operand(random);
                from.cr = (uint32_t)random();
                from.xer = random() & 0xFFFFFFFFull;
                from.lr = random_operand(random);
                from.ctr = random() % 4 == 0 ? 1 : random_operand(random);
                from.dsisr = (uint32_t)random();
                from.dar = random();
                from.srr0 = random();
                from.srr1 = random();
                for (uint64_t &g : from.sprg)
                    g = random();
                for (uint8_t &b : from.data)
                    b = (uint8_t)random();
                const bool handed = form.kind == FP || form.kind == FP_MEMORY;
                if (handed) {
                    // The vector forms need every element ordinary for the host path: mostly
                    // magnitudes near 1.0 there, mostly positive (for the square root).
                    const auto draw = [&]() -> uint64_t {
                        if (!form.vsx || random() % 4 == 0) return fp_operand(random);
                        const uint64_t sign = random() % 4 == 0 ? fp_host::SIGN : 0;
                        return sign | (random() & 0x000FFFFFFFFFFFFFull) | ((0x3F0ull + random() % 32) << 52);
                    };
                    for (uint64_t &f : from.fpr)
                        f = draw();
                    if (form.vsx) {
                        for (uint64_t &f : from.fpr_low)
                            f = draw();
                        for (auto &v : from.vsr_high)
                            v[0] = draw(), v[1] = draw();
                        from.msr |= MSR_VSX;
                    }
                    for (int32_t &f : from.fpr_form)
                        f = 1 + (int32_t)(random() % 3);
                    from.fpr_invalid_map = random();
                    // Any rounding mode and enables, mostly with round-to-nearest in IEEE mode;
                    // any exception bits; the enabled-exception interrupt in some rounds.
                    from.fpscr = random() & 0xFFFFFFFF;
                    if (random() % 4 != 0) from.fpscr &= ~0x7ull;
                    from.fpscr_change = random() & 0xFFFFFFFF;
                    from.msr |= MSR_FP;
                    if (random() % 4 == 0) from.msr |= 0x900; // MSR[FE0,FE1]
                    // Cancelling operands: FRB near -(FRA * FRC), or -FRA.
                    const uint32_t fa = (w >> 16) & 31, fb = (w >> 11) & 31, fc = (w >> 6) & 31;
                    if (form.host && random() % 3 == 0) {
                        const double product =
                            fp_host::to_double(from.fpr[fa]) * fp_host::to_double(from.fpr[fc]);
                        const bool fused = (w >> 26) == 63 && ((w >> 1) & 0x1C) == 0x1C;
                        const uint64_t near =
                            fp_host::to_bits(-(fused ? product : fp_host::to_double(from.fpr[fa])));
                        from.fpr[fb] = near + (uint64_t)(int64_t)(random() % 5) - 2;
                    }
                    for (uint64_t i = 0; i < WINDOW_SIZE; i += 8) {
                        const uint64_t v = fp_operand(random);
                        for (int b = 0; b < 8; b++)
                            from.data[i + (uint64_t)b] = (uint8_t)(v >> (56 - 8 * b));
                    }
                }
                std::vector<uint32_t> words;
                if (handed) words.push_back(d_form(13) | 1); // addic. r0,r0,1
                if (form.kind != PLAIN && form.kind != FP) {
                    // RA holds an address of the window aligned to the access size (or is r0 for
                    // some X forms: then RB holds the address); RB a small aligned offset.
                    const uint32_t ra = (w >> 16) & 31, rb = (w >> 11) & 31;
                    const uint64_t address =
                        (WINDOW + 0x80 + (random() % 0x100)) & ~(uint64_t)(form.size - 1);
                    const bool indexed = (w >> 26) == 31;
                    const bool ds_form = (w >> 26) == 58 || (w >> 26) == 62;
                    const int32_t d = indexed ? 0 : (int32_t)(int16_t)(w & (ds_form ? 0xFFFC : 0xFFFF));
                    if (ra) from.gpr[ra] = address - (uint64_t)(int64_t)d;
                    if (indexed) {
                        const uint64_t offset = (uint64_t)(random() % 4) * (form.size < 8 ? 8 : form.size);
                        if (ra == 0)
                            from.gpr[rb] = address;
                        else if (rb != ra)
                            from.gpr[rb] = offset, from.gpr[ra] -= offset;
                    }
                    if (form.kind == PAIR) {
                        // lwarx or ldarx of RT from the same address first.
                        const uint32_t load = form.size == 4 ? 20u : 84u;
                        words.push_back((w & ~0x7FFu) | load << 1);
                    }
                }
                words.push_back(w);
                if (handed) words.push_back(x_form(31, 19)); // mfcr r0
                from.pc = code;
                for (size_t i = 0; i < words.size(); i++)
                    r.write(code + 4 * i, 4, setting.le ? __builtin_bswap32(words[i]) : words[i]);
                r.write(code + 4 * words.size(), 4, 0); // where a handed-over run ends
                const State want = simple(from, words.size());
                State got{};
                if (!fast(from, words.size(), handed, &got)) continue;
                executed++;
                if (handed && t->current_iop->word != w) ran_here++;
                const std::string where =
                    std::string(form.name) + " word " + hex(w).substr(8) + " round " + std::to_string(round) +
                    " (fields 21, 16, 11: " + hex(from.gpr[(w >> 21) & 31]) + " " +
                    hex(from.gpr[(w >> 16) & 31]) + " " + hex(from.gpr[(w >> 11) & 31]) + "; CR " +
                    hex(from.cr).substr(8) + " XER " + hex(from.xer).substr(8) + ")";
                for (int i = 0; i < 32; i++)
                    ASSERT_EQ(hex(got.gpr[i]), hex(want.gpr[i]))
                        << where << ": GPR " << i << " from " << hex(from.gpr[i]);
                ASSERT_EQ(hex(got.cr), hex(want.cr)) << where << ": CR";
                ASSERT_EQ(hex(got.xer), hex(want.xer)) << where << ": XER";
                ASSERT_EQ(hex(got.lr), hex(want.lr)) << where << ": LR";
                ASSERT_EQ(hex(got.ctr), hex(want.ctr)) << where << ": CTR";
                ASSERT_EQ(hex(got.pc), hex(want.pc)) << where << ": PC";
                ASSERT_EQ(hex(got.msr), hex(want.msr)) << where << ": MSR";
                ASSERT_EQ(hex(got.dsisr), hex(want.dsisr)) << where << ": DSISR";
                ASSERT_EQ(hex(got.dar), hex(want.dar)) << where << ": DAR";
                ASSERT_EQ(hex(got.srr0), hex(want.srr0)) << where << ": SRR0";
                ASSERT_EQ(hex(got.srr1), hex(want.srr1)) << where << ": SRR1";
                for (int i = 0; i < 4; i++)
                    ASSERT_EQ(hex(got.sprg[i]), hex(want.sprg[i])) << where << ": SPRG" << i;
                ASSERT_EQ(memcmp(got.data, want.data, WINDOW_SIZE), 0) << where << ": data";
                for (int i = 0; i < 32; i++)
                    ASSERT_TRUE(got.fpr[i] == want.fpr[i] && got.fpr_low[i] == want.fpr_low[i] &&
                                got.fpr_form[i] == want.fpr_form[i])
                        << where << ": VSR " << i << " " << hex(got.fpr[i]) << hex(got.fpr_low[i]) << " form "
                        << got.fpr_form[i] << " against " << hex(want.fpr[i]) << hex(want.fpr_low[i])
                        << " form " << want.fpr_form[i];
                for (int i = 0; i < 32; i++)
                    ASSERT_TRUE(got.vsr_high[i][0] == want.vsr_high[i][0] &&
                                got.vsr_high[i][1] == want.vsr_high[i][1])
                        << where << ": VSR " << 32 + i << " " << hex(got.vsr_high[i][1])
                        << hex(got.vsr_high[i][0]) << " against " << hex(want.vsr_high[i][1])
                        << hex(want.vsr_high[i][0]);
                ASSERT_EQ(hex(got.fpr_invalid_map), hex(want.fpr_invalid_map))
                    << where << ": FPR invalid map";
                ASSERT_EQ(hex(got.fpscr), hex(want.fpscr)) << where << ": FPSCR";
                ASSERT_EQ(hex(got.fpscr_change), hex(want.fpscr_change)) << where << ": FPSCR_CHANGE";
                ASSERT_EQ(got.instructions, want.instructions) << where << ": instructions";
            }
            // WARMUP hands nothing over: it warms the cache for what it runs itself only.
            const bool handed_form = form.kind == FP || form.kind == FP_MEMORY;
            if (!(form.big_endian_only && setting.le) && !(handed_form && setting.mode == MODE_WARMUP)) {
                EXPECT_GT(executed, ROUNDS / 10) << form.name << " in " << setting.name;
            }
            if (form.host && setting.mode != MODE_WARMUP) {
                EXPECT_GT(ran_here, rounds / 10) << form.name << " on host doubles in " << setting.name;
            }
        }
    }
}

} // namespace
