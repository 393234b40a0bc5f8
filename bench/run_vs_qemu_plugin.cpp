// The side-by-side harness's plug-in: "plugin signal" with it prints the translator report of the
// machine it was loaded into (exits per reason, the kinds of "unknown" exits, frame and address-map
// counts with the zaps) and, per thread, the turbo_go passes and the instructions run in translated
// code. It listens to an event a standalone program never raises, since a normal plug-in must name
// one.
#include <cinttypes>
#include <cstdio>

#include "command/language/selector.h"
#include "processor/records/generic_machine.h"
#include "processor/records/thread_state.h"
#include "runtime/message.h"
#include "translator/turbo_kips.h"

extern "C" {

static GenericMachine *bench_machine = nullptr;
static char event_name[] = "Event_Winkle_Enter_Inst";
static char *names[] = {event_name, nullptr};

char **plugin_init(int, char **, Selector *selector)
{
    bench_machine = selector ? selector->machine : nullptr;
    return names;
}

void Event_Winkle_Enter_Inst(void) {}

void plugin_signal(int, char **)
{
    if (!bench_machine) return;
    turbo_kips_internal(bench_machine);
    SIM_PRINT("\n");
    for (int32_t i = 0; i < GenericMachine__ThreadCount(bench_machine); i++) {
        const ThreadState *thread = GenericMachine__Thread(bench_machine, i);
        if (!thread || !thread->turbo.calls) continue;
        SIM_PRINT("bench-turbo: thread=%d calls=%" PRIu64 " instructions=%" PRIu64 "\n", (int)i,
                  thread->turbo.calls, thread->turbo.instructions);
    }
}
}
