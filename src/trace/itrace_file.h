// Instruction-trace files: records of executed instructions (the instruction word, a control word
// naming the optional fields that follow, and those fields), written and read through 256 numbered
// handles, plain, gzip (".gz") or bzip2 (".bz2", read from a decompressed temporary copy). Reading
// reconstructs every instruction's own address from the file header and the next-instruction fields
// of earlier records, with 64 saved node contexts. A writer may announce in the file header that the
// file ends with an end record counting its instructions, so that a reader tells a file cut short
// (at a record's boundary too) from a whole one. Offered to loaded objects (extern "C").
#pragma once

#include <cstdint>

extern "C" {

enum {
    LUMO_READ = 1,
    LUMO_WRITE = 2,
    LUMO_MAX_HANDLES = 256,
    LUMO_MAX_NODES = 64,
    LUMO_DATA_BUFFER = 256,
    LUMO_GROUP_CAPACITY = 64, // register entries per group held in a record
    LUMO_VERSION_WRITTEN = 0x000EAEB0,
    LUMO_VERSION_8BYTE_COUNTS = 0x04020000,
};

// The end of a trace. A file header whose 32-bit value (LUMO_H_VALUE32) is LUMO_ENDS_WITH_COUNT
// announces that the file ends with an end record: a header record of the 32-bit value
// LUMO_END_OF_TRACE and the first 64-bit value (LUMO_H_VALUE64A) the number of instruction records
// before it. A reader takes the end record as the end of the file. A file without the announcement
// (of older making, or of another writer) ends where its bytes end.
enum : uint32_t {
    LUMO_ENDS_WITH_COUNT = 0x51454E44,
    LUMO_END_OF_TRACE = 0x454F5452,
};
// How a reading ended (LUMO_FcutShort).
enum {
    LUMO_WHOLE = 0,             // at the end record, or at the end of a file that announces none
    LUMO_CUT_INSIDE_RECORD = 1, // the bytes end inside a record (the file header included)
    LUMO_CUT_BEFORE_END = 2,    // the bytes end between records, before the announced end record,
                                // or the file holds no bytes at all
    LUMO_CUT_COUNT_DIFFERS = 3, // the end record counts other instructions than were read
};

// Control word bits.
enum : uint16_t {
    LUMO_C_BRANCH_TAKEN_NODE = 0x8000,
    LUMO_C_NODE = 0x4000,
    LUMO_C_TERMINATION = 0x2000,
    LUMO_C_PROCESSOR = 0x1000,
    LUMO_C_DATA_EA = 0x0800,
    LUMO_C_DATA_RA = 0x0400,
    LUMO_C_DATA_RPN = 0x0200,
    LUMO_C_LENGTH = 0x0100,
    LUMO_C_DATA = 0x0080,
    LUMO_C_NEXT_EA = 0x0040,
    LUMO_C_NEXT_RA = 0x0020,
    LUMO_C_INSTRUCTION_RPN = 0x0010,
    LUMO_C_REGS = 0x0008,
    LUMO_C_RESERVED = 0x0002,
    LUMO_C_EXTENDER = 0x0001,
};
// Extender word bits.
enum : uint16_t {
    LUMO_X_SECONDARY_DATA_RPN = 0x8000,
    LUMO_X_SECONDARY_INSTRUCTION_RPN = 0x4000,
    LUMO_X_EXCEPTION = 0x2000,
    LUMO_X_EXCEPTION2 = 0x1000,
    LUMO_X_TRACE_ALTERATION = 0x0800,
    LUMO_X_LONG_DATA = 0x0400,
    LUMO_X_NEXT_PAGE_SIZE = 0x0200,
    LUMO_X_DATA_PAGE_SIZE = 0x0100,
    LUMO_X_RESERVED = 0x00FC,
    LUMO_X_FILE_HEADER = 0x0002,
    LUMO_X_SECONDARY_EXTENDER = 0x0001,
};
// File header flag bits.
enum : uint16_t {
    LUMO_H_VALUE32 = 0x8000,
    LUMO_H_VERSION = 0x4000,
    LUMO_H_START_EA = 0x2000,
    LUMO_H_START_RA = 0x1000,
    LUMO_H_START_RPN = 0x0800,
    LUMO_H_VALUE64A = 0x0400,
    LUMO_H_VALUE64B = 0x0200,
    LUMO_H_COMMENT = 0x0002,
    LUMO_H_APPLICATION = 0x0001,
};

struct LUMO_FILE_HEADER {
    uint16_t flags;
    uint32_t value32;
    uint32_t version;
    uint64_t start_ea;
    uint64_t start_ra; // low seven bytes
    uint32_t start_rpn;
    uint64_t value64a;
    uint64_t value64b;
    uint16_t comment_length;
    char *comment;
    uint32_t application_length;
    uint8_t *application_data;
};

struct LUMO_REG {
    uint16_t number;
    uint64_t value;     // a 64-bit value, or the high half of a 128-bit one
    uint64_t value_low; // the low half of a 128-bit value
};

struct LUMO_RECORD {
    uint32_t instruction;
    uint16_t extender;
    uint16_t control;
    uint8_t node;
    uint8_t termination_node;
    uint8_t termination_code;
    uint8_t processor;
    uint64_t data_ea;
    uint64_t data_ra;         // written: its low seven bytes
    uint8_t data_ra_bytes[7]; // read: the seven bytes in file order
    uint32_t data_rpn;
    uint32_t secondary_data_rpn;
    uint16_t len;
    uint8_t *data;
    uint64_t next_instruction_ea;
    uint64_t next_instruction_ra;
    uint8_t next_instruction_ra_bytes[7];
    uint32_t instruction_rpn;
    uint32_t secondary_instruction_rpn;
    uint8_t exception_code;
    uint8_t exception_code2;
    uint8_t trace_alteration_code;
    uint8_t next_instruction_page_size;
    uint8_t data_page_size;
    LUMO_FILE_HEADER *header;
    uint8_t reg_counts[8]; // entries of groups 1 to 8
    LUMO_REG regs[8][LUMO_GROUP_CAPACITY];
    // Derived by the reader.
    uint64_t ea;
    uint8_t ra[7];
    uint32_t rpn;
    uint8_t valid; // bit 0 always, bit 1 ra, bit 2 rpn
    uint8_t previous_node;
    uint8_t branch_kind; // 0 no node, 1 conditional branch, 2 primary 18, 3 other
    int64_t position;
};

int LUMO_Open(char *path, int mode, int handle);
int LUMO_Fopen(char *path, int mode);
int LUMO_Fclose(int handle);
int LUMO_Close(int handle);
int LUMO_FwriteFileHeader(int handle, LUMO_FILE_HEADER *header);
int LUMO_WriteFileHeader(LUMO_FILE_HEADER *header);
int LUMO_FwriteRecord(int handle, LUMO_RECORD *record);
int LUMO_WriteRecord(LUMO_RECORD *record);
int LUMO_FnextRecord(int handle, LUMO_RECORD *record);
void LUMO_FgetStats(int handle, unsigned out[2]);
// Writes the end record with the number of instruction records written on the handle; 0, or -1 when
// the handle is not open or a byte of it could not be written.
int LUMO_FwriteEnd(int handle);
// Whether the reading of the handle met a cut (LUMO_CUT_...) or has not (LUMO_WHOLE); *counted
// (when given) receives the end record's count, the instructions read when there was none.
int LUMO_FcutShort(int handle, uint64_t *counted);
void LUMO_SetIAR(uint64_t *address);
}
