// Decode: bundles formed from the fetch buffer under the default slot rules (non-branch and
// branch limits, slot masks, breaks after branches, entries ending at taken branches, alignment),
// the IOPs of cracked instructions and the micro-code expansions, the illegal instruction at
// decode, the fatal errors of malformed rows and the flush of a bundle that waits for dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/core_pipeline.h"
#include "core/crack.h"
#include "core/decode.h"
#include "core/dispatch.h"
#include "core/reg_mapper.h"
#include "core_rig.h"
#include "decode/row_ids.h"
#include "decode_rig.h"
#include "decode/instr_info.h"
#include "processor/config/processor_options.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/common.h"
#include "runtime/message.h"

namespace
{

constexpr uint32_t ADD = 0x7C642A14;       // add r3,r4,r5
constexpr uint32_t BC_NT = 0x40800008;     // bc 4,0,+8 (predicted not taken)
constexpr uint32_t FADD = 0xFC21102A;      // fadd f1,f1,f2
constexpr uint32_t LXVD2X = 0x7C032698;    // lxvd2x vs0,r3,r4
constexpr uint32_t CRAND_567 = 0x4CA63A02; // crand 5,6,7
constexpr uint32_t CRAND_575 = 0x4CA62A02; // crand 5,6,5 (BT = BB)
constexpr uint32_t B_0x100 = 0x48000100;   // b +0x100
constexpr uint32_t STWUX = 0x7C64296E;     // stwux r3,r4,r5
constexpr uint32_t MFCR = 0x7C600026;      // mfcr r3
constexpr uint32_t LMW_27 = 0xBB610000;    // lmw r27,0(r1)
constexpr uint32_t LSWI_0 = 0x7C6004AA;    // lswi r3,r0,0 (NB 0: 32 bytes)
constexpr uint32_t LSWX = 0x7C64242A;      // lswx r3,r4,r4
constexpr uint32_t LQ = 0xE0850000;        // lq r4,0(r5)

std::vector<size_t> bundle_sizes(DecodeRig &r)
{
    std::vector<size_t> sizes;
    for (InstGroup *g : r.groups())
        sizes.push_back(g->n_iops);
    return sizes;
}

// Decodes until the fetch buffer is empty (at most n cycles).
void decode_all(DecodeRig &r, int n = 20)
{
    for (int k = 0; k < n && r.t->ifb->used; k++)
        r.decode();
}

struct BundleCase {
    const char *what;
    CoreMachine::Keys keys;
    std::vector<uint32_t> words;
    std::vector<size_t> sizes; // IOPs of each bundle handed over, in order
};

TEST(Decode, BundlesFollowTheSlotRulesOfTheConfiguration)
{
    const BundleCase cases[] = {
        {"four non-branch IOPs to a bundle", {}, {ADD, ADD, ADD, ADD, ADD}, {4, 1}},
        {"a CR operation finds no slot after two others",
         {{"core/cr_start_group", "off"}},
         {ADD, ADD, CRAND_575, ADD},
         {2, 2}},
        {"two branches end the bundle", {}, {ADD, BC_NT, ADD, BC_NT, ADD}, {4, 1}},
        {"one branch a bundle", {{"core/brs_per_group", "1"}}, {ADD, BC_NT, ADD, BC_NT, ADD}, {3, 2}},
        {"no floating point after a branch", {}, {ADD, BC_NT, FADD, ADD}, {2, 2}},
        {"no VSX load after a branch", {}, {ADD, BC_NT, LXVD2X, ADD}, {2, 2}},
        {"VSX loads after a branch with my_special off",
         {{"core/my_special", "off"}},
         {ADD, BC_NT, LXVD2X, ADD},
         {4}},
    };
    for (const BundleCase &c : cases) {
        SCOPED_TRACE(c.what);
        DecodeRig r(c.keys);
        r.load(0x1000, c.words);
        decode_all(r);
        EXPECT_EQ(bundle_sizes(r), c.sizes);
        // The decoded instructions and the bundle sizes are counted.
        EXPECT_EQ(r.counter(CST_DECODED_INSTRS), c.words.size());
    }
}

TEST(Decode, BundleSlotsAndAddressesFollowTheBranches)
{
    // add, bc, add, bc: non-branches in slots 0 and 1, branches from slot 4 ("nonbrs_per_group").
    DecodeRig r;
    r.load(0x1000, {ADD, BC_NT, ADD, BC_NT});
    r.decode();
    ASSERT_EQ(r.groups().size(), 1u);
    EXPECT_EQ(DecodeRig::slots(r.groups()[0]), (std::vector<int>{0, 4, 1, 5}));
    EXPECT_EQ(r.t->decode_next_pc, 0x1010u);
    // Each branch took its prediction entry.
    for (IOPDesc *iop = r.groups()[0]->first_iop; iop; iop = iop->group_next) {
        if (iop->row->class_flags & II_BRANCH) {
            EXPECT_NE(iop->biq_entry, nullptr);
        }
    }
}

TEST(Decode, AnEntryEndingAtATakenBranchIsContinuedOnlyWhenAllowed)
{
    // An entry ending at "b" (kind 3, unconditional without link) or at a predicted-taken branch
    // (kind 1, set by hand on the same entry), with the key that governs it on or off.
    struct Case {
        uint8_t end_kind;
        const char *key;
        bool allowed;
    };
    for (const Case &c :
         {Case{3, "core/uncond_br_in_middle", true}, Case{3, "core/uncond_br_in_middle", false},
          Case{1, "core/taken_br_in_middle", true}, Case{1, "core/taken_br_in_middle", false}}) {
        SCOPED_TRACE(std::string(c.key) + (c.allowed ? " on" : " off") + " kind " +
                     std::to_string(c.end_kind));
        DecodeRig r(CoreMachine::Keys{{c.key, c.allowed ? "on" : "off"}});
        r.write(0x1000, {ADD, B_0x100});
        r.write(0x1104, {ADD, ADD, ADD, ADD});
        ASSERT_TRUE(r.fetch(0x1000));
        ASSERT_TRUE(r.fetch(0x1104));
        r.ready();
        IFBEntry *f = &r.t->ifb->entries[r.t->ifb->head];
        ASSERT_EQ(f->end_kind, 3);
        f->end_kind = c.end_kind;
        r.decode();
        ASSERT_EQ(r.groups().size(), 1u);
        // Continued: the bundle takes the target's adds (up to the non-branch limit of four).
        EXPECT_EQ(r.groups()[0]->n_iops, c.allowed ? 5u : 2u);
        EXPECT_EQ(r.t->decode_next_pc, c.allowed ? 0x1110u : 0x1104u);
        // The target block fills two entries (0x1104-0x110C, 0x1110-0x111C). The first entry is
        // retired either way; a continued bundle used up the target's first entry too.
        EXPECT_EQ(r.t->ifb->used, c.allowed ? 1u : 2u);
    }
}

TEST(Decode, AlignmentLimitsABundleThatStartsInsideAnEntry)
{
    DecodeRig r(CoreMachine::Keys{{"core/group_pc_align", "16"}});
    r.load(0x1000, {ADD, ADD, ADD, ADD, ADD, ADD, ADD, ADD});
    r.t->ifb->entries[r.t->ifb->head].idx = 1;
    r.decode();
    ASSERT_EQ(r.groups().size(), 1u);
    EXPECT_EQ(r.groups()[0]->n_iops, 3u); // indexes 1 to 3: the bundle ends at index 4
}

TEST(Decode, AlignmentsWithoutAUsableLimitStillDecode)
{
    // Below one instruction (stored as 0) or above the decode width: the bundle is limited by
    // the width alone, not stuck or divided by zero. (A value not a power of two is refused with
    // the machine.)
    for (const char *align : {"2", "64"}) {
        SCOPED_TRACE(align);
        DecodeRig r(CoreMachine::Keys{{"core/group_pc_align", align}});
        r.load(0x1000, {ADD, ADD, ADD, ADD, ADD});
        decode_all(r);
        EXPECT_EQ(bundle_sizes(r), (std::vector<size_t>{4, 1}));
    }
}

TEST(Decode, ThreadSelectionTakesTurns)
{
    for (bool round_robin : {true, false}) {
        SCOPED_TRACE(round_robin ? "round robin" : "SMT turns");
        DecodeRig r(CoreMachine::Keys{{"core/decode_round_robin", round_robin ? "on" : "off"}}, false, {}, 2);
        IFU *ifu = r.ifu;
        ASSERT_EQ(ifu->n_threads, 2u);
        for (uint32_t k = 0; k < 2; k++) { // each thread's buffer holds a ready entry
            IFB *ifb = ifu->threads[k]->ifb;
            ifb->used = 1;
            ifb->entries[ifb->head].ready = 0;
        }
        auto select = round_robin ? IFU_decode_select_RR : IFU_decode_select_SMT;
        // Four picks (SMT turns that list no thread yet, while share weights count down, pick
        // none): the threads alternate.
        auto picks_of = [&](int n) {
            std::vector<uint32_t> picks;
            for (int k = 0; k < 256 && (int)picks.size() < n; k++)
                if (CThreadState *t = select(ifu, r.now())) picks.push_back(t->number);
            return picks;
        };
        std::vector<uint32_t> picks = picks_of(4);
        ASSERT_EQ(picks.size(), 4u);
        EXPECT_EQ(std::count(picks.begin(), picks.end(), 0u), 2);
        EXPECT_NE(picks[0], picks[1]);
        // A thread that decode may not serve is passed over.
        ifu->threads[0]->decode_stall = 1;
        picks = picks_of(3);
        EXPECT_EQ(std::count(picks.begin(), picks.end(), 0u), 0);
        EXPECT_FALSE(picks.empty());
        IPipe_unstall_decode(ifu->threads[0]);
        EXPECT_EQ(ifu->threads[0]->decode_stall, 0);
        for (uint32_t k = 0; k < 2; k++)
            ifu->threads[k]->ifb->used = 0;
    }
}

TEST(Decode, CrandIsOneIopWhenItsTargetIsItsSecondSource)
{
    for (uint32_t word : {CRAND_575, CRAND_567}) {
        DecodeRig r({{"core/configured", "off"}}, true);
        r.load(0x1000, {word});
        r.decode();
        ASSERT_EQ(r.groups().size(), 1u);
        EXPECT_EQ(r.groups()[0]->n_iops, word == CRAND_575 ? 1u : 2u) << std::hex << word;
    }
}

struct ExpansionCase {
    const char *what;
    uint32_t word;
    uint16_t row;
    std::vector<std::vector<Iop>> bundles;
};

TEST(Decode, MicroCodeExpansionsBuildTheirBundles)
{
    const ExpansionCase cases[] = {
        {"stwux: the address row, the store data and the update",
         STWUX,
         0,
         {{{"stwux", -2, 0}, {"st_data", -1, 1}, {"x_agenu", 0, 2}}}},
        {"mfcr in two bundles",
         MFCR,
         ROW_MFCR,
         {{{"mfcr", -6, 0}, {"mfcr", -5, 1}, {"mfcr_add", -4, 2}},
          {{"mfcr", -3, 3}, {"mfcr", -2, 4}, {"mfcr_add", -1, 5}, {"mfcr_add", 0, 6}}}},
        {"lmw r27: four and one",
         LMW_27,
         ROW_LMW,
         {{{"lmw", -4, 0}, {"lmw", -3, 1}, {"lmw", -2, 2}, {"lmw", -1, 3}}, {{"lmw", 0, 4}}}},
    };
    for (const ExpansionCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> micro_coded;
        if (c.row) micro_coded.push_back(c.row);
        DecodeRig r({{"core/configured", "off"}}, true, micro_coded);
        r.load(0x1000, {c.word});
        r.decode();
        std::vector<InstGroup *> groups = r.groups();
        ASSERT_EQ(groups.size(), c.bundles.size());
        for (size_t k = 0; k < groups.size(); k++)
            EXPECT_EQ(DecodeRig::iops(groups[k]), c.bundles[k]) << "bundle " << k;
    }
}

TEST(Decode, StwuxStoreDataIsLinkedToItsAddressPart)
{
    DecodeRig r({{"core/configured", "off"}}, true);
    r.load(0x1000, {STWUX});
    r.decode();
    ASSERT_EQ(r.groups().size(), 1u);
    IOPDesc *first = r.groups()[0]->first_iop;
    IOPDesc *data = first->group_next;
    EXPECT_EQ(first->store_part, 2);
    EXPECT_EQ(data->store_part, 1);
    EXPECT_EQ(data->partner, first);
}

TEST(Decode, StringImmediateWithNoCountIsANopBundleThenEightIops)
{
    DecodeRig r({{"core/configured", "off"}}, true, {ROW_LSWI});
    r.load(0x1000, {LSWI_0});
    r.decode();
    std::vector<size_t> sizes = bundle_sizes(r);
    ASSERT_EQ(sizes, (std::vector<size_t>{6, 4, 4}));
    for (IOPDesc *iop = r.groups()[0]->first_iop; iop; iop = iop->group_next)
        EXPECT_EQ(iop->row, noop_ii);
}

TEST(Decode, IndexedStringWithAZeroCountIsOneNop)
{
    DecodeRig r({{"core/configured", "off"}}, true, {ROW_LSWX});
    r.t->thread->XER.value = 0;
    r.load(0x1000, {LSWX});
    r.decode();
    ASSERT_EQ(r.groups().size(), 1u);
    EXPECT_EQ(r.groups()[0]->n_iops, 1u);
    EXPECT_EQ(r.groups()[0]->first_iop->row, noop_ii);
}

TEST(Decode, IndexedStringIopsAreToldTheByteCount)
{
    // A count of 10 bytes: three IOPs each told the count, and the core notes the expansion.
    DecodeRig s({{"core/configured", "off"}}, true, {ROW_LSWX});
    s.t->thread->XER.value = 10;
    s.load(0x1000, {LSWX});
    s.decode();
    ASSERT_EQ(s.groups().size(), 1u);
    EXPECT_EQ(s.groups()[0]->n_iops, 3u);
    EXPECT_EQ(s.groups()[0]->first_iop->string_bytes, 10);
    EXPECT_EQ(s.core->string_seq, (uint32_t)global_iop_seq_id);
}

TEST(Decode, TaggedQuadwordLoadLinksItsTagIop)
{
    DecodeRig r({{"core/configured", "off"}}, true, {ROW_LQ});
    r.t->thread->processor->options[PO_TAGS_ACTIVE] = 1;
    r.t->thread->MSR.value |= 1ull << 62;
    r.load(0x1000, {LQ});
    r.decode();
    ASSERT_EQ(r.groups().size(), 1u);
    EXPECT_EQ(DecodeRig::iops(r.groups()[0]),
              (std::vector<Iop>{{"lq", -2, 0}, {"lq_tag", -1, 1}, {"lq", 0, 2}}));
    // The empty slot between the tag and the second load shows in the slot numbers.
    EXPECT_EQ(DecodeRig::slots(r.groups()[0]), (std::vector<int>{0, 1, 3}));
    IOPDesc *first = r.groups()[0]->first_iop;
    EXPECT_EQ(first->group_next->partner, first);
}

TEST(Decode, AnInvalidWordRaisesTheIllegalInstructionAtDecode)
{
    DecodeRig r;
    r.load(0x1000, {ADD, 0x00000000, ADD});
    r.decode(); // the add before it is handed over alone
    ASSERT_EQ(r.groups().size(), 1u);
    EXPECT_EQ(r.groups()[0]->n_iops, 1u);
    r.decode();
    EXPECT_EQ(r.t->stall_reason, STALL_DECODE_ILLEGAL);
    ASSERT_NE(r.t->exception_iop, nullptr);
    EXPECT_EQ(r.t->exception_iop->fetch.ea, 0x1004u);
    EXPECT_NE(r.t->exception_iop->exceptions, nullptr);
    EXPECT_EQ(r.t->ifb->used, 0u); // the front end was flushed
    EXPECT_EQ(r.groups().size(), 1u);
}

TEST(DecodeDeathTest, MalformedMicroCodedRowsAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int16_t iop2;
        uint8_t iops;
        uint32_t attributes;
        const char *message;
    };
    const Case cases[] = {
        {0, 3, 0x10, "IDU_udecode_fake: add being faked"},
        {-1, 255, 0x10, "Unsupported ucoded instr add."},
        {5, 5, 0x10, "IDU_udecode_common: add having 5 iops"},
        {5, 3, 0, "IPipe_udecode: slot_id != 0"},
    };
    for (const Case &c : cases) {
        EXPECT_DEATH(
            {
                Quarn_Output_File = stderr;
                DecodeRig r;
                r.load(0x1000, {ADD, ADD});
                static InstrInfo row;
                IFBEntry *e = &r.t->ifb->entries[r.t->ifb->head];
                row = *e->insts[1].row;
                row.iops = c.iops;
                row.attributes = c.attributes;
                II_set_iop(&row, 2, c.iop2);
                e->insts[1].row = &row;
                r.decode();
                r.decode();
            },
            c.message);
    }
}

struct InJob {
    std::function<void()> body;
    uint32_t *stop;
};

void run_body(void *argument)
{
    InJob *j = static_cast<InJob *>(argument);
    j->body();
    *j->stop = 1;
}

// Runs body as a job of the rig's kernel (other stage jobs run too) until it returns.
void in_job(CoreRig &r, std::function<void()> body)
{
    uint32_t stop = 0;
    InJob j{std::move(body), &stop};
    job_s *job = job_new(r.m.machine->tsim, "test", run_body, &j);
    if (job) job_set_priority(job, -1000);
    tsim_run(r.m.machine->tsim, &stop);
}

TEST(Decode, AFlushWhileTheBundleWaitsForDispatchDiscardsIt)
{
    DecodeRig r;
    DispatchQ *ddq = r.t->dispatch_q;
    ddq->used = ddq->capacity; // full, with nothing the dispatch job could take
    counter_set(ddq->not_full, 1);
    DecodedInst di{};
    di.pc = 0x1000;
    di.row = &r.config->ii_table[ROW_ADD];
    IOPDesc *slots[2] = {IOP_start(r.t, ADD, &di, 0, 0), IOP_start(r.t, ADD, &di, 0, 0)};
    uint64_t seq = slots[0]->sequence_number;
    int status = -1;
    // The flush of the thread, then dispatch making room (the queue held other work).
    struct Flusher {
        CThreadState *t;
        uint64_t at;
    } f{r.t, r.now() + 3 * r.T};
    job_new(
        r.m.machine->tsim, "flusher",
        [](void *a) {
            Flusher *f = static_cast<Flusher *>(a);
            current_delay_to_tick(f->at);
            IFU_flush(f->t);
            f->t->dispatch_q->used--;
            counter_set(f->t->dispatch_q->not_full, 0);
        },
        &f);
    in_job(r, [&] { status = IPipe_to_dispatch(r.t, slots, 2, 0, r.config); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(r.t->decode_wait, 0);
    EXPECT_EQ(slots[0], nullptr); // the held IOPs were given up
    EXPECT_GE(r.now(), f.at);
    EXPECT_EQ(r.t->dispatch_q->head, nullptr);
    (void)seq;
}

TEST(Decode, ASecondIndexedStringSkipsTheWaitWhenNoIopStartedBetween)
{
    DecodeRig r({{"core/configured", "off"}}, true, {ROW_LSWX});
    r.t->thread->XER.value = 4;
    InstrInfo *lswx = &r.config->ii_table[ROW_LSWX];
    DecodedInst di{};
    di.pc = 0x1000;
    di.row = lswx;
    uint64_t first = 0, second = 0, third = 0;
    in_job(r, [&] {
        uint64_t t0 = r.now();
        IDU_udecode(r.t, LSWX, &di, lswx->attributes);
        first = r.now() - t0;
        t0 = r.now();
        IDU_udecode(r.t, LSWX, &di, lswx->attributes);
        second = r.now() - t0;
        IOP_start(r.t, ADD, &di, 0, 0); // any IOP in between brings the wait back
        t0 = r.now();
        IDU_udecode(r.t, LSWX, &di, lswx->attributes);
        third = r.now() - t0;
    });
    EXPECT_EQ(first, 9 * r.T);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(third, 9 * r.T);
}

// The instruction table is shared by every machine of the process: a machine whose cracking was
// forced (an unconfigured core) leaves, once it quits, every row's count, type and class as it
// found them, so the next machine cracks the same table a fresh process would.
TEST(Decode, LeavingForcedCrackingGivesTheTableBackUnchanged)
{
    struct Shape {
        uint64_t class_flags;
        uint32_t optype;
        uint8_t iops;
        bool operator==(const Shape &o) const
        {
            return class_flags == o.class_flags && optype == o.optype && iops == o.iops;
        }
    };
    auto shapes = [] {
        std::vector<Shape> list;
        for (uint32_t i = 1; i < InstrInfo_Table_Size(); i++) {
            const InstrInfo &row = instruction_info_table[i];
            list.push_back({row.class_flags, row.optype, row.iops});
        }
        return list;
    };
    std::vector<Shape> before;
    {
        DecodeRig first; // a configured core prepares the table as usual
        before = shapes();
    }
    uint8_t stdx_cracked;
    {
        DecodeRig forced({{"core/configured", "off"}}, true, {ROW_MFCR});
        stdx_cracked = forced.config->ii_table[ROW_STDX].iops;
        EXPECT_EQ(forced.config->ii_table[ROW_MFCR].iops, 255);
    }
    EXPECT_EQ(stdx_cracked, 2); // forced cracking did change the row
    std::vector<Shape> after = shapes();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++)
        EXPECT_TRUE(after[i] == before[i]) << instruction_info_table[i + 1].mnemonic;
    // The next, configured, machine keeps a store whole for dispatch to split.
    DecodeRig next({}, true);
    EXPECT_EQ(next.config->ii_table[ROW_STDX].iops, 1);
}

} // namespace
