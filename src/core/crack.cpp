// Cracking and un-cracking of the core's instruction table, its preparation when the core is
// built and the grouping bits. Rows are looked up by name through an index of the table's name
// column, made again only when that column changes: a switch into or out of CYCLE looks rows up
// some thousand times.
#include "core/crack.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/core_config.h"
#include "core/core_model.h"
#include "core/core_pipeline.h"
#include "core/operand_routines.h"
#include "core/reg_mapper.h"
#include "decode/instr_tables.h"
#include "decode/row_ids.h"
#include "decode/semantics.h"
#include "fp/fp_load_store.h"
#include "isa/internal_operations.h"
#include "isa/ucode_load_store.h"
#include "mmu/load_store_path.h"
#include "runtime/debug.h"
#include "runtime/message.h"

// Rewrites the instruction table on entering CYCLE mode so that complex instructions run as
// several iops, and puts the rows back on leaving. CycleCore_init_ii_config prepares the rows
// first: operands routines, least counts and latencies, grouping bits. CycleCore_adjust_ii_iops_of
// then calls crack or uncrack, which point current_ii_table and current_names at the table for the
// length of one pass and clear them at its end; the rule helpers depend on both. Row 0 is no
// instruction: a look-up answers 0 for an unknown name, and the row's latency column records
// whether the table is cracked.
InstrInfo *current_ii_table = nullptr;
// Set by crack and pointing into the table cracked last; null when that table has no such row. The
// same holds for emask_mv_ii.
InstrInfo *emask_ii = nullptr;
InstrInfo *emask_mv_ii = nullptr;
// The "helpful" debug setting as crack found it, kept here until uncrack puts it back.
int debug_helpful_flag = 0;

namespace
{

// Also serves as a mark: CycleCore_init_ii_config binds no operands routine to a row whose bits
// equal this value.
constexpr uint32_t IGNORED_IT_BITS = 0x35;

uint32_t rows()
{
    return InstrInfo_Table_Size();
}
InstrInfo *table_of(const CCoreConfig *config)
{
    // A core with a table of its own works on that one; otherwise the process's default table is
    // used.
    return config && config->ii_table ? config->ii_table : InstrInfo__id2table(0);
}

// --- What un-cracking gives back ----------------------------------------------------------------

struct SavedRow {
    // The row's position in its table.
    uint32_t index;
    InstrSemanticFn semantic;
    InstrOperandsFn operands;
    bool keep_operands; // micro-coded rows keep the operands routine cracking gave them
};
// The columns cracking may change in any row (forced counts, ignored rows, load/FX types), as they
// were on entering: the table is shared by every machine of the process, so what one machine's
// cracking did must not be what the next one cracks from.
struct RowShape {
    uint64_t class_flags;
    uint32_t optype;
    uint8_t iops;
};
struct SavedTable {
    InstrInfo *table;
    std::vector<SavedRow> rows;
    // Indexed by row number, entry 0 unused; uncrack empties it, and crack fills it again.
    std::vector<RowShape> shapes;
};
std::vector<SavedTable> saved_tables;

SavedTable &saved_of(InstrInfo *table)
{
    // The reference returned points into a vector, so adding an entry for another table may
    // invalidate it. A pass works on one table only, which keeps the reference held by crack good
    // while save_row calls this again.
    for (SavedTable &t : saved_tables)
        if (t.table == table) return t;
    saved_tables.push_back(SavedTable{table, {}, {}});
    return saved_tables.back();
}
// Notes the row's routines before the first change of this cracking.
void save_row(InstrInfo *row, bool keep_operands = false)
{
    SavedTable &t = saved_of(current_ii_table);
    uint32_t index = (uint32_t)(row - current_ii_table);
    // A row noted earlier in the pass keeps its first entry: saving it again would record the
    // cracked routines as the original ones. Only the wish to keep the operands routine can still
    // be added.
    for (SavedRow &s : t.rows)
        if (s.index == index) {
            s.keep_operands = s.keep_operands || keep_operands;
            return;
        }
    t.rows.push_back(SavedRow{index, row->semantic, row->operands, keep_operands});
}

// --- Rows by name -------------------------------------------------------------------------------

// The first row of each name, the names in lower case (the look-up ignores case), and the name
// column it was made from. Every table of the process is a copy of the default one, so one index
// serves them all while their columns hold the same names.
struct NameIndex {
    // Compared by pointer to tell whether the index still fits a table; entry 0 is unused.
    std::vector<const char *> column;
    std::unordered_map<std::string, uint32_t> rows;
};
std::string key_of(const char *name)
{
    // Only A to Z are folded, so the result does not depend on the locale.
    std::string key(name);
    for (char &c : key)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return key;
}
const NameIndex &names_of(const InstrInfo *table)
{
    // One index for the process: a call with a table whose names differ rebuilds it in place, so
    // an earlier reference then describes the new table.
    static NameIndex index;
    const uint32_t n = rows();
    bool same = index.column.size() == n;
    // Comparing pointers is enough for copies of one table, which share their name strings; equal
    // texts at other addresses merely cost a rebuild.
    for (uint32_t i = 1; same && i < n; i++)
        same = index.column[i] == table[i].mnemonic;
    if (same) return index;
    index.column.assign(n, nullptr);
    index.rows.clear();
    for (uint32_t i = 1; i < n; i++) {
        index.column[i] = table[i].mnemonic;
        // emplace leaves an existing key alone, which is what makes the first row of a repeated
        // name win. Rows without a name share one placeholder key.
        index.rows.emplace(key_of(table[i].mnemonic ? table[i].mnemonic : "no instruction"), i);
    }
    return index;
}
// The index of the table being cracked or un-cracked, checked once for the whole pass.
const NameIndex *current_names = nullptr;
uint32_t row_index(const NameIndex &names, const char *name)
{
    auto found = names.rows.find(key_of(name));
    return found == names.rows.end() ? 0 : found->second;
}
uint32_t current_row_index(const char *name)
{
    // Within a pass the index was checked at the start; outside one the name column is compared
    // again on each look-up.
    return row_index(current_names ? *current_names : names_of(current_ii_table), name);
}

// --- The rule operations ------------------------------------------------------------------------

InstrInfo *row_named(const char *name)
{
    uint32_t i = name ? current_row_index(name) : 0;
    return i ? &current_ii_table[i] : nullptr;
}
int16_t index_of(const char *name)
{
    // Row numbers have to fit 16 signed bits. A null or unknown name gives 0, which the rules read
    // as "no such row".
    return name ? (int16_t)current_row_index(name) : 0;
}

// What a count mismatch does: silent leaves the row whole, must turns it into an ignored row.
enum class Mismatch { silent, must };

// Whether a rule of count iops acts on the row: with forced cracking it sets the count first;
// otherwise the count must already match, and a "must" rule marks a mismatching row ignored.
bool count_matches(InstrInfo *row, uint32_t count, Mismatch kind)
{
    // After this assignment the test below cannot fail, so forced cracking never reaches the
    // mismatch handling.
    if (force_instr_crack) row->iops = (uint8_t)count;
    if (row->iops == count) return true;
    if (kind == Mismatch::must) CycleCore_mark_ignored_ii(row);
    return false;
}
// Saves the row before overwriting it, since uncrack has no other source for the old routines. A
// null name stores 0 in its iop column, which also clears what an earlier rule left there.
void install(InstrInfo *row, InstrSemanticFn semantic, InstrOperandsFn operands, const char *i2,
             const char *i3, const char *i4)
{
    save_row(row);
    row->semantic = semantic;
    row->operands = operands;
    II_set_iop(row, 2, index_of(i2));
    II_set_iop(row, 3, index_of(i3));
    II_set_iop(row, 4, index_of(i4));
}
// The rule of count iops whose first iop borrows the routines of row "from".
void crack_from(const char *name, uint32_t count, Mismatch kind, const char *from, const char *i2,
                const char *i3 = nullptr, const char *i4 = nullptr)
{
    InstrInfo *row = row_named(name);
    if (!row) return;
    InstrInfo *source = row_named(from);
    // Every name is resolved before the count is looked at, because count_matches may change the
    // row: a rule with a missing part leaves the row as it was, even with forced cracking.
    if (!source || (i2 && !index_of(i2)) || (i3 && !index_of(i3)) || (i4 && !index_of(i4))) return;
    if (!count_matches(row, count, kind)) return;
    // The source's routines are taken as they stand now, so a source cracked by an earlier rule
    // hands on its cracked operands routine. The order of the rules in crack_rules rests on this.
    install(row, source->semantic, source->operands, i2, i3, i4);
}

} // namespace

uint32_t InstrInfo_table_lookup_idx(InstrInfo *table, const char *name)
{
    // The table being cracked uses the index already checked; any other table has its name column
    // compared first.
    return table == current_ii_table && current_names ? row_index(*current_names, name)
                                                      : row_index(names_of(table), name);
}
InstrInfo *InstrInfo_table_lookup(InstrInfo *table, const char *name)
{
    uint32_t i = InstrInfo_table_lookup_idx(table, name);
    return i ? &table[i] : nullptr;
}
uint32_t InstrInfo_find_iops(InstrInfo *table, const char *name)
{
    InstrInfo *row = InstrInfo_table_lookup(table, name);
    // An unknown name answers 0.
    return row ? row->iops : 0;
}
void II_set_iops(const char *name, uint32_t count)
{
    // Searches the table of the current pass, so this works only between the start and end of
    // crack or uncrack. Unlike II_set_optype it treats an unknown name as fatal.
    InstrInfo *row = InstrInfo_table_lookup(current_ii_table, name);
    if (!row) sim_panic("II_set_iops: no instruction %s", name);
    row->iops = (uint8_t)count;
}
void II_set_optype(const char *name, uint32_t type)
{
    InstrInfo *row = InstrInfo_table_lookup(current_ii_table, name);
    if (!row) return;
    row->optype = type;
    // The load class flag has to follow the type for these two types; other types leave it alone.
    if (type == OPTYPE_FX) row->class_flags &= ~II_LOAD;
    if (type == OPTYPE_LOAD) row->class_flags |= II_LOAD;
}

void CycleCore_mark_ignored_ii(InstrInfo *row)
{
    // Without an operands routine the row is marked ignored again whenever the grouping bits are
    // computed.
    row->operands = nullptr;
    row->optype = OPTYPE_FX;
    row->iops = 1;
    II_it_bits(row) = IGNORED_IT_BITS;
    // Of the old class flags only the bits in 0x480 survive.
    row->class_flags = (row->class_flags & 0x480) | 0x1;
}

namespace
{

void II_crack_x_st(const char *name, const char *operands, const char *data)
{
    InstrInfo *row = row_named(name);
    if (!row || !index_of(data)) return;
    if (!count_matches(row, 2, Mismatch::silent)) return;
    // The row keeps its semantic routine and gets the named operands routine, and the data row
    // becomes its second iop.
    install(row, row->semantic, Operands_lookup(operands), data, nullptr, nullptr);
}
void II_crack(const char *name, const char *from, const char *i2)
{
    crack_from(name, 2, Mismatch::silent, from, i2);
}
void II_crack_cr(const char *name)
{
    // The row is its own source, so its routines stay and only the "crins" iop is added.
    crack_from(name, 2, Mismatch::silent, name, "crins");
}
void II_crack3(const char *name, const char *from, const char *i2, const char *i3)
{
    crack_from(name, 3, Mismatch::silent, from, i2, i3);
}
void II_crack4(const char *name, const char *from, const char *i2, const char *i3, const char *i4)
{
    crack_from(name, 4, Mismatch::silent, from, i2, i3, i4);
}
void II_must_crack(const char *name, const char *from, const char *i2)
{
    crack_from(name, 2, Mismatch::must, from, i2);
}
void II_must_crack3(const char *name, const char *from, const char *i2, const char *i3)
{
    crack_from(name, 3, Mismatch::must, from, i2, i3);
}
void II_must_crack4(const char *name, const char *from, const char *i2, const char *i3)
{
    // The fourth iop is fixed: these rules all end in the compare of the result.
    crack_from(name, 4, Mismatch::must, from, i2, i3, "cmpxi_rt");
}
void II_crack_rlwimi(const char *name, const char *i3)
{
    InstrInfo *row = row_named(name);
    if (!row || !index_of("wi")) return;
    // A third iop makes this a rule of three, so "rlwimi." needs a count of 3 and "rlwimi" a count
    // of 2.
    if (!count_matches(row, i3 ? 3 : 2, Mismatch::silent)) return;
    install(row, semantic_rlwinm_i, Operands_lookup("operands_rlwinm_i"), "wi", i3, nullptr);
}
void II_crack_same(const char *name, InstrSemanticFn semantic, const char *operands)
{
    InstrInfo *row = row_named(name);
    if (!row) return;
    if (!count_matches(row, 2, Mismatch::must)) return;
    // The second iop is the row itself, so both iops carry the one pair of routines installed
    // here.
    install(row, semantic, Operands_lookup(operands), name, nullptr, nullptr);
}
// Micro-coded: only a row that already has 3 or more iops (given by the "iops" command); forced
// cracking does not apply.
void II_ucode(const char *name, InstrSemanticFn semantic, const char *operands)
{
    InstrInfo *row = row_named(name);
    if (!row) return;
    if (row->iops < 3) {
        CycleCore_mark_ignored_ii(row);
        return;
    }
    // The flag makes uncrack restore the semantic routine but leave the operands routine set
    // below.
    save_row(row, true);
    // The count 255 sets micro-coded rows apart from the cracked ones, which have 2 to 4; it also
    // keeps them clear of the four-iop panic in set_store_data_iops.
    row->iops = 255;
    row->semantic = semantic;
    row->operands = Operands_lookup(operands);
    II_set_iop(row, 2, -1);
    II_set_iop(row, 3, 0);
    II_set_iop(row, 4, 0);
}
void direct(const char *name, InstrSemanticFn semantic, const char *operands)
{
    InstrInfo *row = row_named(name);
    if (!row) return;
    // Only the routines change here; the count and the iop columns stay, so no count test is
    // needed.
    save_row(row);
    row->semantic = semantic;
    row->operands = Operands_lookup(operands);
}

struct UcodeRow {
    const char *name;
    InstrSemanticFn semantic;
    const char *operands;
};

// The cracking table, in its order.
void crack_rules(const CCoreConfig *config)
{
    // The first flag splits the store data off both displacement and indexed FP stores, the second
    // off the indexed ones only.
    const bool all_fp = config->flag[CF_crack_all_fpstores], xform_fp = config->flag[CF_crack_xform_fpstores];
    const bool vsx_s = config->flag[CF_crack_vsx_s_stores], vsx_v = config->flag[CF_crack_vsx_v_stores];

    // These rows have to come before the update forms, which borrow their operands routines.
    for (const char *n : {"stbx", "sthx", "stwx", "stdx", "sthbrx", "stwbrx"})
        II_crack_x_st(n, "operands__mem__RA0_RB", "st_data");
    const char *const x_update[][2] = {
        {"stbux", "stbx"}, {"sthux", "sthx"}, {"stwux", "stwx"}, {"stdux", "stdx"}};
    // With matching counts "stwux" takes the routines "stwx" was just given, then "st_data" for
    // the value and "x_agenu" for the base register: three iops.
    for (auto &u : x_update)
        II_crack3(u[0], u[1], "st_data", "x_agenu");
    for (auto &c : {std::pair{"lha", "lhz"}, {"lhax", "lhzx"}, {"lwa", "lwds"}, {"lwax", "lwzx"}})
        II_crack(c.first, c.second, "ld_exts");
    for (auto &c : {std::pair{"lbzu", "lbz"},
                    {"lhzu", "lhz"},
                    {"lwzu", "lwz"},
                    {"stbu", "stb"},
                    {"sthu", "sth"},
                    {"stwu", "stw"}})
        II_crack(c.first, c.second, "d_agenu");
    II_crack("ldu", "ld", "ds_agenu");
    II_crack("stdu", "std", "ds_agenu");
    // In their cracked form the first iop is the addition "x_ls_add" and the load is a later iop
    // with a row of its own, so the row itself must not count as a load.
    for (const char *n : {"lbzux", "lhzux", "lwzux", "ldux", "lhaux", "lwaux"})
        II_set_optype(n, OPTYPE_FX);
    for (auto &c : {std::pair{"lbzux", "lbzx"}, {"lhzux", "lhzx"}, {"lwzux", "lwzx"}, {"ldux", "ldx"}})
        II_crack3(c.first, "x_ls_add", c.second, "x_ls_update");
    II_crack3("lhau", "lhz", "d_agenu", "ld_exts");
    II_crack4("lhaux", "x_ls_add", "lhzx", "ld_exts", "x_ls_update");
    II_crack4("lwaux", "x_ls_add", "lwzx", "ld_exts", "x_ls_update");
    // An update-indexed load left whole by a count mismatch is still one load: as an FX operation
    // it would take no load-queue entry and its value would never arrive.
    for (const char *n : {"lbzux", "lhzux", "lwzux", "ldux", "lhaux", "lwaux"}) {
        InstrInfo *row = row_named(n);
        // The count the rules above ask for: 4 for the two forms that also need "ld_exts", 3 for
        // the others. A row that has it keeps its FX type.
        uint32_t cracked = strcmp(n, "lhaux") == 0 || strcmp(n, "lwaux") == 0 ? 4 : 3;
        if (row && row->iops != cracked) II_set_optype(n, OPTYPE_LOAD);
    }
    II_crack("lfdu", "lfd", "d_agenu");
    II_crack("lfsu", "lfs", "d_agenu");
    II_crack("lfdux", "lfdx", "x_agenu");
    II_crack("lfsux", "lfsx", "x_agenu");
    if (all_fp) {
        II_crack_x_st("stfd", "operands__mem__RA0", "st_fpdata");
        II_crack_x_st("stfs", "operands__mem__RA0", "st_fpdata");
        II_crack3("stfdu", "stfd", "st_fpdata", "d_agenu");
        II_crack3("stfsu", "stfs", "st_fpdata", "d_agenu");
    } else {
        // With the data left in the store iop, only the base update is split off, which makes two
        // iops instead of three.
        II_crack("stfdu", "stfd", "d_agenu");
        II_crack("stfsu", "stfs", "d_agenu");
    }
    if (all_fp || xform_fp) {
        II_crack_x_st("stfdx", "operands__mem__RA0_RB", "st_fpdata");
        II_crack_x_st("stfsx", "operands__mem__RA0_RB", "st_fpdata");
        II_crack3("stfdux", "stfdx", "st_fpdata", "x_agenu");
        II_crack3("stfsux", "stfsx", "st_fpdata", "x_agenu");
    } else {
        II_crack("stfdux", "stfdx", "x_agenu");
        II_crack("stfsux", "stfsx", "x_agenu");
    }
    for (auto &c : {std::pair{"lxsdux", "lxsdx"},
                    {"lxswux", "lxswx"},
                    {"lxvd2ux", "lxvd2x"},
                    {"lxvw4ux", "lxvw4x"},
                    {"stxsdux", "stxsdx"},
                    {"stxswux", "stxswx"}})
        II_crack(c.first, c.second, "x_agenu");
    if (vsx_s)
        for (const char *n : {"stvebx", "stvehx", "stvewx"})
            II_crack_x_st(n, "operands__mem__RA0_RB", "st_vmdata");
    // The plain vector stores are split before their update forms borrow from them, as with the
    // integer stores.
    if (vsx_v) {
        for (const char *n : {"stvx", "stvxl", "stvlx", "stvlxl", "stvrx", "stvrxl"})
            II_crack_x_st(n, "operands__mem__RA0_RB", "st_vmdata");
        for (const char *n : {"stxvd2x", "stxvw4x"})
            II_crack_x_st(n, "operands__mem__RA0_RB", "st_vsdata");
        II_crack3("stxvd2ux", "stxvd2x", "st_vsdata", "x_agenu");
        II_crack3("stxvw4ux", "stxvw4x", "st_vsdata", "x_agenu");
    } else {
        II_crack("stxvd2ux", "stxvd2x", "x_agenu");
        II_crack("stxvw4ux", "stxvw4x", "x_agenu");
    }
    for (const char *n : {"crand", "crandc", "creqv", "crnand", "crnor", "cror", "crorc", "crxor"})
        II_crack_cr(n);
    // One buffer for all calls of the lambda: a result lasts until the next call, and a base name
    // over 15 characters would be cut. "add." gives "add".
    char base[16];
    auto undotted = [&](const char *n) {
        snprintf(base, sizeof base, "%.*s", (int)strlen(n) - 1, n);
        return base;
    };
    // The record forms, by the rule their rows name.
    for (uint32_t i = 1; i < rows(); i++) {
        const char *n = current_ii_table[i].mnemonic;
        // The rule array is indexed by row number and has to keep the order of the table. Rows
        // whose rule is none of the three are left alone.
        switch (instruction_record_crack[i]) {
        case RECORD_CMP_RA:
            II_crack(n, undotted(n), "cmpxi_ra");
            break;
        case RECORD_CMP_RT:
            II_crack(n, undotted(n), "cmpxi_rt");
            break;
        case RECORD_ONE_IOP:
            II_set_iops(n, 1);
            break;
        }
    }
    II_crack_rlwimi("rlwimi", nullptr);
    II_crack_rlwimi("rlwimi.", "cmpxi_ra");
    // Each entry holds the row, its first iop and its second; the dotted forms further down use
    // the same entries with a compare added.
    const char *const extended[][3] = {{"addeo", "adde_ov", "adde"},   {"subfeo", "subfe_ov", "subfe"},
                                       {"addmeo", "addm_ov", "addme"}, {"subfmeo", "subfm_ov", "subfme"},
                                       {"addzeo", "addz_ov", "addze"}, {"subfzeo", "subfz_ov", "subfze"}};
    for (auto &e : extended)
        II_must_crack(e[0], e[1], e[2]);
    II_crack("isel", "isel_rslv", "isel_cmov");
    // The count "addc." has at this point selects the scheme for the whole group. At 3, "addco."
    // needs four iops, the last being the compare; otherwise it needs three, and "addc." itself
    // two.
    if (InstrInfo_find_iops(current_ii_table, "addc.") == 3) {
        II_crack3("addc.", "addc_caoc", "add", "cmpxi_rt");
        II_crack3("subfc.", "subfc_caoc", "subf", "cmpxi_rt");
        II_must_crack3("addco", "addc_caoc", "addc_ov", "add");
        II_must_crack3("subfco", "subfc_caoc", "subfc_ov", "subf");
        II_must_crack4("addco.", "addc_caoc", "addc_ov", "add");
        II_must_crack4("subfco.", "subfc_caoc", "subfc_ov", "subf");
    } else {
        II_crack("addc.", "add_caoc", "cmpxi_rt");
        II_crack("subfc.", "subf_caoc", "cmpxi_rt");
        II_crack("addco", "addc_ov", "add_caoc");
        II_crack("subfco", "subfc_ov", "subf_caoc");
        II_must_crack3("addco.", "addc_ov", "add_caoc", "cmpxi_rt");
        II_must_crack3("subfco.", "subfc_ov", "subf_caoc", "cmpxi_rt");
    }
    for (auto &e : extended) {
        char dotted[16];
        snprintf(dotted, sizeof dotted, "%s.", e[0]);
        II_must_crack3(dotted, e[1], e[2], "cmpxi_rt");
    }
    direct("mfcrf", semantic_mfcrf_ucode, "operands_mfcrf");
    direct("mfocrf", semantic_mfcrf_ucode, "operands_mfcrf");
    II_ucode("mfcr", semantic_mfcr_ucode, "operands_mfcr");
    II_ucode("mtcrf", semantic_mtcrf_ucode, "operands_mtcrf");
    II_ucode("mtocrf", semantic_mtcrf_ucode, "operands_mtcrf");
    // Four separate rows; the first lends its routines to "mtxer", the other three become iops 2
    // to 4.
    II_crack4("mtxer", "mtxer0", "mtxer1", "mtxer2", "mtxer3");
    static const UcodeRow ucode30[] = {
        {"mfxer", semantic_mfxer_ucode, "operands_mfxer"},
        {"mtsr", semantic_mtsr_ucode, "operands_mtsr"},
        {"mfsr", semantic_mfsr_ucode, "operands_mfsr"},
        {"mtsrin", semantic_mtsrin_ucode, "operands_mtsrin"},
        {"mfsrin", semantic_mfsrin_ucode, "operands_mfsrin"},
        {"lmw", semantic_lmw_ucode, "operands_lmw"},
        {"stmw", semantic_stmw_ucode, "operands_stmw"},
        {"lswi", semantic_lswi_ucode, "operands_lswi"},
        {"stswi", semantic_stswi_ucode, "operands_stswi"},
        {"lswx", semantic_lswx_ucode, "operands_lswx"},
        {"stswx", semantic_stswx_ucode, "operands_stswx"},
    };
    // The rows listed here need a count of 3 or more in the table, or II_ucode marks them ignored.
    for (const UcodeRow &u : ucode30)
        II_ucode(u.name, u.semantic, u.operands);
    II_crack_same("selii", semantic_selii_crack, "operands_selii");
    II_crack_same("selir", semantic_selir_crack, "operands_selir");
    // Has to follow the two calls above: the record form borrows the routines just installed in
    // "selii" and also names that row as its second iop.
    II_crack3("selii.", "selii", "selii", "cmpxi_ra");
    II_crack3("selir.", "selir", "selir", "cmpxi_ra");
    II_crack("selri.", "selri", "cmpxi_ra");
    II_crack("selrr.", "selrr", "cmpxi_ra");
    static const UcodeRow ucode34[] = {
        {"lsdi", semantic_lsdi_ucode, "operands_lsdi"},    {"stsdi", semantic_stsdi_ucode, "operands_stsdi"},
        {"lsdx", semantic_lsdx_ucode, "operands_lsdx"},    {"stsdx", semantic_stsdx_ucode, "operands_stsdx"},
        {"lq", semantic_lq_ucode, "operands_lq"},          {"stq", semantic_stq_ucode, "operands_stq"},
        {"ltptr", semantic_ltptr_ucode, "operands_ltptr"}, {"lmd", semantic_lmd_ucode, "operands_lmd"},
        {"stmd", semantic_stmd_ucode, "operands_stmd"},
    };
    for (const UcodeRow &u : ucode34)
        II_ucode(u.name, u.semantic, u.operands);
    II_crack_same("lfdp", semantic_lfdp_ucode, "operands_lfdp");
    II_crack_same("stfdp", semantic_stfdp_ucode, "operands_stfdp");
    II_crack_same("lfdpx", semantic_lfdpx_ucode, "operands_lfdpx");
    II_crack_same("stfdpx", semantic_stfdpx_ucode, "operands_stfdpx");
}

// The store-data iop of every store and dcbz row.
void set_store_data_iops()
{
    int16_t qpx = index_of("st_qpxdata");
    // The second name is tried only if the first has no row; with neither present, such stores get
    // 0.
    if (!qpx) qpx = index_of("st_voxadata");
    const int16_t vs = index_of("st_vsdata"), vsfp = index_of("st_vsfpdata"), vm = index_of("st_vmdata"),
                  vmfp = index_of("st_vmfpdata"), fp = index_of("st_fpdata"), fx = index_of("st_data");
    for (uint32_t i = 1; i < rows(); i++) {
        InstrInfo *row = &current_ii_table[i];
        uint64_t c = row->class_flags;
        if (!(c & (II_STORE | II_DCBZ))) continue;
        int16_t data;
        // The first matching class wins, so a row with several of these flags is settled by the
        // order of the tests. A size of 16 selects the full vector data row, anything else its
        // "fp" variant.
        if (c & II_VOXA) {
            data = qpx;
            row->class_flags |= II_VOXA;
        } else if (c & II_VSX) {
            data = row->access_size == 16 ? vs : vsfp;
        } else if (c & (II_VMX | 0x40000)) {
            data = row->access_size == 16 ? vm : vmfp;
        } else if (c & II_FP) {
            data = fp;
        } else {
            data = fx;
        }
        row->core_words[3] = (uint16_t)data;
        // A store or dcbz row with exactly four iops stops the simulation.
        if (row->iops == 4) sim_panic("%s has four IOPS", row->mnemonic);
    }
}

// A table is plain or cracked, and its row 0 (never decoded, never timed) records which in its latency
// column, so that the state travels with the rows: a copy made of a cracked table is cracked, and a
// table freed and allocated again starts from what its rows say.
enum : uint32_t { TABLE_PLAIN = 1, TABLE_CRACKED = 2 };
bool table_cracked(const InstrInfo *table)
{
    return table[0].latency == TABLE_CRACKED;
}
void mark_table(InstrInfo *table, uint32_t state)
{
    table[0].latency = state;
}

void scale_latency(uint32_t ticks, bool up)
{
    // Turns cycles into ticks on entering and back on leaving: with 4 ticks per cycle a latency of
    // 3 becomes 12, then 3 again. The division is exact only if both calls see the same tick
    // count. Row 0 is skipped because its latency holds the table's state.
    if (ticks <= 1) return;
    for (uint32_t i = 1; i < rows(); i++) {
        InstrInfo *row = &current_ii_table[i];
        row->latency = up ? row->latency * ticks : row->latency / ticks;
    }
}

void crack(CCoreConfig *config, InstrInfo *table)
{
    // Makes a repeated entry harmless: a second pass would save cracked rows as the originals and
    // scale the latencies twice.
    if (table_cracked(table)) return;
    current_ii_table = table;
    current_names = &names_of(table);
    SavedTable &saved = saved_of(table);
    saved.rows.clear();
    // Taken before any rule runs, since rules may change the count, type and class flags of rows
    // that never reach save_row.
    saved.shapes.resize(rows());
    for (uint32_t i = 1; i < rows(); i++)
        saved.shapes[i] = RowShape{table[i].class_flags, table[i].optype, table[i].iops};
    mark_table(table, TABLE_CRACKED);
    if (InstrInfo *nop = row_named("nop")) {
        save_row(nop);
        nop->semantic = semantic_noop;
        nop->operands = Operands_lookup("operands__nothing__nothing");
        noop_ii = nop;
    }
    // The bits are replaced, not added to, and the row is timed as a branch operation.
    if ((emask_ii = row_named("emask"))) {
        II_it_bits(emask_ii) = 0x20;
        emask_ii->optype = OPTYPE_BR;
    }
    emask_mv_ii = row_named("emask_mv");
    crack_rules(config);
    // Forced cracking has just changed iop counts that the grouping bits depend on. This has to
    // precede the scaling, since the bits test for a latency above 1 in cycles: at 4 ticks per
    // cycle a one-cycle FX row would otherwise pass.
    if (force_instr_crack) CycleCore_adjust_ii_it_bits(config);
    scale_latency(config->ticks_per_cycle, true);
    // Comes after the rules because it checks the final iop counts, and before current_names is
    // cleared because it looks rows up.
    set_store_data_iops();
    // The category stays off for as long as the table is cracked.
    debug_helpful_flag = debug_state[DEBUG_CATEGORY_HELPFUL];
    debug_state[DEBUG_CATEGORY_HELPFUL] = 0;
    current_ii_table = nullptr;
    current_names = nullptr;
}

void uncrack(CCoreConfig *config, InstrInfo *table)
{
    // Also keeps a table that was never cracked from having its latencies divided.
    if (!table_cracked(table)) return;
    current_ii_table = table;
    current_names = &names_of(table);
    mark_table(table, TABLE_PLAIN);
    for (const SavedRow &s : saved_of(table).rows) {
        InstrInfo *row = &table[s.index];
        row->semantic = s.semantic;
        if (!s.keep_operands) row->operands = s.operands;
        // Clears the iop columns of saved rows only, the ones whose routines a rule replaced.
        for (int k = 2; k <= 4; k++)
            II_set_iop(row, k, 0);
    }
    SavedTable &saved = saved_of(table);
    saved.rows.clear();
    // Starts at 1, so the state just written into row 0 is not touched.
    for (uint32_t i = 1; i < saved.shapes.size(); i++) {
        const RowShape &shape = saved.shapes[i];
        table[i].class_flags = shape.class_flags;
        table[i].optype = shape.optype;
        table[i].iops = shape.iops;
    }
    saved.shapes.clear();
    // Latencies are not among the saved columns; dividing is what brings them back.
    scale_latency(config->ticks_per_cycle, false);
    debug_state[DEBUG_CATEGORY_HELPFUL] = debug_helpful_flag;
    current_ii_table = nullptr;
    current_names = nullptr;
}

bool starts_with(const char *s, const char *prefix)
{
    return s && strncasecmp(s, prefix, strlen(prefix)) == 0;
}
bool named(const InstrInfo *row, std::initializer_list<const char *> names)
{
    if (!row->mnemonic) return false;
    // Whole names, case ignored, unlike the prefix test of starts_with.
    for (const char *n : names)
        if (strcasecmp(row->mnemonic, n) == 0) return true;
    return false;
}
InstrSemanticFn semantic_named(InstrInfo *table, const char *name)
{
    InstrInfo *row = InstrInfo_table_lookup(table, name);
    return row ? row->semantic : nullptr;
}
bool semantic_of_any(InstrInfo *table, const InstrInfo *row, std::initializer_list<const char *> names)
{
    // Routines are compared, not names, so any row sharing a listed row's routine counts too. A
    // null routine has to be refused first, because a listed name without a row also yields null.
    if (!row->semantic) return false;
    for (const char *n : names)
        if (semantic_named(table, n) == row->semantic) return true;
    return false;
}

} // namespace

void CycleCore_adjust_ii_it_bits(CCoreConfig *config)
{
    // Works out every row's grouping bits from its class, type, count and the configuration. Later
    // steps read or take back what earlier ones set, so their order is part of the result.
    InstrInfo *table = table_of(config);
    // Compared by pointer below. Rows without an operands routine have left the loop by then, so a
    // look-up that yields null matches no row.
    const InstrOperandsFn lr_nothing = Operands_lookup("operands__LR__nothing"),
                          bcl = Operands_lookup("operands_bcl");
    const InstrOperandsFn fpscr_moves[] = {Operands_lookup("operands__FPSCR"),
                                           Operands_lookup("operands__FRB__FPSCR"),
                                           Operands_lookup("operands__BF__FPSCR")};
    const bool one_slot = config->decode_width == 1;
    const bool div_two_slots = __builtin_popcount(config->slot_ops[OPTYPE_DIV]) >= 2;
    for (uint32_t i = 1; i < rows(); i++) {
        InstrInfo *row = &table[i];
        uint32_t &b = II_it_bits(row);
        // A copy taken before CycleCore_mark_ignored_ii can change the flags; b, in contrast, is a
        // reference and writes straight into the row.
        const uint64_t c = row->class_flags;
        if (config->flag[CF_chicken_switch]) b |= 0x1;
        if (!row->operands) {
            CycleCore_mark_ignored_ii(row);
            continue;
        }
        if ((c & II_SPR) && !starts_with(row->mnemonic, "mf") && !starts_with(row->mnemonic, "mtxer") &&
            !starts_with(row->mnemonic, "mtsr") &&
            !named(row, {"mtspr", "mtdar", "mtmsr", "mtmsrd", "mtlr", "mtctr"}))
            b |= 0x1;
        if ((c & II_MMU) && !starts_with(row->mnemonic, "mf") && !starts_with(row->mnemonic, "mtsr"))
            b |= 0x1;
        if (c & II_RESERVE) b |= 0x30;
        // An FPSCR move is next-to-complete, like most of them already are in the table (mcrfs is
        // not): it hands its FPSCR to the readers only when it commits, so a reader in its own
        // dispatch group would keep that group, and the move, from ever committing; and issuing
        // as its thread's oldest instruction it reads the FPSCR that every older one has updated.
        for (InstrOperandsFn move : fpscr_moves)
            if (row->operands == move) b |= 0x4;
        // Bit 0x1 brings 0x4 and 0x30 with it, while 0x2 or 0x4 brings 0x30. This has to follow
        // the tests above that set 0x1 and 0x4.
        if (b & 0x1)
            b |= 0x4 | 0x30;
        else if (b & 0x6)
            b |= 0x30;
        // Without a semantic routine there is nothing to split, so the row counts as one iop.
        if (!row->semantic) row->iops = 1;
        // With cracking switched off, two-iop rows become single ones, except those sharing a
        // routine with a row in this list.
        if (config->flag[CF_no_cracking] && row->iops == 2 &&
            !semantic_of_any(table, row,
                             {"addeo", "subfeo", "addmeo", "subfmeo", "addzeo", "subfzeo", "lfdp", "stfdp",
                              "lfdpx", "stfdpx"}))
            row->iops = 1;
        if (row->iops == 0) row->iops = 1;
        if ((c & II_SPR) && (b & 0x1)) b |= 0x30;
        // Overrides what the steps above gave a branch: 0x20 stays only for the two operands
        // routines looked up at the top.
        if (c & II_BRANCH) {
            if (row->operands == lr_nothing || row->operands == bcl)
                b |= 0x20;
            else
                b &= ~0x20u;
        }
        // Takes back only 0x10, so a CR row that received 0x30 above still keeps 0x20.
        if (row->optype == OPTYPE_CR && !config->flag[CF_cr_start_group]) b &= ~0x10u;
        if (row->optype == OPTYPE_DIV && div_two_slots) b &= ~0x10u;
        // Placed after the two removals so that a row with bit 0x8 gets both bits whatever its
        // type.
        if (b & 0x8) b |= 0x30;
        if (row->iops == 2 && config->flag[CF_cracked_start_group]) b |= 0x10;
        if (row->iops >= 3) {
            b |= 0x10;
            if (config->flag[CF_microcode_private_group]) b |= 0x30;
            // A row of four iops gets 0x20000 unless it shares a routine with one of the three
            // named; a micro-coded row at 255 gets it on the same terms.
            if (row->iops > 3 && !semantic_of_any(table, row, {"lq", "stq", "mtxer"})) b |= 0x20000;
        }
        // A decoder one instruction wide needs neither bit, and nothing further down sets them
        // again.
        if (one_slot) b &= ~0x30u;
        // From here on most bits are set or cleared outright, so a second run over the same rows
        // gives the same answer.
        if (row->optype == OPTYPE_MULT || row->semantic == semantic_mfxer_ucode ||
            named(row, {"mfxer", "mfsr", "mfspr", "isync"}))
            b &= ~0x2000u;
        else
            b |= 0x2000;
        const uint32_t t = row->optype;
        // The latency is compared in cycles, so the rows must not be scaled yet.
        if ((t == OPTYPE_FX && row->latency > 1) || t == OPTYPE_MULT || t == OPTYPE_DIV ||
            t == OPTYPE_FDIV || t == OPTYPE_FSQRT)
            b |= 0x4000;
        else
            b &= ~0x4000u;
        // 0xC000 includes the 0x4000 settled just above, so this has to come later: "mtctr" and
        // "mtlr" get that bit whatever their type and latency.
        if (named(row, {"mtctr", "mtlr"}) || row->operands == lr_nothing)
            b |= 0xC000;
        else
            b &= ~0x8000u;
        if (named(row, {"mtmsr", "mtmsrd", "mtsr", "mfsr", "mcrfs"}))
            b |= 0x40000;
        else
            b &= ~0x40000u;
        if (named(row, {"isync", "rfi", "rfid"})) b |= 0x100000;
        // The bit is only ever removed here; with the flag on, the table's own value stands.
        if (!config->flag[CF_do_fx_in_lsu]) b &= ~0x10000u;
    }
}

void CycleCore_init_ii(CCoreState *core)
{
    CycleCore_init_ii_config(core->config);
}

namespace
{

// The attribute column of each table as it was before the first core prepared it. The table may be
// shared by every machine of the process; each preparation starts again from these values, so
// that one machine's configuration (the chicken switch's grouping bit among them) does not stay in
// the rows for the next.
struct PristineAttributes {
    InstrInfo *table;
    std::vector<uint32_t> attributes;
};
// One entry per table address, added at the first preparation and kept from then on.
std::vector<PristineAttributes> pristine_tables;

void restore_pristine_attributes(InstrInfo *table)
{
    // A known table is put back and left; an unknown one has its present values recorded, so the
    // first call has to come before anything alters the attributes.
    for (const PristineAttributes &p : pristine_tables) {
        if (p.table != table) continue;
        for (uint32_t i = 1; i < p.attributes.size(); i++)
            table[i].attributes = p.attributes[i];
        return;
    }
    PristineAttributes p{table, std::vector<uint32_t>(rows())};
    for (uint32_t i = 1; i < rows(); i++)
        p.attributes[i] = table[i].attributes;
    pristine_tables.push_back(std::move(p));
}

} // namespace

void CycleCore_init_ii_config(CCoreConfig *config)
{
    InstrInfo *table = table_of(config);
    // Has to come first: the loop below tests the grouping bits, and CycleCore_adjust_ii_it_bits
    // mostly adds to those already there.
    restore_pristine_attributes(table);
    // Gives row 0 a definite state without losing the mark of a table that is cracked at the
    // moment.
    if (!table_cracked(table)) mark_table(table, TABLE_PLAIN);
    for (uint32_t i = 1; i < rows(); i++) {
        InstrInfo *row = &table[i];
        // The operands routines are bound by name once; a row the core has no routine for stays
        // without one and is run as an ignored row.
        if (!row->operands && row->id < NUM_II_ENTRIES && II_it_bits(row) != IGNORED_IT_BITS)
            row->operands = Operands_for_row(row, instruction_operands_names[row->id]);
        if (row->iops == 0) row->iops = 1;
        // A least latency of 1 also matters to the scaling, since 0 times any tick count stays 0.
        if (row->latency == 0) row->latency = 1;
        if (config->flag[CF_in_order_pipeline]) row->iops = 1;
    }
    // Runs last because it reads the operands routines, counts and latencies settled in the loop.
    CycleCore_adjust_ii_it_bits(config);
}

void CycleCore_adjust_ii_iops_of(CCoreConfig *config, uint32_t core, int entering)
{
    if (!config || config->core != core) return;
    // Core 0 cracks for every core that shares its table; another core acts only if it has a table
    // of its own.
    if (core != 0 && !config->private_ii_table) return;
    InstrInfo *table = table_of(config);
    if (entering)
        crack(config, table);
    else
        uncrack(config, table);
}

void CycleCore_adjust_ii_iops(CCoreState *core, int entering)
{
    // A core not found in the array is treated as core 0; the callee then returns at once unless
    // its configuration also says 0.
    uint32_t index = 0;
    for (uint32_t j = 0; j < ccoreGlobalConfig.n_cores; j++)
        if (ccoreArray.cores && ccoreArray.cores[j] == core) index = j;
    CycleCore_adjust_ii_iops_of(core->config, index, entering);
}
