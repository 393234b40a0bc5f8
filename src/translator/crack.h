// Instruction cracking: every 32-bit guest word maps to an operation kind (1 to 593, 0 unknown) by
// one lookup in crack_table, indexed by the primary opcode and the low 11 bits of the word. Each
// kind has a mnemonic, a register-operand form code and the resources it reads and writes. The
// tables are filled once at start-up and exported for trace libraries and plug-ins.
#pragma once

#include <cstdint>

#include "translator/crack_kind_ids.h" // KIND_<row name>, CRACK_KINDS, CRACK_REGISTERED_KINDS (generated)

struct xframe;

constexpr int CRACK_TABLE_ENTRIES = 64 * 2048; // primary opcode x low 11 bits

// Resource bits of crack_inputs and crack_outputs.
enum : uint64_t {
    CRACK_RA_UPDATE = 0x1,
    CRACK_GPR_TARGET = 0x8,
    CRACK_FPR_TARGET = 0x100,
    CRACK_BRANCH = 0x1000,  // outputs: the next-instruction address is computed
    CRACK_STORAGE = 0x4000, // inputs: storage read; outputs: storage written
    CRACK_RESERVATION = 0x8000,
    CRACK_GPR_TARGETS = 0x10000,
};

// One kind as registered: the words with primary opcode `primary` whose low 11 bits agree with
// `value` on the bits of `fixed` (its row's encoding, generated from crack_kinds.def).
struct crack_registration {
    uint16_t kind;
    const char *name;
    uint8_t primary;
    uint16_t fixed;
    uint16_t value;
    int8_t rio;
    uint32_t inputs;
    uint32_t outputs;
    uint8_t dis_form; // DisForm (translator/dis_forms.h): how the guest disassembler lists it
};

// The complete registration list, in kind order.
extern const crack_registration crack_registrations[];
extern const int crack_registration_count;

// Kinds that are named but fill no entry of crack_table.
struct crack_kind_name {
    uint16_t kind;
    const char *name;
};
extern const crack_kind_name crack_unregistered_names[];
extern const int crack_unregistered_count;

// The kind of the words of every instruction-table row (0: left to the interpreter). A word's kind
// in crack_table is the kind of the row the decoder gives it.
extern const uint16_t crack_row_kind[];

extern "C" {
extern uint32_t crack_table[CRACK_TABLE_ENTRIES];
extern const char *crack_names[CRACK_KINDS];
extern int32_t crack_rio[CRACK_KINDS];
extern uint64_t crack_inputs[CRACK_KINDS];
extern uint64_t crack_outputs[CRACK_KINDS];
}

// The index of a word in crack_table.
inline uint32_t crack_index(uint32_t word)
{
    return (word >> 26) * 2048 + (word & 0x7FF);
}

// crack_table in the order of the word rotated left by 6 bits (the low 11 bits, then the primary
// opcode), as 16-bit kinds: the interpreters' per-word lookup in two instructions.
extern uint16_t crack_rotated[CRACK_TABLE_ENTRIES];

// The kind of a word through crack_rotated.
inline uint32_t crack_kind_of(uint32_t word)
{
    return crack_rotated[((word << 6) | (word >> 26)) & (CRACK_TABLE_ENTRIES - 1)];
}

// Advises the block that holds crack_table, crack_rotated and the string-stub tables onto a huge
// page; called, once, before any of them is first written.
void crack_table_block_advise(void);
// Fills the tables once, whichever host thread asks first; later calls return at once. Every
// reader of the tables calls it first (the translator when it makes a page, the lookups below).
void crack_init(void);
// Registers one kind: its name, then every entry of its pattern. An entry that already holds a
// kind is left alone and reported on standard error ("Crack table error, ...").
void crack_register(const crack_registration *r);

// The kind of a word.
uint32_t turbo_id(uint32_t word);
// The kind's mnemonic ("unknown" for 0 and for kinds never registered); kind 0 to 593.
const char *turbo_id_name(uint32_t kind);
// Whether the word's kind computes the next-instruction address.
int CRACK_IS_BRANCH(uint32_t word);
// Whether the instruction ends a basic block: the branches, mtmsr, mtmsrd, rfid and sc (kind 277).
int is_basicblock_terminator(xframe *x, uint32_t word, uint32_t kind);
// is_basicblock_terminator for a word whose kind is crack_table's kind of it (the tables built).
inline bool crack_kind_ends_block(uint32_t kind)
{
    if (kind >= KIND_B && kind <= KIND_BLA) return true;
    if (kind == KIND_MTMSR || kind == KIND_MTMSRD || kind == KIND_RFID || kind == KIND_SC) return true;
    return (crack_outputs[kind] & CRACK_BRANCH) != 0;
}
