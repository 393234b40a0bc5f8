// SLB maintenance (slbie, slbia, segment-register writes) and the slbfee., slbie and icread workers.
#include <gtest/gtest.h>

#include "../exec/run_machine.h"
#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "mmu/hooks/sim_support_call.h"
#include "runtime/callbacks.h"
#include "mmu/icread.h"
#include "mmu/slb_maintenance.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/htm.h"
#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/ppc_bits.h"
#include "processor/translation/slb.h"
#include "processor/translation/tlb_slb_erat.h"
#include "processor/translation/xlate_version.h"
#include "support/htm_record.h"

namespace
{

// Segment size field of the VSID word, its top two bits; the value 1 means 1 TB and 0 means 256
// MB.
constexpr uint64_t SLBV_B_1T = 1ull << 62;
// Each bit takes one side out of the request. An entry is affected if a side it serves is still
// selected, so setting both selects nothing.
constexpr uint64_t RB_NOT_FETCH = 0x800000, RB_NOT_DATA = 0x400000;

// The tests put entries into the thread's SLB with slb() and run an instruction's worker directly
// on iop, with no fetch or decode; register operands are therefore placed in the instruction word
// and GPRs by hand.
class SlbMaintenance : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(r.ok());
        iop = r.t->current_iop;
        // Empties the SLB, so that the entries a test adds are the only ones that can match.
        for (int i = 0; i < r.t->slb_entries; i++)
            SLBE_Init(&r.t->slb[i], r.t);
    }
    void TearDown() override { Discard_Instruction_Bound_Exceptions(iop, 0); }
    void slb(int i, uint64_t esid, uint64_t vsid_word)
    {
        SLB *e = &r.t->slb[i];
        e->esid_base = esid;
        e->valid = 1;
        e->SLBE.value = esid | 0x8000000;
        SLB_Set_VSID_Word(e, vsid_word);
    }
    bool valid(int i) const { return r.t->slb[i].valid != 0; }
    // Runs slbfee. with RB in GPR4 and RT 3: the worker's result.
    int slbfee(uint64_t rb)
    {
        Discard_Instruction_Bound_Exceptions(iop, 0);
        iop->row = &instruction_info_table[ROW_SLBFEE_DOT];
        // The fields a decoder would read: RT in bits 21-25 and RB in bits 11-15, counted from the
        // low end.
        iop->word = 0x7C0007A7 | 3u << 21 | 4u << 11;
        r.t->GPR[4].value = rb;
        // A marker that tells a result of 0 from a register that was not written.
        r.t->GPR[3].value = 0xDEAD;
        return core_slbfee_dot(iop);
    }
    RunMachine r;
    IOPDesc *iop = nullptr;
};

TEST_F(SlbMaintenance, SlbieMatchingRules)
{
    struct Case {
        const char *name;
        uint64_t esid, vsid_word, rb;
        bool gone;
    };
    // In the 1 TB row, 1 << 25 in RB states the segment size, which must equal the entry's. The
    // address differs from the entry only in bits 28-32, which a 1 TB match ignores. The last two
    // rows use an entry closed to data, so it serves fetches alone and goes just when the fetch
    // side is selected.
    for (const Case &c : {
             Case{"256 MB: same ESID", 0x30000000, 0x1000, 0x30000000, true},
             Case{"256 MB: ESID bits 28-39 differ", 0x30000000, 0x1000, 0x40000000, false},
             Case{"1 TB ignores bits 28-39", 0x10000000000, SLBV_B_1T | 0x1000,
                  0x1F0000000ull | 0x10000000000 | 1 << 25, true},
             Case{"segment size differs", 0x30000000, SLBV_B_1T | 0x1000, 0x30000000, false},
             Case{"class differs", 0x30000000, 0x1000 | 0x80, 0x30000000, false},
             Case{"both no-access selectors set", 0x30000000, 0x1000, 0x30000000 | RB_NOT_FETCH | RB_NOT_DATA,
                  false},
             Case{"no-data entry, fetch side not selected", 0x30000000, 0x1000 | 0x4,
                  0x30000000 | RB_NOT_FETCH, false},
             Case{"no-data entry, fetch side selected", 0x30000000, 0x1000 | 0x4, 0x30000000 | RB_NOT_DATA,
                  true},
         }) {
        SCOPED_TRACE(c.name);
        slb(0, c.esid, c.vsid_word);
        uint64_t version = current_xlate_version;
        micro_slbie(r.t, c.rb);
        EXPECT_EQ(!valid(0), c.gone);
        if (c.gone) {
            // Invalidation also takes the valid bit out of the SLBE word and leaves the ESID.
            EXPECT_EQ(r.t->slb[0].SLBE.value, c.esid);
        }
        // The version moves by one even when no entry matched, so it counts slbie operations and
        // not entries removed.
        EXPECT_EQ(current_xlate_version, version + 1);
    }
    // An ESID held twice goes twice; slbia keeps entry 0.
    slb(2, 0x50000000, 0x2000);
    slb(7, 0x50000000, 0x3000);
    micro_slbie(r.t, 0x50000000);
    EXPECT_FALSE(valid(2));
    EXPECT_FALSE(valid(7));
    slb(0, 0x60000000, 0x4000);
    slb(1, 0x70000000, 0x5000);
    ASSERT_EQ(core_slbia(iop), 1);
    EXPECT_TRUE(valid(0));
    EXPECT_FALSE(valid(1));
}

TEST_F(SlbMaintenance, SlbiaPrivilegedAndTransactional)
{
    slb(1, 0x70000000, 0x5000);
    // Problem state: the worker refuses by returning 0 with the exception raised.
    r.t->MSR.value = 0x8000000000000000ull | MSR_PR;
    EXPECT_EQ(core_slbia(iop), 0);
    EXPECT_EQ(iop->exceptions ? iop->exceptions->subtype : 0, 218); // "PROGRAM: Privileged Instruction"
    Discard_Instruction_Bound_Exceptions(iop, 0);
    r.t->MSR.value = 0x9000000000000000ull | MSR_TS_TRANSACTIONAL;
    // Cleared first, so that the cause read back can only be the one this slbia records.
    HTM_Clear_Failure(r.t);
    EXPECT_EQ(core_slbia(iop), 1);
    EXPECT_EQ(HTM_Recorded_Cause(r.t), 0x1800000u);
    // In a transaction the worker still returns 1, but it records a failure cause and leaves the
    // SLB alone.
    EXPECT_TRUE(valid(1));
}

TEST_F(SlbMaintenance, SegmentRegisterWrites)
{
    int32_t size = r.t->slb_entries;
    r.t->MSR.value = 0x9000000000000000ull;
    r.core->options[PO_SEGMENT_INSTRS_USE_WHOLE_GRB] = 0;
    // The register number is taken modulo the SLB size, so size + 3 lands in entry 3. The top
    // digits of the value, 0x78, set Ks, Kp, N and L, and the 0x123456 below becomes the VSID once
    // shifted left by 12.
    WriteSR(r.t, (uint32_t)size + 3, 0x78123456, 0);
    SLB *e = &r.t->slb[3];
    EXPECT_EQ(e->valid, 1);
    // The ESID comes from the number before it wraps, cut to 32 bits: with 64 entries, 67 << 28 =
    // 0x430000000 leaves 0x30000000.
    EXPECT_EQ(e->esid_base, ((uint64_t)size + 3) << 28 & 0xFFFFFFFF);
    EXPECT_EQ(e->ks, 1);
    EXPECT_EQ(e->kp, 1);
    EXPECT_EQ(e->n, 1);
    EXPECT_EQ(e->l, 1);
    EXPECT_EQ(e->vsid & 0x7FFFFFF000ull, 0x0123456000ull);
    // 32-bit mode keeps 39 bits of the VSID word; HID4's bit forces a small-page segment.
    r.core->slbe_esid_mask = 0xFFFFFFFF;
    r.t->MSR.value = 0x1000000000000000ull;
    r.core->HID4.value = 0x0100000000000000ull;
    WriteSR(r.t, 5, 0x0FFFFFFF, 0);
    // The two parts overlap: 0x7FFFFFF000 | 0x7FFFFFF80 = 0x7FFFFFFF80, which fits the 39 bits
    // kept.
    EXPECT_EQ(r.t->slb[5].vsid,
              (((uint64_t)0x7FFFFFF << 12) | ((uint64_t)0x0FFFFFFF << 7)) & 0x7FFFFFFFFFull);
    // The value written has the bit that set L in the first write; here the HID4 bit overrides it.
    EXPECT_EQ(r.t->slb[5].l, 0);
    EXPECT_EQ(r.t->slb[5].SLBV.value, r.t->slb[5].vsid);
}

TEST_F(SlbMaintenance, SlbfeeResults)
{
    r.t->XER.value = 0x80000000; // SO
    ASSERT_EQ(slbfee(0x30000000), 1);
    EXPECT_EQ(r.t->GPR[3].value, 0u);
    EXPECT_EQ(r.t->CR.value >> 28, 0x1u) << "no entry: LT, GT, EQ clear, SO from XER";

    r.t->XER.value = 0;
    slb(4, 0x10000000000, SLBV_B_1T | 0x1234567000ull | 0x400);
    ASSERT_EQ(slbfee(0x10000000000 | 0x30000000), 1);
    // For a 1 TB segment the twelve VSID bits 12-23 are not returned: 0x1234567000 comes back as
    // 0x1234000000, next to the size field and Kp.
    EXPECT_EQ(r.t->GPR[3].value, (SLBV_B_1T | 0x1234567000ull | 0x400) & ~0xFFF000ull);
    // EQ reports the hit; SO is now clear because XER was zeroed.
    EXPECT_EQ(r.t->CR.value >> 28, 0x2u);

    // Two matches: with a no-access selector the first is returned, else a machine check.
    r.t->MSR.value |= 0x1000; // ME: the machine check is taken, not a check-stop
    // Covers the same terabyte as entry 4, so each lookup below matches twice.
    slb(6, 0x10000000000, SLBV_B_1T | 0x2000000);
    ASSERT_EQ(slbfee(0x10000000000 | RB_NOT_FETCH), 1);
    EXPECT_EQ(r.t->GPR[3].value, (SLBV_B_1T | 0x1234567000ull | 0x400) & ~0xFFF000ull);
    EXPECT_EQ(slbfee(0x10000000000), 0);
    EXPECT_EQ(iop->exceptions ? iop->exceptions->type : -1, 7); // MACHINE_CHECK
    // The failed lookup leaves RT as it was.
    EXPECT_EQ(r.t->GPR[3].value, 0xDEADu);
}

TEST_F(SlbMaintenance, SlbieWorkerUsesLowWordIn32BitMode)
{
    slb(1, 0x30000000, 0x1000);
    r.t->MSR.value = 0x1000000000000000ull; // SF clear
    iop->word = 4u << 11;
    // With SF clear the high word must be ignored; taken whole, this address would not match the
    // entry.
    r.t->GPR[4].value = 0xFFFFFFFF30000000ull;
    EXPECT_EQ(core_slbie(iop), 1);
    EXPECT_FALSE(valid(1));
}

// Counts the support calls of a code outside the code table, which the call-through callbacks serve.
constexpr uint64_t ICREAD_TEST_CODE = 1000;
long icread_support_calls = 0;

int count_icread_support_call(IOPDesc *, uint64_t code)
{
    // Returning 0 leaves a code that is not the test's own to other handlers; 1 claims it.
    if (code != ICREAD_TEST_CODE) return 0;
    icread_support_calls++;
    return 1;
}

TEST_F(SlbMaintenance, Icread)
{
    // Static, so the callback is registered once per process. Running the test again with a second
    // registration could count a call twice.
    static Callback_Function *registered = Callback_register_callthru(
        0, "icread test", reinterpret_cast<CallbackFunction>(count_icread_support_call), nullptr);
    ASSERT_NE(registered, nullptr);
    r.core->options[PO_ICREAD_IS_SIM_SUPPORT] = 1;
    iop->word = 0x7C0007CC; // icread 0,0: the old encoding of the support call
    r.t->GPR[3].value = ICREAD_TEST_CODE;
    // The counter outlives a test run, so the checks compare with its value here and not with
    // zero.
    long calls = icread_support_calls;
    EXPECT_EQ(core_icread(iop), 1);
    EXPECT_EQ(icread_support_calls, calls + 1);

    r.core->options[PO_ICREAD_SUPPORTED] = 1;
    iop->row = &instruction_info_table[ROW_ICREAD];
    iop->word = 0x7C0007CC | 5u << 11; // icread 0,r5
    // Two bytes off a word boundary, which raises the alignment exception.
    r.t->GPR[5].value = 0x1002;
    EXPECT_EQ(core_icread(iop), 0);
    EXPECT_EQ(iop->exceptions ? iop->exceptions->subtype : 0, 77); // "ALIGNMENT: icread not 4-byte aligned"
    Discard_Instruction_Bound_Exceptions(iop, 0);
    r.t->GPR[5].value = 0x1084;
    EXPECT_EQ(core_icread(iop), 1);
    // 0x1084 is word aligned and accepted, and its low bits are then dropped: the recorded address
    // is 0x1080.
    EXPECT_EQ(iop->data.ea, 0x1080u);
    EXPECT_EQ(iop->exceptions, nullptr);
    // With RB = 5 the word is no longer the icread 0,0 form, so it runs as an instruction and the
    // support count stays where it was.
    EXPECT_EQ(icread_support_calls, calls + 1);
}

} // namespace
