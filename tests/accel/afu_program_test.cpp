// The programmable AFU's decode and execute stages and its job passes, on a bare record whose
// service layer the test plays with a small memory of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accel/kepl_trace.h"
#include "accel_fixture.h"
#include "afu_harness.h"
#include "support/sink_capture.h"

namespace
{

// Both are offsets into the fixture's 64 KiB memory array. The descriptor list lies below the
// code, and the words the programs load and store start at 0x6000, so the three areas do not
// overlap.
constexpr uint64_t PROGRAM = 0x4000, WED_LIST = 0x3000;

// Adds a small memory and a one-command service layer to AfuSignals. Whole programs go through
// program, go and run and pass through descriptor fetch, instruction fetch and queues; decode_at
// and step skip the fetching and drive decode and execute directly with one word.
class AfuProgram : public AfuSignals
{
  protected:
    void SetUp() override
    {
        AfuSignals::SetUp();
        afu->check_psl_interface(); // the done pulse of construction
        afu->check_psl_interface();
        uint32_t r, d, a, y, t, p, l;
        uint64_t e;
        // The eight outputs are discarded. The call is made for its effect on the record, after
        // the two interface checks have had their chance to put signals there.
        psl_get_aux2_change(&record, &r, &d, &a, &e, &y, &t, &p, &l);
    }
    // The address indexes memory directly, so it and the three bytes after it must stay below
    // 0x10000. It need not be a multiple of four.
    void put32(uint64_t address, uint32_t word) { uint32_to_data(word, memory + address, AFU_BIG_ENDIAN); }
    uint32_t get32(uint64_t address) { return data_to_uint32(memory + address, AFU_BIG_ENDIAN); }
    void program(const std::vector<uint32_t> &words, uint64_t at = PROGRAM)
    {
        for (size_t i = 0; i < words.size(); i++)
            put32(at + 4 * i, words[i]);
    }
    // A one-entry descriptor list, the job started and AFU_GO written.
    void go(uint32_t length = 64)
    {
        // A descriptor is two big-endian doublewords, the code address and its length in bytes.
        // Six instructions therefore need go(24), and the default of 64 covers sixteen.
        uint64_to_data(PROGRAM, memory + WED_LIST, AFU_BIG_ENDIAN);
        uint64_to_data(length, memory + WED_LIST + 8, AFU_BIG_ENDIAN);
        job(0x90, WED_LIST);
        write(0x008, 0, true);
    }
    // One step of the service layer: answers the command in hand, one signal per step.
    void serve()
    {
        // One command is handled at a time: while busy is set, a further command stays in the
        // record. Commands without a data phase, including writes of size 0, go straight from
        // stage 0 to the response.
        if (!busy) {
            if (!take_command(&c)) return;
            busy = true;
            stage = 0;
            commands.push_back(c);
        }
        const bool write_kind = (c.code & 0xF00) == 0xD00;
        const bool read_kind = (c.code & 0xF00) == 0xA00 || c.code == AFU_CMD_READ_PNA;
        if (stage == 0 && write_kind && c.size) {
            // A refused request leaves stage at 0, so the same request is made again on the next
            // step.
            if (psl_buffer_read(&record, c.tag, static_cast<uint32_t>(c.address), c.size) == 0) stage = 1;
            return;
        }
        if (stage == 1) {
            uint8_t line[128];
            uint16_t parity;
            if (psl_get_buffer_read_data(&record, line, &parity) != PSL_SUCCESS) return;
            record.buffer_read = 0;
            // Write data sits at its place within the 128-byte line, not at byte 0. For a store of
            // 8 bytes to 0x6010, the copy runs from line + 0x10 to memory + 0x6010.
            memcpy(memory + c.address, line + (c.address & 0x7F), c.size);
            stage = 2;
            return;
        }
        if (stage == 0 && read_kind) {
            psl_buffer_write(&record, c.tag, static_cast<uint32_t>(c.address), 128,
                             memory + (c.address & ~0x3FULL), nullptr);
            stage = 2;
            return;
        }
        // If the response is refused, busy stays set and the next step tries again. Code 0 is the
        // interrupt request: its address field carries the source, and it is answered with 0 even
        // when a test sets response_code.
        if (psl_response(&record, c.tag, c.code == 0 ? 0 : response_code, 0, 0, 0) == 0) {
            if (c.code == 0) interrupt_sources.push_back(c.address);
            busy = false;
        }
    }
    void run(int passes)
    {
        // The AFU moves first, so a command it posts can be picked up by serve in the same round.
        // There is no early exit, and the callers pass counts large enough for their program to
        // finish.
        for (int i = 0; i < passes; i++) {
            afu->pass();
            serve();
        }
    }
    // Decodes one word as fetched at the address, with decode running.
    void decode_at(uint64_t address, uint32_t word)
    {
        psl->fetch_address = address;
        // A stall is left standing, so a retried word meets decode as the stall left it. Other
        // states are forced back to Go, which lets a test continue after a branch has paused
        // decode.
        if (afu->decode_state != DECODE_STOP) afu->decode_state = DECODE_GO;
        afu->decode(word);
    }
    // Decodes and executes one non-memory word; the listing line.
    std::string step(uint32_t word)
    {
        // Execute must be marked done before it is handed a new word. The word is decoded at the
        // address in IAR, so consecutive steps follow the branches they execute.
        afu->execute_state = EXECUTE_DONE;
        decode_at(reg_get_uint64(afu->IAR), word);
        char *line = nullptr;
        execute(afu.get(), &afu->issue_queue, &line);
        // The line stays null when execute lists nothing, and that becomes an empty string. The
        // text is copied before the buffer is freed, which is this caller's duty.
        std::string text = line ? line : "";
        free(line);
        return text;
    }
    uint64_t gpr(int n) { return reg_get_uint64(afu->GPR[n]); }
    void set_gpr(int n, uint64_t v) { reg_set_uint64(afu->GPR[n], v); }
    // Bits are numbered from the most significant end, so 63 is the lowest. Bit 59, for example,
    // has the weight 0x10.
    int status(int bit) { return reg_get_bit(afu->STATUS, bit); }

    // Starts zeroed for each test, which is what lets a test read 0 from 0x6000 as proof that no
    // store arrived.
    uint8_t memory[0x10000] = {};
    PostedCommand c;
    bool busy = false;
    // 0 before any data has moved, 1 while write data is awaited from the AFU, 2 once just the
    // response is left.
    int stage = 0;
    uint32_t response_code = 0;
    // Keeps the commands in the order they were taken, including fetches and descriptor reads, so
    // checks on stores must filter by code.
    std::vector<PostedCommand> commands;
    std::vector<uint64_t> interrupt_sources;
};

// The program sets r3 = 5, r4 = r3 + 7 = 12 and r5 = 0x6000, then stores r4, which gives the 0xC
// in memory. IAR ends at 0x4018, one word past the stop, because the stop itself counts as
// executed.
TEST_F(AfuProgram, RunsAProgramToItsStop)
{
    DebugLevel instructions(AFU_DBG_INSTRUCTIONS, 1);
    SinkCapture sink;
    program({0x38600005, 0x38830007, 0x38A06000, 0x90850000, 0x7C0004AC, 0x00000100});
    go(24);
    run(400);
    EXPECT_EQ(get32(0x6000), 0x0000000Cu);
    EXPECT_EQ(afu->decode_state, DECODE_HALT);
    EXPECT_EQ(status(59), 1) << "stopped";
    EXPECT_EQ(status(63), 0);
    EXPECT_EQ(iar_get_address(afu->IAR), PROGRAM + 24);
    const std::string text = sink.text();
    EXPECT_NE(text.find("AFX-0 Addr:\t0x0000000000004000:\taddi\tr3,r0,0x0005"), std::string::npos) << text;
    EXPECT_NE(text.find("stw\tr4,0x0000(r5)\tTag:"), std::string::npos) << text;
}

// With r5 = 0x6000, the lwz at 0x4004 has the address 0x6010. While it waits for data, the addi at
// 0x4008 cannot retire past it, so the dump finds both in the issue queue.
TEST_F(AfuProgram, QueueDumpShowsInstructionsAndStates)
{
    program({0x38A06000, 0x80C50010, 0x38E00001, 0x00000100}); // the load waits for its data
    go(16);
    DebugLevel queues(AFU_DBG_QUEUE, 1);
    SinkCapture sink;
    run(400);
    const std::string text = sink.text();
    for (const char *expected :
         {"Issue queue:", "Addr:0x0000000000004008 Instbody:0x38E00001",
          "Addr:0x0000000000004004 Instbody:0x80C50010 Load @ 0x0000000000006010",
          "Dispatched queue:", "End of queues", "Decode : Go", "Decode : Halt", "Execute : Done"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST_F(AfuProgram, DescriptorWithContinuationIsFollowedByASecond)
{
    uint64_to_data(PROGRAM, memory + WED_LIST, AFU_BIG_ENDIAN);
    // The top bit of the length doubleword announces another 16-byte entry; the remaining bits,
    // here 8, are the byte count. The second entry is read into the list although the stop ends
    // the job in the first.
    uint64_to_data(1ULL << 63 | 8, memory + WED_LIST + 8, AFU_BIG_ENDIAN);
    uint64_to_data(0x5000, memory + WED_LIST + 16, AFU_BIG_ENDIAN);
    uint64_to_data(16, memory + WED_LIST + 24, AFU_BIG_ENDIAN);
    program({0x00000100});
    job(0x90, WED_LIST);
    write(0x008, 0, true);
    run(100);
    ASSERT_NE(afu->wed_list, nullptr);
    ASSERT_NE(afu->wed_list->next, nullptr);
    EXPECT_EQ(afu->wed_list->next->address, 0x5000u);
    EXPECT_EQ(afu->wed_list->next->length, 16u);
    EXPECT_EQ(iar_get_address(afu->IAR), PROGRAM + 4) << "IAR came from the first entry; the stop ran";
    EXPECT_EQ(afu->decode_state, DECODE_HALT);
}

// The repeated addi reads no register, so no dependency can hold it back, and nothing is retired
// because execute is not called. The full queue of 16 is thus the one cause of the stall.
TEST_F(AfuProgram, SeventeenthInstructionStalls)
{
    for (int i = 0; i < 17; i++)
        decode_at(PROGRAM + 4 * i, 0x38600005);
    EXPECT_EQ(afu->issue_queue_length, 16);
    EXPECT_EQ(afu->decode_state, DECODE_STOP);
}

// An update form's new base is known at decode, 0x100 + 8 = 0x108, so a following load can use it
// at once. A loaded value is not known until the data arrives, so a reader of that register has to
// wait.
TEST_F(AfuProgram, UpdateFormsForwardAndOtherWritersStall)
{
    set_gpr(5, 0x100);
    decode_at(PROGRAM, 0x84C50008);     // lwzu r6,8(r5)
    decode_at(PROGRAM + 4, 0x80E50000); // lwz r7,0(r5)
    ASSERT_EQ(afu->issue_queue_length, 2);
    EXPECT_EQ(afu->issue_queue->next->address, 0x108u) << "the base is forwarded";
    EXPECT_EQ(afu->gpr_writer[5], afu->issue_queue);
    EXPECT_EQ(afu->gpr_writer[7], afu->issue_queue->next);

    afu->job_reset();
    set_gpr(4, 0x100);
    set_gpr(5, 0x200);
    decode_at(PROGRAM, 0x80A40000);     // lwz r5,0(r4)
    decode_at(PROGRAM + 4, 0x80C50000); // lwz r6,0(r5): r5 still pending
    EXPECT_EQ(afu->issue_queue_length, 1);
    EXPECT_EQ(afu->decode_state, DECODE_STOP);
    // Retiring by hand drops the load without executing it, so r5 keeps the 0x200 set above. That
    // value becomes the address of the retried load.
    afu->retire_head();
    EXPECT_EQ(afu->gpr_writer[5], nullptr);
    decode_at(PROGRAM + 4, 0x80C50000);
    ASSERT_EQ(afu->issue_queue_length, 1);
    EXPECT_EQ(afu->issue_queue->address, 0x200u);
    EXPECT_EQ(afu->issue_queue->fetch_address, PROGRAM + 4);
}

// From 0x4000 the target 0x4200 is in the same page and its line is gathered early. From 0x4F00
// the target 0x5100 lies past the boundary at 0x5000, so decode requests nothing for it.
TEST_F(AfuProgram, BranchTargetInTheSamePageIsFetchedAtDecode)
{
    decode_at(PROGRAM, 0x48000200); // b +0x200
    EXPECT_NE(gather_group_find_fetch(psl->gather_queue, PROGRAM + 0x200), nullptr);
    EXPECT_EQ(afu->decode_state, DECODE_PAUSE);
    afu->job_reset();
    decode_at(PROGRAM + 0xF00, 0x48000200); // target in the next page
    EXPECT_EQ(gather_group_find_fetch(psl->gather_queue, PROGRAM + 0x1100), nullptr);
}

// The addi writes r3, which the lwarx does not use, so the stall comes from the queue not being
// empty and not from a register. Once issued, the lwarx also stops decode from going on behind it.
TEST_F(AfuProgram, LoadAndReserveWaitsForAnEmptyQueueAndPauses)
{
    set_gpr(4, 0x6000);
    decode_at(PROGRAM, 0x38600005);
    decode_at(PROGRAM + 4, 0x7CA02028); // lwarx r5,0,r4
    EXPECT_EQ(afu->decode_state, DECODE_STOP);
    EXPECT_EQ(afu->issue_queue_length, 1);
    afu->retire_head();
    decode_at(PROGRAM + 4, 0x7CA02028);
    ASSERT_EQ(afu->issue_queue_length, 1);
    ASSERT_NE(afu->issue_queue->group, nullptr);
    EXPECT_EQ(afu->issue_queue->group->command_code, AFU_CMD_READ_CL_RES);
    EXPECT_EQ(afu->decode_state, DECODE_PAUSE);
}

TEST_F(AfuProgram, NoFreeTagHoldsAMemoryInstructionBack)
{
    uint8_t tag;
    std::vector<uint8_t> taken;
    while (psl_get_tag(psl, &tag))
        taken.push_back(tag);
    // A word held back for want of a tag is decoded again later, so the failed try must leave
    // nothing behind. A leftover writer entry for r5 would point at an instruction that is not in
    // the queue.
    decode_at(PROGRAM, 0x80A40000); // lwz r5,0(r4)
    EXPECT_EQ(afu->decode_state, DECODE_STOP);
    EXPECT_EQ(afu->issue_queue, nullptr);
    EXPECT_EQ(afu->gpr_writer[5], nullptr) << "no writer is entered for a word not issued";
    psl_release_tag(psl, taken.back());
    decode_at(PROGRAM, 0x80A40000);
    EXPECT_EQ(afu->issue_queue_length, 1);
    EXPECT_EQ(afu->gpr_writer[5], afu->issue_queue);
}

TEST_F(AfuProgram, SprMoves)
{
    srand(1);
    time_base_update(afu->TBR);
    // Read after the update and compared with what mfspr delivers, so the test does not depend on
    // the value itself.
    const uint64_t tbr = reg_get_uint64(afu->TBR);
    // An SPR number is encoded with its two 5-bit halves swapped: 268 = 8 * 32 + 12 appears in the
    // word as 12 followed by 8.
    EXPECT_NE(step(0x7C6C42A6), ""); // mfspr r3,268
    EXPECT_EQ(gpr(3), tbr);
    decode_at(PROGRAM, 0x7C6C43A6); // mtspr 268,r3
    EXPECT_EQ(afu->decode_state, DECODE_ERROR);
    afu->job_reset();
    set_gpr(3, 0x1234);
    step(0x7C7343A6); // mtspr 275,r3: accepted like 259
    EXPECT_EQ(reg_get_uint64(afu->SPRG3), 0x1234u);
    EXPECT_NE(afu->decode_state, DECODE_ERROR);
}

// Non-memory instructions: register effects of one word.
TEST_F(AfuProgram, ArithmeticLogicAndBranchSemantics)
{
    const struct {
        const char *what;
        uint32_t word;
        uint64_t r3, r4;
        // The compared field is the top hex digit: 8 for less, 4 for greater, 2 for equal. Thus
        // "and." of 5 with itself gives 0x40000000, and 1 + (-2) = -1 gives 0x80000000.
        uint64_t cr;    // expected CR
        int reg;        // register checked (-1: none)
        uint64_t value; // its expected value
        uint64_t irc;   // expected IRC
        int status54;
    } rows[] = {
        {"and r0,r0,r0 interrupts", 0x7C000038, 0, 0, 0, -1, 0, 8, 0},
        {"and r3,r3,r3 interrupts 1", 0x7C631838, 5, 0, 0, 3, 5, 1, 0},
        {"and. r3,r3,r3 is an and", 0x7C631839, 5, 0, 0x40000000, 3, 5, 0, 0},
        {"cmpi cr1 is illegal", 0x2C830005, 5, 0, 0, -1, 0, 0x80000, 0},
        {"cmpi equal", 0x2C030005, 5, 0, 0x20000000, -1, 0, 0, 0},
        {"cmpli less in 32 bits", 0x28030006, 0xFFFFFFFF00000005ULL, 0, 0x80000000, -1, 0, 0, 0},
        {"mtocrf copies 0xE0000000 only", 0x7C6FF120, 0xFFFFFFFFFFFFFFFFULL, 0, 0xE0000000, -1, 0, 0, 0},
        {"neg. of 0", 0x7C6300D1, 0, 0, 0x20000000, 3, 0, 0, 1},
        {"neg with OE is illegal", 0x7C6304D0, 1, 0, 0, -1, 0, 0x80000, 0},
        {"add. negative", 0x7CA32215, 1, 0xFFFFFFFFFFFFFFFEULL, 0x80000000, 5, ~0ULL, 0, 0},
        {"subfc r5,r3,r4", 0x7CA32010, 3, 10, 0, 5, 7, 0, 0},
        {"rldicr r5,r3,4,59", 0x786526E4, 0x8000000000000001ULL, 0, 0, 5, 0x10, 0, 0},
        {"rldicl r5,r3,0,32", 0x78650020, 0xFFFFFFFFFFFFFFFFULL, 0, 0, 5, 0xFFFFFFFF, 0, 0},
        {"oris", 0x64651234, 1, 0, 0, 5, 0x12340001, 0, 0},
        {"xori", 0x6865FFFF, 1, 0, 0, 5, 0xFFFE, 0, 0},
        {"andi. zero", 0x70650002, 1, 0, 0x20000000, 5, 0, 0, 0},
        {"addis r3 from r0 = 0", 0x3C60FFFF, 9, 0, 0, 3, 0xFFFFFFFFFFFF0000ULL, 0, 0},
    };
    // Two rows worked through: rldicr rotates 0x8000000000000001 left by 4 to 0x18 and keeps bits
    // 0 to 59, leaving 0x10. The 32-bit cmpli ignores the high half of r3 and compares 5 with 6,
    // so the result is less.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Puts IAR, CR and IRC back to 0, so the checks can compare whole registers. IAR must then
        // read 4 after any row, even one that is illegal or raises an interrupt.
        afu->job_reset();
        set_gpr(3, row.r3);
        set_gpr(4, row.r4);
        const std::string line = step(row.word);
        EXPECT_EQ(reg_get_uint64(afu->CR), row.cr);
        if (row.reg >= 0) {
            EXPECT_EQ(gpr(row.reg), row.value);
        }
        EXPECT_EQ(reg_get_uint64(afu->IRC), row.irc);
        EXPECT_EQ(status(54), row.status54);
        EXPECT_EQ(afu->issue_queue, nullptr) << "retired";
        EXPECT_EQ(iar_get_address(afu->IAR), 4u) << line;
    }
}

// The word is a cmpi that names CR field 1. SRR0 keeps the address of the illegal word, while IAR
// has already moved to the one after it.
TEST_F(AfuProgram, IllegalInstructionPausesWithSrr0AndQueuesSource3)
{
    reg_set_uint64(afu->IAR, PROGRAM);
    const std::string line = step(0x2C830005);
    EXPECT_EQ(line, "AFX-0 Addr:\t0x0000000000004000:\tIllegal Instruction: 0x2C830005");
    EXPECT_EQ(reg_get_uint64(afu->SRR0), PROGRAM);
    EXPECT_EQ(iar_get_address(afu->IAR), PROGRAM + 4);
    EXPECT_EQ(status(62), 1);
    ASSERT_NE(afu->interrupts, nullptr);
    EXPECT_EQ(afu->interrupts->source, 3u);
}

// The steps form one chain of addresses: bcl goes from 0x4000 to 0x4010, the first bdnz goes back
// to 0x4000, the second falls through to 0x4004, and beq goes from there to 0x4044. Changing one
// step shifts those after it.
TEST_F(AfuProgram, BranchWithLinkAndConditionalForms)
{
    reg_set_uint64(afu->IAR, PROGRAM);
    step(0x42800011); // bcl 20,0,+0x10
    EXPECT_EQ(reg_get_uint64(afu->LR), PROGRAM + 4);
    EXPECT_EQ(iar_get_address(afu->IAR), PROGRAM + 0x10);
    // Decode pauses behind a branch; executing it settles the next address and sets decode going
    // again.
    EXPECT_EQ(afu->decode_state, DECODE_GO);
    // bdnz: CTR 2 -> 1, taken; CTR 1 -> 0, not taken.
    reg_set_uint64(afu->CTR, 2);
    step(0x4200FFF0); // bdnz -0x10
    EXPECT_EQ(iar_get_address(afu->IAR), PROGRAM);
    step(0x4200FFF0);
    EXPECT_EQ(iar_get_address(afu->IAR), PROGRAM + 4);
    EXPECT_EQ(reg_get_uint64(afu->CTR), 0u);
    // beq with CR eq set.
    reg_set_uint64(afu->CR, 0x20000000);
    step(0x41820040); // beq +0x40
    EXPECT_EQ(iar_get_address(afu->IAR), PROGRAM + 0x44);
}

TEST_F(AfuProgram, ListingFormats)
{
    const struct {
        uint32_t word;
        const char *text;
    } rows[] = {
        {0x38600005, "addi\tr3,r0,0x0005"},
        {0x3863FFFF, "addi\tr3,r3,-0x0001"},
        {0x60651234, "ori\tr5,r3,0x1234"},
        {0x7C632214, "add\tr3,r3,r4"},
        {0x7C6300D0, "neg\tr3,r3"},
        {0x786526E4, "rldicr\tr5,r3,4,59"},
        {0x2C030005, "cmpi\t0,0,r3,0x0005"},
        {0x7C032000, "cmp\t0,0,r3,r4"},
        {0x4C421202, "crand\tb2,b2,b2"},
        {0x7C6803A6, "mtspr\tLR,r3"},
        {0x7C6902A6, "mfspr\tr3,CTR"},
        {0x7C6FF120, "mtocrf\t0xFF,r3"},
        {0x7C600026, "mfocrf\tr3,0x00"},
        {0x48000010, "b\t0x0000000000000010"},
        {0x42800011, "bcl\t20, cr0, 0x0010"},
        {0x4E800020, "bclr\t20, 0, 0"},
        {0x7C0004AC, "sync"},
    };
    // IAR is 0 for each row, so the listed address is all zeros and the target of b equals its
    // displacement, 0x10. The conditional form lists the displacement itself.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        afu->job_reset();
        const std::string line = step(row.word);
        EXPECT_EQ(line, std::string("AFX-0 Addr:\t0x0000000000000000:\t") + row.text);
    }
}

// The address 0x6000 + 2 is not a multiple of four. The load still delivers its word to r5 before
// the machine check sets both bits of 0x24000, pauses the AFU and drops what is queued behind it.
TEST_F(AfuProgram, MisalignedLoadCompletesThenMachineCheckEmptiesTheQueue)
{
    DebugLevel instructions(AFU_DBG_INSTRUCTIONS, 1);
    SinkCapture sink;
    put32(0x6002, 0xAABBCCDD);
    // r4 = 0x6000; lwz r5,2(r4); then three addi that the machine check drops.
    program({0x38806000, 0x80A40002, 0x38C00001, 0x38E00001, 0x39000001, 0x00000100});
    go(24);
    run(400);
    EXPECT_EQ(gpr(5), 0xAABBCCDDu) << "the load completed";
    EXPECT_EQ(reg_get_uint64(afu->IRC) & 0x24000, 0x24000u);
    EXPECT_EQ(status(62), 1) << "paused";
    EXPECT_EQ(afu->issue_queue, nullptr);
    EXPECT_NE(sink.text().find("lwz\tr5,0x0002(r4)"), std::string::npos) << sink.text();
    EXPECT_EQ(afu->decode_state, DECODE_PAUSE);
}

TEST_F(AfuProgram, FlushModeStoreOnlyLists)
{
    reg_set_uint64(afu->IAR, PROGRAM);
    set_gpr(4, 0x77);
    set_gpr(5, 0x6000);
    afu->flush_flag = 1;
    const std::string line = step(0x90850000); // stw r4,0(r5)
    EXPECT_NE(line.find("stw\tr4,0x0000(r5)"), std::string::npos) << line;
    EXPECT_EQ(iar_get_address(afu->IAR), PROGRAM + 4);
    EXPECT_EQ(afu->issue_queue, nullptr);
    // Gives a store that had been gathered by mistake time to be sent. Without these passes, the
    // checks below would hold whatever execute had done.
    run(50);
    EXPECT_EQ(get32(0x6000), 0u) << "nothing written";
    for (const PostedCommand &posted : commands)
        EXPECT_NE(posted.code & 0xF00, 0xD00u) << "no write was sent";
}

TEST_F(AfuProgram, StepInterruptWithoutHostInterruptAndStopHalts)
{
    // The step interrupt with AFU_STEP bit 63 clear.
    afu->irc_interrupt(0x100000, 1);
    EXPECT_EQ(reg_get_uint64(afu->IRC), 0x100000u);
    EXPECT_EQ(status(60), 1);
    EXPECT_EQ(status(62), 1);
    EXPECT_EQ(afu->interrupts, nullptr);

    afu->job_reset();
    // The third word would set r3 to 7. Finding 5 there shows that nothing behind the stop was
    // executed.
    program({0x38600005, 0x00000100, 0x38600007});
    go(12);
    run(300);
    EXPECT_EQ(afu->decode_state, DECODE_HALT);
    EXPECT_EQ(gpr(3), 5u);
    write(0x006, 4, true); // AFU_STEP resume
    EXPECT_EQ(afu->decode_state, DECODE_HALT) << "a resume does not leave Halt";
    write(0x008, 0, true);
    EXPECT_EQ(afu->decode_state, DECODE_WED) << "AFU_GO does";
}

// The stores cover 0x6010 to 0x6013 and 0x6014 to 0x6017, so the second extends the first group
// from 4 to 8 bytes. The load of 0x6014 then has to return the second word, 0x11.
TEST_F(AfuProgram, StoresToOneLineGatherIntoOneCommandAndLoadsSeeThem)
{
    // r5 = 0x6000; r3 = 0x11; stw r3,0x10(r5); stw r3,0x14(r5); sync; lwz r6,0x14(r5); stop. The
    // load's group still counts its delay down once decode has halted.
    program({0x38A06000, 0x38600011, 0x90650010, 0x90650014, 0x7C0004AC, 0x80C50014, 0x00000100});
    reg_set_bit(afu->PSL_TYPES, 51, 0); // store gathering
    reg_set_uint64(afu->AFU_CONFIG, 1); // with the gather delay
    go(28);
    run(600);
    int writes = 0;
    for (const PostedCommand &posted : commands)
        if ((posted.code & 0xF00) == 0xD00) {
            writes++;
            EXPECT_EQ(posted.address, 0x6010u);
            EXPECT_EQ(posted.size, 8u) << "both words in one command";
        }
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(get32(0x6010), 0x11u);
    EXPECT_EQ(get32(0x6014), 0x11u);
    EXPECT_EQ(gpr(6), 0x11u);
    EXPECT_EQ(afu->decode_state, DECODE_HALT);
}

TEST_F(AfuProgram, StepWhilePausedRetiresOneInstruction)
{
    // Since each addi adds one to r3, the register counts the instructions retired so far.
    std::vector<uint32_t> words(16, 0x38630001); // addi r3,r3,1
    words.push_back(0x00000100);
    program(words);
    go(static_cast<uint32_t>(4 * words.size()));
    // Advances one pass at a time so that the pause lands in the middle of the program. The
    // assertion that r3 is below 16 then guarantees an addi is left to step.
    for (int i = 0; i < 400 && gpr(3) < 2; i++)
        run(1);
    write(0x004, 2, true); // AFU_CONTROL: pause
    // Lets the pause take effect before r3 is sampled; an instruction retiring after the sample
    // would spoil the count.
    run(20);
    const uint64_t before = gpr(3);
    ASSERT_LT(before, 16u);
    EXPECT_EQ(status(62), 1);
    write(0x006, 2, true); // AFU_STEP: step
    run(40);
    EXPECT_EQ(gpr(3), before + 1);
    EXPECT_EQ(status(60), 1) << "step taken";
    EXPECT_EQ(status(62), 1) << "paused again";
    EXPECT_EQ(reg_get_uint64(afu->SRR0), iar_get_address(afu->IAR));
}

TEST_F(AfuProgram, SizeErrorRaisesAMachineCheckAndFlushesWithoutSending)
{
    // r5 = 0x6000; r3 = 0x11; three stw merge into 12 bytes; sync; addi r7,0,1; stop. In flush
    // mode the sync neither waits nor releases decode.
    program({0x38A06000, 0x38600011, 0x90650000, 0x90650004, 0x90650008, 0x7C0004AC, 0x38E00001, 0x00000100});
    reg_set_bit(afu->PSL_TYPES, 51, 0);
    reg_set_uint64(afu->AFU_CONFIG, 0x10 | 1); // size errors are machine checks; gather delay
    go(32);
    run(400);
    EXPECT_EQ(status(52), 1);
    EXPECT_EQ(reg_get_uint64(afu->IRC) & 0x20200, 0x20200u);
    EXPECT_EQ(afu->flush_flag, 1);
    EXPECT_EQ(get32(0x6000), 0u);
    for (const PostedCommand &posted : commands)
        EXPECT_NE(posted.code & 0xF00, 0xD00u) << "the flagged group was not sent";
    EXPECT_EQ(psl->gather_queue, nullptr);
    const uint64_t at = iar_get_address(afu->IAR);
    // Five words have retired, two addi and three stw, and 5 * 4 = 0x14. IAR therefore points at
    // the sync.
    EXPECT_EQ(at, PROGRAM + 0x14) << "the stores retired before their group was dispatched";
    write(0x006, 4, true); // resume: the sync only lists
    run(400);
    // The resume carries IAR over the sync alone, from 0x4014 to 0x4018. Decode is not released,
    // so the addi there does not run and r7 stays 0.
    EXPECT_EQ(iar_get_address(afu->IAR), at + 4);
    EXPECT_EQ(gpr(7), 0u);
    EXPECT_EQ(get32(0x6000), 0u);
}

} // namespace
