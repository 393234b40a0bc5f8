// The "trigger" command tables and the calls that run their procedures when a trigger fires.
#include "command/trigger/trigger_commands.h"

#include "devices/hooks/console_triggers.h"

#include <tcl.h>

#include <algorithm>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/language/cmd_table.h"
#include "command/language/later_tables.h"
#include "command/language/selector.h"
#include "command/language/tcl_numbers.h"
#include "devices/console.h"
#include "exec/hooks/translator_triggers.h"
#include "exec/memory_triggers.h"
#include "exec/pc_triggers.h"
#include "kernel/delay.h"
#include "kernel/job.h"
#include "processor/hooks/pturbo_control.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "processor/time/time_domain.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/common.h"
#include "runtime/message.h"
#include "runtime/tcl_eval.h"
#include "runtime/tcl_output.h"
#include "runtime/triggers.h"
#include "runtime/utils.h"

namespace
{

// Each name is used as the command word and also as the data pointer its handler gets later, so
// the strings must live as long as the tables do; string literals do.
constexpr const char *GLOBAL_NAMES[] = {"FATAL_ERROR", "INTERNAL_ERROR", "WARNING", "NEW_MACHINE",
                                        "QUIT",        "SIM_START",      "SIM_STOP"};
// The events kept per machine. Of these only QUIT_MACHINE gets a callback registered in set_assoc.
constexpr const char *MACHINE_NAMES[] = {"ATTN",     "BRANCH_SELF",  "CALLTHRU",   "NOOP",        "OBJECT_LOAD",
                                         "PTE_LOAD", "QUIT_MACHINE", "THREAD_RUN", "THREAD_STALL"};

// The data of a memory trigger made by these commands.
struct cb_memory_data {
    char *procedure; // interned
    uint32_t kinds;  // 1 read, 2 write, 3 both
};

// The chip number given to trigger procedures is the number of the thread's mcm. Without a thread
// or an mcm it is 0, which a procedure cannot tell from mcm 0.
int chip_number(const ThreadState *thread)
{
    return thread && thread->mcm ? thread->mcm->number : 0;
}

// The data is the interned procedure name itself. For address 0x100 the procedure gets "{address
// 0x0000000000000100 mcm 0 cpu 0 thread 0}" when the other numbers are 0. The cpu value is
// number_in_chip here, while system-call and PID triggers report core_id. The Tcl code is returned
// as it is, so success is 0.
int32_t PC_Trigger_Invoke(void *data, ThreadState *thread, uint64_t address, int64_t, int32_t, uint64_t)
{
    return Triggers_TCL_Call(nullptr, (const char *)data, "{address 0x%016lX mcm %d cpu %d thread %d}", (unsigned long)address,
                             chip_number(thread), thread && thread->processor ? (int)thread->processor->number_in_chip : 0,
                             thread ? (int)thread->thread_id_in_core : 0);
}

int32_t Memory_Trigger_Invoke(void *data, ThreadState *thread, uint64_t address, int64_t, int32_t effective, uint64_t)
{
    const auto *memory = (const cb_memory_data *)data;
    // The type describes the command that made the trigger, not the access that fired it: a
    // trigger made with "rw" reports "rw" for a read as well as for a write.
    const char *type = memory->kinds == 1 ? "r" : memory->kinds == 2 ? "w" : memory->kinds == 3 ? "rw" : "none";
    return Triggers_TCL_Call(nullptr, memory->procedure, "{address 0x%016lX %s type %s translate %d}", (unsigned long)address,
                             thread && thread->name ? thread->name : "", type, effective);
}

// The data is the table entry itself, which holds the procedure and, in key0, the system-call
// number.
int32_t Syscall_Trigger_Invoke(void *data, ThreadState *thread, uint64_t, int64_t, int32_t, uint64_t)
{
    const auto *entry = (const Syscall_Trigger_Entry *)data;
    GenericMachine *machine = thread ? thread->machine : nullptr;
    int code = Triggers_TCL_Call(nullptr, entry->procedure, "{sim %s mcm %d cpu %d thread %d sc %d}",
                                 machine && machine->name ? machine->name : "", chip_number(thread),
                                 thread && thread->processor ? (int)thread->processor->core_id : 0,
                                 thread ? (int)thread->thread_id_in_core : 0, (int)entry->hash.key0);
    // TCL_OK is 0, so the code is turned round here: 1 when the procedure succeeded and 0 when it
    // failed, unlike the PC and memory triggers, which return the Tcl code.
    return code == TCL_OK ? 1 : 0;
}

// The error-list callbacks of the global table; idle while their entry is inactive.
void message_trigger(Assoc_TriggerEntry *entry, const char *kind, const char *message)
{
    if (!entry || !entry->active) return;
    // The procedure gets one word, ' KIND "message" ', quoted as a list element: a message of any
    // length or with braces of its own reaches it whole (a command cut short, or a brace it does
    // not close, would end the script before the procedure is called).
    const std::string word = std::string(" ") + kind + " \"" + (message ? message : "") + "\" ";
    Tcl_Obj *element = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(element);
    Tcl_ListObjAppendElement(nullptr, element, Tcl_NewStringObj(word.c_str(), (int)word.size()));
    // The characters Tcl_GetString returns belong to the list object, so they are copied into the
    // text before the reference is dropped.
    const std::string text = std::string(entry->command) + " " + Tcl_GetString(element);
    Tcl_DecrRefCount(element);
    safe_Tcl_Eval(quarn_common.interpreter, text.c_str());
}
// Registered by set_assoc with the table entry as data, so a procedure changed later is used at
// the next error without a new registration. The other two message callbacks work the same way.
void fatal_error_trigger(void *data, const char *message)
{
    message_trigger((Assoc_TriggerEntry *)data, "FATAL_ERROR", message);
}
void internal_error_trigger(void *data, const char *message)
{
    message_trigger((Assoc_TriggerEntry *)data, "INTERNAL_ERROR", message);
}
void warning_trigger(void *data, const char *message)
{
    message_trigger((Assoc_TriggerEntry *)data, "WARNING", message);
}
void quit_machine_trigger(void *data, GenericMachine *machine)
{
    auto *entry = (Assoc_TriggerEntry *)data;
    // The entry remembers the machine it was set for, and a call about a different machine is
    // ignored. A cleared trigger is recognised by its active flag, as in message_trigger.
    if (!entry || !entry->active || entry->owner != machine) return;
    char text[256];
    if (snprintf(text, sizeof text, "%s { machine %s }", entry->command,
                 machine && machine->name ? machine->name : "") < 0)
        return;
    safe_Tcl_Eval(quarn_common.interpreter, text);
}

// Reads one whole word as an unsigned number, with the base taken from its prefix: "16", "0x10"
// and "020" all give 16. The message must hold one %s for the refused word. The value is
// overwritten even when the word is refused, so callers use it only after true.
bool read_number(Tcl_Interp *interp, const char *word, uint64_t *value, const char *message)
{
    char *end = nullptr;
    // strtoull reports overflow through errno but does not clear it on success, so an old value
    // would make a good number look bad.
    errno = 0;
    *value = strtoull(word, &end, 0);
    // An empty word would parse as 0 with no error, and "12x" as 12; the first two tests refuse
    // them, and the last refuses a number beyond 64 bits.
    if (*word && *end == '\0' && errno == 0) return true;
    SIM_TCLPRINT(interp, message, word);
    return false;
}

// "%s -> %s\n" for the active entries (and "%s -> inactive\n" when asked), sorted by name.
void Assoc_Trigger_List(Tcl_Interp *interp, TriggerTable *table, bool with_inactive)
{
    // A hash table gives its entries in no useful order, so the pointers are collected first and
    // sorted; the entries themselves stay in the table.
    std::vector<Assoc_TriggerEntry *> entries;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *e = Assoc_Trigger_First(table, &search); e; e = Assoc_Trigger_Next(table, &search))
        entries.push_back(Assoc_Trigger_Entry(e));
    std::sort(entries.begin(), entries.end(),
              [](const Assoc_TriggerEntry *a, const Assoc_TriggerEntry *b) { return strncmp(a->name, b->name, 256) < 0; });
    for (const Assoc_TriggerEntry *entry : entries) {
        if (entry->active)
            SIM_TCLPRINT(interp, "%s -> %s\n", entry->name, entry->command);
        else if (with_inactive)
            SIM_TCLPRINT(interp, "%s -> inactive\n", entry->name);
    }
}

// ---- associative triggers ----

int set_assoc(Selector *selector, TriggerTable *table, Tcl_Interp *interp, const char *name, const char *procedure)
{
    // Stores the procedure in the table's entry for the name; a null return means the table has no
    // such event. What follows connects the entry to the callback that fires it.
    Assoc_TriggerEntry *entry = Assoc_Trigger_Set(table, name, procedure);
    if (!entry) {
        SIM_TCLPRINT(interp, "assoc trigger not found (%s) ", name);
        return 1;
    }
    // The callback is registered once per entry and reads the command when it fires. Without this
    // test, setting the procedure a second time would register a second callback and run it twice
    // for one event.
    if (!entry->registration) {
        if (!strcmp(name, "FATAL_ERROR"))
            entry->registration = Callback_register_at_fatal_error(0, "TRIGGER", fatal_error_trigger, entry);
        else if (!strcmp(name, "INTERNAL_ERROR"))
            entry->registration = Callback_register_at_internal_error(0, "TRIGGER", internal_error_trigger, entry);
        else if (!strcmp(name, "WARNING"))
            entry->registration = Callback_register_at_warning(0, "TRIGGER", warning_trigger, entry);
    }
    // QUIT_MACHINE is tied to one machine, so the owner is stored on each set, and the callback
    // compares it before running the procedure. Without a selected machine nothing is registered.
    if (!strcmp(name, "QUIT_MACHINE")) {
        GenericMachine *machine = select_machine(selector);
        entry->owner = machine;
        if (!entry->registration && machine)
            entry->registration = Callback_register_quit_machine(
                0, machine->name, reinterpret_cast<CallbackFunction>(quit_machine_trigger), entry);
    }
    // The reply names the event and the new procedure, for example "WARNING: my_proc".
    SIM_TCLPRINT(interp, "%s: %s", name, procedure);
    return 0;
}

// The event name comes from the data pointer given when the table was built, so the only word read
// from the command is the procedure, argv[1].
int GlobalTriggerSetAssocCmd(Selector *selector, void *data, Tcl_Interp *interp, int, char **argv)
{
    return set_assoc(selector, quarn_common.trigger_table, interp, (const char *)data, argv[1]);
}

int GlobalTriggerClearAssocCmd(Selector *, Tcl_Interp *interp, int, char **argv)
{
    // The event name is looked up as typed; the machine's clear command converts it to upper case
    // first.
    const char *old = Assoc_Trigger_Clear(quarn_common.trigger_table, argv[1]);
    if (!old) {
        SIM_TCLPRINT(interp, "assoc trigger not found (%s) ", argv[1]);
        return 1;
    }
    // The result is the procedure that was set before, which lets a script put it back later.
    SIM_TCLPRINT(interp, "%s", old);
    return 0;
}

int GlobalTriggerDisplayAssocListCmd(Selector *, Tcl_Interp *interp, int, char **)
{
    // Prints active entries alone; the "avail" command passes true and so also shows the names
    // that can still be set.
    Assoc_Trigger_List(interp, quarn_common.trigger_table, false);
    return 0;
}

int GlobalTriggerDisplayAssocAvailCmd(Selector *, Tcl_Interp *interp, int, char **)
{
    Assoc_Trigger_List(interp, quarn_common.trigger_table, true);
    return 0;
}

// Gives null when no machine is selected, and callers hand that on to the table functions.
TriggerTable *machine_table(Selector *selector)
{
    GenericMachine *machine = select_machine(selector);
    return machine ? machine->trigger_table : nullptr;
}

int TriggerSetAssocCmd(Selector *selector, void *data, Tcl_Interp *interp, int, char **argv)
{
    return set_assoc(selector, machine_table(selector), interp, (const char *)data, argv[1]);
}

int TriggerClearAssocCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    // The name is copied into 256 bytes below, so 255 characters is the longest that fits with its
    // terminator. Longer names are refused rather than cut, since a cut name could match another
    // event.
    if (strlen(argv[1]) >= 256) {
        SIM_TCLPRINT(interp, "assoc name (%s) too long", argv[1]);
        return 1;
    }
    char name[256];
    snprintf(name, sizeof name, "%s", argv[1]);
    // The conversion works in place, hence the copy: argv belongs to the caller. "quit_machine" is
    // looked up as "QUIT_MACHINE".
    Force_Upper(name);
    const char *old = Assoc_Trigger_Clear(machine_table(selector), name);
    if (!old) {
        SIM_TCLPRINT(interp, "assoc trigger not found (%s) ", name);
        return 1;
    }
    SIM_TCLPRINT(interp, "%s", old);
    return 0;
}

// Shows the global events before the machine's, since both kinds can fire for the same machine.
// The headings are printed even when a table has nothing to show.
int display_assoc(Selector *selector, Tcl_Interp *interp, bool with_inactive)
{
    GenericMachine *machine = select_machine(selector);
    SIM_TCLPRINT(interp, "\nGlobal Triggers\n");
    Assoc_Trigger_List(interp, quarn_common.trigger_table, with_inactive);
    SIM_TCLPRINT(interp, "\nMachine Triggers for %s\n", machine && machine->name ? machine->name : "");
    Assoc_Trigger_List(interp, machine ? machine->trigger_table : nullptr, with_inactive);
    return 0;
}

int TriggerDisplayAssocListCmd(Selector *selector, Tcl_Interp *interp, int, char **)
{
    return display_assoc(selector, interp, false);
}

int TriggerDisplayAssocAvailCmd(Selector *selector, Tcl_Interp *interp, int, char **)
{
    return display_assoc(selector, interp, true);
}

int TriggerDisplayAssocProcCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    Assoc_TriggerEntry *entry = Assoc_Trigger_Search(machine_table(selector), argv[1]);
    // The reply starts with 1 so that a script can tell a found event, such as "1 my_proc", from
    // the empty result of an unknown one.
    if (entry) SIM_TCLPRINT(interp, "%d %s", 1, entry->command);
    return 0;
}

// ---- PC and real-address PC triggers ----

void forget_procedure(void *procedure)
{
    // Gives the string release the signature that trigger data release needs. The data of a PC
    // trigger is nothing but the interned name.
    FORGET_STRING((char *)procedure);
}

int set_pc(Selector *selector, Tcl_Interp *interp, char **argv, bool real)
{
    GenericMachine *machine = select_machine(selector);
    uint64_t address = 0;
    // The address is read before the machine is checked, so a bad address is reported even when no
    // machine is selected.
    if (!read_number(interp, argv[1], &address,
                     real ? "RealPC trigger: error reading address (%s) " : "pc trigger: error reading address (%s) "))
        return 1;
    if (!machine) return 1;
    // The procedure names go with the triggers when the machine quits.
    Trigger_Data_Release__Register(PC_Trigger_Invoke, forget_procedure);
    // The trigger holds this interned name as its data, since argv does not outlive the command.
    // clear_pc or the registered release function gives it up.
    char *procedure = REMEMBER_STRING(argv[2]);
    if (real)
        Trigger_RealPC__Add(machine, address, PC_Trigger_Invoke, procedure);
    else
        Trigger_PC__Add(machine, address, PC_Trigger_Invoke, procedure);
    // The reply is read back from the machine's table instead of being echoed from argv[2], so it
    // shows the procedure a search for this address finds.
    PC_TriggerEntry *entry = real ? Trigger_RealPC__Search(machine, address) : Trigger_PC__Search(machine, address);
    if (entry) SIM_TCLPRINT(interp, "%s", (const char *)entry->data);
    return 0;
}

int TriggerSetPcCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    return set_pc(selector, interp, argv, false);
}

int TriggerSetRealPCCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    return set_pc(selector, interp, argv, true);
}

// Removes triggers at the address until none is left, so several procedures on one address go
// together. An address without a trigger gives an empty result and still succeeds.
int clear_pc(Selector *selector, Tcl_Interp *interp, char **argv, bool real)
{
    GenericMachine *machine = select_machine(selector);
    uint64_t address = 0;
    if (!read_number(interp, argv[1], &address,
                     real ? "real pc trigger: error reading address (%s) " : "pc trigger: error reading address (%s) "))
        return 1;
    while (PC_TriggerEntry *entry = real ? Trigger_RealPC__Remove(machine, address)
                                         : Trigger_PC__Remove(machine, address)) {
        // The name is printed before it is forgotten, because forgetting may free the string.
        SIM_TCLPRINT(interp, "%s", (const char *)entry->data);
        FORGET_STRING((char *)entry->data);
        // Remove only takes the entry out of the table, so it is still readable above; it is freed
        // last. Real-address entries have the same type and are freed by the same function.
        Trigger_PC__Delete(entry);
    }
    return 0;
}

int TriggerClearPcCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    return clear_pc(selector, interp, argv, false);
}

int TriggerClearRealPCCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    return clear_pc(selector, interp, argv, true);
}

int TriggerDisplayPcListCmd(Selector *selector, Tcl_Interp *interp, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    // The separator is empty before the first address and a newline from then on, so the list has
    // no trailing newline. The other lists below use the same method.
    const char *separator = "";
    for (PC_TriggerEntry *e = Trigger_PC__First(machine); e; e = Trigger_PC__Next(machine, e)) {
        SIM_TCLPRINT(interp, "%s0x%016lX", separator, (unsigned long)e->hash.key0);
        separator = "\n";
    }
    return 0;
}

int TriggerDisplayRealPCListCmd(Selector *selector, Tcl_Interp *interp, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    const char *separator = "";
    for (PC_TriggerEntry *e = Trigger_RealPC__First(machine); e; e = Trigger_RealPC__Next(machine, e)) {
        // A blank follows each address here, which the plain PC list does not print; scripts that
        // split the list by line will see it.
        SIM_TCLPRINT(interp, "%s0x%016lX ", separator, (unsigned long)e->hash.key0);
        separator = "\n";
    }
    return 0;
}

// An address without a trigger leaves the result empty and returns 0; only an unreadable address
// is an error.
int display_pc_addr(Selector *selector, Tcl_Interp *interp, char **argv, bool real)
{
    GenericMachine *machine = select_machine(selector);
    uint64_t address = 0;
    if (!read_number(interp, argv[1], &address, "pc trigger: error reading address (%s) ")) return 1;
    PC_TriggerEntry *entry = real ? Trigger_RealPC__Search(machine, address) : Trigger_PC__Search(machine, address);
    if (entry) SIM_TCLPRINT(interp, "%s", (const char *)entry->data);
    return 0;
}

int TriggerDisplayPcAddrCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    return display_pc_addr(selector, interp, argv, false);
}

int TriggerDisplayRealPCAddrCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    return display_pc_addr(selector, interp, argv, true);
}

// ---- memory triggers ----

cb_memory_data *memory_data(const char *procedure, uint32_t kinds)
{
    cb_memory_data *data = QUARN_ZALLOC(1, cb_memory_data);
    if (!data) return nullptr;
    data->procedure = REMEMBER_STRING(procedure);
    data->kinds = kinds;
    return data;
}

// The single way to release that data, used by set, clear and the registered release function. The
// name is forgotten first, as the pointer to it lies in the block being freed.
void free_memory_data(cb_memory_data *data)
{
    if (!data) return;
    FORGET_STRING(data->procedure);
    QUARN_FREE(data);
}

int TriggerSetMemorySystemCmd(Selector *selector, void *kinds_word, Tcl_Interp *interp, int, char **argv)
{
    // The kinds travel in the data pointer itself, not behind it: the "r", "w" and "rw" words were
    // registered with 1, 2 and 3.
    uint32_t kinds = (uint32_t)(uintptr_t)kinds_word;
    GenericMachine *machine = select_machine(selector);
    uint64_t start = 0, end = 0;
    int effective = 0;
    if (!tclstr_to_uint64_t(interp, argv[1], &start, "addr1")) return 1;
    if (!tclstr_to_uint64_t(interp, argv[2], &end, "addr2")) return 1;
    if (!tclstr_to_int(interp, argv[3], &effective, "effective")) return 1;
    // The flag is stored in the trigger and later shown as "translate", so values other than 0 and
    // 1 are refused before anything is made.
    if (effective != 0 && effective != 1) {
        SIM_TCLPRINT(interp, "memory trigger: effective mode must be 0 for real mode, 1 for translation enabled.");
        return 1;
    }
    if (!machine) return 1;
    // Lets the data be released by its own function, since it is a block with a string inside and
    // not a bare name like that of a PC trigger.
    Trigger_Data_Release__Register(Memory_Trigger_Invoke, [](void *data) { free_memory_data((cb_memory_data *)data); });
    // Each trigger owns its data, so that clearing the two triggers of "rw" frees each once.
    for (uint32_t kind : {MEMORY_TRIGGER_READ, MEMORY_TRIGGER_WRITE}) {
        // A trigger covers one kind of access. With kinds 3 both passes of the loop make a
        // trigger, with 1 or 2 just one of them does.
        if (!(kinds & kind)) continue;
        // The data gets the full kinds, not the kind of this pass, which is how both halves of
        // "rw" come to report their type as "rw".
        cb_memory_data *data = memory_data(argv[4], kinds);
        if (!data) return 1;
        Memory_Trigger *trigger =
            Trigger_Memory__Add(machine, start, end, effective, kind, 0, Memory_Trigger_Invoke, data);
        if (!trigger || trigger->data != data) free_memory_data(data); // an equal trigger took its place
    }
    tt_memtrigger_reset();
    return 0;
}

int TriggerClearMemorySystemCmd(Selector *selector, void *kinds_word, Tcl_Interp *interp, int, char **argv)
{
    uint32_t kinds = (uint32_t)(uintptr_t)kinds_word;
    GenericMachine *machine = select_machine(selector);
    uint64_t start = 0, end = 0;
    if (!tclstr_to_uint64_t(interp, argv[1], &start, "addr1")) return 1;
    if (!tclstr_to_uint64_t(interp, argv[2], &end, "addr2")) return 1;
    // The reply holds one procedure per removed trigger, on lines of their own, so clearing an
    // "rw" pair can name the same procedure twice.
    const char *separator = "";
    while (Memory_Trigger *trigger = Trigger_Memory__Remove(machine, start, end, kinds)) {
        if (trigger->count > 0) continue;
        // The data pointer is taken out of the trigger first. The procedure is then printed, the
        // data freed and the trigger deleted, in that order, as each step needs what the next one
        // releases.
        auto *data = (cb_memory_data *)trigger->data;
        SIM_TCLPRINT(interp, "%s%s", separator, data ? data->procedure : "");
        separator = "\n";
        free_memory_data(data);
        Trigger_Memory__Delete(trigger);
    }
    return 0;
}

int TriggerDisplayMemorySystemListCmd(Selector *selector, Tcl_Interp *interp, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    const char *separator = "";
    // One item is shown per trigger, marked R or W, so a range set with "rw" appears as two items
    // with the same addresses and procedure.
    for (Memory_Trigger *t = Trigger_Memory__First(machine); t; t = Trigger_Memory__Next(machine, t)) {
        const auto *data = (const cb_memory_data *)t->data;
        SIM_TCLPRINT(interp, "%s{ %s addr1 0x%016lX addr2 0x%016lX translate %d proc \"%s\" }", separator,
                     t->read ? "R" : "W", (unsigned long)t->start, (unsigned long)t->end, t->effective,
                     data ? data->procedure : "");
        separator = "\n";
    }
    return 0;
}

// ---- system-call triggers ----

int TriggerSetSyscallCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    uint64_t number = 0;
    if (!read_number(interp, argv[1], &number, "syscall_trigger: error reading syscall number (%s) ")) return 1;
    if (!machine) return 1;
    // An existing entry for the number is taken out and reused, so a number has one procedure and
    // a second set replaces the first. Only a new number needs an allocation.
    Syscall_Trigger_Entry *entry = Trigger_Syscall__Remove(machine, number);
    if (!entry) entry = QUARN_ZALLOC(1, Syscall_Trigger_Entry);
    if (!entry) {
        SIM_TCLPRINT(interp, "internal error: syscall_trigger: failed to allocate Syscall Trigger hash entry");
        return 1;
    }
    // The keys are filled in before the entry is added, because the table files it by them; key1
    // is not needed for system calls and is kept at 0.
    entry->hash.key0 = number;
    entry->hash.key1 = 0;
    entry->callback = Syscall_Trigger_Invoke;
    // The entry is its own callback data, so Syscall_Trigger_Invoke can reach both the procedure
    // and the number from one pointer.
    entry->data = entry;
    snprintf(entry->procedure, sizeof entry->procedure, "%s", argv[2]);
    Trigger_Syscall__Add(machine, entry);
    SIM_TCLPRINT(interp, "%s", Trigger_Syscall__Search(machine, number)->procedure);
    return 0;
}

int TriggerClearSyscallCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    uint64_t number = 0;
    if (!read_number(interp, argv[1], &number, "syscall_trigger: error reading syscall number (%s) ")) return 1;
    // Repeats until no entry for the number is left. The procedure text lies inside the entry, so
    // it is printed before the entry is freed.
    while (Syscall_Trigger_Entry *entry = Trigger_Syscall__Remove(machine, number)) {
        SIM_TCLPRINT(interp, "%s", entry->procedure);
        QUARN_FREE(entry);
    }
    return 0;
}

int TriggerDisplaySyscallListCmd(Selector *selector, Tcl_Interp *interp, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    const char *separator = "";
    for (Syscall_Trigger_Entry *e = Trigger_Syscall__First(machine); e; e = Trigger_Syscall__Next(machine, e)) {
        // The number is printed in decimal, whatever base it was typed in: one set as 0x10 is
        // listed as "16 -> my_proc".
        SIM_TCLPRINT(interp, "%s%ld -> %s", separator, (long)e->hash.key0, e->procedure);
        separator = "\n";
    }
    return 0;
}

int TriggerDisplaySyscallCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    uint64_t number = 0;
    if (!read_number(interp, argv[1], &number, "syscall_trigger: error reading syscall number (%s) ")) return 1;
    Syscall_Trigger_Entry *entry = Trigger_Syscall__Search(select_machine(selector), number);
    // A number without a trigger answers "?" and succeeds, so a script has to compare the text and
    // not the return code.
    SIM_TCLPRINT(interp, "%s", entry ? entry->procedure : "?");
    return 0;
}

// ---- console triggers ----

// Copies a command word into a 256-byte field; a word that does not fit is refused with a message
// naming the field.
bool copy_field(Tcl_Interp *interp, char *field, const char *word, const char *what)
{
    // The size of the field is not passed in, so each target must have room for
    // CONSOLE_TRIGGER_TEXT_LEN bytes. That also holds for the buffers of TRIGGER_PROCEDURE_LEN
    // bytes that the PID and cycle commands pass.
    size_t length = strlen(word);
    if (length >= CONSOLE_TRIGGER_TEXT_LEN) {
        SIM_TCLPRINT(interp, "%s too long (%zu characters, at most %d)", what, length, CONSOLE_TRIGGER_TEXT_LEN - 1);
        return false;
    }
    // The extra byte copies the terminator; the test above has left room for it.
    memcpy(field, word, length + 1);
    return true;
}

int TriggerSetConsoleCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    ConsoleDevice *console = select_console(selector);
    if (!console) {
        SIM_TCLPRINT(interp, "Console is not found (NULL)");
        return 1;
    }
    // Both words are checked in this local copy before anything is allocated, so a refused word
    // leaves no entry to free and the console's list as it was.
    Console_Trigger probe;
    if (!copy_field(interp, probe.match, argv[1], "console trigger: console string") ||
        !copy_field(interp, probe.command, argv[2], "console trigger: procedure name"))
        return 1;
    Console_Trigger *entry = QUARN_ZALLOC(1, Console_Trigger);
    if (!entry) return 1;
    memcpy(entry->match, probe.match, sizeof entry->match);
    memcpy(entry->command, probe.command, sizeof entry->command);
    // The length is kept with the text so that Trigger_Check_Console can rule out short lines
    // without measuring the match text each time.
    entry->match_length = (int32_t)strlen(entry->match);
    // New entries go to the front of the list. When two match texts fit the same line, the one set
    // last is therefore found first.
    entry->next = console->triggers;
    console->triggers = entry;
    // The old count is tested, so line saving is switched on by the first trigger and not again
    // for later ones while the count stays above 0.
    if (console->trigger_count++ == 0) Console_Save_Lines(console, 1);
    SIM_TCLPRINT(interp, "%s", entry->match);
    return 0;
}

int TriggerClearConsoleCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    ConsoleDevice *console = select_console(selector);
    if (!console) {
        SIM_TCLPRINT(interp, "Console is not found (NULL)");
        return 1;
    }
    // The search is the one used for console lines: it finds the newest trigger whose match text
    // occurs in the given word. Clearing with "host login:" thus also finds a trigger set on
    // "login:".
    Console_Trigger *found = Trigger_Check_Console(console->triggers, argv[1]);
    if (!found) {
        SIM_TCLPRINT(interp, "console trigger not found (%s) ", argv[1]);
        return 1;
    }
    // The walk goes over the links rather than the entries, so the first entry is unlinked in the
    // same way as a later one, by overwriting the pointer that leads to it.
    for (Console_Trigger **link = &console->triggers; *link; link = &(*link)->next)
        if (*link == found) {
            *link = found->next;
            break;
        }
    // The count must follow the list's length, since TriggerSetConsoleCmd uses 0 to recognise the
    // first trigger.
    console->trigger_count--;
    // The reply is the procedure, which lies inside the entry, so the entry is freed only after
    // printing.
    SIM_TCLPRINT(interp, "%s", found->command);
    QUARN_FREE(found);
    return 0;
}

int TriggerDisplayConsoleListCmd(Selector *selector, Tcl_Interp *interp, int, char **)
{
    ConsoleDevice *console = select_console(selector);
    // Lists the newest trigger first, which is also the order in which lines are compared. A
    // missing console gives an empty list and no error, unlike set and clear.
    for (Console_Trigger *e = console ? console->triggers : nullptr; e; e = e->next)
        SIM_TCLPRINT(interp, "\"%s\" -> {%s}\n", e->match, e->command);
    return 0;
}

// ---- process-id triggers ----

int processor_number(const ThreadState *thread)
{
    return thread && thread->processor ? (int)thread->processor->core_id : 0;
}

// Follows one process id from thread to thread; entry->mapped is the thread it was last seen on.
// When pid 7 moves from thread 0 to thread 1 the procedure is called twice, first with "{unmap pid
// 7 mcm 0 cpu 0 thread 0}" and then with "{map pid 7 mcm 0 cpu 0 thread 1}". Returns 1 for success
// and 0 when a call fails.
int32_t PID_Trigger_Invoke(void *data, ThreadState *thread, uint64_t pid, int64_t, int32_t, uint64_t)
{
    auto *entry = (PID_TrackEntry *)data;
    // Being seen again on the same thread is not a move, so this returns before the translator's
    // tasks are stopped and before any procedure runs.
    if (entry->mapped == thread) return 1;
    pturbo_zap_all_threads_now("PID Trigger");
    // A new entry has no thread yet, so the first sighting reports a map without an unmap before
    // it.
    if (ThreadState *old = entry->mapped) {
        int code = Triggers_TCL_Call(nullptr, entry->procedure, "{unmap pid %ld mcm %d cpu %d thread %d}", (long)pid,
                                     chip_number(old), processor_number(old), (int)old->thread_id_in_core);
        // A failed unmap call leaves entry->mapped on the old thread, so the move is not recorded
        // and the next sighting on another thread reports the unmap again.
        if (code != TCL_OK) return 0;
    }
    // The new thread is recorded before the map call, so it stays recorded even if that call
    // fails.
    entry->mapped = thread;
    int code = Triggers_TCL_Call(nullptr, entry->procedure, "{map pid %ld mcm %d cpu %d thread %d}", (long)pid,
                                 chip_number(thread), processor_number(thread),
                                 thread ? (int)thread->thread_id_in_core : 0);
    return code == TCL_OK ? 1 : 0;
}

int TriggerTrackPIDCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    uint64_t pid = 0;
    if (!read_number(interp, argv[1], &pid, "pid track: error reading pid (%s) ")) return 1;
    if (!machine) return 1;
    char procedure[TRIGGER_PROCEDURE_LEN];
    // The name is checked before the old entry is taken out of the table; a name that is too long
    // therefore leaves the existing tracking in place.
    if (!copy_field(interp, procedure, argv[2], "pid track: procedure name")) return 1;
    // Reusing the entry keeps its mapped thread, so changing the procedure of a tracked pid does
    // not cause a second map report for the thread it is already on.
    PID_TrackEntry *entry = Trigger_PID__Remove(machine, pid);
    if (!entry) entry = QUARN_ZALLOC(1, PID_TrackEntry);
    if (!entry) {
        SIM_TCLPRINT(interp, "internal error: pid track: failed to allocate PID track hash entry");
        return 1;
    }
    entry->hash.key0 = pid;
    entry->hash.key1 = 0;
    memcpy(entry->procedure, procedure, sizeof procedure);
    entry->callback = PID_Trigger_Invoke;
    // The entry is passed to its own callback, which needs to update the mapped thread in it as
    // well as read the procedure.
    entry->data = entry;
    Trigger_PID__Add(machine, entry);
    SIM_TCLPRINT(interp, "%s", Trigger_PID__Search(machine, pid)->procedure);
    return 0;
}

int TriggerClearPIDTrackCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    uint64_t pid = 0;
    if (!read_number(interp, argv[1], &pid, "PID track clear: error reading pid (%s) ")) return 1;
    while (PID_TrackEntry *entry = Trigger_PID__Remove(machine, pid)) {
        // The procedure text is part of the entry and has to be printed before the entry is freed.
        SIM_TCLPRINT(interp, "%s", entry->procedure);
        QUARN_FREE(entry);
    }
    return 0;
}

int TriggerDisplayPIDTrackListCmd(Selector *selector, Tcl_Interp *interp, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    const char *separator = "";
    for (PID_TrackEntry *e = Trigger_PID__First(machine); e; e = Trigger_PID__Next(machine, e)) {
        // Shows the pid in decimal with its procedure; the thread it is mapped to is not shown.
        SIM_TCLPRINT(interp, "%s%ld -> %s", separator, (long)e->hash.key0, e->procedure);
        separator = "\n";
    }
    return 0;
}

int TriggerDisplayPIDTrackCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    uint64_t pid = 0;
    if (!read_number(interp, argv[1], &pid, "pid track display: error reading pid (%s) ")) return 1;
    PID_TrackEntry *entry = Trigger_PID__Search(select_machine(selector), pid);
    // An untracked pid answers "?" with a return of 0, as the system-call display does.
    SIM_TCLPRINT(interp, "%s", entry ? entry->procedure : "?");
    return 0;
}

// ---- cycle triggers ----

uint64_t base_ticks_per_cycle(GenericMachine *machine)
{
    // Falls back to 1 when there is no machine, no base domain or a rate of 0, so that callers can
    // divide by the result.
    time_domain *domain = machine ? machine->base_domain : nullptr;
    return domain && domain->ticks_per_cycle ? domain->ticks_per_cycle : 1;
}

// The job of one cycle trigger: waits for the delay, then runs the procedure unless the trigger was
// cleared meanwhile; it owns the entry and frees it in every case.
void Cycle_Trigger_Job(void *argument)
{
    auto *entry = (Cycle_Trigger_Entry *)argument;
    // The delay is kept in cycles and the wait is in ticks: with 4 ticks per cycle a delay of 100
    // waits 400 ticks.
    current_delay_ticks(entry->delay * base_ticks_per_cycle(entry->machine));
    // A clear during the wait sets active to 0 and has already taken the entry out of the table,
    // so only the free below is left to do.
    if (entry->active) {
        // The parallel translator's tasks stop first, so that the procedure sees the machine as it
        // stands at this cycle (the instructions its threads ran count only when their tasks end).
        pturbo_zap_all_threads_now("cycle trigger");
        safe_Tcl_Eval(quarn_common.interpreter, entry->procedure);
        // Removal goes by entry and not by key, since several triggers can share one delay and the
        // others must stay. It has to come before the free, or the table would keep a dangling
        // pointer.
        Trigger_Cycle__Remove_By_Entry(entry);
    }
    QUARN_FREE(entry);
}

// Turns the requested cycle into a delay from now and starts a job that waits for it. The job and
// the table share one entry: the table lets it be listed and cleared, and the job frees it.
int TriggerSetCycleCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    uint64_t cycle = 0;
    if (!read_number(interp, argv[1], &cycle, "cycle trigger: error reading cycles (%s) ")) return 1;
    if (!machine) return 1;
    char procedure[TRIGGER_PROCEDURE_LEN];
    if (!copy_field(interp, procedure, argv[2], "cycle trigger: procedure name")) return 1;
    uint64_t now = 0;
    if (machine->tsim) {
        uint64_t per_cycle = base_ticks_per_cycle(machine);
        // The current time is rounded up to whole cycles: with 4 ticks per cycle, tick 9 gives (9
        // + 3) / 4 = 3, and tick 8 gives 2.
        now = (machine->tsim->now + per_cycle - 1) / per_cycle;
    } else {
        sim_error("tsim in machine is NULL!!!!");
    }
    Cycle_Trigger_Entry *entry = QUARN_ZALLOC(1, Cycle_Trigger_Entry);
    if (!entry) {
        SIM_TCLPRINT(interp, "cycle trigger: error allocating Cycle_Trigger_Entry structure");
        return 1;
    }
    // A cycle already reached fires at the next opportunity instead of after a wrapped-around delay.
    uint64_t delay = cycle > now ? cycle - now : 0;
    // The key is the remaining delay and not the cycle that was typed. Set at cycle 100 for cycle
    // 150, the trigger is listed, displayed and cleared as 50, and the key does not count down as
    // time passes.
    entry->hash.key0 = delay;
    entry->hash.key1 = 0;
    entry->delay = delay;
    entry->active = 1;
    entry->machine = machine;
    memcpy(entry->procedure, procedure, sizeof procedure);
    // The job is started before the entry goes into the table, so on failure no table refers to
    // the entry and freeing it is enough. Once the job exists it owns the entry, and this function
    // must not free it.
    if (!machine->tsim || !job_new_exec(machine->tsim, "cycle trigger", nullptr, Cycle_Trigger_Job, entry)) {
        QUARN_FREE(entry);
        return 1;
    }
    Trigger_Cycle__Add(machine, entry);
    return 0;
}

int TriggerClearCycleCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    uint64_t key = 0;
    if (!read_number(interp, argv[1], &key, "cycle_trigger: error reading cycle number (%s) ")) return 1;
    const char *separator = "";
    // Takes out every trigger stored under this delay. The entries stay readable after removal
    // because their jobs still hold them.
    while (Cycle_Trigger_Entry *entry = Trigger_Cycle__Remove(machine, key)) {
        SIM_TCLPRINT(interp, "%s%s", separator, entry->procedure);
        separator = "\n";
        entry->active = 0; // its job frees it when it wakes
    }
    return 0;
}

int TriggerDisplayCycleListCmd(Selector *selector, Tcl_Interp *interp, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    const char *separator = "";
    for (Cycle_Trigger_Entry *e = Trigger_Cycle__First(machine); e; e = Trigger_Cycle__Next(machine, e)) {
        // The number shown is the key, the delay worked out when the trigger was set, and is the
        // value to give to "clear cycle".
        SIM_TCLPRINT(interp, "%s%ld -> %s", separator, (long)e->hash.key0, e->procedure);
        separator = "\n";
    }
    return 0;
}

int TriggerDisplayCycleCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    uint64_t key = 0;
    if (!read_number(interp, argv[1], &key, "cycle_trigger: error reading cycle number (%s) ")) return 1;
    Cycle_Trigger_Entry *entry = Trigger_Cycle__Search(select_machine(selector), key);
    SIM_TCLPRINT(interp, "%s", entry ? entry->procedure : "?");
    return 0;
}

} // namespace

// The shared way from a fired trigger to Tcl: the text is built in the global trigger table's
// buffer and evaluated in the common interpreter. The machine argument is unused, so callers pass
// null. Returns the Tcl code, TCL_OK on success.
int Triggers_TCL_Call(GenericMachine *, const char *procedure, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int code = vTriggers_TCL_Call(quarn_common.trigger_table, procedure, format, args);
    va_end(args);
    return code;
}

// Returns the first entry in list order whose match text occurs anywhere in the line, or null.
// With the newest entry at the front, a later trigger hides an earlier one that fits the same
// line. A plain substring is compared, with no patterns.
Console_Trigger *Trigger_Check_Console(Console_Trigger *list, const char *line)
{
    if (!line) return nullptr;
    size_t length = strlen(line);
    // A text longer than the line cannot occur in it, so the length test saves the search:
    // "login:" has 6 characters and is not looked for in a line of 5.
    for (Console_Trigger *e = list; e; e = e->next)
        if ((size_t)e->match_length <= length && strstr(line, e->match)) return e;
    return nullptr;
}

// Builds the commands for events that belong to no machine: "set assoc EVENT procedure", "clear
// assoc EVENT" and the two "display assoc" lists. Their handlers work on
// quarn_common.trigger_table, so they need no selected machine.
SimCmdTable *build_GlobalTriggerCmd_table(void)
{
    SimCmdTable *table = Init_SimCmdTable("trigger");
    SimCmdTable *set = Init_SimCmdTable("globaltriggerset");
    SimCmdTable *set_assoc_table = Init_SimCmdTable("globaltriggersetassoc");
    // One handler serves the whole list; the name passed as data tells it which event was typed.
    // The cast drops const only to fit the parameter, and the handler reads it back as const.
    for (const char *name : GLOBAL_NAMES)
        add_sim_obj_method(set_assoc_table, name, GlobalTriggerSetAssocCmd, "GlobalTriggerSetAssocCmd", (void *)name, 1,
                           0, "{procedure-name}");
    connect_subtable(set, "assoc", set_assoc_table, 0, nullptr);
    connect_subtable(table, "set", set, 0, nullptr);
    SimCmdTable *clear = Init_SimCmdTable("globaltriggerclear");
    add_simcommand(clear, "assoc", GlobalTriggerClearAssocCmd, "GlobalTriggerClearAssocCmd", 1, 0, "{event-name}");
    connect_subtable(table, "clear", clear, 0, nullptr);
    SimCmdTable *display = Init_SimCmdTable("globaltriggerdisplay");
    SimCmdTable *display_assoc_table = Init_SimCmdTable("globaltriggerdisplayassoc");
    add_simcommand(display_assoc_table, "list", GlobalTriggerDisplayAssocListCmd, "GlobalTriggerDisplayAssocListCmd",
                   0, 0, nullptr);
    add_simcommand(display_assoc_table, "avail", GlobalTriggerDisplayAssocAvailCmd,
                   "GlobalTriggerDisplayAssocAvailCmd", 0, 0, nullptr);
    connect_subtable(display, "assoc", display_assoc_table, 0, nullptr);
    connect_subtable(table, "display", display, 0, nullptr);
    return table;
}

// Builds the machine's trigger commands as three branches, set, clear and display, each with a
// word per kind of trigger. The handlers take the machine or console from the selector when they
// run, so the table itself holds no machine.
SimCmdTable *build_triggerCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("trigger");

    SimCmdTable *set = Init_SimCmdTable("triggerset");
    // Has the same table name as the global one but is a new table, filled with the machine's
    // events and their own handler.
    SimCmdTable *set_assoc_table = Init_SimCmdTable("globaltriggersetassoc");
    for (const char *name : MACHINE_NAMES)
        add_sim_obj_method(set_assoc_table, name, TriggerSetAssocCmd, "TriggerSetAssocCmd", (void *)name, 1, 0,
                           "{procedure-name}");
    connect_subtable(set, "assoc", set_assoc_table, 0, nullptr);
    // The handlers of these commands read argv[1] and argv[2] without testing argc, so the count
    // of 2 must match them; the same goes for the counts of the clear and display commands.
    add_simcommand(set, "console", TriggerSetConsoleCmd, "TriggerSetConsoleCmd", 2, 0,
                   "{console-string} {procedure-name}");
    add_simcommand(set, "pid", TriggerTrackPIDCmd, "TriggerTrackPIDCmd", 2, 0, "{pid} {procedure-name}");
    add_simcommand(set, "pc", TriggerSetPcCmd, "TriggerSetPcCmd", 2, 0, "{address} {procedure-name}");
    add_simcommand(set, "real_pc", TriggerSetRealPCCmd, "TriggerSetRealPCCmd", 2, 0, "{address} {procedure-name}");
    add_simcommand(set, "cycle", TriggerSetCycleCmd, "TriggerSetCycleCmd", 2, 0, "{cycles} {procedure-name}");
    add_simcommand(set, "syscall", TriggerSetSyscallCmd, "TriggerSetSyscallCmd", 2, 0, "{sc} {procedure-name}");
    SimCmdTable *set_memory = Init_SimCmdTable("triggersetmemory");
    SimCmdTable *set_memory_system = Init_SimCmdTable("triggersetmemorysystem");
    const char *set_usage = "{start-addr} {end-addr} {pre-translate:0|1} {procedure-name}";
    // The three words share one handler and differ in the data: 1 for read, 2 for write and 3,
    // both bits, for "rw". The names still differ by word.
    add_sim_obj_method(set_memory_system, "r", TriggerSetMemorySystemCmd, "TriggerSetMemorySystemReadCmd",
                       (void *)(uintptr_t)1, 4, 0, set_usage);
    add_sim_obj_method(set_memory_system, "w", TriggerSetMemorySystemCmd, "TriggerSetMemorySystemWriteCmd",
                       (void *)(uintptr_t)2, 4, 0, set_usage);
    add_sim_obj_method(set_memory_system, "rw", TriggerSetMemorySystemCmd, "TriggerSetMemorySystemRWCmd",
                       (void *)(uintptr_t)3, 4, 0, set_usage);
    connect_subtable(set_memory, "system", set_memory_system, 0, nullptr);
    connect_subtable(set, "memory", set_memory, 0, nullptr);
    connect_subtable(table, "set", set, 0, nullptr);

    SimCmdTable *clear = Init_SimCmdTable("triggerclear");
    add_simcommand(clear, "assoc", TriggerClearAssocCmd, "TriggerClearAssocCmd", 1, 0, "{event-name}");
    add_simcommand(clear, "console", TriggerClearConsoleCmd, "TriggerClearConsoleCmd", 1, 0, "{console-string}");
    add_simcommand(clear, "pid", TriggerClearPIDTrackCmd, "TriggerClearPIDTrackCmd", 1, 0, "{pid}");
    add_simcommand(clear, "pc", TriggerClearPcCmd, "TriggerClearPcCmd", 1, 0, "{address}");
    add_simcommand(clear, "real_pc", TriggerClearRealPCCmd, "TriggerClearRealPCCmd", 1, 0, "{address}");
    add_simcommand(clear, "cycle", TriggerClearCycleCmd, "TriggerClearCycleCmd", 1, 0, "{cycle}");
    add_simcommand(clear, "syscall", TriggerClearSyscallCmd, "TriggerClearSyscallCmd", 1, 0, "{sc}");
    SimCmdTable *clear_memory = Init_SimCmdTable("triggerclearmemory");
    SimCmdTable *clear_memory_system = Init_SimCmdTable("triggerclearmemorysystem");
    const char *clear_usage = "{start-addr} {end-addr} ";
    // The data values must agree with those of the set commands, because the handler passes them
    // on to choose which kinds of trigger are removed.
    add_sim_obj_method(clear_memory_system, "r", TriggerClearMemorySystemCmd, "TriggerClearMemorySystemReadCmd",
                       (void *)(uintptr_t)1, 2, 0, clear_usage);
    add_sim_obj_method(clear_memory_system, "w", TriggerClearMemorySystemCmd, "TriggerClearMemorySystemWriteCmd",
                       (void *)(uintptr_t)2, 2, 0, clear_usage);
    add_sim_obj_method(clear_memory_system, "rw", TriggerClearMemorySystemCmd, "TriggerClearMemorySystemRWCmd",
                       (void *)(uintptr_t)3, 2, 0, clear_usage);
    connect_subtable(clear_memory, "system", clear_memory_system, 0, nullptr);
    connect_subtable(clear, "memory", clear_memory, 0, nullptr);
    connect_subtable(table, "clear", clear, 0, nullptr);

    SimCmdTable *display = Init_SimCmdTable("triggerdisplay");
    SimCmdTable *display_assoc_table = Init_SimCmdTable("triggerdisplayassoc");
    add_simcommand(display_assoc_table, "list", TriggerDisplayAssocListCmd, "TriggerDisplayAssocListCmd", 0, 0,
                   nullptr);
    add_simcommand(display_assoc_table, "avail", TriggerDisplayAssocAvailCmd, "TriggerDisplayAssocAvailCmd", 0, 0,
                   nullptr);
    // Looks up the machine's events only, while "list" and "avail" beside it show the global ones
    // too.
    add_simcommand(display_assoc_table, "proc", TriggerDisplayAssocProcCmd, "TriggerDisplayAssocProcCmd", 1, 0,
                   "{event-name}");
    connect_subtable(display, "assoc", display_assoc_table, 0, nullptr);
    SimCmdTable *display_console = Init_SimCmdTable("triggerdisplayconsole");
    add_simcommand(display_console, "list", TriggerDisplayConsoleListCmd, "TriggerDisplayConsoleListCmd", 0, 0,
                   nullptr);
    connect_subtable(display, "console", display_console, 0, nullptr);
    SimCmdTable *display_pid = Init_SimCmdTable("triggerdisplaypid");
    add_simcommand(display_pid, "list", TriggerDisplayPIDTrackListCmd, "TriggerDisplayPIDTrackListCmd", 0, 0,
                   nullptr);
    add_simcommand(display_pid, "pid", TriggerDisplayPIDTrackCmd, "TriggerDisplayPIDTrackCmd", 1, 0, "{pid}");
    connect_subtable(display, "pid", display_pid, 0, nullptr);
    SimCmdTable *display_pc = Init_SimCmdTable("triggerdisplaypc");
    add_simcommand(display_pc, "list", TriggerDisplayPcListCmd, "TriggerDisplayPcListCmd", 0, 0, nullptr);
    add_simcommand(display_pc, "addr", TriggerDisplayPcAddrCmd, "TriggerDisplayPcAddrCmd", 1, 0, "{address}");
    connect_subtable(display, "pc", display_pc, 0, nullptr);
    SimCmdTable *display_real_pc = Init_SimCmdTable("triggerdisplayrealpc");
    add_simcommand(display_real_pc, "list", TriggerDisplayRealPCListCmd, "TriggerDisplayRealPCListCmd", 0, 0,
                   nullptr);
    add_simcommand(display_real_pc, "addr", TriggerDisplayRealPCAddrCmd, "TriggerDisplayRealPCAddrCmd", 1, 0,
                   "{address}");
    connect_subtable(display, "real_pc", display_real_pc, 0, nullptr);
    SimCmdTable *display_cycle = Init_SimCmdTable("triggerdisplaycycle");
    add_simcommand(display_cycle, "list", TriggerDisplayCycleListCmd, "TriggerDisplayCycleListCmd", 0, 0, nullptr);
    add_simcommand(display_cycle, "cycle", TriggerDisplayCycleCmd, "TriggerDisplayCycleCmd", 1, 0, "{cycle}");
    connect_subtable(display, "cycle", display_cycle, 0, nullptr);
    SimCmdTable *display_memory = Init_SimCmdTable("triggerdisplaymemory");
    // The word "list" is itself the one argument here, so the command is "display memory system
    // list"; the handler does not look at the word and lists the triggers whatever it is.
    add_simcommand(display_memory, "system", TriggerDisplayMemorySystemListCmd, "TriggerDisplayMemorySystemListCmd",
                   1, 0, "{list}");
    connect_subtable(display, "memory", display_memory, 0, nullptr);
    SimCmdTable *display_syscall = Init_SimCmdTable("triggerdisplaysyscall");
    add_simcommand(display_syscall, "list", TriggerDisplaySyscallListCmd, "TriggerDisplaySyscallListCmd", 0, 0,
                   nullptr);
    add_simcommand(display_syscall, "sc", TriggerDisplaySyscallCmd, "TriggerDisplaySyscallCmd", 1, 0, "{sc}");
    connect_subtable(display, "syscall", display_syscall, 0, nullptr);
    connect_subtable(table, "display", display, 0, nullptr);
    return table;
}
