// The cache model's command tables: "caches" (registered as "cache") with statistics, dumps, the
// host address of a physical address, preloads and the "set", "display" and "prefetch" sub-tables;
// the public "caches" table, the NCU and CIU "set" tables and Cache_DisplayCmd, which nothing
// registers.
#include "cache/hooks/cache_commands.h"
#include "command/cache_commands.h"
#include "command/cache_checkpoint_commands.h"

#include <tcl.h>

#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "cache/cache_config.h"
#include "cache/cache_debug.h"
#include "cache/cache_init.h"
#include "cache/cache_nodelay.h"
#include "cache/cache_services.h"
#include "cache/cache_stat.h"
#include "cache/icache.h"
#include "cache/l1cache.h"
#include "cache/l2cache.h"
#include "cache/l3cache.h"
#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "processor/records/generic_machine.h"
#include "runtime/message_capture.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

// Turns the words of the cache commands into calls on the cache model and builds the tables that
// hold them. A handler takes its machine from the selector where it needs one, parses its words,
// calls the model and answers through the Tcl interpreter. The stats handlers share
// Cache_cmd_stats_argv, which checks the words and passes them to Cache_cmd_stats_words, directly
// or with the output sent to a file. Preload instead needs the selected thread's record, which
// Cache_cmd_selected_top finds by walking the built records; it gives null without a thread or a
// match.
CachesTop *Cache_cmd_selected_top(Selector *selector)
{
    ThreadState *thread = select_thread(selector);
    for (uint32_t n = 0; thread && n < Cache_num_tops(); n++) {
        CachesTop *top = CACHE_ID_TO_TOP(n);
        if (top->thread_state == thread) return top;
    }
    return nullptr;
}

// Keep this list equal to the words Cache_cmd_stats_words handles: Cache_cmd_stats_argv accepts a
// word on this answer, so one listed here but not handled there would pass and do nothing.
bool Cache_cmd_stats_acts(const char *word)
{
    for (const char *action : {"print", "dump", "verbose_print", "verbose_dump", "reset"})
        if (!strcasecmp(word, action)) return true;
    return false;
}

int Cache_cmd_stats_words(GenericMachine *machine, const char *word, CacheStatsPrint print,
                          CacheStatsReset reset)
{
    // The last two arguments of print are with_config and per_thread. The plain words pass 0 and 0
    // and the verbose ones 0 and 1, so the configuration is not asked for here.
    if (!strcasecmp(word, "print") || !strcasecmp(word, "dump"))
        print(nullptr, machine, 0, 0);
    else if (!strcasecmp(word, "verbose_print") || !strcasecmp(word, "verbose_dump"))
        print(nullptr, machine, 0, 1);
    else if (!strcasecmp(word, "reset"))
        reset(nullptr, machine);
    return 0;
}

// argv[0] is the command itself, so "print" alone makes argc 2 and "print -o out.txt" makes it 4;
// other counts, or another word in place of "-o", are refused. The count is tested first, which
// keeps the reads of argv[1] and argv[2] inside the array.
int Cache_cmd_stats_argv(GenericMachine *machine, Tcl_Interp *interpreter, int argc, char **argv,
                         const char *usage, CacheStatsPrint print, CacheStatsReset reset)
{
    // A word the command neither acts on nor lists (a typing mistake) is refused, never ignored.
    if ((argc != 2 && !(argc == 4 && !strcmp(argv[2], "-o"))) ||
        (!Cache_cmd_stats_acts(argv[1]) && !SimCmd_Usage_Lists(usage, argv[1])))
        return SimCmd_Usage_Refusal(interpreter, argv[0], usage);
    if (argc == 2) return Cache_cmd_stats_words(machine, argv[1], print, reset);
    // The callback captures nothing, which lets it convert to a plain function pointer, and gets
    // its arguments through this struct instead. The struct lives on this stack frame, so the
    // callback must run before Message_print_to_file returns.
    struct Words {
        GenericMachine *machine;
        const char *word;
        CacheStatsPrint print;
        CacheStatsReset reset;
    } words{machine, argv[1], print, reset};
    auto run = [](void *data) {
        auto *w = static_cast<Words *>(data);
        Cache_cmd_stats_words(w->machine, w->word, w->print, w->reset);
    };
    if (!Message_print_to_file(argv[3], run, &words)) {
        SIM_TCLPRINT(interpreter, "%s: cannot write %s", argv[0], argv[3]);
        return 1;
    }
    return 0;
}

int Cache_cmd_counters(Tcl_Interp *interpreter, StatCountersGather gather)
{
    // Tcl allows appending only to an unshared list, so the list is filled completely before
    // Tcl_SetObjResult takes a reference to it.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    gather(
        [](void *data, const char *name, uint64_t value) {
            Tcl_Obj *to = static_cast<Tcl_Obj *>(data);
            // Name and value become two neighbouring elements, so counters a = 5 and b = 2 give
            // the list "a 5 b 2". The length -1 makes Tcl read the name up to its terminating
            // null.
            Tcl_ListObjAppendElement(nullptr, to, Tcl_NewStringObj(name, -1));
            Tcl_ListObjAppendElement(nullptr, to, Tcl_NewWideIntObj((Tcl_WideInt)value));
        },
        list);
    Tcl_SetObjResult(interpreter, list);
    return 0;
}

namespace
{

// Backs words that are accepted without effect. The handler names registered beside it, such as
// "Cache_tcl_cmd_l2_frequency", are only strings; this function is what runs.
int do_nothing(Selector *, Tcl_Interp *, int, char **)
{
    return 0;
}

} // namespace

namespace
{

// These texts also decide which words are let through: Cache_cmd_stats_argv accepts a word that
// the usage lists even if nothing acts on it. So "on" passes with the first text and is refused
// with the second.
constexpr const char *STATS_USAGE = "{on|off|print|reset|verbose} [-o file]";
constexpr const char *PUBLIC_STATS_USAGE = "{print|reset|verbose} [-o file]";

} // namespace

int Cache_tcl_cmd_stats(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return Cache_cmd_stats_argv(select_machine(selector), interpreter, argc, argv, STATS_USAGE,
                                Cache_stats_print, Cache_stats_reset);
}

// The same command in the public table, with that table's usage.
int Cache_tcl_cmd_public_stats(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return Cache_cmd_stats_argv(select_machine(selector), interpreter, argc, argv, PUBLIC_STATS_USAGE,
                                Cache_stats_print, Cache_stats_reset);
}

int Cache_tcl_cmd_counters(Selector *, Tcl_Interp *interpreter, int, char **)
{
    // The counters call takes no machine, so the selector has no influence on the result.
    return Cache_cmd_counters(interpreter, Cache_stats_counters);
}

int Cache_tcl_cmd_dump(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    GenericMachine *machine = select_machine(selector);
    int ok = 0;
    uint64_t number = STRING2INT_rc_silent(argv[1], &ok);
    // The number is a thread index in the selected machine, compared with the thread count before
    // it is narrowed to int32_t. With 4 threads, 3 dumps that thread, while 4, a word that is no
    // number or a missing machine leads to Cache_dump.
    if (ok && machine && number < (uint64_t)GenericMachine__ThreadCount(machine))
        Cache_dump_one(GenericMachine__Thread(machine, (int32_t)number));
    else
        Cache_dump(nullptr);
    SIM_TCLPRINT(interpreter, ":::CACHE DUMP DONE:::");
    return 0;
}

// A word that does not parse is reported and the dump goes on with what the parser gave.
int Cache_tcl_cmd_core_dump(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int ok = 0;
    uint64_t select = STRING2INT_rc_silent(argv[1], &ok);
    if (!ok) SIM_TCLPRINT(interpreter, "Usage: %s {on|off}", argv[0]);
    int with_data = STRING2BOOLEAN_rc(argv[2], &ok);
    if (!ok) SIM_TCLPRINT(interpreter, "Usage: %s {on|off}", argv[0]);
    Cache_dump_contents(select_machine(selector), select, with_data ? 1 : 0);
    SIM_TCLPRINT(interpreter, " ");
    return 0;
}

int Cache_tcl_cmd_read_pa(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int ok = 0;
    uint64_t pa = STRING2INT_rc_silent(argv[1], &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Usage: %s physical-address", argv[0]);
        return 1;
    }
    // The printed pointer is an address in the simulator's own process, not a simulated one.
    SIM_TCLPRINT(interpreter, "Quarn addr: <%p>", (void *)Cache_memory_host(select_machine(selector), pa, 1));
    return 0;
}

int Cache_tcl_cmd_preload(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    const char *level = argv[1];
    bool instruction = !strcasecmp(level, "L1I");
    // Checking the level first means a wrong word is refused before anything is built, and it lets
    // the final else below stand for L3.
    if (!instruction && strcasecmp(level, "L1D") && strcasecmp(level, "L2") && strcasecmp(level, "L3")) {
        SIM_TCLPRINT(interpreter, "Usage: %s {L1I|L1D|L2|L3} ea pa {r|w}", argv[0]);
        return 1;
    }
    // Addresses that do not parse would preload an arbitrary line: refused.
    int ea_ok = 0, pa_ok = 0;
    uint64_t ea = STRING2INT_rc_silent(argv[2], &ea_ok);
    uint64_t pa = STRING2INT_rc_silent(argv[3], &pa_ok);
    if (!ea_ok || !pa_ok) {
        SIM_TCLPRINT(interpreter, "Usage: %s {L1I|L1D|L2|L3} ea pa {r|w}", argv[0]);
        return 1;
    }
    GenericMachine *machine = select_machine(selector);
    char why[512];
    // Builds the hierarchy on demand, so a preload can come before the machine enters a cached
    // mode. This must precede the lookup of the thread's record, which finds nothing while there
    // are no tops; on failure the buffer holds the reason.
    if (!Cache_num_tops() && machine && !Cache_build(machine, why, sizeof why)) {
        SIM_TCLPRINT(interpreter, "Cannot build the caches: %s", why);
        return 1;
    }
    CachesTop *top = Cache_cmd_selected_top(selector);
    // Both units are required whatever the level, and the L3 preload is reached through top->l2.
    if (!top || !top->l1 || !top->l2) {
        SIM_TCLPRINT(interpreter, "No cache hierarchy for the selected thread");
        return 1;
    }
    // Only the first letter counts: "w" and "Write" preload for writing, and a word starting with
    // another letter is taken as a read. The L1I preload does not use it.
    int write = argv[4][0] == 'w' || argv[4][0] == 'W';
    if (instruction)
        ICache_preload(top, ea, pa);
    else if (!strcasecmp(level, "L1D"))
        L1Cache_preload(top, ea, pa, write);
    else if (!strcasecmp(level, "L2"))
        L2Cache_preload(top, ea, pa, write);
    else
        L3Cache_preload(top->l2, ea, pa, write);
    return 0;
}

int Cache_tcl_cmd_monitor_period(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int ok = 0;
    uint64_t period = STRING2INT_rc_silent(argv[1], &ok);
    // The setting is 32 bits wide, so larger values are refused instead of cut; 4294967296 would
    // otherwise be stored as 0.
    if (!ok || period > UINT32_MAX) {
        SIM_TCLPRINT(interpreter, "Usage: %s {cycles}", argv[0]);
        return 1;
    }
    // The period is stored before the monitor starts, since the start call is handed only the
    // machine.
    cacheGlobalConfig.monitor_period = (uint32_t)period;
    Cache_start_access_monitor(select_machine(selector));
    SIM_TCLPRINT(interpreter, "Cache monitor delay: %s\n", argv[1]);
    return 0;
}

int Cache_tcl_cmd_setting(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    // The hierarchy and its settings are made when the machine first enters a cached mode.
    if (!Cache_num_tops()) {
        SIM_TCLPRINT(interpreter,
                     "The caches are built when the machine first enters a cached mode (warmup, "
                     "simple_warmup, full, cache_only, cycle); until then \"display config -all cache/\" "
                     "lists their configuration keys");
        return 0;
    }
    Cache_config_print(nullptr, select_machine(selector), 0);
    return 0;
}

int Cache_DisplayCmd(Selector *, Tcl_Interp *interpreter, int, char **)
{
    SIM_TCLPRINT(interpreter, "Not yet supported");
    return 0;
}

namespace
{

// Of these words only "monitor_period" has an effect; the four frequencies are accepted and
// dropped.
SimCmdTable *build_cacheSetCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("cache set");
    add_simcommand(table, "l1i_frequency", do_nothing, "Cache_tcl_cmd_l1i_frequency", 1, 0, "{frequency}");
    add_simcommand(table, "l1d_frequency", do_nothing, "Cache_tcl_cmd_l1d_frequency", 1, 0, "{frequency}");
    add_simcommand(table, "l2_frequency", do_nothing, "Cache_tcl_cmd_l2_frequency", 1, 0, "{frequency}");
    add_simcommand(table, "l3_frequency", do_nothing, "Cache_tcl_cmd_l3_frequency", 1, 0, "{frequency}");
    add_simcommand(table, "monitor_period", Cache_tcl_cmd_monitor_period, "Cache_tcl_cmd_monitor_period", 1,
                   0, "{cycles}");
    return table;
}

SimCmdTable *build_cacheDisplayCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("cache display");
    add_simcommand(table, "status", do_nothing, "Cache_tcl_cmd_status", 0, 0, "(show the cache status)");
    add_simcommand(table, "setting", Cache_tcl_cmd_setting, "Cache_tcl_cmd_setting", 0, 0,
                   "(Show cache configuration)");
    return table;
}

// A table of one frequency word that changes nothing.
SimCmdTable *frequency_table(const char *name, const char *handler_name, const char *usage)
{
    SimCmdTable *table = Init_SimCmdTable(name);
    add_simcommand(table, "frequency", do_nothing, handler_name, 1, 0, usage);
    return table;
}

} // namespace

SimCmdTable *Cache_build_cmd_table(void *argument)
{
    SimCmdTable *table = Init_SimCmdTable("caches");
    // The count -1 leaves checking to the handler, because "stats" takes either one word or three.
    // The other counts must cover the argv entries their handlers read unchecked: preload goes up
    // to argv[4] and so is registered with 4.
    add_simcommand(table, "stats", Cache_tcl_cmd_stats, "Cache_tcl_cmd_stats", -1, 0, STATS_USAGE);
    add_simcommand(table, "counters", Cache_tcl_cmd_counters, "Cache_tcl_cmd_counters", 0, 0, COUNTERS_USAGE);
    add_simcommand(table, "dump", Cache_tcl_cmd_dump, "Cache_tcl_cmd_dump", 1, 0, "{processor-id}");
    add_simcommand(table, "core_dump", Cache_tcl_cmd_core_dump, "Cache_tcl_cmd_core_dump", 2, 0,
                   "flag dump_data");
    add_simcommand(table, "read_pa", Cache_tcl_cmd_read_pa, "Cache_tcl_cmd_read_pa", 1, 0, "pa");
    add_simcommand(table, "preload", Cache_tcl_cmd_preload, "Cache_tcl_cmd_preload", 4, 0,
                   "{L1D|L1I|L2|L3} ea pa {read|write}");
    Cache_add_checkpoint_cmds(table);
    // Sub-tables are handed over as builder functions together with the argument, not as finished
    // tables.
    add_simtable(table, "set", nullptr, "NULL", build_cacheSetCmd_table, argument, 0, nullptr);
    add_simtable(table, "display", nullptr, "NULL", build_cacheDisplayCmd_table, argument, 0, nullptr);
    add_simtable(table, "prefetch", nullptr, "NULL", PE_build_cmd_table, argument, 0, nullptr);
    return table;
}

SimCmdTable *Cache_build_public_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("caches");
    // The handler differs from the one in the full table only in its usage text, though the name
    // string registered is the same.
    add_simcommand(table, "stats", Cache_tcl_cmd_public_stats, "Cache_tcl_cmd_stats", -1, 0,
                   PUBLIC_STATS_USAGE);
    return table;
}

SimCmdTable *NCU_build_set_cmd_table(void *)
{
    // The argument is never parsed, so even a word that is no number returns 0.
    return frequency_table("ncu set", "NCU_tcl_cmd_frequency", "{ncu-frequency}");
}

SimCmdTable *CIU_build_set_cmd_table(void *)
{
    return frequency_table("ciu set", "CIU_tcl_cmd_frequency", "{ciu-frequency}");
}
