// The engines decode from one table: random words of every instruction-table row and of every
// operation kind get from crack_table the kind of the row the decoder gives them, so the
// translator, the fast interpreter and the guest disassembler take a word for what the interpreter
// takes it for.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "decode/treegen/row_file.h"
#include "translator/crack.h"
#include "translator/disassembler.h"

namespace
{

class KindAgreement : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { crack_init(); }
    std::mt19937 random{1234};

    // The row the interpreter decodes `word` to.
    static const InstrInfo *row_of(uint32_t word) { return DecodeInstr_Ervik(instruction_info_table, word); }
    // A failure text naming both sides.
    static std::string both(uint32_t word)
    {
        char text[160];
        const InstrInfo *row = row_of(word);
        snprintf(text, sizeof text, "word 0x%08X: row %s (kind %d), crack_table kind %d (%s)", word,
                 row->mnemonic, crack_row_kind[row->id], turbo_id(word), turbo_id_name(turbo_id(word)));
        return text;
    }
};

TEST_F(KindAgreement, RandomWordsOfEveryRowCrackToTheRowsKind)
{
    int rows = 0, kinds_met = 0;
    for (size_t id = 1; id < row_file().size(); id++) {
        const InstrRow &e = row_file()[id];
        if (e.enc_mask == 0) continue; // internal rows are never decoded
        rows++;
        for (int i = 0; i < 16; i++) {
            const uint32_t word = e.enc_value | (random() & ~e.enc_mask);
            const InstrInfo *row = row_of(word);
            ASSERT_EQ(turbo_id(word), crack_row_kind[row->id]) << both(word);
            kinds_met += turbo_id(word) != 0;
        }
    }
    EXPECT_GT(rows, 1000);
    EXPECT_GT(kinds_met, 16 * 500); // most kinds' rows were drawn
}

TEST_F(KindAgreement, RandomWordsOfEveryKindDecodeToARowOfThatKind)
{
    for (int i = 0; i < crack_registration_count; i++) {
        const crack_registration &r = crack_registrations[i];
        for (int n = 0; n < 16; n++) {
            const uint32_t low = (r.value & r.fixed) | (random() & 0x7FF & ~r.fixed);
            const uint32_t word = (uint32_t)r.primary << 26 | (random() & 0x03FFF800) | low;
            ASSERT_EQ(turbo_id(word), r.kind) << both(word);
            ASSERT_EQ(crack_row_kind[row_of(word)->id], r.kind) << both(word);
        }
    }
}

// The fast interpreter's layout of the table gives every word the kind crack_table gives it.
TEST_F(KindAgreement, TheRotatedLayoutHoldsTheSameKinds)
{
    for (uint32_t primary = 0; primary < 64; primary++)
        for (uint32_t low = 0; low < 2048; low++) {
            const uint32_t word = primary << 26 | (random() & 0x03FFF800) | low;
            ASSERT_EQ(crack_kind_of(word), turbo_id(word)) << std::hex << word;
        }
}

TEST_F(KindAgreement, EveryKindHasExactlyItsOwnRowAndSpecialisationsFollowTheirGeneralRow)
{
    struct Case {
        const char *what;
        uint32_t row;
        uint32_t kind;
    };
    const Case cases[] = {
        {"add", ROW_ADD, KIND_ADD},
        {"bdnz specialises bc", ROW_BDNZ, KIND_BC},
        {"cmpwi specialises cmpi", ROW_CMPWI, KIND_CMPI},
        {"mflr specialises mfspr", ROW_MFLR, KIND_MFSPR},
        {"nop specialises ori", ROW_NOP, KIND_ORI},
        {"scv is the second sc kind", ROW_SCV, KIND_SCV},
        {"sc with bits 30-31 = 00 has no kind", ROW_SC_2, KIND_UNKNOWN},
        {"isel is left to the interpreter", ROW_ISEL, KIND_UNKNOWN},
        {"internal rows have no kind", ROW_ADD_CAOC, KIND_UNKNOWN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(crack_row_kind[c.row], c.kind) << c.what;
}

// lxvd2ux and stxvd2ux have no row: every engine takes their words for illegal instructions, the
// translator and the guest disassembler included, while the kinds keep their names.
TEST_F(KindAgreement, UpdateFormsOfTheVsxDoublewordAccessesAreIllegalEverywhere)
{
    const uint32_t operands = 31u << 26 | 1 << 21 | 2 << 16 | 3 << 11; // x1,r2,r3
    const uint32_t lxvd2ux = operands | 0x6D8, stxvd2ux = operands | 0x7D8;
    for (uint32_t word : {lxvd2ux, stxvd2ux}) {
        EXPECT_EQ(row_of(word)->id, 0) << std::hex << word;
        EXPECT_EQ(turbo_id(word), (uint32_t)KIND_UNKNOWN) << std::hex << word;
        char text[128];
        dis_instruction(word, text, sizeof text, 0);
        EXPECT_EQ(std::string(text).rfind("**** unknown", 0), 0u) << text;
    }
    EXPECT_STREQ(turbo_id_name(KIND_LXVD2UX), "lxvd2ux");
    EXPECT_STREQ(turbo_id_name(KIND_STXVD2UX), "stxvd2ux");
}

} // namespace
