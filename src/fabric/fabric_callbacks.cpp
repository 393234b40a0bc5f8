#include "fabric/sport.h"
#include "runtime/hooks/model_callbacks.h"

// STAND-IN: the second SMP-port model is not built yet; it registers nothing.
void Callbacks_register_new_smp_port(void) {}

// STAND-IN: the interconnect and memory timing model is not built yet; it registers nothing.
void Callbacks_register_HubChip(void) {}
