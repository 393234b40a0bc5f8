// Simulation modes and mode switching.
#include "processor/run/modes.h"

#include <cstdio>

#include "kernel/counter.h"
#include "kernel/tsim.h"
#include "processor/hooks/core_state.h"
#include "processor/hooks/emat_zap.h"
#include "processor/hooks/model_config_hooks.h"
#include "processor/records/generic_machine.h"
#include "runtime/callbacks.h"
#include "runtime/message.h"
#include "runtime/watch_epoch.h"

const IDNamePair modeTypesName[] = {
    {MODE_LOOSE, "LOOSE"},           {MODE_FAST, "FAST"},
    {MODE_SIMPLE, "SIMPLE"},         {MODE_WARMUP, "WARMUP"},
    {MODE_CACHE_ONLY, "CACHE_ONLY"}, {MODE_FULL, "FULL"},
    {MODE_CYCLE, "CYCLE"},           {MODE_TURBO, "TURBO"},
    {MODE_PTURBO, "PTURBO"},         {MODE_SIMPLE_WARMUP, "SIMPLE_WARMUP"},
    {MODE_TURBO, "FASTEST"},         {0, nullptr},
};

namespace
{

// The machine's current time in base cycles: 0 at tick 0, without a kernel or a base domain.
uint64_t machine_base_cycles(GenericMachine *machine)
{
    if (!machine->tsim || !machine->base_domain) return 0;
    uint64_t tick = machine->tsim->now;
    uint64_t per_cycle = machine->base_domain->ticks_per_cycle ? machine->base_domain->ticks_per_cycle : 1;
    return tick / per_cycle + (tick % per_cycle != 0);
}

char refusal[512];

// A mode above SIMPLE builds the caches when first entered, CYCLE the core model: a configuration
// they cannot be built from refuses the switch, with the keys and values at fault.
bool timing_models_refuse(GenericMachine *machine, uint32_t mode)
{
    char why[512];
    if (!(mode > MODE_SIMPLE && Cache_config_refusal(machine, why, sizeof why)) &&
        !(mode == MODE_CYCLE && CycleCore_value_refusal(why, sizeof why)))
        return false;
    SIM_INFO("Cannot switch to %s mode: %s", ID2Name(modeTypesName, (int32_t)mode), why);
    snprintf(refusal, sizeof refusal, "%s", why);
    return true;
}

} // namespace

const char *Mode_Change_Refusal(void)
{
    return refusal;
}

void Mode_Names(char *buffer, size_t size, const char *separator)
{
    if (!size) return;
    buffer[0] = 0;
    size_t used = 0;
    for (const IDNamePair *m = modeTypesName; m->name && used + 1 < size; m++) {
        int n = snprintf(buffer + used, size - used, "%s%s", m == modeTypesName ? "" : separator, m->name);
        if (n < 0) break;
        used += (size_t)n < size - used ? (size_t)n : size - used - 1;
    }
    for (char *c = buffer; *c; c++)
        if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
}

int Mode_Change(GenericMachine *machine, uint32_t mode)
{
    refusal[0] = '\0';
    if (!machine) return 1;
    // A switch under way: threads still gathering, or the switch being performed (its callbacks
    // may wait while the timing models drain, and the run may stop meanwhile).
    if ((machine->switch_mode_status && counter_get(machine->switch_mode_status) > 0) || machine->switching_to) {
        uint32_t target = machine->switching_to ? machine->switching_to : machine->pending_mode;
        // ID2Name keeps one buffer: copy the first name before asking for the second.
        char pending[64];
        snprintf(pending, sizeof pending, "%s", ID2Name(modeTypesName, (int32_t)target));
        SIM_INFO("Simulator is switching to %s, cannot switch to %s now.", pending,
                 ID2Name(modeTypesName, (int32_t)mode));
        return 1;
    }
    if (machine->pending_mode ? mode == machine->pending_mode : mode == machine->mode) return 0;
    char why[256];
    if (mode == MODE_CYCLE && CycleCore_config_refusal(why, sizeof why)) {
        SIM_INFO("Cannot switch to CYCLE mode: %s", why);
        snprintf(refusal, sizeof refusal, "%s", why);
        return 1;
    }
    if (timing_models_refuse(machine, mode)) return 1;
    machine->pending_mode = mode;
    Watch_Changed();
    if (machine_base_cycles(machine) == 0) Mode_Switched(machine);
    return 0;
}

void Mode_Switched(GenericMachine *machine)
{
    if (!machine || machine->switching_to) return;
    // The callbacks prepare the models for this mode: it is the one the machine enters, whatever
    // a job or command asks meanwhile (they are refused, or wait for the switch to end).
    uint32_t target = machine->pending_mode;
    machine->switching_to = target;
    if (machine->switch_mode_done) counter_set(machine->switch_mode_done, 1);
    typedef void (*SwitchModeFunction)(void *data, GenericMachine *machine, uint32_t mode);
    for (Callback_Function *f = callBackFunctionLists[CALLBACK_SWITCH_MODE].head; f; f = f->next)
        if (f->function) reinterpret_cast<SwitchModeFunction>(f->function)(f->data, machine, target);
    machine->switching_to = 0;
    machine->mode = target;
    machine->pending_mode = 0;
    Watch_Changed();
    if (machine->switch_mode_status) counter_set(machine->switch_mode_status, 0);
    if (machine->switch_mode_done) counter_set(machine->switch_mode_done, 0);
    int cycle = machine->mode == MODE_CYCLE;
    if (machine->functional_mode) counter_set(machine->functional_mode, cycle ? 1 : 0);
    if (machine->cycle_mode) counter_set(machine->cycle_mode, cycle ? 0 : 1);
    EMAT_ZAP_("switch mode", __FILE__, __LINE__);
    SIM_INFO("!!!!!! Simulator now in %s mode !!!!!!", ID2Name(modeTypesName, (int32_t)machine->mode));
}
