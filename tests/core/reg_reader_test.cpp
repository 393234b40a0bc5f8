// Register reads: architected and forwarded values with their timing, reader queues with masks,
// stale readers, the delivery check, and the MSR and FPR hooks of the semantics.
#include <gtest/gtest.h>

#include <vector>

#include "core/core_model.h"
#include "core/core_types.h"
#include "core/reg_mapper.h"
#include "core/issue_queue.h"
#include "core/reg_reader.h"
#include "decode/instr_info.h"
#include "mmu/hooks/msr_with_pc.h"
#include "processor/config/processor_options.h"
#include "processor/hooks/reg_reader_queue.h"
#include "processor/hooks/vsr_access.h"
#include "processor/records/processor_state.h"
#include "processor/regs/ppc_bits.h"
#include "runtime/fast_malloc.h"
#include "runtime/message.h"
#include "rename_fixture.h"

namespace
{

class RegReaderTest : public RenameTest
{
  protected:
    // An IOP whose reads take the renamed path (active) on unit fu.
    IOPDesc *reader(uint8_t fu = FU_FXU, uint64_t ready = 0)
    {
        IOPDesc *p = iop();
        p->defer_side_effects = 1;
        p->fu_type = fu;
        p->time_stamp = ready;
        return p;
    }
    // A GPR producer of register n whose result is ready at tick ready (0: not scheduled).
    IOPDesc *gpr_producer(uint32_t n, uint64_t value, bool written, uint64_t ready, uint8_t fu = FU_FXU)
    {
        IOPDesc *p = iop();
        p->fu_type = fu;
        EXPECT_EQ(Rename_GPR(p, IOP_dst_main(p), n), 1);
        IOP_dst_main(p)->value[0] = value;
        IOP_dst_main(p)->ready_time = ready;
        if (written) IOP_dst_main(p)->pending = 0;
        return p;
    }
};

TEST_F(RegReaderTest, GprReadTakesTheArchitectedOrTheWrittenValueWithItsTiming)
{
    c->thread->GPR[4].value = 0xAAAA;
    IOPDesc *plain = reader(FU_FXU, 50);
    Read_GPR(plain, IOP_src(plain, 0), 4, SRC_S0);
    EXPECT_EQ(plain->operand_slot1[0], 0xAAAAu);
    EXPECT_EQ(plain->src_read, SRC_S0);
    EXPECT_EQ(plain->src_pending, 0u);
    EXPECT_EQ(plain->time_stamp, 50u);

    // A written producer: the use tick is its ready tick plus the FXU-to-FXU forwarding delay; a
    // use tick before the reader's own ready tick means the value comes from the register file,
    // unless the reader's own issue queue has a bypass. The core's first queue always says the
    // opposite: it must not decide.
    const uint64_t fwd = c->config->pair_delay[FU_FXU][FU_FXU];
    const uint64_t w2u = c->config->write2use[FU_FXU];
    ASSERT_GT(w2u, 0u);
    ASSERT_NE(c->issue_q, nullptr);
    const uint8_t saved = c->issue_q->multi_cycle;
    IssueQ own{};
    struct Case {
        uint64_t produced, reader_ready;
        bool bypass;
        uint64_t expected;
    } cases[] = {
        {100, 50, false, 100 + fwd},                  // later than the reader: the use tick
        {10, 1000, false, 1000},                      // long before, even through the register file
        {100, 100 + fwd + 1, false, 100 + fwd + w2u}, // just before: the register-file delay decides
        {100, 100 + fwd + 1, true, 100 + fwd + 1},    // the queue's bypass: no register-file delay
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.produced << " " << k.reader_ready << " " << k.bypass);
        own.multi_cycle = k.bypass;
        c->issue_q->multi_cycle = !k.bypass;
        gpr_producer(4, 0xBBBB, true, k.produced);
        IOPDesc *r = reader(FU_FXU, k.reader_ready);
        r->iq = &own;
        Read_GPR(r, IOP_src(r, 1), 4, SRC_S1);
        EXPECT_EQ(r->operand_slot2[0], 0xBBBBu);
        EXPECT_EQ(r->src_pending, 0u);
        EXPECT_EQ(r->time_stamp, k.expected);
    }
    c->issue_q->multi_cycle = saved;
}

TEST_F(RegReaderTest, BackToBackForwardSkipsTheUnitDelayWithinOneIssueQueue)
{
    // A producer that select let forward hands its result to a fixed-point consumer of its own
    // issue queue at its ready tick, and the consumer notes that tick; any other consumer pays the
    // unit-to-unit delay. The data of a dual-issued store counts as a consumer of its data unit.
    IssueQ queue{}, other_queue{};
    struct Case {
        const char *what;
        bool forward;
        uint8_t fu;
        bool same_queue, store_data, forwarded;
    } cases[] = {
        {"forward", true, FU_FXU, true, false, true},
        {"not allowed by select", false, FU_FXU, true, false, false},
        {"another queue", true, FU_FXU, false, false, false},
        {"a load/store consumer", true, FU_LSU, true, false, false},
        {"fixed-point data of a dual-issued store", true, FU_LSU, true, true, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const uint32_t bit = k.store_data ? SRC_S3 : SRC_S1;
        const uint64_t late = 100 + c->config->pair_delay[FU_FXU][k.store_data ? (uint8_t)FU_FXU : k.fu];
        const uint64_t want = k.forwarded ? 100 : late;
        ASSERT_GT(late, 100u) << "the case needs a unit-to-unit delay";
        auto consumer = [&] {
            IOPDesc *r = reader(k.fu, 0);
            r->iq = k.same_queue ? &queue : &other_queue;
            if (k.store_data) {
                r->dual_issue = 1;
                r->data_fu = FU_FXU;
            }
            return r;
        };
        // The producer's ready tick known at the consumer's rename.
        IOPDesc *p = gpr_producer(4, 0x1, false, 100);
        p->iq = &queue;
        p->b2b_forward = k.forward;
        IOPDesc *r = consumer();
        Read_GPR(r, IOP_src(r, k.store_data ? 3 : 1), 4, bit);
        EXPECT_EQ(r->time_stamp, want);
        EXPECT_EQ(r->b2b_tick, k.forwarded ? 100u : 0u);
        // The producer scheduled after the consumer's rename: its readers are marked ready.
        p = gpr_producer(4, 0x2, false, 0);
        p->iq = &queue;
        r = consumer();
        Read_GPR(r, IOP_src(r, k.store_data ? 3 : 1), 4, bit);
        ASSERT_EQ(r->src_waiting, bit);
        p->b2b_forward = k.forward;
        IOP_dst_main(p)->ready_time = 100;
        RegReaderQ_mark_ready(IOP_dst_main(p), c->config);
        EXPECT_EQ(r->src_waiting, 0u);
        // A dual-issued store's data is woken on its own: the store's ready tick stays.
        EXPECT_EQ(r->time_stamp, k.store_data ? 0u : want);
        EXPECT_EQ(r->b2b_tick, k.forwarded ? 100u : 0u);
    }
}

TEST_F(RegReaderTest, CompareFeedingABranchHasNoForwardingDelay)
{
    ASSERT_EQ(c->config->flag[CF_my_special], 1);
    InstrInfo cmp{};
    cmp.mnemonic = "cmp";
    cmp.class_flags = II_COMPARE;
    IOPDesc *p = iop(&cmp);
    p->fu_type = FU_FXU;
    ASSERT_EQ(Rename_CR(p, &p->result_cr, 0), 1);
    p->result_cr.ready_time = 200;
    IOPDesc *branch = reader(FU_BRU);
    IOPDesc *other = reader(FU_FXU);
    EXPECT_EQ(PhyReg_use_tick(&p->result_cr, branch, SRC_CR_BASE, c->config), 200u);
    EXPECT_EQ(PhyReg_use_tick(&p->result_cr, other, SRC_CR_BASE, c->config),
              200u + c->config->pair_delay[FU_FXU][FU_FXU]);
}

TEST_F(RegReaderTest, CrFieldReaderTakesOnlyItsNibbleOnTheLastRelease)
{
    IOPDesc *p = iop();
    ASSERT_EQ(Rename_CR(p, &p->result_cr, 2), 1);
    ASSERT_EQ(Rename_CR(p, &p->result_cr, 3), 1);
    c->thread->CR.value = 0x11111111;
    IOPDesc *r = reader();
    r->cr_operand = 0x22222222;
    Read_CR(r, &r->cr_operand, 2, SRC_CR_BASE << 2);
    ASSERT_NE(p->result_cr.readers.head, nullptr);
    EXPECT_EQ(p->result_cr.readers.head->mask, 0x00F00000u);
    EXPECT_EQ(r->cr_operand, 0x22122222u); // the architected nibble for now
    EXPECT_EQ(r->src_pending, SRC_CR_BASE << 2);
    EXPECT_EQ(r->src_waiting, SRC_CR_BASE << 2); // producer not yet scheduled
    p->result_cr.ready_time = 30;
    RegReaderQ_mark_ready(&p->result_cr, c->config);
    EXPECT_EQ(r->src_waiting, 0u);
    p->result_cr.value[0] = 0xABCDEF01;
    Reg32ReaderQ_release(&p->result_cr, c); // field 2 written, field 3 still owed
    EXPECT_EQ(r->cr_operand, 0x22122222u);
    Reg32ReaderQ_release(&p->result_cr, c);
    EXPECT_EQ(r->cr_operand, 0x22C22222u);
    EXPECT_EQ(r->src_pending, 0u);
    EXPECT_EQ(p->result_cr.readers.head, nullptr);
}

TEST_F(RegReaderTest, XerCaReaderWaitsForBothPartsOfItsProducer)
{
    ProcessorState *processor = c->core->processor;
    processor->options[PO_FXCC_FIELD_IN_XER] = 1;
    processor->options[PO_FXCC_ALWAYS_SET] = 1;
    IOPDesc *p = iop();
    ASSERT_EQ(Rename_XER_CA_OC(p, &p->result_xer), 1);
    ASSERT_EQ(Rename_XER_FXCC(p, &p->result_xer), 1);
    EXPECT_EQ(p->result_xer.arch, 0x6);
    EXPECT_EQ(p->result_xer.pending, 2);
    p->result_xer.ready_time = 5;
    c->thread->XER.value = 0;
    IOPDesc *r = reader();
    Read_XER_CA_OC(r, &r->xer_operand);
    EXPECT_EQ(r->src_pending, SRC_XER_BASE << XR_CA_OC);
    EXPECT_EQ(r->src_waiting, 0u); // ready tick known
    EXPECT_EQ(r->time_stamp, 5u);
    p->result_xer.value[0] = 0x3F000000;
    RegMaskReaderQ_release(&p->result_xer, c, 0);
    EXPECT_EQ(r->xer_operand, 0u);
    RegMaskReaderQ_release(&p->result_xer, c, 0);
    EXPECT_EQ(r->xer_operand, 0x30000000u); // CA and OC only
    EXPECT_EQ(r->src_pending, 0u);
}

TEST_F(RegReaderTest, StaleReadersAreSkippedAndEveryEntryFreed)
{
    int used = FastMalloc_Used(regReader_pool);
    IOPDesc *p = gpr_producer(9, 0x5555, false, 40);
    IOPDesc *live = reader(), *flushed = reader();
    Read_GPR(live, IOP_src(live, 0), 9, SRC_S0);
    Read_GPR(flushed, IOP_src(flushed, 0), 9, SRC_S0);
    EXPECT_EQ(FastMalloc_Used(regReader_pool), used + 2);
    flushed->sequence_number = ++seq; // recycled by a flush
    flushed->operand_slot1[0] = 0x77;
    RegReaderQ_release(IOP_dst_main(p), c);
    EXPECT_EQ(live->operand_slot1[0], 0x5555u);
    EXPECT_EQ(flushed->operand_slot1[0], 0x77u);
    EXPECT_EQ(FastMalloc_Used(regReader_pool), used);

    // A flushed producer frees its queue without touching its readers.
    IOPDesc *q = gpr_producer(10, 0x6666, false, 40);
    IOPDesc *waiting = reader();
    Read_GPR(waiting, IOP_src(waiting, 0), 10, SRC_S0);
    IOP_unname_regs(q);
    EXPECT_EQ(FastMalloc_Used(regReader_pool), used);
    EXPECT_EQ(waiting->src_pending, SRC_S0);
}

TEST_F(RegReaderTest, ReadyTickMarkingWakesTheIssueQueueEntry)
{
    IOPDesc *p = gpr_producer(11, 1, false, 0);
    IOPDesc *r = reader();
    IssueQElm elm{};
    elm.iq = &c->core->issue_q[0];
    elm.iop = r;
    elm.iop_seq = r->sequence_number;
    elm.state = IQE_ALLOCATED;
    r->iq_elm = &elm;
    r->inserted = 1;
    r->is_bypass = 0;
    Read_GPR(r, IOP_src(r, 0), 11, SRC_S0);
    ASSERT_EQ(r->src_waiting, SRC_S0);
    IOP_dst_main(p)->ready_time = 300;
    RegReaderQ_mark_ready(IOP_dst_main(p), c->config);
    const ExecuteQ &lane = c->core->execute_q[r->first_lane];
    uint64_t use = 300 + c->config->pair_delay[FU_FXU][FU_FXU];
    EXPECT_EQ(r->time_stamp, use);
    EXPECT_EQ(r->wake_tick, use - (uint64_t)(lane.is + lane.rf) - c->config->ticks_per_cycle);
    IssueQ_unwake(&elm);
}

TEST_F(RegReaderTest, DeliveryToAReaderStillWaitingForItsTickIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            IOPDesc *p = gpr_producer(12, 1, false, 0);
            IOPDesc *r = reader();
            Read_GPR(r, IOP_src(r, 0), 12, SRC_S0);
            RegReaderQ_release(IOP_dst_main(p), c);
        },
        "IOP_src_regs_written: ready_status hasn't be cleared");
}

TEST_F(RegReaderTest, ExecutionMaskReadComparesTheCurrentMaskWithTheExpectedOne)
{
    // Without producer the committed mask decides; only its low byte counts.
    c->er_value = 0x0115;
    struct Case {
        uint8_t expect;
        int result;
    } cases[] = {{0x15, 1}, {0x16, 0}, {0x01, 0}};
    for (const Case &k : cases) {
        IOPDesc *r = reader();
        r->er_expect = k.expect;
        EXPECT_EQ(Read_ER(r, SRC_S2), k.result) << (int)k.expect;
        EXPECT_EQ(r->er_seen, 0x15);
        EXPECT_EQ(r->src_read, SRC_S2);
        EXPECT_EQ(r->src_pending | r->src_waiting, 0u);
    }

    // A producer's value, once written, comes before the committed mask; commit makes it the
    // committed mask and empties the map.
    IOPDesc *p = iop();
    ASSERT_EQ(Rename_ER(p, IOP_dst_main(p)), 1);
    Write_ER(p, IOP_dst_main(p), 0x2A);
    IOPDesc *r = reader();
    r->er_expect = 0x2A;
    EXPECT_EQ(Read_ER(r, SRC_S2), 1);
    EXPECT_EQ(r->er_seen, 0x2A);
    EXPECT_EQ(IOP_commit_regs(p), 0);
    EXPECT_EQ(c->er_value, 0x2A);
    EXPECT_EQ(map->er_map.youngest, nullptr);
}

TEST_F(RegReaderTest, ExecutionMaskReaderOfAPendingProducerWaitsUntilItsWrite)
{
    int used = FastMalloc_Used(regReader_pool);
    IOPDesc *p = iop();
    ASSERT_EQ(Rename_ER(p, IOP_dst_main(p)), 1);
    PhyReg *rec = IOP_dst_main(p);

    // A pending producer: the read succeeds and waits, without a value seen. With the stall at
    // commit, only the address half of a store waits; every reader is queued all the same.
    struct Case {
        bool stall_at_commit;
        uint8_t store_part;
        bool waits;
    } cases[] = {{false, 0, true}, {true, 0, false}, {true, 1, false}, {true, 2, true}, {true, 3, true}};
    std::vector<IOPDesc *> waiting;
    const uint8_t saved = c->config->flag[CF_emask_stall_at_commit];
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.stall_at_commit << " " << (int)k.store_part);
        c->config->flag[CF_emask_stall_at_commit] = k.stall_at_commit;
        IOPDesc *r = reader();
        r->store_part = k.store_part;
        r->er_expect = 0x7;
        r->er_seen = 0x99;
        EXPECT_EQ(Read_ER(r, SRC_S2), 1);
        EXPECT_EQ(r->er_seen, 0x99);
        EXPECT_EQ(r->src_pending, k.waits ? SRC_S2 : 0u);
        EXPECT_EQ(r->src_waiting, k.waits ? SRC_S2 : 0u);
        EXPECT_EQ(rec->readers.head->reader, r); // the newest reader is at the head
        if (k.waits) waiting.push_back(r);
    }
    c->config->flag[CF_emask_stall_at_commit] = saved;
    EXPECT_EQ(FastMalloc_Used(regReader_pool), used + 5);

    // Scheduling marks them ready; the write ends their wait and frees every entry.
    rec->ready_time = 80;
    RegReaderQ_mark_ready(rec, c->config);
    Write_ER(p, rec, 0x107);
    EXPECT_EQ(rec->pending, 0);
    EXPECT_EQ(rec->value[0], 0x107u);
    for (IOPDesc *r : waiting)
        EXPECT_EQ(r->src_pending | r->src_waiting, 0u);
    EXPECT_EQ(FastMalloc_Used(regReader_pool), used);
    IOPDesc *late = reader();
    late->er_expect = 0x07;
    EXPECT_EQ(Read_ER(late, SRC_S2), 1);
    EXPECT_EQ(late->er_seen, 0x07);

    // A head entry into an empty queue is also its tail: an entry appended later keeps it.
    IOPDesc *q = iop();
    ASSERT_EQ(Rename_ER(q, IOP_dst_main(q)), 1);
    Read_ER(reader(), SRC_S2);
    RegReaderQ_insert_with_mask(c, IOP_dst_main(q), reader(), nullptr, SRC_S2, ~uint64_t(0));
    EXPECT_EQ(FastMalloc_Used(regReader_pool), used + 2);
    IOP_unname_regs(q);
    EXPECT_EQ(FastMalloc_Used(regReader_pool), used);
    EXPECT_EQ(map->er_map.youngest, IOP_dst_main(p)); // the flushed producer gives the map back
}

TEST_F(RegReaderTest, MsrAndFprHooksOfTheSemantics)
{
    uint64_t msr = c->thread->MSR.value;
    IOPDesc *p = iop();
    ASSERT_EQ(Rename_SPR(p, IOP_dst_main(p), 0), 1);
    WRITE_MSR_WITH_PC(p, msr ^ 0x4000, 0, 0);
    EXPECT_EQ(c->thread->MSR.value, msr); // nothing before commit
    EXPECT_EQ(IOP_dst_main(p)->value[0], msr ^ 0x4000);
    EXPECT_EQ(IOP_dst_main(p)->pending, 0);
    p->operand_slot1[0] = 0x1234;
    EXPECT_EQ(READ_MSR(p), 0x1234u);

    c->thread->VSR[3].value[0] = 0xDEAD;
    WRITE_FPR_SIMPLE(p, 3, 0x4000000000000000ull, "T");
    EXPECT_EQ(c->thread->VSR[3].value[1], 0x4000000000000000ull);
    EXPECT_EQ(c->thread->VSR[3].value[0], 0u);
    EXPECT_EQ(READ_FPR_SIMPLE(p, 3, "A"), 0x4000000000000000ull);
}

} // namespace
