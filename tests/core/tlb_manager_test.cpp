// The ERAT miss manager: programs run by the core model with relocation on, through a hashed page
// table, end with the functional results; the misses are timed and counted once per page, the
// walks of speculative stores wait until the store is older, and a touch never faults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/core_pipeline.h"
#include "core/core_switch.h"
#include "core/lsu.h"
#include "core/tlb_manager.h"
#include "core_rig.h"
#include "interrupts/hooks/erat_invalidate.h"
#include "kernel/port.h"
#include "runtime/plugin_events.h"
#include "mmu/page_table.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/regs/msr_rules.h"
#include "processor/translation/slb.h"
#include "runtime/stop.h"
#include "support/sink_capture.h"
#include "support/text_pattern.h"

namespace
{

constexpr uint64_t CODE = 0x1000, DATA = 0x4000;
constexpr uint64_t HTABORG = 0x1000000; // HTABSIZE 0: 2048 groups of 128 bytes
constexpr uint64_t VSID = 0x123;
constexpr uint64_t MSR_RELOCATED = 0x9000000000000000ull | MSR_IR | MSR_DR;

// A core whose thread translates through segment 0 (VSID 0x123) and a hashed page table in which
// the code page and the given data pages map to the same real addresses.
class Relocated
{
  public:
    Relocated(const CoreMachine::Keys &keys, const std::vector<uint64_t> &pages) : r(keys)
    {
        saved_standalone_ = standalone_mode;
        standalone_mode = 0;
        ThreadState *t = r.t->thread;
        r.core->processor->SDR1.value = HTABORG;
        SLB *e = &t->slb[0];
        e->esid_base = 0;
        e->valid = 1;
        e->SLBE.value = 0x8000000;
        SLB_Set_VSID_Word(e, VSID << 12);
        CycleCore_adjust_ii_iops(r.core, 1);
        map(CODE);
        for (uint64_t page : pages)
            map(page);
        t->MSR.value = MSR_RELOCATED;
        ERAT_InvalidateAll(t, 0, "test");
    }
    ~Relocated()
    {
        CycleCore_adjust_ii_iops(r.core, 0);
        standalone_mode = saved_standalone_;
    }
    void map(uint64_t ea)
    {
        uint64_t group = HTABORG + (((VSID ^ ((ea >> 12) & 0xFFFF)) << 7) & 0x3FF80);
        uint64_t dw0 = VSID << 12 | ((ea >> 16) & 0xF80) | PTE_V,
                 dw1 = (ea & ~0xFFFull) | PTE_R | PTE_C | 0x2;
        r.write(group, {(uint32_t)(dw0 >> 32), (uint32_t)dw0, (uint32_t)(dw1 >> 32), (uint32_t)dw1});
    }
    // Runs the program from CODE until `instructions` have committed or `limit` cycles passed.
    uint64_t run(const std::vector<uint32_t> &words, uint64_t instructions, uint64_t limit = 20000)
    {
        r.write(CODE, words);
        ThreadState *t = r.t->thread;
        t->PC.value = CODE;
        uint64_t start = t->Instruction_Number;
        t->stop_after_instructions = start + instructions;
        run_cycles(r, limit);
        uint64_t committed = t->Instruction_Number - start;
        t->stop_after_instructions = ~0ull;
        r.run(100); // committed stores leave for memory
        return committed;
    }
    uint64_t gpr(int i) { return r.t->thread->GPR[i].value; }
    uint32_t word(uint64_t pa)
    {
        uint8_t b[4];
        MMU_memory_read(r.t->thread, pa, 4, b);
        return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    }

    CoreRig r;

  private:
    int saved_standalone_ = 0;
};

// Sums words of two data pages and stores the sums; ends in a branch to itself.
const std::vector<uint32_t> SUM_PROGRAM = {
    0x38804000, // li r4,0x4000
    0x38a05000, // li r5,0x5000
    0x38600000, // li r3,0
    0x38c00008, // li r6,8
    0x7cc903a6, // mtctr r6
    0x80e40000, // loop: lwz r7,0(r4)
    0x81050000, // lwz r8,0(r5)
    0x7c633a14, // add r3,r3,r7
    0x7c634214, // add r3,r3,r8
    0x90650100, // stw r3,256(r5)
    0x38840004, // addi r4,r4,4
    0x38a50004, // addi r5,r5,4
    0x4200ffe4, // bdnz loop
    0x48000000, // b .
};
constexpr uint64_t SUM_INSTRUCTIONS = 5 + 8 * 8;

TEST(ErataMissManager, ARelocatedProgramEndsWithTheFunctionalResultAndCountsItsMisses)
{
    const struct {
        const char *name;
        CoreMachine::Keys keys;
    } variants[] = {
        {"defaults", {}},
        {"one walk at a time, slow reload", {{"core/max_tlb_walks", "1"}, {"core/erat_reload_cycles", "30"}}},
        {"no speculative hits", {{"core/spec_tlb_hit", "off"}}},
        {"XMISS rejects parked", {{"core/track_reject_XMISS", "on"}}},
    };
    for (const auto &v : variants) {
        SCOPED_TRACE(v.name);
        Relocated f(v.keys, {0x4000, 0x5000});
        uint32_t want = 0;
        for (int k = 0; k < 8; k++) {
            f.r.write(0x4000 + 4 * k, {(uint32_t)(k + 1)});
            f.r.write(0x5000 + 4 * k, {(uint32_t)(100 * k)});
        }
        ASSERT_EQ(f.run(SUM_PROGRAM, SUM_INSTRUCTIONS), SUM_INSTRUCTIONS);
        for (int k = 0; k < 8; k++) {
            want += (uint32_t)(k + 1) + (uint32_t)(100 * k);
            EXPECT_EQ(f.word(0x5100 + 4 * k), want) << "sum " << k;
        }
        EXPECT_EQ(f.gpr(3), want);
        // One instruction page and two data pages (referenced and changed already): each missed
        // and was walked once for loads; the first store to the second page needs an ERAT entry
        // of its own, which takes one more miss and walk.
        EXPECT_EQ(f.r.counter(CST_IERAT_MISSES), 1u);
        EXPECT_EQ(f.r.counter(CST_DERAT_LD_MISSES), 2u);
        EXPECT_EQ(f.r.counter(CST_DERAT_ST_MISSES), 1u);
        EXPECT_EQ(f.r.counter(CST_TLB_LD_MISSES) + f.r.counter(CST_TLB_ST_MISSES), 3u);
        EXPECT_GE(f.r.counter(CST_DERAT_LD_LOOKUPS), 16u);
        EXPECT_GE(f.r.counter(CST_DERAT_ST_LOOKUPS), 8u);
        // Every slot is free again.
        TlbManager *manager = f.r.core->tlb_manager;
        for (uint32_t k = 0; k < manager->n_derat; k++)
            EXPECT_EQ(manager->derat_slots[k].busy, 0) << "data slot " << k;
        EXPECT_EQ(manager->ierat_slots[0].busy, 0);
        EXPECT_EQ(manager->walks_in_flight, 0u);
    }
}

TEST(ErataMissManager, TheStatisticsShowTheMissesOfEachKind)
{
    Relocated f({}, {0x4000, 0x5000});
    ASSERT_EQ(f.run(SUM_PROGRAM, SUM_INSTRUCTIONS), SUM_INSTRUCTIONS);
    // The rig runs outside a mode switch, which would close the bucket's elapsed time.
    f.r.t->cur_stats->counter[CST_ELAPSED_TICKS] = f.r.now();
    SinkCapture out;
    CycleCore_stats_print(nullptr, f.r.m.machine, 0, 0);
    std::string text = out.text();
    // The print's lines in regression mode ("  ERAT LD hits:%ld" becomes "ERAT_LD_hits <n>").
    uint64_t lookups = f.r.counter(CST_DERAT_LD_LOOKUPS), rejects = f.r.counter(CST_SPEC_WALK_REJECTS);
    EXPECT_GT(rejects, 0u) << "the loop's stores miss while older loads are unfinished";
    for (std::string line :
         {"ERAT_LD_hits +" + std::to_string(lookups - 2), std::string("ERAT_LD_misses +2\n"),
          std::string("TLB_LD_misses +2\n"), std::string("TLB_LD_miss_rate +100.00%"),
          std::string("ERAT_IF_misses +1\n"), "TLB_spec_walk_rejects +" + std::to_string(rejects) + "\n"})
        EXPECT_TRUE(text_contains(text, "Thread-kernel:: +" + line)) << line << "\n" << text;
}

// Two loads of one page, in one group.
const std::vector<uint32_t> TWO_LOADS = {
    0x38804000, // li r4,0x4000
    0x80a40000, // lwz r5,0(r4)
    0x80c40008, // lwz r6,8(r4)
    0x48000000, // b .
};

// Two loads of one page in one group: only the older miss is queued; the younger is rejected
// "XMISS" and finds the ERAT filled when it comes back.
TEST(ErataMissManager, TwoLoadsOfOnePageQueueOneMiss)
{
    Relocated f({}, {0x4000});
    f.r.write(0x4000, {0x11111111, 0, 0x22222222});
    ASSERT_EQ(f.run(TWO_LOADS, 3), 3u);
    EXPECT_EQ(f.gpr(5), 0x11111111u);
    EXPECT_EQ(f.gpr(6), 0x22222222u);
    EXPECT_EQ(f.r.counter(CST_DERAT_LD_MISSES), 1u);
    EXPECT_GE(f.r.t->mmu->reject_count[REJ_XMISS], 2u) << "both loads wait for the one miss";
}

// A store or load behind a chain of divides (not in the thread's oldest group) misses a page that
// needs a walk: a load walks at once when "spec_tlb_walk" allows; a store's miss is abandoned
// until it is older. The result is the same either way.
TEST(ErataMissManager, SpeculativeWalksAreForLoadsOnly)
{
    std::vector<uint32_t> words = {
        0x38604000, // li r3,0x4000
        0x38e00007, // li r7,7
        0x39000003, // li r8,3
    };
    for (int k = 0; k < 6; k++)
        words.push_back(0x7ce74396);                      // divwu r7,r7,r8
    const uint32_t store = 0x90e30010, load = 0x80e30010; // stw r7,16(r3) / lwz r7,16(r3)
    const struct {
        const char *name;
        uint32_t access;
        CoreMachine::Keys keys;
        bool rejected;
    } cases[] = {
        {"store", store, {}, true},
        {"load", load, {}, false},
        {"load without speculative walks", load, {{"core/spec_tlb_walk", "off"}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Relocated f(c.keys, {0x4000});
        f.r.write(0x4010, {0x5A5A5A5A});
        std::vector<uint32_t> program = words;
        program.push_back(c.access);
        program.push_back(0x48000000);
        uint64_t n = program.size() - 1;
        ASSERT_EQ(f.run(program, n), n);
        EXPECT_EQ(f.r.counter(CST_SPEC_WALK_REJECTS) > 0, c.rejected);
        if (c.access == store)
            EXPECT_EQ(f.word(0x4010), 0u); // 7 / 3^6
        else
            EXPECT_EQ(f.gpr(7), 0x5A5A5A5Au);
        // An abandoned miss takes its counts back: one miss and one walk remain.
        EXPECT_EQ(f.r.counter(c.access == store ? CST_TLB_ST_MISSES : CST_TLB_LD_MISSES), 1u);
    }
}

// The dump shows a queued data miss; a flush of the thread drops it, and the loads, executed again,
// still find their page.
TEST(ErataMissManager, AFlushDropsTheQueuedMissAndTheDumpShowsIt)
{
    Relocated f({{"core/erat_reload_cycles", "40"}}, {0x4000});
    f.r.write(0x4000, {0x11111111, 0, 0x22222222});
    f.r.write(CODE, TWO_LOADS);
    f.r.t->thread->PC.value = CODE;
    TlbManager *manager = f.r.core->tlb_manager;
    auto queued = [&]() -> TlbQElm * {
        for (uint32_t k = 0; k < manager->n_derat; k++)
            if (manager->derat_slots[k].busy) return &manager->derat_slots[k];
        return nullptr;
    };
    for (int cycle = 0; cycle < 200 && !queued(); cycle++)
        f.r.run(1);
    TlbQElm *slot = queued();
    ASSERT_NE(slot, nullptr) << "a load's miss is queued";
    ASSERT_EQ(slot->in_walk, 0);
    {
        SinkCapture out;
        TLB_manager_dump(0, f.r.core->processor);
        std::string text = out.text();
        EXPECT_NE(text.find(":::ERAT miss manager:::"), std::string::npos) << text;
        EXPECT_NE(text.find("DERAT misses:"), std::string::npos) << text;
        EXPECT_EQ(text.find("IERAT misses:"), std::string::npos) << "the fetch miss is resolved\n" << text;
        EXPECT_NE(text.find("EA=0x0000000000004000 PC=0x0000000000001004 lwz("), std::string::npos) << text;
    }
    // A flush from a younger instruction keeps the miss; one from the load drops it.
    TLB_manager_flush(f.r.t, slot->seq + 1);
    EXPECT_EQ(slot->busy, 1);
    IOPDesc *load = slot->iop;
    IPipe_flush_now(f.r.t, slot->seq, load->fetch.ea, FLUSH_RETRY);
    EXPECT_EQ(slot->busy, 0);
    ASSERT_EQ(f.run(TWO_LOADS, 3), 3u);
    EXPECT_EQ(f.gpr(5), 0x11111111u);
    EXPECT_EQ(f.gpr(6), 0x22222222u);
}

// Each page-table read of a walk takes 40 cycles (as a cache miss would): the listener of the
// page-table event delays the walk's job and notes how many walks run and whether one waits.
struct WalkWatch {
    TlbManager *manager = nullptr;
    uint64_t delay = 0;
    uint32_t most_in_flight = 0;
    bool one_waited = false;
};
WalkWatch walk_watch;

int slow_page_table_read(IOPDesc *, void *)
{
    TlbManager *m = walk_watch.manager;
    if (!m || !tsim_active_job) return 0;
    if (m->walks_in_flight > walk_watch.most_in_flight) walk_watch.most_in_flight = m->walks_in_flight;
    if (m->walk_port->first) walk_watch.one_waited = true;
    current_delay_ticks(walk_watch.delay);
    return 0;
}

// An instruction miss and two data misses need walks at the same time: at most "max_tlb_walks" of
// them run, the others wait at the walk port until one ends.
TEST(ErataMissManager, AtMostMaxTlbWalksWalksRunAtOnce)
{
    // Two loads of two pages, then the code runs on into its next page.
    std::vector<uint32_t> words(0x40 / 4, 0x60000000); // nop
    words[0] = 0x38804000;                             // li r4,0x4000
    words[1] = 0x38a05000;                             // li r5,0x5000
    words[2] = 0x80c40000;                             // lwz r6,0(r4)
    words[3] = 0x80e50000;                             // lwz r7,0(r5)
    words.push_back(0x39000001);                       // (next page) li r8,1
    words.push_back(0x48000000);                       // b .
    const uint64_t start = 0x2000 - 0x40;
    for (const char *walks : {"1", "2", "3"}) {
        SCOPED_TRACE(walks);
        Relocated f({{"core/max_tlb_walks", walks}}, {0x2000, 0x4000, 0x5000});
        f.map(start);
        f.r.write(0x4000, {0x44});
        f.r.write(0x5000, {0x55});
        walk_watch = WalkWatch{f.r.core->tlb_manager, 40 * f.r.T};
        ASSERT_NE(RegisterListener("Event_PTE_Access", (void *)slow_page_table_read, nullptr), nullptr);
        f.r.write(start, words);
        ThreadState *t = f.r.t->thread;
        t->PC.value = start;
        t->stop_after_instructions = t->Instruction_Number + words.size() - 1;
        f.r.run(3000);
        UnRegisterListener("Event_PTE_Access", (void *)slow_page_table_read);
        EXPECT_EQ(f.gpr(6), 0x44u);
        EXPECT_EQ(f.gpr(7), 0x55u);
        EXPECT_EQ(f.gpr(8), 1u);
        uint32_t limit = (uint32_t)atoi(walks);
        EXPECT_EQ(walk_watch.most_in_flight, limit);
        EXPECT_EQ(walk_watch.one_waited, limit < 3);
        t->stop_after_instructions = ~0ull;
        Start_The_Simulation();
    }
}

// A touch of an unmapped page: the walk faults, the touch completes without its exception and the
// program goes on.
TEST(ErataMissManager, ATouchWhoseTranslationFaultsCompletesWithoutAnException)
{
    const std::vector<uint32_t> words = {
        0x38809000, // li r4,0x9000 (no page-table entry)
        0x7c00222c, // dcbt 0,r4
        0x38a00005, // li r5,5
        0x48000000, // b .
    };
    Relocated f({}, {});
    ThreadState *t = f.r.t->thread;
    t->SRR0.value = 0x1234;
    ASSERT_EQ(f.run(words, 3), 3u);
    EXPECT_EQ(f.gpr(5), 5u);
    EXPECT_EQ(t->SRR0.value, 0x1234u) << "no interrupt was taken";
    EXPECT_EQ(t->PC.value, CODE + 12);
}

// An access outside the mapped segment faults; the interrupt is taken at commit with the instruction's
// address. Without issue queues the younger instructions, which the lanes run in order behind it,
// are flushed at once ("XFAULT"); a touch drops its fault and needs no flush.
TEST(ErataMissManager, AFaultFlushesTheYoungerInstructionsWithoutIssueQueues)
{
    const struct {
        const char *what;
        uint32_t access;
        bool faults;
    } cases[] = {
        {"lwz r5,0(r4)", 0x80a40000, true},
        {"stw r5,0(r4)", 0x90a40000, true},
        {"dcbt 0,r4", 0x7c00222c, false},
    };
    for (bool no_iq : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (no_iq ? ", no issue queues" : ", issue queues"));
            Relocated f({{"core/no_issue_queue", no_iq ? "on" : "off"}}, {});
            ThreadState *t = f.r.t->thread;
            f.r.write(0x380, {0x48000000}); // the data segment handler: b .
            const std::vector<uint32_t> words = {
                0x38809000, // li r4,-0x7000 (no segment)
                c.access,
                0x38c00007, // li r6,7
                0x48000000, // b .
            };
            t->GPR[6].value = 0;
            f.run(words, 3);
            if (c.faults) {
                EXPECT_EQ(t->SRR0.value, CODE + 4);
                EXPECT_EQ(t->DAR.value, 0xFFFFFFFFFFFF9000ull);
                EXPECT_EQ(t->MSR.value & (MSR_IR | MSR_DR), 0u) << "the interrupt was taken";
                EXPECT_EQ(f.gpr(6), 0u) << "no younger instruction committed";
            } else {
                EXPECT_EQ(f.gpr(6), 7u);
                EXPECT_EQ(t->PC.value, CODE + 12);
            }
            EXPECT_EQ(f.r.counter(CST_FLUSHES + (int)FLUSH_XFAULT), no_iq && c.faults ? 1u : 0u);
        }
    }
}

} // namespace
