// Instruction records and exception records: hand-out and reuse, blank no-op records, pools,
// names, discarding and lookup; the initial access descriptor.
#include <gtest/gtest.h>

#include "decode/decoder.h"
#include "decode/instr_tables.h"
#include "processor/records/exception_record.h"
#include "register_fixture.h"
#include "support/sink_capture.h"

namespace
{

TEST(InstructionRecords, HandOutNumbersAndReusesRecords)
{
    ThreadState thread{};
    IOPDesc *first = get_Instruction(&thread);
    IOPDesc *second = get_Instruction(&thread);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->sequence_number, first->sequence_number + 1);
    EXPECT_EQ(first->thread, &thread);

    // A new record comes prepared: length 4, descriptors from the initial image owned by it.
    EXPECT_EQ(second->length, 4);
    EXPECT_EQ(second->fetch.kind, AXD_KIND_FETCH);
    EXPECT_EQ(second->fetch.size, 4);
    EXPECT_EQ(second->fetch.iop, second);
    EXPECT_EQ(second->fetch.page_shift, 12);
    EXPECT_EQ(second->data.iop, second);
    EXPECT_EQ(second->data.size2, -1);
    EXPECT_EQ(second->result_gpr2.owner, second);
    // The record links to itself, forming a ring of one, so a walk along core_next returns to its
    // start even for a single instruction.
    EXPECT_EQ(second->core_next, second);

    // These three fields are changed to separate what a reuse resets (the two flags) from what it
    // carries over (the word).
    second->algebraic = 1;
    second->byte_reversed = 1;
    second->word = 0x7C000214;
    return_Instruction(second);
    // The record returned last is handed out first. A null thread is accepted and must replace the
    // old thread pointer.
    IOPDesc *again = get_Instruction(nullptr);
    EXPECT_EQ(again, second);
    // Numbers belong to the hand-out, not to the record: the same memory had first + 1 before and
    // now gets first + 2.
    EXPECT_EQ(again->sequence_number, first->sequence_number + 2);
    EXPECT_EQ(again->thread, nullptr);
    EXPECT_EQ(again->algebraic, 0);
    EXPECT_EQ(again->byte_reversed, 0);
    EXPECT_EQ(again->word, 0x7C000214u); // what the caller did not ask to be reset stays
    return_Instruction(again);
    return_Instruction(first);
}

// A thread's own record comes as a new one even when its former user (a core model's in-flight
// instruction) left it deferring its side effects at another fetch address.
TEST(InstructionRecords, ABlankRecordKeepsNothingOfItsFormerUser)
{
    ThreadState thread{};
    IOPDesc *used = get_Instruction(&thread);
    ASSERT_NE(used, nullptr);
    // This exception lives on the test's stack. The instruction record outlives the test in the
    // pool, so a pointer kept in it would dangle.
    PowerPCException pending{};
    used->defer_side_effects = 1;
    used->exceptions = &pending;
    // Both addresses and the size get values unlike the initial image (0x5000 and 2 against 0 and
    // 4), so a descriptor that was not rewritten would show.
    used->fetch.ea = used->fetch.pa = 0x5000;
    used->fetch.size = 2;
    used->data.ea = 0x7000;
    // Saved before the return, since the next hand-out renumbers this same record and the old
    // number would be lost.
    const uint64_t sequence = used->sequence_number;
    return_Instruction(used);
    ThreadState other{};
    // Where get_Instruction leaves some fields of the former user alone, this call must also clear
    // the deferral flag, the exception list and both descriptors. The check that it is the same
    // record makes sure that a reused one is being tested.
    IOPDesc *blank = get_Blank_Instruction(&other);
    ASSERT_EQ(blank, used);
    EXPECT_EQ(blank->thread, &other);
    EXPECT_EQ(blank->sequence_number, sequence + 1);
    EXPECT_EQ(blank->defer_side_effects, 0);
    EXPECT_EQ(blank->exceptions, nullptr);
    EXPECT_EQ(blank->fetch.ea, INITIAL_AXD.ea);
    EXPECT_EQ(blank->fetch.pa, INITIAL_AXD.pa);
    EXPECT_EQ(blank->fetch.size, 4);
    EXPECT_EQ(blank->fetch.kind, AXD_KIND_FETCH);
    EXPECT_EQ(blank->fetch.iop, blank);
    EXPECT_EQ(blank->data.ea, INITIAL_AXD.ea);
    EXPECT_EQ(blank->data.iop, blank);
    EXPECT_EQ(blank->length, 4);
    EXPECT_EQ(blank->core_next, blank);
    return_Instruction(blank);
}

// The decoder is called through the global pointer DecodeInstr. The test puts counting_decoder
// there, which counts the call and passes it on to the pointer saved here.
InstrInfo *(*real_decoder)(InstrInfo *, uint32_t) = nullptr;
int decodes = 0;
InstrInfo *counting_decoder(InstrInfo *table, uint32_t word)
{
    decodes++;
    return real_decoder(table, word);
}

TEST(InstructionRecords, BlankRecordsDecodeTheNoOpOnce)
{
    // A decoder has to be selected before the pointer is saved, otherwise the wrapper could
    // forward to the wrong function or to none.
    ASSERT_NE(SelectDecoder("Ervik"), nullptr);
    real_decoder = DecodeInstr;
    DecodeInstr = counting_decoder;
    // Dropping the remembered no-op row forces the first record below to decode. Had an earlier
    // test filled it, the count would be 0 instead of 1.
    IOP_Nop_Row = nullptr;
    decodes = 0;

    ThreadState thread{};
    IOPDesc one, two;
    // Filled with a nonzero pattern, so each zero or null found later in this record was written
    // by INITIAL_IOP and is not left over from the stack.
    memset(&two, 0xA5, sizeof two);
    INITIAL_IOP(&one, &thread);
    INITIAL_IOP(&two, nullptr);
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(one.row, two.row);
    // Decoding directly through DecodeInstr_Ervik passes by the counter and gives the row that
    // both records must share.
    EXPECT_EQ(one.row, DecodeInstr_Ervik(instruction_info_table, NOP_INSTRUCTION_WORD));
    EXPECT_EQ(two.word, NOP_INSTRUCTION_WORD);
    EXPECT_EQ(two.thread, nullptr);
    EXPECT_EQ(two.exceptions, nullptr);
    EXPECT_EQ(two.fetch.iop, nullptr); // the descriptors stay zero
    EXPECT_EQ(two.deferred_triggers, 0);
    // The pointer is global, so it is put back; later tests would otherwise keep running through
    // the counter.
    DecodeInstr = real_decoder;
}

TEST(ExceptionRecords, PoolsResetAndNames)
{
    ThreadState thread{};
    PowerPCException *record = GetException(&thread);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->thread, &thread);
    // An unset address or MSR is all ones rather than 0, because 0 is a possible value for both.
    EXPECT_EQ(record->instruction_address, ~0ull);
    EXPECT_EQ(record->msr_at_instruction, ~0ull);
    record->type = 8;
    record->subtype = 0;
    EXPECT_STREQ(Exception_Name(record), "DATA_STORAGE");
    record->detail = "stwcx. to I=1";
    EXPECT_STREQ(Exception_Name(record), "DATA_STORAGE (stwcx. to I=1)");
    // Type 99 has no name of its own, which shows the fallback text for unlisted types.
    record->type = 99;
    record->detail = nullptr;
    EXPECT_STREQ(Exception_Name(record), "unknown");

    // Freed to its thread's list, taken from there first, then from the global list.
    record->dar = 5;
    FreeException(record, __FILE__, __LINE__);
    EXPECT_EQ(thread.exception_pool, record);
    EXPECT_EQ(record->detail, nullptr);
    // A null thread means the global list, so the record waiting in this thread's pool must not be
    // handed out here.
    PowerPCException *loose = GetException(nullptr);
    EXPECT_NE(loose, record);
    FreeException(loose, __FILE__, __LINE__);
    EXPECT_EQ(Free_Exception_Pool_Head, loose);
    PowerPCException *again = GetException(&thread);
    EXPECT_EQ(again, record);
    EXPECT_EQ(again->dar, 0u);
    EXPECT_EQ(again->type, 99); // the caller sets type and subtype
    // The thread's pool is empty after the previous hand-out, so this one falls back to the global
    // list and takes its only record, leaving that list empty too.
    EXPECT_EQ(GetException(&thread), loose);
    EXPECT_EQ(Free_Exception_Pool_Head, nullptr);
    FreeException(again, __FILE__, __LINE__);
    FreeException(loose, __FILE__, __LINE__);
    // The head is passed by address so that it can be set to null. The thread is a local, so its
    // pool has to be emptied before the test ends.
    Quit_ExceptionPool(&thread.exception_pool);
    EXPECT_EQ(thread.exception_pool, nullptr);
    Quit_GlobalExceptionPool();
    EXPECT_EQ(Free_Exception_Pool_Head, nullptr);
}

TEST(ExceptionRecords, DiscardingAndLookup)
{
    TestCore fixture(1);
    fixture.build();
    ThreadState *t = fixture.thread();
    IOPDesc *iop = fixture.iop();
    // Each record is pushed at the head, so the list ends up reversed as 17, 8, 28. The messages
    // below follow that order: EXTERNAL, DATA_STORAGE, HEA.
    const int types[] = {28, 8, 17};
    for (int type : types) {
        PowerPCException *e = GetException(t);
        e->type = type;
        e->next = iop->exceptions;
        // The list is linked both ways; the former head must point back to the new record before
        // it is replaced.
        if (iop->exceptions) iop->exceptions->prev = e;
        iop->exceptions = e;
    }
    // Only the head, type 17, gets a detail, so only the EXTERNAL message ends in parentheses.
    iop->exceptions->detail = "spurious";
    {
        SinkCapture capture;
        // The second argument decides about the messages: 1 prints a line for each discarded
        // exception, 0 discards silently, as the later block shows.
        Discard_Instruction_Bound_Exceptions(iop, 1);
        EXPECT_EQ(capture.text(), "INFO: instruction discarded exception of type EXTERNAL (spurious)\n"
                                  "INFO: instruction discarded exception of type DATA_STORAGE\n"
                                  "INFO: instruction discarded exception of type HEA\n");
    }
    EXPECT_EQ(iop->exceptions, nullptr);
    // Discarded records go to the thread's pool, which is linked through next alone; a prev left
    // over from the instruction's list would point at an unrelated record.
    int pooled = 0;
    for (PowerPCException *e = t->exception_pool; e; e = e->next) {
        EXPECT_EQ(e->prev, nullptr);
        pooled++;
    }
    EXPECT_EQ(pooled, 3);
    {
        SinkCapture capture;
        PowerPCException *e = GetException(t);
        e->type = 4;
        iop->exceptions = e;
        Discard_Instruction_Bound_Exceptions(iop, 0);
        EXPECT_EQ(capture.text(), "");
    }

    PowerPCException *queued[2];
    for (int i = 0; i < 2; i++) {
        queued[i] = GetException(t);
        queued[i]->type = 18;
    }
    // The queue is linked by hand and only its head is set. Both records have type 18, so the
    // lookup has to return the one nearest the head.
    queued[0]->next = queued[1];
    queued[1]->prev = queued[0];
    t->interrupt_queue.head = queued[0];
    EXPECT_EQ(FindException_ByType(t, 18), queued[0]);
    EXPECT_EQ(FindException_ByType(t, 17), nullptr);
    t->turbo.in_pturbo = 1; // under the parallel translator the walk takes the thread's lock
    EXPECT_EQ(FindException_ByType(t, 18), queued[0]);
    // The queue is detached before its records are freed, so that the thread no longer reaches
    // records that are already back in a pool.
    t->interrupt_queue.head = nullptr;
    for (PowerPCException *e : queued)
        FreeException(e, __FILE__, __LINE__);
    Quit_ExceptionPool(&t->exception_pool);
}

TEST(AccessDescriptor, InitialImage)
{
    // Fixes the size of the descriptor: adding or widening a field fails here first. The checks
    // that follow separate fields that start at zero from those that start at -1 or all ones.
    EXPECT_EQ(sizeof(AXD), 136u);
    EXPECT_EQ(INITIAL_AXD.ea, 0u);
    EXPECT_EQ(INITIAL_AXD.size, 0);
    EXPECT_EQ(INITIAL_AXD.size2, -1);
    EXPECT_EQ(INITIAL_AXD.row_size, -1);
    EXPECT_EQ(INITIAL_AXD.align, -1);
    EXPECT_EQ(INITIAL_AXD.erat_class, 0xFFFFFFFFu);
    // A shift of 12 stands for pages of 4096 bytes.
    EXPECT_EQ(INITIAL_AXD.page_shift, 12);
    EXPECT_EQ(INITIAL_AXD.closing[0], ~0ull);
    EXPECT_EQ(INITIAL_AXD.closing[1], ~0ull);
    EXPECT_EQ(INITIAL_AXD.iop, nullptr);
    EXPECT_EQ(INITIAL_AXD.pa, 0u);
}

} // namespace
