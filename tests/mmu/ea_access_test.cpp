// Effective-address reads and writes on a thread with RAM in hypervisor real mode: the operand and
// page crossing rules, the byte-wise forms, quiet reads, the floating-point store driver, the
// reservation attribute rules, the watchpoint on stores, and the address generators.
#include <cstring>

#include "decode/row_ids.h"
#include "decode/storage_rows.h"
#include "isa/exec_word.h"
#include "mmu/ea_access.h"
#include "mmu/storage_interrupts.h"
#include "processor/records/axd.h"
#include "processor/records/generic_machine.h"
#include "processor/regs/msr_rules.h"
#include "processor/regs/reg_accessors.h"
#include "support/sink_capture.h"

namespace ea_access_test
{

namespace
{

// Standalone mode (its cache-inhibited window) for the lifetime of the object.
struct StandaloneMode {
    // Initialised before the constructor body runs, so it holds the mode from before the object.
    // The destructor puts it back even when a failed ASSERT leaves the test early.
    int saved = standalone_mode;
    StandaloneMode() { standalone_mode = 1; }
    ~StandaloneMode() { standalone_mode = saved; }
};

// The start of the standalone cache-inhibited window.
constexpr uint64_t CI_WINDOW = 0xF00000EF000000ull;

// Prepares an access of the row at ea without running its semantics.
AXD *access(ExecWord &ew, uint16_t row, uint64_t ea, int16_t size)
{
    ew.prepare(0);
    ew.iop->row = &instruction_info_table[row];
    AXD *data = &ew.iop->data;
    data->iop = ew.iop;
    data->row = ew.iop->row;
    // All the addresses start equal. A test that needs to tell them apart, such as the one for
    // reservation attributes, changes one afterwards.
    data->ea = data->orig_ea = data->ea2 = data->xlate_ea = ea;
    data->size = size;
    // kind, pa and wimg are not set here. A test that calls EA_Write_Memory_Reg_Part2 for a
    // one-piece store without Part1 has to supply what translation would have left.
    data->size2 = -1;
    return data;
}

} // namespace

TEST(EAAccess, OperandBoundaryRuleOrOnePiece)
{
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "operand-boundary option on" : "off");
        ExecWord ew;
        ew.memory();
        ew.option(PO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION, refuse);
        ew.option(PO_DAR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS);
        // Eight bytes from 0x1004 to 0x100B cross the doubleword boundary at 0x1008 but stay
        // inside one page, so the option alone decides between a refusal and a single read.
        ew.write(0x1004, 8, 0x0102030405060708);
        access(ew, ROW_LD, 0x1004, 8);
        // A marker no successful read here produces: finding it afterwards shows that a refused
        // read left the destination alone.
        uint64_t value = 0x99;
        EXPECT_EQ(EA_Read_Memory_Reg(ew.iop, &value, 1), refuse ? 1u : 0u);
        EXPECT_EQ(value, refuse ? 0x99u : 0x0102030405060708u);
        if (refuse) {
            ASSERT_NE(ew.raised(), nullptr);
            EXPECT_EQ(ew.raised()->type, 1);
            EXPECT_EQ(ew.raised()->subtype, 24);
            EXPECT_STREQ(ew.raised()->detail, "ALIGNMENT: load crosses page boundary");
            EXPECT_EQ(ew.raised()->dar, 0x1004u);
        } else {
            EXPECT_EQ(ew.raised(), nullptr);
        }
    }
}

TEST(EAAccess, PageCrossingLoadIsBytewiseAndStopsAtDifferentAttributes)
{
    StandaloneMode standalone;
    ExecWord ew;
    ew.memory();
    // One page below the window and one page inside it. Both have memory behind them, so the
    // crossing differs only in the storage attributes of its two sides.
    ew.more_memory("CI", CI_WINDOW - 0x1000, 0x2000);
    ew.option(PO_POWERPC_V2); // a crossing into an accessible page is done piecewise
    // Two bytes fall on each side of the window's start.
    ew.write(CI_WINDOW - 2, 4, 0x11223344);
    // The pass without the option comes first, as the same thread serves both and options set on
    // it stay set.
    for (bool same_wimg_only : {false, true}) {
        SCOPED_TRACE(same_wimg_only ? "same-WIMG option on" : "off");
        ew.option(PO_LOADS_STORES_CROSSING_4K_BOUNDING_SAME_WIMG_ONLY, same_wimg_only);
        AXD *data = access(ew, ROW_LWZ, CI_WINDOW - 2, 4);
        uint64_t value = 0x99;
        EXPECT_EQ(EA_Read_Memory_Reg(ew.iop, &value, 1), same_wimg_only ? 1u : 0u);
        EXPECT_EQ(value, same_wimg_only ? 0x99u : 0x11223344u);
        EXPECT_EQ(data->size, 4) << "the byte-wise walk restores the size";
        EXPECT_EQ(data->ea, CI_WINDOW - 2);
        EXPECT_EQ(data->crosses, 0);
        if (same_wimg_only) {
            ASSERT_NE(ew.raised(), nullptr);
            EXPECT_EQ(ew.raised()->subtype, 26);
            // The reported address is the first byte of the second page, not the start of the
            // access. partial_done tells that the walk had already begun when it stopped, though
            // the caller's value is untouched.
            EXPECT_EQ(ew.raised()->address, CI_WINDOW);
            EXPECT_EQ(ew.iop->partial_done, 1);
        }
    }
}

TEST(EAAccess, BytewiseFormsKeepByteOrder)
{
    ExecWord ew;
    ew.memory();
    ew.write(0x2000, 4, 0x11223344);
    uint8_t buffer[4] = {};
    access(ew, ROW_LWZ, 0x2000, 4);
    // Memory holds 11 22 33 44 in ascending order; the little-endian form fills the buffer from
    // the other end, giving 44 33 22 11.
    ASSERT_EQ(Read_LE_Data_One_Byte_at_a_Time(ew.iop, buffer, 1), 0u);
    EXPECT_EQ(buffer[0] << 24 | buffer[1] << 16 | buffer[2] << 8 | buffer[3], 0x44332211);

    // Big-endian across a page: ascending addresses, ascending buffer positions.
    ew.write(0x2FFE, 4, 0xA1B2C3D4);
    access(ew, ROW_LWZ, 0x2FFE, 4);
    ASSERT_EQ(Read_Data_One_Byte_at_a_Time(ew.iop, buffer, 1), 0u);
    EXPECT_EQ(buffer[0], 0xA1);
    EXPECT_EQ(buffer[3], 0xD4);

    const uint8_t bytes[4] = {0x55, 0x66, 0x77, 0x88};
    access(ew, ROW_STW, 0x3000, 4);
    // The mirror of the little-endian read: 55 66 77 88 in the buffer lands in memory as 88 77 66
    // 55.
    ASSERT_EQ(Write_LE_Data_One_Byte_at_a_Time(ew.iop, bytes, 1), 0u);
    EXPECT_EQ(ew.read(0x3000, 4), 0x88776655u);
    access(ew, ROW_STW, 0x3FFE, 4);
    ASSERT_EQ(Write_Data_One_Byte_at_a_Time(ew.iop, bytes, 1), 0u);
    EXPECT_EQ(ew.read(0x3FFE, 4), 0x55667788u);
}

TEST(EAAccess, StoreWritesTheLowSizeBytes)
{
    ExecWord ew;
    ew.memory();
    ew.write(0x1000, 4, 0);
    access(ew, ROW_STH, 0x1000, 2);
    // Part1 prepares the access and its answer must be handed to Part2: 0 for a store in one
    // piece, 2 for one that goes byte by byte. An answer of 1, seen in the quiet test below, means
    // the access is refused.
    int status = EA_Write_Memory_Reg_Part1(ew.iop, 1);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ew.iop->data.kind, AXD_KIND_STORE);
    // Of 0x12345678 only the low two bytes, 56 78, are stored. The two bytes behind them keep the
    // zeros written above.
    EXPECT_EQ(EA_Write_Memory_Reg_Part2(ew.iop, 0x12345678, 1, status), 0u);
    EXPECT_EQ(ew.read(0x1000, 4), 0x56780000u);
    // Across a page the same bytes go one at a time.
    ew.option(PO_POWERPC_V2);
    access(ew, ROW_STW, 0x1FFE, 4);
    status = EA_Write_Memory_Reg_Part1(ew.iop, 1);
    ASSERT_EQ(status, 2);
    EXPECT_EQ(EA_Write_Memory_Reg_Part2(ew.iop, 0xCAFEF00D, 1, status), 0u);
    EXPECT_EQ(ew.read(0x1FFE, 4), 0xCAFEF00Du);
}

TEST(EAAccess, QuietAccessesLeaveNoException)
{
    ExecWord ew;
    ew.memory();
    access(ew, ROW_LD, 0x1000, 8);
    // An exception pending from translation makes it answer 1; the quiet read discards it.
    interrupt_DataStoragePageFault(ew.iop, 0x1000, AXD_KIND_LOAD);
    ASSERT_NE(ew.raised(), nullptr);
    uint64_t value = 0x99;
    {
        // Captures the log only around the quiet read, so the message about the discarded
        // exception must come from that call.
        SinkCapture sink;
        EXPECT_EQ(EA_Read_Memory_Reg(ew.iop, &value, 0), 1u);
        EXPECT_NE(sink.text().find("instruction discarded exception of type"), std::string::npos);
    }
    EXPECT_EQ(value, 0x99u);
    EXPECT_EQ(ew.raised(), nullptr);

    access(ew, ROW_STD, 0x1000, 8);
    interrupt_DataStoragePageFault(ew.iop, 0x1000, AXD_KIND_STORE);
    // A quiet store drops the pending exception already in Part1, so there is no status to take on
    // to Part2.
    EXPECT_EQ(EA_Write_Memory_Reg_Part1(ew.iop, 0), 1);
    EXPECT_EQ(ew.raised(), nullptr);
}

TEST(EAAccess, QuietReadAcrossAPageStaysQuiet)
{
    ExecWord ew;
    ew.memory(0x2000); // nothing behind 0x2000
    // The hole is a machine check: on a strict machine, taken with MSR[ME].
    ew.core.test_machine.machine.machine_options[MO_STRICT] = 1;
    ew.t->MSR.value |= MSR_ME;
    for (int effects : {0, 1}) {
        SCOPED_TRACE(effects ? "architected" : "quiet");
        // Bytes 0x1FFC to 0x1FFF exist and 0x2000 to 0x2003 do not, so the failure comes in the
        // middle of the byte-wise walk. Both modes must fail and leave the value alone, without
        // handing over the four bytes that were readable; only the architected one leaves an
        // exception.
        access(ew, ROW_LD, 0x1FFC, 8);
        uint64_t value = 0x99;
        EXPECT_NE(EA_Read_Memory_Reg(ew.iop, &value, effects), 0u);
        EXPECT_EQ(value, 0x99u);
        EXPECT_EQ(ew.raised() != nullptr, effects == 1);
    }
}

TEST(EAAccess, OversizedAccessIsRefused)
{
    ExecWord ew;
    ew.memory();
    access(ew, ROW_LD, 0x1000, 32);
    uint64_t value = 0x99;
    EXPECT_EQ(EA_Read_Memory_Reg(ew.iop, &value, 1), 1u);
    EXPECT_EQ(value, 0x99u);
    access(ew, ROW_STD, 0x1FF0, 32);
    // The status 2 is passed by hand to reach the byte-wise path: 32 bytes from 0x1FF0 run to
    // 0x200F, across the page. The size limit has to hold there as well.
    EXPECT_EQ(EA_Write_Memory_Reg_Part2(ew.iop, 1, 1, 2), 1u);
}

namespace
{

// Replaces the conversion of a register to its storage image. Register 1 and the others give
// different images, and the bytes within each image all differ, so a wrong register or a swapped
// byte shows in memory.
uint64_t image_of(IOPDesc *, AXD *, int reg, int)
{
    return reg == 1 ? 0x1122334455667788ull : 0x0102030405060708ull;
}

} // namespace

TEST(EAAccess, FloatingPointStoreDriver)
{
    ExecWord ew;
    ew.memory();
    uint64_t image = 0;
    access(ew, ROW_STFD, 0x3000, 16);
    // A 16-byte store spreads the 8-byte image over two doublewords, each holding one word in its
    // low half: 0x11223344 at 0x3000 and 0x55667788 at 0x3008. The image handed back is still the
    // undivided one.
    ASSERT_EQ(EA_Write_Memory_FPReg(ew.iop, image_of, 1, &image), 0u);
    EXPECT_EQ(image, 0x1122334455667788u);
    EXPECT_EQ(ew.read(0x3000, 8), 0x11223344u);
    EXPECT_EQ(ew.read(0x3008, 8), 0x55667788u);
    // The driver must leave the descriptor describing the whole access, not the last piece it
    // wrote.
    EXPECT_EQ(ew.iop->data.size, 16);
    EXPECT_EQ(ew.iop->data.ea, 0x3000u);

    // Little-endian: the image is byte-reversed over the access size.
    ew.little_endian();
    access(ew, ROW_STFD, 0x3100, 8);
    ASSERT_EQ(EA_Write_Memory_FPReg(ew.iop, image_of, 2, &image), 0u);
    EXPECT_EQ(image, 0x0807060504030201u);
    EXPECT_EQ(ew.read(0x3100, 8), 0x0807060504030201u);

    // Reads of more than 8 bytes go byte by byte; the last 8 form the value.
    ew.write(0x3200, 8, 0xAAAAAAAAAAAAAAAA);
    ew.write(0x3208, 8, 0x0102030405060708);
    // The switch to little-endian above is not undone, yet the expected value is the bytes from
    // 0x3208 on in ascending order.
    access(ew, ROW_LFD, 0x3200, 16);
    uint64_t value = 0;
    ASSERT_EQ(EA_Read_Memory_FPReg(ew.iop, &value), 0u);
    EXPECT_EQ(value, 0x0102030405060708u);
}

TEST(EAAccess, ReservationAttributeRules)
{
    // A translated store-conditional access to cache-inhibited or write-through storage.
    struct Case {
        const char *what;
        uint32_t wimg;
        // Unused places are 0 and the loop below skips them, so an option whose number is 0 could
        // not be listed here.
        uint32_t options[3];
        // Type 0 marks a case in which the store must succeed; subtype and address are then not
        // compared.
        int32_t type, subtype;
        uint64_t address; // ea 0x5010, orig_ea 0x5000
    };
    // The storage interrupts report orig_ea, 0x5000, and the alignment ones report ea, 0x5010. In
    // the case with both attributes the write-through option is off, so the inhibited rule gives
    // the answer.
    const Case cases[] = {
        {"cache-inhibited, DSI", AXD_WIMG_I,
         {PO_CACHE_INHIBITED_LSWD_ARX, PO_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI}, 8, 228, 0x5000},
        {"cache-inhibited, alignment", AXD_WIMG_I, {PO_CACHE_INHIBITED_LSWD_ARX}, 1, 30, 0x5010},
        {"write-through, DSI", AXD_WIMG_W, {PO_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION}, 8, 227, 0x5000},
        {"write-through, alignment", AXD_WIMG_W,
         {PO_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION, PO_WRITE_THRU_LSWD_ARX}, 1, 83, 0x5010},
        {"write-through without its option goes on to the inhibited test", AXD_WIMG_W | AXD_WIMG_I,
         {PO_CACHE_INHIBITED_LSWD_ARX, PO_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI}, 8, 228, 0x5000},
        {"no option: written", AXD_WIMG_I, {}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExecWord ew;
        ew.memory();
        for (uint32_t option : c.options)
            if (option) ew.option(option);
        ew.write(0x5010, 4, 0);
        AXD *data = access(ew, ROW_STWCX_DOT, 0x5010, 4);
        data->orig_ea = 0x5000;
        // Marks the access as one made for a reservation, which is what brings these attribute
        // rules into play.
        data->access_origin = 2;
        data->kind = AXD_KIND_STORE;
        // Part1 is not called, so the real address and the attributes a translation would give are
        // put in by hand.
        data->pa = 0x5010;
        data->wimg = c.wimg;
        EXPECT_EQ(EA_Write_Memory_Reg_Part2(ew.iop, 0x5A5A5A5A, 1, 0), c.type ? 1u : 0u);
        // A refused store must leave the zeros written before it, so the attribute rules have to
        // be applied ahead of the write.
        EXPECT_EQ(ew.read(0x5010, 4), c.type ? 0u : 0x5A5A5A5Au);
        if (!c.type) continue;
        ASSERT_NE(ew.raised(), nullptr);
        EXPECT_EQ(ew.raised()->type, c.type);
        EXPECT_EQ(ew.raised()->subtype, c.subtype);
        EXPECT_EQ(ew.raised()->address, c.address);
    }
}

TEST(EAAccess, WatchedStoreReturnsFourAfterWriting)
{
    ExecWord ew;
    ew.memory();
    tRAW_SET_DAWR0(ew.t, 0x4000);
    tRAW_SET_DAWRX0(ew.t, 0x40 | 0x4); // DW, hypervisor state
    AXD *data = access(ew, ROW_STD, 0x4000, 8);
    data->kind = AXD_KIND_STORE;
    data->pa = 0x4000;
    // The answer 4 differs from a refusal, which is 1: the bytes are already in memory and the
    // watchpoint exception is pending as well.
    EXPECT_EQ(EA_Write_Memory_Reg_Part2(ew.iop, 0x0102030405060708, 1, 0), 4u);
    EXPECT_EQ(ew.read(0x4000, 8), 0x0102030405060708u);
    ASSERT_NE(ew.raised(), nullptr);
    EXPECT_EQ(ew.raised()->type, 11);
    EXPECT_EQ(ew.raised()->subtype, 278);
    // 0x400000 reports the watchpoint match and 0x2000000 that the access was a store.
    EXPECT_EQ(ew.raised()->dsisr, 0x2400000u);
    // Elsewhere: written, no match.
    data = access(ew, ROW_STD, 0x4100, 8);
    data->kind = AXD_KIND_STORE;
    data->pa = 0x4100;
    EXPECT_EQ(EA_Write_Memory_Reg_Part2(ew.iop, 7, 1, 0), 0u);
    EXPECT_EQ(ew.read(0x4100, 8), 7u);
    EXPECT_EQ(ew.raised(), nullptr);
}

TEST(EAAccess, AddressGenerators)
{
    struct Case {
        const char *what;
        uint32_t word;
        uint16_t row;
        uint64_t ea, offset;
    };
    // The displacement is sign-extended: 0xFFF8 is -8, and 0x2000 - 8 = 0x1FF8. A base register
    // number of 0 means the value zero, not the contents of r0; r0 holds 0x5000 below, so using it
    // would give 0x5010 instead of 0x10.
    const Case cases[] = {
        {"lwz r3,-8(r4)", D_FORM(32, 3, 4, 0xFFF8), ROW_LWZ, 0x1FF8, (uint64_t)-8},
        {"lwz r3,0x10(0): base 0", D_FORM(32, 3, 0, 0x10), ROW_LWZ, 0x10, 0x10},
        {"ld r3,0x14(r4)", DS_FORM(58, 3, 4, 0x14, 0), ROW_LD, 0x2014, 0x14},
        {"ldx r3,r4,r5", XO_FORM(21, 3, 4, 5), ROW_LDX, 0x2300, 0x300},
        {"ldx r3,0,r5", XO_FORM(21, 3, 0, 5), ROW_LDX, 0x300, 0x300},
    };
    for (bool in_flight : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            ExecWord ew;
            ew.gpr(0) = 0x5000;
            ew.gpr(4) = 0x2000;
            ew.gpr(5) = 0x300;
            IOPDesc *iop = ew.prepare(c.word);
            ASSERT_EQ(iop->row, &instruction_info_table[c.row]);
            iop->defer_side_effects = in_flight;
            // A marker for the slot that receives the offset. It must survive when side effects
            // are not deferred and be replaced by the displacement or index when they are.
            iop->operand_slot2[0] = 0xDEAD;
            int (*generator)(IOPDesc *) = c.row == ROW_LDX   ? EA_gen_x_loads_stores
                                          : c.row == ROW_LD ? EA_gen_ds_loads_stores
                                                            : EA_gen_d_loads_stores;
            // 0 is the generators' answer for a raised exception; the address stands for the
            // others.
            EXPECT_NE(generator(iop), 0);
            EXPECT_EQ(iop->data.ea, c.ea);
            EXPECT_EQ(iop->data.orig_ea, c.ea);
            EXPECT_EQ(iop->data.ea2, c.ea);
            EXPECT_EQ(iop->data.size2, (int16_t)iop->row->access_size);
            EXPECT_EQ(iop->data.row_size, (int16_t)iop->row->access_size);
            EXPECT_EQ(iop->operand_slot2[0], in_flight ? c.offset : 0xDEADu);
        }
    }
}

TEST(EAAccess, LoadsAndStoresAcrossAPageInBothByteOrders)
{
    for (bool little : {false, true}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        ExecWord ew;
        ew.memory();
        ew.option(PO_POWERPC_V2);
        if (little) ew.little_endian();
        // The doubleword then covers 0x1FFC to 0x2003 and the word at 2(r4) covers 0x1FFE to
        // 0x2001, so both cross the page at 0x2000.
        ew.gpr(4) = 0x1FFC;
        ew.gpr(6) = 0x0123456789ABCDEF;
        ASSERT_EQ(ew.run(DS_FORM(62, 6, 4, 0, 0)), 1); // std r6,0(r4)
        // The harness reads memory big-endian whatever the thread's mode, so a little-endian store
        // shows up reversed here, while the load after it gives the register value back unchanged.
        EXPECT_EQ(ew.read(0x1FFC, 8), little ? 0xEFCDAB8967452301u : 0x0123456789ABCDEFu);
        ASSERT_EQ(ew.run(DS_FORM(58, 3, 4, 0, 0)), 1); // ld r3,0(r4)
        EXPECT_EQ(ew.gpr(3), 0x0123456789ABCDEFu);
        ew.gpr(6) = 0x11223344;
        ASSERT_EQ(ew.run(D_FORM(36, 6, 4, 2)), 1); // stw r6,2(r4)
        ASSERT_EQ(ew.run(D_FORM(32, 7, 4, 2)), 1); // lwz r7,2(r4)
        EXPECT_EQ(ew.gpr(7), 0x11223344u);
        // The halfword is at 0x1FFF and 0x2000. Big-endian, the word lies there as 11 22 33 44 and
        // lhbrx reverses 22 33 to 0x3322; little-endian it lies as 44 33 22 11 and lhbrx takes 33
        // 22 as it stands.
        ew.gpr(5) = 3;
        // The middle halfword of the word, across the page, byte-reversed: in either order.
        ASSERT_EQ(ew.run(XO_FORM(790, 8, 4, 5)), 1); // lhbrx r8,r4,r5
        EXPECT_EQ(ew.gpr(8), 0x3322u);
    }
}

} // namespace ea_access_test
