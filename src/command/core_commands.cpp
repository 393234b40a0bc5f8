// The cycle-level core's command tables.
#include "command/core_commands.h"

#include <tcl.h>

#include <strings.h>

#include "command/cache_commands.h"
#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "core/core_model.h"
#include "core/core_stats.h"
#include "processor/records/generic_machine.h"
#include "processor/records/processor_state.h"
#include "processor/records/thread_state.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

namespace
{

// Builds the command tables of the cycle-level core and holds the handlers they name. A handler
// receives the selector, the interpreter and the command's words, turns them into calls on the
// core model, prints through SIM_TCLPRINT and returns 0 or 1. The bucket commands reach their
// threads through each_selected_thread. ccoreGlobalConfig is the shared state: its fixed flag
// tells whether the model has been built. bucket_create builds the model when it has to, while
// bucket_start and bucket_stop refuse every name until that is done.
constexpr const char *STATS_USAGE = "{print|reset|verbose_print} [-o file]";

// Calls visit(thread) for the threads of the selection level: the machine's (0), the selected
// processor's (2) or the selected thread (3). False at the chip level (1), with its message;
// true otherwise, or false when visit answers false (the walk stops there).
template <typename Visit> int each_selected_thread(Selector *selector, Tcl_Interp *interpreter, Visit visit)
{
    switch (what_selector_level(selector)) {
    case 0: {
        GenericMachine *machine = select_machine(selector);
        // With no machine the loop body never runs and the walk counts as complete; an empty
        // thread slot is skipped, not treated as a stop.
        for (int32_t i = 0; machine && i < GenericMachine__ThreadCount(machine); i++)
            if (ThreadState *thread = GenericMachine__Thread(machine, i))
                if (!visit(thread)) return 0;
        return 1;
    }
    case 2: {
        ProcessorState *core = select_processor(selector);
        for (uint32_t i = 0; core && i < core->num_threads; i++)
            if (!visit(&core->threads[i])) return 0;
        return 1;
    }
    case 3: {
        ThreadState *thread = select_thread(selector);
        // No selected thread also counts as a complete walk (1); 0 is kept for a visit that
        // answered false.
        return thread && !visit(thread) ? 0 : 1;
    }
    default:
        SIM_TCLPRINT(interpreter, "Wrong selector level");
        // This is neither 0 nor 1: bucket_switch tests for 0 alone, so it does not add its own
        // "Couldn't find bucket" after this message.
        return -1;
    }
}

// Starts or stops the named bucket on each selected thread, ending at the first thread that fails.
// Nothing is rolled back: if the second of three threads lacks the bucket, the first stays
// switched, the third is untouched and the command returns 1.
int bucket_switch(Selector *selector, Tcl_Interp *interpreter, const char *name, bool start)
{
    if (!ccoreGlobalConfig.fixed) {
        SIM_TCLPRINT(interpreter, "Couldn't find bucket: %s", name);
        return 1;
    }
    int walked = each_selected_thread(selector, interpreter, [&](ThreadState *thread) {
        // A thread without a core state has no buckets.
        if (!thread->cthread) return false;
        return (start ? CThreadStats_bucket_start(thread->cthread, name)
                      : CThreadStats_bucket_stop(thread->cthread, name)) != 0;
    });
    if (walked == 0) {
        SIM_TCLPRINT(interpreter, "Couldn't find bucket: %s", name);
        return 1;
    }
    return 0;
}

} // namespace

// The table registers this with a word count of -1, so the words are passed on unchecked and
// Cache_cmd_stats_argv works on them, with the core's own print and reset functions as callbacks.
int CycleCore_tcl_cmd_stats(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return Cache_cmd_stats_argv(select_machine(selector), interpreter, argc, argv, STATS_USAGE,
                                CycleCore_stats_print, CycleCore_stats_reset);
}

int CycleCore_tcl_cmd_counters(Selector *, Tcl_Interp *interpreter, int, char **)
{
    return Cache_cmd_counters(interpreter, CycleCore_stats_counters);
}

int CycleCore_tcl_cmd_dump(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    int ok = 0;
    int64_t core = (int64_t)STRING2INT_rc(argv[1], &ok);
    // A word that is no number, or a number outside the cores, falls through to the general dump
    // instead of failing. With n_cores 4, "2" dumps core 2, while "4" and "-1" take the other
    // branch; the signed cast is what lets -1 be seen as negative.
    if (ok && core >= 0 && core < (int64_t)ccoreGlobalConfig.n_cores)
        CycleCore_dump_one((int32_t)core);
    else
        CycleCore_dump_cb(nullptr);
    SIM_TCLPRINT(interpreter, ":::CCoreState DUMP DONE!:::");
    return 0;
}

// Finds the configuration of the selected thread's core, through the thread's core state when
// there is one and otherwise by searching the configurations as read, then sets the flag in it.
int CycleCore_tcl_cmd_chicken_switch(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int ok = 0;
    int on = STRING2BOOLEAN_rc(argv[1], &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Usage: %s {on|off}", argv[0]);
        return 1;
    }
    ThreadState *thread = select_thread(selector);
    CCoreConfig *config = thread && thread->cthread ? thread->cthread->config : nullptr;
    if (thread && !thread->cthread) {
        // Before the model is built the switch goes into the core's configuration as read, and
        // the model's fix applies it.
        GenericMachine *machine = select_machine(selector);
        // The index j serves both as processor number in the machine and as position in
        // core_config, so the two must stay in the same order.
        for (uint32_t j = 0; machine && ccoreGlobalConfig.core_config && j < ccoreGlobalConfig.n_cores; j++)
            if (GenericMachine__Processor(machine, (int32_t)j) == thread->processor)
                config = ccoreGlobalConfig.core_config[j];
    }
    if (!config) {
        SIM_TCLPRINT(interpreter, "%s: the selected thread has no core of the cycle-level model", argv[0]);
        return 1;
    }
    config->flag[CF_chicken_switch] = on ? 1 : 0;
    // Only switching on in a built model needs this extra call; off just clears the flag. The
    // thread cannot be null here, since config is set only by way of a thread.
    if (on && thread->cthread) CycleCore_chicken_switch_on(config);
    return 0;
}

int CycleCore_tcl_cmd_setting(Selector *, Tcl_Interp *, int, char **)
{
    CycleCore_config_print(nullptr, nullptr, 0);
    return 0;
}

int CCoreStats_tcl_cmd_bucket_create(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    // Threads get their buckets through cthread, so the model has to be fixed before the walk. A
    // thread still without a core state is skipped here, whereas start and stop end their walk at
    // it.
    if (!ccoreGlobalConfig.fixed) CycleCore_fix(select_machine(selector));
    each_selected_thread(selector, interpreter, [&](ThreadState *thread) {
        if (thread->cthread) CThreadStats_bucket_create(thread->cthread, argv[1]);
        return true;
    });
    return 0;
}

int CCoreStats_tcl_cmd_bucket_start(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    return bucket_switch(selector, interpreter, argv[1], true);
}

int CCoreStats_tcl_cmd_bucket_stop(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    return bucket_switch(selector, interpreter, argv[1], false);
}

SimCmdTable *CycleCore_build_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("core");
    // A count of -1 leaves the checking of words to the handler. Handlers registered with 1 read
    // argv[1] without looking at argc, so their count must keep covering the words they use.
    add_simcommand(table, "stats", CycleCore_tcl_cmd_stats, "CycleCore_tcl_cmd_stats", -1, 0, STATS_USAGE);
    add_simcommand(table, "counters", CycleCore_tcl_cmd_counters, "CycleCore_tcl_cmd_counters", 0, 0,
                   COUNTERS_USAGE);
    add_simcommand(table, "dump", CycleCore_tcl_cmd_dump, "CycleCore_tcl_cmd_dump", 1, 0, "{core-id}");
    SimCmdTable *set = Init_SimCmdTable("set");
    add_simcommand(set, "chicken_switch", CycleCore_tcl_cmd_chicken_switch,
                   "CycleCore_tcl_cmd_chicken_switch", 1, 0, "{on|off}");
    connect_subtable(table, "set", set, 0, nullptr);
    SimCmdTable *display = Init_SimCmdTable("display");
    add_simcommand(display, "setting", CycleCore_tcl_cmd_setting, "CycleCore_tcl_cmd_setting", 0, 0,
                   "(Show the setting of the core)");
    connect_subtable(table, "display", display, 0, nullptr);
    return table;
}

SimCmdTable *CycleCore_build_public_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("core");
    add_simcommand(table, "stats", CycleCore_tcl_cmd_stats, "CycleCore_tcl_cmd_stats", -1, 0, STATS_USAGE);
    return table;
}

void CycleCore_add_simcmds(void *, SimCmdTable *table)
{
    // The bucket commands hang below "stats", so that entry must be in the table before this is
    // called; otherwise nothing is added.
    if (!table || !Search_SimCmdTable(table, "stats")) return;
    SimCmdTable *stats = SimCmd_Get_SubTable(table, "stats");
    add_simcommand(stats, "bucket_create", CCoreStats_tcl_cmd_bucket_create,
                   "CCoreStats_tcl_cmd_bucket_create", 1, 0, "{name}");
    add_simcommand(stats, "bucket_start", CCoreStats_tcl_cmd_bucket_start, "CCoreStats_tcl_cmd_bucket_start",
                   1, 0, "{name}");
    add_simcommand(stats, "bucket_stop", CCoreStats_tcl_cmd_bucket_stop, "CCoreStats_tcl_cmd_bucket_stop", 1,
                   0, "{name}");
}
