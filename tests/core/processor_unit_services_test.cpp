// The cycle-level core's IOPDesc hand-out and the machine-wide reservation reset.
#include <gtest/gtest.h>

#include "core/processor_unit_services.h"
#include "memory/memory_map.h"
#include "memory/reservations.h"
#include "processor/records/axd.h"
#include "processor/records/instruction_record.h"
#include "processor/records/thread_state.h"
#include "support/test_machine.h"

namespace
{

TEST(ProcessorUnit, ResetClearsEveryReservationOfEveryChip)
{
    TestMachine machine("m", 2);
    machine.create_chips();
    MemoryClient *clients[4];
    for (int i = 0; i < 4; i++) {
        // Clients 0 and 1 go to the first chip, 2 and 3 to the second, so each chip's memory map
        // holds two reservations and the reset has to visit both chips and walk past the first
        // entry.
        MCM *chip = machine.machine.mcms[i / 2];
        chip->reservation_granule = 128;
        clients[i] = MemoryClientCreate(&machine.machine, chip, "client", (uint32_t)i);
        // The addresses 0x1000, 0x2000, 0x3000 and 0x4000 lie far more than one 128-byte granule
        // apart, so no two clients share a reservation.
        create_reservation(clients[i], 0x1000 * (uint64_t)(i + 1), 4);
    }
    for (MemoryClient *client : clients)
        ASSERT_EQ(client->reservation_valid, 1);
    reset_core_reservations(&machine.machine);
    for (int c = 0; c < 2; c++) {
        EXPECT_EQ(machine.machine.mcms[c]->mbus->memory_map->reservations, nullptr);
        EXPECT_EQ(machine.machine.mcms[c]->mbus->memory_map->reservation_count, 0);
    }
    // A reservation is recorded twice, in the chip's list and as a flag in its client. Emptying
    // the list alone would leave clients that still believe they hold one.
    for (MemoryClient *client : clients)
        EXPECT_EQ(client->reservation_valid, 0);
    reset_core_reservations(&machine.machine); // nothing left: no effect
}

TEST(ProcessorUnit, CycleRecordsArePreparedOnceAndClearedEveryTime)
{
    ThreadState thread{};
    IOPDesc *iop = get_Instruction_Cycle(&thread);
    ASSERT_NE(iop, nullptr);
    EXPECT_EQ(iop->thread, &thread);
    EXPECT_EQ(iop->fetch.kind, AXD_KIND_FETCH);
    EXPECT_EQ(iop->fetch.size, 4);
    EXPECT_EQ(iop->fetch.iop, iop);
    EXPECT_EQ(iop->data.iop, iop);

    iop->deferred_triggers = 6;
    iop->finished = 1;
    iop->exceptions = reinterpret_cast<PowerPCException *>(iop); // any non-null list
    // A size of 2 differs from the prepared 4. Finding it again after reuse shows that the
    // preparation was not repeated, while the fields set above it were cleared.
    iop->fetch.size = 2;
    return_Instruction(iop);
    ThreadState other{};
    IOPDesc *again = get_Instruction_Cycle(&other);
    EXPECT_EQ(again, iop); // from the free list
    EXPECT_EQ(again->thread, &other);
    EXPECT_EQ(again->deferred_triggers, 0);
    EXPECT_EQ(again->finished, 0);
    EXPECT_EQ(again->exceptions, nullptr);
    EXPECT_EQ(again->fetch.size, 2); // prepared once only
    return_Instruction(again);
}

// An operation that computes no address (a barrier) must not take the one its record's former
// instruction left: the access descriptor starts afresh every time.
TEST(ProcessorUnit, CycleRecordsForgetTheDataAddressOfTheirLastInstruction)
{
    ThreadState thread{};
    IOPDesc *iop = get_Instruction_Cycle(&thread);
    ASSERT_NE(iop, nullptr);
    iop->data.ea = iop->data.pa = 0x12340;
    iop->data.size = 8;
    return_Instruction(iop);
    IOPDesc *again = get_Instruction_Cycle(&thread);
    ASSERT_EQ(again, iop);
    // Compared with INITIAL_AXD rather than with zero, so the test follows whatever the starting
    // descriptor holds. The back pointer to the record is checked apart, because a shared template
    // cannot contain it.
    EXPECT_EQ(again->data.ea, INITIAL_AXD.ea);
    EXPECT_EQ(again->data.pa, INITIAL_AXD.pa);
    EXPECT_EQ(again->data.size, INITIAL_AXD.size);
    EXPECT_EQ(again->data.iop, again);
    return_Instruction(again);
}

} // namespace
