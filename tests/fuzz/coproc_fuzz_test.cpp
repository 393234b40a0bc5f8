// Random coprocessor request blocks as a guest's icswx hands them on, to every engine kind, with
// descriptors and parameter blocks anywhere from inside memory to the top of the address space:
// each request must end with a status (or be refused at entry), promptly and within the bound.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coproc/cop_table.h"
#include "coproc/coproc_fixture.h"
#include "fuzz/fuzz_support.h"
#include "memory/memory_map.h"
#include "support/sink_capture.h"

namespace
{
void put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = (uint8_t)(v >> (56 - 8 * i));
}
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (24 - 8 * i));
}

TEST(FuzzCoprocessors, RandomRequestBlocks)
{
    CoprocMachine m;
    ASSERT_NE(m.machine, nullptr);
    PBICState *pbic = m.pbic();
    ASSERT_NE(pbic, nullptr);
    const int32_t types[] = {COP_TYPE_CMP, COP_TYPE_SYM_CRYPTO, COP_TYPE_ASYM_CRYPTO, COP_TYPE_RNG};
    std::vector<COProcessorState *> cops;
    for (int32_t type : types) {
        cops.push_back(new_cop(pbic, type, 1, 0));
        ASSERT_NE(cops.back(), nullptr) << type;
    }
    const uint64_t end = ram_end(pbic);
    ASSERT_GT(end, 0x100000u);

    fuzz::Mutator m2(fuzz::seed() + 10);
    auto &rng = m2.rng;
    auto address = [&]() -> uint64_t {
        switch (m2.below(6)) {
        case 0: return 0x20000 + m2.below(0x20000);
        case 1: return end - m2.below(256);
        case 2: return end + m2.below(1u << 20);
        case 3: return rng();
        case 4: return ~0ull - m2.below(64);
        default: return 0x30000 + 16 * m2.below(64);
        }
    };
    auto count = [&]() -> uint32_t {
        static const uint32_t sizes[] = {0, 1, 3, 16, 17, 64, 4096, 0x10000, 0x100000, 0x10000000, 0xAA2868EB,
                                         0xFFFFFFFF};
        return m2.below(3) ? (uint32_t)m2.below(512) : sizes[m2.below(sizeof sizes / sizeof *sizes)];
    };
    auto dde = [&](uint8_t *p) {
        memset(p, 0, 16);
        p[0] = m2.below(4) ? 0 : 0x80;
        p[2] = m2.below(4) ? 0 : (uint8_t)m2.below(8);
        put32(p + 4, count());
        put64(p + 8, address());
    };

    const long before = fuzz::peak_kb();
    const int n = fuzz::cases(400);
    int accepted = 0;
    for (int i = 0; i < n; i++) {
        // Guest memory under the blocks: parameter blocks, lists and data of random bytes.
        uint8_t bytes[4096];
        for (uint8_t &b : bytes)
            b = (uint8_t)rng();
        for (int k = 0; k < 4; k++) {
            // Some lists of well-formed entries where the lists point.
            for (int e = 0; e < 8; e++)
                if (m2.below(2)) dde(bytes + 16 * (8 * k + e));
            PA_copy_buffer_directly_to_memory(pbic->client, 0x20000 + 0x1000 * (uint64_t)k, bytes, sizeof bytes, 1);
        }
        uint8_t block[128];
        for (uint8_t &b : block)
            b = (uint8_t)rng();
        if (m2.below(4)) {
            put64(block + 8, (address() & ~15ull) | (m2.below(4) ? 0x2 : 0) | (m2.below(8) ? 0 : 0x8));
            dde(block + 16);
            dde(block + 32);
            if (m2.below(2)) {
                put64(block + 48, rng());
                put64(block + 56, (address() & ~7ull) | m2.below(8));
            }
        }
        const int32_t type = types[m2.below(4)];
        const uint32_t fc = (uint32_t)m2.below(8);
        const uint32_t rs = (uint32_t)type << 16 | (m2.below(8) ? 1u : (uint32_t)m2.below(4)) << 3 | fc |
                            (m2.below(16) ? 0 : (uint32_t)m2.below(4) << 14);
        {
            SinkCapture quiet;
            if (m.signal(rs, block) == 0) accepted++;
            m.run_ticks(20000);
        }
    }
    EXPECT_LT(fuzz::peak_kb() - before, fuzz::GROWTH_BOUND_KB);
    // The blocks reach the engines, and every request accepted has ended.
    EXPECT_GT(accepted, n / 4);
    {
        SinkCapture quiet;
        m.run_ticks(1000000);
    }
    for (COProcessorState *cop : cops)
        for (EngineState *e = cop->engines; e; e = e->next)
            EXPECT_EQ(e->queued, 0) << cop->type << " engine " << e->number;
}
} // namespace
