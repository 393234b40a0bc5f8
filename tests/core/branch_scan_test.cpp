// The branch scan over fetched blocks: where a block ends and where fetch goes next, the bubbles of
// a redirect with and without a BTAC prediction, a BTAC false hit, prediction bandwidth, the BIQ
// limit, bc+8 fusion, and blocks that span two or more fetch-buffer entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/bpred.h"
#include "core/branch_scan.h"
#include "core/core_model.h"
#include "core/core_stats.h"
#include "core/ifetch.h"
#include "decode/instr_info.h"
#include "decode/instr_tables.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "mmu/physical_access.h"
#include "processor/records/axd.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "core_machine.h"
#include "support/sink_capture.h"

namespace
{

constexpr uint32_t LI = 0x38600001;      // addi r3,0,1
constexpr uint32_t BC_NT = 0x40800008;   // bc 4,0,+8: predicted not taken by the initial counters
constexpr uint32_t B_0x100 = 0x48000100; // b +0x100

// A one-thread core whose fetch unit is driven by hand: fetch one block, then scan it.
class Scan
{
  public:
    explicit Scan(CoreMachine::Keys keys = {}) : m(1, keys)
    {
        m.fix();
        core = m.core();
        ifu = &core->ifu[0];
        t = &core->threads[0];
        t->stall_reason = 0;
        T = core->config->ticks_per_cycle;
    }
    uint64_t &now() { return m.machine->tsim->now; }
    void write(uint64_t pa, const std::vector<uint32_t> &words)
    {
        for (size_t k = 0; k < words.size(); k++) {
            uint8_t bytes[4] = {(uint8_t)(words[k] >> 24), (uint8_t)(words[k] >> 16),
                                (uint8_t)(words[k] >> 8), (uint8_t)words[k]};
            IOPDesc local;
            INITIAL_IOP(&local, t->thread);
            AXD axd = INITIAL_AXD;
            axd.ea = axd.pa = pa + 4 * k;
            axd.size = 4;
            axd.iop = &local;
            PA_Write_Memory_BigEndian_Buffer(&local, bytes, &axd, 0);
        }
    }
    // Fetches at pc once the thread's bubbles are over and scans the block; the fetch buffer is
    // emptied first so that every block starts at the buffer's tail.
    bool fetch_and_scan(uint64_t pc, bool keep_ifb = false)
    {
        if (now() < t->last_fetch_tick) now() = t->last_fetch_tick;
        if (!keep_ifb) IFB_flush(t, t->ifb);
        t->thread->PC.value = pc;
        ifu->fetched_count = 0;
        if (!IFU_fetch_once(ifu, t)) return false;
        return IPipe_brscan_block(ifu) == BRSCAN_DONE;
    }
    void service_updaters()
    {
        IFUUpdater_service(t->bpred->lrs_updater, now());
        IFUUpdater_service(t->bpred->table_updater, now());
    }
    uint64_t counter(int index) { return t->cur_stats->counter[index]; }
    IFBEntry *entry(uint32_t n) { return &t->ifb->entries[n & t->ifb->mask]; }

    CoreMachine m;
    CCoreState *core = nullptr;
    IFU *ifu = nullptr;
    CThreadState *t = nullptr;
    uint64_t T = 1;
};

TEST(BranchScan, SequentialBlockFillsTwoEntriesAndFetchGoesOn)
{
    Scan s;
    s.write(0x1000, {LI, LI, LI, LI, LI, LI, LI, LI});
    uint64_t seq = s.t->fetch_group_id;
    ASSERT_TRUE(s.fetch_and_scan(0x1000));
    EXPECT_EQ(s.t->thread->PC.value, 0x1020u);
    EXPECT_EQ(s.t->ifb->used, 2);
    IFBEntry *f = s.entry(0), *g = s.entry(1);
    EXPECT_EQ(f->pc, 0x1000u);
    EXPECT_EQ(f->max, 4);
    EXPECT_EQ(f->block_end, 0);
    EXPECT_EQ(g->pc, 0x1010u);
    EXPECT_EQ(g->idx, 0);
    EXPECT_EQ(g->max, 4);
    EXPECT_EQ(g->block_end, 1);
    EXPECT_EQ(g->end_kind, 0);
    EXPECT_EQ(g->insts[3].pc, 0x101Cu);
    EXPECT_EQ(g->insts[3].fetch_seq, seq + 7);
    EXPECT_EQ(f->ready, s.now() + s.core->config->fetch_redirect);
    EXPECT_EQ(s.t->prev_group_key, 0x1000u);
    EXPECT_EQ(s.ifu->fetched_count, 0);
}

TEST(BranchScan, BlockFromTheMiddleStartsAtItsSlot)
{
    Scan s;
    s.write(0x1000, {LI, LI, LI, LI, LI, LI, LI, LI});
    ASSERT_TRUE(s.fetch_and_scan(0x1018)); // two instructions
    IFBEntry *f = s.entry(0);
    EXPECT_EQ(f->pc, 0x1010u);
    EXPECT_EQ(f->idx, 2);
    EXPECT_EQ(f->max, 4);
    EXPECT_EQ(f->insts[2].pc, 0x1018u);
    EXPECT_EQ(s.t->ifb->used, 1);
}

TEST(BranchScan, SecondEntryAtTheRingsStartGetsTheOverflowCopied)
{
    Scan s;
    s.write(0x1000, {LI, LI, LI, LI, LI, LI, 0x38600077, LI});
    IFB *ifb = s.t->ifb;
    IFB_flush(s.t, ifb);
    ifb->head = ifb->tail = ifb->mask; // the block starts in the ring's last entry
    ASSERT_TRUE(s.fetch_and_scan(0x1000, true));
    IFBEntry *g = s.entry(0);
    EXPECT_EQ(ifb->tail, 1);
    EXPECT_EQ(g->max, 4);
    EXPECT_EQ(g->pc, 0x1010u);
    EXPECT_EQ(g->insts[2].pc, 0x1018u);
    EXPECT_EQ(g->words[2], 0x38600077u);
}

// Entries narrower than a fetch block: the block takes as many entries as it spans, each with its
// own instructions, also where the ring wraps (the block starts in its last entry); entries wider
// than a block: the block starts at its address's slot of the entry.
TEST(BranchScan, BlockTakesEveryEntryItSpansWhateverTheEntryWidth)
{
    for (uint32_t first : {0u, 1u, 0xFFFFu}) {
        SCOPED_TRACE(first);
        Scan s(CoreMachine::Keys{{"core/ifb_width", "8"}});
        s.write(0x1000, {LI, LI, LI, LI, LI, LI, 0x38600077, LI});
        IFB *ifb = s.t->ifb;
        IFB_flush(s.t, ifb);
        ifb->head = ifb->tail = (uint16_t)(first & ifb->mask);
        ASSERT_TRUE(s.fetch_and_scan(0x1000, true));
        EXPECT_EQ(ifb->used, 4);
        for (uint32_t k = 0; k < 4; k++) {
            IFBEntry *e = s.entry(first + k);
            EXPECT_EQ(e->pc, 0x1000u + 8 * k);
            EXPECT_EQ(e->idx, 0);
            EXPECT_EQ(e->max, 2);
            EXPECT_EQ(e->block_end, k == 3 ? 1 : 0);
            EXPECT_EQ(e->insts[1].pc, 0x1004u + 8 * k);
        }
        EXPECT_EQ(s.entry(first + 3)->words[0], 0x38600077u);
    }
    Scan wide(CoreMachine::Keys{{"core/ifb_width", "64"}});
    wide.write(0x1000, {LI, LI, LI, LI, LI, LI, LI, LI, LI, LI, LI, LI, LI, LI, LI, LI});
    ASSERT_TRUE(wide.fetch_and_scan(0x1028));
    IFBEntry *f = wide.entry(0);
    EXPECT_EQ(wide.t->ifb->used, 1);
    EXPECT_EQ(f->pc, 0x1000u);
    EXPECT_EQ(f->idx, 10);
    EXPECT_EQ(f->max, 16);
    EXPECT_EQ(f->insts[10].pc, 0x1028u);
}

// A buffer of more than 255 entries holds them all: 140 blocks of two entries each stay in order.
TEST(BranchScan, ABufferOfHundredsOfEntriesKeepsThemAll)
{
    Scan s(CoreMachine::Keys{{"core/ifb_entries", "300"}});
    s.write(0x1000, {LI, LI, LI, LI, LI, LI, LI, LI});
    IFB_flush(s.t, s.t->ifb);
    for (int k = 0; k < 140; k++)
        ASSERT_TRUE(s.fetch_and_scan(0x1000, true)) << k;
    EXPECT_EQ(s.t->ifb->used, 280);
    EXPECT_EQ(s.t->ifb->full, 0);
    EXPECT_EQ(s.t->ifb->tail, 280);
    EXPECT_EQ(s.entry(279)->pc, 0x1010u);
    EXPECT_EQ(s.entry(278)->pc, 0x1000u);
}

TEST(BranchScan, TakenBranchEndsTheBlockAndCostsBubblesUntilTheBtacKnowsIt)
{
    Scan s;
    // P falls through into B, whose taken branch in slot 2 (at 0x1008) goes to 0x1108.
    s.write(0x0FE0, {LI, LI, LI, LI, LI, LI, LI, LI});
    s.write(0x1000, {LI, LI, B_0x100, LI, LI, LI, LI, LI});
    ASSERT_TRUE(s.fetch_and_scan(0x0FE0));
    uint64_t at = s.now();
    ASSERT_TRUE(s.fetch_and_scan(0x1000));
    IFBEntry *f = s.entry(0);
    EXPECT_EQ(f->max, 3); // the rest of the block is not recorded
    EXPECT_EQ(f->end_kind, 3);
    EXPECT_EQ(f->block_end, 1);
    EXPECT_EQ(s.t->ifb->used, 1);
    EXPECT_EQ(s.t->thread->PC.value, 0x1108u);
    EXPECT_EQ(s.t->last_fetch_tick, at + 2 * s.T); // "taken_branch_bubbles"
    EXPECT_EQ(s.t->bubble_fetch_addr, 0x1020u);
    EXPECT_EQ(s.counter(CST_PRED_TAKEN), 1u);

    // The BTAC learnt the branch under the previous block: the next time the redirect is free,
    // and the predicted block leaves an empty entry behind it.
    s.now() += s.core->config->bpred.btac_bp2write_delay + s.T;
    s.service_updaters();
    s.now() += 4 * s.T;
    ASSERT_TRUE(s.fetch_and_scan(0x0FE0));
    s.now() += 4 * s.T; // past the delayed first hit
    at = s.now();
    ASSERT_TRUE(s.fetch_and_scan(0x1000));
    EXPECT_EQ(s.t->thread->PC.value, 0x1108u);
    EXPECT_LE(s.t->last_fetch_tick, at); // "btac_hit_bubbles" 0
    EXPECT_EQ(s.counter(CST_BTAC_TARGET_RIGHT + 2), 1u);
    EXPECT_EQ(s.t->ifb->used, 2); // the hole
    EXPECT_EQ(s.entry(1)->max, 0);
}

TEST(BranchScan, BtacFalseHitCostsMissBubblesAndWeakensTheEntry)
{
    Scan s;
    s.write(0x0FE0, {LI, LI, LI, LI, LI, LI, LI, LI});
    s.write(0x1000, {LI, LI, B_0x100, LI, LI, LI, LI, LI});
    ASSERT_TRUE(s.fetch_and_scan(0x0FE0));
    ASSERT_TRUE(s.fetch_and_scan(0x1000));
    s.now() += 4 * s.T;
    s.service_updaters();
    // The branch is gone: the block falls through although the BTAC predicts it taken.
    s.write(0x1000, {LI, LI, LI, LI, LI, LI, LI, LI});
    ASSERT_TRUE(s.fetch_and_scan(0x0FE0));
    s.now() += 4 * s.T;
    uint64_t at = s.now();
    ASSERT_TRUE(s.fetch_and_scan(0x1000));
    EXPECT_EQ(s.t->thread->PC.value, 0x1020u);
    EXPECT_EQ(s.counter(CST_BTAC_FALSE_HIT + 2), 1u);
    EXPECT_EQ(s.t->last_fetch_tick, at + s.core->config->bpred.btac_miss_bubbles);
    EXPECT_EQ(s.t->bubble_fetch_addr, 0x1108u);
    s.now() += 4 * s.T;
    uint64_t weakened = s.counter(CST_BPRED_AREA1 + CST_BTAC_WEAKENS);
    s.service_updaters();
    EXPECT_EQ(s.counter(CST_BPRED_AREA1 + CST_BTAC_WEAKENS), weakened + 1);
}

TEST(BranchScan, CoverageHitOnAFallThroughBlockCostsNothing)
{
    // The coverage model names no target: a hit on a block without a taken branch counts as a
    // correct fall-through prediction, without bubbles.
    Scan s(CoreMachine::Keys{{"core/btac_coverage", "0.9"}});
    s.write(0x1000, {LI, LI, LI, LI, LI, LI, LI, LI});
    ASSERT_TRUE(s.fetch_and_scan(0x1000));
    EXPECT_EQ(s.t->thread->PC.value, 0x1020u);
    EXPECT_EQ(s.counter(CST_BTAC_FALLTHRU_RIGHT + 2), 1u);
    EXPECT_EQ(s.counter(CST_BTAC_FALSE_HIT + 2), 0u);
    EXPECT_EQ(s.t->last_fetch_tick, 0u);
}

TEST(BranchScan, BranchesBeyondThePredictionBandwidthWaitACycle)
{
    struct Case {
        const char *per_cycle;
        uint64_t waits;
    };
    for (const Case &k : {Case{"8", 0}, Case{"4", 1}, Case{"3", 2}}) {
        SCOPED_TRACE(k.per_cycle);
        Scan s(CoreMachine::Keys{{"core/br_preds_per_cycle", k.per_cycle}});
        s.write(0x1000, {BC_NT, BC_NT, BC_NT, BC_NT, BC_NT, BC_NT, BC_NT, BC_NT});
        ASSERT_TRUE(s.fetch_and_scan(0x1000));
        EXPECT_EQ(s.t->thread->PC.value, 0x1020u);
        EXPECT_EQ(s.counter(CST_SCAN_WAIT_TICKS), k.waits * s.T);
        EXPECT_EQ(s.entry(0)->ready, s.now() + s.core->config->fetch_redirect + k.waits * s.T);
        EXPECT_EQ(s.t->biq->used, 8);
    }
}

TEST(BranchScan, BranchThatFindsTheBiqFullEndsTheBlockBeforeIt)
{
    Scan s(CoreMachine::Keys{{"core/max_unresolved_brs", "2"}});
    s.write(0x1000, {LI, BC_NT, BC_NT, BC_NT, LI, LI, LI, LI});
    ASSERT_TRUE(s.fetch_and_scan(0x1000));
    EXPECT_EQ(s.t->biq->used, 2);
    EXPECT_EQ(s.t->thread->PC.value, 0x100Cu); // fetch restarts at the third branch
    EXPECT_EQ(s.entry(0)->max, 3);
}

TEST(BranchScan, BcPlus8FusesWithAFusableSuccessor)
{
    Scan s(CoreMachine::Keys{{"core/bc_plus_8_fusion", "on"}});
    InstrInfo *li = Processor_Decode_Instruction(s.t->thread->processor, LI);
    ASSERT_NE(li, nullptr);
    uint32_t saved = li->attributes;
    li->attributes |= II_ATTR_FUSABLE;
    s.write(0x1000, {BC_NT, LI, LI, LI, LI, LI, LI, LI});
    ASSERT_TRUE(s.fetch_and_scan(0x1000));
    li->attributes = saved;
    BIQEntry *e = s.t->biq->active_head;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->fused, 1);
    EXPECT_EQ(e->pred_taken, 0);
    EXPECT_EQ(e->target, 0x1004u);
    EXPECT_EQ(s.entry(0)->max, 4); // both instructions are recorded
    EXPECT_EQ(s.entry(1)->max, 4);
}

TEST(BranchScan, DumpsOfTheFetchBufferAndTheMissQueue)
{
    Scan s;
    s.write(0x1000, {LI, LI, LI, LI, LI, LI, LI, LI});
    ASSERT_TRUE(s.fetch_and_scan(0x1018));
    uint64_t seq = s.entry(0)->insts[2].fetch_seq;
    {
        SinkCapture out;
        IFB_dump(0, s.t->ifb);
        char expected[256];
        snprintf(
            expected, sizeof expected,
            "IFB-0 (used=1 uc_pa=0xFFFFFFFFFFFFFFFF)\n  0: idx=2, max=4, pc=0x0000000000001010, ready=%ldt\n"
            "     iseq=%ld, addi\n     iseq=%ld, addi\n",
            (long)s.entry(0)->ready, (long)seq, (long)seq + 1);
        EXPECT_EQ(out.text(), expected);
    }
    IFB_flush(s.t, s.t->ifb);
    {
        SinkCapture out;
        IFB_dump(0, s.t->ifb); // empty: nothing
        EXPECT_EQ(out.text(), "");
    }
    AXD axd = INITIAL_AXD;
    axd.ea = 0x2000;
    axd.pa = 0x12000;
    axd.size = 32;
    axd.wimg = AXD_WIMG_I;
    IFU_icache_miss(s.t, s.ifu, &axd);
    SinkCapture out;
    IFU_icache_dump(0, s.ifu->icache);
    std::string text = out.text();
    EXPECT_EQ(text.rfind("IFU_icache:\n  tid=0,ea=0x0000000000002000,pa=0x0000000000012000,len=32,uc=1\n", 0),
              0u);
}

} // namespace
