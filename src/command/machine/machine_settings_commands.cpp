// The machine settings tables: "set" changes the run-time settings of the selector's machine and the
// full "Display" shows them with the read-only facts of the limited display. The machine's top
// table attaches them as "set" and "display" (command/machine/simtop.cpp).
#include "command/machine/machine_settings_commands.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "command/language/cmd_table.h"
#include "command/machine/mcm_settings_commands.h"
#include "command/machine/memory_commands.h"
#include "command/machine/plist_listing.h"
#include "command/processor/processor_settings_commands.h"
#include "command/language/selector.h"
#include "command/language/tcl_numbers.h"
#include "command/machine/simtop.h"
#include "guest/startup_script.h"
#include "exec/thread_job.h"
#include "processor/hooks/emat_invalidate.h"
#include "processor/prints/trace_text.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/run/modes.h"
#include "processor/run/run_control.h"
#include "processor/time/time_domain.h"
#include "runtime/callbacks.h"
#include "runtime/common.h"
#include "runtime/debug.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"
#include "translator/emat_trans_level.h"

// Changes and prints a machine's run-time settings from Tcl. A set handler typically reads
// argv[1], answers 1 with a usage or range text when the word does not fit, then stores the value
// in the selected machine or in a variable outside it and prints the result. The display handlers
// read the same places back, so a setting's storage and its two texts have to be changed together.
// build_SetCmd_table and build_DisplayCmd_table bind words to handlers and fix the argument
// counts, which the handlers rely on when they index argv. Mode changes go through Mode_Request
// instead of being written to the machine directly.
int32_t fast_limit_minimum = 2;

namespace
{

const char *on_off(int value)
{
    return value ? "on" : "off";
}

// Reads an on/off word; false after the usage text.
bool boolean_word(Tcl_Interp *interpreter, char **argv, int *value)
{
    // The parser reports through ok whether the word was understood, because a value of 0 is also
    // a valid "off".
    int ok = 0;
    *value = STRING2BOOLEAN_rc(argv[1], &ok);
    if (ok) return true;
    SIM_TCLPRINT(interpreter, "Usage: %s [on|off]", argv[0]);
    return false;
}

// A machine flag set from an on/off word and printed.
int set_flag(Tcl_Interp *interpreter, char **argv, int32_t *flag)
{
    int value = 0;
    if (!boolean_word(interpreter, argv, &value)) return 1;
    // A null flag stands for "no machine selected": the word is still checked and echoed and the
    // answer is still 0, but nothing is stored. Other values are reduced to 0 or 1.
    if (flag) *flag = value ? 1 : 0;
    SIM_TCLPRINT(interpreter, "%s", on_off(value));
    return 0;
}

// Decides only whether print_chunky calls the limit active. The bare mode number 8 is also counted
// by show_turbo, so the two tests should be kept in step.
bool chunk_mode(uint32_t mode)
{
    return mode == MODE_TURBO || mode == MODE_SIMPLE || mode == 8;
}

void print_chunky(Tcl_Interp *interpreter, GenericMachine *machine)
{
    // Three texts are possible. A limit of -1 prints as disabled; a limit of 1000 prints as active
    // in turbo mode and as inactive in fast mode. A missing machine counts as inactive.
    if (chunk_instruction_limit <= 0) {
        SIM_TCLPRINT(interpreter, "Chunky mode is disabled");
    } else if (machine && chunk_mode(machine->mode)) {
        SIM_TCLPRINT(interpreter, "Chunky mode is enabled (limit: %d) and active", chunk_instruction_limit);
    } else {
        SIM_TCLPRINT(interpreter,
                     "Chunky mode is enabled (limit: %d) but inactive (only used in turbo/simple modes)",
                     chunk_instruction_limit);
    }
}

// Any letter other than 'd' or 'p' reads as off; setColorCmd stores 'n' for that.
const char *color_name()
{
    return colorWanted == 'd' ? "display" : colorWanted == 'p' ? "print" : "off";
}

// Names the numbers that setEmatTransCmd stores: 0, 1, and anything else as "ALL".
const char *level_name(int32_t level)
{
    return level == 0 ? "ERAT" : level == 1 ? "ERAT_TLB" : "ALL";
}

void print_cpi(Tcl_Interp *interpreter, GenericMachine *machine)
{
    // The walk ends at the first processor number that gives null, and without a machine it prints
    // nothing. The newline goes before each processor but the first, so the result has no trailing
    // line break.
    for (int32_t n = 0; machine; n++) {
        ProcessorState *processor = GenericMachine__Processor(machine, n);
        if (!processor) break;
        if (n) SIM_TCLPRINT(interpreter, "\n");
        // Exactly 0 means off. A value of 1.5 on processor 0 prints as "Processor 0: cpi is 1.50".
        if (processor->cpi == 0)
            SIM_TCLPRINT(interpreter, "Processor %d: cpi is off", n);
        else
            SIM_TCLPRINT(interpreter, "Processor %d: cpi is %4.2f", n, processor->cpi);
    }
}

void print_hexdump_name(Tcl_Interp *interpreter, GenericMachine *machine)
{
    // A null file name is the unset state and means standard error.
    if (machine && machine->hexdump_file_name)
        SIM_TCLPRINT(interpreter, "File used for dump memory callthrough will be %s",
                     machine->hexdump_file_name);
    else
        SIM_TCLPRINT(interpreter, "Memory dump callthrough will print to stderr");
}

// Names kept for the life of the process; each distinct name is stored once.
char *intern(const char *name)
{
    // A std::set does not move its elements when others are added, so a pointer handed out earlier
    // stays valid as long as nothing is erased. The text must not be written through the pointer,
    // since that would change a key in place and upset the set's order.
    static std::set<std::string> names;
    return const_cast<char *>(names.insert(name).first->c_str());
}

} // namespace

int Set_restore_in_progress(Selector *, Tcl_Interp *, int, char **argv)
{
    int ok = 0;
    int value = STRING2BOOLEAN_rc(argv[1], &ok);
    // A word that is not understood counts as off. The command prints nothing and answers 0 either
    // way.
    RestoreInProgress = ok ? value : 0;
    return 0;
}

int Set_ins_count(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t count;
    // On a bad number the handler leaves before the machine is touched, so the old count stays.
    if (!command_number(interpreter, argv[0], "{instruction number}", argv[1], &count)) return 1;
    if (GenericMachine *machine = select_machine(selector)) machine->instruction_count = count;
    return 0;
}

int setsliplaneportConfigCmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t word = 0;
    if (!command_number(interpreter, argv[0], "{port}", argv[1], &word)) return 1;
    // Anything above the range becomes 65536 before the conversion to a signed type. Without this
    // step a huge value such as 18446744073709551615 would turn into -1; now it is refused as
    // 65536, and so is 70000. Port 0 fails the lower bound.
    int64_t port = word > 65535 ? 65536 : (int64_t)word;
    if (port < 1 || port > 65535) {
        SIM_TCLPRINT(interpreter, "Sliplane port must be %d < n <= %d; is %d", 0, 65535, (int)port);
        return 1;
    }
    // The port is kept outside the machine, so the command works without one and
    // display_setsliplaneportConfigCmd needs none either.
    sliplane_listen_port = (int)port;
    SIM_TCLPRINT(interpreter, "Sliplane port is %d", sliplane_listen_port);
    return 0;
}

int set_LoaderHighMemCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    // The machine is looked up first, so without one the command fails before the address is even
    // read.
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    uint64_t address;
    if (!command_number(interpreter, argv[0], "{addr}", argv[1], &address)) return 1;
    // Two fields follow one setting. Changing only the first would let the display show an address
    // that the program break does not start from.
    machine->loader_high_memory = address;
    machine->break_floor = address; // the break a standalone program starts from
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)machine->loader_high_memory);
    return 0;
}

int setemulateFPConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int value = 0;
    if (!boolean_word(interpreter, argv, &value)) return 1;
    // Uses the setter function where other flags are written directly; show_emulate_fp prints the
    // machine's emulate_fp field.
    if (GenericMachine *machine = select_machine(selector)) setemulateFPConfig(machine, value);
    SIM_TCLPRINT(interpreter, "%s", on_off(value));
    return 0;
}

int setbitaccuratemodeCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int value = 0;
    if (!boolean_word(interpreter, argv, &value)) return 1;
    // As with floating-point emulation, the change is made by a function and show_bit_accurate
    // reads the field.
    if (GenericMachine *machine = select_machine(selector)) setbitaccuratemode(machine, value);
    SIM_TCLPRINT(interpreter, "%s", on_off(value));
    return 0;
}

int setWE_bitCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int value = 0;
    if (!boolean_word(interpreter, argv, &value)) return 1;
    // The field has the opposite sense of the word: "on" stores 0 because the bit is then not
    // ignored, and "off" stores 1.
    if (GenericMachine *machine = select_machine(selector)) machine->we_bit_ignored = value ? 0 : 1;
    SIM_TCLPRINT(interpreter, "%s", value ? "WE bit has effect" : "WE bit has no effect");
    return 0;
}

int setChunkyCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    int ok = 0;
    // The number reading is tried before the on/off reading, so "1" is a limit of one instruction
    // and "0" disables the mode instead of either being taken as a boolean.
    int64_t limit = (int64_t)STRING2INT_rc_silent(argv[1], &ok);
    if (ok) {
        // Zero and negative numbers all become -1, the disabled value. Large ones are capped to
        // fit 32 bits: 5000000000 becomes 2147483647.
        chunk_instruction_limit = limit > 0 ? (int32_t)(limit > INT32_MAX ? INT32_MAX : limit) : -1;
    } else {
        int value = STRING2BOOLEAN_rc(argv[1], &ok);
        if (!ok) {
            SIM_TCLPRINT(interpreter, "Usage: %s [on|off|max-instructions-per-chunk(integer)]", argv[0]);
            return 1;
        }
        // "on" carries no number, so the machine's own default supplies the limit. With a default
        // of 0 or no machine there is nothing to use, and "on" leaves the mode disabled, which the
        // line printed below then shows.
        uint64_t fallback = machine ? machine->chunky_instructions_default : 0;
        chunk_instruction_limit =
            value && fallback ? (int32_t)(fallback > INT32_MAX ? INT32_MAX : fallback) : -1;
    }
    print_chunky(interpreter, machine);
    return 0;
}

namespace
{

int mode_switch(Selector *selector, Tcl_Interp *interpreter, char **argv, uint32_t on_mode)
{
    int value = 0;
    if (!boolean_word(interpreter, argv, &value)) return 1;
    // "off" asks for simple mode whatever the machine is running in, not for the mode before the
    // last switch. "fast off" in turbo mode therefore also requests simple mode.
    uint32_t mode = value ? on_mode : MODE_SIMPLE;
    // The request may be refused; its answer becomes the command's result, and setLooseCmd relies
    // on that to stop early.
    return Mode_Request(interpreter, select_machine(selector), mode, argv[0],
                        ID2Name(modeTypesName, (int32_t)mode));
}

} // namespace

int setFastCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    return mode_switch(selector, interpreter, argv, MODE_FAST);
}

int setTurboCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    return mode_switch(selector, interpreter, argv, MODE_TURBO);
}

int setLooseCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    // A failed request ends the command here, so the state is printed only after a request that
    // was accepted. The display reads the machine's mode and so reports what the machine holds,
    // not the word that was typed.
    if (mode_switch(selector, interpreter, argv, MODE_LOOSE)) return 1;
    return display_setLooseCmd(selector, interpreter, 1, argv);
}

int setFastMinimumCmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    int ok = 0;
    int32_t value = (int32_t)STRING2INT_rc(argv[1], &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Usage: %s [integer]", argv[0]);
        return 1;
    }
    // The minimum is shared by the whole process and starts at 2; show_fast_minimum reads the same
    // variable.
    fast_limit_minimum = value;
    SIM_TCLPRINT(interpreter, "%d", fast_limit_minimum);
    return 0;
}

int setIProfileCmd(Selector *, Tcl_Interp *, int, char **)
{
    SIM_PRINT("Instruction profiling is a build-time configuration.\n");
    SIM_PRINT("The configuration is not enabled in this build.\n");
    return 0;
}

int setEmatTransCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int32_t level;
    // Each test looks for the name anywhere in the word and ignores case, so "tlb" gives level 1
    // and "all" gives level 2. The first test that matches decides.
    if (strcasestr(argv[1], "ERAT"))
        level = 0;
    else if (strcasestr(argv[1], "TLB"))
        level = 1;
    else if (strcasestr(argv[1], "ALL"))
        level = 2;
    else {
        SIM_TCLPRINT(interpreter, "Usage: %s [ERAT|TLB|ALL]", argv[0]);
        return 1;
    }
    // Setting the current level again is accepted without output and without a flush.
    if (level == EMAT_TRANS_LEVEL) return 0;
    SIM_TCLPRINT(interpreter, "EMAT translation level is changed from %s to %s. ",
                 level_name(EMAT_TRANS_LEVEL), level_name(level));
    // The new level is stored before the flush, so entries made after the flush are made under it.
    EMAT_TRANS_LEVEL = level;
    if (GenericMachine *machine = select_machine(selector)) {
        SIM_TCLPRINT(interpreter, "Flushed all EMATs. ");
        for (int32_t n = 0;; n++) {
            ThreadState *thread = GenericMachine__Thread(machine, n);
            // Threads are numbered from 0 and the first null marks the end; the same walk is used
            // by heartbeatCmd.
            if (!thread) break;
            EMAT_INVALIDATE_ALL(thread, 0, "EMAT_TRANS");
        }
    }
    return 0;
}

int setColorCmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    const char *word = argv[1];
    // The first-letter list covers words such as "0", "false" and "no"; "off" begins with another
    // letter and needs its own comparison. The test of word[0] matters because strchr also finds
    // the terminating NUL, so an empty word would otherwise count as off. It now falls through to
    // the usage text.
    if (!strcasecmp(word, "off") || (word[0] && strchr("0fFnN", word[0])))
        colorWanted = 'n';
    else if (word[0] == 'd' || word[0] == 'D')
        colorWanted = 'd';
    else if (word[0] == 'p' || word[0] == 'P')
        colorWanted = 'p';
    else {
        SIM_TCLPRINT(interpreter, "Usage %s {off|print|display}", argv[0]);
        return 1;
    }
    SIM_TCLPRINT(interpreter, "%s", color_name());
    return 0;
}

int sethexdumpfileConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    // The machine keeps only the pointer, so the name is interned first; the argument vector
    // belongs to the caller and need not outlive this call.
    machine->hexdump_file_name = intern(argv[1]);
    print_hexdump_name(interpreter, machine);
    return 0;
}

int set_CPI_ConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    char *end = nullptr;
    double value = strtod(argv[1], &end);
    // Both tests are needed: the first catches a word with no number at all, the second a word
    // with something left over, such as "1.5x".
    if (end == argv[1] || *end) {
        SIM_PRINT("Expected floating point number; got %s", argv[1]);
        return 1;
    }
    // A negative value is not an error. It is reported and then stored as 0, which print_cpi shows
    // as off.
    if (value < 0) {
        SIM_PRINT("CPI was negative; treat as 0 (off)");
        value = 0;
    }
    GenericMachine *machine = select_machine(selector);
    if (machine) {
        // The value is held twice, in the machine and in each of its processors. print_cpi reads
        // the processors' copies, so a change that skipped the loop would print the old value.
        machine->cpi = (float)value;
        for (int32_t n = 0;; n++) {
            ProcessorState *processor = GenericMachine__Processor(machine, n);
            if (!processor) break;
            processor->cpi = (float)value;
        }
    }
    print_cpi(interpreter, machine);
    return 0;
}

int breakpt_instConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    // The null passed without a machine makes set_flag check and echo the word but store nothing.
    // The handlers for sim support, the hypervisor flag and strict mode do the same.
    return set_flag(interpreter, argv, machine ? &machine->enable_breakpoint_instruction : nullptr);
}

int sim_supportConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    return set_flag(interpreter, argv, machine ? &machine->enable_sim_support : nullptr);
}

int rtas_supportConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int value = 0;
    if (!boolean_word(interpreter, argv, &value)) return 1;
    GenericMachine *machine = select_machine(selector);
    SIM_TCLPRINT(interpreter, "%s", on_off(machine ? machine->enable_rtas_support : 0));
    return 0;
}

int MaxSMTQuanta_Cmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t value;
    if (!command_number(interpreter, argv[0], "{maximum quantum for a thread}", argv[1], &value)) return 1;
    // A quantum is at least 1, so 0 is raised to 1, and values above 2147483647 are capped at
    // that. The text below prints the adjusted number, not the one typed.
    int32_t quanta = value > 0 ? (int32_t)(value > INT32_MAX ? INT32_MAX : value) : 1;
    if (GenericMachine *machine = select_machine(selector)) machine->max_smt_quanta = quanta;
    SIM_TCLPRINT(interpreter, "Maximum SMT Quanta = %d", quanta);
    return 0;
}

int setConsoleFormatConfigCmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t value;
    if (!command_number(interpreter, argv[0], "{1=ticks|2=instructions|4=time|8=mcmname}", argv[1], &value))
        return 1;
    // The value is a set of bits that can be added: 5 asks for ticks and time and is reported as
    // 0x5. A larger value than 0x3F is refused and the old flags stay.
    if (value > 0x3F) {
        SIM_TCLPRINT(interpreter, "Console format must be 0x%X < n <= 0x%X; is 0x%lX", 0, 0x3F,
                     (unsigned long)value);
        return 1;
    }
    // The flags are kept in the common record, so this format does not depend on the selected
    // machine.
    quarn_common.print_flags = (int32_t)value;
    SIM_TCLPRINT(interpreter, "Console format is 0x%X", (unsigned)value);
    return 0;
}

int set_SpindrelModeCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int value = 0;
    if (!boolean_word(interpreter, argv, &value)) return 1;
    // The mode is changed through a function; show_spindrel reads it back from the machine's
    // exerciser_trace_mode.
    Set_Spindrel_Trace_Mode(select_machine(selector), value);
    SIM_TCLPRINT(interpreter, "%s", on_off(value));
    return 0;
}

int setRunningHypervisorCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    return set_flag(interpreter, argv, machine ? &machine->running_hypervisor : nullptr);
}

int setstrictenableConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    // Strict mode is one slot of the machine's option array and not a field of its own;
    // show_strict reads the same slot.
    return set_flag(interpreter, argv, machine ? &machine->machine_options[MO_STRICT] : nullptr);
}

int heartbeatCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t interval = 0;
    // A word that cannot be read leaves the machine's interval and the threads' schedules as they
    // were.
    if (!command_word_number(argv[1], &interval)) {
        // What the number reader took before it stopped, as the message has always shown it.
        SIM_TCLPRINT(
            interpreter,
            "Error reading heartbeat got %ld from %s\nUsage: config heartbeat [cycles-between-heartbeats] ",
            (long)strtoull(argv[1], nullptr, 0), argv[1]);
        return 1;
    }
    GenericMachine *machine = select_machine(selector);
    if (machine) {
        // Has to precede the loop: Schedule_Heartbeat is given only a thread, so the new interval
        // must already be in the machine when each thread is scheduled.
        machine->heartbeat_interval = interval;
        for (int32_t n = 0;; n++) {
            ThreadState *thread = GenericMachine__Thread(machine, n);
            if (!thread) break;
            Schedule_Heartbeat(thread);
        }
    }
    SIM_TCLPRINT(interpreter, "%ld", (long)interval);
    return 0;
}

int setKipsFormatConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    uint64_t value;
    if (!command_number(interpreter, argv[0], "{1=ticks|2=instructions|4=time}", argv[1], &value)) return 1;
    // Three bits make up the format, so the highest value is 7, with all three set; 5 stands for
    // ticks and time.
    if (value > 7) {
        SIM_TCLPRINT(interpreter, "KIPS format must be %d < n <= %d; is %ld", 0, 7, (long)value);
        return 1;
    }
    // The flags are stored with the machine, under a name that differs from the command word;
    // show_kips_format prints the same field.
    if (GenericMachine *machine = select_machine(selector)) machine->periodic_stats_flags = (uint32_t)value;
    SIM_TCLPRINT(interpreter, "KIPS format is %d", (int)value);
    return 0;
}

namespace
{

// The machine's time domain of the name; null after the message.
time_domain *named_domain(GenericMachine *machine, const char *name)
{
    // A missing machine ends in the same null and message as an unknown name. A domain that is not
    // null thus proves that the machine is not null either, and both callers use the machine on
    // that ground without a test of their own.
    time_domain *domain = machine ? TD_find_time_domain(&machine->time_domains, name) : nullptr;
    if (!domain) SIM_PRINT("cannot find time domain called %s", name);
    return domain;
}

const char *domain_name(const time_domain *domain)
{
    // Gives an empty text in place of a null, so the result can go straight into a %s.
    return domain && domain->name ? domain->name : "";
}

} // namespace

int set_selectedTimeDomainCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    time_domain *domain = named_domain(machine, argv[1]);
    if (!domain) return 1;
    // The display counterpart, show_display_domain, prints the machine's cycle_domain and has a
    // text of its own for when that is null.
    Set_Time_Domain_For_Print(machine, domain);
    SIM_TCLPRINT(interpreter, "Selected Time Domain is %s", domain_name(domain));
    return 0;
}

int set_StepCycTimeDomainCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    time_domain *domain = named_domain(machine, argv[1]);
    if (!domain) return 1;
    // Stored directly as a pointer, so the domain must live as long as the machine may step by it.
    // Until a domain is chosen here, show_step_domain falls back to the base domain.
    machine->step_domain = domain;
    SIM_TCLPRINT(interpreter, "step cycle time domain is %s", domain_name(domain));
    return 0;
}

int set_PTEG_RA_search_mask(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    char *end = nullptr;
    // Base 0 lets the prefix choose the notation: "0x10", "020" and "16" all give 16.
    uint64_t mask = strtoull(argv[1], &end, 0);
    // The whole word has to be used up; "0x10g" stops at the g and is refused, with the 0x10 read
    // so far shown in the message.
    if (end == argv[1] || *end) {
        SIM_TCLPRINT(interpreter, "Error reading mask got 0x%016lX from %s\n", (unsigned long)mask, argv[1]);
        return 1;
    }
    if (GenericMachine *machine = select_machine(selector)) machine->pteg_ra_search_mask = mask;
    SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)mask);
    return 0;
}

// ---- handlers no table holds ----

int setTurboWarmupCmd(Selector *, Tcl_Interp *, int, char **)
{
    return 0;
}
int display_setTurboWarmupCmd(Selector *, Tcl_Interp *, int, char **)
{
    return 0;
}
int setTurboSematCmd(Selector *, Tcl_Interp *, int, char **)
{
    return 0;
}
int display_setTurboSematCmd(Selector *, Tcl_Interp *, int, char **)
{
    return 0;
}

int display_vmx_fake_mode_Cmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    // Without a machine the mode counts as 0. The values 1 and 2 have names of their own, and
    // anything else prints as off.
    const int32_t mode = machine ? machine->vmx_fake_mode : 0;
    SIM_TCLPRINT(interpreter, "%s", mode == 1 ? "2dp" : mode == 2 ? "4dp" : "off");
    return 0;
}

int setlatencyenableConfigCmd(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Support for the latency setting is deprecated.\n");
    return 0;
}
int display_setlatencyenableConfigCmd(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Support for the latency setting is deprecated.\n");
    return 0;
}

int display_attach_mode_Cmd(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "shared");
    return 0;
}

int display_setmemstartConfigCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    // Only region 0 is reported; the start addresses of further regions are not part of this text.
    SIM_TCLPRINT(interpreter, "Start address of memory region 0 is 0x%016lX",
                 (unsigned long)machine->memory_regions[0].start);
    return 0;
}

int setfreqConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // Checks the word count itself, since neither table built below registers this handler with a
    // fixed count.
    if (argc < 2) return 1;
    int ok = 0;
    const uint64_t hz = STRING2SCALED_INT_rc(argv[1], &ok, 1000);
    if (!ok) {
        SIM_PRINT("2: Error reading freq; got %s", argv[1]);
        return 1;
    }
    constexpr uint64_t lowest = 1, highest = 10000000000ull;
    // Both ends are allowed: 1 and 10000000000 pass, while 0 and 10000000001 are refused before
    // the machine is looked up.
    if (hz < lowest || hz > highest) {
        // Prepare_AbsoluteFrequency answers a shared buffer: each text is copied before the next.
        std::string low = Prepare_AbsoluteFrequency(lowest), high = Prepare_AbsoluteFrequency(highest);
        std::string value = Prepare_AbsoluteFrequency(hz);
        SIM_TCLPRINT(interpreter, "CPU frequency must be %s < n <= %s; is %s", low.c_str(), high.c_str(),
                     value.c_str());
        return 1;
    }
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    // The clock is reset before the display handler runs, which then supplies this command's
    // output and its answer.
    Machine__ResetClockFreqHZ(machine, hz);
    return display_setfreqConfigCmd(selector, interpreter, argc, argv);
}

int Set_PA_Config_Variable(void *, char *text, uint64_t *result, const char *label)
{
    int ok = 0;
    *result = STRING2INT_rc(text, &ok);
    // The value goes to the caller through result in any case; the interpreter is needed only for
    // the echo and may be null.
    if (quarn_common.interpreter)
        SIM_TCLPRINT(quarn_common.interpreter, "%s: 0x%016lX", label, (unsigned long)*result);
    return 0;
}

// ---- display ----

int display_setsliplaneportConfigCmd(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Sliplane port is %d", sliplane_listen_port);
    return 0;
}

int display_setLooseCmd(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    uint32_t mode = machine ? machine->mode : 0;
    // Warm-up mode counts as loose, and a missing machine is treated as mode 0 instead of an
    // error. This differs from the handlers made by MACHINE_DISPLAY, which answer 1 without a
    // machine.
    SIM_TCLPRINT(interpreter, "%s", on_off(mode == MODE_LOOSE || mode == MODE_WARMUP));
    return 0;
}

namespace
{

// Makes a display handler whose body may use the selector, the interpreter and a machine that is
// known not to be null. The body is a macro argument, so a comma in it must stand inside
// parentheses; braces do not hide commas from the preprocessor, which matters for longer bodies
// such as that of show_step_domain.
#define MACHINE_DISPLAY(name, body)                                                                          \
    int name(Selector *selector, Tcl_Interp *interpreter, int, char **)                                      \
    {                                                                                                        \
        GenericMachine *machine = select_machine(selector);                                                  \
        if (!machine) return 1;                                                                              \
        body;                                                                                                \
        return 0;                                                                                            \
    }

// Each handler made here reads the state that a set command leaves behind or a plain fact of the
// machine. The mode displays group several modes: fast shows "on" for loose, fast and warm-up, and
// turbo for turbo, pturbo and 8. A machine in loose mode therefore shows "on" for both "loose" and
// "fast", and "off" for "turbo".
MACHINE_DISPLAY(show_loader_high_mem,
                SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)machine->loader_high_memory))
MACHINE_DISPLAY(show_emulate_fp, SIM_TCLPRINT(interpreter, "%s", on_off(machine->emulate_fp)))
MACHINE_DISPLAY(show_bit_accurate, SIM_TCLPRINT(interpreter, "%s", on_off(machine->bit_accurate)))
MACHINE_DISPLAY(show_breakpt, SIM_TCLPRINT(interpreter, "%s", on_off(machine->enable_breakpoint_instruction)))
MACHINE_DISPLAY(show_sim_support, SIM_TCLPRINT(interpreter, "%s", on_off(machine->enable_sim_support)))
MACHINE_DISPLAY(show_rtas_support, SIM_TCLPRINT(interpreter, "%s", on_off(machine->enable_rtas_support)))
MACHINE_DISPLAY(show_spindrel, SIM_TCLPRINT(interpreter, "%s", on_off(machine->exerciser_trace_mode)))
MACHINE_DISPLAY(show_chunky, print_chunky(interpreter, machine))
MACHINE_DISPLAY(show_fast, SIM_TCLPRINT(interpreter, "%s",
                                        on_off(machine->mode == MODE_LOOSE || machine->mode == MODE_FAST ||
                                               machine->mode == MODE_WARMUP)))
MACHINE_DISPLAY(show_turbo, SIM_TCLPRINT(interpreter, "%s",
                                         on_off(machine->mode == MODE_TURBO || machine->mode == MODE_PTURBO ||
                                                machine->mode == 8)))
MACHINE_DISPLAY(show_power_saving,
                SIM_TCLPRINT(interpreter, "%s",
                             machine->we_bit_ignored ? "WE bit has no effect" : "WE bit has effect"))
MACHINE_DISPLAY(show_hexdump_name, print_hexdump_name(interpreter, machine))
MACHINE_DISPLAY(show_running_hypervisor, SIM_TCLPRINT(interpreter, "%s", on_off(machine->running_hypervisor)))
MACHINE_DISPLAY(show_strict, SIM_TCLPRINT(interpreter, "%s", on_off(machine->machine_options[MO_STRICT])))
MACHINE_DISPLAY(show_kips_format,
                SIM_TCLPRINT(interpreter, "KIPS format is %d", (int)machine->periodic_stats_flags))
MACHINE_DISPLAY(show_pteg_mask,
                SIM_TCLPRINT(interpreter, "0x%016lX", (unsigned long)machine->pteg_ra_search_mask))
MACHINE_DISPLAY(show_ticks, SIM_TCLPRINT(interpreter, "%ldt", (long)(machine->tsim ? machine->tsim->now : 0)))
MACHINE_DISPLAY(show_thread_count, SIM_TCLPRINT(interpreter, "%d", GenericMachine__ThreadCount(machine)))
MACHINE_DISPLAY(show_display_domain, machine->cycle_domain
                                         ? SIM_TCLPRINT(interpreter, "Selected Time Domain is %s",
                                                        domain_name(machine->cycle_domain))
                                         : SIM_TCLPRINT(interpreter, "No time domain selected yet"))
MACHINE_DISPLAY(show_step_domain, {
    // Shows the domain chosen with set_StepCycTimeDomainCmd, or the base domain as long as none
    // was chosen. The last text appears only when both are null.
    time_domain *domain = machine->step_domain ? machine->step_domain : machine->base_domain;
    if (domain)
        SIM_TCLPRINT(interpreter, "step cycle time domain is %s", domain_name(domain));
    else
        SIM_TCLPRINT(interpreter, "no step cycle time domain selected yet");
})

#undef MACHINE_DISPLAY

int show_fast_minimum(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "%d", fast_limit_minimum);
    return 0;
}
int show_inst_profile(Selector *, Tcl_Interp *interpreter, int, char **)
{
    // A fixed answer, in line with setIProfileCmd, which reports that profiling is not enabled in
    // this build and stores nothing.
    SIM_TCLPRINT(interpreter, "off");
    return 0;
}
int show_color(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "%s", color_name());
    return 0;
}
int show_console_format(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Console format is 0x%X", (unsigned)quarn_common.print_flags);
    return 0;
}

// Runs the machine's "config_print" callbacks (data, machine, previous result).
int show_all_settings(Selector *selector, Tcl_Interp *, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    typedef int (*ConfigPrintFunction)(void *data, GenericMachine *machine, int previous);
    // The first callback receives 0 and each later one the answer of the callback before it. The
    // last answer is dropped, so callbacks cannot make the command fail.
    int previous = 0;
    // An entry without a function is stepped over and the previous result carries on to the next.
    // The list holds functions under a general type, so a callback registered for this list must
    // really have the signature given above; the cast does not check it.
    for (Callback_Function *f = callBackFunctionLists[CALLBACK_CONFIG_PRINT].head; f; f = f->next)
        if (f->function)
            previous = reinterpret_cast<ConfigPrintFunction>(f->function)(f->data, machine, previous);
    return 0;
}
int show_config(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    // The whole argument vector is passed on, because the options and the match pattern are sorted
    // out by the listing function, whose answer is also the command's.
    return TCL_Print_PropertyList_Words(interpreter, machine->property_list, argc, argv);
}
int show_config_tcl(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    // Without a word the filter is null rather than an empty text.
    TCL_Print_PropertyList(interpreter, machine->property_list, argc > 1 ? argv[1] : nullptr);
    return 0;
}

} // namespace

SimCmdTable *build_SetCmd_table(void *argument)
{
    SimCmdTable *t = Init_SimCmdTable("set");
    // The handler's name is kept beside its pointer as text because add_simcommand takes both. It
    // has to be edited by hand when a handler is renamed.
    const struct {
        const char *word;
        SimCmdHandler handler;
        const char *handler_name;
        const char *usage;
    } entries[] = {
        {"restore_in_progress", Set_restore_in_progress, "Set_restore_in_progress", "{on|off}"},
        {"instruction_count", Set_ins_count, "Set_ins_count", "{instruction number}"},
        {"sliplane_port", setsliplaneportConfigCmd, "setsliplaneportConfigCmd", "{port}"},
        {"loader_high_mem", set_LoaderHighMemCmd, "set_LoaderHighMemCmd", "{addr}"},
        {"running_hypervisor", setRunningHypervisorCmd, "setRunningHypervisorCmd", "{on|off}"},
        {"strict", setstrictenableConfigCmd, "setstrictenableConfigCmd", "{on|off}"},
        {"emulate_floating_point", setemulateFPConfigCmd, "setemulateFPConfigCmd", "{on|off}"},
        {"bit_accurate", setbitaccuratemodeCmd, "setbitaccuratemodeCmd", "{on|off}"},
        {"power_saving_mode", setWE_bitCmd, "setWE_bitCmd", "{on|off}"},
        {"chunky", setChunkyCmd, "setChunkyCmd", "{on|off|max-instructions-per-chunk}"},
        {"fast", setFastCmd, "setFastCmd", "{on|off}"},
        {"fast_minimum", setFastMinimumCmd, "setFastMinimumCmd",
         "{minimum-number-of-instructions-for-fast-mode}"},
        {"inst_profile", setIProfileCmd, "setIProfileCmd", "{on|off}"},
        {"loose", setLooseCmd, "setLooseCmd", "{on|off}"},
        {"turbo", setTurboCmd, "setTurboCmd", "{on|off}"},
        {"emat_translation_level", setEmatTransCmd, "setEmatTransCmd", "{ERAT|TLB|ALL}"},
        {"color", setColorCmd, "setColorCmd", "{off|print|display}"},
        {"hexdump_file_name", sethexdumpfileConfigCmd, "sethexdumpfileConfigCmd", "{hexdump filename}"},
        {"cpi", set_CPI_ConfigCmd, "set_CPI_ConfigCmd", "{cpi value}"},
        {"breakpt_inst_enable", breakpt_instConfigCmd, "breakpt_instConfigCmd", "{on|off}"},
        {"sim_support_enable", sim_supportConfigCmd, "sim_supportConfigCmd", "{on|off}"},
        {"rtas_support_enable", rtas_supportConfigCmd, "rtas_supportConfigCmd", "{on|off}"},
        {"heartbeat", heartbeatCmd, "heartbeatCmd", "{number}"},
        {"max_smt_quanta", MaxSMTQuanta_Cmd, "MaxSMTQuanta_Cmd", "{maximum quantum for a thread}"},
        {"kips_format", setKipsFormatConfigCmd, "setKipsFormatConfigCmd", "{1=ticks|2=instructions|4=time}"},
        {"console_format", setConsoleFormatConfigCmd, "setConsoleFormatConfigCmd",
         "{1=ticks|2=instructions|4=time|8=mcmname}"},
        {"time_domain_for_display", set_selectedTimeDomainCmd, "set_selectedTimeDomainCmd",
         "{name of domain to use for time-stamps}"},
        {"time_domain_for_step", set_StepCycTimeDomainCmd, "set_StepCycTimeDomainCmd",
         "{name of domain to use for cycle stepping}"},
        {"spindrel_mode", set_SpindrelModeCmd, "set_SpindrelModeCmd", "{on|off}"},
        {"PTEG_RA_search_mask", set_PTEG_RA_search_mask, "set_PTEG_RA_search_mask", "{mask}"},
    };
    // The count of 1 applies to all rows, and the set handlers depend on it when they read argv[1]
    // without looking at argc. A command with optional words would need a registration of its own.
    for (const auto &e : entries)
        add_simcommand(t, e.word, e.handler, e.handler_name, 1, 0, e.usage);
    // The table's argument is used only here, for the commands added after the machine's own.
    Add_MCM_Set_Cmds(t, argument);
    return t;
}

SimCmdTable *build_DisplayCmd_table(void *argument)
{
    SimCmdTable *t = Init_SimCmdTable("Display");
    // These rows have no usage column, because almost all of the commands take no words; the loop
    // below supplies the few texts. The quoted names can differ from the functions they stand
    // beside, as with show_ticks and "Display_ticks".
    const struct {
        const char *word;
        SimCmdHandler handler;
        const char *handler_name;
    } entries[] = {
        {"all_setting", show_all_settings, "display_all_settingCmd"},
        {"ticks", show_ticks, "Display_ticks"},
        {"cycles", Display_machine_cycles, "Display_machine_cycles"},
        {"instruction_count", Display_ins_count, "Display_ins_count"},
        {"exit_status", Display_exit_status, "Display_exit_status"},
        {"features", Display_features, "Display_features"},
        {"memorymap", MemMap_DisplayMemoryMapCmd, "MemMap_DisplayMemoryMapCmd"},
        {"number_of_MCMs", display_MCMsConfigCmd, "display_MCMsConfigCmd"},
        {"memory_size", display_memsizeCmd, "display_memsizeCmd"},
        {"mode", display_ModeChangeCmd, "display_ModeChangeCmd"},
        {"number_of_threads", show_thread_count, "display_threadsCmd"},
        {"config", show_config, "display_configCmd"},
        {"config_tcl", show_config_tcl, "display_config_tclCmd"},
        {"sliplane_port", display_setsliplaneportConfigCmd, "display_setsliplaneportConfigCmd"},
        {"loader_high_mem", show_loader_high_mem, "display_LoaderHighMemCmd"},
        {"PTEG_RA_search_mask", show_pteg_mask, "display_PTEG_RA_search_mask"},
        {"running_hypervisor", show_running_hypervisor, "display_RunningHypervisorCmd"},
        {"strict", show_strict, "display_strictenableConfigCmd"},
        {"emulate_floating_point", show_emulate_fp, "display_emulateFPConfigCmd"},
        {"bit_accurate", show_bit_accurate, "display_bitaccuratemodeCmd"},
        {"breakpt_inst_enable", show_breakpt, "display_breakpt_instConfigCmd"},
        {"sim_support_enable", show_sim_support, "display_sim_supportConfigCmd"},
        {"rtas_support_enable", show_rtas_support, "display_rtas_supportConfigCmd"},
        {"spindrel_mode", show_spindrel, "display_SpindrelModeCmd"},
        {"chunky", show_chunky, "display_ChunkyCmd"},
        {"fast", show_fast, "display_FastCmd"},
        {"loose", display_setLooseCmd, "display_setLooseCmd"},
        {"turbo", show_turbo, "display_TurboCmd"},
        {"fast_minimum", show_fast_minimum, "display_FastMinimumCmd"},
        {"power_saving_mode", show_power_saving, "display_WE_bitCmd"},
        {"inst_profile", show_inst_profile, "display_IProfileCmd"},
        {"color", show_color, "display_ColorCmd"},
        {"hexdump_file_name", show_hexdump_name, "display_hexdumpfileConfigCmd"},
        {"kips_format", show_kips_format, "display_KipsFormatConfigCmd"},
        {"console_format", show_console_format, "display_ConsoleFormatConfigCmd"},
        {"time_domain_for_display", show_display_domain, "display_selectedTimeDomainCmd"},
        {"time_domain_for_step", show_step_domain, "display_StepCycTimeDomainCmd"},
    };
    for (const auto &e : entries) {
        // The commands that accept words are recognized by their handler and not by their table
        // word. Giving one of these rows another handler would turn it into a command without
        // arguments unless this test is changed too.
        const bool words = e.handler == MemMap_DisplayMemoryMapCmd || e.handler == show_config ||
                           e.handler == show_config_tcl;
        // The usage choice goes from special to general: words is also true for the memory map and
        // for show_config, so their own texts must be tested first, and "[match]" is left for
        // show_config_tcl. Other rows get the count 0 and a null usage.
        add_simcommand(t, e.word, e.handler, e.handler_name, words ? -1 : 0, 0,
                       e.handler == MemMap_DisplayMemoryMapCmd ? "[listformat]"
                       : e.handler == show_config              ? "[-all] [match] | -unread | -settings [prefix]"
                       : words                                 ? "[match]"
                                                               : nullptr);
    }
    Add_MCM_Display_Cmds(t, argument);
    return t;
}
