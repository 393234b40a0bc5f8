// Keyed instruction tables and Processor_Decode_Instruction.
#include "decode/instr_tables.h"

#include <cstring>

#include "decode/decoder.h"
#include "decode/row_ids.h"
#include "runtime/alloc.h"

// Hands out instruction tables by key and decodes words against the table a processor uses.
// Private copies hang on this list, which grows at the head on a key's first request and is
// emptied by InstrInfo__Quit; row pointers into a copy are dead after that. Nothing here locks the
// list.
InstrInfo_Table *specialInstrInfoTables = nullptr;

InstrInfo *InstrInfo__id2table(int32_t key) {
    if (key == 0)
        return instruction_info_table;
    for (InstrInfo_Table *t = specialInstrInfoTables; t != nullptr; t = t->next)
        if (t->key == key)
            return t->rows;
    InstrInfo_Table *t = QUARN_ZALLOC(1, InstrInfo_Table);
    InstrInfo *rows = QUARN_MALLOC(NUM_II_ENTRIES, InstrInfo);
    if (t == nullptr || rows == nullptr) {
        QUARN_FREE(t);
        QUARN_FREE(rows);
        return nullptr;
    }
    // The rows are copied by value, so later edits of the static table do not reach this copy.
    memcpy(rows, instruction_info_table, NUM_II_ENTRIES * sizeof(InstrInfo));
    t->rows = rows;
    t->key = key;
    t->next = specialInstrInfoTables;
    // The record is linked last, when rows and key are set, so a failed allocation leaves the list
    // unchanged.
    specialInstrInfoTables = t;
    return rows;
}

void InstrInfo__Quit(void) {
    while (specialInstrInfoTables != nullptr) {
        InstrInfo_Table *t = specialInstrInfoTables;
        // The head moves on before the record is freed, while its next pointer can still be read.
        specialInstrInfoTables = t->next;
        QUARN_FREE(t->rows);
        QUARN_FREE(t);
    }
}

InstrInfo *Processor_Instruction_Table(ProcessorState *processor) {
    InstrInfo *table = processor != nullptr ? ProcessorState__InstructionTable(processor) : instruction_info_table;
    return table != nullptr ? table : instruction_info_table;
}

InstrInfo *Processor_Decode_Instruction(ProcessorState *processor, uint32_t word) {
    InstrInfo *table = Processor_Instruction_Table(processor);
    if (DecodeInstr == nullptr)
        return &table[0];
    return DecodeInstr(table, word);
}
