// Whether the timing models' configurations let a mode that builds them be entered. Declared here
// for the mode switch (processor/run/modes.cpp); Cache_config_refusal is defined by the cache model
// (cache/cache_config_check.cpp), CycleCore_value_refusal by the core model
// (core/core_config_check.cpp).
#pragma once

#include <cstddef>

struct GenericMachine;

// Whether the cache hierarchy as configured cannot be built: 0, or 1 with the reason (the keys
// and their values) in why. Nothing is refused once the hierarchy is built.
int Cache_config_refusal(GenericMachine *machine, char *why, size_t size);
// The same for the cycle-level core's values (beside CycleCore_config_refusal).
int CycleCore_value_refusal(char *why, size_t size);
