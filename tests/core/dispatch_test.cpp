// Dispatch: IOP start and sequence numbers, bundles cut into groups with their slots, the
// dispatch job's waits (completion-table room, serialising groups) and pace (floating-point
// groups), no-op IOPs, completion marking, the look-ups over groups and the out-of-order removal.
#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include "core/core_pipeline.h"
#include "core/crack.h"
#include "core/decoded_inst.h"
#include "core/dispatch.h"
#include "core/reg_mapper.h"
#include "core/reg_reader.h"
#include "decode/row_ids.h"
#include "processor/hooks/reg_reader_queue.h"
#include "core_rig.h"
#include "decode/instr_info.h"
#include "runtime/message.h"

namespace
{

constexpr uint32_t ADD = 0x7C642A14;   // add r3,r4,r5
constexpr uint32_t B = 0x48000008;     // b +8
constexpr uint32_t BC = 0x40800008;    // bc 4,0,+8
constexpr uint32_t FADD = 0xFC21102A;  // fadd f1,f1,f2
constexpr uint32_t ISYNC = 0x4C00012C; // isync
constexpr uint32_t STDX = 0x7C64292A;  // stdx r3,r4,r5

class DispatchRig : public CoreRig
{
  public:
    explicit DispatchRig(CoreMachine::Keys keys = {}) : CoreRig(keys) {}
    IOPDesc *start(uint16_t row, uint32_t word, int after = 0, int depth = 0)
    {
        DecodedInst di{};
        di.pc = pc;
        di.row = row ? &config->ii_table[row] : noop_ii;
        pc += 4;
        return IOP_start(t, word, &di, after, depth);
    }
    // Hands a bundle of (row, word) pairs, a row of 0 meaning an empty slot, to dispatch.
    int hand(std::vector<std::pair<uint16_t, uint32_t>> rows, uint8_t flags = 0)
    {
        std::vector<IOPDesc *> slots;
        for (auto &r : rows)
            slots.push_back(r.first || r.second ? start(r.first, r.second) : nullptr);
        bundle = slots;
        return IPipe_to_dispatch(t, slots.data(), (uint32_t)slots.size(), flags, config);
    }
    std::vector<InstGroup *> queued()
    {
        std::vector<InstGroup *> list;
        for (InstGroup *g = t->dispatch_q->head; g; g = g->next)
            list.push_back(g);
        return list;
    }
    // The cycle (counted from now) in which each of the next n groups is dispatched.
    std::vector<int> dispatch_cycles(int n, int limit = 100)
    {
        std::vector<int> cycles;
        uint64_t seen = counter(CST_DISPATCHED_GROUPS);
        for (int k = 1; k <= limit && (int)cycles.size() < n; k++) {
            run(1, false);
            uint64_t now_seen = counter(CST_DISPATCHED_GROUPS);
            for (; seen < now_seen; seen++)
                cycles.push_back(k);
        }
        return cycles;
    }
    uint64_t pc = 0x1000;
    std::vector<IOPDesc *> bundle;
};

TEST(Dispatch, StartedIopsTakeTheNextSequenceNumbers)
{
    DispatchRig r;
    uint64_t before = global_iop_seq_id;
    IOPDesc *a = r.start(ROW_ADD, ADD);
    IOPDesc *b = r.start(ROW_ADD, ADD);
    EXPECT_EQ(a->sequence_number, before + 1);
    EXPECT_EQ(b->sequence_number, before + 2);
    EXPECT_EQ(a->valid, 1);
    EXPECT_EQ(a->defer_side_effects, 1);
    EXPECT_EQ(a->addr_only, 1);
    EXPECT_EQ(a->expected_next_address, a->fetch.ea + 4);
    EXPECT_EQ(a->first_lane, r.config->first_lane[a->op_type]);
    // Never handed to dispatch, the records are the test's to return.
    return_Instruction(a);
    return_Instruction(b);
}

TEST(Dispatch, BundlesBecomeGroupsWithBranchesInTheirOwnSlots)
{
    DispatchRig r;
    ASSERT_EQ(r.hand({{ROW_ADD, ADD}, {ROW_B, B}, {ROW_ADD, ADD}, {ROW_BC, BC}}), 1);
    std::vector<InstGroup *> groups = r.queued();
    ASSERT_EQ(groups.size(), 1u);
    std::vector<int> slots;
    for (IOPDesc *iop = groups[0]->first_iop; iop; iop = iop->group_next)
        slots.push_back(iop->group_slot);
    EXPECT_EQ(slots, (std::vector<int>{0, 4, 1, 5}));
    EXPECT_EQ(groups[0]->bundle_end, 1);
    EXPECT_EQ(groups[0]->unfinished, 4);
    EXPECT_EQ(groups[0]->type_counts[0], 2); // fixed point
    EXPECT_EQ(groups[0]->type_counts[4], 2); // branches
    EXPECT_EQ(groups[0]->commit_tick, r.now() + r.config->delay[CD_decode_stages]);
    EXPECT_EQ(r.t->dispatch_q->used, 1u);
}

TEST(Dispatch, OneInstructionGroupsSkipEmptySlots)
{
    DispatchRig r({{"core/insts_per_group", "1"}, {"core/groups_per_cycle", "4"}});
    ASSERT_EQ(r.hand({{0, 0}, {ROW_ADD, ADD}, {0, 0}, {ROW_ADD, ADD}}), 1);
    EXPECT_EQ(r.queued().size(), 2u);
    // A bundle of empty slots makes no group.
    ASSERT_EQ(r.hand({{0, 0}, {0, 0}}), 1);
    EXPECT_EQ(r.queued().size(), 2u);
    EXPECT_EQ(r.t->dispatch_q->used, 1u);
}

TEST(Dispatch, AFullCompletionTableFlushesAFirstIopOrWaits)
{
    for (bool flush : {true, false}) {
        SCOPED_TRACE(flush ? "gct_full_trigger_flush" : "waiting");
        DispatchRig r(CoreMachine::Keys{{"core/gct_full_trigger_flush", flush ? "on" : "off"}});
        tagcount_s *credits = r.t->gct->credits;
        tagcount_try(credits, tagcount_peek(credits));
        ASSERT_EQ(r.hand({{ROW_ADD, ADD}}), 1);
        uint64_t pc = r.bundle[0]->fetch.ea;
        r.run(20, false);
        if (flush) {
            EXPECT_TRUE(r.queued().empty());
            EXPECT_EQ(r.t->last_flush_kind, FLUSH_DSPTCH);
            EXPECT_EQ(r.t->thread->PC.value, pc);
        } else {
            EXPECT_EQ(r.queued().size(), 1u);
        }
        EXPECT_EQ(r.counter(CST_DISPATCHED_GROUPS), 0u);
    }
}

TEST(Dispatch, ALaterMicroOperationWaitsForRoomEvenWithTheFlushOn)
{
    DispatchRig r(CoreMachine::Keys{{"core/gct_full_trigger_flush", "on"}});
    tagcount_s *credits = r.t->gct->credits;
    tagcount_try(credits, tagcount_peek(credits));
    IOPDesc *later = r.start(ROW_ADD, ADD, 0, 1);
    IOPDesc *slots[1] = {later};
    ASSERT_EQ(IPipe_to_dispatch(r.t, slots, 1, 0, r.config), 1);
    r.run(10, false);
    EXPECT_EQ(r.queued().size(), 1u);
    tagcount_release_immd(credits, 1);
    r.run(10, false);
    EXPECT_EQ(r.counter(CST_DISPATCHED_GROUPS), 1u);
}

// A split store's data IOP shares its address part's slot, so a group of "nonbrs_per_group"
// instructions can insert more IOPs than that into one queue: dispatch waits for all of them,
// in each half of a queue split into even and odd slots.
TEST(Dispatch, AGroupWaitsForACreditForEveryIopItInsertsIntoAQueue)
{
    for (bool eo_split : {false, true}) {
        SCOPED_TRACE(eo_split ? "even/odd halves" : "one queue");
        DispatchRig r(CoreMachine::Keys{{"core/iq1_eo_split", eo_split ? "on" : "off"}});
        ASSERT_EQ(r.config->count[CC_nonbrs_per_group], 4u);
        ASSERT_TRUE(r.config->flag[CF_uniq_has_two_halves]);
        IssueQ *iq = &r.core->issue_q[1];
        struct Cracked {
            CCoreState *core;
            ~Cracked() { CycleCore_adjust_ii_iops(core, 0); }
        } cracked{r.core};
        CycleCore_adjust_ii_iops(r.core, 1);
        // Two stores in the even slots: five IOPs, four of them in the even half.
        ASSERT_EQ(r.hand({{ROW_STDX, STDX}, {ROW_ADD, ADD}, {ROW_STDX, STDX}, {ROW_ADD, ADD}}), 1);
        std::vector<IOPDesc *> iops;
        for (IOPDesc *iop = r.queued()[0]->first_iop; iop; iop = iop->group_next) {
            iop->iq = iq;
            iops.push_back(iop);
        }
        ASSERT_EQ(iops.size(), 6u);
        // Leave exactly as many credits as the adjusted count asks for (two per half when split).
        uint32_t leave = eo_split ? 2 : 4, needed = eo_split ? 4 : 6;
        for (uint32_t h = 0; h <= (eo_split ? 1u : 0u); h++)
            tagcount_try(iq->not_full[h], tagcount_peek(iq->not_full[h]) - leave);
        r.run(20, false);
        EXPECT_EQ(r.counter(CST_DISPATCHED_GROUPS), 0u);
        tagcount_release_immd(iq->not_full[0], needed - leave);
        r.run(20, false);
        EXPECT_EQ(r.counter(CST_DISPATCHED_GROUPS), 1u);
        for (IOPDesc *iop : iops)
            EXPECT_EQ(iop->inserted & 1, 1) << iop->row->mnemonic;
    }
}

TEST(Dispatch, SerialisingGroupsWaitForAnEmptyCompletionTable)
{
    struct Case {
        const char *what;
        CoreMachine::Keys keys;
        uint16_t row;
        uint32_t word;
        int extra; // cycles after the group's earliest dispatch cycle
    };
    const Case cases[] = {
        {"serialising, my_special", {}, ROW_ADD, ADD, 3},
        {"serialising", {{"core/my_special", "off"}}, ROW_ADD, ADD, 1},
        {"isync waits only for the load/store unit", {}, ROW_ISYNC, ISYNC, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DispatchRig r(c.keys);
        ASSERT_EQ(r.hand({{c.row, c.word}}, GROUP_SERIALIZE), 1);
        int earliest = (int)(r.config->delay[CD_decode_stages] / r.T);
        std::vector<int> cycles = r.dispatch_cycles(1);
        ASSERT_EQ(cycles.size(), 1u);
        EXPECT_EQ(cycles[0], earliest + c.extra);
    }
    // Behind a group still in the completion table, a serialising group waits for it to leave.
    DispatchRig r;
    ASSERT_EQ(r.hand({{ROW_ADD, ADD}}), 1);
    ASSERT_EQ(r.hand({{ROW_ADD, ADD}}, GROUP_SERIALIZE), 1);
    std::vector<int> cycles = r.dispatch_cycles(2);
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_GT(cycles[1], cycles[0] + 3);
}

TEST(Dispatch, ANoOpFinishesAtDispatchWithoutAnIssueQueue)
{
    DispatchRig r;
    ASSERT_EQ(r.hand({{0, 0x60000000}, {ROW_ADD, ADD}}), 1);
    IOPDesc *nop = r.bundle[0];
    ASSERT_EQ(nop->row, noop_ii);
    uint64_t seq = nop->sequence_number;
    std::vector<int> cycles = r.dispatch_cycles(1);
    ASSERT_EQ(cycles.size(), 1u);
    // Finished at once; it may have committed since, which gives the record up.
    EXPECT_TRUE(nop->finished || nop->sequence_number != seq);
    EXPECT_EQ(nop->iq, nullptr);
}

TEST(Dispatch, FloatingPointHeavyGroupsCostAnExtraCycle)
{
    for (int fp : {3, 2}) {
        SCOPED_TRACE(fp);
        DispatchRig r(CoreMachine::Keys{{"core/two_cycles_fop_dispatch", "on"}});
        std::vector<std::pair<uint16_t, uint32_t>> heavy(fp, {ROW_FADD, FADD});
        ASSERT_EQ(r.hand(heavy), 1);
        ASSERT_EQ(r.hand({{ROW_ADD, ADD}}), 1);
        std::vector<int> cycles = r.dispatch_cycles(2);
        ASSERT_EQ(cycles.size(), 2u);
        EXPECT_EQ(cycles[1] - cycles[0], fp > 2 ? 2 : 1);
    }
}

// When the machine goes, the records of IOPs still waiting in a dispatch queue, in the completion
// table and in decode's slots go back to the free list, each once.
// A record comes back to the free list with what its last IOP left in it: readers queued on its
// results (a machine that quit with work in flight freed their entries), counts and marks. The
// next IOP started on it has blank results, so a result its semantics release without renaming
// it first finds no one waiting.
TEST(Dispatch, AStartedIopHasBlankResultsWhateverItsRecordHeld)
{
    DispatchRig r;
    IOPDesc *used = r.start(ROW_ADD, ADD);
    static RegReaderEntry gone; // stands for an entry of a pool that no longer exists
    for (PhyReg *slot :
         {&used->result_gpr1, &used->result_gpr2, &used->result_cr, &used->result_xer, &used->result_fpscr}) {
        slot->readers.head = slot->readers.tail = &gone;
        slot->pending = 3;
        slot->flags = 1;
        slot->producer_seq = used->sequence_number;
    }
    used->src_read = ~0u;
    return_Instruction(used);
    IOPDesc *iop = r.start(ROW_ADD, ADD);
    ASSERT_EQ(iop, used); // the record just given back is handed out first
    for (PhyReg *slot :
         {&iop->result_gpr1, &iop->result_gpr2, &iop->result_cr, &iop->result_xer, &iop->result_fpscr}) {
        EXPECT_EQ(slot->readers.head, nullptr);
        EXPECT_EQ(slot->pending, 0);
        EXPECT_EQ(slot->flags, 0);
        EXPECT_EQ(slot->owner, iop);
    }
    EXPECT_EQ(iop->src_read, 0u);
    RegReaderQ_release(&iop->result_gpr1, r.t); // walks no stale queue
    return_Instruction(iop);
}

TEST(Dispatch, TeardownReturnsTheRecordsInFlightOnce)
{
    DispatchRig r;
    IOPDesc *a = r.start(ROW_ADD, ADD), *b = r.start(ROW_ADD, ADD), *c = r.start(ROW_ADD, ADD);
    IOPDesc *d = r.start(ROW_ADD, ADD);
    IOPDesc *first[2] = {a, b}, *second[1] = {c};
    ASSERT_EQ(IPipe_to_dispatch(r.t, first, 2, 0, r.config), 1);
    ASSERT_EQ(IPipe_to_dispatch(r.t, second, 1, 0, r.config), 1);
    // The first group moves on to the completion table; d is a bundle being built.
    InstGroup *g = r.queued()[0];
    DispatchQueue_remove(r.t->dispatch_q, g);
    GCT *gct = r.t->gct;
    g->prev = g->next = nullptr;
    gct->head = gct->tail = g;
    r.t->decode_slots[0] = d;
    r.m.quit();
    std::vector<IOPDesc *> returned;
    for (IOPDesc *f = IOP_Free_List; f && returned.size() < 100000; f = f->next_free)
        returned.push_back(f);
    for (IOPDesc *iop : {a, b, c, d})
        EXPECT_EQ(std::count(returned.begin(), returned.end(), iop), 1);
}

// The in-order pipeline: the group an in-order execute queue holds goes back at teardown too, and
// is its thread's youngest handed to dispatch.
TEST(Dispatch, AnInOrderExecuteQueuesGroupIsTheLastIopAndGoesBackAtTeardown)
{
    DispatchRig r(IN_ORDER_KEYS);
    IOPDesc *a = r.start(ROW_ADD, ADD);
    IOPDesc *slots[1] = {a};
    ASSERT_EQ(IPipe_to_dispatch(r.t, slots, 1, 0, r.config), 1);
    InstGroup *g = r.queued()[0];
    DispatchQueue_remove(r.t->dispatch_q, g);
    ASSERT_NE(r.t->dispatch_q->ieqs, nullptr);
    r.t->dispatch_q->ieqs[r.t->number].group = g;
    EXPECT_EQ(IOP_find_thread_last(r.t, nullptr), a);
    r.m.quit();
    int returned = 0, walked = 0;
    for (IOPDesc *f = IOP_Free_List; f && walked < 100000; f = f->next_free, walked++)
        returned += f == a;
    EXPECT_EQ(returned, 1);
}

TEST(Dispatch, CompletionMarksFinishedGroupsInOrderAndFindsTheLastIop)
{
    DispatchRig r;
    // A three-IOP instruction over two groups: its last IOP is found from its first.
    IOPDesc *a = r.start(ROW_ADD, ADD, -2, 0);
    IOPDesc *b = r.start(ROW_ADD, ADD, -1, 1);
    IOPDesc *c = r.start(ROW_ADD, ADD, 0, 2);
    IOPDesc *first[2] = {a, b}, *second[1] = {c};
    ASSERT_EQ(IPipe_to_dispatch(r.t, first, 2, 0, r.config), 1);
    ASSERT_EQ(IPipe_to_dispatch(r.t, second, 1, 0, r.config), 1);
    EXPECT_EQ(IOP_find_my_last(a), c);
    EXPECT_EQ(IOP_find_my_last(c), c);
    uint32_t eat = 0;
    EXPECT_EQ(IOP_find_thread_last(r.t, &eat), c);
    // Both groups enter the completion table; finishing the second first marks nothing.
    std::vector<InstGroup *> groups = r.queued();
    ASSERT_EQ(groups.size(), 2u);
    GCT *gct = r.t->gct;
    for (InstGroup *g : groups) {
        DispatchQueue_remove(r.t->dispatch_q, g);
        g->prev = gct->tail;
        if (gct->tail)
            gct->tail->next = g;
        else
            gct->head = g;
        gct->tail = g;
        g->next = nullptr;
    }
    c->finished = 1;
    groups[1]->unfinished = 0;
    GCT_mark_next_commit(gct);
    EXPECT_EQ(groups[1]->commit_marked, 0);
    groups[0]->unfinished = 0;
    GCT_mark_next_commit(gct);
    EXPECT_EQ(groups[0]->commit_marked, 1);
    GCT_mark_next_commit(gct);
    EXPECT_EQ(groups[1]->commit_marked, 1);
    EXPECT_GE(groups[0]->commit_tick, r.now());
}

TEST(DispatchDeathTest, RemovingAGroupThatIsNotTheHeadIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            DispatchRig r;
            r.hand({{ROW_ADD, ADD}});
            r.hand({{ROW_ADD, ADD}});
            DispatchQueue_remove(r.t->dispatch_q, r.queued()[1]);
        },
        "DispatchQueue_remove: out of order.");
}

} // namespace
