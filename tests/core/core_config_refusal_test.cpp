// Configurations the cycle-level core cannot run are refused when CYCLE mode is asked for: the
// switch fails with the reason, the machine keeps its mode and the model is not built.
#include <gtest/gtest.h>

#include <string>

#include "core/core_config.h"
#include "core/core_model.h"
#include "processor/records/generic_machine.h"
#include "processor/run/modes.h"
#include "support/sink_capture.h"
#include "core_machine.h"

namespace
{

TEST(CoreConfigRefusal, CycleModeIsRefusedWithTheReason)
{
    const struct {
        const char *name;
        int threads;
        CoreMachine::Keys keys;
        const char *reason;
    } cases[] = {
        {"eight threads' GPR pools with one register to rename into",
         8,
         {{"core/num_gpr_phy_regs", "290"}},
         "GPR pools hold 145 registers each, the initial mappings of their 4 threads take 144 "
         "and leave 1 to rename into, fewer than the 12 one dispatch group may rename: set "
         "processor/number_of_threads to 1, 2 or 4 (or raise core/num_gpr_phy_regs to 312)."},
        {"GPR pool of the initial mappings only",
         1,
         {{"core/num_gpr_phy_regs", "36"}},
         "GPR pools hold 36 registers each, the initial mappings of their 1 threads take 36 and leave "
         "none to rename into, fewer than the 12 one dispatch group may rename: raise "
         "core/num_gpr_phy_regs to 48."},
        {"CR pool of the initial mappings only on two threads",
         2,
         {{"core/num_cr_phy_regs", "16"}},
         "CR pools hold 16 registers each, the initial mappings of their 2 threads take 16 and leave "
         "none to rename into, fewer than the 6 one dispatch group may rename: set "
         "processor/number_of_threads to 1 (or raise core/num_cr_phy_regs to 22)."},
        {"eight threads' CR pool with one register to rename into",
         8,
         {{"core/num_cr_phy_regs", "65"}},
         "CR pools hold 65 registers each, the initial mappings of their 8 threads take 64 and leave 1 "
         "to rename into, fewer than the 6 one dispatch group may rename"},
        {"VSX pools that shadow the FPRs hold both classes' mappings",
         8,
         {{"core/num_vmr_phy_regs", "344"}},
         "VSXR pools hold 172 registers each, the initial mappings of their 4 threads take 256 and "
         "leave none to rename into"},
        {"small FPR pool",
         1,
         {{"core/num_fpr_phy_regs", "20"}, {"core/vsxr_shadow_fpr", "off"}},
         "FPR pools hold 20 registers each"},
        {"DERAT slots and LSUs", 2, {{"core/max_derat_misses", "3"}}, "num_lsus != max_derat_miss."},
        {"IERAT slots above the threads",
         1,
         {{"core/max_ierat_misses", "2"}},
         "num_threads < max_ierat_miss."},
        {"threads not shared out",
         4,
         {{"core/num_gcts", "3"}},
         "num_threads (4) % num_gcts (3) != 0: the core takes 3 or 6 threads with these units"},
        {"threads the default units do not serve",
         3,
         {},
         "num_threads (3) % num_gcts (4) != 0: the core takes 1, 2, 4 or 8 threads with these units"},
        {"in-order completion of out-of-order issue",
         1,
         {{"core/in_order_complete", "on"}},
         "In-order-complete must work with in-order-issue"},
        {"split issue queue with halves of one entry",
         1,
         {{"core/iq0_eo_split", "on"}, {"core/iq0_size", "3"}},
         "core/iq0_eo_split on with core/iq0_size 3: each half holds 1 entries, fewer than the 3 one "
         "dispatch group may put into one half (core/iq0_size 6 at least, or core/iq0_eo_split off)"},
        {"a tracked reject that nothing releases",
         2,
         {{"core/track_reject_LHS_OTHER", "on"}},
         "core/track_reject_LHS_OTHER on: nothing releases a load or store that waits on a LHS_OTHER "
         "reject, so its thread would stop (only XMISS and the LMQ_ kinds can be tracked)"},
        {"both BHT update rules",
         1,
         {{"core/delay_bht_update", "on"}},
         "update_bht_on_hit/delay_bht_update both are true."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CoreMachine m(c.threads, c.keys);
        ASSERT_NE(m.machine, nullptr);
        uint32_t mode = m.machine->mode;
        SinkCapture out;
        EXPECT_EQ(Mode_Change(m.machine, MODE_CYCLE), 1);
        std::string text = out.text();
        EXPECT_NE(text.find("Cannot switch to CYCLE mode: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(m.machine->mode, mode);
        EXPECT_EQ(m.machine->pending_mode, 0u);
        EXPECT_EQ(m.core(), nullptr) << "the model is not built";
    }
}

TEST(CoreConfigRefusal, RunnableConfigurationsSwitch)
{
    const struct {
        int threads;
        CoreMachine::Keys keys;
    } cases[] = {{1, {}},
                 {2, {}},
                 {4, {}},
                 {8, {}},
                 {1, {{"core/iq0_eo_split", "on"}, {"core/iq0_size", "6"}}},
                 {2, {{"core/track_reject_LMQ_FULL", "on"}, {"core/track_reject_XMISS", "on"}}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.threads);
        CoreMachine m(c.threads, c.keys);
        SinkCapture out;
        EXPECT_EQ(Mode_Change(m.machine, MODE_CYCLE), 0);
        EXPECT_EQ(m.machine->mode, (uint32_t)MODE_CYCLE);
        EXPECT_NE(m.core(), nullptr);
        EXPECT_EQ(out.text().find("Cannot switch"), std::string::npos) << out.text();
        Mode_Change(m.machine, MODE_SIMPLE);
    }
}

} // namespace
