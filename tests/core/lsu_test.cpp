// The load/store unit: programs that load and store, run by the core model, end with the registers
// and memory that the same semantic routines give one instruction at a time; forwarding, the
// store path's rate and split, the queues' credits and flushes keep their records consistent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_pipeline.h"
#include "core/hooks/dcache_calls.h"
#include "core/lsu.h"
#include "core/lsu_calls.h"
#include "core_rig.h"
#include "decode/decoder.h"
#include "decode/instr_info.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "runtime/stop.h"

namespace
{

constexpr uint64_t CODE = 0x1000, DATA = 0x2000, DATA_BYTES = 0x900;

// A counted loop of loads and stores of every size over one array: a load of a word just stored
// (forwarded), a halfword inside it, a byte store read back as a byte, a doubleword load, an
// update store and an indexed load; then a lwarx/stwcx. increment loop and update-indexed loads
// (whole, or cracked when the counts allow). Ends in a branch to itself.
const std::vector<uint32_t> MEMORY_PROGRAM = {
    0x38600000, // li r3,0
    0x38802000, // li r4,0x2000
    0x38a00010, // li r5,16
    0x7ca903a6, // mtctr r5
    0x80c40000, // loop: lwz r6,0(r4)
    0x7c633214, // add r3,r3,r6
    0x54c7083c, // slwi r7,r6,1
    0x90e40000, // stw r7,0(r4)
    0x81040000, // lwz r8,0(r4)
    0x7c634214, // add r3,r3,r8
    0x99040100, // stb r8,256(r4)
    0xa1240002, // lhz r9,2(r4)
    0x7c634a14, // add r3,r3,r9
    0xe9440200, // ld r10,512(r4)
    0x7c635278, // xor r3,r3,r10
    0xf8640300, // std r3,768(r4)
    0x89c40101, // lbz r14,257(r4)
    0x7c637214, // add r3,r3,r14
    0x95240400, // stwu r9,1024(r4)
    0x3884fc00, // addi r4,r4,-1024
    0x7de4282e, // lwzx r15,r4,r5
    0x7c637a14, // add r3,r3,r15
    0x38840004, // addi r4,r4,4
    0x4200ffb4, // bdnz loop
    0x39602800, // li r11,0x2800
    0x39800032, // li r12,50
    0x7d8903a6, // mtctr r12
    0x7da05828, // again: lwarx r13,0,r11
    0x39ad0001, // addi r13,r13,1
    0x7da0592d, // stwcx. r13,0,r11
    0x40a2fff4, // bne- again
    0x4200fff0, // bdnz again
    0x820b0000, // lwz r16,0(r11)
    0x3a402100, // li r18,0x2100
    0x3a200004, // li r17,4
    0x7e3288ee, // lbzux r17,r18,r17 (its index register is its target)
    0x7c638a14, // add r3,r3,r17
    0x3a800006, // li r20,6
    0x7e72a2ee, // lhaux r19,r18,r20
    0x7c639a14, // add r3,r3,r19
    0x7c639214, // add r3,r3,r18
    0x48000000, // b .
};

// The data words the program starts from.
std::vector<uint32_t> initial_data()
{
    std::vector<uint32_t> words(DATA_BYTES / 4);
    for (size_t k = 0; k < words.size(); k++)
        words[k] = (uint32_t)(0x01020304u * (k + 1) ^ (k << 20));
    return words;
}

std::vector<uint8_t> read_data(ThreadState *t)
{
    std::vector<uint8_t> bytes(DATA_BYTES);
    MMU_memory_read(t, DATA, DATA_BYTES, bytes.data());
    return bytes;
}

struct Result {
    uint64_t gpr[32];
    uint64_t cr;
    std::vector<uint8_t> memory;
    uint64_t instructions;
};

Result capture(ThreadState *t, uint64_t instructions)
{
    Result r{};
    for (int i = 0; i < 32; i++)
        r.gpr[i] = t->GPR[i].value;
    r.cr = t->CR.value;
    r.memory = read_data(t);
    r.instructions = instructions;
    return r;
}

// The program's words as they lie in memory: byte-reversed for a little-endian thread.
std::vector<uint32_t> in_memory_order(const std::vector<uint32_t> &words, uint64_t msr)
{
    std::vector<uint32_t> out(words);
    if (msr & MSR_LE)
        for (uint32_t &w : out)
            w = __builtin_bswap32(w);
    return out;
}

// The program's semantic routines one at a time on the thread, up to the branch to itself; `msr`
// holds MSR bits to set first.
Result run_functional(const std::vector<uint32_t> &words, uint64_t msr = 0)
{
    CoreRig f;
    f.write(DATA, initial_data());
    ThreadState *t = f.t->thread;
    t->MSR.value |= msr;
    uint64_t n = run_semantics(t, words, CODE);
    return capture(t, n);
}

Result run_cycle_mode(const std::vector<uint32_t> &words, uint64_t instructions,
                      const CoreMachine::Keys &keys, uint64_t *cycles = nullptr, uint64_t msr = 0)
{
    CoreRig r(keys);
    CycleCore_adjust_ii_iops(r.core, 1);
    r.write(DATA, initial_data());
    r.write(CODE, in_memory_order(words, msr));
    ThreadState *t = r.t->thread;
    t->MSR.value |= msr;
    t->PC.value = CODE;
    uint64_t start = t->Instruction_Number;
    t->stop_after_instructions = start + instructions;
    uint64_t c = run_cycles(r, 60 * instructions);
    if (cycles) *cycles = c;
    uint64_t committed = t->Instruction_Number - start;
    // The stores committed by then still leave for memory.
    t->stop_after_instructions = ~0ull;
    r.run(200);
    Result result = capture(t, committed);
    // Every queue entry went back with its instruction.
    MMU *mmu = r.t->mmu;
    EXPECT_EQ(mmu->lrq_count, 0u);
    CycleCore_adjust_ii_iops(r.core, 0);
    return result;
}

void expect_same(const Result &want, const Result &got)
{
    EXPECT_EQ(want.instructions, got.instructions);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(want.gpr[i], got.gpr[i]) << "GPR" << i;
    EXPECT_EQ(want.cr, got.cr);
    ASSERT_EQ(want.memory.size(), got.memory.size());
    for (size_t k = 0; k < want.memory.size(); k++)
        if (want.memory[k] != got.memory[k]) {
            ADD_FAILURE() << "the data area differs first at +0x" << std::hex << k << ": 0x"
                          << (int)want.memory[k] << " wanted, 0x" << (int)got.memory[k] << " found";
            break;
        }
}

// A call whose callee saves LR and a register and reads the saved LR back, as every C prologue
// does.
const std::vector<uint32_t> CALL_PROGRAM = {
    0x38400777, // li r2,0x777
    0x38802000, // li r4,0x2000
    0x38000055, // li r0,0x55
    0x4800000d, // bl f
    0xe8c40010, // ld r6,16(r4)
    0x48000000, // b .
    0x7c0802a6, // f: mflr r0
    0xf8040010, // std r0,16(r4)
    0xf8440018, // std r2,24(r4)
    0xe8a40010, // ld r5,16(r4)
    0x4e800020, // blr
};

TEST(LoadStoreUnit, ACallSavesAndReloadsItsReturnAddress)
{
    Result want = run_functional(CALL_PROGRAM);
    EXPECT_EQ(want.gpr[6], CODE + 16);
    expect_same(want, run_cycle_mode(CALL_PROGRAM, want.instructions, {}));
}

// A lwarx/stwcx. increment loop whose lwarx, the target of both loop branches, is the last word
// of a fetch block; the branches share the block before it, so a bundle ends at the loop branch.
// Once that branch is predicted taken, the lwarx's block waits for the next bundle: dropped with
// the bundle, the stwcx. that follows finds no reservation and every such pass is retried.
const std::vector<uint32_t> RESERVE_LOOP_AT_BLOCK_END = {
    0x39602800, // li r11,0x2800
    0x39800028, // li r12,40
    0x7d8903a6, // mtctr r12
    0x7da05828, // again: lwarx r13,0,r11
    0x39ad0001, // addi r13,r13,1
    0x7da0592d, // stwcx. r13,0,r11
    0x40a2fff4, // bne- again
    0x4200fff0, // bdnz again
    0x820b0000, // lwz r16,0(r11)
    0x48000000, // b .
};

TEST(LoadStoreUnit, ALoadAndReserveAtTheEndOfAFetchBlockRunsOnEveryTakenLoopBranch)
{
    Result want = run_functional(RESERVE_LOOP_AT_BLOCK_END);
    EXPECT_EQ(want.gpr[16], initial_data()[(0x2800 - DATA) / 4] + 40u);
    expect_same(want, run_cycle_mode(RESERVE_LOOP_AT_BLOCK_END, want.instructions, {}));
}

TEST(LoadStoreUnit, ProgramsThatLoadAndStoreEndWithTheFunctionalState)
{
    Result want = run_functional(MEMORY_PROGRAM);
    ASSERT_GT(want.instructions, 400u);
    EXPECT_EQ(want.gpr[16], initial_data()[(0x2800 - DATA) / 4] + 50u) << "the reference's increment loop";
    const struct {
        const char *name;
        CoreMachine::Keys keys;
    } variants[] = {
        {"defaults", {}},
        {"perfect caches, no forwarding",
         {{"core/perfect_caches", "on"}, {"core/do_store_forwarding", "off"}}},
        {"forwarding not through the pipe", {{"core/store_forward_thru_pipe", "off"}}},
        {"conflicting loads bound, not reissued", {{"core/reissue_conflict_ld", "off"}}},
        {"two stores a cycle, short queues",
         {{"core/stores_per_cycle", "2"}, {"core/lrq_rsize", "4"}, {"core/srq_rsize", "4"}}},
        {"forced cracking", {{"core/configured", "off"}}},
    };
    for (const auto &v : variants) {
        SCOPED_TRACE(v.name);
        expect_same(want, run_cycle_mode(MEMORY_PROGRAM, want.instructions, v.keys));
    }
}

// Vector-scalar, vector, fixed-point and floating-point loads and stores of every element size, each loaded
// value also moved to a GPR, and a loop that stores an FPR result as a whole VSR (on records that
// earlier instructions used): run little-endian (where every element lies byte-reversed in memory)
// and big-endian.
const std::vector<uint32_t> ELEMENT_ORDER_PROGRAM = {
    0x38802000, // li r4,0x2000
    0x38a40400, // addi r5,r4,0x400
    0x38e00040, // li r7,0x40
    0x39000088, // li r8,0x88
    0x7c202698, // lxvd2x vs1,0,r4
    0x7c2a0066, // mfvsrd r10,vs1
    0x7c202f98, // stxvd2x vs1,0,r5
    0x7c443e18, // lxvw4x vs2,r4,r7
    0x7c4b00e6, // mfvsrwz r11,vs2
    0x7c453f18, // stxvw4x vs2,r5,r7
    0x7c644498, // lxsdx vs3,r4,r8
    0x7c6c0066, // mfvsrd r12,vs3
    0x39200080, // li r9,0x80
    0x7c654d98, // stxsdx vs3,r5,r9
    0x392000a4, // li r9,0xa4
    0x7c844818, // lxsiwzx vs4,r4,r9
    0x7c8d0066, // mfvsrd r13,vs4
    0x7c854918, // stxsiwx vs4,r5,r9
    0x392000b0, // li r9,0xb0
    0x7ca44898, // lxsiwax vs5,r4,r9
    0x7cae0066, // mfvsrd r14,vs5
    0x7cc44c18, // lxsspx vs6,r4,r9
    0x7ccf0066, // mfvsrd r15,vs6
    0x392000c0, // li r9,0xc0
    0x7cc54d18, // stxsspx vs6,r5,r9
    0x7ce44298, // lxvdsx vs7,r4,r8
    0x7cf00066, // mfvsrd r16,vs7
    0x392000d0, // li r9,0xd0
    0x7ce54f98, // stxvd2x vs7,r5,r9
    0xea240008, // ld r17,8(r4)
    0x8244000c, // lwz r18,12(r4)
    0xaa640012, // lha r19,18(r4)
    0xfa250100, // std r17,0x100(r5)
    0x92450108, // stw r18,0x108(r5)
    0xb265010e, // sth r19,0x10e(r5)
    0xc8240020, // lfd f1,0x20(r4)
    0xd8250110, // stfd f1,0x110(r5)
    0xc0440028, // lfs f2,0x28(r4)
    0xd0450118, // stfs f2,0x118(r5)
    0x392000e0, // li r9,0xe0
    0x7c0448ce, // lvx v0,r4,r9
    0x7c140067, // mfvrd r20,v0
    0x7c0549ce, // stvx v0,r5,r9
    0x392000f4, // li r9,0xf4
    0x7c24488e, // lvewx v1,r4,r9
    0x7c25498e, // stvewx v1,r5,r9
    0x392000fa, // li r9,0xfa
    0x7c44484e, // lvehx v2,r4,r9
    0x7c45494e, // stvehx v2,r5,r9
    0x39200140, // li r9,0x140
    0x39800010, // li r12,16
    0x7d8903a6, // mtctr r12
    0xea240008, // loop: ld r17,8(r4)
    0xfa250100, // std r17,0x100(r5)
    0xfc61178c, // fmrgew f3,f1,f2 (doubleword 1 of its VSR becomes 0)
    0x7c654f98, // stxvd2x vs3,r5,r9
    0x39290010, // addi r9,r9,16
    0x4200ffec, // bdnz loop
    0x48000000, // b .
};

TEST(LoadStoreUnit, ElementsKeepTheDataByteOrder)
{
    for (uint64_t order : {MSR_LE, uint64_t{0}}) {
        SCOPED_TRACE(order ? "little-endian" : "big-endian");
        const uint64_t msr = order | MSR_FP | MSR_VMX | MSR_VSX;
        Result want = run_functional(ELEMENT_ORDER_PROGRAM, msr);
        ASSERT_EQ(want.instructions, ELEMENT_ORDER_PROGRAM.size() - 1 + 15 * 6);
        expect_same(want, run_cycle_mode(ELEMENT_ORDER_PROGRAM, want.instructions, {}, nullptr, msr));
    }
}

// Saturating vector adds between mtvscr and mfvscr: VSCR[SAT], read back and stored, is set by
// the first add and by the second pair (whose first add's result feeds the second).
const std::vector<uint32_t> SATURATION_PROGRAM = {
    0x38802000, // li r4,0x2000
    0x39200300, // li r9,0x300
    0x1000038c, // vspltisw v0,0
    0x10000644, // mtvscr v0
    0x103f030c, // vspltisb v1,-1
    0x10410a00, // vaddubs v2,v1,v1
    0x10600604, // mfvscr v3
    0x7c6449ce, // stvx v3,r4,r9
    0x39200310, // li r9,0x310
    0x7c4449ce, // stvx v2,r4,r9
    0x1000038c, // vspltisw v0,0
    0x10000644, // mtvscr v0
    0x39200320, // li r9,0x320
    0x7c8448ce, // lvx v4,r4,r9
    0x10a42380, // vaddsws v5,v4,v4
    0x10c52b80, // vaddsws v6,v5,v5
    0x10e00604, // mfvscr v7
    0x7ce449ce, // stvx v7,r4,r9
    0x39200330, // li r9,0x330
    0x7cc449ce, // stvx v6,r4,r9
    0x48000000, // b .
};

TEST(LoadStoreUnit, SaturationReachesTheVscrThatMfvscrReads)
{
    const uint64_t msr = MSR_VMX | MSR_VSX;
    Result want = run_functional(SATURATION_PROGRAM, msr);
    ASSERT_EQ(want.memory[0x30f], 1) << "the reference saturates";
    ASSERT_EQ(want.memory[0x32f], 1) << "the reference saturates";
    expect_same(want, run_cycle_mode(SATURATION_PROGRAM, want.instructions, {}, nullptr, msr));
}

// Decimal floating-point instructions, whose routines work on the architected registers, reading
// FPRs that loads still in flight write, and read by a store and a binary floating-point add.
const std::vector<uint32_t> DECIMAL_PROGRAM = {
    0x38802000, // li r4,0x2000
    0xc8040020, // lfd f0,0x20(r4)
    0xc9840028, // lfd f12,0x28(r4)
    0xc8840030, // lfd f4,0x30(r4)
    0xc8a40038, // lfd f5,0x38(r4)
    0xc8c40040, // lfd f6,0x40(r4)
    0xc8e40048, // lfd f7,0x48(r4)
    0xec006004, // dadd f0,f0,f12
    0xd8040100, // stfd f0,0x100(r4)
    0xfc443004, // daddq f2,f4,f6
    0xd8440108, // stfd f2,0x108(r4)
    0xd8640110, // stfd f3,0x110(r4)
    0xec806504, // dcmpu cr1,f0,f12
    0x7d400026, // mfcr r10
    0xed006005, // dadd. f8,f0,f12
    0x7d600026, // mfcr r11
    0xd9040118, // stfd f8,0x118(r4)
    0xfd28402a, // fadd f9,f8,f8
    0xd9240120, // stfd f9,0x120(r4)
    0x48000000, // b .
};

TEST(LoadStoreUnit, DecimalInstructionsRunOnTheArchitectedRegisters)
{
    Result want = run_functional(DECIMAL_PROGRAM, MSR_FP);
    ASSERT_EQ(want.instructions, DECIMAL_PROGRAM.size() - 1);
    expect_same(want, run_cycle_mode(DECIMAL_PROGRAM, want.instructions, {}, nullptr, MSR_FP));
}

} // namespace

// An L1 prefetch that the data prefetch engine issues under a load/store lane's slot marks that
// lane: an operation reaching its L1 access when the prefetch does (the lane's issue-to-register-
// file length later) is rejected "PREF". Only with "pref_insert_reject" on, not with perfect
// caches, and only for a lane the core has.
TEST(LoadStoreUnit, AnL1PrefetchUnderALaneSlotMarksThatLane)
{
    struct Case {
        const char *reject, *perfect;
        uint32_t lane;
        bool marked;
    };
    for (const Case &c : {Case{"on", "off", 1, true}, Case{"on", "off", 0, true}, Case{"off", "off", 1, false},
                          Case{"on", "on", 1, false}, Case{"on", "off", 99, false}}) {
        SCOPED_TRACE(std::string("pref_insert_reject ") + c.reject + ", perfect_caches " + c.perfect +
                     ", lane " + std::to_string(c.lane));
        CoreRig r({{"core/pref_insert_reject", c.reject}, {"core/perfect_caches", c.perfect}});
        ASSERT_GE(r.config->lsu_lanes, 2u);
        r.now() = 40 * r.T;
        MMU_l1pref_request_issued(r.t->thread, c.lane);
        for (uint32_t n = 0; n < r.config->lsu_lanes; n++) {
            const LSExecuteQ &q = r.core->ls_execute_q[n];
            if (c.marked && n == c.lane) {
                EXPECT_EQ(q.reject[0], REJ_PREF);
                EXPECT_EQ(q.reject_tick, r.now() + (uint64_t)(q.is + q.rf));
            } else {
                EXPECT_NE(q.reject[0], REJ_PREF) << "lane " << n;
            }
        }
    }
}

// The L1's answer to a load's miss brings the critical data through the load's lane: an operation
// reaching the lane's L1 access in the next cycle is rejected "CDF"; an answer without the
// critical flag (an untimed device read) marks nothing, nor does an answer while pieces remain.
TEST(LoadStoreUnit, ACriticalMissAnswerMarksTheLoadsLaneForTheNextCycle)
{
    struct Case {
        int critical;
        uint8_t pieces;
        bool marked;
    };
    for (const Case &c : {Case{1, 1, true}, Case{0, 1, false}, Case{1, 2, false}}) {
        SCOPED_TRACE("critical " + std::to_string(c.critical) + ", pieces " + std::to_string(c.pieces));
        CoreRig r;
        r.now() = 40 * r.T;
        LSExecuteQ &lane = r.core->ls_execute_q[1];
        MemOP m{};
        m.kind = MOP_IN_USE;
        m.op = MOP_OP_LOAD;
        m.thread = r.t;
        m.lane = &lane;
        m.misc = (uint8_t)(c.pieces << 4);
        MMU_l1miss_return(r.t->thread, &m, 0, c.critical);
        if (c.marked) {
            EXPECT_EQ(lane.reject[0], REJ_CDF);
            EXPECT_EQ(lane.reject_tick, r.now() + r.T);
            EXPECT_TRUE(m.state & MOPS_DONE);
        } else {
            EXPECT_NE(lane.reject[0], REJ_CDF);
        }
    }
}

// The committed stores (and dcbz) of the store queue not yet sent.
static uint32_t committed_unsent(CoreRig &r)
{
    uint32_t n = 0;
    for (MemOP *m = r.t->mmu->srq_head; m; m = m->next)
        n += (m->state & MOPS_COMMITTED) && !(m->mark & MOPM_SENT);
    return n;
}

// Between runs memory shows the committed stores the queue has not sent, and the next run takes
// them out again until they are sent, or the other threads would read them early. Two stores to
// one word wait in the queue: the stop shows the younger one; the next run puts back the word
// the stores found, except a byte written meanwhile from outside, which the stores take over;
// once sent, memory has the younger store with that byte.
TEST(LoadStoreUnit, AStopShowsQueuedStoresAndTheNextRunTakesThemOutUntilSent)
{
    const std::vector<uint32_t> program = {
        0x3c601111, // lis r3,0x1111
        0x3c802222, // lis r4,0x2222
        0x38a02000, // li r5,0x2000
        0x90650000, // stw r3,0(r5)
        0x90850000, // stw r4,0(r5)
        0x48000000, // b .
    };
    for (bool written_from_outside : {false, true}) {
        SCOPED_TRACE(written_from_outside ? "a byte written between the runs" : "nothing written between");
        CoreRig r;
        CycleCore_adjust_ii_iops(r.core, 1);
        r.write(DATA, {0xA0B0C0D0});
        r.write(CODE, program);
        ThreadState *t = r.t->thread;
        t->PC.value = CODE;
        auto word = [&] {
            uint8_t bytes[4];
            MMU_memory_read(t, DATA, 4, bytes);
            return (uint32_t)bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        };
        // Cycle by cycle until both stores have committed and wait in the queue.
        uint32_t cycles = 0;
        while (committed_unsent(r) < 2 && cycles++ < 200)
            r.run(1);
        ASSERT_EQ(committed_unsent(r), 2u) << "the stores were sent as they committed";
        ASSERT_EQ(word(), 0xA0B0C0D0u);
        MMU_SRQ_run_stopped(r.core);
        EXPECT_EQ(word(), 0x22220000u);
        const uint8_t outside = 0xEE;
        if (written_from_outside) MMU_memory_write(t, DATA + 1, 1, &outside);
        MMU_SRQ_run_starting(r.core);
        EXPECT_EQ(word(), written_from_outside ? 0xA0EEC0D0u : 0xA0B0C0D0u);
        r.run(200);
        EXPECT_EQ(committed_unsent(r), 0u);
        EXPECT_EQ(word(), written_from_outside ? 0x22EE0000u : 0x22220000u);
        CycleCore_adjust_ii_iops(r.core, 0);
    }
}

// A dcbz and a store of one block wait in the queue at a stop, and a word of the block is written
// from outside before the next run: the dcbz leaves unsent, the block stays as memory holds it and
// the store takes memory's bytes over. A store older than the dcbz so keeps the dcbz's zeros when it
// is sent (its own bytes were zeroed before the stop); a younger one keeps its own bytes.
TEST(LoadStoreUnit, AStoreQueuedWithADcbzOfAWrittenBlockSendsWhatMemoryHoldsAtTheNextRun)
{
    constexpr uint32_t STW = 0x90650008;  // stw r3,8(r5)
    constexpr uint32_t DCBZ = 0x7c002fec; // dcbz 0,r5
    const struct {
        const char *what;
        uint32_t first, second;
        uint32_t stored; // the word at 8 once both are sent
    } cases[] = {
        {"the store before the dcbz", STW, DCBZ, 0},
        {"the store after the dcbz", DCBZ, STW, 0x11110000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CoreRig r;
        CycleCore_adjust_ii_iops(r.core, 1);
        r.write(DATA, std::vector<uint32_t>(32, 0xA0B0C0D0)); // the block at DATA
        r.write(CODE, {
                          0x3c601111, // lis r3,0x1111
                          0x38a02000, // li r5,0x2000
                          c.first, c.second,
                          0x48000000, // b .
                      });
        ThreadState *t = r.t->thread;
        t->PC.value = CODE;
        // In CYCLE mode a dcbz's semantics leave the block to its queue entry. The rig has no cache
        // model, so the queue sends to memory and revokes reservations as SIMPLE mode does: the
        // mode goes back to SIMPLE before anything is sent.
        r.m.machine->mode = MODE_CYCLE;
        auto words = [&] {
            uint8_t bytes[128];
            MMU_memory_read(t, DATA, sizeof bytes, bytes);
            std::vector<uint32_t> w(32);
            for (size_t k = 0; k < w.size(); k++)
                w[k] = (uint32_t)bytes[4 * k] << 24 | bytes[4 * k + 1] << 16 | bytes[4 * k + 2] << 8 |
                       bytes[4 * k + 3];
            return w;
        };
        uint32_t cycles = 0;
        while (committed_unsent(r) < 2 && cycles++ < 200)
            r.run(1);
        r.m.machine->mode = MODE_SIMPLE;
        ASSERT_EQ(committed_unsent(r), 2u) << "the store and the dcbz were sent as they committed";
        ASSERT_EQ(words(), std::vector<uint32_t>(32, 0xA0B0C0D0));
        // The stop shows the block zeroed, and the younger store over the zeros.
        std::vector<uint32_t> want(32, 0);
        want[2] = c.stored;
        MMU_SRQ_run_stopped(r.core);
        EXPECT_EQ(words(), want);
        const uint8_t outside[4] = {0x5A, 0x5A, 0x5A, 0x5A};
        MMU_memory_write(t, DATA, 4, outside);
        want[0] = 0x5A5A5A5A;
        MMU_SRQ_run_starting(r.core);
        EXPECT_EQ(words(), want);
        r.run(200);
        EXPECT_EQ(committed_unsent(r), 0u);
        EXPECT_EQ(words(), want);
        CycleCore_adjust_ii_iops(r.core, 0);
    }
}
