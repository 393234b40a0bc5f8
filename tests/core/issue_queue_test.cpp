// Issue queues and register read, driven by hand: age order at select, the wake list, the
// write-back port ring and its conflicts, the issue bypass, credits returned at issue, rejection
// at register read with the cancellation of speculative wake-ups, the releaser's buckets, the
// self-flush of "no_issue_queue" and the fatal errors of broken invariants.
#include <gtest/gtest.h>

#include "core/core_pipeline.h"
#include "core/decoded_inst.h"
#include "core/dispatch.h"
#include "core/issue_queue.h"
#include "core/lsu.h"
#include "core/reg_mapper.h"
#include "core/reg_reader.h"
#include "core_rig.h"
#include "decode/instr_info.h"
#include "decode/row_ids.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"

namespace
{

constexpr uint32_t ADD_3_4_5 = 0x7C642A14; // add r3,r4,r5
constexpr uint32_t ADD_6_3_3 = 0x7CC31A14; // add r6,r3,r3
constexpr uint32_t CRAND = 0x4CA63A02;     // crand 5,6,7
constexpr uint32_t STWCX = 0x7DA0592D;     // stwcx. r13,0,r11
constexpr uint32_t CRAND_CR0 = 0x4C811202; // crand 4,1,2 (reads CR0)

class IqRig : public CoreRig
{
  public:
    explicit IqRig(CoreMachine::Keys keys = {}) : CoreRig(keys) { now() = 100 * T; }
    // An IOP of the row for queue q whose sources are ready at `ready` (none waiting).
    IOPDesc *make(uint16_t row, uint32_t word, uint32_t q, uint64_t ready, InstrInfo *own = nullptr)
    {
        DecodedInst di{};
        di.pc = 0x1000;
        di.row = own ? own : &config->ii_table[row];
        IOPDesc *iop = IOP_start(t, word, &di, 0, 0);
        iop->iq = &core->issue_q[q];
        iop->time_stamp = ready;
        return iop;
    }
    IOPDesc *insert(uint16_t row, uint32_t word, uint32_t q, uint64_t ready, InstrInfo *own = nullptr)
    {
        IOPDesc *iop = make(row, word, q, ready, own);
        IssueQ_insert(iop);
        return iop;
    }
    IssueQ *iq(uint32_t q) { return &core->issue_q[q]; }
    // An add row that may run in a load/store lane (it lives as long as the rig).
    InstrInfo *load_lane_add()
    {
        own_row = config->ii_table[ROW_ADD];
        own_row.attributes |= II_ATTR_FX_IN_LSU;
        return &own_row;
    }
    InstrInfo own_row{};
    // A queue's fixed-point lane and its last load/store lane that takes loads, with that lane's
    // port.
    struct Lanes {
        ExecuteQ *fx = nullptr, *ls = nullptr;
        const IssueQPort *ls_port = nullptr;
    };
    Lanes lanes(uint32_t q)
    {
        Lanes found;
        for (uint32_t p = 0; p < iq(q)->n_ports; p++)
            for (uint32_t l = 0; l < iq(q)->ports[p].n_lanes; l++) {
                ExecuteQ *lane = iq(q)->ports[p].lanes[l];
                if (lane->fu_type == FU_FXU) found.fx = lane;
                if (lane->fu_type == FU_LSU && (lane->ops & (1u << OPTYPE_LOAD))) {
                    found.ls = lane;
                    found.ls_port = &iq(q)->ports[p];
                }
            }
        return found;
    }
    static bool on(IssueQElm *e, uint8_t list) { return e && (e->state & list); }
};

TEST(IssueQueue, OnePortIssuesTheOlderReadyEntryFirstAndTheYoungerACycleLater)
{
    IqRig r;
    IssueQ *cr = r.iq(3); // one port: the CR unit
    uint64_t to_ex = ExecuteQ_to_ex(cr->ports[0].lanes[0]);
    IOPDesc *young = r.make(ROW_CRAND, CRAND, 3, r.now() + to_ex);
    IOPDesc *old = r.make(ROW_CRAND, CRAND, 3, r.now() + to_ex);
    std::swap(young->sequence_number, old->sequence_number); // inserted young first
    IssueQ_insert(young);
    IssueQ_insert(old);
    ASSERT_EQ(cr->ready_head->iop, old);
    IssueQ_select_once(cr);
    EXPECT_NE(old->iq_elm->lane, nullptr);
    EXPECT_EQ(young->iq_elm->lane, nullptr);
    EXPECT_TRUE(IqRig::on(young->iq_elm, IQE_IN_READYQ));
    r.now() += r.T;
    IssueQ_select_once(cr);
    EXPECT_NE(young->iq_elm->lane, nullptr);
    EXPECT_EQ(cr->ready_head, nullptr);
}

TEST(IssueQueue, WakeListOrderAndPastTicks)
{
    IqRig r;
    IssueQ *q = r.iq(3);
    uint64_t to_ex = ExecuteQ_to_ex(q->ports[0].lanes[0]);
    // Ready in the past: straight to the ready list.
    IOPDesc *now_ready = r.insert(ROW_CRAND, CRAND, 3, r.now());
    EXPECT_TRUE(IqRig::on(now_ready->iq_elm, IQE_IN_READYQ));
    // Two in the future, in tick order; waking the first again for a tick that keeps the order
    // leaves it in its place.
    IOPDesc *a = r.insert(ROW_CRAND, CRAND, 3, r.now() + to_ex + 5 * r.T);
    IOPDesc *b = r.insert(ROW_CRAND, CRAND, 3, r.now() + to_ex + 7 * r.T);
    ASSERT_EQ(q->wake_head->iop, a);
    IssueQ_wakeq_insert(a->iq_elm, r.now() + 6 * r.T);
    EXPECT_EQ(q->wake_head->iop, a);
    EXPECT_EQ(IssueQ_wake_due(q), r.now() + 6 * r.T);
    // A later tick behind b moves it back.
    IssueQ_wakeq_insert(a->iq_elm, r.now() + 9 * r.T);
    EXPECT_EQ(q->wake_head->iop, b);
    r.now() += 7 * r.T;
    IssueQ_wake_due(q);
    EXPECT_TRUE(IqRig::on(b->iq_elm, IQE_IN_READYQ));
    EXPECT_TRUE(IqRig::on(a->iq_elm, IQE_IN_WAKEQ));
}

TEST(IssueQueue, WriteBackRingRemembersTheFifteenNewestReservations)
{
    FunctionUnit unit{};
    unit.wb_ring_mask = 15;
    for (uint64_t tick = 100; tick < 116; tick++) // sixteen reservations, out of order
        IPipe_set_wb_cycle(&unit, tick == 105 ? 200 : tick);
    EXPECT_EQ(IPipe_check_wb_cycle(&unit, 100), 1); // the oldest no longer blocks
    EXPECT_EQ(IPipe_check_wb_cycle(&unit, 101), 0);
    EXPECT_EQ(IPipe_check_wb_cycle(&unit, 200), 0);
    EXPECT_EQ(IPipe_check_wb_cycle(&unit, 105), 1);
    EXPECT_EQ(IPipe_check_wb_cycle(&unit, 201), 1);
    EXPECT_EQ(IPipe_test_wb_cycle(&unit, nullptr, 105), 1);
    EXPECT_EQ(IPipe_test_wb_cycle(&unit, nullptr, 105), 0);
}

// An add that may run in a load/store lane, its own fixed-point lane busy: select may fall back
// to the queue's load lane.
class LoadLaneFallback : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(lanes.fx && lanes.ls);
        lanes.fx->busy_until = ~0ull;
    }
    IqRig r;
    IssueQ *q = r.iq(0);
    IqRig::Lanes lanes = r.lanes(0);
    InstrInfo *row = r.load_lane_add();
};

TEST_F(LoadLaneFallback, AWriteBackConflictAtIssueSendsTheEntryBackForTheRejectDelay)
{
    // The load/store unit's write-back tick is already taken.
    ExecuteQ *ls = lanes.ls;
    uint64_t wb = r.now() + ExecuteQ_to_ex(ls) + (uint64_t)ls->ex;
    for (uint64_t k = 0; k < 8; k++) // whatever the row's latency adds
        IPipe_set_wb_cycle(ls->unit, wb + k * r.T);
    IOPDesc *iop = r.insert(0, ADD_3_4_5, 0, r.now(), row);
    IssueQ_select_once(q);
    IssueQElm *e = iop->iq_elm;
    EXPECT_EQ(e->lane, nullptr);
    EXPECT_TRUE(IqRig::on(e, IQE_IN_WAKEQ));
    EXPECT_GE(e->tick, r.now() + r.config->delay[CD_is_reject_delay]);
}

TEST_F(LoadLaneFallback, APortServingNoReadyOpTypeStillTakesIt)
{
    // The queue keeps the op types on its ready list; a port serving none of them skips its scan
    // but for such an entry.
    IOPDesc *iop = r.insert(0, ADD_3_4_5, 0, r.now(), row);
    IOPDesc *plain = r.insert(ROW_ADD, ADD_6_3_3, 0, r.now() + 20 * r.T);
    uint32_t fx_bit = iop->iq_elm->op_bit;
    ASSERT_EQ(lanes.ls_port->ops & fx_bit, 0u) << "the load lane's port must not serve the add itself";
    EXPECT_EQ(q->ready_ops, fx_bit);
    EXPECT_EQ(q->ready_fx_in_lsu, 1);
    IssueQ_select_once(q);
    EXPECT_EQ(iop->iq_elm->lane, lanes.ls);
    EXPECT_EQ(r.counter(CST_FX_IN_LSU), 1u);
    EXPECT_EQ(q->ready_ops, 0u);
    EXPECT_EQ(q->ready_fx_in_lsu, 0);
    // The second add joins the list when it wakes and leaves it when flushed.
    r.now() += 20 * r.T;
    IssueQ_wake_due(q);
    ASSERT_TRUE(IqRig::on(plain->iq_elm, IQE_IN_READYQ));
    EXPECT_EQ(q->ready_ops, fx_bit);
    EXPECT_EQ(q->ready_fx_in_lsu, 0);
    IssueQ_readyq_flush(q, r.t, plain->sequence_number);
    EXPECT_EQ(q->ready_head, nullptr);
    EXPECT_EQ(q->ready_ops, 0u);
    return_Instruction(plain);
}

TEST(IssueQueue, SelectWaitsForCreditsOnlyWhileNoReadyEntryCouldIssue)
{
    // A load without its real credit cannot issue: a list of such entries lets the select job
    // park until a credit comes; any other entry, a load-lane candidate or a bypass entry keeps it
    // polling.
    IqRig r;
    IssueQ *q = r.iq(0);
    EXPECT_FALSE(IssueQ_select_waits_for_credits(q)); // empty: it sleeps on its counter instead
    IOPDesc *load = r.make(ROW_LD, 0xE8640000 /* ld r3,0(r4) */, 0, r.now());
    MemOP entry{};
    entry.kind = MOP_IN_USE;
    entry.iop = load;
    load->mem_op = &entry;
    IssueQ_insert(load);
    ASSERT_TRUE(IqRig::on(load->iq_elm, IQE_IN_READYQ));
    EXPECT_TRUE(IssueQ_select_waits_for_credits(q));
    IssueQ_select_once(q);
    EXPECT_EQ(load->iq_elm->lane, nullptr);
    for (int other = 0; other < 3; other++) {
        IOPDesc *iop = other == 0   ? r.insert(ROW_ADD, ADD_6_3_3, 0, r.now())
                       : other == 1 ? r.insert(0, ADD_3_4_5, 0, r.now(), r.load_lane_add())
                                    : r.make(ROW_ADD, ADD_3_4_5, 0, r.now());
        if (other == 2) {
            iop->is_bypass = 1;
            IssueQ_insert(iop);
        }
        EXPECT_FALSE(IssueQ_select_waits_for_credits(q)) << "case " << other;
        IssueQ_flush(q, r.t, iop->sequence_number);
        EXPECT_TRUE(IssueQ_select_waits_for_credits(q)) << "case " << other;
        return_Instruction(iop); // the queue's flush leaves the record to its owner
    }
    entry.kind |= MOP_TAGGED;
    EXPECT_FALSE(IssueQ_select_waits_for_credits(q));
    IssueQ_select_once(q);
    EXPECT_NE(load->iq_elm->lane, nullptr);
    load->mem_op = nullptr;
}

TEST(IssueQueue, ABypassEntryIsSelectableAtMostOneCycleEarly)
{
    IqRig r; // queue 0 has three stages, so it has a bypass ring
    IssueQ *q = r.iq(0);
    ASSERT_NE(q->bypass_mask, 0u);
    IOPDesc *a = r.make(ROW_ADD, ADD_3_4_5, 0, r.now());
    // Fetched while another statistics bucket was current: select counts it in that bucket.
    CThreadStats fetched{};
    a->stats = &fetched;
    a->is_bypass = 1;
    IssueQ_insert(a);
    EXPECT_EQ(a->iq_elm->bypass_tick, r.now() + (uint64_t)q->stages - r.T);
    IssueQ_select_once(q); // two cycles ahead: the scan stops at it
    EXPECT_EQ(a->iq_elm->lane, nullptr);
    EXPECT_EQ(fetched.counter[CST_BYPASS_ISSUES], 0u);
    r.now() += r.T;
    IssueQ_select_once(q); // one cycle ahead: taken, and counted as an issue from the ring
    EXPECT_NE(a->iq_elm->lane, nullptr);
    EXPECT_EQ(a->is_bypass, 0);
    EXPECT_EQ(fetched.counter[CST_BYPASS_ISSUES], 1u);
    EXPECT_EQ(r.counter(CST_BYPASS_ISSUES), 0u);
    a->stats = nullptr;
}

TEST(IssueQueue, ReleaseAtIssueReturnsTheCreditWhenAllSourcesWereRead)
{
    IqRig r(CoreMachine::Keys{{"core/iq_release_at_is", "on"}});
    IssueQ *q = r.iq(3);
    uint32_t credits = tagcount_peek(q->not_full[0]);
    IOPDesc *iop = r.insert(ROW_CRAND, CRAND, 3, r.now());
    EXPECT_EQ(tagcount_peek(q->not_full[0]), credits - 1);
    IssueQ_select_once(q);
    EXPECT_EQ(tagcount_peek(q->not_full[0]), credits);
    EXPECT_EQ(iop->iq_elm->in_queue, 0);
    EXPECT_EQ(iop->iq_release_tick, r.now());
}

TEST(IssueQueueDeathTest, BrokenInvariantsAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            IqRig r;
            IssueQ *q = r.iq(3);
            tagcount_try(q->not_full[0], tagcount_peek(q->not_full[0]));
            r.insert(ROW_CRAND, CRAND, 3, r.now());
        },
        "IssueQ_insert: no more tags left.");
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            IqRig r;
            IOPDesc *iop = r.insert(ROW_CRAND, CRAND, 3, r.now());
            IssueQ_readyq_insert(r.iq(3), iop->iq_elm);
        },
        "Already in readyq.");
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            IqRig r;
            ExecuteQ *lane = r.iq(3)->ports[0].lanes[0];
            for (int k = 0; k < 3; k++) {
                IOPDesc *iop = r.make(ROW_CRAND, CRAND, 3, r.now());
                IssueQ_insert(iop);
                IssueQ_readyq_remove(r.iq(3), iop->iq_elm);
                ToRFQ_insert(lane, iop->iq_elm, r.now() + 3 * r.T);
            }
        },
        "ToRFQueue overflowed");
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            IqRig r;
            IOPDesc *iop = r.insert(ROW_CRAND, CRAND, 3, r.now());
            IssueQ_releaser_schedule(r.core, iop->iq_elm, r.now() + 5 * r.T, 1);
            IssueQ_releaser_schedule(r.core, iop->iq_elm, r.now() + 6 * r.T, 1);
        },
        "IssueQ_releaser_schedule: already being released.");
}

// ---------------------------------------------------------------------------------------------
// Register read and rejection

class RfRig : public IqRig
{
  public:
    explicit RfRig(CoreMachine::Keys keys = {}) : IqRig(keys) {}
    // An add renamed as dispatch renames it.
    IOPDesc *renamed(uint32_t word)
    {
        IOPDesc *iop = make(ROW_ADD, word, 0, 0);
        t->oldest_dispatching_seq = iop->sequence_number + 1000; // no bypass clearing
        EXPECT_EQ(IOP_read_rename_regs(iop, config), 1);
        iop->is_bypass = 0;
        return iop;
    }
    ExecuteQ *fx_lane(IssueQ *q)
    {
        for (uint32_t p = 0; p < q->n_ports; p++)
            for (uint32_t l = 0; l < q->ports[p].n_lanes; l++)
                if (q->ports[p].lanes[l]->fu_type == FU_FXU) return q->ports[p].lanes[l];
        return nullptr;
    }
};

TEST(RegisterRead, AReadBeforeTheReadyTickIsRejectedAndTakesBackTheConsumersWakeUp)
{
    RfRig r;
    IOPDesc *p = r.renamed(ADD_3_4_5);
    IOPDesc *c = r.renamed(ADD_6_3_3);
    ASSERT_NE(c->src_waiting, 0u); // waits for r3
    IssueQ_insert(p);
    IssueQ_insert(c);
    p->time_stamp = r.now();
    IssueQ_schedule_wakeup(r.iq(0), p->iq_elm, p);
    IssueQ_select_once(r.iq(0));
    ExecuteQ *lane = p->iq_elm->lane;
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(c->src_waiting, 0u); // woken speculatively at select
    // The producer's operands turn out late.
    p->time_stamp = r.now() + 50 * r.T;
    r.now() = p->iq_elm->tick - (uint64_t)lane->rf;
    IPipe_rf_once(lane);
    IssueQElm *e = p->iq_elm;
    EXPECT_EQ(e->lane, nullptr);
    EXPECT_NE(c->src_waiting, 0u);
    EXPECT_EQ(r.counter(CST_CANCELLATIONS), 1u);
    EXPECT_EQ(r.counter(CST_LOAD_CANCELLATIONS), 0u);
    EXPECT_FALSE(IqRig::on(c->iq_elm, IQE_IN_READYQ | IQE_IN_WAKEQ));
    EXPECT_TRUE(IqRig::on(e, IQE_IN_WAKEQ));
    EXPECT_EQ(e->tick, p->time_stamp - ExecuteQ_to_ex(lane)); // later than now + rf_reject_delay
}

TEST(RegisterRead, ALoadsWakeUpTakenBackIsCountedAsALoads)
{
    // A load's consumer woken for the load's result, then the wake-up cancelled (the data is not
    // there): the consumer waits again, and select's counts hold one load cancellation and no
    // other.
    RfRig r;
    IOPDesc *load = r.make(ROW_LD, 0xE8640000 /* ld r3,0(r4) */, 0, 0);
    r.t->oldest_dispatching_seq = load->sequence_number + 1000;
    ASSERT_EQ(IOP_read_rename_regs(load, r.config), 1);
    IOPDesc *c = r.renamed(ADD_6_3_3);
    ASSERT_NE(c->src_waiting, 0u); // waits for r3
    IOP_signal_ready(load, r.now(), r.config);
    EXPECT_EQ(c->src_waiting, 0u);
    IOP_signal_load_cancellation(load);
    EXPECT_NE(c->src_waiting, 0u);
    EXPECT_EQ(r.counter(CST_LOAD_CANCELLATIONS), 1u);
    EXPECT_EQ(r.counter(CST_CANCELLATIONS), 0u);
}

// A store-conditional's CR is known only when the cache answers its store: selecting it wakes no
// reader, and rejecting it takes back no wake-up; a plain producer's readers are woken (above).
TEST(RegisterRead, AStoreConditionalWakesNoReaderAtSelectAndCancelsNoneAtReject)
{
    RfRig r;
    IOPDesc *stcx = r.make(ROW_STWCX_DOT, STWCX, 0, 0);
    r.t->oldest_dispatching_seq = stcx->sequence_number + 1000;
    ASSERT_EQ(IOP_read_rename_regs(stcx, r.config), 1);
    stcx->is_bypass = 0;
    MemOP entry{};
    entry.kind = MOP_IN_USE | MOP_STORE | MOP_ATOMIC | MOP_TAGGED;
    entry.iop = stcx;
    stcx->mem_op = &entry;
    IOPDesc *reader = r.make(ROW_CRAND, CRAND_CR0, 0, 0);
    ASSERT_EQ(IOP_read_rename_regs(reader, r.config), 1);
    reader->is_bypass = 0;
    uint32_t waiting = reader->src_waiting;
    ASSERT_NE(waiting, 0u); // waits for CR0
    // A queue with a port that takes the store.
    uint32_t q = 0;
    auto takes = [&](IssueQ *iq) {
        for (uint32_t p = 0; p < iq->n_ports; p++)
            if (iq->ports[p].ops & (1u << stcx->op_type)) return true;
        return false;
    };
    while (q < r.config->count[CC_num_iqs] && !takes(r.iq(q)))
        q++;
    ASSERT_LT(q, r.config->count[CC_num_iqs]);
    stcx->iq = r.iq(q);
    IssueQ_insert(stcx);
    stcx->time_stamp = r.now();
    IssueQ_schedule_wakeup(r.iq(q), stcx->iq_elm, stcx);
    IssueQ_select_once(r.iq(q));
    ExecuteQ *lane = stcx->iq_elm->lane;
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(reader->src_waiting, waiting);
    EXPECT_EQ(IOP_dst_main(stcx)->ready_time, 0u);
    // Rejected at register read, it has nothing to take back.
    stcx->time_stamp = r.now() + 50 * r.T;
    r.now() = stcx->iq_elm->tick - (uint64_t)lane->rf;
    IPipe_rf_once(lane);
    EXPECT_TRUE(IqRig::on(stcx->iq_elm, IQE_IN_WAKEQ));
    EXPECT_EQ(reader->src_waiting, waiting);
    EXPECT_EQ(r.counter(CST_CANCELLATIONS), 0u);
    // The store path's signal, once the cache has answered, is what wakes the reader.
    IOP_signal_ready(stcx, r.now(), r.config);
    EXPECT_EQ(reader->src_waiting, 0u);
    stcx->mem_op = nullptr;
    // The reader never entered a queue, so nothing else hands its record back (the store's
    // record goes back with its queue).
    return_Instruction(reader);
}

TEST(RegisterRead, ABusyLaneRejectsWithTheUnitDelay)
{
    RfRig r;
    IOPDesc *p = r.renamed(ADD_3_4_5);
    IssueQ_insert(p);
    p->time_stamp = r.now();
    IssueQ_schedule_wakeup(r.iq(0), p->iq_elm, p);
    IssueQ_select_once(r.iq(0));
    ExecuteQ *lane = p->iq_elm->lane;
    ASSERT_NE(lane, nullptr);
    r.now() = p->iq_elm->tick - (uint64_t)lane->rf;
    lane->busy_until = r.now() + 10 * r.T;
    IPipe_rf_once(lane);
    EXPECT_TRUE(IqRig::on(p->iq_elm, IQE_IN_WAKEQ));
    EXPECT_EQ(p->iq_elm->tick, r.now() + r.config->delay[CD_fu_reject_delay]);
    // Without the busy lane the entry moves on to execute.
    IssueQ_wakeq_remove(r.iq(0), p->iq_elm);
    IssueQ_readyq_insert(r.iq(0), p->iq_elm);
    lane->busy_until = 0;
    IssueQ_select_once(r.iq(0));
    r.now() = p->iq_elm->tick - (uint64_t)lane->rf;
    IPipe_rf_once(lane);
    EXPECT_EQ(lane->eq_count, 1u);
}

TEST(RegisterRead, ReleasesShareABucketPerTickInSchedulingOrder)
{
    IqRig r;
    IssueQReleaser *rel = &r.core->iq_releaser;
    IOPDesc *a = r.insert(ROW_CRAND, CRAND, 3, r.now());
    IOPDesc *b = r.insert(ROW_CRAND, CRAND, 3, r.now());
    IOPDesc *c = r.insert(ROW_CRAND, CRAND, 3, r.now());
    uint32_t credits = tagcount_peek(r.iq(3)->not_full[0]);
    IssueQ_releaser_schedule(r.core, b->iq_elm, r.now() + 4 * r.T, 0);
    IssueQ_releaser_schedule(r.core, a->iq_elm, r.now() + 4 * r.T, 0);
    ASSERT_EQ(IssueQ_releaser_pending(rel), 2u);
    ASSERT_EQ(rel->head, rel->tail); // one bucket
    EXPECT_EQ(rel->head->elm, b->iq_elm);
    EXPECT_EQ(rel->head->chain->elm, a->iq_elm);
    // A release for a tick that has come is immediate.
    IssueQ_releaser_schedule(r.core, c->iq_elm, r.now(), 0);
    EXPECT_EQ(c->iq_elm->in_queue, 0);
    EXPECT_EQ(tagcount_peek(r.iq(3)->not_full[0]), credits + 1);
    EXPECT_EQ(IssueQ_releaser_run(rel), r.now() + 4 * r.T);
    r.now() += 4 * r.T;
    EXPECT_EQ(IssueQ_releaser_run(rel), ~0ull);
    EXPECT_EQ(a->iq_elm->in_queue, 0);
    EXPECT_EQ(b->iq_elm->in_queue, 0);
    EXPECT_EQ(tagcount_peek(r.iq(3)->not_full[0]), credits + 3);
    // Released from the queue, c's entry stays allocated with its IOP until the IOP finishes: the
    // core hands the record back when it goes, so the test must not.
    EXPECT_TRUE(c->iq_elm->state & IQE_ALLOCATED);
}

TEST(RegisterRead, WithoutAnIssueQueueARejectedFirstIopRefetchesItself)
{
    RfRig r(CoreMachine::Keys{{"core/no_issue_queue", "on"}});
    IOPDesc *p = r.renamed(ADD_3_4_5);
    IssueQ_insert(p);
    uint64_t pc = p->fetch.ea, seq = p->sequence_number;
    IssueQ_reject(p, p->iq_elm, r.T, r.config);
    EXPECT_EQ(r.t->last_flush_kind, FLUSH_RETRY);
    EXPECT_EQ(r.t->thread->PC.value, pc);
    EXPECT_EQ(r.iq(0)->order_head, nullptr);
    (void)seq;
    // The IOP belongs to no group, so the flush left its record to the test.
    return_Instruction(p);
}

TEST(RegisterRead, WithoutAnIssueQueueALaterMicroOpThatKeptItsEntryWaitsAgain)
{
    RfRig r(CoreMachine::Keys{{"core/no_issue_queue", "on"}});
    // The second micro-operation of its instruction, renaming nothing (as the data half of a split
    // store): it keeps its queue entry at issue.
    IOPDesc *p = r.make(ROW_CRAND, CRAND, 3, r.now());
    p->ucode_id = 1;
    IssueQ_insert(p);
    IssueQ_schedule_wakeup(r.iq(3), p->iq_elm, p);
    IssueQ_select_once(r.iq(3));
    IssueQElm *e = p->iq_elm;
    ExecuteQ *lane = e->lane;
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(e->in_queue, 1);
    // Rejected at register read by a busy lane, it waits in its queue for the unit's delay.
    r.now() = e->tick - (uint64_t)lane->rf;
    lane->busy_until = r.now() + 10 * r.T;
    IPipe_rf_once(lane);
    EXPECT_EQ(e->lane, nullptr);
    EXPECT_EQ(e->in_queue, 1);
    EXPECT_TRUE(IqRig::on(e, IQE_IN_WAKEQ));
    EXPECT_EQ(e->tick, r.now() + r.config->delay[CD_fu_reject_delay]);
}

TEST(RegisterRead, ReinsertionReissueAndPostponedReleases)
{
    IqRig r;
    IssueQ *q = r.iq(3);
    uint64_t to_ex = ExecuteQ_to_ex(q->ports[0].lanes[0]);
    // An entry that left its queue comes back to the order list and wakes after the delay.
    IOPDesc *a = r.insert(ROW_CRAND, CRAND, 3, r.now());
    IssueQElm *e = a->iq_elm;
    IssueQ_unwake(e);
    IssueQ_remove(q, e, 0);
    EXPECT_EQ(q->order_head, nullptr);
    IssueQ_reinsert(a, e, 2 * r.T);
    EXPECT_EQ(q->order_head, e);
    EXPECT_TRUE(IqRig::on(e, IQE_IN_WAKEQ));
    EXPECT_EQ(e->tick, r.now() + 2 * r.T);
    // The load/store unit sends an entry back with a new kind, not before its ready tick.
    a->time_stamp = r.now() + to_ex + 10 * r.T;
    IssueQ_reissue(a, r.T, 2);
    EXPECT_EQ(e->kind, 2);
    EXPECT_EQ(e->tick, r.now() + 10 * r.T);
    // A pending release of an entry on lane 5 is postponed by four cycles when a lane numbered 5
    // or more frees its entries at write-back one cycle later.
    IOPDesc *b = r.insert(ROW_CRAND, CRAND, 3, r.now());
    b->iq_elm->lane = &r.core->execute_q[5];
    uint64_t at = r.now() + 3 * r.T;
    IssueQ_releaser_schedule(r.core, b->iq_elm, at, 0);
    IssueQ_releaser_adjust(b, &r.core->execute_q[7], at + r.T);
    r.now() = at;
    EXPECT_EQ(IssueQ_releaser_run(&r.core->iq_releaser), at + 4 * r.T);
    EXPECT_EQ(b->iq_elm->in_queue, 1);
    r.now() = at + 4 * r.T;
    IssueQ_releaser_run(&r.core->iq_releaser);
    EXPECT_EQ(b->iq_elm->in_queue, 0);
    b->iq_elm->lane = nullptr;
}

} // namespace
