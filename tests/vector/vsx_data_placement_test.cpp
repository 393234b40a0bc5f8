// The cycle-level core's VSX data placement and the misaligned micro-operations between the
// scratch slot and the vector-scalar registers.
#include <cstring>
#include <vector>

#include "decode/semantics.h"
#include "runtime/message.h"
#include "support/sink_capture.h"
#include "vec_fixture.h"
#include "vector/vsx_data_placement.h"

namespace vec_test
{
namespace
{

// The first eight bytes make up doubleword 0 in big-endian order, 0x0123456789ABCDEF, and the last
// eight make up doubleword 1. No two bytes are equal, so a swap of bytes, words or doublewords
// changes the result.
const uint8_t kBytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                            0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

class VsxPlacement : public VecTest
{
};

TEST_F(VsxPlacement, LoadedBytesReachTheTarget)
{
    // Expected values big-endian, then little-endian (each element byte-reversed).
    struct Case {
        const char *row;
        int size;
        // The braces of Vec128 take doubleword 1 first and doubleword 0 second, so a scalar load,
        // which fills doubleword 0 and clears the other, reads {0, value}. In little-endian mode
        // lxvw4x turns bytes 01 23 45 67 into word 0 = 0x67452301, while lxvd2x reverses eight
        // bytes as one unit.
        Vec128 big, little;
    } cases[] = {
        {"lxvd2x", 16, Vec128{0x1011121314151617, 0x0123456789ABCDEF},
         Vec128{0x1716151413121110, 0xEFCDAB8967452301}},
        {"lxvw4x", 16, Vec128{0x1011121314151617, 0x0123456789ABCDEF},
         Vec128{0x1312111017161514, 0x67452301EFCDAB89}},
        {"lxvdsx", 8, Vec128{0x0123456789ABCDEF, 0x0123456789ABCDEF}, // splat
         Vec128{0xEFCDAB8967452301, 0xEFCDAB8967452301}},
        {"lxsdx", 8, Vec128{0, 0x0123456789ABCDEF}, Vec128{0, 0xEFCDAB8967452301}},
        // The word loads extend or convert the word into doubleword 0, as their routines do.
        {"lxsiwzx", 4, Vec128{0, 0x01234567}, Vec128{0, 0x67452301}},
        {"lxsiwax", 4, Vec128{0, 0x01234567}, Vec128{0, 0x67452301}},
        {"lxsspx", 4, Vec128{0, 0x382468ACE0000000}, Vec128{0, 0x44E8A46020000000}},
    };
    // The loop value is ORed into the MSR as a number, so this way of setting the mode relies on
    // MSR_LE being the lowest bit.
    for (uint64_t little : {0ull, 1ull}) {
        msr() = (msr() & ~MSR_LE) | little;
        for (const Case &c : cases) {
            // With all ones in the target beforehand, a doubleword 1 that a scalar load did not
            // clear shows up in the comparison.
            set_vsr(35, Vec128{~0ull, ~0ull});
            IOPDesc *iop = ew.prepare(XX3(c.row, 35, 0, 4));
            EXPECT_EQ(VSX_Load_Data_To_Reg(iop, kBytes, c.size), iop->row) << c.row;
            EXPECT_EQ(vsr(35), little ? c.little : c.big) << c.row << (little ? " little-endian" : "");
        }
    }
    // lxsiwax extends the sign.
    const uint8_t negative[4] = {0x80, 0, 0, 1};
    msr() &= ~MSR_LE;
    VSX_Load_Data_To_Reg(ew.prepare(XX3("lxsiwax", 35, 0, 4)), negative, 4);
    EXPECT_EQ(vsr(35), (Vec128{0, 0xFFFFFFFF80000001}));
    // In flight: the vector result record gets the value, the register keeps its own.
    set_vsr(3, Vec128{7, 7});
    IOPDesc *iop = ew.prepare(XX3("lxvd2x", 3, 0, 4));
    // With use_slots set the value goes to result_gpr2, where value[0] is doubleword 0, the
    // reverse of the brace order of Vec128.
    iop->use_slots = 1;
    VSX_Load_Data_To_Reg(iop, kBytes, 16);
    EXPECT_EQ(iop->result_gpr2.value[0], 0x0123456789ABCDEFu);
    EXPECT_EQ(iop->result_gpr2.value[1], 0x1011121314151617u);
    EXPECT_EQ(vsr(3), (Vec128{7, 7}));
}

TEST_F(VsxPlacement, StoreBytesComeFromXsInTheDataByteOrder)
{
    set_vsr(40, Vec128{0x1011121314151617, 0x0123456789ABCDEF});
    struct Case {
        const char *row;
        int size;
        std::vector<uint8_t> big, little;
    } cases[] = {
        {"stxvd2x",
         16,
         {kBytes, kBytes + 16},
         {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x10}},
        {"stxvw4x",
         16,
         {kBytes, kBytes + 16},
         {0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89, 0x13, 0x12, 0x11, 0x10, 0x17, 0x16, 0x15, 0x14}},
        {"stxsdx", 8, {kBytes, kBytes + 8}, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
        // stxsiwx stores word 1.
        {"stxsiwx", 4, {0x89, 0xAB, 0xCD, 0xEF}, {0xEF, 0xCD, 0xAB, 0x89}},
    };
    for (uint64_t little : {0ull, 1ull}) {
        msr() = (msr() & ~MSR_LE) | little;
        for (const Case &c : cases) {
            std::vector<uint8_t> out((size_t)c.size);
            IOPDesc *iop = ew.prepare(XX3(c.row, 40, 0, 4));
            VSX_Prepare_Store_Data(iop, out.data(), c.size);
            EXPECT_EQ(out, little ? c.little : c.big) << c.row << (little ? " little-endian" : "");
        }
        // stxsspx stores doubleword 0 (1.5) as a single.
        set_vsr(41, Vec128{0, 0x3FF8000000000000});
        std::vector<uint8_t> out(4);
        VSX_Prepare_Store_Data(ew.prepare(XX3("stxsspx", 41, 0, 4)), out.data(), 4);
        // 1.5 is 0x3FF8000000000000 as a double and 0x3FC00000 as a single, which gives the bytes
        // 3F C0 00 00 or their reverse.
        const std::vector<uint8_t> single =
            little ? std::vector<uint8_t>{0, 0, 0xC0, 0x3F} : std::vector<uint8_t>{0x3F, 0xC0, 0, 0};
        EXPECT_EQ(out, single);
    }
    // The loop above ends in little-endian mode, so the big-endian order is restored here.
    msr() &= ~MSR_LE;
    SinkCapture sink;
    uint8_t out[4] = {9, 9, 9, 9};
    // A size of 2 is reported and the call returns with out[0] still 9, whereas a size of 16 for
    // the same row ends the program in the next test.
    VSX_Prepare_Store_Data(ew.prepare(XX3("stxsdx", 40, 0, 4)), out, 2);
    EXPECT_EQ(out[0], 9);
    EXPECT_NE(sink.text().find("VSX_Prepare_Store_Data: bad N = 2"), std::string::npos) << sink.text();
}

TEST_F(VsxPlacement, WrongSizesOrRowsEndTheProgram)
{
    // The sizes tried here suit other rows (16 fits lxvd2x, 4 fits lxsiwzx), so the check must
    // compare the size with the row. EXPECT_DEATH matches its pattern against the stderr of the
    // dying process, hence the redirection of the message file inside the statement.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            VSX_Load_Data_To_Reg(ew.prepare(XX3("lxsdx", 1, 0, 4)), kBytes, 16);
        },
        "VSX_Load_Data_To_Reg: wrong size 16");
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            VSX_Load_Data_To_Reg(ew.prepare(XX3("lxvdsx", 1, 0, 4)), kBytes, 4);
        },
        "VSX_Load_Data_To_Reg: wrong size 4");
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            uint8_t out[16];
            VSX_Prepare_Store_Data(ew.prepare(XX3("stxsdx", 1, 0, 4)), out, 16);
        },
        "VSX_Prepare_Store_Data: wrong size 16");
}

TEST_F(VsxPlacement, ScratchSlotMoves)
{
    // lfd's word: FPR 6 gets the scratch value, doubleword 1 of its VSR becomes 0.
    gpr(32) = 0x400921FB54442D18;
    set_vsr(6, Vec128{5, 5});
    IOPDesc *iop = ew.prepare((50u << 26) | (6u << 21));
    // The ucode_id has to fit the instruction word: 5 goes with the lfd word here and 7 with lxsdx
    // below, while 4 with the lfd word ends the program.
    iop->ucode_id = 5;
    EXPECT_EQ(semantic_misal_gprtofpr(iop), 1);
    EXPECT_EQ(vsr(6), (Vec128{0, 0x400921FB54442D18}));
    // lxsdx's word: VSR 32 + 6.
    iop = ew.prepare(XX3("lxsdx", 38, 0, 4));
    iop->ucode_id = 7;
    EXPECT_EQ(semantic_misal_gprtofpr(iop), 1);
    EXPECT_EQ(vsr(38), (Vec128{0, 0x400921FB54442D18}));
    // Neither move advances the program counter; they are steps within one instruction.
    EXPECT_EQ(pc(), 0x1000u);

    // xxsldwi copies doubleword 1 of XS, not doubleword 0.
    set_vsr(39, Vec128{0x2222, 0x1111});
    iop = ew.prepare(XX3("stxvd2x", 39, 0, 4));
    EXPECT_EQ(semantic_misal_xxsldwi(iop), 1);
    EXPECT_EQ(gpr(32), 0x2222u);
    // In flight: slot D's low doubleword goes to the result record, not the scratch slot.
    iop = ew.prepare(XX3("stxvd2x", 39, 0, 4));
    iop->use_slots = 1;
    // The slot value differs from the 0x2222 in VSR 39, so the result tells which source was read.
    // The scratch slot still holds 0x2222 from the previous call.
    iop->operand_slot4[0] = 0x3333;
    EXPECT_EQ(semantic_misal_xxsldwi(iop), 1);
    EXPECT_EQ(iop->result_gpr1.value[0], 0x3333u);
    EXPECT_EQ(gpr(32), 0x2222u);

    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            IOPDesc *bad = ew.prepare((50u << 26) | (6u << 21));
            bad->ucode_id = 4;
            semantic_misal_gprtofpr(bad);
        },
        "semantic_misal_gprtofpr wrong ucode_id=4");
}

} // namespace
} // namespace vec_test
