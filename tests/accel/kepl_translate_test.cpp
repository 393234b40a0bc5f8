// Translation of AFU effective addresses: relocation off, the segment-table pointer, the search of
// the segment table in both entry formats, 1 TB segments, the tags-active rule, the page walk, the
// fault registers, and the borrowed thread's state afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "accel_fixture.h"
#include "interrupts/hooks/erat_invalidate.h"
#include "mmu/page_table.h"
#include "processor/config/processor_options.h"
#include "processor/records/processor_state.h"
#include "processor/translation/slb.h"
#include "runtime/stop.h"

namespace
{

constexpr uint64_t HTABORG = 0x1000000; // HTABSIZE 0: 2048 groups of 128 bytes
constexpr uint64_t PP_RW = 0x2;
constexpr uint64_t SR_RELOCATED = 0x9000000000000010ULL; // SF, HV and relocation on
constexpr uint64_t TABLE_EA = 0x5000, TABLE_VSID = 0x1000;
constexpr uint64_t DATA_EA = 0x20001234, DATA_VSID = 0x2222, DATA_RPN = 0x300000;
constexpr uint64_t SSTE_V = 0x8000000;

class KeplTranslate : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(m.machine, nullptr);
        ASSERT_TRUE(m.create());
        unit = m.unit(1);
        thread = m.thread;
        ERAT_InvalidateAll(thread, 0, "test");
        auto &r1 = unit->p1[0];
        auto &r2 = unit->p2[0];
        r1.PSL_SR_An = SR_RELOCATED;
        r1.PSL_SDR_An = HTABORG;
        // The segment table's segment: VSID 0x1000 from SSTP1 bits 0-23, the table at 0x5000.
        r2.SSTP1_An = 0x0000010000000000ULL | TABLE_EA | 1;
        r2.SSTP0_An = 0; // 16 entries
        map_page(TABLE_VSID, TABLE_EA, TABLE_EA & ~0xFFFULL);
        map_page(DATA_VSID, DATA_EA, DATA_RPN);
    }
    void TearDown() override { Start_The_Simulation(); }

    void map_page(uint64_t vsid, uint64_t ea, uint64_t rpn)
    {
        const uint64_t group = HTABORG + (((vsid ^ ((ea >> 12) & 0xFFFF)) << 7) & 0x3FF80);
        m.store(group, vsid << 12 | ((ea >> 16) & 0xF80) | PTE_V);
        m.store(group + 8, rpn | PP_RW);
    }
    // Segment-table entry i for the segment of ea, in the format the switch selects.
    void entry(int i, uint64_t ea, uint64_t vsid_dw, bool valid = true)
    {
        const uint64_t esid = (ea & ~0xFFFFFFFULL) | (valid ? SSTE_V : 0);
        const uint64_t at = TABLE_EA + 16 * (uint64_t)i;
        m.store(at, kepl_sste_kyx_format ? esid : vsid_dw);
        m.store(at + 8, kepl_sste_kyx_format ? vsid_dw : esid);
    }
    int translate(uint64_t ea, int store = 0)
    {
        pa = 0;
        return kepl_EA2PA(unit, 0, ea, &pa, 8, store);
    }
    uint64_t dsisr() const { return unit->p2[0].PSL_DSISR_An; }
    uint64_t dar() const { return unit->p2[0].PSL_DAR_An; }

    AccelMachine m;
    KEPL *unit = nullptr;
    ThreadState *thread = nullptr;
    uint64_t pa = 0;
};

TEST_F(KeplTranslate, RelocationOffAndDisabledTranslationGiveTheAddressItself)
{
    unit->p1[0].PSL_SR_An = 0;
    unit->p2[0].SSTP1_An = 0; // would be fault #1 with relocation on
    ASSERT_EQ(translate(0x1234), 1);
    EXPECT_EQ(pa, 0x1234u);
    EXPECT_EQ(dsisr(), 0u);

    unit->p1[0].PSL_SR_An = SR_RELOCATED;
    thread->processor->options[PO_KEPL_DISABLE_XLATE] = 1;
    ASSERT_EQ(translate(0x5678), 1);
    EXPECT_EQ(pa, 0x5678u);
    EXPECT_EQ(dsisr(), 0u);
    thread->processor->options[PO_KEPL_DISABLE_XLATE] = 0;
}

TEST_F(KeplTranslate, InvalidSegmentTablePointerRecordsFaultOne)
{
    unit->p2[0].SSTP1_An &= ~1ULL;
    unit->p2[0].PSL_DSR_An = 0x77;
    EXPECT_EQ(translate(0x1234, 1), 0);
    EXPECT_EQ(dsisr(), 0x2000000002000000u);
    EXPECT_EQ(dar(), 0x1234u);
    EXPECT_EQ(unit->p2[0].PSL_DSR_An, 0x77u) << "fault #1 leaves PSL_DSR_An";
    EXPECT_EQ(translate(0x1234, 0), 0);
    EXPECT_EQ(dsisr(), 0x2000000000000000u);
}

TEST_F(KeplTranslate, FindsTheEntryThroughTheWholeTableAndWalksThePageTable)
{
    for (int format : {1, 0}) {
        SCOPED_TRACE(format);
        kepl_sste_kyx_format = format;
        for (int i = 0; i < 17; i++)
            entry(i, 0x70000000, 0x3333ULL << 12, false);
        entry(15, DATA_EA, DATA_VSID << 12);
        ASSERT_EQ(translate(DATA_EA), 1);
        EXPECT_EQ(pa, DATA_RPN | (DATA_EA & 0xFFF));

        entry(15, DATA_EA, DATA_VSID << 12, false);
        entry(16, DATA_EA, DATA_VSID << 12); // beyond the 16 entries of SSTP0 size 0
        EXPECT_EQ(translate(DATA_EA), 0);
        EXPECT_EQ(dsisr(), 0x8000000000000000u);
        EXPECT_EQ(dar(), DATA_EA);

        unit->p2[0].SSTP0_An = 1ULL << 32; // 32 entries
        EXPECT_EQ(translate(DATA_EA), 1);
        unit->p2[0].SSTP0_An = 0;
    }
}

TEST_F(KeplTranslate, TheEntryFormatDecidesWhichDoublewordIsTheEsid)
{
    kepl_sste_kyx_format = 1;
    entry(0, DATA_EA, DATA_VSID << 12);
    ASSERT_EQ(translate(DATA_EA), 1);
    kepl_sste_kyx_format = 0; // the same bytes read as VSID first
    EXPECT_EQ(translate(DATA_EA), 0);
    EXPECT_EQ(dsisr(), 0x8000000000000000u);
}

TEST_F(KeplTranslate, SegmentSizeTagsAndPageFaults)
{
    kepl_sste_kyx_format = 1;
    const uint64_t other = DATA_EA ^ 0x0000005000000000ULL; // differs in bits 24-35 only
    // A 256 MB entry does not cover the other address (#3); a 1 TB entry does, and the page walk
    // then fails for lack of a page-table entry (#4, a page fault).
    entry(0, DATA_EA, DATA_VSID << 12);
    EXPECT_EQ(translate(other), 0);
    EXPECT_EQ(dsisr(), 0x8000000000000000u);
    entry(0, DATA_EA, 1ULL << 62 | DATA_VSID << 12);
    EXPECT_EQ(translate(other, 1), 0);
    EXPECT_EQ(dsisr(), 0x4000000040000000u | 0x2000000u);
    EXPECT_EQ(dar(), other);
    EXPECT_NE(unit->p2[0].PSL_DSR_An, 0u) << "#4 rebuilds PSL_DSR_An";

    // An entry whose TA does not match the tags-active mode is skipped.
    entry(0, DATA_EA, DATA_VSID << 12 | 0x40);
    EXPECT_EQ(translate(DATA_EA), 0);
    EXPECT_EQ(dsisr(), 0x8000000000000000u);
}

TEST_F(KeplTranslate, TheBorrowedThreadKeepsItsState)
{
    kepl_sste_kyx_format = 1;
    entry(0, DATA_EA, DATA_VSID << 12);
    SLB *own = &thread->slb[3];
    own->esid_base = 0x40000000;
    own->valid = 1;
    own->SLBE.value = own->esid_base | SSTE_V | 3;
    SLB_Set_VSID_Word(own, 0x4444ULL << 12);
    thread->AMR.value = 0x1111;
    thread->UAMOR.value = 0x2222;
    const uint64_t msr = thread->MSR.value, sdr1 = thread->processor->SDR1.value;
    const uint64_t amor = thread->processor->AMOR.value;
    std::vector<SLB> before(thread->slb, thread->slb + thread->slb_entries);
    for (uint64_t ea : {DATA_EA, (uint64_t)0x70000000}) { // a success and fault #3
        translate(ea);
        EXPECT_EQ(memcmp(before.data(), thread->slb, before.size() * sizeof(SLB)), 0);
        EXPECT_EQ(thread->MSR.value, msr);
        EXPECT_EQ(thread->processor->SDR1.value, sdr1);
        EXPECT_EQ(thread->processor->AMOR.value, amor);
        EXPECT_EQ(thread->UAMOR.value, 0x2222u);
        EXPECT_EQ(thread->AMR.value, 0x1111u);
    }
}

} // namespace
