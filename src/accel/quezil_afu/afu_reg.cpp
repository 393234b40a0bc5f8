// The programmable AFU's register objects and their helpers.
#include "accel/quezil_afu/afu_reg.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/message.h"
#include "runtime/utils.h"

namespace
{

// Index of the byte holding big-endian-numbered bit `bit` of an n-byte array.
uint32_t bit_byte(uint32_t bit, uint32_t n, int order)
{
    // In a 64-bit register (n = 8) bit 62 lies in byte 7 for big-endian order and in byte 0
    // otherwise.
    return order == AFU_BIG_ENDIAN ? bit / 8 : n - 1 - bit / 8;
}

// Index of the k-th least significant byte.
uint32_t low_byte(uint32_t k, uint32_t n, int order)
{
    // For n = 8 the least significant byte (k = 0) is byte 7 in big-endian order and byte 0
    // otherwise.
    return order == AFU_BIG_ENDIAN ? n - 1 - k : k;
}

// The reserved mask's first (up to 8) bytes as a number.
uint64_t reserved64(const reg *r)
{
    // The limit of 8 bytes means that a 128-bit register is covered only in its first half.
    return data_to_uint(r->mask, r->length < 8 ? r->length : 8, r->order);
}

// Stores value as the register's first 8 bytes (fewer for a narrower register).
void store64(uint8_t *bytes, uint32_t length, uint64_t value, int order)
{
    // Bytes beyond the eighth are not touched, so the second half of a 128-bit register keeps its
    // contents.
    uint_to_data(value, bytes, length < 8 ? length : 8, order);
}

// Returns a malloc copy that the caller frees, or null when memory runs out.
char *dup_text(const char *text)
{
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(n));
    if (copy) memcpy(copy, text, n);
    return copy;
}

// One candidate of a command draw: the PSL_ENABLE bit and the command it enables.
struct Candidate {
    // Numbered from the most significant end, so bit 0 is the top bit of the register.
    uint32_t bit;
    uint32_t command;
};

// A draw among the enabled candidates; the fallback bit counts towards n but is never visited.
template <size_t N>
uint32_t draw(const reg *enable, const Candidate (&candidates)[N], int fallback_bit, uint32_t fallback)
{
    // Each enabled bit adds 1 to n. A negative fallback_bit means that the fallback has no bit of
    // its own and gets no share of the draw.
    uint32_t n = fallback_bit >= 0 ? static_cast<uint32_t>(reg_get_bit(enable, fallback_bit)) : 0;
    for (const Candidate &c : candidates)
        n += static_cast<uint32_t>(reg_get_bit(enable, c.bit));
    // With nothing enabled the fallback is returned without calling rand, so the random sequence
    // does not advance.
    if (n == 0) return fallback;
    for (const Candidate &c : candidates) {
        if (!reg_get_bit(enable, c.bit)) continue;
        // Takes the candidate with a chance of 1 in n, where n counts the choices still open. With
        // two candidates and the fallback, the first gets 1/3, the second 2/3 * 1/2 = 1/3 and the
        // fallback the remaining 1/3. n cannot reach 0 here, because at n = 1 the remainder is 0
        // and the candidate is taken.
        if (static_cast<uint32_t>(rand()) % n == 0) return c.command;
        n--;
    }
    return fallback;
}

// Bit 0 is missing on purpose: it stands for the fallback, which psl_enable_read_command passes to
// draw. The other tables leave out their fallback bit in the same way.
constexpr Candidate read_candidates[] = {
    {1, AFU_CMD_READ_CL_M}, {2, AFU_CMD_READ_CL_NA}, {3, AFU_CMD_READ_PNA},
    {4, AFU_CMD_READ_LS},   {5, AFU_CMD_READ_LM},    {6, AFU_CMD_READ_CL_LCK},
    {7, AFU_CMD_RD_GO_S},   {8, AFU_CMD_RD_GO_M},    {9, AFU_CMD_RWITM}};
constexpr Candidate write_candidates[] = {{17, AFU_CMD_WRITE_MI},
                                          {18, AFU_CMD_WRITE_NA},
                                          {19, AFU_CMD_WRITE_LM},
                                          {20, AFU_CMD_WRITE_UNLOCK},
                                          {21, AFU_CMD_WRITE_INJ}};
constexpr Candidate flush_candidates[] = {
    {51, AFU_CMD_FLUSH_LCK}, {52, AFU_CMD_INVALIDATE}, {53, AFU_CMD_CASTOUT_I}, {54, AFU_CMD_CASTOUT_S}};
constexpr Candidate dcbst_candidates[] = {{38, AFU_CMD_PUSH_I}, {39, AFU_CMD_PUSH_S}};
constexpr Candidate dcbt_candidates[] = {{41, AFU_CMD_TOUCH_LS}};
constexpr Candidate dcbtst_candidates[] = {
    {45, AFU_CMD_TOUCH_LM}, {46, AFU_CMD_CLAIM_M}, {47, AFU_CMD_CLAIM_U}};
// The second number is the hint value itself, not a command. Bit 26 yields 0, the same result as
// when no hint bit is enabled.
constexpr Candidate hint_candidates[] = {{26, 0}, {27, 4}, {28, 5}, {29, 2}, {30, 6}, {31, 7}};

// Commands forced by a PSL_TYPES field: value v names commands[v - 1].
constexpr uint32_t read_types[] = {
    AFU_CMD_READ_CL_S, AFU_CMD_READ_CL_M,   AFU_CMD_READ_CL_NA, AFU_CMD_READ_PNA, AFU_CMD_READ_LS,
    AFU_CMD_READ_LM,   AFU_CMD_READ_CL_LCK, AFU_CMD_RD_GO_S,    AFU_CMD_RD_GO_M,  AFU_CMD_RWITM};
constexpr uint32_t write_types[] = {AFU_CMD_WRITE_MS, AFU_CMD_WRITE_MI,     AFU_CMD_WRITE_NA,
                                    AFU_CMD_WRITE_LM, AFU_CMD_WRITE_UNLOCK, AFU_CMD_WRITE_INJ};
constexpr uint32_t dcbt_types[] = {AFU_CMD_TOUCH_S, AFU_CMD_TOUCH_LS};
constexpr uint32_t dcbtst_types[] = {AFU_CMD_TOUCH_M, AFU_CMD_TOUCH_LM, AFU_CMD_CLAIM_M, AFU_CMD_CLAIM_U};
// The dcbst type is read from bits 20-21, which the register reserves (so the draw decides).
constexpr uint32_t dcbst_types[] = {AFU_CMD_CLEAN, AFU_CMD_PUSH_I, AFU_CMD_PUSH_S};
constexpr uint32_t flush_types[] = {AFU_CMD_FLUSH, AFU_CMD_FLUSH_LCK, AFU_CMD_INVALIDATE, AFU_CMD_CASTOUT_I,
                                    AFU_CMD_CASTOUT_S};

// Extracts bits first to last, counted from the top, as a right-aligned number. For bits 13 to 15
// the shift is 48, so 0x0001110101000000 gives 1.
uint64_t field(const reg *r, uint32_t first, uint32_t last)
{
    return (reg_get_uint64(r) & MakeMask64(first, last)) >> (63 - last);
}

// Replaces bits first to last and keeps the rest. A value too wide for the field is cut, reserved
// bits inside it become 0, and the result is the whole register as stored, not the field.
uint64_t set_field(reg *r, uint32_t first, uint32_t last, uint64_t value)
{
    uint64_t m = MakeMask64(first, last);
    return reg_set_masked_uint64(r, do_MakeMask64_3(0, first, last, value), ~m);
}

} // namespace

// Builds a register of 1 to 128 bits, or returns null for another width or lack of memory. The
// caller owns it and releases it with reg_delete. The value starts at zero, not at the reset
// value, until reg_reset_value is called.
reg *reg_init(uint32_t width, uint64_t reset, uint64_t mask, const char *name, endian_type order)
{
    if (width == 0 || width > 128) return nullptr;
    // Zeroed memory leaves the pointers null, so reg_delete can release a register whose later
    // allocations failed.
    reg *r = static_cast<reg *>(calloc(1, sizeof(reg)));
    if (!r) return nullptr;
    // Rounds up to whole bytes: a width of 12 takes 2.
    r->length = (width + 7) / 8;
    r->order = order;
    r->name = dup_text(name ? name : "");
    r->value = static_cast<uint8_t *>(calloc(r->length, 1));
    r->mask = static_cast<uint8_t *>(calloc(r->length, 1));
    r->reset = static_cast<uint8_t *>(calloc(r->length, 1));
    if (!r->name || !r->value || !r->mask || !r->reset) {
        reg_delete(r);
        return nullptr;
    }
    // Stored as given, without removing reserved bits, so a reset can set bits that numeric writes
    // cannot.
    if (reset) store64(r->reset, r->length, reset, order);
    if (mask) store64(r->mask, r->length, mask, order);
    return r;
}

// Accepts null, as well as a partly built register from reg_init, since free ignores null
// pointers.
void reg_delete(reg *r)
{
    if (!r) return;
    free(r->name);
    free(r->value);
    free(r->mask);
    free(r->reset);
    free(r);
}

// Hands out the register's own bytes, valid until reg_delete. Writing through the pointer bypasses
// the reserved mask.
uint8_t *reg_get_value(reg *r)
{
    return r->value;
}

int reg_get_bit(const reg *r, uint32_t bit)
{
    return data_get_bit(r->value, bit, r->length, r->order);
}

// Returns 1 if the bit changed and 0 if it was already set. The reserved mask is not consulted and
// the last argument is ignored; the same holds for reg_clear_bit.
int reg_set_bit(reg *r, uint32_t bit, int)
{
    return data_set_bit(r->value, bit, r->length, r->order);
}

int reg_clear_bit(reg *r, uint32_t bit, int)
{
    return data_clear_bit(r->value, bit, r->length, r->order);
}

// For a register wider than 64 bits this is the number held in its first 8 bytes.
uint64_t reg_get_uint64(const reg *r)
{
    return data_to_uint(r->value, r->length < 8 ? r->length : 8, r->order);
}

// Reserved bits are stored as 0, whatever they held before. The result is the value actually
// stored, which can differ from the argument.
uint64_t reg_set_uint64(reg *r, uint64_t value)
{
    uint64_t stored = value & ~reserved64(r);
    store64(r->value, r->length, stored, r->order);
    return stored;
}

// Bits set in keep retain their old state, reserved ones included; the others come from value,
// with reserved bits forced to 0. With keep = 0 this equals reg_set_uint64.
uint64_t reg_set_masked_uint64(reg *r, uint64_t value, uint64_t keep)
{
    uint64_t stored = (reg_get_uint64(r) & keep) | (value & ~keep & ~reserved64(r));
    store64(r->value, r->length, stored, r->order);
    return stored;
}

// Covers the full length, so it also reaches the second half of a 128-bit register. The array
// passed as value is changed too: its reserved bits are cleared.
uint8_t *reg_set_masked_value(reg *r, uint8_t *value, const uint8_t *keep)
{
    for (uint32_t i = 0; i < r->length; i++) {
        value[i] &= static_cast<uint8_t>(~r->mask[i]);
        r->value[i] = static_cast<uint8_t>((r->value[i] & keep[i]) | (value[i] & ~keep[i]));
    }
    return r->value;
}

// Works on the whole array and ignores the reserved mask; a carry out of the top byte is lost, so
// the value wraps.
void reg_increment(reg *r, uint32_t amount)
{
    data_increment_array(r->value, r->length, amount, r->order);
}

void reg_decrement(reg *r, uint32_t amount)
{
    data_decrement_array(r->value, r->length, amount, r->order);
}

// Returns null when either register is missing or the lengths differ. The bytes are copied as they
// are, without regard to the byte order of the two registers.
uint8_t *reg_copy_value(reg *dest, const reg *src)
{
    if (!dest || !src || dest->length != src->length) return nullptr;
    memcpy(dest->value, src->value, dest->length);
    return dest->value;
}

// Copies the full length, reserved bits included, because reset and value have the same size.
void reg_reset_value(reg *r)
{
    memcpy(r->value, r->reset, r->length);
}

void reg_print_value(const reg *) {}

reg *psl_enable_init()
{
    // After reg_reset_value, bits 0 to 3 are set, so reads are drawn from four commands. Of the
    // dcbst bits only 37 is set, the fallback's, so that draw yields AFU_CMD_CLEAN.
    return reg_init(64, 0xF000E0380488201BULL, 0x003F03C0F830C1F9ULL, "PSL_ENABLE", AFU_BIG_ENDIAN);
}
reg *afu_config_init()
{
    // Leaves bit 0 and bits 53 to 63 writable, the range that the afu_config functions below read.
    return reg_init(64, 0, 0x7FFFFFFFFFFFF800ULL, "AFU_CONFIG", AFU_BIG_ENDIAN);
}
reg *afu_control_init()
{
    return reg_init(64, 0, 0xFFFFFFFFFFFFFEFCULL, "AFU_CONTROL", AFU_BIG_ENDIAN);
}
reg *afu_step_init()
{
    return reg_init(64, 0, 0xFFFFFFFFFFFFFFF8ULL, "AFU_STEP", AFU_BIG_ENDIAN);
}
reg *afu_go_init()
{
    return reg_init(64, 0, 0xFFFFFFFFFFFFFFFEULL, "AFU_GO", AFU_BIG_ENDIAN);
}
reg *prng_seed_init()
{
    return reg_init(64, 0, 0xFFFFFFFF00000000ULL, "PRNG_SEED", AFU_BIG_ENDIAN);
}
reg *status_init()
{
    // Bits 62 and 63 are reserved here, yet status_running and status_paused change them, since
    // the bit functions ignore the mask. reg_set_uint64 stores them as 0; a masked write preserves
    // them if keep includes them.
    return reg_init(64, 0, 0xFFFFFFFFFFFFF403ULL, "STATUS", AFU_BIG_ENDIAN);
}
reg *parityerrmask_init()
{
    // Only bit 48 is writable, the one that parity_disable sets.
    return reg_init(64, 0, 0xFFFFFFFFFFFF7FFFULL, "PARITY_ERROR_MASK", AFU_BIG_ENDIAN);
}
reg *condition_init()
{
    return reg_init(64, 0, 0xFFFFFFFF1FFFFFFFULL, "CR", AFU_BIG_ENDIAN);
}
reg *link_reg_init()
{
    return reg_init(64, 0, 0, "LR", AFU_BIG_ENDIAN);
}
reg *target_addr_init()
{
    return reg_init(64, 0, 0, "TAR", AFU_BIG_ENDIAN);
}
reg *time_base_init()
{
    // Restarts the process-wide rand sequence, which the command draws share, so creating this
    // register also affects them.
    time_base_seed(0);
    return reg_init(64, 0, 0, "TBR", AFU_BIG_ENDIAN);
}
reg *srr0_init()
{
    return reg_init(64, 0, 0, "SRR0", AFU_BIG_ENDIAN);
}
reg *irc_init()
{
    return reg_init(64, 0, 0xFFFFFFFF800001F0ULL, "IRC", AFU_BIG_ENDIAN);
}
reg *sprg3_init()
{
    return reg_init(64, 0, 0, "SPRG3", AFU_BIG_ENDIAN);
}
reg *psl_types_init()
{
    // The reset puts 1 in bits 13-15, 17-19 and 29-31, which forces AFU_CMD_TOUCH_S,
    // AFU_CMD_TOUCH_M and AFU_CMD_FLUSH. The read and write fields start at 0 and leave the choice
    // to the draw.
    return reg_init(64, 0x0001110101000000ULL, 0x00F88CF8F8FCCFFFULL, "PSL_TYPES", AFU_BIG_ENDIAN);
}
reg *count_init()
{
    return reg_init(64, 0, 0, "CTR", AFU_BIG_ENDIAN);
}
reg *iar_init()
{
    return reg_init(64, 0, 0, "IAR", AFU_BIG_ENDIAN);
}
reg *gpr_init(uint32_t n)
{
    char name[16];
    snprintf(name, sizeof name, "GPR%02u", n);
    // The local name buffer may go out of scope afterwards because reg_init keeps its own copy.
    return reg_init(64, 0, 0, name, AFU_BIG_ENDIAN);
}
reg *vector_init(uint32_t n)
{
    char name[16];
    snprintf(name, sizeof name, "VECTOR%02u", n);
    // With 128 bits the numeric accessors reach only the first 8 bytes; the whole value goes
    // through reg_get_value or reg_set_masked_value.
    return reg_init(128, 0, 0, name, AFU_BIG_ENDIAN);
}
reg *scratch_init(uint32_t n)
{
    char name[24];
    snprintf(name, sizeof name, "SCRATCH 0x%03X", n);
    return reg_init(64, 0, 0, name, AFU_BIG_ENDIAN);
}

int afu_config_little_endian(const reg *r)
{
    return reg_get_bit(r, 0);
}
int afu_config_sc_int(const reg *r)
{
    return reg_get_bit(r, 53);
}
int afu_config_int_and_cont_int(const reg *r)
{
    return reg_get_bit(r, 54);
}
// Reads bit 55, as do afu_config_mc_int and afu_config_illegal_int, so the three cannot be
// configured separately.
int afu_config_step_int(const reg *r)
{
    return reg_get_bit(r, 55);
}
int afu_config_mc_int(const reg *r)
{
    return reg_get_bit(r, 55);
}
int afu_config_illegal_int(const reg *r)
{
    return reg_get_bit(r, 55);
}
int afu_config_sc_nop(const reg *r)
{
    return reg_get_bit(r, 56);
}
int afu_config_mxxer_nop(const reg *r)
{
    return reg_get_bit(r, 57);
}
int afu_config_mxmsr_nop(const reg *r)
{
    return reg_get_bit(r, 58);
}
int afu_config_size_err_mc(const reg *r)
{
    return reg_get_bit(r, 59);
}
uint32_t afu_config_gather_delay(const reg *r)
{
    // The low four bits are register bits 60 to 63, giving a range of 0 to 15.
    return static_cast<uint32_t>(reg_get_uint64(r) & 0xF);
}

// Bits 62 and 63 are handled as a pair: running is 63 alone, and status_paused swaps them.
void status_running(reg *r)
{
    reg_clear_bit(r, 62, 0);
    reg_set_bit(r, 63, 0);
}
void status_paused(reg *r)
{
    reg_clear_bit(r, 63, 0);
    reg_set_bit(r, 62, 0);
}
// Clears the running bit and sets bit 59; bit 62 is left as it was.
void status_stopped(reg *r)
{
    reg_clear_bit(r, 63, 0);
    reg_set_bit(r, 59, 0);
}

// Sets the mask bit and returns 1 if that changed it; parity_enable is the reverse.
int parity_disable(reg *r)
{
    return reg_set_bit(r, 48, 0);
}
int parity_enable(reg *r)
{
    return reg_clear_bit(r, 48, 0);
}

// Tests every byte, so the answer depends neither on the byte order nor on a 64-bit limit.
int count_zero(const reg *r)
{
    for (uint32_t i = 0; i < r->length; i++)
        if (r->value[i]) return 0;
    return 1;
}

uint64_t iar_get_address(const reg *r)
{
    return reg_get_uint64(r);
}

// Advances by 4 and returns the new address, or 0 for a null register. Past the top of the 64-bit
// range the address wraps to 0.
uint64_t iar_increment_address(reg *r)
{
    if (!r) return 0;
    reg_increment(r, 4);
    return reg_get_uint64(r);
}

void iar_delete(reg *r)
{
    reg_delete(r);
}

// Records an interrupt cause: bits in keep stay, the others are replaced by those of cause, less
// the reserved ones. The result is the new register value.
uint64_t reg_irc_interrupt(reg *irc, uint64_t cause)
{
    uint64_t keep;
    switch (cause) {
    case 1:
        // The four low causes each replace just their own bit, so they accumulate: cause 4 on a
        // register holding 1 gives 5.
        keep = 0xFFFFFFFE;
        break;
    case 2:
        keep = 0xFFFFFFFD;
        break;
    case 4:
        keep = 0xFFFFFFFB;
        break;
    case 8:
        keep = 0xFFFFFFF7;
        break;
    case 0x80000:
    case 0x100000:
    case 0x200000:
        // Replaces bits 0x783F0000 as a group, so of these three causes only the latest remains:
        // 0x80001 followed by cause 0x100000 gives 0x100001. The low 16 bits survive.
        keep = 0x87C0FFFF;
        break;
    default:
        // Any other cause also overwrites bits 4 to 15 counted from the low end, and keeps the
        // four accumulating bits.
        keep = 0x87C0000F;
        break;
    }
    return reg_set_masked_uint64(irc, cause, keep);
}

// Fills the register with two random numbers rather than advancing it. The separate statements fix
// which of the two rand results becomes the upper half, so a given seed repeats the same values.
uint64_t time_base_update(reg *tbr)
{
    uint64_t high = static_cast<uint32_t>(rand());
    uint64_t low = static_cast<uint32_t>(rand());
    return reg_set_masked_uint64(tbr, high << 32 | low, 0);
}

// srand acts on the whole process, so this also fixes the sequence used by the command draws and
// psl_types_abort_on_xlation.
void time_base_seed(uint32_t seed)
{
    srand(seed);
}

uint32_t psl_enable_read_command(const reg *enable)
{
    return draw(enable, read_candidates, 0, AFU_CMD_READ_CL_S);
}
uint32_t psl_enable_write_command(const reg *enable)
{
    return draw(enable, write_candidates, 16, AFU_CMD_WRITE_MS);
}
uint32_t psl_enable_flush_command(const reg *enable)
{
    return draw(enable, flush_candidates, 50, AFU_CMD_FLUSH);
}
uint32_t psl_enable_dcbst_command(const reg *enable)
{
    return draw(enable, dcbst_candidates, 37, AFU_CMD_CLEAN);
}
uint32_t psl_enable_dcbt_command(const reg *enable)
{
    return draw(enable, dcbt_candidates, 40, AFU_CMD_TOUCH_S);
}
uint32_t psl_enable_dcbtst_command(const reg *enable)
{
    return draw(enable, dcbtst_candidates, 44, AFU_CMD_TOUCH_M);
}
// No fallback bit is given, so the draw is only among the enabled hint bits.
uint32_t psl_enable_hint_bits(const reg *enable)
{
    return draw(enable, hint_candidates, -1, 0);
}

// The PSL_ENABLE draw happens only when the field forces no command, so the random sequence is
// consumed only then.
uint32_t psl_types_read_command(const reg *types, const reg *enable)
{
    // Four bits hold 0 to 15; 0 and 11 to 15 name no command and go to the draw.
    uint64_t v = field(types, 0, 3);
    return v >= 1 && v <= 10 ? read_types[v - 1] : psl_enable_read_command(enable);
}
uint32_t psl_types_write_command(const reg *types, const reg *enable)
{
    uint64_t v = field(types, 4, 7);
    return v >= 1 && v <= 6 ? write_types[v - 1] : psl_enable_write_command(enable);
}
uint32_t psl_types_flush_command(const reg *types, const reg *enable)
{
    // Three bits hold 0 to 7; 0, 6 and 7 go to the draw.
    uint64_t v = field(types, 29, 31);
    return v >= 1 && v <= 5 ? flush_types[v - 1] : psl_enable_flush_command(enable);
}
uint32_t psl_types_dcbst_command(const reg *types, const reg *enable)
{
    uint64_t v = field(types, 20, 21);
    return v >= 1 && v <= 3 ? dcbst_types[v - 1] : psl_enable_dcbst_command(enable);
}
uint32_t psl_types_dcbt_command(const reg *types, const reg *enable)
{
    // Values 1 and 2 name a command; 0 and 3 to 7 go to the draw.
    uint64_t v = field(types, 13, 15);
    return v >= 1 && v <= 2 ? dcbt_types[v - 1] : psl_enable_dcbt_command(enable);
}
uint32_t psl_types_dcbtst_command(const reg *types, const reg *enable)
{
    uint64_t v = field(types, 17, 19);
    return v >= 1 && v <= 4 ? dcbtst_types[v - 1] : psl_enable_dcbtst_command(enable);
}

int psl_types_load_gather_enabled(const reg *types)
{
    return reg_get_bit(types, 50);
}
int psl_types_store_gather_enabled(const reg *types)
{
    return reg_get_bit(types, 51);
}

// The field forces the answer with 2 (yes) or 1 (no); for 0 and 3 it is random and uses up one
// rand value.
int psl_types_abort_on_xlation(const reg *types)
{
    switch (field(types, 46, 47)) {
    case 2:
        return 1;
    case 1:
        return 0;
    default:
        return rand() % 2;
    }
}

// Translates the low 8 bits of number into a change of one PSL_TYPES field or bit. A field change
// returns the whole register; 16 to 19 return whether the bit changed; an unsupported number gives
// a warning and 0.
uint64_t psl_types_snop(reg *types, uint32_t number)
{
    static constexpr uint64_t bits_37_39[] = {0, 1, 2, 3, 4, 6, 7};
    uint32_t n = number & 0xFF;
    if (n <= 7) return set_field(types, 0, 3, n);
    // 15, 39 and 46 extend the read field beyond the 0 to 7 handled above, selecting RD_GO_S,
    // RD_GO_M and RWITM. They lie apart from that range and are therefore picked out first.
    if (n == 15) return set_field(types, 0, 3, 8);
    if (n == 39) return set_field(types, 0, 3, 9);
    if (n == 46) return set_field(types, 0, 3, 10);
    // Relies on the tests above having taken 0 to 7, since n - 8 would otherwise wrap. The chain
    // below depends on its order in the same way. Here 10 stores 2, which selects
    // AFU_CMD_WRITE_MI.
    if (n <= 14) return set_field(types, 4, 7, n - 8);
    if (n == 16) return static_cast<uint64_t>(reg_clear_bit(types, 50, 0));
    if (n == 17) return static_cast<uint64_t>(reg_set_bit(types, 50, 0));
    if (n == 18) return static_cast<uint64_t>(reg_clear_bit(types, 51, 0));
    if (n == 19) return static_cast<uint64_t>(reg_set_bit(types, 51, 0));
    if (n <= 22) return set_field(types, 13, 15, n - 20);
    if (n <= 27) return set_field(types, 17, 19, n - 23);
    if (n <= 31) return set_field(types, 20, 21, n - 28);
    // The table is needed because the value 5 is skipped: 36 stores 4, but 37 stores 6.
    if (n <= 38) return set_field(types, 37, 39, bits_37_39[n - 32]);
    if (n >= 40 && n <= 45) return set_field(types, 29, 31, n - 40);
    if (n >= 48 && n <= 50) return set_field(types, 46, 47, n - 48);
    sim_do_warning(1, "SNOP=%u not supported", number);
    return 0;
}

// Builds the number from the most significant byte down. Bytes 0x12 0x34 give 0x1234 in big-endian
// order and 0x3412 otherwise. If n exceeds 8, only the 8 least significant bytes remain.
uint64_t data_to_uint(const uint8_t *bytes, uint32_t n, int order)
{
    uint64_t v = 0;
    for (uint32_t k = n; k-- > 0;)
        v = v << 8 | bytes[low_byte(k, n, order)];
    return v;
}
uint64_t data_to_uint64(const uint8_t *bytes, int order)
{
    return data_to_uint(bytes, 8, order);
}
uint32_t data_to_uint32(const uint8_t *bytes, int order)
{
    return static_cast<uint32_t>(data_to_uint(bytes, 4, order));
}
uint16_t data_to_uint16(const uint8_t *bytes, int order)
{
    return static_cast<uint16_t>(data_to_uint(bytes, 2, order));
}
uint8_t data_to_uint8(const uint8_t *bytes, int order)
{
    return static_cast<uint8_t>(data_to_uint(bytes, 1, order));
}

// Reverses data_to_uint, starting from the least significant byte. A value too large for n bytes
// loses its upper part, and beyond 8 bytes the rest is filled with zeros.
void uint_to_data(uint64_t value, uint8_t *bytes, uint32_t n, int order)
{
    for (uint32_t k = 0; k < n; k++) {
        bytes[low_byte(k, n, order)] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}
void uint64_to_data(uint64_t value, uint8_t *bytes, int order)
{
    uint_to_data(value, bytes, 8, order);
}
void uint32_to_data(uint32_t value, uint8_t *bytes, int order)
{
    uint_to_data(value, bytes, 4, order);
}
void uint16_to_data(uint16_t value, uint8_t *bytes, int order)
{
    uint_to_data(value, bytes, 2, order);
}
void uint8_to_data(uint8_t value, uint8_t *bytes, int order)
{
    uint_to_data(value, bytes, 1, order);
}

int data_get_bit(const uint8_t *bytes, uint32_t bit, uint32_t n, int order)
{
    // Within a byte, bit 0 is the top one in either byte order: bit 62 is shifted right by 7 - 6 =
    // 1.
    return bytes[bit_byte(bit, n, order)] >> (7 - bit % 8) & 1;
}

// Returns 1 only if the bit was clear before. The index is not checked, so bit must be below 8 *
// n.
int data_set_bit(uint8_t *bytes, uint32_t bit, uint32_t n, int order)
{
    uint8_t &b = bytes[bit_byte(bit, n, order)];
    uint8_t m = static_cast<uint8_t>(0x80 >> (bit % 8));
    if (b & m) return 0;
    b |= m;
    return 1;
}

int data_clear_bit(uint8_t *bytes, uint32_t bit, uint32_t n, int order)
{
    uint8_t &b = bytes[bit_byte(bit, n, order)];
    uint8_t m = static_cast<uint8_t>(0x80 >> (bit % 8));
    if (!(b & m)) return 0;
    b &= static_cast<uint8_t>(~m);
    return 1;
}

// Adds in place from the least significant byte and stops once nothing is left to carry.
// Big-endian 0x00 0xFF plus 1 gives 0x00 with carry 1, then 0x01, so 0x01 0x00. A carry past the
// last byte is dropped.
void data_increment_array(uint8_t *bytes, uint32_t n, uint32_t amount, int order)
{
    uint64_t carry = amount;
    for (uint32_t k = 0; k < n && carry; k++) {
        uint8_t &b = bytes[low_byte(k, n, order)];
        carry += b;
        b = static_cast<uint8_t>(carry);
        carry >>= 8;
    }
}

// Subtracts in place, wrapping below zero. Big-endian 0x01 0x00 minus 1: the low byte gives -1,
// becomes 255 and borrows 1, which brings the high byte to 0.
void data_decrement_array(uint8_t *bytes, uint32_t n, uint32_t amount, int order)
{
    uint64_t borrow = amount;
    for (uint32_t k = 0; k < n && borrow; k++) {
        uint8_t &b = bytes[low_byte(k, n, order)];
        int32_t d = static_cast<int32_t>(b) - static_cast<int32_t>(borrow & 0xFF);
        borrow >>= 8;
        if (d < 0) {
            // Brings the byte back into 0 to 255; the borrow is added after the shift because it
            // counts units of the next byte.
            d += 256;
            borrow++;
        }
        b = static_cast<uint8_t>(d);
    }
}

char *data_to_hex_output(const uint8_t *bytes, uint32_t n, int order)
{
    // Two characters for "0x", two per byte and one for the terminator. The caller frees the text.
    char *text = static_cast<char *>(malloc(3 + 2 * static_cast<size_t>(n)));
    if (!text) return nullptr;
    char *p = text + 2;
    // Copies the terminator as well, so n = 0 still yields a valid string.
    memcpy(text, "0x", 3);
    for (uint32_t k = n; k-- > 0; p += 2)
        snprintf(p, 3, "%02X", bytes[low_byte(k, n, order)]);
    return text;
}

char *uint_to_unsigned_hex_output(uint64_t value, uint32_t width)
{
    if (width == 0) return nullptr;
    // Digits are padded to whole bytes: width 12 and value 0xABC give "0x0abc". The value itself
    // is not cut to the width.
    uint32_t bytes = (width + 7) / 8;
    if (bytes > 8) bytes = 8;
    char buffer[24];
    snprintf(buffer, sizeof buffer, "0x%0*" PRIx64, static_cast<int>(2 * bytes), value);
    return dup_text(buffer);
}

// Treats value as a two's complement number of the given width: 0xFF in 8 bits gives "-0x01", 0x7F
// gives "0x7f". The caller frees the text; width 0 or lack of memory gives null.
char *uint_to_signed_hex_output(uint64_t value, uint32_t width)
{
    if (width == 0) return nullptr;
    if (width > 64) width = 64;
    if (!(value >> (width - 1) & 1)) return uint_to_unsigned_hex_output(value, width);
    // Width 64 is handled apart because shifting a 64-bit number by 64 is undefined.
    uint64_t in_width = width == 64 ? ~0ULL : (1ULL << width) - 1;
    char *magnitude = uint_to_unsigned_hex_output((~value + 1) & in_width, width);
    if (!magnitude) return nullptr;
    // Room for the minus sign and the terminator.
    char *text = static_cast<char *>(malloc(strlen(magnitude) + 2));
    if (text) {
        text[0] = '-';
        strcpy(text + 1, magnitude);
    }
    free(magnitude);
    return text;
}

uint64_t log2_to_value(uint32_t n)
{
    // The remainder keeps the shift in range, so n = 64 gives 1 again.
    return 1ULL << (n % 64);
}

uint32_t num_of_asserted_bits(uint64_t value)
{
    return static_cast<uint32_t>(__builtin_popcountll(value));
}

// Writes one parity bit per byte, the first in the top bit of parity[0]. It is 1 for a byte with
// an odd number of ones, which makes the total even: 0x01 0x03 give 0x80. parity needs (n + 7) / 8
// bytes.
void parity_even(const uint8_t *bytes, uint8_t *parity, uint32_t n)
{
    memset(parity, 0, (n + 7) / 8);
    for (uint32_t i = 0; i < n; i++)
        if (__builtin_popcount(bytes[i]) & 1) parity[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
}

// Inverts the even parity for the n bits in use; unused bits of the last parity byte stay 0. Bytes
// 0x01 0x03 give 0x40.
void parity_odd(const uint8_t *bytes, uint8_t *parity, uint32_t n)
{
    parity_even(bytes, parity, n);
    for (uint32_t i = 0; i < n; i++)
        parity[i / 8] ^= static_cast<uint8_t>(0x80 >> (i % 8));
}

// Returns word with bits first to last replaced by value, cutting what does not fit. For word 0,
// bits 4 to 7 and value 3 the shift is 56 and the result 0x0300000000000000. last must not exceed
// 63.
uint64_t do_MakeMask64_3(uint64_t word, uint32_t first, uint32_t last, uint64_t value)
{
    uint64_t m = MakeMask64(first, last);
    return (word & ~m) | (m & (value << (63 - last)));
}
