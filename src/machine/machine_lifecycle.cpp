// Machine creation and teardown, processors and the activity monitor.
#include "machine/machine_lifecycle.h"

#include <tcl.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <unistd.h>
#include <vector>

#include "accel/kepl.h"
#include "coproc/pbic.h"
#include "decode/instr_tables.h"
#include "devices/console.h"
#include "devices/nvram.h"
#include "devices/rtas_console.h"
#include "devices/rtc.h"
#include "exec/machine_triggers.h"
#include "fabric/bus_fix.h"
#include "guest/device_tree.h"
#include "guest/guest_locks.h"
#include "guest/guest_services.h"
#include "guest/process_tree.h"
#include "kernel/counter.h"
#include "kernel/delay.h"
#include "kernel/fault.h"
#include "kernel/hooks/domain_ticks.h"
#include "kernel/job.h"
#include "kernel/port.h"
#include "kernel/tsim.h"
#include "machine/chip_setup.h"
#include "machine/hooks/command_hooks.h"
#include "machine/machine_config.h"
#include "machine/mcm_lifecycle.h"
#include "machine/processor_lifecycle.h"
#include "memory/hole.h"
#include "memory/memory_bus.h"
#include "memory/memory_map.h"
#include "memory/memory_region.h"
#include "memory/memory_tags.h"
#include "memory/overflow_agent.h"
#include "mmu/checkers.h"
#include "processor/config/config_getters.h"
#include "processor/config/property_lookup.h"
#include "processor/hooks/htm.h"
#include "processor/records/htm_data.h"
#include "processor/records/machine_access.h"
#include "processor/records/processor_state.h"
#include "processor/records/processor_type.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_control.h"
#include "processor/regs/register_file.h"
#include "processor/spr/scom_blocks.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/common.h"
#include "runtime/device_manager.h"
#include "runtime/message.h"
#include "runtime/object_registry.h"
#include "runtime/property_list.h"
#include "runtime/stop.h"
#include "runtime/tcl_output.h"

namespace
{

// Size for both ways of allocating the text and for the snprintf that fills it. A 64-bit tick
// count takes at most 20 characters with its sign, so with the "t" and the ending zero 22 are
// enough.
constexpr int CYCLES_TEXT_SIZE = 50;
// Host seconds, compared with a strict "greater than" on whole seconds: a gap of 3 does not stop
// the simulation, a gap of 4 does.
constexpr int64_t ACTIVITY_TIMEOUT_SECONDS = 3;

// The body of the job "activity monitor": every simulated second, one look (activity_monitor_look).
void activity_monitor(void *argument)
{
    auto *machine = static_cast<GenericMachine *>(argument);
    // Cycles per simulated second times ticks per cycle gives the wait in ticks. It is worked out
    // once, when the job body starts, so a base frequency changed later leaves the interval as it
    // was.
    uint64_t period = (machine->base_domain ? evaluate_frequency_ratio(&machine->base_freq, nullptr) : 1) *
                      TD_ticks_per_cycle(machine->base_domain);
    // The count at the start is the baseline, so instructions completed before the job began do
    // not pass for progress at the first look.
    uint64_t last_count = machine->instruction_count;
    for (;;) {
        current_delay_ticks(period);
        // Skips the look altogether: neither the instruction count nor the time of last activity
        // is updated, and the next turn waits a full period first.
        if (Stop_If_No_Thread_Can_Run(machine)) continue;
        // The looks are spaced in simulated time, but idleness is measured on the host's clock. A
        // machine whose simulated seconds fly past is therefore not stopped until more than three
        // real seconds went by.
        int64_t now = (int64_t)time(nullptr);
        if (activity_monitor_look(machine, now, &last_count)) {
            sim_warning(2, "No processor activity for %d seconds", (int)(now - machine->last_activity_time));
            sim_warning(2, "... Stopping simulation");
            // The loop goes on after the stop and last_activity_time keeps its old value, so a
            // simulation that is resumed and still idle is stopped again at the next look.
            Stop_The_Simulation(STOP_NO_ACTIVITY);
        }
    }
}

// The signature that functions in the lists run by run_list must really have: the lists hold them
// under another type and the cast there checks nothing.
typedef void (*MachineCallback)(void *data, GenericMachine *machine);

// Calls the list's functions from head to tail and skips entries without one. The link to the next
// entry is read after the call, so a callback must not free its own entry.
void run_list(int index, GenericMachine *machine)
{
    for (Callback_Function *f = callBackFunctionLists[index].head; f; f = f->next)
        if (f->function) reinterpret_cast<MachineCallback>(f->function)(f->data, machine);
}

// Defines a memory region in the chip's map and sets it up as region `number`.
sim_memory *define_region(GenericMachine *machine, MCM *chip, uint32_t number, uint64_t start, uint64_t end)
{
    char name[64];
    snprintf(name, sizeof name, "MEMORY-REGION-%u", number);
    auto *region = static_cast<sim_memory *>(MemMap_Define(chip, name, &G_MMAPI_MEMORY, start, end, nullptr));
    if (region) {
        // The number indexes the array that populate_memory allocated, so it must stay below the
        // slot count worked out there.
        machine->region_instances[number] = region;
        MEMORY_SETUP_FUNCTION(machine, region, number);
    }
    Default_Init_Memory_Tag_Structures(machine);
    if (!machine->on_demand_tag_arrays) Define_Memory_Tag_Bit_Array(machine, start, end);
    return region;
}

// The devices of the first chip of a memory system (or of chip 0 without distributed SMP).
void populate_memory_system(GenericMachine *machine, MCM *chip, PropertyList *list, uint32_t system)
{
    // With distributed SMP the chip gets the one region of its memory system, numbered by the
    // system. Otherwise the chip gets all configured regions, numbered by their place in the
    // table.
    if (machine->distributed_smp) {
        const MemorySystemDesc &memory = machine->memory_systems[system];
        define_region(machine, chip, system, memory.start, memory.end);
    } else {
        for (uint32_t i = 0; i < machine->memory_region_count; i++)
            define_region(machine, chip, i, machine->memory_regions[i].start, machine->memory_regions[i].end);
    }

    // The overflow agent spans the whole address range, from 0 to the highest 64-bit address, and
    // goes into the bus's own map list. It therefore needs a chip that has both a bus and a map.
    if (machine->machine_options[MO_MEMORY_OVERFLOW] && chip->mbus && chip->mbus->memory_map) {
        void *agent = MemMap_Define_Overflow(chip->mbus->memory_map->map_list, list, "MEMORY_OVERFLOW",
                                             &G_MMAPI_MEMORY_OVERFLOW, 0, ~uint64_t(0));
        MEMORY_OVERFLOW_SETUP_FUNCTION(machine, agent);
    }

    int devices = !machine->machine_options[MO_NO_DEVICES];
    if (devices) {
        // The defaults are stored even when the configuration gives no "rtc/start" and no clock
        // device is made.
        machine->rtc_base = RTC_DEFAULT_BASE;
        machine->rtc_speedup = RTC_DEFAULT_SPEEDUP;
        uint64_t start = 0;
        if (get_conditional_mcm_property_uint64_t_rc(chip, list, "rtc/start", &start)) {
            // Without an "end" key the window covers eight bytes: a start of 0x1000 gives an end
            // of 0x1007.
            uint64_t end = get_plist_int_wd(list, "rtc", 0, "end", start + 7);
            auto *rtc = static_cast<RTC *>(MemMap_Define(chip, "RTC", &G_MMAPI_RTC, start, end, nullptr));
            if (rtc) {
                machine->rtc = rtc;
                Set_RTC_Freq(rtc, machine);
            }
        }
    }

    BogusNetSetup(machine);
    BogusSocketSetup(machine);

    // An existing console is kept. The test matters with distributed SMP, where this function runs
    // once for each memory system, while the machine has a single default console.
    if (!machine->consoles) {
        ConsoleDevice *console = Console_Init("DefaultConsole", machine);
        Console_Activate(console, "DefaultConsole");
        Set_Console(machine, console);
        machine->default_console = console;
    }

    if (devices) Setup_RTAS_CONSOLE(list, chip);
}

// A chip number beyond the table belongs to system 0, so callers may pass any chip number without
// reading past the end of the array.
uint32_t memory_system_of(GenericMachine *machine, uint32_t chip)
{
    return chip < MAX_DSMP_CHIPS ? machine->memory_system_of_chip[chip] : 0;
}

// The first chip of each memory system gets the full setup and later chips of that system only
// join its region. With chips 0 to 3 in systems 0, 0, 1, 1, chips 0 and 2 are populated, chip 1
// joins chip 0 and chip 3 joins chip 2.
void populate_memory(GenericMachine *machine, PropertyList *list)
{
    // The array is indexed by region number or by memory system number, so it takes the larger
    // count: 2 regions and 4 systems give 4 slots. At least one slot is asked for, so the
    // allocation is never of size zero.
    uint32_t slots = machine->memory_region_count;
    if (machine->distributed_smp && machine->num_memory_systems > slots) slots = machine->num_memory_systems;
    machine->region_instances = QUARN_ZALLOC(slots ? slots : 1, sim_memory *);

    if (!machine->distributed_smp) {
        if (MCM *chip = GenericMachine__GetMCM(machine, 0)) populate_memory_system(machine, chip, list, 0);
        return;
    }
    for (uint32_t n = 0; n < machine->num_mcms; n++) {
        MCM *chip = GenericMachine__GetMCM(machine, (int32_t)n);
        if (!chip) continue;
        uint32_t system = memory_system_of(machine, n);
        // Ends as the nearest lower-numbered chip of the same system, or -1 when this chip is the
        // first. For systems 0, 0, 0, chip 2 finds chip 1, which itself joined the region of chip
        // 0.
        int32_t earlier = -1;
        for (uint32_t m = 0; m < n; m++)
            if (memory_system_of(machine, m) == system) earlier = (int32_t)m;
        if (earlier < 0) {
            populate_memory_system(machine, chip, list, system);
            continue;
        }
        // Join the region of the earlier chip: both maps share one element instance.
        const MemorySystemDesc &memory = machine->memory_systems[system];
        char name[64];
        snprintf(name, sizeof name, "MEMORY-REGION-%u", system);
        MCM *first = GenericMachine__GetMCM(machine, earlier);
        void *region = MemMap_Define(first, name, &G_MMAPI_MEMORY, memory.start, memory.end, nullptr);
        MemMap_Define(chip, name, &G_MMAPI_MEMORY, memory.start, memory.end, region);
        // The slot belongs to the system, not to the chip: it is the one define_region filled for
        // the system's first chip.
        machine->region_instances[system] = static_cast<sim_memory *>(region);
        if (!machine->on_demand_tag_arrays) Define_Memory_Tag_Bit_Array(machine, memory.start, memory.end);
    }
}

// Each FBAR region is one instance seen from two chips, the near and the far one. The matching
// hole goes into every chip of the near chip's memory system. With systems 0, 0, 1, 1, near chip 0
// and far chip 2, the region is in chips 0 and 2 and the hole in chips 0 and 1.
void populate_fbars(GenericMachine *machine)
{
    if (!machine->distributed_smp) return;
    for (uint32_t i = 0; i < machine->fbar_count; i++) {
        FbarRegionDesc &fbar = machine->fbars[i];
        MCM *near_chip = GenericMachine__GetMCM(machine, (int32_t)fbar.near_mcm);
        MCM *far_chip = GenericMachine__GetMCM(machine, (int32_t)fbar.far_mcm);
        if (!near_chip || !far_chip) continue;
        char name[64];
        snprintf(name, sizeof name, "FBAR-REGION-%u", i);
        void *region = MemMap_Define(near_chip, name, &G_MMAPI_FBAR, fbar.start, fbar.end, nullptr);
        FBAR_SETUP_FUNCTION(machine, region, i);
        MemMap_Define(far_chip, name, &G_MMAPI_FBAR, fbar.start, fbar.end, region);
        FBAR_SETUP_FUNCTION(machine, region, i);
        fbar.instance = static_cast<sim_memory *>(region);

        snprintf(name, sizeof name, "FBAR-HOLE-%u", i);
        uint32_t system = memory_system_of(machine, fbar.near_mcm);
        // Null for the first chip of the system; each later chip is handed the instance returned
        // for the chip before, so that they share one hole.
        void *hole_instance = nullptr;
        for (uint32_t n = 0; n < machine->num_mcms; n++) {
            if (memory_system_of(machine, n) != system) continue;
            MCM *chip = GenericMachine__GetMCM(machine, (int32_t)n);
            if (!chip) continue;
            hole_instance =
                MemMap_Define(chip, name, &G_MMAPI_HOLE, fbar.hole_start, fbar.hole_end, hole_instance);
            HOLE_SETUP_FUNCTION(machine, hole_instance, n);
        }
    }
}

// The text must go back to the allocator it came from: Tcl's when there is an interpreter, else
// the program's own. The choice is made again here, so the interpreter must not appear or vanish
// during the machine's life. The variable is unlinked first, because Tcl would otherwise still
// reach the freed text.
void free_cycles_text(GenericMachine *machine)
{
    if (!machine->cycles_text) return;
    if (quarn_common.interpreter) {
        Tcl_UnlinkVar(quarn_common.interpreter, machine->cycles_variable);
        Tcl_Free(machine->cycles_text);
    } else {
        QUARN_FREE(machine->cycles_text);
    }
    machine->cycles_text = nullptr;
}

} // namespace

// Returns true when the simulation should be stopped. The stored count is brought up to date on
// every call, whatever the result, so progress means instructions completed since the previous
// look and not since the last activity.
bool activity_monitor_look(GenericMachine *machine, int64_t now, uint64_t *last_count)
{
    uint64_t count = machine->instruction_count;
    bool progress = count != *last_count;
    *last_count = count;
    // Both are needed: a changed count with no active processor does not renew the time. The
    // relaxed load is enough because only the number itself is used and no other data depends on
    // its order.
    if (__atomic_load_n(&machine->active_processors, __ATOMIC_RELAXED) != 0 && progress) {
        machine->last_activity_time = now;
        return false;
    }
    // The flag works once: it renews the time for this look and is cleared, so it has to be set
    // again to count at the next one.
    if (machine->activity) {
        machine->activity = 0;
        machine->last_activity_time = now;
        return false;
    }
    // With the last activity at second 100, a look at 103 gives 3 and returns false; a look at 104
    // gives 4 and returns true.
    return now - machine->last_activity_time > ACTIVITY_TIMEOUT_SECONDS;
}

GenericMachine *GenericMachine__New(const char *name, int32_t *object_id)
{
    if (!name) return nullptr;
    // One machine at a time: a second one is refused before anything is made.
    if (currentMachine) {
        sim_error("The cycle mode doesn't support multiple current machines.");
        return nullptr;
    }
    GenericMachine *machine = QUARN_ZALLOC(1, GenericMachine);
    if (!machine) {
        sim_error("Unable to allocate Generic Machine");
        return nullptr;
    }
    machine->stack_top = ~0ull;
    // The machine holds its own reference to the name, which GenericMachine_Quit gives up with
    // FORGET_STRING.
    machine->name = REMEMBER_STRING(name);
    // From here on the machine is visible through the list and as the current one, and a further
    // machine is refused until GenericMachine_Quit takes it out of both.
    machine->next = Quarn_Machine_List;
    Quarn_Machine_List = machine;
    currentMachine = machine;
    int32_t id = BaseObject__New(machine->name, OBJECT_KIND_MACHINE, machine);
    if (object_id) *object_id = id;
    return machine;
}

// Builds the machine record up to its chips; memory maps, processors and memory follow in
// GenericMachine_Create. The list is kept by pointer and not copied, so it must outlive the
// machine or be deleted through Machine_Quit.
GenericMachine *GenericMachine_Init(const char *name, PropertyList *list)
{
    uint32_t type = MachineName_2_Type(PropertyList__GetString(list, "machine_type"));
    // Type 0 stands for a missing name as well as an unknown one. It only draws a warning, and the
    // machine is still made.
    if (type == 0) sim_warning(2, "creating machine without a machine_type (%s)", name ? name : "");
    GenericMachine *machine = GenericMachine__New(name, nullptr);
    if (!machine) return nullptr;

    standalone_mode = PropertyList__GetBoolean(list, "standalone_app");
    machine->machine_type = type;
    machine->property_list = list;
    Tcl_Interp *interpreter = quarn_common.interpreter;
    if (interpreter)
        Tcl_SetVar2(interpreter, "QuarnMachineType", machine->name, MachineType_2_Name(type),
                    TCL_GLOBAL_ONLY);
    machine->command_table = build_simtopCmd_table(machine->name);
    Initialize_Machine_Time_Domain_Variables(&machine->time_domains);

    machine->tsim = tsim_new(machine->name);
    if (machine->tsim) {
        // The clock starts at the configured tick, which also shows in the first cycles text: a
        // start_tick of 500 gives "500t".
        machine->tsim->now = PropertyList__GetUint64(list, "start_tick");
        tsim_set_signal_action(machine->tsim, 1);
    }
    QuarnServer_Machine_Init(machine);
    if (machine->tsim) {
        // The tests keep an event or a job that is already in place, so neither is made twice.
        if (!machine->generic_event) machine->generic_event = later_new(machine->tsim, "generic event");
        if (!machine->activity_monitor)
            machine->activity_monitor = job_new(machine->tsim, "activity monitor", activity_monitor, machine);
    }
    machine->device_manager = DeviceMgr__New(machine->name);
    // A negative number means not looked up yet: Add_Processor asks the device manager for the
    // "Processor" number when it finds one.
    machine->processor_major = -1;
    machine->thread_major = -1;

    // The options come first so that they are filled in when the next call runs the config_init
    // callbacks and creates the chips.
    Machine_Options_Init(machine->machine_options, list);
    GenericMachine_SimConfig_Init(machine, list);
    machine->cpi = (float)get_plist_float(list, "cpi");
    // The maps are made later, in GenericMachine_Create. One linked to the machine before this
    // point would drop out of the list that MemMap_Empty and GenericMachine_Quit walk.
    machine->memory_maps = nullptr;

    if (machine->nvram_enabled) {
        // The process id keeps simulators running at the same time from using the same name.
        char nvram_name[64];
        snprintf(nvram_name, sizeof nvram_name, "halvo_nvram.%d.bin", (int)getpid());
        machine->nvram = halvo_nvram_open(nvram_name, MACHINE_NVRAM_SIZE);
        if (!machine->nvram && !standalone_mode) sim_error("Unable to allocate NVRAM for generic machine!");
    }

    // Tcl frees and replaces the text of a linked string variable when a script writes to it, so
    // with an interpreter the text must come from Tcl's allocator.
    machine->cycles_text = interpreter ? Tcl_Alloc(CYCLES_TEXT_SIZE) : QUARN_ZALLOC(CYCLES_TEXT_SIZE, char);
    long tick = 0;
    if (machine->tsim)
        tick = (long)machine->tsim->now;
    else
        sim_error("tsim in machine is NULL!!!!");
    snprintf(machine->cycles_text, CYCLES_TEXT_SIZE, "%ldt", tick);

    machine->bit_accurate = 0;
    machine->activity = 0;
    machine->active_processors = 0;
    machine->active_threads = 0;

    // The name is kept in the machine because free_cycles_text needs the same one to undo the
    // link.
    snprintf(machine->cycles_variable, sizeof machine->cycles_variable, "%s.Cycles", machine->name);
    // Tcl is given the address of the pointer, not of the text, so the machine record must stay
    // where it is for as long as the link exists.
    if (interpreter)
        Tcl_LinkVar(interpreter, machine->cycles_variable, (char *)&machine->cycles_text, TCL_LINK_STRING);

    machine->trigger_table = Triggers_Init();
    Assoc_Trigger_Init(machine);
    GenericMachine_StatInit(machine);

    machine->mode = MODE_SIMPLE;
    machine->pending_mode = 0;
    machine->queued_count = 0;
    if (machine->tsim) {
        machine->switch_mode_status = counter_new(machine->tsim, "switch-mode-status");
        machine->switch_mode_done = counter_new(machine->tsim, "switch-mode-done");
        machine->functional_mode = counter_new(machine->tsim, "functional-mode");
        machine->cycle_mode = counter_new(machine->tsim, "cycle-mode");
        if (machine->cycle_mode) counter_set(machine->cycle_mode, 1);
    }
    // Anything that still has to write to the list must run before this line; the later steps of
    // GenericMachine_Create only read it.
    PropertyList__Set_Immutable(list);
    machine->htm =
        (htm_data *)quarn_zalloc(sizeof(htm_data), sizeof(htm_data), "struct htm_data", __FILE__, __LINE__);
    return machine;
}

// Returns null when the configuration is refused. After GenericMachine_Init has succeeded, a
// refusal goes through GenericMachine_Quit, which must therefore cope with a half-built machine.
// The property list is not deleted on failure and stays with the caller.
GenericMachine *GenericMachine_Create(const char *name, PropertyList *list)
{
    // A value refused again is said again: the refusal is this machine's reason to fail.
    Config_Bad_Values_Forget();
    // A topology the machine cannot hold is refused before anything is allocated.
    if (!Machine_Topology_Check(list) || !Machine_Config_Values_Check(list)) return nullptr;
    // The baseline for the later tests: if it is 2 and the count has become 3, some read since
    // then met a value of the wrong form, and the machine is refused.
    uint64_t bad_values = Config_Bad_Value_Count();
    std::vector<const ConfigEntry *> user_keys = Machine_User_Keys(list);
    GenericMachine *machine = GenericMachine_Init(name, list);
    if (!machine) return nullptr;

    // The clock domains must be declared before the acceptance check, which judges the tick rates
    // that follow from them.
    run_list(CALLBACK_DECLARE_TIME_DOMAIN, machine);
    // A configuration the models read but cannot use is refused before anything is built on it.
    if (!Machine_Config_Accepted(machine, bad_values)) {
        GenericMachine_Quit(machine);
        return nullptr;
    }
    // The maps must exist before the processors are added and before populate_memory defines
    // regions in them. A chip without a bus gets no map.
    for (uint32_t i = 0; i < machine->num_mcms; i++) {
        MCM *chip = GenericMachine__GetMCM(machine, (int32_t)i);
        if (chip && chip->mbus) chip->mbus->memory_map = MemMap_Create(chip);
    }
    for (uint32_t n = 0; n < machine->total_cores; n++)
        Add_Processor(machine, (int32_t)n);
    // The processors read their own keys (their options among them): a value of the wrong form
    // there refuses the machine as well.
    if (Config_Bad_Value_Count() != bad_values) {
        GenericMachine_Quit(machine);
        return nullptr;
    }
    Bus_fix(nullptr, machine);
    for (uint32_t i = 0; i < machine->num_mcms; i++) {
        MCM *chip = GenericMachine__GetMCM(machine, (int32_t)i);
        if (!chip) continue;
        MCM_Fix(chip);
        if (!machine->machine_options[MO_NO_DEVICES]) MCM_Memory_Map_Populate(chip, list);
    }
    // Runs after the loop, when the memory map of each chip has been populated.
    if (!machine->machine_options[MO_NO_DEVICES]) MCM_Share_Interrupt_Controllers(machine);
    machine->process_tree = PT_Init(machine);
    run_list(CALLBACK_FIX, machine);
    // Must be read before populate_memory, which decides by it whether tag bit arrays are defined
    // along with the regions. Without the key it is on, and no arrays are defined there.
    machine->on_demand_tag_arrays = get_plist_bit_wd(list, nullptr, -1, "on_demand_tag_arrays", 1);
    populate_memory(machine, list);
    populate_fbars(machine);
    // Every key is read now: a value of the wrong form among the last ones refuses the machine too.
    if (Config_Bad_Value_Count() != bad_values) {
        GenericMachine_Quit(machine);
        return nullptr;
    }
    // Both reports come after the last read of the configuration; a key first read later would be
    // reported although it is used.
    if (!regress_mode) PropertyList__Print_Unused_Values(list);
    Machine_Warn_Unread_Keys(user_keys);
    return machine;
}

// Makes core n and its partition views and registers the core as a device. It returns nothing, so
// a caller learns of a failure only from an unchanged processor count, as
// GenericMachine__SetMaxThreads does.
void Add_Processor(GenericMachine *machine, int32_t n)
{
    if (!machine) return;
    PropertyList *list = machine->property_list;
    int32_t local = 0;
    MCM *chip = Assign_MCM(machine, n, &local);
    char name[64];
    // The name is the chip number and the core's number inside the chip: core 3 of chip 1 is
    // "1:3".
    snprintf(name, sizeof name, "%d:%d", chip ? chip->number : 0, local);
    ProcessorState *core = Processor_Create(list, name);
    if (!core) {
        sim_error("Add_Processor: failed to allocate a processor structure");
        return;
    }
    if (machine->processor_major < 0 && machine->device_manager)
        machine->processor_major = DeviceMgr__GetDeviceMajorNum(machine->device_manager, "Processor");
    int32_t major = machine->processor_major;
    // Processor_Quit is handed over with the core, so cores end through the device manager;
    // GenericMachine_Quit has no loop of its own over them.
    core->core_id = (uint32_t)DeviceMgr__AddDevice(machine->device_manager, core, major, n, Processor_Quit);

    // Finds the chip entry that holds core n by taking off each entry's core count until the rest
    // is negative. With two entries of 4 cores, n = 5 leaves 1, then -3, so the position is 1. If
    // n is beyond all entries, the position equals their count.
    int32_t remainder = n;
    uint32_t k = 0;
    for (; k < machine->num_chip_configs; k++) {
        remainder -= (int32_t)machine->chip_configs[k].num_cores;
        if (remainder < 0) break;
    }
    core->chip_position = (int32_t)k;
    core->number_in_chip = (uint32_t)local;

    // The machine, chip, bus and view 0, which is the core itself, are set before Processor_Init
    // so that they are in place while it runs.
    core->machine = machine;
    core->mcm = chip;
    core->mbus = chip ? chip->mbus : nullptr;
    core->partition_views[0] = core;
    Processor_Init(core, list);
    core->partition_count = 1;

    const char *type = PropertyList__GetString(list, "processor/type");
    // The views are made after Processor_Init because they take over its results: names, options,
    // frequency and threads.
    for (int v = 1; v < PARTITION_VIEW_COUNT; v++) {
        ProcessorState *view = QUARN_ZALLOC(1, ProcessorState);
        if (!view) continue;
        // Set only while the view is being built; it is cleared again once the registers are
        // defined and corrected.
        view->is_copy = 1;
        view->name = core->name; // shared with the core, which owns it
        view->partition_views[0] = core;
        view->object_id = core->object_id;
        view->core_id = core->core_id;
        view->chip_position = core->chip_position;
        view->number_in_chip = core->number_in_chip;
        view->machine = machine;
        view->mcm = chip;
        view->mbus = core->mbus;
        view->processor_type = (uint32_t)(type ? ProcessorName_2_Type(type) : 0);
        if (view->processor_type == 0) sim_warning(2, "creating processor without a processor_type");
        view->type_name = core->type_name; // shared with the core, which owns it
        // Each view has a register file of its own, unlike the names and the threads, which it
        // shares with the core.
        view->register_file = Init_Register_File();
        memcpy(view->options, core->options, sizeof view->options);
        view->chip_version = core->chip_version;
        view->core_domain = core->core_domain;
        view->core_freq = core->core_freq;
        view->num_threads = core->num_threads;
        // The same thread array as the core's, not a copy: a change to a thread shows in all
        // views.
        view->threads = core->threads;
        Define_Processor_Registers(view);
        LPAR_CORRECT_RTI(view, core->num_threads ? &core->threads[0] : nullptr);
        view->is_copy = 0;
        core->partition_views[v] = view;
    }

    if (PropertyList__GetBoolean(list, "enable_cache_contained_checker"))
        core->cache_container = cc_CacheContainer_init(core->name, machine->cache_contained_checker_type);
    if (PropertyList__GetBoolean(list, "enable_page_cache_mode_checker"))
        core->page_cacheable_check = PageCacheableCheck_init(core->name);
    core->ex_scom_regs = (ex_scom_registers_s *)quarn_zalloc(
        sizeof(ex_scom_registers_s), sizeof(ex_scom_registers_s), "ex_scom_registers_s", __FILE__, __LINE__);
    ex_scom_init(core);
}

// Adds whole processors until the machine has at least the asked number of threads, and never
// removes any. With 4 threads per core and 8 present, asking for 10 adds one core and returns 12.
// Without a machine the result is 0.
uint32_t GenericMachine__SetMaxThreads(GenericMachine *machine, uint32_t threads)
{
    if (!machine) return 0;
    for (;;) {
        uint32_t have = (uint32_t)GenericMachine__ThreadCount(machine);
        if (have >= threads) return have;
        // Cores are numbered from 0, so the present count is the number of the next one.
        int32_t cores = GenericMachine__ProcessorCount(machine);
        Add_Processor(machine, cores);
        // A processor without threads (or none at all) would never get there.
        if (GenericMachine__ProcessorCount(machine) == cores ||
            (uint32_t)GenericMachine__ThreadCount(machine) == have)
            return (uint32_t)GenericMachine__ThreadCount(machine);
    }
}

// Unlike GenericMachine_Quit, this also deletes the property list. The pointer is cleared before
// the teardown, so code run from there finds null and not a freed list.
void Machine_Quit(GenericMachine *machine)
{
    if (!machine) return;
    Stop_The_Simulation(STOP_USER_TCL);
    PropertyList__Delete(machine->property_list);
    machine->property_list = nullptr;
    GenericMachine_Quit(machine);
}

// Removes the contents but keeps the maps themselves, which GenericMachine_Quit deletes later,
// after the devices and bus interfaces are gone.
void MemMap_Empty(GenericMachine *machine)
{
    if (!machine) return;
    for (MemoryMap *map = machine->memory_maps; map; map = map->next)
        MemMap_DeleteAll(map);
}

// Takes down a complete machine or one that GenericMachine_Create gave up on, and leaves the
// property list alone. The order matters: users of the maps go before the maps, and kernel objects
// such as jobs and counters go before tsim.
void GenericMachine_Quit(GenericMachine *machine)
{
    if (!machine) return;
    run_list(CALLBACK_UNDECLARE_TIME_DOMAIN, machine);
    GenericMachine__GetMCM(machine, 0); // a machine without chips reports it
    MemMap_Empty(machine);
    // These callbacks run while the device manager, the chips and the maps still exist.
    run_list(CALLBACK_QUIT_MACHINE, machine);
    Triggers_Quit(machine);
    DeviceMgr__Quit(machine->device_manager);
    machine->device_manager = nullptr;
    if (machine->activity_monitor) job_free(machine->activity_monitor);
    machine->activity_monitor = nullptr;
    free_cycles_text(machine);

    OpenFirmware_Quit(machine);
    GuestLocks_Quit_Machine(machine);
    PT_Quit(machine->process_tree);
    machine->process_tree = nullptr;
    BogusNetCleanup(machine);
    Bogus9pCleanup();
    BogusSocketCleanup(machine);

    // The bus interfaces of the coprocessors and the accelerator attach units hold memory clients
    // and windows of their chip's map: they go before the maps do.
    for (uint32_t i = 0; i < machine->num_mcms; i++) {
        PBIC_Quit(machine->mcms[i]);
        KEPL_Quit(machine->mcms[i]);
    }

    Delete_Memory_Tag_Bit_Arrays(machine);
    // Frees only the array of pointers; the regions themselves were defined in the chips' maps.
    QUARN_FREE(machine->region_instances);
    machine->region_instances = nullptr;
    // The loop reads the head anew each time, so it ends only because MemMap_DeleteMap takes the
    // map off the machine's list.
    while (MemoryMap *map = machine->memory_maps)
        MemMap_DeleteMap(map);

    Quit_Machine_Time_Domain(&machine->time_domains);
    machine->base_domain = nullptr;
    machine->cycle_domain = nullptr;
    machine->step_domain = nullptr;

    // Goes from the last chip to the first. The index is tested before it is lowered, so 3 chips
    // give 2, 1, 0 and no chips give no turn, without the unsigned index wrapping inside the body.
    for (uint32_t i = machine->num_mcms; i-- > 0;) {
        MCM__Quit(machine->mcms[i]);
        machine->mcms[i] = nullptr;
    }
    QUARN_FREE(machine->mcms);
    machine->mcms = nullptr;
    machine->num_mcms = 0;

    halvo_nvram_close(machine->nvram);
    machine->nvram = nullptr;
    QUARN_FREE(machine->chip_configs);
    QUARN_FREE(machine->core_configs);
    machine->chip_configs = nullptr;
    machine->core_configs = nullptr;

    // The counters and the delayed-call object live in the kernel's storage: free them first.
    if (machine->generic_event) later_free(machine->generic_event);
    machine->generic_event = nullptr;
    machine->stop_after_ticks = nullptr;
    // The list holds the addresses of the fields, so each one can be cleared in place. Counters
    // are missing when the machine had no tsim.
    for (counter_s **counter : {&machine->switch_mode_status, &machine->switch_mode_done,
                                &machine->functional_mode, &machine->cycle_mode}) {
        if (*counter) counter_force_free(*counter);
        *counter = nullptr;
    }
    if (machine->tsim) tsim_free(machine->tsim);
    machine->tsim = nullptr;

    while (ConsoleDevice *console = machine->consoles) {
        // The console is taken off the list before it is ended, so its link is not read
        // afterwards.
        machine->consoles = console->next;
        Console_Quit(console);
    }
    machine->default_console = nullptr;

    htm_free(machine->htm);
    QUARN_FREE(machine->htm);
    machine->htm = nullptr;
    MachineAccess_FreeRegisterFile(machine);

    Set_Time_Machine(nullptr);
    if (quarn_common.interpreter) Tcl_DeleteCommand(quarn_common.interpreter, machine->name);
    Quit_SimCmdTable(machine->command_table);
    machine->command_table = nullptr;

    // Walks the links rather than the machines, so the head of the list and a later entry are
    // removed by the same assignment.
    for (GenericMachine **link = &Quarn_Machine_List; *link; link = &(*link)->next) {
        if (*link == machine) {
            *link = machine->next;
            break;
        }
    }
    if (currentMachine == machine) currentMachine = nullptr;
    // The id was not stored in the machine, so the registry is searched by pointer; a negative
    // result means there is no entry to delete.
    int32_t id = BaseObject__Find_Object(OBJECT_KIND_MACHINE, machine);
    if (id >= 0) BaseObject__Delete(id);
    // Released this late because the Tcl command above is still deleted by this name.
    FORGET_STRING(machine->name);
    QUARN_FREE(machine);
    // Takes no machine and so may run after the record is freed. Since only one machine exists at
    // a time, no other one loses its instruction data here.
    InstrInfo__Quit();
}

// The name must match exactly, including case; a null name or an unknown one gives null.
GenericMachine *Find_Machine_By_Name(const char *name)
{
    if (!name) return nullptr;
    for (GenericMachine *machine = Quarn_Machine_List; machine; machine = machine->next)
        if (strcmp(machine->name, name) == 0) return machine;
    return nullptr;
}

// Prints the newest machine first, with a space after each name but the last, which gets the line
// end. An empty list prints nothing, not even a line end.
void List_All_Machines(Tcl_Interp *interpreter)
{
    for (GenericMachine *machine = Quarn_Machine_List; machine; machine = machine->next)
        SIM_TCLPRINT(interpreter, machine->next ? "%s " : "%s\n", machine->name);
}

void Machine_Add_Default_Values(PropertyList *) {}
