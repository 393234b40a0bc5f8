// The programmable AFU's register objects, field accessors and byte-array helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "accel/psl_interface.h"
#include "accel/quezil_afu/afu_reg.h"

namespace
{

// Drives the register objects through their make functions, setters and field accessors, and
// compares the whole 64-bit value after the steps; the last tests cover the text and byte-array
// helpers. RegPtr owns the registers, so reg_delete runs even when an ASSERT leaves a test early.
// Bits are numbered from the most significant end: bit 0 of a 64-bit register is
// 0x8000000000000000 and bit 63 is 0x1. A 1 in a register's mask marks a reserved bit. Steps
// mostly build on the value left by the step before, so their order matters.
struct RegDeleter {
    void operator()(reg *r) const { reg_delete(r); }
};
using RegPtr = std::unique_ptr<reg, RegDeleter>;

// Takes ownership of the string, which must come from malloc because free releases it after the
// copy. A null pointer becomes "(none)", and free does nothing on null.
std::string take_text(char *text)
{
    std::string s = text ? text : "(none)";
    free(text);
    return s;
}

TEST(AfuReg, NamedRegistersHaveTheirWidthResetAndMask)
{
    struct Row {
        reg *(*make)();
        const char *name;
        uint32_t length;
        uint64_t reset;
        // A set bit is reserved and reads 0 after a full write. AFU_GO has 0xFFFFFFFFFFFFFFFE,
        // which leaves 0x1 as its one writable bit; a mask of 0 makes the whole register writable.
        uint64_t mask;
    };
    const Row rows[] = {
        {psl_enable_init, "PSL_ENABLE", 8, 0xF000E0380488201BULL, 0x003F03C0F830C1F9ULL},
        {afu_config_init, "AFU_CONFIG", 8, 0, 0x7FFFFFFFFFFFF800ULL},
        {afu_control_init, "AFU_CONTROL", 8, 0, 0xFFFFFFFFFFFFFEFCULL},
        {afu_step_init, "AFU_STEP", 8, 0, 0xFFFFFFFFFFFFFFF8ULL},
        {afu_go_init, "AFU_GO", 8, 0, 0xFFFFFFFFFFFFFFFEULL},
        {prng_seed_init, "PRNG_SEED", 8, 0, 0xFFFFFFFF00000000ULL},
        {status_init, "STATUS", 8, 0, 0xFFFFFFFFFFFFF403ULL},
        {parityerrmask_init, "PARITY_ERROR_MASK", 8, 0, 0xFFFFFFFFFFFF7FFFULL},
        {condition_init, "CR", 8, 0, 0xFFFFFFFF1FFFFFFFULL},
        {link_reg_init, "LR", 8, 0, 0},
        {target_addr_init, "TAR", 8, 0, 0},
        {time_base_init, "TBR", 8, 0, 0},
        {srr0_init, "SRR0", 8, 0, 0},
        {irc_init, "IRC", 8, 0, 0xFFFFFFFF800001F0ULL},
        {sprg3_init, "SPRG3", 8, 0, 0},
        {psl_types_init, "PSL_TYPES", 8, 0x0001110101000000ULL, 0x00F88CF8F8FCCFFFULL},
        {count_init, "CTR", 8, 0, 0},
        {iar_init, "IAR", 8, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RegPtr r(row.make());
        ASSERT_TRUE(r);
        EXPECT_STREQ(r->name, row.name);
        EXPECT_EQ(r->length, row.length);
        EXPECT_EQ(reg_get_uint64(r.get()), 0u); // a new register is 0 until reset
        EXPECT_EQ(data_to_uint64(r->mask, AFU_BIG_ENDIAN), row.mask);
        // A reset goes past the reserved mask: PSL_ENABLE resets to a value ending in 0x201B
        // although its mask ends in 0xC1F9, so the reserved bits 0x19 come up set. The full write
        // that follows clears them again, so the reset value has to be read first.
        reg_reset_value(r.get());
        EXPECT_EQ(reg_get_uint64(r.get()), row.reset);
        // A full write keeps exactly the writable bits.
        EXPECT_EQ(reg_set_uint64(r.get(), ~0ULL), ~row.mask);
    }
    // Numbers are part of these names: decimal with two digits for GPR07, hexadecimal for the
    // scratch register. Vector registers are 16 bytes long, unlike the 8-byte registers of the
    // table.
    RegPtr g(gpr_init(7)), v(vector_init(31)), s(scratch_init(0x7FF));
    EXPECT_STREQ(g->name, "GPR07");
    EXPECT_STREQ(v->name, "VECTOR31");
    EXPECT_EQ(v->length, 16u);
    EXPECT_STREQ(s->name, "SCRATCH 0x7FF");
    // A length of 0 or 129 is refused with a null pointer, so there is nothing to delete here.
    EXPECT_EQ(reg_init(0, 0, 0, "x", AFU_BIG_ENDIAN), nullptr);
    EXPECT_EQ(reg_init(129, 0, 0, "x", AFU_BIG_ENDIAN), nullptr);
}

TEST(AfuReg, WritesHonourTheReservedMask)
{
    RegPtr go(afu_go_init()), config(afu_config_init());
    EXPECT_EQ(reg_set_uint64(go.get(), ~0ULL), 1u);
    // The complement of the mask 0x7FFFFFFFFFFFF800: the top bit and the low eleven bits are
    // writable.
    EXPECT_EQ(reg_set_uint64(config.get(), ~0ULL), 0x80000000000007FFULL);
    EXPECT_EQ(afu_config_gather_delay(config.get()), 0xFu);
    EXPECT_EQ(afu_config_little_endian(config.get()), 1);
    // Masked write: kept bits stay, the rest takes the value without the reserved bits.
    reg_set_uint64(config.get(), 0x8000000000000100ULL);
    // A 1 in the last argument keeps the old bit. Old 0x8000000000000100 & 0xFFFFFFFFFFFFFF00
    // keeps 0x8000000000000100, and the new 0xFF fills the low byte.
    EXPECT_EQ(reg_set_masked_uint64(config.get(), 0x00000000000000FFULL, 0xFFFFFFFFFFFFFF00ULL),
              0x80000000000001FFULL);
    uint8_t value[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t keep[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // With nothing kept, the register takes the caller's bytes less the reserved bits. The same
    // bytes are changed in place, so a caller that needs the original value must copy it first.
    reg_set_masked_value(go.get(), value, keep);
    EXPECT_EQ(reg_get_uint64(go.get()), 1u);
    EXPECT_EQ(data_to_uint64(value, AFU_BIG_ENDIAN), 1u) << "the caller's bytes lose the reserved bits";
    // Single-bit set ignores the mask (the AFU sets bits software cannot).
    EXPECT_EQ(reg_set_bit(go.get(), 0, 0), 1);
    // The return value tells whether the bit changed, so setting it a second time gives 0.
    EXPECT_EQ(reg_set_bit(go.get(), 0, 0), 0);
    EXPECT_EQ(reg_get_uint64(go.get()), 0x8000000000000001ULL);
    // Copy only between equal lengths.
    RegPtr lr(link_reg_init()), vec(vector_init(0));
    // Success returns the destination's own value pointer. The copied value includes bit 0, which
    // AFU_GO holds although it is reserved there. An 8-byte source for a 16-byte vector gives
    // null.
    EXPECT_EQ(reg_copy_value(lr.get(), go.get()), lr->value);
    EXPECT_EQ(reg_get_uint64(lr.get()), 0x8000000000000001ULL);
    EXPECT_EQ(reg_copy_value(vec.get(), go.get()), nullptr);
}

TEST(AfuReg, StatusCountAndAddressFields)
{
    RegPtr status(status_init());
    status_running(status.get());
    EXPECT_EQ(reg_get_uint64(status.get()), 0x1u);
    // Paused replaces running: 0x1 becomes 0x2, not 0x3.
    status_paused(status.get());
    EXPECT_EQ(reg_get_uint64(status.get()), 0x2u);
    status_running(status.get());
    status_stopped(status.get());
    EXPECT_EQ(reg_get_uint64(status.get()), 0x10u);
    // Running does not clear the stopped bit 0x10, so the two stand together as 0x11, while
    // stopping did clear the running bit.
    status_running(status.get());
    EXPECT_EQ(reg_get_uint64(status.get()), 0x11u);

    RegPtr iar(iar_init());
    reg_set_uint64(iar.get(), 0xFFFFFFFFFFFFFFFCULL);
    // The address advances by 4 and wraps at 64 bits: 0xFFFFFFFFFFFFFFFC + 4 is 0. A null register
    // also gives 0, so the result alone does not tell the two apart. Decrementing 0 wraps the
    // other way, to all ones.
    EXPECT_EQ(iar_increment_address(iar.get()), 0u);
    EXPECT_EQ(iar_increment_address(nullptr), 0u);
    reg_decrement(iar.get(), 1);
    EXPECT_EQ(iar_get_address(iar.get()), ~0ULL);

    RegPtr ctr(count_init());
    EXPECT_EQ(count_zero(ctr.get()), 1);
    reg_set_uint64(ctr.get(), 0x100);
    EXPECT_EQ(count_zero(ctr.get()), 0);
    reg_decrement(ctr.get(), 0x100);
    EXPECT_EQ(count_zero(ctr.get()), 1);

    // Carry runs across all 16 bytes of a vector register.
    RegPtr vec(vector_init(1));
    // On a vector, the 64-bit accessors work on bytes 0 to 7, the high half; bytes 8 to 15 are
    // filled by hand. Adding 1 then turns the low twelve 0xFF bytes to 0 and carries into byte 3,
    // so the high half reads 0x0000000100000000.
    reg_set_uint64(vec.get(), 0x00000000FFFFFFFFULL);
    memset(vec->value + 8, 0xFF, 8);
    reg_increment(vec.get(), 1);
    EXPECT_EQ(reg_get_uint64(vec.get()), 0x0000000100000000ULL);
    EXPECT_EQ(vec->value[15], 0);

    RegPtr mask(parityerrmask_init());
    // Returns 1 when the bit 0x8000 changes and 0 when it is already set. Enabling parity clears
    // the same bit.
    EXPECT_EQ(parity_disable(mask.get()), 1);
    EXPECT_EQ(parity_disable(mask.get()), 0);
    EXPECT_EQ(reg_get_uint64(mask.get()), 0x8000u);
    EXPECT_EQ(parity_enable(mask.get()), 1);
}

TEST(AfuReg, InterruptCauses)
{
    RegPtr irc(irc_init());
    // The low four causes accumulate: 1 and then 2 give 0x3.
    reg_irc_interrupt(irc.get(), 1);
    EXPECT_EQ(reg_irc_interrupt(irc.get(), 2), 0x3u);
    reg_irc_interrupt(irc.get(), 0x80000);
    EXPECT_EQ(reg_irc_interrupt(irc.get(), 0x100000), 0x100003u) << "low causes survive a step cause";
    // Any other cause clears the others of its group and keeps the low four.
    EXPECT_EQ(reg_irc_interrupt(irc.get(), 0x24000), 0x24003u);
    // A reserved cause bit is not set.
    EXPECT_EQ(reg_irc_interrupt(irc.get(), 0x100), 0x3u);
}

TEST(AfuReg, CommandDraws)
{
    // Both registers are new, not reset, so PSL_ENABLE is 0. With no read type enabled the draw
    // falls back to READ_CL_S and the hint is 0.
    RegPtr enable(psl_enable_init()), types(psl_types_init());
    EXPECT_STREQ(psl_afu_command_name(psl_enable_read_command(enable.get())), "READ_CL_S");
    EXPECT_EQ(psl_enable_hint_bits(enable.get()), 0u);
    reg_set_bit(enable.get(), 9, 0);
    // Fixes the sequence of rand(), so a run of this test can be repeated.
    srand(1);
    for (int i = 0; i < 20; i++)
        EXPECT_STREQ(psl_afu_command_name(psl_enable_read_command(enable.get())), "RWITM");
    // Bits 0 and 9 enabled: both come up.
    reg_set_bit(enable.get(), 0, 0);
    bool seen_s = false, seen_rwitm = false;
    for (int i = 0; i < 200; i++) {
        uint32_t c = psl_enable_read_command(enable.get());
        seen_s |= c == AFU_CMD_READ_CL_S;
        seen_rwitm |= c == AFU_CMD_RWITM;
    }
    EXPECT_TRUE(seen_s && seen_rwitm);
    reg_set_bit(enable.get(), 31, 0);
    EXPECT_EQ(psl_enable_hint_bits(enable.get()), 7u);

    // Forced types; an unlisted value falls back to the draw.
    reg_clear_bit(enable.get(), 0, 0);
    // A value of 0 forces no type; SNOP 5 then forces READ_LS whatever PSL_ENABLE allows.
    reg_set_uint64(types.get(), 0);
    psl_types_snop(types.get(), 5);
    EXPECT_STREQ(psl_afu_command_name(psl_types_read_command(types.get(), enable.get())), "READ_LS");
    // SNOP 46 has no forced type, so the draw decides, and bit 9 is the one read type still
    // enabled: RWITM.
    psl_types_snop(types.get(), 46);
    EXPECT_STREQ(psl_afu_command_name(psl_types_read_command(types.get(), enable.get())), "RWITM");
    // Puts 0xB, type 11, into the top four bits and keeps the other sixty.
    reg_set_masked_uint64(types.get(), 0xB000000000000000ULL, 0x0FFFFFFFFFFFFFFFULL);
    EXPECT_EQ(psl_types_read_command(types.get(), enable.get()), AFU_CMD_RWITM) << "type 11 draws";
    reg_clear_bit(enable.get(), 9, 0);
    EXPECT_EQ(psl_types_read_command(types.get(), enable.get()), AFU_CMD_READ_CL_S);
}

TEST(AfuReg, SnopTable)
{
    struct Row {
        uint32_t number;
        // The SNOP number picks the field and its value: 3 puts 3 into the top four bits, while 15
        // puts 8 there. 0x211 acts as 0x11, which is 17, so its higher bits do not count.
        uint64_t after; // PSL_TYPES after the SNOP, starting from 0
    };
    const Row rows[] = {
        {3, 0x3000000000000000ULL},
        {15, 0x8000000000000000ULL},
        {39, 0x9000000000000000ULL},
        {13, 0x0500000000000000ULL},
        {17, 0x0000000000002000ULL},
        {19, 0x0000000000001000ULL},
        {22, 0x0002000000000000ULL},
        {27, 0x0000400000000000ULL},
        {30, 0},
        {37, 0x0000000006000000ULL},
        {45, 0x0000000500000000ULL},
        {50, 0x0000000000020000ULL},
        {47, 0},
        {0x211, 0x0000000000002000ULL},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.number);
        RegPtr types(psl_types_init());
        psl_types_snop(types.get(), row.number);
        EXPECT_EQ(reg_get_uint64(types.get()), row.after);
    }
    RegPtr types(psl_types_init());
    // The result is 1 when the SNOP changes the register. Repeating 17 or giving the unlisted 200
    // changes nothing and returns 0.
    EXPECT_EQ(psl_types_snop(types.get(), 17), 1u);
    EXPECT_EQ(psl_types_snop(types.get(), 17), 0u);
    EXPECT_EQ(psl_types_snop(types.get(), 200), 0u);
    EXPECT_EQ(psl_types_load_gather_enabled(types.get()), 1);
    EXPECT_EQ(psl_types_store_gather_enabled(types.get()), 0);
    psl_types_snop(types.get(), 50);
    EXPECT_EQ(psl_types_abort_on_xlation(types.get()), 1);
    // SNOP 49 undoes SNOP 50.
    psl_types_snop(types.get(), 49);
    EXPECT_EQ(psl_types_abort_on_xlation(types.get()), 0);
}

TEST(AfuReg, HexTexts)
{
    // At 16 bits 0xFFFF is -1, printed as a sign and a magnitude. 0x7FFF has its top bit clear and
    // stays positive.
    EXPECT_EQ(take_text(uint_to_signed_hex_output(0xFFFF, 16)), "-0x0001");
    EXPECT_EQ(take_text(uint_to_signed_hex_output(0x7FFF, 16)), "0x7fff");
    // Digits are padded to whole bytes: 12 bits take two bytes, so four digits. A width of 0 gives
    // no text.
    EXPECT_EQ(take_text(uint_to_unsigned_hex_output(5, 12)), "0x0005");
    EXPECT_EQ(take_text(uint_to_unsigned_hex_output(5, 0)), "(none)");
    // The most negative value is its own magnitude, because negating it wraps back to
    // 0x8000000000000000.
    EXPECT_EQ(take_text(uint_to_signed_hex_output(0x8000000000000000ULL, 64)), "-0x8000000000000000");
    const uint8_t bytes[3] = {0x01, 0xAB, 0x0C};
    EXPECT_EQ(take_text(data_to_hex_output(bytes, 3, AFU_BIG_ENDIAN)), "0x01AB0C");
    EXPECT_EQ(take_text(data_to_hex_output(bytes, 3, AFU_LITTLE_ENDIAN)), "0x0CAB01");
}

TEST(AfuReg, ByteArrayHelpers)
{
    const uint8_t le[2] = {0x00, 0x80};
    // Byte order decides which byte holds bit 0: {0x00, 0x80} is 0x8000 as little-endian, with the
    // top bit set, and 0x0080 as big-endian.
    EXPECT_EQ(data_get_bit(le, 0, 2, AFU_LITTLE_ENDIAN), 1);
    EXPECT_EQ(data_get_bit(le, 0, 2, AFU_BIG_ENDIAN), 0);
    uint8_t buf[4];
    uint32_to_data(0x11223344, buf, AFU_LITTLE_ENDIAN);
    EXPECT_EQ(buf[0], 0x44);
    EXPECT_EQ(data_to_uint32(buf, AFU_LITTLE_ENDIAN), 0x11223344u);
    EXPECT_EQ(data_to_uint16(buf, AFU_BIG_ENDIAN), 0x4433u);
    uint8_t ctr[4] = {0x00, 0x00, 0x01, 0x00};
    // The borrow crosses a byte: 0x100 - 1 is 0xFF. Adding 0x1FF01 then carries up to 0x20000.
    data_decrement_array(ctr, 4, 1, AFU_BIG_ENDIAN);
    EXPECT_EQ(data_to_uint32(ctr, AFU_BIG_ENDIAN), 0xFFu);
    data_increment_array(ctr, 4, 0x1FF01, AFU_BIG_ENDIAN);
    EXPECT_EQ(data_to_uint32(ctr, AFU_BIG_ENDIAN), 0x20000u);

    const uint8_t p_in[2] = {0x01, 0x03};
    uint8_t p = 0xFF;
    // One parity bit per byte, packed from the top bit down. 0x01 has an odd count of ones and
    // needs a 1 for even parity; 0x03 does not, giving 0x80. The unused bits, preset to 1, are
    // cleared.
    parity_even(p_in, &p, 2);
    EXPECT_EQ(p, 0x80);
    parity_odd(p_in, &p, 2);
    EXPECT_EQ(p, 0x40);
    const uint8_t nine[9] = {1, 1, 1, 1, 1, 1, 1, 1, 0};
    uint8_t p9[2];
    // The ninth byte starts a second parity byte: 0x00 needs a 1 for odd parity, so that byte is
    // 0x80.
    parity_odd(nine, p9, 9);
    EXPECT_EQ(p9[0], 0x00);
    EXPECT_EQ(p9[1], 0x80);

    EXPECT_EQ(log2_to_value(65), 2u);
    EXPECT_EQ(num_of_asserted_bits(0xF0F0), 8u);
    // Bits 60 to 63 are the low four bits, and 0x5 replaces them.
    EXPECT_EQ(do_MakeMask64_3(~0ULL, 60, 63, 0x5), 0xFFFFFFFFFFFFFFF5ULL);
}

} // namespace
