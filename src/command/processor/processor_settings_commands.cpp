// Processor and thread settings and status commands.
#include "command/processor/processor_settings_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/language/selector.h"
#include "decode/instr_info.h"
#include "kernel/tsim.h"
#include "machine/mcm_lifecycle.h"
#include "memory/memory_map.h"
#include "memory/reservations.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/run_control.h"
#include "processor/run/smt.h"
#include "processor/time/processor_time.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/object_registry.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

namespace
{

// Shows and changes the names, counters, timing settings, run status and reservation of whatever
// machine, chip, processor or thread the selector picks. Most handlers resolve their object first
// and answer 1 when there is none. The setters for names, CPI, the statistics interval and the MSR
// mask end in their display counterpart, so the result shows what was stored. The time base and
// the decrementer are printed as "value,cycle" text that their setters read back in the same form.
// number_word turns a word that is not a number into 0, so its callers cannot tell the two apart.
uint64_t number_word(const char *word)
{
    int ok = 0;
    uint64_t value = STRING2INT_rc(word, &ok);
    return ok ? value : 0;
}

// Falls back to the processor that owns the selected thread, so processor settings can also be
// reached where the selector gives just a thread. Answers null when neither is found.
ProcessorState *selected_processor(Selector *selector)
{
    if (ProcessorState *processor = select_processor(selector)) return processor;
    ThreadState *thread = select_thread(selector);
    return thread ? thread->processor : nullptr;
}

// Renames a processor or thread: interned copy, object registry too.
void rename_object(char **name, uint32_t object_id, const char *new_name)
{
    // The copy is made before the old name is released, so new_name may be the old name itself.
    // The registry receives the copy too, not the caller's word, which need not outlive the
    // command.
    char *copy = REMEMBER_STRING(new_name);
    BaseObject__ChangeName((int32_t)object_id, copy);
    if (*name) FORGET_STRING(*name);
    *name = copy;
}

// Mode 8 is still untimed and mode 9 is the first timed one; a missing machine counts as untimed.
// The reservation commands refuse to work when this is true.
bool timed_mode(GenericMachine *machine)
{
    return machine && machine->mode > 8;
}

} // namespace

// Levels 0, 1 and 2 are machine, chip and processor; any other level is taken as a thread. A
// missing object or name gives a placeholder that differs by level, and the answer is 0 even then.
int display_confignameCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    switch (what_selector_level(selector)) {
    case 0: {
        GenericMachine *machine = select_machine(selector);
        SIM_TCLPRINT(interpreter, "machine name is %s", machine && machine->name ? machine->name : "");
        break;
    }
    case 1: {
        MCM *chip = select_mcm(selector);
        SIM_TCLPRINT(interpreter, "MCM name is %s", chip && chip->name ? chip->name : "<null>");
        break;
    }
    case 2: {
        ProcessorState *processor = select_processor(selector);
        SIM_TCLPRINT(interpreter, "Processor name is %s",
                     processor && processor->name ? processor->name : "<unknown>");
        break;
    }
    default: {
        ThreadState *thread = select_thread(selector);
        SIM_TCLPRINT(interpreter, "Thread name is %s", thread && thread->name ? thread->name : "");
        break;
    }
    }
    return 0;
}

int confignameCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // Level 0 has no case here, so at machine level nothing is renamed and the current name is
    // just shown.
    switch (what_selector_level(selector)) {
    case 1:
        // A chip has its own rename function; processors and threads share rename_object, which
        // needs the address of the name field to replace the pointer.
        if (MCM *chip = select_mcm(selector)) rename_mcm(chip, argv[1]);
        break;
    case 2:
        if (ProcessorState *processor = select_processor(selector))
            rename_object(&processor->name, processor->object_id, argv[1]);
        break;
    case 3:
        if (ThreadState *thread = select_thread(selector)) rename_object(&thread->name, thread->object_id, argv[1]);
        break;
    default:
        break;
    }
    return display_confignameCmd(selector, interpreter, argc, argv);
}

int PPC_Display_ins_countCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    SIM_TCLPRINT(interpreter, "%ld", (long)thread->Instruction_Number);
    return 0;
}

int PPC_Set_ins_countCmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    // A word that is not a number sets the count to 0.
    thread->Instruction_Number = number_word(argv[1]);
    return 0;
}

int PPC_Display_ins_seqCmd(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "0");
    return 0;
}

int PPC_Set_ins_seqCmd(Selector *, Tcl_Interp *, int, char **)
{
    return 0;
}

int display_PPC_CPI_ConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ProcessorState *processor = selected_processor(selector);
    if (!processor) return 1;
    // A cpi of 0 means the setting is off, so it is reported in words and not as 0.00.
    if (processor->cpi != 0)
        SIM_TCLPRINT(interpreter, "Processor %d: cpi is %4.2f", (int)processor->core_id, (double)processor->cpi);
    else
        SIM_TCLPRINT(interpreter, "Processor %d: cpi is off", (int)processor->core_id);
    return 0;
}

int PPC_CPI_ConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    ProcessorState *processor = selected_processor(selector);
    if (!processor) return 1;
    char *end = nullptr;
    double value = strtod(argv[1], &end);
    // The whole word must be a number: "1.5x" stops at the x, and an empty word leaves end at the
    // start. Both are refused before cpi is touched.
    if (end == argv[1] || *end) {
        SIM_TCLPRINT(interpreter, "Expected floating point number; got %s", argv[1]);
        return 1;
    }
    // A negative value is not an error: "-2" prints the notice, stores 0, and the closing display
    // then says the cpi is off.
    if (value < 0) {
        SIM_TCLPRINT(interpreter, "CPI was negative; treat as 0 (off)\n");
        value = 0;
    }
    processor->cpi = (float)value;
    return display_PPC_CPI_ConfigCmd(selector, interpreter, argc, argv);
}

int display_PPC_configKIPSCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    SIM_TCLPRINT(interpreter, "Kips Interval for %s = %ld", thread->name, (long)thread->stats_interval);
    return 0;
}

int PPC_configKIPSCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    // Keeps the low 32 bits and extends their sign: 5000 stays 5000, while a parsed 0xFFFFFFFF is
    // stored as 64 one bits and displayed as -1.
    thread->stats_interval = (uint64_t)(int64_t)(int32_t)number_word(argv[1]);
    // The call receives just the thread, so the new interval has to be stored there first.
    Schedule_PERIODIC_STATS(thread);
    return display_PPC_configKIPSCmd(selector, interpreter, argc, argv);
}

int display_setMSR_quarn_bitConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ProcessorState *processor = selected_processor(selector);
    if (!processor) return 1;
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)processor->sim_msr_bit);
    return 0;
}

int setMSR_quarn_bitConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    ProcessorState *processor = selected_processor(selector);
    if (!processor) return 1;
    char *end = nullptr;
    uint64_t value = strtoull(argv[1], &end, 0);
    // A word that is not wholly a number leaves the old mask in place. Base 0 takes decimal, "0x"
    // and octal forms.
    if (end == argv[1] || *end) {
        SIM_TCLPRINT(interpreter, "set quarn msr value: error reading value");
        return 1;
    }
    processor->sim_msr_bit = value;
    return display_setMSR_quarn_bitConfigCmd(selector, interpreter, argc, argv);
}

int display_setfreqConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ProcessorState *processor = selected_processor(selector);
    if (!processor || !processor->core_freq) return 1;
    const FreqSpec *spec = processor->core_freq;
    uint64_t remainder = 0;
    // An absolute specification holds its frequency in hz; any other must be worked out from its
    // ratio. The remainder is asked for by the call and not used here.
    uint64_t hz = spec->is_absolute ? spec->hz : evaluate_frequency_ratio(spec, &remainder);
    SIM_TCLPRINT(interpreter, "CPU Frequency is %s", Prepare_AbsoluteFrequency(hz));
    return 0;
}

int PPC_DisplayCurrentThreadCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    SIM_TCLPRINT(interpreter, "%s", thread->name);
    return 0;
}

int display_PPC_threadsCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ProcessorState *processor = selected_processor(selector);
    if (!processor) return 1;
    SIM_TCLPRINT(interpreter, "%d", (int)processor->num_threads);
    return 0;
}

int display_PPC_max_threadsCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // Shows the same num_threads as the plain thread count; this command has no separate maximum
    // to read.
    return display_PPC_threadsCmd(selector, interpreter, argc, argv);
}

int PPC_Display_statusCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    // A stalled thread is reported first, with its reason, whatever state its processor is in.
    if (thread->x_threadState == CPU_STALLED) {
        SIM_TCLPRINT(interpreter, "CPU[%s]: %s, reason: %s", thread->name, Thread_State_Name(CPU_STALLED),
                     Thread_StallReasonName(thread->stall_reason, thread->power_mode));
        return 0;
    }
    ProcessorState *processor = thread->processor;
    // For a thread that is not stalled, a processor in any state but CPU_RUNNING hides the
    // thread's own state. The thread's state shows when the processor is running or absent.
    uint32_t state = processor && processor->x_cpuState != CPU_RUNNING ? processor->x_cpuState : thread->x_threadState;
    SIM_TCLPRINT(interpreter, "CPU[%s]: %s", thread->name, Thread_State_Name((int32_t)state));
    return 0;
}

int Display_cycles(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    // The cycle domain is preferred; the base domain stands in when the machine has none.
    time_domain *domain = machine->cycle_domain ? machine->cycle_domain : machine->base_domain;
    uint64_t cycles = 0;
    // With a current tsim the domain itself is asked. Otherwise the count is worked out from the
    // machine's tsim clock, and it stays 0 when there is neither.
    if (tsim_current() && domain) {
        cycles = TD_get_current_cycles(domain);
    } else if (machine->tsim) {
        // One tick per cycle is assumed when the domain is missing or holds 0, which also keeps
        // the division below from dividing by zero.
        uint64_t per = domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
        uint64_t tick = machine->tsim->now;
        // Rounds up to whole cycles: with 4 ticks per cycle, tick 8 gives 11 / 4 = 2 and tick 9
        // gives 12 / 4 = 3. Tick 0 is handled apart because tick - 1 is unsigned.
        cycles = tick ? (tick - 1 + per) / per : 0;
    }
    SIM_TCLPRINT(interpreter, "%ld", (long)cycles);
    return 0;
}

int display_PPC_itimes_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    ProcessorState *processor = selected_processor(selector);
    if (!processor || !processor->instruction_table) return 1;
    InstrInfo *rows = processor->instruction_table;
    uint32_t size = InstrInfo_Table_Size();
    // argv[0] is the command itself, so fewer than two words means no mnemonic was given and the
    // table is printed from row 1; row 0 is left out here and in the search below.
    if (argc < 2) {
        for (uint32_t i = 1; i < size; i++)
            SIM_TCLPRINT(interpreter, "%s: throughput %d\n", rows[i].mnemonic, (int)rows[i].latency);
        return 0;
    }
    // Each word is compared exactly, case included, and shows its first matching row. The lines
    // follow the order of the words, and an unknown mnemonic prints nothing.
    for (int w = 1; w < argc; w++)
        for (uint32_t i = 1; i < size; i++)
            if (rows[i].mnemonic && strcmp(rows[i].mnemonic, argv[w]) == 0) {
                SIM_TCLPRINT(interpreter, "%s: throughput %d\n", rows[i].mnemonic, (int)rows[i].latency);
                break;
            }
    return 0;
}

int PPC_DisplayTimebaseCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ProcessorState *processor = selected_processor(selector);
    if (!processor) return 1;
    // The pair printed here is in the form PPC_SetTimebaseCmd reads, so a saved text can be given
    // back to it.
    SIM_TCLPRINT(interpreter, "0x%016lX,%ld", (unsigned long)processor->tb_value, (long)processor->tb_last_cycle);
    return 0;
}

int PPC_SetTimebaseCmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    ProcessorState *processor = selected_processor(selector);
    if (!processor) return 1;
    // Both variables start from the current values because sscanf writes just the fields it
    // matches: "0x1000" changes the value and keeps the cycle, and a text without the leading "0x"
    // changes neither.
    unsigned long value = processor->tb_value;
    long cycle = (long)processor->tb_last_cycle;
    sscanf(argv[1], "0x%016lX,%ld", &value, &cycle);
    processor->tb_value = value;
    processor->tb_last_cycle = (uint64_t)cycle;
    return 0;
}

int PPC_DisplayDECCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    ThreadState *thread = select_thread(selector);
    if (!thread || !thread->decrementer) return 1;
    // The signed value is printed as its 32-bit pattern, so -1 appears as 0xFFFFFFFF.
    SIM_TCLPRINT(interpreter, "0x%08X,%ld", (uint32_t)thread->decrementer->value,
                 (long)thread->decrementer->last_cycle);
    return 0;
}

int PPC_SetDECCmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread || !thread->decrementer) return 1;
    // Starts from the current pair, as the time base setter does, so a text without the cycle part
    // keeps the old cycle. The value is read unsigned and turned back to signed when stored.
    unsigned value = (uint32_t)thread->decrementer->value;
    long cycle = (long)thread->decrementer->last_cycle;
    sscanf(argv[1], "0x%08X,%ld", &value, &cycle);
    thread->decrementer->value = (int32_t)value;
    thread->decrementer->last_cycle = (uint64_t)cycle;
    return 0;
}

int PPC_DisplayReservationCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    if (timed_mode(thread->machine)) {
        SIM_TCLPRINT(interpreter, "Error: (%s) : Only useful if core_based_reservation is set", argv[0]);
        return 1;
    }
    MemoryClient *client = thread->memory_client;
    // A thread without a memory client is reported like one that holds no reservation.
    if (client && client->reservation_valid)
        SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)client->reservation_address);
    else
        SIM_TCLPRINT(interpreter, "none");
    return 0;
}

int PPC_SetReservationCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    if (timed_mode(thread->machine)) {
        SIM_TCLPRINT(interpreter, "Error: (%s) : Only useful if core_based_reservation is set", argv[0]);
        return 1;
    }
    MemoryClient *client = thread->memory_client;
    if (!client) return 1;
    // "none" is the text the display command prints for no reservation. Clearing is skipped when
    // none is held, and that still counts as success.
    if (strcmp(argv[1], "none") == 0) {
        if (client->reservation_valid) clear_reservation_bit(client);
        return 0;
    }
    // Only a "0x" number names an address; anything else is refused.
    unsigned long address = 0;
    // Catches trailing text: "0x1000" fills one field and passes, "0x1000z" fills two and is
    // refused, and "1000" fails on the "0x" and fills none.
    char tail = 0;
    if (sscanf(argv[1], "0x%lX%c", &address, &tail) != 1) return 1;
    create_reservation(client, address, 4);
    return 0;
}
