// The exit of a standalone program.
#include "exec/standalone_exit.h"

namespace
{

// One program ends a run at a time; the machine is compared, never followed.
struct {
    const GenericMachine *machine;
    const ThreadState *thread;
    uint32_t status;
} last_exit;

} // namespace

void Standalone_Exit_Record(GenericMachine *machine, ThreadState *thread, uint32_t status)
{
    last_exit.machine = machine;
    last_exit.thread = thread;
    last_exit.status = status;
}

int Standalone_Exit_Status(const GenericMachine *machine, uint32_t *status)
{
    if (!machine || last_exit.machine != machine) return 0;
    *status = last_exit.status;
    return 1;
}

void Standalone_Exit_Forget(const GenericMachine *machine)
{
    if (machine && last_exit.machine == machine) last_exit = {};
}
