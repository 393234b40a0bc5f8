// Machine creation and teardown, and the configuration it reads.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "devices/console.h"
#include "devices/nvram.h"
#include "devices/ppcic.h"
#include "kernel/counter.h"
#include "kernel/tsim.h"
#include "machine/machine_config.h"
#include "machine/machine_lifecycle.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/memory_region.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/callbacks.h"
#include "runtime/device_manager.h"
#include "runtime/object_registry.h"
#include "support/built_machine.h"
#include "support/sink_capture.h"

namespace
{

// Each expected number follows from the default configuration, as no setup callback is passed: 1
// chip times 1 core times 8 threads gives the 8 threads that both the field and the count function
// must report.
TEST(Machine, DefaultConfigurationGivesOneChipOneCoreOfEightThreads)
{
    BuiltMachine m("mm");
    GenericMachine *machine = m.machine;
    // An ASSERT rather than an EXPECT, because the checks below dereference the machine and must
    // not run on null.
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(currentMachine, machine);
    EXPECT_EQ(machine->machine_type, 4u);
    EXPECT_EQ(machine->num_mcms, 1u);
    EXPECT_EQ(machine->total_cores, 1u);
    EXPECT_EQ(machine->total_threads, 8u);
    EXPECT_EQ(GenericMachine__ProcessorCount(machine), 1);
    EXPECT_EQ(GenericMachine__ThreadCount(machine), 8);
    EXPECT_EQ(machine->mode, (uint32_t)MODE_SIMPLE);
    EXPECT_EQ(machine->property_list->is_mutable, 0);
    ProcessorState *core = GenericMachine__Processor(machine, 0);
    ASSERT_NE(core, nullptr);
    EXPECT_STREQ(core->name, "0:0");
    EXPECT_EQ(core->x_cpuState, (uint32_t)CPU_NOT_BOOTED);
    // Names are built from positions: "0:0" is chip 0, core 0, and the thread number is added to
    // it, so index 3 gives "0:0:3". With a single core, the machine-wide thread number and the
    // index within the core are the same.
    EXPECT_STREQ(core->threads[3].name, "0:0:3");
    EXPECT_EQ(GenericMachine__Thread(machine, 3), &core->threads[3]);
    EXPECT_EQ(core->mcm->reservation_granule, 128); // the Ervik granule is 0: the coherence block
    // The loop starts at view 1 and checks that entry 0 of each view's own table leads back to the
    // core it belongs to.
    for (int v = 1; v < PARTITION_VIEW_COUNT; v++) {
        ASSERT_NE(core->partition_views[v], nullptr);
        EXPECT_EQ(core->partition_views[v]->partition_views[0], core);
    }
    // Base domain "base" at 2 GHz; the chip's interrupt controller serves all eight threads.
    ASSERT_NE(machine->base_domain, nullptr);
    EXPECT_EQ(evaluate_frequency_ratio(&machine->base_freq, nullptr), 2000000000u);
    ASSERT_NE(machine->mcms[0]->ppcic, nullptr);
    EXPECT_EQ(machine->mcms[0]->ppcic->num_pages, 8);
    EXPECT_EQ(machine->mcms[0]->int_handler, PPCIC__Incoming_IntHandler(machine->mcms[0]->ppcic));
    ASSERT_NE(machine->consoles, nullptr);
    EXPECT_STREQ(machine->consoles->name, "DefaultConsole");
    EXPECT_EQ(machine->consoles->next, nullptr);
    EXPECT_EQ(machine->default_console, machine->consoles);
    // The machine counts itself as one of cycle mode and none of functional mode. The refusal of a
    // second machine in the next test is worded for cycle mode.
    EXPECT_EQ(counter_get(machine->cycle_mode), 1);
    EXPECT_EQ(counter_get(machine->functional_mode), 0);
}

TEST(Machine, ASecondMachineIsRefusedBeforeAnythingIsMade)
{
    BuiltMachine first("first");
    ASSERT_NE(first.machine, nullptr);
    SinkCapture sink;
    // Taken after the first machine is complete, so the comparison at the end covers just what the
    // second creation registers.
    int32_t objects = BaseObject__GetMax();
    BuiltMachine second("second");
    EXPECT_EQ(second.machine, nullptr);
    EXPECT_NE(sink.text().find("FATAL ERROR: The cycle mode doesn't support multiple current machines."),
              std::string::npos);
    // The list head and its next pointer together show that the refused machine was left neither
    // in front of the first one nor behind it.
    EXPECT_EQ(Quarn_Machine_List, first.machine);
    EXPECT_EQ(first.machine->next, nullptr);
    EXPECT_EQ(BaseObject__GetMax(), objects); // nothing registered
    // Called after the FATAL ERROR, while the first machine still exists: the locals are destroyed
    // only at the closing brace, the first machine last.
    Start_The_Simulation();
}

TEST(Machine, ListAndFindWalkTheMachineListNewestFirst)
{
    Tcl_Interp *interp = Tcl_CreateInterp();
    // This needs an empty machine list, so a machine left over from an earlier test would make the
    // check fail.
    List_All_Machines(interp);
    EXPECT_STREQ(Tcl_GetStringResult(interp), ""); // not even the newline

    // The machines are plain zeroed objects linked by hand, since cycle mode refuses to build two.
    // Only name and next are filled in, which is all that listing and finding need here.
    GenericMachine older{}, newer{};
    older.name = const_cast<char *>("Alpha");
    newer.name = const_cast<char *>("beta");
    newer.next = &older;
    // The real head is kept and put back, because the global list would otherwise point at stack
    // objects after the test returns.
    GenericMachine *saved = Quarn_Machine_List;
    Quarn_Machine_List = &newer;
    List_All_Machines(interp);
    // The head comes first, so the machine put in front is listed before the older one, with a
    // space between names and one newline at the end.
    EXPECT_STREQ(Tcl_GetStringResult(interp), "beta Alpha\n");
    EXPECT_EQ(Find_Machine_By_Name("Alpha"), &older);
    // The lookup respects case: "alpha" does not match "Alpha".
    EXPECT_EQ(Find_Machine_By_Name("alpha"), nullptr);
    Quarn_Machine_List = saved;
    Tcl_DeleteInterp(interp);
}

TEST(Machine, SetMaxThreadsAddsWholeCoresOnlyWhenNeeded)
{
    BuiltMachine m("grow");
    ASSERT_NE(m.machine, nullptr);
    // The result is the thread count the machine ends up with. One core already holds 8 threads,
    // so asking for 8 adds nothing.
    EXPECT_EQ(GenericMachine__SetMaxThreads(m.machine, 8), 8u);
    EXPECT_EQ(GenericMachine__ProcessorCount(m.machine), 1);
    // Nine threads do not fit in one core of eight, so a whole second core is added and the result
    // is 2 * 8 = 16, not 9.
    EXPECT_EQ(GenericMachine__SetMaxThreads(m.machine, 9), 16u);
    EXPECT_EQ(GenericMachine__ProcessorCount(m.machine), 2);
    ProcessorState *added = GenericMachine__Processor(m.machine, 1);
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->name, "0:1"); // the last chip takes it
}

TEST(Machine, ActiveCountsNeverGoBelowZero)
{
    GenericMachine machine{};
    // The count is already 0, and going inactive must leave it there. Had it dropped to -1, the
    // activation that follows would give 0 instead of 1.
    GenericMachine__ProcessorGoingInactive(&machine);
    EXPECT_EQ(machine.active_processors, 0);
    GenericMachine__ProcessorGoingActive(&machine);
    EXPECT_EQ(machine.active_processors, 1);
    // Going active also raises the activity flag, the one the activity monitor takes and clears.
    EXPECT_EQ(machine.activity, 1);
    GenericMachine__ThreadGoingInactive(&machine, nullptr);
    EXPECT_EQ(machine.active_threads, 0);
}

// The activity monitor's looks: a moving instruction count keeps a running machine going; a count
// that stands still (or moving with no processor running) ends the run once more than 3 wall
// seconds passed since the activity flag was last taken.
TEST(Machine, TheActivityMonitorStopsAfterMoreThanThreeSecondsWithoutProgress)
{
    GenericMachine machine{};
    machine.active_processors = 1;
    // The caller keeps the count seen at the previous look, and the monitor compares against it to
    // tell whether instructions moved.
    uint64_t last_count = 0;
    // The looks are 5 seconds apart, more than the limit of 3, yet none ends the run because each
    // finds the count 1000 higher.
    for (int64_t now = 10; now <= 30; now += 5) {
        machine.instruction_count += 1000;
        EXPECT_FALSE(activity_monitor_look(&machine, now, &last_count)) << now;
    }
    // The last progress was seen at 30. At 33 the gap is 3, which is not more than 3; at 34 it is
    // 4 and the run ends.
    EXPECT_FALSE(activity_monitor_look(&machine, 33, &last_count)) << "3 seconds still";
    EXPECT_TRUE(activity_monitor_look(&machine, 34, &last_count));

    // The raised flag counts as progress although the instruction count stands still. The look at
    // 35 clears it and starts the wait again from 35.
    machine.activity = 1; // taken at 35
    EXPECT_FALSE(activity_monitor_look(&machine, 35, &last_count));
    EXPECT_EQ(machine.activity, 0);
    // With no active processor a moving count no longer helps: 39 - 35 = 4 seconds, which is over
    // the limit.
    machine.active_processors = 0;
    machine.instruction_count += 1000;
    EXPECT_TRUE(activity_monitor_look(&machine, 39, &last_count)) << "no processor running";
}

TEST(Machine, NoDevicesMeansNoControllerBusDevicesClockOrRtasWindow)
{
    // The clock and the RTAS console window are given addresses on purpose, so their absence below
    // comes from NO_DEVICES and not from missing settings. The window lies inside the 1G of
    // memory.
    BuiltMachine m("bare", [](BuiltMachine &b) {
        b.set("machine_option/NO_DEVICES", "TRUE");
        b.set("rtc/start", "0xF1000000");
        b.set("memory_size", "1G");
        b.set("RTAS_CONSOLE_START", "0x37FFF000");
        b.set("RTAS_CONSOLE_END", "0x37FFFFFF");
    });
    ASSERT_NE(m.machine, nullptr);
    MemoryMap *map = m.machine->mcms[0]->mbus->memory_map;
    for (const char *name : {"PPCIC_0", "ROM", "RAM", "RTC", "RTAS_CONSOLE"})
        EXPECT_EQ(MemMap_SearchByName(map, name), nullptr) << name;
    // Memory itself is still mapped. This also shows that the lookups above failed in a map that
    // has entries, not in an empty one.
    EXPECT_NE(MemMap_SearchByName(map, "MEMORY-REGION-0"), nullptr);
    EXPECT_EQ(m.machine->rtc, nullptr);
    EXPECT_EQ(m.machine->mcms[0]->ppcic, nullptr);
}

// In a machine of several chips each chip's interrupt controller has a window of its own that
// every chip's map reaches, and each page presents to its own thread: a processor of chip 0 that
// sends chip 1's first thread an interrupt (a store to that thread's MFRR) raises the machine's
// thread 2, not its own chip's thread 0.
TEST(Machine, EveryChipReachesEveryChipsInterruptPages)
{
    // Two chips of one core with two threads give four threads, numbered across the machine: chip
    // 0 has 0 and 1, chip 1 has 2 and 3.
    BuiltMachine m("two", [](BuiltMachine &b) {
        b.set("chips", "2");
        b.set("cores_per_chip", "1");
        b.set("processor/number_of_threads", "2");
    });
    ASSERT_NE(m.machine, nullptr);
    ASSERT_EQ(GenericMachine__ThreadCount(m.machine), 4);
    MCM *chips[2] = {m.machine->mcms[0], m.machine->mcms[1]};
    uint64_t starts[2];
    for (int c = 0; c < 2; c++) {
        const std::string name = "PPCIC_" + std::to_string(c);
        starts[c] = MemMap_StartByName(chips[c]->mbus->memory_map, name.c_str());
        for (MCM *reader : chips) {
            // Adding 0x1000 lands in the second page of the window, so the lookup proves more than
            // the start address. Read from either chip's map, it must lead to the controller of
            // the chip that owns the window.
            MapListElement *element = MemMap_SearchByAddr(reader->mbus->memory_map, starts[c] + 0x1000);
            ASSERT_NE(element, nullptr) << name;
            EXPECT_EQ(element->instance, chips[c]->ppcic) << name;
        }
    }
    // Each chip needs one 0x1000 page for each of its two threads, so the second window may begin
    // no earlier than 0x2000 after the first.
    EXPECT_GE(starts[1], starts[0] + 2 * 0x1000);
    ThreadState *sender = GenericMachine__Thread(m.machine, 0);
    // The store goes through thread 0's memory client, so chip 0's side has to resolve an address
    // that belongs to chip 1. Offset 12 in the window's first page is the MFRR of chip 1's first
    // thread.
    ASSERT_EQ(Write_Mapped_Memory_Reg(sender->memory_client, starts[1] + 12, 1, 5, 0), 1);
    // All four threads are checked, so an interrupt that reached a wrong or an additional thread
    // fails too. Chip 1's first thread is number 1 * 2 + 0 = 2.
    for (int t = 0; t < 4; t++)
        EXPECT_EQ(GenericMachine__Thread(m.machine, t)->persistent_exceptions[0] != nullptr, t == 2) << t;
}

int fix_calls = 0;
// Runs during machine creation, before the check for an empty console list, so the machine already
// has a console by then.
void add_console_at_fix(void *, GenericMachine *machine)
{
    fix_calls++;
    Set_Console(machine, Console_Init("Early", machine));
}

TEST(Machine, DefaultConsoleOnlyWhenTheListIsEmpty)
{
    // The counter is shared at namespace level, so it is reset in case the test is repeated in one
    // process.
    fix_calls = 0;
    // Registered before the machine is built, since creation is what calls it. The cast hides the
    // real signature from the compiler, so the function's parameters must match what a fix
    // callback is called with.
    Callback_register_fix(99, "early-console", reinterpret_cast<CallbackFunction>(add_console_at_fix),
                          nullptr);
    {
        BuiltMachine m("console");
        ASSERT_NE(m.machine, nullptr);
        EXPECT_EQ(fix_calls, 1);
        ASSERT_NE(m.machine->consoles, nullptr);
        EXPECT_STREQ(m.machine->consoles->name, "Early");
        EXPECT_EQ(m.machine->consoles->next, nullptr);
        // The machine's default console is set only when the machine makes one itself; a console
        // added by a callback does not take that place.
        EXPECT_EQ(m.machine->default_console, nullptr);
    }
    // Removed by name once the machine is gone, or machines built by later tests would also get
    // the "Early" console.
    Callback_Clear_function("early-console");
}

TEST(Machine, ClockFrequencyChangeKeepsTheClockContinuous)
{
    BuiltMachine m("clock");
    GenericMachine *machine = m.machine;
    ASSERT_NE(machine, nullptr);
    machine->rtc_base = 1000;
    // Simulated time is counted in ticks, so three times the tick rate is 3 seconds after the
    // start.
    machine->tsim->now = 3 * machine->time_domains.tick_rate; // 3 s
    // The machine already runs at 2 GHz, so setting the same rate must leave the base alone.
    Machine__ResetClockFreqHZ(machine, 2000000000ULL);
    EXPECT_EQ(machine->rtc_base, 1000);
    // The clock reads as the base plus base cycles divided by the frequency. It stood at 1000 + 3
    // = 1003 before the change, so the new base has to make that sum 1003 again at 1 GHz.
    Machine__ResetClockFreqHZ(machine, 1000000000ULL);
    // 3 s before the change; the base cycles at the new rate give the time after it.
    EXPECT_EQ(machine->rtc_base, 1000 + 3 - (int64_t)(GenericMachine__BaseCycles(machine) / 1000000000ULL));
    EXPECT_EQ(evaluate_frequency_ratio(&machine->base_freq, nullptr), 1000000000u);
}

// Teardown order: what each phase still finds.
std::vector<std::string> teardown_log;
void on_undeclare(void *, GenericMachine *machine)
{
    // The pointer is tested before the list is read, so a phase that runs after the maps are gone
    // logs "empty" instead of dereferencing null. The first map stands for the rest.
    MemoryMap *map = machine->memory_maps;
    teardown_log.push_back(std::string("undeclare maps:") + (map && map->map_list->first ? "full" : "empty"));
}
void on_quit(void *, GenericMachine *machine)
{
    MemoryMap *map = machine->memory_maps;
    teardown_log.push_back(std::string("quit maps:") + (map && map->map_list->first ? "full" : "empty") +
                           " chips:" + std::to_string(machine->mcms ? machine->num_mcms : 0) +
                           " processors:" + std::to_string(GenericMachine__ProcessorCount(machine)));
}

TEST(Machine, TeardownRunsItsPhasesInOrder)
{
    teardown_log.clear();
    // Both callbacks share the name "order", which the single clear call below takes.
    Callback_register_undeclare_time_domain(99, "order", reinterpret_cast<CallbackFunction>(on_undeclare),
                                            nullptr);
    Callback_register_quit_machine(99, "order", reinterpret_cast<CallbackFunction>(on_quit), nullptr);
    std::string nvram;
    {
        BuiltMachine m("order");
        ASSERT_NE(m.machine, nullptr);
        ASSERT_NE(m.machine->nvram, nullptr);
        // Copied into a string of the test's own, because the path is needed after the machine
        // that holds it has been destroyed.
        nvram = m.machine->nvram->name;
        // Without this check, the later one for a missing file would also pass if the image had
        // never been written.
        EXPECT_EQ(access(nvram.c_str(), F_OK), 0);
    }
    // This must come after the inner scope ends: the destructor runs the teardown, and the
    // callbacks have to be registered until then.
    Callback_Clear_function("order");
    // Maps are emptied between the two phases, while chips and processors last until the quit
    // callbacks have run. A quit callback may therefore still use them but finds no mapped
    // regions.
    EXPECT_EQ(teardown_log,
              (std::vector<std::string>{"undeclare maps:full", "quit maps:empty chips:1 processors:1"}));
    EXPECT_NE(access(nvram.c_str(), F_OK), 0); // the image goes with the machine
    // The global pointers must be cleared as well, since a machine left current would cause the
    // next creation to be refused.
    EXPECT_EQ(currentMachine, nullptr);
    EXPECT_EQ(Quarn_Machine_List, nullptr);
    EXPECT_EQ(Get_Time_Machine(), nullptr);
}

TEST(Machine, DistributedSmpChipsOfOneMemorySystemShareOneRegion)
{
    BuiltMachine m("dsmp", [](BuiltMachine &b) {
        b.set("enable_distributed_smp_support", "TRUE");
        b.set("number_of_MCMs", "2");
        b.set("chips", "2");
        b.set("processor/number_of_threads", "1");
        // Both chips name memory system 0, which is what makes them share; only that system needs
        // a start and a size.
        b.set("mcm/0/dsmp_memory_system", "0");
        b.set("mcm/1/dsmp_memory_system", "0");
        b.set("dsmp_memory_system/0/memory_start", "0");
        b.set("dsmp_memory_system/0/memory_size", "16M");
    });
    ASSERT_NE(m.machine, nullptr);
    MemoryMap *map0 = m.machine->mcms[0]->mbus->memory_map;
    MemoryMap *map1 = m.machine->mcms[1]->mbus->memory_map;
    // The chips keep separate maps, so the shared region appears as two elements with one instance
    // behind them, and the second element is marked as the duplicate.
    ASSERT_NE(map0, map1);
    MapListElement *first = MemMap_SearchByName(map0, "MEMORY-REGION-0");
    MapListElement *second = MemMap_SearchByName(map1, "MEMORY-REGION-0");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->instance, second->instance);
    EXPECT_EQ(first->duplicate, 0);
    EXPECT_EQ(second->duplicate, 1);
    // The end address is inclusive: 16M from 0 is 0x1000000 bytes, so the last one is 0xFFFFFF.
    EXPECT_EQ(first->end, 0xFFFFFFu);
    EXPECT_STREQ(m.machine->mcms[1]->name, "dsmp:1");
}

// ---- configuration ----

TEST(MachineConfig, MemoryRegionsShiftAndLayout)
{
    const struct {
        const char *regions, *size;
        // The count is held between 1 and 16, so 20 becomes 16 and 0 becomes 1. The shift is at
        // least 32, even for 64M, and grows with the size: 16G is 2 to the power 34, giving 34.
        uint32_t count, shift;
    } cases[] = {{"20", "64M", 16, 32}, {"0", "64M", 1, 32}, {"2", "64M", 2, 32}, {"1", "16G", 1, 34}};
    for (const auto &c : cases) {
        // Built inside the loop body, so each machine is destroyed before the next is made, as
        // cycle mode requires.
        BuiltMachine m("regions", [&](BuiltMachine &b) {
            b.set("memory_regions", c.regions);
            b.set("memory_size", c.size);
        });
        ASSERT_NE(m.machine, nullptr) << c.regions;
        EXPECT_EQ(m.machine->memory_region_count, c.count) << c.regions;
        EXPECT_EQ(m.machine->memory_region_id_shift, c.shift) << c.size;
        if (c.count > 1) {
            // The region number sits in the address bits from the shift upwards, so region 1
            // starts at 1 << 32, or 4 GB, however small the memory is.
            EXPECT_EQ(m.machine->memory_regions[1].start, uint64_t(1) << c.shift);
        }
    }
}

TEST(MachineConfig, RunTimeSwitches)
{
    BuiltMachine m("switches", [](BuiltMachine &b) {
        b.set("htm/cache_lines_log2", "7");
        b.set("pturbo_threads", "4");
        b.set("nodes", "3"); // more nodes than chips: every chip its own node
    });
    ASSERT_NE(m.machine, nullptr);
    EXPECT_EQ(m.machine->htm_cache_store_lines_log2, 7u); // 0 takes the cache lines
    EXPECT_EQ(m.machine->turbo_maximum, 100000u);
    EXPECT_EQ(m.machine->enable_sim_support, 1);
    // One worker fewer than the configured threads: 4 gives 3.
    EXPECT_EQ(m.machine->pturbo_workers, 3);
    EXPECT_EQ(m.machine->chip_configs[0].node, 0);
    EXPECT_EQ(m.machine->nvram_enabled, 1);
}

TEST(MachineConfig, StandaloneMachinesHaveNoNvram)
{
    BuiltMachine m("alone", [](BuiltMachine &b) { b.set("standalone_app", "true"); });
    ASSERT_NE(m.machine, nullptr);
    EXPECT_EQ(standalone_mode, 1);
    EXPECT_EQ(m.machine->nvram_enabled, 0);
    EXPECT_EQ(m.machine->nvram, nullptr);
    EXPECT_EQ(MemMap_SearchByName(m.machine->mcms[0]->mbus->memory_map, "RAM"), nullptr);
    // The switch is a global and not part of the machine, so it is put back by hand for the tests
    // that follow.
    standalone_mode = 0;
}

TEST(MachineConfig, ChipArrayGrowsAndNeverShrinks)
{
    BuiltMachine m("chips");
    GenericMachine *machine = m.machine;
    ASSERT_NE(machine, nullptr);
    MCM *first = machine->mcms[0];
    // A list of the test's own carries the new counts, as a built machine's property list is no
    // longer mutable.
    PropertyList *list = PropertyList__New("chips-more");
    PropertyList__UpdatePropertyValue(list, "number_of_MCMs", "3", nullptr, 1);
    SET_NUM_MCMS(machine, list);
    EXPECT_EQ(machine->num_mcms, 3u);
    // Growing from 1 to 3 adds chips 1 and 2 and keeps the existing chip object, so pointers to
    // chip 0 stay valid.
    EXPECT_EQ(machine->mcms[0], first);
    ASSERT_NE(machine->mcms[2], nullptr);
    EXPECT_EQ(machine->mcms[2]->number, 2);
    // A smaller number is ignored: asking for 2 leaves all three chips.
    PropertyList__UpdatePropertyValue(list, "number_of_MCMs", "2", nullptr, 1);
    SET_NUM_MCMS(machine, list);
    EXPECT_EQ(machine->num_mcms, 3u);
    PropertyList__Delete(list);
}

TEST(MachineConfig, TablesAreClampedToTheirSixteenEntries)
{
    SinkCapture sink;
    BuiltMachine m("clamp", [](BuiltMachine &b) {
        b.set("enable_distributed_smp_support", "TRUE");
        b.set("fbar_regions", "17");
        b.set("mcm/0/dsmp_memory_system", "20");
        // Chip 0 asks for system 20 and is moved to the last index, 15. That system therefore
        // needs memory, or creation would be refused as in the next test.
        b.set("dsmp_memory_system/15/memory_size", "16M");
    });
    ASSERT_NE(m.machine, nullptr);
    EXPECT_EQ(m.machine->fbar_count, 16u);
    EXPECT_EQ(m.machine->memory_system_of_chip[0], 15u);
    EXPECT_EQ(m.machine->num_memory_systems, 16u);
    // Clamping is reported as a FATAL ERROR, yet the machine is still created with the clamped
    // values.
    EXPECT_NE(sink.text().find("FATAL ERROR"), std::string::npos);
    Start_The_Simulation();
}

// A memory system a chip uses must have memory: one without would end below its start.
TEST(MachineConfig, DistributedSmpRefusesAChipsMemorySystemWithoutMemory)
{
    SinkCapture sink;
    // "on" switches the support on just as "TRUE" does. No system is chosen for the chip, so it
    // uses system 0, the one the message names.
    BuiltMachine m("dsmp-empty", [](BuiltMachine &b) { b.set("enable_distributed_smp_support", "on"); });
    EXPECT_EQ(m.machine, nullptr);
    EXPECT_NE(sink.text().find("enable_distributed_smp_support is on and a memory system has no memory "
                               "(dsmp_memory_system/0/memory_size \"\" is not a size above 0)"),
              std::string::npos)
        << sink.text();
}

TEST(MachineConfig, MachineTypesAndOptions)
{
    EXPECT_EQ(MachineName_2_Type("myrrin"), 4u);
    // Type 0 stands for no match, and turning 0 back into a name gives "Not-Found" too.
    EXPECT_EQ(MachineName_2_Type("nosuch"), 0u);
    EXPECT_STREQ(MachineType_2_Name(99), "Not-Found");
    EXPECT_STREQ(MachineType_2_Name(29), "PELK");
    EXPECT_STREQ(MachineType_2_Name(0), "Not-Found"); // the name lookup starts at row 1

    PropertyList *list = PropertyList__New("options-test");
    // The section becomes a prefix of each option's key, and the defaults are stored as entries
    // that are not visible.
    Machine_Option_Add_Default_Values(list, "sect");
    ConfigEntry *strict = PropertyList__FindEntry(list, "sect/machine_option/STRICT");
    ASSERT_NE(strict, nullptr);
    EXPECT_STREQ(strict->value, "TRUE");
    EXPECT_EQ(strict->visible, 0);
    // An empty section puts the keys at the top level without a leading slash, which is where the
    // options are read from below.
    Machine_Option_Add_Default_Values(list, "");
    // Set after the defaults so that it replaces the default value. Reading turns both "on" and
    // "TRUE" into 1.
    PropertyList__UpdatePropertyValue(list, "machine_option/CONSOLE_CR", "on", nullptr, 1);
    int32_t values[MO_COUNT] = {};
    Machine_Options_Init(values, list);
    EXPECT_EQ(values[MO_STRICT], 1);
    EXPECT_EQ(values[MO_NO_ROM], 0);
    EXPECT_EQ(values[MO_MEMORY_OVERFLOW], 1);
    EXPECT_EQ(values[MO_CONSOLE_CR], 1);
    PropertyList__Delete(list);
}

} // namespace
