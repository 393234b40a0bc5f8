// Start-up and shut-down inside the interpreter.
#include "app/tcl_startup.h"

#include <sys/resource.h>
#include <tcl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ctime>

#include "app/startup.h"
#include "command/language/cmd_table.h"
#include "command/server/command_server.h"
#include "command/machine/config_commands.h"
#include "command/machine/default_configs.h"
#include "command/language/global_commands.h"
#include "kernel/tsim.h"
#include "machine/machine_lifecycle.h"
#include "runtime/alloc.h"
#include "runtime/callbacks.h"
#include "runtime/common.h"
#include "runtime/message.h"
#include "runtime/property_list.h"
#include "runtime/stop.h"
#include "runtime/triggers.h"

namespace
{

constexpr size_t CONFIG_NAME_LENGTH = 25;
time_t start_time = 0;

void print_hms(const char *format, long seconds)
{
    SIM_PRINT(format, (int)(seconds / 3600), (int)(seconds / 60 % 60), (int)(seconds % 60));
}

// A regression job (-r with a script operand) that reported a fatal error has failed: where it
// would end with status 0 it ends with 1; any other status is kept. Fatal errors may come from
// worker threads of a run.
std::atomic<uint64_t> regression_job_fatal_errors{0};

void count_fatal_error(void *, const char *)
{
    regression_job_fatal_errors++;
}

int regression_job_status(int status)
{
    return status == 0 && regression_job_fatal_errors > 0 ? 1 : status;
}

// "exit ?returnCode?" of a regression job: Tcl's own command with the job's status. Tcl_Main ends
// a script operand that comes to its end through it as well.
int regression_exit(ClientData, Tcl_Interp *interpreter, int objc, Tcl_Obj *const objv[])
{
    if (objc > 2) {
        Tcl_WrongNumArgs(interpreter, 1, objv, "?returnCode?");
        return TCL_ERROR;
    }
    int status = 0;
    if (objc == 2 && Tcl_GetIntFromObj(interpreter, objv[1], &status) != TCL_OK) return TCL_ERROR;
    Tcl_Exit(regression_job_status(status));
    return TCL_OK;
}

// "quit" (and "q") of a regression job: the simulator's, with the job's status.
int regression_quit(ClientData, Tcl_Interp *, int, Tcl_Obj *const[])
{
    Sim_Quit(regression_job_status(0));
}

// The start-up script (-f, QUARN_FILE, .tervalink.tcl), which Tcl's main program would source
// before its interactive loop, writing an error of it and going on: it runs here, at that point,
// and an error in it (a machine that could not be defined, say) ends quarn with status 1 after the
// error and where it arose, unless a terminal is there to go on at the prompt. "tcl_rcFileName"
// names it while it runs, and no more after, so that Tcl's main program does not run it again.
void run_startup_script(Tcl_Interp *interpreter)
{
    int code = Tcl_EvalFile(interpreter, quarn_initial_tcl_file_name);
    Tcl_UnsetVar(interpreter, "tcl_rcFileName", TCL_GLOBAL_ONLY);
    if (code == TCL_OK) return;
    Tcl_Obj *options = Tcl_GetReturnOptions(interpreter, code);
    Tcl_IncrRefCount(options);
    Tcl_Obj *key = Tcl_NewStringObj("-errorinfo", -1), *info = nullptr;
    Tcl_IncrRefCount(key);
    Tcl_DictObjGet(nullptr, options, key, &info);
    if (Tcl_Channel error = Tcl_GetStdChannel(TCL_STDERR)) {
        Tcl_WriteObj(error, info ? info : Tcl_GetObjResult(interpreter));
        Tcl_WriteChars(error, "\n", 1);
        Tcl_Flush(error);
    }
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
    int interactive = 0;
    Tcl_Obj *flag = Tcl_GetVar2Ex(interpreter, "tcl_interactive", nullptr, TCL_GLOBAL_ONLY);
    if (flag) Tcl_GetBooleanFromObj(nullptr, flag, &interactive);
    if (!interactive) Tcl_Exit(1);
}

// Tcl's exit with the status a run that could not write its -o file ends with: where it would end
// with status 0 it ends with 1. Then Tcl's own exit.
void failed_output_exit(ClientData status_data)
{
    int status = (int)(intptr_t)status_data;
    if (status == 0) status = 1;
    Tcl_SetExitProc(nullptr);
    Tcl_Exit(status);
}

} // namespace

void Init_CommandTables(Tcl_Interp *interpreter)
{
    AddSimCommands(interpreter);
    simtopPropertyListCmd_table = build_simPropertyListCmd_table();
}

void Quit_CommandTables(void)
{
    for (SimCmdTable **table : {&simCmd_table, &defineCmd_table, &debugCmd_table, &triggerCmd_table,
                                &simstopCmd_table, &versionCmd_table, &modifyCmd_table, &displayCmd_table,
                                &aliasCmd_table, &simtopPropertyListCmd_table}) {
        Quit_SimCmdTable(*table);
        *table = nullptr;
    }
}

int Tcl_AppInit(Tcl_Interp *interpreter)
{
    if (Tcl_Init(interpreter) == TCL_ERROR) return TCL_ERROR;
    if (CL_Option_enable_gui) SIM_PRINT("GUI is disabled in this build, ignoring\n");
    const char *requested = machine_configuration;
    // The -s port refused (taken, say) ends quarn as a bad option does, before anything runs.
    if (Quarn_Init(interpreter) != TCL_OK) {
        fprintf(stderr, "quarn: -s %d: %s\n", (int)quarn_common.server_port,
                Tcl_GetStringResult(interpreter));
        Tcl_Exit(2);
    }
    // A configuration quarn does not know is refused before anything runs (not replaced by the
    // default, which would run something else than asked).
    if (requested && !Find_PropertyList_By_Name(requested)) {
        fprintf(stderr, "quarn: -m %s: Machine configuration %s is not recognized\n", requested, requested);
        Tcl_Exit(2);
    }
    if (output_file_failed) Tcl_SetExitProc(failed_output_exit);
    Tcl_CreateExitHandler(tcl_shutdown, nullptr);
    // A script operand run in regression mode is a job whose fatal errors fail it.
    if (regress_mode && Tcl_GetStartupScript(nullptr)) {
        Callback_register_at_fatal_error(0, "regression job", count_fatal_error, nullptr);
        Tcl_CreateObjCommand(interpreter, "exit", regression_exit, nullptr, nullptr);
        for (const char *name : {"quit", "q"})
            Tcl_CreateObjCommand(interpreter, name, regression_quit, nullptr, nullptr);
    }
    Tcl_SetVar(interpreter, "tcl_prompt1", "puts -nonewline \"tervalink % \"", TCL_GLOBAL_ONLY);
    if (quarn_initial_tcl_file_name) {
        Tcl_SetVar(interpreter, "tcl_rcFileName", quarn_initial_tcl_file_name, TCL_GLOBAL_ONLY);
        // Tcl's main program sources the start-up script only when no script operand was given.
        if (!Tcl_GetStartupScript(nullptr)) run_startup_script(interpreter);
    }
    return TCL_OK;
}

int Quarn_Init(Tcl_Interp *interpreter)
{
    quarn_common.interpreter = interpreter;
    if (!quiet_mode) {
        char host[1024];
        if (gethostname(host, sizeof host) == 0) {
            host[sizeof host - 1] = '\0';
            time_t now = time(nullptr);
            char when[32];
            SIM_PRINT("Starting quarn on *%s* (pid = %d) at %s", host, (int)getpid(), ctime_r(&now, when));
            SIM_PRINT("With command: %s\n", whole_command_line ? whole_command_line : "");
        }
        start_time = time(nullptr);
    }

    Initialize_Quarn_Data_Structures();
    Init_CommandTables(interpreter);
    Init_Default_Property_Lists(interpreter);

    machine_configuration = REMEMBER_STRING(Resolve_Machine_Configuration(machine_configuration));

    char config[CONFIG_NAME_LENGTH + 1];
    size_t i = 0;
    for (; machine_configuration[i] && i < CONFIG_NAME_LENGTH; i++)
        config[i] = (char)tolower((unsigned char)machine_configuration[i]);
    config[i] = '\0';
    Tcl_SetVar(interpreter, "config", config, TCL_GLOBAL_ONLY);

    return QuarnServer_Init(interpreter);
}

void tcl_shutdown(void *)
{
    // A machine whose run is under way (the exit came from a trigger or a command-server client
    // during the run) is left standing: quitting it would end the run's job under its caller.
    GenericMachine **link = &Quarn_Machine_List;
    while (*link) {
        if ((*link)->tsim && (*link)->tsim->running)
            link = &(*link)->next;
        else
            Machine_Quit(*link);
    }
    Assoc_Trigger_Fire(quarn_common.trigger_table, "QUIT", "%s", "");
    Quarn_Quit();
}

void Quarn_Quit(void)
{
    Quit_Quarn_Data_Structures();
    Global_Assoc_Trigger_Quit();
    Quit_CommandTables();
    Callback_Lists_Quit();
    if (quiet_mode) return;

    time_t now = time(nullptr);
    char when[32];
    SIM_PRINT("\nExiting quarn at %s", ctime_r(&now, when));
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    long user = usage.ru_utime.tv_sec;
    long sys = usage.ru_stime.tv_sec;
    print_hms("Elapsed wall time: %d:%2.2d:%2.2d", (long)(now - start_time));
    print_hms(" (cpu time: %d:%2.2d:%2.2d)\n", user + sys);
    SIM_PRINT("Time distribution: sys=%d:%2.2d:%2.2d; user=%d:%2.2d:%2.2d\n", (int)(sys / 3600),
              (int)(sys / 60 % 60), (int)(sys % 60), (int)(user / 3600), (int)(user / 60 % 60),
              (int)(user % 60));
    SIM_PRINT("Memory usage: max(%ld), share(%ld), data(%ld), stack(%ld)\n", usage.ru_maxrss, usage.ru_ixrss,
              usage.ru_idrss, usage.ru_isrss);
}
