// Stand-ins of the cache-model entries the trace-driven core framework needs (perfcore_needs.h).
#include "cache/perfcore_needs.h"

// STAND-IN: the L4 cache model is not built; there is nothing to build.
__attribute__((weak)) void L4Cache_fix(GenericMachine *) {}

// STAND-IN: the trace-driven traffic model and the cache model's use of the trace type are not
// built; the PerfCore model sets it and nothing reads it yet.
__attribute__((weak)) int vuxoType = 0;
