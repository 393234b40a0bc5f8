// The statistics tables and the performance-monitor counter commands.
#include "command/machine/statistics_commands.h"

#include <tcl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "command/machine/model_stat_values.h"
#include "exec/pmc_events.h"
#include "kernel/tsim.h"
#include "processor/records/generic_machine.h"
#include "processor/records/mcm.h"
#include "processor/records/thread_state.h"
#include "processor/spr/pmc_groups.h"
#include "runtime/callbacks.h"
#include "runtime/punctuate.h"
#include "runtime/tcl_output.h"
#include "runtime/utils.h"

// Keeps the list of named statistics and prints them, and reads performance-monitor counters by
// group, event or counter. A row holds its id, name, printed label, hidden flag and kind mask; the
// kind words of a display command select rows by mask, and StatsChipPrintStat turns a row's id
// into a value. The list is one global table, so "add" and "remove" change what later displays
// show for any thread or machine. The counter commands check a group or event against the selected
// tables before they index them, then format counts per thread.
StatsListRow StatsList[STATS_LIST_SIZE] = {
    {0, "Clock", "Clocks", 0, 0x13},
    {1, "ALU", "ALUs", 0, 0x5},
    {2, "SPR_MOVE", "SPR Moves", 0, 0x5},
    {3, "FP", "FPs", 0, 0x5},
    {4, "FP_FMAS", "FP FMA/S", 0, 0x5},
    {5, "FP_LOAD", "FP Loads", 0, 0x5},
    {6, "FP_STORE", "FP Stores", 0, 0x5},
    {7, "DLOAD", "Data Loads", 0, 0x5},
    {8, "DSTORE", "Data Stores", 0, 0x5},
    {9, "UNCOND", "Unconditional Branches", 0, 0x5},
    {10, "TAKEN", "Taken Branches", 0, 0x5},
    {11, "FALLTHRU", "Fall-Through Branches", 0, 0x5},
    {12, "IL1_M", "Inst L1 Misses", 0, 0xa},
    {13, "DL1_M", "Data L1 Misses", 0, 0xa},
    {14, "L2_M", "L2 Misses", 0, 0xa},
    {15, "ITLB_H", "Inst TLB Hits", 0, 0x14},
    {16, "ITLB_M", "Inst TLB Misses", 0, 0x14},
    {17, "DTLB_H", "Data TLB Hits", 0, 0x14},
    {18, "DTLB_M", "Data TLB Misses", 0, 0x14},
    {19, "RT_IL1_M", "Inst L1 Miss Rate %", 0, 0xc},
    {20, "RT_DL1_M", "Data L1 Miss Rate %", 0, 0xc},
    {21, "RT_L2_M", "L2 Miss Rate %", 0, 0xc},
    {22, "RT_ALU", "ALU Op %", 0, 0x5},
    {23, "RT_FP", "Floating Point Op %", 0, 0x5},
    {24, "RT_MEM", "Memory Op %", 0, 0x5},
    {25, "RT_BRANCH", "Branch Op %", 0, 0x5},
    {26, "RT_MISPREDICT", "Branch Misprediction %", 0, 0x5},
    {27, "RT_ITLB_M", "Inst TLB Miss Rate %", 0, 0x14},
    {28, "RT_DTLB_M", "Data TLB Miss Rate %", 0, 0x14},
    {29, "MEM_W", "Memory Writes", 1, 0x12},
    {30, "MEM_R", "Memory Reads", 1, 0x12},
    {31, "IPAGE_M", "Inst Page Misses", 1, 0x12},
    {32, "DPAGE_M", "Data Page Misses", 1, 0x12},
    {33, "DISK", "Disk", 1, 0x13},
    {34, "VMX32", "VMX32 Ops", 1, 0x5},
    {35, "VMX32_FP", "VMX32 Float Ops", 1, 0x5},
    {36, "VMX32_FMAS", "VMX32 Float FMA/S", 1, 0x5},
    {37, "VMX32_LOAD", "VMX32 Loads", 1, 0x5},
    {38, "VMX32_STORE", "VMX32 Stores", 1, 0x5},
    {39, "VMX_FAKE_2DP_OP", "VMX Fake 2DP Ops", 1, 0x5},
    {40, "VMX_FAKE_2DP_FMAS", "VMX Fake 2DP FMAS", 1, 0x5},
    {41, "VMX_FAKE_4DP_OP", "VMX Fake 4DP Ops", 1, 0x5},
    {42, "VMX_FAKE_4DP_FMAS", "VMX Fake 4DP FMAS", 1, 0x5},
    {43, "HTM", "Transactional Memory", 0, 0xa},
    {44, "", "NULL", 1, 0x13},
};

namespace
{

// The row of that name, or null.
StatsListRow *find_row(const char *name)
{
    // Stops at the end marker as well as at the array size, so the marker row is not matched by
    // name. The comparison is exact: "l2_m" does not find "L2_M".
    for (int i = 0; i < STATS_LIST_SIZE && StatsList[i].stat_id != STATS_LIST_END; i++)
        if (strcmp(StatsList[i].name, name) == 0) return &StatsList[i];
    return nullptr;
}

// Calls visit on the rows before the end marker, in table order, hidden ones included; visitors
// that print values test not_displayed themselves.
template <typename Visit> void each_row(Visit visit)
{
    for (int i = 0; i < STATS_LIST_SIZE && StatsList[i].stat_id != STATS_LIST_END; i++)
        visit(StatsList[i]);
}

// The kind words of display: 0 when the word is none of them.
int32_t kind_mask(const char *word)
{
    // Kind words match in any case, unlike row names. Callers use the 0 for "no kind word" as the
    // signal to try a row name, so no kind constant may be 0.
    if (strcasecmp(word, "all") == 0) return STATS_ALL;
    if (strcasecmp(word, "cache") == 0) return STATS_CACHE;
    if (strcasecmp(word, "tlb") == 0) return STATS_TLB;
    if (strcasecmp(word, "cpu") == 0) return STATS_CPU;
    return 0;
}

// A group id read as the commands read it; false (with the message) for one outside the tables.
bool group_in_range(Tcl_Interp *interpreter, const char *word, long group)
{
    // This is the guard for group_event, which does no check of its own. Valid ids run from 0 to
    // pmcGroupCount - 1, and with a count of 0 each group is refused.
    if (group >= 0 && group < pmcGroupCount) return true;
    char text[128];
    snprintf(text, sizeof text, "Bad PMC group (%s) > max_id (%d)", word, pmcGroupCount - 1);
    SIM_TCLPRINT(interpreter, "%s", text);
    return false;
}

// The groups lie end to end in one flat array, PMC_COUNTERS entries apiece. With six counters,
// counter 2 of group 3 is entry 3 * 6 + 2 = 20. Both numbers must have been checked by the caller.
int32_t group_event(long group, int counter)
{
    return pmcGroups[group * PMC_COUNTERS + counter];
}

// {event name, the thread's count}.
Tcl_Obj *event_pair(ThreadState *thread, int32_t event)
{
    // The new objects have no owner yet: the pair takes hold of its two elements, and the caller
    // must put the pair into a list or the result. A null thread still gives a pair, with count 0.
    Tcl_Obj *pair = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, pair, Tcl_NewStringObj(ID2Name(pmcEventName, event), -1));
    Tcl_ListObjAppendElement(nullptr, pair,
                             Tcl_NewWideIntObj((Tcl_WideInt)(thread ? PMC_get_stat(thread, event) : 0)));
    return pair;
}

// An event the monitor knows: one with a name, or one of the selected group tables.
bool known_event(int64_t event)
{
    // Walks the name table up to the row with a null name. The parameter is 64 bits wide so that a
    // large number is compared whole and cannot match an id by its low bits.
    for (const IDNamePair *row = pmcEventName; row->name; row++)
        if (row->id == event) return true;
    // An event may be used by a group and still have no name, so the group tables are searched
    // too. The null test covers the time before any table is selected.
    for (int32_t i = 0; pmcGroups && i < pmcGroupCount * PMC_COUNTERS; i++)
        if (pmcGroups[i] == event) return true;
    return false;
}

bool parse_long(const char *word, long *value)
{
    // strtol reports overflow through errno and leaves it alone on success, so it has to be
    // cleared first for the test below to mean anything.
    char *end = nullptr;
    errno = 0;
    *value = strtol(word, &end, 10);
    return errno == 0;
}

} // namespace

// Prints the bare value of one statistic and returns 1, or prints nothing and returns 0 when it
// has no value to give. StatsChipPrint relies on that 0 to print its placeholder. The chip serves
// only to reach its machine, so the figures are those of the whole machine record.
int StatsChipPrintStat(MCM *chip, Tcl_Interp *interpreter, int32_t id)
{
    GenericMachine *machine = chip ? chip->machine : nullptr;
    if (!machine || id < 0 || id >= STATS_LIST_SIZE) return 0;
    // The totals are brought up to date from the caches first; the reference taken next would
    // otherwise show older counts.
    Machine_stats_from_caches(machine);
    const GenericMachineStats &s = machine->stats;
    double value = 0;
    bool is_rate = false;
    // Core_stat_value is asked first, so the switch below sees only the ids it does not answer. It
    // also says whether the value is a rate, printed with four decimals, or a count, cut to a
    // whole number.
    if (Core_stat_value(id, &value, &is_rate)) {
        if (is_rate)
            SIM_TCLPRINT(interpreter, "%6.4f", value);
        else
            SIM_TCLPRINT(interpreter, "%ld", (long)value);
        return 1;
    }
    // The case numbers are the stat_id values of StatsList, so renumbering a row there means
    // changing its case here.
    switch (id) {
    case 0:
        if (!machine->tsim) return 0;
        // The clock is the kernel's present tick, marked by a trailing "t": at tick 1200 it prints
        // "1200t".
        SIM_TCLPRINT(interpreter, "%ldt", (long)machine->tsim->now);
        return 1;
    case 12:
        SIM_TCLPRINT(interpreter, "%ld", (long)s.l1i_misses);
        return 1;
    case 13:
        SIM_TCLPRINT(interpreter, "%ld", (long)s.l1d_misses);
        return 1;
    case 14:
        SIM_TCLPRINT(interpreter, "%ld", (long)s.l2_misses);
        return 1;
    case 19:
        // Rates are taken over accesses, that is misses plus hits: 5 misses and 95 hits pass 5 and
        // 100.
        SIM_TCLPRINT(interpreter, "%6.4f", rate(s.l1i_misses, s.l1i_misses + s.l1i_hits));
        return 1;
    case 20:
        SIM_TCLPRINT(interpreter, "%6.4f", rate(s.l1d_misses, s.l1d_misses + s.l1d_hits));
        return 1;
    case 21:
        SIM_TCLPRINT(interpreter, "%6.4f", rate(s.l2_misses, s.l2_misses + s.l2_hits));
        return 1;
    default:
        // Page misses and disk accesses are not counted by this machine record.
        return 0;
    }
}

void StatsThreadPrint(ThreadState *, Tcl_Interp *interpreter, int32_t mask)
{
    each_row([&](const StatsListRow &row) {
        if (row.not_displayed || !(row.mask & mask)) return;
        SIM_TCLPRINT(interpreter, "\n%s", row.label);
        SIM_TCLPRINT(interpreter, "  ");
        SIM_TCLPRINT(interpreter, "Missing implementation");
    });
}

// A row is printed when it is not hidden and its mask shares at least one bit with the requested
// one, so a row can belong to several kinds. Each row starts with a newline, which leaves the text
// with a leading blank line and no trailing one.
void StatsChipPrint(MCM *chip, Tcl_Interp *interpreter, int32_t mask)
{
    each_row([&](const StatsListRow &row) {
        if (row.not_displayed || !(row.mask & mask)) return;
        SIM_TCLPRINT(interpreter, "\n%s", row.label);
        SIM_TCLPRINT(interpreter, "  ");
        if (!StatsChipPrintStat(chip, interpreter, row.stat_id)) SIM_TCLPRINT(interpreter, "Missing implementation");
    });
}

const char *PMC_Format_Line(ThreadState *thread, int32_t counter, int32_t event)
{
    // The line lives in a static buffer, so the returned pointer is good only until the next call.
    // Callers print one line before they format another, and two results must not be held
    // together.
    static char line[256];
    char count[PUNCTUATE_BUFFER_SIZE];
    PunctuateLargeInteger(count, (int64_t)PMC_get_stat(thread, event));
    snprintf(line, sizeof line, "PMR%d = %15s  %s\n", counter, count, ID2Name(pmcEventName, event));
    return line;
}

// ---- the list ----

int StatsListCmd(Selector *, Tcl_Interp *interpreter, int, char **)
{
    // Hidden rows are listed too, with their state, so the output shows which names "add" can
    // bring back.
    each_row([&](const StatsListRow &row) {
        SIM_TCLPRINT(interpreter, "\n%s", row.name);
        SIM_TCLPRINT(interpreter, row.not_displayed ? " -- not displayed" : " -- displayed");
    });
    return 0;
}

int StatsListConfigCmd(Selector *, Tcl_Interp *interpreter, int, char **)
{
    each_row([&](const StatsListRow &row) {
        // The stored flag is inverted for the reader: ALU has not_displayed 0 and gives "ALU {
        // label "ALUs" displayed 1 }", while MEM_W gives displayed 0.
        SIM_TCLPRINT(interpreter, "%s { label \"%s\" displayed %d } \n", row.name, row.label, row.not_displayed ? 0 : 1);
    });
    return 0;
}

// Clears the hidden flag of a row, which affects displays by kind; MachineStatsDisplayCmd prints a
// statistic asked for by name whether it is hidden or not. An unknown name is reported in the text
// but does not fail the command, so a script carries on.
int StatsAddCmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    StatsListRow *row = find_row(argv[1]);
    if (!row) {
        SIM_TCLPRINT(interpreter, "%s not an attribute", argv[1]);
        return 0;
    }
    row->not_displayed = 0;
    SIM_TCLPRINT(interpreter, "%s added", argv[1]);
    return 0;
}

int StatsRemoveCmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    StatsListRow *row = find_row(argv[1]);
    if (!row) {
        SIM_TCLPRINT(interpreter, "%s not an attribute", argv[1]);
        return 0;
    }
    // The row stays in the table, so its id and position hold and StatsAddCmd can bring it back.
    row->not_displayed = 1;
    SIM_TCLPRINT(interpreter, "%s removed", argv[1]);
    return 0;
}

// ---- display ----

int ThreadStatsDisplayCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    const int32_t mask = kind_mask(argv[1]);
    // kind_mask returns one of four constants or 0, so whole values are compared here and not
    // single bits.
    if (mask == STATS_ALL || mask == STATS_CPU) {
        StatsThreadPrint(thread, interpreter, mask);
        return 0;
    }
    // The remaining kinds, cache and tlb, are printed through the thread's chip. They are the
    // machine's figures and not the share of this one thread.
    if (mask) {
        StatsChipPrint(thread->mcm, interpreter, mask);
        return 0;
    }
    if (find_row(argv[1])) return 0;
    SIM_TCLPRINT(interpreter, "%s not an attribute", argv[1]);
    return 1;
}

// Tries the word as a kind first and as a row name second. A kind prints labelled rows; a name
// prints the value alone, which is easier for a script to use: "display L2_M" gives just the miss
// count.
int MachineStatsDisplayCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    MCM *chip = select_mcm(selector);
    if (!chip) return 1;
    const int32_t mask = kind_mask(argv[1]);
    if (mask) {
        StatsChipPrint(chip, interpreter, mask);
        return 0;
    }
    if (const StatsListRow *row = find_row(argv[1])) {
        StatsChipPrintStat(chip, interpreter, row->stat_id);
        return 0;
    }
    // Unlike "add" and "remove", an unknown word fails the command here.
    SIM_TCLPRINT(interpreter, "%s not an attribute", argv[1]);
    return 1;
}

// ---- machine-wide ----

int StatsResetAllCmd(Selector *selector, Tcl_Interp *, int, char **)
{
    GenericMachine *machine = select_machine(selector);
    // The list stores functions under a general type and they are called through this one, so a
    // callback registered for a statistics reset must have exactly this signature.
    typedef void (*Reset)(void *, GenericMachine *);
    // entry->next is read after the callback returns, so a callback must not free its own entry.
    // Entries without a function are passed over.
    for (Callback_Function *entry = callBackFunctionLists[CALLBACK_STATS_RESET].head; entry; entry = entry->next)
        if (entry->function) reinterpret_cast<Reset>(entry->function)(entry->data, machine);
    return 0;
}

namespace
{
// Shared by the plain and the verbose command, which differ only in the last argument given to the
// callbacks. The callbacks do the printing themselves, as no interpreter is passed to them.
void print_all(GenericMachine *machine, int verbose)
{
    typedef void (*Print)(void *, GenericMachine *, int, int);
    for (Callback_Function *entry = callBackFunctionLists[CALLBACK_STATS_PRINT].head; entry; entry = entry->next)
        if (entry->function) reinterpret_cast<Print>(entry->function)(entry->data, machine, 0, verbose);
}
} // namespace

int StatsPrintAllCmd(Selector *selector, Tcl_Interp *, int, char **)
{
    print_all(select_machine(selector), 0);
    return 0;
}

int StatsVerbosePrintAllCmd(Selector *selector, Tcl_Interp *, int, char **)
{
    print_all(select_machine(selector), 1);
    return 0;
}

// ---- performance-monitor counters ----

int StatsSetPMCBaseCmd(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    // A base the tables do not know changes nothing: refused with the warning's text.
    if (!PMC_base_known(argv[1])) {
        SIM_TCLPRINT(interpreter, "Unknown PMC base: %s (the bases: tarvis, prell, bosk, zolt)", argv[1]);
        return 1;
    }
    // Choose the base before choosing or reading a group: group ids and events are looked up in
    // the selected tables, so the same id can name other events under another base.
    PMC_init_tables(argv[1]);
    SIM_TCLPRINT(interpreter, "Starting using %s PMCs", argv[1]);
    return 0;
}

int StatsSetPMCGroupCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    long group = 0;
    // Both checks come before any thread is touched, so a bad group leaves the setting of each
    // thread as it was.
    if (!parse_long(argv[1], &group) || !group_in_range(interpreter, argv[1], group)) return 1;
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    // The group is set for the whole machine, whatever thread the selector names. Thread slots
    // that are empty or have no monitor record are skipped without a message.
    for (int32_t i = 0; i < GenericMachine__ThreadCount(machine); i++) {
        ThreadState *thread = GenericMachine__Thread(machine, i);
        if (thread && thread->pmc_info) thread->pmc_info->group = (int32_t)group;
    }
    SIM_TCLPRINT(interpreter, "Enabling PMC group %d", (int)group);
    return 0;
}

// Prints the counts of one group's events for the threads of the machine, a heading and then a
// line per counter. It neither looks at nor changes the group set by StatsSetPMCGroupCmd.
int StatsReadPMCGroupCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    long group = 0;
    if (!parse_long(argv[1], &group) || !group_in_range(interpreter, argv[1], group)) return 1;
    GenericMachine *machine = select_machine(selector);
    if (!machine) return 1;
    for (int32_t i = 0; i < GenericMachine__ThreadCount(machine); i++) {
        ThreadState *thread = GenericMachine__Thread(machine, i);
        // Empty slots print nothing, but the index still advances, so the number in a heading is
        // the thread's slot in the machine.
        if (!thread) continue;
        SIM_TCLPRINT(interpreter, "::::::Process-%d, Group-%d::::::\n", i, (int)group);
        for (int n = 0; n < PMC_COUNTERS; n++)
            SIM_TCLPRINT(interpreter, "%s", PMC_Format_Line(thread, n, group_event(group, n)));
    }
    return 0;
}

int StatsReadPMCEventCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    // An event id, or an event's name (any case).
    long event = 0;
    char *end = nullptr;
    errno = 0;
    event = strtol(argv[1], &end, 10);
    // Only a word that is a number from end to end is taken as an id: "12" is event 12, while
    // "12x", an empty word or a number too large for long is looked up as a name.
    if (end == argv[1] || *end || errno) event = Name2ID(pmcEventName, argv[1]);
    // Name2ID gives a negative value for an unknown name. A typed number has not been through any
    // table yet, so known_event has to confirm it; after that the cast to 32 bits below loses
    // nothing.
    if (event < 0 || !known_event(event)) {
        SIM_TCLPRINT(interpreter, "Bad PMC event (%s)", argv[1]);
        return 1;
    }
    ThreadState *thread = select_thread(selector);
    if (!thread) return 1;
    // The event is read on its own and not through a counter, so the line carries the fixed number
    // 0 and starts with "PMR0" for any event.
    SIM_TCLPRINT(interpreter, "%s", PMC_Format_Line(thread, 0, (int32_t)event));
    return 0;
}

// Gives a group as a flat Tcl list that alternates counter number and pair: 0 {name count} 1 {name
// count} and so on, 12 elements for six counters. That shape can be loaded straight into a Tcl
// array or dict.
int StatsDumpPMCGroupCmd(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int group = 0;
    if (Tcl_GetInt(interpreter, argv[1], &group) != TCL_OK) {
        char text[128];
        snprintf(text, sizeof text, "Invalid group ID '%s'", argv[1]);
        SIM_TCLPRINT(interpreter, "%s", text);
        return 1;
    }
    if (!group_in_range(interpreter, argv[1], group)) return 1;
    // A null thread is not an error here: event_pair then reports 0 for the counts, and the event
    // names are still given.
    ThreadState *thread = select_thread(selector);
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (int n = 0; n < PMC_COUNTERS; n++) {
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(n));
        Tcl_ListObjAppendElement(nullptr, list, event_pair(thread, group_event(group, n)));
    }
    // The result is replaced as a whole and takes over the list, so nothing has to be released
    // here.
    Tcl_SetObjResult(interpreter, list);
    return 0;
}

// The single-counter form of StatsDumpPMCGroupCmd: the result is one {name count} pair without the
// counter number. The group is checked before the counter, so with two bad words the message is
// about the group.
int StatsDumpPMCCounterCmd(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    char text[128];
    // Both words are needed, and argv[2] must not be read before this test has passed.
    if (argc < 3) {
        snprintf(text, sizeof text, "%s: Need to specify both group_id and counter_id", argv[0]);
        SIM_TCLPRINT(interpreter, "%s", text);
        return 1;
    }
    int group = 0, counter = 0;
    if (Tcl_GetInt(interpreter, argv[1], &group) != TCL_OK) {
        snprintf(text, sizeof text, "Invalid group ID '%s'", argv[1]);
        SIM_TCLPRINT(interpreter, "%s", text);
        return 1;
    }
    if (!group_in_range(interpreter, argv[1], group)) return 1;
    if (Tcl_GetInt(interpreter, argv[2], &counter) != TCL_OK) {
        snprintf(text, sizeof text, "Invalid counter ID '%s'", argv[2]);
        SIM_TCLPRINT(interpreter, "%s", text);
        return 1;
    }
    // The cast lets one comparison catch both ends of the range: -1 becomes 4294967295 and is
    // refused like 8.
    if ((unsigned)counter > 7) {
        snprintf(text, sizeof text, "Invalid counter ID %d out of range [0..7]", counter);
        SIM_TCLPRINT(interpreter, "%s", text);
        return 1;
    }
    // A group has six events: counters 6 and 7 name no event and count nothing.
    if (counter >= PMC_COUNTERS) {
        // The answer has the same shape as event_pair, an empty name and a 0, so a script can loop
        // over counters 0 to 7 without a special case.
        Tcl_Obj *pair = Tcl_NewListObj(0, nullptr);
        Tcl_ListObjAppendElement(nullptr, pair, Tcl_NewStringObj("", 0));
        Tcl_ListObjAppendElement(nullptr, pair, Tcl_NewIntObj(0));
        Tcl_SetObjResult(interpreter, pair);
        return 0;
    }
    Tcl_SetObjResult(interpreter, event_pair(select_thread(selector), group_event(group, counter)));
    return 0;
}

namespace
{
// The thread and the machine table both get these four commands, and they work on the same
// StatsList: a row removed through one is hidden in the other as well.
void add_list_commands(SimCmdTable *table)
{
    add_simcommand(table, "list", StatsListCmd, "StatsListCmd", 0, 0, nullptr);
    add_simcommand(table, "listconfig", StatsListConfigCmd, "StatsListConfigCmd", 0, 0, nullptr);
    add_simcommand(table, "add", StatsAddCmd, "StatsAddCmd", 1, 0, "{stat}");
    add_simcommand(table, "remove", StatsRemoveCmd, "StatsRemoveCmd", 1, 0, "{stat}");
}
} // namespace

// Has the list commands and a display only; the counter commands are found in the machine table,
// even those that read a single thread.
SimCmdTable *build_ThreadStatsCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("ThreadStats");
    add_list_commands(table);
    add_simcommand(table, "display", ThreadStatsDisplayCmd, "ThreadStatsDisplayCmd", 1, 0, "{stat(s)}");
    return table;
}

SimCmdTable *build_MachineStatsCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("MachineStats");
    add_simcommand(table, "reset_all", StatsResetAllCmd, "StatsResetAllCmd", 0, 0, nullptr);
    add_simcommand(table, "print_all", StatsPrintAllCmd, "StatsPrintAllCmd", 0, 0, nullptr);
    add_simcommand(table, "verbose_print_all", StatsVerbosePrintAllCmd, "StatsVerbosePrintAllCmd", 0, 0, nullptr);
    add_list_commands(table);
    // The same word as in the thread table but with another handler, which needs a chip where the
    // other needs a thread.
    add_simcommand(table, "display", MachineStatsDisplayCmd, "MachineStatsDisplayCmd", 1, 0, "{stat(s)}");
    add_simcommand(table, "pmc_base", StatsSetPMCBaseCmd, "StatsSetPMCBaseCmd", 1, 0, "{morvin|zenk|zolt}");
    add_simcommand(table, "pmc_group", StatsSetPMCGroupCmd, "StatsSetPMCGroupCmd", 1, 0, "{PMC Group ID}");
    add_simcommand(table, "read_pmc_group", StatsReadPMCGroupCmd, "StatsReadPMCGroupCmd", 1, 0, "{PMC Group ID}");
    add_simcommand(table, "read_pmc_event", StatsReadPMCEventCmd, "StatsReadPMCEventCmd", 1, 0, "{PMC Event ID}");
    add_simcommand(table, "dump_pmc_group", StatsDumpPMCGroupCmd, "StatsDumpPMCGroupCmd", 1, 0, "{PMC Event ID}");
    // Two words are asked for here, and the handler tests argc again for callers that do not come
    // through this table.
    add_simcommand(table, "dump_pmc_counter", StatsDumpPMCCounterCmd, "StatsDumpPMCCounterCmd", 2, 0,
                   "{PMC Group ID} {PMC Counter ID}");
    return table;
}
