// The "trc" command table.
#include "command/server/trc_commands.h"

#include "command/language/cmd_table.h"
#include "embed/libsim_trc.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

namespace
{

// Parses word 1 as on/off and passes it to the switch; the usage line on a bad word.
int switch_command(Tcl_Interp *interpreter, int argc, char **argv, void (*set)(int32_t))
{
    // ok starts at 0 and the parser is skipped when no word follows, so a bare "imix" gets the
    // same usage line as a word that is neither on nor off.
    int ok = 0;
    int on = argc > 1 ? STRING2BOOLEAN_rc(argv[1], &ok) : 0;
    if (!ok) {
        SIM_TCLPRINT(interpreter, "Usage: ... %s [on|off]", argv[0]);
        return 1;
    }
    set(on);
    return 0;
}

} // namespace

int Trc_imix(Selector *, Tcl_Interp *interpreter, int argc, char **argv)
{
    return switch_command(interpreter, argc, argv, LIBSIM__Trc_imix);
}

int Trc_prof(Selector *, Tcl_Interp *interpreter, int argc, char **argv)
{
    return switch_command(interpreter, argc, argv, LIBSIM__Trc_prof);
}

// On and off are the two values, 1 and 0, of one mode setting in the library; neither command
// reads a word, so nothing here can fail.
int Trc_on(Selector *, Tcl_Interp *, int, char **)
{
    LIBSIM__Trc_set_mode(1);
    return 0;
}

int Trc_off(Selector *, Tcl_Interp *, int, char **)
{
    LIBSIM__Trc_set_mode(0);
    return 0;
}

int Trc_unload(Selector *, Tcl_Interp *, int argc, char **argv)
{
    int ok = 0;
    // A missing or unreadable id leaves ok at 0, and then the library is not called at all.
    int32_t id = argc > 1 ? (int32_t)STRING2INT_rc(argv[1], &ok) : 0;
    if (ok) LIBSIM__Trc_unload(id);
    return 0;
}

int Trc_threads(Selector *, Tcl_Interp *interpreter, int argc, char **argv)
{
    int ok = 0;
    int32_t n = argc > 1 ? (int32_t)STRING2INT_rc(argv[1], &ok) : 0;
    if (!ok) {
        // With no word given there is no argv[1] to quote, so the message shows empty brackets
        // instead.
        SIM_TCLPRINT(interpreter, "need number of threads (%s)", argc > 1 ? argv[1] : "");
        return 1;
    }
    LIBSIM__Trc_threads(n);
    return 0;
}

int Trc_load(Selector *, Tcl_Interp *interpreter, int argc, char **argv)
{
    if (argc < 2) return 1;
    // The library path is passed twice, as the name and as word 0 of its own arguments. For "load
    // lib a b" argc is 4, so the library gets 3 words: lib, a, b.
    int32_t id = LIBSIM__Trc_load(argv[1], argc - 1, argv + 1);
    if (id == -1) return 1;
    // The printed id is the command's result, which a script keeps for the "unload" and "cmd"
    // words; -1 is the failure value and is not printed.
    SIM_TCLPRINT(interpreter, "%d", id);
    return 0;
}

int Trc_cmd(Selector *, Tcl_Interp *, int argc, char **argv)
{
    int ok = 0;
    int32_t id = argc > 1 ? (int32_t)STRING2INT_rc(argv[1], &ok) : 0;
    // The words after the id go on unchanged. "cmd 3 x y" has argc 4 and passes 2 words from argv
    // + 2; "cmd 3" passes 0 words and a pointer just past the last one. The library's return value
    // becomes the command's result.
    return LIBSIM__Trc_cmd(id, argc > 2 ? argc - 2 : 0, argv + (argc > 2 ? 2 : argc));
}

SimCmdTable *build_trcCmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("trc");
    // The first number after the handler's name follows the words in the usage text: 0 for none, 1
    // for one, and -1 for "load" and "cmd", whose count varies.
    add_simcommand(table, "imix", Trc_imix, "Trc_imix", 1, 0, "on/off");
    add_simcommand(table, "prof", Trc_prof, "Trc_prof", 1, 0, "on/off");
    add_simcommand(table, "on", Trc_on, "Trc_on", 0, 0, "");
    add_simcommand(table, "off", Trc_off, "Trc_off", 0, 0, "");
    add_simcommand(table, "unload", Trc_unload, "Trc_unload", 1, 0, "<id>");
    add_simcommand(table, "threads", Trc_threads, "Trc_threads", 1, 0, "threads");
    add_simcommand(table, "load", Trc_load, "Trc_load", -1, 0, "library <args ...>");
    add_simcommand(table, "cmd", Trc_cmd, "Trc_cmd", -1, 0, "<id> <args ...>");
    return table;
}
