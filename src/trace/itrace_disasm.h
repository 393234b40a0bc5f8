// The trace-tool instruction classifier's architecture-file side: the architecture file (25 items
// per instruction, then "end") read into records with their opcode, name and number lookups, the
// opcode split of an instruction word, displacement decoding, natural alignment and type names.
// Offered to loaded objects (extern "C").
#pragma once

#include <cstdint>
#include <sys/types.h>

extern "C" {

enum { MAX_INSTR = 350, DISASSEM_MAX_THREADS = 99 };

typedef enum { last_type = 56 } INSTRUCTION_TYPE;

struct instr_arch_info {
    char mnemonic[12];
    int format;
    int ad;
    int nb;
    int type;
    int opcode;
    int extopcode;
    int icode;
    // Bit positions of the register fields (0: none): gpr1, gpr2, gprd, gpra1, gpra2, gpru, then
    // fpr1, fpr2, fpr3, fprd; the sign marks of gpr1, gpr2, gpra1 and gpra2 as written in the file.
    long gpr1mo, gpr2mo, gprdmo, gpra1mo, gpra2mo, gprumo;
    uint8_t gpr1neg, gpr2neg, gpra1neg, gpra2neg;
    long fpr1mo, fpr2mo, fpr3mo, fprdmo;
    int cr_s, cr_d, xer_s, xer_d, lr_ctr_s, lr_ctr_d, spr, displacement;
    instr_arch_info *next; // the next record of the same name bucket
};

typedef struct {
    uint32_t instruction_number;
    uint64_t high, middle, low;
    uint32_t carried_length;
} INSTR_ADDR_INFO;

// A raw trace entry, 20 bytes in host byte order: the instruction word in the low 32 bits of the
// first word; the high address part at byte 8 (its byte 8 bit 7 is a flag); the middle part as 32
// bits at byte 10, the low part as 32 bits at byte 14; the data length at 18; one more byte at 19.
struct __attribute__((packed)) DORNIX {
    uint64_t instruction;
    uint16_t high;
    uint32_t middle;
    uint32_t va;
    uint8_t length;
    uint8_t extra;
};

// Register usage: register k at bit 31 - k, condition field k at bit 7 - k.
typedef struct {
    uint64_t gpr_s1, gpr_s2, gpr_d, gpr_a1, gpr_a2, gpr_u;
    uint64_t fpr_s1, fpr_s2, fpr_s3, fpr_d;
    uint64_t xer_s, xer_d, cr_s, cr_d;
    uint64_t reads_flags, writes_flags;
    uint64_t lr_s, lr_d, ctr_s, ctr_s_dec, ctr_d;
    uint64_t spr_d, spr_s;
} REGS;

typedef struct {
    uint64_t instruction;
    uint64_t iaddr_high, iaddr_middle, iaddr_low;
    uint64_t daddr_high, daddr_middle, va;
    uint32_t data_length;
    int type;
    int branch_kind;
    uint8_t length_byte;
    uint32_t carried_length;
    uint8_t extra;
    int icode;
    uint8_t flag;
    uint32_t instruction_number;
    u_int thread;
    REGS regs;
    int32_t displacement;
    char mnemonic[12];
    uint32_t iaddr32[5], daddr32[5], target32[5]; // middle, low, high, middle, low
    uint8_t data_valid, target_valid;
} TRACE;

extern u_int number_of_threads;

INSTR_ADDR_INFO *initdisassem_mt(const char *path, u_int num_threads);
void initdisassem(const char *path);
void freedisassem_mt(u_int num_threads);
void freedisassem(void);
void reset_id(u_int thread);
void disassem(void);

int get_icode(const char *name);
instr_arch_info *get_mnem(int icode);
int get_opcode(int icode);
int get_extopcode(int icode);
int get_natural_alignment(int icode);
const char *get_instruction_type(INSTRUCTION_TYPE type);
// The record for an opcode pair, or none.
instr_arch_info *get_arch_info(int opcode, int extopcode);
void get_opcode_extopcode(uint32_t insn, int *opcode, int *extopcode);
void get_displacement(uint32_t insn, int code, int *out);
void get_reg(instr_arch_info *info, uint32_t insn, int nregs, REGS *regs);
void disassemdx_mt(DORNIX *dx, TRACE *tr, u_int thread);
void disassemdx(DORNIX *dx, TRACE *tr);
void disassemdxX_mt(DORNIX *dx, TRACE *tr, u_int thread);
void disassemdxX(DORNIX *dx, TRACE *tr);
}
