// The coprocessor type table: its content after a chip start, lookups by type and name, the
// parameters of unknown types, re-entering names and types, and the configuration that a chip
// start resets.
#include <gtest/gtest.h>

#include "coproc/cop_table.h"
#include "coproc_fixture.h"
#include "processor/config/config_getters.h"

namespace
{

TEST(CopTable, DefaultContentAfterAChipStarts)
{
    CoprocMachine m;
    ASSERT_NE(m.machine, nullptr);
    const struct {
        int32_t type;
        const char *name;
        const char *full;
        int32_t mask_bits;
    } entries[] = {
        {0, "cmpx", "842 Compression/Decompression Engine", 3},
        {1, "sacx", "Symmetric Crypto Engine", 3},
        {2, "aacx", "Asymmetric Crypto Engine", 5},
        {57, "rngx", "Random Number Generator", 1},
        {58, "hfix", "Host Fabric Interface", 5},
    };
    int defined = 0;
    for (const COP_Table_Entry &entry : global_cop_table.entries)
        defined += entry.defined;
    EXPECT_EQ(defined, 5);
    EXPECT_EQ(global_cop_table.highest, 58);
    for (const auto &e : entries) {
        COP_Table_Entry *entry = Search_Global_Coprocessor_Table_by_CT(e.type);
        ASSERT_NE(entry, nullptr) << e.type;
        EXPECT_STREQ(entry->short_name, e.name);
        EXPECT_STREQ(entry->full_name, e.full);
        EXPECT_EQ(entry->mask_bits, e.mask_bits);
        EXPECT_EQ(entry->buffer_length, 16);
        EXPECT_EQ(entry->data_stq_length, 12);
        EXPECT_EQ(entry->has_cdm, 0);
    }
    for (const char *name : {"HFIX", "hfix", "HfIx"})
        EXPECT_EQ(Search_Coprocessor_Table_by_Name(&global_cop_table, name), &global_cop_table.entries[58])
            << name;
    EXPECT_EQ(Search_Coprocessor_Table_by_Name(&global_cop_table, "gpux"), nullptr);
}

TEST(CopTable, UnknownTypesFindNothingAndGetFallbackParameters)
{
    CoprocMachine m;
    for (int32_t ct : {-1, 64, 3, 63})
        EXPECT_EQ(Search_Coprocessor_Table_by_CT(&global_cop_table, ct), nullptr) << ct;
    EXPECT_EQ(get_cd_mask_n(3), 5);
    EXPECT_EQ(get_ct_buffer_length(3), 16);
    EXPECT_EQ(get_ct_data_stq_length(3), 12);
    EXPECT_EQ(Has_CDM_Register(3), 0);
    EXPECT_EQ(get_cd_mask_n(-1), 5);
}

TEST(CopTable, EnteringANameAgainAndReplacingAType)
{
    CoprocMachine m;
    COP_Table_Entry *sacx = &global_cop_table.entries[1];
    // The same name under its own type: the entry comes back unchanged.
    EXPECT_EQ(Enter_Coprocessor_Table("SACX", 1), sacx);
    EXPECT_STREQ(sacx->short_name, "sacx");
    EXPECT_EQ(sacx->mask_bits, 3);
    // Another name under the type replaces the short name, lower-cased; the type stays defined.
    EXPECT_EQ(Enter_Coprocessor_Table("NewX", 1), sacx);
    EXPECT_STREQ(sacx->short_name, "newx");
    EXPECT_EQ(Search_Coprocessor_Table_by_Name(&global_cop_table, "sacx"), nullptr);
    EXPECT_EQ(Search_Coprocessor_Table_by_Name(&global_cop_table, "NEWX"), sacx);
    // A type beyond the table is refused and changes nothing.
    EXPECT_EQ(Enter_Coprocessor_Table("farx", 64), nullptr);
    EXPECT_EQ(global_cop_table.highest, 58);
}

// A chip start adds a kind's defaults only where the user gave no value: the value given is the
// one the table runs with and the listing shows, for a kind's keys as for a table-only type's.
TEST(CopTable, AChipStartKeepsTheKeysTheUserGave)
{
    CoprocMachine m([](BuiltMachine &b) {
        b.set("COP/SACX/mask_bits", "5");
        b.set("COP/HFIX/mask_bits", "7");
    });
    ASSERT_NE(m.machine, nullptr);
    EXPECT_EQ(get_cd_mask_n(1), 5);
    EXPECT_EQ(get_cd_mask_n(58), 7);
    EXPECT_EQ(get_plist_int(m.machine->property_list, "COP/SACX", -1, "mask_bits"), 5u);
}

TEST(CopTable, AConfiguredTypeOutsideTheTableIsRefused)
{
    CoprocMachine m([](BuiltMachine &b) {
        b.set("COP/HFIX/type", "0x40");
        b.set("COP/HFIX/has_cdm", "TRUE");
    });
    ASSERT_NE(m.machine, nullptr);
    EXPECT_EQ(Search_Coprocessor_Table_by_Name(&global_cop_table, "hfix"), nullptr);
    EXPECT_EQ(global_cop_table.highest, 57);
    EXPECT_EQ(Define_Coprocessor_Entry(m.machine->property_list, "HFIX"), 0);
}

} // namespace
