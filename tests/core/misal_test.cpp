// The misaligned-access micro-code: the sequence each instruction form replays as (rows, numbering,
// bundles, data sizes), the string rounds, the fatal split of a floating-point store, the row that
// has no sequence; and misaligned loads run by the core model, replayed as micro-code or split,
// ending with the registers and memory of the functional run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core_pipeline.h"
#include "core/misal_ucode.h"
#include "core/core_stats.h"
#include "core_rig.h"
#include "mmu/physical_access.h"
#include "decode/row_ids.h"
#include "decode_rig.h"
#include "processor/records/thread_state.h"
#include "runtime/common.h"
#include "runtime/message.h"
#include "runtime/stop.h"

namespace
{

// One IOP as the expansion started it: Iop plus its data size (-1: not looked at).
struct Sized {
    Iop iop;
    int size;
};

struct ExpansionCase {
    const char *what;
    uint32_t word;
    const char *row; // the request's row
    uint64_t ea;
    uint32_t size;
    int total; // the whole size the accesses are told
    std::vector<std::vector<Sized>> bundles;
};

// Replays `word` as the recorded request and returns the bundles handed over.
std::vector<InstGroup *> replay(DecodeRig &r, uint32_t word, const char *row, uint64_t ea, uint32_t size)
{
    r.load(0x1000, {word});
    InstrInfo *own = InstrInfo_table_lookup(r.config->ii_table, row);
    EXPECT_NE(own, nullptr) << row;
    if (!own) return {};
    IDU_misal_request(r.t, own, ea, size);
    r.t->ucode_flush = 1;
    r.decode();
    EXPECT_EQ(r.t->ucode_flush, 0);
    return r.groups();
}

// The bundles handed over hold the case's IOPs, with their data sizes and whole sizes.
void expect_bundles(const ExpansionCase &c, const std::vector<InstGroup *> &groups)
{
    ASSERT_EQ(groups.size(), c.bundles.size());
    for (size_t k = 0; k < groups.size(); k++) {
        std::vector<Iop> want;
        for (const Sized &s : c.bundles[k])
            want.push_back(s.iop);
        EXPECT_EQ(DecodeRig::iops(groups[k]), want) << "bundle " << k;
        size_t n = 0;
        for (IOPDesc *iop = groups[k]->first_iop; iop && n < c.bundles[k].size();
             iop = iop->group_next, n++) {
            int size = c.bundles[k][n].size;
            if (size < 0) continue;
            EXPECT_EQ(iop->data.size, size) << c.bundles[k][n].iop;
            bool access = (iop->row->class_flags & (II_LOAD | II_STORE)) || iop->store_part == 1;
            EXPECT_EQ(iop->misal_total, access ? c.total : 0) << c.bundles[k][n].iop;
        }
    }
}

TEST(MisalignedMicroCode, EachFormReplaysAsItsSequence)
{
    const ExpansionCase cases[] = {
        {"lwz 2 below a word boundary: first 2, second 2, one bundle",
         0x80A30000, // lwz r5,0(r3)
         "lwz",
         0x107E,
         4,
         4,
         {{{{"misal_lsw", -3, 0}, 2},
           {{"misal_lsw", -2, 1}, 2},
           {{"misal_srw", -1, 2}, 2},
           {{"misal_or", 0, 3}, -1}}}},
        {"ld 5 past a doubleword boundary: first 3, second 5, the merge alone",
         0xE8C30000, // ld r6,0(r3)
         "ld",
         0x107D,
         8,
         8,
         {{{{"misal_lsw_ds", -4, 0}, 3},
           {{"misal_add_ds", -3, 1}, -1},
           {{"misal_lsw", -2, 2}, 5},
           {{"misal_srw", -1, 3}, 3}},
          {{{"misal_or", 0, 4}, -1}}}},
        {"lhbrx: byte loads and a one-byte shift, the merge alone",
         0x7CA3262C, // lhbrx r5,r3,r4
         "lhbrx",
         0x107F,
         2,
         1,
         {{{{"misal_add", -4, 0}, -1},
           {{"misal_lbz", -3, 1}, 1},
           {{"misal_lbz", -2, 2}, 1},
           {{"misal_slw", -1, 3}, 1}},
          {{{"misal_or", 0, 4}, -1}}}},
        {"ldx through the indexed member",
         0x7CC3202A, // ldx r6,r3,r4
         "ldx",
         0x107A,
         8,
         8,
         {{{{"misal_lswx", -4, 0}, 6},
           {{"misal_add", -3, 1}, -1},
           {{"misal_lsw", -2, 2}, 2},
           {{"misal_srw", -1, 3}, 6}},
          {{{"misal_or", 0, 4}, -1}}}},
        {"lwds through the algebraic member, ending in the sign extension",
         0xE8C30002, // lwa r6,0(r3) decodes to lwa; the request names lwds
         "lwds",
         0x107E,
         4,
         4,
         {{{{"misal_lsw_ds", -5, 0}, 2},
           {{"misal_add_ds", -4, 1}, -1},
           {{"misal_lsw", -3, 2}, 2},
           {{"misal_srw", -2, 3}, 2}},
          {{{"misal_or", -1, 4}, -1}, {{"ld_exts", 0, 5}, -1}}}},
        {"a row without a sequence runs as itself",
         0xA8A30000, // lha r5,0(r3)
         "lha",
         0x107F,
         2,
         0,
         {{{{"lha", -1, 0}, -1}, {{"ld_exts", 0, 1}, -1}}}},
    };
    for (const ExpansionCase &c : cases) {
        SCOPED_TRACE(c.what);
        DecodeRig r({{"core/configured", "off"}}, true);
        expect_bundles(c, replay(r, c.word, c.row, c.ea, c.size));
    }
    // A request recorded for another routine is taken again from the instruction it replays.
    DecodeRig r({{"core/configured", "off"}}, true);
    std::vector<InstGroup *> groups = replay(r, 0xA0A30000, "lwz", 0x107E, 4); // lhz r5,0(r3)
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_STREQ(r.t->misal_row.mnemonic, "lhz");
    EXPECT_EQ(r.t->misal_row.iops & 0xF0, 0xF0);
    EXPECT_EQ(r.t->misal_row.attributes & 0x20020u, 0x20020u);
    EXPECT_EQ(groups[0]->n_iops, 4u);
}
TEST(MisalignedMicroCode, StoresNumberTheirHalvesUpToTheLastIop)
{
    // A split store starts an address half and a data half; the data half closes the instruction.
    const ExpansionCase cases[] = {
        {"stfd split 4 + 4, the bundle filled up after the second word",
         0xD8230000, // stfd f1,0(r3)
         "stfd",
         0x107C,
         8,
         8,
         {{{{"misal_stfd", -2, 0}, 4},
           {{"st_fpdata", -1, 1}, 4},
           {{"misal_stfd", -1, 1}, 4},
           {{"st_fpdata", 0, 2}, 4}}}},
        {"sthx: the empty slot at its end takes no position",
         0x7CA3232E, // sthx r5,r3,r4
         "sthx",
         0x107F,
         2,
         2,
         {{{{"misal_slw", -4, 0}, 1},
           {{"misal_add", -3, 1}, -1},
           {{"misal_stswx", -3, 2}, 1},
           {{"st_data", -2, 3}, 1}},
          {{{"misal_stsw", -1, 4}, 1}, {{"st_data", 0, 5}, 1}}}},
        {"stxvw4x: add, then the left half after an empty slot, the right half alone",
         0x7C032718, // stxvw4x vs0,r3,r4
         "stxvw4x",
         0x107C,
         16,
         16,
         {{{{"misal_add", -2, 0}, -1}, {{"misal_stvlx", -2, 1}, 4}, {{"st_vsfpdata", -1, 2}, 4}},
          {{{"misal_stvrx", -1, 2}, 12}, {{"st_vsfpdata", 0, 3}, 12}}}},
    };
    for (const ExpansionCase &c : cases) {
        SCOPED_TRACE(c.what);
        DecodeRig r({{"core/configured", "off"}}, true);
        expect_bundles(c, replay(r, c.word, c.row, c.ea, c.size));
    }
    // The second stfd word sits after an empty slot, and the bundle was filled up behind it.
    DecodeRig r({{"core/configured", "off"}}, true);
    std::vector<InstGroup *> groups = replay(r, 0xD8230000, "stfd", 0x107C, 8);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(DecodeRig::slots(groups[0]), (std::vector<int>{0, 0, 2, 2}));
}

TEST(MisalignedMicroCode, StringsReplayInRoundsOfFourPositions)
{
    {
        // lswi with NB 0 in 4-byte rounds, split 3 + 1: four empty positions, then eight rounds of
        // lsw F, lsw S, srw, or, numbered over all 36 positions.
        DecodeRig r({{"core/configured", "off"}}, true, {ROW_LSWI});
        std::vector<InstGroup *> groups = replay(r, 0x7C6004AA, "lswi", 0x1001, 4);
        std::vector<Iop> all;
        for (InstGroup *g : groups) {
            std::vector<Iop> part = DecodeRig::iops(g);
            all.insert(all.end(), part.begin(), part.end());
        }
        ASSERT_EQ(all.size(), 32u);
        const char *round[] = {"misal_lsw", "misal_lsw", "misal_srw", "misal_or"};
        for (int k = 0; k < 32; k++)
            EXPECT_EQ(all[k], (Iop{round[k % 4], -(35 - (k + 4)), k + 4})) << k;
        EXPECT_EQ(groups[0]->n_iops, 2u); // the prologue's four empty slots open the first bundle
        EXPECT_EQ(groups[0]->first_iop->data.size, 3);
        EXPECT_EQ(groups[0]->first_iop->group_next->data.size, 1);
    }
    {
        // lswx with a count of 0 in XER: the prologue alone, whose add closes the instruction.
        DecodeRig x({{"core/configured", "off"}}, true, {ROW_LSWX});
        x.t->thread->XER.value = 0;
        std::vector<InstGroup *> groups = replay(x, 0x7C64242A, "lswx", 0x1001, 4);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(DecodeRig::iops(groups[0]), (std::vector<Iop>{{"misal_add", 0, 1}}));
    }
    {
        // stswi of 6 bytes split 2 + 2: two rounds, the second with its first part only; the
        // trailing empty positions do not count, so the last data half closes the instruction.
        DecodeRig st({{"core/configured", "off"}}, true, {ROW_STSWI});
        std::vector<InstGroup *> groups = replay(st, 0x7CA335AA, "stswi", 0x1002, 4); // stswi r5,r3,6
        std::vector<std::string> names;
        IOPDesc *last = nullptr;
        for (InstGroup *g : groups)
            for (IOPDesc *iop = g->first_iop; iop; iop = iop->group_next) {
                names.push_back(iop->row->mnemonic);
                last = iop;
            }
        EXPECT_EQ(names, (std::vector<std::string>{"misal_slw", "misal_stsw", "st_data", "misal_stsw",
                                                   "st_data", "misal_slw", "misal_stsw", "st_data"}));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->iid, 0);
    }
}

TEST(MisalignedMicroCodeDeathTest, AFloatingStoreNotSplitFourAndFourIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Quarn_Output_File = stderr;
            DecodeRig r({{"core/configured", "off"}}, true);
            replay(r, 0xD8230000, "stfd", 0x107E, 8); // 2 + 6
        },
        "unaligned stfd, and misaligned_ldst_size != 4");
}

// ---- Misaligned loads run by the core model ----

constexpr uint64_t CODE = 0x1000, DATA = 0x2000, DATA_BYTES = 0x200;
constexpr uint64_t MSR_FP_BIT = 0x2000; // floating point available

struct Outcome {
    uint64_t gpr[32];
    std::vector<uint8_t> memory;
    uint64_t instructions;
};

Outcome outcome(ThreadState *t, uint64_t instructions)
{
    Outcome o{};
    for (int i = 0; i < 32; i++)
        o.gpr[i] = t->GPR[i].value;
    o.memory.resize(DATA_BYTES);
    MMU_memory_read(t, DATA, DATA_BYTES, o.memory.data());
    o.instructions = instructions;
    return o;
}

std::vector<uint32_t> data_words()
{
    std::vector<uint32_t> words(DATA_BYTES / 4);
    for (size_t k = 0; k < words.size(); k++)
        words[k] = 0x80818283u + 0x04040404u * (uint32_t)(k % 0x1F);
    return words;
}

// The program's semantic routines one at a time, as SIMPLE mode runs them.
Outcome run_simple(const std::vector<uint32_t> &words)
{
    CoreRig f;
    f.write(DATA, data_words());
    f.t->thread->MSR.value |= MSR_FP_BIT;
    uint64_t n = run_semantics(f.t->thread, words, CODE);
    return outcome(f.t->thread, n);
}

// The core model runs the program until it has committed `instructions` (or a cycle limit);
// `flushes` receives the thread's flush counts by kind.
Outcome run_cycle(const std::vector<uint32_t> &words, uint64_t instructions, const CoreMachine::Keys &keys,
                  std::vector<uint64_t> &flushes)
{
    CoreRig r(keys);
    CycleCore_adjust_ii_iops(r.core, 1);
    r.write(DATA, data_words());
    r.write(CODE, words);
    ThreadState *t = r.t->thread;
    t->PC.value = CODE;
    t->MSR.value |= MSR_FP_BIT;
    uint64_t start = t->Instruction_Number;
    t->stop_after_instructions = start + instructions;
    // A watcher that runs last in each tick stops the kernel at the count.
    struct Watch {
        uint64_t T, cycles;
        uint32_t stop;
    } w{r.T, 0, 0};
    Start_The_Simulation();
    GenericMachine *machine = r.m.machine;
    if (machine->cycle_mode) counter_set(machine->cycle_mode, 0);
    job_s *job = job_new(
        machine->tsim, "watch",
        [](void *a) {
            Watch *w = static_cast<Watch *>(a);
            while (!(stop_simulation & STOP_INSTRUCTION_COUNT) && ++w->cycles < 3000)
                current_delay_ticks(w->T);
            w->stop = 1;
        },
        &w);
    job_set_priority(job, -1000);
    tsim_run(machine->tsim, &w.stop);
    Start_The_Simulation();
    uint64_t committed = t->Instruction_Number - start;
    t->stop_after_instructions = ~0ull;
    r.run(200); // the committed stores leave for memory
    flushes.assign(21, 0);
    for (int kind = 1; kind <= 20; kind++)
        flushes[kind] = r.counter(CST_FLUSHES + kind);
    Outcome o = outcome(t, committed);
    CycleCore_adjust_ii_iops(r.core, 0);
    return o;
}

struct LoadCase {
    const char *what;
    std::vector<uint32_t> words;
    CoreMachine::Keys keys;
    int flush_kind; // the flush the misaligned access takes
};

TEST(MisalignedLoads, RunAsMicroCodeOrSplitWithTheFunctionalResult)
{
    // Each loads across the 128-byte boundary at 0x2080 and adds the result to r3 after it.
    const LoadCase cases[] = {
        {"lwz 2 below the boundary",
         {0x3880207E, 0x80A40000, 0x7C632A14, 0x48000000}, // li r4,0x207E; lwz r5,0(r4); add r3,r3,r5
         {},
         FLUSH_UCODE},
        {"ld 3 below the boundary (5 past a doubleword)",
         {0x3880207D, 0xE8A40000, 0x7C632A14, 0x48000000}, // ld r5,0(r4)
         {},
         FLUSH_UCODE},
        {"lhbrx across the boundary",
         {0x3880207F, 0x38C00000, 0x7CA4362C, 0x7C632A14, 0x48000000}, // li r6,0; lhbrx r5,r4,r6
         {},
         FLUSH_UCODE},
        {"ldx across the boundary",
         {0x38802070, 0x38C0000A, 0x7CA4302A, 0x7C632A14, 0x48000000}, // li r6,10; ldx r5,r4,r6
         {},
         FLUSH_UCODE},
        {"lhz 1 below the boundary",
         {0x3880207F, 0xA0A40000, 0x7C632A14, 0x48000000}, // lhz r5,0(r4)
         {},
         FLUSH_UCODE},
        {"lwzx across the boundary",
         {0x38802070, 0x38C0000F, 0x7CA4302E, 0x7C632A14, 0x48000000}, // li r6,15; lwzx r5,r4,r6
         {},
         FLUSH_UCODE},
        {"lfd across the boundary, stored back whole",
         {0x3880207A, 0xC8240000, 0xD8240100, 0x48000000}, // lfd f1,0(r4); stfd f1,256(r4)
         {},
         FLUSH_UCODE},
        {"lwbrx is split",
         {0x3880207F, 0x38C00000, 0x7CA4342C, 0x7C632A14, 0x48000000}, // lwbrx r5,r4,r6
         {},
         11},
        {"lha has no sequence: split",
         {0x3880207F, 0xA8A40000, 0x7C632A14, 0x48000000}, // lha r5,0(r4)
         {},
         11},
        {"lwz with the micro-code off: split",
         {0x3880207E, 0x80A40000, 0x7C632A14, 0x48000000},
         {{"core/ucode_misaligned", "off"}},
         11},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome want = run_simple(c.words);
        std::vector<uint64_t> flushes;
        Outcome got = run_cycle(c.words, want.instructions, c.keys, flushes);
        EXPECT_EQ(got.instructions, want.instructions);
        for (int i = 0; i < 32; i++)
            EXPECT_EQ(got.gpr[i], want.gpr[i]) << "GPR" << i;
        EXPECT_EQ(got.memory, want.memory);
        EXPECT_GE(flushes[c.flush_kind], 1u) << "flush kind " << c.flush_kind;
        if (c.flush_kind != FLUSH_UCODE) {
            EXPECT_EQ(flushes[FLUSH_UCODE], 0u);
        }
    }
}

} // namespace
