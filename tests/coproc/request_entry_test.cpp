// The coprocessor request entry: the host records built from a request block, the order of the
// acceptance checks, the coprocessor search, the engine choice and the queue limit, and the
// release of every refused request.
#include <gtest/gtest.h>

#include "coproc/asym_crypto/asym_crypto.h"
#include "coproc/cmp/cop_cmp.h"
#include "coproc/cop_table.h"
#include "coproc/rng/rng.h"
#include "coproc/sym_crypto/sym_crypto.h"
#include "coproc_fixture.h"

namespace
{

// Every test starts with one bus interface holding a symmetric and a compression coprocessor, both
// instance 1. There is deliberately no random-number coprocessor, so that type serves as the
// missing one. The fixture's pointers refer to records of the machine and are valid only as long
// as it exists.
class RequestEntry : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(m.machine, nullptr);
        pbic = m.pbic();
        ASSERT_NE(pbic, nullptr);
        sacx = new_cop(pbic, COP_TYPE_SYM_CRYPTO, 1, 0);
        cmpx = new_cop(pbic, COP_TYPE_CMP, 1, 0);
        ASSERT_NE(sacx, nullptr);
        ASSERT_NE(cmpx, nullptr);
    }
    // Looks an engine up by number because list order is newest first: for the compression
    // coprocessor the head is engine 1. An unknown number gives null, which the tests do not
    // expect.
    EngineState *engine(COProcessorState *cop, int32_t number)
    {
        for (EngineState *e = cop->engines; e; e = e->next)
            if (e->number == number) return e;
        return nullptr;
    }
    CoprocMachine m;
    PBICState *pbic = nullptr;
    COProcessorState *sacx = nullptr, *cmpx = nullptr;
};

TEST_F(RequestEntry, AnswersByTheChecksInOrder)
{
    // The request word holds CT from bit 16, the kind in bits 15-14, the instance from bit 3 and
    // the function code below it. So 0x00014008 is CT 1, kind 1, instance 1, code 0, and
    // 0x0000000C is CT 0, instance 1, code 4. Answer 0 means queued and 2 refused; answer 1, busy,
    // does not occur here.
    const struct {
        uint32_t rs;
        int answer;
        uint64_t searches;
        const char *why;
    } cases[] = {
        {0x00010008, 0, 1, "CT 1, instance 1, fc 0"},
        {0x00010000, 0, 1, "instance 0: any coprocessor of the type"},
        {0x00014008, 2, 1, "request kind 1"},
        {0x00018008, 2, 1, "request kind 2"},
        {0x0001C008, 2, 1, "request kind 3"},
        {0x003F0008, 2, 0, "CT 63, refused before any search"},
        {0x00010010, 2, 1, "no instance 2"},
        {0x00390000, 2, 1, "no random-number coprocessor"},
        {0x0000000C, 2, 1, "compression fc 4"},
    };
    for (const auto &c : cases) {
        const uint64_t before = cop_search_count;
        EXPECT_EQ(m.signal(c.rs), c.answer) << c.why;
        // The search count reveals the order: the kind and function code are refused after one
        // search, whereas CT 63 never gets that far.
        EXPECT_EQ(cop_search_count - before, c.searches) << c.why;
    }
    // Only the first two cases were accepted, and two stay below the queue limit of 3, so no later
    // answer was affected by a full queue.
    EXPECT_EQ(engine(sacx, 0)->queued, 2);
}

TEST_F(RequestEntry, KindChecksOfTheFunctionCode)
{
    // The symmetric codes 0xF001 and 0xF002 need a 16-bit function field.
    global_cop_table.entries[COP_TYPE_SYM_CRYPTO].mask_bits = 16;
    global_cop_table.entries[COP_TYPE_ASYM_CRYPTO].mask_bits = 16;
    const struct {
        int32_t ct;
        uint32_t fc;
        int accept;
    } cases[] = {
        {COP_TYPE_CMP, 3, 1},
        {COP_TYPE_CMP, 4, 0},
        {COP_TYPE_SYM_CRYPTO, 7, 1},
        {COP_TYPE_SYM_CRYPTO, 8, 0},
        {COP_TYPE_SYM_CRYPTO, 0xF001, 1},
        {COP_TYPE_SYM_CRYPTO, 0xF002, 1},
        {COP_TYPE_SYM_CRYPTO, 0xF003, 0},
        {COP_TYPE_RNG, 0, 1},
        {COP_TYPE_RNG, 1, 0},
        {COP_TYPE_ASYM_CRYPTO, 19, 1},
        {COP_TYPE_ASYM_CRYPTO, 20, 0},
        {COP_TYPE_ASYM_CRYPTO, 0xF002, 1},
    };
    for (const auto &c : cases) {
        COP_CRB crb{};
        crb.CT = (uint8_t)c.ct;
        // A 16-bit code covers the bits used elsewhere for kind and instance: CT 1 with 0xF001
        // gives 0x8401F001. The check functions are therefore called directly, without the entry's
        // kind check in between.
        crb.CCW = 0x84000000u | ((uint32_t)c.ct << 16) | c.fc;
        int accept = 0;
        switch (c.ct) {
        case COP_TYPE_CMP:
            accept = KEPL_CMP_CheckFunction(&crb);
            break;
        case COP_TYPE_SYM_CRYPTO:
            accept = KEPL_SYM_CRYPTO_CheckFunction(&crb);
            break;
        case COP_TYPE_ASYM_CRYPTO:
            // The coprocessor argument is null, so these codes have to be judged from the request
            // alone.
            accept = KEPL_ASYM_CRYPTO_CheckFunction(nullptr, &crb);
            break;
        default:
            accept = KEPL_RNG_CheckFunction(&crb);
            break;
        }
        // Any non-zero answer counts as acceptance, hence the comparison of truth values.
        EXPECT_EQ(accept != 0, c.accept != 0) << c.ct << " fc " << std::hex << c.fc;
    }
}

// Codes 0 and 1 go to engine 0, codes 2 and 3 to engine 1, and from 4 on the request is refused.
TEST_F(RequestEntry, CompressionFunctionCodesChooseTheEngine)
{
    const struct {
        uint32_t fc;
        int answer;
        int32_t engine;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, 0, 1}, {4, 2, -1}, {5, 2, -1}, {7, 2, -1}};
    // Running totals for both engines. Checking the two after each request shows that the other
    // engine gained nothing and that a refusal queued nothing.
    int queued[2] = {0, 0};
    for (const auto &c : cases) {
        EXPECT_EQ(m.signal(0x00000008 | c.fc), c.answer) << c.fc;
        if (c.engine >= 0) queued[c.engine]++;
        EXPECT_EQ(engine(cmpx, 0)->queued, queued[0]) << c.fc;
        EXPECT_EQ(engine(cmpx, 1)->queued, queued[1]) << c.fc;
    }
}

TEST_F(RequestEntry, InstanceZeroTakesTheFirstCoprocessorInChipOrder)
{
    // A second bus interface with its own range of 0x4000 bytes, apart from the fixture's one.
    PBICState *newer = m.pbic(6, PBIC_BASE + 0x10000, PBIC_BASE + 0x13FFF);
    COProcessorState *second = new_cop(newer, COP_TYPE_SYM_CRYPTO, 2, 0);
    ASSERT_NE(second, nullptr);
    // The chip's list is newest first.
    EXPECT_EQ(search_cop_in_chip(m.machine, 1, 0x0000), second);
    // The last argument keeps the instance from bit 3 up: 0x0008 is instance 1, 0x0010 instance 2
    // and 0x0018 instance 3, which does not exist. A named instance is found wherever its bus
    // interface stands in the list.
    EXPECT_EQ(search_cop_in_chip(m.machine, 1, 0x0008), sacx);
    EXPECT_EQ(search_cop_in_chip(m.machine, 1, 0x0010), second);
    EXPECT_EQ(search_cop_in_chip(m.machine, 1, 0x0018), nullptr);
}

// No ticks are run, so nothing leaves the queue and the limit is reached by accepted requests
// alone. The busy answer must leave neither a request nor a queue node behind.
TEST_F(RequestEntry, TheFourthRequestBeforeAnyServiceIsBusy)
{
    LiveBlocks live;
    EngineState *e = engine(sacx, 0);
    // The loop below relies on this limit; with another value its answers would mean something
    // else.
    ASSERT_EQ(e->max_queue_size, 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(m.signal(0x00010008), 0) << i;
    EXPECT_EQ(m.signal(0x00010008), 1);
    EXPECT_EQ(e->queued, 3);
    EXPECT_EQ(live.count("CRB_Queue"), 3);
    EXPECT_EQ(live.count("CRB"), 3);
}

TEST_F(RequestEntry, RefusedRequestsKeepNothing)
{
    uint8_t block[128] = {};
    block[15] = 0x08; // a CCB is present
    LiveBlocks live;
    // Each word fails for a different reason: CT 63, request kind 1, a missing instance, a bad
    // function code and a missing coprocessor type. That way every refusal path has to release
    // what was built.
    for (uint32_t rs : {0x003F0008u, 0x00014008u, 0x00010010u, 0x0000000Cu, 0x00390000u})
        EXPECT_EQ(m.signal(rs, block), 2) << std::hex << rs;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(m.signal(0x00010008, block), 0);
    // The busy request had its own CCB and CPB as well; if they were kept, the counts below would
    // be 4.
    EXPECT_EQ(m.signal(0x00010008, block), 1);
    // Only the three queued requests live on, each with its CCB and CPB.
    EXPECT_EQ(live.count("CRB"), 3);
    EXPECT_EQ(live.count("CCB"), 3);
    EXPECT_EQ(live.count("CPB"), 3);
    EXPECT_EQ(live.count("CRB_Queue"), 3);
}

TEST_F(RequestEntry, HostRecordOfTheRequestBlock)
{
    // The low bits of the CSB word are flags: 0x200B is address 0x2000 with CCB (8), AT (2) and M
    // (1). The completion word splits likewise: 0x1005 gives CM 5 from its low three bits and CA
    // 0x1005 >> 3 = 0x200.
    const struct {
        uint64_t csb_word;
        uint64_t completion;
        bool ccb;
        uint64_t ca;
        uint8_t cm;
    } cases[] = {
        {0x0000000000002002, 0x0000000000001000, false, 0, 0}, // CCB flag clear: no record
        {0x000000000000200A, 0x0000000000001000, true, 0x200, 0},
        {0x000000000000200B, 0x0000000000001005, true, 0x200, 5},
    };
    for (const auto &c : cases) {
        CRB request{};
        for (int i = 0; i < 8; i++) {
            // The block is big-endian, so byte 0 takes the most significant bits (shift 56) and
            // byte 7 the least.
            request.image[8 + i] = (uint8_t)(c.csb_word >> (56 - 8 * i));
            request.image[48 + i] = i == 0 ? 0xFF : 0x11; // CV with its top two bits set
            request.image[56 + i] = (uint8_t)(c.completion >> (56 - 8 * i));
        }
        // Read in order: 0x80 is the indirect flag, 0x07 the byte that is not kept, then count 3,
        // index 2, a 4-byte length of 0x100 and an 8-byte address of 0x4000.
        const uint8_t source[16] = {0x80, 0x07, 0x03, 0x02, 0, 0, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x40, 0x00};
        memcpy(request.image + 16, source, sizeof source);
        request.image[4] = 0xF5;
        request.image[5] = 0xFC;
        request.ccw = 0x84010008;
        request.ct = 1;
        COP_CRB *crb = copy_common_crb(&m.iop, &request);
        ASSERT_NE(crb, nullptr);
        EXPECT_EQ(crb->RCSB, 0x2000u);
        EXPECT_EQ(crb->AT, 1);
        EXPECT_EQ(crb->M, c.csb_word & 1);
        // 0xF5 gives 5 and 0xFC >> 2 gives 0x3F; joined, 5 << 6 | 0x3F is 0x17F.
        EXPECT_EQ(crb->bytes_4_5, 0x17F); // bits 3-0 of byte 4, bits 7-2 of byte 5
        EXPECT_EQ(crb->source_first_half, 0x8007);
        EXPECT_EQ(crb->source.indirect, 1);
        EXPECT_EQ(crb->source.count, 3);
        EXPECT_EQ(crb->source.index, 2);
        EXPECT_EQ(crb->source.byte_count, 0x100u);
        EXPECT_EQ(crb->source.address, 0x4000u);
        uint8_t again[16];
        encode_dde(again, &crb->source);
        EXPECT_EQ(again[1], 0); // byte 1 is not kept
        // Byte 1 is put back by hand so that the comparison covers the other 15 bytes.
        again[1] = source[1];
        EXPECT_EQ(memcmp(again, source, sizeof again), 0);
        ASSERT_EQ(crb->ccb != nullptr, c.ccb);
        if (c.ccb) {
            EXPECT_EQ(crb->ccb->CA, c.ca);
            EXPECT_EQ(crb->ccb->CM, c.cm);
            EXPECT_EQ(crb->ccb->CV, 0x3F11111111111111u);
        }
        // A CPB exists in all three cases, also where the CCB flag is clear.
        ASSERT_NE(crb->cpb, nullptr);
        EXPECT_EQ(crb->cpb->data, crb->cpb->data_area);
        // This request was never dispatched, so the test still owns it and frees it together with
        // its CCB and CPB.
        free_common_crb(crb);
    }
}

} // namespace
