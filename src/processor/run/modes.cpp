// Simulation modes and mode switching.
#include "processor/run/modes.h"

#include <cstdio>
#include <cstring>

#include "kernel/counter.h"
#include "kernel/tsim.h"
#include "processor/hooks/core_state.h"
#include "processor/hooks/emat_zap.h"
#include "processor/hooks/model_config_hooks.h"
#include "processor/records/generic_machine.h"
#include "processor/run/run_control.h"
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

// A mode above SIMPLE builds the caches when first entered, CYCLE the core model: a configuration
// they cannot be built from refuses the switch, with the keys and values at fault.
int Mode_Config_Refusal(GenericMachine *machine, uint32_t mode, char *why, size_t size)
{
    return (mode == MODE_CYCLE && CycleCore_config_refusal(why, size)) ||
           (mode > MODE_SIMPLE && Cache_config_refusal(machine, why, size)) ||
           (mode == MODE_CYCLE && CycleCore_value_refusal(why, size));
}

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

bool config_refuses(GenericMachine *machine, uint32_t mode)
{
    char why[512];
    if (!Mode_Config_Refusal(machine, mode, why, sizeof why)) return false;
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

namespace
{

// The refusal of a request while a switch is under way, as message and reason.
int refuse_while_switching(uint32_t target, uint32_t mode, uint32_t waiting)
{
    // ID2Name keeps one buffer: copy the first name before asking for the second.
    char first[64];
    snprintf(first, sizeof first, "%s", ID2Name(modeTypesName, (int32_t)target));
    if (waiting)
        snprintf(refusal, sizeof refusal,
                 "Simulator is switching to %s with %u more switches waiting, cannot switch to %s now.",
                 first, waiting, ID2Name(modeTypesName, (int32_t)mode));
    else
        snprintf(refusal, sizeof refusal, "Simulator is switching to %s, cannot switch to %s now.", first,
                 ID2Name(modeTypesName, (int32_t)mode));
    SIM_INFO("%s", refusal);
    return 1;
}

// Makes the mode pending; at time 0 the switch is made at once.
void make_pending(GenericMachine *machine, uint32_t mode)
{
    machine->pending_mode = mode;
    machine->request_run = simulation_runs_begun;
    Watch_Changed();
    // In CYCLE the fetch stage, which leads a switch, takes it up at the top of its loop or when
    // its wait ends (the counter reaches 0 or the wait's time-out passes); waking it early by
    // pulsing its counter left the counter's waits disturbed, each in-run request slowing fetch
    // further until it stopped.
    if (machine_base_cycles(machine) == 0) Mode_Switched(machine);
}

} // namespace

int Mode_Change(GenericMachine *machine, uint32_t mode)
{
    refusal[0] = '\0';
    if (!machine) return 1;
    // A switch under way: threads still gathering, or the switch being performed (its callbacks
    // may wait while the timing models drain, and the run may stop meanwhile).
    bool under_way = (machine->switch_mode_status && counter_get(machine->switch_mode_status) > 0) ||
                     machine->switching_to;
    uint32_t first = machine->switching_to ? machine->switching_to : machine->pending_mode;
    // Asked from inside the run (a trigger, a guest's call) while the threads meet: refused.
    if (under_way && machine->tsim && machine->tsim->running) return refuse_while_switching(first, mode, 0);
    if (!first) {
        if (mode == machine->mode) return 0;
        if (config_refuses(machine, mode)) return 1;
        make_pending(machine, mode);
        return 0;
    }
    // The latest request, and (when it is queued) the mode the machine heads to before it.
    uint32_t count = machine->queued_count;
    uint32_t last = count ? machine->queued_modes[count - 1] : first;
    uint32_t before = count > 1 ? machine->queued_modes[count - 2] : first;
    // A latest request that no run has begun since, and whose switch has not started, is replaced.
    if (machine->request_run == simulation_runs_begun && (count || !under_way)) {
        if (mode == last) return 0;
        if (!count) {
            if (config_refuses(machine, mode)) return 1;
            make_pending(machine, mode);
            return 0;
        }
        if (mode == before) {
            // Only the latest request can be younger than the last run's start (a later one
            // replaces it): the one before it is older.
            machine->queued_count--;
            machine->request_run = simulation_runs_begun - 1;
            return 0;
        }
        if (config_refuses(machine, mode)) return 1;
        machine->queued_modes[count - 1] = mode;
        return 0;
    }
    // Otherwise the switches asked for so far go first (one under way between runs completes in
    // the next run; a pending one waits for the threads to meet) and this one follows them.
    if (mode == last) return 0;
    if (count == MODE_QUEUE_SIZE) return refuse_while_switching(first, mode, count);
    if (config_refuses(machine, mode)) return 1;
    machine->queued_modes[machine->queued_count++] = mode;
    machine->request_run = simulation_runs_begun;
    char target[64];
    snprintf(target, sizeof target, "%s", ID2Name(modeTypesName, (int32_t)first));
    if (machine->queued_count == 1)
        SIM_INFO("Simulator is switching to %s, then to %s.", target, ID2Name(modeTypesName, (int32_t)mode));
    else
        SIM_INFO("Simulator is switching to %s, then to %s after %u more switch%s.", target,
                 ID2Name(modeTypesName, (int32_t)mode), machine->queued_count - 1,
                 machine->queued_count == 2 ? "" : "es");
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
    // The request that waited for this switch is pending now: the threads meet again at once.
    if (machine->queued_count) {
        machine->pending_mode = machine->queued_modes[0];
        machine->queued_count--;
        memmove(machine->queued_modes, machine->queued_modes + 1, machine->queued_count * sizeof(uint32_t));
    }
    Watch_Changed();
    if (machine->switch_mode_status) counter_set(machine->switch_mode_status, 0);
    if (machine->switch_mode_done) counter_set(machine->switch_mode_done, 0);
    int cycle = machine->mode == MODE_CYCLE;
    if (machine->functional_mode) counter_set(machine->functional_mode, cycle ? 1 : 0);
    if (machine->cycle_mode) counter_set(machine->cycle_mode, cycle ? 0 : 1);
    EMAT_ZAP_("switch mode", __FILE__, __LINE__);
    SIM_INFO("!!!!!! Simulator now in %s mode !!!!!!", ID2Name(modeTypesName, (int32_t)machine->mode));
}
