// The whole pipeline with its back end: a register-only program run by the core model ends with
// the architected state that the same semantic routines give one instruction at a time and stops
// at an instruction stop count exactly; committed branches are traced; crafted loops measured
// differentially show the lanes' execute stages, value-dependent latencies and the branch flush
// delay in the cycles they take.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/backend.h"
#include "core/core_pipeline.h"
#include "decode/decoder.h"
#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "core/decoded_inst.h"
#include "core/dispatch.h"
#include "core/itrace.h"
#include "core/reg_mapper.h"
#include "core_rig.h"
#include "runtime/common.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "processor/config/processor_options.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"

namespace
{

constexpr uint64_t BASE = 0x1000;
constexpr uint64_t MSR_FP_VSX = 0x2000 | 0x800000;

// ALU chains, rotates, record forms, carries, a compare-and-branch, isel, a call and return,
// mtctr/bdnz and SPRG moves; it ends in a branch to itself.
const std::vector<uint32_t> PROGRAM = {
    0x38600000, // li r3,0
    0x38800064, // li r4,100
    0x7c8903a6, // mtctr r4
    0x3d801234, // lis r12,0x1234
    0x618c5678, // ori r12,r12,0x5678
    0x38630003, // loop: addi r3,r3,3
    0x54651838, // slwi r5,r3,3
    0x7ca61a78, // xor r6,r5,r3
    0x7ce62a15, // add. r7,r6,r5
    0x7d076014, // addc r8,r7,r12
    0x7d281914, // adde r9,r8,r3
    0x506c442e, // rlwimi r12,r3,8,16,23
    0x7c6a28f8, // nor r10,r3,r5
    0x2c030096, // cmpwi r3,150
    0x4180000c, // blt 1f
    0x7d633850, // subf r11,r3,r7
    0x7dab381e, // isellt r13,r11,r7
    0x48000019, // 1: bl sub
    0x4200ffcc, // bdnz loop
    0x7d321838, // and r18,r9,r3
    0x7d3043a6, // mtsprg 0,r9
    0x7dd042a6, // mfsprg r14,0
    0x48000000, // b .
    0x7d0f1e70, // sub: srawi r15,r8,3
    0x7def0194, // addze r15,r15
    0x7e0f00d0, // neg r16,r15
    0x7e114b79, // or. r17,r16,r9
    0x4e800020, // blr
};

// CR moves: mfcr, mtcrf of one and all fields, mtocrf and mfocrf, in a counted loop.
const std::vector<uint32_t> CR_PROGRAM = {
    0x38600000, // li r3,0
    0x38800032, // li r4,50
    0x7c8903a6, // mtctr r4
    0x3ac00000, // li r22,0
    0x38630007, // loop: addi r3,r3,7
    0x2d030064, // cmpwi cr2,r3,100
    0x2e8300c8, // cmpwi cr5,r3,200
    0x7e600026, // mfcr r19
    0x5674203e, // rotlwi r20,r19,4
    0x7e881120, // mtcrf 0x81,r20
    0x7ea00026, // mfcr r21
    0x7ed6aa14, // add r22,r22,r21
    0x7e6ff120, // mtcr r19
    0x7e910120, // mtocrf 0x10,r20
    0x7ef04026, // mfocrf r23,0x04
    0x7ed6ba78, // xor r22,r22,r23
    0x4200ffd0, // bdnz loop
    0x48000000, // b .
};

// Record-form carrying adds and subtracts feeding each other in a counted loop.
const std::vector<uint32_t> CARRY_PROGRAM = {
    0x38600005, // li r3,5
    0x38a00000, // li r5,0
    0x38800060, // li r4,96
    0x7c8903a6, // mtctr r4
    0x7ca32815, // loop: addc. r5,r3,r5
    0x7cc51c11, // subfc. r6,r5,r3
    0x7ca53014, // addc r5,r5,r6
    0x7c633114, // adde r3,r3,r6
    0x4200fff0, // bdnz loop
    0x48000000, // b .
};

// Floating-point arithmetic in a counted loop: adds, multiplies, fused forms, divides, square
// root, estimates, selects, conversions, a record form, compares and FPSCR reads and writes.
const std::vector<uint32_t> FP_PROGRAM = {
    0x38600003, // li r3,3
    0xf8602000, // std r3,8192(0)
    0x38600007, // li r3,7
    0xf8602008, // std r3,8200(0)
    0xc8202000, // lfd f1,8192(0)
    0xc8402008, // lfd f2,8200(0)
    0xfc200e9c, // fcfid f1,f1
    0xfc40169c, // fcfid f2,f2
    0xfc600890, // fmr f3,f1
    0xfc842028, // fsub f4,f4,f4
    0x38800064, // li r4,100
    0x7c8903a6, // mtctr r4
    0xfc63082a, // loop: fadd f3,f3,f1
    0xfca300b2, // fmul f5,f3,f2
    0xfcc5187a, // fmadd f6,f5,f1,f3
    0xfce61024, // fdiv f7,f6,f2
    0xfd071828, // fsub f8,f7,f3
    0xfd204210, // fabs f9,f8
    0xfd404850, // fneg f10,f9
    0xfd6a38b8, // fmsub f11,f10,f2,f7
    0xfd805818, // frsp f12,f11
    0xfc8c3800, // fcmpu cr1,f12,f7
    0xfda0482c, // fsqrt f13,f9
    0xfdcd607e, // fnmadd f14,f13,f1,f12
    0xede07030, // fres f15,f14
    0xfe08526e, // fsel f16,f8,f9,f10
    0xfc84802a, // fadd f4,f4,f16
    0xfe20201e, // fctiwz f17,f4
    0xfe5100b3, // fmul. f18,f17,f2
    0xfe60048e, // mffs f19
    0xff00008c, // mtfsb0 24
    0xfe812024, // fdiv f20,f1,f4
    0x4200ffb0, // bdnz loop
    0x48000000, // b .
};

// FPSCR traffic in a counted loop: rounding-mode and field moves, mcrfs with FPSCR readers right
// behind it, exceptions raised and cleared, floating-point moves and a VSX multiply-add behind
// them, mffs behind arithmetic still in flight, FPSCR images stored and loaded back at once (a
// load of its own group's store), integer words loaded into FPRs, conversions, single-precision
// forms, and the no-op "ori r2,r2,0" with a reader of r2.
const std::vector<uint32_t> FPSCR_PROGRAM = {
    0x38600003, // li r3,3
    0xf8602000, // std r3,8192(0)
    0x3860fff9, // li r3,-7
    0xf8602008, // std r3,8200(0)
    0xc8202000, // lfd f1,8192(0)
    0xc8402008, // lfd f2,8200(0)
    0xfc200e9c, // fcfid f1,f1
    0xfc40169c, // fcfid f2,f2
    0xfc000028, // fsub f0,f0,f0
    0xfc600890, // fmr f3,f1
    0xfc842028, // fsub f4,f4,f4
    0x3880012c, // li r4,300
    0x7c8903a6, // mtctr r4
    0x38a00000, // li r5,0
    0x38400040, // li r2,64
    0x3940200c, // li r10,8204
    0xff80110c, // loop: mtfsfi 7,1
    0xfca11024, // fdiv f5,f1,f2
    0xfc63282a, // fadd f3,f3,f5
    0xff80210c, // mtfsfi 7,2
    0xfcc300b2, // fmul f6,f3,f2
    0xece6187a, // fmadds f7,f6,f1,f3
    0xfd0c0080, // mcrfs cr2,cr3
    0xfd010024, // fdiv f8,f1,f0
    0xfd284028, // fsub f9,f8,f8
    0xfd890840, // fcmpo cr3,f9,f1
    0xfd40102c, // fsqrt f10,f2
    0xfe205090, // fmr f17,f10
    0xfe402850, // fneg f18,f5
    0xf2211948, // xsmaddmdp vs17,vs1,vs3
    0x60420000, // ori r2,r2,0
    0x39220001, // addi r9,r2,1
    0x7e6056ae, // lfiwax f19,0,r10
    0x7e8056ee, // lfiwzx f20,0,r10
    0xfe609e9c, // fcfid f19,f19
    0xfd60048e, // mffs f11
    0xd9602010, // stfd f11,8208(0)
    0xe8c02010, // ld r6,8208(0)
    0x7ca53214, // add r5,r5,r6
    0xff80010c, // mtfsfi 7,0
    0xfd801e5c, // fctid f12,f3
    0xd9802018, // stfd f12,8216(0)
    0xe8e02018, // ld r7,8216(0)
    0x7ca53a14, // add r5,r5,r7
    0xfda01834, // frsqrte f13,f3
    0xedcd282a, // fadds f14,f13,f5
    0xfc840072, // fmul f4,f4,f1
    0xfc84702a, // fadd f4,f4,f14
    0xfe000080, // mcrfs cr4,cr0
    0xfe840080, // mcrfs cr5,cr1
    0xff080080, // mcrfs cr6,cr2
    0x7d000026, // mfcr r8
    0x7ca54214, // add r5,r5,r8
    0xfdfe058e, // mtfsf 255,f0
    0xff841800, // fcmpu cr7,f4,f3
    0xfee0004c, // mtfsb1 23
    0xfde0201c, // fctiw f15,f4
    0xfe00048e, // mffs f16
    0x4200ff58, // bdnz loop
    0x48000000, // b .
};

struct Arch {
    uint64_t gpr[32], cr, xer, lr, ctr, fpr[32], fpscr;
};

Arch capture(const ThreadState *t)
{
    Arch a{};
    for (int i = 0; i < 32; i++)
        a.gpr[i] = t->GPR[i].value;
    a.cr = t->CR.value;
    a.xer = t->XER.value;
    a.lr = t->LR.value;
    a.ctr = t->CTR.value;
    for (int i = 0; i < 32; i++)
        a.fpr[i] = t->VSR[i].value[1];
    a.fpscr = t->FPSCR.value;
    return a;
}

void expect_same(const Arch &want, const Arch &got)
{
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(want.gpr[i], got.gpr[i]) << "GPR" << i;
    EXPECT_EQ(want.cr, got.cr);
    EXPECT_EQ(want.xer & 0xE0000000, got.xer & 0xE0000000);
    EXPECT_EQ(want.lr, got.lr);
    EXPECT_EQ(want.ctr, got.ctr);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(want.fpr[i], got.fpr[i]) << "FPR" << i;
    EXPECT_EQ(want.fpscr, got.fpscr) << std::hex << want.fpscr << " " << got.fpscr;
}

// The reference: the program's semantic routines one at a time on the thread's registers, until
// the final branch to itself; the instructions run.
uint64_t run_functional(ThreadState *t, const std::vector<uint32_t> &words)
{
    bool left = false;
    uint64_t n = run_semantics(t, words, BASE, &left);
    if (left) ADD_FAILURE() << "the functional run left the program at " << std::hex << t->PC.value;
    return n;
}

// Runs the core model until the instruction stop (a watcher that runs last in each tick ends the
// kernel's run there); the cycles it took.
struct Watch {
    uint64_t T, limit, cycles;
    uint32_t *stop;
};
void watch(void *argument)
{
    Watch *w = static_cast<Watch *>(argument);
    for (;;) {
        current_delay_ticks(w->T);
        w->cycles++;
        if ((stop_simulation & STOP_INSTRUCTION_COUNT) || w->cycles >= w->limit) *w->stop = 1;
    }
}
uint64_t run_to_stop(CoreRig &r, uint64_t limit)
{
    Start_The_Simulation();
    GenericMachine *machine = r.m.machine;
    if (machine->cycle_mode) counter_set(machine->cycle_mode, 0);
    uint32_t stop = 0;
    Watch w{r.T, limit, 0, &stop};
    job_s *job = job_new(machine->tsim, "watch", watch, &w);
    job_set_priority(job, -1000);
    tsim_run(machine->tsim, &stop);
    Start_The_Simulation();
    return w.cycles;
}

// The core's instruction table cracked as on entering CYCLE mode, for the life of the guard.
struct Cracked {
    explicit Cracked(CoreRig &rig) : r(rig) { CycleCore_adjust_ii_iops(r.core, 1); }
    ~Cracked() { CycleCore_adjust_ii_iops(r.core, 0); }
    CoreRig &r;
};

// Machine keys of the equivalence runs: the defaults, forced cracking and the chicken switch; rows
// given three IOPs before the machine is built (as the "iops" command does), which cracks them
// into three or micro-codes them.
struct Variant {
    const char *name;
    CoreMachine::Keys keys;
    std::vector<uint16_t> three_iops = {};
};

// Raises rows of the shared instruction table to three IOPs for its life.
struct ThreeIops {
    explicit ThreeIops(const std::vector<uint16_t> &rows)
    {
        for (uint16_t row : rows) {
            saved.push_back({row, instruction_info_table[row].iops});
            instruction_info_table[row].iops = 3;
        }
    }
    ~ThreeIops()
    {
        for (auto &s : saved)
            instruction_info_table[s.first].iops = s.second;
    }
    std::vector<std::pair<uint16_t, uint8_t>> saved;
};

TEST(Backend, CycleRunsEndWithTheFunctionalState)
{
    const Variant defaults{"defaults", {}}, forced{"forced cracking", {{"core/configured", "off"}}},
        chicken{"chicken switch", {{"core/chicken_switch", "on"}}},
        in_order{"in-order pipeline", IN_ORDER_KEYS},
        carry3{"addc. and subfc. in three IOPs", {{"core/configured", "off"}}, {ROW_ADDC_DOT, ROW_SUBFC_DOT}};
    struct Program {
        const char *name;
        const std::vector<uint32_t> *words;
        std::vector<Variant> variants;
    } programs[] = {{"ALU, branches and calls", &PROGRAM, {defaults, forced, chicken, in_order}},
                    {"carry chains", &CARRY_PROGRAM, {defaults, carry3}},
                    {"CR moves", &CR_PROGRAM, {defaults, forced, chicken, in_order}},
                    {"floating point", &FP_PROGRAM, {defaults, forced, chicken, in_order}},
                    {"FPSCR traffic", &FPSCR_PROGRAM, {defaults, forced, chicken, in_order}}};
    for (const Program &p : programs) {
        SCOPED_TRACE(p.name);
        Arch want{};
        uint64_t n = 0;
        {
            CoreRig f;
            f.t->thread->MSR.value |= MSR_FP_VSX;
            n = run_functional(f.t->thread, *p.words);
            want = capture(f.t->thread);
        }
        ASSERT_GT(n, 400u);
        for (const Variant &v : p.variants) {
            SCOPED_TRACE(v.name);
            ThreeIops raised(v.three_iops);
            CoreRig r(v.keys);
            Cracked cracked(r);
            r.write(BASE, *p.words);
            r.t->thread->PC.value = BASE;
            ThreadState *t = r.t->thread;
            t->MSR.value |= MSR_FP_VSX;
            uint64_t start = t->Instruction_Number;
            t->stop_after_instructions = start + n;
            uint64_t cycles = run_to_stop(r, 40 * n);
            EXPECT_LT(cycles, 40 * n);
            EXPECT_EQ(t->Instruction_Number - start, n);
            expect_same(want, capture(t));
        }
    }
}

// With the debug category "BRANCH" on, every committed branch prints its debug line tagged with
// its prediction: the counted loop's branch hits until its last turn, which falls through against
// the prediction.
TEST(Backend, CommittedBranchesAreTracedWithTheirPrediction)
{
    CoreRig r;
    Cracked cracked(r);
    r.write(BASE, {0x38800014,   // li r4,20
                   0x7c8903a6,   // mtctr r4
                   0x38630001,   // loop: addi r3,r3,1
                   0x4200fffc,   // bdnz loop
                   0x48000000}); // b .
    ThreadState *t = r.t->thread;
    t->PC.value = BASE;
    t->stop_after_instructions = t->Instruction_Number + 42;
    FILE *saved = Quarn_Output_File;
    int32_t flags = quarn_common.print_flags;
    FILE *file = tmpfile();
    Quarn_Output_File = file;
    quarn_common.print_flags = PRINT_FLAG_INSTR_COUNT; // distinct lines: none folded as repeats
    int level = get_debug_flag(ITRACE_DEBUG_BRANCH);
    set_debug_flag(ITRACE_DEBUG_BRANCH, 1);
    run_to_stop(r, 5000);
    set_debug_flag(ITRACE_DEBUG_BRANCH, level);
    RepeatCountFlush();
    Quarn_Output_File = saved;
    quarn_common.print_flags = flags;
    rewind(file);
    char line[512];
    int hits = 0, misses = 0;
    while (fgets(line, sizeof line, file)) {
        std::string text(line);
        if (text.find("BR-HITPRED") != std::string::npos) hits++;
        if (text.find("BR-MISPRED") != std::string::npos) misses++;
        if (text.find("BR-") != std::string::npos) {
            EXPECT_NE(text.find("bdnz"), std::string::npos) << text;
        }
    }
    fclose(file);
    EXPECT_EQ(hits + misses, 20);
    EXPECT_GE(misses, 1);
    EXPECT_GE(hits, 15);
}

// The cycles one turn of a counted loop takes: the body repeated `count` times, the loop run for
// 6 and for 12 turns, the difference divided by 6 (start-up and drain cancel out).
uint64_t cycles_per_turn(const CoreMachine::Keys &keys, const std::vector<uint32_t> &setup, uint32_t body,
                         int count)
{
    uint64_t cycles[2];
    for (int k = 0; k < 2; k++) {
        const uint32_t turns = 6 * (k + 1);
        std::vector<uint32_t> words = setup;
        words.push_back(0x38800000 | turns); // li r4,turns
        words.push_back(0x7c8903a6);         // mtctr r4
        for (int i = 0; i < count; i++)
            words.push_back(body);
        words.push_back(0x42000000 | ((uint32_t)(-4 * count) & 0xFFFC)); // bdnz loop
        words.push_back(0x48000000);                                     // b .
        CoreRig r(keys);
        Cracked cracked(r);
        r.write(BASE, words);
        ThreadState *t = r.t->thread;
        t->PC.value = BASE;
        uint64_t n = setup.size() + 2 + turns * (count + 1);
        uint64_t start = t->Instruction_Number;
        t->stop_after_instructions = start + n;
        cycles[k] = run_to_stop(r, 200 * n);
        EXPECT_EQ(t->Instruction_Number - start, n);
    }
    return (cycles[1] - cycles[0]) / 6;
}

// A chain of 64 dependent adds: one more execute stage in each fixed-point lane adds exactly one
// cycle to every link.
TEST(Timing, AnExecuteStageMoreAddsACycleToEveryLinkOfADependentChain)
{
    const uint32_t ADDI = 0x38630001; // addi r3,r3,1
    auto keys = [](const char *stages) {
        return CoreMachine::Keys{{"core/FXU0_lane0_ex_stages", stages},
                                 {"core/FXU1_lane0_ex_stages", stages}};
    };
    uint64_t base = cycles_per_turn(keys("1"), {}, ADDI, 64);
    uint64_t longer = cycles_per_turn(keys("2"), {}, ADDI, 64);
    EXPECT_EQ(longer - base, 64u) << base << " " << longer;
}

// A divide with a zero operand writes back after (execute stages - 1) + 4 cycles instead of its
// row latency when value-dependent latencies are on, and keeps its lane busy only that long: eight
// independent divides pass the unpipelined lanes faster. With them off, both take the row latency.
TEST(Timing, ADivideByZeroIsShortOnlyWithValueDependentLatency)
{
    const uint32_t DIVD = 0x7ce333d2; // divd r7,r3,r6
    auto turn = [&](const char *vdl, uint32_t divisor) {
        return cycles_per_turn({{"core/value_dependent_latency", vdl}}, {0x38600007, 0x38c00000 | divisor},
                               DIVD, 8);
    };
    uint64_t zero_on = turn("on", 0), one_on = turn("on", 1), zero_off = turn("off", 0),
             one_off = turn("off", 1);
    EXPECT_LE(4 * zero_on, one_on);
    EXPECT_EQ(zero_off, one_off);
    EXPECT_EQ(one_on, one_off);
}

// A loop branch predicted not taken mispredicts once a turn, predicted taken never: a longer
// branch flush delay lengthens the first loop's turn by exactly the added cycles and leaves the
// second alone.
TEST(Timing, TheBranchFlushDelayAddsToEveryMisprediction)
{
    const uint32_t LI = 0x38a00001; // li r5,1 (independent)
    auto turn = [&](const char *type, const char *delay) {
        return cycles_per_turn({{"core/bp_type", type}, {"core/br_flush_delay", delay}}, {}, LI, 8);
    };
    uint64_t not_taken = turn("Not-taken", "0"), not_taken_later = turn("Not-taken", "3");
    uint64_t taken = turn("Taken", "0"), taken_later = turn("Taken", "3");
    EXPECT_GT(not_taken, taken);
    EXPECT_EQ(not_taken_later - not_taken, 3u);
    EXPECT_EQ(taken_later, taken);
}

// Commit of an IOP's FPSCR: the semantics computed it from the FPSCR seen at rename, and older
// instructions have committed since. The fields the row sets replace the architected ones even
// when the IOP left them as it saw them; exception bits join those set since and the summaries
// follow them; an FPSCR move writes exactly what it wrote.
TEST(FpscrCommit, FieldsReplaceExceptionsJoinMovesWriteExactly)
{
    CoreRig r;
    Cracked cracked(r);
    const struct {
        const char *what;
        uint64_t seen, slot, written, architected, want;
        uint8_t moved;
    } cases[] = {
        {"a result class equal to the one seen still replaces a newer one", 0x4000, 0x4000, 0, 0x9000, 0x4000,
         0},
        {"raised bits join those set since", 0, 0x82024000, 0x8206F000, 0x84000000, 0x86024000, 0},
        {"an invalid bit set since keeps VX", 0, 0x4000, 0x1F000, 0x20000200, 0x20004200, 0},
        {"a move clears what it wrote", 0x84000000, 0x80000000, 0x04000000, 0x84000000, 0x80000000, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DecodedInst di{};
        di.pc = BASE;
        di.row = &r.config->ii_table[ROW_FADD];
        IOPDesc *iop = IOP_start(r.t, 0xfc61102a, &di, 0, 0); // fadd f3,f1,f2
        ThreadState *t = r.t->thread;
        t->FPSCR.value = c.seen;
        ASSERT_EQ(IOP_read_rename_regs(iop, r.config), 1);
        ASSERT_EQ(iop->fpscr_seen, c.seen);
        for (PhyReg *s = iop->rename_list; s; s = s->next)
            s->pending = 0; // the results were delivered
        iop->fpscr_slot = c.slot;
        iop->fpscr_written = c.written;
        iop->fpscr_moved = c.moved;
        t->FPSCR.value = c.architected;
        ASSERT_EQ(IOP_commit_regs(iop), 0);
        EXPECT_EQ(t->FPSCR.value, c.want) << std::hex << t->FPSCR.value;
        return_Instruction(iop);
    }
}

// A fetch whose address does not translate (instruction relocation on, no segment for it) raises
// the instruction segment interrupt from the fetch stage: SRR0 names the address, the handler at
// its vector runs untranslated, and the fetch stage goes on without losing its EAT bookkeeping.
// The faulting fetch counts as an instruction, as in the other modes.
TEST(Backend, AFetchTranslationFaultEntersItsHandler)
{
    CoreRig r;
    Cracked cracked(r);
    r.write(0x480, {0x38a00005, 0x48000000}); // li r5,5; b .
    ThreadState *t = r.t->thread;
    t->MSR.value |= 0x20; // IR
    t->PC.value = 0x10000000;
    uint64_t start = t->Instruction_Number;
    t->stop_after_instructions = start + 2;
    run_to_stop(r, 2000);
    EXPECT_EQ(t->Instruction_Number - start, 2u);
    EXPECT_EQ(t->SRR0.value, 0x10000000u);
    EXPECT_EQ(t->GPR[5].value, 5u);
    EXPECT_EQ(t->MSR.value & 0x20, 0u);
    EXPECT_EQ(t->PC.value & 0xFFF, 0x484u) << std::hex << t->PC.value;
}

// An instruction word decode does not know raises the emulation-assist interrupt: HSRR0 holds its
// address, fetch goes on at the interrupt's vector and the handler there runs; the instruction
// after the illegal one never does. The illegal instruction counts, as in the other modes.
TEST(Backend, AnIllegalInstructionEntersItsHandler)
{
    CoreRig r;
    r.write(BASE, {0x38600001,    // li r3,1
                   0x00000000,    // illegal
                   0x38800002,    // li r4,2
                   0x48000000});  // b .
    r.write(0xE40, {0x38a00005,   // li r5,5
                    0x48000000}); // b .
    ThreadState *t = r.t->thread;
    t->GPR[4].value = 0x77;
    t->PC.value = BASE;
    uint64_t start = t->Instruction_Number;
    t->stop_after_instructions = start + 3;
    run_to_stop(r, 2000);
    EXPECT_EQ(t->Instruction_Number - start, 3u);
    EXPECT_EQ(t->GPR[3].value, 1u);
    EXPECT_EQ(t->GPR[5].value, 5u);
    EXPECT_EQ(t->GPR[4].value, 0x77u);
    EXPECT_EQ(t->HSRR0.value, BASE + 4);
    EXPECT_EQ(t->PC.value & 0xFFFF, 0xE44u) << std::hex << t->PC.value;
}

// Undecodable words at BASE and at the emulation-assist vector: each interrupt comes back to the
// vector with the same MSR. Every interrupted instruction counts, as in the other modes; the loop
// stops at once with "Continuous Interrupt", or, with the processor option that ignores such
// loops, when the step count is reached. Both stops add "Instruction caused exception".
TEST(Backend, InterruptedInstructionsCountAndAnInterruptLoopStops)
{
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "loops ignored" : "loops stop");
        CoreRig r;
        r.write(BASE, {0x00000000});
        r.write(0xE40, {0x00000000});
        ThreadState *t = r.t->thread;
        // Started as in CYCLE mode: the core model runs the thread while its functional job
        // waits, so the run's checks find a thread that can run.
        counter_set(r.m.machine->functional_mode, 1);
        t->processor->x_cpuState = CPU_RUNNING;
        t->x_smt_enable = 1;
        t->processor->options[PO_IGNORE_CONTINUOUS_INTERRUPTS] = ignored;
        t->PC.value = BASE;
        const uint64_t start = t->Instruction_Number;
        t->stop_after_instructions = start + 6;
        Start_The_Simulation();
        if (r.m.machine->cycle_mode) counter_set(r.m.machine->cycle_mode, 0);
        struct Until {
            uint64_t T, cycles;
            uint32_t stop, cause;
        } u{r.T, 0, 0, 0};
        job_s *job = job_new(
            r.m.machine->tsim, "until a stop",
            [](void *a) {
                Until *u = static_cast<Until *>(a);
                for (;;) {
                    current_delay_ticks(u->T);
                    if ((u->cause = stop_simulation) || ++u->cycles >= 20000) u->stop = 1;
                }
            },
            &u);
        job_set_priority(job, -1000);
        tsim_run(r.m.machine->tsim, &u.stop);
        Start_The_Simulation();
        t->processor->options[PO_IGNORE_CONTINUOUS_INTERRUPTS] = 0;
        EXPECT_LT(u.cycles, 2000u);
        EXPECT_EQ(t->Instruction_Number - start, ignored ? 6u : 2u);
        EXPECT_EQ(u.cause & (STOP_CONTINUOUS_INTERRUPT | STOP_INSTRUCTION_COUNT),
                  ignored ? STOP_INSTRUCTION_COUNT : STOP_CONTINUOUS_INTERRUPT);
        EXPECT_TRUE(u.cause & STOP_INSTRUCTION_EXCEPTION);
        EXPECT_EQ(t->HSRR0.value, 0xE40u);
        EXPECT_EQ(t->PC.value, 0xE40u);
    }
}

// A thread whose instructions stop committing (here its completion table is blocked for good)
// stops the run after "stall_stop_cycles" cycles with an error naming the thread, its oldest
// instruction in flight and what that instruction waits for; a thread that keeps committing, or
// one with nothing in flight, never does.
TEST(Backend, AThreadThatStopsCommittingIsADiagnosedStop)
{
    CoreRig r(CoreMachine::Keys{{"core/stall_stop_cycles", "4000"}});
    r.write(BASE, {0x38630001,   // loop: addi r3,r3,1
                   0x4bfffffc}); // b loop
    ThreadState *t = r.t->thread;
    t->PC.value = BASE;
    Start_The_Simulation();
    {
        SinkCapture sink;
        r.run(12000);
        EXPECT_EQ(sink.text(), "");
        EXPECT_FALSE(stop_simulation & STOP_QUARN_ERROR);
        EXPECT_GT(t->GPR[3].value, 1000u);
    }
    GCT *gct = r.t->gct;
    ASSERT_NE(gct->head, nullptr);
    gct->flush_block_tick = r.now();
    gct->flush_block_delay = ~0ull >> 4;
    uint64_t committed = t->Instruction_Number;
    SinkCapture sink;
    r.run(3000);
    EXPECT_EQ(sink.text(), "") << "stopped before the bound";
    r.run(2000);
    const std::string text = sink.text();
    EXPECT_EQ(t->Instruction_Number, committed);
    EXPECT_TRUE(stop_simulation & STOP_QUARN_ERROR);
    EXPECT_NE(text.find("Core model: thread 0:0 committed nothing for 4"), std::string::npos) << text;
    EXPECT_NE(text.find("cycles with instructions in flight; the oldest is at PC=0x000000000000100"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.find("(addi    r3,r3,1) and waits for commit") != std::string::npos ||
                text.find("(b       0x") != std::string::npos)
        << text;
    Start_The_Simulation();
}

} // namespace

// What the stall message says the oldest instruction waits for, by where it stands: an IOP whose
// group has not left its dispatch queue waits for dispatch (not for issue), and the text says how
// far renaming got.
TEST(Backend, AStallNamesWhereTheOldestInstructionWaits)
{
    struct Case {
        bool grouped;
        uint64_t dispatch_tick;
        const char *text;
    } cases[] = {
        {false, 0, "dispatch (it waits in a dispatch queue)"},
        {true, 0, "dispatch (its group waits in a dispatch queue, 1 of its 3 IOPs renamed)"},
        {true, 40, "issue and execution (ready at tick 77)"},
    };
    for (const Case &c : cases) {
        InstGroup g{};
        g.n_iops = 3;
        g.renamed = 1;
        g.dispatch_tick = c.dispatch_tick;
        IOPDesc iop{};
        iop.group = c.grouped ? &g : nullptr;
        iop.time_stamp = 77;
        char text[256];
        IOP_wait_text(&iop, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}
