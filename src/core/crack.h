// The instruction cracking table: while a machine is in CYCLE mode the rows of the core's
// instruction table say how many internal operations (iops) each instruction becomes, which rows
// the second to fourth iops are, the store-data iop of a store and the grouping bits; leaving
// CYCLE mode un-cracks the table. Also the name look-ups of the table that the rules use.
#pragma once

#include <cstdint>

#include "decode/instr_info.h"

struct CCoreConfig;
struct CCoreState;

// The core's columns of a row: it_bits are the row's attributes; core_words hold the second,
// third and fourth iop (signed; -1 in the second marks a micro-coded row) and the store-data iop.
inline uint32_t &II_it_bits(InstrInfo *row)
{
    return row->attributes;
}
inline int16_t II_iop(const InstrInfo *row, int k) // k = 2, 3, 4
{
    return (int16_t)row->core_words[k - 2];
}
inline void II_set_iop(InstrInfo *row, int k, int16_t index)
{
    row->core_words[k - 2] = (uint16_t)index;
}
inline uint16_t II_st_data_iop(const InstrInfo *row)
{
    return row->core_words[3];
}

// The table being adjusted (none between adjustments), and the rows the core singles out.
extern InstrInfo *current_ii_table;
extern InstrInfo *emask_ii;
extern InstrInfo *emask_mv_ii;
extern int debug_helpful_flag;

// First row from 1 on whose mnemonic equals name ignoring case; 0 when none.
uint32_t InstrInfo_table_lookup_idx(InstrInfo *table, const char *name);
InstrInfo *InstrInfo_table_lookup(InstrInfo *table, const char *name);
// The row's iop count; 0 when the name has no row.
uint32_t InstrInfo_find_iops(InstrInfo *table, const char *name);
// On current_ii_table.
void II_set_iops(const char *name, uint32_t count);
void II_set_optype(const char *name, uint32_t type);

// The row becomes a plain serialised fixed-point operation the core does not rename.
void CycleCore_mark_ignored_ii(InstrInfo *row);
// Prepares the configuration's table when its core is built: binds the operands routines by
// name, gives every row at least one iop and a throughput, then computes the grouping bits.
void CycleCore_init_ii_config(CCoreConfig *config);
// The grouping bits of every row of the configuration's table.
void CycleCore_adjust_ii_it_bits(CCoreConfig *config);
// Cracks (entering 1) or un-cracks (0) the table of core index; a core that shares a lower
// core's table, or that is not core 0 and has no private table, changes nothing.
void CycleCore_adjust_ii_iops_of(CCoreConfig *config, uint32_t core, int entering);
