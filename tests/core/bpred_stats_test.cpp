// The predictor's statistics and configuration lines: the classes of committed branches, the
// section that "br_stats" turns on, and the predictor's lines in the core configuration print.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/bpred.h"
#include "core/bpred_stats.h"
#include "core/core_model.h"
#include "core/core_stats.h"
#include "decode/instr_tables.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "core_machine.h"
#include "support/sink_capture.h"

namespace
{

// A configuration line (key, then its value in the value column) of that key and value.
bool has_setting(const std::string &text, const std::string &key, const std::string &value)
{
    // Walks the text line by line. The key must equal the whole first word and the value the whole
    // rest after the padding, so "0.9" does not match a printed "0.9%", and trailing blanks would
    // fail the match.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline; it then runs to the end of the text.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Advanced before the checks below, since their continue would otherwise repeat the same
        // line forever.
        start = end + 1;
        size_t blank = line.find(' ');
        if (blank == std::string::npos || line.substr(0, blank) != key) continue;
        size_t at = line.find_first_not_of(' ', blank);
        if (at != std::string::npos && line.substr(at) == value) return true;
    }
    return false;
}

TEST(BPredStats, CommittedBranchesAreClassifiedByKind)
{
    CoreMachine m(1);
    m.fix();
    const BPredConfig *config = &m.config()->bpred;
    ProcessorState *processor = m.thread(0, 0)->processor;
    struct Case {
        uint32_t word;
        int klass;
    };
    // The words differ only in the fields that steer the class. For bc, the field at bit 21 gives
    // 7 in 0x40E00008 and 4 in 0x40800008; for bclr and bcctr, BH sits at bit 11, so BH 1 adds
    // 0x800 and BH 2 adds 0x1000.
    const Case cases[] = {
        {0x48000100, BPC_UNCOND_IMM}, // b
        {0x40E00008, BPC_PRIORI},     // bc 7 (hinted taken)
        {0x40800008, BPC_COND_IMM},   // bc 4
        {0x4E800020, BPC_COND_LINK},  // bclr BH 0
        {0x4E800820, BPC_COUNT},      // bclr BH 1
        {0x4E800420, BPC_COUNT},      // bcctr BH 0
        {0x4E801420, BPC_COND_CTR},   // bcctr BH 2
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.word);
        InstrInfo *row = Processor_Decode_Instruction(processor, k.word);
        // Must stop the test on failure, because the next line dereferences the row.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(BPred_branch_class(config, k.word, row->id), k.klass);
    }
}

TEST(BPredStats, CollectCountsResultAndSplitsByConfidence)
{
    CoreMachine m(1, {{"core/br_stats", "on"}});
    m.fix();
    CThreadState *c = m.thread(0, 0)->cthread;
    IOPDesc iop{};
    INITIAL_IOP(&iop, c->thread);
    iop.cthread = c;
    iop.word = 0x40800008; // class 3
    iop.row = Processor_Decode_Instruction(c->thread->processor, iop.word);
    iop.stats = c->cur_stats;
    BIQEntry e{};
    e.taken = 1;
    e.pred_taken = 0;
    e.choice_bit = 1; // weak: bit 0 differs from the prediction
    iop.biq_entry = &e;
    // The address reached differs from the expected one, and the direction was mispredicted too,
    // so the branch belongs in result slot 0.
    iop.next_address = 0x2000;
    iop.expected_next_address = 0x1004;
    BPred_stats_collect(c, &iop);
    const uint64_t *n = c->cur_stats->counter;
    // Eight counters per class, four per direction: class 3 starts at 24, taken adds 4, result 0
    // adds nothing, giving offset 28.
    EXPECT_EQ(n[CST_BR_COMMITTED + 8 * 3 + 4 * 1 + 0], 1u); // WTWD, taken
    // The split table has twice the slots, as each result is divided by confidence: 48 + 8 + 1
    // gives offset 57.
    EXPECT_EQ(n[CST_BR_COMMITTED_SPLIT + 16 * 3 + 8 * 1 + 0 + 1], 1u);
    EXPECT_EQ(n[CST_BR_TAKEN], 1u);
    // Needs a taken prediction as well as a taken branch, so it stays at zero here.
    EXPECT_EQ(n[CST_BR_PRED_TAKEN_TAKEN], 0u);
}

TEST(BPredStats, SectionPrintsOnlyWithBrStats)
{
    CoreMachine off(1);
    off.fix();
    // The print reads its counts from this array, so the test can set them directly without
    // running any branch.
    std::vector<uint64_t> counters(CSTATS_COUNTERS, 0);
    {
        SinkCapture out;
        BPred_stats_print(counters.data(), off.config());
        EXPECT_EQ(out.text(), "");
    }
    off.quit();
    CoreMachine on(1, {{"core/br_stats", "on"}});
    on.fix();
    // Offset 23: class 2 starts at 16, taken adds 4, and 3 is the last result, printed as CTCD in
    // the priori row.
    counters[CST_BR_COMMITTED + 8 * 2 + 4 * 1 + 3] = 4;
    SinkCapture out;
    BPred_stats_print(counters.data(), on.config());
    std::string text = out.text();
    EXPECT_NE(text.find("Br prediction for all branches"), std::string::npos);
    // A row with no branches prints a probability of 0.000000; the taken row below has 4 correct
    // out of 4 and prints 1.000000.
    EXPECT_NE(text.find("  priori   NT: (WTWD:         0) (WTCD:         0) (CTWD:         0) (CTCD:         0) "
                        "prob. correct: 0.000000"),
              std::string::npos);
    EXPECT_NE(text.find("           T: (WTWD:         0) (WTCD:         0) (CTWD:         0) (CTCD:         4) "
                        "prob. correct: 1.000000"),
              std::string::npos);
    EXPECT_NE(text.find("Br prediction for completed branches confidence 1"), std::string::npos);
    EXPECT_NE(text.find("  prob(BHT_gt/br_tak): 0.000000"), std::string::npos);
}

TEST(BPredStats, CoreConfigurationPrintHoldsThePredictorLines)
{
    struct Case {
        CoreMachine::Keys keys;
        std::vector<std::pair<std::string, std::string>> settings;
    };
    // Empty keys check the defaults. The second case shows that setting a coverage also changes
    // the table's set count from 64 to 0.
    const Case cases[] = {
        {{},
         {{"bp_type", "Combined"},
          {"bht_local_array", "8192"},
          {"bht_global_array", "16384"},
          {"btac_coverage", "0.0%"},
          {"btac_table_num_sets", "64"},
          {"btac_table_target_bits", "20"},
          {"btac_miss_bubbles", "1"}}},
        {{{"core/btac_coverage", "0.9"}, {"core/bp_type", "Global"}},
         {{"bp_type", "Global"}, {"btac_coverage", "0.9%"}, {"btac_table_num_sets", "0"}}},
    };
    for (const Case &k : cases) {
        CoreMachine m(1, k.keys);
        m.fix();
        SinkCapture out;
        CycleCore_config_print(nullptr, m.machine, 0);
        std::string text = out.text();
        // Each setting is searched for in the whole text, so the order of the printed lines does
        // not matter.
        for (const auto &setting : k.settings)
            EXPECT_TRUE(has_setting(text, setting.first, setting.second)) << setting.first << " " << setting.second;
    }
}

} // namespace
