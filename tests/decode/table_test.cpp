// Instruction table: row order and names, the counts that cross-check the row data, the fully listed rows,
// the routine-name rule, the name search and edit operations, keyed copies and the name lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/instr_info.h"
#include "decode/instr_tables.h"
#include "decode/row_ids.h"
#include "decode/semantics.h"
#include "embed/libsim_names.h"
#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"

namespace {

// Finds a row by an exact, case-sensitive mnemonic, so "andi" and "andi." are different rows. A
// missing name records a non-fatal failure, and the test goes on.
const InstrInfo &row(const char *mnemonic) {
    for (const InstrInfo &r : std::span(instruction_info_table, NUM_II_ENTRIES))
        if (strcmp(r.mnemonic, mnemonic) == 0)
            return r;
    ADD_FAILURE() << "no row " << mnemonic;
    // The caller needs a valid reference even after a failed search, so it gets the invalid row,
    // whose fields then usually fail the caller's own check too.
    return instruction_info_table[ROW_INVALID];
}

// Counts the rows for which the predicate's result converts to true. The conversion to 1 or 0 lets
// a predicate return a masked integer as well as a bool.
template <class F> int count_rows(F pred) {
    int n = 0;
    for (const InstrInfo &r : std::span(instruction_info_table, NUM_II_ENTRIES))
        n += pred(r) ? 1 : 0;
    return n;
}

// The row order as the architecture's table lists it, one mnemonic a line, row 0 first. Other parts of
// the system (and stored files) name rows by number, so the order is pinned here against this list
// rather than against the generated row constants, which follow whatever the row file says.
std::vector<std::string> listed_row_order() {
    // The path is joined to the source directory at compile time. A file that cannot be opened
    // gives an empty vector, which the caller has to tell apart from a real list.
    std::ifstream in(QUARN_SOURCE_DIR "/tests/decode/row_order.txt");
    std::vector<std::string> names;
    // Extraction splits at white space, so blank lines and trailing blanks do not add rows or
    // shift the numbering.
    for (std::string name; in >> name;)
        names.push_back(name);
    return names;
}

TEST(InstrTable, RowsFollowTheListedOrder) {
    const std::vector<std::string> names = listed_row_order();
    // Fatal, because with no names the loop below would run zero times and the order would go
    // unchecked.
    ASSERT_EQ(names.size(), 1119u) << "tests/decode/row_order.txt not read";
    // The loop indexes the table by the list's length, so the two sizes have to agree.
    ASSERT_EQ(InstrInfo_Table_Size(), names.size());
    for (uint32_t i = 0; i < names.size(); ++i)
        EXPECT_STREQ(instruction_info_table[i].mnemonic, names[i].c_str()) << "row " << i;
}

TEST(InstrTable, RowsHaveTheirIds) {
    for (uint32_t i = 0; i < NUM_II_ENTRIES; ++i) {
        const InstrInfo &r = instruction_info_table[i];
        // An id equal to the index lets code go from a row to the parallel name arrays and back.
        // The checks in this loop are fatal, so one misplaced row does not report a failure for
        // each row after it.
        ASSERT_EQ(r.id, i);
        ASSERT_EQ(r.iops, 1);
        // The OR is zero only when all four words are zero.
        ASSERT_EQ(r.core_words[0] | r.core_words[1] | r.core_words[2] | r.core_words[3], 0);
        // Compares two truth values: row 0 must have no routine, and each other row must have one.
        ASSERT_EQ(r.semantic == nullptr, i == 0) << r.mnemonic;
        ASSERT_EQ(r.operands, nullptr);
        // Exactly the rows that name a soft-patch predicate hold one, from the start.
        ASSERT_EQ(r.softpatch != nullptr, instruction_softpatch_names[i] != nullptr) << r.mnemonic;
    }
}

TEST(InstrTable, ClassBitCounts) {
    // Maps a bit number of class_flags to the number of rows that have it set. A row counts once
    // for each of its bits: the fadd row's 0x200000000040 adds to bit 6 and to bit 45, so the
    // counts do not add up to the table size.
    const std::map<int, int> rows_per_bit = {
        {0, 179}, {1, 20},  {2, 8},   {3, 27},  {4, 16},  {6, 364}, {7, 13},  {8, 74},  {9, 99},  {10, 11},
        {11, 24}, {12, 69}, {13, 4},  {14, 14}, {15, 190}, {16, 5}, {17, 15}, {19, 7},  {20, 4},  {21, 14},
        {22, 18}, {23, 1},  {24, 4},  {25, 6},  {26, 8},  {27, 234}, {28, 17}, {29, 1}, {30, 7},  {31, 2},
        {32, 20}, {33, 11}, {36, 72}, {37, 32}, {38, 6},  {39, 2},  {41, 19}, {43, 12}, {44, 37}, {45, 43},
        {46, 2},  {47, 1},  {49, 37}, {50, 20}, {51, 13}, {52, 5},  {53, 2},  {54, 2},  {55, 1},  {56, 1},
        {57, 5},
    };
    // Goes over all 64 bits, not just the listed ones. Bit 5 has no entry, so its expected count
    // is 0 and a row that starts to use it fails here.
    for (int bit = 0; bit < 64; ++bit) {
        auto it = rows_per_bit.find(bit);
        EXPECT_EQ(count_rows([&](const InstrInfo &r) { return (r.class_flags >> bit) & 1; }),
                  it == rows_per_bit.end() ? 0 : it->second)
            << "class bit " << bit;
    }
    // A few rows the class lists single out.
    EXPECT_EQ(row("cmpla").class_flags & II_COMPARE, 0u);
    EXPECT_EQ(row("fabs.").class_flags & II_FP_MOVE, 0u);
    // A record form does not take over the classes of its plain form: frsp has this bit and frsp.
    // does not.
    EXPECT_EQ(row("frsp.").class_flags & II_FP_ARITH, 0u);
    EXPECT_NE(row("frsp").class_flags & II_FP_ARITH, 0u);
    EXPECT_EQ(row("tcheck").class_flags & II_MSR_CHANGE, 0u);
}

TEST(InstrTable, FpscrMaskCounts) {
    const std::map<uint32_t, int> rows_per_mask = {
        {0xFFFFFF00, 76}, {0x9B97F000, 32}, {0x8307F100, 20}, {0x81000000, 19}, {0x8107F000, 17}, {0x9B900000, 16},
        {0x8207F000, 12}, {0x9B87F000, 12}, {0x0000F000, 8},  {0x81080000, 8},  {0x82000000, 8},  {0x83000100, 8},
        {0x9FFFF7FF, 8},  {0x9B17F000, 6},  {0x9D07F000, 6},  {0x9F67F000, 6},  {0x8507F200, 5},  {0x9B07F000, 4},
        {0x9B800000, 4},  {0x8307F200, 3},  {0x9B07F200, 3},  {0x8100F000, 2},  {0x8108F000, 2},  {0x83000000, 2},
        {0x83000200, 2},  {0x87000200, 2},  {0x9B100000, 2},  {0x9D000000, 2},  {0x9F600000, 2},  {0x8307F000, 1},
        {0x9707F200, 1},  {0x9B000000, 1},  {0x9FF80700, 1},
    };
    // Builds the counts from the table instead of looking up each expected mask. Comparing whole
    // maps then also catches a mask that is in the table but not in the list. Rows with a zero
    // mask are left out.
    std::map<uint32_t, int> got;
    for (const InstrInfo &r : std::span(instruction_info_table, NUM_II_ENTRIES))
        if (r.fpscr_mask != 0)
            ++got[r.fpscr_mask];
    EXPECT_EQ(got, rows_per_mask);
    EXPECT_EQ(row("dcmpo").fpscr_mask, 0x8107F000u);
    EXPECT_EQ(row("dtstsfq").fpscr_mask, 0x0000F000u);
    EXPECT_EQ(row("mcrfs").fpscr_mask, 0x9FF80700u);
}

TEST(InstrTable, OperationTypesFormsAndTimes) {
    // Operation types with the rows they are given by.
    const std::map<uint32_t, int> per_optype = {{OPTYPE_MULT, 17}, {OPTYPE_DIV, 32}, {OPTYPE_STORE, 69},
                                                {OPTYPE_FMUL, 4},  {OPTYPE_FMADD, 16}, {OPTYPE_FDIV, 5},
                                                {OPTYPE_FSQRT, 5}, {OPTYPE_SDI, 1}, {OPTYPE_SDF, 3},
                                                {OPTYPE_SDV, 3},   {OPTYPE_LDF, 0}, {OPTYPE_LDV, 0}};
    for (const auto &[optype, n] : per_optype)
        EXPECT_EQ(count_rows([&](const InstrInfo &r) { return r.optype == optype; }), n) << "optype " << optype;
    // The map above lists chosen types only; this adds an upper bound, so no row may hold a type
    // above OPTYPE_LDV.
    EXPECT_EQ(count_rows([](const InstrInfo &r) { return r.optype > OPTYPE_LDV; }), 0);
    // Every store row is a STORE operation; every II_LOAD row outside the string micro-operations a LOAD.
    EXPECT_EQ(count_rows([](const InstrInfo &r) { return (r.class_flags & II_STORE) && r.optype != OPTYPE_STORE; }), 0);
    // Checked in one direction, from class to operation type: a row of type LOAD without the class
    // bit would not be noticed here.
    EXPECT_EQ(count_rows([](const InstrInfo &r) { return (r.class_flags & II_LOAD) && r.optype != OPTYPE_LOAD; }), 0);

    // Formats: every count except D (4), X (13) and VX (16), which follow each row's architected format.
    const std::map<uint32_t, int> per_form = {
        {0, 1},   {1, 49},  {2, 1},  {3, 10}, {5, 17},  {6, 2},   {7, 1},  {8, 4},   {9, 6},  {10, 8},
        {11, 12}, {12, 3},  {14, 6}, {15, 19}, {17, 26}, {18, 2}, {19, 16}, {20, 25}, {21, 108}, {22, 2},
        {27, 1},  {28, 4},  {29, 13}, {33, 17}, {34, 66}, {35, 74}, {36, 1}, {37, 3},
    };
    for (const auto &[form, n] : per_form)
        EXPECT_EQ(count_rows([&](const InstrInfo &r) { return r.form == form; }), n) << "form " << form;
    // The three forms are checked by their sum, 622, so a row moved from one of them to another
    // still passes. The forms listed above add up to 497, and 497 + 622 = 1119 is the whole table,
    // which leaves no room for a row of an unlisted form.
    EXPECT_EQ(count_rows([](const InstrInfo &r) { return r.form == 4 || r.form == 13 || r.form == 16; }), 84 + 389 + 149);

    // These counts add up to 53. With the 1066 rows of value 1 checked below, that makes 1119, so
    // a row with any other value would upset one of the counts.
    const std::map<uint32_t, int> per_throughput = {{2, 6}, {3, 3}, {4, 4}, {10, 4}, {17, 2}, {20, 32}, {31, 2}};
    for (const auto &[t, n] : per_throughput)
        EXPECT_EQ(count_rows([&](const InstrInfo &r) { return r.latency == t; }), n) << "throughput " << t;
    EXPECT_EQ(count_rows([](const InstrInfo &r) { return r.latency == 1; }), 1066);
    EXPECT_EQ(row("mulhw").latency, 1u);
    EXPECT_EQ(row("mulhw.").latency, 2u);
    // Every row of the listed throughputs by name (the cycle-level core's latencies follow them).
    const std::map<std::string, uint32_t> listed = {
        {"isync", 2},  {"mtsrin", 2}, {"mulhw.", 2}, {"mulhwu", 2}, {"mulhwu.", 2},  {"mulli", 2},
        {"mfsr", 3},   {"mfsrin", 3}, {"sync", 3},   {"mullw", 4},  {"mullw.", 4},   {"mullwo", 4},
        {"mullwo.", 4}, {"fre", 10},  {"fre.", 10},  {"fres", 10},  {"fres.", 10},   {"fdivs", 17},
        {"fdivs.", 17}, {"fdiv", 31}, {"fdiv.", 31}};
    // The names pin which rows hold the values; the counts alone would still pass if two rows
    // swapped theirs. The 21 names here and the 32 rows of value 20 make up the 53 slower rows.
    for (const auto &[name, t] : listed)
        EXPECT_EQ(row(name.c_str()).latency, t) << name;
    for (const InstrInfo &r : std::span(instruction_info_table, NUM_II_ENTRIES)) {
        // The null test has to come before strncmp. The class bit narrows the prefix match, so a
        // row of another class whose name starts with "div" is not held to 20.
        if (r.mnemonic && std::strncmp(r.mnemonic, "div", 3) == 0 && (r.class_flags & 0x1)) {
            EXPECT_EQ(r.latency, 20u) << r.mnemonic;
        }
    }
}

TEST(InstrTable, EffectiveAddressClassAccessSizeAndInternalRows) {
    // With the count fixed at two, the two names that follow identify the complete set of rows
    // with this value.
    EXPECT_EQ(count_rows([](const InstrInfo &r) { return r.tea == 1; }), 2);
    EXPECT_EQ(row("dcbt").tea, 1);
    EXPECT_EQ(row("dcbtst").tea, 1);
    EXPECT_EQ(row("misal_stxswx").tea, 0);
    EXPECT_EQ(row("misal_lbz").tea, 2);
    // Every architected load and store row and the listed cache and coprocessor rows have class 0.
    EXPECT_EQ(count_rows([](const InstrInfo &r) {
                  return r.tea == 0 && !r.internal && !(r.class_flags & (II_LOAD | II_STORE));
              }),
              8);
    // Together with the count before it: architected loads and stores must have tea 0, and exactly
    // eight other architected rows have it too.
    EXPECT_EQ(count_rows([](const InstrInfo &r) {
                  return !r.internal && (r.class_flags & (II_LOAD | II_STORE)) && r.tea != 0;
              }),
              0);
    for (const InstrInfo &r : std::span(instruction_info_table, NUM_II_ENTRIES))
        if (r.access_size != 0) {
            // A size, where given, is a power of two up to 16. Zero is skipped, since rows such as
            // add carry no size.
            EXPECT_TRUE(r.access_size == 1 || r.access_size == 2 || r.access_size == 4 || r.access_size == 8 ||
                        r.access_size == 16)
                << r.mnemonic;
        }
    EXPECT_EQ(count_rows([](const InstrInfo &r) { return r.internal == 1; }), 69);
    // The trailing dot matters in these two lists: "andi" and "andis" are internal rows, while
    // "andi." and "andis." are architected ones.
    for (const char *name : {"add_caoc", "misal_lbz", "st_data", "lq_tag", "lwds", "crins", "andi", "andis"})
        EXPECT_EQ(row(name).internal, 1) << name;
    for (const char *name : {"andi.", "andis.", "ltptr", "settag", "txer", "mcrxrt", "logmpp", "waitasec"})
        EXPECT_EQ(row(name).internal, 0) << name;
}

TEST(InstrTable, TellingRowsFieldByField) {
    // Expected values of one row. The last two strings are compared with the parallel name arrays
    // rather than with fields of the row, and a null there means that the row names no such
    // routine.
    struct Tell {
        uint32_t id;
        const char *templ;
        uint32_t form, operand_class;
        uint64_t class_flags;
        uint32_t attributes, optype, access_size, tea, internal, latency, fpscr_mask;
        const char *operands, *softpatch;
    };
    const Tell tells[] = {
        {ROW_INVALID, "M", 0, 0, 0x0, 0x30, 0, 0, 2, 0, 1, 0, nullptr, nullptr},
        {ROW_ADD, "M\trT,rA,rB", 21, 123, 0x1, 0x0, 0, 0, 2, 0, 1, 0, "operands__RT__RA_RB", nullptr},
        {ROW_ADD_DOT, "M\trT,rA,rB", 21, 123, 0x1, 0x0, 0, 0, 2, 0, 1, 0, "operands__RT__RA_RB__Rc", nullptr},
        {ROW_ADD_CAOC, "M\trT,rA,rB", 21, 0, 0x1, 0x0, 0, 0, 2, 1, 1, 0, "operands__RT__RA_RB_caoc", nullptr},
        {ROW_BC, "PRINT_B_FORM", 3, 17, 0x2, 0x20, 10, 0, 2, 0, 1, 0, "operands_bc", nullptr},
        {ROW_BCLR, "PRINT_BCLR", 20, 16, 0x2, 0x20, 10, 0, 2, 0, 1, 0, "operands_bc", nullptr},
        {ROW_CMPLI, "M\tcrBF,L,rA,UI", 4, 12, 0x8, 0x0, 0, 0, 2, 0, 1, 0, "operands__cc__RA", nullptr},
        {ROW_CRAND, "M\tcrT,crA,crB", 20, 19, 0x10, 0x10, 11, 0, 2, 0, 1, 0, "operands__BT__BA_BB", nullptr},
        {ROW_DIVW, "M\trT,rA,rB", 21, 123, 0x1, 0x50, 2, 4, 2, 0, 20, 0, "operands__RT__RA_RB", nullptr},
        {ROW_FADD, "M\tfT,fA,fB", 1, 32, 0x200000000040, 0x0, 5, 8, 2, 0, 1, 0x9B87F000, "operands__FRT__FRA_FRB", nullptr},
        {ROW_FDIV, "M\tfT,fA,fB", 1, 32, 0x200000000040, 0x840, 8, 8, 2, 0, 31, 0x9F67F000, "operands__FRT__FRA_FRB", nullptr},
        {ROW_FSQRT, "M\tfT,fB", 1, 37, 0x200000000040, 0x840, 9, 8, 2, 0, 1, 0x8307F200, "operands__FRT__FRB", nullptr},
        {ROW_LD, "M\trT,DS(rA)", 5, 120, 0x2000000100, 0x0, 3, 8, 0, 0, 1, 0, "operands__RT__RA0", nullptr},
        {ROW_LQ, "M\trT,D(rA)", 6, 119, 0x20002000100, 0x0, 3, 16, 0, 0, 1, 0, "operands_lq", nullptr},
        {ROW_MFLR, "M\trT", 19, 111, 0x800, 0x50, 11, 0, 2, 0, 1, 0, "operands_mflr", nullptr},
        {ROW_MISAL_LBZ, "M\trT,D(rA)", 4, 0, 0x100, 0x200000, 3, 1, 2, 1, 1, 0, "operands_misal_lbz", nullptr},
        {ROW_NOP, "M", 4, 0, 0x200, 0x0, 0, 0, 2, 0, 1, 0, "operands_ori", nullptr},
        {ROW_STWCX_DOT, "M\trS,rA,rB", 13, 123, 0x200021000, 0x10, 4, 4, 0, 0, 1, 0, "operands_stcx", nullptr},
        {ROW_SYNC, "M", 13, 63, 0x2000, 0x32, 12, 0, 2, 0, 3, 0, "operands__nothing__nothing", nullptr},
        {ROW_VADDFP, "M\tvT,vA,vB", 16, 188, 0x8000, 0x0, 18, 0, 2, 0, 1, 0, "operands__VRT__VRA_VRB", "spatchin_glent__VRA_VRB"},
        {ROW_XVADDDP, "M\txT,xA,xB", 35, 148, 0x1008000040, 0x0, 16, 2, 2, 0, 1, 0x9B800000, "operands__VST__VSA_VSB", nullptr},
    };
    // Equal pointers cover the case of two nulls, and strcmp runs only when both are set. One null
    // against a string counts as different.
    auto same = [](const char *a, const char *b) { return a == b || (a && b && strcmp(a, b) == 0); };
    for (const Tell &t : tells) {
        const InstrInfo &r = instruction_info_table[t.id];
        // Adds the mnemonic to each failure message of this pass, as the checks below print field
        // values alone.
        SCOPED_TRACE(r.mnemonic);
        EXPECT_STREQ(r.template_, t.templ);
        EXPECT_EQ(r.form, t.form);
        EXPECT_EQ(r.operand_class, t.operand_class);
        EXPECT_EQ(r.class_flags, t.class_flags);
        EXPECT_EQ(r.attributes, t.attributes);
        EXPECT_EQ(r.optype, t.optype);
        EXPECT_EQ(r.access_size, t.access_size);
        EXPECT_EQ(r.tea, t.tea);
        EXPECT_EQ(r.internal, t.internal);
        EXPECT_EQ(r.latency, t.latency);
        EXPECT_EQ(r.fpscr_mask, t.fpscr_mask);
        EXPECT_TRUE(same(instruction_operands_names[t.id], t.operands)) << instruction_operands_names[t.id];
        EXPECT_TRUE(same(instruction_softpatch_names[t.id], t.softpatch));
    }
    // Compares function addresses. add and add. have routines of their own, while nop runs the one
    // of ori.
    EXPECT_EQ(instruction_info_table[ROW_ADD].semantic, &semantic_add);
    EXPECT_EQ(instruction_info_table[ROW_ADD_DOT].semantic, &semantic_add_dot);
    EXPECT_EQ(instruction_info_table[ROW_NOP].semantic, &semantic_ori);
    EXPECT_EQ(instruction_info_table[ROW_STWCX_DOT].semantic, &semantic_stwcx_dot);
}

TEST(InstrTable, RoutineNamesFollowTheRuleWithItsExceptions) {
    std::map<std::string, InstrSemanticFn> by_name;
// The included list expands to one map entry for each routine, from its name as text to its
// address. A routine added to the list is therefore checked here without a change to this test.
#define SEMANTIC(name) by_name[#name] = &name;
#include "decode/semantic_routines.def"
#undef SEMANTIC
    // Mnemonic to the base name of its routine, for rows whose name does not lead to it by the
    // rule: "bdnz" uses semantic_bc.
    const std::map<std::string, std::string> exceptions = {
        {"ba", "b"}, {"bl", "b"}, {"bla", "b"}, {"bc_uncond", "bc"}, {"bca", "bc"}, {"bcl", "bc"},
        {"bcl_uncond", "bc"}, {"bcla", "bc"}, {"bdnz", "bc"}, {"bdz", "bc"}, {"bf", "bc"}, {"bt", "bc"},
        {"bcctrl", "bcctr"}, {"bclrl", "bclr"}, {"bctar", "bclr"}, {"bctarl", "bclr"}, {"cmpwi", "cmpi"},
        {"cmpdi", "cmpi"}, {"cmplwi", "cmpli"}, {"cmpldi", "cmpli"}, {"nop", "ori"}, {"inoop", "ori"},
        {"nop_mark", "and"}, {"nop_530", "nop"}, {"nop_562", "nop"}, {"nop_594", "nop"}, {"nop_626", "nop"},
        {"nop_658", "nop"}, {"nop_690", "nop"}, {"nop_722", "nop"}, {"nop_754", "nop"}, {"notrace1", "notrace"},
        {"fcmpo", "compare_fp"}, {"fcmpu", "compare_fp"}, {"dssall", "dss"}, {"dstt", "dst"}, {"dststt", "dstst"},
        {"mfocrf", "mfcr"}, {"mtocrf", "mtcrf"}, {"mtdar", "mtspr"}, {"icbt_ppc207", "icbt"},
        {"d_agenu", "d_agen_update"}, {"ds_agenu", "ds_agen_update"}, {"x_agenu", "x_agen_update"},
        {"st_vmfpdata", "st_vmdata"}, {"st_vsfpdata", "st_vsdata"}, {"vcfpsxws", "vctsxs"}, {"vcfpuxws", "vctuxs"},
        {"vcsxwfp", "vcfsx"}, {"vcuxwfp", "vcfux"},
    };
    // Record forms that share the plain form's routine.
    const std::set<std::string> plain_routine = {
        "fabs.", "fmr.", "fnabs.", "fneg.", "fre.", "fsel.", "mffs.", "mtfsb0.", "mtfsb1.", "mtfsf.", "mtfsfi.",
        "vcmpbfp.", "vcmpeqfp.", "vcmpequb.", "vcmpequh.", "vcmpequw.", "vcmpgefp.", "vcmpgtfp.", "vcmpgtsb.",
        "vcmpgtsh.", "vcmpgtsw.", "vcmpgtub.", "vcmpgtuh.", "vcmpgtuw.", "xvcmpeqdp.", "xvcmpeqsp.", "xvcmpgedp.",
        "xvcmpgesp.", "xvcmpgtdp.", "xvcmpgtsp.",
    };
    // 50 exceptions and 30 record forms. Repeated keys collapse in a map or set, so a name entered
    // twice by mistake lowers the sum and shows up here.
    EXPECT_EQ(exceptions.size() + plain_routine.size(), 80u);
    std::set<std::string> named;
    // Starts at 1 because row 0 has no routine.
    for (uint32_t i = 1; i < NUM_II_ENTRIES; ++i) {
        std::string name = instruction_info_table[i].mnemonic;
        // Exceptions are looked up first, then record forms that lose their dot. What is left goes
        // through the rule: "add." becomes semantic_add_dot, "fabs." becomes semantic_fabs and
        // "nop_mark" becomes semantic_and.
        if (auto it = exceptions.find(name); it != exceptions.end())
            name = it->second;
        else if (plain_routine.count(name))
            name.pop_back();
        std::string routine = "semantic_";
        for (char c : name)
            routine += c == '.' ? std::string("_dot") : std::string(1, c);
        // Must stay fatal and ahead of the next check: operator[] on a missing name would insert a
        // null entry, which the closing loop would then take for a declared routine.
        ASSERT_TRUE(by_name.count(routine)) << routine;
        EXPECT_EQ(instruction_info_table[i].semantic, by_name[routine]) << instruction_info_table[i].mnemonic;
        named.insert(routine);
    }
    // Every declared routine is some row's.
    for (const auto &[routine, fn] : by_name)
        EXPECT_TRUE(named.count(routine)) << routine << " is named by no row";
}

TEST(InstrTable, SearchAndEdits) {
    // The search ignores case. The name "INVALID" gives null, just as an unknown name does.
    EXPECT_EQ(Search_II_Table(instruction_info_table, "ADD."), &instruction_info_table[ROW_ADD_DOT]);
    EXPECT_EQ(Search_II_Table(instruction_info_table, "INVALID"), nullptr);
    EXPECT_EQ(Search_II_Table(instruction_info_table, "sc"), &instruction_info_table[ROW_SC]);
    EXPECT_EQ(Search_II_Table(instruction_info_table, "no-such"), nullptr);

    // A reference into the live static table that the other tests read as well, hence the copy in
    // saved and its return at the end.
    InstrInfo &lwz = instruction_info_table[ROW_LWZ];
    ASSERT_STREQ(lwz.mnemonic, "lwz");
    const InstrInfo saved = lwz;
    EXPECT_EQ(lwz.tea, 0);
    EXPECT_EQ(Clear_instr_tea(instruction_info_table, "lwz"), &lwz);
    // Clearing stores 2, not 0; 0 is the value lwz starts with.
    EXPECT_EQ(lwz.tea, 2);
    EXPECT_EQ(Clear_instr_tea(instruction_info_table, "no-such"), nullptr);

    // An iops argument of 0 or below leaves the stored iops alone, while the latency is still set:
    // here it becomes 7 and iops stays 1.
    EXPECT_EQ(Set_instr_throughput_and_iops(instruction_info_table, "LWZ", 7, 0), &lwz);
    EXPECT_EQ(lwz.latency, 7u);
    EXPECT_EQ(lwz.iops, 1);
    EXPECT_EQ(Set_instr_throughput_and_iops(instruction_info_table, "lwz", 9, -3), &lwz);
    EXPECT_EQ(lwz.latency, 9u);
    EXPECT_EQ(lwz.iops, 1);
    // Of 0x104 the row keeps 4, the low byte.
    EXPECT_EQ(Set_instr_throughput_and_iops(instruction_info_table, "lwz", 9, 0x104), &lwz);
    EXPECT_EQ(lwz.iops, 4);
    EXPECT_EQ(Set_instr_throughput_and_iops(instruction_info_table, "no-such", 9, 2), nullptr);

    EXPECT_EQ(Add_instr_flag(instruction_info_table, "lwz", II_ATTR_FUSABLE), &lwz);
    EXPECT_EQ(Add_instr_flag(instruction_info_table, "lwz", II_ATTR_FX_IN_LSU), &lwz);
    // Flags are added to those present, so the second call must not drop what the first one set.
    EXPECT_EQ(lwz.attributes, saved.attributes | II_ATTR_FUSABLE | II_ATTR_FX_IN_LSU);
    EXPECT_EQ(Add_instr_flag(instruction_info_table, "no-such", 1), nullptr);
    // Puts the row back for later tests in the same process. The edits above are checked with
    // EXPECT, so a failure among them still reaches this statement.
    lwz = saved;
}

TEST(InstrTable, KeyedCopiesShareOrIsolateEdits) {
    InstrInfo *seven = InstrInfo__id2table(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(InstrInfo__id2table(7), seven); // one copy per key
    // Key 0 stands for the static table itself, so edits made through it are not private.
    EXPECT_EQ(InstrInfo__id2table(0), instruction_info_table);

    // An edit of a private copy stays in it.
    Set_instr_throughput_and_iops(seven, "add", 11, 0);
    EXPECT_EQ(seven[ROW_ADD].latency, 11u);
    EXPECT_EQ(instruction_info_table[ROW_ADD].latency, 1u);

    // An edit through key 0 reaches every user of the static table and copies made afterwards.
    Set_instr_throughput_and_iops(InstrInfo__id2table(0), "add", 5, 0);
    // The word decodes to the add row, and with a null processor the decoder reads the static
    // table, so the 5 set just before shows up.
    EXPECT_EQ(Processor_Decode_Instruction(nullptr, 0x7C642A14)->latency, 5u);
    EXPECT_EQ(seven[ROW_ADD].latency, 11u);
    // This copy is made after the edit and starts with 5, while the copy for key 7 was made
    // earlier and keeps its own 11.
    InstrInfo *eight = InstrInfo__id2table(8);
    EXPECT_EQ(eight[ROW_ADD].latency, 5u);
    // Has to be undone by hand and before the next copy is made, since dropping the copies does
    // not reset the static table.
    instruction_info_table[ROW_ADD].latency = 1;

    InstrInfo__Quit();
    EXPECT_EQ(specialInstrInfoTables, nullptr);
    InstrInfo *again = InstrInfo__id2table(7);
    ASSERT_NE(again, nullptr);
    // A copy that had survived the quit would still show 11, and a static row left unrestored
    // would show 5.
    EXPECT_EQ(again[ROW_ADD].latency, 1u);
    InstrInfo__Quit();
}

TEST(DecodeTableNames, ExceptionTypes) {
    EXPECT_EQ(LIBSIM__FindExceptionNumber(nullptr, "IRPT_CTL_EBB_HYPER"), 54);
    EXPECT_EQ(LIBSIM__FindExceptionNumber(nullptr, "irpt_ctl_ebb_hyper"), 54);
    // Zero is the number of a real entry, so a caller has to test for -1, not for zero, to see
    // that a name is unknown. A null name gives -1 as well.
    EXPECT_EQ(LIBSIM__FindExceptionNumber(nullptr, "Illegal Interrupt Table Entry"), 0);
    EXPECT_EQ(LIBSIM__FindExceptionNumber(nullptr, "hea"), 28);
    EXPECT_EQ(LIBSIM__FindExceptionNumber(nullptr, "NO_SUCH_INTERRUPT"), -1);
    EXPECT_EQ(LIBSIM__FindExceptionNumber(nullptr, nullptr), -1);
}

// A name source with a gap: row 3 is unnamed, and "HIDDEN" after it must stay out of reach. Rows
// past the end give null; a negative row is not handled.
const char *table_a(int row) {
    static const char *const names[] = {"HELPFUL", "BRANCH", "MEM_REFS", nullptr, "HIDDEN"};
    return row < 5 ? names[row] : nullptr;
}
// Counts calls of the source, which shows whether a lookup walks the table again to count its
// rows.
int table_a_reads = 0;
const char *counting_table_a(int row) {
    ++table_a_reads;
    return table_a(row);
}
// Its first row is already unnamed, so the table counts as empty although row 1 has a name.
const char *unnamed_first(int row) { return row == 1 ? "BRANCH" : nullptr; }

TEST(DecodeTableNames, DebugCategories) {
    int cache = 0;
    EXPECT_EQ(Debug_Number_Lookup(&cache, counting_table_a, "branch"), 1);
    // The cache went in as 0, meaning not counted yet, and now holds the 3 named rows before the
    // gap.
    EXPECT_EQ(cache, 3);
    const int reads = table_a_reads;
    // The match is in row 2, so comparing rows 0, 1 and 2 takes three reads. Counting again would
    // add four more, rows 0 to 3.
    EXPECT_EQ(Debug_Number_Lookup(&cache, counting_table_a, "MEM_REFS"), 2);
    EXPECT_EQ(table_a_reads - reads, 3) << "the count is kept after the first call";
    EXPECT_EQ(Debug_Number_Lookup(&cache, counting_table_a, "HIDDEN"), -1) << "rows after the first unnamed row";
    EXPECT_EQ(Debug_Number_Lookup(&cache, counting_table_a, "nothing"), -1);

    int empty = 0;
    EXPECT_EQ(Debug_Number_Lookup(&empty, unnamed_first, "BRANCH"), -1);
    // Repeated on purpose: this call starts from whatever the first one left in the cache for an
    // empty table, and must still find nothing.
    EXPECT_EQ(Debug_Number_Lookup(&empty, unnamed_first, "BRANCH"), -1);
}

} // namespace
