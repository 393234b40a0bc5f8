// Decoder: specialised decodes, decoder selection, the shape of the tree and its equivalence with a
// linear match over the row file's encodings.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "decode/row_ids.h"
#include "decode/treegen/row_file.h"
#include "decode/decoder.h"
#include "decode/instr_tables.h"

namespace {

// Compares the decode tree with an independent matcher built from the row file, and checks fixed
// words, decoder selection and the tree's own layout. row_encodings() flattens the rows into Enc
// values; LinearMatcher uses them to find a word's row, while decode() and name_of() ask
// DecodeInstr_Ervik about the shared instruction_info_table. TreeWalk and enumerate() read
// decode_tree_Ervik directly: the first checks nodes and collects rows, the second turns tree
// paths into test words on which both decoders must agree. The selection test changes the global
// decoder pointers and ends with Ervik selected.
struct Enc {
    int id;
    uint32_t mask, value;
    int priority;
    bool internal;
};

std::vector<Enc> row_encodings() {
    std::vector<Enc> v;
    for (size_t id = 0; id < row_file().size(); id++) {
        const InstrRow &r = row_file()[id];
        // The id is the row's position in row_file(), which lets it be compared with the id from
        // the tree decoder. Internal rows and rows with mask 0 are kept here, so callers filter
        // them.
        v.push_back(Enc{(int)id, r.enc_mask, r.enc_value, r.enc_priority, r.internal != 0});
    }
    return v;
}

// Reference decoder: the matching row of highest priority, row 0 when none matches; rows bucketed by
// primary opcode.
class LinearMatcher {
  public:
    // A row is filed under the top six bits of its value, so its mask must cover those bits or
    // words with another primary opcode would miss it. Rows with mask 0 are left out, since they
    // test nothing; row 0 is the fallback instead.
    LinearMatcher() {
        for (const Enc &e : row_encodings())
            if (!e.internal && e.mask != 0)
                by_primary_[e.value >> 26].push_back(e);
    }
    int decode(uint32_t word) const {
        // Starting at -1 lets a row of priority 0 win. The comparison below is strict, so of two
        // matches with equal priority the lower id stays, because the buckets are filled in id
        // order.
        int best = 0, best_priority = -1;
        for (const Enc &e : by_primary_[word >> 26])
            if ((word & e.mask) == e.value && e.priority > best_priority) {
                best = e.id;
                best_priority = e.priority;
            }
        return best;
    }

  private:
    std::array<std::vector<Enc>, 64> by_primary_;
};

// Returns the id stored in the row, not its distance from the table start; the private table test
// at the end compares the two.
int decode(uint32_t word) { return DecodeInstr_Ervik(instruction_info_table, word)->id; }

const char *name_of(uint32_t word) { return DecodeInstr_Ervik(instruction_info_table, word)->mnemonic; }

// Row ids are checked beside mnemonics because rows can share a name: 0x44000002 and 0x44000000
// are both sc but must reach ROW_SC and ROW_SC_2. Neighbouring cases pin down single bits:
// 0x7C000080 is INVALID, while 0x7C200080, with only 0x00200000 added, is cmpla.
TEST(Decoder, SpecialisedAndWorkedExampleWords) {
    struct Case {
        uint32_t word;
        const char *mnemonic;
        int row; // -1: check the mnemonic only
    };
    const Case cases[] = {
        {0x00000000, "INVALID", ROW_INVALID},
        {0x60000000, "nop", ROW_NOP},
        {0x60000001, "ori", -1},
        {0x7C000038, "nop_mark", ROW_NOP_MARK},
        {0x7C210838, "and", -1},
        {0x7C6802A6, "mflr", ROW_MFLR},
        {0x7C6042A6, "mfspr", ROW_MFSPR},
        {0x7C000080, "INVALID", ROW_INVALID},
        {0x7C200080, "cmpla", ROW_CMPLA},
        {0x44000002, "sc", ROW_SC},
        {0x44000003, "sc", ROW_SC},
        {0x44000000, "sc", ROW_SC_2},
        {0x44000001, "scv", ROW_SCV},
        {0x7C642A14, "add", ROW_ADD},
        {0x38600001, "addi", ROW_ADDI},
        {0x4E800020, "bclr", ROW_BCLR},
        {0x7C0004AD, "sync", ROW_SYNC},
        {0x7C2004AC, "sync", ROW_SYNC},
        {0xF000006E, "notrace", ROW_NOTRACE},
        {0x24000000, "notrace1", ROW_NOTRACE1},
        {0x24000004, "emask", ROW_EMASK},
        {0x24000020, "emasksave", ROW_EMASKSAVE},
        {0x24000028, "emaskres", ROW_EMASKRES},
        {0x24000030, "emask_mv", ROW_EMASK_MV},
        {0x24000038, "INVALID", ROW_INVALID},
        {0x7C000424, "nop_530", ROW_NOP_530},
        {0x7C0005E4, "nop_754", ROW_NOP_754},
        {0x7C0102A6, "mfxer", ROW_MFXER},
        {0x7C0902A6, "mfctr", ROW_MFCTR},
        {0x7C0103A6, "mtxer", ROW_MTXER},
        {0x7C0803A6, "mtlr", ROW_MTLR},
        {0x7C0903A6, "mtctr", ROW_MTCTR},
        {0x7C1303A6, "mtdar", ROW_MTDAR},
        {0x7C6043A6, "mtspr", ROW_MTSPR},
        {0x7C700026, "mfocrf", ROW_MFOCRF},
        {0x7C600026, "mfcr", ROW_MFCR},
        {0x7C781120, "mtocrf", ROW_MTOCRF},
        {0x7C681120, "mtcrf", ROW_MTCRF},
        {0x42800000, "bc_uncond", ROW_BC_UNCOND},
        {0x42A00000, "bc_uncond", ROW_BC_UNCOND},
        {0x42000010, "bdnz", ROW_BDNZ},
        {0x42400000, "bdz", ROW_BDZ},
        {0x40820010, "bf", ROW_BF},
        {0x41820010, "bt", ROW_BT},
        {0x43800000, "bc", ROW_BC},
        {0x42800001, "bcl_uncond", ROW_BCL_UNCOND},
        {0x42000001, "bcl", ROW_BCL},
        {0x40820002, "bca", ROW_BCA},
        {0x42800003, "bcla", ROW_BCLA},
        {0x2C030001, "cmpwi", ROW_CMPWI},
        {0x2C230001, "cmpdi", ROW_CMPDI},
        {0x28030001, "cmplwi", ROW_CMPLWI},
        {0x28230001, "cmpldi", ROW_CMPLDI},
        {0x7C00066C, "dss", ROW_DSS},
        {0x7E00066C, "dssall", ROW_DSSALL},
        {0x7C0002AC, "dst", ROW_DST},
        {0x7E0002AC, "dstt", ROW_DSTT},
        {0x7C0002EC, "dstst", ROW_DSTST},
        {0x7E0002EC, "dststt", ROW_DSTSTT},
        {0x7C00055D, "tend.", ROW_TEND_DOT},
        {0x7E00055D, "tendouter.", ROW_TENDOUTER_DOT},
        {0x7C0005DD, "tsuspend.", ROW_TSUSPEND_DOT},
        {0x7C2005DD, "tresume.", ROW_TRESUME_DOT},
        {0x000EAEB0, "support", ROW_SUPPORT},
        {0x000006B2, "support_halt", ROW_SUPPORT_HALT},
        {0x7C0007CA, "rtascall", ROW_RTASCALL},
        {0x7C00046A, "lsdx", ROW_LSDX},
        {0x7C00056A, "stsdx", ROW_STSDX},
        {0xE8600003, "lmd", ROW_LMD},
        {0xF8600003, "stmd", ROW_STMD},
        {0x78000018, "selii", ROW_SELII},
        {0x7800001F, "selrr.", ROW_SELRR_DOT},
        {0x7C0000BB, "dtcs.", ROW_DTCS_DOT},
        {0x7C0000BA, "INVALID", ROW_INVALID},
        {0x7C00007A, "dsixes", ROW_DSIXES},
        {0x7C000234, "cdtbcd", ROW_CDTBCD},
        {0x7C000274, "cbcdtd", ROW_CBCDTD},
        {0x7C00012D, "stwcx.", ROW_STWCX_DOT},
        {0x7C00012C, "stwcx", ROW_STWCX},
        {0x04000000, "INVALID", ROW_INVALID},
        {0x14000000, "INVALID", ROW_INVALID},
        {0x18000000, "INVALID", ROW_INVALID},
        {0x58000000, "INVALID", ROW_INVALID},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(name_of(c.word), c.mnemonic) << std::hex << c.word;
        if (c.row >= 0) {
            EXPECT_EQ(decode(c.word), c.row) << std::hex << c.word;
        }
    }
}

// Tries 20000 words for each of four primary opcodes, with the lower 26 bits random; opcode 22
// gives the base 0x58000000. The fixed seed repeats the same words on each run.
TEST(Decoder, PrimaryOpcodesWithoutInstructionsYieldRowZero) {
    std::mt19937 rng(7);
    for (uint32_t primary : {1u, 5u, 6u, 22u})
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ(decode((primary << 26) | (rng() & 0x03FFFFFF)), 0);
}

// The two add words differ by 0x03FFF800, which is bits 11 to 25 counted from the low end, or
// three five-bit fields.
TEST(Decoder, RegisterAndReservedFieldsDoNotChangeTheRow) {
    // add, mfspr 256, lwz, and, stwcx.: only register fields differ.
    EXPECT_EQ(decode(0x7C000214), decode(0x7FFFFA14));
    // Here all 26 bits below the primary opcode differ, and the row must still be the same.
    EXPECT_EQ(decode(0x80000000), decode(0x83FFFFFF));
    // The word is 0x7CA00038. The expected id is a literal position in the row file, so adding or
    // removing a row before it changes this number.
    EXPECT_EQ(decode(0x7C000038 | (5u << 21)), 32);
}

TEST(Decoder, SelectDecoderNames) {
    // One capture spans the whole loop because a good name must print nothing. gtest allows a
    // single stderr capturer at a time, so this one has to be read before the next loop starts its
    // own.
    testing::internal::CaptureStderr();
    for (const char *good : {"ervik", "Ervik", "ERVIK", "PROC_Ervik", "PROC_ERVIK", "PROC_ervik"}) {
        // Clearing both pointers on each pass makes every spelling set them itself, instead of
        // passing on what the previous one left.
        DecodeInstr = nullptr;
        Init_DecodeTable = nullptr;
        EXPECT_EQ(SelectDecoder(good), DecodeInstr_Ervik) << good;
        EXPECT_EQ(DecodeInstr, DecodeInstr_Ervik);
        EXPECT_EQ(Init_DecodeTable, Init_DecodeTable_Ervik);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The PROC_ prefix is case-sensitive, as proc_Ervik fails, while the name after it is not. The
    // first bad name starts with the Ervik pointers still set, so it shows that a failed selection
    // clears them.
    for (const char *bad : {"proc_Ervik", "PROC_", "Erviks", "Myrrin", ""}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(SelectDecoder(bad), nullptr) << bad;
        EXPECT_EQ(DecodeInstr, nullptr);
        EXPECT_EQ(Init_DecodeTable, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("*** ERROR: SelectDecoder() called with unrecognized processor name: ") + bad + "\n");
    }
    // Without a decode function every word takes the illegal-instruction row.
    EXPECT_EQ(Processor_Decode_Instruction(nullptr, 0x7C642A14), &instruction_info_table[ROW_INVALID]);
    // Processor_Decode_Instruction follows the global that SelectDecoder sets: the word that just
    // gave the invalid row must now give add. The null first argument leads to the shared table.
    ASSERT_EQ(SelectDecoder("Ervik"), DecodeInstr_Ervik);
    EXPECT_EQ(Processor_Decode_Instruction(nullptr, 0x7C642A14), &instruction_info_table[ROW_ADD]);
}

// Walks every node of the tree once, checking the node format, and records leaves, defaults and depth.
struct TreeWalk {
    // Offsets already entered. A second arrival fails in node() and returns, which also ends the
    // recursion if the tree had a cycle.
    std::set<uint32_t> visited;
    std::set<int> leaves;           // rows reached as a pair result or result-array entry
    std::set<int> defaults;         // rows used as a match-list default
    std::set<int> covering_default; // defaults of match lists whose pairs cover every value of the mask
    int max_depth = 0;
    size_t words = 0;

    // A result of 0 or more is a row id, and a negative one is the negated offset of a child node.
    // Offset 0 cannot be written that way, but it is the root, which is no node's child.
    void result(int32_t r, int depth) {
        if (r >= 0)
            leaves.insert(r);
        else
            node((uint32_t)-r, depth + 1);
    }

    // Checks one node and then its children through result(). A failed ASSERT returns from this
    // call only, so the callers above it carry on and may report more.
    void node(uint32_t offset, int depth) {
        ASSERT_LT(offset, decode_tree_Ervik_size);
        ASSERT_TRUE(visited.insert(offset).second) << "node reachable twice at " << offset;
        max_depth = std::max(max_depth, depth);
        const uint32_t *n = &decode_tree_Ervik[offset];
        // The header word holds the type in bits 24 to 31, zero in bits 16 to 23 and the count in
        // the low 16 bits.
        const uint32_t type = n[0] >> 24, count = n[0] & 0xFFFF;
        ASSERT_EQ((n[0] >> 16) & 0xFF, 0u);
        if (type == DECODE_NODE_MATCH_LIST) {
            ASSERT_LE(count, 4u);
            // A match list is the header, the mask, the default row and then count pairs of value
            // and result, starting at n[3].
            const uint32_t mask = n[1];
            ASSERT_GE((int32_t)n[2], 0) << "match-list default must be a row";
            defaults.insert((int)n[2]);
            std::set<uint32_t> values;
            for (uint32_t i = 0; i < count; ++i) {
                // A value with a bit outside the mask could never equal a masked word, and a
                // repeated value would make its second pair unreachable.
                ASSERT_EQ(n[3 + 2 * i] & ~mask, 0u);
                ASSERT_TRUE(values.insert(n[3 + 2 * i]).second);
                result((int32_t)n[4 + 2 * i], depth);
            }
            // With at most four pairs, only masks of up to two bits can be fully covered: a
            // two-bit mask needs 1 << 2 = 4 distinct values. The default is then out of reach. The
            // limit of 32 keeps the shift small.
            if (__builtin_popcount(mask) < 32 && values.size() == (size_t)1 << __builtin_popcount(mask))
                covering_default.insert((int)n[2]);
            words += 3 + 2 * count;
        } else {
            ASSERT_EQ(type, DECODE_NODE_BIT_GATHER);
            ASSERT_GE(count, 1u);
            uint32_t all = 0;
            for (uint32_t i = 1; i <= count; ++i) {
                // Each gather field has its index mask in the low 16 bits and a shift in bits 16
                // to 20, so anything from bit 21 up must be clear.
                const uint32_t f = n[i];
                ASSERT_EQ(f >> 21, 0u);
                ASSERT_NE(f & 0xFFFF, 0u);
                ASSERT_EQ(all & f & 0xFFFF, 0u) << "overlapping gather masks";
                all |= f & 0xFFFF;
            }
            // Low bits without a gap pass, as 7 & 8 is 0, while 5 & 6 is 4 and fails. A gap would
            // leave result entries that no index can select.
            ASSERT_EQ(all & (all + 1), 0u) << "gather masks not a contiguous run of low bits";
            ASSERT_LE(all + 1, 64u);
            for (uint32_t i = 0; i <= all; ++i)
                result((int32_t)n[1 + count + i], depth);
            // Two fields that gather three bits take 1 + 2 + 8 = 11 words: header, fields and
            // results for index 0 to 7.
            words += 1 + count + all + 1;
        }
    }
};

TEST(DecodeTree, NodesAreWellFormedAndEveryDecodableRowAppears) {
    TreeWalk walk;
    walk.node(0, 1);
    EXPECT_EQ(walk.words, decode_tree_Ervik_size) << "every word belongs to exactly one node";
    // The root counts as depth 1, so a lookup visits at most five nodes.
    EXPECT_LE(walk.max_depth, 5);

    std::set<int> appearing = walk.leaves;
    appearing.insert(walk.defaults.begin(), walk.defaults.end());
    std::set<int> decodable;
    for (const Enc &e : row_encodings())
        if (!e.internal)
            decodable.insert(e.id);
    // Equality works both ways: a missing row could not be decoded at all, and an extra one would
    // be internal.
    EXPECT_EQ(appearing, decodable);
    // The set comparison already covers this, but the loop names the offending row by its
    // mnemonic.
    for (const Enc &e : row_encodings()) {
        if (e.internal) {
            EXPECT_EQ(appearing.count(e.id), 0u) << instruction_info_table[e.id].mnemonic;
        }
    }

    // cmpi and cmpli only as defaults that no word reaches.
    for (int row : {ROW_CMPI, ROW_CMPLI}) {
        EXPECT_EQ(walk.leaves.count(row), 0u);
        EXPECT_EQ(walk.covering_default.count(row), 1u);
    }
}

// Every word built from the tree's tested fields: all gather indices and, at a match list, each pair value
// and one value that no pair has; the untested bits are filled at random.
void enumerate(uint32_t offset, uint32_t fixed, uint32_t value, std::vector<std::pair<uint32_t, uint32_t>> &out) {
    const uint32_t *n = &decode_tree_Ervik[offset];
    const uint32_t count = n[0] & 0xFFFF;
    // Throughout, fixed marks the word bits that the path has tested and value holds their
    // settings. A row ends the path and emits the pair; a negative result continues in the child.
    auto follow = [&](int32_t r, uint32_t f, uint32_t v) {
        if (r < 0)
            enumerate((uint32_t)-r, f, v, out);
        else
            out.emplace_back(f, v);
    };
    if ((n[0] >> 24) == DECODE_NODE_MATCH_LIST) {
        const uint32_t mask = n[1];
        std::set<uint32_t> values;
        for (uint32_t i = 0; i < count; ++i) {
            values.insert(n[3 + 2 * i]);
            follow((int32_t)n[4 + 2 * i], fixed | mask, value | n[3 + 2 * i]);
        }
        // Five candidates are enough: a mask of three or more bits gives five different values
        // against at most four pairs, and a smaller mask has all its values tried. If every value
        // is taken, nothing is emitted for the default.
        for (uint32_t candidate = 0; candidate <= 4; ++candidate) {
            uint32_t v = 0; // spread the candidate over the mask's low bits
            // With mask 0x00200001 and candidate 2, bit 0 gets 0 and bit 21 gets 1, so v is
            // 0x00200000.
            for (uint32_t b = 0, k = 0; b < 32 && k < 3; ++b)
                if (mask >> b & 1)
                    v |= ((candidate >> k++) & 1) << b;
            if (!values.count(v)) {
                out.emplace_back(fixed | mask, value | v);
                break;
            }
        }
        return;
    }
    uint32_t all = 0;
    for (uint32_t i = 1; i <= count; ++i)
        all |= n[i] & 0xFFFF;
    for (uint32_t index = 0; index <= all; ++index) {
        uint32_t f = fixed, v = value;
        for (uint32_t i = 1; i <= count; ++i) {
            // Moves index bits back to their place in the word. For m = 3, shift = 21 and index 2,
            // f gains 0x00600000 and v gains 0x00400000.
            const uint32_t m = n[i] & 0xFFFF, shift = (n[i] >> 16) & 31;
            f |= m << shift;
            v |= (index & m) << shift;
        }
        follow((int32_t)n[1 + count + index], f, v);
    }
}

TEST(DecodeTree, AgreesWithLinearMatchOnEveryTestedFieldValue) {
    const LinearMatcher linear;
    std::vector<std::pair<uint32_t, uint32_t>> paths;
    enumerate(0, 0, 0, paths);
    // Guards against an enumeration that stops early and would let the loop below pass on too few
    // words.
    ASSERT_GT(paths.size(), 2000u);
    std::mt19937 rng(12345);
    for (const auto &[fixed, value] : paths)
        for (int fill = 0; fill < 4; ++fill) {
            const uint32_t untested = fill == 0 ? 0 : fill == 1 ? ~0u : (uint32_t)rng();
            // Masking with ~fixed keeps the fill away from the tested bits, so all four fills
            // differ only in bits this path did not look at.
            const uint32_t word = value | (untested & ~fixed);
            ASSERT_EQ(decode(word), linear.decode(word)) << std::hex << word;
        }
    // Each row's own encoding, with every single tested bit flipped.
    for (const Enc &e : row_encodings()) {
        if (e.internal || e.mask == 0)
            continue;
        const uint32_t word = e.value | ((uint32_t)rng() & ~e.mask);
        ASSERT_EQ(decode(word), linear.decode(word)) << std::hex << word;
        if (e.id != ROW_CMPI && e.id != ROW_CMPLI) { // always refined by L
            // Reachable with the untested bits all clear or all set (a refinement takes one of the two).
            ASSERT_TRUE(decode(e.value) == e.id || decode(e.value | ~e.mask) == e.id)
                << instruction_info_table[e.id].mnemonic << " is shadowed";
        }
        // Flipping a tested bit means the row itself no longer matches, so both decoders must
        // agree on another row or on row 0.
        for (int b = 0; b < 32; ++b) {
            if (e.mask >> b & 1) {
                ASSERT_EQ(decode(word ^ (1u << b)), linear.decode(word ^ (1u << b))) << std::hex << (word ^ (1u << b));
            }
        }
    }
}

TEST(DecodeTree, AgreesWithLinearMatchOnRandomWords) {
    const LinearMatcher linear;
    std::mt19937 rng(2024);
    // Ten million words give each of the 64 primary opcodes about 156000 tries. The mnemonics are
    // looked up only after a mismatch.
    for (int i = 0; i < 10000000; ++i) {
        const uint32_t word = (uint32_t)rng();
        if (decode(word) != linear.decode(word))
            FAIL() << std::hex << word << " tree " << name_of(word) << " linear "
                   << instruction_info_table[linear.decode(word)].mnemonic;
    }
}

TEST(Decoder, PrivateTableRowsComeFromThatCopy) {
    InstrInfo *copy = InstrInfo__id2table(3);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, instruction_info_table);
    EXPECT_EQ(InstrInfo__id2table(3), copy);
    EXPECT_EQ(InstrInfo__id2table(0), instruction_info_table);
    for (uint32_t word : {0x7C642A14u, 0x00000000u, 0x44000001u, 0x7C6802A6u}) {
        InstrInfo *row = DecodeInstr_Ervik(copy, word);
        // The bounds come first because the subtraction below has meaning only inside one array.
        // It must then equal the id found through the shared table.
        EXPECT_GE(row, copy);
        EXPECT_LT(row, copy + NUM_II_ENTRIES);
        EXPECT_EQ(row - copy, decode(word));
    }
}

} // namespace
