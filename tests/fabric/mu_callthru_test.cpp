// The memory units' guest call-through: code 153 translates GPR5 and hands the cache model an
// atomic-operation descriptor (GPR4 operation, element size 8, GPR6 operand); other codes are left
// to other services. The cache model's entry is replaced for the test to watch the call.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fabric/memory_unit.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "processor/regs/msr_rules.h"
#include "support/built_machine.h"

namespace
{

struct HphCall {
    uint64_t ea, pa;
    std::vector<uint8_t> data;
};
std::vector<HphCall> hph_calls;

int watched_hph_op(MemoryClient *, IOPDesc *, uint64_t ea, uint64_t pa, uint8_t *data, uint32_t size)
{
    hph_calls.push_back({ea, pa, std::vector<uint8_t>(data, data + size)});
    return 0;
}

TEST(MuCallthru, Code153HandsTheTranslatedAddressAndDescriptorToTheCaches)
{
    auto *saved = MU_cache_hph_op;
    MU_cache_hph_op = watched_hph_op;
    BuiltMachine b("callthru");
    ASSERT_NE(b.machine, nullptr);
    ThreadState *t = GenericMachine__Thread(b.machine, 0);
    IOPDesc *iop = t->current_iop;
    t->MSR.value = MSR_SF; // real mode: the physical address is the effective one
    t->GPR[4].value = 1;
    t->GPR[5].value = 0x12340;
    t->GPR[6].value = 0x0102030405060708ull;
    hph_calls.clear();

    EXPECT_EQ(MU_callthru(iop, 152), 0);
    EXPECT_TRUE(hph_calls.empty());

    EXPECT_EQ(MU_callthru(iop, 153), 1);
    ASSERT_EQ(hph_calls.size(), 1u);
    EXPECT_EQ(hph_calls[0].ea, 0x12340u);
    EXPECT_EQ(hph_calls[0].pa, 0x12340u);
    ASSERT_EQ(hph_calls[0].data.size(), 16u);
    uint32_t op = 0, size = 0;
    uint64_t operand = 0;
    std::memcpy(&op, hph_calls[0].data.data(), 4);
    std::memcpy(&size, hph_calls[0].data.data() + 4, 4);
    std::memcpy(&operand, hph_calls[0].data.data() + 8, 8);
    EXPECT_EQ(op, 1u);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(operand, 0x0102030405060708ull);

    // A translation that fails ends the call: handled, nothing sent, no interrupt left behind.
    t->MSR.value = MSR_SF | MSR_DR; // no segment or page table maps the address
    hph_calls.clear();
    EXPECT_EQ(MU_callthru(iop, 153), 1);
    EXPECT_TRUE(hph_calls.empty());
    EXPECT_EQ(iop->exceptions, nullptr);
    MU_cache_hph_op = saved;
}

} // namespace
