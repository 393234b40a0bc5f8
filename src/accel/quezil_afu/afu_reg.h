// The programmable AFU's register objects: `reg`, a named byte array of 1 to 128 bits with a byte
// order, a reserved-bit mask and a reset value; the constructors of the named registers; the field
// accessors (configuration bits, status transitions, interrupt causes, time base, command choice
// per memory-operation kind); and the byte-array, bit and hexadecimal-text helpers.
// Bit 0 is the most significant bit of a register's value in both byte orders.
#pragma once

#include <cstdint>

enum endian_type : int32_t { AFU_BIG_ENDIAN = 0, AFU_LITTLE_ENDIAN = 1 };

struct reg {
    char *name;
    uint32_t length; // bytes
    uint8_t *value;
    uint8_t *mask; // reserved bits: masked writes force them to 0
    uint8_t *reset;
    endian_type order;
};

// Generic operations.
reg *reg_init(uint32_t width, uint64_t reset, uint64_t mask, const char *name, endian_type order);
void reg_delete(reg *r);
uint8_t *reg_get_value(reg *r);
int reg_get_bit(const reg *r, uint32_t bit);
int reg_set_bit(reg *r, uint32_t bit, int report);
int reg_clear_bit(reg *r, uint32_t bit, int report);
uint64_t reg_get_uint64(const reg *r);
uint64_t reg_set_uint64(reg *r, uint64_t value);
uint64_t reg_set_masked_uint64(reg *r, uint64_t value, uint64_t keep);
uint8_t *reg_set_masked_value(reg *r, uint8_t *value, const uint8_t *keep);
void reg_increment(reg *r, uint32_t amount);
void reg_decrement(reg *r, uint32_t amount);
uint8_t *reg_copy_value(reg *dest, const reg *src);
void reg_reset_value(reg *r);
void reg_print_value(const reg *r);

// Constructors of the named registers.
reg *psl_enable_init();
reg *afu_config_init();
reg *afu_control_init();
reg *afu_step_init();
reg *afu_go_init();
reg *prng_seed_init();
reg *status_init();
reg *parityerrmask_init();
reg *condition_init();
reg *link_reg_init();
reg *target_addr_init();
reg *time_base_init();
reg *srr0_init();
reg *irc_init();
reg *sprg3_init();
reg *psl_types_init();
reg *count_init();
reg *iar_init();
reg *gpr_init(uint32_t n);
reg *vector_init(uint32_t n);
reg *scratch_init(uint32_t n);

// AFU_CONFIG fields.
int afu_config_little_endian(const reg *r);
int afu_config_sc_int(const reg *r);
int afu_config_int_and_cont_int(const reg *r);
int afu_config_step_int(const reg *r);
int afu_config_mc_int(const reg *r);
int afu_config_illegal_int(const reg *r);
int afu_config_sc_nop(const reg *r);
int afu_config_mxxer_nop(const reg *r);
int afu_config_mxmsr_nop(const reg *r);
int afu_config_size_err_mc(const reg *r);
uint32_t afu_config_gather_delay(const reg *r);

// STATUS transitions.
void status_running(reg *r);
void status_paused(reg *r);
void status_stopped(reg *r);

int parity_disable(reg *r);
int parity_enable(reg *r);
int count_zero(const reg *r);
uint64_t iar_get_address(const reg *r);
uint64_t iar_increment_address(reg *r);
void iar_delete(reg *r);
uint64_t reg_irc_interrupt(reg *irc, uint64_t cause);
uint64_t time_base_update(reg *tbr);
void time_base_seed(uint32_t seed);

// Command choice: a draw among the commands PSL_ENABLE enables, or the one PSL_TYPES forces.
uint32_t psl_enable_read_command(const reg *enable);
uint32_t psl_enable_write_command(const reg *enable);
uint32_t psl_enable_flush_command(const reg *enable);
uint32_t psl_enable_dcbst_command(const reg *enable);
uint32_t psl_enable_dcbt_command(const reg *enable);
uint32_t psl_enable_dcbtst_command(const reg *enable);
uint32_t psl_enable_hint_bits(const reg *enable);
uint32_t psl_types_read_command(const reg *types, const reg *enable);
uint32_t psl_types_write_command(const reg *types, const reg *enable);
uint32_t psl_types_flush_command(const reg *types, const reg *enable);
uint32_t psl_types_dcbst_command(const reg *types, const reg *enable);
uint32_t psl_types_dcbt_command(const reg *types, const reg *enable);
uint32_t psl_types_dcbtst_command(const reg *types, const reg *enable);
int psl_types_load_gather_enabled(const reg *types);
int psl_types_store_gather_enabled(const reg *types);
int psl_types_abort_on_xlation(const reg *types);
uint64_t psl_types_snop(reg *types, uint32_t number);

// Byte-array helpers (order: endian_type).
uint64_t data_to_uint(const uint8_t *bytes, uint32_t n, int order);
uint64_t data_to_uint64(const uint8_t *bytes, int order);
uint32_t data_to_uint32(const uint8_t *bytes, int order);
uint16_t data_to_uint16(const uint8_t *bytes, int order);
uint8_t data_to_uint8(const uint8_t *bytes, int order);
void uint_to_data(uint64_t value, uint8_t *bytes, uint32_t n, int order);
void uint64_to_data(uint64_t value, uint8_t *bytes, int order);
void uint32_to_data(uint32_t value, uint8_t *bytes, int order);
void uint16_to_data(uint16_t value, uint8_t *bytes, int order);
void uint8_to_data(uint8_t value, uint8_t *bytes, int order);
int data_get_bit(const uint8_t *bytes, uint32_t bit, uint32_t n, int order);
int data_set_bit(uint8_t *bytes, uint32_t bit, uint32_t n, int order);
int data_clear_bit(uint8_t *bytes, uint32_t bit, uint32_t n, int order);
void data_increment_array(uint8_t *bytes, uint32_t n, uint32_t amount, int order);
void data_decrement_array(uint8_t *bytes, uint32_t n, uint32_t amount, int order);

// Texts allocated with malloc (the caller frees them).
char *data_to_hex_output(const uint8_t *bytes, uint32_t n, int order);
char *uint_to_unsigned_hex_output(uint64_t value, uint32_t width);
char *uint_to_signed_hex_output(uint64_t value, uint32_t width);

uint64_t log2_to_value(uint32_t n);
uint32_t num_of_asserted_bits(uint64_t value);
void parity_even(const uint8_t *bytes, uint8_t *parity, uint32_t n);
void parity_odd(const uint8_t *bytes, uint8_t *parity, uint32_t n);
uint64_t do_MakeMask64_3(uint64_t word, uint32_t first, uint32_t last, uint64_t value);

// Command codes of the AFU commands the register selections produce.
enum : uint32_t {
    AFU_CMD_PUSH_I = 0x0140,
    AFU_CMD_PUSH_S = 0x0150,
    AFU_CMD_FLUSH = 0x0200,
    AFU_CMD_CLEAN = 0x0210,
    AFU_CMD_FLUSH_LCK = 0x0248,
    AFU_CMD_TOUCH_S = 0x0250,
    AFU_CMD_TOUCH_M = 0x0260,
    AFU_CMD_TOUCH_LS = 0x0290,
    AFU_CMD_TOUCH_LM = 0x02A0,
    AFU_CMD_INVALIDATE = 0x02C0,
    AFU_CMD_CLAIM_M = 0x02E0,
    AFU_CMD_CLAIM_U = 0x02F0,
    AFU_CMD_CASTOUT_I = 0x09C0,
    AFU_CMD_CASTOUT_S = 0x09D0,
    AFU_CMD_READ_CL_NA = 0x0A00,
    AFU_CMD_READ_CL_S = 0x0A50,
    AFU_CMD_READ_CL_M = 0x0A60,
    AFU_CMD_READ_CL_RES = 0x0A67,
    AFU_CMD_READ_CL_LCK = 0x0A6B,
    AFU_CMD_READ_LS = 0x0A90,
    AFU_CMD_READ_LM = 0x0AA0,
    AFU_CMD_RD_GO_S = 0x0AD0,
    AFU_CMD_RWITM = 0x0AE0,
    AFU_CMD_RD_GO_M = 0x0AF0,
    AFU_CMD_WRITE_NA = 0x0D00,
    AFU_CMD_WRITE_INJ = 0x0D10,
    AFU_CMD_WRITE_MI = 0x0D60,
    AFU_CMD_WRITE_C = 0x0D67,
    AFU_CMD_WRITE_UNLOCK = 0x0D6B,
    AFU_CMD_WRITE_MS = 0x0D70,
    AFU_CMD_WRITE_LM = 0x0DA0,
    AFU_CMD_READ_PNA = 0x0E00,
    AFU_CMD_ZERO_M = 0x1160,
};
