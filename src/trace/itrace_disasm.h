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
}
