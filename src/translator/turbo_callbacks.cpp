// Start-up of the translator.
#include "translator/turbo_callbacks.h"

#include "processor/records/generic_machine.h"
#include "runtime/callbacks.h"
#include "runtime/hooks/model_callbacks.h"
#include "translator/turbo_kips.h"
#include "translator/turbo_stats.h"

void turbo_init(void)
{
    // The operation kinds and the stub area are made on first use (crack_init, jit_init).
    turbo_stats_clear();
}

void Callbacks_register_TurboMode(void)
{
    // The statistics print of a TURBO machine gives the translator's report (PTURBO's own print,
    // "pturbo", gives it there).
    Callback_register_stats_print(CALLBACK_ID_CORE, "turbo",
                                  reinterpret_cast<CallbackFunction>(+[](void *, GenericMachine *machine) {
                                      if (machine && machine->mode == MODE_TURBO) turbo_kips_internal(machine);
                                  }),
                                  nullptr);
    Callback_register_periodic_stats_print(CALLBACK_ID_CORE, "turbo",
                                           reinterpret_cast<CallbackFunction>(turbo_kips_periodic), nullptr);
}
