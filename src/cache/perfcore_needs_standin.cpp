// Stand-ins of the cache-model entries the trace-driven core framework needs (perfcore_needs.h).
#include "cache/perfcore_needs.h"

// STAND-IN: the trace-driven traffic model and the cache model's use of the trace type are not
// built; the PerfCore model sets it and nothing reads it yet.
__attribute__((weak)) int vuxoType = 0;
