// The instruction table: one InstrInfo row per instruction form and internal operation, the class-bit and
// attribute constants, the operation-type names and the name search and edit operations on a table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/instr_row.h"
#include "runtime/utils.h"

typedef int (*InstrOperandsFn)(IOPDesc *iop);
typedef int (*InstrSoftpatchFn)(IOPDesc *iop);

struct InstrInfo {
    const char *mnemonic;
    const char *template_; // listing template ("template" is reserved in C++)
    uint32_t form;
    uint32_t operand_class;
    uint64_t class_flags;
    uint32_t attributes;
    uint32_t optype;
    uint16_t id;
    uint16_t access_size;
    uint16_t tea;
    uint8_t internal;
    uint8_t iops;
    uint16_t core_words[4]; // the cycle-level core's micro-code bookkeeping in its private copy
    uint32_t latency; // cycles: the core's result latency, the interpreter's charge without cpi
    uint32_t fpscr_mask;
    InstrSemanticFn semantic;
    InstrOperandsFn operands;
    InstrSoftpatchFn softpatch;
};

// The static table of InstrInfo_Table_Size() rows (NUM_II_ENTRIES in decode/row_ids.h); edits through key 0
// change it in place for every processor that uses it.
extern InstrInfo instruction_info_table[];

// Names of the operands and soft-patch routines of each row (null where a row has none). The rows keep
// their operands routines null until the cycle-level core binds them by name; the static table holds
// the soft-patch predicates of their names from the start (decode/softpatch.h).
extern const char *const instruction_operands_names[];
extern const char *const instruction_softpatch_names[];
// The RecordCrack of each row (decode/instr_row.h).
extern const uint8_t instruction_record_crack[];

extern const IDNamePair opTypeName[];

// Number of rows of every instruction table.
uint32_t InstrInfo_Table_Size(void);

// First row from row 1 on whose mnemonic equals name ignoring case; row 0 is never returned; null when none.
InstrInfo *Search_II_Table(InstrInfo *table, const char *name);
// The embedding host's edits of one row found by name; each returns the row, or null when no row has the name.
InstrInfo *Clear_instr_tea(InstrInfo *table, const char *name);
InstrInfo *Add_instr_flag(InstrInfo *table, const char *name, uint32_t bits);
InstrInfo *Set_instr_throughput_and_iops(InstrInfo *table, const char *name, uint32_t latency, int iops);
