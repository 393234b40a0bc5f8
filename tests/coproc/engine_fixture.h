// A symmetric crypto coprocessor on PBIC_0_5 of a whole machine, guest memory access by real
// address, and host request records built by hand for calling engine steps directly.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coproc/completion.h"
#include "coproc/cop.h"
#include "coproc/cop_table.h"
#include "coproc/pbic.h"
#include "coproc_fixture.h"
#include "memory/memory_map.h"

using Bytes = std::vector<uint8_t>;

// Takes two digits per byte, so "4b4c" gives 0x4b and 0x4c. An odd last digit is ignored, and a
// pair that does not start as a number makes std::stoi throw.
inline Bytes hex_bytes(const std::string &hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Writes two lower-case digits for each byte, keeping leading zeros, so expected strings must be
// lower case too.
inline std::string to_hex(const Bytes &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline Bytes text_bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// Guest placement: CSB at 0x20000 with the CPB behind it, data areas above.
constexpr uint64_t CSB_AT = 0x20000;
constexpr uint64_t CPB_AT = CSB_AT + 16;
// The areas lie 0x1000 bytes apart; source data longer than that would run into the target, and
// target data into the list.
constexpr uint64_t SOURCE_AT = 0x30000;
constexpr uint64_t TARGET_AT = 0x31000;
constexpr uint64_t LIST_AT = 0x32000;

class EngineTest : public ::testing::Test
{
  protected:
    // Each step uses the pointer checked before it, hence the fatal assertions. They leave this
    // function alone: a derived SetUp that calls it carries on after a failure.
    void SetUp() override
    {
        ASSERT_NE(m.machine, nullptr);
        pbic = m.pbic();
        ASSERT_NE(pbic, nullptr);
        cop = new_cop(pbic, COP_TYPE_SYM_CRYPTO, 1, 0);
        ASSERT_NE(cop, nullptr);
        engine = cop->engines;
        ASSERT_NE(engine, nullptr);
        crb.AT = 1;
        crb.RCSB = CSB_AT;
        crb.csb = &csb;
        crb.cop = cop;
        // Clears 0x20000 to 0x22FFF, which covers the CSB and CPB but not the source, target and
        // list areas.
        put(CSB_AT, Bytes(0x3000, 0));
    }

    void put(uint64_t address, const Bytes &bytes)
    {
        ASSERT_EQ(PA_copy_buffer_directly_to_memory(pbic->client, address, bytes.data(), (int64_t)bytes.size(), 1), 1);
    }
    // A fatal assertion needs a void function, so a failed read is recorded and the buffer is
    // still returned.
    Bytes get(uint64_t address, size_t length)
    {
        Bytes out(length);
        EXPECT_EQ(PA_copy_buffer_directly_from_memory(pbic->client, address, out.data(), (int64_t)length, 1), 1);
        return out;
    }
    // The count stays 0, which sets a direct entry apart from the list DDE built below.
    static DDE_s direct(uint64_t address, uint32_t length)
    {
        DDE_s d{};
        d.address = address;
        d.byte_count = length;
        return d;
    }
    // A list DDE at LIST_AT (plus offset) of direct entries.
    DDE_s list(const std::vector<DDE_s> &entries, uint64_t offset = 0)
    {
        Bytes block(16 * entries.size());
        for (size_t i = 0; i < entries.size(); i++)
            encode_dde(&block[16 * i], &entries[i]);
        put(LIST_AT + offset, block);
        DDE_s d{};
        d.address = LIST_AT + offset;
        // The count is one byte, so a list must stay within 255 entries; 256 would become 0.
        d.count = (uint8_t)entries.size();
        return d;
    }

    // Declared first and so destroyed last, after the members that point into the machine.
    CoprocMachine m;
    PBICState *pbic = nullptr;
    COProcessorState *cop = nullptr;
    EngineState *engine = nullptr;
    COP_CRB crb{};
    CSB_s csb{};
};
