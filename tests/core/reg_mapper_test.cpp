// Register renaming: the pools of a thread, the maps through rename, commit and unname, delayed
// credit returns, the SPR scoreboard, the implicit FPSCR rename and the commit checks.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "core/core_model.h"
#include "core/core_stats.h"
#include "core/reg_mapper.h"
#include "decode/instr_info.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "support/sink_capture.h"
#include "rename_fixture.h"

namespace
{

using RegMapperTest = RenameTest;

TEST_F(RegMapperTest, OneThreadCoreStartsWithTheArchitectedMappingsInUse)
{
    // used counts the registers that hold architected state before anything is renamed; the rest
    // of the capacity is free for renames. For CR that is 8 fields of 56, which leaves 48.
    struct Case {
        const char *name;
        tagcount_s *pool;
        int used, capacity;
    } cases[] = {
        {"GPR", map->gpr_pools[0].pool, 36, 112}, {"VSXR", map->vsx_pools[0].pool, 64, 144},
        {"CR", map->cr_pools[0].pool, 8, 56},     {"XER", map->xer_pools[0].pool, 4, 40},
        {"SPR", map->spr_pool, 2, 24},            {"FPSCR", map->fpscr_pool, 0, 999},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_NE(k.pool, nullptr);
        EXPECT_EQ(tagcount_used(k.pool), k.used);
        EXPECT_EQ(k.pool->capacity, k.capacity);
    }
    // FPRs shadow the VSX registers: one pool array, one map.
    EXPECT_EQ(map->fpr_pools, map->vsx_pools);
    EXPECT_EQ(map->vmx_pools, map->vsx_pools);
    EXPECT_EQ(map->fpr_map, &map->vsr_map[0]);
    EXPECT_EQ(map->vmx_map, &map->vsr_map[32]);
    EXPECT_EQ(unnameRegFuncs[REG_GPR] != nullptr && commitRegFuncs[REG_ER] != nullptr, true);
}

TEST_F(RegMapperTest, TwoRenamesOfOneGprUnwindAndCommitInOrder)
{
    RegMapEntry &e = map->gpr_map[5];
    tagcount_s *gprs = map->gpr_pools[0].pool;
    // Flush the younger, then the older.
    IOPDesc *a = iop(), *b = iop();
    // Both IOPs rename GPR 5, so their records form a chain from the map's youngest entry back to
    // the older one. The pool goes from 36 registers in use to 38.
    ASSERT_EQ(Rename_GPR(a, &a->result_gpr1, 5), 1);
    ASSERT_EQ(Rename_GPR(b, &b->result_gpr1, 5), 1);
    EXPECT_EQ(tagcount_used(gprs), 38);
    EXPECT_EQ(b->result_gpr1.older, &a->result_gpr1);
    EXPECT_EQ(b->result_gpr1.older_seq, a->sequence_number);
    EXPECT_EQ(e.youngest, &b->result_gpr1);
    // Flushing goes from youngest to oldest. Each step puts the older record back in the map, and
    // the last one leaves no entry, which means the architected value is current.
    IOP_unname_regs(b);
    EXPECT_EQ(e.youngest, &a->result_gpr1);
    EXPECT_EQ(b->result_gpr1.flags & PHYREG_MAPPED, 0);
    IOP_unname_regs(a);
    EXPECT_EQ(e.youngest, nullptr);
    IOP_unname_regs(a); // a second flush of the same IOP changes nothing
    EXPECT_EQ(e.youngest, nullptr);

    // Commit the older while the younger is in flight.
    IOPDesc *x = iop(), *y = iop();
    ASSERT_EQ(Rename_GPR(x, &x->result_gpr1, 5), 1);
    ASSERT_EQ(Rename_GPR(y, &y->result_gpr1, 5), 1);
    // The record is completed by hand, since no execution unit runs here: the value is written, no
    // write is pending, and its pool matches that of the architected register.
    x->result_gpr1.value[0] = 0x1234;
    x->result_gpr1.pending = 0;
    x->result_gpr1.pool = 0;
    e.arch_pool = 0;
    EXPECT_EQ(IOP_commit_regs(x), 0);
    EXPECT_EQ(c->thread->GPR[5].value, 0x1234u);
    EXPECT_EQ(e.youngest, &y->result_gpr1);
    // b's record keeps the sequence number of the one before it, and so does y's. With x marked as
    // committed, the flush of y can tell that x's record must not return to the map.
    c->last_committed_seq = x->sequence_number;
    // The older has committed: flushing the younger leaves the architected value.
    IOP_unname_regs(y);
    EXPECT_EQ(e.youngest, nullptr);
}

TEST_F(RegMapperTest, CrRecordOfTwoFieldsCommitsBothNibblesOnly)
{
    tagcount_s *crs = map->cr_pools[0].pool;
    IOPDesc *a = iop();
    // The second call with the same record adds a field instead of linking it again: the mask
    // becomes 0x4 | 0x8 = 0x0C and two writes are pending. It still takes one pool register per
    // field, so 8 in use become 10.
    ASSERT_EQ(Rename_CR(a, &a->result_cr, 2), 1);
    ASSERT_EQ(Rename_CR(a, &a->result_cr, 3), 1);
    EXPECT_EQ(a->result_cr.arch, 0x0C);
    EXPECT_EQ(a->result_cr.pending, 2);
    EXPECT_EQ(a->rename_list, &a->result_cr);
    EXPECT_EQ(a->result_cr.next, nullptr); // mapped once
    EXPECT_EQ(map->cr_map[2].youngest, &a->result_cr);
    EXPECT_EQ(map->cr_map[3].youngest, &a->result_cr);
    EXPECT_EQ(tagcount_used(crs), 10);
    c->thread->CR.value = 0x12345678;
    // Fields count from the left, so fields 2 and 3 are the third and fourth hex digits. Only C
    // and D are taken from 0xABCDEF01, and 0x12345678 becomes 0x12CD5678.
    a->result_cr.value[0] = 0xABCDEF01;
    a->result_cr.pending = 0;
    uint64_t delay = c->config->reg_comp2use[REG_CR];
    // Credits return after a delay, so this part runs in a job, where simulated time can pass.
    // Right after the commit 46 of the 56 registers are free, and after the delay 48.
    in_job([&] {
        EXPECT_EQ(IOP_commit_regs(a), 0);
        EXPECT_EQ(c->thread->CR.value, 0x12CD5678u);
        EXPECT_EQ(map->cr_map[2].youngest, nullptr);
        EXPECT_EQ(map->cr_map[3].youngest, nullptr);
        EXPECT_EQ(tagcount_peek(crs), 46u); // two credits on their way back
        current_delay_ticks(delay);
        EXPECT_EQ(tagcount_peek(crs), 48u);
    });
    EXPECT_EQ(a->result_cr.arch, 0);
}

TEST_F(RegMapperTest, FreedRegistersReturnAfterTheirClassDelay)
{
    tagcount_s *gprs = map->gpr_pools[0].pool;
    uint64_t comp = c->config->reg_comp2use[REG_GPR], flush = c->config->reg_flush2use[REG_GPR];
    // A delay of zero would make k.delay - 1 below wrap round to a huge wait, so this is checked
    // first.
    ASSERT_GT(comp, 0u);
    ASSERT_GT(flush, 0u);
    struct Case {
        bool commit;
        uint64_t delay;
    } cases[] = {{true, comp}, {false, flush}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.commit ? "commit" : "flush");
        IOPDesc *a = iop();
        in_job([&] {
            ASSERT_EQ(Rename_GPR(a, &a->result_gpr1, 7), 1);
            a->result_gpr1.pending = 0;
            // Read after the rename has taken its register, so the count must stay the same until
            // one tick before the delay ends and then rise by exactly one.
            uint32_t free_before = tagcount_peek(gprs);
            if (k.commit)
                EXPECT_EQ(IOP_commit_regs(a), 0);
            else
                IOP_unname_regs(a);
            current_delay_ticks(k.delay - 1);
            EXPECT_EQ(tagcount_peek(gprs), free_before);
            current_delay_ticks(1);
            EXPECT_EQ(tagcount_peek(gprs), free_before + 1);
        });
    }
    // An FPSCR credit comes back at once.
    IOPDesc *f = iop();
    in_job([&] {
        ASSERT_EQ(Rename_FPSCR(f, &f->result_fpscr), 1);
        EXPECT_EQ(tagcount_used(map->fpscr_pool), 1);
        IOP_unname_regs(f);
        EXPECT_EQ(tagcount_used(map->fpscr_pool), 0);
    });
}

TEST_F(RegMapperTest, SecondMtsprWaitsForTheFirstCommitThenTheSprDelay)
{
    const uint32_t SPRG0 = 272;
    IOPDesc *first = iop(), *second = iop();
    // An SPR has one writer slot on the scoreboard, unlike a GPR with its chain of renames. The
    // first writer takes the slot at once, so this call needs no job to wait in.
    ASSERT_EQ(Rename_SPR(first, &first->result_gpr1, SPRG0), 1);
    first->result_gpr1.value[0] = 0x77;
    first->result_gpr1.pending = 0;
    uint64_t commit_tick = 10 * T, renamed_tick = 0;
    uint64_t spr_delay = c->config->delay[CD_spr_commit2use_delay];
    ASSERT_GT(spr_delay, 0u);
    // The commit has to happen in a second job, because the renaming job below is blocked until
    // the slot is free and the delay has passed.
    spawn([&] {
        current_delay_ticks(commit_tick);
        EXPECT_EQ(IOP_commit_regs(first), 0);
    });
    in_job([&] {
        EXPECT_EQ(Rename_SPR(second, &second->result_gpr1, SPRG0), 1);
        renamed_tick = now();
    });
    EXPECT_EQ(renamed_tick, commit_tick + spr_delay);
    EXPECT_EQ(map->scoreboard->slot[SPRG0].writer, &second->result_gpr1);
    // The stall counters are indexed by a base plus the register class. One stall is counted, and
    // its length is the whole wait, since the job began at tick 0.
    EXPECT_EQ(c->cur_stats->counter[(int)CST_RENAME_STALLS + (int)REG_SPR], 1u);
    EXPECT_EQ(c->cur_stats->counter[(int)CST_RENAME_STALL_TICKS + (int)REG_SPR], commit_tick + spr_delay);
}

// Stands in as a row's operands routine; returning the result of the rename passes a failure on to
// the caller.
int rename_gpr_3(IOPDesc *iop)
{
    return Rename_GPR(iop, &iop->result_gpr1, 3);
}

int rename_fpscr(IOPDesc *iop)
{
    return Rename_FPSCR(iop, &iop->result_fpscr);
}

TEST_F(RegMapperTest, FloatingPointIopGetsAnUnlinkedFpscrUnlessItRenamedOne)
{
    InstrInfo row{};
    row.mnemonic = "fadd";
    row.class_flags = II_FP;
    row.operands = rename_gpr_3;
    IOPDesc *a = iop(&row);
    a->op_type = OPTYPE_FP;
    ASSERT_EQ(IOP_read_rename_regs(a, c->config), 1);
    // The record takes a pool credit and is on the IOP's list, yet the FPSCR map does not point to
    // it. Readers that look in the map therefore do not see it as the latest writer.
    EXPECT_EQ(a->result_fpscr.flags & PHYREG_MAPPED, PHYREG_MAPPED);
    EXPECT_EQ(a->result_fpscr.kind, REG_FPSCR);
    EXPECT_EQ(a->rename_list, &a->result_fpscr);
    EXPECT_EQ(map->fpscr_map.youngest, nullptr);
    EXPECT_EQ(tagcount_used(map->fpscr_pool), 1);

    row.operands = rename_fpscr; // an FPSCR move renames its own, linked
    IOPDesc *b = iop(&row);
    b->op_type = OPTYPE_FP;
    ASSERT_EQ(IOP_read_rename_regs(b, c->config), 1);
    EXPECT_EQ(map->fpscr_map.youngest, &b->result_fpscr);
    EXPECT_EQ(tagcount_used(map->fpscr_pool), 2);

    // A row without an operands routine takes no part and is counted.
    InstrInfo plain{};
    plain.mnemonic = "sync";
    uint64_t before = c->cur_stats->counter[CST_NO_RENAME_IOPS];
    // An IOP with no routine still reports success, so the caller can go on, but it holds no slots
    // that a commit or flush would have to release.
    IOPDesc *p = iop(&plain);
    EXPECT_EQ(IOP_read_rename_regs(p, c->config), 1);
    EXPECT_EQ(p->use_slots, 0);
    EXPECT_EQ(c->cur_stats->counter[CST_NO_RENAME_IOPS], before + 1);
}

TEST_F(RegMapperTest, CommitRefusesChangedSummaryOverflowOrFpscrControl)
{
    InstrInfo row{};
    row.mnemonic = "fadd";
    row.class_flags = II_FP;
    row.operands = rename_gpr_3;
    c->thread->XER.value = 0;
    c->thread->FPSCR.value = 0;

    IOPDesc *so = iop(&row);
    ASSERT_EQ(IOP_read_rename_regs(so, c->config), 1);
    // This sets the summary overflow bit after the IOP was renamed with it clear. Commit compares
    // the two and answers 3, leaving the map and the slots untouched so that the IOP can still be
    // flushed.
    c->thread->XER.value = 0x80000000;
    EXPECT_EQ(IOP_commit_regs(so), 3);
    EXPECT_EQ(so->use_slots, 1); // nothing committed
    EXPECT_EQ(map->gpr_map[3].youngest, &so->result_gpr1);
    IOP_unname_regs(so);

    IOPDesc *fp = iop(&row);
    // XER still holds 0x80000000, but this IOP is renamed after the change, so only the FPSCR
    // written next can differ and the answer is 4, not 3.
    ASSERT_EQ(IOP_read_rename_regs(fp, c->config), 1);
    c->thread->FPSCR.value = 0x3; // rounding mode changed
    EXPECT_EQ(IOP_commit_regs(fp), 4);
    fp->fpscr_update_all = 1; // unless the instruction rewrites the control bits itself
    fp->result_gpr1.pending = 0;
    EXPECT_EQ(IOP_commit_regs(fp), 0);

    IOPDesc *early = iop(&row);
    ASSERT_EQ(IOP_read_rename_regs(early, c->config), 1);
    // A nonzero iid means more micro-operations follow. Commit answers 0, as for success, but
    // writes no register and keeps the slots.
    early->iid = 1; // not the last micro-operation
    early->result_gpr1.value[0] = 0x99;
    uint64_t gpr3 = c->thread->GPR[3].value;
    EXPECT_EQ(IOP_commit_regs(early), 0);
    EXPECT_EQ(c->thread->GPR[3].value, gpr3);
    EXPECT_EQ(early->use_slots, 1);
}

TEST(RegMapperDeathTest, ConfigurationsThatWouldWaitForeverAreRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One CR and one XER pool are all the rename manager serves: more is refused with the machine.
    for (const char *key : {"core/XER_reg_pools", "core/CR_reg_pools"}) {
        SCOPED_TRACE(key);
        // These settings are refused while the machine is being built: the constructor returns
        // with a null machine and the reason goes to the message sink, so no death test is needed.
        SinkCapture sink;
        CoreMachine m(1, {{key, "2"}, {"core/num_br_phy_regs", "28"}});
        EXPECT_EQ(m.machine, nullptr);
        EXPECT_NE(sink.text().find(std::string(key) + " \"2\" is not 1 (the only value the model serves"),
                  std::string::npos)
            << sink.text();
    }
    struct Case {
        const char *key, *value, *message;
    } cases[] = {
        {"core/GPR_reg_pools", "2", "2 GPR pools need a rename pool manager"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.key);
        // Two GPR pools pass the constructor and are refused with a fatal error, so the check runs
        // in a child process whose output goes to stderr.
        EXPECT_DEATH(
            {
                Quarn_Output_File = stderr;
                // Two CR pools split the LR/CTR registers too: enough of them that each pool holds
                // a group's renames, so that the rails are what is refused.
                CoreMachine m(1, {{k.key, k.value}, {"core/num_br_phy_regs", "28"}});
                m.fix();
            },
            k.message);
    }
}

} // namespace
