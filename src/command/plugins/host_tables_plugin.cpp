// The host-tables plug-in: attaches to a machine the command tables that the simulator builds for a
// host and attaches nowhere itself, so that a user reaches checkpoints, statistics, trace control and
// the full settings from Tcl:
//
//   m plugin load normal <build>/plugins/quarn_host_tables.so
//
// Machine: "save", "ram", "trc", "MachineStats", "job", "ereader", "ProcessTree", "callbacks", "as"
// (the AS message unit of the selected chip), and one table per entry of the timing models'
// "build_simcmd" callback list under its command word, and the "add_simcmd" entries' commands in
// its "load" table ("load vuxo") and in a "stats" table that the machine, each processor and each
// thread share ("stats bucket_create", "bucket_start", "bucket_stop"). Each chip: "set" (the full chip
// settings), "full_display", "as" and "pic" (the interrupt controller's checkpoint values). Each processor
// table: "options" (the processor options) and "tag". Each thread: "ThreadStats", "full_set" and
// "full_display" (the full thread settings). A word the table already holds is left alone, so loading the
// plug-in again changes nothing. Machines defined after the load get the same tables (through the machines'
// fix-up list), so that a checkpoint taken from one machine can be restored into a fresh one in the same
// session; unloading the plug-in stops that.
#include <cstddef>

#include "command/guest/process_tree_commands.h"
#include "command/language/cmd_table.h"
#include "command/language/global_commands.h"
#include "command/language/machine_vocabulary.h"
#include "command/machine/job_commands.h"
#include "command/machine/mcm_settings_commands.h"
#include "command/processor/processor_cmd_tables.h"
#include "command/processor/processor_option_commands.h"
#include "command/machine/save_restore_commands.h"
#include "command/language/selector.h"
#include "command/machine/statistics_commands.h"
#include "command/server/trc_commands.h"
#include "machine/hooks/command_hooks.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/callbacks.h"

namespace
{

typedef SimCmdTable *(*TableBuilder)(void *argument);

void attach(SimCmdTable *table, const char *word, TableBuilder builder)
{
    if (!table || Search_SimCmdTable(table, word)) return;
    connect_subtable(table, word, builder(nullptr), 0, nullptr);
}

// The interrupt controller's checkpoint handlers, which no table of the simulator holds.
SimCmdTable *build_pic_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("pic");
    add_simcommand(table, "checkpoint", pic_checkpointCmd, "pic_checkpointCmd", -1, 0,
                   "{field} [thread] [priority] [index]");
    add_simcommand(table, "restart", pic_restartCmd, "pic_restartCmd", -1, 0,
                   "{field} {thread} {value} [priority]");
    add_simcommand(table, "display", pic_displayCmd, "pic_displayCmd", 1, 0, "{field}");
    return table;
}

typedef void (*AddSimCmd)(void *data, SimCmdTable *table);

template <typename Visit> void for_each_add_simcmd(Visit visit)
{
    for (Callback_Function *entry = callBackFunctionLists[CALLBACK_ADD_SIMCMD].head; entry;
         entry = entry->next)
        if (entry->function) visit(reinterpret_cast<AddSimCmd>(entry->function), entry->data);
}

// Hangs under "stats" of the table what the "add_simcmd" entries add to a "stats" sub-table. They
// are given a scratch table holding an empty "stats" table (an entry may add to the table itself,
// as "load vuxo" does; that stays in the scratch table, which is freed).
void attach_stats(SimCmdTable *table)
{
    if (!table || Search_SimCmdTable(table, "stats")) return;
    SimCmdTable *holder = Init_SimCmdTable("stats-holder");
    SimCmdTable *stats = Init_SimCmdTable("stats");
    connect_subtable(holder, "stats", stats, 0, nullptr);
    for_each_add_simcmd([&](AddSimCmd add, void *data) { add(data, holder); });
    SimCmdTableEntry *entry = Search_SimCmdTable(holder, "stats");
    entry->subtable = nullptr;
    entry->is_table = 0;
    Quit_SimCmdTable(holder);
    if (stats->first)
        connect_subtable(table, "stats", stats, 0, nullptr);
    else
        Quit_SimCmdTable(stats);
}

void attach_machine_tables(GenericMachine *machine)
{
    SimCmdTable *top = machine->command_table;
    attach(top, "save", build_saveCmd_table);
    attach(top, "ram", build_ramCmd_table);
    attach(top, "trc", build_trcCmd_table);
    attach(top, "MachineStats", build_MachineStatsCmd_table);
    attach(top, "job", build_job_cmd_table);
    attach(top, "ereader", build_ereaderCmd_table);
    attach(top, "ProcessTree", build_ProcessTree_table);
    attach(top, "callbacks", [](void *) { return build_CallbackCmd_table(); });
    attach(top, "as", build_accel_switchboard_table);
    // The timing models register their tables with the command word as the entry's data.
    for (Callback_Function *entry = callBackFunctionLists[CALLBACK_BUILD_SIMCMD].head; entry;
         entry = entry->next) {
        const char *word = static_cast<const char *>(entry->data);
        if (!word || !entry->function || Search_SimCmdTable(top, word)) continue;
        add_simtable(top, word, nullptr, entry->name, reinterpret_cast<SimCmdBuilder>(entry->function),
                     (void *)"", 0, nullptr);
    }

    // The models' "add_simcmd" entries add their commands to the machine's "load" table.
    SimCmdTable *load = Search_SimCmdTable(top, "load") ? SimCmd_Get_SubTable(top, "load") : nullptr;
    for_each_add_simcmd([&](AddSimCmd add, void *data) {
        if (load) add(data, load);
    });
    // The core model's statistics-bucket commands: a "stats" table of its own (a table is freed with
    // its owner) for the machine, each processor and each thread, so that a bucket command acts on
    // the threads of the level it is given at.
    attach_stats(top);
    for (uint32_t n = 0; n < machine->total_threads; n++) {
        ThreadState *thread = GenericMachine__Thread(machine, (int32_t)n);
        if (!thread) continue;
        attach_stats(thread->command_table);
        if (thread->processor) attach_stats(thread->processor->command_table);
    }

    for (uint32_t i = 0; i < machine->num_mcms; i++) {
        MCM *chip = machine->mcms ? machine->mcms[i] : nullptr;
        if (!chip) continue;
        attach(chip->command_table, "set", build_mcm_SetCmd_table);
        attach(chip->command_table, "full_display", build_mcm_DisplayCmd_table);
        attach(chip->command_table, "as", build_accel_switchboard_table);
        attach(chip->command_table, "pic", build_pic_table);
    }
    for (uint32_t n = 0; n < machine->total_threads; n++) {
        ThreadState *thread = GenericMachine__Thread(machine, (int32_t)n);
        if (!thread) continue;
        attach(thread->command_table, "ThreadStats", build_ThreadStatsCmd_table);
        attach(thread->command_table, "full_set", [](void *) { return build_ppc_setCmd_table(); });
        attach(thread->command_table, "full_display", [](void *) { return build_ppc_displayCmd_table(); });
        if (thread->processor) {
            attach(thread->processor->command_table, "options", build_ProcessorOptionsCmd_table);
            attach(thread->processor->command_table, "tag", build_tagCmd_table);
        }
    }
}

char event_name[] = "Event_Core_Mode_Change";
char *event_names[] = {event_name, nullptr};

// The name of the plug-in's entry in the machines' fix-up list; after every other fix-up.
const char *const FIX_ENTRY = "host-tables plug-in";
constexpr int32_t FIX_PRIORITY = 0x7FFFFFFF;

void attach_at_fix(void *, GenericMachine *machine)
{
    if (machine) attach_machine_tables(machine);
}

} // namespace

extern "C" {

// The plug-in interface asks for at least one event: a mode change is rare, so listening costs
// nothing while the guest runs.
char **plugin_init(int, char **, Selector *selector)
{
    GenericMachine *machine = selector ? selector->machine : nullptr;
    if (machine) attach_machine_tables(machine);
    Callback_Clear_function(FIX_ENTRY);
    Callback_register_fix(FIX_PRIORITY, FIX_ENTRY, reinterpret_cast<CallbackFunction>(attach_at_fix),
                          nullptr);
    return event_names;
}

void plugin_quit(void)
{
    Callback_Clear_function(FIX_ENTRY);
}

int Event_Core_Mode_Change(void *)
{
    return 0;
}
}
