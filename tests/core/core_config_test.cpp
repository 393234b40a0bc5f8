// The core section of the configuration: defaults by thread count, sharing between cores, the
// derived values of the fix, its fatal checks, and the configuration print.
#include <gtest/gtest.h>

#include <string>

#include "core/core_config.h"
#include "core/core_config_rules.h"
#include "core/core_model.h"
#include "core/core_types.h"
#include "processor/time/time_domain.h"
#include "support/sink_capture.h"
#include "support/text_pattern.h"
#include "core_machine.h"

namespace
{

// One row of the thread-count defaults: the processor's ERAT counts and the core's keys.
struct ThreadDefaultsRow {
    int threads;
    uint32_t ierats, derats, lrstack, eat_size, gcts, completion_slots, gpr_mappers, fpr_mappers, gpr_phy,
        vmr_phy, ifb_entries, cr_phy, xer_phy, br_phy;
};

// Every key of the rows, for defaults made for the core's own thread count and for defaults made
// for the type's count (eight threads) before the user set the real one (the core's keys follow
// the real count).
TEST(CoreConfig, DefaultsFollowTheThreadCount)
{
    const ThreadDefaultsRow rows[] = {
        {1, 1, 1, 15, 14, 1, 1, 1, 1, 112, 144, 10, 56, 40, 24},
        {2, 2, 2, 7, 14, 2, 2, 1, 2, 224, 288, 10, 56, 40, 24},
        {4, 2, 2, 7, 7, 4, 2, 2, 2, 224, 344, 5, 56, 40, 24},
        {8, 2, 2, 7, 7, 4, 2, 2, 2, 448, 688, 5, 112, 80, 48},
    };
    for (bool own_count : {true, false})
        for (const auto &r : rows) {
            SCOPED_TRACE(std::to_string(r.threads) +
                         (own_count ? " threads, own defaults" : " threads, type's defaults"));
            CoreMachine m(r.threads, {}, own_count);
            ASSERT_NE(m.machine, nullptr);
            CCoreConfig *config = m.config();
            ASSERT_NE(config, nullptr);
            ProcessorState *processor = GenericMachine__Processor(m.machine, 0);
            EXPECT_EQ(config->threads, (uint32_t)r.threads);
            // The ERAT counts are the processor type's once its defaults were made.
            if (own_count) {
                EXPECT_EQ(processor->ierat_count, r.ierats);
                EXPECT_EQ(processor->derat_count, r.derats);
            }
            EXPECT_EQ(config->bpred.lrstack_size, r.lrstack);
            EXPECT_EQ(config->count[CC_eat_size], r.eat_size);
            EXPECT_EQ(config->count[CC_num_gcts], r.gcts);
            EXPECT_EQ(config->count[CC_completion_slots], r.completion_slots);
            EXPECT_EQ(config->count[CC_gpr_mappers], r.gpr_mappers);
            EXPECT_EQ(config->count[CC_fpr_mappers], r.fpr_mappers);
            EXPECT_EQ(config->count[CC_num_gpr_phy_regs], r.gpr_phy);
            EXPECT_EQ(config->count[CC_num_vmr_phy_regs], r.vmr_phy);
            EXPECT_EQ(config->count[CC_ifb_entries], r.ifb_entries);
            EXPECT_EQ(config->count[CC_num_cr_phy_regs], r.cr_phy);
            EXPECT_EQ(config->count[CC_num_xer_phy_regs], r.xer_phy);
            EXPECT_EQ(config->count[CC_num_br_phy_regs], r.br_phy);
        }
}

TEST(CoreConfig, ThreadCountDefaultsLeaveUserValues)
{
    CoreMachine m(1, {{"core/num_gcts", "1"}, {"core/eat_size", "9"}, {"core/lrstack_size", "4"}}, false);
    m.fix();
    EXPECT_EQ(m.config()->count[CC_num_gcts], 1u);
    EXPECT_EQ(m.config()->count[CC_eat_size], 9u);
    EXPECT_EQ(m.config()->bpred.lrstack_size, 4u);
    EXPECT_EQ(m.config()->count[CC_completion_slots], 1u);
}

TEST(CoreConfig, OperationSetsParseAndPrintBack)
{
    EXPECT_EQ(CycleCore_parse_ops_spec("ALL"), CORE_ALL_OPS);
    EXPECT_EQ(CycleCore_parse_ops_spec("ALL|!CR"), CORE_ALL_OPS & ~(1u << OPTYPE_CR));
    // "FP" names every type one of whose names begins with it; "ST" the stores; "LD" the loads.
    EXPECT_EQ(CycleCore_parse_ops_spec("FP"), (1u << OPTYPE_FP) | (1u << OPTYPE_FMUL) | (1u << OPTYPE_FMADD) |
                                                  (1u << OPTYPE_FDIV) | (1u << OPTYPE_FSQRT));
    EXPECT_EQ(CycleCore_parse_ops_spec("ld|St"), (1u << OPTYPE_LOAD) | (1u << OPTYPE_LDF) |
                                                     (1u << OPTYPE_LDV) | (1u << OPTYPE_STORE) |
                                                     (1u << OPTYPE_STORE_SP));
    EXPECT_EQ(CycleCore_parse_ops_spec("FP|VMF|!FDIV|!FSQRT"), (1u << OPTYPE_FP) | (1u << OPTYPE_FMUL) |
                                                                   (1u << OPTYPE_FMADD) | (1u << OPTYPE_VMF) |
                                                                   (1u << OPTYPE_VSP));
    EXPECT_STREQ(CycleCore_mask_to_string((1u << OPTYPE_FX) | (1u << OPTYPE_LOAD)), "FX|LOAD");
    EXPECT_STREQ(CycleCore_mask_to_string(0), "");
    EXPECT_STREQ(CycleCore_mask_to_string(CORE_ALL_OPS), "ALL");
}

// A set the user gives is checked word by word before it is parsed: every word must begin an
// operation type's name (or start with "all"); an empty word, an empty text or one past 128
// characters is refused with the reason.
TEST(CoreConfig, OperationSetsAreCheckedWordByWord)
{
    struct Case {
        std::string text;
        bool good;
        const char *why;
    } cases[] = {
        {"ALL", true, ""},
        {"ALL|!CR", true, ""},
        {"FP|VMF|!FDIV|!FSQRT", true, ""},
        {"ld|St", true, ""},
        {"!all", true, ""},
        {"", false, "it names no operation type"},
        {std::string(5000, 'F'), false, "it is longer than 128 characters"},
        {std::string(128, 'F'), false, "begins no operation type"},
        {"NOSUCH|abc", false, "\"NOSUCH\" begins no operation type's name"},
        {"FX|abc", false, "\"abc\" begins no operation type's name"},
        {"FX|", false, "it has an empty word"},
        {"|FX", false, "it has an empty word"},
        {"FX||LD", false, "it has an empty word"},
        {"!", false, "it has an empty word"},
        {"FX LD", false, "begins no operation type"},
    };
    for (const Case &c : cases) {
        char why[96] = "";
        EXPECT_EQ(CycleCore_check_ops_spec(c.text.c_str(), why, sizeof why), c.good ? 1 : 0) << c.text;
        EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.text << ": " << why;
    }
}

// A bad set in a lane's or a slot's key refuses the machine by that key (and the parser's own
// text), in place of ending the process.
TEST(CoreConfig, ABadOperationSetRefusesTheMachineByItsKey)
{
    for (const char *key : {"core/FXU0_lane0_ops", "core/group_slot0_ops"})
        for (const char *text : {"", "NOSUCH|abc"}) {
            SinkCapture sink;
            CoreMachine m(1, {{key, text}});
            EXPECT_EQ(m.machine, nullptr) << key << "=" << text;
            EXPECT_NE(sink.text().find(std::string("CycleCore_parse_ops_spec: bad string ") + text + "."),
                      std::string::npos)
                << sink.text();
            EXPECT_NE(sink.text().find(std::string(key) + " \"" + text + "\" is not operation types"),
                      std::string::npos)
                << sink.text();
        }
}

TEST(CoreConfig, CoresWithoutTheirOwnSectionShareCoreZerosRecord)
{
    CoreMachine m(2, {{"cpus", "3"}, {"core/2/configured", "on"}, {"core/2/num_gcts", "1"}});
    ASSERT_NE(m.machine, nullptr);
    ASSERT_EQ(ccoreGlobalConfig.n_cores, 3u);
    EXPECT_EQ(m.config(1), m.config(0));
    ASSERT_NE(m.config(2), m.config(0));
    EXPECT_EQ(m.config(2)->count[CC_num_gcts], 1u);
    EXPECT_EQ(m.config(0)->count[CC_num_gcts], 2u);
    m.fix();
    EXPECT_EQ(ccoreGlobalConfig.n_threads, 6u);
    SinkCapture out;
    CycleCore_config_print(nullptr, m.machine, 0);
    std::string text = out.text();
    EXPECT_NE(text.find("\n:::Core-1 is identical to Core-0:::"), std::string::npos);
    EXPECT_NE(text.find(":::Core-2 configuration:::"), std::string::npos);
    EXPECT_EQ(text.find("Core-2 is identical"), std::string::npos);
}

// The configuration of core 0 after the fix, with the keys given.
struct Fixed {
    explicit Fixed(const CoreMachine::Keys &keys, int threads = 4) : m(threads, keys) { m.fix(); }
    CCoreConfig *operator->() { return m.config(); }
    CoreMachine m;
};

TEST(CoreConfig, SlotMasksSetOneBitPerGroupOfTheCycle)
{
    Fixed config({{"core/groups_per_cycle", "2"},
                  {"core/group_slot0_ops", "ALL|!BR"},
                  {"core/group_slot1_ops", "BR"},
                  {"core/group_slot2_ops", "ALL|!BR"},
                  {"core/group_slot3_ops", "ALL|!BR"},
                  {"core/group_slot4_ops", "ALL|!BR"},
                  {"core/group_slot5_ops", "ALL|!BR"}});
    EXPECT_EQ(config->slot_ops[OPTYPE_BR], (1u << 1) | (1u << 7));
    EXPECT_EQ(config->slot_ops[OPTYPE_CR], 0xFFFu & ~((1u << 1) | (1u << 7)));
    EXPECT_EQ(config->decode_width, 12u);
}

TEST(CoreConfig, IssuePortsNameUnitsInTypeOrder)
{
    Fixed config(
        {{"core/iq0_ports", "1"}, {"core/iq0_port0_fus", "FPU0|LSU1"}, {"core/iq1_port2_fus", "FXU0"}});
    const IQConfig &iq0 = config->iq_config[0];
    ASSERT_EQ(iq0.port[0].n_units, 2);
    EXPECT_EQ(iq0.port[0].units[0], 0); // FPU0
    EXPECT_EQ(iq0.port[0].units[1], 5); // two FPUs and two FXUs come before the LSUs
    EXPECT_EQ(config->flag[CF_lsu_agen], 1);
    EXPECT_TRUE(iq0.ops & (1u << OPTYPE_LOAD));
}

TEST(CoreConfig, DerivedValuesOfTheDefaults)
{
    {
        Fixed config(CoreMachine::Keys{});
        // Issue queues 0 and 1 are both 24 entries: the unified queue has two halves.
        EXPECT_EQ(config->flag[CF_uniq_has_two_halves], 1);
        // SDV has one place, queue 1.
        EXPECT_EQ(config->sdv_iq1, 1);
        EXPECT_EQ(config->first_ld_lane, 11); // 5 + 4 FPU lanes, 2 FXU lanes
        EXPECT_EQ(config->ld_lanes_minus_one, 1);
        EXPECT_EQ(config->flag[CF_lsu_shared_ldst], 1);
        EXPECT_EQ(config->n_lanes, 15);
        EXPECT_EQ(config->addr_compare_mask, 0xFFFFFFFFull);
        EXPECT_EQ(config->flag[CF_stall_at_mispredict], 0);
    }
    Fixed unequal(CoreMachine::Keys{{"core/iq1_size", "12"}});
    EXPECT_EQ(unequal->flag[CF_uniq_has_two_halves], 0);
}

TEST(CoreConfig, DelaysBecomeTicksOfTheCoreClock)
{
    CoreMachine m(4, {{"core/QUARN_flush_start", "5"}});
    ASSERT_NE(m.machine, nullptr);
    time_domain domain{};
    domain.ticks_per_cycle = 3;
    FreqSpec clock{};
    clock.domain = &domain;
    m.config()->clock = &clock;
    CycleCore_config_fix(nullptr, &ccoreGlobalConfig);
    CCoreConfig *config = m.config();
    EXPECT_EQ(config->ticks_per_cycle, 3u);
    EXPECT_EQ(config->delay[CD_ifetch_stages], 12u);
    EXPECT_EQ(config->fetch_redirect, 6u);
    EXPECT_EQ(config->delay[CD_icache_latency], 0u); // a zero delay stays 0
    EXPECT_EQ(config->lane_config[0].is, 6);         // 2 cycles
    EXPECT_EQ(config->lane_config[0].reuse_delay, -15);
    EXPECT_EQ(config->flush_start[CORE_FLUSH_QUARN], 0u);
    EXPECT_EQ(config->flush_start[10], 6u); // "srz_flush_start" 2 of the defaults
    EXPECT_EQ(config->delay8, 24u);
    // Lane 1 (fpu0 lane 1) is 2 + 2 + 6 + 2 cycles; decode includes dispatch (0).
    EXPECT_EQ(config->pipe_depth, 3u * (4 + 0 + 5 + 12 + 1));
    // A second fix changes nothing.
    CycleCore_config_fix(nullptr, &ccoreGlobalConfig);
    EXPECT_EQ(config->delay[CD_ifetch_stages], 12u);
    m.config()->clock = nullptr;
}

TEST(CoreConfig, ChickenSwitchNarrowsTheCoreToOneInstruction)
{
    Fixed config(CoreMachine::Keys{{"core/chicken_switch", "on"}});
    EXPECT_EQ(config->count[CC_insts_per_group], 1u);
    EXPECT_EQ(config->count[CC_groups_per_cycle], 1u);
    EXPECT_EQ(config->flag[CF_use_bpred], 0);
    EXPECT_EQ(config->slot_ops[OPTYPE_CR], 0xFF);
}

struct BadConfig {
    const char *name;
    CoreMachine::Keys keys;
    const char *message;
};

// Values outside what the core model can hold are refused with the machine: the model's own text
// for the value, then the key named.
TEST(CoreConfig, BadValuesRefuseTheMachine)
{
    const BadConfig cases[] = {
        {"no FXU",
         {{"core/num_fxus", "0"}},
         "There must be at least one FXUs (core/num_fxus \"0\" is not a number from 1 to 16)"},
        {"many FXUs",
         {{"core/num_fxus", "17"}},
         "Unsupported number of FXUs (17) is out of range [0, 16] (core/num_fxus"},
        {"many LSUs", {{"core/num_lsus", "17"}}, "Unsupported number of LSUs (17) is out of range [1, 16]"},
        {"unit name",
         {{"core/iq0_port0_fus", "XYZ0"}},
         "CycleCore_parse_fu_spec: bad string XYZ0. (core/iq0_port0_fus \"XYZ0\" is not a list such as "
         "FXU0|LSU1"},
        {"unit number",
         {{"core/iq0_port0_fus", "FPU"}},
         "CycleCore_parse_fu_spec: bad string FPU. (core/iq0_port0_fus"},
        {"port units",
         {{"core/iq0_port0_fus", "FPU0|FPU1|FXU0|FXU1|LSU0|LSU1|BRU0|CRU0"}},
         "Too many FUs-8 of IQ-0-0 (core/iq0_port0_fus"},
        {"slot queues",
         {{"core/issueq_map_use_slot_id", "on"}, {"core/slot0_iqs", ""}},
         "CycleCore_parse_slot_iqs: bad string . (core/slot0_iqs"},
        {"queues",
         {{"core/num_iqs", "9"}},
         "Core: too many iqs (9) > 8 (core/num_iqs \"9\" is not a number from 1 to 8)"},
        {"fetch width",
         {{"core/ifetch_width", "256"}, {"cache/l1i/line_size", "256"}},
         "Increase CORE_MAX_INSTS_PER_IFETCH (core/ifetch_width \"256\" is not a number from 4 to 128, a "
         "power of 2)"},
        {"no ifus", {{"core/num_ifus", "0"}}, "core/num_ifus \"0\" is not a number from 1 to 64"},
        {"ierat",
         {{"core/max_ierat_misses", "3"}},
         "max_ierat_miss (3) not a power of 2. (core/max_ierat_misses"},
        {"branches", {{"core/brs_per_group", "0"}}, "Wrong brs_per_group (0) is out of range [1, 4]"},
        {"dup",
         {{"cpus", "3"}, {"core/1/dup", "2"}},
         "Cannot dup a later config (core/1/dup \"2\" is not the number of an earlier unit)"},
        {"form", {{"core/gct_size", "many"}}, "1: property list core/gct_size has bad integer value many"},
        // A gap among the load lanes names the unit whose lanes it follows.
        {"load lanes",
         {{"core/lsu0_lanes", "2"}, {"core/lsu0_lane1_ops", "ST"}, {"core/lsu1_lane0_ops", "LD"}},
         "Load lanes are not consecutive. (core/LSU0_lanes \"2\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SinkCapture sink;
        CoreMachine m(4, c.keys);
        EXPECT_EQ(m.machine, nullptr);
        EXPECT_NE(sink.text().find(c.message), std::string::npos) << sink.text();
    }
}

// Values each within range that do not fit together stop the model's build; the switch into
// CYCLE turns the stop into a refusal of the mode (see the script test of the configuration
// values).
TEST(CoreConfigDeathTest, InconsistentConfigurationsStopTheBuild)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BadConfig cases[] = {
        {"in-order", {{"core/in_order_pipeline", "on"}}, "InOrderPipe: # of issueqs != # of dispatchqs"},
        {"ifus", {{"core/num_ifus", "3"}}, "CCoreState: num_threads \\(4\\) % num_ifus \\(3\\) != 0"},
        {"derat", {{"core/max_derat_misses", "1"}}, "CCoreState: num_lsus != max_derat_miss."},
        {"slots",
         {{"core/group_slot0_ops", "FX"},
          {"core/group_slot1_ops", "FX"},
          {"core/group_slot2_ops", "FX"},
          {"core/group_slot3_ops", "FX"},
          {"core/group_slot4_ops", "FX"},
          {"core/group_slot5_ops", "BR"}},
         "Operation MULT does NOT map to any slot in a group."},
        {"no place", {{"core/iq3_port0_fus", "BRU0"}}, "CR has no place to go"},
        {"bht",
         {{"core/delay_bht_update", "on"}},
         "CCoreState: update_bht_on_hit/delay_bht_update both are true."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                Quarn_Output_File = stderr;
                CoreMachine m(4, c.keys);
                m.fix();
            },
            c.message);
    }
}

TEST(CoreConfig, PrintShowsTheFixedConfiguration)
{
    CoreMachine m(4);
    {
        SinkCapture nothing;
        CycleCore_config_print(nullptr, m.machine, 0); // not fixed: nothing
        EXPECT_EQ(nothing.text(), "");
    }
    m.fix();
    SinkCapture out;
    CycleCore_config_print(nullptr, m.machine, 0);
    std::string text = out.text();
    // Lines go through the configuration layout: the key's blanks become "_", the value from
    // column 27.
    const char *expected[] = {
        "\n:::Core-0 configuration:::\n----------------------------\nCore_Frequency +\\S+\n",
        "\nmy_special +On\n",
        "\nNuvra_special +Off\n",
        "\nNum_of_GCTs +4\n",
        "\n  Issue_queue_0_ops "
        "+FX\\|MULT\\|DIV\\|LOAD\\|STORE\\|FP\\|FMUL\\|FMADD\\|FDIV\\|FSQRT\\|STORE_SP\\|INT_SPR\\|"
        "VMS\\|VMC\\|VMF\\|VSP\\|SDI\\|SDF\\|LDF\\|LDV\n",
        "\n  Lane-0-Ops +FP\\|FMUL\\|FMADD\\|VMF\\|VSP\n",
        "\n  Lane-0-is/rf/ex/wb-stages 2/2/6/2\n",
        "\n  Lane-0-IQ_reuse_at_wb +On/-5\n",
        "\nAddr_compare_mask +0x00000000FFFFFFFF\n",
        "\nfetch_stages +4\n",
        "\nQUARN_flush_start +0\n",
        "\nFPU2FXU_delay +2\n",
        "\n:::Individual_Instruction_Config:::\n",
        "\n(  | \\*| !)add        [ 0-9][0-9] [ 0-9][0-9] .*\n",
    };
    for (const char *pattern : expected)
        EXPECT_TRUE(text_contains(text, pattern)) << pattern;
    // The flags come in the table's order.
    EXPECT_LT(text.find("my_special"), text.find("chicken_switch"));
    EXPECT_LT(text.find("chicken_switch"), text.find("GCTs_share_entries"));
    EXPECT_LT(text.find("GCTs_share_entries"), text.find("LSU_contains_AGEN_unit"));
}

} // namespace
