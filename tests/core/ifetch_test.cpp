// Instruction fetch: thread selection, the fetch of one block, EAT credits and entries, the fetch
// buffer's reserve, the instruction-cache miss queue, icbi and the fatal errors of the EAT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bpred.h"
#include "core/core_model.h"
#include "core/ifetch.h"
#include "kernel/counter.h"
#include "kernel/tsim.h"
#include "mmu/physical_access.h"
#include "processor/records/axd.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "core_machine.h"

namespace
{

// Base of the fetch fixtures. They call the selection and EAT functions directly on one fetch
// unit, so a test sees the effect of a single call without running the whole pipeline.
class FetchTest : public ::testing::Test
{
  protected:
    FetchTest(int threads, CoreMachine::Keys keys) : m(threads, keys) {}
    void SetUp() override
    {
        // The core is fetched after fix(), and everything else in the set-up is reached through
        // it. The stall codes are cleared last, since selection passes over a stalled thread.
        m.fix();
        core = m.core();
        ASSERT_NE(core, nullptr);
        ifu = &core->ifu[0];
        T = core->config->ticks_per_cycle;
        for (uint32_t t = 0; t < core->config->threads; t++)
            core->threads[t].stall_reason = 0;
    }
    // Returns a reference to the machine's live clock, so each call sees the current tick.
    uint64_t &now() { return m.machine->tsim->now; }
    CThreadState *thread(int n) { return &core->threads[n]; }

    CoreMachine m;
    CCoreState *core = nullptr;
    IFU *ifu = nullptr;
    uint64_t T = 1;
};

class TwoThreadFetch : public FetchTest
{
  protected:
    TwoThreadFetch() : FetchTest(2, {{"core/ifetch_round_robin", "off"}}) {}
};

TEST_F(TwoThreadFetch, FixedPatternGivesThreadZeroItsCycles)
{
    std::vector<int> cycles;
    for (int cycle = 1; cycle <= 16; cycle++) {
        // The clock is not moved between these calls, so the place in the 16-step pattern advances
        // with each selection and not with time.
        CThreadState *chosen = IFU_fetch_select_SMT2(ifu, now());
        ASSERT_NE(chosen, nullptr);
        if (chosen == thread(0)) cycles.push_back(cycle);
    }
    EXPECT_EQ(cycles, (std::vector<int>{1, 3, 4, 5, 7, 8, 10, 14}));
    // A stalled thread's turn goes to the other one.
    thread(0)->stall_reason = STALL_ICACHE_MISS;
    // The pattern is a preference and not a reservation: with one thread stalled the other is
    // chosen, and the result is null when both are stalled.
    EXPECT_EQ(IFU_fetch_select_SMT2(ifu, now()), thread(1));
    thread(1)->stall_reason = STALL_ICACHE_MISS;
    EXPECT_EQ(IFU_fetch_select_SMT2(ifu, now()), nullptr);
}

class RoundRobinFetch : public FetchTest
{
  protected:
    explicit RoundRobinFetch(const char *stealable)
        : FetchTest(2, {{"core/ifetch_round_robin", "on"}, {"core/ifetch_bubble_stealable", stealable}})
    {
    }
    // Makes one selection per cycle and records the chosen thread's number, with -1 for a cycle in
    // which no thread was chosen.
    std::vector<int> run(int cycles)
    {
        std::vector<int> chosen;
        for (int k = 0; k < cycles; k++) {
            CThreadState *t = IFU_fetch_select_RR(ifu, now());
            chosen.push_back(t ? (int)t->number : -1);
        }
        return chosen;
    }
};

class RoundRobinNotStealable : public RoundRobinFetch
{
  protected:
    RoundRobinNotStealable() : RoundRobinFetch("off") {}
};

class RoundRobinStealable : public RoundRobinFetch
{
  protected:
    RoundRobinStealable() : RoundRobinFetch("on") {}
};

TEST_F(RoundRobinNotStealable, StalledThreadsSlotsAreLost)
{
    // Thread 1 gets the first turn. Four selections bring the turn back to it, so the run below
    // starts with its lost slot: -1, 0, -1, 0.
    EXPECT_EQ(run(4), (std::vector<int>{1, 0, 1, 0}));
    thread(1)->stall_reason = STALL_ICACHE_MISS;
    EXPECT_EQ(run(4), (std::vector<int>{-1, 0, -1, 0}));
}

TEST_F(RoundRobinStealable, OtherThreadTakesTheStalledThreadsSlots)
{
    thread(1)->stall_reason = STALL_ICACHE_MISS;
    // The slots that were lost in the test above now go to thread 0, so it is chosen in all four
    // cycles.
    EXPECT_EQ(run(4), (std::vector<int>{0, 0, 0, 0}));
    // Every thread stalled: the stage is told to sleep on "ifu-not-all-stalled".
    thread(0)->stall_reason = STALL_ICACHE_MISS;
    EXPECT_EQ(run(1), (std::vector<int>{-1}));
    EXPECT_EQ(counter_get(ifu->not_all_stalled), 1);
}

class OneThreadFetch : public FetchTest
{
  protected:
    explicit OneThreadFetch(CoreMachine::Keys keys = {}) : FetchTest(1, keys) {}
    // The base set-up has to run first, because thread() reads the core pointer that it fills in.
    void SetUp() override
    {
        FetchTest::SetUp();
        t0 = thread(0);
    }
    // Stores each word most significant byte first, so 0x38600001 goes to memory as 38 60 00 01.
    // Each write gets its own access record and a temporary IOP of the thread, which the memory
    // routine takes as arguments.
    void write_words(uint64_t pa, const std::vector<uint32_t> &words)
    {
        for (size_t k = 0; k < words.size(); k++) {
            uint8_t bytes[4] = {(uint8_t)(words[k] >> 24), (uint8_t)(words[k] >> 16), (uint8_t)(words[k] >> 8),
                                (uint8_t)words[k]};
            AXD axd = INITIAL_AXD;
            axd.ea = axd.pa = pa + 4 * k;
            axd.size = 4;
            IOPDesc local;
            INITIAL_IOP(&local, t0->thread);
            axd.iop = &local;
            PA_Write_Memory_BigEndian_Buffer(&local, bytes, &axd, 0);
        }
    }
    CThreadState *t0 = nullptr;
};

TEST_F(OneThreadFetch, FetchReadsTheRestOfTheAlignedBlock)
{
    struct Case {
        uint64_t pc;
        int16_t count;
    };
    write_words(0x2000, {0x38600001, 0x38600002, 0x38600003, 0x38600004, 0x38600005, 0x38600006, 0x38600007,
                         0x38600008});
    // A fetch stops at the end of its 32-byte block. From 0x2000 it reads 8 words, from 0x2014 it
    // reads (0x20 - 0x14) / 4 = 3, and from 0x201C just 1.
    for (const Case &k : {Case{0x2000, 8}, Case{0x2014, 3}, Case{0x201C, 1}}) {
        SCOPED_TRACE(k.pc);
        t0->thread->PC.value = k.pc;
        ifu->fetched_count = 0;
        ASSERT_EQ(IFU_fetch_once(ifu, t0), 1);
        EXPECT_EQ(ifu->fetched_count, k.count);
        // Each stored word carries its position, so the first word shows where the fetch began:
        // for 0x2014 the index is 5 and the word is 0x38600006.
        EXPECT_EQ(ifu->fetch_words[0], 0x38600001u + (uint32_t)((k.pc - 0x2000) / 4));
        EXPECT_EQ(counter_get(ifu->ifetch_stop), 1); // the block now waits for the scan
        // Prepares the next case: if the fetch left eat_enabled at 0, its reservation is dropped,
        // and the flag is then set again.
        if (t0->eat_enabled == 0 && t0->eat) t0->eat->reserved = 0;
        t0->eat_enabled = 1;
    }
}

TEST_F(OneThreadFetch, AddressOutsideMemoryReadsZeroWords)
{
    // Every word of the access is zero, not only the first: no stale word of an earlier fetch
    // reaches the scan.
    for (uint32_t &w : ifu->fetch_words)
        w = 0x48000001; // a stale "bl"
    AXD axd = INITIAL_AXD;
    axd.ea = axd.pa = 0x7FF0000000000000ull;
    axd.size = 32;
    // The load reports success, not a miss, so a thread fetching from such an address gets zero
    // words and does not wait for a block to arrive.
    ASSERT_EQ(IFU_icache_load(t0, &axd, ifu->fetch_words), 1);
    for (uint32_t w : ifu->fetch_words)
        EXPECT_EQ(w, 0u);
}

TEST_F(OneThreadFetch, EatCreditsAreReservedAndReturned)
{
    // Follows a credit through its life. IFU_reserve takes it, and then either IFU_unreserved
    // gives it back or EAT_fill turns it into a used entry. EAT_last_marked closes that entry and
    // moves the tail, and EAT_last_committed retires it and moves the head.
    EAT *eat = t0->eat;
    ASSERT_NE(eat, nullptr);
    ASSERT_EQ(eat->size, 14);
    t0->eat_enabled = 1;
    EXPECT_EQ(IFU_check(t0), 1);
    EXPECT_EQ(IFU_reserve(t0), 1);
    EXPECT_EQ(eat->reserved, 1);
    IFU_unreserved(t0);
    EXPECT_EQ(eat->reserved, 0);
    // Open, close and retire one group.
    ASSERT_EQ(IFU_reserve(t0), 1);
    EAT_fill(t0, 0x3000);
    EXPECT_EQ(eat->used, 1);
    EXPECT_EQ(eat->reserved, 0);
    EAT_last_marked(t0, 0x301C);
    EXPECT_EQ(eat->tail, 1);
    // The address must equal the one given to EAT_last_marked; a different one is fatal, as
    // FetchFatal checks.
    EAT_last_committed(t0, 0x301C);
    EXPECT_EQ(eat->used, 0);
    EXPECT_EQ(eat->head, 1);
}

TEST_F(OneThreadFetch, LastCreditStallsTheThreadWithEatFull)
{
    EAT *eat = t0->eat;
    t0->eat_enabled = 1;
    // Thirteen of the 14 credits can be taken without any effect on the thread.
    for (int k = 0; k < 13; k++)
        ASSERT_EQ(IFU_reserve(t0), 1);
    EXPECT_EQ(t0->stall_reason, 0);
    // The call that takes the 14th credit still succeeds, but it stalls the thread at once, so
    // fetch stops before a reservation has to fail.
    ASSERT_EQ(IFU_reserve(t0), 1); // the last credit
    EXPECT_EQ(t0->stall_reason, STALL_EAT_FULL);
    // Cleared by hand so that the next call meets an empty pool on an unstalled thread. It must
    // refuse, set the stall code again and leave the count at 14.
    t0->stall_reason = 0;
    EXPECT_EQ(IFU_reserve(t0), 0);
    EXPECT_EQ(t0->stall_reason, STALL_EAT_FULL);
    EXPECT_EQ(eat->reserved, 14);
}

TEST_F(OneThreadFetch, FullBufferPutsTheStageToSleepUntilDecodeFreesAnEntry)
{
    IFB *ifb = t0->ifb;
    // Sets up a full buffer by hand. The entry count, the flag and the not_full counter have to
    // agree, because IFB_pop undoes all of this state when it frees an entry.
    ifb->used = ifb->capacity;
    ifb->full = 1;
    counter_up(ifb->not_full);
    EXPECT_EQ(IFU_fetch_select_ST(ifu, now()), nullptr);
    EXPECT_EQ(counter_get(ifu->not_all_stalled), 1);
    // Freeing one entry also lowers the counter the fetch stage sleeps on, so the next selection
    // finds the thread again.
    IFB_pop(t0, ifb);
    EXPECT_EQ(ifb->full, 0);
    EXPECT_EQ(counter_get(ifu->not_all_stalled), 0);
    EXPECT_EQ(IFU_fetch_select_ST(ifu, now()), t0);
}

class NoEatFetch : public OneThreadFetch
{
  protected:
    NoEatFetch() : OneThreadFetch({{"core/eat_size", "0"}}) {}
};

TEST_F(NoEatFetch, FetchNeverReservesACredit)
{
    EXPECT_EQ(t0->eat_enabled, 0);
    // Forty calls are far more than the 14 credits of the default table, so a credit taken by
    // mistake would show up as a refusal or a stall.
    for (int k = 0; k < 40; k++)
        EXPECT_EQ(IFU_reserve(t0), 1);
    EXPECT_EQ(t0->eat->reserved, 0);
    IFU_unreserved(t0); // no credit to give back, and no fatal error
    EXPECT_EQ(t0->stall_reason, 0);
}

TEST_F(OneThreadFetch, FlushMidGroupClosesTheGroupThereAndReplaysTheHistory)
{
    // Checks that after a flush the entry table and the branch history describe just the
    // instructions that survive.
    BPred *bp = t0->bpred;
    EAT *eat = t0->eat;
    t0->eat_enabled = 1;
    // Group 0 opens at 0x4000 with a known history; a second group is open behind it.
    GHV_restore(t0, 0, 0);
    ASSERT_EQ(IFU_reserve(t0), 1);
    EAT_fill(t0, 0x4000);
    // Two taken branches go into the history after the group opened. The rebuild must discard
    // them, because it starts again from the history saved in the group's entry.
    GHV_update(t0, 1);
    GHV_update(t0, 1);
    EAT_last_marked(t0, 0x4044);
    ASSERT_EQ(IFU_reserve(t0), 1);
    EAT_fill(t0, 0x4100);
    ASSERT_EQ(eat->used, 2);
    // The youngest survivor is at 0x4024, in the middle of group 0, and fetch restarts at a taken
    // target.
    t0->flush_tag = -1;
    t0->last_flush_kind = 1; // BR
    t0->eat_enabled = 1;
    EAT_rebuild_after_flush(t0, 0x5000, nullptr, 0x4024, 10, 0);
    // History from the entry (0), one not-taken step for the block 0x4000 (0x4024 is one block
    // later), then one taken step for the redirect.
    EXPECT_EQ(bp->history, 1u);
    EXPECT_TRUE(eat->entries[0].closed);
    // The group was closed at 0x4044 and is cut back to the youngest survivor, since that is now
    // the last address that can commit from it.
    EXPECT_EQ(eat->entries[0].last_pc, 0x4024u);
    // The second group is wholly younger than the survivor, so its entry is freed and the tail
    // returns to index 1 for the next group.
    EXPECT_EQ(eat->used, 1);
    EXPECT_FALSE(eat->entries[1].valid);
    EXPECT_EQ(eat->tail, 1);
}

TEST_F(OneThreadFetch, UncachedMissesOfTwoThreadsOnOneBlockQueueOnceAndWakeTogether)
{
    // One thread here; two stalled threads are modelled by the same thread asking twice: the
    // second ask of the head's block queues nothing.
    AXD axd = INITIAL_AXD;
    axd.ea = axd.pa = 0x2000;
    axd.size = 32;
    axd.wimg = AXD_WIMG_I;
    // The stall code and address mark the thread as waiting for this block, which is how the
    // returning miss finds the threads to wake.
    t0->stall_addr = 0x2000;
    t0->stall_reason = STALL_ICACHE_MISS;
    IFU_icache_miss(t0, ifu, &axd);
    IFU_icache_miss(t0, ifu, &axd);
    ASSERT_NE(ifu->icache->head, nullptr);
    EXPECT_EQ(ifu->icache->head->next, nullptr);
    // Serving the head stands for the block's arrival: it leaves the queue, the waiting thread is
    // released, and uc_pa records which block the thread's uncached copy holds.
    EXPECT_EQ(IFU_icache_serve_head(ifu->icache), 1);
    EXPECT_EQ(ifu->icache->head, nullptr);
    EXPECT_EQ(t0->stall_reason, 0);
    EXPECT_EQ(t0->ifb->uc_pa, 0x2000u);
    // The block now reads from the uncached copy; an icbi drops it.
    uint32_t words[8];
    EXPECT_EQ(IFU_icache_load(t0, &axd, words), 1);
    IPipe_icache_icbi(t0->thread, 0);
    EXPECT_EQ(t0->ifb->uc_pa, ~0ull);
    // With the copy dropped, the same load misses again, so the thread would have to ask for the
    // block anew and could not run stale instructions.
    EXPECT_EQ(IFU_icache_load(t0, &axd, words), 0);
}

class TwoThreadMiss : public FetchTest
{
  protected:
    TwoThreadMiss() : FetchTest(2, {}) {}
};

TEST_F(TwoThreadMiss, SecondThreadOnTheHeadBlockIsWokenByTheSameReturn)
{
    AXD axd = INITIAL_AXD;
    axd.ea = axd.pa = 0x3000;
    axd.size = 32;
    axd.wimg = AXD_WIMG_I;
    // Both threads are stalled on the block before it returns. The second request finds the block
    // already at the head of the queue and adds nothing, so one return has to wake both.
    for (int n = 0; n < 2; n++) {
        thread(n)->stall_addr = 0x3000;
        thread(n)->stall_reason = STALL_ICACHE_MISS;
        IFU_icache_miss(thread(n), ifu, &axd);
    }
    ASSERT_NE(ifu->icache->head, nullptr);
    EXPECT_EQ(ifu->icache->head->next, nullptr);
    EXPECT_EQ(IFU_icache_serve_head(ifu->icache), 1);
    EXPECT_EQ(thread(0)->stall_reason, 0);
    EXPECT_EQ(thread(1)->stall_reason, 0);
    // An icbi by either thread drops every thread's uncached block.
    thread(1)->ifb->uc_pa = 0x3000;
    // Thread 1's block was set by hand just above, so this check does not depend on which buffers
    // the miss return filled.
    IPipe_icache_icbi(thread(0)->thread, 0);
    EXPECT_EQ(thread(0)->ifb->uc_pa, ~0ull);
    EXPECT_EQ(thread(1)->ifb->uc_pa, ~0ull);
}

TEST(FetchBuffer, DeepFetchPipelineReservesEntries)
{
    CoreMachine m(1, {{"core/ifetch_stages", "5"}, {"core/ifetch_width", "32"}, {"core/ifb_width", "16"},
                      {"core/ifb_entries", "8"}});
    m.fix();
    // Each 32-byte fetch fills two 16-byte entries. With five fetch stages 6 of the 8 entries are
    // held in reserve, which leaves a usable capacity of 8 - 6 = 2.
    EXPECT_EQ(IFB_reserve_entries(m.config()), 6u);
    EXPECT_EQ(m.core()->threads[0].ifb->capacity, 2);
}

TEST(FetchFatal, Messages)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            CoreMachine m(1, {{"core/ifetch_stages", "5"}, {"core/ifb_entries", "6"}});
            m.fix();
        },
        "IFB \\(6\\) too few for 5 IFU stages");
    // The group is closed at 0x101C but committed at 0x1018. The steps before the commit are in
    // their proper order, so the mismatch alone causes the failure.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            CoreMachine m(1);
            m.fix();
            CThreadState *c = &m.core()->threads[0];
            c->eat_enabled = 1;
            IFU_reserve(c);
            EAT_fill(c, 0x1000);
            EAT_last_marked(c, 0x101C);
            EAT_last_committed(c, 0x1018);
        },
        "EAT_last_commit: unmatched pc: last_pc=0x000000000000101C != 0x0000000000001018");
    // Opens a group without a call to IFU_reserve first, so there is no credit for EAT_fill to
    // turn into an entry.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            CoreMachine m(1);
            m.fix();
            EAT_fill(&m.core()->threads[0], 0x1000);
        },
        "EAT_start: no slot reserved");
    // eat_enabled has to be set here: with it at 0 the same call returns quietly, as NoEatFetch
    // shows.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            CoreMachine m(1);
            m.fix();
            CThreadState *c = &m.core()->threads[0];
            c->eat_enabled = 1;
            IFU_unreserved(c);
        },
        "EAT reserve: no slot reserved");
}

} // namespace
