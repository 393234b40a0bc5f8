// The static instruction table, built from the row file, and the name search and edit operations.
#include "decode/instr_info.h"

#include <strings.h>

#include <iterator>

#include "decode/row_ids.h"
#include "decode/semantics.h"
#include "decode/softpatch.h"
#include "runtime/message.h"

namespace
{

// The InstrInfo of a row of the row file; the soft-patch predicate is bound by its name here.
consteval InstrInfo row_info(const InstrRow &r, int id)
{
    // The values are positional, so their order must follow the members of InstrInfo. The operands
    // pointer starts null; of the row's named routines only the soft-patch one is resolved here.
    return InstrInfo{r.mnemonic,  r.template_, r.form,       r.operand_class, r.class_flags,
                     r.attributes, r.optype,   (uint16_t)id, r.access_size,   r.tea,
                     r.internal,  r.iops,      {0, 0, 0, 0}, r.latency,       r.fpscr_mask,
                     r.semantic,  nullptr,     softpatch_routine(r.softpatch)};
}

// Reading __COUNTER__ here uses up one value, hence the + 1: if this line reads 5, the base is 6,
// the first ROW reads 6 and gets id 0. Any other use of __COUNTER__ before the end of the table
// would shift the ids that follow.
constexpr int ROW_COUNTER_BASE = __COUNTER__ + 1;

} // namespace

// A row's id is its place in the row file.
#define ROW(...) row_info(InstrRow{__VA_ARGS__}, __COUNTER__ - ROW_COUNTER_BASE),
InstrInfo instruction_info_table[] = {
#include "decode/instructions.def"
};
#undef ROW
static_assert(std::size(instruction_info_table) == NUM_II_ENTRIES, "decode/row_ids.h is of this row file");

// The same row file is expanded again with another ROW, so index i here and in the two arrays
// below belongs to row i of the main table.
#define ROW(...) InstrRow{__VA_ARGS__}.operands,
const char *const instruction_operands_names[] = {
#include "decode/instructions.def"
};
#undef ROW
#define ROW(...) InstrRow{__VA_ARGS__}.softpatch,
const char *const instruction_softpatch_names[] = {
#include "decode/instructions.def"
};
#undef ROW
#define ROW(...) InstrRow{__VA_ARGS__}.record_crack,
const uint8_t instruction_record_crack[] = {
#include "decode/instructions.def"
};
#undef ROW

// Aliases share a value, and the null name ends the list, so new pairs go before it.
const IDNamePair opTypeName[] = {
    {0, "FX"},        {0, "INT_ALU"},  {1, "MULT"},    {1, "INT_MULT"}, {2, "DIV"},       {2, "INT_DIV"},
    {3, "LOAD"},      {3, "LD"},       {4, "STORE"},   {4, "ST"},       {5, "FP"},        {6, "FMUL"},
    {6, "FPMUL"},     {7, "FMADD"},    {7, "FPMADD"},  {8, "FDIV"},     {8, "FPDIV"},     {9, "FSQRT"},
    {9, "FPSQRT"},    {10, "BR"},      {10, "BRANCH"}, {11, "CR"},      {12, "STORE_SP"}, {12, "ST_SP"},
    {13, "INT_SPR"},  {13, "INT_SRU"}, {14, "VMS"},    {15, "VMC"},     {16, "VMF"},      {17, "VPM"},
    {17, "VMPERM"},   {18, "VSP"},     {18, "VMFSP"},  {19, "SDI"},     {20, "SDF"},      {21, "SDV"},
    {22, "LDF"},      {23, "LDV"},     {0, nullptr},
};

uint32_t InstrInfo_Table_Size(void) { return NUM_II_ENTRIES; }

InstrInfo *Search_II_Table(InstrInfo *table, const char *name) {
    if (table == nullptr || name == nullptr)
        return nullptr;
    // The scan stops at the first match, so where several rows share a mnemonic the edit functions
    // below change just the first of them.
    for (uint32_t i = 1; i < NUM_II_ENTRIES; ++i)
        if (strcasecmp(table[i].mnemonic, name) == 0)
            return &table[i];
    return nullptr;
}

InstrInfo *Clear_instr_tea(InstrInfo *table, const char *name) {
    InstrInfo *row = Search_II_Table(table, name);
    if (row == nullptr) {
        // A null name also arrives here, because the search answers null for it; the text must
        // therefore not pass name on unchecked.
        sim_warning(1, "Clear_instr_tea: Instruction %s not found", name ? name : "(null)");
        return nullptr;
    }
    row->tea = 2;
    return row;
}

InstrInfo *Add_instr_flag(InstrInfo *table, const char *name, uint32_t bits) {
    InstrInfo *row = Search_II_Table(table, name);
    if (row == nullptr) {
        sim_warning(1, "Instruction %s not found", name ? name : "(null)");
        return nullptr;
    }
    // Bits are only added; this function cannot clear an attribute.
    row->attributes |= bits;
    return row;
}

InstrInfo *Set_instr_throughput_and_iops(InstrInfo *table, const char *name, uint32_t latency, int iops) {
    InstrInfo *row = Search_II_Table(table, name);
    if (row == nullptr) {
        sim_warning(1, "Instruction %s not found", name ? name : "(null)");
        return nullptr;
    }
    // The latency is overwritten even with 0, while an iops of 0 or less means "keep the row's
    // count".
    row->latency = latency;
    if (iops > 0)
        row->iops = (uint8_t)iops;
    return row;
}
