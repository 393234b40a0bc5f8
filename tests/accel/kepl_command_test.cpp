// Intake of AFU commands: the intake table of both slice kinds, interrupt requests and their
// sources, locks, store-conditional after a reserving read, command parity, failed memory writes,
// the parity-error records and the store gate.
#include <gtest/gtest.h>

#include "accel/kepl_trace.h"
#include "accel_fixture.h"
#include "afu_player.h"
#include "devices/interrupt_hook.h"
#include "memory/memory_bus.h"
#include "runtime/alloc.h"
#include "runtime/stop.h"

namespace
{

// Posts AFU commands into the event record and checks what they leave: a response, a queued
// command, an interrupt caught by the hook, or changed memory. kepl_take_command() performs only
// the intake, so reads and writes stay queued on the slice, while the player's steps carry them
// through to memory and a response. Both lists outlive a command, so tests with several cases
// empty them in between. The interrupt hook belongs to the chip; the fixture saves it on entry and
// restores it on exit.
constexpr uint32_t INTREQ = 0x0000, TOUCH_I = 0x0240, READ_CL_NA = 0x0A00, READ_CL_RES = 0x0A67,
                   WRITE_NA = 0x0D00, WRITE_C = 0x0D67, WRITE_UNLOCK = 0x0D6B;

class Commands : public SliceTest
{
  protected:
    // The base set-up comes first because the hook is reached through its chip. If the chip has no
    // interrupt handler, the fixture installs one of its own, and the saved copy is taken after
    // that, so it is valid in both cases.
    void SetUp() override
    {
        SliceTest::SetUp();
        hook = m.chip->int_handler;
        if (!hook) {
            own_hook = IntHandler__New("test");
            hook = m.chip->int_handler = own_hook;
        }
        saved_hook = *hook;
    }
    // The saved contents go back first, since hook may point to own_hook, which is deleted next.
    // The chip's pointer is cleared before that deletion so that it never dangles, and the base
    // tear-down comes last because m.chip is used until then.
    void TearDown() override
    {
        *hook = saved_hook;
        if (own_hook) {
            m.chip->int_handler = nullptr;
            IntHandler__Delete(own_hook);
        }
        SliceTest::TearDown();
    }
    void connect_hook() { IntHandler__Set(hook, HookCapture::take, &interrupts); }
    // Without a function the hook delivers nothing, so a valid interrupt request is answered with
    // response 8.
    void disconnect_hook()
    {
        hook->function = nullptr;
        hook->setup = 0;
    }
    // Posts one command and takes it in as the slice kind does.
    void take(uint32_t code, uint32_t tag, uint64_t address, uint32_t size, bool socket = false)
    {
        ASSERT_TRUE(player->command(code, tag, address, size));
        kepl_take_command(afu, socket);
    }
    // Commands are removed by the tag of the current head until the list is empty. For responses
    // the head moves on before the entry is freed, because next must be read while the entry still
    // exists.
    void clear_lists()
    {
        while (afu->commands)
            KEPL_remove_command(&afu->commands, afu->commands->tag);
        while (KEPL_response *r = afu->responses) {
            afu->responses = r->next;
            QUARN_FREE(r);
        }
    }
    // Returns the codes in list order and leaves the list as it is; an empty result means that no
    // response was made.
    std::vector<uint32_t> response_codes()
    {
        std::vector<uint32_t> codes;
        for (KEPL_response *r = afu->responses; r; r = r->next)
            codes.push_back(r->code);
        return codes;
    }

    IntHandler *hook = nullptr, *own_hook = nullptr;
    IntHandler saved_hook{};
    HookCapture interrupts;
};

// What a command leaves: a response with its code, a queued command of a type, or nothing.
enum Outcome { NONE, DONE, READ, WRITE, ZERO, FAIL8 };

TEST_F(Commands, IntakeTableOfBothSliceKinds)
{
    struct Row {
        uint32_t code;
        Outcome in_process, socket;
    };
    const Row rows[] = {
        {0x0001, DONE, NONE},   {0x0140, DONE, NONE},  {0x0210, DONE, NONE}, {0x0240, NONE, NONE},
        {0x0248, DONE, NONE},   {0x0250, DONE, NONE},  {0x027B, DONE, NONE}, {0x02F0, DONE, NONE},
        {0x09D0, DONE, NONE},   {0x0A00, READ, READ},  {0x0AE0, READ, READ}, {0x0E00, READ, READ},
        {0x0A52, READ, READ},   {0x0A67, READ, NONE},  {0x0A6B, READ, READ}, {0x0D00, WRITE, WRITE},
        {0x0DA0, WRITE, WRITE}, {0x0D67, WRITE, NONE}, {0x1160, ZERO, NONE}, {0x0000, FAIL8, FAIL8},
        {0x0555, NONE, NONE},
    };
    disconnect_hook();
    for (const Row &row : rows) {
        for (bool socket : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << std::hex << row.code << (socket ? " socket" : " in-process"));
            clear_lists();
            // Drops any lock state an earlier row may have left, so that each row starts unlocked
            // and the order of the table does not matter.
            unit->lock_flags[0] = 0;
            unit->lock_count = 0;
            take(row.code, 7, 1, 64, socket); // INTREQ level 1 without a connected controller fails
            const Outcome want = socket ? row.socket : row.in_process;
            const std::vector<uint32_t> codes = response_codes();
            switch (want) {
            case NONE:
                EXPECT_TRUE(codes.empty());
                EXPECT_EQ(afu->commands, nullptr);
                break;
            case DONE:
            case FAIL8:
                // Compares the whole list, so a second response would fail as well as a wrong
                // code.
                EXPECT_EQ(codes, std::vector<uint32_t>{want == DONE ? 0u : 8u});
                EXPECT_EQ(afu->commands, nullptr);
                break;
            default:
                EXPECT_TRUE(codes.empty());
                ASSERT_NE(afu->commands, nullptr);
                // Queued commands carry type 0 for a read, 1 for a write and 2 for a zero.
                EXPECT_EQ(afu->commands->type, want == READ ? 0u : want == WRITE ? 1u : 2u);
                EXPECT_EQ(afu->commands->tag, 7u);
            }
        }
    }
}

TEST_F(Commands, InterruptRequestsAndTheirSources)
{
    connect_hook();
    // Levels outside 1..3 fail without an interrupt.
    take(INTREQ, 1, 0, 0);
    // The address operand carries the interrupt level, so these two requests ask for levels 0 and
    // 4, just outside the accepted range.
    take(INTREQ, 2, 4, 0);
    EXPECT_EQ(response_codes(), (std::vector<uint32_t>{8, 8}));
    EXPECT_TRUE(interrupts.sources.empty());

    // Without the 0.11 switch the level selects a 16-bit field of PSL_IVTE_An.
    kepl_vemo_spec_011 = 0;
    // Level 0 is the topmost field, so level 2 picks the third one, 0x0033.
    unit->p2[0].PSL_IVTE_An = 0x0011002200330044ULL;
    clear_lists();
    take(INTREQ, 3, 2, 0);
    EXPECT_EQ(response_codes(), std::vector<uint32_t>{0});
    EXPECT_EQ(interrupts.sources, std::vector<uint64_t>{0x33});

    // With it, offsets and limits: ranges [0,2) [2,5) (skipped: limit 0) [5,9).
    kepl_vemo_spec_011 = 1;
    unit->p1[0].PSL_IVTE_Offset_An = 0x0100020003000400ULL;
    unit->p1[0].PSL_IVTE_Limit_An = 0x0002000300000004ULL;
    // A level is reduced by each limit until it falls inside a range. Level 5 passes 2, 3 and 0
    // and becomes index 0 of the last range, giving 0x400; level 1 gives 0x100 + 1. Level 9 equals
    // the sum of the limits and finds no source.
    const std::pair<int, int64_t> levels[] = {{0, 0x100}, {1, 0x101}, {2, 0x200}, {5, 0x400}, {9, -1}};
    for (auto [level, source] : levels) {
        interrupts.sources.clear();
        // Called directly because the intake refuses level 0 and levels above 3 before they get
        // this far.
        EXPECT_EQ(unit->send_interrupt(0, level), source >= 0 ? 1 : 0) << level;
        EXPECT_EQ(interrupts.sources,
                  source >= 0 ? std::vector<uint64_t>{(uint64_t)source} : std::vector<uint64_t>{})
            << level;
    }
}

TEST_F(Commands, LockAndParityRefusals)
{
    // TOUCH_I: no response at all.
    take(TOUCH_I, 1, 0x1000, 0);
    EXPECT_TRUE(response_codes().empty());
    // WRITE_UNLOCK without the lock: response 4, nothing queued or written.
    take(WRITE_UNLOCK, 2, 0x1000, 8);
    EXPECT_EQ(response_codes(), std::vector<uint32_t>{4});
    EXPECT_EQ(afu->commands, nullptr);
    // A wrong tag parity with parity checking on: exactly one response 8, nothing queued.
    clear_lists();
    afu->event->par_enable = 1;
    // Posted without the player so that only the tag's parity bit is inverted; the code and
    // address parity are right, and the refusal can come only from the tag.
    ASSERT_EQ(psl_afu_command(afu->event, 9, genoddParitybitperbits(9, 8) ^ 1, READ_CL_NA,
                              genoddParitybitperbits(READ_CL_NA, 13), 0x1000,
                              genoddParitybitperbits(0x1000, 64), 64, 0, 0),
              PSL_SUCCESS);
    kepl_take_command(afu, false);
    EXPECT_EQ(response_codes(), std::vector<uint32_t>{8});
    EXPECT_EQ(afu->commands, nullptr);
}

TEST_F(Commands, StoreConditionalAfterAReservingRead)
{
    kepl_enable_new_features = 1;
    m.store(0x3000, 0x1111111111111111ULL);
    m.store(0x3008, 0x2222222222222222ULL);
    // This read must finish before the write is posted, because it sets the reservation that the
    // write depends on.
    player->command(READ_CL_RES, 1, 0x3000, 8);
    player->steps(3);
    EXPECT_TRUE(unit->client->reservation_valid);
    memset(player->write_data, 0xAB, sizeof player->write_data);
    // Sixteen bytes are stored as two 8-byte pieces, each needing the reservation. The command as
    // a whole answers 5 although its first half has reached memory.
    player->command(WRITE_C, 2, 0x3000, 16);
    player->steps(4);
    EXPECT_EQ(player->take(), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 5}}));
    EXPECT_EQ(m.load(0x3000), 0xABABABABABABABABULL) << "the first piece took the reservation";
    EXPECT_EQ(m.load(0x3008), 0x2222222222222222ULL) << "the second found none";
}

TEST_F(Commands, FailedMemoryWriteRecordsTheFault)
{
    connect_hook();
    kepl_vemo_spec_011 = 0;
    // With the 0.11 switch off, level 0 selects the top 16 bits, hence source 0x55.
    unit->p2[0].PSL_IVTE_An = 0x0055000000000000ULL;
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint64_t nowhere = 0x7F0000000000ULL;
    // The failing write returns 3 and also has to leave the fault status, the faulting address and
    // an interrupt behind.
    EXPECT_EQ(unit->afu_write(0, nowhere, 8, data, 0, nowhere, 0), 3);
    EXPECT_EQ(unit->p2[0].PSL_DSISR_An, 0x0800000002000000u);
    EXPECT_EQ(unit->p2[0].PSL_DAR_An, nowhere);
    EXPECT_EQ(interrupts.sources, std::vector<uint64_t>{0x55}) << "the level-0 interrupt";
    EXPECT_EQ(kepl_store_locked, 0) << "the store lock of the write was released";
}

TEST_F(Commands, ParityErrorRecordsByInterface)
{
    struct Row {
        int interface;
        uint64_t debug, fir2, serr;
    };
    const Row rows[] = {
        {0, 0, 0, 0},
        {1, 0x1000, 0, 0},
        {2, 0, 0, 0},
        {3, 0, 0, 0},
        {4, 0, 0x8000000000000000ULL, 0x0100000000000000ULL},
        {5, 0, 0, 0},
        {6, 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.interface);
        // Cleared for each row, so that bits recorded for one interface cannot satisfy or spoil
        // the check of the next.
        unit->PSL_DEBUG = unit->PSL_FIR2 = unit->p1[0].PSL_SERR_An = 0;
        unit->logParityError(afu->event, 0, 0, row.interface, 0x12, 0, 0);
        EXPECT_EQ(unit->PSL_DEBUG, row.debug);
        EXPECT_EQ(unit->PSL_FIR2, row.fir2);
        EXPECT_EQ(unit->p1[0].PSL_SERR_An, row.serr);
    }
}

TEST_F(Commands, TheStoreGateIsEnteredOnlyInUntimedModes)
{
    gate_s &gate = m.chip->mbus->memory_map->gate;
    const uint32_t saved_mode = m.machine->mode;
    // The two modes on either side of the limit: 8 still enters the gate, 9 does not.
    for (uint32_t mode : {8u, 9u}) {
        SCOPED_TRACE(mode);
        m.machine->mode = mode;
        const uint32_t before = gate.count;
        kepl_store_lock(m.thread);
        EXPECT_EQ(gate.count, before + (mode <= 8 ? 1 : 0));
        // Must mirror the lock: in mode 9 nothing was entered, so leaving the gate here would put
        // the count below its starting value.
        kepl_store_unlock(m.thread);
        EXPECT_EQ(gate.count, before);
    }
    m.machine->mode = saved_mode;
}

} // namespace
