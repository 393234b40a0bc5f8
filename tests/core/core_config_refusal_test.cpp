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

// Each row builds its own machine, asks for CYCLE mode and searches the captured output, so a row
// passes only when the refusal comes for the expected reason and not merely when the switch fails.
// Two conditions can make the same configuration unrunnable, so a new row should break one rule
// and satisfy the others.
TEST(CoreConfigRefusal, CycleModeIsRefusedWithTheReason)
{
    // The pool rows rest on this arithmetic: 290 GPRs over 2 mappers give 145 a pool, 8 threads
    // over 2 mappers put 4 threads on each, and their initial mappings take 4 x 36 = 144, which
    // leaves 1 where a dispatch group may need 12. The smallest count that works is therefore 2 x
    // (144 + 12) = 312, the number the message recommends. The CR row on two threads goes the same
    // way: 2 x 8 = 16 are taken, and 16 + 6 = 22 would do.
    const struct {
        const char *name;
        // The thread count matters to the rule as much as the keys do: it sets how many initial
        // mappings share a pool, and it must divide evenly by core/num_gcts. Three threads fail
        // with no key set at all, since 3 % 4 is 3.
        int threads;
        // Settings laid over the defaults. Some are there only to keep another rule satisfied: the
        // six-thread IERAT row sets core/num_gcts to 2 because 6 % 4 is not 0, while 6 % 2 is. The
        // messages also quote defaults that no row sets, such as core/insts_per_group 6, so
        // changing a default changes the expected texts.
        CoreMachine::Keys keys;
        // Matched as an exact substring, so a row may hold the full sentence or just the part that
        // identifies the rule. "4 at most" is enough for six threads, 4 being the largest power of
        // 2 that does not exceed 6. Spelling counts: a row sets core/FPR_reg_pools, yet the
        // message prints core/fpr_reg_pools.
        const char *reason;
    } cases[] = {
        {"eight threads' GPR pools with one register to rename into",
         8,
         {{"core/num_gpr_phy_regs", "290"}},
         "GPR pools (core/gpr_mappers 2) hold 145 registers each, the initial mappings of their 4 threads "
         "take 144 "
         "and leave 1 to rename into, fewer than the 12 one dispatch group of core/insts_per_group 6 may "
         "rename: "
         "set "
         "processor/number_of_threads to 1, 2 or 4 (or raise core/num_gpr_phy_regs to 312)."},
        {"GPR pool of the initial mappings only",
         1,
         {{"core/num_gpr_phy_regs", "36"}},
         "GPR pools hold 36 registers each, the initial mappings of their 1 threads take 36 and leave "
         "none to rename into, fewer than the 12 one dispatch group of core/insts_per_group 6 may rename: "
         "raise "
         "core/num_gpr_phy_regs to 48."},
        {"CR pool of the initial mappings only on two threads",
         2,
         {{"core/num_cr_phy_regs", "16"}},
         "CR pools hold 16 registers each, the initial mappings of their 2 threads take 16 and leave "
         "none to rename into, fewer than the 6 one dispatch group of core/insts_per_group 6 may rename: set "
         "processor/number_of_threads to 1 (or raise core/num_cr_phy_regs to 22)."},
        {"eight threads' CR pool with one register to rename into",
         8,
         {{"core/num_cr_phy_regs", "65"}},
         "CR pools hold 65 registers each, the initial mappings of their 8 threads take 64 and leave 1 "
         "to rename into, fewer than the 6 one dispatch group of core/insts_per_group 6 may rename"},
        {"VSX pools that shadow the FPRs hold both classes' mappings",
         8,
         {{"core/num_vmr_phy_regs", "344"}},
         "VSXR pools (core/fpr_mappers 2) hold 172 registers each, the initial mappings of their 4 threads "
         "take 256 and leave none to rename into"},
        // The keys that split a class's registers into pools lead, with the pool count that would do.
        {"FPR pools split in two on four threads",
         4,
         {{"core/FPR_reg_pools", "2"}},
         "CCoreState: VSXR pools (core/fpr_reg_pools 2, core/fpr_mappers 2) hold 86 registers each, the "
         "initial mappings of their 2 threads take 96 and leave none to rename into, fewer than the 3 one "
         "dispatch group of core/insts_per_group 6 may rename: set core/fpr_reg_pools to 1, or "
         "processor/number_of_threads to 1 or 2 (or raise core/num_vmr_phy_regs to 396)."},
        {"FPR pools split in two on eight threads",
         8,
         {{"core/FPR_reg_pools", "2"}},
         "VSXR pools (core/fpr_reg_pools 2, core/fpr_mappers 2) hold 172 registers each"},
        {"one thread's VSX registers dealt to 64 mappers",
         1,
         {{"core/fpr_mappers", "64"}},
         "VSXR pools (core/fpr_mappers 64) hold 2 registers each"},
        {"GPR pools split in 32 on four threads",
         4,
         {{"core/GPR_reg_pools", "32"}, {"core/FPR_reg_pools", "2"}},
         "GPR pools (core/gpr_reg_pools 32, core/gpr_mappers 2) hold 3 registers each"},
        {"small FPR pool",
         1,
         {{"core/num_fpr_phy_regs", "20"}, {"core/vsxr_shadow_fpr", "off"}},
         "FPR pools (core/vsxr_shadow_fpr off) hold 20 registers each"},
        {"DERAT slots and LSUs",
         2,
         {{"core/max_derat_misses", "1"}},
         "num_lsus != max_derat_miss. (core/max_derat_misses 1 with core/num_lsus 2: one miss slot for each "
         "load/store unit, so the two must be equal)"},
        {"IERAT slots above the threads",
         1,
         {{"core/max_ierat_misses", "2"}},
         "num_threads < max_ierat_miss. (core/max_ierat_misses 2 with processor/number_of_threads 1: a power "
         "of "
         "2 up to the thread count, 1 at most)"},
        {"IERAT slots above six threads",
         6,
         {{"core/num_gcts", "2"}, {"core/max_ierat_misses", "8"}},
         "4 at most"},
        {"decode width of three groups of six",
         2,
         {{"core/groups_per_cycle", "3"}},
         "Wrong intrs_per_decode (18) is out of range [0, 16] (core/insts_per_group 6 x "
         "core/groups_per_cycle 3: "
         "with 6 instructions a group, core/groups_per_cycle at most 2)"},
        {"in-order pipeline with four issue queues and one dispatch queue",
         1,
         {{"core/in_order_pipeline", "on"}},
         "InOrderPipe: # of issueqs != # of dispatchqs (core/in_order_pipeline on with core/num_iqs 4 and "
         "core/num_ddqs 1: each dispatch queue feeds one issue queue"},
        {"issue queues that cannot take a group's stores",
         8,
         {{"core/iq0_size", "2"}, {"core/iq1_size", "2"}},
         "core/iq0_size 2, core/iq1_size 2: the issue queues that take FX hold 4 entries, fewer than the 8 "
         "IOPs "
         "one dispatch group may put into them (core/nonbrs_per_group 4, each store an address and a data "
         "IOP), "
         "so such a group would never dispatch: their sizes together at least 8"},
        {"the only queue of an operation type smaller than a group's share",
         2,
         {{"core/iq1_size", "3"}},
         "core/iq1_size 3: the issue queue that takes VPM holds 3 entries, fewer than the 4 IOPs one "
         "dispatch "
         "group may put into it (core/nonbrs_per_group 4), so such a group would never dispatch: the size at "
         "least 4"},
        {"threads not shared out",
         4,
         {{"core/num_gcts", "3"}},
         "num_threads (4) % num_gcts (3) != 0 (core/num_gcts 3 with processor/number_of_threads 4): the core "
         "takes 3 or 6 threads with these units"},
        {"threads the default units do not serve",
         3,
         {},
         "num_threads (3) % num_gcts (4) != 0 (core/num_gcts 4 with processor/number_of_threads 3): the core "
         "takes 1, 2, 4 or 8 threads with these units"},
        {"in-order completion of out-of-order issue",
         1,
         {{"core/in_order_complete", "on"}},
         "In-order-complete must work with in-order-issue (core/in_order_complete on needs "
         "core/in_order_issue "
         "on)"},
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
        // The lines below dereference the machine, so a null one has to stop here; being an
        // ASSERT, it leaves the whole test and the remaining rows do not run.
        ASSERT_NE(m.machine, nullptr);
        // Read before the attempt, so the later comparison is with the mode this machine really
        // had and not with an assumed default.
        uint32_t mode = m.machine->mode;
        // Opened after the machine is built and before the switch, so the text searched below
        // comes from the switch attempt.
        SinkCapture out;
        EXPECT_EQ(Mode_Change(m.machine, MODE_CYCLE), 1);
        std::string text = out.text();
        // The prefix and the reason are searched for separately because other words may stand
        // between them: most rows begin in the middle of the message.
        EXPECT_NE(text.find("Cannot switch to CYCLE mode: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(m.machine->mode, mode);
        // The refused request must not linger as a pending mode either; an unchanged current mode
        // alone would not show that.
        EXPECT_EQ(m.machine->pending_mode, 0u);
        EXPECT_EQ(m.core(), nullptr) << "the model is not built";
    }
}

// The counterpart of the refusals: it fails if a check becomes too strict. Several rows sit
// exactly on a limit. With core/iq0_eo_split on, a size of 6 gives halves of 3, just what a group
// may need, and core/iq0_size 4 plus core/iq1_size 4 make the 8 entries that a group's stores may
// take.
TEST(CoreConfigRefusal, RunnableConfigurationsSwitch)
{
    // The in-order pipeline row cuts the issue queues to 1 to match the single dispatch queue, so
    // that one queue's three ports have to name the floating-point, fixed-point, load/store,
    // branch and CR units between them.
    const struct {
        int threads;
        CoreMachine::Keys keys;
    } cases[] = {{1, {}},
                 {2, {}},
                 {4, {}},
                 {8, {}},
                 {1, {{"core/iq0_eo_split", "on"}, {"core/iq0_size", "6"}}},
                 {8, {{"core/iq0_size", "4"}, {"core/iq1_size", "4"}, {"core/iq3_size", "2"}}},
                 {2, {{"core/in_order_complete", "on"}, {"core/in_order_issue", "on"}}},
                 {4,
                  {{"core/in_order_pipeline", "on"},
                   {"core/num_iqs", "1"},
                   {"core/iq0_ports", "3"},
                   {"core/iq0_port0_fus", "FPU0|FPU1"},
                   {"core/iq0_port1_fus", "FXU0|FXU1|LSU0|LSU1"},
                   {"core/iq0_port2_fus", "BRU0|CRU0"}}},
                 {2, {{"core/track_reject_LMQ_FULL", "on"}, {"core/track_reject_XMISS", "on"}}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.threads);
        CoreMachine m(c.threads, c.keys);
        SinkCapture out;
        EXPECT_EQ(Mode_Change(m.machine, MODE_CYCLE), 0);
        EXPECT_EQ(m.machine->mode, (uint32_t)MODE_CYCLE);
        EXPECT_NE(m.core(), nullptr);
        // A return of 0 is not enough: no refusal text may have been printed along the way.
        EXPECT_EQ(out.text().find("Cannot switch"), std::string::npos) << out.text();
        // Leaves CYCLE mode while the machine is still alive, and only after the checks above,
        // which need the mode and the model in place. The capture is still open here, so anything
        // this switch prints goes into it.
        Mode_Change(m.machine, MODE_SIMPLE);
    }
}

} // namespace
