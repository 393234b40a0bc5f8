// The instruction cracking table: forced and configured cracking, un-cracking, the store-data
// iops, the grouping bits, the op-set texts and which core may change a shared table. Each test
// works on its own copy of the instruction table as it was built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_config.h"
#include "core/core_types.h"
#include "core/crack.h"
#include "core/operand_routines.h"
#include "core/reg_mapper.h"
#include "decode/row_ids.h"
#include "isa/internal_operations.h"
#include "runtime/debug.h"
#include "runtime/message.h"

namespace
{

// The static table before any core of the test program bound or cracked it.
const std::vector<InstrInfo> &pristine()
{
    static const std::vector<InstrInfo> table(instruction_info_table,
                                              instruction_info_table + NUM_II_ENTRIES);
    return table;
}
// This initialiser runs before main, so the copy is taken before any test can build a core. Left
// to the first SetUp, it could pick up a table that an earlier test had already changed.
const bool pristine_taken = (pristine(), true);

// The fixture drives the cracking functions with a hand-made configuration and no machine. A test
// may set flags or force cracking first, then calls prepare(), then crack(). Globals that the
// tests or the cracking change are put back in TearDown.
class CrackTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        table = pristine();
// CORE_FLAGS expands this once per flag, so each flag starts at its declared default and a test
// sets just those it is about.
#define DEFAULT_FLAG(key, def, line, kind) config.flag[CF_##key] = def;
        CORE_FLAGS(DEFAULT_FLAG)
#undef DEFAULT_FLAG
        config.core = 0;
        // The configuration points into the vector's storage, so the table must not be resized
        // after this.
        config.ii_table = table.data();
        config.ticks_per_cycle = 1;
        config.decode_width = 6;
        saved_force = force_instr_crack;
        saved_noop = noop_ii;
        saved_helpful = debug_state[DEBUG_CATEGORY_HELPFUL];
        force_instr_crack = 0;
    }
    void TearDown() override
    {
        force_instr_crack = saved_force;
        // Preparing and cracking can leave noop_ii pointing at the nop row of this fixture's
        // table, which is destroyed with the fixture, so the old pointer has to go back.
        noop_ii = saved_noop;
        emask_ii = emask_mv_ii = nullptr;
        debug_state[DEBUG_CATEGORY_HELPFUL] = saved_helpful;
    }
    void prepare()
    {
        CycleCore_init_ii_config(&config);
    }
    // The last argument of the call selects cracking (1) or undoing it (0). The core number can be
    // chosen here so that a test can act as a core that does not own the table.
    void crack(uint32_t core = 0)
    {
        CycleCore_adjust_ii_iops_of(&config, core, 1);
    }
    void uncrack()
    {
        CycleCore_adjust_ii_iops_of(&config, 0, 0);
    }
    InstrInfo *row(const char *name)
    {
        return InstrInfo_table_lookup(table.data(), name);
    }
    int16_t idx(const char *name)
    {
        return (int16_t)InstrInfo_table_lookup_idx(table.data(), name);
    }
    // The index is looked up in the working table and used in the pristine one. This works because
    // both hold the same rows in the same order.
    InstrSemanticFn pristine_semantic(const char *name)
    {
        return pristine()[InstrInfo_table_lookup_idx(table.data(), name)].semantic;
    }
    // The row's iop rows by name, "" where absent.
    std::vector<std::string> iops_of(const char *name)
    {
        std::vector<std::string> names;
        // The first iop is the row itself, so the slots for further iops start at 2.
        for (int k = 2; k <= 4; k++) {
            // The slot holds a table index. Both 0 (no iop) and -1 (a micro-coded row) come out as
            // an empty name.
            int16_t i = II_iop(row(name), k);
            names.push_back(i > 0 ? table[i].mnemonic : "");
        }
        return names;
    }

    std::vector<InstrInfo> table;
    CCoreConfig config{};
    int saved_force = 0, saved_helpful = 0;
    InstrInfo *saved_noop = nullptr;
};

TEST_F(CrackTest, ForcedCrackingSplitsStoresUpdatesAndRecordForms)
{
    force_instr_crack = 1;
    prepare();
    crack();
    // The iop count includes the row itself: lwaux has 4, its own row and the three that follow.
    // Its own row then runs the routine of x_ls_add, and the load is left to lwzx.
    struct Case {
        const char *name;
        int iops;
        std::vector<std::string> following;
        const char *routines_of; // the row whose semantic routine the first iop runs
    } cases[] = {
        {"stwx", 2, {"st_data", "", ""}, "stwx"},
        {"stwux", 3, {"st_data", "x_agenu", ""}, "stwx"},
        {"lwaux", 4, {"lwzx", "ld_exts", "x_ls_update"}, "x_ls_add"},
        {"stfdux", 2, {"x_agenu", "", ""}, "stfdx"},
        {"crand", 2, {"crins", "", ""}, "crand"},
        {"lhau", 3, {"d_agenu", "ld_exts", ""}, "lhz"},
        {"addc.", 2, {"cmpxi_rt", "", ""}, "add_caoc"},
        {"isel", 2, {"isel_cmov", "", ""}, "isel_rslv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row(c.name)->iops, c.iops);
        EXPECT_EQ(iops_of(c.name), c.following);
        // Compared with the pristine table because cracking replaces semantic routines in the
        // working one.
        EXPECT_EQ(row(c.name)->semantic, pristine_semantic(c.routines_of));
    }
    // The X-form stores' first iop only generates the address; the update form borrows it.
    EXPECT_EQ(row("stwx")->operands, Operands_lookup("operands__mem__RA0_RB"));
    EXPECT_EQ(row("stwux")->operands, Operands_lookup("operands__mem__RA0_RB"));
    EXPECT_EQ(row("lwaux")->optype, OPTYPE_FX);
    // The first iop of lwaux is now a fixed-point operation, so the row must no longer be classed
    // as a load.
    EXPECT_FALSE(row("lwaux")->class_flags & II_LOAD);
    EXPECT_EQ(row("rlwimi.")->iops, 3);
    EXPECT_EQ(iops_of("rlwimi."), (std::vector<std::string>{"wi", "cmpxi_ra", ""}));
    EXPECT_EQ(row("rlwimi.")->semantic, semantic_rlwinm_i);
    EXPECT_EQ(row("rlwimi.")->operands, Operands_lookup("operands_rlwinm_i"));
    // The "nop" row becomes the no-op that IOPs with exceptions turn into.
    EXPECT_EQ(noop_ii, row("nop"));
    EXPECT_EQ(row("nop")->operands, Operands_lookup("operands__nothing__nothing"));
}

TEST_F(CrackTest, XformFpStoreOptionSplitsTheDataToo)
{
    force_instr_crack = 1;
    config.flag[CF_crack_xform_fpstores] = 1;
    prepare();
    crack();
    EXPECT_EQ(row("stfdux")->iops, 3);
    EXPECT_EQ(iops_of("stfdux"), (std::vector<std::string>{"st_fpdata", "x_agenu", ""}));
}

// Nothing is forced here: stwx stays one iop and keeps its operands routine. Rows such as lmw
// become ignored rows with no operands routine, unless they were given three iops beforehand,
// which makes them micro-coded.
TEST_F(CrackTest, ConfiguredCoreKeepsSingleIopsAndIgnoresRowsThatMustCrack)
{
    prepare();
    InstrOperandsFn stwx_operands = row("stwx")->operands;
    ASSERT_NE(stwx_operands, nullptr);
    // The "iops" command gave lmd three iops before the switch into CYCLE mode.
    ASSERT_NE(Set_instr_throughput_and_iops(table.data(), "lmd", row("lmd")->latency, 3), nullptr);
    crack();
    EXPECT_EQ(row("stwx")->iops, 1);
    EXPECT_EQ(II_iop(row("stwx"), 2), 0);
    EXPECT_EQ(row("stwx")->operands, stwx_operands);
    for (const char *name : {"lmw", "mfcr", "selii", "addeo"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(II_it_bits(row(name)), 0x35u);
        EXPECT_EQ(row(name)->optype, OPTYPE_FX);
        EXPECT_EQ(row(name)->operands, nullptr);
    }
    // A micro-coded row is marked by an iop count of 255 and -1 in the second slot, so neither
    // value may be used as a real count or index.
    EXPECT_EQ(row("lmd")->iops, 255);
    EXPECT_EQ(II_iop(row("lmd"), 2), -1);
    EXPECT_EQ(row("lmd")->operands, Operands_lookup("operands_lmd"));

    // An ignored row given three iops afterwards is micro-coded by the next cracking.
    uncrack();
    // The new count is set between uncrack() and crack(), so it goes into the plain table and the
    // next cracking sees it.
    ASSERT_NE(Set_instr_throughput_and_iops(table.data(), "lmw", row("lmw")->latency, 3), nullptr);
    crack();
    EXPECT_EQ(row("lmw")->iops, 255);
    EXPECT_EQ(II_iop(row("lmw"), 2), -1);
    EXPECT_EQ(row("lmw")->operands, Operands_lookup("operands_lmw"));
}

TEST_F(CrackTest, CrackingTwiceAndUncrackingRestoreTheTableExactly)
{
    force_instr_crack = 1;
    // A factor other than 1 makes the latency scaling visible: a latency of 2 becomes 6, and a
    // second cracking that scaled again would make it 18.
    config.ticks_per_cycle = 3;
    prepare();
    const std::vector<InstrInfo> plain = table;
    uncrack(); // a plain table stays as it is
    EXPECT_EQ(memcmp(table.data(), plain.data(), plain.size() * sizeof(InstrInfo)), 0);

    crack();
    // Row 0 holds the state of the table in its latency, 2 when cracked and 1 when plain. It is
    // not scaled, so the loops start at row 1.
    EXPECT_EQ(table[0].latency, 2u);
    for (size_t i = 1; i < table.size(); i++)
        ASSERT_EQ(table[i].latency, 3 * plain[i].latency) << table[i].mnemonic;
    const std::vector<InstrInfo> cracked = table;
    crack();
    EXPECT_EQ(memcmp(table.data(), cracked.data(), cracked.size() * sizeof(InstrInfo)), 0);

    uncrack();
    EXPECT_EQ(table[0].latency, 1u);
    for (size_t i = 1; i < table.size(); i++) {
        SCOPED_TRACE(table[i].mnemonic ? table[i].mnemonic : "");
        ASSERT_EQ(table[i].latency, plain[i].latency);
        ASSERT_EQ(table[i].semantic, plain[i].semantic);
        ASSERT_EQ(II_iop(&table[i], 2), 0);
    }
    EXPECT_EQ(row("nop")->semantic, plain[InstrInfo_table_lookup_idx(table.data(), "nop")].semantic);
    EXPECT_EQ(row("lwaux")->optype, OPTYPE_LOAD);
    EXPECT_TRUE(row("lwaux")->class_flags & II_LOAD);
}

TEST_F(CrackTest, StoresGetTheDataIopOfTheirRegisterClass)
{
    prepare();
    crack();
    struct Case {
        const char *store, *data;
    } cases[] = {{"stxvd2x", "st_vsdata"}, {"stxsdx", "st_vsfpdata"}, {"stfd", "st_fpdata"},
                 {"dcbz", "st_data"},      {"stw", "st_data"},        {"stvx", "st_vmdata"}};
    for (const Case &c : cases)
        EXPECT_EQ(II_st_data_iop(row(c.store)), idx(c.data)) << c.store;
    // Row 0 carries the cracked mark, so index 0 can stand for "no store-data iop".
    EXPECT_EQ(II_st_data_iop(row("lwz")), 0);
}

TEST_F(CrackTest, StoreWithFourIopsIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    prepare();
    // The threadsafe child runs the test again from the start, so it repeats the preparation and
    // this planted count before it reaches crack().
    row("stw")->iops = 4;
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            crack();
        },
        "stw has four IOPS");
}

// Only prepare() is called, so these bits come from the preparation and not from cracking. Each
// case lists bits that must all be present and bits that must all be absent; the others are not
// checked.
TEST_F(CrackTest, GroupingBitsOfSerialisingAndLinkingRows)
{
    prepare();
    struct Case {
        const char *name;
        uint32_t set, clear;
    } cases[] = {
        {"isync", 0x100000 | 0x30 | 0x4, 0x2000}, // serialising: alone in its group, never fused
        {"mtctr", 0xC000, 0},
        {"mtlr", 0xC000, 0},
        {"lwarx", 0x30, 0}, // load-reserve: alone in its group
        {"mtmsrd", 0x40000, 0},
        {"mulld", 0x4000, 0x2000}, // MULT: long-latency, never fused
        {"add", 0x2000, 0x4000 | 0x8000 | 0x40000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t bits = II_it_bits(row(c.name));
        EXPECT_EQ(bits & c.set, c.set);
        EXPECT_EQ(bits & c.clear, 0u);
    }
    // Rows without an operands routine run as ignored rows.
    EXPECT_EQ(row("attn")->operands, nullptr);
    EXPECT_EQ(II_it_bits(row("attn")), 0x35u);
}

TEST_F(CrackTest, ThePreparationOfOneConfigurationDoesNotStayForTheNext)
{
    config.flag[CF_chicken_switch] = 1;
    prepare();
    EXPECT_EQ(II_it_bits(row("add")) & 0x35, 0x35u); // alone in its group
    // Preparing the same table again must work the bits out afresh. If it only added to them, add
    // would keep its 0x35, while isync must still have the 0x34 of its own.
    config.flag[CF_chicken_switch] = 0;
    prepare();
    EXPECT_EQ(II_it_bits(row("add")) & 0x35, 0u);
    EXPECT_EQ(II_it_bits(row("isync")) & 0x34, 0x34u);
}

// Two refusals come first, each leaving the table byte for byte the same: core 1 using core 0's
// configuration, then core 1 with its own configuration but no private table. Once
// private_ii_table is set, the same call cracks the table.
TEST_F(CrackTest, OnlyTheOwnerOfATableCracksIt)
{
    prepare();
    const std::vector<InstrInfo> plain = table;
    crack(1);        // core 1 sharing core 0's table
    config.core = 1; // core 1's own record, without a private table
    crack(1);
    EXPECT_EQ(memcmp(table.data(), plain.data(), plain.size() * sizeof(InstrInfo)), 0);
    config.private_ii_table = 7;
    crack(1);
    EXPECT_EQ(table[0].latency, 2u);
    // Called directly because uncrack() passes core 0, which does not own this table.
    CycleCore_adjust_ii_iops_of(&config, 1, 0);
}

// Tokens act from left to right: "ALL|!CR" removes CR, while in "!CR|ALL" the later ALL brings it
// back. An empty token counts as ALL, so "FX|" gives every type and "!" gives none.
TEST(CrackOpSpec, TokensNameSetsOfOpTypes)
{
    struct Case {
        const char *text;
        uint32_t mask;
    } cases[] = {
        {"ALL|!CR", CORE_ALL_OPS & ~(1u << OPTYPE_CR)},
        {"!CR|ALL", CORE_ALL_OPS},
        {"FX|", CORE_ALL_OPS},
        {"!", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CycleCore_parse_ops_spec(c.text), c.mask) << c.text;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string long_text(129, 'F');
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            CycleCore_parse_ops_spec(long_text.c_str());
        },
        "CycleCore_parse_ops_spec: bad string F+\\.");
}

} // namespace
