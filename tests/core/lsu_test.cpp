// The load/store unit: programs that load and store, run by the core model, end with the registers
// and memory that the same semantic routines give one instruction at a time; forwarding, the
// store path's rate and split, the queues' credits and flushes keep their records consistent.
#include <gtest/gtest.h>

#include <vector>

#include "core/core_pipeline.h"
#include "core/lsu.h"
#include "core_rig.h"
#include "decode/decoder.h"
#include "decode/instr_info.h"
#include "processor/records/thread_state.h"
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

// The program's semantic routines one at a time on the thread, up to the branch to itself.
Result run_functional(const std::vector<uint32_t> &words)
{
    CoreRig f;
    f.write(DATA, initial_data());
    ThreadState *t = f.t->thread;
    uint64_t n = run_semantics(t, words, CODE);
    return capture(t, n);
}

Result run_cycle_mode(const std::vector<uint32_t> &words, uint64_t instructions,
                      const CoreMachine::Keys &keys, uint64_t *cycles = nullptr)
{
    CoreRig r(keys);
    CycleCore_adjust_ii_iops(r.core, 1);
    r.write(DATA, initial_data());
    r.write(CODE, words);
    ThreadState *t = r.t->thread;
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
    EXPECT_EQ(want.memory, got.memory) << "the data area differs";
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

} // namespace
