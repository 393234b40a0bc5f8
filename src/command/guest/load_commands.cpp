// The program loading commands.
#include "command/guest/load_commands.h"

#include <string>

#include <strings.h>

#include <cstring>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "command/language/tcl_numbers.h"
#include "core/cycle_core_tcl.h"
#include "loaders/boot_image_loaders.h"
#include "loaders/elf_loader.h"
#include "loaders/xcoff_loader.h"
#include "memory/memory_map.h"
#include "processor/records/generic_machine.h"
#include "processor/regs/msr_rules.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

namespace
{

// Thread 0 of processor 0 unless the words chose others.
ThreadState *load_thread(Selector *selector)
{
    // An index of -1 means the words named none. The default is written back into the selector, so
    // a later lookup with the same selector finds the same thread.
    if (selector->thread_index == -1) selector->thread_index = 0;
    if (selector->cpu_index == -1) selector->cpu_index = 0;
    return select_thread(selector);
}

// A failed load hands its reason, the loader's latest error since `errors`, to the command's
// result. (The loaders set the machine's stack top, below which "setargs" places the arguments.)
int loaded(Tcl_Interp *interpreter, ThreadState *, const char *path, uint64_t errors, int result)
{
    // The loaders answer nonzero for success and a command answers 0, so the result is turned
    // round here.
    if (result) return 0;
    // The fallback text names the file, for a failed load that left no newer error to quote.
    const std::string otherwise =
        std::string(path) + " could not be loaded (its entry point or a section lies outside the memory map)";
    return SimCmd_Failure_Reason(interpreter, errors, otherwise.c_str());
}

// Accepts either letter case and a null word, which is simply no match.
bool is_noreset(const char *word)
{
    return word && strcasecmp(word, "-noreset") == 0;
}

} // namespace

int Load_Elf_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (argc < 2) {
        SIM_TCLPRINT(interpreter, "Usage: %s {filename} [-noreset]", argv[0]);
        return 1;
    }
    ThreadState *thread = load_thread(selector);
    if (!thread) return 1;
    // Only the word right after the file name is looked at: "-noreset" there gives reset 0, while
    // another word or none leaves it 1.
    int reset = !(argc > 2 && is_noreset(argv[2]));
    // The count must be taken before the load starts. Taken inside the call below, it could be
    // read after the loader had already added its errors, and their reason would be missed.
    uint64_t errors = Error_Message_Count();
    return loaded(interpreter, thread, argv[1], errors, Load_Elf_Processor(thread, argv[1], 0, reset, 0));
}

int Load_Vmlinux_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (argc < 3) {
        SIM_TCLPRINT(interpreter, "Usage: %s {file} [address]", argv[0]);
        return 1;
    }
    // An address that is not wholly a number is refused, not read as 0.
    uint64_t address = 0;
    // The address is parsed before a thread is chosen or the loader runs, so a bad number leaves
    // the machine as it was.
    if (!command_number(interpreter, argv[0], "{file} {address} [-noreset]", argv[2], &address)) return 1;
    ThreadState *thread = load_thread(selector);
    if (!thread) return 1;
    int reset = !(argc > 3 && is_noreset(argv[3]));
    uint64_t errors = Error_Message_Count();
    return loaded(interpreter, thread, argv[1], errors, Load_Elf_Processor(thread, argv[1], 1, reset, address));
}

int Load_XCOFF_Cmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (argc < 2) {
        SIM_PRINT("LOAD XCOFF : file name not specified\n");
        return 1;
    }
    int raw = 0, relocate = 1, reset = 1;
    // All ones marks an address that was not given, which keeps it distinct from a given 0.
    uint64_t addresses[3] = {~0ull, ~0ull, ~0ull};
    // A lone "-" ends the words read here. For the words path, prog, -raw, 1000, -, a, b, argc is
    // 7 and end becomes 4, so a and b are not taken for addresses. Load_XCOFF still receives the
    // full argc and argv. The search starts at 2, so the file name itself is not mistaken for the
    // separator.
    int end = argc;
    for (int i = 2; i < argc; i++)
        if (!strcmp(argv[i], "-")) {
            end = i;
            break;
        }
    int word = 2;
    // The three options are tested once each and in this order: -raw, -norelo, -noreset. Each
    // match moves word forward, so the first word that matches none of the remaining tests begins
    // the addresses.
    if (word < end && !strcmp(argv[word], "-raw")) {
        raw = 1;
        word++;
    }
    if (word < end && !strcmp(argv[word], "-norelo")) {
        relocate = 0;
        word++;
    }
    if (word < end && !strcmp(argv[word], "-noreset")) {
        reset = 0;
        word++;
    }
    // Takes at most three hexadecimal words and stops at the separator; slots without a word keep
    // their all-ones mark.
    for (int n = 0; n < 3 && word < end; n++, word++)
        addresses[n] = xcoff_get_hex(argv[word]);
    ThreadState *thread = load_thread(selector);
    if (!thread) return 1;
    uint64_t errors = Error_Message_Count();
    return loaded(interpreter, thread, argv[1], errors,
                  Load_XCOFF(thread, raw, argv[1], nullptr, addresses, relocate, reset, argc, argv));
}

int Load_Linux_Cmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    // Works on the selected chip, so load_thread's defaults are not applied. The table registers
    // one argument for this command, which is why argv[1] is used without a count check.
    return Load_Linux(select_mcm(selector), argv[1]) ? 0 : 1;
}

int Load_Plan9_Cmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    return Load_Plan9(select_mcm(selector), argv[1]) ? 0 : 1;
}

int setargsConfigCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    // A stack top of all ones means that no ELF program has set one yet, so there is no place for
    // the arguments.
    GenericMachine *machine = select_machine(selector);
    if (!machine || machine->stack_top == ~0ull) {
        SIM_TCLPRINT(interpreter, "\nERROR: config setargs needs to have an elf object loaded first!");
        return 1;
    }
    // Uses the selector as it stands, without the defaults that load_thread writes in.
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    // The vector always lies right below the stack top, so that a second call replaces the first;
    // one larger than the room kept for it is refused, as Linux refuses it, and nothing changes.
    uint64_t floor = Elf_Argument_Floor(machine);
    if (!Elf_Set_Program_Arguments(thread, machine->stack_top, floor, argc, argv)) {
        // The subtraction is unsigned: a stack top at or below the floor would wrap to a huge
        // room, so it is shown as 0 instead.
        uint64_t room = machine->stack_top > floor ? machine->stack_top - floor : 0;
        SIM_TCLPRINT(interpreter,
                     "setargs: argument list too long (E2BIG): the arguments take %lu bytes, the stack keeps "
                     "%lu bytes for them",
                     (unsigned long)Elf_Program_Arguments_Size(thread, argc, argv), (unsigned long)room);
        return 1;
    }
    return 0;
}

SimCmdTable *build_load_Cmd_table(void *)
{
    // The commands registered with -1 take a varying number of words and check argc themselves;
    // linux and plan9 are registered with exactly one.
    SimCmdTable *table = Init_SimCmdTable("Load");
    add_simcommand(table, "xcoff", Load_XCOFF_Cmd, "Load_XCOFF_Cmd", -1, 0, "{filename} {entry point}");
    add_simcommand(table, "linux", Load_Linux_Cmd, "Load_Linux_Cmd", 1, 0, "{filename}");
    add_simcommand(table, "plan9", Load_Plan9_Cmd, "Load_Plan9_Cmd", 1, 4, "{filename}");
    add_simcommand(table, "elf", Load_Elf_Cmd, "Load_Elf_Cmd", -1, 0, "{filename}");
    add_simcommand(table, "vmlinux", Load_Vmlinux_Cmd, "Load_Vmlinux_Cmd", -1, 0, "{filename} {address}");
    return table;
}
