// Operand routines: which sources an instruction word reads and which targets it renames, with the
// forms that read or rename nothing and the micro-coded mtcrf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/core_types.h"
#include "core/operand_routines.h"
#include "core/reg_mapper.h"
#include "core/reg_reader.h"
#include "decode/row_ids.h"
#include "decode/semantics.h"
#include "processor/config/processor_options.h"
#include "processor/records/processor_state.h"
#include "runtime/message.h"
#include "rename_fixture.h"

namespace
{

using Renamed = std::vector<std::pair<int, int>>; // (class, arch) in rename order

// Fixture for calling one operands routine directly, outside the pipeline. run() builds an IOP,
// lets the routine fill its source mask and rename list, and hands back the renames. They stay in
// the thread's maps after run() returns, so a test that loops over cases calls IOP_unname_regs on
// the IOP when the next case must start from the same maps.
class OperandRoutinesTest : public RenameTest
{
  protected:
    // Runs the routine on an active IOP of the word; returns what it renamed.
    Renamed run(const char *routine, uint32_t word, IOPDesc **out = nullptr, int16_t iid = 0,
                uint8_t iops = 1, std::function<void(IOPDesc *)> setup = nullptr)
    {
        // The routine is found by its name. The expectation cannot stop a function that returns a
        // value, so a failed lookup is recorded here and the null check before the call keeps the
        // test running.
        InstrOperandsFn fn = Operands_lookup(routine);
        EXPECT_NE(fn, nullptr) << routine;
        // A deque keeps the addresses of its elements when it grows at the end, so IOPs of earlier
        // calls still point at a valid row.
        rows.emplace_back();
        InstrInfo *row = &rows.back();
        row->mnemonic = routine;
        row->iops = iops;
        IOPDesc *p = iop(row);
        p->word = word;
        // This makes the IOP an active one. With 0 the routine still notes its sources but renames
        // nothing, as InactiveIopReadsButRenamesNothing shows.
        p->defer_side_effects = 1;
        p->iid = iid;
        // The hook runs after the defaults and before the routine, so a test can set the
        // micro-code step, the store part or a partner that the routine looks at.
        if (setup) setup(p);
        if (fn) fn(p);
        if (out) *out = p;
        Renamed renamed;
        // The rename list has the newest record at its head. Inserting each one at the front turns
        // it round, so "add." comes back as RT first, then CR0.
        for (PhyReg *s = p->rename_list; s; s = s->next)
            renamed.insert(renamed.begin(), {s->kind, s->arch});
        return renamed;
    }
    // Options belong to the processor and not to an IOP, so a value holds for the later runs of
    // the same test until it is set again.
    void set_option(uint32_t o, uint32_t value) { c->core->processor->options[o] = value; }
    std::deque<InstrInfo> rows;
};

// Packs an X-form word; the fields are not masked, so each argument must fit its width. For
// example xform(31, 3, 1, 4, 266) gives 0x7C612214, add r3,r1,r4. The OE bit is the top bit of ext
// here: 778 is 512 + 266, the "addo" form.
uint32_t xform(uint32_t primary, uint32_t rt, uint32_t ra, uint32_t rb, uint32_t ext, uint32_t rc = 0)
{
    return primary << 26 | rt << 21 | ra << 16 | rb << 11 | ext << 1 | rc;
}
// Only the immediate is masked, so a negative displacement passed as a uint32_t cannot spill into
// the RA field.
uint32_t dform(uint32_t primary, uint32_t rt, uint32_t ra, uint32_t imm)
{
    return primary << 26 | rt << 21 | ra << 16 | (imm & 0xFFFF);
}

TEST_F(OperandRoutinesTest, SourcesAndTargetsOfEachForm)
{
    // A renamed CR or XER target is named by a mask, not a number: CR field n is 1 << n, so cr3 is
    // 0x8, and in XER OV is 0x1 and CA is 0x2. GPR, CTR, LR and SPR targets carry their register
    // number.
    struct Case {
        const char *what, *routine;
        // Branch words put BO in the RT place and BI in the RA place: BO 20 is always, 16
        // decrements CTR, 12 tests a CR bit, and BI 10 lies in field 10 / 4 = 2. The number of an
        // SPR is split with its low five bits first, so 272 is passed as 16 and 8.
        uint32_t word;
        uint32_t know_ori_nop;
        // crand 5,9,14 works on bits of fields 1, 2 and 3. Field 1 is a source as well as the
        // target, because a whole field is renamed and its other three bits must be carried over.
        uint32_t src_read;
        Renamed renamed;
    } cases[] = {
        {"add RA=0 reads GPR 0",
         "operands__RT__RA_RB",
         xform(31, 3, 0, 4, 266),
         0,
         SRC_S0 | SRC_S1,
         {{REG_GPR, 3}}},
        {"addi RA=0 reads nothing", "operands__RT__RA0", dform(14, 3, 0, 5), 0, 0, {{REG_GPR, 3}}},
        {"addi RA=2", "operands__RT__RA0", dform(14, 3, 2, 5), 0, SRC_S0, {{REG_GPR, 3}}},
        {"add. renames RT then CR0",
         "operands__RT__RA_RB__Rc",
         xform(31, 3, 1, 4, 266, 1),
         0,
         SRC_S0 | SRC_S1,
         {{REG_GPR, 3}, {REG_CR, 0x1}}},
        {"addo renames OV",
         "operands__RT__RA_RB__OE",
         xform(31, 3, 1, 4, 778),
         0,
         SRC_S0 | SRC_S1,
         {{REG_GPR, 3}, {REG_XER, 0x1}}},
        {"adde reads CA",
         "operands__RT_ca__RA_RB_ca",
         xform(31, 3, 1, 4, 138),
         0,
         SRC_S0 | SRC_S1 | (SRC_XER_BASE << 1),
         {{REG_XER, 0x2}, {REG_GPR, 3}}},
        {"ori nop known", "operands_ori", dform(24, 5, 5, 0), 1, 0, {}},
        {"ori nop unknown", "operands_ori", dform(24, 5, 5, 0), 0, SRC_S3, {{REG_GPR, 5}}},
        {"ori with immediate", "operands_ori", dform(24, 5, 5, 1), 1, SRC_S3, {{REG_GPR, 5}}},
        {"cmpw cr3", "operands__cc__RA_RB", xform(31, 3 << 2, 1, 2, 0), 0, SRC_S0 | SRC_S1, {{REG_CR, 0x8}}},
        {"crand 5,9,14",
         "operands__BT__BA_BB",
         xform(19, 5, 9, 14, 257),
         0,
         (SRC_CR_BASE << 2) | (SRC_CR_BASE << 3) | (SRC_CR_BASE << 1),
         {{REG_CR, 0x2}}},
        {"bc always", "operands_bc", dform(16, 20, 0, 8), 0, 0, {}},
        {"bdnz", "operands_bc", dform(16, 16, 0, 8), 0, SRC_CTR, {{REG_CTR, 9}}},
        {"beq cr2", "operands_bc", dform(16, 12, 10, 8), 0, SRC_CR_BASE << 2, {}},
        {"bclrl always", "operands_bcl", xform(19, 20, 0, 0, 16, 1), 0, SRC_LR, {{REG_LR, 8}}},
        {"bcctr always", "operands_bc", xform(19, 20, 0, 0, 528), 0, SRC_CTR, {}},
        {"mtctr", "operands_mtctr", xform(31, 7, 9, 0, 467), 0, SRC_S3, {{REG_CTR, 9}}},
        {"mflr", "operands_mflr", xform(31, 7, 8, 0, 339), 0, SRC_LR, {{REG_GPR, 7}}},
        {"mtspr SPRG0", "operands_mtspr", xform(31, 7, 272 & 31, 272 >> 5, 467), 0, SRC_S3, {{REG_SPR, 272}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Set for each case, since the same word "ori 5,5,0" is expected to rename nothing with
        // the option on and GPR 5 with it off.
        set_option(PO_KNOW_ORI_NOP, k.know_ori_nop);
        IOPDesc *p = nullptr;
        Renamed renamed = run(k.routine, k.word, &p);
        EXPECT_EQ(p->src_read, k.src_read);
        EXPECT_EQ(renamed, k.renamed);
        IOP_unname_regs(p); // leaves the maps as they were for the next case
    }
}

// The table names the plain register forms for "ori", "or" and "and"; their no-op encodings write
// nothing, so the rows take the routines that rename nothing for them (a renamed target would
// never receive its value and its readers would wait for ever).
TEST_F(OperandRoutinesTest, NoOpEncodingsOfTheLogicalRowsRenameNothing)
{
    // Each plain word differs from its no-op only in the target RA, such as "or 2,1,1" against "or
    // 1,1,1", so the routine has to compare the registers and not just the opcode.
    const struct {
        const char *row, *table_name, *routine;
        uint32_t option, nop_word, plain_word;
    } rows[] = {
        {"ori", "operands__RA__RS", "operands_ori", PO_KNOW_ORI_NOP, dform(24, 2, 2, 0), dform(24, 2, 3, 0)},
        {"or", "operands__RA__RS_RB", "operands_or", PO_KNOW_OR_NOP, xform(31, 1, 1, 1, 444),
         xform(31, 1, 2, 1, 444)},
        {"and", "operands__RA__RS_RB", "operands_and", PO_KNOW_AND_ZERO_NOP, xform(31, 0, 0, 0, 28),
         xform(31, 0, 1, 0, 28)},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        InstrInfo row{};
        row.mnemonic = r.row;
        // The row's mnemonic overrides the name in the table: the shared register form is asked
        // for, and the routine that knows the no-op comes back.
        EXPECT_EQ(Operands_for_row(&row, r.table_name), Operands_lookup(r.routine));
        set_option(r.option, 1);
        IOPDesc *p = nullptr;
        EXPECT_TRUE(run(r.routine, r.nop_word, &p).empty());
        IOP_unname_regs(p);
        // The option is still on here, which shows that it suppresses the rename of the no-op
        // encoding and not of the whole row.
        EXPECT_EQ(run(r.routine, r.plain_word, &p).size(), 1u);
        IOP_unname_regs(p);
        // Each row has its own option; switching it off again keeps one row's setting from helping
        // the next one pass.
        set_option(r.option, 0);
    }
}

TEST_F(OperandRoutinesTest, InactiveIopReadsButRenamesNothing)
{
    InstrInfo row{};
    row.mnemonic = "add";
    IOPDesc *p = iop(&row);
    p->word = xform(31, 3, 1, 4, 266);
    p->defer_side_effects = 0;
    // Called directly because run() would set defer_side_effects to 1 and make the IOP active.
    Operands_lookup("operands__RT__RA_RB")(p);
    EXPECT_EQ(p->src_read, SRC_S0 | SRC_S1);
    EXPECT_EQ(p->rename_list, nullptr);
}

TEST_F(OperandRoutinesTest, MicroCodedMtcrfMovesOnlyTheFieldsOfItsMask)
{
    // The field mask 0x81 sits at bit 12 and counts from the left: 0x80 selects CR0 and 0x01
    // selects CR7. The rename masks count the other way, so these two fields come out as 0x01 and
    // 0x80.
    const uint32_t word = 31u << 26 | 6u << 21 | 0x81u << 12 | 144u << 1;
    Renamed fields;
    // The eight micro-operations carry iid -7 up to 0, the last being 0. The renames are gathered
    // over all of them, and the two selected fields must appear with CR0 first.
    for (int16_t iid = -7; iid <= 0; iid++) {
        IOPDesc *p = nullptr;
        Renamed r = run("operands_mtcrf", word, &p, iid, 8);
        fields.insert(fields.end(), r.begin(), r.end());
        // A step whose field is not in the mask must not read RS either, or it would depend on a
        // register it does nothing with.
        EXPECT_EQ(p->src_read, r.empty() ? 0u : SRC_S3);
    }
    EXPECT_EQ(fields, (Renamed{{REG_CR, 0x01}, {REG_CR, 0x80}}));
}

TEST_F(OperandRoutinesTest, FormsThatMustNotReachTheCoreAreFatal)
{
    // The threadsafe style starts the test program afresh for each death statement instead of only
    // forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An iops count of 2 stands for an mtcrf that was not split into its eight steps. The output
    // file is pointed at stderr inside the statement because the death check matches what the
    // child process writes there.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            run("operands_mtcrf", 31u << 26 | 0x81u << 12 | 144u << 1, nullptr, 0, 2);
        },
        "operands_mtcrf: mtcrf isn't micro-decoded.");
    // Both options are set in the child process only, so they do not reach the parent. With them
    // on, the form that would rename OV and CR0 together is refused.
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            set_option(PO_FXCC_FIELD_IN_XER, 1);
            set_option(PO_FXCC_ALWAYS_SET, 1);
            run("operands__RT__RA_RB__OE_Rc", xform(31, 3, 1, 4, 778, 1));
        },
        "Shouldn't be renamed: operands__RT__RA_RB__OE_Rc");
}

TEST_F(OperandRoutinesTest, LoadWithUpdateInvalidFormsFollowTheProcessorOptions)
{
    // An update with RA = 0 or RA = RT is illegal only when the processor makes invalid forms so;
    // otherwise RA = 0 reads no base and renames GPR0, and RA = RT renames the register once,
    // except with SUPPORTS_Dravo_LD_ST_UPDATE, whose result the core cannot give.
    using R = Renamed;
    // The expected order is base first, then target: RT 3 with RA 4 gives GPR 4, then GPR 3. When
    // RA equals RT one record serves both, because a second rename of the same register would have
    // nothing of its own to hold.
    struct Case {
        uint32_t illegal_forms, dravo, rt, ra;
        bool legal;
        uint32_t read;
        Renamed renamed;
    } cases[] = {
        {1, 0, 3, 3, false, 0, R{}},
        {1, 0, 3, 0, false, 0, R{}},
        {1, 0, 3, 4, true, SRC_S0, R{{REG_GPR, 4}, {REG_GPR, 3}}},
        {0, 0, 3, 0, true, 0, R{{REG_GPR, 0}, {REG_GPR, 3}}},
        {0, 0, 3, 3, true, SRC_S0, R{{REG_GPR, 3}}},
        {0, 1, 3, 3, false, 0, R{}},
        {0, 1, 3, 0, true, 0, R{{REG_GPR, 0}, {REG_GPR, 3}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "illegal forms " << k.illegal_forms << " dravo " << k.dravo
                                        << " RT " << k.rt << " RA " << k.ra);
        set_option(PO_INVALID_FORMS_ARE_ILLEGAL, k.illegal_forms);
        set_option(PO_SUPPORTS_Dravo_LD_ST_UPDATE, k.dravo);
        IOPDesc *p = nullptr;
        Renamed renamed = run("operands__RT_RA0__RA0", dform(33, k.rt, k.ra, 8), &p);
        // An illegal form has to raise the exception and also leave the source mask and rename
        // list empty, so the three checks belong together.
        EXPECT_EQ(p->exceptions != nullptr, !k.legal);
        EXPECT_EQ(p->src_read, k.read);
        EXPECT_EQ(renamed, k.renamed);
        IOP_unname_regs(p);
    }
}

TEST_F(OperandRoutinesTest, QuadLoadPairsAnOddRegisterDownOrWrapsIt)
{
    const uint32_t word = dform(56, 31, 4, 0);
    // RT is 31, which is odd. With the option on, the pair moves down to 30 and 31; with it off,
    // it starts at 31 and the second register wraps round to 0.
    struct Case {
        uint32_t backup;
        int first, second;
    } cases[] = {{1, 30, 31}, {0, 31, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.backup);
        set_option(PO_LQ_STQ_BACKUP_ON_ODD, k.backup);
        Renamed steps;
        // Steps 0 and 2 are the ones checked for a target register. Their renames are joined in
        // step order, so swapping the halves of the pair would fail the test.
        for (uint8_t step : {0, 2}) {
            IOPDesc *p = nullptr;
            Renamed r = run("operands_lq", word, &p, 0, 3, [step](IOPDesc *q) { q->ucode_id = step; });
            steps.insert(steps.end(), r.begin(), r.end());
            // at() throws when the step renamed nothing, so the test fails cleanly there instead
            // of reading past an empty vector.
            EXPECT_EQ(OP_RT(p->word), (uint32_t)r.at(0).second); // the step's own register in its word
            IOP_unname_regs(p);
        }
        EXPECT_EQ(steps, (Renamed{{REG_GPR, k.first}, {REG_GPR, k.second}}));
    }
}

TEST_F(OperandRoutinesTest, StoreDataFollowsTheSplitOfTheStore)
{
    // RS (GPR 6) has a producer whose value is written and ready late.
    IOPDesc *producer = iop();
    ASSERT_EQ(Rename_GPR(producer, IOP_dst_main(producer), 6), 1);
    IOP_dst_main(producer)->value[0] = 0x66;
    // Zero pending writes marks the value as available to readers, while ready_time 5000 says
    // when. The store parts below differ in whether they take the value and whether they wait for
    // that time.
    IOP_dst_main(producer)->pending = 0;
    IOP_dst_main(producer)->ready_time = 5000;
    const uint32_t stw = dform(36, 6, 4, 0);
    IOPDesc *address = nullptr, *dual = nullptr, *whole = nullptr;
    // Part 2 is the address half: it still lists RS in its source mask, but leaves the data slot
    // at 0 although the producer's value is there to be read.
    run("operands__mem__RS_RA0", stw, &address, 0, 1, [](IOPDesc *q) { q->store_part = 2; });
    EXPECT_EQ(address->src_read, SRC_S0 | SRC_S3);
    EXPECT_EQ(address->operand_slot4[0], 0u); // noted, not read
    // Part 3 carries address and data together. With dual_issue set the data is read, yet the time
    // stamp stays at 10 instead of moving to the producer's 5000.
    run("operands__mem__RS_RA0", stw, &dual, 0, 1, [](IOPDesc *q) {
        q->store_part = 3;
        q->dual_issue = 1;
        q->time_stamp = 10;
    });
    EXPECT_EQ(dual->operand_slot4[0], 0x66u);
    EXPECT_EQ(dual->time_stamp, 10u); // the data does not hold up the address
    // The same store without dual_issue has a single time for both operands, so it must wait for
    // the later one, the data at 5000.
    run("operands__mem__RS_RA0", stw, &whole, 0, 1, [](IOPDesc *q) {
        q->store_part = 3;
        q->time_stamp = 10;
    });
    EXPECT_EQ(whole->operand_slot4[0], 0x66u);
    EXPECT_GE(whole->time_stamp, 5000u);
}

} // namespace

namespace
{

TEST_F(OperandRoutinesTest, FloatingPointVectorAndMoveForms)
{
    // Register numbers can be spread over the word: the target of xsmaddadp is 1 in its field plus
    // 32 from the lowest bit, so 33. For mfocrf the mask 0x20 is the third bit from the left,
    // which is CR2.
    struct Case {
        const char *what, *routine;
        uint32_t word;
        uint32_t src_read;
        Renamed renamed;
    } cases[] = {
        {"fadd. renames FRT then CR1",
         "operands__FRT__FRA_FRB__Rc",
         xform(63, 3, 1, 2, 21, 1),
         SRC_S0 | SRC_S1,
         {{REG_FPR, 3}, {REG_CR, 0x2}}},
        {"fmadd reads A, B and C",
         "operands__FRT__FRA_FRB_FRC",
         63u << 26 | 3u << 21 | 1u << 16 | 2u << 11 | 4u << 6 | 29u << 1,
         SRC_S0 | SRC_S1 | SRC_S2,
         {{REG_FPR, 3}}},
        {"lfdu renames RA then FRT",
         "operands__FRT_RA0__RA0",
         dform(51, 3, 4, 8),
         SRC_S0,
         {{REG_GPR, 4}, {REG_FPR, 3}}},
        {"xsmaddadp reads its target, VSR 33",
         "operands__VST__VSA_VSB_VST",
         60u << 26 | 1u << 21 | 2u << 16 | 3u << 11 | 33u << 3 | 1,
         SRC_S0 | SRC_S1 | SRC_S3,
         {{REG_VSR, 33}}},
        {"vcmpequb. renames CR6",
         "operands__VRT_CR__VRA_VRB",
         4u << 26 | 5u << 21 | 6u << 16 | 7u << 11 | 0x400 | 6,
         SRC_S0 | SRC_S1,
         {{REG_VMR, 5}, {REG_CR, 0x40}}},
        {"mfocrf CR2",
         "operands_mfcrf",
         31u << 26 | 7u << 21 | 1u << 20 | 0x20u << 12 | 19u << 1,
         SRC_S3 | (SRC_CR_BASE << 2),
         {{REG_GPR, 7}}},
        {"sradi renames RA and the carry",
         "operands__RA_ca__RS",
         31u << 26 | 4u << 21 | 5u << 16 | 3u << 11 | 413u << 2,
         SRC_S3 | (SRC_XER_BASE << 1),
         {{REG_GPR, 5}, {REG_XER, 0x2}}},
        {"mfxer step 5 merges TGCC and the summary", "operands_mfxer", xform(31, 7, 1, 0, 339), 0, {}},
    };
    for (const Case &c : cases) {
        IOPDesc *p = nullptr;
        // The step number matters to mfxer alone among these cases; the others run with the step
        // their IOP was given.
        Renamed r = run(c.routine, c.word, &p, 0, 1, [&](IOPDesc *q) {
            if (!strcmp(c.routine, "operands_mfxer")) q->ucode_id = 5;
        });
        // The 0 and the empty list in the mfxer entry of the table are not compared. Its sources
        // are two XER parts, and its target is GPR 33, an internal register above the 32
        // architected ones.
        if (!strcmp(c.routine, "operands_mfxer")) {
            EXPECT_EQ(p->src_read, (SRC_XER_BASE << 3) | (SRC_XER_BASE << 4)) << c.what;
            EXPECT_EQ(r, (Renamed{{REG_GPR, 33}})) << c.what;
            continue;
        }
        EXPECT_EQ(p->src_read, c.src_read) << c.what;
        EXPECT_EQ(r, c.renamed) << c.what;
    }
}

TEST_F(OperandRoutinesTest, MultipleAndStringStepsRewriteTheirRegister)
{
    // lmw r29,0(r3), step 2: GPR 31, written into the step's word.
    IOPDesc *p = nullptr;
    // Step n of lmw loads RT + n, so step 2 of r29 gives 31. The word must be rewritten as well,
    // since later code that decodes RT from it would otherwise see 29.
    EXPECT_EQ(run("operands_lmw", dform(46, 29, 3, 0), &p, 0, 3, [](IOPDesc *q) { q->ucode_id = 2; }),
              (Renamed{{REG_GPR, 31}}));
    EXPECT_EQ(OP_RT(p->word), 31u);
    // stmw r30, step 3: RS + 1 is read as store data, and the address IOP's word names it too.
    IOPDesc partner{};
    c->thread->GPR[31].value = 0x3131;
    // Step numbers do not map to registers as in lmw: step 3 here is RS + 1. The partner pointer
    // lets the data IOP write that register into the address IOP's word too, which keeps both
    // halves naming the same one.
    run("operands_stmw", dform(47, 30, 3, 0), &p, 0, 3, [&](IOPDesc *q) {
        q->ucode_id = 3;
        q->partner = &partner;
    });
    EXPECT_EQ(p->operand_slot4[0], 0x3131u);
    EXPECT_EQ(OP_RT(partner.word), 31u);
    // lmw with RA in the range it loads is illegal.
    run("operands_lmw", dform(46, 29, 30, 0), &p, 0, 3);
    // RA is 30 and the range is 29 to 31. The exception must come without a rename, so that no
    // target is left waiting for a value.
    EXPECT_NE(p->exceptions, nullptr);
    EXPECT_EQ(p->rename_list, nullptr);
}

TEST_F(OperandRoutinesTest, StoreDataOfAMisalignedStepComesFromItsInternalRegister)
{
    InstrInfo misal{};
    misal.mnemonic = "misal_stb";
    misal.attributes = 0x200000;
    misal.semantic = semantic_misal_stb;
    IOPDesc address{};
    address.row = &misal;
    // Three different values let the operand slot tell which register was read: the instruction's
    // own RS, 5, or one of the internal registers 32 and 33.
    c->thread->GPR[32].value = 0x32;
    c->thread->GPR[33].value = 0x33;
    c->thread->GPR[5].value = 0x5;
    struct Case {
        uint8_t step;
        uint64_t data;
    } cases[] = {{1, 0x5}, {4, 0x32}, {5, 0x33}};
    for (const Case &k : cases) {
        IOPDesc *p = nullptr;
        // The step is set on the address IOP and not on the data IOP, so the routine has to follow
        // the partner pointer to choose its register.
        address.ucode_id = k.step;
        run("operands_st_data", dform(38, 5, 1, 0), &p, 0, 1, [&](IOPDesc *q) {
            q->partner = &address;
            q->store_part = 1;
        });
        EXPECT_EQ(p->operand_slot4[0], k.data) << "step " << (int)k.step;
    }
}

TEST_F(OperandRoutinesTest, EveryOperandsNameOfTheInstructionTableHasARoutine)
{
    // Rows whose routine the core leaves out run as ignored rows (serialised, not renamed).
    const std::vector<std::string> unbound = {"operands_lq_tag", "operands_mcrxr",  "operands_mfvscr",
                                              "operands_mtsle",  "operands_mtvscr", "operands_rfebb",
                                              "operands_rfid"};
    // So do the 44 quadword decimal floating-point rows, which work on FPR pairs that their names do
    // not rename; the 44 doubleword ones have their routines.
    uint32_t decimal = 0;
    // The walk starts at 1, so entry 0 is left out; rows without an operands name have nothing to
    // look up.
    for (uint32_t r = 1; r < NUM_II_ENTRIES; r++) {
        const char *name = instruction_operands_names[r];
        if (!name) continue;
        const InstrInfo *row = &instruction_info_table[r];
        bool expected = std::find(unbound.begin(), unbound.end(), name) == unbound.end();
        bool bound = Operands_for_row(row, name) != nullptr;
        const size_t n = strlen(row->mnemonic);
        // A pair row starts with "d" and ends in "q" or "q.". The test for "d" comes first, which
        // keeps the index n - 2 in range: a mnemonic that starts with "d" and ends in "." has at
        // least two characters.
        const bool pair =
            row->mnemonic[0] == 'd' &&
            (row->mnemonic[n - 1] == 'q' || (row->mnemonic[n - 1] == '.' && row->mnemonic[n - 2] == 'q'));
        // Only pair rows that have no routine are counted. One that gains a routine goes on to the
        // check below and passes it, but then the total of 44 no longer holds.
        if (expected && !bound && pair) {
            decimal++;
            continue;
        }
        // The comparison works both ways: a listed name that gains a routine fails here just like
        // an unlisted one that loses it.
        EXPECT_EQ(bound, expected) << name << " of " << row->mnemonic;
    }
    EXPECT_EQ(decimal, 44u);
}

TEST_F(OperandRoutinesTest, MicroCodeStepsOutsideTheirSequenceAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first three cases are refused for their step number. The last is refused for its form,
    // whatever the step, so its 0 has no influence.
    struct Case {
        const char *routine, *message;
        uint8_t step;
    } cases[] = {
        {"operands_misal_or", "operands_misal_or wrong ucode_id=1", 1},
        {"operands_misal_lbz", "operands_misal_lbz: wrong ucode_id=21", 21},
        {"operands_mfcr", "operands_mfcr: wrong ucode_id=7", 7},
        {"operands__RT_ca__RA_ca__OE", "Shouldn't be renamed: operands__RT_ca__RA_ca__OE", 0},
    };
    for (const Case &k : cases)
        EXPECT_DEATH(
            {
                Quarn_Output_File = stderr;
                run(k.routine, xform(31, 3, 1, 2, 266), nullptr, 0, 3,
                    [&](IOPDesc *q) { q->ucode_id = k.step; });
            },
            k.message);
}

} // namespace
