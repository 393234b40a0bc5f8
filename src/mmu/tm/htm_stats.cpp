// The transactional-memory statistics and their callbacks.
#include "mmu/tm/htm_stats.h"

#include <cstring>

#include "mmu/tm/htm_failure.h"
#include "processor/records/generic_machine.h"
#include "processor/records/htm_data.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"
#include "runtime/stat_print.h"


// Reports and clears the transactional-memory counters that hang off a machine's htm record.
// Callbacks_register_HTM hands the print and reset functions to the callback registry under one
// id, and the registry's caller then supplies the machine. Both functions work on the same
// htm_data fields and accept a null machine or a machine with no record. The counters are only
// read and zeroed here, so the counting itself belongs to whoever owns the record.
void HTM_stats_print(void *, GenericMachine *machine)
{
    Stat_print_set_tag("HTM-stats");
    Stat_print_head("HTM");
    const htm_data *data = machine ? machine->htm : nullptr;
    // A missing record and a disabled one give the same report. The closing tail is still printed,
    // so head and tail stay paired on this early return.
    if (!data || !data->enabled) {
        Stat_print(0, "Never used");
        Stat_print_tail("HTM");
        return;
    }
    Stat_print(0, " ");
    Stat_print(10, "Tbegins : total: %d, outer: %d", data->tbegins_total, data->tbegins_outer);
    Stat_print(10, "Tends   : Transactional total: %d, outer: %d. Non-Transactional: %d", data->tends_total,
               data->tends_outer, data->tends_non_transactional);
    Stat_print(10, "Taborts : Transactional: %d, Non-Transactional: %d", data->taborts_transactional,
               data->taborts_non_transactional);
    Stat_print(10, "%-34s : %ld", "Instrs in Tran-Mode", (long)data->instructions_in_tm);
    Stat_print(10, "%-34s : %ld", "Instrs in Trans that fail", (long)data->instructions_failed);
    Stat_print(10, "%-34s : %ld", "Instrs in Trans that succeed", (long)data->instructions_succeeded);
    Stat_print(10, "%-34s : %d", "False Sharing Load-hit-store", data->false_sharing_load_hit_store);
    Stat_print(10, "%-34s : %d", "False Sharing Store-hit-load/store", data->false_sharing_store_hit_load);
    Stat_print(10, "%s", "Failure Reason Counts: Instructions Wasted Due to Failure Type");
    // Rows with a zero count are printed too, which keeps the table the same length for every
    // machine that has the facility enabled.
    for (int type = 0; type < HTM_FAILURE_TYPES; type++)
        Stat_print(10, " %-34s : %d: %ld", htm_failure_type_name(type), data->failure_counts[type],
                   (long)data->wasted_instructions[type]);
    Stat_print(10, "%-34s : %d", "Extra atomicity violations", data->extra_atomicity_violations);
    Stat_print_tail("HTM");
}

void HTM_stats_reset(void *, GenericMachine *machine)
{
    htm_data *data = machine ? machine->htm : nullptr;
    // Unlike the printer, this does not look at enabled: a disabled record is cleared as well, and
    // the flag keeps its value.
    if (!data) return;
    data->tbegins_total = data->tbegins_outer = 0;
    data->tends_total = data->tends_non_transactional = data->tends_outer = 0;
    data->taborts_transactional = data->taborts_non_transactional = 0;
    data->instructions_in_tm = data->instructions_failed = data->instructions_succeeded = 0;
    data->false_sharing_load_hit_store = data->false_sharing_store_hit_load = 0;
    // The sizeof covers the whole table only while the field is an array member; with a pointer it
    // would measure the pointer.
    memset(data->failure_counts, 0, sizeof data->failure_counts);
    memset(data->wasted_instructions, 0, sizeof data->wasted_instructions);
    data->extra_atomicity_violations = 0;
}

void Callbacks_register_HTM(void)
{
    Callback_register_stats_print(CALLBACK_ID_HTM, "HTM", reinterpret_cast<CallbackFunction>(HTM_stats_print),
                                  nullptr);
    Callback_register_stats_reset(CALLBACK_ID_HTM, "HTM", reinterpret_cast<CallbackFunction>(HTM_stats_reset),
                                  nullptr);
}
