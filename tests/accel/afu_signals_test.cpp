// The programmable AFU's answers to the service layer, and its run states, interrupts and
// descriptor list.
#include <gtest/gtest.h>

#include <cstring>

#include "afu_harness.h"
#include "support/sink_capture.h"

namespace
{

using AfuSignalsTest = AfuSignals;

// Plays the service layer against the AFU: a test puts a job, response, buffer request or
// interrupt cause in place, lets check_psl_interface process it, then reads what the AFU posted
// and the state it holds. The event record, the registers and the gather and dispatched queues are
// shared by the steps of a test, so later steps depend on what earlier ones left. Commands carry a
// tag from dispatch to response, and free_count returns to 256 once the tags are back. One check
// may take in a signal and a later one report its effect.
TEST_F(AfuSignalsTest, DoneAndErrorArePulsesAndAStartReportsRunning)
{
    // The value 9 is none of the expected results, so a field the AFU does not report would show.
    uint32_t running = 9, done = 9;
    uint64_t error = 9;
    afu->check_psl_interface();
    ASSERT_TRUE(aux2(&running, &done, &error));
    EXPECT_EQ(running, 0u);
    EXPECT_EQ(done, 1u) << "construction leaves done pending";
    afu->check_psl_interface();
    ASSERT_TRUE(aux2(&running, &done, &error));
    EXPECT_EQ(done, 0u);
    afu->check_psl_interface();
    EXPECT_FALSE(aux2(&running, &done, &error)) << "nothing changed";

    job(0x90, 0x3000);
    EXPECT_EQ(psl->fetch_address, 0x3000u);
    afu->check_psl_interface(); // the change is reported on the following round
    ASSERT_TRUE(aux2(&running, &done, &error));
    EXPECT_EQ(running, 1u);
    job(0x60, 0);
    afu->check_psl_interface();
    EXPECT_FALSE(aux2(&running, &done, &error)) << "a stop job only prints";
    EXPECT_EQ(afu->running, 1);

    // The cause raises done and error together, and the round after next shows both at 0 again: a
    // pulse takes one report to raise and another to lower.
    afu->irc_interrupt(0x24000, 0); // a machine check: done and error once
    afu->check_psl_interface();
    ASSERT_TRUE(aux2(&running, &done, &error));
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(error, 1u);
    afu->check_psl_interface();
    ASSERT_TRUE(aux2(&running, &done, &error));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(error, 0u);
}

TEST_F(AfuSignalsTest, ResponsesToStoreConditionalSetCr)
{
    const struct {
        uint32_t code;
        uint64_t cr;
    } rows[] = {{5, 0}, {0, 0x20000000}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        // Presets the three writable bits of CR, so a response that left them alone would show.
        // Code 5 clears them; code 0 leaves just 0x20000000.
        reg_set_uint64(afu->CR, 0xE0000000);
        // Decoding waits on the outcome of the store, and the response has to move it back to
        // DECODE_GO.
        afu->decode_state = DECODE_PAUSE;
        Gather_Group *g = dispatched(GATHER_STORE_CONDITIONAL, 0x8000);
        respond(g->tag, row.code);
        EXPECT_EQ(reg_get_uint64(afu->CR), row.cr);
        EXPECT_EQ(afu->decode_state, DECODE_GO);
        EXPECT_EQ(psl->dispatched_queue, nullptr) << "the group is deleted on its response";
        // Bit 51 is 0x1000, which lies in the reserved mask of STATUS: a masked software write
        // could not have set it.
        EXPECT_EQ(reg_get_bit(afu->STATUS, 51), 1);
    }
}

TEST_F(AfuSignalsTest, ErrorResponsesRaiseTheirMachineChecks)
{
    const struct {
        uint32_t kind, code;
        // The cause depends on both the kind of group and the response code: a load gives 0x21000
        // for code 3 but 0x22000 for code 1.
        uint64_t irc;
    } rows[] = {{GATHER_FETCH, 3, 0x40000},
                {GATHER_LOAD, 3, 0x21000},
                {GATHER_LOAD, 1, 0x22000},
                {GATHER_STORE, 4, 0x20800}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.irc);
        psl->reset();
        // Starts the row without a cause, so that the comparison below sees this row's cause
        // alone.
        reg_set_uint64(afu->IRC, 0);
        afu->start();
        reg_set_bit(afu->AFU_CONFIG, 55, 0); // no host interrupt requests in the command slot
        Gather_Group *g = dispatched(row.kind, 0x9000);
        respond(g->tag, row.code);
        EXPECT_EQ(reg_get_uint64(afu->IRC), row.irc);
        // Bit 62 is the paused bit 0x2.
        EXPECT_EQ(reg_get_bit(afu->STATUS, 62), 1) << "paused";
        EXPECT_EQ(afu->error, 1u);
        afu->check_psl_interface(); // report the error
    }
}

TEST_F(AfuSignalsTest, ParityErrorsAreMachineChecksUnlessMasked)
{
    // The unmasked pass has to come first, because parity_disable stays in force and nothing in
    // the loop undoes it.
    for (int masked : {0, 1}) {
        SCOPED_TRACE(masked);
        reg_set_uint64(afu->IRC, 0);
        if (masked) parity_disable(afu->PARITY_ERROR_MASK);
        ASSERT_EQ(psl_job_control(&record, 0x90, 0x5000), 0);
        // psl_job_control has filled in matching parity, and flipping one bit afterwards makes it
        // wrong while the job code and address stay intact.
        record.job_code_parity ^= 1;
        afu->check_psl_interface();
        // 0x10 is a reserved IRC bit: the parity cause shows as 0x20000.
        EXPECT_EQ(reg_get_uint64(afu->IRC), masked ? 0u : 0x20000u);
        EXPECT_EQ(afu->error, masked ? 0u : 1u);
        EXPECT_EQ(psl->fetch_address, 0x5000u) << "the signal is still processed";
    }
}

TEST_F(AfuSignalsTest, InterruptRequestsAreSentAndResentWithANewTagUntilAccepted)
{
    // The cause queues an interrupt entry, and the next check posts it as command code 0 with the
    // source number as its address.
    afu->irc_interrupt(0x80000, 0); // illegal instruction: source 3
    afu->check_psl_interface();
    PostedCommand first;
    ASSERT_TRUE(take_command(&first));
    EXPECT_EQ(first.code, 0u);
    EXPECT_EQ(first.address, 3u);
    // Code 2 does not accept the request: the entry stays queued with sent back at 0, so the next
    // check posts it again.
    respond(static_cast<uint8_t>(first.tag), 2);
    ASSERT_NE(afu->interrupts, nullptr);
    EXPECT_EQ(afu->interrupts->sent, 0);
    afu->check_psl_interface();
    PostedCommand second;
    ASSERT_TRUE(take_command(&second));
    EXPECT_NE(second.tag, first.tag);
    respond(static_cast<uint8_t>(second.tag), 0);
    EXPECT_EQ(afu->interrupts, nullptr);
    // Both tags are back in the pool: the refused request gave up its tag as well as the accepted
    // one.
    EXPECT_EQ(psl->free_count, 256u);
}

TEST_F(AfuSignalsTest, BufferWritesFillTheGroupAndBufferReadsHandOverStoreData)
{
    Gather_Group *f = dispatched(GATHER_FETCH, 0x4000);
    // Byte i holds i, so a byte stored at the wrong place in the group's buffer fails the
    // comparison.
    uint8_t line[128];
    for (int i = 0; i < 128; i++)
        line[i] = static_cast<uint8_t>(i);
    uint16_t parity;
    ASSERT_EQ(psl_buffer_write(&record, f->tag, 0, 128, line, &parity), 0);
    afu->check_psl_interface();
    EXPECT_TRUE(f->flags & GG_DATA_COMPLETE);
    EXPECT_EQ(memcmp(f->buffer, line, 128), 0);
    EXPECT_EQ(reg_get_uint64(afu->IRC), 0u) << "good parity";

    // A store of four bytes at the start of a 128-byte line. It has to be filled and dispatched
    // first, since the buffer read finds the group by its tag.
    Gather_Group *s = psl_gather(afu.get(), GATHER_STORE, 0x6000, 4, 0, 0, 0);
    const uint8_t word[4] = {0, 0, 0, 0x0C};
    psl_write_bytes(psl, s, 0x6000, word, 4);
    countdown(1);
    ASSERT_EQ(psl_attempt_dispatch(afu.get()), s);
    ASSERT_EQ(psl_buffer_read(&record, s->tag, 0, 128), 0);
    afu->check_psl_interface();
    uint8_t data[128];
    ASSERT_EQ(psl_get_buffer_read_data(&record, data, &parity), PSL_SUCCESS);
    // 0x6000 is the start of a line, so the word's last byte is at offset 3 of the data handed
    // over.
    EXPECT_EQ(data[3], 0x0C);
    EXPECT_TRUE(s->flags & GG_DATA_HANDED);
}

TEST_F(AfuSignalsTest, UnknownTagsAreFatalErrors)
{
    // The capture has to exist before the response is processed, or the message would not reach
    // it.
    SinkCapture sink;
    respond(77, 0);
    EXPECT_NE(sink.text().find("Unable to find active PSL command. Line 886, Tag:77"), std::string::npos);
    // The response is consumed although no group matched tag 77.
    EXPECT_EQ(record.response_valid, 0u);
}

TEST_F(AfuSignalsTest, DescriptorListSetsIarFromTheFirstEntry)
{
    job(0x90, 0x3000);
    // The start job alone does not begin reading the list; this write brings decoding to
    // DECODE_WED, where build_wed_list may be called.
    write(0x008, 1, true); // AFU_GO
    ASSERT_EQ(afu->decode_state, DECODE_WED);
    // The line is not there yet, so this call queues the fetch for 0x3000. The entries are read by
    // later calls, one entry per call.
    afu->build_wed_list();
    Gather_Group *f = gather_group_find_fetch(psl->gather_queue, 0x3000);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(psl_attempt_dispatch(afu.get()), f);
    uint8_t line[128] = {};
    // An entry is 16 bytes: an address, then a word whose top bit says that another entry follows
    // and whose rest is the length. 0x8000000000000018 therefore gives length 0x18; the second
    // entry has no top bit and ends the list.
    uint64_to_data(0x4000, line, AFU_BIG_ENDIAN);
    uint64_to_data(0x8000000000000018ULL, line + 8, AFU_BIG_ENDIAN); // another follows
    uint64_to_data(0x5000, line + 16, AFU_BIG_ENDIAN);
    uint64_to_data(0x20, line + 24, AFU_BIG_ENDIAN);
    deliver(f, line);
    afu->build_wed_list();
    EXPECT_EQ(reg_get_uint64(afu->IAR), 0x4000u);
    EXPECT_EQ(afu->decode_state, DECODE_WED);
    afu->build_wed_list();
    EXPECT_EQ(reg_get_uint64(afu->IAR), 0x4000u) << "only the first entry sets IAR";
    ASSERT_NE(afu->wed_list, nullptr);
    ASSERT_NE(afu->wed_list->next, nullptr);
    EXPECT_EQ(afu->wed_list->next->address, 0x5000u);
    EXPECT_EQ(afu->wed_list->length, 0x18u);
    EXPECT_EQ(afu->decode_state, DECODE_STOP);
    EXPECT_EQ(afu->execute_state, EXECUTE_DONE);
    // Fetching has moved from the list at 0x3000 to the first entry's address, where IAR points.
    EXPECT_EQ(psl->fetch_address, 0x4000u);
    ASSERT_NE(afu->fetch_group, nullptr);
    EXPECT_EQ(afu->fetch_group->address, 0x4000u);
    EXPECT_EQ(gather_group_find_fetch(psl->dispatched_queue, 0x3000), nullptr) << "the list's line is gone";
}

TEST_F(AfuSignalsTest, InterruptCodesQueueHostInterruptsByConfiguration)
{
    const struct {
        uint64_t code;
        uint32_t config_bit; // AFU_CONFIG bit that suppresses the host interrupt
        uint32_t source;
        bool step_bit;
    } rows[] = {{8, 54, 1, false},
                {0x200000, 53, 2, false},
                {0x80000, 55, 3, false},
                {0x100000, 55, 3, true},
                {0x24000, 55, 3, false}};
    for (const auto &row : rows) {
        for (int suppressed : {0, 1}) {
            SCOPED_TRACE(testing::Message() << std::hex << row.code << " suppressed " << suppressed);
            // Clears the queue, IRC and configuration left by the pass before, so a suppress bit
            // or an old request does not reach this one.
            afu->job_reset();
            // A step cause asks for a host interrupt just when AFU_STEP bit 63 is set, so its row
            // sets that bit in both passes.
            if (row.step_bit) reg_set_bit(afu->AFU_STEP, 63, 0);
            if (suppressed) reg_set_bit(afu->AFU_CONFIG, row.config_bit, 0);
            afu->irc_interrupt(row.code, 0);
            // The cause is recorded in IRC whether or not the host interrupt is suppressed.
            EXPECT_EQ(reg_get_uint64(afu->IRC), row.code);
            if (suppressed) {
                EXPECT_EQ(afu->interrupts, nullptr);
            } else {
                ASSERT_NE(afu->interrupts, nullptr);
                EXPECT_EQ(afu->interrupts->source, row.source);
            }
        }
    }
    // The step interrupt with AFU_STEP bit 63 clear pauses without a host interrupt.
    afu->job_reset();
    afu->start();
    afu->irc_interrupt(0x100000, 0);
    EXPECT_EQ(afu->interrupts, nullptr);
    // Bit 60 is 0x8 in STATUS, set here beside the paused bit 62.
    EXPECT_EQ(reg_get_bit(afu->STATUS, 60), 1);
    EXPECT_EQ(reg_get_bit(afu->STATUS, 62), 1);
    EXPECT_EQ(afu->decode_state, DECODE_PAUSE);
}

TEST_F(AfuSignalsTest, MachineCheckEmptiesTheGatherQueueAndRefetchesFromIar)
{
    afu->start();
    // Set before the machine check, because fetching restarts from IAR.
    reg_set_uint64(afu->IAR, 0x4400);
    Gather_Group *f = dispatched(GATHER_FETCH, 0x4400);
    afu->fetch_group = f;
    // This load stays undispatched, so it is the group the machine check drops. The fetch has
    // already been sent under a tag and must remain to take its response.
    psl_gather(afu.get(), GATHER_LOAD, 0x7000, 4, 0, 0, 0);
    afu->irc_interrupt(0x28000, 0);
    EXPECT_EQ(psl->gather_queue, nullptr);
    EXPECT_EQ(afu->fetch_group, f) << "a dispatched fetch survives";
    EXPECT_EQ(psl->fetch_address, 0x4400u);
    EXPECT_EQ(afu->decode_state, DECODE_PAUSE);
    EXPECT_EQ(afu->execute_state, EXECUTE_PAUSE);
    // A job reset empties everything and leaves done pending.
    afu->job_reset();
    EXPECT_EQ(psl->dispatched_queue, nullptr);
    EXPECT_EQ(afu->fetch_group, nullptr);
    EXPECT_EQ(afu->done_pending, 1);
    // The job reset also puts registers back to their reset values, not to 0.
    EXPECT_EQ(reg_get_uint64(afu->PSL_ENABLE), 0xF000E0380488201BULL);
    EXPECT_EQ(psl->free_count, 256u);
}

} // namespace
