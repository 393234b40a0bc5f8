// The "console" command table: channels of the machine's default console and its buffered mode.
#include "command/machine/console_commands.h"

#include <tcl.h>

#include <cstdint>

#include "command/language/cmd_table.h"
#include "command/language/later_tables.h"
#include "command/language/selector.h"
#include "devices/console.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"

// Runs the console commands of a machine: creating channels, changing their state, listing them
// and switching the buffered mode. Creation passes through two tables. console_createCmd packs the
// console and the channel id into a request, the direction handler adds the scope, and the handler
// for the kind of channel opens it. The request travels in place of the Selector on that path,
// while the other commands receive a real Selector. The two create tables are shared by the whole
// process.
SimCmdTable *console_createCmd_table = nullptr;
// Set together with console_createCmd_table in build_create_tables; the direction handlers
// dispatch through it, so it must be filled before one of them runs.
SimCmdTable *console_create_type_Cmd_table = nullptr;

namespace
{

// This and the next value apply when "listen" is given without those words, and its usage text
// prints them.
constexpr int DEFAULT_LISTEN_ATTEMPTS = 1;
constexpr int DEFAULT_LISTEN_SECONDS = 180;

// The create handlers below "create" get the request through the selector argument.
ConsoleCreateRequest *request_of(Selector *selector)
{
    // Undoes the cast made in console_createCmd. It is valid only in handlers reached from there;
    // a handler given a real Selector would read unrelated memory as a request.
    return reinterpret_cast<ConsoleCreateRequest *>(selector);
}

// Builds the two create tables once for the process. The "create" entries of every "consoleConfig"
// table share them without owning them, so freeing a machine's tables never frees them.
void build_create_tables()
{
    // This one pointer stands for both tables, and it is assigned last, after both have been
    // filled. Later calls return here.
    if (console_createCmd_table) return;
    SimCmdTable *types = Init_SimCmdTable("console_create_type");
    add_simcommand(types, "socket", console_create_socket_Cmd, "console_create_socket_Cmd", 1, 0,
                   "{host:port}");
    add_simcommand(types, "program", console_create_program_Cmd, "console_create_program_Cmd", 1, 0,
                   "{program-name}");
    add_simcommand(types, "file", console_create_file_Cmd, "console_create_file_Cmd", 1, 0, "{file-name}");
    add_simcommand(types, "string", console_create_string_Cmd, "console_create_string_Cmd", 1, 0,
                   "{input-string}");
    add_simcommand(types, "listen", console_create_listen_Cmd, "console_create_listen_Cmd", -1, 0,
                   "{port} [max_attempts] [time_limit]");

    SimCmdTable *create = Init_SimCmdTable("console_create");
    // The direction words have a handler but neither a sub-table nor a builder, because the
    // handler must record the scope before the kind word is dispatched.
    add_simtable(create, "in", console_create_in_Cmd, "console_create_in_Cmd", nullptr, nullptr, 0, nullptr);
    add_simtable(create, "out", console_create_out_Cmd, "console_create_out_Cmd", nullptr, nullptr, 0,
                 nullptr);
    add_simtable(create, "inout", console_create_inout_Cmd, "console_create_inout_Cmd", nullptr, nullptr, 0,
                 nullptr);
    console_create_type_Cmd_table = types;
    console_createCmd_table = create;
}

// Sets the direction and dispatches the kind word and its arguments.
int create_with_scope(Selector *selector, Tcl_Interp *interp, int argc, char **argv, uint32_t scope)
{
    // The scope must be written before the dispatch, since the handler for the kind reads it from
    // the same request.
    request_of(selector)->scope = scope;
    return Select_SimCmdTable(console_create_type_Cmd_table, argc, argv, selector, interp, argc, argv) ==
                   SIMCMD_OK
               ? 0
               : 1;
}

ConsoleDevice *console_or_complain(Selector *selector, Tcl_Interp *interp)
{
    ConsoleDevice *console = select_console(selector);
    if (!console) SIM_TCLPRINT(interp, "Console is not found (NULL)");
    return console;
}

// Sets the state of the named channel and lists the console; missing is the text when there is no
// such channel, printed with the id.
int set_channel_state(Selector *selector, Tcl_Interp *interp, const char *id, uint32_t state,
                      const char *missing, int missing_result)
{
    // The commands that act on one channel stop here when the machine has no console. An unknown
    // id does not stop them: its message is printed, followed by the listing.
    ConsoleDevice *console = console_or_complain(selector, interp);
    if (!console) return 1;
    int result = 0;
    if (fd_element_s *channel = SearchConsoleforID(console, id)) {
        // Only the state field changes; the channel stays in the console's list.
        channel->state = state;
    } else {
        SIM_TCLPRINT(interp, missing, id);
        result = missing_result;
    }
    console_list(interp, console);
    return result;
}

bool read_count(Tcl_Interp *interp, const char *path, const char *word, const char *message, int32_t *value)
{
    int ok = 0;
    uint64_t number = STRING2INT_rc(word, &ok);
    // The number is checked as an unsigned 64-bit value before it is narrowed: 2147483647 passes
    // and 2147483648 is refused. A word such as -5 turns into a huge count and is refused too.
    if (!ok || number > (uint64_t)INT32_MAX) {
        // The message is a format that takes the command path first and the bad word second.
        SIM_TCLPRINT(interp, message, path, word);
        return false;
    }
    *value = (int32_t)number;
    return true;
}

} // namespace

int console_createCmd(Selector *selector, Tcl_Interp *interp, int argc, char **argv)
{
    if (argc < 2) {
        SIM_TCLPRINT(interp, "Usage: %s {console-id} ->", argv[0]);
        return 1;
    }
    // The request lives on this stack frame and borrows argv[1] as the id, so it is valid only
    // while the dispatch below runs. The scope stays 0 until a direction handler sets it.
    ConsoleCreateRequest request = {console_or_complain(selector, interp), argv[1], 0};
    if (!request.console) return 1;
    build_create_tables();
    // The id leads: the word after it names the direction.
    int rc = Select_SimCmdTable(console_createCmd_table, argc, argv, reinterpret_cast<Selector *>(&request),
                                interp, argc - 1, argv + 1);
    return rc == SIMCMD_OK ? 0 : 1;
}

int console_create_in_Cmd(Selector *request, Tcl_Interp *interp, int argc, char **argv)
{
    return create_with_scope(request, interp, argc, argv, FDS_INPUT);
}

int console_create_out_Cmd(Selector *request, Tcl_Interp *interp, int argc, char **argv)
{
    return create_with_scope(request, interp, argc, argv, FDS_OUTPUT);
}

int console_create_inout_Cmd(Selector *request, Tcl_Interp *interp, int argc, char **argv)
{
    return create_with_scope(request, interp, argc, argv, FDS_BOTH);
}

// Like the program, file and string handlers, it only passes the request and one argument to the
// device. A null channel becomes the result 1, and no message is added here.
int console_create_socket_Cmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    ConsoleCreateRequest *r = request_of(selector);
    return Console_Create_Socket_IO(r->console, r->id, argv[1], r->scope) ? 0 : 1;
}

int console_create_program_Cmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    ConsoleCreateRequest *r = request_of(selector);
    return Console_Create_Program_IO(r->console, r->id, argv[1], r->scope) ? 0 : 1;
}

int console_create_file_Cmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    ConsoleCreateRequest *r = request_of(selector);
    return Console_Create_File_IO(r->console, r->id, argv[1], r->scope) ? 0 : 1;
}

int console_create_string_Cmd(Selector *selector, Tcl_Interp *, int, char **argv)
{
    ConsoleCreateRequest *r = request_of(selector);
    return Console_Create_String_IO(r->console, r->id, argv[1], r->scope) ? 0 : 1;
}

int console_create_listen_Cmd(Selector *selector, Tcl_Interp *interp, int argc, char **argv)
{
    // Its table entry has the count -1, so the port must be checked for here before argv[1] is
    // read.
    if (argc < 2) {
        SIM_TCLPRINT(
            interp,
            "Usage: %s {port} [max_attempts=%d, 0=unlimited] [time_limit=%ds, 0=indefinite] [is_permanent]",
            argv[0], DEFAULT_LISTEN_ATTEMPTS, DEFAULT_LISTEN_SECONDS);
        return 1;
    }
    // "listen 5000" keeps 1 attempt and 180 seconds, while "listen 5000 0 0" asks for unlimited
    // attempts and no time limit, as the usage text explains.
    int32_t attempts = DEFAULT_LISTEN_ATTEMPTS, seconds = DEFAULT_LISTEN_SECONDS;
    int permanent = 0;
    if (argc > 2 && !read_count(interp, argv[0], argv[2], "%s: Invalid number of attempts '%s'", &attempts))
        return 1;
    if (argc > 3 && !read_count(interp, argv[0], argv[3], "%s: Invalid time limit '%s'", &seconds)) return 1;
    // The fifth word is optional; without it the listener is not permanent and the result depends
    // on the returned channel.
    if (argc > 4) {
        int ok = 0;
        permanent = STRING2BOOLEAN_rc(argv[4], &ok);
        if (!ok) {
            SIM_TCLPRINT(interp, "%s: Invalid value for is_permanent '%s'", argv[0], argv[4]);
            return 1;
        }
    }
    // A bad port is refused before anything is bound or started in the background.
    if (Console_Listen_Port(argv[1]) < 0) {
        SIM_TCLPRINT(interp, "%s: Invalid port '%s': expected a number from 1 to 65535", argv[0], argv[1]);
        return 1;
    }
    ConsoleCreateRequest *r = request_of(selector);
    fd_element_s *channel =
        Console_Create_Listen_IO(r->console, r->id, argv[1], r->scope, attempts, seconds, permanent);
    // A permanent listener accepts its clients in the background: no channel exists yet, and
    // failing to start it does not return.
    return channel || permanent ? 0 : 1;
}

// Marks the channel dead. An id that is not found is reported but still returns 0, so destroying a
// channel that is already gone does not fail a script; enable and disable return 1 in that case.
int console_off_Cmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    return set_channel_state(selector, interp, argv[1], FDS_DEAD, "Console already gone %s\n", 0);
}

int console_enableCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    return set_channel_state(selector, interp, argv[1], FDS_ENABLE, "No I/O item for %s\n", 1);
}

int console_disableCmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    return set_channel_state(selector, interp, argv[1], FDS_DISABLE, "No I/O item for %s\n", 1);
}

int console_listCmd(Selector *selector, Tcl_Interp *interp, int, char **)
{
    // Walks the chain from the selected console, with a blank line after each. With no console it
    // prints nothing and still succeeds, where the other commands complain.
    for (ConsoleDevice *console = select_console(selector); console; console = console->next) {
        console_list(interp, console);
        SIM_TCLPRINT(interp, "\n");
    }
    return 0;
}

int display_console_bufferedCmd(Selector *selector, Tcl_Interp *interp, int, char **)
{
    ConsoleDevice *console = console_or_complain(selector, interp);
    if (!console) return 1;
    SIM_TCLPRINT(interp, "%s", console->buffered ? "on" : "off");
    return 0;
}

int console_bufferedCmd(Selector *selector, Tcl_Interp *interp, int argc, char **argv)
{
    ConsoleDevice *console = console_or_complain(selector, interp);
    if (!console) return 1;
    int ok = 0;
    // The word is parsed before anything is changed, so a bad word leaves the buffered mode as it
    // was.
    int flag = STRING2BOOLEAN_rc(argv[1], &ok);
    if (!ok) {
        SIM_TCLPRINT(interp, "\nUsage: %s [on|off]", argv[0]);
        return 1;
    }
    console->buffered = flag;
    // The device is told the same flag that was just stored, so that the field and the line saving
    // agree.
    Console_Save_Lines(console, flag);
    // The display handler prints the stored mode, so "set buffered" answers in the same form as
    // "display buffered".
    return display_console_bufferedCmd(selector, interp, argc, argv);
}

// Each call makes a new table with its own "set" and "display" sub-tables, while the create tables
// are built on the first call and then reused.
SimCmdTable *build_consoleConfigCmd_table(void *)
{
    build_create_tables();
    SimCmdTable *table = Init_SimCmdTable("consoleConfig");
    // "create" carries a handler and no sub-table of its own: it dispatches into the shared
    // create tables.
    add_simtable(table, "create", console_createCmd, "console_createCmd", nullptr, nullptr, 0,
                 "{console-id}");
    add_simcommand(table, "destroy", console_off_Cmd, "console_off_Cmd", 1, 0, "{console-id}");
    add_simcommand(table, "enable", console_enableCmd, "console_enableCmd", 1, 0, "{console-id}");
    add_simcommand(table, "disable", console_disableCmd, "console_disableCmd", 1, 0, "{console-id}");
    add_simcommand(table, "list", console_listCmd, "console_listCmd", 0, 0, nullptr);

    SimCmdTable *set = Init_SimCmdTable("consoleSet");
    add_simcommand(set, "buffered", console_bufferedCmd, "console_bufferedCmd", 1, 0, "{on|off}");
    // The sub-table is filled first and then attached under its word; unlike "create", the word
    // "set" has no handler of its own.
    connect_subtable(table, "set", set, 0, nullptr);
    SimCmdTable *display = Init_SimCmdTable("consoleDisplay");
    add_simcommand(display, "buffered", display_console_bufferedCmd, "display_console_bufferedCmd", 0, 0,
                   nullptr);
    connect_subtable(table, "display", display, 0, nullptr);
    return table;
}
