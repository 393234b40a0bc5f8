// The cache hierarchy's command tables: the "cache" table the model registers, its "set",
// "display" and "prefetch" sub-tables, and the tables and handler offered without registration.
#pragma once

#include "runtime/stat_print.h"

struct Selector;
struct SimCmdTable;
typedef struct Tcl_Interp Tcl_Interp;

// Table "caches": statistics, dumps, read_pa, preload and the sub-tables (registered as "cache").
SimCmdTable *Cache_build_cmd_table(void *argument);
// Table "caches" with the statistics command only.
SimCmdTable *Cache_build_public_cmd_table(void *argument);
// Tables "ncu set" and "ciu set": a frequency word that changes nothing.
SimCmdTable *NCU_build_set_cmd_table(void *argument);
SimCmdTable *CIU_build_set_cmd_table(void *argument);
// Prints "Not yet supported".
int Cache_DisplayCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv);

// Table "cache prefecth" of the data prefetch engines (the "prefetch" sub-table of "caches").
SimCmdTable *PE_build_cmd_table(void *argument);

// The statistics words of the cache and prefetch tables: "print"/"dump" the report, "verbose_print"/
// "verbose_dump" with the per-thread reports, "reset"; compared without case, others ignored.
struct GenericMachine;
typedef void (*CacheStatsPrint)(void *data, GenericMachine *machine, int with_config, int per_thread);
typedef void (*CacheStatsReset)(void *data, GenericMachine *machine);
int Cache_cmd_stats_words(GenericMachine *machine, const char *word, CacheStatsPrint print,
                          CacheStatsReset reset);
// Whether the word is one the statistics commands act on (print, dump, verbose_print,
// verbose_dump, reset; without case).
bool Cache_cmd_stats_acts(const char *word);
// The statistics command's words: "{word} [-o file]", the report written to the file instead of the
// output with -o. 1 after "Usage: {path} {usage}" (also for a word that is neither acted on nor
// listed in the usage, such as "prnit"; "on", "off" and "verbose" change nothing) or a file message.
int Cache_cmd_stats_argv(GenericMachine *machine, Tcl_Interp *interpreter, int argc, char **argv,
                         const char *usage, CacheStatsPrint print, CacheStatsReset reset);

// A model's counters as the command's result: a list of name value pairs (a Tcl dict), empty
// while the model keeps none. `gather` is the model's counters call (Cache_stats_counters, ...).
typedef void (*StatCountersGather)(Stat_counter_sink put, void *data);
int Cache_cmd_counters(Tcl_Interp *interpreter, StatCountersGather gather);
constexpr const char *COUNTERS_USAGE = "(the statistics' counters as name value pairs)";

// The caches' record of the selected thread; null while the hierarchy is not built.
struct CachesTop;
CachesTop *Cache_cmd_selected_top(Selector *selector);
