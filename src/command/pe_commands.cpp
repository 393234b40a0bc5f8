// The data prefetch engines' command table "cache prefecth" (the "prefetch" sub-table of the cache
// table): the engine switches, statistics, the stream-state rows and the status and settings of
// the selected thread's engine.
#include "command/cache_commands.h"

#include <tcl.h>

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "cache/cache_config.h"
#include "cache/cache_init.h"
#include "cache/dprefetch.h"
#include "cache/l1cache.h"
#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "processor/records/generic_machine.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

namespace
{

// Switches the data prefetch engines on and off, edits their stream-state rows and shows their
// mode and settings. The on and off commands pass through switch_command to PE_switch, which walks
// the L1 caches and works on every core. The add_state, status and setting commands instead look
// up one configuration, that of the selected thread, through selected_config. The two paths meet
// in PEConfig: its mode bits say which kinds of prefetch are on, and PE_FIXED in flags_a says
// whether the configuration has been fixed.
constexpr uint8_t PE_MODE_SW = 1, PE_MODE_HW = 2, PE_MODE_DCBT = 4;

// REPLACE sets the mode to exactly the given bits, ADD joins them to the bits already in the
// configuration, and OFF ignores them.
enum class Switch { REPLACE, ADD, OFF };

// Switches every core's engine of the built hierarchy: on with a fresh engine where the
// configuration is not fixed yet or its mode is 0, off (engine freed) where it is fixed. An engine
// whose prefetches are still in the hierarchy stays on (its records would be freed under them);
// each such core is named in the result.
void PE_switch(Tcl_Interp *interpreter, GenericMachine *machine, Switch how, uint8_t bits)
{
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    auto *l1s = static_cast<L1Cache *>(cacheArrays[CACHE_ARRAY_L1S]);
    // Before the hierarchy is built there are no engines to switch, and the arrays read below may
    // not exist.
    if (!Cache_num_tops() || !l1s || !g.pe_configs) return;
    for (uint32_t u = 0; u < g.num_l1s; u++) {
        // The same index u picks the L1 cache and its engine configuration, so the two arrays must
        // run in the same order.
        L1Cache *l1 = l1s + u;
        PEConfig *c = g.pe_configs[u];
        CachesTop *first = l1->top;
        if (!c || !first) continue;
        // The engine is read from one top only; the loop at the end of the pass keeps the tops of
        // an L1 on the same pointer.
        PrefEngine *old = first->pe;
        PrefEngine *engine = nullptr;
        if (how == Switch::OFF) {
            if (!(c->flags_a & PE_FIXED)) continue;
            // This test must come before the mode is cleared and the engine freed. The continue
            // also skips the loop over the tops, so they keep their pointer to the live engine.
            if (PE_alive_trans(old)) {
                SIM_TCLPRINT(interpreter, "PrefEngine of core %u has prefetches in flight; left on\n", u);
                continue;
            }
            c->mode = 0;
            PE_delete(old);
        } else {
            if ((c->flags_a & PE_FIXED) && c->mode != 0) continue;
            // The mode is worked out before PE_delete can clear it. With ADD, a configured mode of
            // 1 and bits 4 give 5; with REPLACE the same bits give 4.
            uint8_t mode = how == Switch::REPLACE ? bits : (uint8_t)(c->mode | bits);
            PE_delete(old); // none while the mode is 0; PE_delete clears the mode
            c->mode = mode;
            engine = PE_new(machine, c, l1, first);
        }
        // Several tops can share one L1, so each of them is pointed at the new engine. After OFF,
        // engine is null and this removes the pointers to the freed one.
        for (uint32_t n = 0; n < Cache_num_tops(); n++) {
            CachesTop *top = CACHE_ID_TO_TOP(n);
            if (top->l1 == l1) top->pe = engine;
        }
    }
}

int switch_command(Selector *selector, Tcl_Interp *interpreter, Switch how, uint8_t bits, const char *text)
{
    // Lines about cores left on are printed during the switch and so come before the closing text.
    PE_switch(interpreter, select_machine(selector), how, bits);
    SIM_TCLPRINT(interpreter, "%s", text);
    return 0;
}

// The engine configuration of the selected thread's core, built or not.
PEConfig *selected_config(Selector *selector, int32_t *unit_out = nullptr)
{
    GenericMachine *machine = select_machine(selector);
    ThreadState *thread = select_thread(selector);
    const cacheGlobalConfig_s &g = cacheGlobalConfig;
    // A null result covers a missing machine, thread or configuration array, and callers must test
    // for it.
    if (!machine || !thread || !g.pe_configs) return nullptr;
    int32_t count = GenericMachine__ThreadCount(machine);
    // Cache_thread_unit takes the thread's index in the machine, not its record, so the index is
    // found by searching for the pointer.
    for (int32_t n = 0; n < count; n++) {
        if (GenericMachine__Thread(machine, n) != thread) continue;
        int32_t unit = Cache_thread_unit(machine, (uint32_t)n);
        if (unit < 0) return nullptr;
        // unit_out is written only once a unit is known; on the earlier null returns the caller's
        // value stays as it was.
        if (unit_out) *unit_out = unit;
        return g.pe_configs[unit];
    }
    return nullptr;
}

// A stream-state name of prqStateName, without case and without its trailing blanks; -1 if none.
int32_t state_id(const char *word)
{
    size_t length = strlen(word);
    for (const IDNamePair *p = prqStateName; p->name; p++) {
        size_t n = strlen(p->name);
        // Only the table's name loses its padding; the typed word is compared as it stands. A name
        // of two letters and three blanks thus counts as length 2.
        while (n && p->name[n - 1] == ' ')
            n--;
        // Equal lengths are required first, which makes the bounded comparison a whole-word match:
        // a two-letter word does not match a three-letter name that starts with it.
        if (n == length && !strncasecmp(p->name, word, n)) return p->id;
    }
    return -1;
}

// The text is built from prqStateName on the first call and held in a static string, so the
// returned pointer stays valid for the command table. The list starts at id 1, leaving out id 0.
const char *add_state_usage()
{
    static const std::string usage = [] {
        std::string text = "{current_state l1_distance l1_fetches l2_distance l2_fetches next_state}\n"
                           "\tAvailable states are:\n";
        for (int32_t id = 1; id < (int32_t)PE_STATES; id++)
            text += std::string("\t  ") + ID2Name(prqStateName, id) + "\n";
        return text;
    }();
    return usage.c_str();
}

} // namespace

int PE_tcl_cmd_on(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    // The three bits join to mode 7, and REPLACE makes that the whole mode whatever was configured
    // before.
    return switch_command(selector, interpreter, Switch::REPLACE, PE_MODE_SW | PE_MODE_HW | PE_MODE_DCBT,
                          "PrefEngine is ON on both SW and HW streams.\n");
}

int PE_tcl_cmd_dcbt_on(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    return switch_command(selector, interpreter, Switch::ADD, PE_MODE_DCBT, "PrefEngine DCBT is on.\n");
}

int PE_tcl_cmd_sw_on(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    return switch_command(selector, interpreter, Switch::ADD, PE_MODE_SW, "PrefEngine SW streams is on.\n");
}

int PE_tcl_cmd_hw_on(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    return switch_command(selector, interpreter, Switch::ADD, PE_MODE_HW, "PrefEngine HW streams is on.\n");
}

int PE_tcl_cmd_off(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    // The 0 is a filler, since PE_switch does not read the bits for OFF.
    return switch_command(selector, interpreter, Switch::OFF, 0, "PrefEngine is off\n");
}

int PE_tcl_cmd_stats(Selector *selector, Tcl_Interp *interpreter, int argc, char **argv)
{
    return Cache_cmd_stats_argv(select_machine(selector), interpreter, argc, argv,
                                "{on|off|print|verbose_print|reset} [-o file]", PE_stats_print, PE_stats_reset);
}

// Takes the state to change in argv[1], four numbers in argv[2] to argv[5] and the following state
// in argv[6]. Every word is checked and the configuration found before the row is written, so a
// refused command changes nothing.
int PE_tcl_cmd_add_state(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    int32_t current = state_id(argv[1]);
    if (current < 0) {
        SIM_TCLPRINT(interpreter, "Unrecognized current_state: %s", argv[1]);
        return 1;
    }
    int32_t next = state_id(argv[6]);
    if (next < 0) {
        SIM_TCLPRINT(interpreter, "Unrecognized next_state: %s", argv[6]);
        return 1;
    }
    // The four numbers are stored as bytes: anything else is refused before a change.
    uint8_t value[4];
    for (int i = 0; i < 4; i++) {
        int ok = 0;
        uint64_t number = STRING2INT_rc_silent(argv[2 + i], &ok);
        // The number is held unsigned, so a negative value becomes a very large one and fails the
        // same upper-bound test.
        if (!ok || number > 255) {
            SIM_TCLPRINT(interpreter, "Bad number %s: 0 to 255 expected", argv[2 + i]);
            return 1;
        }
        value[i] = (uint8_t)number;
    }
    PEConfig *c = selected_config(selector);
    if (!c) {
        SIM_TCLPRINT(interpreter, "No prefetch engine configuration for the selected thread");
        return 1;
    }
    // The row is a reference into the configuration, so the assignment and the adjustments below
    // act directly on the selected core's table.
    PEStateRow &row = c->rows[current];
    row = {value[0], value[1], value[2], value[3], (uint8_t)next};
    // The limit is applied before the decrement below. With a limit of 8, a nonzero count and a
    // distance of 10, the start becomes 8 and then 7; the reverse order would leave 8.
    if (row.l1_start > c->max_l1_pref_dist) row.l1_start = (uint8_t)c->max_l1_pref_dist;
    if (row.l2_start > c->max_l2_pref_dist) row.l2_start = (uint8_t)c->max_l2_pref_dist;
    // A start of 0 is left alone, because lowering it would wrap the byte to 255. A level with no
    // fetches keeps its start unchanged.
    if (row.l1_count && row.l1_start) row.l1_start--;
    if (row.l2_count && row.l2_start) row.l2_start--;
    // The counts of inactive levels are cleared last, since the decrement above depends on the
    // count that was typed.
    if (!(c->flags_b & PE_L1_PREF_ACTIVE)) row.l1_count = 0;
    if (!(c->flags_b & PE_L2_PREF_ACTIVE)) row.l2_count = 0;
    return 0;
}

int PE_tcl_cmd_status(Selector *selector, Tcl_Interp *interpreter, int, char **)
{
    PEConfig *c = selected_config(selector);
    // Without a configuration the mode counts as 0, so all three kinds read "off". A mode of 5
    // shows DCBT and SW on and HW off.
    uint8_t mode = c ? c->mode : 0;
    auto on = [mode](uint8_t bit) { return (mode & bit) ? "on" : "off"; };
    SIM_TCLPRINT(interpreter, "PE-DCBT: %s; PE-SW: %s; PE-HW: %s", on(PE_MODE_DCBT), on(PE_MODE_SW),
                 on(PE_MODE_HW));
    return 0;
}

// A configuration not fixed yet is printed as the fix will leave it, without being changed.
int PE_tcl_cmd_setting(Selector *selector, Tcl_Interp *, int, char **)
{
    // selected_config fills this in whenever it finds a configuration, so past the null test it is
    // a valid index for l1_configs below.
    int32_t unit = -1;
    PEConfig *c = selected_config(selector, &unit);
    if (!c) return 0;
    time_domain *clock = cacheGlobalConfig.clock;
    if (c->flags_a & PE_FIXED) {
        PE_config_print(c, clock);
        return 0;
    }
    PEConfig copy = *c;
    const L1CConfig *l1 = cacheGlobalConfig.l1_configs ? cacheGlobalConfig.l1_configs[unit] : nullptr;
    // A missing L1 configuration or a line size of 0 falls back to 128 bytes. The second size
    // falls back to the first: an L1 line of 64 with no L2 size gives 64 for both.
    uint32_t l1_line = l1 && l1->core.line_size ? l1->core.line_size : 128;
    uint32_t line = l1 && l1->l2_line_size ? l1->l2_line_size : l1_line;
    PE_config_fix(clock, &copy, l1_line, line);
    PE_config_print(&copy, clock);
    return 0;
}

namespace
{

SimCmdTable *build_peDisplayCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("cache prefetch");
    add_simcommand(table, "status", PE_tcl_cmd_status, "PE_tcl_cmd_status", 0, 0,
                   "(Show the status of data prefetch engine)");
    add_simcommand(table, "setting", PE_tcl_cmd_setting, "PE_tcl_cmd_setting", 0, 0,
                   "(Show the setting of data prefetch engine)");
    return table;
}

} // namespace

// Builds the engine table with its switches, statistics and state editor, and hangs the display
// table under it through a builder function. The argument is handed on to that builder, which
// ignores it.
SimCmdTable *PE_build_cmd_table(void *argument)
{
    SimCmdTable *table = Init_SimCmdTable("cache prefecth");
    add_simcommand(table, "on", PE_tcl_cmd_on, "PE_tcl_cmd_on", 0, 0, "(Turn on data prefetch engine)");
    add_simcommand(table, "dcbt_on", PE_tcl_cmd_dcbt_on, "PE_tcl_cmd_dcbt_on", 0, 0,
                   "(Turn on dcbt prefetch instructions)");
    add_simcommand(table, "sw_on", PE_tcl_cmd_sw_on, "PE_tcl_cmd_sw_on", 0, 0,
                   "(Turn on software-initiated prefetch streams)");
    add_simcommand(table, "hw_on", PE_tcl_cmd_hw_on, "PE_tcl_cmd_hw_on", 0, 0,
                   "(Turn on hardware-initiated prefetch streams)");
    add_simcommand(table, "off", PE_tcl_cmd_off, "PE_tcl_cmd_off", 0, 0, "(Turn off data prefetch engine)");
    add_simcommand(table, "stats", PE_tcl_cmd_stats, "PE_tcl_cmd_stats", -1, 0,
                   "{on|off|print|verbose_print|reset} [-o file]");
    // The count of 6 matches the handler, which reads argv[1] to argv[6] without checking argc.
    add_simcommand(table, "add_state", PE_tcl_cmd_add_state, "PE_tcl_cmd_add_state", 6, 0, add_state_usage());
    add_simtable(table, "display", nullptr, "NULL", build_peDisplayCmd_table, argument, 0, nullptr);
    return table;
}
