// The data translation cache of SIMPLE's plain loads and stores: an access served by a cached
// translation leaves the registers, memory and descriptor as the full path does, and every state
// the full path tests per access sends the access down the full path again.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "decode/instr_tables.h"
#include "exec/memory_triggers.h"
#include "exec/run_machine.h"
#include "memory/memory_tags.h"
#include "memory/reservations.h"
#include "mmu/data_xlate_cache.h"
#include "processor/records/axd.h"
#include "processor/records/exception_record.h"
#include "processor/records/instruction_record.h"
#include "processor/regs/reg_accessors.h"
#include "runtime/debug.h"
#include "runtime/triggers.h"

namespace
{

constexpr uint64_t MSR_LE_BIT = 1;
constexpr uint64_t DATA = 0x2000;

uint32_t d_form(uint32_t opcode, uint32_t rt, uint32_t ra, uint32_t d)
{
    return opcode << 26 | rt << 21 | ra << 16 | (d & 0xFFFF);
}
uint32_t x_form(uint32_t xo, uint32_t rt, uint32_t ra, uint32_t rb)
{
    return 31u << 26 | rt << 21 | ra << 16 | rb << 11 | xo << 1;
}

// The descriptor fields address generation and translation set, compared whole.
struct Translated {
    uint64_t pa, xlate_ea, vsid, ea, orig_ea, ea2;
    int32_t xlate_mode, vrma, le;
    uint32_t wimg;
    uint8_t perm, page_shift, crosses;
    uint16_t kind;
    int16_t size, size2, row_size;
    bool operator==(const Translated &) const = default;
};
Translated translated(const AXD &a)
{
    return {a.pa,   a.xlate_ea, a.vsid,       a.ea,      a.orig_ea, a.ea2,  a.xlate_mode, a.vrma,    a.le,
            a.wimg, a.perm,     a.page_shift, a.crosses, a.kind,    a.size, a.size2,      a.row_size};
}

int32_t count_hits(void *data, ThreadState *, uint64_t, int64_t, int32_t, uint64_t)
{
    ++*static_cast<int *>(data);
    return 0;
}

class DataXlateCache : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(r.ok());
        Data_Xlate_Cache_Flush();
    }
    // The instruction twice from 0x100 on: the first access fills, the second hits.
    void twice(uint32_t word)
    {
        r.t->PC.value = 0x100;
        r.program(0x100, {word, word});
    }
    // The program's instruction at 0x100 run once; the descriptor it left.
    AXD run_at_0x100()
    {
        r.t->PC.value = 0x100;
        r.run(1);
        return r.t->current_iop->data;
    }
    // An entry stands now for the access that left made.
    bool hits(const AXD &made)
    {
        AXD d = made;
        return Data_Xlate_Lookup(r.t->current_iop, &d) != nullptr;
    }
    RunMachine r;
};

TEST_F(DataXlateCache, HitLeavesWhatTheFullPathLeaves)
{
    struct Case {
        const char *name;
        uint32_t word;
        bool little;
        bool store;
        uint64_t expected; // the loaded register, or the stored bytes read big-endian
    };
    // Memory at DATA + 8: 88 99 AA BB CC DD EE FF; r5 = 0x0102030405060708. D forms address 8(r4)
    // with r4 = DATA, X forms r6 + r4 with r6 = DATA and r4 = 8.
    const Case cases[] = {
        {"lbz", d_form(34, 3, 4, 8), false, false, 0x88},
        {"lhz", d_form(40, 3, 4, 8), false, false, 0x8899},
        {"lha", d_form(42, 3, 4, 8), false, false, 0xFFFFFFFFFFFF8899ull},
        {"lwz", d_form(32, 3, 4, 8), false, false, 0x8899AABB},
        {"ld", d_form(58, 3, 4, 8), false, false, 0x8899AABBCCDDEEFFull},
        {"lwzx", x_form(23, 3, 6, 4), false, false, 0x8899AABB},
        {"ldx little-endian", x_form(21, 3, 6, 4), true, false, 0xFFEEDDCCBBAA9988ull},
        {"lwbrx", x_form(534, 3, 6, 4), false, false, 0xBBAA9988},
        {"lwz little-endian", d_form(32, 3, 4, 8), true, false, 0xBBAA9988},
        {"lha little-endian", d_form(42, 3, 4, 8), true, false, 0xFFFFFFFFFFFF9988ull},
        {"ld little-endian", d_form(58, 3, 4, 8), true, false, 0xFFEEDDCCBBAA9988ull},
        {"stb", d_form(38, 5, 4, 8), false, true, 0x0899AABBCCDDEEFFull},
        {"sth", d_form(44, 5, 4, 8), false, true, 0x0708AABBCCDDEEFFull},
        {"stw", d_form(36, 5, 4, 8), false, true, 0x05060708CCDDEEFFull},
        {"std", d_form(62, 5, 4, 8), false, true, 0x0102030405060708ull},
        {"stwx", x_form(151, 5, 6, 4), false, true, 0x05060708CCDDEEFFull},
        {"sthx little-endian", x_form(407, 5, 6, 4), true, true, 0x0807AABBCCDDEEFFull},
        {"stwbrx", x_form(662, 5, 6, 4), false, true, 0x08070605CCDDEEFFull},
        {"stw little-endian", d_form(36, 5, 4, 8), true, true, 0x08070605CCDDEEFFull},
        {"std little-endian", d_form(62, 5, 4, 8), true, true, 0x0807060504030201ull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Data_Xlate_Cache_Flush();
        r.t->MSR.value = (r.t->MSR.value & ~MSR_LE_BIT) | (c.little ? MSR_LE_BIT : 0);
        twice(c.word);
        bool x = (c.word >> 26) == 31;
        r.t->GPR[4].value = x ? 8 : DATA;
        r.t->GPR[6].value = DATA;
        r.t->GPR[5].value = 0x0102030405060708ull;
        std::vector<Translated> seen;
        for (int i = 0; i < 2; i++) {
            r.write(DATA + 8, 8, 0x8899AABBCCDDEEFFull);
            r.t->GPR[3].value = 0;
            uint64_t count = r.t->Instruction_Number;
            // Nothing left from the access before: each run sets its own addresses.
            AXD &data = r.t->current_iop->data;
            data.ea = data.orig_ea = data.ea2 = data.xlate_ea = data.pa = 0;
            r.run(1);
            ASSERT_EQ(r.t->Instruction_Number, count + 1);
            ASSERT_EQ(r.t->current_iop->exceptions, nullptr);
            seen.push_back(translated(r.t->current_iop->data));
            EXPECT_EQ(c.store ? r.read(DATA + 8, 8) : r.t->GPR[3].value, c.expected) << "access " << i;
            // The first access made the entry the second one takes.
            AXD next = r.t->current_iop->data;
            EXPECT_NE(Data_Xlate_Lookup(r.t->current_iop, &next), nullptr);
        }
        EXPECT_TRUE(seen[0] == seen[1]);
        EXPECT_EQ(seen[1].pa, DATA + 8);
        EXPECT_EQ(r.t->PC.value, 0x108u);
    }
}

// After an entry is made, each of these states sends the same access down the full path, and
// only while it lasts.
TEST_F(DataXlateCache, EveryStateTheFullPathTestsBypassesTheEntry)
{
    GenericMachine *m = r.m.machine;
    ThreadState *t = r.t;
    IOPDesc *iop = t->current_iop;
    const InstrInfo *lwarx = Search_II_Table(instruction_info_table, "lwarx");
    ASSERT_NE(lwarx, nullptr);
    const InstrInfo *row = nullptr;
    struct Case {
        const char *name;
        std::function<void(AXD &)> change;
        std::function<void()> undo; // null: the change dropped the entry for good
    };
    const Case cases[] = {
        {"a data watchpoint", [&](AXD &) { tRAW_SET_DAWRX0(t, 0x24); }, [&] { tRAW_SET_DAWRX0(t, 0); }},
        {"another MSR", [&](AXD &) { t->MSR.value ^= MSR_LE_BIT; }, [&] { t->MSR.value ^= MSR_LE_BIT; }},
        {"a cache mode", [&](AXD &) { m->mode = MODE_SIMPLE_WARMUP; }, [&] { m->mode = MODE_SIMPLE; }},
        {"a transaction", [&](AXD &) { m->threads_in_transaction = 1; },
         [&] { m->threads_in_transaction = 0; }},
        {"an assist thread", [&](AXD &) { t->is_assist_thread = 1; }, [&] { t->is_assist_thread = 0; }},
        {"a map fill request", [&](AXD &) { t->emat_fill_request = 2; }, [&] { t->emat_fill_request = 0; }},
        {"the dirty-address table", [&](AXD &) { t->mcm->mc_dirty_check_enabled = 1; },
         [&] { t->mcm->mc_dirty_check_enabled = 0; }},
        {"address-only mode", [&](AXD &) { iop->addr_only = 1; }, [&] { iop->addr_only = 0; }},
        {"a reservation row",
         [&](AXD &) {
             row = iop->row;
             iop->row = const_cast<InstrInfo *>(lwarx);
         },
         [&] { iop->row = const_cast<InstrInfo *>(row); }},
        {"a reservation access", [&](AXD &d) { d.access_origin = 2; }, [] {}},
        {"a misaligned address", [&](AXD &d) { d.ea = d.orig_ea = d.ea2 = d.ea + 2; }, [] {}},
        {"a longer operand", [&](AXD &d) { d.size2 = 16; }, [] {}},
        {"a new translation version", [&](AXD &) { current_xlate_version++; }, nullptr},
        {"a memory-map change", [&](AXD &) { MapList_Changes++; }, nullptr},
        {"a flush", [&](AXD &) { Data_Xlate_Cache_Flush(); }, nullptr},
    };
    r.program(0x100, {d_form(32, 3, 4, 8)});
    t->GPR[4].value = DATA;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AXD made = run_at_0x100();
        ASSERT_TRUE(hits(made));
        AXD d = made;
        c.change(d);
        EXPECT_EQ(Data_Xlate_Lookup(iop, &d), nullptr);
        if (!c.undo) continue;
        c.undo();
        EXPECT_TRUE(hits(made));
    }
}

// States that change only through a path raising the watch epoch (a command, a debug-category
// setter, a memory trigger's addition): the change drops the entry, and while the state lasts the
// full path makes no new one.
TEST_F(DataXlateCache, SignalledStatesDropTheEntryAndStopFills)
{
    GenericMachine *m = r.m.machine;
    ThreadState *t = r.t;
    int fired = 0;
    struct Case {
        const char *name;
        std::function<void()> change; // as the state's own write path makes it
        std::function<void()> undo;
    };
    const Case cases[] = {
        {"a memory trigger",
         [&] { Trigger_Memory__Add(m, 0x9000, 0x9007, 0, MEMORY_TRIGGER_READ, 0, count_hits, &fired); },
         [&] { Trigger_Memory__Delete(Trigger_Memory__Remove(m, 0x9000, 0x9007, MEMORY_TRIGGER_READ)); }},
        {"the reference trace", [&] { set_debug_flag(77, 1); }, [&] { set_debug_flag(77, 0); }},
        {"translation narration", [&] { set_debug_flag(27, 1); }, [&] { set_debug_flag(27, 0); }},
        // Configuration and trace-model commands set these; every command raises the epoch.
        {"the containment checker",
         [&] {
             m->cache_contained_checker = 1;
             Data_Xlate_Cache_Flush();
         },
         [&] { m->cache_contained_checker = 0; }},
        {"the page-mode checker",
         [&] {
             m->page_cache_mode_checker = 1;
             Data_Xlate_Cache_Flush();
         },
         [&] { m->page_cache_mode_checker = 0; }},
    };
    r.program(0x100, {d_form(32, 3, 4, 8)});
    t->GPR[4].value = DATA;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AXD made = run_at_0x100();
        ASSERT_TRUE(hits(made));
        c.change();
        EXPECT_FALSE(hits(made));
        run_at_0x100();
        EXPECT_EQ(t->PC.value, 0x104u);
        EXPECT_FALSE(hits(made));
        c.undo();
    }
    EXPECT_EQ(fired, 0);
}

// A memory trigger set after the page's entry was made sees the next access; a watchpoint armed
// after it raises its interrupt at the next store.
TEST_F(DataXlateCache, TriggersAndWatchpointsSetLaterSeeTheNextAccess)
{
    ThreadState *t = r.t;
    t->GPR[4].value = DATA;
    twice(d_form(32, 3, 4, 8));
    r.run(1);
    int fired = 0;
    Trigger_Memory__Add(r.m.machine, DATA + 8, DATA + 11, 0, MEMORY_TRIGGER_READ, 0, count_hits, &fired);
    r.run(1);
    EXPECT_EQ(fired, 1);
    Trigger_Memory__Delete(Trigger_Memory__Remove(r.m.machine, DATA + 8, DATA + 11, MEMORY_TRIGGER_READ));

    twice(d_form(36, 5, 4, 8));
    r.run(1);
    ASSERT_EQ(t->PC.value, 0x104u);
    tRAW_SET_DAWR0(t, DATA + 8);
    tRAW_SET_DAWRX0(t, 0x40 | 0x4); // stores, hypervisor state
    t->GPR[5].value = 0x11223344;
    r.run(1);
    EXPECT_EQ(t->DAR.value, DATA + 8);
    EXPECT_NE(t->PC.value, 0x108u); // at the interrupt's vector
    tRAW_SET_DAWRX0(t, 0);
}

// A watchpoint the guest arms with mtspr catches the very next load, though that load's page has
// an entry.
TEST_F(DataXlateCache, WatchpointArmedByTheGuestCatchesTheNextLoad)
{
    ThreadState *t = r.t;
    constexpr uint32_t DAWR0 = 180, DAWRX0 = 188;
    auto mtspr = [](uint32_t spr, uint32_t rs) {
        return 31u << 26 | rs << 21 | ((spr & 0x1F) << 5 | spr >> 5) << 11 | 467u << 1;
    };
    t->GPR[4].value = DATA;
    t->GPR[6].value = DATA + 8;
    t->GPR[7].value = 0x20 | 0x4; // loads, hypervisor state
    t->PC.value = 0x100;
    r.program(0x100, {d_form(32, 3, 4, 8), mtspr(DAWR0, 6), mtspr(DAWRX0, 7), d_form(32, 3, 4, 8)});
    r.run(1);
    AXD d = t->current_iop->data;
    ASSERT_NE(Data_Xlate_Lookup(t->current_iop, &d), nullptr);
    r.run(2);
    ASSERT_EQ(t->PC.value, 0x10Cu);
    EXPECT_EQ(t->DAWRX0.value, 0x24u);
    r.run(1);
    EXPECT_EQ(t->DAR.value, DATA + 8);
    EXPECT_NE(t->PC.value, 0x110u); // at the interrupt's vector
}

// A store through an entry clears the tags of its granule and ends another thread's reservation
// of the bytes, as the full path does.
TEST(DataXlateCacheStores, ClearTagsAndEndOtherReservations)
{
    RunMachine r([](BuiltMachine &b) { b.set("processor/number_of_threads", "2"); });
    ASSERT_TRUE(r.ok());
    Data_Xlate_Cache_Flush();
    ThreadState *other = &r.core->threads[1];
    r.t->GPR[4].value = DATA;
    r.program(0x100, {d_form(36, 5, 4, 8), d_form(36, 5, 4, 8)});
    r.run(1);
    AXD next = r.t->current_iop->data;
    ASSERT_NE(Data_Xlate_Lookup(r.t->current_iop, &next), nullptr);
    PA_Write_Memory_Tag(r.t, DATA, 0x20, 1);
    create_reservation(other->memory_client, DATA + 8, 8);
    ASSERT_TRUE(other->memory_client->reservation_valid);
    r.run(1);
    EXPECT_EQ(r.t->PC.value, 0x108u);
    EXPECT_EQ(PA_Read_Memory_Tag_Raw(r.t, DATA), 0);
    EXPECT_EQ(PA_Read_Memory_Tag_Raw(r.t, DATA + 0x10), 1);
    EXPECT_FALSE(other->memory_client->reservation_valid);
}

} // namespace
