// The traffic models' commands: "load vuxo", which opens trace files for the trace-driven model,
// and the probability model's "probability display" of its configuration.
#include "trace/hooks/traffic_commands.h"

#include <tcl.h>

#include <cstdio>

#include "command/language/cmd_table.h"
#include "command/language/selector.h"
#include "trace/prbb_model.h"
#include "trace/vuxo_model.h"

int Load_Vuxoz_Cmd(Selector *, Tcl_Interp *, int argc, char **argv)
{
    if (!vuxoGlobalConfig.enabled) {
        printf("Vuxoz must be turned on before loading traces\n");
        fflush(stdout);
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; i++) {
        int slot = 0;
        int loaded = Vuxoz_load_file(argv[i], &slot);
        if (loaded == 0)
            printf("Unable to open vuxo file %s.\n", argv[i]);
        else if (loaded < 0)
            printf("Failed to load vuxo file #%d\n", slot);
        else
            printf("Successfully loaded vuxo file #%d\n", slot);
        if (loaded <= 0) status = 1;
    }
    fflush(stdout);
    return status;
}

void Vuxoz_add_simcmds(void *, SimCmdTable *table)
{
    if (!table || Search_SimCmdTable(table, "vuxo")) return;
    add_simcommand(table, "vuxo", Load_Vuxoz_Cmd, "Load_Vuxoz_Cmd", -1, 0, "{filename(s)}");
}

int PrbbModel_display_cmd(Selector *selector, Tcl_Interp *, int, char **)
{
    PrbbModel_config_print(select_machine(selector));
    return 0;
}

SimCmdTable *PrbbModel_build_cmd_table(void *)
{
    SimCmdTable *table = Init_SimCmdTable("probability");
    add_simcommand(table, "display", PrbbModel_display_cmd, "PrbbModel_display_cmd", 0, 0, nullptr);
    return table;
}
