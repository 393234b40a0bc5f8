// The machine record's globals and small services: processors and threads by number, chips,
// consoles, the kernel instance, the active counts, statistics and the base clock.
#include "processor/records/generic_machine.h"

#include <algorithm>

#include "kernel/hooks/domain_ticks.h"
#include "kernel/tsim.h"
#include "processor/records/mcm.h"
#include "processor/time/time_domain.h"
#include "runtime/device_manager.h"
#include "runtime/message.h"

// Answers lookups on a machine record and makes small changes to it: its devices, chips and
// kernel, its activity counts, its settings, and the statistics and clock derived from it. Most
// functions accept a null machine and then give 0 or null or do nothing. Processors and threads
// are found through the device manager, using class numbers that are cached in the record on first
// use. Time comes from the event kernel's tick, which is converted to base cycles; a frequency
// change reads that count before and after the switch to correct the real-time clock.
GenericMachine *currentMachine = nullptr;
GenericMachine *Quarn_Machine_List = nullptr;
int standalone_mode = 0;
int memoryDataless = 0;

namespace
{

// The reference is the machine's own cache field, so a successful lookup is kept for later calls.
// A negative result leaves the field negative and the name is looked up again next time. A machine
// without a device manager gives -1, so callers that test for a negative number never dereference
// a null manager.
int32_t device_class(GenericMachine *machine, int32_t &cached, const char *name)
{
    if (!machine || !machine->device_manager) return -1;
    if (cached < 0) cached = DeviceMgr__GetDeviceMajorNum(machine->device_manager, name);
    return cached;
}

uint64_t base_hz(GenericMachine *machine)
{
    return evaluate_frequency_ratio(&machine->base_freq, nullptr);
}

} // namespace

uint64_t GenericMachine__InstructionCount(GenericMachine *machine)
{
    return machine ? machine->instruction_count : 0;
}

int32_t GenericMachine__ProcessorCount(GenericMachine *machine)
{
    if (!machine) return 0;
    int32_t major = device_class(machine, machine->processor_major, "Processor");
    return major < 0 ? 0 : DeviceMgr__GetDeviceCount(machine->device_manager, major);
}

uint64_t GenericMachine__Stack_Guard_End(const GenericMachine *machine)
{
    // No guard is given without a reserve, while the top still has its all-ones starting value, or
    // when top and floor leave no room. The last test also keeps the subtraction below from
    // wrapping.
    if (!machine || !machine->stack_floor || machine->stack_top == ~0ull ||
        machine->stack_top <= machine->stack_floor)
        return 0;
    // A sixteenth of the reserve, rounded down to whole 4 KB pages and capped at 64 KB. A 256 KB
    // reserve gets 16 KB, an 8 MB one is capped at 64 KB, and one under 64 KB rounds down to
    // nothing, which is returned as 0.
    const uint64_t guard =
        std::min<uint64_t>(STACK_GUARD_BYTES, ((machine->stack_top - machine->stack_floor) / 16) & ~0xFFFull);
    return guard ? machine->stack_floor + guard : 0;
}

int32_t GenericMachine__ThreadCount(GenericMachine *machine)
{
    if (!machine) return 0;
    int32_t major = device_class(machine, machine->thread_major, "Thread");
    return major < 0 ? 0 : DeviceMgr__GetDeviceCount(machine->device_manager, major);
}

ProcessorState *GenericMachine__Processor(GenericMachine *machine, int32_t number)
{
    if (!machine) return nullptr;
    int32_t major = device_class(machine, machine->processor_major, "Processor");
    return major < 0
               ? nullptr
               : static_cast<ProcessorState *>(DeviceMgr__GetDevice(machine->device_manager, major, number));
}

ThreadState *GenericMachine__Thread(GenericMachine *machine, int32_t number)
{
    if (!machine) return nullptr;
    int32_t major = device_class(machine, machine->thread_major, "Thread");
    return major < 0
               ? nullptr
               : static_cast<ThreadState *>(DeviceMgr__GetDevice(machine->device_manager, major, number));
}

MCM *GenericMachine__GetMCM(GenericMachine *machine, int32_t number)
{
    // The sign is tested before the cast, and the table holds num_mcms entries, so the highest
    // valid number is num_mcms - 1.
    if (!machine || !machine->mcms || number < 0 || (uint32_t)number >= machine->num_mcms) {
        sim_error("bad mcm number: %d", number);
        return nullptr;
    }
    return machine->mcms[number];
}

ConsoleDevice *Get_Console(GenericMachine *machine)
{
    return machine ? machine->consoles : nullptr;
}

tsim_s *MACHINE_GET_TSIM_BY_THREAD(GenericMachine *machine, ThreadState *)
{
    return machine ? machine->tsim : nullptr;
}

tsim_s *MACHINE_GET_TSIM_BY_PROCESSOR(GenericMachine *machine, ProcessorState *)
{
    return machine ? machine->tsim : nullptr;
}

// Only stores a flag in each kernel and does none of the pending work itself; machines that have
// no kernel are skipped.
void GenericMachine_Schedule_All_Asynchronous_Jobs(void)
{
    for (GenericMachine *machine = Quarn_Machine_List; machine; machine = machine->next)
        if (machine->tsim) machine->tsim->async_flag = 1;
}

void GenericMachine__ProcessorGoingActive(GenericMachine *machine)
{
    if (!machine) return;
    // Volatile alone would not make the increment indivisible, so concurrent callers need the
    // atomic add to avoid losing a count.
    __atomic_add_fetch(&machine->active_processors, 1, __ATOMIC_SEQ_CST);
    machine->activity = 1;
}

// A call at a count of 0 changes nothing. The activity flag is left as it is, since going inactive
// does not clear it.
void GenericMachine__ProcessorGoingInactive(GenericMachine *machine)
{
    if (machine && machine->active_processors > 0)
        __atomic_sub_fetch(&machine->active_processors, 1, __ATOMIC_SEQ_CST);
}

void GenericMachine__ThreadGoingActive(GenericMachine *machine, ThreadState *)
{
    if (!machine) return;
    __atomic_add_fetch(&machine->active_threads, 1, __ATOMIC_SEQ_CST);
    machine->activity = 1;
}

void GenericMachine__ThreadGoingInactive(GenericMachine *machine, ThreadState *)
{
    if (machine && machine->active_threads > 0)
        __atomic_sub_fetch(&machine->active_threads, 1, __ATOMIC_SEQ_CST);
}

void GenericMachine_MemTraceEnable(GenericMachine *machine)
{
    if (machine) machine->memory_trace = 1;
}

void GenericMachine_MemTraceDisable(GenericMachine *machine)
{
    if (machine) machine->memory_trace = 0;
}

void setemulateFPConfig(GenericMachine *machine, int32_t value)
{
    if (machine) machine->emulate_fp = value;
}

void setbitaccuratemode(GenericMachine *machine, int32_t value)
{
    if (machine) machine->bit_accurate = value;
}

// Besides zeroing the counters this turns memory tracing off, which GenericMachine_StatClear
// leaves alone.
void GenericMachine_StatInit(GenericMachine *machine)
{
    if (!machine) return;
    machine->stats = GenericMachineStats{};
    machine->memory_trace = 0;
}

void GenericMachine_StatClear(GenericMachine *machine)
{
    if (machine) machine->stats = GenericMachineStats{};
}

void GenericMachine_StatDump(GenericMachine *machine)
{
    if (!machine) return;
    const GenericMachineStats &s = machine->stats;
    // Misses as a percentage of all accesses: 1 miss and 3 hits give 25. A cache that was never
    // accessed gives 0 instead of dividing by zero.
    auto rate = [](uint64_t misses, uint64_t hits) {
        return misses + hits ? (double)misses * 100.0 / (double)(misses + hits) : 0.0;
    };
    SIM_PRINT("--------------- Machine Stats -------------------------\n");
    SIM_PRINT("\nNumber of cycles %ld\n", (long)s.cycles);
    SIM_PRINT("L1 I-Cache miss rate %5.4f%%\n", rate(s.l1i_misses, s.l1i_hits));
    SIM_PRINT("L1 D-Cache miss rate %5.4f%%\n", rate(s.l1d_misses, s.l1d_hits));
    SIM_PRINT("L2 Cache miss rate %5.4f%%\n", rate(s.l2_misses, s.l2_hits));
    SIM_PRINT("L1 I-Cache misses %ld hits %ld\n", (long)s.l1i_misses, (long)s.l1i_hits);
    SIM_PRINT("L1 D-Cache misses %ld hits %ld\n", (long)s.l1d_misses, (long)s.l1d_hits);
    SIM_PRINT("L2 Cache misses %ld hits %ld\n", (long)s.l2_misses, (long)s.l2_hits);
    SIM_PRINT("---------------------------------------------------\n");
}

uint64_t GenericMachine__BaseCycles(GenericMachine *machine)
{
    if (!machine) return 0;
    if (!machine->tsim) {
        sim_error("tsim in machine is NULL!!!!");
        return 0;
    }
    uint64_t tick = machine->tsim->now;
    // Tick 0 returns before the base domain is consulted.
    if (tick == 0) return 0;
    uint64_t per_cycle = TD_ticks_per_cycle(machine->base_domain);
    // Rounds a partly elapsed cycle up: with 4 ticks per cycle, tick 8 gives 2 and tick 10 gives
    // 3. Adding the remainder test, rather than adding to tick before dividing, cannot overflow
    // near the top of the range.
    return tick / per_cycle + (tick % per_cycle != 0);
}

void Machine__ResetClockFreqHZ(GenericMachine *machine, uint64_t hz)
{
    if (!machine) return;
    // The old frequency and cycle count must be taken before the setting is overwritten, because
    // both are needed to work out the seconds already elapsed.
    uint64_t old_hz = base_hz(machine);
    if (hz == old_hz) return;
    uint64_t before = GenericMachine__BaseCycles(machine);
    // A refused frequency returns here with rtc_base unchanged.
    if (!Define_FreqSpec_Frequency(&machine->base_freq, hz)) return;
    uint64_t after = GenericMachine__BaseCycles(machine);
    int64_t old_seconds = old_hz ? (int64_t)(before / old_hz) : 0;
    // The base absorbs the difference between the elapsed whole seconds under the old and the new
    // rate. If 10,000,000,000 cycles at 1 GHz (10 s) still read as the same count at 2 GHz (5 s),
    // the base grows by 5.
    machine->rtc_base += old_seconds - (int64_t)(after / hz);
}
