// The branch predictor: re-read buffer, history compression, link stack (calls, returns, the
// shadow stack, flush repair), BTAC training and refusals, the coverage model, warm-up, the checks
// of the fix and the updater's fatal error.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/bpred.h"
#include "core/core_model.h"
#include "core/core_stats.h"
#include "core/decoded_inst.h"
#include "decode/instr_tables.h"
#include "kernel/tsim.h"
#include "processor/records/instruction_record.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "core_machine.h"
#include "processor/hooks/model_config_hooks.h"
#include "support/sink_capture.h"

namespace
{

// Branch words.
constexpr uint32_t BC_NOT_HINTED = 0x40800008; // bc 4,0,+8 (conditional, no hint)
constexpr uint32_t BCL_PLUS4 = 0x42800005;     // bcl 20,0,+4 (unconditional, with link)
constexpr uint32_t BL_PLUS_0x100 = 0x48000101; // bl +0x100
constexpr uint32_t BLR = 0x4E800020;           // bclr 20,0 with BH 0

class BPredTest : public ::testing::Test
{
  protected:
    explicit BPredTest(CoreMachine::Keys keys = {}) : m(1, with_defaults(std::move(keys))) {}
    static CoreMachine::Keys with_defaults(CoreMachine::Keys keys)
    {
        keys.insert(keys.begin(), {"core/eat_size", "0"}); // the link stack repairs itself on flushes
        return keys;
    }
    void SetUp() override
    {
        m.fix();
        c = m.thread(0, 0)->cthread;
        ASSERT_NE(c, nullptr);
        bp = c->bpred;
        ASSERT_NE(bp, nullptr);
        T = c->config->ticks_per_cycle;
    }
    uint64_t &now() { return m.machine->tsim->now; }
    InstrInfo *row_of(uint32_t word) { return Processor_Decode_Instruction(c->thread->processor, word); }
    DecodedInst inst(uint64_t pc, uint32_t word, uint64_t seq = 1)
    {
        DecodedInst d{};
        d.pc = pc;
        d.row = row_of(word);
        d.fetch_seq = seq;
        d.stats = c->cur_stats;
        return d;
    }
    // Runs the updaters until nothing is due at the current tick.
    void service()
    {
        IFUUpdater_service(bp->lrs_updater, now());
        IFUUpdater_service(bp->table_updater, now());
    }
    // Drops the updater's pending records, giving them back to its free list.
    static void discard_pending(IFUUpdater *updater)
    {
        while (UpdateRecord *record = updater->head) {
            updater->head = record->next;
            record->next = updater->free;
            updater->free = record;
        }
    }
    uint32_t local_counter(uint64_t pc)
    {
        BHT *bht = bp->bht[BHT_LOCAL];
        uint64_t blk = pc >> bp->config->log2_ifetch;
        uint32_t row = (uint32_t)(blk & (bht->config->rows - 1));
        return BHT_counter(bht, bht->rows[row], (uint32_t)((pc >> 2) & (bp->config->insts_per_fetch - 1)));
    }

    CoreMachine m;
    CThreadState *c = nullptr;
    BPred *bp = nullptr;
    uint64_t T = 1;
};

TEST_F(BPredTest, SecondUpdateOfACounterStartsFromTheFirstWrite)
{
    // Two resolutions of one branch, both predicted from the same weak not-taken read: the second
    // update must step on from the value the first one wrote (re-read buffer), not from the read.
    const uint64_t pc = 0x1004;
    ASSERT_EQ(local_counter(pc), 1u);
    IOPDesc iop{};
    INITIAL_IOP(&iop, c->thread);
    iop.cthread = c;
    iop.fetch.ea = pc;
    iop.word = BC_NOT_HINTED;
    iop.row = row_of(BC_NOT_HINTED);
    iop.stats = c->cur_stats;
    for (int k = 0; k < 2; k++) {
        BIQEntry e{};
        e.local_ctr = 1; // the value read at prediction, both times
        e.global_ctr = 1;
        e.taken = 1;
        iop.biq_entry = &e;
        BPred_update(c, &iop, 1);
        now() += bp->config->bht_wb2write_delay;
        service();
        EXPECT_EQ(local_counter(pc), 2u + k) << "update " << k;
    }
    EXPECT_EQ(bp->pending_bht_writes, 0);
    EXPECT_EQ(c->cur_stats->counter[(int)CST_BHT_WRITES + (int)BHT_LOCAL], 2u);
}

TEST_F(BPredTest, WriteToABankBusyWithAReadIsRetriedACycleLaterThenDropped)
{
    // Nothing pending before the update: the write may wait one cycle for its bank. A read in the
    // cycle it falls due delays it; a bank free a cycle later takes it, one still busy drops it.
    const uint64_t pc = 0x2000;
    const uint64_t cycle_ticks = c->config->ticks_per_cycle ? c->config->ticks_per_cycle : 1;
    IOPDesc iop{};
    INITIAL_IOP(&iop, c->thread);
    iop.cthread = c;
    iop.fetch.ea = pc;
    iop.word = BC_NOT_HINTED;
    iop.row = row_of(BC_NOT_HINTED);
    for (bool busy_again : {false, true}) {
        BIQEntry e{};
        e.local_ctr = local_counter(pc);
        e.taken = 1;
        iop.biq_entry = &e;
        uint32_t before = local_counter(pc);
        BPred_update(c, &iop, 1);
        uint64_t due = now() + bp->config->bht_wb2write_delay;
        now() = due;
        BPred_read_to_latch(c, pc); // the read keeps the row's bank busy for this cycle
        service();
        EXPECT_EQ(local_counter(pc), before) << "refused while the bank is busy";
        now() = due + cycle_ticks;
        if (busy_again) BPred_read_to_latch(c, pc);
        service();
        EXPECT_EQ(local_counter(pc), busy_again ? before : before + 1) << "busy again: " << busy_again;
        EXPECT_EQ(bp->pending_bht_writes, 0);
        EXPECT_EQ(bp->table_updater->head, nullptr);
        now() += cycle_ticks;
    }
}

class WideCounterTest : public BPredTest
{
  protected:
    WideCounterTest()
        : BPredTest({{"core/ifetch_width", "16"}, {"core/bht_local_bits", "3"}, {"core/bht_local_init_value", "7"}})
    {
    }
};

TEST_F(WideCounterTest, SaturatedCounterStaysInsideItsField)
{
    // A 3-bit counter at 7 trained taken stays 7; the neighbouring slot of the row keeps its value.
    const uint64_t pc = 0x1000;
    IOPDesc iop{};
    INITIAL_IOP(&iop, c->thread);
    iop.cthread = c;
    iop.fetch.ea = pc;
    iop.word = BC_NOT_HINTED;
    iop.row = row_of(BC_NOT_HINTED);
    BIQEntry e{};
    e.local_ctr = 7;
    e.taken = 1;
    iop.biq_entry = &e;
    BPred_update(c, &iop, 0);
    now() += bp->config->bht_wb2write_delay;
    service();
    EXPECT_EQ(local_counter(pc), 7u);
    EXPECT_EQ(local_counter(pc + 4), 7u);
    EXPECT_EQ(bp->table_updater->head, nullptr);
}

TEST_F(BPredTest, CompressedHistoryRecordsTheFirstAndFourthOfFiveNotTakenSteps)
{
    struct Case {
        uint32_t compress;
        uint32_t history;
    };
    for (const Case &k : {Case{1, 1u << 5}, Case{3, 1u << 2}}) {
        SCOPED_TRACE(k.compress);
        const_cast<BPredConfig *>(bp->config)->ghv_compress_bits = k.compress;
        GHV_restore(c, 0, 0);
        GHV_update(c, 1);
        for (int i = 0; i < 5; i++)
            GHV_update(c, 0);
        EXPECT_EQ(bp->history, k.history);
    }
}

TEST_F(BPredTest, RelativeBclPlus4IsNoCallWithTheSwitchOn)
{
    for (int no_push : {1, 0}) {
        SCOPED_TRACE(no_push);
        const_cast<BPredConfig *>(bp->config)->bcl4_no_push = (uint8_t)no_push;
        uint16_t top = bp->stack[0].top;
        DecodedInst d = inst(0x3000, BCL_PLUS4);
        BIQEntry e{};
        EXPECT_EQ(BPred_scan(c, BCL_PLUS4, &d, &e), 0x3004u);
        EXPECT_EQ(e.pred_taken, 1);
        EXPECT_EQ(e.link, no_push ? 0 : 1);
        EXPECT_EQ(bp->push_pending, no_push ? 0 : 1);
        bp->push_pending = 0;
        bp->stack[0].top = top;
        discard_pending(bp->lrs_updater);
    }
}

TEST_F(BPredTest, BclrPredictsTheLatchedTopByItsHint)
{
    struct Case {
        uint32_t bh;
        uint64_t target;
        uint8_t link;
        bool pops;
    };
    const uint64_t ret = 0x4444;
    for (const Case &k : {Case{0, ret, 2, true}, Case{3, ret, 0, false}, Case{2, 0, 0, false}}) {
        SCOPED_TRACE(k.bh);
        bp->stack[0].slots[bp->stack[0].top] = ret;
        BPred_read_to_latch(c, 0x5000);
        uint16_t top = bp->stack[0].top;
        uint32_t word = BLR | (k.bh << 11);
        DecodedInst d = inst(0x5000, word);
        BIQEntry e{};
        EXPECT_EQ(BPred_scan(c, word, &d, &e), k.target);
        EXPECT_EQ(e.link, k.link);
        EXPECT_EQ(e.btac_record, 0);
        now() += T * 2;
        service();
        EXPECT_EQ(bp->stack[0].top, k.pops ? (uint16_t)(top == 0 ? bp->stack[0].size - 1 : top - 1) : top);
        bp->stack[0].top = top;
    }
}

TEST_F(BPredTest, CallPushesItsReturnAddressAfterTheDelay)
{
    DecodedInst d = inst(0x6000, BL_PLUS_0x100, 7);
    BIQEntry e{};
    EXPECT_EQ(BPred_scan(c, BL_PLUS_0x100, &d, &e), 0x6100u);
    EXPECT_EQ(e.link, 1);
    EXPECT_EQ(bp->push_pending, 1);
    BPred_read_to_latch(c, 0x6100); // a fetch before the write sees the pending push
    EXPECT_EQ(bp->lrs_latch, 0x6004u);
    now() += bp->config->lrs_bp2write_delay;
    service();
    EXPECT_EQ(bp->push_pending, 0);
    EXPECT_EQ(bp->write_pending, 1); // a push at prediction defers its write
    BPred_read_to_latch(c, 0x6100);
    EXPECT_EQ(bp->lrs_latch, 0x6004u);
}

TEST_F(BPredTest, FlushWithoutEatUndoesFlushedLinkBranchesYoungestFirst)
{
    const uint16_t start = bp->stack[0].top;
    BIQInfo *biq = c->biq;
    BIQEntry *call = BIQ_alloc(c);
    call->link = 1;
    call->pred_taken = 1;
    call->lr_top = start;
    BIQEntry *ret = BIQ_alloc(c);
    ret->link = 2;
    ret->pred_taken = 1;
    ret->lr_top = (uint16_t)((start + 1) % bp->stack[0].size);
    BIQEntry *not_taken = BIQ_alloc(c);
    not_taken->link = 1;
    not_taken->lr_top = 9;
    bp->stack[0].top = 3;
    BIQ_flush(c, biq);
    EXPECT_EQ(bp->stack[0].top, start); // the oldest flushed entry's state
    EXPECT_EQ(biq->used, 0);
    EXPECT_EQ(biq->active_head, nullptr);
}

TEST_F(BPredTest, BtacTargetBeyondTheTargetBitsIsRefusedAndCounted)
{
    struct Case {
        uint64_t prev_key;
        uint64_t target;
        bool refused;
    };
    const uint64_t block = 0x10000000;
    for (const Case &k : {Case{3, block + 0x400000, true}, Case{block - 32, block + 0x400000, true},
                          Case{3, block + 0x1000, false}}) {
        SCOPED_TRACE(k.target);
        c->prev_group_key = k.prev_key;
        uint64_t before = c->cur_stats->counter[CST_BPRED_AREA1 + CST_BTAC_OUT_OF_RANGE];
        discard_pending(bp->table_updater);
        BTAC_update(c, block, k.target, 1);
        EXPECT_EQ(c->cur_stats->counter[CST_BPRED_AREA1 + CST_BTAC_OUT_OF_RANGE] - before, k.refused ? 1u : 0u);
        EXPECT_EQ(bp->table_updater->head == nullptr, k.refused);
    }
    discard_pending(bp->table_updater);
}

TEST_F(BPredTest, TrainedSecondLevelPredictsTheNextBlockAfterTheDelayedHit)
{
    const uint64_t prev = 0x7000, block = 0x7020, target = 0x7400;
    c->prev_group_key = prev;
    BTAC_update(c, block, target, 1);
    now() += bp->config->btac_bp2write_delay;
    service();
    // The second level is keyed by the previous block: its hit predicts the block fetched next.
    // The first hit after a redirect is delayed by two cycles.
    now() += T;
    BPred_read_to_latch(c, prev);
    uint64_t predicted = 0;
    now() += T;
    BPred_read_to_latch(c, block);
    EXPECT_EQ(BTAC_get_prediction(c, &predicted), -1);
    now() += 2 * T;
    BPred_read_to_latch(c, block);
    EXPECT_EQ(BTAC_get_prediction(c, &predicted), 1);
    EXPECT_EQ(predicted, target);
    EXPECT_EQ(BTAC_get_prediction(c, &predicted), -1); // consumed
}

class CoverageTest : public BPredTest
{
  protected:
    CoverageTest() : BPredTest({{"core/btac_coverage", "0.9"}}) {}
};

TEST_F(CoverageTest, OneBlockInTenGetsNoPrediction)
{
    EXPECT_EQ(bp->btac, nullptr); // both levels have no sets under the coverage model
    std::vector<int> misses;
    for (int k = 1; k <= 30; k++) {
        uint64_t target = 0;
        if (BTAC_get_prediction(c, &target) < 0) misses.push_back(k);
    }
    EXPECT_EQ(misses, (std::vector<int>{10, 20, 30}));
}

class ShadowStackTest : public BPredTest
{
  protected:
    ShadowStackTest() : BPredTest({{"core/lrstack_shadow_on", "on"}, {"core/lrs_bp2write_delay", "0"}}) {}
};

TEST_F(ShadowStackTest, CallAfterAReturnPushesOntoTheOtherStack)
{
    LRStack_push(bp, 0xA0, 1, 0);
    EXPECT_EQ(bp->lrs_sel, 0);
    EXPECT_EQ(LRStack_top_value(bp), 0xA0u);
    BIQEntry e{};
    LRStack_pop(bp, &e, 0);
    LRStack_push(bp, 0xB0, 2, 0);
    EXPECT_EQ(bp->lrs_sel, 1);
    EXPECT_EQ(LRStack_top_value(bp), 0xB0u);
    EXPECT_EQ(bp->stack[0].slots[(bp->stack[0].top + 1) % bp->stack[0].size], 0xA0u); // kept
    LRStack_pop(bp, &e, 0); // popping the marked entry switches back
    EXPECT_EQ(bp->lrs_sel, 0);
}

TEST_F(BPredTest, WarmupTrainsTheTablesOfALoopBranch)
{
    const uint64_t pc = 0x8008;
    uint32_t history = bp->history;
    for (int k = 0; k < 3; k++)
        BPred_warmup(c->thread, pc, 1);
    EXPECT_EQ(local_counter(pc), 3u);
    EXPECT_EQ(bp->history, (history << 3) | 7u);
}

TEST(BPredFatal, UnknownUpdateRecordType)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            UpdateRecord record{};
            record.type = 42;
            IFUUpdater_do_it(&record, 0);
        },
        "Unknown type 42");
}

TEST(BPredRefusal, BadPredictorsAreRefusedNamingTheirKeys)
{
    // A single key out of its range refuses the machine's definition; a value the fetch width makes
    // too large refuses CYCLE mode. Either way the refusal leads with the condition the predictor
    // checks and names the key, and nothing dies.
    const std::vector<std::pair<CoreMachine::Keys, const char *>> cases = {
        {{{"core/btac_L0_num_sets", "3"}},
         "Is_Power_Of_2(cfg->btac[0].num_sets) (core/btac_L0_num_sets \"3\" is not a number from 0 to 1048576, a power of 2 or 0)"},
        {{{"core/btac_table_num_sets", "6"}},
         "Is_Power_Of_2(cfg->btac[1].num_sets) (core/btac_table_num_sets \"6\" is not a number from 0 to 1048576, a power of 2 or 0)"},
        {{{"core/btac_L0_set_size", "256"}},
         "cfg->btac[0].set_size < 256 (core/btac_L0_set_size \"256\" is not a number from 1 to 255)"},
        {{{"core/btac_table_set_size", "256"}},
         "cfg->btac[1].set_size < 256 (core/btac_table_set_size \"256\" is not a number from 1 to 255)"},
        {{{"core/lrstack_size", "33"}},
         "cfg->lrstack_size <= 32 (core/lrstack_size \"33\" is not a number from 0 to 32)"},
        {{{"core/count_cache_conf_bits", "3"}},
         "cfg->ccache_conf_bits <= 2 (core/count_cache_conf_bits \"3\" is not a number from 0 to 2)"},
        {{{"core/lrs_bp2write_delay", "2"}},
         "cfg->lrs_write_delay[0] <= 1 (core/lrs_bp2write_delay \"2\" is not a number from 0 to 1)"},
        {{{"core/lrs_wb2write_delay", "3"}},
         "cfg->lrs_write_delay[1] <= 2 (core/lrs_wb2write_delay \"3\" is not a number from 0 to 2)"},
        {{{"core/lrs_flush2write_delay", "2"}},
         "cfg->lrs_flush2write_delay <= 1 (core/lrs_flush2write_delay \"2\" is not a number from 0 to 1)"},
        {{{"core/bht_local_bits", "3"}},
         "(cfg->bits * insts_per_ifetch) <= 16 (core/bht_local_bits 3 times the 8 instructions of a fetch "
         "(core/ifetch_width 32) is above 16)"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.second);
        SinkCapture sink;
        CoreMachine m(1, k.first);
        char why[256] = "";
        if (m.machine) {
            EXPECT_EQ(CycleCore_value_refusal(why, sizeof why), 1);
            EXPECT_STREQ(why, k.second);
        } else {
            EXPECT_NE(sink.text().find(k.second), std::string::npos) << sink.text();
        }
    }
}

} // namespace
