// The memory units' "dram" command table: request injection for DRAM timing experiments, the
// fixed DRAM latency and the DRAM clock.
#include "fabric/hooks/mu_commands.h"
#include "command/mu_commands.h"

#include <tcl.h>

#include <strings.h>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "fabric/memory_unit.h"
#include "processor/records/generic_machine.h"
#include "processor/time/time_domain.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

// inject ADDRESS SIZE R|W DELAY: the delay is in unit cycles of the first unit; the unit is the
// one the address's controller-select bits name.
int DRAM_tcl_cmd_inject(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    // The configuration of the first unit supplies the tick length and the address-select fields
    // used below; without it there is nothing to inject into.
    MuConfig *c = MU_cmd_first_config(interpreter);
    if (!c) return 1;
    int ok_address = 0, ok_size = 0, ok_delay = 0;
    uint64_t address = STRING2INT_rc_silent(argv[1], &ok_address);
    uint64_t size = STRING2INT_rc_silent(argv[2], &ok_size);
    uint64_t delay = STRING2INT_rc_silent(argv[4], &ok_delay);
    // The size is checked while still 64 bits wide, before the cast to uint32_t below could cut
    // it: 65535 is accepted, 65536 refused.
    if (!ok_address || !ok_size || !ok_delay || size > 0xFFFF) {
        SIM_TCLPRINT(interpreter, "Bad injection: address %s size %s delay %s", argv[1], argv[2], argv[4]);
        return 1;
    }
    // Only a capital R as first letter makes a read; any other word, "r" included, makes a write.
    const int is_read = argv[3][0] == 'R';
    // Converts unit cycles to ticks, with 1 standing in for an unset tick length. With unit_tick
    // 4, a delay of 10 is passed on as 40.
    const uint64_t ticks = c->unit_tick ? c->unit_tick : 1;
    // With mc_shift 7 and mc_mask 3, for example, address 0x180 gives unit 3 and 0x200 wraps round
    // to unit 0.
    const int unit = (int)((address >> c->mc_shift) & c->mc_mask);
    if (!MU_dram_inject_request(unit, address, (uint32_t)size, is_read, delay * ticks)) {
        SIM_TCLPRINT(interpreter, "No memory unit %d for address 0x%016lX", unit, (unsigned long)address);
        return 1;
    }
    return 0;
}

int DRAM_tcl_cmd_inject_reset(Selector *, Tcl_Interp *, int, char **)
{
    MU_dram_inject_reset(0);
    return 0;
}

int DRAM_tcl_cmd_inject_fifo(Selector *, Tcl_Interp *, int, char **argv)
{
    // "on" (any case) selects one FIFO queue; every other word ("off", "yes", ...) turns it off.
    MU_dram_inject_fifo(0, !strcasecmp(argv[1], "on"));
    return 0;
}

int DRAM_tcl_cmd_inject_random(Selector *, Tcl_Interp *, int, char **)
{
    return 0;
}

int DRAM_tcl_cmd_fix_delay(Selector *, Tcl_Interp *interpreter, int, char **argv)
{
    MuConfig *c = MU_cmd_first_config(interpreter);
    if (!c) return 1;
    int ok = 0;
    uint64_t delay = STRING2INT_rc_silent(argv[1], &ok);
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Bad DRAM fix_delay %s", argv[1]);
        return 1;
    }
    // Stored as typed, without the unit_tick scaling that inject applies to its delay. A word that
    // is no number returns above and leaves the old value in place.
    c->dram.fix_delay = delay;
    SIM_TCLPRINT(interpreter, "Setting DRAM fix_delay to %ldt", (long)delay);
    return 0;
}

// Sets the DRAM clock of the first unit.
int DRAM_tcl_cmd_frequency(Selector *selector, Tcl_Interp *interpreter, int, char **argv)
{
    MuConfig *c = MU_cmd_first_config(interpreter);
    if (!c) return 1;
    // Passes both the clock value and its text field, with the field's size, so that the shared
    // helper can handle the two together; its result becomes the command's result.
    return MU_cmd_set_clock(selector, interpreter, "dram", &c->dram.freq, c->dram.frequency,
                            sizeof c->dram.frequency, argv[1]);
}

SimCmdTable *DRAM_build_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("dram");
    // The count of 4 matches argv[1] to argv[4], which the handler reads without checking argc.
    add_simcommand(table, "inject", DRAM_tcl_cmd_inject, "DRAM_tcl_cmd_inject", 4, 0,
                   "{arg1} {arg2} {arg3} {arg4} (Manually inject requests)");
    add_simcommand(table, "inject_reset", DRAM_tcl_cmd_inject_reset, "DRAM_tcl_cmd_inject_reset", 0, 0,
                   "(Reset memory controller)");
    add_simcommand(table, "inject_fifo", DRAM_tcl_cmd_inject_fifo, "DRAM_tcl_cmd_inject_fifo", 1, 0,
                   "{on|off} (Use one FIFO queue only)");
    add_simcommand(table, "inject_random", DRAM_tcl_cmd_inject_random, "DRAM_tcl_cmd_inject_random", 6, 0,
                   "{arg1} {arg2} {arg3} {arg4} {arg5} {arg6} (Inject Random Reads/Writes)");
    SimCmdTable *set = Init_SimCmdTable("dram");
    add_simcommand(set, "fix_delay", DRAM_tcl_cmd_fix_delay, "DRAM_tcl_cmd_fix_delay", 1, 0,
                   "{latency when detail model is off}");
    add_simcommand(set, "frequency", DRAM_tcl_cmd_frequency, "DRAM_tcl_cmd_frequency", 1, 0,
                   "{dram-frequency}");
    // The word given here, "set", is the one the sub-table hangs under, whatever name it was
    // created with.
    connect_subtable(table, "set", set, 0, nullptr);
    return table;
}
