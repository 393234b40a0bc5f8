// The PerfCore model's "perfcore" command table: the configuration display and "load", which starts
// one core's driver with the argument map gathered from the configuration and the command.
#include "command/perfcore_commands.h"

#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "processor/records/generic_machine.h"
#include "runtime/property_list.h"
#include "runtime/tcl_output.h"
#include "trace/perfcore/perfcore.h"
#include "trace/perfcore/perfcore_quarn.h"

// Shows the PerfCore configuration and starts a core's driver on a trace file. The load command
// checks the core, gathers settings from globalPerfCoreTop and the typed words into a map of
// strings, and hands that map to the core's callback object. The configuration must be fixed
// before a callback can be used, so load does this itself when it is still open.
int PerfCore_display_setting_cmd(Selector *selector, Tcl_Interp *, int, char **)
{
    PerfCore_config_print(select_machine(selector));
    return 0;
}

namespace
{
std::string decimal(uint64_t value)
{
    return std::to_string(value);
}

// The command's own word: the last word of the path the dispatcher puts in argv[0].
const char *command_name(const char *path)
{
    // "perfcore load" gives "load"; a path without a blank is returned whole. The result points
    // into the given string and lives only as long as it does.
    const char *blank = strrchr(path, ' ');
    return blank ? blank + 1 : path;
}
} // namespace

int PerfCore_load_cmd(Selector *selector, Tcl_Interp *interp, int, char **argv)
{
    printf("perfcore load %s\n", argv[1]);
    // Flushed so that the echoed command is out before the driver starts.
    fflush(stdout);
    int ok = 0;
    int64_t core = (int64_t)STRING2INT_rc_silent(argv[1], &ok);
    if (!ok) {
        SIM_TCLPRINT(interp, "Usage: %s core_id file,preloadFile", command_name(argv[0]));
        return 1;
    }
    GenericMachine *machine = select_machine(selector);
    PerfCoreTop &t = globalPerfCoreTop;
    // An enabled model that is not fixed yet is fixed on the first load. This has to precede the
    // test below, which reads the fixed flag and the callbacks.
    if (t.enable && !t.fixed && machine) PerfCore_fix(nullptr, machine);
    // Without the model, or outside its cores, there is no callback to start.
    if (!t.enable || !t.fixed || !t.callbacks || core < 0 || core >= (int64_t)t.cores || !t.callbacks[core]) {
        SIM_TCLPRINT(interp, "Core-%d does not exist.", (int)core);
        return 1;
    }
    PerfCoreCBQuarn *cb = t.callbacks[core];
    // A core runs one driver at a time, so a second load is refused before anything is gathered
    // for it.
    if (cb->active()) {
        SIM_TCLPRINT(interp, "Core-%d is already active.", (int)core);
        return 1;
    }

    std::map<std::string, std::string> args;
    std::string files = argv[2];
    // Only the first comma splits: "a,b" gives file "a" and preloadFile "b", and later commas stay
    // in preloadFile. Without a comma the whole word is the file and the preloadFile key is not
    // set at all.
    size_t comma = files.find(',');
    if (comma != std::string::npos) args["preloadFile"] = files.substr(comma + 1);
    args["file"] = files.substr(0, comma);
    args["procNo"] = argv[1];
    // The file entry serves as the test name when none is configured, so it must be stored before
    // this line.
    args["TestName"] = t.testname.empty() ? args["file"] : t.testname;
    args["Debug"] = decimal(t.debug);
    args["DebugAfter"] = decimal(t.debugAfter);
    args["longestLatency"] = decimal(t.longestLatency);
    args["ormoTrace"] = decimal(t.ormoTrace ? 1 : 0);
    args["NumLmqTags"] = decimal(t.lmq_tags);
    args["coresPerChip"] = decimal(t.cores);
    // Whole-number division: 8 chips on 2 nodes give 4. With no nodes set, the chip count is used
    // as it is, which avoids dividing by zero.
    args["chipsPerNode"] = decimal(t.nodes ? t.chips / t.nodes : t.chips);

    if (t.driver == PERFCORE_DRIVER_TOVEL) {
        char watt[512];
        snprintf(watt, sizeof watt,
                 "--WORKLOAD -format lumo -name %s --DRIVER -name dravo cm.parms %ld none %ld",
                 args["file"].c_str(), (long)t.instrs_to_run, (long)t.print_interval);
        // Values travel as decimal text, so 0x4fff80 arrives as 5242752.
        args["remapInvarBits"] = decimal(0x4fff80);
        args["remapPageSize"] = "12";
        args["remapPrivateOffset"] = "0";
        // The machine can be null here when the model was fixed earlier; the limit is then 0.
        args["maxAddr"] = decimal(machine ? machine->total_memory : 0);
        args["randomSeed"] = decimal(0xbabeface);
        args["Tovelinterface"] = "L3";
        args["Toveldir"] = ".";
        args["watt_arg"] = watt;
        args["wrapTovel"] = "./wrapTovel";
    } else if (t.driver == PERFCORE_DRIVER_SYNCORE) {
        // Configured entries replace gathered ones of the same name, such as "Debug". The thread
        // count and core id are stored afterwards, so the configuration cannot override those two.
        for (const auto &entry : t.args)
            args[entry.first] = entry.second;
        args["threadsPerCore"] = decimal(t.threadsPerCore);
        args["coreID"] = argv[1];
        for (const auto &entry : args)
            printf("synCore param %s = %s\n", entry.first.c_str(), entry.second.c_str());
        fflush(stdout);
    }
    cb->start(args);
    // The outcome of start is read from the failure text: an empty one means success, otherwise it
    // becomes the command's error message.
    if (!cb->failure().empty()) {
        SIM_TCLPRINT(interp, "%s", cb->failure().c_str());
        return 1;
    }
    return 0;
}

SimCmdTable *PerfCore_build_display_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("perfcore");
    add_simcommand(table, "setting", PerfCore_display_setting_cmd, "PerfCore_display_setting_cmd", 0, 0,
                   nullptr);
    return table;
}

SimCmdTable *PerfCore_build_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("probability");
    add_simtable(table, "display", nullptr, nullptr, PerfCore_build_display_cmd_table, nullptr, 0, nullptr);
    // The count of 2 covers the core id and the file word, which the handler reads as argv[1] and
    // argv[2] without checking argc.
    add_simcommand(table, "load", PerfCore_load_cmd, "PerfCore_load_cmd", 2, 0, nullptr);
    return table;
}
