// Poll loops: which loops are recognised, and in translated code the "Wait on memory to change"
// exit at the loop when an iteration would change nothing, and not for loops whose iterations change
// a register or memory, nor when a stop count falls within the pass.
#include <gtest/gtest.h>

#include <vector>

#include "page_rig.h"
#include "processor/regs/reg_accessors.h"
#include "translator/poll_loop.h"
#include "translator/turbo_stats.h"

using namespace ppc;

namespace
{

constexpr uint32_t cmp(int bf, int l, int ra, int rb, bool logical = false)
{
    return 31u << 26 | (uint32_t)bf << 23 | (uint32_t)l << 21 | (uint32_t)ra << 16 | (uint32_t)rb << 11 |
           (logical ? 32u : 0u) << 1;
}
constexpr uint32_t cmpi(int bf, int l, int ra, int32_t si)
{
    return 11u << 26 | (uint32_t)bf << 23 | (uint32_t)l << 21 | (uint32_t)ra << 16 | ((uint32_t)si & 0xFFFF);
}
constexpr uint32_t addi(int rt, int ra, int32_t si)
{
    return dform(14, rt, ra, si);
}
constexpr uint32_t lwarx(int rt, int ra, int rb)
{
    return xform(rt, ra, rb, 20);
}
constexpr uint32_t ISYNC = 0x4C00012C;
constexpr uint32_t LWSYNC = 0x7C2004AC;
constexpr uint32_t SYNC = 0x7C0004AC;
constexpr int BO_TRUE = 12, BO_FALSE = 4, BO_ALWAYS = 20, BO_DNZ = 16;
constexpr int EQ(int f)
{
    return 4 * f + 2;
}

struct LoopCase {
    const char *name;
    std::vector<uint32_t> words;
    bool poll;
};

} // namespace

TEST(PollLoopRecognition, LoopsThatOnlyLoadCompareAndBranchBack)
{
    crack_init();
    const LoopCase cases[] = {
        // ld r9,8(r8); cmpdi r9,0; bne .-8 (a queue lock's wait for its flag)
        {"ld cmpdi bne", {ld(9, 8, 8), cmpi(0, 1, 9, 0), bc(BO_FALSE, EQ(0), -8)}, true},
        // two loads, a compare of the two (a barrier's sense against the thread's own)
        {"two loads", {lwz(9, 8, 128), lwz(10, 3, 0), cmp(0, 0, 10, 9), bc(BO_FALSE, EQ(0), -12)}, true},
        // an acquiring load's idiom: cmpw r9,r9; bne- $+4; isync; then the test proper on cr7
        {"acquire idiom",
         {lwz(9, 3, 0), cmp(7, 0, 9, 9), bc(BO_FALSE, EQ(7), 4), ISYNC, cmp(7, 0, 9, 4),
          bc(BO_TRUE, EQ(7), -20)},
         true},
        // a way out in the middle, the priority hint and lwsync, an unconditional branch back
        {"way out and hints",
         {lwzx(9, 0, 3), cmpi(1, 0, 9, 0), bc(BO_FALSE, EQ(1), 16), or_(1, 1, 1), LWSYNC,
          bc(BO_ALWAYS, 0, -20)},
         true},
        // a ticket's wait: bne- 1f; isync; 1: (the barrier skipped while the ticket is not served),
        // then the C loop's own compare and branch back, both on cr0
        {"a branch over isync",
         {lwz(10, 6, 0), cmp(0, 0, 10, 9), bc(BO_FALSE, EQ(0), 8), ISYNC, cmp(0, 0, 9, 10, true),
          bc(BO_FALSE, EQ(0), -20)},
         true},
        {"a branch over lwsync and sync to the branch back",
         {lwz(10, 6, 0), cmp(0, 0, 10, 9), bc(BO_FALSE, EQ(0), 12), LWSYNC, SYNC, bc(BO_FALSE, EQ(0), -20)},
         true},
        // the way round that skips a load sees the register another way does not
        {"a branch over a load",
         {lwz(10, 6, 0), cmp(0, 0, 10, 9), bc(BO_FALSE, EQ(0), 8), lwz(11, 6, 4), cmp(0, 0, 9, 10, true),
          bc(BO_FALSE, EQ(0), -20)},
         false},
        {"counting", {addi(9, 9, 1), cmp(0, 0, 9, 4), bc(BO_FALSE, EQ(0), -8)}, false},
        {"a store", {lwz(9, 3, 0), stw(9, 4, 0), cmpi(0, 0, 9, 0), bc(BO_TRUE, EQ(0), -12)}, false},
        {"load and reserve", {lwarx(9, 0, 3), cmpi(0, 0, 9, 0), bc(BO_FALSE, EQ(0), -8)}, false},
        // the loaded value is the next load's address: the address moves with memory
        {"pointer chase", {ld(9, 3, 0), lwz(10, 9, 0), cmpi(0, 0, 10, 0), bc(BO_TRUE, EQ(0), -12)}, false},
        {"two loads into one register",
         {lwz(9, 3, 0), lwz(9, 3, 4), cmpi(0, 0, 9, 0), bc(BO_TRUE, EQ(0), -12)},
         false},
        {"counts CTR", {lwz(9, 3, 0), cmpi(0, 0, 9, 0), bc(BO_DNZ, 0, -8)}, false},
        {"with a link", {lwz(9, 3, 0), cmpi(0, 0, 9, 0), bc(BO_TRUE, EQ(0), -8, false, true)}, false},
        // the way out tests a field the loop sets twice
        {"way out on a field set twice",
         {lwz(9, 3, 0), cmpi(0, 0, 9, 0), bc(BO_TRUE, EQ(0), 12), cmpi(0, 0, 9, 1), bc(BO_FALSE, EQ(0), -16)},
         false},
        {"a branch into the loop",
         {lwz(9, 3, 0), cmpi(0, 0, 9, 0), bc(BO_TRUE, EQ(0), -4), bc(BO_FALSE, EQ(0), -12)},
         false},
        {"no load", {cmp(0, 0, 3, 4), bc(BO_FALSE, EQ(0), -4)}, false},
        {"too long",
         {lwz(9, 3, 0), NOP, NOP, NOP, NOP, NOP, NOP, NOP, cmpi(0, 0, 9, 0), bc(BO_TRUE, EQ(0), -36)},
         false},
    };
    for (const LoopCase &c : cases) {
        PollLoop loop;
        EXPECT_EQ(poll_loop_recognise(c.words.data(), (int)c.words.size(), &loop), c.poll) << c.name;
    }

    PollLoop loop;
    const LoopCase &idiom = cases[2];
    ASSERT_TRUE(poll_loop_recognise(idiom.words.data(), (int)idiom.words.size(), &loop));
    EXPECT_EQ(loop.length, 6);
    EXPECT_EQ(loop.loads, 1);
    ASSERT_EQ(loop.compares, 1); // cr7's last compare only
    EXPECT_EQ(loop.compare_word[0], cmp(7, 0, 9, 4));
    EXPECT_EQ(loop.exits, 0);
}

// Spin loops: waits that also store. Recognised where only loads of addresses that no iteration
// moves decide the way round, and not where a count, a moving address or the loop's own store does.
TEST(SpinLoopRecognition, WaitsThatStoreAndLoopsThatEndByThemselves)
{
    crack_init();
    constexpr uint32_t ldx = xform(8, 9, 10, 21), stdx = xform(8, 9, 10, 149);
    constexpr uint32_t subf = xform(8, 8, 5, 40), mullw = xform(8, 8, 5, 235);
    const LoopCase cases[] = {
        // a ring's wait for room: count a stall in memory, then the queue's head less its tail
        {"stall counted, head less tail",
         {ldx, addi(8, 8, 1), stdx, ld(5, 6, 512), ld(8, 6, 640), subf, cmpi(0, 1, 8, 4),
          bc(BO_TRUE, EQ(0), -28)},
         true},
        // while (turn != id) waits++: the count's load and store, the turn's load against a register
        {"turn against the thread's number",
         {ld(9, 3, 0), addi(9, 9, 1), std_(9, 3, 0), lwz(10, 4, 0), cmp(7, 0, 10, 5),
          bc(BO_FALSE, EQ(7), -20)},
         true},
        // a pure poll is a spin loop too (the page translation asks for a poll loop first)
        {"poll", {ld(9, 8, 8), cmpi(0, 1, 9, 0), bc(BO_FALSE, EQ(0), -8)}, true},
        // the count's store and the turn's load, then a branch over isync while the turn is not come
        {"turn counted, a branch over isync",
         {ld(9, 3, 0), addi(9, 9, 1), std_(9, 3, 0), lwz(10, 4, 0), cmp(7, 0, 10, 5), bc(BO_FALSE, EQ(7), 8),
          ISYNC, bc(BO_FALSE, EQ(7), -28)},
         true},
        // a way round that skips the count's store is not the same state either way
        {"a branch over the store",
         {ld(9, 3, 0), addi(9, 9, 1), lwz(10, 4, 0), cmp(7, 0, 10, 5), bc(BO_FALSE, EQ(7), 8), std_(9, 3, 0),
          bc(BO_FALSE, EQ(7), -24)},
         false},
        // the count decides the way round: the loop ends by itself
        {"counting with a store",
         {addi(9, 9, 1), stw(9, 3, 0), cmp(0, 0, 9, 4), bc(BO_FALSE, EQ(0), -12)},
         false},
        // the address moves every round: a walk over memory, not a wait
        {"moving address",
         {lwzx(9, 3, 10), addi(10, 10, 4), stw(10, 4, 0), cmpi(0, 0, 9, 0), bc(BO_TRUE, EQ(0), -16)},
         false},
        // the loop stores where its decisive load reads: it ends by itself
        {"stores what it waits on",
         {lwz(9, 3, 0), addi(9, 9, -1), stw(9, 3, 0), cmpi(0, 0, 9, 0), bc(BO_FALSE, EQ(0), -16)},
         false},
        {"an operation not among those known",
         {lwz(9, 3, 0), mullw, stw(8, 4, 0), cmpi(0, 0, 9, 0), bc(BO_TRUE, EQ(0), -16)},
         false},
        {"load and reserve",
         {lwarx(9, 0, 3), stw(9, 4, 0), cmpi(0, 0, 9, 0), bc(BO_FALSE, EQ(0), -12)},
         false},
        {"counts CTR", {lwz(9, 3, 0), stw(9, 4, 0), cmpi(0, 0, 9, 0), bc(BO_DNZ, 0, -12)}, false},
        // a mailbox written until each of several answers has come, each tested in turn: every
        // answer not yet there goes back to the store
        {"answers in turn, each bc back to the first word",
         {std_(9, 10, 0), addi(8, 8, 1), ld(7, 10, 256), cmp(0, 1, 7, 9), bc(BO_FALSE, EQ(0), -16),
          ld(7, 10, 384), cmp(0, 1, 7, 9), bc(BO_FALSE, EQ(0), -28)},
         true},
        // the way back to the first word decided by a count: the loop ends by itself
        {"a count's bc back to the first word",
         {addi(9, 9, 1), std_(9, 3, 0), cmp(0, 0, 9, 4), bc(BO_FALSE, EQ(0), -12), ld(7, 10, 0),
          cmpi(1, 1, 7, 0), bc(BO_TRUE, EQ(1), -24)},
         false},
        // a bc back into the middle of the loop is still no wait of this sort
        {"a bc back to a middle word",
         {std_(9, 10, 0), ld(7, 10, 256), cmp(0, 1, 7, 9), bc(BO_FALSE, EQ(0), -8), ld(7, 10, 384),
          cmp(0, 1, 7, 9), bc(BO_FALSE, EQ(0), -24)},
         false},
        {"too long",
         {lwz(9, 3, 0), stw(9, 4, 0), NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP,
          cmpi(0, 0, 9, 0), bc(BO_TRUE, EQ(0), -64)},
         false},
    };
    for (const LoopCase &c : cases)
        EXPECT_EQ(spin_loop_recognise(c.words.data(), (int)c.words.size()), c.poll) << c.name;
}

class PollLoopRun : public PageRig
{
  public:
    static constexpr uint64_t DATA_PA = 0x20000;

    PollLoopRun()
    {
        turbo_stats_clear();
        install(DATA_PA, AXD_KIND_STORE); // reads and writes
        r.write(DATA_PA, 8, 1);
        t->GPR[8].value = DATA_PA;
    }
    ~PollLoopRun() override { turbo_stats_clear(); }

    uint32_t waits() const { return turbo_stats.counts.reasons[EXIT_WAIT_ON_MEMORY]; }
    uint32_t cr_field(int f) const { return (uint32_t)(tRAW_GET_CR(t) >> (28 - 4 * f) & 0xF); }
};

TEST_F(PollLoopRun, AnUnchangedIterationWaitsAtTheLoopAndIdlesTheBudget)
{
    word(0, ld(9, 8, 0));
    word(1, cmpi(0, 1, 9, 0));
    word(2, bc(BO_FALSE, EQ(0), -8));
    EXPECT_EQ(go(1000), 1000u); // the rest of the budget idled
    EXPECT_EQ(t->turbo.reason, EXIT_WAIT_ON_MEMORY);
    EXPECT_EQ(waits(), 1u);
    EXPECT_EQ(t->PC.value, pc_of(0));
    EXPECT_EQ(t->Instruction_Number, 3u); // one iteration run, the branch back counted
    EXPECT_EQ(t->GPR[9].value, 1u);
    EXPECT_EQ(t->CFAR.value, pc_of(2));
    EXPECT_EQ(ticks, 1000 * r.tpc());
    EXPECT_EQ(cr_field(0), 0x4u); // GT, as the compare leaves it

    // Entered in the middle with the register not yet loaded: the first round changes it, the
    // second changes nothing.
    t->GPR[9].value = 7;
    t->PC.value = pc_of(1);
    EXPECT_EQ(go(1000), 1000u);
    EXPECT_EQ(t->Instruction_Number, 3u + 2u + 3u);
    EXPECT_EQ(t->GPR[9].value, 1u);
    EXPECT_EQ(waits(), 2u);

    // Entered at the branch back with the register loaded but CR0 not as the compare sets it (LT):
    // one more round sets it; only then does the loop wait.
    tCOOKED_SET_CR(t, 0x80000000u, 0);
    t->PC.value = pc_of(2);
    EXPECT_EQ(go(1000), 1000u);
    EXPECT_EQ(t->Instruction_Number, 8u + 1u + 3u);
    EXPECT_EQ(cr_field(0), 0x4u);
    EXPECT_EQ(waits(), 3u);

    // A loop that ends on the loaded value leaves it as usual.
    r.write(DATA_PA, 8, 0);
    t->PC.value = pc_of(0);
    EXPECT_EQ(go(1000), 3u);
    EXPECT_EQ(t->PC.value, pc_of(3));
    EXPECT_EQ(waits(), 3u);
}

TEST_F(PollLoopRun, LoopsThatChangeARegisterOrMemoryRunOut)
{
    // A counting loop: r9 grows every iteration.
    t->GPR[4].value = 1u << 30;
    word(0, addi(9, 9, 1));
    word(1, cmp(0, 1, 9, 4));
    word(2, bc(BO_FALSE, EQ(0), -8));
    // Every instruction runs, up to a budget test that finds fewer left than a block.
    const uint32_t counted = go(300);
    EXPECT_GT(counted, 280u);
    EXPECT_EQ(t->turbo.reason, EXIT_LIMIT);
    EXPECT_EQ(t->Instruction_Number, counted);
    EXPECT_EQ(waits(), 0u);

    // A loop that stores what it loads.
    frame_drop_xlate(&frame);
    word(0, ld(9, 8, 0));
    word(1, std_(9, 8, 8));
    word(2, cmpi(0, 1, 9, 0));
    word(3, bc(BO_FALSE, EQ(0), -12));
    t->PC.value = pc_of(0);
    EXPECT_GT(go(300), 280u);
    EXPECT_EQ(t->turbo.reason, EXIT_LIMIT);
    EXPECT_EQ(r.read(DATA_PA + 8, 8), 1u);
    EXPECT_EQ(waits(), 0u);

    // The same loop that only loads, compares and branches back waits.
    frame_drop_xlate(&frame);
    word(1, NOP);
    t->PC.value = pc_of(0);
    EXPECT_EQ(go(300), 300u);
    EXPECT_EQ(t->turbo.reason, EXIT_WAIT_ON_MEMORY);
    EXPECT_EQ(waits(), 1u);
}

TEST_F(PollLoopRun, AStopCountWithinThePassRunsTheLoopOut)
{
    word(0, ld(9, 8, 0));
    word(1, cmpi(0, 1, 9, 0));
    word(2, bc(BO_FALSE, EQ(0), -8));
    StopAfterThreadInstructions(t, 101);
    // The loop runs out unchanged up to the instruction that ends the stop count, which is left to
    // the interpreter: 100 counted (33 rounds and one instruction), the PC on the loop's second
    // instruction, nothing idled.
    EXPECT_EQ(go(101), 100u);
    EXPECT_EQ(t->turbo.reason, EXIT_WAIT_ON_MEMORY);
    EXPECT_EQ(t->PC.value, pc_of(1));
    EXPECT_EQ(t->Instruction_Number, 100u);
    EXPECT_EQ(ticks, 100 * r.tpc());
    EXPECT_EQ(stopped, 0u);
}

// A bc over isync goes the same way every round of the wait, as the compare before it gives it:
// a step runs the rounds out over the words they run, and stops where the interpreter stops.
TEST_F(PollLoopRun, AStopCountRunsOutTheWordsTheRoundsRun)
{
    const struct {
        const char *name;
        uint32_t skip; // the bc over isync
        uint64_t stop; // where 100 instructions of rounds end
    } cases[] = {
        // taken on the first compare's GT, though the round ends with cr0 LT: five words a round
        {"taken", bc(BO_TRUE, 1, 8), pc_of(0)},
        // not taken (the loaded 1 is not 0): six words a round, 100 = 16 x 6 + 4
        {"not taken", bc(BO_TRUE, EQ(0), 8), pc_of(4)},
    };
    for (const auto &c : cases) {
        frame_drop_xlate(&frame);
        word(0, ld(9, 8, 0));
        word(1, cmpi(0, 1, 9, 0));
        word(2, c.skip);
        word(3, ISYNC);
        word(4, cmpi(0, 1, 9, 5));
        word(5, bc(BO_TRUE, 0, -20)); // while LT
        t->PC.value = pc_of(0);
        StopAfterThreadInstructions(t, 101);
        EXPECT_EQ(go(101), 100u) << c.name;
        EXPECT_EQ(t->turbo.reason, EXIT_WAIT_ON_MEMORY) << c.name;
        EXPECT_EQ(t->PC.value, c.stop) << c.name;
    }
}
