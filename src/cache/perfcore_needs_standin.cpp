// Stand-ins of the cache-model entries the trace-driven core framework needs (perfcore_needs.h).
#include "cache/perfcore_needs.h"

// STAND-IN: the L4 cache model is not built; there is nothing to build.
__attribute__((weak)) void L4Cache_fix(GenericMachine *) {}
