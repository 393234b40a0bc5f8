// Bus interfaces, coprocessors and engines: numbering, the MMIO windows carved from the PBIC's
// range, the engine loop with its queue accounting and completions, the listing, CDM blocks and
// the teardown.
#include <gtest/gtest.h>

#include "coproc/completion.h"
#include "coproc/cop_table.h"
#include "coproc_fixture.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "processor/records/mcm.h"
#include "support/sink_capture.h"

namespace
{

// Names the memory-map element that covers an address. A miss gives an empty string, so a failed
// lookup shows up as a name mismatch.
const char *window_at(MCM *chip, uint64_t address)
{
    MapListElement *element = MemMap_SearchByAddr(chip->mbus->memory_map, address);
    return element ? element->name : "";
}

// A refused coprocessor type uses up neither a number nor a window: the second CMP coprocessor
// still gets number 1, and two windows of 0x1000 bytes after the first page bring the next free
// offset to 0x3000.
TEST(BusInterface, CoprocessorNumbersAndWindows)
{
    CoprocMachine m;
    PBICState *pbic = m.pbic();
    ASSERT_NE(pbic, nullptr);
    EXPECT_STREQ(pbic->name, "PBIC_0_5");
    COProcessorState *first = new_cop(pbic, COP_TYPE_CMP, 1, 0);
    EXPECT_EQ(new_cop(pbic, COP_TYPE_HFI, 2, 0), nullptr); // a table entry without an engine kind
    COProcessorState *second = new_cop(pbic, COP_TYPE_CMP, 2, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->number, 0);
    EXPECT_EQ(second->number, 1);
    EXPECT_EQ(pbic->next_cop_number, 2);
    EXPECT_EQ(pbic->cops, second); // newest first
    EXPECT_EQ(search_cop_by_index(pbic, 1), second);
    EXPECT_STREQ(window_at(m.chip, PBIC_BASE), "pbic_mmap_ba 0");
    EXPECT_STREQ(window_at(m.chip, PBIC_BASE + 0x1000), "CMP 0");
    EXPECT_STREQ(window_at(m.chip, PBIC_BASE + 0x2FFF), "CMP 0");
    // Both windows carry the name "CMP 0", so the name cannot tell them apart. The start address
    // proves that the second coprocessor has an element of its own.
    EXPECT_EQ(MemMap_SearchByAddr(m.chip->mbus->memory_map, PBIC_BASE + 0x2000)->start, PBIC_BASE + 0x2000);
    // What is left of the range behind the carved windows still belongs to the bus interface.
    EXPECT_STREQ(window_at(m.chip, PBIC_BASE + 0x3000), "pbic_mmap_ba 0");
    EXPECT_EQ(pbic->next_mmio_offset, 0x3000u);
    // Engines 0 and 1 of a compression coprocessor, with their register references.
    ASSERT_NE(first->engines, nullptr);
    // The engine list is newest first too, so its head is engine 1 and the next entry is engine 0.
    EXPECT_EQ(first->engines->number, 1);
    EXPECT_STREQ(first->engines->name, "cmpx_1");
    // Offsets are in bytes while regs holds 8-byte registers, so 0x110 is index 34. Engines keep
    // pointers into this array, which means that a changed register is seen without any copying.
    EXPECT_EQ(first->engines->spill_address_reg, &pbic->regs[0x110 / 8]);
    EXPECT_EQ(first->engines->next->spill_pointer_reg, &pbic->regs[0x108 / 8]);
    EXPECT_EQ(first->engines->tcr_regs, &pbic->regs[0x0A0 / 8]);
}

TEST(BusInterface, TheKindsUseNoWindowAndTheirRegisters)
{
    CoprocMachine m;
    PBICState *pbic = m.pbic();
    const struct {
        int32_t type;
        uint32_t spill, kind, tcr;
        int32_t queue;
    } cases[] = {
        {COP_TYPE_SYM_CRYPTO, 0x130, 0x1E8, 0x0D0, 3},
        {COP_TYPE_ASYM_CRYPTO, 0x140, 0x1F0, 0x0D0, 2},
        {COP_TYPE_RNG, 0x150, 0x1F8, 0x0D0, 8},
    };
    for (const auto &c : cases) {
        COProcessorState *cop = new_cop(pbic, c.type, 1, 0);
        ASSERT_NE(cop, nullptr) << c.type;
        EngineState *engine = cop->engines;
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->next, nullptr);
        EXPECT_EQ(engine->spill_address_reg, &pbic->regs[c.spill / 8]) << c.type;
        // The pointer register directly follows the address register: for 0x130 it is index 38 +
        // 1, offset 0x138.
        EXPECT_EQ(engine->spill_pointer_reg, &pbic->regs[c.spill / 8 + 1]) << c.type;
        EXPECT_EQ(engine->kind_reg, &pbic->regs[c.kind / 8]) << c.type;
        EXPECT_EQ(engine->tcr_regs, &pbic->regs[c.tcr / 8]) << c.type;
        EXPECT_EQ(engine->max_queue_size, c.queue) << c.type;
    }
    // All three coprocessors sit on the same bus interface, and the offset still stands just
    // behind the first page.
    EXPECT_EQ(pbic->next_mmio_offset, 0x1000u);
}

// Three requests fill the queue and the fourth is answered 1 (busy). The engine loop then has to
// complete exactly the three accepted ones and release their records.
TEST(BusInterface, EngineLoopServesTheQueueAndCompletesEachRequestOnce)
{
    CoprocMachine m;
    PBICState *pbic = m.pbic();
    COProcessorState *sacx = new_cop(pbic, COP_TYPE_SYM_CRYPTO, 1, 0);
    ASSERT_NE(sacx, nullptr);
    LiveBlocks live;
    uint8_t with_ccb[128] = {};
    // Bit 0x08 of this byte marks a CCB as present. Only the first request carries it, which is
    // why one completion method is expected against three status writes.
    with_ccb[15] = 0x0A;
    // The counters run on across tests, so the checks use differences from this copy.
    const CompletionCalls before = completion_calls;
    EXPECT_EQ(m.signal(0x00010008, with_ccb), 0);
    EXPECT_EQ(m.signal(0x00010008), 0);
    EXPECT_EQ(m.signal(0x00010008), 0);
    EXPECT_EQ(m.signal(0x00010008), 1);
    m.run_ticks(2);
    EXPECT_EQ(sacx->engines->queued, 0);
    EXPECT_EQ(sacx->engines->busy, 0);
    EXPECT_EQ(completion_calls.write_csb - before.write_csb, 3u);
    EXPECT_EQ(completion_calls.decrement_tcr - before.decrement_tcr, 3u);
    EXPECT_EQ(completion_calls.completion_method - before.completion_method, 1u);
    for (const char *type : {"CRB", "CSB", "CCB", "CPB", "CRB_Queue"})
        EXPECT_EQ(live.count(type), 0) << type;
    // Served requests make room again.
    EXPECT_EQ(m.signal(0x00010008), 0);
    EXPECT_EQ(sacx->engines->queued, 1);
}

// The request entry refuses these kinds, so the requests are built by hand and given straight to
// the dispatcher. They are queued and served like others, but end without a status write or a
// counter decrement.
TEST(BusInterface, RequestsOfKindTwoAreReleasedWithoutCompletion)
{
    CoprocMachine m;
    COProcessorState *sacx = new_cop(m.pbic(), COP_TYPE_SYM_CRYPTO, 1, 0);
    ASSERT_NE(sacx, nullptr);
    LiveBlocks live;
    const CompletionCalls before = completion_calls;
    for (uint32_t kind : {2u, 3u}) {
        CRB request{};
        request.ct = 1;
        // The kind sits in bits 15-14: kind 2 turns 0x84010008 into 0x84018008, kind 3 into
        // 0x8401C008.
        request.ccw = 0x84010008u | kind << 14;
        COP_CRB *crb = copy_common_crb(&m.iop, &request);
        ASSERT_NE(crb, nullptr);
        // Once accepted, the request belongs to the queue; the test must not free it, and the
        // engine loop releases it.
        EXPECT_EQ(dispatch_CRB_to_COP(sacx, crb), 0);
    }
    m.run_ticks(2);
    EXPECT_EQ(completion_calls.write_csb, before.write_csb);
    EXPECT_EQ(completion_calls.decrement_tcr, before.decrement_tcr);
    EXPECT_EQ(sacx->engines->queued, 0);
    EXPECT_EQ(live.count("CRB"), 0);
    EXPECT_EQ(live.count("CRB_Queue"), 0);
    EXPECT_EQ(live.count("CSB"), 0);
}

// No bus interface is created here, so the listing consists of the title and the chip line alone.
TEST(BusInterface, ListingOfAMachineWithoutPbics)
{
    CoprocMachine m;
    SinkCapture sink;
    EXPECT_EQ(show_cop_pbic_list(m.machine), 1);
    EXPECT_EQ(sink.text(), "Show Co-Processor List:\n---------- Chip 0 ----------\n");
}

TEST(BusInterface, CdmCoprocessorsShareOneBlock)
{
    CoprocMachine m;
    // Configuration defaults reset has_cdm at each chip start; the entry is set here.
    global_cop_table.entries[COP_TYPE_SYM_CRYPTO].has_cdm = 1;
    PBICState *pbic = m.pbic();
    COProcessorState *first = new_cop(pbic, COP_TYPE_SYM_CRYPTO, 1, 0);
    ASSERT_NE(first, nullptr);
    // The first CDM coprocessor takes two pages, one of them for the shared block at 0x1000. The
    // second adds only its own 4096 bytes, which moves the offset from 0x3000 to 0x4000.
    EXPECT_EQ(pbic->next_mmio_offset, 0x1000u + 8192u);
    ASSERT_NE(first->cdm_regs, nullptr);
    EXPECT_EQ(*first->cdm_share_count, 1);
    EXPECT_STREQ(window_at(m.chip, PBIC_BASE + 0x1000), "CDM 5");
    EXPECT_STREQ(window_at(m.chip, PBIC_BASE + 0x2000), "pbic_mmap_ba 0");
    COProcessorState *second = new_cop(pbic, COP_TYPE_SYM_CRYPTO, 2, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->cdm_regs, first->cdm_regs);
    // The count is reached through a pointer, so the first coprocessor sees the second one join.
    EXPECT_EQ(*first->cdm_share_count, 2);
    EXPECT_EQ(pbic->next_mmio_offset, 0x1000u + 8192u + 4096u);
    global_cop_table.entries[COP_TYPE_SYM_CRYPTO].has_cdm = 0;
}

TEST(BusInterface, ChipShutdownReleasesEveryRecord)
{
    // Declared outside the inner block so that it can still count after the machine has been
    // destroyed.
    LiveBlocks live;
    {
        CoprocMachine m;
        PBICState *pbic = m.pbic();
        // Set for this one coprocessor so that the teardown also has a CDM_REG record to release.
        global_cop_table.entries[COP_TYPE_RNG].has_cdm = 1;
        ASSERT_NE(new_cop(pbic, COP_TYPE_RNG, 1, 0), nullptr);
        global_cop_table.entries[COP_TYPE_RNG].has_cdm = 0;
        ASSERT_NE(new_cop(pbic, COP_TYPE_CMP, 1, 0), nullptr);
        // No ticks follow, so the teardown itself has to release the request and its queue node.
        EXPECT_EQ(m.signal(0x00000008), 0); // left queued
        // Guards the zero checks below: it shows that records are really being counted while the
        // machine lives.
        EXPECT_GT(live.count("EngineState"), 0);
    }
    for (const char *type : {"PBICState", "COProcessorState", "EngineState", "CRB", "CRB_Queue", "CDM_REG",
                             "CMP_REG", "PBIC_REG"})
        EXPECT_EQ(live.count(type), 0) << type;
}

} // namespace
