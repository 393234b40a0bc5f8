// The data address watchpoint's range and filters, and the effective-address overflow check of
// tags-active state.
#include "decode/row_ids.h"
#include "isa/exec_word.h"
#include "decode/storage_rows.h"
#include "mmu/dawr_eao.h"
#include "mmu/ea_access.h"
#include "processor/records/axd.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_accessors.h"

namespace
{

// DAWRX0 fields.
constexpr uint64_t DW = 0x40, DR = 0x20, WT = 0x10, HYP = 0x4;
// The field counts the doublewords beyond the first and starts at bit 10. mrd(1) is 0x400 and,
// with the watch at 0x1000, covers 0x1000 to 0x100F. Nothing masks the argument, so it has to stay
// within 0 to 63.
constexpr uint64_t mrd(uint64_t doublewords)
{
    return doublewords << 10;
}

// Fills the instruction and its data descriptor by hand, so a watchpoint check can run without
// address generation or translation before it. The row set here replaces the one prepare(0)
// leaves, and the descriptor has to name the same row.
AXD *access(ExecWord &ew, uint16_t row, uint64_t ea, int16_t size, uint32_t kind)
{
    ew.prepare(0);
    ew.iop->row = &instruction_info_table[row];
    AXD *data = &ew.iop->data;
    data->iop = ew.iop;
    data->row = ew.iop->row;
    data->ea = data->orig_ea = data->ea2 = data->xlate_ea = ea;
    data->size = size;
    data->size2 = -1;
    data->kind = (uint16_t)kind;
    data->page_shift = 12;
    return data;
}

} // namespace

TEST(Watchpoint, RangeOfTheWatchedDoublewords)
{
    struct Case {
        const char *what;
        uint64_t dawr, dawrx, ea;
        int check_end;
        int match;
        // Compared only when match is 1; the cases without a match leave it 0.
        uint64_t reported;
    };
    // From 0x1180, 64 doublewords would reach 0x137F, but the 512-byte block ends at 0x11FF:
    // 0x11F8 still matches and 0x1200 does not. The 8-byte load at 0x2004 covers 0x2004 to 0x200B,
    // so only its last four bytes are watched, and the address reported is the first watched byte,
    // 0x2008, not the start of the access.
    const Case cases[] = {
        {"MRD 1: the second doubleword matches", 0x1000, DR | HYP | mrd(1), 0x1008, 0, 1, 0x1008},
        {"MRD 1: the third does not", 0x1000, DR | HYP | mrd(1), 0x1010, 0, 0, 0},
        {"MRD 63 stops at the 512-byte block: its last doubleword", 0x1180, DR | HYP | mrd(63), 0x11F8, 0, 1, 0x11F8},
        {"MRD 63 stops at the 512-byte block: beyond", 0x1180, DR | HYP | mrd(63), 0x1200, 0, 0, 0},
        {"an access ending in the range, without check_end", 0x2008, DR | HYP, 0x2004, 0, 0, 0},
        {"an access ending in the range, with check_end", 0x2008, DR | HYP, 0x2004, 1, 1, 0x2008},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new thread for each case, so an exception raised by one cannot satisfy or spoil the
        // next.
        ExecWord ew;
        tRAW_SET_DAWR0(ew.t, c.dawr);
        tRAW_SET_DAWRX0(ew.t, c.dawrx);
        AXD *data = access(ew, ROW_LD, c.ea, 8, AXD_KIND_LOAD);
        uint64_t dar = c.ea, match = 0;
        // The bare range test and the check built for the interrupt must agree on the same access.
        EXPECT_EQ(TestDawrEaMatch(ew.iop, data, &dar, &match, c.check_end), c.match);
        EXPECT_EQ(CheckDAWR(ew.iop, c.ea, data, c.check_end), c.match);
        if (c.match) {
            EXPECT_EQ(match, c.reported);
            ASSERT_NE(ew.raised(), nullptr);
            EXPECT_EQ(ew.raised()->type, 11);
            EXPECT_EQ(ew.raised()->dar, c.reported);
            EXPECT_EQ(ew.raised()->dsisr, 0x400000u);
        } else {
            EXPECT_EQ(ew.raised(), nullptr);
        }
    }
}

TEST(Watchpoint, Filters)
{
    struct Case {
        const char *what;
        uint16_t row;
        uint32_t kind;
        uint64_t dawrx, msr;
        int match;
    };
    const uint64_t hv = MSR_SF | MSR_HV;
    // DR in the dawrx column is the read-watch field 0x20, while MSR_DR is the thread's data
    // translation bit. The dcbf case watches both reads and writes, so only the row itself can
    // keep it from matching.
    const Case cases[] = {
        {"load watched for reads", ROW_LD, AXD_KIND_LOAD, DR | HYP, hv, 1},
        {"store not watched for writes", ROW_STD, AXD_KIND_STORE, DR | HYP, hv, 0},
        {"store watched for writes", ROW_STD, AXD_KIND_STORE, DW | HYP, hv, 1},
        {"dcbf never matches", ROW_DCBF, AXD_KIND_LOAD, DW | DR | HYP, hv, 0},
        {"WT 1, WTI 0 with DR 0: nothing", ROW_LD, AXD_KIND_LOAD, DR | HYP | WT, hv, 0},
        {"WT 1 with DR 1", ROW_LD, AXD_KIND_LOAD, DR | HYP | WT, hv | MSR_DR, 1},
        {"hypervisor-only watch, problem state", ROW_LD, AXD_KIND_LOAD, DR | HYP, MSR_SF | MSR_PR, 0},
        {"problem-state watch", ROW_LD, AXD_KIND_LOAD, DR | 0x1, MSR_SF | MSR_PR, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        ew.t->MSR.value = c.msr;
        tRAW_SET_DAWR0(ew.t, 0x3000);
        tRAW_SET_DAWRX0(ew.t, c.dawrx);
        // The access starts exactly at the watched doubleword, so the range matches in every case
        // and the filters alone decide.
        AXD *data = access(ew, c.row, 0x3000, 8, c.kind);
        EXPECT_EQ(CheckDAWR(ew.iop, 0x3000, data, 1), c.match);
    }
}

TEST(Overflow, TagsActiveEffectiveAddressOverflow)
{
    ExecWord ew;
    ew.t->MSR.value = MSR_SF | MSR_HV | MSR_TA | MSR_DR;
    // With the displacement 8 the sum is 0x1000000000004, one bit beyond the 48-bit space. The
    // generator answers 0 once the interrupt is raised, and 2 below where the address stands.
    ew.gpr(4) = 0x0000FFFFFFFFFFFC;
    IOPDesc *iop = ew.prepare(D_FORM(32, 3, 4, 8)); // lwz r3,8(r4)
    EXPECT_EQ(EA_gen_d_loads_stores(iop), 0);
    ASSERT_NE(ew.raised(), nullptr);
    EXPECT_EQ(ew.raised()->type, 20);
    EXPECT_EQ(ew.raised()->subtype, 268);
    EXPECT_EQ(ew.raised()->dar, 0x1000000000004u);

    // Inside the 48-bit space: fine.
    ew.gpr(4) = 0x0000FFFFFFFFFF00;
    iop = ew.prepare(D_FORM(32, 3, 4, 8));
    EXPECT_EQ(EA_gen_d_loads_stores(iop), 2);
    EXPECT_EQ(ew.raised(), nullptr);

    // A touch hint overflowing reports 1 without an interrupt.
    ew.gpr(5) = 8;
    iop = ew.prepare(XO_FORM(278, 0, 4, 5)); // dcbt r4,r5
    ASSERT_EQ(iop->row, &instruction_info_table[ROW_DCBT]);
    ew.gpr(4) = 0x0000FFFFFFFFFFFC;
    // No generator runs for this part, so the descriptor gets the sum by hand: r4 + r5 =
    // 0xFFFFFFFFFFFC + 8.
    iop->data.ea = 0x1000000000004;
    EXPECT_EQ(CEA_CHECK_EAO_WITH_INTERRUPT(iop), 1);
    EXPECT_EQ(ew.raised(), nullptr);

    // Without tags-active state nothing is tested.
    ew.t->MSR.value = MSR_SF | MSR_HV | MSR_DR;
    // r4 still holds 0xFFFFFFFFFFFC, so this is the overflowing load from the start of the test
    // with only MSR_TA gone.
    iop = ew.prepare(D_FORM(32, 3, 4, 8));
    EXPECT_EQ(EA_gen_d_loads_stores(iop), 2);
    EXPECT_EQ(ew.raised(), nullptr);
}
