// Plug-in events: registration order, results, sums, unknown names, unregistering, the table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/fast_malloc.h"
#include "runtime/plugin_events.h"
#include "support/sink_capture.h"

namespace
{

// Listeners append their names here, and tests clear it before firing an event. Its address also
// serves as a non-null argument.
std::vector<std::string> order;

int commit_first(IOPDesc *)
{
    order.push_back("first");
    return 11;
}
// Returns 22 only for a non-null descriptor, so the result also shows that the argument arrived.
int commit_second(IOPDesc *iop)
{
    order.push_back("second");
    return iop ? 22 : -1;
}
int clear_one(ThreadState *, uint64_t, uint64_t, uint32_t)
{
    return 1;
}
// 100 marks a wrong argument: the sum would then be 101 and not 3.
int clear_two(ThreadState *, uint64_t first, uint64_t last, uint32_t count)
{
    return first == 0x1000 && last == 0x2000 && count == 64 ? 2 : 100;
}

TEST(PluginEvents, ListenersRunInRegistrationOrderAndTheLastResultIsReturned)
{
    // Not a real descriptor: the listeners never read through the pointer, so a non-null address
    // is enough for them.
    IOPDesc *iop = reinterpret_cast<IOPDesc *>(&order);
    EXPECT_EQ(Event_Instruction_Commit(iop), 0); // nobody listens
    EXPECT_FALSE(AnyoneListening("Event_Instruction_Commit"));
    int owner = 0;
    Listener *first = RegisterListener("Event_Instruction_Commit", (void *)commit_first, &owner);
    Listener *second = RegisterListener("Event_Instruction_Commit", (void *)commit_second, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->owner, &owner);
    EXPECT_TRUE(AnyoneListening("Event_Instruction_Commit"));

    order.clear();
    // Both listeners run, giving 11 and then 22; the later result replaces the earlier one and is
    // not added to it.
    EXPECT_EQ(Event_Instruction_Commit(iop), 22);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));

    // Removing the first keeps the second; removing one that is not there reports 0.
    EXPECT_EQ(UnRegisterListener("Event_Instruction_Commit", (void *)commit_first), 1);
    EXPECT_EQ(UnRegisterListener("Event_Instruction_Commit", (void *)commit_first), 0);
    order.clear();
    EXPECT_EQ(Event_Instruction_Commit(iop), 22);
    EXPECT_EQ(order, (std::vector<std::string>{"second"}));
    EXPECT_EQ(UnRegisterListener("Event_Instruction_Commit", (void *)commit_second), 1);
    EXPECT_FALSE(AnyoneListening("Event_Instruction_Commit"));
    // An empty ring is its head alone, linked to itself both ways. The head stays when the last
    // listener goes, and its owner field holds the event name.
    Listener *head = FindListener("Event_Instruction_Commit");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->next, head);
    EXPECT_EQ(head->previous, head);
    EXPECT_STREQ(static_cast<const char *>(head->owner), "Event_Instruction_Commit");
}

// Unregisters itself from within the call, so its record goes away while the event is still
// working through the ring.
int commit_leaving(IOPDesc *)
{
    order.push_back("leaving");
    UnRegisterListener("Event_Instruction_Commit", (void *)commit_leaving);
    return 5;
}

// A listener that unregisters itself while its event fires: the listeners after it still run,
// and it runs no more (the address sanitizer sees that the walk reads no freed record).
TEST(PluginEvents, AListenerLeavingWhileItsEventFiresLetsTheRestRun)
{
    IOPDesc *iop = reinterpret_cast<IOPDesc *>(&order);
    ASSERT_NE(RegisterListener("Event_Instruction_Commit", (void *)commit_leaving, nullptr), nullptr);
    // Placed after the leaving listener, so it runs only if the walk still finds the next record
    // once the current one is gone.
    ASSERT_NE(RegisterListener("Event_Instruction_Commit", (void *)commit_second, nullptr), nullptr);
    order.clear();
    EXPECT_EQ(Event_Instruction_Commit(iop), 22);
    EXPECT_EQ(Event_Instruction_Commit(iop), 22);
    EXPECT_EQ(order, (std::vector<std::string>{"leaving", "second", "second"}));
    EXPECT_EQ(UnRegisterListener("Event_Instruction_Commit", (void *)commit_second), 1);
    EXPECT_FALSE(AnyoneListening("Event_Instruction_Commit"));
}

TEST(PluginEvents, SummingEventsAddEveryResult)
{
    ThreadState *thread = reinterpret_cast<ThreadState *>(&order);
    ASSERT_NE(RegisterListener("Event_Clear_Pages", (void *)clear_one, nullptr), nullptr);
    ASSERT_NE(RegisterListener("Event_Clear_Pages", (void *)clear_two, nullptr), nullptr);
    // 1 + 2 = 3: this event adds its results, where the commit event keeps the last.
    EXPECT_EQ(Event_Clear_Pages(thread, 0x1000, 0x2000, 64), 3);
    EXPECT_EQ(UnRegisterListener("Event_Clear_Pages", (void *)clear_one), 1);
    EXPECT_EQ(UnRegisterListener("Event_Clear_Pages", (void *)clear_two), 1);
    EXPECT_EQ(Event_Clear_Pages(thread, 0x1000, 0x2000, 64), 0);
}

TEST(PluginEvents, UnknownNamesAreRefusedSilently)
{
    SinkCapture sink;
    // A refusal shows only in the return value: null for registering or finding, 0 for removing.
    EXPECT_EQ(RegisterListener("Event_No_Such", (void *)clear_one, nullptr), nullptr);
    EXPECT_EQ(RegisterListener(nullptr, (void *)clear_one, nullptr), nullptr);
    EXPECT_EQ(UnRegisterListener("Event_No_Such", (void *)clear_one), 0);
    EXPECT_EQ(FindListener("event_clear_pages"), nullptr); // names compare exactly
    EXPECT_FALSE(AnyoneListening("Event_No_Such"));
    EXPECT_EQ(sink.text(), "");
}

TEST(PluginEvents, TableHoldsTwentyEventsEndedByAnEmptyRow)
{
    int count = 0;
    // The row with a null name ends the walk, so event rows have to stand before it. The rings are
    // compared as pointers: the table and the lookup must share one head.
    for (const PE_Desc *row = PE_Desc_Table; row->name; row++) {
        EXPECT_EQ(row->ring, FindListener(row->name));
        count++;
    }
    EXPECT_EQ(count, 20);
    EXPECT_STREQ(PE_Desc_Table[0].name, "Event_Instruction_PreExecution");
    EXPECT_STREQ(PE_Desc_Table[19].name, "Event_Hvelo_Nx_Interrupt");
    EXPECT_EQ(PE_Desc_Table[20].ring, nullptr);
}

TEST(PluginEvents, TracePluginStartAndStopSetTheFlagsAndReleaseThePool)
{
    // Set beforehand so that the change to 0 made by the start call can be seen.
    jqRampedUp = 1;
    Quarn_Lumo_Plugin_Start();
    EXPECT_EQ(qtPluginOn, 1);
    EXPECT_EQ(jqRampedUp, 0);
    // One block is taken and not given back, so the stop call has to release a pool that is still
    // in use. It also nulls the pointer, which is how the second stop finds nothing to release.
    jqAXDPool = FastMalloc_New("jqAXDPool", 136, 1024, 1024);
    FastMalloc_Get(jqAXDPool);
    Quarn_Lumo_Plugin_Stop();
    EXPECT_EQ(qtPluginOn, 0);
    EXPECT_EQ(jqAXDPool, nullptr);
    Quarn_Lumo_Plugin_Stop(); // no pool: nothing to release
    EXPECT_EQ(jqAXDPool, nullptr);
}

} // namespace
